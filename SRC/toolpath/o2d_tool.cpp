/*
** o2d_tool.cpp -- the path of a turning insert's reference point along a
** cleaned profile offset.
**
** The insert is held as the convex outline the profile sees: its vertices,
** each with the sweep of element normals it touches and its position from
** the contact point to the reference point. Walking the profile, every
** element is moved by the position of the vertex touching it; where the
** touching vertex changes, the path runs along the insert's edge from the
** one position to the other. Two of the vertices lie far out along the
** insert's flanks, so the walk also traces where a flank would meet the
** profile; the clean-up that follows keeps only the outer envelope.
**
** Invariant: the edge from a vertex to the next is perpendicular to the
** normal the two sweeps share, so the moves between vertices are the
** insert's own edges.
*/
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "framework/cmd.h"
#include "framework/evt.h"
#include "toolpath/c2d.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lathe.h"
#include "toolpath/lathe_rec.h"
#include "toolpath/o2d.h"
#include "toolpath/toolinfo.h"

namespace {
constexpr double PI = std::numbers::pi;
constexpr uint32_t NO_CUT = 0x40000;    /* element bit: does not cut */

uint32_t o2d_tool_last = 1;             /* the vertex last written */

vec3 polar(double t) { return {std::cos(t), std::sin(t), 0}; }

/* d turned by -90 degrees. */
vec3 turn_cw(const vec3 &d) { return {d.y, -d.x, 0}; }

bool radiused(const o2d_insert *sh, uint32_t v) { return v < sh->count && (sh->v[v].radiused & 1); }

/* The four-vertex contact order: the vertex that trails along the cut first. */
bool four_trailing_first(const o2d_insert *sh)
{
    const lathe_op *op = lathe_cur;
    if (!op)
        return false;
    bool m2 = (op->flags & LATHE_ALL_DIRS) != 0;
    vec3 r = m2 ? OPV(step) : OPV(pass_dir);
    vec3 a = sh->v[1].a;
    double s = -a.y * r.x + a.x * r.y;
    /* in the all-directions mode the profile runs against the step */
    if (m2)
        s = -s;
    return s > 0;
}
}  // namespace

double o2d_deg_norm(double deg)
{
    while (deg < 0)
        deg += 360;
    while (deg >= 360)
        deg -= 360;
    return deg;
}

int o2d_second_corner(uint32_t mode, uint32_t choice, int orient_code)
{
    /* per mode and choice, the orientation codes whose second corner is the reference */
    static const uint8_t second[8] = {7, 0, 0, 112, 0, 28, 193, 0};
    return orient_code >= 0 && orient_code < 8 && ((second[((mode << 2) | choice) & 7] >> orient_code) & 1);
}

int o2d_tool_alt_vertex(const o2d_insert *sh, int v) { return v == 0 ? 1 : (int)sh->count - 2; }

int o2d_tool_shape(o2d_insert *sh)
{
    const lathe_op *op = lathe_cur;
    std::memset(sh, 0, sizeof *sh);
    double L = 1;
    if (op) {
        vec3 lo = OPV(box_min), hi = OPV(box_max);
        L = 1.5 * std::hypot(hi.x - lo.x, hi.y - lo.y);
    }
    sh->cur = 4;
    sh->flags = (uint32_t)tool_cur.flags;
    if (op && (op->flags & LATHE_ALLOWANCE2)) {
        /* the second allowance: a flat shape that shifts the path by the
        ** difference of the two allowances across the one direction */
        sh->count = 4;
        double delta = std::fabs(op->allow1) - std::fabs(op->allow2), base = 0;
        if (!(delta > 0)) {
            delta = -delta;
            base = PI / 2;
        }
        vec3 p = polar(PI / 2 + base), q = polar(base - PI / 2), u = polar(base);
        sh->v[0] = {0, 0, {-delta * u.x, -delta * u.y, 0}, p, q};
        sh->v[1] = {0, 0, {0, 0, 0}, p, p};
        sh->v[2] = {0, 0, {delta * u.x, delta * u.y, 0}, q, p};
        sh->v[3] = {0, 0, {0, 0, 0}, q, q};
        return 0;
    }
    bool four = (tool_cur.flags & 1) != 0;
    sh->count = four ? 4 : 3;
    for (uint32_t i = 0; i < 4; i++)
        sh->v[i].radius = tool_cur.corner_radius;
    sh->v[0].radiused = 1;
    sh->v[2].radiused = four ? 0 : 1;
    sh->v[3].radiused = 1;
    double A = o2d_deg_norm(tool_cur.dim3), B = o2d_deg_norm(tool_cur.dim4);
    if ((std::fabs(B - A) > 180) != (B - A < 0))
        std::swap(A, B);
    A -= tool_cur.dim5;
    B += tool_cur.dim5;
    bool m2 = op && (op->flags & LATHE_ALL_DIRS);
    if (lathe_vals.cut_choice == 0 && !m2 && !four) {
        /* the edge behind the pass direction cuts no further than the pass */
        double g = o2d_deg_norm(cut_text_value(lathe_vals.pass_angle) - 180);
        double e1 = o2d_deg_norm(A - g), e2 = o2d_deg_norm(B - g);
        if ((e1 > 180) == (e2 > 180)) {
            if ((e1 < e2) == (e1 > 180))
                B = g;
            else
                A = g;
        }
    }
    double W = o2d_deg_norm(B - A);
    if (four)
        W = W / 2 + 90;
    double al = A * PI / 180, om = W * PI / 180, io = PI - om;
    o2d_vertex *v = sh->v;
    double th = al + PI / 2;
    v[0].a = v[1].b = polar(th);
    th -= io;
    v[1].a = v[2].b = polar(th);
    if (four) {
        th -= io;
        v[2].a = v[3].b = polar(th);
        th -= om;
    } else {
        th += -om / 2 - PI / 2;
    }
    v[sh->count - 1].a = v[0].b = polar(th);
    /* Positions: each edge runs perpendicular to the normal its two
    ** vertices share, so that the moves between vertices follow the
    ** insert's outline (the corner of a four-vertex insert lies the width
    ** less its two corner radii from the reference corner). */
    vec3 e0 = polar(al + PI);
    v[0].pos = {L * e0.x, L * e0.y, 0};
    v[1].pos = {0, 0, 0};
    vec3 e12 = turn_cw(v[1].a);
    double l12 = four ? tool_cur.radius - 2 * tool_cur.corner_radius : L;
    v[2].pos = {l12 * e12.x, l12 * e12.y, 0};
    if (four) {
        vec3 e23 = turn_cw(v[2].a);
        v[3].pos = {v[2].pos.x + L * e23.x, v[2].pos.y + L * e23.y, 0};
        /* the tool's programming corner may be the second one */
        uint32_t mode = op ? op->mode : 0, choice = op ? (uint32_t)op->dir_choice : 0;
        if (o2d_second_corner(mode, choice, tool_cur.orient_code)) {
            vec3 r = v[2].pos;
            for (uint32_t i = 0; i < 4; i++)
                v[i].pos = {v[i].pos.x - r.x, v[i].pos.y - r.y, 0};
        }
    }
    return 0;
}

int o2d_tool_contact(const o2d_elem *e, const o2d_insert *sh, int end)
{
    static const uint8_t ord_a2[4] = {1, 3, 0, 2}, ord3[4] = {1, 0, 2, 3};
    static const uint8_t ord4_lead[4] = {1, 2, 0, 3}, ord4_trail[4] = {2, 1, 3, 0};
    const uint8_t *ord;
    if (lathe_cur && (lathe_cur->flags & LATHE_ALLOWANCE2))
        ord = ord_a2;
    else if (sh->count == 3)
        ord = ord3;
    else
        ord = four_trailing_first(sh) ? ord4_trail : ord4_lead;
    vec3 N = end == 1 ? e->n0 : e->n1;
    N.z = 0;
    if (((e->flags & NO_CUT) != 0) != (o2d_side != 0))
        N = {-N.x, -N.y, 0};
    for (int i = 0; i < 4; i++) {
        uint32_t v = ord[i];
        if (v >= sh->count)
            continue;
        const o2d_vertex &x = sh->v[v];
        double tol = x.radius > 5 * c2d_eps ? c2d_eps / x.radius : 2e-5;
        if (v3_dir_in_sweep(&N, &x.a, &x.b, tol, 0)) {
            if ((e->flags & NO_CUT) && (x.radiused & 1))
                return o2d_tool_alt_vertex(sh, (int)v);
            return (int)v;
        }
    }
    assert_fail(nullptr, "2d1", 1541);
    return 1;
}

void o2d_tool_emit(bucket_ctx *grid, o2d_elem *e, o2d_insert *sh, int mode)
{
    uint32_t f = (uint32_t)o2d_side;
    bool rc = radiused(sh, sh->cur), rl = radiused(sh, o2d_tool_last);
    if (!rc && !rl)
        f |= e->flags & NO_CUT;
    if (rc && rl)
        f |= O2D_COLLAPSED;
    if (!(e->flags & (O2D_LINE | O2D_ARC))) {
        assert_fail(nullptr, "2d1", 1633);
        return;
    }
    vec3 pos = sh->cur < sh->count ? sh->v[sh->cur].pos : vec3{0, 0, 0};
    bool a2 = lathe_cur && (lathe_cur->flags & LATHE_ALLOWANCE2);
    bool skip = a2 && (sh->cur == 1 || sh->cur == 3) && !(e->flags & (O2D_FIRST | O2D_CLOSING));
    if (mode == 2 && (e->flags & O2D_ARC)) {
        arc_rec a = e->arc;
        vec3 s, t;
        v3_add(&a.c, &a.c, &pos);
        v3_add(&s, &e->start, &pos);
        v3_add(&t, &e->end, &pos);
        bucket_add_arc(grid, &a, &s, &t, f);
    } else if (!skip) {
        vec3 p;
        v3_add(&p, mode == 1 ? &e->start : &e->end, &pos);
        bucket_add_point(grid, &p, f);
    }
    o2d_tool_last = sh->cur;
}

int o2d_tool_rebuild(bucket_ctx *out, bucket_loop *src, int side)
{
    o2d_side = side ? 1 : 0;
    o2d_tool_last = 1;
    o2d_elem e;
    std::memset(&e, 0, sizeof e);
    if (o2d_first(src, &e, 0) != 0)
        return -1;
    o2d_insert sh;
    int rc = o2d_tool_shape(&sh);
    if (rc != 0)
        return rc;
    int v = o2d_tool_contact(&e, &sh, 1);
    if (radiused(&sh, (uint32_t)v)) {
        sh.cur = (uint32_t)o2d_tool_alt_vertex(&sh, v);
        o2d_tool_emit(out, &e, &sh, 1);
    }
    sh.cur = (uint32_t)v;
    o2d_tool_emit(out, &e, &sh, 1);
    int last = v;
    do {
        if (check_abort())
            break;
        int u = o2d_tool_contact(&e, &sh, 1);
        if ((uint32_t)u != sh.cur) {
            sh.cur = (uint32_t)u;
            o2d_tool_emit(out, &e, &sh, 1);
        }
        bool whole = true;
        if (e.flags & O2D_ARC) {
            bool up = e.arc.n.z > 0;
            int n = (int)sh.count;
            for (int guard = 0; guard < n; guard++) {
                int want = o2d_tool_contact(&e, &sh, 2);
                if ((uint32_t)want == sh.cur)
                    break;
                uint32_t nv = (uint32_t)((int)sh.cur + (up ? n - 1 : 1)) % (uint32_t)n;
                vec3 dir = up ? sh.v[nv].a : sh.v[nv].b;
                bool flip = (((e.flags & NO_CUT) != 0) != up) != (o2d_side != 0);
                double r = flip ? -e.arc.r : e.arc.r;
                vec3 X = {e.arc.c.x + r * dir.x, e.arc.c.y + r * dir.y, e.end.z};
                o2d_elem rest = e;
                e.end = X;
                if (o2d_arc_remake(&e) == 0)
                    o2d_tool_emit(out, &e, &sh, 2);
                rest.start = X;
                int ok = o2d_arc_remake(&rest);
                e = rest;
                sh.cur = nv;
                o2d_tool_emit(out, &e, &sh, 1);
                if (ok != 0) {
                    whole = false;   /* nothing of the arc is left */
                    break;
                }
            }
        }
        if (whole)
            o2d_tool_emit(out, &e, &sh, 2);
        last = (int)sh.cur;
    } while (o2d_next(&e, 0, 0) == 0);
    bool a2 = lathe_cur && (lathe_cur->flags & LATHE_ALLOWANCE2);
    if (a2 && (last == 1 || last == 3) && !(e.flags & (O2D_FIRST | O2D_CLOSING))) {
        /* the end of an open profile was left out with its element: keep it */
        o2d_elem t = e;
        t.flags = (t.flags & ~(uint32_t)O2D_ARC) | O2D_LINE | O2D_CLOSING;
        o2d_tool_emit(out, &t, &sh, 2);
    }
    if (radiused(&sh, (uint32_t)last)) {
        /* back along the edge to the real corner */
        sh.cur = (uint32_t)o2d_tool_alt_vertex(&sh, last);
        o2d_elem t = e;
        t.flags = (t.flags & ~(uint32_t)O2D_ARC) | O2D_LINE;
        o2d_tool_emit(out, &t, &sh, 2);
    }
    c2d_mark_closed(out);
    return 0;
}
