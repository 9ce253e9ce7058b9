/*
** surf_proj.cpp -- projection of points onto a surface object.
**
** 1. The start scans the triangles of the object's cached sample grid
**    (v outer, u inner, the lower triangle of a cell before the upper);
**    the first strictly nearest triangle wins.
** 2. The refinement steps in the tangent plane; each step stays inside the
**    patch it starts in (widened by 1e-7) and inside the range, so a step
**    never jumps over a fold of the surface into another basin.
** 3. A refinement that stops at an edge of a closed direction is tried
**    once more from the opposite edge.
*/
#include <cmath>
#include <cstring>
#include <vector>

#include "database/pick.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

static constexpr double PROJ_FAR = 3.4028234663852886e38;

void surf_step_vector(const vec3 *su, const vec3 *sv, const vec2 *duv, vec3 *t)
{
    v3_lincomb(t, su, duv->x, sv, duv->y);
}

int proj_view_dir(const view_rec *view, vec3 *w)
{
    if (!view)
        return 0;
    double rot[9];
    std::memcpy(rot, view->rot, sizeof rot);
    view_get_axis(w, rot, 2);
    return v3_unit(w);
}

void surf_tri_foot(const vec3 *viewdir, const vec3 *p, const vec3 *P0, const vec3 *e1,
                   const vec3 *e2, double *dist, vec2 *ab)
{
    vec3 d, a = *e1, b = *e2, n;
    v3_sub(&d, P0, p);
    if (viewdir) {
        v3_reject(&d, viewdir);
        v3_reject(&a, viewdir);
        v3_reject(&b, viewdir);
    }
    v3_cross(&n, &a, &b);
    surf_uv_step(&a, &b, &n, &d, ab);
    if (ab->x < 0.0)
        ab->x = 0.0;
    if (ab->y < 0.0)
        ab->y = 0.0;
    double s = ab->x + ab->y;
    if (s > 1.0) {
        ab->x /= s;
        ab->y /= s;
    }
    vec3 foot, r;
    v3_lincomb(&foot, e1, ab->x, e2, ab->y);
    v3_add(&foot, &foot, P0);
    v3_sub(&r, p, &foot);
    if (viewdir)
        v3_reject(&r, viewdir);
    *dist = v3_len(&r);
}

/* A triangle of the sampled grid as a start: its cell, which of its two
** triangles, and the foot's (a, b) on it. */
struct proj_cand {
    double   dist;
    uint32_t i, j;
    int      t;
    vec2     ab;
};
constexpr int PROJ_CANDS = 6;
/* Another basin is tried when its triangle lies within this factor of the
** foot found: the grid's chords can lie farther than the surface. */
constexpr double PROJ_RETRY = 1.25;

/* The scan of the start: the nearest triangle (the first of equally near
** ones in scan order), then the nearest cells that are nearer than all
** their neighbours (other basins), nearest first; the count kept. */
static int proj_scan(surf_obj *obj, const vec3 *p, const view_rec *view, const vec3 *halfdir,
                     proj_cand *cand)
{
    vec3        w;
    const vec3 *wp = proj_view_dir(view, &w) ? &w : nullptr;
    uint32_t    nu = 0, nv = 0;
    int         acquired = surf_grid_acquire(obj, 5, 0, 3, 1.0, &nu, &nv) == 0;
    if (!acquired) {
        uint32_t n = 0;
        surf_sample_u_set(obj, 5, 0, 3, 1.0, &n);
        nu = n;
        surf_sample_v_set(obj, 5, 0, 3, 1.0, &n);
        nv = n;
    }
    int kept = 0;
    if (nu < 2 || nv < 2) {
        if (acquired)
            surf_grid_release(obj);
        return 0;
    }
    /* the grid's points and their distances: a cell lies no nearer than its
    ** nearest corner less its longest chord, and no foot that can count lies
    ** farther than the nearest point (times the retry factor below), so only
    ** the cells that may hold one get their triangles solved */
    /* work arrays kept from call to call: one projection at a time */
    static std::vector<vec3>      pts;
    static std::vector<double>    vd;
    static std::vector<proj_cand> cell;
    pts.resize((size_t)nu * nv);
    vd.resize(pts.size());
    double              ub = PROJ_FAR;
    for (uint32_t j = 0; j < nv; j++)
        for (uint32_t i = 0; i < nu; i++) {
            size_t k = (size_t)j * nu + i;
            surf_sample_point(obj, i, j, &pts[k]);
            vec3 r;
            v3_sub(&r, p, &pts[k]);
            if (wp)
                v3_reject(&r, wp);
            vd[k] = v3_len(&r);
            ub = std::fmin(ub, vd[k]);
        }
    double   reach = halfdir ? PROJ_FAR : PROJ_RETRY * ub;
    uint32_t cu = nu - 1, cv = nv - 1;
    cell.assign((size_t)cu * cv, proj_cand{PROJ_FAR, 0, 0, 0, {}});
    for (uint32_t j = 0; j < cv; j++) {
        for (uint32_t i = 0; i < cu; i++) {
            size_t      k = (size_t)j * nu + i;
            const vec3 &a = pts[k], &b = pts[k + 1], &c = pts[k + nu], &d = pts[k + nu + 1];
            if (reach < PROJ_FAR) {
                double near = std::fmin(std::fmin(vd[k], vd[k + 1]), std::fmin(vd[k + nu], vd[k + nu + 1]));
                double l2 = std::fmax(std::fmax(v3_dist2(&a, &b), v3_dist2(&a, &c)),
                                      std::fmax(v3_dist2(&b, &d), v3_dist2(&c, &d)));
                l2 = std::fmax(l2, std::fmax(v3_dist2(&a, &d), v3_dist2(&b, &c)));
                double lb = near - std::sqrt(l2);
                if (lb >= reach) {
                    cell[(size_t)j * cu + i].dist = lb;
                    continue;
                }
            }
            const vec3 *P0[2] = {&a, &d}, *Q1[2] = {&b, &c}, *Q2[2] = {&c, &b};
            for (int t = 0; t < 2; t++) {
                if (halfdir) {
                    vec3 r;
                    v3_sub(&r, p, P0[t]);
                    if (v3_dot(&r, halfdir) <= 0.0)
                        continue;
                }
                vec3 e1, e2;
                v3_sub(&e1, P0[t], Q1[t]);
                v3_sub(&e2, P0[t], Q2[t]);
                proj_cand k{PROJ_FAR, i, j, t, {}};
                surf_tri_foot(wp, p, P0[t], &e1, &e2, &k.dist, &k.ab);
                proj_cand &best = cell[(size_t)j * cu + i];
                if (k.dist < best.dist)
                    best = k;
                if (k.dist < PROJ_FAR && (kept == 0 || k.dist < cand[0].dist)) {
                    cand[0] = k;
                    kept = 1;
                }
            }
        }
    }
    if (acquired)
        surf_grid_release(obj);
    if (!kept)
        return 0;
    for (uint32_t j = 0; j < cv; j++)
        for (uint32_t i = 0; i < cu; i++) {
            const proj_cand &k = cell[(size_t)j * cu + i];
            if (!(k.dist < PROJ_FAR) || (i == cand[0].i && j == cand[0].j))
                continue;
            int lowest = 1;
            for (int dj = -1; dj <= 1 && lowest; dj++)
                for (int di = -1; di <= 1 && lowest; di++) {
                    long a = (long)i + di, b = (long)j + dj;
                    if ((di || dj) && a >= 0 && b >= 0 && a < (long)cu && b < (long)cv &&
                        cell[(size_t)b * cu + (size_t)a].dist < k.dist)
                        lowest = 0;
                }
            if (!lowest)
                continue;
            if (kept == PROJ_CANDS && !(k.dist < cand[kept - 1].dist))
                continue;
            int at = kept < PROJ_CANDS ? kept++ : kept - 1;
            while (at > 1 && k.dist < cand[at - 1].dist) {
                cand[at] = cand[at - 1];
                at--;
            }
            cand[at] = k;
        }
    return kept;
}

/* The parameters of a candidate's foot. */
static void proj_cand_uv(surf_obj *obj, const proj_cand *k, vec2 *uv)
{
    vec2 c00, c10, c01, c11;
    surf_sample_at(obj, k->i, k->j, &c00);
    surf_sample_at(obj, k->i + 1, k->j, &c10);
    surf_sample_at(obj, k->i, k->j + 1, &c01);
    surf_sample_at(obj, k->i + 1, k->j + 1, &c11);
    const vec2 &o = k->t ? c11 : c00, &a1 = k->t ? c01 : c10, &a2 = k->t ? c10 : c01;
    uv->x = o.x + k->ab.x * (a1.x - o.x) + k->ab.y * (a2.x - o.x);
    uv->y = o.y + k->ab.x * (a1.y - o.y) + k->ab.y * (a2.y - o.y);
}

int surf_project_start(surf_obj *obj, const vec3 *p, const view_rec *view, vec2 *uv, vec3 *out,
                       const vec3 *halfdir)
{
    proj_cand cand[PROJ_CANDS];
    if (proj_scan(obj, p, view, halfdir, cand) == 0)
        return -1;
    proj_cand_uv(obj, &cand[0], uv);
    if (out)
        surf_eval(obj, SURF_Q_POINT, uv, out);
    return 0;
}

/* Mixed partial Suv by a forward difference of Su across v, inside the
** v span of uv. */
static void proj_suv(surf_obj *obj, const vec2 *uv, const vec3 *su, double vlo, double vhi,
                     vec3 *out)
{
    double h = 1e-6 * (vhi - vlo);
    vec2   b{uv->x, uv->y + h};
    if (b.y > vhi) {
        b.y = uv->y - h;
        h = -h;
    }
    vec3 sb;
    *out = vec3{0, 0, 0};
    if (h == 0.0 || surf_eval(obj, SURF_Q_DU, &b, &sb) != 0)
        return;
    v3_sub(out, su, &sb);
    v3_scale(out, 1.0 / h);
}

/*
** The step towards the foot. The tangent-plane step alone ignores how the
** surface bends: for a point farther from the surface than its radius of
** curvature it overshoots and swings, nearer it creeps, and neither reaches
** a tight tolerance in 15 steps. With the curvature terms (Newton on the
** squared distance) it converges in a few; where those terms make the
** system indefinite the plain tangent-plane step is kept. A parameter held
** at an open edge the step pushes against is left there and the other
** solved alone. Where a partial vanishes (a pole) the step moves off the
** degenerate edge along the other partial.
*/
static int proj_step(surf_obj *obj, const vec2 *uv, const vec3 *d, const vec3 *t_res,
                     const vec3 *su, const vec3 *sv, const vec3 sec[3], int degenerate,
                     vec2 *duv)
{
    double a = v3_dot(su, su), c = v3_dot(sv, sv), b = v3_dot(su, sv);
    double gu = v3_dot(su, d), gv = v3_dot(sv, d);    /* minus the gradient */
    if (degenerate) {
        /* along the partial that is left; off the edge when it points out */
        int    along_v = c >= a, bits = along_v ? 12 : 3;
        double l2 = along_v ? c : a;
        *duv = vec2{0.0, 0.0};
        if (l2 < 1e-16)
            return 0;
        /* the second derivative along it, where it bends towards the point */
        double h = l2 - v3_dot(d, &sec[along_v ? 2 : 0]);
        if (h < l2)
            h = l2;
        double t = (along_v ? gv : gu) / h;
        vec2   probe = *uv;
        (along_v ? probe.y : probe.x) += t;
        int at = surf_uv_at_edge(obj, uv) & bits;
        if (at && (surf_uv_at_edge(obj, &probe) & at)) {
            double len = std::sqrt(v3_dot(t_res, t_res) * l2) / h;
            t = (at & 5) ? len : -len;
        }
        (along_v ? duv->y : duv->x) = t;
        return 0;
    }
    double huu = a - v3_dot(d, &sec[0]), hvv = c - v3_dot(d, &sec[2]), huv = b - v3_dot(d, &sec[1]);
    double det = huu * hvv - huv * huv;
    int    newton = huu > 0.0 && det > 1e-12 * (huu * hvv + 1e-300);
    if (newton) {
        duv->x = (hvv * gu - huv * gv) / det;
        duv->y = (huu * gv - huv * gu) / det;
    } else if (huu > 1e-9 * a && hvv > 1e-9 * c) {
        /* indefinite across: each parameter by its own curvature-corrected step */
        duv->x = gu / huu;
        duv->y = gv / hvv;
    }
    /* held at an open edge it is pushed against: solve for the other alone */
    vec2 probe;
    v2_add(&probe, uv, duv);
    int held = surf_uv_at_edge(obj, uv) & surf_uv_at_edge(obj, &probe);
    if ((held & 3) && !(held & 12)) {
        duv->x = 0.0;
        duv->y = hvv > 0.0 ? gv / hvv : (c > 1e-16 ? gv / c : 0.0);
    } else if ((held & 12) && !(held & 3)) {
        duv->y = 0.0;
        duv->x = huu > 0.0 ? gu / huu : (a > 1e-16 ? gu / a : 0.0);
    }
    return newton && !held;
}

/* The residual d = p - S at uv and its part t that the foot can still
** reduce: across the viewing direction with a view, else in the tangent
** plane. Where the partials give no plane (a pole) the plane is taken from
** the partial left and the mixed partial, across which the meridians fan. */
struct proj_res {
    vec3 d, su, sv, t;
    vec2 duv;               /* the tangent-plane step */
    int  degenerate;
};

static double proj_residual(surf_obj *obj, const vec3 *p, const vec3 *wp, const vec2 *uv,
                            proj_res *r)
{
    vec3 P, n;
    surf_eval(obj, SURF_Q_POINT, uv, &P);
    surf_eval(obj, SURF_Q_DU, uv, &r->su);
    surf_eval(obj, SURF_Q_DV, uv, &r->sv);
    v3_sub(&r->d, &P, p);
    if (wp) {
        v3_reject(&r->d, wp);
        v3_reject(&r->su, wp);
        v3_reject(&r->sv, wp);
    }
    v3_cross(&n, &r->su, &r->sv);
    r->degenerate = surf_uv_step(&r->su, &r->sv, &n, &r->d, &r->duv) != 0;
    if (r->degenerate) {
        /* the absolute test of the step calls a whole band round a pole of a
        ** small surface degenerate: only a plane lost against the partials is */
        double m = std::fmax(v3_len2(&r->su), v3_len2(&r->sv)), nn = v3_len2(&n);
        if (nn > 1e-24 * m * m) {
            vec3 c;
            v3_cross(&c, &r->d, &r->sv);
            r->duv.x = v3_dot(&c, &n) / nn;
            v3_cross(&c, &r->d, &r->su);
            r->duv.y = -v3_dot(&c, &n) / nn;
            r->degenerate = 0;
        }
    }
    r->t = r->d;
    if (wp)
        return v3_len(&r->t);
    if (!r->degenerate) {
        surf_step_vector(&r->su, &r->sv, &r->duv, &r->t);
        return v3_len(&r->t);
    }
    double vlo, vhi;
    vec3   suv, N, su = r->su;
    surf_span_range_at(obj, uv, 0, 2, &vlo, &vhi);
    proj_suv(obj, uv, &su, vlo, vhi, &suv);
    if (v3_len2(&r->su) < v3_len2(&r->sv))
        v3_cross(&N, &suv, &r->sv);
    else
        v3_cross(&N, &r->su, &suv);
    if (v3_unit(&N) || surf_eval(obj, SURF_Q_NORMAL, uv, &N) == 0) {
        v3_reject(&r->t, &N);
        v3_reject(&r->t, &N);
    }
    return v3_len(&r->t);
}

int surf_project_refine(surf_obj *obj, const vec3 *p, const view_rec *view, int q, vec2 *uv,
                        vec3 *out, double tol)
{
    int         rc = -1, stopped = 0;
    vec3        w;
    const vec3 *wp = proj_view_dir(view, &w) ? &w : nullptr;
    surf_clamp_uv(obj, uv);
    for (int it = 0; it < 15; it++) {
        proj_res r;
        if (proj_residual(obj, p, wp, uv, &r) < tol) {
            rc = 0;
            break;
        }
        double ulo, uhi, vlo, vhi;
        surf_span_range_at(obj, uv, 0, 1, &ulo, &uhi);
        surf_span_range_at(obj, uv, 0, 2, &vlo, &vhi);
        vec3 sec[3], su0;
        surf_eval(obj, SURF_Q_DUU, uv, &sec[0]);
        surf_eval(obj, SURF_Q_DVV, uv, &sec[2]);
        surf_eval(obj, SURF_Q_DU, uv, &su0);
        proj_suv(obj, uv, &su0, vlo, vhi, &sec[1]);
        if (wp)
            for (vec3 &e : sec)
                v3_reject(&e, wp);
        vec2 duv = r.duv;
            int  newton = proj_step(obj, uv, &r.d, &r.t, &r.su, &r.sv, sec, r.degenerate, &duv);
        /* a point far off the surface leaves a tangential residual its
        ** distance magnifies: converged too when the foot itself would move
        ** less than tol (never with a view, where the residual is a miss) */
        vec3 move;
        surf_step_vector(&r.su, &r.sv, &duv, &move);
        if (newton && !wp && v3_len(&move) < tol) {
            v2_add(uv, uv, &duv);
            surf_clamp_uv(obj, uv);
            rc = 0;
            break;
        }
        vec2 old = *uv;
        uv->x = std::fmin(std::fmax(uv->x + duv.x, ulo - 1e-7), uhi + 1e-7);
        uv->y = std::fmin(std::fmax(uv->y + duv.y, vlo - 1e-7), vhi + 1e-7);
        surf_clamp_uv(obj, uv);
        vec2 ch;
        v2_sub(&ch, &old, uv);
        stopped = 1;
        if (v2_len(&ch) < 1e-8)
            break;
    }
    /* the last step taken is tested too: it may have reached the foot */
    proj_res r;
    if (rc != 0 && stopped && proj_residual(obj, p, wp, uv, &r) < tol)
        rc = 0;
    vec3 e;
    surf_eval(obj, q, uv, out ? out : &e);
    return rc;
}

int surf_project_iterate(surf_obj *obj, const vec3 *p, const view_rec *view, int q, vec2 *uv,
                         vec3 *out, double tol)
{
    int rc = surf_project_refine(obj, p, view, q, uv, out, tol);
    if (rc == 0)
        return 0;
    int bits = surf_uv_at_edge(obj, uv);
    if (!bits)
        return rc;
    int    closed = surf_closed_flags(obj);
    double box[4];
    surf_param_range(obj, box);
    int moved = 0;
    if ((bits & 3) && (closed & 1)) {
        uv->x = (bits & 1) ? box[2] : box[0];
        moved = 1;
    }
    if ((bits & 12) && (closed & 2)) {
        uv->y = (bits & 4) ? box[3] : box[1];
        moved = 1;
    }
    if (!moved)
        return rc;
    return surf_project_refine(obj, p, view, q, uv, out, tol);
}

/* uv lies on an edge of a direction in which the surface is open. */
static int proj_open_edge(surf_obj *obj, const vec2 *uv)
{
    int bits = surf_uv_at_edge(obj, uv), closed = surf_closed_flags(obj);
    return ((bits & 3) && !(closed & 1)) || ((bits & 12) && !(closed & 2));
}

/*
** The nearest triangle of a coarse grid can lie over another basin than the
** nearest foot (two hills about as near). When the foot found lies farther
** than another triangle away from the grid's cell neighbours, the
** refinement is run from there too, and the nearest converged foot kept.
*/
int surf_project_point(surf_obj *obj, const vec3 *p, const view_rec *view, int q, vec2 *uv,
                       vec3 *out, double tol, const vec3 *halfdir)
{
    proj_cand cand[PROJ_CANDS];
    int       n = proj_scan(obj, p, view, halfdir, cand);
    if (n == 0)
        return -1;
    vec3        w;
    const vec3 *wp = proj_view_dir(view, &w) ? &w : nullptr;
    proj_cand_uv(obj, &cand[0], uv);
    vec3   got;
    int    rc = surf_project_iterate(obj, p, view, SURF_Q_POINT, uv, &got, tol);
    vec3   r;
    double best = v3_len((v3_sub(&r, &got, p), wp ? (v3_reject(&r, wp), &r) : &r));
    int    valid = rc == 0 || proj_open_edge(obj, uv);
    for (int k = 1; k < n; k++) {
        /* a neighbour of a start already tried leads to the same foot */
        int near = 0;
        for (int m = 0; m < k && !near; m++)
            near = (cand[k].i + 1 >= cand[m].i && cand[k].i <= cand[m].i + 1) &&
                   (cand[k].j + 1 >= cand[m].j && cand[k].j <= cand[m].j + 1);
        if (near || !(cand[k].dist < PROJ_RETRY * best))
            continue;
        vec2 uv2;
        vec3 got2;
        proj_cand_uv(obj, &cand[k], &uv2);
        int    rc2 = surf_project_iterate(obj, p, view, SURF_Q_POINT, &uv2, &got2, tol);
        double d2 = v3_len((v3_sub(&r, &got2, p), wp ? (v3_reject(&r, wp), &r) : &r));
        /* a foot counts when it converged or is held at an open edge (whose
        ** result stays -1); a counting foot wins over one that does not, and
        ** a nearer over a farther (by more than tol where one is on an edge) */
        int valid2 = rc2 == 0 || proj_open_edge(obj, &uv2);
        int better = valid2 && (!valid || (rc2 == 0 && rc == 0 ? d2 < best : d2 < best - tol));
        if (better) {
            rc = rc2;
            best = d2;
            *uv = uv2;
            valid = 1;
        }
    }
    vec3 e;
    surf_eval(obj, q, uv, out ? out : &e);
    return rc;
}

int surf_project_point_tol(surf_obj *obj, const vec3 *p, const view_rec *view, int q, vec2 *uv,
                           vec3 *out)
{
    if (surf_project_iterate(obj, p, view, q, uv, out, tol_world) == 0)
        return 0;
    return surf_project_point(obj, p, view, q, uv, out, tol_world, nullptr);
}

int surf_project_point_from(surf_obj *obj, const vec3 *p, const view_rec *view, vec3 *out,
                            double tol, const vec3 *halfdir)
{
    vec2 uv{};
    return surf_project_point(obj, p, view, SURF_Q_POINT, &uv, out, tol, halfdir);
}

double surf_step_curvature(surf_obj *obj, int flags, const vec2 *uv, const vec2 *duv)
{
    double ku = surf_normal_curvature(obj, flags, uv);
    double kv = surf_normal_curvature(obj, flags | 1, uv);
    double l = v2_len(duv);
    if (l < 1e-8)
        return std::fmax(ku, kv);
    double a = duv->x / l, b = duv->y / l;
    return a * a * ku + b * b * kv;
}

double surf_dir_curvature(surf_obj *obj, int flags, const vec2 *uv, const vec3 *d)
{
    vec3 su, sv, n;
    surf_eval(obj, SURF_Q_DU | (flags & 0x10), uv, &su);
    surf_eval(obj, SURF_Q_DV | (flags & 0x10), uv, &sv);
    v3_cross(&n, &su, &sv);
    vec2 duv;
    surf_uv_step(&su, &sv, &n, d, &duv);
    return surf_step_curvature(obj, flags, uv, &duv);
}

int surf_pick_uv(surf_obj *obj, const int32_t pixel[2], vec2 *uv)
{
    const float *inv = view_inverse_ensure();
    float        s[3] = {(float)pixel[0], (float)pixel[1], 0.0f}, w[3];
    view_project_f(s, w, inv);
    vec3 P;
    v3f_to_v3(w, &P);
    vec3 foot;
    return surf_project_point(obj, &P, view_current(), SURF_Q_POINT, uv, &foot, tol_world,
                              nullptr);
}

int surf_pick_uv_cursor(surf_obj *obj, vec2 *uv)
{
    float cur[2];
    pick_cursor(cur);
    int32_t px[2] = {(int32_t)cur[0], (int32_t)cur[1]};
    return surf_pick_uv(obj, px, uv);
}
