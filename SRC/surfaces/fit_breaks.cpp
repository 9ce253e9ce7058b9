/*
** fit_breaks.cpp -- cubic curves through runs of points with tangent breaks.
**
** 1. The break list is completed with free ends at the first and the last
**    point; the pieces lie between consecutive breaks and share their break
**    points. Each piece is one interpolation (n_cubic.cpp) with its handles
**    in slots 1 and m - 2; a missing handle is estimated by the solve.
** 2. Rational runs are fitted in homogeneous form and divided back; a
**    handle is a plain point and takes the weight of the end it leaves, so
**    in homogeneous form it is multiplied by that weight like the points.
** 3. A later piece whose start tangent is prescribed and that has an end
**    handle continues the curve so far: its start derivative is as long as
**    the end derivative of the curve so far (with given parameters; with
**    chord lengths, nearly so).
** 4. Pieces are joined end to start without scaling, so given parameters
**    stay the knots of the result.
*/
#include "surfaces/fit_breaks.h"

#include <cmath>
#include <new>
#include <vector>

#include "curves/n_cubic.h"
#include "curves/n_join.h"

static constexpr double FIT_ZERO = 1e-8;   /* angles and lengths: the zero */

/* The plain (x, y, z) of a run point. */
static vec3 fit_plain(const nurbs_cp *p, uint32_t flags)
{
    double w = ((flags & FIT_HOMOGENEOUS) && p->w != 0.0) ? p->w : 1.0;
    return vec3{p->x / w, p->y / w, p->z / w};
}

void fit_end_handle(const nurbs_cp *end, const nurbs_cp *neighbour, const vec3 *direction,
                    double *length_out, vec3 *handle_out, uint32_t degree, uint32_t flags)
{
    vec3 e = fit_plain(end, flags), q = fit_plain(neighbour, flags), d, u = *direction;
    v3_sub(&d, &e, &q);
    double a = v3_line_angle(direction, &d), chord = v3_len(&d), len;
    if (a >= FIT_ZERO)
        len = chord / (2.0 * std::sin(a)) * 2.0 * a / (degree ? degree : 3);
    else
        len = chord / 3.0;
    (void)v3_unit(&u);
    v3_add_scaled(handle_out, &e, &u, len);
    if (length_out)
        *length_out = len;
}

int fit_cubic_interp(nurbs_cp *slots, uint32_t m, uint32_t end_code, const double *params,
                     nurbs_curve *out, uint32_t flags)
{
    if (m < 4)
        return -1;
    nurbs_curve c;
    nurbs_curve_init(&c);
    if (flags & FIT_ALLOC) {
        if (nurbs_curve_alloc_chk(&c, m, 4) != 0) {
            nurbs_curve_free(&c);
            return -1;
        }
    } else {
        c.knots = out->knots;
        c.cps   = out->cps;
    }
    int rc = params ? nurbs_interp_cubic_params(slots, (int)m, (int)end_code, params, &c)
                    : nurbs_interp_cubic(slots, (int)m, (int)end_code, &c);
    if (rc != 0) {
        if (flags & FIT_ALLOC)
            nurbs_curve_free(&c);
        return -1;
    }
    c.flags = 0;
    c.attr_w[0] = c.attr_w[1] = c.attr_w[2] = 0;
    c.attr_d[0] = c.attr_d[1] = 0;
    *out = c;
    return 0;
}

int fit_cubic_handles(const nurbs_cp *points, const vec3 *start_handle, const vec3 *end_handle,
                      uint32_t n, const double *params, nurbs_curve *out, uint32_t flags)
{
    if (n < 2)
        return -1;
    try {
        std::vector<nurbs_cp> s((size_t)n + 2);
        const nurbs_cp       &p0 = points[0], &pl = points[n - 1];
        s[0] = p0;
        s[1] = start_handle ? nurbs_cp{start_handle->x, start_handle->y, start_handle->z, p0.w}
                            : nurbs_cp{0, 0, 0, 1};
        for (uint32_t i = 1; i + 1 < n; i++)
            s[i + 1] = points[i];
        s[n] = end_handle ? nurbs_cp{end_handle->x, end_handle->y, end_handle->z, pl.w}
                          : nurbs_cp{0, 0, 0, 1};
        s[n + 1] = pl;
        if (flags & (FIT_RATIONAL | FIT_HOMOGENEOUS)) {
            for (uint32_t i = 0; i < n + 2; i++) {
                int handle = i == 1 || i == n;
                if ((flags & FIT_HOMOGENEOUS) && !handle)
                    continue;   /* already (x w, y w, z w, w) */
                s[i].x *= s[i].w;
                s[i].y *= s[i].w;
                s[i].z *= s[i].w;
            }
        } else {
            for (nurbs_cp &q : s)
                q.w = 1.0;
        }
        uint32_t code = start_handle ? (end_handle ? 0u : 2u) : (end_handle ? 1u : 3u);
        if (fit_cubic_interp(s.data(), n + 2, code, params, out, flags) != 0)
            return -1;
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (flags & (FIT_RATIONAL | FIT_HOMOGENEOUS)) {
        out->state = NURBS_HOMOGENEOUS;
        if (nurbs_dehomogenise(out) != 0) {
            if (flags & FIT_ALLOC)
                nurbs_curve_free(out);
            return -1;
        }
        out->flags = NURBS_RATIONAL;
    } else {
        for (uint32_t i = 0; i < out->n; i++)
            out->cps[i].w = 1.0;
    }
    return 0;
}

/* The breaks with free ends added where the run's ends have none; -1 for
** indices out of order or beyond the run. */
static int fit_break_list(const tangent_break *breaks, uint32_t nbreaks, uint32_t n,
                          std::vector<tangent_break> *out)
{
    for (uint32_t i = 0; i < nbreaks; i++)
        if (breaks[i].index >= n || (i > 0 && breaks[i].index <= breaks[i - 1].index))
            return -1;
    const tangent_break free0 = {vec3{0, 0, 0}, 0, TANGENT_BREAK_FREE};
    const tangent_break free1 = {vec3{0, 0, 0}, n - 1, TANGENT_BREAK_FREE};
    if (nbreaks == 0 || breaks[0].index != 0)
        out->push_back(free0);
    out->insert(out->end(), breaks, breaks + nbreaks);
    if (out->back().index != n - 1)
        out->push_back(free1);
    return 0;
}

/* The chord from point a to a + 1 as the solve measures it: homogeneous
** points for a rational run. */
static double fit_solve_chord(const nurbs_cp *points, uint32_t a, uint32_t flags)
{
    nurbs_cp p = points[a], q = points[a + 1];
    if ((flags & FIT_RATIONAL) && !(flags & FIT_HOMOGENEOUS)) {
        p = nurbs_cp{p.x * p.w, p.y * p.w, p.z * p.w, p.w};
        q = nurbs_cp{q.x * q.w, q.y * q.w, q.z * q.w, q.w};
    }
    return nurbs_pt_dist(&p, &q);
}

/* The start handle of a later piece that continues the curve so far. */
static vec3 fit_continue_handle(const nurbs_curve *sofar, const nurbs_cp *points,
                                const double *params, uint32_t a, const vec3 *dir,
                                uint32_t flags)
{
    uint32_t k = sofar->n;
    vec3 D = {sofar->cps[k - 1].x - sofar->cps[k - 2].x, sofar->cps[k - 1].y - sofar->cps[k - 2].y,
              sofar->cps[k - 1].z - sofar->cps[k - 2].z};
    double h = sofar->knots[k] - sofar->knots[k - 1];
    vec3   pa = fit_plain(&points[a], flags);
    double c  = params ? std::fabs(params[a] - params[a + 1]) : fit_solve_chord(points, a, flags);
    vec3 u = *dir, H;
    (void)v3_unit(&u);
    double len = h > 0.0 ? v3_len(&D) / h * c : v3_len(&D);
    v3_add_scaled(&H, &pa, &u, len);
    return H;
}

static int fit_pieces(const nurbs_cp *points, const std::vector<tangent_break> &b,
                      const double *params, nurbs_curve *out, uint32_t flags)
{
    nurbs_curve sofar;
    nurbs_curve_init(&sofar);
    int have = 0;
    for (size_t s = 0; s + 1 < b.size(); s++) {
        const tangent_break &bs = b[s], &be = b[s + 1];
        uint32_t             a = bs.index, e = be.index;
        vec3                 sh, eh;
        const vec3          *psh = nullptr, *peh = nullptr;
        if (!(be.flags & TANGENT_BREAK_FREE)) {
            if (be.flags & TANGENT_BREAK_DIR) {
                vec3 r = {-be.v.x, -be.v.y, -be.v.z};
                fit_end_handle(&points[e], &points[e - 1], &r, nullptr, &eh, 3,
                               flags & FIT_HOMOGENEOUS);
            } else {
                eh = be.v;
            }
            peh = &eh;
        }
        if (!(bs.flags & TANGENT_BREAK_FREE)) {
            if (!(bs.flags & TANGENT_BREAK_DIR))
                sh = bs.v;
            else if (!have || !peh)
                fit_end_handle(&points[a], &points[a + 1], &bs.v, nullptr, &sh, 3,
                               flags & FIT_HOMOGENEOUS);
            else
                sh = fit_continue_handle(&sofar, points, params, a, &bs.v, flags);
            psh = &sh;
        }
        nurbs_curve piece;
        nurbs_curve_init(&piece);
        if (fit_cubic_handles(points + a, psh, peh, e - a + 1, params ? params + a : nullptr,
                              &piece, flags | FIT_ALLOC) != 0) {
            nurbs_curve_free(&sofar);
            return -1;
        }
        if (!have) {
            sofar = piece;
            have  = 1;
            continue;
        }
        nurbs_curve joined;
        int rc = nurbs_curve_join(&sofar, &piece, &joined, 0, 0);
        nurbs_curve_free(&piece);
        nurbs_curve_free(&sofar);
        if (rc != 0)
            return -1;
        sofar = joined;
    }
    *out = sofar;
    return 0;
}

int fit_curve_breaks(const nurbs_cp *points, uint32_t n, const tangent_break *breaks,
                     uint32_t nbreaks, const double *params, nurbs_curve *out, uint32_t flags)
{
    nurbs_curve_init(out);
    if (n < 2)
        return -1;
    try {
        std::vector<tangent_break> b;
        if (fit_break_list(breaks, nbreaks, n, &b) != 0)
            return -1;
        nurbs_curve c;
        if (fit_pieces(points, b, params, &c, flags | FIT_ALLOC) != 0)
            return -1;
        *out = c;
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}
