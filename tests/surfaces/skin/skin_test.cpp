/*
** Skins, grid interpolants and lofts: sections reproduced at their across
** parameters, cylinders and cones from circles and a ruled surface from two
** lines matching their closed forms between the sections, straight spans
** between translated sections, repeats dropped, a shuffled family ordered,
** a high-order rational family fitted in homogeneous form, Esc at every
** poll, refusals that change nothing.
*/
#include <gtest/gtest.h>

#include <algorithm>

#include "curves/n_derat.h"
#include "curves/pool_env.h"
#include "framework/help.h"
#include "framework/mem.h"
#include "surfaces/skin.h"
#include "surfaces/skin/fix.h"

namespace {

/* The family's base: a random cubic of n points in [-size, size]^3 on the
** knots of a clamped uniform vector over [0, 1]. */
nurbs_curve base_curve(std::mt19937 &rng, int order, int n, double size, int rational)
{
    // The order is whatever the caller passes, so the result need not be cubic, and n must be at
    // least order. The generator belongs to the caller and moves on with each draw, so adding or
    // removing a draw changes the curves built after it from the same seed.
    std::uniform_real_distribution<double> pos(-size, size), wt(0.5, 2.0);
    std::vector<double>                    knots((size_t)order, 0.0);
    // The knot vector is order zeros, n - order inner knots and order ones, n + order in all. With
    // order 4 and n 7 the inner knots are 1/4, 2/4 and 3/4; with n equal to order the loop adds
    // none and the curve is a single span.
    for (int i = 1; i <= n - order; i++)
        knots.push_back((double)i / (n - order + 1));
    knots.insert(knots.end(), (size_t)order, 1.0);
    std::vector<nurbs_cp> cps;
    // Braces evaluate their elements left to right, so the draws come in the fixed order x, y, z,
    // w. A non-rational curve draws no weight.
    for (int i = 0; i < n; i++)
        cps.push_back(nurbs_cp{pos(rng), pos(rng), pos(rng), rational ? wt(rng) : 1.0});
    return make_curve(order, knots, cps, rational);
}

/* Section k: the base moved up by k * gap and jittered by a tenth of it. */
std::vector<nurbs_curve> family(std::mt19937 &rng, const nurbs_curve *base, int count,
                                double gap)
{
    std::uniform_real_distribution<double> jit(-0.1 * gap, 0.1 * gap);
    std::vector<nurbs_curve>               f;
    for (int k = 0; k < count; k++) {
        // Besides rising, each section also slides by 0.2 * k * gap in x.
        nurbs_curve c = moved(base, vec3{0.2 * k * gap, 0, k * gap});
        // Section 0 takes no jitter and stays an exact copy of the base. Only positions are moved,
        // so all sections keep the base's order, knots and weights and are compatible from the
        // start.
        for (uint32_t i = 0; i < c.n && k > 0; i++) {
            c.cps[i].x += jit(rng);
            c.cps[i].y += jit(rng);
            c.cps[i].z += jit(rng);
        }
        f.push_back(c);
    }
    return f;
}

// Releases what the curves hold but leaves the vector at its old size, so the elements must not be
// used afterwards. Each set of control points may be handed in once only: vectors filled by plain
// struct copies share their storage with the source.
void free_family(std::vector<nurbs_curve> &f)
{
    nurbs_curves_free((uint32_t)f.size(), f.data());
}

/* Largest distance between the surface's iso-line at v and the curve,
** both over their own ranges at the same fractions. */
double iso_dev(const nurbs_surf *s, double v, const nurbs_curve *c)
{
    double dev = 0;
    // Takes 61 samples and compares points at equal fractions, not nearest points. A surface with
    // the right shape but another parametrization or the opposite direction in u therefore shows a
    // deviation. v is a value in the surface's own range, not a fraction.
    for (int i = 0; i <= 60; i++) {
        double f = i / 60.0;
        vec3   p = surf_pt(s, s->u_range[0] + f * (s->u_range[1] - s->u_range[0]), v);
        dev      = std::max(dev, pt_dist(p, curve_pt(c, c->t0 + f * (c->t1 - c->t0))));
    }
    return dev;
}

// Compares two nets point by point in storage order, positions only and without weights. Nets of
// different size give INFINITY, so an upper bound on the result fails instead of reading past the
// shorter net.
double net_dev(const nurbs_surf *a, const nurbs_surf *b)
{
    if (a->n_u != b->n_u || a->n_v != b->n_v)
        return INFINITY;
    double d = 0;
    for (size_t k = 0; k < (size_t)a->n_u * a->n_v; k++)
        d = std::max(d, pt_dist(cp_pt(a->net[k]), cp_pt(b->net[k])));
    return d;
}

/* The loft's column-major net laid out u fastest. */
void loft_to_rows(nurbs_surf *s)
{
    // The transposition goes through a temporary because writing in place would overwrite points
    // still to be read. With n_u 6 and n_v 4, the point i = 2, j = 1 goes from index 2 * 4 + 1 = 9
    // to 1 * 6 + 2 = 8. Call it once per surface, since a second call would scramble the net.
    std::vector<nurbs_cp> t((size_t)s->n_u * s->n_v);
    for (uint32_t i = 0; i < s->n_u; i++)
        for (uint32_t j = 0; j < s->n_v; j++)
            t[(size_t)j * s->n_u + i] = s->net[(size_t)i * s->n_v + j];
    memcpy(s->net, t.data(), t.size() * sizeof(nurbs_cp));
}

// Gives the parameters skin_params assigns to the sections, which the tests take as the v values
// of a skin made without explicit parameters. The curves must be in the state the surface was
// built from.
std::vector<double> across_params(const std::vector<nurbs_curve> &f)
{
    double *t = nullptr;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(skin_params(f.data(), (uint32_t)f.size(), &t), 0);
    std::vector<double> v(t, t + f.size());
    // skin_params hands over an allocated array; it is copied into the vector and released here,
    // so callers have nothing to free.
    efree_any(t);
    return v;
}

}  // namespace

TEST(Skin, CompatibleSectionsReproduced)
{
    std::mt19937 rng(3);
    for (double size : SIZES) {
        // tol_world is global. The scope object puts the old value back at the end of each turn,
        // and also when an ASSERT leaves the test early.
        tol_scope keep(size);
        for (int count : {2, 3, 6}) {
            for (int given : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "size " << size << " sections " << count << " params " << given);
                nurbs_curve              b = base_curve(rng, 4, 7, size, 0);
                std::vector<nurbs_curve> f = family(rng, &b, count, size);
                std::vector<double>      v = across_params(f);
                // The given parameters are uneven and do not start at 0: 3.0, 3.75, 4.6, 5.55 and
                // so on. A surface that ignored them and used the computed ones would miss the
                // range checks below.
                if (given)
                    for (int k = 0; k < count; k++)
                        v[(size_t)k] = 3.0 + 0.7 * k + 0.05 * k * k;
                nurbs_surf s;
                ASSERT_EQ(skin_curves_core(f.data(), (uint32_t)count, nullptr, 0, &s,
                                           given ? v.data() : nullptr, 0),
                          0);
                // The order across is 4 even for two or three sections.
                EXPECT_EQ(s.order_v, 4u);
                // The sections share one knot vector, so the net keeps the base's seven points in
                // u and nothing is inserted.
                EXPECT_EQ(s.n_u, 7u);
                EXPECT_FALSE(s.flags & NURBS_RATIONAL);
                // The bound of 1e-10 * size is far below tol_world at 5e-5 * size, so the sections
                // have to be interpolated and not merely approximated within tolerance.
                for (int k = 0; k < count; k++)
                    EXPECT_LE(iso_dev(&s, v[(size_t)k], &f[(size_t)k]), 1e-10 * size) << k;
                // The ends are compared exactly: the v range has to start and stop on the first
                // and last parameter themselves, without rounding.
                EXPECT_EQ(s.v_range[0], v.front());
                EXPECT_EQ(s.v_range[1], v.back());
                nurbs_surf_free(&s);
                free_family(f);
                nurbs_curve_free(&b);
            }
        }
    }
}

TEST(Skin, CompatibilityLeavesEachCurveInPlace)
{
    std::mt19937 rng(11);
    for (double size : SIZES) {
        tol_scope keep(size);
        SCOPED_TRACE(testing::Message() << "size " << size);
        std::vector<nurbs_curve> f, orig;
        // Four different orders, so the curves cannot be skinned as they stand and skin_curves has
        // to bring them to a common form first.
        int                      orders[4] = {3, 4, 2, 5};
        for (int k = 0; k < 4; k++) {
            gen_opts    o = {orders[k], orders[k] + 2 + k, 0, 1, 0.0, 1.0 + k};
            nurbs_curve c;
            gen_curve(rng, o, &c);
            scale_curve(&c, size / 10);
            for (uint32_t i = 0; i < c.n; i++)
                c.cps[i].z += 3 * k * size;   /* apart, one above the other */
            // skin_curves rewrites the curves it is given, so deep copies are kept to compare the
            // shapes before and after.
            nurbs_curve cc;
            nurbs_curve_copy(&cc, &c);
            f.push_back(c);
            orig.push_back(cc);
        }
        nurbs_surf s;
        ASSERT_EQ(skin_curves(f.data(), 4, nullptr, 0, &s, nullptr, 0, 0), 0);
        EXPECT_EQ(s.u_lines, 9);
        EXPECT_EQ(s.v_lines, 9);
        // Taken after the skinning, from the rewritten curves, because those are the sections the
        // surface was built on.
        std::vector<double> v = across_params(f);
        for (int k = 0; k < 4; k++) {
            SCOPED_TRACE(k);
            EXPECT_EQ(f[(size_t)k].n, f[0].n);
            EXPECT_EQ(f[(size_t)k].order, f[0].order);
            /* the orientation pass may have turned a curve round */
            const nurbs_curve &c = f[(size_t)k], &o = orig[(size_t)k];
            // r is the ratio of the two parameter ranges and carries c's range onto o's. If c runs
            // over [0, 1] and o over [0, 3], r is 3: the forward match goes from 0 up to 3, the
            // backward one from 3 down to 0 at rate -3.
            double             r = (o.t1 - o.t0) / (c.t1 - c.t0);
            double fwd = curve_dev(&c, &o, c.t0, c.t1, 300, o.t0, r, 1);
            double bwd = curve_dev(&c, &o, c.t0, c.t1, 300, o.t1, -r, 1);
            // Either direction will do, but one of the two has to match along the whole curve.
            EXPECT_LE(std::min(fwd, bwd), 1e-10 * size);
            EXPECT_LE(iso_dev(&s, v[(size_t)k], &f[(size_t)k]), 1e-10 * size);
        }
        nurbs_surf_free(&s);
        free_family(f);
        free_family(orig);
    }
}

TEST(Skin, CylinderAndConeFromCircles)
{
    // With dr 0.25 and three sections the radii are 1, 1.25 and 1.5 times R; with -0.2 and four
    // they are 1, 0.8, 0.6 and 0.4. A new case must keep 1 + dr * k above zero for its last
    // section. A dr of 0 gives the cylinder.
    struct {
        int    n;
        double dr;   /* radius step per section, of the radius */
        int    sections;
    } cases[] = {{1, 0.0, 2}, {2, 0.0, 4}, {3, 0.25, 3}, {4, -0.2, 4}};
    double worst = 0;
    for (double size : SIZES) {
        tol_scope keep(size);
        for (auto cs : cases) {
            SCOPED_TRACE(testing::Message() << "size " << size << " case " << cs.n);
            double                   R = size, H = 0.8 * size;
            std::vector<nurbs_curve> f;
            for (int k = 0; k < cs.sections; k++)
                f.push_back(circle_curve(R * (1 + cs.dr * k), H * k));
            nurbs_surf s;
            ASSERT_EQ(skin_curves(f.data(), (uint32_t)cs.sections, nullptr, 0, &s, nullptr, 0, 0), 0);
            EXPECT_TRUE(s.flags & NURBS_RATIONAL);
            /* every point: on the cone's radius at its height, its height
            ** linear in v */
            double dev = 0, v0 = s.v_range[0], v1 = s.v_range[1];
            // There are four steps in v per gap between sections, so every fourth j falls on a
            // section and the other three test the surface between them.
            for (int i = 0; i <= 40; i++)
                for (int j = 0; j <= 4 * (cs.sections - 1); j++) {
                    double u = s.u_range[0] + (s.u_range[1] - s.u_range[0]) * i / 40;
                    double fv = (double)j / (4 * (cs.sections - 1));
                    vec3   p = surf_pt(&s, u, v0 + fv * (v1 - v0));
                    // Height can be compared with the fraction of v because the sections are
                    // equally spaced in height and radius, which makes their parameters equally
                    // spaced too. For three sections and j = 4 of 8, fv is 0.5, z is H and the
                    // expected radius is R * 1.25.
                    double z = fv * H * (cs.sections - 1);
                    double r = R * (1 + cs.dr * z / H);
                    // Radius and height are checked, the angle is not: how u runs round the circle
                    // is left open.
                    dev = std::max({dev, std::fabs(std::hypot(p.x, p.y) - r), std::fabs(p.z - z)});
                }
            EXPECT_LE(dev, tol_world);
            // Divided by the tolerance, deviations at the three sizes can be compared and the
            // largest kept. The value is only printed.
            worst = std::max(worst, dev / tol_world);
            nurbs_surf_free(&s);
            free_family(f);
        }
    }
    printf("cylinders and cones: largest deviation %.3g of the tolerance\n", worst);
}

TEST(Skin, RuledBetweenTwoLines)
{
    for (double size : SIZES) {
        tol_scope keep(size);
        SCOPED_TRACE(testing::Message() << "size " << size);
        // Both lines run the same general way, with a positive dot product of b - a and d - c, so
        // u goes from a to b on one edge and from c to d on the other.
        vec3 a = {0, 0, 0}, b = {size, 0.2 * size, 0}, c = {0.1 * size, size, 0.5 * size},
             d = {0.9 * size, 1.3 * size, -0.4 * size};
        std::vector<nurbs_curve> f = {line_curve(a, b), line_curve(c, d)};
        nurbs_surf               s;
        ASSERT_EQ(skin_curves(f.data(), 2, nullptr, 0, &s, nullptr, 0, 0), 0);
        double dev = 0;
        for (int i = 0; i <= 20; i++)
            for (int j = 0; j <= 20; j++) {
                double fu = i / 20.0, fv = j / 20.0;
                vec3   p = surf_pt(&s, s.u_range[0] + fu * (s.u_range[1] - s.u_range[0]),
                                   s.v_range[0] + fv * (s.v_range[1] - s.v_range[0]));
                // The closed form is bilinear: along both lines by fu, then between them by fv. fu
                // = 1, fv = 0 gives b and fu = 0, fv = 1 gives c. As parameters are compared too,
                // the surface must run evenly in both directions.
                vec3 want = lerp3(lerp3(a, b, fu), lerp3(c, d, fu), fv);
                dev       = std::max(dev, pt_dist(p, want));
            }
        EXPECT_LE(dev, 1e-12 * size);
        nurbs_surf_free(&s);
        free_family(f);
    }
}

TEST(Skin, TranslatedCongruentSectionsStraightAlongTheTranslation)
{
    std::mt19937 rng(5);
    for (double size : SIZES) {
        tol_scope keep(size);
        SCOPED_TRACE(testing::Message() << "size " << size);
        nurbs_curve              b = base_curve(rng, 4, 6, size, 0);
        vec3                     d = {0.3 * size, -0.2 * size, 0.9 * size};
        nurbs_curve              other;
        nurbs_curve_copy(&other, &b);
        // Stretching x alone makes a curve that is no translate of b, so the two outer sections
        // break the run of congruent ones.
        for (uint32_t i = 0; i < other.n; i++)
            other.cps[i].x *= 1.3;
        // Sections 1, 2 and 3 are b at 0, d and 2d; sections 0 and 4 are the stretched curve at -d
        // and 4d. Only the two spans from v[1] to v[3] join congruent sections.
        std::vector<nurbs_curve> f = {moved(&other, vec3{-d.x, -d.y, -d.z}), moved(&b, vec3{0, 0, 0}), moved(&b, d),
                                      moved(&b, vec3{2 * d.x, 2 * d.y, 2 * d.z}),
                                      moved(&other, vec3{4 * d.x, 4 * d.y, 4 * d.z})};
        tangent_break *br = nullptr;
        uint32_t       nb = 0;
        ASSERT_EQ(skin_tangent_breaks(f.data(), 5, &br, &nb), 0);
        // An ASSERT, since the loop below reads br up to nb. Sections 1, 2 and 3 each get one
        // entry, including the two at the ends of the congruent run, whose other neighbour
        // differs.
        ASSERT_EQ(nb, 3u);
        for (uint32_t i = 0; i < nb; i++) {
            EXPECT_EQ(br[i].index, i + 1);
            EXPECT_EQ(br[i].flags, TANGENT_BREAK_DIR);
            EXPECT_LE(pt_dist(br[i].v, d), 1e-12 * size);
        }
        nurbs_surf s;
        // The breaks found above are passed in explicitly, so the straight spans do not depend on
        // the option that the next test switches.
        ASSERT_EQ(skin_curves_core(f.data(), 5, br, nb, &s, nullptr, 0), 0);
        std::vector<double> v = across_params(f);
        double              dev = 0;
        for (int i = 0; i <= 30; i++) {
            double fu = i / 30.0, u = s.u_range[0] + fu * (s.u_range[1] - s.u_range[0]);
            // Each point of b sweeps the segment from p0 to p0 + 2d. seg_dist measures only the
            // distance from that segment, so the speed along it is free.
            vec3   p0 = curve_pt(&b, b.t0 + fu * (b.t1 - b.t0));
            vec3   p2 = {p0.x + 2 * d.x, p0.y + 2 * d.y, p0.z + 2 * d.z};
            for (int j = 0; j <= 20; j++)
                dev = std::max(dev, seg_dist(surf_pt(&s, u, v[1] + (v[3] - v[1]) * j / 20), p0, p2));
        }
        EXPECT_LE(dev, 1e-10 * size);
        for (int k = 0; k < 5; k++)
            EXPECT_LE(iso_dev(&s, v[(size_t)k], &f[(size_t)k]), 1e-10 * size) << k;
        efree_any(br);
        nurbs_surf_free(&s);
        free_family(f);
        nurbs_curve_free(&b);
        nurbs_curve_free(&other);
    }
}

TEST(Skin, TangentBreakOptionStraightensCongruentSpans)
{
    std::mt19937 rng(6);
    for (double size : SIZES) {
        tol_scope keep(size);
        for (int on : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " option " << on);
            // The choice takes effect through settings_form_defaults, so fld_choice has to be set
            // first; the line after confirms that the setting arrived.
            fld_choice = on;
            settings_form_defaults();
            EXPECT_EQ(settings_surf_choice(941), on);
            nurbs_curve b = base_curve(rng, 4, 6, size, 0), other;
            vec3        d = {0.1 * size, 0.4 * size, 0.8 * size};
            nurbs_curve_copy(&other, &b);
            for (uint32_t i = 0; i < other.n; i++)
                other.cps[i].y *= 1.5;
            // Only sections 1 and 2 are translates of each other, so the single span from v[1] to
            // v[2] is the one expected to be straight.
            std::vector<nurbs_curve> f = {moved(&other, vec3{-d.x, -d.y, -d.z}), moved(&b, vec3{0, 0, 0}),
                                          moved(&b, d), moved(&other, vec3{3 * d.x, 3 * d.y, 3 * d.z})};
            nurbs_surf s;
            // No breaks are passed, so any straightening has to come from the option.
            ASSERT_EQ(skin_curves_core(f.data(), 4, nullptr, 0, &s, nullptr, 0), 0);
            std::vector<double> v = across_params(f);
            double              dev = 0;
            for (int i = 0; i <= 30; i++) {
                double fu = i / 30.0;
                vec3   p0 = curve_pt(&b, b.t0 + fu * (b.t1 - b.t0));
                vec3   p1 = {p0.x + d.x, p0.y + d.y, p0.z + d.z};
                for (int j = 0; j <= 20; j++)
                    dev = std::max(dev, seg_dist(surf_pt(&s, s.u_range[0] + fu * (s.u_range[1] - s.u_range[0]),
                                                         v[1] + (v[2] - v[1]) * j / 20),
                                                 p0, p1));
            }
            if (on) {
                EXPECT_LE(dev, 1e-10 * size);
            } else {
                // With the option off the span must bend visibly. This shows that the sections
                // really pull it out of line, without which the check for the other setting would
                // prove nothing.
                EXPECT_GT(dev, 1e-4 * size);
            }
            nurbs_surf_free(&s);
            free_family(f);
            nurbs_curve_free(&b);
            nurbs_curve_free(&other);
        }
    }
    // The setting is shared by the whole process, so it is put back for the tests that run after
    // this one.
    fld_choice = 0;
    settings_form_defaults();
}

TEST(Skin, RepeatsDropped)
{
    std::mt19937 rng(8);
    for (double size : SIZES) {
        tol_scope keep(size);
        SCOPED_TRACE(testing::Message() << "size " << size);
        nurbs_curve              b = base_curve(rng, 4, 6, size, 0);
        std::vector<nurbs_curve> f = family(rng, &b, 3, size);
        /* the second section again, moved by a tenth of the tolerance */
        std::vector<nurbs_curve> g = {moved(&f[0], vec3{0, 0, 0}), moved(&f[1], vec3{0, 0, 0}),
                                      moved(&f[1], vec3{0.1 * tol_world, 0, 0}),
                                      moved(&f[2], vec3{0, 0, 0})};
        // Saved by value before the skinning, which reorders g.
        nurbs_cp                 moved_first = g[2].cps[0];
        nurbs_surf               want, got;
        ASSERT_EQ(skin_curves(f.data(), 3, nullptr, 0, &want, nullptr, 0, 0), 0);
        ASSERT_EQ(skin_curves(g.data(), 4, nullptr, 0, &got, nullptr, 0, 0), 0);
        // The repeat lies 0.1 * tol_world = 5e-6 * size away from the section it repeats. A bound
        // of 1e-12 * size therefore also tells which of the two was kept: the unmoved one that
        // came first.
        EXPECT_LE(net_dev(&want, &got), 1e-12 * size);
        /* the repeat stands behind the kept ones */
        EXPECT_EQ(g[3].cps[0].x, moved_first.x);
        // The three kept curves lie in front, and a further pass over them has to find nothing to
        // drop.
        uint32_t n = 3;
        EXPECT_EQ(nurbs_curves_drop_repeats(g.data(), &n), 0);
        nurbs_surf_free(&want);
        nurbs_surf_free(&got);
        // All four curves are released, the dropped one included: it was moved to the end of the
        // array, not freed by skin_curves.
        free_family(g);
        free_family(f);
        nurbs_curve_free(&b);
    }
}

TEST(Skin, ShuffledFamilyOrdered)
{
    // The first case starts with section 0 and is expected in the order 0 to 5; the second starts
    // with section 5 and is expected from 5 down to 0.
    struct {
        int n;
        int order[6];
        int reversed;   /* the ordering runs from the top */
    } cases[] = {{1, {0, 3, 5, 1, 4, 2}, 0}, {2, {5, 2, 0, 4, 1, 3}, 1}};
    std::mt19937 rng(21);
    for (double size : SIZES) {
        tol_scope keep(size);
        for (auto cs : cases) {
            SCOPED_TRACE(testing::Message() << "size " << size << " case " << cs.n);
            nurbs_curve              b = base_curve(rng, 4, 5, size, 0);
            std::vector<nurbs_curve> f = family(rng, &b, 6, size), shuffled, ordered;
            // These are struct copies that share their control points with f, so shuffled is only
            // read and is not freed.
            for (int k = 0; k < 6; k++)
                shuffled.push_back(f[(size_t)cs.order[k]]);
            for (int k = 0; k < 6; k++)
                ordered.push_back(moved(&f[(size_t)(cs.reversed ? 5 - k : k)], vec3{0, 0, 0}));
            nurbs_surf want, got;
            ASSERT_EQ(skin_curves(ordered.data(), 6, nullptr, 0, &want, nullptr, 0, 0), 0);
            std::vector<nurbs_curve> again;
            // skin_curves works on deep copies, so that it neither rewrites f's points nor leaves
            // two owners for them.
            for (const nurbs_curve &c : shuffled) {
                nurbs_curve cc;
                nurbs_curve_copy(&cc, &c);
                again.push_back(cc);
            }
            // The last argument is 1 here and 0 in the call above, which receives the sections
            // already in order.
            ASSERT_EQ(skin_curves(again.data(), 6, nullptr, 0, &got, nullptr, 0, 1), 0);
            // net_dev pairs points by index, so the same surface with its sections in the opposite
            // order would fail.
            EXPECT_LE(net_dev(&want, &got), 1e-12 * size);
            nurbs_surf_free(&want);
            nurbs_surf_free(&got);
            free_family(ordered);
            free_family(again);
            free_family(f);
            nurbs_curve_free(&b);
        }
    }
}

TEST(Skin, HighOrderRationalFittedHomogeneous)
{
    std::mt19937 rng(18);
    for (double size : SIZES) {
        tol_scope keep(size);
        SCOPED_TRACE(testing::Message() << "size " << size);
        // With 18 points at order 18 the base is one span without inner knots. family copies the
        // weights unchanged, so all four sections share the same ones.
        nurbs_curve              b = base_curve(rng, 18, 18, size, 1);
        std::vector<nurbs_curve> f = family(rng, &b, 4, size);
        std::vector<nurbs_cp>    w0(b.cps, b.cps + b.n);
        nurbs_surf               s;
        ASSERT_EQ(skin_curves(f.data(), 4, nullptr, 0, &s, nullptr, 0, 0), 0);
        EXPECT_TRUE(s.flags & NURBS_RATIONAL);
        EXPECT_EQ(s.order_u, 18u);
        /* left rational by the preparation: the weights are the curve's */
        for (uint32_t i = 0; i < f[0].n; i++)
            EXPECT_EQ(f[0].cps[i].w, w0[i].w);
        std::vector<double> v = across_params(f);
        // The bound is ten times wider than in the tests at low order.
        for (int k = 0; k < 4; k++)
            EXPECT_LE(iso_dev(&s, v[(size_t)k], &f[(size_t)k]), 1e-9 * size) << k;
        nurbs_surf_free(&s);
        free_family(f);
        nurbs_curve_free(&b);
    }
}

TEST(Skin, EscAtEveryPollLeavesNothing)
{
    std::mt19937             rng(30);
    nurbs_curve              b = base_curve(rng, 4, 5, 1.0, 0);
    std::vector<nurbs_curve> f = family(rng, &b, 3, 1.0);
    for (int at = 1; at <= 6; at++) {
        // Turns 1 to 5 cancel at that poll. Turn 6 waits for a poll that never comes, so the call
        // finishes, which also fixes the number of polls at five, one for each of the base's five
        // points.
        SCOPED_TRACE(at);
        nurbs_surf s;
        // A recognisable fill, copied to keep, lets the comparison below detect any write to the
        // output of a cancelled call.
        memset(&s, 0x5a, sizeof s);
        nurbs_surf keep = s;
        long       before = pool_live_blocks();
        esc_reset(at);
        int rc = skin_curves_core(f.data(), 3, nullptr, 0, &s, nullptr, 0);
        // Disarmed straight after the call, so that the cancellation cannot reach later work.
        esc_reset(0);
        if (at <= 5) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(memcmp(&s, &keep, sizeof s), 0);
            // An unchanged count of live blocks means that the cancelled call released all it had
            // taken from the pool. s still holds the fill pattern in this branch and must not be
            // freed.
            EXPECT_EQ(pool_live_blocks(), before);
        } else {
            ASSERT_EQ(rc, 0);   /* five rows, five polls */
            nurbs_surf_free(&s);
        }
    }
    free_family(f);
    nurbs_curve_free(&b);
}

TEST(Skin, RefusalsChangeNothing)
{
    std::mt19937             rng(31);
    nurbs_curve              b = base_curve(rng, 4, 5, 1.0, 0);
    // Two equal curves: a count of 2 passes a plain check on the number, but once the repeat is
    // dropped a single section is left.
    std::vector<nurbs_curve> two = {moved(&b, vec3{0, 0, 0}), moved(&b, vec3{0, 0, 0})};
    struct {
        int          n;
        nurbs_curve *curves;
        uint32_t     count;
    } cases[] = {{1, two.data(), 0}, {2, two.data(), 1}, {3, two.data(), 2}};
    for (auto &cs : cases) {
        SCOPED_TRACE(cs.n);
        std::vector<nurbs_cp> before(two[0].cps, two[0].cps + two[0].n);
        // Struct copies that share the control points, so comparing them covers the curves' own
        // fields; the points need the separate copy in before.
        nurbs_curve           head[2] = {two[0], two[1]};
        nurbs_surf            s;
        memset(&s, 0x5a, sizeof s);
        nurbs_surf keep = s;
        EXPECT_EQ(skin_curves(cs.curves, cs.count, nullptr, 0, &s, nullptr, 0, 0), -1);
        EXPECT_EQ(memcmp(&s, &keep, sizeof s), 0);
        EXPECT_EQ(memcmp(two[0].cps, before.data(), before.size() * sizeof(nurbs_cp)), 0);
        // For the two equal curves only the points of the first are compared, not the structs.
        if (cs.count < 2) {
            EXPECT_EQ(memcmp(head, two.data(), sizeof head), 0);
        }
        // loft starts out non-null, so the null check below shows that surf_loft clears the
        // pointer when it refuses. The counts it gets are 0, 1 and 1.
        nurbs_surf *loft = (nurbs_surf *)&keep;
        EXPECT_EQ(surf_loft(cs.curves, cs.count < 2 ? cs.count : 1, nullptr, nullptr, &loft), -1);
        EXPECT_EQ(loft, nullptr);
    }
    free_family(two);
    nurbs_curve_free(&b);
}

TEST(Loft, SectionsReproducedWithHandleRows)
{
    std::mt19937 rng(40);
    for (double size : SIZES) {
        for (int m : {2, 3, 5}) {
            // Used as two bits: 1 passes the start handle row and 2 the end one, so the four
            // values cover none, either and both.
            for (int handles = 0; handles < 4; handles++) {
                for (int rational : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "size " << size << " curves " << m << " handles "
                                                    << handles << " rational " << rational);
                    nurbs_curve              b = base_curve(rng, 4, 6, size, rational);
                    std::vector<nurbs_curve> f = family(rng, &b, m, size);
                    std::vector<nurbs_cp>    hs, he;
                    // The handle rows have one point per control point of a section, offset from
                    // the first and last sections and carrying their weights.
                    for (uint32_t i = 0; i < b.n; i++) {
                        nurbs_cp p = f[0].cps[i], q = f[(size_t)m - 1].cps[i];
                        hs.push_back(nurbs_cp{p.x + 0.1 * size, p.y, p.z + 0.3 * size, p.w});
                        he.push_back(nurbs_cp{q.x, q.y - 0.1 * size, q.z - 0.3 * size, q.w});
                    }
                    nurbs_surf *s = nullptr;
                    ASSERT_EQ(surf_loft(f.data(), (uint32_t)m, (handles & 1) ? hs.data() : nullptr,
                                        (handles & 2) ? he.data() : nullptr, &s),
                              0);
                    ASSERT_NE(s, nullptr);
                    // Two rows more than there are curves: the handle rows, present whether they
                    // were given or not.
                    EXPECT_EQ(s->n_v, (uint32_t)m + 2);
                    EXPECT_EQ(s->n_u, b.n);
                    EXPECT_EQ((s->flags & NURBS_RATIONAL) != 0, rational != 0);
                    // In the loft's layout the v index runs fastest, so point i of row j is at i *
                    // (m + 2) + j. For m = 3 the rows are 0 to 4 and the handles sit in rows 1 and
                    // 3, next to the end sections.
                    for (uint32_t i = 0; i < b.n; i++) {
                        if (handles & 1) {
                            EXPECT_LE(pt_dist(cp_pt(s->net[(size_t)i * (m + 2) + 1]), cp_pt(hs[i])), 1e-12 * size);
                        }
                        if (handles & 2) {
                            EXPECT_LE(pt_dist(cp_pt(s->net[(size_t)i * (m + 2) + m]), cp_pt(he[i])), 1e-12 * size);
                        }
                    }
                    // Has to come after the handle checks, which use the old layout, and before
                    // iso_dev, whose evaluation expects u fastest.
                    loft_to_rows(s);
                    std::vector<double> v;
                    // Knots 3 to n_v bound the spans of an order-4 direction. Their distinct
                    // values are the sections' parameters: m + 2 - 3 + 1 = m of them, as the next
                    // check requires.
                    for (uint32_t j = 3; j <= s->n_v; j++)
                        if (v.empty() || s->knots_v[j] > v.back())
                            v.push_back(s->knots_v[j]);
                    ASSERT_EQ(v.size(), (size_t)m);
                    for (int k = 0; k < m; k++)
                        EXPECT_LE(iso_dev(s, v[(size_t)k], &f[(size_t)k]), 1e-10 * size) << k;
                    nurbs_surf_free_rec(s);
                    free_family(f);
                    nurbs_curve_free(&b);
                }
            }
        }
    }
}

TEST(SkinGrid, ThroughEveryGridPoint)
{
    for (double size : SIZES) {
        tol_scope keep(size);
        SCOPED_TRACE(testing::Message() << "size " << size);
        const uint32_t        nc = 6, nr = 5;
        std::vector<nurbs_cp> grid;
        for (uint32_t r = 0; r < nr; r++)
            for (uint32_t c = 0; c < nc; c++) {
                // The spacing grows along both directions: x / size is 0, 1.1, 2.4, 3.9 and so on,
                // y / size is 0, 1.2, 2.8 and so on. Parameters spaced evenly by index would not
                // match.
                double x = size * (c + 0.1 * c * c), y = size * (r + 0.2 * r * r);
                grid.push_back(nurbs_cp{x, y, size * std::sin(x / size) * std::cos(y / size), 1});
            }
        double *U = nullptr, *V = nullptr;
        // Direction 1 gives one parameter per column and direction 2 one per row, both scaled to
        // [0, 1].
        ASSERT_EQ(grid_params(grid.data(), nc, nr, 1, 0, &U), 0);
        ASSERT_EQ(grid_params(grid.data(), nc, nr, 2, 0, &V), 0);
        EXPECT_EQ(U[0], 0.0);
        EXPECT_EQ(U[nc - 1], 1.0);
        EXPECT_EQ(V[nr - 1], 1.0);
        nurbs_surf s;
        // No parameters are passed, so the surface must choose the same U and V as the calls above
        // for the points to match.
        ASSERT_EQ(skin_grid(grid.data(), nc, nr, nullptr, nullptr, nullptr, 0, nullptr, 0, &s, 0), 0);
        EXPECT_EQ(s.u_lines, 9);
        double dev = 0;
        for (uint32_t r = 0; r < nr; r++)
            for (uint32_t c = 0; c < nc; c++)
                dev = std::max(dev, pt_dist(surf_pt(&s, U[c], V[r]), cp_pt(grid[(size_t)r * nc + c])));
        EXPECT_LE(dev, 1e-10 * size);
        /* a grid with no extent across is refused */
        EXPECT_EQ(skin_grid(grid.data(), 1, nr, nullptr, nullptr, nullptr, 0, nullptr, 0, &s, 0) == -1, true);
        efree_any(U);
        efree_any(V);
        nurbs_surf_free(&s);
    }
}

TEST(Skin, AcrossParametersAreMeanDistances)
{
    std::mt19937 rng(50);
    for (double size : SIZES) {
        nurbs_curve              b = base_curve(rng, 3, 5, size, 0);
        vec3                     d[3] = {{size, 0, 0}, {0, 2 * size, 0}, {0, 0, 0.5 * size}};
        // Each section is the one before it moved by a single vector, so every pair of points is
        // the same distance apart and the mean is that vector's length: size, 2 * size, then 0.5 *
        // size. The parameters are the running sums 0, 1, 3 and 3.5 times size, not scaled to [0,
        // 1].
        std::vector<nurbs_curve> f = {moved(&b, vec3{0, 0, 0}), moved(&b, d[0]),
                                      moved(&b, vec3{d[0].x, d[1].y, 0}),
                                      moved(&b, vec3{d[0].x, d[1].y, d[2].z})};
        std::vector<double> v = across_params(f);
        EXPECT_EQ(v[0], 0.0);
        EXPECT_NEAR(v[1], size, 1e-14 * size);
        EXPECT_NEAR(v[2], 3 * size, 1e-14 * size);
        EXPECT_NEAR(v[3], 3.5 * size, 1e-14 * size);
        free_family(f);
        nurbs_curve_free(&b);
    }
}

/* Random rational families (each curve its own knots, order and weights,
** weights from 0.2 to 4.5, whole curves weighted up or down) are skinned,
** every section on the surface and no weight zero or below, or refused for
** their weights, which no rational row through them can keep positive. */
TEST(Skin, RandomRationalFamiliesAreSkinned)
{
    std::mt19937                           rng(58);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::string                            log;
    int                                    runs = 0, dips = 0;
    for (double size : SIZES) {
        tol_scope keep(size);
        for (int fam = 0; fam < 60; fam++) {
            int                      count = 2 + fam % 4;
            std::vector<nurbs_curve> f;
            for (int k = 0; k < count; k++) {
                // Orders run from 2 to 5, with up to four points more than the order. n is at
                // least 2, which keeps the division by n - 1 below valid.
                int                 order = 2 + (int)(rng() % 4), n = order + (int)(rng() % 5);
                std::vector<double> knots((size_t)order, 0.0);
                // Each inner knot strays by at most 0.3 of the even spacing. Neighbours stay at
                // least 0.4 of it apart and inside (0, 1), so the vector remains increasing.
                for (int i = 1; i <= n - order; i++)
                    knots.push_back((i + 0.6 * (uni(rng) - 0.5)) / (n - order + 1));
                knots.insert(knots.end(), (size_t)order, 1.0);
                // This equals 4 to the power 2u - 1 for a draw u in [0, 1), a factor between 1/4
                // and 4 for the whole curve. The factor per point runs from about 0.22 to 4.48, so
                // the final weights lie between about 0.06 and 18.
                double                scale = std::exp(2.0 * (uni(rng) - 0.5) * std::log(4.0));
                std::vector<nurbs_cp> cps;
                for (int i = 0; i < n; i++) {
                    double x = i / (n - 1.0);
                    double w = scale * std::exp((uni(rng) - 0.5) * 3.0);
                    // x grows evenly from 0 to size, so the curves all run the same way. Section k
                    // stays within 0.05 * size of height 0.5 * k * size, which keeps neighbours
                    // apart and prevents repeats.
                    cps.push_back(nurbs_cp{size * x, size * (0.2 * (uni(rng) - 0.5)),
                                           size * (0.5 * k + 0.1 * (uni(rng) - 0.5)), w});
                }
                f.push_back(make_curve(order, knots, cps, 1));
            }
            // Deep copies of the input, since skin_curves rewrites f and the edges are to be
            // compared with the curves as given.
            std::vector<nurbs_curve> given;
            for (const nurbs_curve &c : f) {
                nurbs_curve g;
                nurbs_curve_copy(&g, &c);
                given.push_back(g);
            }
            runs++;
            nurbs_surf s;
            int        rc = skin_curves(f.data(), (uint32_t)count, nullptr, 0, &s, nullptr, 0, 0);
            // A refusal for the weights is an accepted result and is counted. Other failures are
            // collected in the log, so one run names every family concerned before the check at
            // the end fails. s is read and freed only after success.
            if (rc == SKIN_WEIGHTS_DIP) {
                dips++;
            } else if (rc != 0) {
                log += "size " + std::to_string(size) + " family " + std::to_string(fam) + " refused\n";
            } else {
                // Starts at HUGE_VAL so that the first weight replaces it. Positive weights
                // throughout keep the denominator of the rational surface above zero.
                double minw = HUGE_VAL;
                for (size_t k = 0; k < (size_t)s.n_u * s.n_v; k++)
                    minw = std::min(minw, s.net[k].w);
                EXPECT_GT(minw, 0) << "size " << size << " family " << fam;
                /* the first and last sections are its edges */
                double dev = std::max(iso_dev(&s, s.v_range[0], &given.front()), iso_dev(&s, s.v_range[1], &given.back()));
                EXPECT_LE(dev, 1e-3 * size) << "size " << size << " family " << fam;
                nurbs_surf_free(&s);
            }
            free_family(f);
            free_family(given);
        }
    }
    EXPECT_TRUE(log.empty()) << runs << " families\n" << log;
    std::printf("rational families: %d of %d refused for their weights\n", dips, runs);
}
