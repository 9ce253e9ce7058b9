/*
** n_revolve.cpp -- surfaces of revolution.
**
** 1. The v knots are the clamped quadratic knots of the turn, the same
**    pieces and inner knots as every conic arc of the system, so a revolved
**    point's column is exactly the arc that point would give alone.
** 2. Circle points are plain (x, y, z, w); a rational profile scales each
**    column's weights by its point's weight.
*/
#include "curves/n_revolve.h"

#include <cmath>
#include <new>
#include <vector>

#include "exchange/conic.h"

static constexpr double REV_TURN = 2.0 * 3.14159265358979323846;
static constexpr double REV_SLACK = 1e-4;

static void angle_norm_one(double *a)
{
    if (!std::isfinite(*a))
        return;
    /* the fewest whole turns that bring it inside, counted first so that
    ** large angles need no long loop; the loops settle the rounding */
    if (*a > REV_TURN + REV_SLACK)
        *a -= std::ceil((*a - REV_TURN - REV_SLACK) / REV_TURN) * REV_TURN;
    else if (*a < -REV_SLACK)
        *a += std::ceil((-REV_SLACK - *a) / REV_TURN) * REV_TURN;
    while (*a < -REV_SLACK)
        *a += REV_TURN;
    while (*a > REV_TURN + REV_SLACK)
        *a -= REV_TURN;
}

void angle_range_normalise(double *a, double *b)
{
    /* a full turn from anywhere stays one: its ends would meet */
    double span = *b - *a;
    angle_norm_one(a);
    angle_norm_one(b);
    if (*b < *a)
        *b += REV_TURN;
    if (std::fabs(span - REV_TURN) <= REV_SLACK && *b - *a < REV_TURN - REV_SLACK)
        *b = *a + span;
}

void nurbs_surf_alloc_net(nurbs_surf *surf)
{
    nurbs_surf_alloc(surf, surf->n_u, surf->n_v, surf->order_u, surf->order_v);
}

int nurbs_surf_revolve(const nurbs_curve *profile, const vec3 *axis_point, const vec3 *axis_dir,
                       double a0, double a1, nurbs_surf *surf)
{
    /* F33: a short axis has no direction to turn about */
    vec3 dir = *axis_dir;
    if (!(v3_len(&dir) >= 1e-8))
        return -1;
    v3_scale(&dir, 1.0 / v3_len(&dir));
    angle_range_normalise(&a0, &a1);
    double delta = a1 - a0;
    if (!(std::fabs(delta) >= 1e-8))
        return -1;
    uint32_t k = arc_piece_count(delta);
    if (k > CONIC_MAX_PIECES)
        return -1;
    try {
        conic_pt              column[CONIC_MAX_POINTS];
        std::vector<nurbs_cp> plain(profile->cps, profile->cps + profile->n);
        if (profile->state & NURBS_HOMOGENEOUS)
            for (nurbs_cp &p : plain)
                if (p.w != 0.0)
                    p = {p.x / p.w, p.y / p.w, p.z / p.w, p.w};
        nurbs_surf s{};
        s.order_u = profile->order;
        s.n_u = profile->n;
        s.order_v = 3;
        s.n_v = 2 * k + 1;
        s.u_range[0] = profile->t0;
        s.u_range[1] = profile->t1;
        s.v_range[0] = a0;
        s.v_range[1] = a0 + std::fabs(delta);
        s.flags = (uint16_t)(profile->flags | NURBS_RATIONAL);
        s.u_lines = s.v_lines = 5;
        nurbs_surf_alloc_net(&s);
        for (uint32_t i = 0; i < profile->order + profile->n; i++)
            s.knots_u[i] = profile->knots[i];
        knots_clamped(s.knots_v, s.v_range[0], s.v_range[1], 3, k);
        for (uint32_t i = 0; i < s.n_u; i++) {
            vec3 p{plain[i].x, plain[i].y, plain[i].z};
            (void)arc_revolve_points(&p, plain[i].w, axis_point, &dir, a0, a1, column);
            for (uint32_t j = 0; j < s.n_v; j++)
                s.net[(size_t)j * s.n_u + i] = {column[j].x, column[j].y, column[j].z,
                                                column[j].w};
        }
        *surf = s;
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}
