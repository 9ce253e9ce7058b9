/*
** ssi_fix.h -- exact rational test surfaces (planes, spheres, cylinders)
** held in memory and opened as surface objects, and the tolerance block
** at a size, for the intersection, fillet and projection tests.
*/
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "curves/n_util.h"
#include "display/math_consts.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

inline const double H = 0.70710678118654752;
inline const double CX[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
inline const double CY[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
inline const double CW[9] = {1, H, 1, H, 1, H, 1, H, 1};
inline const double CK[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
inline const double SR[5] = {0, 1, 1, 1, 0};
inline const double SZ[5] = {-1, -1, 0, 1, 1};
inline const double SW[5] = {1, H, 1, H, 1};
inline const double SK[8] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};

typedef std::function<vec3(const vec3 &)> xform;

struct tsurf {
    nurbs_surf ns;
    surf_obj   obj;
};

inline void ts_alloc(nurbs_surf *s, int nu, int nv, int ku, int kv)
{
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, (uint32_t)nu, (uint32_t)nv, (uint32_t)ku, (uint32_t)kv);
    s->order_u = (uint32_t)ku;
    s->order_v = (uint32_t)kv;
    s->n_u = (uint32_t)nu;
    s->n_v = (uint32_t)nv;
}

inline void ts_open(tsurf *t)
{
    nurbs_surf *s = &t->ns;
    s->u_range[0] = s->knots_u[s->order_u - 1];
    s->u_range[1] = s->knots_u[s->n_u];
    s->v_range[0] = s->knots_v[s->order_v - 1];
    s->v_range[1] = s->knots_v[s->n_v];
    s->u_lines = s->v_lines = 10;
    std::memset(&t->obj, 0, sizeof t->obj);
    ASSERT_EQ(surf_init_from_record(&t->obj, SURF_MEM, s), 0);
    ASSERT_EQ(surf_open(&t->obj), 0);
}

/* A plane through o spanned by e1, e2 (a bilinear patch). */
inline void ts_plane(tsurf *t, vec3 o, vec3 e1, vec3 e2)
{
    ts_alloc(&t->ns, 2, 2, 2, 2);
    const double k[4] = {0, 0, 1, 1};
    std::memcpy(t->ns.knots_u, k, sizeof k);
    std::memcpy(t->ns.knots_v, k, sizeof k);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
            t->ns.net[j * 2 + i] = {o.x + i * e1.x + j * e2.x, o.y + i * e1.y + j * e2.y,
                                    o.z + i * e1.z + j * e2.z, 1.0};
    t->ns.flags = 0;
    ts_open(t);
}

inline void ts_put(nurbs_cp *c, const vec3 &p, double w) { *c = {p.x * w, p.y * w, p.z * w, w}; }

/* The net holds weighted points when the record says so; set by ts_rational. */
inline int ts_weighted = -1;

inline void ts_cp(nurbs_cp *c, const vec3 &p, double w)
{
    if (ts_weighted)
        ts_put(c, p, w);
    else
        *c = {p.x, p.y, p.z, w};
}

inline void ts_sphere(tsurf *t, double R, const xform &f)
{
    ts_alloc(&t->ns, 9, 5, 3, 3);
    std::memcpy(t->ns.knots_u, CK, sizeof CK);
    std::memcpy(t->ns.knots_v, SK, sizeof SK);
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 9; i++)
            ts_cp(&t->ns.net[j * 9 + i], f({CX[i] * SR[j] * R, CY[i] * SR[j] * R, SZ[j] * R}),
                  CW[i] * SW[j]);
    t->ns.flags = NURBS_RATIONAL;
    ts_open(t);
}

/* Radius r about the local z axis from z0 to z1, then placed by f. */
inline void ts_cylinder(tsurf *t, double r, double z0, double z1, const xform &f)
{
    ts_alloc(&t->ns, 9, 2, 3, 2);
    std::memcpy(t->ns.knots_u, CK, sizeof CK);
    const double k[4] = {0, 0, 1, 1};
    std::memcpy(t->ns.knots_v, k, sizeof k);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 9; i++)
            ts_cp(&t->ns.net[j * 9 + i], f({CX[i] * r, CY[i] * r, j ? z1 : z0}), CW[i]);
    t->ns.flags = NURBS_RATIONAL;
    ts_open(t);
}

inline void ts_close(tsurf *t)
{
    surf_close(&t->obj);
    nurbs_surf_free(&t->ns);
}

/* The tolerance block at a size, as the unit switch scales it. */
struct tol_scope {
    double tw, t4, t6, t6s, st, ms;
    explicit tol_scope(double s)
        : tw(tol_world), t4(tol_1e4), t6(tol_1e6), t6s(tol_1e6_sq), st(ssi_tol_get()),
          ms(surf_max_step)
    {
        tol_world = 5e-5 * s;
        tol_1e4 = 1e-4 * s;
        tol_1e6 = 1e-6 * s;
        tol_1e6_sq = tol_1e6 * tol_1e6;
        ssi_tol_set(0.0004 * s);
        surf_max_step = 0.1 * s;
    }
    ~tol_scope()
    {
        tol_world = tw;
        tol_1e4 = t4;
        tol_1e6 = t6;
        tol_1e6_sq = t6s;
        ssi_tol_set(st);
        surf_max_step = ms;
    }
};

/* Which net form the evaluator expects: a unit-weight corner of a
** quarter circle must evaluate onto the circle. */
inline void ts_detect()
{
    if (ts_weighted >= 0)
        return;
    ts_weighted = 1;
    tsurf t;
    ts_cylinder(&t, 1.0, 0.0, 1.0, [](const vec3 &p) { return p; });
    vec2 uv{0.125, 0.5};
    vec3 p;
    surf_eval(&t.obj, SURF_Q_POINT, &uv, &p);
    if (std::fabs(std::hypot(p.x, p.y) - 1.0) > 1e-9)
        ts_weighted = 0;
    ts_close(&t);
}

inline const double SIZES[3] = {1e-3, 1.0, 1e3};

/* The in-memory surface stored as a type-13 entity and opened from there. */
inline uint32_t ts_store(tsurf *t)
{
    uint32_t off = 0;
    EXPECT_EQ(nurbs_surf_store(&t->ns, 0, &off, nullptr), 0);
    surf_close(&t->obj);
    std::memset(&t->obj, 0, sizeof t->obj);
    EXPECT_EQ(surf_load_at(&t->obj, off), 0);
    EXPECT_EQ(surf_open(&t->obj), 0);
    return off;
}

