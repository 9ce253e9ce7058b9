/*
** pt_snap.cpp -- snap points of picked entities.
*/
#include <cfloat>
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
#include "kernel/box.h"
#include "kernel/plane.h"

// Turns picked entities and cursor positions into snap points, left in pt_in_last with pt_in_valid
// telling whether the point holds. The pick head leads to a display record, which gives the
// entity's kind and offset; coordinates then come from the entity data, or from the display
// records for traces. dsn_point finds a point by element number, and pt_in_mid_point calls it
// twice to average two neighbours. The quadrant code combines the arc with the view's axes, so its
// points change when the view is turned.
vec3 pt_in_last;
int  pt_in_valid;

static vec3 widen(const float *f) { return vec3{f[0], f[1], f[2]}; }

static vec3 point_at(uint32_t at)
{
    double p[3];
    ent_get(p, at, 24);
    return vec3{p[0], p[1], p[2]};
}

/* Grid-surface node by element number; 0, or -1 past the grid. */
static int gsurf_point(vec3 *out, uint32_t offset, uint32_t which)
{
    grid_surf_rec g;
    ent_get(&g, offset, sizeof g);
    uint32_t N = (uint32_t)g.hdr.rows * g.hdr.cols;
    uint32_t nodes = offset + sizeof g;
    if (N == 0)
        return -1;
    // With attr nonzero the element number counts display records from the pick head, so offset
    // alone is not enough and no pick gives -1. The record holds floats, so the nearest stored
    // node is looked up to regain its doubles; if none lies within tol_f_1e4, the displayed point
    // is returned.
    if (g.hdr.attr != 0) {
        int32_t head = pick_head_index();
        const disp_rec *r = head < 0 ? nullptr : dl_rec((uint32_t)head + (which == 1 ? 0 : which));
        if (!r)
            return -1;
        vec3 p = widen(r->a), best{};
        double bd = 1e99;
        for (uint32_t i = 0; i < N; i++) {
            vec3 q = point_at(nodes + sizeof(grid_node) * i), d;
            double d2 = v3_dot(v3_sub(&d, &p, &q), &d);
            if (d2 < bd) {
                bd = d2;
                best = q;
            }
        }
        *out = bd > (double)tol_f_1e4 * tol_f_1e4 ? p : best;
        return 0;
    }
    // Numbers 0 and 1 both give node 0, 2 to N + 1 walk the grid by rows, and the next N by
    // columns. With 3 rows and 4 columns, which 15 gives n 13, one step into the column walk,
    // hence node 4 * 1 + 0 = 4.
    uint32_t n = which < 2 ? 0 : which - 2, node;
    if (n < N)
        node = n;
    else if (n - N < N)
        node = g.hdr.cols * ((n - N) % g.hdr.rows) + (n - N) / g.hdr.rows;
    else
        return -1;
    *out = point_at(nodes + sizeof(grid_node) * node);
    return 0;
}

int dsn_point(uint32_t offset, uint32_t which)
{
    // Cleared first, so a return of 0 leaves the flag off while pt_in_last still holds the earlier
    // point.
    pt_in_valid = 0;
    if (offset == 0) {
        int32_t head = pick_head_index();
        const disp_rec *h = head < 0 ? nullptr : dl_rec((uint32_t)head);
        if (!h)
            return 0;
        if (h->type == DL_TRACE) {
            // A trace record has two ends, so which / 2 finds the record and the low bit its end:
            // 5 is end b of the record two past the head. An arc is spread over two records, hence
            // the second read.
            const disp_rec *r = dl_rec((uint32_t)head + which / 2);
            if (!r)
                return 0;
            if (r->flags & DL_ARC_PAIR) {
                const disp_rec *s = dl_rec((uint32_t)head + which / 2 + 1);
                if (!s)
                    return 0;
                arc_rec a;
                arc_from_dl_recs(&a, r, s);
                arc_end_point(&pt_in_last, &a, (int)(which & 1));
            } else {
                pt_in_last = widen(which & 1 ? r->b : r->a);
            }
            pt_in_valid = 1;
            return 1;
        }
        offset = h->off;
    }
    uint32_t data = offset + ENT_HDR;
    vec3 p{};
    switch (ent_type_at(offset)) {
    case ENT_POINT:
    case ENT_POINT_VECTOR:
        p = point_at(data);
        break;
    case ENT_LINE:
        p = point_at(data + (which ? 24 : 0));
        break;
    case ENT_POINT_LIST: {
        uint16_t n;
        ent_get(&n, data, 2);
        /* an element past the list is refused, not read from whatever follows */
        if (which >= n)
            return 0;
        p = point_at(data + 2 + 24 * which);
        break;
    }
    case ENT_POINT_GRID: {
        uint16_t rc[2];
        ent_get(rc, data, 4);
        uint32_t rows = rc[0], cols = rc[1], N = rows * cols, idx;
        if (rows == 0 || cols == 0)
            return 0;
        // Rows first, then columns, with no shift by 2 as in gsurf_point. With 2 rows and 3
        // columns, numbers 6 to 11 visit points 0, 3, 1, 4, 2, 5.
        if (which < N)
            idx = which;
        else if (which - N < N)
            idx = ((which - N) % rows) * cols + (which - N) / rows;
        else
            return 0;
        p = point_at(data + 4 + 24 * idx);
        break;
    }
    case ENT_GRID_SURF:
        if (gsurf_point(&p, offset, which) != 0)
            return 0;
        break;
    case ENT_ARC: {
        arc_rec a;
        ent_get(&a, data, sizeof a);
        arc_end_point(&p, &a, which ? 1 : 0);
        break;
    }
    case ENT_SPLINE:
    case ENT_NURBS_CURVE: {
        curve_obj c{};
        if (curve_load_at(&c, offset) != 0 || curve_open(&c) != 0)
            return 0;
        double r[2] = {0, 0};
        curve_param_range(&c, r);
        double t = which == 0 ? r[0] : r[1];
        curve_eval(&c, CURVE_Q_POINT, &t, &p);
        curve_close(&c);
        break;
    }
    case ENT_DRAFTING:
        /* no characteristic point: the last point is not claimed valid */
        return 1;
    default:
        msg_error_text(1, "dsn_point: illegal dsp type");
        return 0;
    }
    pt_in_last = p;
    pt_in_valid = 1;
    return 1;
}

int pt_in_cursor_point(int x, int y)
{
    ipt s{x, y};
    pt_in_valid = cplane_screen_pt(&pt_in_last, &s, view_active());
    return pt_in_valid;
}

int pt_in_entity_origin()
{
    int32_t head = pick_head_index();
    const disp_rec *h = head < 0 ? nullptr : dl_rec((uint32_t)head);
    if (h)
        pt_in_last = point_at(h->off + ENT_HDR);
    pt_in_valid = 1;
    return 0;
}

int pt_in_mid_point()
{
    int32_t head = pick_head_index();
    const disp_rec *h = head < 0 ? nullptr : dl_rec((uint32_t)head);
    pt_in_valid = 0;
    if (!h)
        return 0;
    int32_t hit = pick_rec_index();
    const disp_rec *r = hit < 0 ? nullptr : dl_rec((uint32_t)hit);
    switch (h->type) {
    case ENT_POINT:
    case ENT_GRID_SURF:
    case ENT_SPLINE:
        return 0;
    case ENT_ARC:
        // No halfway point is computed for an arc: the point stored first in its data is taken.
        pt_in_last = point_at(h->off + ENT_HDR);
        pt_in_valid = 1;
        return 1;
    case DL_TRACE:
        if (r && (r->flags & DL_ARC_PAIR)) {
            const disp_rec *s = dl_rec((uint32_t)hit + 1);
            vec3f c;
            float rad, w;
            dl_arc_second_get(s, &c, &rad, &w, nullptr);
            pt_in_last = vec3{c.x, c.y, c.z};
            pt_in_valid = 1;
            return 1;
        }
        [[fallthrough]];
    case ENT_LINE:
    case ENT_POINT_LIST:
    case ENT_POINT_GRID: {
        if (hit < head)
            return 0;
        // Each display record stands for two element numbers. A hit two records past the head on
        // the second segment gives 5, so elements 5 and 6 are averaged; if a list ends at 5,
        // dsn_point refuses 6 and there is no midpoint.
        uint32_t which = 2u * (uint32_t)(hit - head) + (pick_second_seg() ? 1u : 0u);
        uint32_t off = h->type == DL_TRACE ? 0 : h->off;
        if (!dsn_point(off, which) || !pt_in_valid)
            return 0;
        vec3 a = pt_in_last;
        if (!dsn_point(off, which + 1) || !pt_in_valid)
            return 0;
        pt_in_last = vec3{(a.x + pt_in_last.x) / 2, (a.y + pt_in_last.y) / 2, (a.z + pt_in_last.z) / 2};
        pt_in_valid = 1;
        return 1;
    }
    default:
        msg_error(0, 203);
        return 0;
    }
}

int pt_in_quadrants(const arc_rec *arc, const view_rec *view, vec3 out[4])
{
    int k = 0;
    for (int axis = 0; axis < 2; axis++) {
        vec3 X{view->rot[axis], view->rot[3 + axis], view->rot[6 + axis]}, t, u;
        // The double cross product gives the view axis projected onto the arc's plane, sign
        // reversed, which does not matter as both signs are output. For n (0, 0, 1), axis (1, 0,
        // 0), r 5 and the centre at the origin, the points are (-5, 0, 0) and (5, 0, 0).
        v3_cross(&t, &X, &arc->n);
        v3_cross(&u, &t, &arc->n);
        // An axis almost parallel to the normal has no usable projection and adds no points, so
        // callers must go by the returned count, not by 4.
        if (v3_dot(&u, &u) > 1e-8) {
            v3_unit(&u);
            v3_scale(&u, arc->r);
            out[k++] = vec3{arc->c.x + u.x, arc->c.y + u.y, arc->c.z + u.z};
            out[k++] = vec3{arc->c.x - u.x, arc->c.y - u.y, arc->c.z - u.z};
        }
    }
    return k;
}

int pt_in_quadrant_nearest()
{
    float cur[2];
    pick_cursor(cur);
    ipt s{(int32_t)cur[0], (int32_t)cur[1]};
    vec3 q{};
    cplane_screen_pt(&q, &s, view_active());
    int32_t head = pick_head_index();
    const disp_rec *h = head < 0 ? nullptr : dl_rec((uint32_t)head);
    if (h && h->type == ENT_ARC) {
        arc_rec a;
        ent_get(&a, h->off + ENT_HDR, sizeof a);
        vec3 pts[4], z;
        int n = pt_in_quadrants(&a, view_active(), pts);
        cplane_view_z(&z, view_current());
        double best = DBL_MAX;
        for (int i = 0; i < n; i++) {
            vec3 d;
            v3_sub(&d, &q, &pts[i]);
            // The part of the difference along z is removed, so that depth does not count and the
            // nearest point is the one that looks nearest in the view.
            v3_reject(&d, &z);
            double d2 = v3_dot(&d, &d);
            if (d2 < best) {
                best = d2;
                pt_in_last = pts[i];
            }
        }
    }
    pt_in_valid = 1;
    return 1;
}
