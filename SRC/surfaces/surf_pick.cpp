/*
** surf_pick.cpp -- the sample-grid nodes around a spot picked on a drawn
** iso-line of a surface. The picked segment becomes a small curve, the spot
** on it is projected onto the surface, and the grid line along the
** segment's direction gives the two nodes on either side.
*/
#include "surfaces/surf_pick.h"

#include <cmath>
#include <cstring>

#include "curves/curve.h"
#include "curves/spl.h"
#include "database/dl.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/mem.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

static void mesh_node_of(spl_node_rec *n, const disp_rec *r)
{
    vec3 t;
    double h;
    uint8_t raw[12];
    std::memcpy(raw, r->b, sizeof raw);
    f24_unpack3(raw, &t);
    f24_unpack(raw + 9, &h);
    for (int k = 0; k < 3; k++)
        n->p[k] = r->a[k];
    n->t[0] = t.x;
    n->t[1] = t.y;
    n->t[2] = t.z;
    n->h = h;
}

/* A straight node: the segment a to b as a Hermite piece of scale 1. */
static void mesh_node_line(spl_node_rec *n, const float a[3], const float b[3])
{
    for (int k = 0; k < 3; k++) {
        n->p[k] = a[k];
        n->t[k] = (double)b[k] - a[k];
    }
    n->h = 1.0;
}

int disp_seg_curve(curve_obj *out, uint32_t rec)
{
    std::memset(out, 0, sizeof *out);
    const disp_rec *r = dl_rec(rec), *next = dl_rec(rec + 1);
    if (!r)
        return -1;
    spl_node_rec nodes[2];
    if (r->flags & DL_POLYGON) {
        const float *a = r->a, *b = r->b;
        if (pick_second_seg()) {
            if (!next)
                return -1;
            a = r->b;
            b = next->a;
        }
        mesh_node_line(&nodes[0], a, b);
        nodes[1] = nodes[0];
        for (int k = 0; k < 3; k++)
            nodes[1].p[k] = b[k];
    } else {
        if (!next)
            return -1;
        mesh_node_of(&nodes[0], r);
        mesh_node_of(&nodes[1], next);
    }
    spl_header h;
    spl_header_init(&h, 2, SPL_IN_MEMORY);
    h.mem = (spl_node_rec *)emalloc((uint32_t)sizeof nodes);
    if (!h.mem)
        return -1;
    std::memcpy(h.mem, nodes, sizeof nodes);
    if (curve_init_from_data(out, CURVE_SPLINE, &h) != 0 || curve_open(out) != 0) {
        efree(h.mem);
        std::memset(out, 0, sizeof *out);
        return -1;
    }
    return 0;
}

int disp_seg_curve_close(curve_obj *obj)
{
    spl_node_rec *mem = obj->kind == CURVE_SPLINE ? obj->spl.mem : nullptr;
    curve_close(obj);
    if (mem)
        efree(mem);
    obj->spl.mem = nullptr;
    return 0;
}

/* The first sample index k >= 1 whose parameter is not below t (n when
** none), and the first index of the sample nearest to t. */
static uint32_t mesh_first_not_below(const double *s, uint32_t n, double t)
{
    uint32_t k = 1;
    while (k < n && s[k] < t)
        k++;
    return k;
}

static uint32_t mesh_nearest_sample(const double *s, uint32_t n, double t)
{
    uint32_t best = 0;
    for (uint32_t j = 1; j < n; j++)
        if (std::fabs(t - s[j]) < std::fabs(t - s[best]))
            best = j;
    return best;
}

/* An entity's records are contiguous; its iso-lines have a head record of
** their own after the marker pair, so the entity's first record is the
** lowest one still belonging to offset. */
static int mesh_rec_of(uint32_t i, uint32_t offset)
{
    const disp_rec *r = dl_rec(i);
    if (!r || r->type == DL_FREED)
        return 0;
    if (r->flags & DL_HEAD)
        return r->off == offset;
    const disp_rec *h = dl_rec(r->off);
    return h && (h->flags & DL_HEAD) && h->off == offset;
}

static uint32_t mesh_first_rec(uint32_t offset, uint32_t rec)
{
    while (rec > 0 && mesh_rec_of(rec - 1, offset))
        rec--;
    return rec;
}

static void mesh_put_uv(double out[2], surf_obj *obj, uint32_t i, uint32_t j)
{
    vec2 uv;
    surf_sample_at(obj, i, j, &uv);
    if (out) {
        out[0] = uv.x;
        out[1] = uv.y;
    }
}

int mesh_nearest_node_ex(uint32_t offset, uint32_t rec, const vec3 *cursor, vec3 *p0, vec3 *p1,
                         double uv0[2], double uv1[2])
{
    if (!mesh_rec_of(rec, offset))
        return -1;
    uint32_t first = mesh_first_rec(offset, rec);
    /* the marker pair: the start corner stands for the whole surface */
    if (rec == first || rec == first + 1) {
        const disp_rec *h = dl_rec(first);
        if (!h)
            return -1;
        *p0 = vec3{h->a[0], h->a[1], h->a[2]};
        *p1 = *p0;
        if (uv0)
            uv0[0] = uv0[1] = 0.0;
        if (uv1)
            uv1[0] = uv1[1] = 0.0;
        return 0;
    }
    curve_obj seg;
    if (disp_seg_curve(&seg, rec) != 0)
        return -1;
    double t = 0.0;
    vec3 q{0, 0, 0}, T{0, 0, 0};
    curve_nearest_point(&seg, cursor, view_current(), CURVE_Q_POINT, &t, nullptr, nullptr, tol_world);
    curve_eval(&seg, CURVE_Q_POINT, &t, &q);
    curve_eval(&seg, CURVE_Q_D1, &t, &T);
    disp_seg_curve_close(&seg);

    surf_obj obj;
    surf_clear(&obj);
    if (surf_load_at(&obj, offset) != 0)
        return -1;
    if (surf_open(&obj) != 0) {
        surf_close(&obj);
        return -1;
    }
    vec2 uv{0, 0};
    vec3 foot, du{0, 0, 0}, dv{0, 0, 0};
    surf_project_point(&obj, &q, nullptr, SURF_Q_POINT, &uv, &foot, tol_world, nullptr);
    surf_eval(&obj, SURF_Q_DU, &uv, &du);
    surf_eval(&obj, SURF_Q_DV, &uv, &dv);
    v3_unit(&T);
    v3_unit(&du);
    v3_unit(&dv);
    /* the drawn lines' own count (0x8000: not capped by the control
    ** points), so that the nodes lie on the lines the user sees */
    uint32_t nu = 0, nv = 0;
    surf_sample_u_set(&obj, 0, 0x8000, 2, 1.0, &nu);
    surf_sample_v_set(&obj, 0, 0x8000, 2, 1.0, &nv);
    /* by magnitude: a line drawn against its parameter runs along it too */
    uint32_t i0, j0, i1, j1;
    if (std::fabs(v3_dot(&T, &du)) > std::fabs(v3_dot(&T, &dv))) {
        uint32_t j = mesh_nearest_sample(obj.smp_v, nv, uv.y);
        uint32_t k = mesh_first_not_below(obj.smp_u, nu, uv.x);
        i0 = k - 1, i1 = k, j0 = j1 = j;
    } else {
        uint32_t i = mesh_nearest_sample(obj.smp_u, nu, uv.x);
        uint32_t k = mesh_first_not_below(obj.smp_v, nv, uv.y);
        i0 = i1 = i, j0 = k - 1, j1 = k;
    }
    /* an index past the last sample stands for the last */
    i1 = i1 < nu ? i1 : nu - 1;
    j1 = j1 < nv ? j1 : nv - 1;
    surf_sample_point(&obj, i0, j0, p0);
    surf_sample_point(&obj, i1, j1, p1);
    mesh_put_uv(uv0, &obj, i0, j0);
    mesh_put_uv(uv1, &obj, i1, j1);
    surf_close(&obj);
    return 0;
}

int mesh_nearest_node(uint32_t offset, uint32_t rec, const vec3 *cursor, vec3 *p0, vec3 *p1)
{
    return mesh_nearest_node_ex(offset, rec, cursor, p0, p1, nullptr, nullptr);
}
