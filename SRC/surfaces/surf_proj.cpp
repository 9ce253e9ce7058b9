/*
** surf_proj.cpp -- projection of points onto a surface object.
**
** 1. The start scans the triangles of the object's cached sample grid
**    (v outer, u inner, the lower triangle of a cell before the upper);
**    the first strictly nearest triangle wins.
** 2. The refinement steps in the tangent plane; each step stays inside the
**    patch it starts in (widened by 1e-7 of the range) and inside the
**    range, and is halved while the distance grows, so a step never jumps
**    over a fold of the surface into another basin.
** 3. A knot line crossed back at once (or past which the distance rises)
**    holds the foot: a crease's foot is solved along the line and left
**    only for a side that comes nearer by tol. A foot by a crease is
**    refined again from across it, and a first foot farther than its
**    triangle is tried from the cells round the start too. A line of
**    sight meets the surface more than once, where a smaller miss is no
**    better foot: with a view the steps are taken whole, as before.
** 4. A refinement that stops at an edge of a closed direction is tried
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

/* Each grid cell's nearest triangle from the last scan (t -1: a cell left
** unsolved as too far), kept for the retries of the projection beside its
** first start. */
static std::vector<proj_cand> proj_cells;
static uint32_t               proj_cu, proj_cv;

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
    std::vector<proj_cand>       &cell = proj_cells;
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
    proj_cu = cu;
    proj_cv = cv;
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
                    cell[(size_t)j * cu + i].t = -1;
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

/* The distance of p from the surface at uv (across wp when given). */
static double proj_dist(surf_obj *obj, const vec3 *p, const vec3 *wp, const vec2 *uv)
{
    vec3 P, d;
    surf_eval(obj, SURF_Q_POINT, uv, &P);
    v3_sub(&d, &P, p);
    if (wp)
        v3_reject(&d, wp);
    return v3_len(&d);
}

/*
** The refinement held on a knot line (parameter k at L): the foot of a
** crease lies on the line, where neither patch's residual vanishes, and the
** steps from the two sides push across it in turn. Along the line the
** other parameter is solved alone (the curve S on the line is one curve
** from both sides); once the foot moves less than tol along it, each
** side's partial across the line says whether the distance still falls
** into that side. 1: the foot on the line; 0: a step taken along it;
** -1: released into the side that descends (uv moved just inside it).
*/
static int proj_line_step(surf_obj *obj, const vec3 *p, const vec3 *wp, int k, double L,
                          const double widen[2], double tol, vec2 *uv, double *cur)
{
    const int along = k ? SURF_Q_DU : SURF_Q_DV, across = k ? SURF_Q_DV : SURF_Q_DU;
    const int left = k ? SURF_Q_LEFT_V : SURF_Q_LEFT_U;
    (k ? uv->y : uv->x) = L;
    vec3 P, s, ss, d;
    surf_eval(obj, SURF_Q_POINT, uv, &P);
    surf_eval(obj, along, uv, &s);
    surf_eval(obj, k ? SURF_Q_DUU : SURF_Q_DVV, uv, &ss);
    v3_sub(&d, &P, p);
    if (wp) {
        v3_reject(&d, wp);
        v3_reject(&s, wp);
        v3_reject(&ss, wp);
    }
    double a = v3_dot(&s, &s), g = v3_dot(&s, &d), h = a - v3_dot(&ss, &d);
    if (a <= 0.0)
        return 1;
    double t = h > 0.0 ? g / h : g / a;
    if (std::sqrt(a) * std::fabs(t) >= tol && std::fabs(g) >= tol * std::sqrt(a)) {
        /* along the line, halved while the distance does not fall */
        double lo, hi;
        surf_span_range_at(obj, uv, 0, k ? 1 : 2, &lo, &hi);
        double x = k ? uv->x : uv->y, wa = widen[!k];
        bool   at_edge = false;
        for (int h2 = 0; h2 < 30; h2++, t *= 0.5) {
            vec2 q = *uv;
            (k ? q.x : q.y) = std::fmin(std::fmax(x + t, lo - wa), hi + wa);
            surf_clamp_uv(obj, &q);
            /* an edge of the range that holds the step back: the foot is as
            ** far along the line as it goes, and only a side can take it on
            ** (held there for good, it stayed off the foot beside the line) */
            if ((at_edge = (k ? q.x : q.y) == x))
                break;
            (k ? q.y : q.x) = L;
            double dq = proj_dist(obj, p, wp, &q);
            if (dq <= *cur || h2 == 29) {
                *uv = q;
                *cur = dq;
                return 0;
            }
        }
        if (!at_edge)
            return 0;
    }
    /* the foot stays on the line unless a side's tangent-plane step leaves
    ** into that side by tol */
    double best = 0.0;
    int    into = 0;
    for (int side = 0; side < 2; side++) {
        vec3 c;
        surf_eval(obj, side ? across : across | left, uv, &c);
        if (wp)
            v3_reject(&c, wp);
        const vec3 &su = k ? s : c, &sv = k ? c : s;
        vec3 n, mv;
        v3_cross(&n, &su, &sv);
        vec2 duv;
        if (surf_uv_step(&su, &sv, &n, &d, &duv) != 0)
            continue;
        double off = k ? duv.y : duv.x;
        surf_step_vector(&su, &sv, &duv, &mv);
        double len = v3_len(&mv);
        if ((side ? off > 0.0 : off < 0.0) && len >= tol && len > best) {
            best = len;
            into = side ? 1 : -1;
        }
    }
    if (!into)
        return 1;
    (k ? uv->y : uv->x) = L + into * widen[k];
    surf_clamp_uv(obj, uv);
    *cur = proj_dist(obj, p, wp, uv);
    return -1;
}


/* The refinement from uv; cur receives the distance there. */
static int proj_refine_core(surf_obj *obj, const vec3 *p, const vec3 *wp, vec2 *uv, double tol,
                            double *cur_out)
{
    int         rc = -1, stopped = 0;
    double      box[4];
    surf_param_range(obj, box);
    /* a step leaves its patch by a share of the range at most, and a
    ** change of less than another share is none */
    const double wid[2] = {box[2] - box[0], box[3] - box[1]};
    const double widen[2] = {1e-7 * wid[0], 1e-7 * wid[1]};
    /* the last knot line crossed in each direction and which way; a line
    ** crossed back at once holds the foot (held, at line) */
    double cross_at[2] = {0.0, 0.0}, line_at = 0.0;
    int    cross_dir[2] = {0, 0}, held = -1;
    surf_clamp_uv(obj, uv);
    double cur = proj_dist(obj, p, wp, uv);
    for (int it = 0; it < 30; it++) {
        if (held >= 0) {
            int r = proj_line_step(obj, p, wp, held, line_at, widen, tol, uv, &cur);
            if (r == 1) {
                rc = 0;
                break;
            }
            if (r < 0) {
                cross_dir[held] = 0;
                held = -1;
            }
            continue;
        }
        proj_res r;
        if (proj_residual(obj, p, wp, uv, &r) < tol) {
            rc = 0;
            break;
        }
        double lo[2], hi[2];
        surf_span_range_at(obj, uv, 0, 1, &lo[0], &hi[0]);
        surf_span_range_at(obj, uv, 0, 2, &lo[1], &hi[1]);
        vec3 sec[3], su0;
        surf_eval(obj, SURF_Q_DUU, uv, &sec[0]);
        surf_eval(obj, SURF_Q_DVV, uv, &sec[2]);
        surf_eval(obj, SURF_Q_DU, uv, &su0);
        proj_suv(obj, uv, &su0, lo[1], hi[1], &sec[1]);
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
        /* a step across an inner knot line stops just past it; one that
        ** goes back across the line crossed last holds the foot there */
        const double x[2] = {uv->x, uv->y}, dx[2] = {duv.x, duv.y};
        const double in_lo[2] = {box[0], box[1]}, in_hi[2] = {box[2], box[3]};
        int dirs[2] = {0, 0};
        for (int k = 0; k < 2 && held < 0 && !wp; k++) {
            double t = x[k] + dx[k];
            dirs[k] = t > hi[k] + widen[k] && hi[k] < in_hi[k] ? 1
                    : t < lo[k] - widen[k] && lo[k] > in_lo[k] ? -1 : 0;
            double at = dirs[k] > 0 ? hi[k] : dirs[k] < 0 ? lo[k] : 0.0;
            if (dirs[k] && cross_dir[k] == -dirs[k] && cross_at[k] == at) {
                held = k;
                line_at = at;
            } else if (dirs[k]) {
                cross_at[k] = at;
            }
        }
        for (int k = 0; k < 2; k++)
            if (dirs[k])
                cross_dir[k] = dirs[k];
        if (held >= 0) {
            (held ? uv->y : uv->x) = line_at;
            cur = proj_dist(obj, p, wp, uv);
            stopped = 1;
            continue;
        }
        /* the step halved while the distance grows: Newton from a poor
        ** start (a rational span's uneven speed) can overshoot into a
        ** farther basin */
        vec2 old = *uv;
        for (int h2 = 0; h2 < 30; h2++) {
            uv->x = std::fmin(std::fmax(old.x + duv.x, lo[0] - widen[0]), hi[0] + widen[0]);
            uv->y = std::fmin(std::fmax(old.y + duv.y, lo[1] - widen[1]), hi[1] + widen[1]);
            surf_clamp_uv(obj, uv);
            double dn = proj_dist(obj, p, wp, uv);
            if (wp || dn <= cur + 1e-3 * tol || h2 == 29) {
                cur = dn;
                break;
            }
            /* past a knot line the distance rose: held on the line when
            ** it is no farther there */
            if (h2 == 0 && (dirs[0] || dirs[1])) {
                int  k = dirs[1] ? 1 : 0;
                vec2 on = old;
                (k ? on.y : on.x) = cross_at[k];
                double dl = proj_dist(obj, p, wp, &on);
                if (dl <= cur) {
                    *uv = on;
                    cur = dl;
                    held = k;
                    line_at = cross_at[k];
                    break;
                }
            }
            duv.x *= 0.5;
            duv.y *= 0.5;
        }
        stopped = 1;
        if (held >= 0)
            continue;
        vec2 ch;
        v2_sub(&ch, &old, uv);
        if (std::fabs(ch.x) < 1e-8 * wid[0] && std::fabs(ch.y) < 1e-8 * wid[1])
            break;
    }
    /* the last step taken is tested too: it may have reached the foot */
    proj_res r;
    if (rc != 0 && stopped && held < 0 && proj_residual(obj, p, wp, uv, &r) < tol)
        rc = 0;
    *cur_out = proj_dist(obj, p, wp, uv);
    return rc;
}

/* The line of parameter k at L (the other parameter from uv) is a crease:
** the tangent planes of its two sides differ. */
static int proj_is_crease(surf_obj *obj, const vec2 *uv, int k, double L)
{
    vec2 at = *uv;
    (k ? at.y : at.x) = L;
    return surf_crease_sine(obj, &at, k ? 2 : 1) > 1e-8;
}

/*
** A foot by a crease may still lie across it: the residual on this side
** can fall below tol, or the distance rise a little towards the crease,
** while beyond it the other patch comes nearer. Where a crease lies within
** the distance found (and a few tol) of the foot, the refinement is run
** again from just across it and the nearer converged foot kept.
*/
int surf_project_refine(surf_obj *obj, const vec3 *p, const view_rec *view, int q, vec2 *uv,
                        vec3 *out, double tol)
{
    vec3        w;
    const vec3 *wp = proj_view_dir(view, &w) ? &w : nullptr;
    double      cur = 0.0;
    int         rc = proj_refine_core(obj, p, wp, uv, tol, &cur);
    if (rc == 0 && !wp) {
        double box[4], lo[2], hi[2];
        surf_param_range(obj, box);
        surf_span_range_at(obj, uv, 0, 1, &lo[0], &hi[0]);
        surf_span_range_at(obj, uv, 0, 2, &lo[1], &hi[1]);
        const vec2 at = *uv;
        const double x[2] = {at.x, at.y};
        for (int k = 0; k < 2; k++) {
            vec3 s;
            surf_eval(obj, k ? SURF_Q_DV : SURF_Q_DU, &at, &s);
            double speed = v3_len(&s), widen = 1e-7 * (box[k + 2] - box[k]);
            for (int side = 0; side < 2; side++) {
                double line = side ? hi[k] : lo[k];
                if (line <= box[k] || line >= box[k + 2] ||
                    speed * std::fabs(line - x[k]) > cur + 4 * tol || !proj_is_crease(obj, &at, k, line))
                    continue;
                vec2 uv2 = at;
                (k ? uv2.y : uv2.x) = side ? line + widen : line - widen;
                double d2 = 0.0;
                if (proj_refine_core(obj, p, wp, &uv2, tol, &d2) == 0 && d2 < cur) {
                    cur = d2;
                    *uv = uv2;
                }
            }
        }
    }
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
    /* a foot counts when it converged or is held at an open edge (whose
    ** result stays -1); a counting foot wins over one that does not, and
    ** a nearer over a farther (by more than tol where one is on an edge) */
    auto try_start = [&](const proj_cand &k) {
        vec2 uv2;
        vec3 got2;
        proj_cand_uv(obj, &k, &uv2);
        int    rc2 = surf_project_iterate(obj, p, view, SURF_Q_POINT, &uv2, &got2, tol);
        double d2 = v3_len((v3_sub(&r, &got2, p), wp ? (v3_reject(&r, wp), &r) : &r));
        int    valid2 = rc2 == 0 || proj_open_edge(obj, &uv2);
        int    better = valid2 && (!valid || (rc2 == 0 && rc == 0 ? d2 < best : d2 < best - tol));
        if (better) {
            rc = rc2;
            best = d2;
            *uv = uv2;
            valid = 1;
        }
    };
    /* a foot farther than the nearest triangle by more than tol went into
    ** another basin than the grid showed: across a crease the next cell's
    ** patch can hold the nearer foot, so the cells round the start are
    ** tried too */
    if (!wp && !(best <= cand[0].dist + tol)) {
        const proj_cand c0 = cand[0];
        for (int dj = -1; dj <= 1; dj++)
            for (int di = -1; di <= 1; di++) {
                long a = (long)c0.i + di, b = (long)c0.j + dj;
                if ((!di && !dj) || a < 0 || b < 0 || a >= (long)proj_cu || b >= (long)proj_cv)
                    continue;
                proj_cand k = proj_cells[(size_t)b * proj_cu + (size_t)a];
                if (k.t < 0 || !(k.dist < PROJ_RETRY * best) || !(k.dist < best))
                    continue;
                try_start(k);
            }
    }
    for (int k = 1; k < n; k++) {
        /* a neighbour of a start already tried leads to the same foot */
        int near = 0;
        for (int m = 0; m < k && !near; m++)
            near = (cand[k].i + 1 >= cand[m].i && cand[k].i <= cand[m].i + 1) &&
                   (cand[k].j + 1 >= cand[m].j && cand[k].j <= cand[m].j + 1);
        if (near || !(cand[k].dist < PROJ_RETRY * best))
            continue;
        try_start(cand[k]);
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
