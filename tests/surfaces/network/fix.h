/*
** fix.h -- fixtures of the network tests: families of iso-curves of known
** surfaces, the distance of a point from a surface by projection, and the
** stand-ins' controls.
*/
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "curves/n_knots.h"
#include "curves/nurbs_gen.h"
#include "display/math_consts.h"
#include "framework/msg.h"
#include "surfaces/interp.h"

static const double SIZES[] = {1e-3, 1.0, 1e3};

/* Esc at poll esc_at (from 1), never when 0; every poll counted. */
extern int esc_at, esc_polls;
struct shown_error {
    int                    n;
    std::vector<long long> args;
};
extern std::vector<shown_error> errors;

/* The form stand-ins: the defaults every choice and text takes, the
** answers to the two limit choices, and the fields the refresh disabled. */
extern char             fld_text[10];
extern int              fld_choice;
extern int              form_answer_b[2];
extern int              form_cancel;
extern std::vector<int> form_disabled;

inline void esc_reset(int at)
{
    esc_at    = at;
    esc_polls = 0;
    errors.clear();
}

/* Holds tol_world at 5e-5 times a size for a scope. */
struct tol_scope {
    double saved;
    explicit tol_scope(double size) : saved(tol_world) { tol_world = 5e-5 * size; }
    ~tol_scope() { tol_world = saved; }
};

/* The surface's point nearest p: from the nearest of a sample grid, then
** Newton steps on the foot point; the distance. */
inline double surf_dist(const nurbs_surf *s, const vec3 &p)
{
    const int n = 40;
    double    u0 = s->u_range[0], u1 = s->u_range[1], v0 = s->v_range[0], v1 = s->v_range[1];
    double    bu = u0, bv = v0, bd = 1e300;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            double u = u0 + (u1 - u0) * i / n, v = v0 + (v1 - v0) * j / n;
            double d = pt_dist(surf_pt(s, u, v), p);
            if (d < bd) {
                bd = d;
                bu = u;
                bv = v;
            }
        }
    for (int it = 0; it < 30; it++) {
        vec3 d[4];   /* S, Sv, Su, Suv */
        nurbs_surf_eval_derivs(s, bu, bv, 1, d);
        vec3   r  = {d[0].x - p.x, d[0].y - p.y, d[0].z - p.z};
        vec3  &Su = d[2], &Sv = d[1];
        double a  = v3_dot(&Su, &Su), b = v3_dot(&Su, &Sv), c = v3_dot(&Sv, &Sv);
        double f  = -v3_dot(&r, &Su), g = -v3_dot(&r, &Sv);
        double det = a * c - b * b;
        if (!(std::fabs(det) > 0))
            break;
        double du = (f * c - g * b) / det, dv = (a * g - b * f) / det;
        bu        = std::clamp(bu + du, u0, u1);
        bv        = std::clamp(bv + dv, v0, v1);
    }
    return std::min(bd, pt_dist(surf_pt(s, bu, bv), p));
}

/* Largest distance of n samples of curve c from surface s. */
inline double curve_surf_dev(const nurbs_curve *c, const nurbs_surf *s, int n)
{
    double worst = 0;
    for (int k = 0; k <= n; k++) {
        double t = c->t0 + (c->t1 - c->t0) * k / n;
        worst    = std::max(worst, surf_dist(s, curve_pt(c, t)));
    }
    return worst;
}

/* Largest distance of an n x n sample grid of a from surface b. */
inline double surf_surf_dev(const nurbs_surf *a, const nurbs_surf *b, int n)
{
    double worst = 0;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            double u = a->u_range[0] + (a->u_range[1] - a->u_range[0]) * i / n;
            double v = a->v_range[0] + (a->v_range[1] - a->v_range[0]) * j / n;
            worst    = std::max(worst, surf_dist(b, surf_pt(a, u, v)));
        }
    return worst;
}

/* The iso-curve of s at fixed v (dir 0: u varies) or fixed u (dir 1): a
** row or column of the net split there. */
inline nurbs_curve iso_curve(const nurbs_surf *s, int dir, double at)
{
    nurbs_curve c;
    double      lo = dir == 0 ? s->v_range[0] : s->u_range[0];
    double      hi = dir == 0 ? s->v_range[1] : s->u_range[1];
    if (at <= lo || at >= hi) {
        uint32_t last = dir == 0 ? s->n_v - 1 : s->n_u - 1;
        EXPECT_EQ(nurbs_surf_dir_curve(s, at <= lo ? 0 : last, dir, &c, 3), 0);
        return c;
    }
    nurbs_surf first, second;
    nurbs_surf_init(&first);
    nurbs_surf_init(&second);
    EXPECT_EQ(nurbs_surf_split(at, dir == 0 ? 1 : 0, s, &first, &second, 0.0), 0);
    EXPECT_EQ(nurbs_surf_dir_curve(&second, 0, dir, &c, 3), 0);
    nurbs_surf_free(&first);
    nurbs_surf_free(&second);
    return c;
}
