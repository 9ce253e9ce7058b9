/* The stand-in for the three-element command; see circ3_drv.h. */
#include "circ3_drv.h"

#include <cmath>
#include <cstring>

#include "construct/cons.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "doubles.h"
#include "framework/msg.h"
#include "machining/circ3_pick.h"

circ3_arg drv_pt(double x, double y, double z)
{
    circ3_arg a{};
    a.kind = ENT_POINT;
    a.pt = {x, y, z};
    return a;
}

circ3_arg drv_line(double x0, double y0, double x1, double y1)
{
    vec3 a = {x0, y0, 0}, b = {x1, y1, 0};
    return drv_line3(&a, &b);
}

circ3_arg drv_line3(const vec3 *a, const vec3 *b)
{
    circ3_arg g{};
    g.kind = ENT_LINE;
    g.ln[0] = *a;
    g.ln[1] = *b;
    return g;
}

// The circle lies in a plane z = 0, with its normal along +z, so drv_plane takes that normal
// whenever such an arc is among the elements.
circ3_arg drv_arc(double x, double y, double r)
{
    vec3 c = {x, y, 0}, n = {0, 0, 1};
    return drv_arc3(&c, &n, r);
}

circ3_arg drv_arc3(const vec3 *c, const vec3 *n, double r)
{
    circ3_arg g{};
    g.kind = ENT_ARC;
    g.arc.c = *c;
    g.arc.n = *n;
    // The start direction is derived from the normal alone and the sweep is 2 pi, so every arc
    // built here is a full circle.
    v3_arbitrary_axis(&g.arc.s, n);
    g.arc.sweep = 2 * std::acos(-1.0);
    g.arc.r = r;
    return g;
}

/* The plane of the elements, as the command finds it. */
static int drv_plane(vec3 *n)
{
    const vec3 *pts[3];
    vec3 dirs[3], starts[3];
    int np = 0, nl = 0;
    for (const circ3_arg &a : circ3_args) {
        if (a.kind == ENT_ARC) {
            *n = a.arc.n;   /* the last arc wins */
            // A negative count marks that an arc was seen. Points are collected only while np is 0
            // or more, so none is stored after this, and the test below the loop returns with the
            // arc's normal just as it stands.
            np = -100;
        } else if (a.kind == ENT_LINE) {
            starts[nl] = a.ln[0];
            v3_sub(&dirs[nl], &a.ln[0], &a.ln[1]);
            v3_unit(&dirs[nl++]);
        } else if (np >= 0) {
            pts[np++] = &a.pt;
        }
    }
    if (np < 0)
        return 0;
    // Parallel directions would give a cross product near zero, so the first two lines fix the
    // plane only when their angle exceeds the tolerance.
    if (nl >= 2 && v3_line_angle(&dirs[0], &dirs[1]) > tol_angle) {
        v3_cross(n, &dirs[0], &dirs[1]);
    } else if (nl == 3) {
        if (v3_line_angle(&dirs[0], &dirs[2]) <= tol_angle) {
            msg_error(0, 725);
            return -1;
        }
        v3_cross(n, &dirs[0], &dirs[2]);
    } else if (nl >= 1) {
        /* a line and the first point (or the other line's start) off it */
        const vec3 *cand[3];
        int nc = 0;
        for (int i = 0; i < np; i++)
            cand[nc++] = pts[i];
        // The point is tried before the second line's start. For lines y = 0 and y = 2 with the
        // point (3, 0), the point lies on the first line, so (0, 2) fixes the plane.
        if (nl == 2)
            cand[nc++] = &starts[1];
        ray l = {starts[0], dirs[0]};
        int found = 0;
        for (int i = 0; i < nc && !found; i++) {
            // A candidate on the line gives no second direction, so it is passed over.
            if (line_dist_pt_b(cand[i], &l) >= 1e-8) {
                vec3 w;
                v3_sub(&w, &starts[0], cand[i]);
                v3_unit(&w);
                v3_cross(n, &dirs[0], &w);
                found = 1;
            }
        }
        if (!found) {
            msg_error(0, 91);
            return -1;
        }
    } else {
        vec3 u, w;
        v3_sub(&u, pts[0], pts[1]);
        v3_sub(&w, pts[0], pts[2]);
        v3_unit(&u);
        v3_unit(&w);
        if (v3_line_angle(&u, &w) < tol_angle) {
            msg_error(0, 91);
            return -1;
        }
        v3_cross(n, &u, &w);
    }
    v3_unit(n);
    return 0;
}

// Puts p in the plane through q with normal n: the offset loses its part along n before it is
// added to q. Only p is written.
static void drv_onto_plane(vec3 *p, const vec3 *q, const vec3 *n)
{
    vec3 d;
    v3_sub(&d, q, p);
    v3_reject(&d, n);
    v3_add(p, q, &d);
}

// Runs one configuration through the kernel's global table. The order matters: reset, fill the
// table, find the plane, project, save the copy, then create the list the solvers append to.
drv_result drv_run(const circ3_arg args[3], const vec3 picks[3], int circle_mode)
{
    drv_result res{};
    circ3_reset();
    ::circle_mode = (uint32_t)circle_mode;
    std::memcpy(circ3_args, args, sizeof circ3_args);
    res.code = 0;
    // Points count in the ones, lines in the tens and arcs in the hundreds, so a line and two arcs
    // give 210 in whatever order they are passed.
    for (const circ3_arg &a : circ3_args)
        res.code += a.kind == ENT_POINT ? 1 : a.kind == ENT_LINE ? 10 : 100;
    // Neither the pick record nor the list exists yet, so this return has nothing to undo.
    if (drv_plane(&circ3_normal) < 0) {
        res.rc = -1;
        return res;
    }
    const circ3_arg &a0 = circ3_args[0];
    // Element 0 supplies the reference point and is not projected itself; the loop starts at 1.
    vec3 q = a0.kind == ENT_POINT ? a0.pt : a0.kind == ENT_LINE ? a0.ln[0] : a0.arc.c;
    for (int i = 1; i < 3; i++) {
        circ3_arg &a = circ3_args[i];
        if (a.kind == ENT_POINT)
            drv_onto_plane(&a.pt, &q, &circ3_normal);
        else if (a.kind == ENT_LINE) {
            drv_onto_plane(&a.ln[0], &q, &circ3_normal);
            drv_onto_plane(&a.ln[1], &q, &circ3_normal);
        } else {
            drv_onto_plane(&a.arc.c, &q, &circ3_normal);
        }
    }
    // Taken after the projection, so the copy holds the elements as the solver receives them, not
    // as the caller passed them.
    std::memcpy(circ3_arg_copy, circ3_args, sizeof circ3_args);

    circ3_pick_pos rec{};
    if (picks) {
        // The record is a local variable, so the pop further down must be reached before this
        // function returns.
        circ3_pick_pos_push(&rec);
        for (int i = 0; i < 3; i++)
            dbl_screen_of(rec.pos[i], &picks[i]);
        rec.count = 3;
    }
    circ3_cands = lst_create();
    switch (res.code) {
    case 3: circ3_3pts(); break;
    case 12: circ3_2pt_line(); break;
    case 21: circ3_cmd_21(0, 0.0); break;
    case 30: circ3_3lines(); break;
    case 111: circ3_pt_line_arc(); break;
    case 120: circ3_cmd_120(); break;
    case 210: circ3_line_2arcs(); break;
    default: break;
    }
    circ3_count = lst_count(circ3_cands);
    // The candidates are copied out by value because the list is destroyed right after.
    for (auto *s = (circ3_sol *)lst_first(circ3_cands, nullptr); s;
         s = (circ3_sol *)lst_next(s, nullptr))
        res.cands.push_back(*s);
    lst_destroy(circ3_cands);
    circ3_cands = nullptr;
    if (picks)
        circ3_pick_pos_pop();
    res.rc = 0;
    // Message 710 appears only if the solver showed none of its own; such a message leaves rc at
    // 0. Code 3 leaves the list empty even on success, and code 120 may end empty without 710.
    if (!circ3_err_shown && circ3_count == 0 && res.code != 3 && res.code != 120) {
        msg_error(0, 710);
        res.rc = -1;
    }
    return res;
}
