/* Surface parameter steps, step transfer, the Newton damping factor and the
** roots of polynomials of degree up to two. The surfaces are test planes. */
#include <cmath>

#include <gtest/gtest.h>

#include "kernel/surfstep.h"
#include "surfaces/surf.h"

/* Test surfaces: 0 (u, v, 0), 1 (2u, v, 0), 2 with vanishing partials; the
** parameter range [lo, hi] in both directions. They are handed on as
** surface objects; the stepping code only passes them back here. The clip
** of these doubles keeps the part of a step inside the range (non-zero when
** some lies inside), the contract the step transfer was written to. */
struct test_surf {
    int    kind;
    double lo, hi;
};
static const test_surf *ts(const surf_obj *obj) { return reinterpret_cast<const test_surf *>(obj); }
static surf_obj *so(test_surf *s) { return reinterpret_cast<surf_obj *>(s); }

int surf_eval(surf_obj *o, int flags, const vec2 *uv, vec3 *out)
{
    const test_surf *obj = ts(o);
    double ku = obj->kind == 1 ? 2.0 : obj->kind == 2 ? 0.0 : 1.0;
    double kv = obj->kind == 2 ? 0.0 : 1.0;
    switch (flags & 15) {
    case SURF_Q_POINT: *out = {ku * uv->x, kv * uv->y, 0}; return 0;
    case SURF_Q_DU: *out = {ku, 0, 0}; return 0;
    case SURF_Q_DV: *out = {0, kv, 0}; return 0;
    case SURF_Q_CROSS: *out = {0, 0, ku * kv}; return 0;
    default: return -1;
    }
}

int surf_clip_uv_seg(surf_obj *o, vec2 *a, vec2 *b)
{
    const test_surf *obj = ts(o);
    double lo = obj->lo - 1e-8, hi = obj->hi + 1e-8, t0 = 0, t1 = 1;
    double p[2] = {a->x, a->y}, d[2] = {b->x - a->x, b->y - a->y};
    for (int i = 0; i < 2; i++) {
        for (double edge : {lo, hi}) {
            double num = edge == lo ? p[i] - lo : hi - p[i], den = edge == lo ? -d[i] : d[i];
            if (den == 0) {
                if (num < 0)
                    return 0;
            } else {
                double t = num / den;
                if (den < 0)
                    t0 = std::fmax(t0, t);
                else
                    t1 = std::fmin(t1, t);
            }
        }
    }
    if (t0 > t1)
        return 0;
    vec2 s = {p[0] + t0 * d[0], p[1] + t0 * d[1]}, e = {p[0] + t1 * d[0], p[1] + t1 * d[1]};
    *a = s;
    *b = e;
    return 1;
}

TEST(SurfStep, LimitedStep)
{
    test_surf plane = {0, 0, 1}, stretched = {1, 0, 1}, flat = {2, 0, 1};
    struct {
        int n;
        test_surf *s;
        vec3 d;
        double max;
        int want;
        vec2 duv;
        vec3 moved;
    } cases[] = {
        {1, &plane, {3, 4, 7}, 10, 0, {3, 4}, {3, 4, 7}},          /* normal part dropped */
        {2, &plane, {3, 4, 7}, 2.5, 2, {1.5, 2}, {1.5, 2, 3.5}},   /* D scaled with the step */
        {3, &stretched, {2, 0, 0}, 10, 0, {1, 0}, {2, 0, 0}},
        {4, &flat, {1, 1, 0}, 10, 0, {0, 0}, {1, 1, 0}},           /* no partials: no step */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec2 uv = {0.25, 0.5};
        vec3 moved;
        EXPECT_EQ(surf_uv_step_lim(so(c.s), &c.d, c.max, &moved, &uv), c.want);
        EXPECT_NEAR(uv.x, 0.25 + c.duv.x, 1e-12);
        EXPECT_NEAR(uv.y, 0.5 + c.duv.y, 1e-12);
        EXPECT_NEAR(moved.x, c.moved.x, 1e-12);
        EXPECT_NEAR(moved.y, c.moved.y, 1e-12);
        EXPECT_NEAR(moved.z, c.moved.z, 1e-12);
        EXPECT_EQ(surf_uv_step_lim(so(c.s), &c.d, c.max, nullptr, &uv), c.want);   /* none asked */
    }
}

TEST(SurfStep, StepInADirection)
{
    test_surf plane = {0, 0, 1};
    vec2 uv = {0, 0};
    vec3 up = {0, 0, 5}, slant = {3, 0, 4}, moved;
    EXPECT_EQ(surf_uv_step_dir(so(&plane), &up, 10, &moved, &uv), -1);
    EXPECT_EQ(uv.x, 0);
    /* the projected direction (1, 0, 0) stretched so that its part along the
    ** slanted direction has length 5: 5 / 0.6 */
    EXPECT_EQ(surf_uv_step_dir(so(&plane), &slant, 10, &moved, &uv), 0);
    EXPECT_NEAR(uv.x, 5 / 0.6, 1e-12);
    EXPECT_NEAR(uv.y, 0, 1e-12);
    uv = {0, 0};
    EXPECT_EQ(surf_uv_step_dir(so(&plane), &slant, 2, &moved, &uv), 2);
    EXPECT_NEAR(uv.x, 2, 1e-12);
}

TEST(SurfStep, TransferBetweenSurfaces)
{
    test_surf a = {0, 0, 1}, b = {1, 0, 1};
    struct {
        int n;
        vec2 a0, a1, b0, b1;
        double max;
        int want;
        vec2 a1_want, b1_want;
    } cases[] = {
        /* A's chord 0.3 is shorter than B's 0.6: B's end is re-stepped by it */
        {1, {0.2, 0.2}, {0.5, 0.2}, {0.1, 0.2}, {0.4, 0.2}, 1, 0, {0.5, 0.2}, {0.25, 0.2}},
        /* B's chord 0.2 is the shorter: A's end moves by it */
        {2, {0.2, 0.2}, {0.5, 0.2}, {0.1, 0.2}, {0.2, 0.2}, 1, 0, {0.4, 0.2}, {0.2, 0.2}},
        /* equal chords: A's is taken */
        {3, {0.2, 0.2}, {0.4, 0.2}, {0.1, 0.2}, {0.2, 0.2}, 1, 0, {0.4, 0.2}, {0.2, 0.2}},
        /* A's step lies wholly outside its range: B's is transferred */
        {4, {1.5, 0.2}, {1.8, 0.2}, {0.1, 0.2}, {0.2, 0.2}, 1, 0, {1.7, 0.2}, {0.2, 0.2}},
        /* the transferred step is limited */
        {5, {0.2, 0.2}, {0.5, 0.2}, {0.1, 0.2}, {0.4, 0.2}, 0.05, 2, {0.5, 0.2}, {0.15, 0.2}},
        /* neither lies on its surface: nothing moves */
        {6, {1.5, 0.2}, {1.8, 0.2}, {-1, 0.2}, {-0.5, 0.2}, 1, 0, {1.8, 0.2}, {-0.5, 0.2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec2 a0 = c.a0, a1 = c.a1, b0 = c.b0, b1 = c.b1;
        vec3 moved;
        EXPECT_EQ(surf_step_transfer(so(&a), &a0, &a1, so(&b), &b0, &b1, &moved, c.max), c.want);
        EXPECT_NEAR(a1.x, c.a1_want.x, 1e-12);
        EXPECT_NEAR(a1.y, c.a1_want.y, 1e-12);
        EXPECT_NEAR(b1.x, c.b1_want.x, 1e-12);
        EXPECT_NEAR(b1.y, c.b1_want.y, 1e-12);
    }
    /* a step running out of the range is clipped at the widened border */
    vec2 a0 = {0.5, 0.5}, a1 = {1.5, 0.5}, b0 = {0.1, 0.1}, b1 = {0.9, 0.1};
    vec3 moved;
    EXPECT_EQ(surf_step_transfer(so(&a), &a0, &a1, so(&b), &b0, &b1, &moved, 10), 0);
    EXPECT_NEAR(moved.x, 0.5 + 1e-8, 1e-12);   /* A's clipped chord, shorter than B's 1.6 */
    EXPECT_NEAR(b1.x, 0.1 + 0.25 + 0.5e-8, 1e-12);
}

TEST(SurfStep, NewtonFactor)
{
    struct {
        int n;
        double prev, change, step, factor, want;
    } cases[] = {
        {1, 1, 1, 0.5, 1, 2},       /* shrinking steps: the secant onto their zero */
        {2, 1, 1, 2, 1, 3},         /* growing one way: 1 + c / prev */
        {3, 1, 1, -1, 1, 0.5},      /* overshoot: halved */
        {4, 1, 1, 1, 1, 1},         /* no change of step: back to 1 */
        {5, 0, 1, 1, 4, 1},         /* no previous step */
        {6, 1, 1, 0.5, 1e-9, 2},    /* a vanished factor restarts at 1 */
        {7, 1, 0, 0.5, 1, 1},       /* no measured change: m = 1 */
        {8, 1, 1, 100, 1, 100},     /* clamped */
        {9, -1, 1, -2, 60, 100},
        {10, 1, 1e-3, 0.5, 1, 0.01},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        double f = c.factor;
        newton_step_factor(c.prev, c.change, c.step, &f);
        EXPECT_NEAR(f, c.want, 1e-12);
    }
}

TEST(SurfStep, QuadraticRoots)
{
    struct {
        int n;
        double c[3];
        int count, ret, nroots;
        double r0, r1;
    } cases[] = {
        {1, {2, -3, 1}, 3, 0, 2, 2, 1},      /* q = 2: 2 then 1 */
        {2, {1, 2, 1}, 3, 0, 2, -1, -1},     /* a double root, twice */
        {3, {0, 0, 1}, 3, 0, 2, 0, 0},       /* a double root at 0, twice as well */
        {4, {1e-18, 0, -1}, 3, 0, 2, 1e-9, -1e-9},   /* q tiny: the sum of the roots */
        {5, {1, 0, 1}, 3, 0, 0, 0, 0},
        {6, {4, 2}, 2, 0, 1, -2, 0},
        {7, {4, 0}, 2, 0, 0, 0, 0},
        {8, {4, 2, 1e-9}, 3, 0, 1, -2, 0},   /* a leading coefficient below 1e-8 */
        {9, {3}, 1, 0, 0, 0, 0},
        {10, {1, 1, 1}, 4, -1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        double roots[2] = {7, 7};
        int n = 9;
        EXPECT_EQ(solve_poly2(c.c, c.count, roots, &n), c.ret);
        EXPECT_EQ(n, c.nroots);
        if (c.nroots >= 1) {
            EXPECT_NEAR(roots[0], c.r0, 1e-15);
        }
        if (c.nroots == 2) {
            EXPECT_NEAR(roots[1], c.r1, 1e-15);
        }
    }
}
