/*
** ssi.cpp -- the seed search of two surfaces and the tracing of branches.
**
** Invariants:
**  1. One record store at a time; a branch starts at count 0 and never
**     writes past SSI_STORE_MAX records (the march ends there).
**  2. A seed is added only when no seed of the same kind lies within
**     2 SURFINTTOL at parameters less than half a range off; seeds are
**     never dropped, the list grows.
**  4. A refined search on both surfaces follows the first and takes only
**     crossings off the branches traced so far.
**  3. A march passing a seed consumes it, so one loop or open curve makes
**     one branch.
*/
#include "surfaces/ssi.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "curves/isect_curve.h"
#include "curves/isect_fillet.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "surfaces/ssi_var.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

static int ssi_to_curves(surf_obj *a, surf_obj *b) { return curve_isect_to_entities(a, b, nullptr); }

ssi_params ssi_par;
ssi_conv   ssi_conv_fns = {ssi_to_curves, fillet_to_entities};

static parr    *ssi_store;
static uint32_t ssi_count;
static int      ssi_full;

/* The records of a run's branches so far, for the refined search that
** follows the first: its seeds skip crossings on them and its marches end
** where they join them. first[i]: point i starts a branch. */
static vec3     *ssi_done_pts;
static uint8_t  *ssi_done_first;
static uint32_t  ssi_done_n, ssi_done_cap;
static int       ssi_more;

/* Lines of the refined search per span, and in all at least and at most. */
static constexpr uint32_t SSI_FINE_PER = 4, SSI_FINE_MIN = 48, SSI_FINE_MAX = 400;
/* Distance, in SURFINTTOL, within which a crossing lies on a traced branch:
** chords of records sag up to a few tolerances off the curve. */
static constexpr double SSI_DONE_NEAR = 10.0;
/* Sine of the normals' angle below which the refined search takes no seed
** (the march stops there too). */
static constexpr double SSI_SIN_SEED = 25 * 0.0004;
/* Cosine of two ends' projection directions below which a sample edge is
** searched: they point apart (or across), as they do on either side of the
** other surface. A cosine, whatever the part's size. */
static constexpr double SSI_COS_APART = 0.0004;
/* An edge whose ends both lie on the other surface at one foot, in
** SURFINTTOL: no fraction along it can be told from another. */
static constexpr double SSI_EDGE_ZERO = 2.5e-5;

static vec3 sv_sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static vec3 sv_cross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static double sv_dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void ssi_mode_set(uint32_t mode) { ssi_par.mode = mode; }

int ssi_store_open()
{
    ssi_store_close();
    ssi_store = static_cast<parr *>(std::calloc(1, sizeof(parr)));
    if (!ssi_store)
        return -1;
    if (parr_create(ssi_store, SSI_STORE_MAX, 1024, sizeof(ssi_rec), PARR_ELEMS, PARR_TEMP) != 0) {
        std::free(ssi_store);
        ssi_store = nullptr;
        msg_error(1, 224, parr_error_text());
        return -1;
    }
    ssi_count = 0;
    ssi_full = 0;
    return 0;
}

void ssi_store_close()
{
    if (!ssi_store)
        return;
    if (ssi_store->flags & PARR_LIVE)
        parr_free(ssi_store);
    std::free(ssi_store);
    ssi_store = nullptr;
    ssi_count = 0;
}

uint32_t ssi_rec_count() { return ssi_count; }
void     ssi_rec_count_set(uint32_t n) { ssi_count = n; }
int      ssi_store_full() { return ssi_full; }

ssi_rec *ssi_rec_at(uint32_t i)
{
    if (!ssi_store || !(ssi_store->flags & PARR_LIVE) || i >= SSI_STORE_MAX)
        return nullptr;
    return static_cast<ssi_rec *>(parr_elem(ssi_store, i));
}

/* The store is full: the branch ends, the user hears of it once a run,
** without a wait in the middle of the tracing. */
void ssi_store_warn_full()
{
    if (!ssi_full)
        msg_flash(2900);
    ssi_full = 1;
}

int ssi_dir_unit(vec3 *w, double *len, double tol)
{
    double d = std::sqrt(sv_dot(*w, *w));
    *len = d;
    if (d < tol)
        return -1;
    w->x /= d;
    w->y /= d;
    w->z /= d;
    return 0;
}

/* ---- the branches a run has traced ---- */

static void ssi_done_free()
{
    std::free(ssi_done_pts);
    std::free(ssi_done_first);
    ssi_done_pts = nullptr;
    ssi_done_first = nullptr;
    ssi_done_n = ssi_done_cap = 0;
}

/* Keeps the store's records as one more traced branch. */
static void ssi_done_add()
{
    uint32_t n = ssi_count;
    if (!n)
        return;
    if (ssi_done_n + n > ssi_done_cap) {
        uint32_t cap = ssi_done_cap + (n > 4096 ? n : 4096);
        void    *p = std::realloc(ssi_done_pts, cap * sizeof(vec3));
        if (!p)
            return;
        ssi_done_pts = static_cast<vec3 *>(p);
        p = std::realloc(ssi_done_first, cap);
        if (!p)
            return;
        ssi_done_first = static_cast<uint8_t *>(p);
        ssi_done_cap = cap;
    }
    for (uint32_t i = 0; i < n; i++) {
        ssi_done_pts[ssi_done_n + i] = ssi_rec_at(i)->point;
        ssi_done_first[ssi_done_n + i] = i == 0;
    }
    ssi_done_n += n;
}

/* 1 when p lies within d of a traced branch's polyline. */
static int ssi_done_near(const vec3 *p, double d)
{
    double d2 = d * d;
    for (uint32_t i = 0; i < ssi_done_n; i++) {
        const vec3 &q = ssi_done_pts[i];
        vec3        e = sv_sub(*p, q);
        if (sv_dot(e, e) < d2)
            return 1;
        if (i + 1 >= ssi_done_n || ssi_done_first[i + 1])
            continue;
        vec3   c = sv_sub(ssi_done_pts[i + 1], q);
        double cc = sv_dot(c, c), t = cc > 0.0 ? sv_dot(e, c) / cc : 0.0;
        if (t <= 0.0 || t >= 1.0)
            continue;
        vec3 f{e.x - t * c.x, e.y - t * c.y, e.z - t * c.z};
        if (sv_dot(f, f) < d2)
            return 1;
    }
    return 0;
}

int ssi_joins_done(const vec3 *p)
{
    return ssi_more && ssi_done_near(p, SSI_DONE_NEAR * ssi_tol);
}

/* ---- seeds ---- */

int ssi_seed_list_init(ssi_seed_list *list, uint32_t nu, uint32_t nv)
{
    std::memset(list, 0, sizeof *list);
    list->seeds = static_cast<ssi_seed *>(std::malloc(SSI_SEED_BLOCK * sizeof(ssi_seed)));
    list->us = static_cast<double *>(std::calloc(nu ? nu : 1, sizeof(double)));
    list->vs = static_cast<double *>(std::calloc(nv ? nv : 1, sizeof(double)));
    if (!list->seeds || !list->us || !list->vs) {
        ssi_seed_list_free(list);
        return -1;
    }
    list->cap = SSI_SEED_BLOCK;
    list->nu = nu;
    list->nv = nv;
    return 0;
}

void ssi_seed_list_free(ssi_seed_list *list)
{
    std::free(list->seeds);
    std::free(list->us);
    std::free(list->vs);
    std::memset(list, 0, sizeof *list);
}

int ssi_seed_is_dup(const ssi_seed_list *list, const vec3 *p, uint32_t kindbit, const vec2 *uva)
{
    float px = (float)p->x, py = (float)p->y, pz = (float)p->z;
    /* across the seam of a closed surface one point has two parameters,
       a range apart: each side's seed starts its own piece */
    double hu = list->nu ? 0.5 * (list->us[list->nu - 1] - list->us[0]) : 0.0;
    double hv = list->nv ? 0.5 * (list->vs[list->nv - 1] - list->vs[0]) : 0.0;
    for (uint32_t k = 0; k < list->count; k++) {
        const ssi_seed *s = &list->seeds[k];
        if ((s->flags & SSI_SEED_ON_V) != kindbit)
            continue;
        double dx = s->point[0] - px, dy = s->point[1] - py, dz = s->point[2] - pz;
        if (dx * dx + dy * dy + dz * dz >= ssi_tol2_sq)
            continue;
        if (uva && (std::fabs(s->uv1[0] - uva->x) > hu || std::fabs(s->uv1[1] - uva->y) > hv))
            continue;
        return 1;
    }
    return 0;
}

int ssi_seed_add(ssi_seed_list *list, const vec2 *uva, const vec2 *uvb, const vec3 *p,
                 uint32_t kindbit)
{
    if (list->count >= list->cap) {
        /* a dropped seed could be a lost branch: the list grows instead */
        uint32_t cap = list->cap + SSI_SEED_BLOCK;
        void    *m = std::realloc(list->seeds, cap * sizeof(ssi_seed));
        if (!m)
            return -1;
        list->seeds = static_cast<ssi_seed *>(m);
        list->cap = cap;
    }
    ssi_seed *s = &list->seeds[list->count++];
    s->point[0] = (float)p->x;
    s->point[1] = (float)p->y;
    s->point[2] = (float)p->z;
    s->uv1[0] = uva->x;
    s->uv1[1] = uva->y;
    s->uv2[0] = uvb->x;
    s->uv2[1] = uvb->y;
    s->flags = kindbit;
    mark_show(4, p);
    return 0;
}

int ssi_seed_add_unique(ssi_seed_list *list, const vec2 *uva, const vec2 *uvb, const vec3 *p,
                        uint32_t kindbit)
{
    if (ssi_seed_is_dup(list, p, kindbit, uva))
        return 1;
    ssi_seed_add(list, uva, uvb, p, kindbit);
    return 0;
}

/* ---- the line solver ---- */

int ssi_line_solve(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, int kind, vec3 *p)
{
    double best = 3.4028234663852886e38;
    int    steps = 0;
    for (;;) {
        surf_clamp_uv(a, uva);
        surf_clamp_uv(b, uvb);
        vec3 pa, pb;
        if (surf_eval(a, SURF_Q_POINT, uva, &pa) != 0 || surf_eval(b, SURF_Q_POINT, uvb, &pb) != 0)
            return -1;
        vec3   e = sv_sub(pa, pb);
        double dist = std::sqrt(sv_dot(e, e));
        if (dist <= tol_1e6) {
            *p = pa;
            return 0;
        }
        if (dist >= best || ++steps > 10)
            return -1;
        best = dist;
        vec3 t, bu, bv;
        surf_eval(a, kind == 1 ? SURF_Q_DU : SURF_Q_DV, uva, &t);
        surf_eval(b, SURF_Q_DU, uvb, &bu);
        surf_eval(b, SURF_Q_DV, uvb, &bv);
        /* a's line parallel to b's tangent plane: judged on the angle (the
           volume over its three lengths), so a small part is not taken for
           a parallel one */
        double det = sv_dot(t, sv_cross(bu, bv));
        if (!(std::fabs(det) >= 1e-16 * std::sqrt(sv_dot(t, t) * sv_dot(bu, bu) * sv_dot(bv, bv))))
            return -1;
        double dt = sv_dot(bu, sv_cross(bv, e)) / det;
        (kind == 1 ? uva->x : uva->y) -= dt;
        uvb->x += sv_dot(bv, sv_cross(t, e)) / det;
        uvb->y += sv_dot(t, sv_cross(bu, e)) / det;
    }
}

/* ---- the search ---- */

struct ssi_entry {
    vec3   w;
    double d;
    vec2   uvb;
};

/* A seed of the refined search: a crossing off every traced branch, where
** the surfaces meet at more than the angle the march stops at. */
static void ssi_seed_keep(surf_obj *a, surf_obj *b, const vec2 *uva, const vec2 *uvb,
                          const vec3 *p, uint32_t kindbit, ssi_seed_list *list)
{
    if (ssi_more) {
        vec3 na, nb;
        surf_eval(a, SURF_Q_CROSS, uva, &na);
        surf_eval(b, SURF_Q_CROSS, uvb, &nb);
        vec3   c = sv_cross(na, nb);
        double s2 = sv_dot(na, na) * sv_dot(nb, nb);
        if (!(sv_dot(c, c) >= SSI_SIN_SEED * SSI_SIN_SEED * s2) ||
            ssi_done_near(p, SSI_DONE_NEAR * ssi_tol))
            return;
    }
    ssi_seed_add_unique(list, uva, uvb, p, kindbit);
}

static void ssi_seed_try(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, double far,
                         const ssi_entry *ea, const ssi_entry *eb, double t, int kind,
                         ssi_seed_list *list)
{
    t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
    double &free = kind == 1 ? uva->x : uva->y;
    free += t * (far - free);
    uvb->x = ea->uvb.x + t * (eb->uvb.x - ea->uvb.x);
    uvb->y = ea->uvb.y + t * (eb->uvb.y - ea->uvb.y);
    vec3 p;
    if (ssi_line_solve(a, b, uva, uvb, kind, &p) == 0)
        ssi_seed_keep(a, b, uva, uvb, &p, kind == 1 ? (uint32_t)SSI_SEED_ON_V : 0u, list);
}

static void ssi_entry_make(surf_obj *b, const vec3 *p, const vec3 *h, ssi_entry *e, int retry_tol);

/* A sample edge worth a search: its ends' directions to the other surface
** point apart, or an end lies on it (its direction is no unit then). */
static int ssi_edge_apart(const ssi_entry *ea, const ssi_entry *eb)
{
    return ea->d < ssi_tol || eb->d < ssi_tol || sv_dot(ea->w, eb->w) < SSI_COS_APART;
}

/* The side of b that a's point at the edge fraction t lies on. */
static int ssi_edge_side(surf_obj *a, surf_obj *b, vec2 uva, double start, double far,
                         const ssi_entry *ea, const ssi_entry *eb, double t, int kind)
{
    (kind == 1 ? uva.x : uva.y) = start + t * (far - start);
    vec3 p, n;
    surf_eval(a, SURF_Q_POINT, &uva, &p);
    ssi_entry e;
    e.uvb = {ea->uvb.x + t * (eb->uvb.x - ea->uvb.x), ea->uvb.y + t * (eb->uvb.y - ea->uvb.y)};
    ssi_entry_make(b, &p, nullptr, &e, 0);
    surf_eval(b, SURF_Q_NORMAL, &e.uvb, &n);
    return sv_dot(e.w, n) > 0.0;
}

/* An edge whose ends lie on either side of b holds a root: a solve that
** leaves the edge went to another branch (two branches closer than a
** sample cell), so the root is narrowed inside the edge by halving first. */
static void ssi_seed_bracket(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, double far,
                             const ssi_entry *ea, const ssi_entry *eb, int side_a, int kind,
                             ssi_seed_list *list)
{
    vec2   a0 = *uva, b0 = *uvb;
    double start = kind == 1 ? uva->x : uva->y, s = ea->d + eb->d;
    double t = s > 0.0 ? ea->d / s : 0.5;
    uint32_t kindbit = kind == 1 ? (uint32_t)SSI_SEED_ON_V : 0u;
    auto inside = [&](const vec2 &uv) {
        double f = kind == 1 ? uv.x : uv.y, m = 1e-6 * std::fabs(far - start);
        return f >= std::fmin(start, far) - m && f <= std::fmax(start, far) + m;
    };
    (kind == 1 ? uva->x : uva->y) = start + t * (far - start);
    uvb->x = ea->uvb.x + t * (eb->uvb.x - ea->uvb.x);
    uvb->y = ea->uvb.y + t * (eb->uvb.y - ea->uvb.y);
    vec3 p;
    if (ssi_line_solve(a, b, uva, uvb, kind, &p) == 0 && inside(*uva)) {
        ssi_seed_keep(a, b, uva, uvb, &p, kindbit, list);
        return;
    }
    double lo = 0.0, hi = 1.0;
    for (int it = 0; it < 40; it++) {
        double mid = 0.5 * (lo + hi);
        if (ssi_edge_side(a, b, a0, start, far, ea, eb, mid, kind) == side_a)
            lo = mid;
        else
            hi = mid;
    }
    t = 0.5 * (lo + hi);
    *uva = a0;
    (kind == 1 ? uva->x : uva->y) = start + t * (far - start);
    *uvb = {b0.x, b0.y};
    uvb->x = ea->uvb.x + t * (eb->uvb.x - ea->uvb.x);
    uvb->y = ea->uvb.y + t * (eb->uvb.y - ea->uvb.y);
    if (ssi_line_solve(a, b, uva, uvb, kind, &p) == 0 && inside(*uva))
        ssi_seed_keep(a, b, uva, uvb, &p, kindbit, list);
}

static void ssi_seed_edge(surf_obj *a, surf_obj *b, uint32_t i, uint32_t j, vec2 *uva,
                          vec2 *uvb, const ssi_entry *ea, const ssi_entry *eb, int kind,
                          ssi_seed_list *list)
{
    uva->x = list->us[i];
    uva->y = list->vs[j];
    double far = kind == 1 ? list->us[i + 1] : list->vs[j + 1];
    vec3   na, nb;
    surf_eval(b, SURF_Q_NORMAL, &ea->uvb, &na);
    surf_eval(b, SURF_Q_NORMAL, &eb->uvb, &nb);
    int side_a = sv_dot(ea->w, na) > 0.0, side_b = sv_dot(eb->w, nb) > 0.0;
    if (side_a != side_b) {
        ssi_seed_bracket(a, b, uva, uvb, far, ea, eb, side_a, kind, list);
        return;
    }
    vec3 qa, qb;
    surf_eval(b, SURF_Q_POINT, &ea->uvb, &qa);
    surf_eval(b, SURF_Q_POINT, &eb->uvb, &qb);
    vec3   dq = sv_sub(qa, qb);
    double s = ea->d + eb->d + std::sqrt(sv_dot(dq, dq));
    if (s < SSI_EDGE_ZERO * ssi_tol) {
        ssi_seed_try(a, b, uva, uvb, far, ea, eb, 0.5, kind, list);
        return;
    }
    ssi_seed_try(a, b, uva, uvb, far, ea, eb, 1.0 - eb->d / s, kind, list);
    ssi_seed_try(a, b, uva, uvb, far, ea, eb, ea->d / s, kind, list);
}

/* Projects p onto b from uvb with the half-space hint h; the entry keeps
** what the last projection gave. */
static void ssi_entry_make(surf_obj *b, const vec3 *p, const vec3 *h, ssi_entry *e, int retry_tol)
{
    vec3 q;
    vec2 uv = e->uvb;
    if (surf_project_point(b, p, nullptr, 0, &uv, &q, tol_world, h) != 0) {
        uv = e->uvb;
        if (retry_tol)
            surf_project_point_tol(b, p, nullptr, 0, &uv, &q);
        else
            surf_project_point(b, p, nullptr, 0, &uv, &q, tol_world, nullptr);
    }
    e->uvb = uv;
    e->w = sv_sub(q, *p);
    ssi_dir_unit(&e->w, &e->d, ssi_tol);
}

int ssi_seed_search(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, ssi_seed_list *list)
{
    uint32_t   nu = list->nu, nv = list->nv;
    ssi_entry *row = static_cast<ssi_entry *>(std::calloc(nu ? nu : 1, sizeof(ssi_entry)));
    if (!row)
        return -1;
    uint32_t gnu, gnv;
    surf_grid_acquire(b, 5, 0, 3, 1.0, &gnu, &gnv);
    int  given = (list->flags & SSI_LIST_LINES) != 0;
    auto P = [&](uint32_t i, uint32_t j) {
        vec3 p;
        if (given) {
            vec2 uv{list->us[i], list->vs[j]};
            surf_eval(a, SURF_Q_POINT, &uv, &p);
        } else
            surf_sample_point(a, i, j, &p);
        return p;
    };
    /* every sample line up front: an edge in v reaches the next row's v */
    for (uint32_t i = 0; i < nu && !given; i++) {
        vec2 uv;
        surf_sample_at(a, i, 0, &uv);
        list->us[i] = uv.x;
    }
    for (uint32_t j = 0; j < nv && !given; j++) {
        vec2 uv;
        surf_sample_at(a, 0, j, &uv);
        list->vs[j] = uv.y;
    }
    int  res = 0;
    vec3 h{0, 0, 0};
    for (uint32_t i = 0; i < nu; i++) {
        if (check_abort()) {
            res = -1;
            goto done;
        }
        vec3 p0 = P(i, 0);
        h = nv > 1 ? sv_sub(P(i, 1), p0) : vec3{0, 0, 0};
        if (i + 1 < nu) {
            vec3 d = sv_sub(P(i + 1, 0), p0);
            h = {h.x + d.x, h.y + d.y, h.z + d.z};
        }
        mark_show(2, &p0);
        ssi_entry_make(b, &p0, &h, &row[i], 0);
        mark_show(2, &p0);
    }
    for (uint32_t j = 0; j < nv; j++) {
        for (uint32_t i = 0; i < nu; i++) {
            if (check_abort()) {
                res = -1;
                goto done;
            }
            if (i + 1 < nu && ssi_edge_apart(&row[i], &row[i + 1]))
                ssi_seed_edge(a, b, i, j, uva, uvb, &row[i], &row[i + 1], 1, list);
            if (j + 1 >= nv)
                continue;
            vec3 p = P(i, j + 1);
            mark_show(2, &p);
            vec3 nh{0, 0, 0};
            int  have = 0;
            if (j + 2 < nv) {
                nh = sv_sub(P(i, j + 2), p);
                have = 1;
            }
            if (i + 1 < nu) {
                vec3 d = sv_sub(P(i + 1, j + 1), p);
                nh = {nh.x + d.x, nh.y + d.y, nh.z + d.z};
                have = 1;
            }
            if (have)
                h = nh;
            ssi_entry ne = row[i];
            ssi_entry_make(b, &p, &h, &ne, 1);
            if (ssi_edge_apart(&row[i], &ne))
                ssi_seed_edge(a, b, i, j, uva, uvb, &row[i], &ne, 2, list);
            row[i] = ne;
            mark_show(2, &p);
        }
    }
done:
    surf_grid_release(b);
    std::free(row);
    return res;
}

/* ---- tracing ---- */

/* Seeds of the other kind at seed k's point and parameters (a node of
** the sample grid, where a branch crosses both its lines): the march from
** k starts there too, and its first chord, which crosses no line, leaves
** them behind. */
static void ssi_seed_node_twins(ssi_seed_list *list, uint32_t k)
{
    const ssi_seed *s = &list->seeds[k];
    double eu = list->nu ? 1e-6 * std::fabs(list->us[list->nu - 1] - list->us[0]) : 0.0;
    double ev = list->nv ? 1e-6 * std::fabs(list->vs[list->nv - 1] - list->vs[0]) : 0.0;
    for (uint32_t i = 0; i < list->count; i++) {
        ssi_seed *o = &list->seeds[i];
        if (i == k || (o->flags & SSI_SEED_TRACED) ||
            (o->flags & SSI_SEED_ON_V) == (s->flags & SSI_SEED_ON_V))
            continue;
        double dx = o->point[0] - s->point[0], dy = o->point[1] - s->point[1],
               dz = o->point[2] - s->point[2];
        if (dx * dx + dy * dy + dz * dz < ssi_tol2_sq && std::fabs(o->uv1[0] - s->uv1[0]) <= eu &&
            std::fabs(o->uv1[1] - s->uv1[1]) <= ev)
            o->flags |= SSI_SEED_TRACED | SSI_SEED_START;
    }
}

int ssi_trace_seeds(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, ssi_seed_list *list)
{
    for (uint32_t k = 0; k < list->count; k++) {
        ssi_seed *s = &list->seeds[k];
        if (s->flags & SSI_SEED_TRACED)
            continue;
        s->flags |= SSI_SEED_TRACED | SSI_SEED_START;
        ssi_seed_node_twins(list, k);
        vec3 p{s->point[0], s->point[1], s->point[2]};
        mark_show(4, &p);
        *uva = {s->uv1[0], s->uv1[1]};
        *uvb = {s->uv2[0], s->uv2[1]};
        ssi_trace_branch(a, b, uva, uvb, list);
    }
    return 0;
}

int ssi_trace_branch(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, ssi_seed_list *list)
{
    vec2 sa = *uva, sb = *uvb;
    msg_prompt(227);
    ssi_count = 0;
    int      r = ssi_march(a, b, uva, uvb, list, 0);
    uint32_t n = ssi_count;
    int      closed = r == 2;
    int      res;
    if (r == 0)
        res = 0;
    else if (r == 2)
        res = 1;
    else {
        *uva = sa;
        *uvb = sb;
        if (ssi_par.mode == SSI_FILLET_VAR && ssi_var_ctx)
            ssi_var_reset(ssi_var_ctx, uva, uvb);
        res = ssi_march(a, b, uva, uvb, list, 1);
    }
    if (res == 0) {
        curve_isect_draw();
        return 0;
    }
    curve_isect_reverse(n);
    ssi_done_add();
    if (ssi_par.mode == SSI_FILLET_VAR) {
        curve_isect_draw();
        ssi_var_trim();
    }
    if (curve_isect_mark_steps(0) == 0)
        return 1;
    if (ssi_par.mode == SSI_FILLET || ssi_par.mode == SSI_FILLET_VAR) {
        if (ssi_conv_fns.fillet)
            return ssi_conv_fns.fillet(a, b, ssi_par.mode == SSI_FILLET ? ssi_par.r1 : 0.0, closed);
        return res;
    }
    if (ssi_conv_fns.curves)
        return ssi_conv_fns.curves(a, b);
    return res;
}

int ssi_search_trace(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, ssi_seed_list *list)
{
    int r = ssi_seed_search(a, b, uva, uvb, list);
    if (r == 0 && list->count)
        ssi_trace_seeds(a, b, uva, uvb, list);
    return r;
}

static int ssi_list_for(surf_obj *s, ssi_seed_list *list)
{
    uint32_t nu = 0, nv = 0;
    surf_sample_u_set(s, 5, 0, 3, 1.0, &nu);
    surf_sample_v_set(s, 5, 0, 3, 1.0, &nv);
    return ssi_seed_list_init(list, nu, nv);
}

/* The lines of one direction of the refined search: each span of s in
** equal pieces (out null: the count only). */
static uint32_t ssi_fine_dir(surf_obj *s, int d, double *out)
{
    double r[4];
    surf_param_range(s, r);
    double                 lo = r[d], hi = r[d + 2];
    const surf_span_table &tab = s->span[d];
    uint32_t               nb = tab.e && tab.count >= 2 ? tab.count : 0;
    auto bound = [&](uint32_t k) {
        if (!nb)
            return k ? hi : lo;
        double t = tab.e[tab.first + k].param;
        return k == 0 ? lo : k + 1 == nb ? hi : std::fmin(std::fmax(t, lo), hi);
    };
    uint32_t spans = nb ? nb - 1 : 1;
    uint32_t per = (SSI_FINE_MIN + spans - 1) / spans;
    per = per < SSI_FINE_PER ? SSI_FINE_PER : per;
    if (spans * per > SSI_FINE_MAX)
        per = SSI_FINE_MAX / spans ? SSI_FINE_MAX / spans : 1;
    uint32_t n = 0;
    for (uint32_t k = 0; k < spans; k++) {
        double t0 = bound(k), t1 = bound(k + 1);
        if (!(t1 > t0))
            continue;
        for (uint32_t m = 0; m < per; m++, n++)
            if (out)
                out[n] = t0 + (t1 - t0) * m / per;
    }
    if (out)
        out[n] = hi;
    return n + 1;
}

static int ssi_list_fine(surf_obj *s, ssi_seed_list *list)
{
    if (ssi_seed_list_init(list, ssi_fine_dir(s, 0, nullptr), ssi_fine_dir(s, 1, nullptr)) != 0)
        return -1;
    ssi_fine_dir(s, 0, list->us);
    ssi_fine_dir(s, 1, list->vs);
    list->flags |= SSI_LIST_LINES;
    return 0;
}

/* The sample grids of the first search can hold a whole branch inside a
** cell, or one that enters and leaves by one sample edge: a finer grid on
** either surface seeds what the traced branches do not already hold.
** 1 when it found a branch. */
static int ssi_search_more(surf_obj *a, surf_obj *b)
{
    int found = 0, r = 0;
    ssi_more = 1;
    for (int pass = 0; pass < 2 && r == 0; pass++) {
        surf_obj     *s = pass ? b : a, *o = pass ? a : b;
        ssi_seed_list list;
        if (ssi_list_fine(s, &list) != 0) {
            r = -1;
            break;
        }
        vec2 uvs{0, 0}, uvo{0, 0};
        r = ssi_search_trace(s, o, &uvs, &uvo, &list);
        found |= list.count != 0;
        ssi_seed_list_free(&list);
    }
    ssi_more = 0;
    return r != 0 ? r : found;
}

int ssi_run(surf_obj *a, surf_obj *b)
{
    if (ssi_store_open() != 0)
        return -1;
    if (ssi_par.mode == SSI_TOOL || ssi_par.mode == SSI_FILLET) {
        surf_set_offset(a, ssi_par.d, ssi_par.r1, ssi_par.r2);
        surf_set_offset(b, ssi_par.d, ssi_par.r1, ssi_par.r2);
    }
    msg_prompt(225);
    ssi_seed_list list;
    vec2          uva{0, 0}, uvb{0, 0};
    int           r = -1;
    if (ssi_list_for(a, &list) == 0) {
        r = ssi_search_trace(a, b, &uva, &uvb, &list);
        if (r == 0 && list.count == 0) {
            ssi_seed_list_free(&list);
            if (ssi_list_for(b, &list) == 0)
                r = ssi_search_trace(b, a, &uvb, &uva, &list);
            else
                r = -1;
        }
    }
    int found = list.count != 0;
    ssi_seed_list_free(&list);
    /* fillet spines keep the first search alone: a finer one also meets
       the offsets where no fillet was asked for */
    if (r == 0 && (ssi_par.mode == SSI_PLAIN || ssi_par.mode == SSI_TOOL)) {
        int more = ssi_search_more(a, b);
        if (more < 0)
            r = more;
        found |= more > 0;
    }
    ssi_done_free();
    msg_prompt(0);
    ssi_store_close();
    if (r != 0)
        return r;
    return found ? 0 : -1;
}
