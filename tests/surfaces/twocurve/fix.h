/*
** fix.h -- fixtures of the two-curve tests: curves from points, surface
** points of nets held either way, nearest distances by dense sampling, the
** stored surfaces, and the stand-ins' controls (Esc at a poll, the form's
** answers).
*/
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "curves/n_pair.h"
#include "curves/n_util.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/object/env.h"

/* Esc pressed at the poll numbered esc_at (from 1), never when 0; every
** poll counted in esc_polls. */
extern int esc_at, esc_polls;

/* What the scripted form answers: choice -1 keeps the preset; null texts
** keep theirs. */
struct form_answer {
    int         choice;
    const char *angle, *w1, *w2;
    int         cancel;
};
extern form_answer      form_next;
extern int              form_runs;
extern std::vector<int> form_disabled;

inline vec3 xyz(const nurbs_cp &p) { return vec3{p.x, p.y, p.z}; }
inline double dist(const vec3 &a, const vec3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
inline vec3 lerp(const vec3 &a, const vec3 &b, double t)
{
    return vec3{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

/* A curve of the given order, knots and points (weights 1 unless given). */
inline nurbs_curve mk_curve(int order, const std::vector<double> &knots,
                            const std::vector<nurbs_cp> &cps)
{
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, (uint32_t)cps.size(), (uint32_t)order);
    c.order = (uint32_t)order;
    c.n     = (uint32_t)cps.size();
    memcpy(c.knots, knots.data(), knots.size() * sizeof(double));
    memcpy(c.cps, cps.data(), cps.size() * sizeof(nurbs_cp));
    c.t0 = knots[(size_t)order - 1];
    c.t1 = knots[c.n];
    for (const nurbs_cp &p : cps)
        if (p.w != 1.0)
            c.flags = NURBS_RATIONAL;
    return c;
}

inline vec3 cpt(const nurbs_curve *c, double t)
{
    vec3 p;
    nurbs_curve_eval(c, t, 0, &p);
    return p;
}

/* The point at share s of the curve's range. */
inline vec3 cpt_at(const nurbs_curve *c, double s) { return cpt(c, c->t0 + s * (c->t1 - c->t0)); }

/* A surface point of a net held u fastest (rows) or v fastest (cols), at
** shares of its ranges. */
inline vec3 spt(const nurbs_surf *s, double su, double sv, int cols = 0)
{
    nurbs_surf w = *s;
    std::vector<nurbs_cp> net;
    if (cols) {
        net.resize((size_t)s->n_u * s->n_v);
        for (uint32_t i = 0; i < s->n_u; i++)
            for (uint32_t j = 0; j < s->n_v; j++)
                net[(size_t)j * s->n_u + i] = s->net[(size_t)i * s->n_v + j];
        w.net = net.data();
    }
    vec3 out[4];
    nurbs_surf_eval_derivs(&w, s->u_range[0] + su * (s->u_range[1] - s->u_range[0]),
                           s->v_range[0] + sv * (s->v_range[1] - s->v_range[0]), 0, out);
    return out[0];
}

/* Largest distance of the samples a from the curve b (sampled at n points,
** 4000 unless given, and refined by golden sections). */
inline double curve_dev(const std::vector<vec3> &a, const nurbs_curve *b, int n = 4000)
{
    std::vector<vec3> bs((size_t)n + 1);
    for (int k = 0; k <= n; k++)
        bs[(size_t)k] = cpt_at(b, (double)k / n);
    double worst = 0;
    for (const vec3 &p : a) {
        int    best = 0;
        double bd   = HUGE_VAL;
        for (int k = 0; k <= n; k++)
            if (dist(p, bs[(size_t)k]) < bd) {
                bd   = dist(p, bs[(size_t)k]);
                best = k;
            }
        double lo = (double)std::max(0, best - 1) / n, hi = (double)std::min(n, best + 1) / n;
        for (int it = 0; it < 80; it++) {
            double m1 = lo + (hi - lo) * 0.382, m2 = lo + (hi - lo) * 0.618;
            if (dist(p, cpt_at(b, m1)) < dist(p, cpt_at(b, m2)))
                hi = m2;
            else
                lo = m1;
        }
        worst = std::max(worst, dist(p, cpt_at(b, 0.5 * (lo + hi))));
    }
    return worst;
}

/* Offsets of the live NURBS surfaces of the design, oldest first. */
inline std::vector<uint32_t> stored_surfaces() { return live(ENT_NURBS_SURF); }

/* A pair from an edge and its neighbour row, one order and knot vector. */
inline nurbs_curve_pair mk_pair(int order, const std::vector<double> &knots,
                                const std::vector<nurbs_cp> &edge, const std::vector<nurbs_cp> &row)
{
    nurbs_curve      e = mk_curve(order, knots, edge), r = mk_curve(order, knots, row);
    nurbs_curve_pair p;
    nurbs_curve_pair_set(&p, &e, &r, 0);
    nurbs_curve_free(&e);
    nurbs_curve_free(&r);
    return p;
}

/* The two polygons of a pair as curves. */
inline void pair_curves(const nurbs_curve_pair *p, nurbs_curve *e, nurbs_curve *r)
{
    nurbs_curve two[2];
    nurbs_curve_pair_split_new(p, two);
    *e = two[0];
    *r = two[1];
}

/* Row j of a stored (u fastest) net as a curve on the u knots. */
inline nurbs_curve row_curve(const nurbs_surf *s, uint32_t j)
{
    std::vector<double>   k(s->knots_u, s->knots_u + s->order_u + s->n_u);
    std::vector<nurbs_cp> p(s->net + (size_t)j * s->n_u, s->net + (size_t)(j + 1) * s->n_u);
    nurbs_curve c = mk_curve((int)s->order_u, k, p);
    c.flags = s->flags & NURBS_RATIONAL;
    return c;
}

/* The one surface stored since the design was made fresh, read back. */
inline int read_stored(nurbs_surf *s)
{
    std::vector<uint32_t> all = stored_surfaces();
    if (all.size() != 1)
        return -1;
    nurbs_surf_init(s);
    return nurbs_surf_from_rec(all[0], s);
}
