/*
** surf_tri.cpp -- one surface into shaded triangles.
**
** Invariants:
** 1. Parameter lists are strictly increasing and hold both ends of the
**    range; refinement only inserts midpoints, so an untrimmed surface stays
**    a full grid of nu x nv vertices.
** 2. A grid cell is accepted when the surface strays, along its normal,
**    from the two triangles of the cell and from the cell's other diagonal
**    by less than a share of the tolerance at the midpoints of the four
**    sides, of both diagonals and at the triangles' centroids; trimmed
**    surfaces, whose faces cut cells anywhere, take a smaller share.
** 3. Every mesh vertex is evaluated and appended once; a triangle is added
**    only when its three vertices were appended.
*/
#include "surfaces/surf_tri.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/cstep.h"
#include "curves/curve.h"
#include "database/ent.h"
#include "display/shade.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/size_ary.h"
#include "kernel/region.h"
#include "kernel/tri.h"
#include "surfaces/psolid.h"
#include "surfaces/surf.h"

static constexpr uint32_t SURF_TRI_FACES = 500000;
static constexpr uint32_t SURF_TRI_MAX_PARAMS = 1u << 20;
static constexpr double SURF_TRI_SHARE = 0.85;    /* of the tolerance, per sample inside */
static constexpr double SURF_TRI_SIDE = 1.1;      /* times that, at a side's midpoint */
static constexpr int SURF_TRI_ROUNDS = 24;
static constexpr double SURF_TRI_PAIR = 1e-8;     /* of the range: one parameter */
/* A trimmed cell is cut anywhere, its triangles' sides run any way across
** it: the cells are made finer than the grid's. */
static constexpr double SURF_TRI_TRIM = 0.6;

int surf_tri_begin(int) { return 0; }
int surf_tri_end() { return 0; }

/* ---- parameter lists ---- */

static uint32_t surf_tri_step_mode(uint32_t flags)
{
    switch (flags & 3) {
    case 3: return 0;
    case 1: return 2;
    case 2: return 4;
    default: return 6;
    }
}

int surf_tri_curve_params(curve_obj **curves, int n, double tol, const double subrange[2],
                          uint32_t flags, uint32_t *count, double **list)
{
    *count = 0;
    *list = nullptr;
    size_ary a;
    if (sary_init(&a, sizeof(double), 1000, 1000) != 0)
        return -1;
    cstep_walk w;
    int rc = cstep_begin_n(curves, n, tol, 0, surf_tri_step_mode(flags), subrange, &w);
    if (rc != 0) {
        sary_free(&a, 1);
        return rc;
    }
    double t, last = -1e300;
    while (cstep_next_n(curves, n, &w, nullptr, &t) == 0) {
        if (t <= last)
            continue;
        if (a.count >= SURF_TRI_MAX_PARAMS || sary_append(&a, &t) != 0) {
            cstep_end_n(curves, n, &w);
            sary_free(&a, 1);
            return -1;
        }
        last = t;
    }
    cstep_end_n(curves, n, &w);
    *count = a.count;
    *list = (double *)a.data;
    return 0;
}

int surf_tri_params_range(surf_obj *obj, const double range[4], int n, double tol, uint32_t flags,
                          uint32_t *nu, uint32_t *nv, double **ulist, double **vlist)
{
    *nu = *nv = 0;
    *ulist = *vlist = nullptr;
    if (n < 1)
        n = 1;
    auto *c = (curve_obj *)emalloc((uint32_t)(n * sizeof(curve_obj)));
    auto **cp = (curve_obj **)emalloc((uint32_t)(n * sizeof(curve_obj *)));
    if (!c || !cp) {
        efree_any(c);
        efree_any(cp);
        return -1;
    }
    int opened = 0, rc = 0;
    for (int k = 0; k < n; k++) {
        std::memset(&c[k], 0, sizeof c[k]);
        curve_init_iso(&c[k], obj);
        if (curve_open(&c[k]) != 0) {
            rc = -1;
            break;
        }
        cp[k] = &c[k];
        opened++;
    }
    /* dir 1: curves along u at evenly spaced v; dir 2 the other way */
    for (int dir = 1; dir <= 2 && rc == 0; dir++) {
        double lo = dir == 1 ? range[1] : range[0], hi = dir == 1 ? range[3] : range[2];
        for (int k = 0; k < n; k++) {
            double p = n == 1 ? (lo + hi) / 2 : lo + k * (hi - lo) / (n - 1);
            curve_set_iso(&c[k], &p, (uint32_t)dir);
        }
        double sub[2] = {dir == 1 ? range[0] : range[1], dir == 1 ? range[2] : range[3]};
        rc = dir == 1 ? surf_tri_curve_params(cp, n, tol, sub, flags, nu, ulist)
                      : surf_tri_curve_params(cp, n, tol, sub, flags, nv, vlist);
    }
    for (int k = 0; k < opened; k++)
        curve_close(&c[k]);
    efree_any(c);
    efree_any(cp);
    if (rc != 0) {
        efree_any(*ulist);
        efree_any(*vlist);
        *ulist = *vlist = nullptr;
        *nu = *nv = 0;
    }
    return rc;
}

int surf_tri_params(surf_obj *obj, int n, double tol, uint32_t flags, uint32_t *nu, uint32_t *nv,
                    double **ulist, double **vlist)
{
    double range[4];
    surf_param_range(obj, range);
    return surf_tri_params_range(obj, range, n, tol, flags, nu, nv, ulist, vlist);
}

/* ---- refinement ---- */

/* How far a point of the flat cell lies off the surface: its offset from
** the surface point at the same parameters, along the normal there (the
** offset along the surface is the parametrisation's, not a deviation). */
static double surf_tri_dev(surf_obj *obj, double u, double v, const vec3 &lin)
{
    vec2 uv = {u, v};
    vec3 p, n;
    if (surf_eval(obj, SURF_Q_POINT, &uv, &p) != 0)
        return 0;
    vec3 d = {lin.x - p.x, lin.y - p.y, lin.z - p.z};
    if (surf_eval(obj, SURF_Q_NORMAL, &uv, &n) != 0)
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return std::fabs(d.x * n.x + d.y * n.y + d.z * n.z);
}

static vec3 surf_tri_mix(const vec3 &a, double wa, const vec3 &b, double wb, const vec3 &c, double wc)
{
    return {wa * a.x + wb * b.x + wc * c.x, wa * a.y + wb * b.y + wc * c.y, wa * a.z + wb * b.z + wc * c.z};
}

/* Pieces a deviation e needs against limit lim: the chord's deviation goes
** with the square of its length, so k even pieces bring e down by k^2
** (capped: a bend the samples under-read is met again next round). */
static uint8_t surf_tri_pieces(double e, double lim)
{
    if (!(e > lim))
        return 1;
    double k = std::ceil(std::sqrt(e / lim));
    return (uint8_t)std::clamp(k, 2.0, 8.0);
}

/* How many pieces cell (i, j) must be cut into: in u (ku) and in v (kv),
** 1 where it stays whole. */
static void surf_tri_cell(surf_obj *obj, const double *U, const double *V, uint32_t i, uint32_t j,
                          const vec3 &p00, const vec3 &p10, const vec3 &p01, const vec3 &p11, double lim,
                          uint8_t *ku, uint8_t *kv)
{
    double u0 = U[i], u1 = U[i + 1], v0 = V[j], v1 = V[j + 1], um = (u0 + u1) / 2, vm = (v0 + v1) / 2;
    double eu = std::max(surf_tri_dev(obj, um, v0, surf_tri_mix(p00, .5, p10, .5, p00, 0)),
                         surf_tri_dev(obj, um, v1, surf_tri_mix(p01, .5, p11, .5, p01, 0)));
    double ev = std::max(surf_tri_dev(obj, u0, vm, surf_tri_mix(p00, .5, p01, .5, p00, 0)),
                         surf_tri_dev(obj, u1, vm, surf_tri_mix(p10, .5, p11, .5, p10, 0)));
    /* along a side the midpoint is the worst point; inside a triangle the
    ** samples may miss the worst by a third, so they get less */
    *ku = surf_tri_pieces(eu, SURF_TRI_SIDE * lim);
    *kv = surf_tri_pieces(ev, SURF_TRI_SIDE * lim);
    if (*ku > 1 || *kv > 1)
        return;
    double ed = std::max({surf_tri_dev(obj, um, vm, surf_tri_mix(p00, .5, p11, .5, p00, 0)),
                          surf_tri_dev(obj, um, vm, surf_tri_mix(p10, .5, p01, .5, p10, 0)),
                          surf_tri_dev(obj, u0 + (u1 - u0) * 2 / 3, v0 + (v1 - v0) / 3,
                                       surf_tri_mix(p00, 1. / 3, p10, 1. / 3, p11, 1. / 3)),
                          surf_tri_dev(obj, u0 + (u1 - u0) / 3, v0 + (v1 - v0) * 2 / 3,
                                       surf_tri_mix(p00, 1. / 3, p11, 1. / 3, p01, 1. / 3))});
    if (ed > lim) {
        /* inside: the way the sides bend more, or for a pure twist the
        ** longer side of the cell in space */
        double lu = std::hypot(std::hypot(p10.x - p00.x, p10.y - p00.y), p10.z - p00.z);
        double lv = std::hypot(std::hypot(p01.x - p00.x, p01.y - p00.y), p01.z - p00.z);
        int dir;
        if (std::max(eu, ev) > 0.25 * ed)
            dir = eu >= ev ? 1 : 2;
        else
            dir = lu >= lv ? 1 : 2;
        (dir == 1 ? *ku : *kv) = surf_tri_pieces(ed, lim);
    }
}

static int surf_tri_insert(std::vector<double> &L, const std::vector<uint8_t> &pieces)
{
    std::vector<double> out;
    out.reserve(L.size() * 2);
    int any = 0;
    for (size_t k = 0; k + 1 < L.size(); k++) {
        out.push_back(L[k]);
        for (int q = 1; q < pieces[k]; q++) {
            out.push_back(L[k] + (L[k + 1] - L[k]) * q / pieces[k]);
            any = 1;
        }
    }
    out.push_back(L.back());
    L.swap(out);
    return any;
}

static double *surf_tri_list_copy(const std::vector<double> &L)
{
    auto *p = (double *)emalloc((uint32_t)(L.size() * sizeof(double)));
    if (p)
        std::memcpy(p, L.data(), L.size() * sizeof(double));
    return p;
}

int surf_tri_refine(surf_obj *obj, double tol, uint32_t *nu, uint32_t *nv, double **ulist,
                    double **vlist, surf_tri_progress_fn progress)
{
    double range[4];
    surf_param_range(obj, range);
    std::vector<double> U(*ulist, *ulist + *nu), V(*vlist, *vlist + *nv);
    /* invariant 1: both ends present, strictly increasing; the walker steps
    ** just across a knot, and such a pair becomes one parameter */
    auto tidy = [](std::vector<double> &L, double lo, double hi) {
        L.push_back(lo);
        L.push_back(hi);
        std::sort(L.begin(), L.end());
        double span = hi - lo, eps = SURF_TRI_PAIR * (span > 0 ? span : 1);
        std::vector<double> out;
        size_t k = 0;
        while (k < L.size()) {
            size_t e = k;
            double sum = 0;
            while (e < L.size() && L[e] - L[k] <= eps)
                sum += L[e++];
            double t = std::clamp(sum / (double)(e - k), lo, hi);
            if (L[k] <= lo + eps)
                t = lo;
            if (L[e - 1] >= hi - eps)
                t = hi;
            if (out.empty() || t > out.back())
                out.push_back(t);
            k = e;
        }
        L.swap(out);
    };
    tidy(U, range[0], range[2]);
    tidy(V, range[1], range[3]);
    double lim = SURF_TRI_SHARE * tol;
    std::vector<vec3> P;
    for (int round = 0; round < SURF_TRI_ROUNDS && lim > 0; round++) {
        size_t n = U.size(), m = V.size();
        if (n < 2 || m < 2 || n * m > SURF_TRI_MAX_PARAMS * 4)
            break;
        P.assign(n * m, vec3{0, 0, 0});
        for (size_t j = 0; j < m; j++)
            for (size_t i = 0; i < n; i++) {
                vec2 uv = {U[i], V[j]};
                surf_eval(obj, SURF_Q_POINT, &uv, &P[j * n + i]);
            }
        std::vector<uint8_t> mu(n - 1, 1), mv(m - 1, 1);
        for (size_t j = 0; j + 1 < m; j++) {
            if (progress)
                progress(0);
            if (check_abort())
                return -1;
            for (size_t i = 0; i + 1 < n; i++) {
                uint8_t ku, kv;
                surf_tri_cell(obj, U.data(), V.data(), (uint32_t)i, (uint32_t)j, P[j * n + i], P[j * n + i + 1],
                              P[(j + 1) * n + i], P[(j + 1) * n + i + 1], lim, &ku, &kv);
                mu[i] = std::max(mu[i], ku);
                mv[j] = std::max(mv[j], kv);
            }
        }
        int a = surf_tri_insert(U, mu), b = surf_tri_insert(V, mv);
        if (!a && !b)
            break;
    }
    double *nl = surf_tri_list_copy(U), *nvl = surf_tri_list_copy(V);
    if (!nl || !nvl) {
        efree_any(nl);
        efree_any(nvl);
        return -1;
    }
    efree_any(*ulist);
    efree_any(*vlist);
    *ulist = nl;
    *vlist = nvl;
    *nu = (uint32_t)U.size();
    *nv = (uint32_t)V.size();
    return 0;
}

/* ---- shading output ---- */

static uint32_t surf_tri_vertex(surf_obj *obj, double u, double v)
{
    vec2 uv = {u, v};
    vec3 p, n;
    surf_eval(obj, SURF_Q_POINT, &uv, &p);
    if (surf_eval(obj, SURF_Q_NORMAL, &uv, &n) != 0)
        n = {0, 0, 1};
    return shade_vert_add(&p, &n);
}

static int surf_tri_colour(surf_obj *obj)
{
    uint32_t e = surf_entity(obj);
    if (!e)
        return 0;
    ent_header h;
    ent_header_get(&h, e);
    return h.colour;
}

int surf_triangulate_grid(surf_obj *obj, uint32_t nu, uint32_t nv, const double *ulist,
                          const double *vlist, surf_tri_progress_fn progress)
{
    uint32_t base = shade_vert_count();
    int colour = surf_tri_colour(obj);
    for (uint32_t r = 0; r < nv; r++) {
        if (progress)
            progress(0);
        if (check_abort())
            return -1;
        for (uint32_t c = 0; c < nu; c++)
            if (surf_tri_vertex(obj, ulist[c], vlist[r]) == SHADE_NO_VERT)
                return -1;   /* invariant 3: no triangle names a missing vertex */
    }
    if (nv < 2)
        return 0;
    for (uint32_t r = 0; r + 1 < nv; r++) {
        if (progress)
            progress(0);
        for (uint32_t c = 0; c + 1 < nu; c++) {
            uint32_t i = base + r * nu + c;
            shade_tri_add(colour, 0, i, i + 1, i + 1 + nu);
            shade_tri_add(colour, 0, i, i + 1 + nu, i + nu);
        }
    }
    return 0;
}

/* ---- planar meshes of the domain ---- */

int surf_tri_loop_add(surf_tri_loop_ctx *c, const vec2 *p)
{
    if (c->any && std::hypot(p->x - c->last.x, p->y - c->last.y) < c->eps)
        return 0;   /* a repeated point of the boundary */
    if (psolid_loop_add(c->mesh, c->desc, p) != 0)
        return -1;
    c->last = *p;
    c->any = 1;
    return 0;
}

static int surf_tri_region_loop(psolid_mesh *m, region *r, uint32_t loop, uint32_t kind, double eps)
{
    surf_tri_loop_ctx c = {m, psolid_loop_begin(m, kind), {0, 0}, 0, eps};
    if (!c.desc || region_src_select(r, (int32_t)loop) != 0)
        return -1;
    int32_t n = region_src_pt_count(r);
    for (int32_t k = 0; k < n; k++) {
        vec2 p;
        if (region_src_get_pt(&p, r, k) != 0 || surf_tri_loop_add(&c, &p) != 0) {
            psolid_loop_close(m, c.desc);
            return -1;
        }
    }
    /* a loop too small to hold a face is left out */
    psolid_loop_close(m, c.desc);
    return 0;
}

int surf_tri_mesh_from_trim(psolid_mesh **mesh, surf_obj *obj, uint32_t kind)
{
    *mesh = nullptr;
    psolid_mesh *m = psolid_create(SURF_TRI_FACES, 0, 0, 0);
    if (!m)
        return -1;
    double range[4];
    surf_param_range(obj, range);
    region *r = nullptr;
    if (psolid_index_create(m, 1000, 0, range) != 0 || region_build(kind, surf_entity(obj), &r) != 0) {
        psolid_free(m);
        return -1;
    }
    double eps = 1e-9 * std::max(range[2] - range[0], range[3] - range[1]);
    int rc = 0;
    uint32_t outer;
    for (int32_t k = 0; rc == 0 && region_outer_get(&outer, r, k) == 0; k++) {
        rc = surf_tri_region_loop(m, r, outer, 0, eps);
        uint32_t isl;
        for (int32_t after = -1; rc == 0 && region_island_next(&isl, r, after, outer) == 0; after = (int32_t)isl)
            rc = surf_tri_region_loop(m, r, isl, 1, eps);
    }
    region_free(r);
    if (rc != 0) {
        psolid_free(m);
        return -1;
    }
    *mesh = m;
    return 0;
}

int surf_tri_mesh_build(psolid_mesh **mesh, surf_obj *obj, uint32_t mask, int mode)
{
    if (surf_tri_mesh_from_trim(mesh, obj, 1) != 0)
        return -1;
    if (psolid_split_loops(*mesh, mask, mode) != 0) {
        psolid_free(*mesh);
        *mesh = nullptr;
        return -1;
    }
    return 0;
}

int surf_tri_mesh_cut_iso(psolid_mesh *mesh, surf_obj *obj, uint32_t nu, uint32_t nv,
                          const double *ulist, const double *vlist)
{
    double range[4];
    surf_param_range(obj, range);
    for (uint32_t i = 0; i < nu; i++) {
        if (check_abort())
            return -1;
        vec2 a = {ulist[i], range[1]}, b = {ulist[i], range[3]};
        psolid_cut_line(mesh, &a, &b);
    }
    for (uint32_t j = 0; j < nv; j++) {
        if (check_abort())
            return -1;
        vec2 a = {range[0], vlist[j]}, b = {range[2], vlist[j]};
        psolid_cut_line(mesh, &a, &b);
    }
    return 0;
}

int surf_tri_mesh_cut_box(psolid_mesh *mesh, surf_obj *obj, const double box[4])
{
    double u[2] = {box[0], box[2]}, v[2] = {box[1], box[3]};
    return surf_tri_mesh_cut_iso(mesh, obj, 2, 2, u, v);
}

static void surf_tri_region_pt(void *ctx, void *vertex)
{
    auto *r = (region *)ctx;
    auto *v = (psolid_vertex *)vertex;
    vec2 p = {v->x, v->y};
    region_loop_add_pt(r, r->reserved, &p);
}

static int surf_tri_region_fill(psolid_mesh *mesh, surf_obj *obj, region *r)
{
    uint32_t n = psolid_face_count(mesh);
    if (region_alloc_loops(r, n) != 0)
        return -1;
    r->surface = surf_obj_new();
    if (!r->surface || surf_load_at(r->surface, surf_entity(obj)) != 0)
        return -1;
    surf_open(r->surface);
    surf_param_range(r->surface, r->box);
    uint32_t ended = 0;
    for (uint32_t i = 0; i < n; i++) {
        region_loop_begin(r, ended);
        r->reserved = ended;   /* the loop the face walk fills */
        if (tri_face_visit_from(mesh, i, r, surf_tri_region_pt) == 0 && region_loop_end(r, ended) == 0)
            ended++;
    }
    r->reserved = 0;
    r->loop_count = ended;
    return 0;
}

int surf_tri_mesh_region(psolid_mesh *mesh, surf_obj *obj, region **out)
{
    *out = nullptr;
    auto *r = (region *)emalloc(sizeof(region));
    if (!r)
        return -1;
    std::memset(r, 0, sizeof *r);
    if (surf_tri_region_fill(mesh, obj, r) != 0) {
        region_free(r);
        return -1;
    }
    *out = r;
    return 0;
}

/* ---- the trimmed path ---- */

struct surf_tri_state {
    surf_obj *obj;
    int       colour;
    int       failed;     /* a vertex could not be appended */
};

static surf_tri_progress_fn surf_tri_prog;

static void surf_tri_progress(int) { if (surf_tri_prog) surf_tri_prog(0); }

static void surf_tri_vertex_cb(void *vertex, void *ctx)
{
    auto *s = (surf_tri_state *)ctx;
    auto *v = (psolid_vertex *)vertex;
    if (s->failed) {
        v->index = -1;
        return;
    }
    uint32_t k = surf_tri_vertex(s->obj, v->x, v->y);
    if (k == SHADE_NO_VERT)
        s->failed = 1;
    v->index = k == SHADE_NO_VERT ? -1 : (int32_t)k;
}

static void surf_tri_tri_cb(void *a, void *b, void *c, void *ctx)
{
    auto *s = (surf_tri_state *)ctx;
    auto *va = (psolid_vertex *)a, *vb = (psolid_vertex *)b, *vc = (psolid_vertex *)c;
    if (s->failed || va->index < 0 || vb->index < 0 || vc->index < 0)
        return;
    shade_tri_add(s->colour, 0, (uint32_t)va->index, (uint32_t)vb->index, (uint32_t)vc->index);
}

int surf_triangulate_trimmed(surf_obj *obj, uint32_t nu, uint32_t nv, const double *ulist,
                             const double *vlist, surf_tri_progress_fn progress)
{
    psolid_mesh *m;
    if (surf_tri_mesh_from_trim(&m, obj, 1) != 0)
        return -1;
    if (surf_tri_mesh_cut_iso(m, obj, nu, nv, ulist, vlist) != 0 || psolid_split_loops(m, 3, 4) != 0) {
        psolid_free(m);
        return -1;
    }
    surf_tri_state st = {obj, surf_tri_colour(obj), 0};
    surf_tri_prog = progress;
    int rc = tri_mesh_faces(m, 0, surf_tri_vertex_cb, &st, surf_tri_tri_cb, &st, surf_tri_progress);
    surf_tri_prog = nullptr;
    psolid_free(m);
    if (st.failed)
        return -1;
    return rc == -1 ? -1 : 0;
}

int surf_triangulate(surf_obj *obj, int n, double tol, int (*progress)(int))
{
    uint32_t nu, nv;
    double *ul, *vl;
    if (surf_tri_params(obj, n, tol, 2, &nu, &nv, &ul, &vl) != 0)
        return -1;
    int trimmed = surf_has_attr(obj);
    int rc = surf_tri_refine(obj, trimmed ? SURF_TRI_TRIM * tol : tol, &nu, &nv, &ul, &vl, progress);
    if (rc == 0)
        rc = trimmed ? surf_triangulate_trimmed(obj, nu, nv, ul, vl, progress)
                     : surf_triangulate_grid(obj, nu, nv, ul, vl, progress);
    efree_any(ul);
    efree_any(vl);
    return rc;
}
