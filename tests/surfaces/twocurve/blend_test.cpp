/*
** Blends between two surface edges and between an edge and a free curve:
** the handle rows on the lines through each edge point and its neighbour
** row, a third of the gap out at 100 percent and capped at 300, the
** interpolated blend's short handles and quarter points, the form's
** preset, warning, weights and escape, the same boundary refused, and an
** edge with a reversed or touching free curve, or one its handles aim at.
*/
#include <random>

#include "construct/curve_cmds/store_view.h"
#include "curves/n_join.h"
#include "framework/mem.h"
#include "surfaces/twocurve.h"
#include "surfaces/twocurve/fix.h"

namespace {

const std::vector<double> K5 = {0, 0, 0, 0, 0.4, 1, 1, 1, 1};

/* A planar strip along x whose edge lies at y = y0 and whose next row lies
** at y0 + dy (the strip on that side), z = 0; five points over 4 size. */
nurbs_curve_pair strip(double size, double y0, double dy)
{
    std::vector<nurbs_cp> e, r;
    for (int i = 0; i < 5; i++) {
        double x = size * (i + 0.3 * (i == 2));
        e.push_back({x, y0, 0, 1});
        r.push_back({x, y0 + dy, 0, 1});
    }
    return mk_pair(4, K5, e, r);
}

/* A curved edge with a neighbour row turning and changing its spacing from
** point to point. */
nurbs_curve_pair wavy(std::mt19937 &rng, double size, double y0, double side)
{
    std::uniform_real_distribution<double> jit(-0.3, 0.3), ang(-0.8, 0.8), sp(0.2, 1.2);
    std::vector<nurbs_cp> e, r;
    for (int i = 0; i < 5; i++) {
        nurbs_cp p{size * i, size * (y0 + jit(rng)), size * jit(rng), 1};
        double   a = ang(rng), s = sp(rng) * size;
        e.push_back(p);
        r.push_back({p.x, p.y + side * s * std::cos(a), p.z + s * std::sin(a), 1});
    }
    return mk_pair(4, K5, e, r);
}

surf2c_params params(uint32_t method, double w1, double w2, double angle = 1.0)
{
    return surf2c_params{0, method, w1, w2, angle};
}

double cross_rel(const vec3 &a, const vec3 &b)
{
    vec3 c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) /
           (std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z) * std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z));
}

vec3 sub(const vec3 &a, const vec3 &b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

class Blend : public Design {};

TEST_F(Blend, HandleRowsLieOnTheNeighbourLinesAtWeightedThirds)
{
    std::mt19937 rng(3);
    struct w_case {
        double w1, w2, f1, f2;   /* weights and the factors they give */
    } ws[] = {{100, 100, 1, 1}, {50, 200, 0.5, 2}, {500, 300, 3, 3}};
    for (double size : SCALES)
        for (const w_case &w : ws) {
            SCOPED_TRACE(testing::Message() << "size " << size << " w " << w.w1 << " " << w.w2);
            nurbs_curve_pair pairs[2] = {wavy(rng, size, 0, -1), wavy(rng, size, 3, 1)};
            nurbs_curve_pair keep[2];
            nurbs_curve_pair_copy(&keep[0], &pairs[0]);
            nurbs_curve_pair_copy(&keep[1], &pairs[1]);
            surf2c_params p = params(SURF2C_HANDLE, w.w1, w.w2);
            nurbs_surf    s;
            nurbs_surf_init(&s);
            ASSERT_EQ(surf2c_net(pairs, &s, &p), 0);
            ASSERT_EQ(s.n_v, 4u);
            double G = 0, worst = 0, len = 0;
            for (uint32_t i = 0; i < s.n_u; i++)
                G += dist(xyz(keep[0].cps[i]), xyz(keep[1].cps[i])) / s.n_u;
            EXPECT_NEAR(s.v_range[1], G, 1e-14 * G);
            for (uint32_t i = 0; i < s.n_u; i++) {
                const nurbs_cp *col = s.net + (size_t)i * 4;
                double          g   = dist(xyz(keep[0].cps[i]), xyz(keep[1].cps[i]));
                for (int k = 0; k < 2; k++) {
                    vec3 P = xyz(keep[k].cps[i]), Q = xyz(keep[k].cps2[i]);
                    vec3 H = xyz(col[k ? 2 : 1]);
                    EXPECT_EQ(dist(xyz(col[k ? 3 : 0]), P), 0.0);
                    worst = std::max(worst, cross_rel(sub(H, P), sub(P, Q)));
                    /* away from the neighbour, at the weighted third of the gap */
                    vec3 hp = sub(H, P), pq = sub(P, Q);
                    EXPECT_GT(hp.x * pq.x + hp.y * pq.y + hp.z * pq.z, 0.0);
                    len = std::max(len, std::fabs(dist(H, P) - g * (k ? w.f2 : w.f1) / 3));
                }
            }
            EXPECT_LE(worst, 1e-10);
            EXPECT_LE(len, 1e-13 * size);
            nurbs_surf_free(&s);
            for (nurbs_curve_pair *q : {&pairs[0], &pairs[1], &keep[0], &keep[1]})
                nurbs_curve_pair_free(q);
        }
}

TEST_F(Blend, PlanarStripsAtFullWeightGiveInnerRowsAThirdOut)
{
    for (double size : SCALES) {
        SCOPED_TRACE(size);
        fresh_design();
        double           g = 3 * size;
        nurbs_curve_pair pairs[2] = {strip(size, 0, -0.5 * size), strip(size, g, 2 * size)};
        surf2c_params    p = params(SURF2C_HANDLE, 100, 100, 0.5);
        ASSERT_EQ(surf2c_from_pairs_ex(0, pairs, &p), 0);
        EXPECT_EQ(pairs[0].cps, nullptr);
        nurbs_surf s;
        ASSERT_EQ(read_stored(&s), 0);
        /* parallel edges of coplanar strips: nothing to refine */
        EXPECT_EQ(s.n_u, 5u);
        ASSERT_EQ(s.n_v, 4u);
        EXPECT_NEAR(s.v_range[1], g, 1e-14 * g);
        for (uint32_t i = 0; i < s.n_u; i++)
            for (uint32_t j = 0; j < 4; j++) {
                const nurbs_cp &c = s.net[(size_t)j * s.n_u + i];
                EXPECT_NEAR(c.y, g * j / 3, 1e-13 * size);
                EXPECT_EQ(c.z, 0.0);
            }
        nurbs_surf_free(&s);
    }
}

TEST_F(Blend, InterpolatedBlendThroughItsQuarterPoints)
{
    std::mt19937 rng(9);
    for (double size : SCALES)
        for (int shape = 0; shape < 2; shape++) {
            SCOPED_TRACE(testing::Message() << "size " << size << " shape " << shape);
            nurbs_curve_pair pairs[2] = {shape ? wavy(rng, size, 0, -1) : strip(size, 0, -0.5 * size),
                                         shape ? wavy(rng, size, 3, 1) : strip(size, 3 * size, 2 * size)};
            surf2c_params p = params(SURF2C_INTERP, 150, 80);
            nurbs_surf    s;
            nurbs_surf_init(&s);
            ASSERT_EQ(surf2c_net(pairs, &s, &p), 0);
            ASSERT_EQ(s.n_v, 7u);
            uint32_t n = s.n_u;
            double   gmin = HUGE_VAL;
            uint32_t jm = 0;
            for (uint32_t i = 0; i < n; i++) {
                double g = dist(xyz(pairs[0].cps[i]), xyz(pairs[1].cps[i]));
                if (g < gmin) {
                    gmin = g;
                    jm   = i;
                }
            }
            double h0 = dist(xyz(pairs[0].cps[jm]), xyz(pairs[0].cps2[jm]));
            double h1 = dist(xyz(pairs[1].cps[jm]), xyz(pairs[1].cps2[jm]));
            for (uint32_t i = 0; i < n; i++) {
                std::vector<double>   kv(s.knots_v, s.knots_v + 11);
                std::vector<nurbs_cp> cp(s.net + (size_t)i * 7, s.net + (size_t)i * 7 + 7);
                nurbs_curve           col = mk_curve(4, kv, cp);
                vec3 P0 = xyz(pairs[0].cps[i]), Q0 = xyz(pairs[0].cps2[i]);
                vec3 P1 = xyz(pairs[1].cps[i]), Q1 = xyz(pairs[1].cps2[i]);
                double g = dist(P0, P1);
                /* short handles: g_min s / 12 over the smallest gap's spacing */
                vec3 r1 = sub(xyz(cp[1]), P0), r5 = sub(xyz(cp[5]), P1);
                EXPECT_LE(dist(r1, vec3{(P0.x - Q0.x) * gmin * 1.5 / (12 * h0), (P0.y - Q0.y) * gmin * 1.5 / (12 * h0),
                                        (P0.z - Q0.z) * gmin * 1.5 / (12 * h0)}),
                          1e-13 * size);
                EXPECT_LE(dist(r5, vec3{(P1.x - Q1.x) * gmin * 0.8 / (12 * h1), (P1.y - Q1.y) * gmin * 0.8 / (12 * h1),
                                        (P1.z - Q1.z) * gmin * 0.8 / (12 * h1)}),
                          1e-13 * size);
                /* the long-handle cubic's quarter points, by de Casteljau */
                double e0 = dist(P0, Q0), e1 = dist(P1, Q1);
                vec3   T0 = lerp(P0, sub(P0, sub(Q0, P0)), g * 1.5 / 3 / e0);
                vec3   T1 = lerp(P1, sub(P1, sub(Q1, P1)), g * 0.8 / 3 / e1);
                for (int q = 1; q <= 3; q++) {
                    double t = 0.25 * q;
                    vec3   a = lerp(P0, T0, t), b = lerp(T0, T1, t), c = lerp(T1, P1, t);
                    vec3   X = lerp(lerp(a, b, t), lerp(b, c, t), t);
                    EXPECT_LE(dist(cpt(&col, s.knots_v[3 + q]), X), 1e-12 * size);
                }
                EXPECT_LE(dist(cpt(&col, s.knots_v[3]), P0), 1e-13 * size);
                EXPECT_LE(dist(cpt(&col, s.knots_v[7]), P1), 1e-13 * size);
                nurbs_curve_free(&col);
            }
            nurbs_surf_free(&s);
            nurbs_curve_pair_free(&pairs[0]);
            nurbs_curve_pair_free(&pairs[1]);
        }
}

TEST_F(Blend, FormPresetWarningWeightsAndEscape)
{
    struct form_case {
        int         n;
        double      gap_far;     /* the second strip's y at its last point, in sizes */
        form_answer answer;
        int         preset, warned, stored;
        uint32_t    rows;        /* of the stored surface */
    } cases[] = {
        {1, 3, {-1, "1", "100", "100", 0}, 1, 0, 1, 7},     /* even gap: interpolated */
        {2, 12, {-1, "1", "100", "100", 0}, 0, 0, 1, 4},    /* uneven: handle blend */
        {3, 12, {1, "1", "100", "100", 0}, 0, 1, 1, 7},     /* interpolated all the same */
        {4, 3, {0, "1", "0.5", "0.5", 0}, 1, 0, 1, 2},      /* no tangents: ruled */
        {5, 3, {-1, "1", "100", "100", 1}, 1, 0, 0, 0},     /* escaped */
    };
    for (double size : SCALES)
        for (const form_case &k : cases) {
            SCOPED_TRACE(testing::Message() << "size " << size << " case " << k.n);
            fresh_design();
            nurbs_curve_pair pairs[2] = {strip(size, 0, -0.5 * size), strip(size, 3 * size, 2 * size)};
            pairs[1].cps[4].y = k.gap_far * size;
            pairs[1].cps2[4].y = (k.gap_far + 2) * size;
            form_next = k.answer;
            int runs  = form_runs;
            int rc    = surf2c_from_pairs(0, pairs);
            EXPECT_EQ(form_runs, runs + 1);
            EXPECT_EQ(pairs[1].cps2, nullptr);
            EXPECT_EQ(log_count("error 892"), k.warned);
            if (k.answer.choice < 0) {   /* the preset stood: the angle goes with it */
                EXPECT_EQ(form_disabled.empty(), k.preset == 0);
            }
            EXPECT_EQ(rc, k.stored ? 0 : -1);
            nurbs_surf s;
            if (!k.stored) {
                EXPECT_TRUE(stored_surfaces().empty());
                continue;
            }
            ASSERT_EQ(read_stored(&s), 0);
            EXPECT_EQ(s.n_v, k.rows);
            nurbs_surf_free(&s);
        }
}

TEST(BlendForm, WeightRules)
{
    struct rule {
        const char *w1, *w2;
        int         choice;
        uint32_t    method;
        double      f1, f2;
    } rules[] = {
        {"0.5", "0.5", 0, SURF2C_RULED, 0.5, 0.5}, {"0.5", "50", 0, SURF2C_HANDLE, 1, 50},
        {"50", "0.2", 1, SURF2C_INTERP, 50, 1},    {"500", "100", 2, SURF2C_RULED, 500, 100},
    };
    for (const rule &r : rules) {
        SCOPED_TRACE(r.w1);
        form_next = form_answer{r.choice, "2.5", r.w1, r.w2, 0};
        ASSERT_EQ(surf2c_form(), 1);
        surf2c_params p{};
        surf2c_form_read(&p);
        EXPECT_EQ(p.method, r.method);
        EXPECT_EQ(p.w1, r.f1);
        EXPECT_EQ(p.w2, r.f2);
        EXPECT_EQ(p.angle, 2.5);
    }
    form_next = form_answer{-1, nullptr, nullptr, nullptr, 1};
    EXPECT_EQ(surf2c_form(), 2);
}

TEST_F(Blend, SameBoundaryTwiceIsRefused)
{
    uint32_t e[2] = {100, 100}, d[2] = {100, 200};
    uint32_t edges[2] = {12, 12}, other[2] = {12, 13};
    EXPECT_EQ(surf2c_same_boundary_check(e, edges), -1);
    EXPECT_EQ(log_count("error 835"), 1);
    EXPECT_EQ(surf2c_same_boundary_check(e, other), 0);
    EXPECT_EQ(surf2c_same_boundary_check(d, edges), 0);
    EXPECT_EQ(log_count("error 835"), 1);
}

TEST_F(Blend, EdgeAndReversedFreeCurve)
{
    for (double size : SCALES)
        for (uint32_t which : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " which " << which);
            fresh_design();
            nurbs_curve_pair pairs[2];
            std::memset(pairs, 0, sizeof pairs);
            nurbs_curve_pair &edge = pairs[which == 1 ? 0 : 1];
            edge = strip(size, 0, -size);
            /* a cubic arching over the gap, given from its far end */
            nurbs_curve c = mk_curve(3, {0, 0, 0, 1, 2, 2, 2},
                                     {{4 * size, 2 * size, 0, 1}, {3 * size, 3 * size, size, 1},
                                      {size, 3 * size, size, 1}, {0, 2 * size, 0, 1}});
            nurbs_curve keep_c, E, R;
            nurbs_curve_copy(&keep_c, &c);
            pair_curves(&edge, &E, &R);
            surf2c_params p = params(SURF2C_HANDLE, 100, 100, 1);
            ASSERT_EQ(surf2c_from_pair_curve_ex(0, pairs, &c, which, &p), 0);
            EXPECT_EQ(c.cps, nullptr);
            nurbs_surf s;
            ASSERT_EQ(read_stored(&s), 0);
            nurbs_curve first = row_curve(&s, 0), last = row_curve(&s, s.n_v - 1);
            const nurbs_curve *want_first = which == 1 ? &E : &keep_c, *want_last = which == 1 ? &keep_c : &E;
            std::vector<vec3> a, b;
            for (int i = 0; i <= 40; i++) {
                a.push_back(cpt_at(&first, i / 40.0));
                b.push_back(cpt_at(&last, i / 40.0));
            }
            EXPECT_LE(curve_dev(a, want_first), 1e-9 * size);
            EXPECT_LE(curve_dev(b, want_last), 1e-9 * size);
            /* the curve was turned: both rows start at x = 0 */
            EXPECT_LE(std::fabs(a.front().x), 1e-12 * size);
            EXPECT_LE(std::fabs(b.front().x), 1e-12 * size);
            /* the blend leaves the edge along the strip's direction (+y) */
            const nurbs_curve &er = which == 1 ? first : last;
            nurbs_curve        hr = row_curve(&s, which == 1 ? 1 : s.n_v - 2);
            for (uint32_t i = 0; i < hr.n; i++) {
                vec3 d = sub(xyz(hr.cps[i]), xyz(er.cps[i]));
                EXPECT_LE(std::hypot(d.x, d.z), 1e-12 * size);
                EXPECT_GT(d.y, 0.0);
            }
            for (nurbs_curve *q : {&first, &last, &hr, &keep_c, &E, &R})
                nurbs_curve_free(q);
            nurbs_surf_free(&s);
        }
}

TEST_F(Blend, EdgeWithAHandleAimedAtTheCurveIsStraight)
{
    for (double size : SCALES) {
        SCOPED_TRACE(size);
        fresh_design();
        nurbs_curve_pair pairs[2];
        std::memset(pairs, 0, sizeof pairs);
        pairs[0] = strip(size, 0, -size);
        /* the edge moved across the gap: every handle points at its point */
        nurbs_curve c, r;
        pair_curves(&pairs[0], &c, &r);
        nurbs_curve_free(&r);
        for (uint32_t i = 0; i < c.n; i++)
            c.cps[i].y += 2 * size;
        surf2c_params p = params(SURF2C_INTERP, 100, 100);
        ASSERT_EQ(surf2c_from_pair_curve_ex(0, pairs, &c, 1, &p), 0);
        nurbs_surf s;
        ASSERT_EQ(read_stored(&s), 0);
        /* every column runs straight across the gap, in the plane */
        double worst = 0;
        for (uint32_t i = 0; i < s.n_u; i++)
            for (uint32_t j = 0; j < s.n_v; j++) {
                const nurbs_cp &q = s.net[(size_t)j * s.n_u + i];
                worst = std::max({worst, std::fabs(q.z), std::fabs(q.x - s.net[i].x)});
            }
        EXPECT_LE(worst, 1e-12 * size);
        nurbs_surf_free(&s);
    }
}

TEST_F(Blend, SharedStartIsCutBackOnBoth)
{
    for (double size : SCALES) {
        SCOPED_TRACE(size);
        fresh_design();
        nurbs_curve_pair pairs[2];
        std::memset(pairs, 0, sizeof pairs);
        pairs[0] = strip(size, 0, -size);
        nurbs_curve c = mk_curve(3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0, 1}, {2 * size, 3 * size, 0, 1}, {4 * size, 2 * size, 0, 1}});
        surf2c_params p = params(SURF2C_HANDLE, 100, 100);
        ASSERT_EQ(surf2c_from_pair_curve_ex(0, pairs, &c, 1, &p), 0);
        nurbs_surf s;
        ASSERT_EQ(read_stored(&s), 0);
        vec3 a = spt(&s, 0, 0), b = spt(&s, 0, 1);
        EXPECT_NEAR(dist(a, vec3{0, 0, 0}), NURBS_PAIR_END_CHORD, 1e-9 * NURBS_PAIR_END_CHORD + 1e-14 * size);
        EXPECT_NEAR(dist(b, vec3{0, 0, 0}), NURBS_PAIR_END_CHORD, 1e-9 * NURBS_PAIR_END_CHORD + 1e-14 * size);
        EXPECT_GT(dist(a, b), 0.1 * NURBS_PAIR_END_CHORD);
        nurbs_surf_free(&s);
    }
}

/* The free curve's row: the handle built from it leaves each curve point
** along the tangent of the circle that leaves the edge point along its
** handle and passes through the curve point, back into the gap; checked
** against that circle's centre found directly. */
TEST(BlendTangentRow, ContinuesTheHandleAlongTheCircle)
{
    std::mt19937 rng(41);
    for (double size : SCALES) {
        SCOPED_TRACE(size);
        std::uniform_real_distribution<double> pos(-size, size);
        std::vector<nurbs_cp> P, H, C;
        for (int i = 0; i < 40; i++) {
            P.push_back({pos(rng), pos(rng), pos(rng), 1});
            H.push_back({pos(rng), pos(rng), pos(rng), 1});
            C.push_back({pos(rng), pos(rng), pos(rng), 0.5 + i % 3});
        }
        /* a handle square to the gap, one along it, one away from it */
        P[0] = {0, 0, 0, 1}, H[0] = {0, size, 0, 1}, C[0] = {2 * size, 0, 0, 1};
        P[1] = {0, 0, 0, 1}, H[1] = {0.5 * size, 0, 0, 1}, C[1] = {2 * size, 0, 0, 1};
        P[2] = {0, 0, 0, 1}, H[2] = {-0.5 * size, 0.1 * size, 0, 1}, C[2] = {2 * size, 0, 0, 1};
        std::vector<double> K(44, 0.0);
        for (int i = 4; i < 40; i++)
            K[(size_t)i] = i - 3;
        for (int i = 40; i < 44; i++)
            K[(size_t)i] = 37;
        nurbs_curve_pair pair = mk_pair(4, K, P, H);
        nurbs_curve      c    = mk_curve(4, K, C);
        nurbs_cp        *row  = nullptr;
        surf2c_curve_tangent_row(&pair, &c, &row);
        ASSERT_NE(row, nullptr);
        for (int i = 0; i < 40; i++) {
            vec3 p = xyz(P[i]), h = xyz(H[i]), q = xyz(C[i]);
            vec3 b = sub(h, p), Y = sub(q, xyz(row[i]));
            EXPECT_EQ(row[i].w, C[i].w);
            EXPECT_NEAR(std::sqrt(Y.x * Y.x + Y.y * Y.y + Y.z * Y.z), std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z),
                        1e-12 * size);
            vec3   g  = sub(q, p);
            double gb = (g.x * b.x + g.y * b.y + g.z * b.z);
            double gg = g.x * g.x + g.y * g.y + g.z * g.z, bb = b.x * b.x + b.y * b.y + b.z * b.z;
            if (std::fabs(gb) > (1 - 1e-9) * std::sqrt(gg * bb)) {   /* along the gap: straight back */
                EXPECT_LE(dist(Y, vec3{-b.x, -b.y, -b.z}), 1e-12 * size);
                continue;
            }
            /* the centre: P + s w with w the part of the gap square to b,
            ** as far from C as from P */
            vec3   w  = vec3{g.x - b.x * gb / bb, g.y - b.y * gb / bb, g.z - b.z * gb / bb};
            double ww = w.x * w.x + w.y * w.y + w.z * w.z;
            double s  = gg / (2 * (g.x * w.x + g.y * w.y + g.z * w.z));
            vec3   S{p.x + s * w.x, p.y + s * w.y, p.z + s * w.z};
            vec3   r = sub(q, S);
            (void)ww;
            /* tangent at C, in the plane, and back against the travel that
            ** left P along b: travel turns like (P - S) to b */
            EXPECT_LE(std::fabs(Y.x * r.x + Y.y * r.y + Y.z * r.z) / (std::sqrt(bb) * std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z)),
                      1e-9);
            vec3 n1 = vec3{(p.y - S.y) * b.z - (p.z - S.z) * b.y, (p.z - S.z) * b.x - (p.x - S.x) * b.z,
                           (p.x - S.x) * b.y - (p.y - S.y) * b.x};
            vec3 n2 = vec3{r.y * Y.z - r.z * Y.y, r.z * Y.x - r.x * Y.z, r.x * Y.y - r.y * Y.x};
            EXPECT_LT(n1.x * n2.x + n1.y * n2.y + n1.z * n2.z, 0.0) << i;
        }
        efree(row);
        nurbs_curve_pair_free(&pair);
        nurbs_curve_free(&c);
    }
}
