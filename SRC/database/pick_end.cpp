/*
** pick_end.cpp -- end-point picks: which characteristic point of the
** picked item the user meant, by display type, handed to point entry.
*/
#include <cmath>
#include <cstring>

#include "curves/curve.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "kernel/arcline.h"
#include "surfaces/surf_pick.h"

/* Message shown when the picked item has no end to choose. */
constexpr int PICK_MSG_NO_END = 1092;

int arc_pick_end_half(const arc_rec *arc, const vec3 *cursor)
{
    vec3 v, t;
    v3_sub(&v, &arc->c, cursor);   /* cursor - c */
    v3_cross(&t, &arc->n, &arc->s);
    double x = v3_dot(&v, &arc->s), y = v3_dot(&v, &t);
    double a = std::atan2(y, x);
    if (a < 0.0)
        a += m_2pi;
    double half = 0.5 * arc->sweep;
    return a > half && a < half + m_pi ? 1 : 0;
}

/* The world point under the cursor on the plane through c with normal n;
** the cursor's point at depth 0 when the view looks along the plane. */
static void pe_cursor_world(const vec3 *c, const vec3 *n, vec3 *out)
{
    float cur[2];
    pick_cursor(cur);
    const float *inv = view_inverse_ensure();
    float s0[3] = {cur[0], cur[1], 0.0f}, s1[3] = {cur[0], cur[1], 1.0f}, w0[3], w1[3];
    view_project_f(s0, w0, inv);
    view_project_f(s1, w1, inv);
    vec3 p = {w0[0], w0[1], w0[2]}, d = {(double)w1[0] - w0[0], (double)w1[1] - w0[1], (double)w1[2] - w0[2]};
    *out = p;
    if (!n)
        return;
    double dn = v3_dot(&d, n);
    if (std::fabs(dn) < 1e-12)
        return;
    vec3 pc;
    v3_sub(&pc, &p, c);           /* c - p */
    double t = v3_dot(&pc, n) / dn;
    out->x = p.x + t * d.x;
    out->y = p.y + t * d.y;
    out->z = p.z + t * d.z;
}

static float pe_screen_d2(const float w[3])
{
    float m[16], s[2], cur[2];
    std::memcpy(m, view_current()->proj, sizeof m);
    view_project_f2d(w, s, m);
    pick_cursor(cur);
    float dx = s[0] - cur[0], dy = s[1] - cur[1];
    return dx * dx + dy * dy;
}

int end_p_action()
{
    int32_t ri = pick_rec_index(), hi = pick_head_index();
    disp_rec *r = ri >= 0 ? dl_rec((uint32_t)ri) : nullptr;
    disp_rec *h = hi >= 0 ? dl_rec((uint32_t)hi) : nullptr;
    if (!r || !h)
        return 0;
    int k = ri - hi;
    uint32_t offset = h->off;
    int which;
    switch (r->type) {
    case ENT_POINT:
    case ENT_POINT_VECTOR:
    case ENT_DRAFTING:
        which = k;
        break;
    case ENT_ARC: {
        disp_rec *second = dl_rec((uint32_t)hi + 1);
        if (!second)
            return 0;
        arc_rec arc;
        arc_from_dl_recs(&arc, h, second);
        vec3 cw;
        pe_cursor_world(&arc.c, &arc.n, &cw);
        which = k + arc_pick_end_half(&arc, &cw);
        break;
    }
    case ENT_SPLINE:
    case ENT_NURBS_CURVE: {
        curve_obj obj;
        std::memset(&obj, 0, sizeof obj);
        if (curve_load_at(&obj, offset) != 0)
            return 0;
        vec3 cw;
        pe_cursor_world(nullptr, nullptr, &cw);
        which = curve_pick_end(&obj, &cw);
        break;
    }
    case ENT_GRID_SURF:
    case ENT_NURBS_SURF: {
        vec3 cw, a, b;
        pe_cursor_world(nullptr, nullptr, &cw);
        if (mesh_nearest_node(offset, (uint32_t)ri, &cw, &a, &b) != 0)
            return 0;
        float fa[3] = {(float)a.x, (float)a.y, (float)a.z}, fb[3] = {(float)b.x, (float)b.y, (float)b.z};
        pt_in_last = pe_screen_d2(fb) < pe_screen_d2(fa) ? b : a;
        pt_in_valid = 1;
        return 1;
    }
    case DL_TRACE:
        if (r->flags & DL_ARC_PAIR) {
            disp_rec *second = dl_rec((uint32_t)ri + 1);
            if (!second)
                return 0;
            arc_rec arc;
            arc_from_dl_recs(&arc, r, second);
            vec3 cw;
            pe_cursor_world(&arc.c, &arc.n, &cw);
            which = 2 * k + arc_pick_end_half(&arc, &cw);
            break;
        }
        [[fallthrough]];
    case ENT_LINE:
    case ENT_POINT_LIST:
    case ENT_POINT_GRID: {
        int seg = pick_second_seg();
        disp_rec *next = dl_rec((uint32_t)ri + 1);
        if (seg && !next)
            return 0;
        const float *a = seg ? r->b : r->a, *b = seg ? next->a : r->b;
        which = 2 * k + seg + (pe_screen_d2(b) < pe_screen_d2(a) ? 1 : 0);
        break;
    }
    default:
        /* Notes and continuation records have no end to choose: say so and
        ** let the user pick again instead of abandoning the command. */
        msg_flash_text(12, 35, msg_get(PICK_MSG_NO_END), 500);
        return 0;
    }
    return dsn_point(offset, which);
}
