/*
** The ruled net: both curves are its edges, the lines across are straight,
** its v range the mean distance of paired points; curves that do not
** share one structure, or coincide, give no net.
*/
#include <gtest/gtest.h>

#include "surfaces/joins/fix.h"
#include "surfaces/ruled.h"
#include "surfaces/surf_disp.h"

/* Distance of p from the segment a b, and where along it p falls. */
static double seg_dist(const vec3 &p, const vec3 &a, const vec3 &b, double *s)
{
    vec3   d  = {b.x - a.x, b.y - a.y, b.z - a.z}, e = {p.x - a.x, p.y - a.y, p.z - a.z};
    // The squared length is a divisor, so a and b must be apart; the curves built below stay at
    // least size apart in z.
    double dd = d.x * d.x + d.y * d.y + d.z * d.z;
    *s        = (e.x * d.x + e.y * d.y + e.z * d.z) / dd;
    // s is not held to 0..1, so the distance is to the whole line through a and b; a point past
    // either end shows only in *s.
    return vdist(p, vec3{a.x + *s * d.x, a.y + *s * d.y, a.z + *s * d.z});
}

TEST(RuledNet, EdgesAreTheCurvesAndLinesAcrossAreStraight)
{
    struct row {
        int order, n, rat1, rat2;
    } rows[] = {{2, 3, 0, 0}, {4, 7, 0, 0}, {3, 6, 1, 0}, {4, 8, 1, 1}, {6, 9, 0, 1}};
    std::mt19937 rng(31);
    for (double size : SIZES)
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << "size " << size << " order " << r.order
                                            << " rational " << r.rat1 << r.rat2);
            gen_opts    o = {r.order, r.n, 1, 2, 0.0, 1.0};
            nurbs_curve c[2];
            gen_curve(rng, o, &c[0]);
            // The copy gives the second curve the first's order and knots, the one structure
            // ruled_net asks for; only points, weights and flags are replaced below.
            nurbs_curve_copy(&c[1], &c[0]);
            std::uniform_real_distribution<double> pos(-size, size), wt(0.5, 2.0);
            for (int h = 0; h < 2; h++) {
                int rat = h ? r.rat2 : r.rat1;
                c[h].flags = rat ? NURBS_RATIONAL : 0;
                // With size 1 the first curve's z lies in -1..1 and the second's in 2..4. Positive
                // weights keep each curve within the band of its points, so the two never touch
                // and no line across has zero length.
                for (uint32_t i = 0; i < c[h].n; i++)
                    c[h].cps[i] = nurbs_cp{pos(rng), pos(rng), pos(rng) + 3 * size * h,
                                           rat ? wt(rng) : 1.0};
            }
            double mean = 0;
            // The pairs are control points of equal index, weights left out: distances of 3, 4 and
            // 5 would give a v range of 0..4.
            for (uint32_t i = 0; i < c[0].n; i++)
                mean += vdist(vec3{c[0].cps[i].x, c[0].cps[i].y, c[0].cps[i].z},
                              vec3{c[1].cps[i].x, c[1].cps[i].y, c[1].cps[i].z});
            mean /= c[0].n;
            nurbs_surf s;
            ASSERT_EQ(ruled_net(c, &s), 0);
            EXPECT_EQ(s.order_v, 2u);
            EXPECT_EQ(s.v_range[0], 0.0);
            EXPECT_NEAR(s.v_range[1], mean, 1e-14 * mean);
            EXPECT_EQ(!!(s.flags & NURBS_RATIONAL), r.rat1 || r.rat2);
            EXPECT_EQ(s.u_lines, surf_disp_lines_u());
            EXPECT_EQ(s.v_lines, surf_disp_lines_v());
            double d = s.v_range[1], edge = 0, line = 0, prev_s = -1;
            for (int i = 0; i <= 30; i++) {
                double u  = (double)i / 30;
                vec3   a  = ref_curve_point(&c[0], u), b = ref_curve_point(&c[1], u);
                edge      = std::max({edge, vdist(surf_pt(&s, u, 0.0), a),
                                      vdist(surf_pt(&s, u, d), b)});
                // Each station starts again near f = 0 at the first curve, so the last f of the
                // station before must not carry over.
                prev_s    = -1;
                for (int j = 1; j < 8; j++) {
                    double f;
                    line = std::max(line, seg_dist(surf_pt(&s, u, d * j / 8), a, b, &f));
                    EXPECT_GT(f, prev_s);   /* running from the first curve to the second */
                    prev_s = f;
                    // Even steps hold only for equal weights. With curve weights 1 and 2 at u, the
                    // middle of the v range lands at 2/3 of the line, still on it and still in
                    // order.
                    if (!r.rat1 && !r.rat2) {
                        EXPECT_NEAR(f, j / 8.0, 1e-12);
                    }
                }
            }
            EXPECT_LE(edge, 1e-12 * size);
            EXPECT_LE(line, 1e-12 * size);
            nurbs_surf_free(&s);
            nurbs_curve_free(&c[0]);
            nurbs_curve_free(&c[1]);
        }
}

TEST(RuledNet, RefusesCurvesWithoutOneStructure)
{
    std::mt19937 rng(2);
    for (double size : SIZES) {
        gen_opts    o = {4, 6, 0, 1, 0.0, 1.0};
        nurbs_curve base;
        gen_curve(rng, o, &base);
        for (uint32_t i = 0; i < base.n; i++)
            base.cps[i] = nurbs_cp{base.cps[i].x * size, base.cps[i].y * size, 0.0, 1.0};
        struct row {
            const char *what;
            void (*edit)(nurbs_curve *);
        } rows[] = {
            {"other knots",
             [](nurbs_curve *c) { c->knots[4] = 0.5 * (c->knots[4] + c->knots[3]); }},
            {"one point fewer",
             [](nurbs_curve *c) {
                 // Six points become five, so the nine knots left end at index 8, which takes the
                 // old last knot from index 9.
                 c->n--;
                 c->knots[c->n + c->order - 1] = c->knots[c->n + c->order];
             }},
            {"other order", [](nurbs_curve *c) { c->order--; }},
            {"the same curve", [](nurbs_curve *) {}},
        };
        for (const row &r : rows) {
            nurbs_curve c[2];
            nurbs_curve_copy(&c[0], &base);
            nurbs_curve_copy(&c[1], &base);
            r.edit(&c[1]);
            nurbs_surf s;
            // A refusal must leave the output as it was: 77 is no count these six-point curves
            // would give, and the net stays null, so s needs no free.
            nurbs_surf_init(&s);
            s.n_u = 77;
            EXPECT_EQ(ruled_net(c, &s), -1) << r.what << " " << size;
            EXPECT_EQ(s.n_u, 77u) << r.what;
            EXPECT_EQ(s.net, nullptr);
            nurbs_curve_free(&c[0]);
            nurbs_curve_free(&c[1]);
        }
        nurbs_curve_free(&base);
    }
}
