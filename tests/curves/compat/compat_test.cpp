/*
** Curve comparison, knot-vector merging, orientation, trimming and the
** mean cross-edge speed, at sizes 1e-3 to 1e3 on short, long and far knot
** ranges, with tolerances taken at the size of the fixture.
*/
#include <gtest/gtest.h>

#include "compat_fix.h"
#include "curves/n_compat.h"
#include "curves/pool_env.h"
#include "display/math_consts.h"
#include "framework/mem.h"

/* ---- knot-vector merging against hand tables ---- */

TEST(KnotMerge, HandTables)
{
    struct {
        int                 n;
        std::vector<double> a;
        int                 da;
        std::vector<double> b;
        int                 db;
        std::vector<double> want;   /* on [0, 1]; mapped with the inputs */
    } cases[] = {
        {1, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, 3, {0, 0, 0, 0.25, 1, 1, 1}, 2,
         {0, 0, 0, 0, 0.25, 0.5, 1, 1, 1, 1}},
        /* closer than SURFPARAMTOL: one value, B's on a tie of runs */
        {2, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, 3, {0, 0, 0, 0, 0.5004, 1, 1, 1, 1}, 3,
         {0, 0, 0, 0, 0.5004, 1, 1, 1, 1}},
        /* farther: both */
        {3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, 3, {0, 0, 0, 0, 0.502, 1, 1, 1, 1}, 3,
         {0, 0, 0, 0, 0.5, 0.502, 1, 1, 1, 1}},
        /* simple with double: the longer run, from either side */
        {4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, 3, {0, 0, 0, 0, 0.5004, 0.5004, 1, 1, 1, 1}, 3,
         {0, 0, 0, 0, 0.5004, 0.5004, 1, 1, 1, 1}},
        {5, {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}, 3, {0, 0, 0, 0, 0.5004, 1, 1, 1, 1}, 3,
         {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}},
        /* a run inside one vector is copied whole */
        {6, {0, 0, 0, 0, 0.3, 0.3005, 1, 1, 1, 1}, 3, {0, 0, 0, 0, 1, 1, 1, 1}, 3,
         {0, 0, 0, 0, 0.3, 0.3005, 1, 1, 1, 1}},
        /* a cluster of three over both: the longer run wins, the other goes */
        {7, {0, 0, 0, 0, 0.5, 0.5008, 1, 1, 1, 1}, 3, {0, 0, 0, 0, 0.5004, 1, 1, 1, 1}, 3,
         {0, 0, 0, 0, 0.5, 0.5008, 1, 1, 1, 1}},
        /* orders 3 and 4: the ends of the higher degree */
        {8, {0, 0, 0, 0.3, 0.7, 1, 1, 1}, 2, {0, 0, 0, 0, 0.7002, 1, 1, 1, 1}, 3,
         {0, 0, 0, 0, 0.3, 0.7002, 1, 1, 1, 1}},
        /* one interior empty: the other comes through */
        {9, {0, 0, 1, 1}, 1, {0, 0, 0.25, 0.75, 1, 1}, 1, {0, 0, 0.25, 0.75, 1, 1}},
    };
    /* on a range of 1 and above the distance stays SURFPARAMTOL; below 1 it
    ** shrinks with the range, so the unit table holds on short ranges too */
    const range_case ranges[] = {{"short", 0, 1e-3}, {"unit", 0, 1}, {"far", 1e5, 1e5 + 1}};
    for (const auto &k : cases) {
        for (const auto &r : ranges) {
            SCOPED_TRACE(std::to_string(k.n) + " " + r.name);
            std::vector<double> A = map_knots(k.a, r.t0, r.t1), B = map_knots(k.b, r.t0, r.t1);
            double *m   = nullptr;
            int     cnt = -1;
            ASSERT_EQ(knot_vector_merge(A.data(), (int)A.size(), k.da, B.data(), (int)B.size(),
                                        k.db, 123.0, &m, &cnt),
                      0);
            std::vector<double> want = map_knots(k.want, r.t0, r.t1);
            EXPECT_EQ(std::vector<double>(m, m + cnt), want);
            /* never more than the sized array: the sum of both, ends once */
            EXPECT_LE(cnt, (int)(A.size() + B.size()) - 2 * (std::min(k.da, k.db) + 1));
            efree_any(m);
        }
    }
}

/* On a long range the distance does not grow: 0.0004 apart merge, 0.002
** apart do not. A knot range of 1e-3 merges at 1e-6, not at 0.001: else
** every knot of the range would become one. */
TEST(KnotMerge, DistanceFollowsTheRange)
{
    struct {
        int    n;
        double t1, ka, kb;
        int    merged;
    } cases[] = {
        {1, 1e4, 5000, 5000.0004, 1},
        {2, 1e4, 5000, 5000.002, 0},
        {3, 1e-3, 2.5e-4, 7.5e-4, 0},
        {4, 1e-3, 5e-4, 5e-4 + 4e-7, 1},
        {5, 1e-3, 5e-4, 5e-4 + 2e-6, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        double A[] = {0, 0, k.ka, k.t1, k.t1}, B[] = {0, 0, k.kb, k.t1, k.t1};
        double *m;
        int     cnt;
        ASSERT_EQ(knot_vector_merge(A, 5, 1, B, 5, 1, 0, &m, &cnt), 0);
        EXPECT_EQ(cnt, k.merged ? 5 : 6);
        efree_any(m);
    }
    /* a set in other units: a larger SURFPARAMTOL merges what 0.001 keeps */
    double saved = surf_param_tol;
    surf_param_tol = 0.01;
    double A[] = {0, 0, 0.5, 1, 1}, B[] = {0, 0, 0.502, 1, 1};
    double *m;
    int     cnt;
    ASSERT_EQ(knot_vector_merge(A, 5, 1, B, 5, 1, 0, &m, &cnt), 0);
    EXPECT_EQ(cnt, 5);
    efree_any(m);
    surf_param_tol = saved;

    /* a vector too short for its degree is refused */
    double S[] = {0, 0, 1};
    m          = (double *)1;
    EXPECT_EQ(knot_vector_merge(S, 3, 1, B, 5, 1, 0, &m, &cnt), -1);
    EXPECT_EQ(m, nullptr);
}

/* Random vectors of degrees 1 to 7: knots farther apart than the distance
** all come through in order; close ones leave one value within it. */
TEST(KnotMerge, RandomVectors)
{
    std::mt19937                           rng(17);
    std::uniform_real_distribution<double> uni(0.02, 0.98);
    for (int trial = 0; trial < 64; trial++) {
        const range_case &r = RANGES[trial % 4];
        SCOPED_TRACE(std::to_string(trial) + " " + r.name);
        int    da = 1 + trial % 7, db = 1 + (trial / 7) % 7, close = trial % 2;
        double L = r.t1 - r.t0, ptol = nurbs_knot_tol(r.t0, r.t1, surf_param_tol);
        std::vector<double> ia, ib, all;
        /* values on a grid of steps 0.01 of the range are farther apart
        ** than the distance on every range */
        while (ia.size() + ib.size() < 8) {
            double v = std::round(uni(rng) * 100) / 100;
            if (std::find(all.begin(), all.end(), v) != all.end())
                continue;
            all.push_back(v);
            (all.size() % 2 ? ia : ib).push_back(v);
        }
        if (close)   /* one value of b just beside one of a */
            ib.push_back(ia[0] + 0.3 * ptol / L);
        std::sort(ia.begin(), ia.end());
        std::sort(ib.begin(), ib.end());
        auto clamp = [&](const std::vector<double> &in, int d) {
            std::vector<double> k((size_t)d + 1, 0.0);
            k.insert(k.end(), in.begin(), in.end());
            k.insert(k.end(), (size_t)d + 1, 1.0);
            return map_knots(k, r.t0, r.t1);
        };
        std::vector<double> A = clamp(ia, da), B = clamp(ib, db);
        double *m;
        int     cnt;
        ASSERT_EQ(knot_vector_merge(A.data(), (int)A.size(), da, B.data(), (int)B.size(), db, 0,
                                    &m, &cnt),
                  0);
        std::vector<double> got(m, m + cnt);
        efree_any(m);
        int e = std::max(da, db) + 1;
        ASSERT_GE(cnt, 2 * e);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        for (int i = 0; i < e; i++) {
            EXPECT_EQ(got[(size_t)i], r.t0);
            EXPECT_EQ(got[(size_t)(cnt - 1 - i)], r.t1);
        }
        std::vector<double> inner(got.begin() + e, got.end() - e);
        std::vector<double> want(A.begin() + da + 1, A.end() - da - 1);
        want.insert(want.end(), B.begin() + db + 1, B.end() - db - 1);
        std::sort(want.begin(), want.end());
        if (!close) {
            EXPECT_EQ(inner, want);
        } else {
            EXPECT_EQ(inner.size(), want.size() - 1);
            for (double v : want) {   /* each value has one within the distance */
                bool near = false;
                for (double w : inner)
                    near = near || std::fabs(v - w) <= ptol;
                EXPECT_TRUE(near) << v;
            }
        }
    }
}

/* ---- congruence ---- */

static void move_curve(nurbs_curve *c, double ang, vec3 off)
{
    double cs = std::cos(ang), sn = std::sin(ang);
    for (uint32_t i = 0; i < c->n; i++) {
        nurbs_cp &p = c->cps[i];
        double    x = p.x * cs - p.y * sn, y = p.x * sn + p.y * cs;
        p.x         = x + off.x;
        p.y         = y + off.y;
        p.z += off.z;
    }
}

TEST(Congruent, TransformTable)
{
    enum { SAME, MOVED, TURNED, HALF_TURN, REPARAM, OTHER_KNOT, OTHER_ORDER, OTHER_COUNT,
           OTHER_WEIGHT, BENT, NUDGED };
    struct {
        int n, change;
        int want_any, want_translate;   /* without and with the translation option */
    } cases[] = {
        {1, SAME, 1, 1},         {2, MOVED, 1, 1},          {3, TURNED, 1, 0},
        {4, HALF_TURN, 1, 0},    {5, REPARAM, 1, 1},        {6, OTHER_KNOT, -1, -1},
        {7, OTHER_ORDER, -1, -1}, {8, OTHER_COUNT, -1, -1}, {9, OTHER_WEIGHT, 0, 0},
        {10, BENT, 0, 0},        {11, NUDGED, 1, 1},
    };
    std::mt19937 rng(11);
    for (const auto &k : cases) {
        for (int npts : {2, 3, 6}) {
            for (double size : SIZES) {
                for (const auto &r : RANGES) {
                    SCOPED_TRACE(std::to_string(k.n) + " pts " + std::to_string(npts) + " size " +
                                 std::to_string(size) + " " + r.name);
                    int order = std::min(npts, 4);
                    if (k.change == OTHER_KNOT && npts == order)
                        continue;   /* no interior knot: another range is a reparametrisation */
                    nurbs_curve a, b;
                    gen_sized(rng, order, npts, npts == 6, r.t0, r.t1, size, &a);
                    double tol = 1e-7 * size;
                    nurbs_curve_copy(&b, &a);
                    vec3 off = {3 * size, -2 * size, size};
                    switch (k.change) {
                    case MOVED: move_curve(&b, 0, off); break;
                    case TURNED: move_curve(&b, 0.5, off); break;
                    case HALF_TURN: move_curve(&b, M_PI, off); break;
                    case REPARAM: {
                        double lo = r.t0 + 7 * (r.t1 - r.t0), hi = lo + 2.5 * (r.t1 - r.t0);
                        for (uint32_t i = 0; i < b.order + b.n; i++)
                            b.knots[i] = lo + (b.knots[i] - r.t0) / (r.t1 - r.t0) * (hi - lo);
                        break;
                    }
                    case OTHER_KNOT:   /* an interior knot moved, the ends kept */
                        b.knots[b.order] = 0.5 * (b.knots[b.order] + b.knots[b.order - 1]);
                        break;
                    case OTHER_ORDER: {
                        nurbs_curve_free(&b);
                        int o2 = order == 2 ? 3 : order - 1;
                        gen_sized(rng, o2, npts < o2 ? o2 : npts, 0, r.t0, r.t1, size, &b);
                        break;
                    }
                    case OTHER_COUNT:
                        nurbs_curve_free(&b);
                        gen_sized(rng, order, npts + 1, 0, r.t0, r.t1, size, &b);
                        break;
                    case OTHER_WEIGHT: b.cps[npts - 1].w *= 1.5; break;
                    case BENT:
                    case NUDGED: {
                        /* point 1 across the plane of its legs: lengths move
                        ** at second order only, the angle to the leg before
                        ** or after at first order */
                        int  i  = npts == 2 ? 1 : 1;
                        vec3 l0 = {a.cps[1].x - a.cps[0].x, a.cps[1].y - a.cps[0].y,
                                   a.cps[1].z - a.cps[0].z};
                        vec3 l1 = npts > 2 ? vec3{a.cps[2].x - a.cps[1].x, a.cps[2].y - a.cps[1].y,
                                                  a.cps[2].z - a.cps[1].z}
                                           : vec3{0, 0, 1};
                        vec3 nn;
                        v3_cross(&nn, &l0, &l1);
                        double len = std::sqrt(v3_dot(&nn, &nn));
                        double e   = (k.change == BENT ? 30 : 0.01) * tol;
                        if (npts == 2) {   /* a line: lengthen it */
                            double L = std::sqrt(v3_dot(&l0, &l0));
                            nn       = l0;
                            len      = L;
                        }
                        b.cps[i].x += e * nn.x / len;
                        b.cps[i].y += e * nn.y / len;
                        b.cps[i].z += e * nn.z / len;
                        if (npts > 3 || k.change == NUDGED || npts == 2)
                            break;
                        /* three points: a bend must show in the lengths */
                        b.cps[i].x += e * l0.x / std::sqrt(v3_dot(&l0, &l0));
                        b.cps[i].y += e * l0.y / std::sqrt(v3_dot(&l0, &l0));
                        b.cps[i].z += e * l0.z / std::sqrt(v3_dot(&l0, &l0));
                        break;
                    }
                    default: break;
                    }
                    EXPECT_EQ(nurbs_curve_congruent(&a, &b, tol, 0), k.want_any);
                    EXPECT_EQ(nurbs_curve_congruent(&a, &b, tol, NURBS_CONGRUENT_TRANSLATE),
                              k.want_translate);
                    /* the comparison leaves both as they were */
                    nurbs_curve_free(&a);
                    nurbs_curve_free(&b);
                }
            }
        }
    }
}

/* ---- orientation against brute force ---- */

TEST(Orient, AgreesWithBruteForce)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> jit(-1.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 96; trial++) {
        int               order = 2 + trial % 7, kind = (trial / 7) % 3, rev = trial % 2;
        double            size  = SIZES[trial % 3];
        const range_case &r     = RANGES[(trial / 3) % 4];
        SCOPED_TRACE(std::to_string(trial) + " order " + std::to_string(order) + " kind " +
                     std::to_string(kind) + " rev " + std::to_string(rev));
        nurbs_curve a, b;
        gen_sized(rng, order, order + 3, trial % 4 < 2, r.t0, r.t1, size, &a);
        if (kind == 1)   /* closed */
            a.cps[a.n - 1] = a.cps[0];
        nurbs_curve_copy(&b, &a);
        /* kinds 1 and 2 share both ends with a; kind 0 moves every point */
        for (uint32_t i = kind ? 1 : 0; i < (kind ? b.n - 1 : b.n); i++) {
            b.cps[i].x += 0.02 * size * jit(rng);
            b.cps[i].y += 0.02 * size * jit(rng);
        }
        if (rev)
            nurbs_curve_reverse(&b);
        double same, opp;
        brute_orient(&a, &b, &same, &opp);
        double tol = 5e-5 * size;
        if (std::fabs(same - opp) > 0.1 * size) {   /* the brute force is clear */
            checked++;
            EXPECT_EQ(nurbs_curve_is_reversed(&a, &b, tol), opp < same);
            nurbs_curve keep;
            nurbs_curve_copy(&keep, &b);
            EXPECT_EQ(nurbs_curve_orient_like(&a, &b, tol), opp < same);
            brute_orient(&a, &b, &same, &opp);
            EXPECT_LT(same, opp);
            nurbs_curve_free(&keep);
        }
        nurbs_curve_free(&a);
        nurbs_curve_free(&b);
    }
    EXPECT_GE(checked, 80);
}

/* The tie rule on a line: a runs from 0 to s; b from p = s/2 to q, so that
** d_same - d_opp = 2 (p - q). A difference of exactly tol is decided by the
** ends, a smaller one by the directions. b leaves its start to the right
** (along a) or to the left and comes down onto q square to the line, so
** its start says how it runs. Dyadic sizes keep the sums exact. */
TEST(Orient, TieRule)
{
    struct {
        int    n;
        double q_off;   /* q = p - q_off * tol */
        int    against; /* b's start tangent against a's */
        int    want;
    } cases[] = {
        {1, 0.5, 0, 1},  {2, 0.25, 0, 0}, {3, 0.25, 1, 1},
        {4, -0.5, 1, 0}, {5, 0, 1, 1},    {6, 0, 0, 0},
    };
    for (double s : {1.0 / 1024, 1.0, 1024.0}) {
        for (const auto &k : cases) {
            SCOPED_TRACE(std::to_string(k.n) + " size " + std::to_string(s));
            double      tol = s / 64, p = s / 2, q = p - k.q_off * tol;
            nurbs_curve a = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {s, 0, 0, 1}}, 0);
            nurbs_curve b = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1},
                                       {{p, 0, 0, 1},
                                        {k.against ? p - s / 4 : p + s / 4, s / 8, 0, 1},
                                        {q, s / 2, 0, 1},
                                        {q, 0, 0, 1}},
                                       0);
            EXPECT_EQ(nurbs_curve_is_reversed(&a, &b, tol), k.want);
            nurbs_curve_free(&a);
            nurbs_curve_free(&b);
        }
    }
}

/* A closed curve against its reversed copy: the ends tie. On a smooth seam
** (a rational circle) the start tangents are opposed; with a corner at the
** seam they are square, and b's end tangent run backwards decides. */
TEST(Orient, ClosedCurves)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        double      h = std::sqrt(0.5);
        nurbs_curve circle = make_curve(
            3, {0, 0, 0, .25, .25, .5, .5, .75, .75, 1, 1, 1},
            {{s, 0, 0, 1}, {s, s, 0, h}, {0, s, 0, 1}, {-s, s, 0, h}, {-s, 0, 0, 1},
             {-s, -s, 0, h}, {0, -s, 0, 1}, {s, -s, 0, h}, {s, 0, 0, 1}},
            1);
        nurbs_curve back;
        nurbs_curve_copy(&back, &circle);
        EXPECT_EQ(nurbs_curve_is_reversed(&circle, &back, 5e-5 * s), 0);
        nurbs_curve_reverse(&back);
        EXPECT_EQ(nurbs_curve_is_reversed(&circle, &back, 5e-5 * s), 1);
        nurbs_curve_free(&circle);
        nurbs_curve_free(&back);

        /* a square, corner at the seam: start tangent +x, end tangent -y */
        nurbs_curve a = make_curve(2, {0, 0, 1, 2, 3, 4, 4},
                                   {{0, 0, 0, 1}, {s, 0, 0, 1}, {s, s, 0, 1}, {0, s, 0, 1},
                                    {0, 0, 0, 1}},
                                   0);
        nurbs_curve b;
        nurbs_curve_copy(&b, &a);
        b.cps[2].x += 0.01 * s;   /* a copy, not the same curve */
        EXPECT_EQ(nurbs_curve_is_reversed(&a, &b, 5e-5 * s), 0);
        nurbs_curve_reverse(&b);
        /* start tangents +x and +y: a dot product of 0 would not reverse */
        EXPECT_EQ(nurbs_curve_is_reversed(&a, &b, 5e-5 * s), 1);
        EXPECT_EQ(nurbs_curve_orient_like(&a, &b, 5e-5 * s), 1);
        EXPECT_LE(pt_dist(curve_pt(&b, 2.0), curve_pt(&a, 2.0)), 0.02 * s);
        nurbs_curve_free(&a);
        nurbs_curve_free(&b);
    }
}

/* ---- trimming ---- */

TEST(Trim, KeepsTheShapeBetween)
{
    std::mt19937 rng(3);
    for (int trial = 0; trial < 28; trial++) {
        int               order = 2 + trial % 7;
        double            size  = SIZES[trial % 3];
        const range_case &r     = RANGES[trial % 4];
        SCOPED_TRACE(std::to_string(trial));
        nurbs_curve c, orig;
        gen_sized(rng, order, order + 4, trial % 2, r.t0, r.t1, size, &c);
        nurbs_curve_copy(&orig, &c);
        double L = r.t1 - r.t0, ptol = 1e-9 * L;
        double a = r.t0 + 0.2 * L, b = r.t0 + 0.7 * L;
        long   live = pool_live_blocks();
        ASSERT_EQ(nurbs_curve_trim(&c, a, b, ptol), 0);
        EXPECT_EQ(pool_live_blocks(), live);   /* the old arrays go */
        EXPECT_NEAR(c.knots[c.order - 1], a, 1e-15 * r.t1);
        EXPECT_NEAR(c.knots[c.n], b, 1e-15 * r.t1);
        for (int j = 0; j <= 40; j++) {
            double t = a + (b - a) * j / 40;
            EXPECT_LE(pt_dist(curve_pt(&c, t), curve_pt(&orig, t)), 1e-12 * size);
        }
        /* a start at or before the range keeps the start; an end beyond it
        ** fails the second split and leaves the curve trimmed at a only */
        nurbs_curve d;
        nurbs_curve_copy(&d, &orig);
        EXPECT_EQ(nurbs_curve_trim(&d, r.t0 - L, b, ptol), 0);
        EXPECT_EQ(d.knots[d.order - 1], r.t0);
        nurbs_curve_free(&d);
        nurbs_curve_copy(&d, &orig);
        EXPECT_EQ(nurbs_curve_trim(&d, a, r.t1 + L, ptol), -1);
        EXPECT_NEAR(d.knots[d.order - 1], a, 1e-15 * r.t1);
        EXPECT_EQ(d.knots[d.n], r.t1);
        nurbs_curve_free(&d);
        nurbs_curve_free(&c);
        nurbs_curve_free(&orig);
    }
}

/* ---- mean speed across an edge ---- */

/* S(u, v) = size * (ū (1 + v̄), v̄, 0) over ū, v̄ in [0, 1] mapped onto the
** ranges: |Su| = size (1 + v̄) / Lu, |Sv| = size sqrt(ū² + 1) / Lv. The v
** knots 0, 0.5, 1 give three distinct values, the u knots two. */
TEST(EdgeCrossMean, ClosedForms)
{
    for (double size : SIZES) {
        for (const auto &ru : RANGES) {
            const range_case &rv = RANGES[(&ru - RANGES + 1) % 4];
            SCOPED_TRACE(std::to_string(size) + " " + ru.name + " " + rv.name);
            nurbs_surf s;
            nurbs_surf_init(&s);
            nurbs_surf_alloc(&s, 2, 3, 2, 2);
            s.order_u = s.order_v = 2;
            s.n_u                 = 2;
            s.n_v                 = 3;
            std::vector<double> ku = map_knots({0, 0, 1, 1}, ru.t0, ru.t1);
            std::vector<double> kv = map_knots({0, 0, 0.5, 1, 1}, rv.t0, rv.t1);
            std::copy(ku.begin(), ku.end(), s.knots_u);
            std::copy(kv.begin(), kv.end(), s.knots_v);
            s.u_range[0] = ru.t0;
            s.u_range[1] = ru.t1;
            s.v_range[0] = rv.t0;
            s.v_range[1] = rv.t1;
            double vb[] = {0, 0.5, 1};
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 2; i++)
                    s.net[j * 2 + i] = nurbs_cp{size * i * (1 + vb[j]), size * vb[j], 0, 1};
            double Lu = ru.t1 - ru.t0, Lv = rv.t1 - rv.t0;
            double want[] = {size * 1.5 / Lu, size * 1.5 / Lu,
                             size * (1 + std::sqrt(2.0)) / 2 / Lv,
                             size * (1 + std::sqrt(2.0)) / 2 / Lv};
            for (int e = 10; e <= 13; e++) {
                double got = -1;
                EXPECT_EQ(nurbs_surf_edge_cross_mean(&s, e, &got), 0);
                EXPECT_NEAR(got, want[e - 10], 1e-9 * want[e - 10]);
            }
            double got = -1;
            EXPECT_EQ(nurbs_surf_edge_cross_mean(&s, 9, &got), -1);
            EXPECT_EQ(got, -1);
            nurbs_surf_free(&s);
        }
    }
}
