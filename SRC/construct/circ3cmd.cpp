/*
** circ3cmd.cpp -- the circles through or tangent to three picked points,
** lines and arcs: the picks loaded into the constraint table, checked,
** brought into one plane and handed to the solver of their combination;
** the candidate nearest the picks is created and item 9 steps through
** the others.
**
** Invariants:
**  1. Nothing is created or changed before every check has passed: a
**     refused construction leaves the store as it was.
**  2. Length tests are relative to the configuration's size, so a drawing
**     in micrometres is judged as one in metres.
**  3. Exactly one candidate is in the drawing at a time.
*/
#include <cmath>
#include <cstring>

#include "construct/circ3cmd.h"
#include "construct/cons.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/arcline.h"
#include "kernel/circ3_int.h"
#include "kernel/plane.h"
#include "surfaces/cand.h"

namespace {

constexpr int C3C_MSG_SAME = 771, C3C_MSG_COLLINEAR = 91, C3C_MSG_PARALLEL = 725,
              C3C_MSG_PLANE = 706, C3C_MSG_NONE = 710, C3C_REMOVE = 54, C3C_NEXT = 55;
/* Relative to the configuration's size: points closer than this are one;
** an element further out of the plane than C3C_FLAT is not in it. */
constexpr double C3C_SAME = 1e-8, C3C_FLAT = 5e-5;

/* The size of the table: the largest distance between its points and its
** largest diameter; 1 when it has none. */
double c3c_size()
{
    vec3 p[6];
    int n = 0;
    double big = 0.0;
    for (const circ3_arg &a : circ3_args) {
        if (a.kind == ENT_POINT) {
            p[n++] = a.pt;
        } else if (a.kind == ENT_LINE) {
            p[n++] = a.ln[0];
            p[n++] = a.ln[1];
        } else if (a.kind == ENT_ARC) {
            p[n++] = a.arc.c;
            big = std::fmax(big, 2.0 * a.arc.r);
        }
    }
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            big = std::fmax(big, v3_dist(&p[i], &p[j]));
    return big > 0.0 && std::isfinite(big) ? big : 1.0;
}

/* Start and unit direction of a line record. */
void c3c_line(const circ3_arg *a, vec3 *start, vec3 *dir)
{
    *start = a->ln[0];
    v3_sub(dir, &a->ln[0], &a->ln[1]);
    v3_unit(dir);
}

/* The normal from a line and the first candidate point off it. */
int c3c_normal_off_line(const circ3_arg *ln, const vec3 *const *cands, int n, double tol)
{
    vec3 s, d;
    c3c_line(ln, &s, &d);
    ray l;
    line_from_2pts(&l, &ln->ln[0], &ln->ln[1]);
    for (int i = 0; i < n; i++) {
        if (line_dist_pt_b(cands[i], &l) < tol)
            continue;
        vec3 w;
        v3_sub(&w, &s, cands[i]);
        v3_unit(&w);
        v3_cross(&circ3_normal, &d, &w);
        return 0;
    }
    return circ3_fail(C3C_MSG_COLLINEAR);
}

}  // namespace

void circ3_arg_load(int32_t handle, int slot)
{
    circ3_arg &a = circ3_args[slot];
    std::memset(&a, 0, sizeof a);
    uint8_t type = 0;
    const void *p = ent_ptr(handle, 0, &type);
    a.kind = type;
    if (!p)
        return;
    if (type == ENT_POINT)
        std::memcpy(&a.pt, p, sizeof a.pt);
    else if (type == ENT_LINE)
        std::memcpy(a.ln, p, sizeof a.ln);
    else if (type == ENT_ARC)
        std::memcpy(&a.arc, p, sizeof a.arc);
}

void circ3_table_load(const uint32_t handles[3])
{
    for (int i = 0; i < 3; i++)
        circ3_arg_load((int32_t)handles[i], i);
    std::memcpy(circ3_arg_copy, circ3_args, sizeof circ3_args);
}

int circ3_code()
{
    int code = 0;
    for (const circ3_arg &a : circ3_args)
        code += a.kind == ENT_POINT ? 1 : a.kind == ENT_LINE ? 10 : a.kind == ENT_ARC ? 100 : 0;
    return code;
}

int circ3_same_arg(int i, int j)
{
    const circ3_arg &a = circ3_args[i], &b = circ3_args[j];
    if (a.kind != b.kind)
        return 0;
    double tol = C3C_SAME * c3c_size();
    if (a.kind == ENT_POINT)
        return v3_dist(&a.pt, &b.pt) < tol;
    if (a.kind == ENT_LINE) {
        vec3 da, db, fa, fb, o = {0.0, 0.0, 0.0};
        v3_sub(&da, &a.ln[0], &a.ln[1]);
        v3_sub(&db, &b.ln[0], &b.ln[1]);
        if (v3_line_angle(&da, &db) >= tol_angle)
            return 0;
        /* the feet from a point of the configuration, not the world's
        ** origin, which may lie far away */
        o = a.ln[0];
        v3_foot_on_line(&fa, &o, a.ln);
        v3_foot_on_line(&fb, &o, b.ln);
        return v3_dist(&fa, &fb) < tol;
    }
    if (a.kind == ENT_ARC)
        return v3_dist(&a.arc.c, &b.arc.c) < tol && std::fabs(a.arc.r - b.arc.r) < tol &&
               v3_line_angle(&a.arc.n, &b.arc.n) < tol_angle;
    return 0;
}

int circ3_any_same()
{
    return circ3_same_arg(0, 1) || circ3_same_arg(0, 2) || circ3_same_arg(1, 2);
}

int circ3_plane(int count)
{
    const circ3_arg *lines[3];
    const vec3 *pts[3];
    int nl = 0, np = 0, na = 0;
    for (int i = 0; i < count; i++) {
        const circ3_arg &a = circ3_args[i];
        if (a.kind == ENT_ARC) {
            circ3_normal = a.arc.n;   /* the last arc's */
            na++;
        } else if (a.kind == ENT_LINE) {
            lines[nl++] = &a;
        } else if (a.kind == ENT_POINT) {
            pts[np++] = &a.pt;
        }
    }
    double size = c3c_size(), tol = C3C_SAME * size;
    vec3 s[3], d[3];
    for (int i = 0; i < nl; i++)
        c3c_line(lines[i], &s[i], &d[i]);
    if (na > 0) {
        /* the arc's normal */
    } else if (nl >= 2 && v3_line_angle(&d[0], &d[1]) > tol_angle) {
        v3_cross(&circ3_normal, &d[0], &d[1]);
    } else if (nl == 3) {
        if (v3_line_angle(&d[0], &d[2]) <= tol_angle)
            return circ3_fail(C3C_MSG_PARALLEL);
        v3_cross(&circ3_normal, &d[0], &d[2]);
    } else if (nl == 2) {
        const vec3 *cands[2] = {np > 0 ? pts[0] : &s[1], &s[1]};
        if (c3c_normal_off_line(lines[0], cands, 2, tol) < 0)
            return -1;
    } else if (nl == 1) {
        if (c3c_normal_off_line(lines[0], pts, np, tol) < 0)
            return -1;
    } else if (np == 3) {
        vec3 u, w;
        v3_sub(&u, pts[0], pts[1]);
        v3_sub(&w, pts[0], pts[2]);
        if (v3_len(&u) < tol || v3_len(&w) < tol)
            return circ3_fail(C3C_MSG_COLLINEAR);
        v3_unit(&u);
        v3_unit(&w);
        if (v3_line_angle(&u, &w) < tol_angle)
            return circ3_fail(C3C_MSG_COLLINEAR);
        v3_cross(&circ3_normal, &u, &w);
    } else {
        return -1;
    }
    if (!v3_unit(&circ3_normal))
        return -1;
    double flat = C3C_FLAT * size;
    for (int i = 0; i < count; i++) {
        const circ3_arg &a = circ3_args[i];
        if (a.kind == ENT_LINE) {
            vec3 e;
            v3_sub(&e, &a.ln[0], &a.ln[1]);
            if (std::fabs(v3_dot(&e, &circ3_normal)) > flat)
                return -1;
        } else if (a.kind == ENT_ARC) {
            vec3 n = a.arc.n;
            v3_unit(&n);
            if (v3_cross_len(&n, &circ3_normal) * a.arc.r > flat)
                return -1;
        }
    }
    return 0;
}

void pt_onto_plane(vec3 *p, const vec3 *q, const vec3 *n)
{
    vec3 d;
    v3_sub(&d, q, p);
    v3_reject(&d, n);
    v3_add(p, q, &d);
}

void circ3_project()
{
    const circ3_arg &a0 = circ3_args[0];
    vec3 q = a0.kind == ENT_LINE ? a0.ln[0] : a0.kind == ENT_ARC ? a0.arc.c : a0.pt;
    for (int i = 1; i < 3; i++) {
        circ3_arg &a = circ3_args[i];
        if (a.kind == ENT_POINT) {
            pt_onto_plane(&a.pt, &q, &circ3_normal);
        } else if (a.kind == ENT_LINE) {
            pt_onto_plane(&a.ln[0], &q, &circ3_normal);
            pt_onto_plane(&a.ln[1], &q, &circ3_normal);
        } else if (a.kind == ENT_ARC) {
            pt_onto_plane(&a.arc.c, &q, &circ3_normal);
        }
    }
    std::memcpy(circ3_arg_copy, circ3_args, sizeof circ3_args);
}

static void c3c_dispatch(int code)
{
    switch (code) {
    case 3: (void)circ3_3pts(); break;
    case 12: (void)circ3_2pt_line(); break;
    case 21: (void)circ3_cmd_21(0, 0.0); break;
    case 30: (void)circ3_3lines(); break;
    case 102: (void)circ3_2pt_arc(); break;
    case 111: (void)circ3_pt_line_arc(); break;
    case 120: (void)circ3_cmd_120(); break;
    case 201: (void)circ3_pt_2arcs(); break;
    case 210: (void)circ3_line_2arcs(); break;
    case 300: (void)circ3_3arcs(); break;
    default: break;
    }
}

int circ3_run(const uint32_t handles[3])
{
    circ3_table_load(handles);
    int code = circ3_code();
    circ3_reset();
    cand_count = 0;
    if (circ3_any_same())
        return circ3_fail(C3C_MSG_SAME);
    if (circ3_plane(3) < 0) {
        if (!circ3_err_shown)
            circ3_fail(C3C_MSG_PLANE);
        return -1;
    }
    circ3_project();
    if (circ3_any_same()) {
        if (!circ3_err_shown)
            circ3_fail(C3C_MSG_NONE);
        return -1;
    }
    c3c_dispatch(code);
    uint32_t n = circ3_cands ? lst_count(circ3_cands) : 0;
    circ3_count = n;
    cand_count = (int32_t)n;
    circ3_cursor = nullptr;
    if (code != 3 && n > 0) {
        circ3_cursor = (circ3_sol *)lst_first(circ3_cands, nullptr);
        (void)ent_new_arc(&circ3_cursor->arc);
    }
    if (!circ3_err_shown && n == 0 && code != 120 && code != 3)
        return circ3_fail(C3C_MSG_NONE);
    return 0;
}

void circ3_next()
{
    if (!circ3_cands || lst_count(circ3_cands) == 0 || cand_count <= 0)
        return;
    cand_index = (cand_index + 1) % cand_count;
    char buf[MENU_TEXT];
    msg_format_n(buf, sizeof buf, C3C_NEXT, (int)cand_index);
    menu_set_text(9, buf);
    menu_set_text_msg(10, C3C_REMOVE);
    (void)ent_undo_last();
    circ3_sol *next = circ3_cursor ? (circ3_sol *)lst_next(circ3_cursor, nullptr) : nullptr;
    if (!next)
        next = (circ3_sol *)lst_first(circ3_cands, nullptr);
    circ3_cursor = next;
    (void)ent_new_arc(&next->arc);
}
