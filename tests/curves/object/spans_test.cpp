/*
** Span tables, trimmed ranges, lengths along curves and the arc-length
** table against an adaptive quadrature of the speed made apart from the
** curve object.
*/
#include <cstdio>
#include <functional>
#include <random>

#include "curves/nurbs_gen.h"
#include "env.h"

namespace {

// Uses EXPECT because ASSERT needs a function returning void. A failed open is therefore recorded,
// but the caller still gets the object back.
curve_obj mem_object(nurbs_curve *c)
{
    curve_obj o{};
    EXPECT_EQ(curve_init_from_data(&o, CURVE_MEM_NURBS, &c), 0);
    EXPECT_EQ(curve_open(&o), 0);
    return o;
}

// Asks for the count first, then reads that many parameters. The count is of boundaries, one more
// than the spans: a table 0, 0.5, 1 gives 3. With full set the whole curve's table is read, with 0
// the one cut to the current range.
std::vector<double> boundaries(curve_obj *o, int full)
{
    uint32_t m = 0;
    curve_span_count(o, full, &m);
    std::vector<double> v(m);
    for (uint32_t i = 0; i < m; i++)
        curve_span_param(o, i, full, &v[i]);
    return v;
}

/* Adaptive Simpson on a speed function, to a tolerance far below the table's. */
double simpson(const std::function<double(double)> &f, double a, double b, double fa, double fm,
               double fb, double whole, double tol, int depth)
{
    // The values at a, m and b come in from the caller, so each level costs just two new
    // evaluations, at the quarter points lm and rm.
    double m = 0.5 * (a + b), lm = 0.5 * (a + m), rm = 0.5 * (m + b);
    double flm = f(lm), frm = f(rm);
    double left = (m - a) / 6 * (fa + 4 * flm + fm), right = (b - m) / 6 * (fm + 4 * frm + fb);
    // Halving the step cuts Simpson's error about sixteenfold, so the two halves together are off
    // by about d / 15. That is why the test is against 15 * tol, and why d / 15 is added as a
    // correction. Running out of depth ends the recursion with the best value so far.
    double d = left + right - whole;
    if (depth <= 0 || std::fabs(d) <= 15 * tol)
        return left + right + d / 15;
    // Each half gets half the tolerance, so that the errors of the two still add up to no more
    // than tol.
    return simpson(f, a, m, fa, flm, fm, left, tol / 2, depth - 1) +
           simpson(f, m, b, fm, frm, fb, right, tol / 2, depth - 1);
}

// Makes the first three evaluations and the one-panel estimate that simpson refines, at most 40
// halvings deep.
double quad(const std::function<double(double)> &f, double a, double b, double tol)
{
    double fa = f(a), fb = f(b), fm = f(0.5 * (a + b));
    return simpson(f, a, b, fa, fm, fb, (b - a) / 6 * (fa + 4 * fm + fb), tol, 40);
}

}  // namespace

TEST_F(Design, SpanTablesGroupKnotsAndTrimWithoutSlivers)
{
    // A group of close knots is measured from its first member, which also gives the boundary its
    // value. In the third case 0.5 + 1.5e-10 joins 0.5, but 0.5 + 3e-10 is too far from 0.5,
    // though only 1.5e-10 from its neighbour, and opens a new group. Range ends replace a boundary
    // they nearly touch: a range to 0.5 + 1e-10 yields 0, 0.25, 0.5 + 1e-10, not an extra span
    // 1e-10 wide.
    struct {
        const char *name;
        std::vector<double> inner;      /* interior knots of a cubic on [0, 1] */
        double r0, r1;                  /* range set */
        std::vector<double> full;       /* boundaries of the whole table */
        std::vector<double> trimmed;
    } cases[] = {
        {"knots 1e-10 apart are one", {0.5, 0.5 + 1e-10}, 0, 1, {0, 0.5, 1}, {0, 0.5, 1}},
        {"knots 3e-10 apart are two", {0.5, 0.5 + 3e-10}, 0, 1, {0, 0.5, 0.5 + 3e-10, 1},
         {0, 0.5, 0.5 + 3e-10, 1}},
        {"1.5e-10 steps group from the first", {0.5, 0.5 + 1.5e-10, 0.5 + 3e-10}, 0, 1,
         {0, 0.5, 0.5 + 3e-10, 1}, {0, 0.5, 0.5 + 3e-10, 1}},
        {"a range ending just behind a boundary", {0.25, 0.5, 0.75}, 0, 0.5 + 1e-10,
         {0, 0.25, 0.5, 0.75, 1}, {0, 0.25, 0.5 + 1e-10}},
        {"a range starting just before a boundary", {0.25, 0.5, 0.75}, 0.5 - 1e-10, 1,
         {0, 0.25, 0.5, 0.75, 1}, {0.5 - 1e-10, 0.75, 1}},
        {"a range inside one span", {0.25, 0.5, 0.75}, 0.3, 0.4, {0, 0.25, 0.5, 0.75, 1},
         {0.3, 0.4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fourfold end knots clamp the cubic to [0, 1]. The number of control points must be the
        // number of knots less the order: two inner knots give 10 knots and 6 points.
        std::vector<double> k = {0, 0, 0, 0};
        k.insert(k.end(), c.inner.begin(), c.inner.end());
        k.insert(k.end(), {1, 1, 1, 1});
        std::vector<nurbs_cp> cps(k.size() - 4);
        for (size_t i = 0; i < cps.size(); i++)
            cps[i] = {(double)i, (double)(i % 2), 0, 1};
        nurbs_curve nc = make_curve(4, k, cps, 0);
        curve_obj o = mem_object(&nc);
        double r[2] = {c.r0, c.r1};
        // The range is set before either table is read; the full table must come out as if no
        // range had been set.
        ASSERT_EQ(curve_set_param_range(&o, r), 0);
        std::vector<double> f = boundaries(&o, 1), t = boundaries(&o, 0);
        ASSERT_EQ(f.size(), c.full.size());
        // Compared exactly, since a boundary has to be the knot or range end itself and not a
        // value recomputed near it.
        for (size_t i = 0; i < f.size(); i++)
            EXPECT_EQ(f[i], c.full[i]);
        ASSERT_EQ(t.size(), c.trimmed.size());
        for (size_t i = 0; i < t.size(); i++)
            EXPECT_EQ(t[i], c.trimmed[i]);
        /* the last boundary belongs to the last span, reported as beyond */
        uint32_t i = 0, m = (uint32_t)f.size();
        // The index is set even when the result is -1. For boundaries 0, 0.5, 1 the parameter 1
        // gives index 1, the last span, while 0.5 gives the same index with result 0, as a span
        // owns its start. A parameter before the curve gives index 0.
        EXPECT_EQ(curve_find_span(&o, f.back(), 1, &i), -1);
        EXPECT_EQ(i, m - 2);
        EXPECT_EQ(curve_find_span(&o, f[m - 2], 1, &i), 0);
        EXPECT_EQ(i, m - 2);
        EXPECT_EQ(curve_find_span(&o, -1.0, 1, &i), -1);
        EXPECT_EQ(i, 0u);
        // The object was opened on nc, so it is closed before the curve's memory goes.
        curve_close(&o);
        nurbs_curve_free(&nc);
    }
}

TEST_F(Design, RangesAndLengthsByKind)
{
    std::vector<spl_node_rec> nodes(4);
    // Nodes 2 apart along x with unit tangents and h equal to the gap make a straight spline of
    // even speed. Its parameter grows by 1 per segment of length 2, which is why length 3 lies at
    // 1.5.
    for (int i = 0; i < 4; i++) {
        nodes[(size_t)i].p[0] = 2.0 * i;
        nodes[(size_t)i].t[0] = 1.0;
        nodes[(size_t)i].h = 2.0;
    }
    // Lines and point lists have length itself as parameter: the line to (3, 4, 0) ends at 5, and
    // the list adds a leg of 2 to end at 7. An arc's parameter is its angle, so length 2 on radius
    // 4 lies at 0.5. Only the spline accepts a range reset.
    struct {
        const char *name;
        std::function<uint32_t()> make;
        std::vector<double> full;
        int reset;          /* curve_range_reset result */
        double L, t_at_L;   /* curve_param_at_length */
    } cases[] = {
        {"line", [] { return store_line({0, 0, 0}, {3, 4, 0}); }, {0, 5}, -1, 2.0, 2.0},
        {"point list", [] { return store_plist({{0, 0, 0}, {3, 4, 0}, {3, 4, 2}}); },
         {0, 5, 7}, -1, 6.0, 6.0},
        {"quarter arc", [] { return store_arc({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, M_PI / 2, 4.0); },
         {0, 2 * M_PI}, -1, 2.0, 0.5},
        {"spline", [&] { return store_spline(nodes); }, {0, 1, 2, 3}, 0, 3.0, 1.5},
    };
    // Each curve is stored by its make function inside the loop, so the records are written while
    // that case runs and not when the table is built.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        curve_obj o;
        open_at(&o, c.make());
        std::vector<double> f = boundaries(&o, 1);
        ASSERT_EQ(f.size(), c.full.size());
        for (size_t i = 0; i < f.size(); i++)
            EXPECT_NEAR(f[i], c.full[i], 1e-15);
        EXPECT_EQ(curve_range_reset(&o, 0), c.reset);
        double t = -1;
        ASSERT_EQ(curve_param_at_length(&o, c.L, &t), 0);
        EXPECT_NEAR(t, c.t_at_L, 1e-12);
        curve_close(&o);
    }
    /* an arc's range ends at its sweep, its table at the full turn */
    curve_obj o;
    open_at(&o, store_arc({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, M_PI / 2, 4.0));
    std::vector<double> t = boundaries(&o, 0);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_DOUBLE_EQ(t[1], M_PI / 2);
    curve_desc d{};
    curve_describe(&o, &d);
    EXPECT_EQ(d.continuity, 0u);
    EXPECT_EQ(d.degree, 2u);
    curve_close(&o);
}

/* The table's lengths converge on a quadrature of |C'| computed from the
** modules beneath the object; exact for lines, point lists and arcs. */
TEST_F(Design, ArcLengthTable)
{
    // A fixed seed gives the same sequence of numbers in each run, so a failure can be repeated.
    std::mt19937 rng(5);
    struct family {
        const char *name;
        std::function<void(curve_obj *, std::function<double(double)> *, std::vector<double> *)>
            make;
        // Because 0 serves as the mark for quadrature, a family whose true length is 0 can't be
        // listed here. The relative error below also divides by the length.
        double exact;   /* 0: by quadrature */
    };
    // Curves stay here until the loop is over, because the speed functions go on reading them. The
    // vector may move its elements as it grows, so a pointer to one holds only until the next
    // curve is added.
    std::vector<nurbs_curve> keep;
    // Sized once and never grown, so the header pointers held by the spline speed functions stay
    // valid. Three repetitions use three entries.
    std::vector<spl_header> headers(8);
    int hcount = 0;
    auto nurbs_family = [&](int rational) {
        // The flag is captured by value, since the parameter is gone by the time the returned
        // function runs.
        return [&, rational](curve_obj *o, std::function<double(double)> *speed,
                             std::vector<double> *bounds) {
            gen_opts g{4, 8, rational, 1, 0.0, 2.0};
            keep.emplace_back();
            nurbs_curve *c = &keep.back();
            gen_curve(rng, g, c);
            /* a curve that moves on: its speed stays away from zero */
            for (uint32_t i = 0; i < c->n; i++) {
                // Steps of 4 in x outweigh the small share kept of the generated coordinate.
                c->cps[i].x = 4.0 * i + 0.5 * c->cps[i].x / 10.0;
                // Maps 0.3 to 0.5 and 3.0 to 2: (3.0 - 0.3) / 2.7 * 1.5 + 0.5 = 2.
                c->cps[i].w = 0.5 + (c->cps[i].w - 0.3) / 2.7 * 1.5;  /* weights 0.5 to 2 */
            }
            open_at(o, store_nurbs(c));
            // The speed function takes this copy and not the pointer c, which a later growth of
            // keep could leave dangling.
            nurbs_curve cc = *c;
            *speed = [cc](double t) {
                // Holds the point and the first derivative; the length of the second entry is the
                // speed.
                vec3 d[2];
                nurbs_curve_eval(&cc, t, 1, d);
                return vlen(d[1]);
            };
            *bounds = boundaries(o, 0);
        };
    };
    std::vector<family> fams = {
        {"cubic", nurbs_family(0), 0},
        {"rational cubic", nurbs_family(1), 0},
        {"spline",
         [&](curve_obj *o, std::function<double(double)> *speed, std::vector<double> *bounds) {
             std::uniform_real_distribution<double> u(-5, 5), hs(0.5, 3);
             std::vector<spl_node_rec> nodes(6);
             for (size_t k = 0; k < nodes.size(); k++) {
                 spl_node_rec &nd = nodes[k];
                 for (int i = 0; i < 3; i++)
                     nd.p[i] = u(rng), nd.t[i] = 0.3 * u(rng);
                 // These two lines must follow the random fill, which would overwrite them. Fixed
                 // steps in x and a tangent with x of 1 keep the curve moving forward.
                 nd.p[0] = 6.0 * (double)k;
                 nd.t[0] = 1.0;
                 nd.h = hs(rng) + 4.0;
             }
             uint32_t off = store_spline(nodes);
             open_at(o, off);
             spl_header *h = &headers[(size_t)hcount++];
             spl_get_header(h, off);
             *speed = [h](double t) {
                 // The last parameter has no segment of its own and is held to the last one. With
                 // 6 nodes, t = 5 becomes segment 4 at local position 1.
                 int32_t seg = std::min((int32_t)std::floor(t), (int32_t)h->n - 2);
                 spl_pos p{t, t - seg, seg};
                 vec3 d;
                 spl_seg_deriv1(&d, h, &p);
                 return vlen(d);
             };
             *bounds = boundaries(o, 0);
         },
         0},
        {"line", [](curve_obj *o, auto *, auto *) { open_at(o, store_line({1, 1, 1}, {4, 5, 1})); },
         5.0},
        {"point list",
         [](curve_obj *o, auto *, auto *) {
             // Legs of 5, 0 and 13 add up to 18; the repeated point puts a zero-length leg into
             // the table.
             open_at(o, store_plist({{0, 0, 0}, {0, 3, 4}, {0, 3, 4}, {12, 3, 9}}));
         },
         18.0},
        {"arc",
         [](curve_obj *o, auto *, auto *) {
             open_at(o, store_arc({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2.2, 7.0));
         },
         7.0 * 2.2},
        {"circle",
         [](curve_obj *o, auto *, auto *) {
             open_at(o, store_arc({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2 * M_PI, 3.0));
         },
         6.0 * M_PI},
    };
    for (int rep = 0; rep < 3; rep++) {
        // Families with a known length use no random numbers, so one pass over them is enough.
        for (const family &fm : fams) {
            if (rep > 0 && fm.exact != 0)
                continue;
            SCOPED_TRACE(fm.name);
            curve_obj o;
            std::function<double(double)> speed;
            std::vector<double> bounds;
            fm.make(&o, &speed, &bounds);
            double ref = fm.exact;
            if (ref == 0) {
                // Integrates span by span, because derivatives of the speed may jump at a boundary
                // and slow the quadrature down there.
                for (size_t i = 0; i + 1 < bounds.size(); i++)
                    ref += quad(speed, bounds[i], bounds[i + 1], 1e-14);
            }
            double err[3];
            const uint32_t per[3] = {1, 3, 16};
            for (int k = 0; k < 3; k++) {
                double total = 0;
                ASSERT_EQ(curve_arclen_build(&o, per[k], &total), 0);
                // A second build is refused while a table exists. It must also leave total alone,
                // because the error below is taken from it.
                EXPECT_EQ(curve_arclen_build(&o, per[k], &total), -1);
                err[k] = std::fabs(total - ref) / ref;
                if (fm.exact != 0) {
                    EXPECT_LT(std::fabs(total - ref), 1e-12 * std::max(1.0, ref));
                }
                // Only the finest table is held to a fixed bound on each family; for the curves
                // measured by quadrature the coarser errors are just printed.
                if (k == 2) {
                    EXPECT_LT(err[k], 1e-9);
                    /* the two lookups invert each other */
                    double r[2];
                    curve_param_range(&o, r);
                    double t;
                    EXPECT_EQ(curve_param_at_arclen(&o, 0.0, &t), 0);
                    EXPECT_NEAR(t, r[0], 1e-12);
                    EXPECT_EQ(curve_param_at_arclen(&o, total, &t), 0);
                    EXPECT_NEAR(t, r[1], 1e-9);
                    for (int i = 0; i <= 20; i++) {
                        // The offset of 0.3 keeps the samples inside the range and off its ends,
                        // from 0.3 / 21 to 20.3 / 21 of the way.
                        double tt = r[0] + (r[1] - r[0]) * (i + 0.3) / 21.0, s, back;
                        ASSERT_EQ(curve_arclen_at(&o, tt, &s), 0);
                        ASSERT_EQ(curve_param_at_arclen(&o, s, &back), 0);
                        EXPECT_NEAR(back, tt, 1e-9);
                    }
                }
                // Dropping the table makes room for the next build and turns lookups into
                // failures, as the next check shows.
                curve_arclen_free(&o);
                double s;
                EXPECT_EQ(curve_arclen_at(&o, 0.0, &s), -1);
            }
            if (fm.exact == 0)
                std::printf("arc length %-14s relative error: 1 sample %.2e, 3 samples %.2e, "
                            "16 samples %.2e\n",
                            fm.name, err[0], err[1], err[2]);
            curve_close(&o);
        }
    }
    for (nurbs_curve &c : keep)
        nurbs_curve_free(&c);
}

/* A zero-length run of samples is skipped by the inverse lookup. */
TEST_F(Design, ArcLengthSkipsZeroLengthSamples)
{
    curve_obj o;
    open_at(&o, store_plist({{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 3, 0}}));
    double total;
    // The legs are 2, 0, 0 and 3, so the total is 5 and two samples add nothing.
    ASSERT_EQ(curve_arclen_build(&o, 1, &total), 0);
    EXPECT_NEAR(total, 5.0, 1e-12);
    double t;
    // Length 2.5 lies 0.5 into the last leg, beyond the empty ones.
    ASSERT_EQ(curve_param_at_arclen(&o, 2.5, &t), 0);
    EXPECT_NEAR(t, 2.5, 1e-12);
    // Length 2 falls exactly on the three coinciding points, where interpolating within a
    // zero-length sample would divide by zero.
    ASSERT_EQ(curve_param_at_arclen(&o, 2.0, &t), 0);
    EXPECT_NEAR(t, 2.0, 1e-12);
    curve_close(&o);
}
