/*
** surfstep.cpp -- surface parameter steps and step control.
**
** Invariants:
**  1. A (u, v) step keeps only the tangent-plane part of the 3-D move; the
**     caller's displacement is scaled together with the step when limited,
**     so moved_out is what was asked for, not what the surface did.
**  2. The damping factor stays within [0.01, 100].
**  3. solve_poly2 counts roots with multiplicity and never divides by a
**     coefficient or pivot below 1e-8 in magnitude.
*/
#include "kernel/surfstep.h"

#include <cmath>

#include "surfaces/surf.h"

static constexpr double SS_ZERO = 1e-8;
static constexpr double SS_ZERO2 = 1e-16;

int surf_uv_step_lim(surf_obj *surf, const vec3 *d, double max, vec3 *moved_out, vec2 *uv)
{
    vec3 disp = *d, su, sv, n;
    surf_eval(surf, SURF_Q_DU, uv, &su);
    surf_eval(surf, SURF_Q_DV, uv, &sv);
    v3_cross(&n, &su, &sv);
    vec2 duv;
    surf_uv_step(&su, &sv, &n, &disp, &duv);   /* (0, 0) on degenerate partials */
    int res = 0;
    double len = std::sqrt(duv.x * duv.x + duv.y * duv.y);
    if (len > max) {
        double k = max / len;
        duv.x *= k;
        duv.y *= k;
        v3_scale(&disp, k);
        res = 2;
    }
    uv->x += duv.x;
    uv->y += duv.y;
    if (moved_out)
        *moved_out = disp;
    return res;
}

int surf_uv_step_dir(surf_obj *surf, const vec3 *dir, double max, vec3 *moved_out,
                     vec2 *uv)
{
    double len = v3_len(dir);
    vec3 t = *dir, n, tn, p;
    v3_unit(&t);
    surf_eval(surf, SURF_Q_CROSS, uv, &n);
    v3_cross(&tn, &t, &n);
    v3_cross(&p, &n, &tn);   /* t's direction in the tangent plane */
    v3_unit(&p);
    double c = std::fabs(v3_dot(&p, &t));
    if (c < SS_ZERO)
        return -1;
    /* stretched so that its component along t keeps the requested length */
    v3_scale(&p, len / c);
    return surf_uv_step_lim(surf, &p, max, moved_out, uv);
}

int surf_step_transfer(surf_obj *surf_a, vec2 *a_start, vec2 *a_end, surf_obj *surf_b,
                       vec2 *b_start, vec2 *b_end, vec3 *moved_out, double max)
{
    int ok_a = surf_clip_uv_seg(surf_a, a_start, a_end) != 0;
    int ok_b = surf_clip_uv_seg(surf_b, b_start, b_end) != 0;
    if (!ok_a && !ok_b)
        return 0;
    vec3 pa0, pa1, pb0, pb1, da, db;
    if (ok_a) {
        surf_eval(surf_a, SURF_Q_POINT, a_start, &pa0);
        surf_eval(surf_a, SURF_Q_POINT, a_end, &pa1);
        v3_sub(&da, &pa0, &pa1);
    }
    if (ok_b) {
        surf_eval(surf_b, SURF_Q_POINT, b_start, &pb0);
        surf_eval(surf_b, SURF_Q_POINT, b_end, &pb1);
        v3_sub(&db, &pb0, &pb1);
    }
    int use_a = ok_a && (!ok_b || v3_len(&da) <= v3_len(&db));   /* A on a tie */
    if (use_a) {
        *b_end = *b_start;
        return surf_uv_step_lim(surf_b, &da, max, moved_out, b_end);
    }
    *a_end = *a_start;
    return surf_uv_step_lim(surf_a, &db, max, moved_out, a_end);
}

void newton_step_factor(double prev_step, double prev_change, double new_step,
                        double *factor)
{
    if (*factor < SS_ZERO)
        *factor = 1.0;
    double c = *factor * new_step;
    double diff = prev_step - c;
    if (std::fabs(diff) < SS_ZERO2 || std::fabs(prev_step) < SS_ZERO2) {
        *factor = 1.0;
        return;
    }
    double m = 1.0;
    if ((c < 0.0) == (prev_step < 0.0) && std::fabs(c) > std::fabs(prev_step))
        m = (c + prev_step) / prev_step;   /* growing steps one way: push on */
    else if (std::fabs(prev_change) > SS_ZERO && std::fabs(prev_step) > SS_ZERO)
        m = prev_change / diff;            /* secant onto the zero of the step */
    double f = *factor * m;
    *factor = f < 0.01 ? 0.01 : f > 100.0 ? 100.0 : f;
}

int solve_poly2(const double *coef, int count, double roots_out[2], int *n_out)
{
    *n_out = 0;
    if (count < 1 || count > 3)
        return -1;
    if (count == 3 && std::fabs(coef[2]) >= SS_ZERO) {
        double c0 = coef[0], c1 = coef[1], c2 = coef[2];
        double disc = c1 * c1 - 4.0 * c2 * c0;
        if (disc < 0.0)
            return 0;
        double q = -0.5 * (c1 + (c1 < 0.0 ? -1.0 : 1.0) * std::sqrt(disc));
        roots_out[0] = q / c2;
        /* The second root from the product of the roots loses nothing, but
        ** q near 0 (c1 and c0 both near 0) would divide by a tiny pivot: there
        ** the sum of the roots gives it, so a double root is always reported
        ** twice, 0 of x^2 as well as -1 of x^2 + 2x + 1. */
        roots_out[1] = std::fabs(q) > SS_ZERO ? c0 / q : -c1 / c2 - roots_out[0];
        *n_out = 2;
        return 0;
    }
    if (count >= 2 && std::fabs(coef[1]) > SS_ZERO) {
        roots_out[0] = -coef[0] / coef[1];
        *n_out = 1;
    }
    return 0;
}
