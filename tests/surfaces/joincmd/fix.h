/*
** fix.h -- the Bezier curves and patches the join and extend tests store,
** evaluated here on their own (Bernstein form, valid past [0, 1] too, so
** that a polynomial carried on can be checked), and the stored results
** read back.
*/
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "curves/n_util.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "surfaces/nurbs_ent.h"

/* A distance as the extend form's distance field holds it (six characters
** at most for the distances the tests give). */
inline std::string jc_text(double d)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.4g", d);
    return b;
}

inline vec3 jc_v(double x, double y, double z = 0) { return vec3{x, y, z}; }

inline double jc_binom(int n, int k)
{
    double r = 1;
    for (int i = 1; i <= k; i++)
        r = r * (n - k + i) / i;
    return r;
}

/* The Bezier polynomial of the points at tau (any real). */
inline vec3 jc_bez(const std::vector<vec3> &P, double tau)
{
    int  n = (int)P.size() - 1;
    vec3 r{0, 0, 0};
    for (int i = 0; i <= n; i++) {
        double b = jc_binom(n, i) * std::pow(tau, i) * std::pow(1 - tau, n - i);
        r.x += b * P[i].x;
        r.y += b * P[i].y;
        r.z += b * P[i].z;
    }
    return r;
}

/* The polynomial's Taylor terms at tau0 up to order m, summed at tau. */
inline vec3 jc_bez_taylor(const std::vector<vec3> &P, double tau0, int m, double tau)
{
    int               n = (int)P.size() - 1;
    std::vector<vec3> c(n + 1, vec3{0, 0, 0});   /* power coefficients */
    for (int k = 0; k <= n; k++)
        for (int i = 0; i <= k; i++) {
            double f = jc_binom(n, k) * jc_binom(k, i) * (((k - i) & 1) ? -1 : 1);
            c[k].x += f * P[i].x;
            c[k].y += f * P[i].y;
            c[k].z += f * P[i].z;
        }
    vec3 r{0, 0, 0};
    for (int i = 0; i <= std::min(m, n); i++) {
        vec3 d{0, 0, 0};   /* i-th derivative over i! */
        for (int k = i; k <= n; k++) {
            double f = jc_binom(k, i) * std::pow(tau0, k - i);
            d.x += f * c[k].x;
            d.y += f * c[k].y;
            d.z += f * c[k].z;
        }
        double h = std::pow(tau - tau0, i);
        r.x += h * d.x;
        r.y += h * d.y;
        r.z += h * d.z;
    }
    return r;
}

/* A Bezier curve of the points on [0, range]. */
inline void jc_curve(nurbs_curve *c, const std::vector<vec3> &P, double range)
{
    uint32_t k = (uint32_t)P.size();
    nurbs_curve_init(c);
    nurbs_curve_alloc(c, k, k);
    c->order = c->n = k;
    for (uint32_t i = 0; i < k; i++) {
        c->cps[i]       = nurbs_cp{P[i].x, P[i].y, P[i].z, 1};
        c->knots[i]     = 0;
        c->knots[i + k] = range;
    }
    c->t0 = 0;
    c->t1 = range;
}

/* A curve stored from its points on [0, range], shown: its entity offset,
** 0 when the store did not take it. */
inline uint32_t jc_store_curve(const std::vector<vec3> &P, double range)
{
    nurbs_curve c;
    jc_curve(&c, P, range);
    uint32_t e = 0;
    int32_t  h = -1;
    if (nurbs_curve_store(&c, 1, &e, &h) != 0)
        e = 0;
    nurbs_curve_free(&c);
    return e;
}

/* A bicubic Bezier patch p(i, j) on [0, range]^2. */
template <class F> inline void jc_patch(nurbs_surf *s, double range, F p)
{
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 4, 4, 4, 4);
    s->order_u = s->order_v = 4;
    s->n_u = s->n_v = 4;
    for (int i = 0; i < 8; i++)
        s->knots_u[i] = s->knots_v[i] = i < 4 ? 0.0 : range;
    s->u_range[1] = s->v_range[1] = range;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            vec3 q            = p(i, j);
            s->net[j * 4 + i] = nurbs_cp{q.x, q.y, q.z, 1};
        }
}

/* The patch's polynomial at (a, b) of its unit square (any reals). */
inline vec3 jc_patch_at(const nurbs_surf &s, double a, double b)
{
    std::vector<vec3> col(4);
    for (int j = 0; j < 4; j++) {
        std::vector<vec3> row(4);
        for (int i = 0; i < 4; i++)
            row[i] = jc_v(s.net[j * 4 + i].x, s.net[j * 4 + i].y, s.net[j * 4 + i].z);
        col[j] = jc_bez(row, a);
    }
    return jc_bez(col, b);
}

inline vec3 jc_eval(const nurbs_curve &c, double t)
{
    vec3 p{};
    (void)nurbs_curve_eval(&c, t, 0, &p);
    return p;
}

inline vec3 jc_eval(const nurbs_surf &s, double u, double v)
{
    vec3 d[1];
    (void)nurbs_surf_eval_derivs(&s, u, v, 0, d);
    return d[0];
}

inline ent_header jc_header(uint32_t off)
{
    ent_header h;
    ent_header_get(&h, off);
    return h;
}

/* Level and colour of an entity set by hand, so that a replacement shows
** whether it took them; the level named, so that it is shown. */
inline void jc_paint(uint32_t off, uint8_t level, uint8_t colour)
{
    char name[8];
    std::snprintf(name, sizeof name, "L%u", (unsigned)level);
    (void)lvl_name_add(level, name);
    ent_header h = jc_header(off);
    h.level      = level;
    h.colour     = colour;
    ent_header_put(off, &h);
}
