/*
** surf_rem_test.cpp -- knot removal on NURBS surfaces: surfaces with
** inserted knots get their nets back, disturbed copies move no sampled
** point past the bound, a knot one row needs stays in all rows, Esc leaves
** the surface in plain form and its own orientation, the progress report
** counts the knots; and the conversions leave the pool as it was.
*/
#include "env.h"

#include "curves/curve.h"
#include "curves/knot_rem.h"
#include "curves/n_knots.h"
#include "curves/n_map.h"
#include "curves/n_range.h"
#include "curves/n_surf_rem.h"
#include "curves/n_surfdir.h"

namespace {

/* A random surface of orders 4 x 3 with simple knots on [0, size]^2. */
nurbs_surf base_surf(std::mt19937 &rng, double size, int rational)
{
    nurbs_surf s;
    range_case r{"", 0.0, size};
    gen_surf_sized(rng, 4, 8, 3, 6, rational, r, r, size, &s);
    return s;
}

/* The knots inserted: u gets a new value twice and an existing interior
** knot twice more (multiplicity 3), v a new value twice and an existing
** knot once more. */
void insert_knots(nurbs_surf *s)
{
    double U = s->knots_u[s->n_u] - s->knots_u[0], V = s->knots_v[s->n_v] - s->knots_v[0];
    double ku = s->knots_u[5], kv = s->knots_v[4];
    double nu = s->knots_u[0] + 0.123 * U, nv = s->knots_v[0] + 0.777 * V;
    std::vector<double> xu = {nu, nu, ku, ku}, xv = {kv, nv, nv};
    std::sort(xu.begin(), xu.end());
    std::sort(xv.begin(), xv.end());
    ASSERT_EQ(nurbs_surf_refine_dir(xu.data(), (int)xu.size(), s, 0), 0);
    ASSERT_EQ(nurbs_surf_refine_dir(xv.data(), (int)xv.size(), s, 1), 0);
}

/* Neighbouring knots, each twice, in both directions: removals there add
** up, each within the bound alone. */
void insert_cluster(nurbs_surf *s)
{
    for (int dir = 0; dir < 2; dir++) {
        const double *k = dir ? s->knots_v : s->knots_u;
        uint32_t      n = dir ? s->n_v : s->n_u;
        double        lo = k[0], L = k[n] - k[0];
        std::vector<double> xs;
        for (double f : {0.40, 0.42, 0.44, 0.46})
            xs.insert(xs.end(), 2, lo + f * L);
        ASSERT_EQ(nurbs_surf_refine_dir(xs.data(), (int)xs.size(), s, dir), 0);
    }
}

double net_size(const nurbs_surf *s)
{
    return std::max(1e-300, surf_size(s));
}

double rem_bound(const nurbs_surf *s)
{
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (uint32_t i = 0; i < s->n_u * s->n_v; i++) {
        const double p[3] = {s->net[i].x, s->net[i].y, s->net[i].z};
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    double d = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                         (hi[2] - lo[2]) * (hi[2] - lo[2]));
    return KNOT_REM_TOL * std::min(1.0, d);
}

double whole_dev(const nurbs_surf *a, const nurbs_surf *b, int n)
{
    return surf_dev_over(a, b, a->u_range[0], a->u_range[1], a->v_range[0], a->v_range[1], n);
}

TEST_F(Design, InsertedKnotsComeOutAgain)
{
    std::mt19937 rng(46141);
    for (double size : SIZES)
        for (int rational = 0; rational < 2; rational++) {
            SCOPED_TRACE(testing::Message() << "size " << size << " rational " << rational);
            nurbs_surf a = base_surf(rng, size, rational), b;
            nurbs_surf_copy(&b, &a);
            insert_knots(&b);
            ASSERT_EQ(b.n_u, a.n_u + 4);
            ASSERT_EQ(b.n_v, a.n_v + 3);
            ASSERT_EQ(nurbs_surf_remove_knots(&b), 0);
            ASSERT_EQ(b.n_u, a.n_u);
            ASSERT_EQ(b.n_v, a.n_v);
            EXPECT_EQ(b.order_u, a.order_u);
            EXPECT_EQ(b.state & NURBS_HOMOGENEOUS, 0);
            for (uint32_t i = 0; i < a.n_u + a.order_u; i++)
                EXPECT_NEAR(b.knots_u[i], a.knots_u[i], 1e-12 * size);
            for (uint32_t i = 0; i < a.n_v + a.order_v; i++)
                EXPECT_NEAR(b.knots_v[i], a.knots_v[i], 1e-12 * size);
            double err = 0, werr = 0;
            for (uint32_t i = 0; i < a.n_u * a.n_v; i++) {
                err  = std::max(err, nurbs_pt_dist(&a.net[i], &b.net[i]));
                werr = std::max(werr, std::fabs(a.net[i].w - b.net[i].w));
            }
            EXPECT_LE(err, 1e-12 * net_size(&a));
            EXPECT_LE(werr, 1e-12);
            nurbs_surf_free(&a);
            nurbs_surf_free(&b);
        }
}

/* The single-knot call: max_count limits, 0 takes the multiplicity, and
** the v direction leaves u and v where they were. */
TEST_F(Design, SingleKnotRemovedInEitherDirection)
{
    std::mt19937 rng(3);
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_surf a = base_surf(rng, size, 1), b;
        nurbs_surf_copy(&b, &a);
        insert_knots(&b);
        double   ku = a.knots_u[5], nv = a.knots_v[0] + 0.777 * (a.knots_v[a.n_v] - a.knots_v[0]);
        uint32_t removed = 9, nu0 = b.n_u, nv0 = b.n_v;
        ASSERT_EQ(nurbs_surf_remove_knot(&b, ku, 0, 1, &removed), 0);
        EXPECT_EQ(removed, 1u);
        EXPECT_EQ(b.n_u, nu0 - 1);
        ASSERT_EQ(nurbs_surf_remove_knot(&b, nv, 1, 0, &removed), 0);
        EXPECT_EQ(removed, 2u);
        EXPECT_EQ(b.n_v, nv0 - 2);
        EXPECT_EQ(b.n_u, nu0 - 1);
        EXPECT_EQ(b.order_u, 4u);
        EXPECT_EQ(b.order_v, 3u);
        EXPECT_LE(whole_dev(&a, &b, 30), 1e-12 * size);
        /* a value that is no knot: nothing */
        ASSERT_EQ(nurbs_surf_remove_knot(&b, a.knots_u[0] + 0.5001 * size, 0, 0, &removed), 0);
        EXPECT_EQ(removed, 0u);
        nurbs_surf_free(&a);
        nurbs_surf_free(&b);
    }
}

/* Points near the inserted knots disturbed by fractions of the bound up
** to ten times it: whatever is removed, no sampled point of the surface
** moves further than the bound. */
TEST_F(Design, DisturbedCopiesStayWithinTheBound)
{
    std::mt19937 rng(99);
    const double FRACTIONS[] = {0.05, 0.5, 0.9, 2.0, 10.0};
    int          removed_total = 0, kept_total = 0;
    for (double size : SIZES)
        for (int rational = 0; rational < 2; rational++)
            for (double f : FRACTIONS) {
                SCOPED_TRACE(testing::Message() << "size " << size << " rational " << rational
                                                << " fraction " << f);
                nurbs_surf a = base_surf(rng, size, rational), b, before;
                nurbs_surf_copy(&b, &a);
                insert_knots(&b);
                insert_cluster(&b);
                double bound = rem_bound(&b);
                std::uniform_real_distribution<double> e(-1.0, 1.0);
                for (uint32_t i = 0; i < b.n_u * b.n_v; i++) {
                    b.net[i].x += f * bound * e(rng);
                    b.net[i].y += f * bound * e(rng);
                    b.net[i].z += f * bound * e(rng);
                }
                nurbs_surf_copy(&before, &b);
                uint32_t n0 = b.n_u + b.n_v;
                ASSERT_EQ(nurbs_surf_remove_knots(&b), 0);
                removed_total += (int)(n0 - b.n_u - b.n_v);
                kept_total += (int)(b.n_u + b.n_v - a.n_u - a.n_v);
                EXPECT_LE(whole_dev(&before, &b, 90), bound * (1 + 1e-9));
                nurbs_surf_free(&a);
                nurbs_surf_free(&b);
                nurbs_surf_free(&before);
            }
    /* small disturbances let knots go, large ones keep some */
    EXPECT_GT(removed_total, 0);
    EXPECT_GT(kept_total, 0);
}

/* One row bends at the new knot: the knot stays, in every row, though all
** other rows would let it go. */
TEST_F(Design, KnotOneRowNeedsStaysInAll)
{
    std::mt19937 rng(11);
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        nurbs_surf a = base_surf(rng, size, 0), b;
        nurbs_surf_copy(&b, &a);
        double t = a.knots_u[0] + 0.5 * (a.knots_u[a.n_u] - a.knots_u[0]);
        double xs[2] = {t, t};
        ASSERT_EQ(nurbs_surf_refine_dir(xs, 2, &b, 0), 0);
        int span = nurbs_find_span((int)b.n_u - 1, 3, t, b.knots_u);
        /* a point of row 2 whose support holds the knot */
        b.net[2 * b.n_u + span - 2].z += 0.2 * size;
        nurbs_surf before;
        nurbs_surf_copy(&before, &b);
        ASSERT_EQ(nurbs_surf_remove_knots_dir(&b, 0), 0);
        EXPECT_EQ(b.n_u, a.n_u + 2);
        EXPECT_EQ(memcmp(b.knots_u, before.knots_u, (b.n_u + 4) * sizeof(double)), 0);
        EXPECT_EQ(whole_dev(&before, &b, 30), 0.0);
        nurbs_surf_free(&a);
        nurbs_surf_free(&b);
        nurbs_surf_free(&before);
    }
}

std::vector<double> progress_seen;
void                record_progress(double percent, void *arg)
{
    EXPECT_EQ(arg, (void *)&progress_seen);
    progress_seen.push_back(percent);
}

TEST_F(Design, ProgressCountsTheKnots)
{
    std::mt19937 rng(4);
    nurbs_surf   s, ref;
    range_case   r{"", 0.0, 1.0};
    gen_surf_sized(rng, 4, 9, 3, 5, 0, r, r, 1.0, &s);
    nurbs_surf_copy(&ref, &s);
    /* four interior knots doubled: a list of four */
    std::vector<double> xs(s.knots_u + 4, s.knots_u + 8);
    ASSERT_EQ(nurbs_surf_refine_dir(xs.data(), 4, &s, 0), 0);
    knot_list list{};
    list.min_mult = 1;
    ASSERT_EQ(knot_list_of_surf(&s, &list, 0), 0);
    ASSERT_EQ(list.count, 4u);
    progress_seen.clear();
    ASSERT_EQ(nurbs_surf_remove_knot_list(&s, 0, &list, record_progress, &progress_seen), 0);
    EXPECT_EQ(progress_seen, (std::vector<double>{0, 25, 50, 75}));
    EXPECT_EQ(s.n_u, ref.n_u);
    knot_list_free(&list);
    nurbs_surf_free(&s);
    nurbs_surf_free(&ref);
}

/* Esc before the first knot and after the first: -1, the surface in plain
** form and its own orientation, whole, within the bound of what it was. */
TEST_F(Design, EscLeavesThePlainSurfaceInItsOrientation)
{
    std::mt19937 rng(15);
    for (double size : SIZES)
        for (int polls = 0; polls < 2; polls++) {
            SCOPED_TRACE(testing::Message() << "size " << size << " polls " << polls);
            nurbs_surf a = base_surf(rng, size, 1), b, before;
            nurbs_surf_copy(&b, &a);
            insert_knots(&b);
            nurbs_surf_copy(&before, &b);
            knot_list list{};
            list.min_mult = 1;
            ASSERT_EQ(knot_list_of_surf(&b, &list, 1), 0);
            ASSERT_EQ(list.count, 2u);
            esc_after(polls);
            EXPECT_EQ(nurbs_surf_remove_knot_list(&b, 1, &list, nullptr, nullptr), -1);
            qreset();
            EXPECT_EQ(b.state & NURBS_HOMOGENEOUS, 0);
            EXPECT_EQ(b.order_u, before.order_u);
            EXPECT_EQ(b.order_v, before.order_v);
            EXPECT_EQ(b.n_u, before.n_u);
            /* the first listed knot went before Esc when it was polled once */
            EXPECT_EQ(b.n_v, before.n_v - (polls ? list.mults[0] - (polls ? 1u : 0u) : 0u));
            EXPECT_EQ(b.u_range[1], before.u_range[1]);
            for (uint32_t i = 0; i < b.n_u * b.n_v; i++)
                EXPECT_GT(b.net[i].w, 0.0);
            EXPECT_LE(whole_dev(&before, &b, 30), 1e-12 * size);
            knot_list_free(&list);
            nurbs_surf_free(&a);
            nurbs_surf_free(&b);
            nurbs_surf_free(&before);
        }
}

/* Two new knots side by side, each put in after the polygon near the one
** before was lifted by delta (a fraction of the bound): both go while the
** lifts are small, then one; the two removals together stay within it. */
nurbs_surf lifted_pair(double size, double delta_frac, double *bound_out)
{
    std::vector<double> U = {0, 0, 0, 0, 0.3, 0.7, 1, 1, 1, 1};
    for (double &u : U)
        u *= size;
    std::vector<nurbs_cp> row;
    for (int i = 0; i < 6; i++)
        row.push_back({size * i, size * std::sin(1.1 * i), 0, 1});
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 6, 3, 4, 2);
    s.order_u = 4;
    s.order_v = 2;
    s.n_u = 6;
    s.n_v = 3;
    memcpy(s.knots_u, U.data(), U.size() * sizeof(double));
    const double V[] = {0, 0, 0.5 * size, size, size};
    memcpy(s.knots_v, V, sizeof V);
    for (uint32_t j = 0; j < 3; j++)
        for (uint32_t i = 0; i < 6; i++) {
            s.net[j * 6 + i] = row[i];
            s.net[j * 6 + i].z = 0.5 * size * j;
        }
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = s.v_range[1] = size;
    double bound = rem_bound(&s);
    *bound_out   = bound;
    for (double f : {0.45, 0.52}) {
        double x[1] = {f * size};
        EXPECT_EQ(nurbs_surf_refine_dir(x, 1, &s, 0), 0);
        int span = nurbs_find_span((int)s.n_u - 1, 3, x[0], s.knots_u);
        for (uint32_t j = 0; j < s.n_v; j++)
            s.net[j * s.n_u + span - 1].y += delta_frac * bound;
    }
    return s;
}

TEST_F(Design, NeighbouringRemovalsAddUpNoFurther)
{
    for (double size : SIZES)
        for (double d : {0.3, 0.6, 0.7, 1.3}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " delta " << d);
            double     bound;
            nurbs_surf s = lifted_pair(size, d, &bound), before;
            nurbs_surf_copy(&before, &s);
            knot_list list{};
            list.min_mult = 0;
            ASSERT_EQ(knot_list_of_surf(&s, &list, 0), 0);
            ASSERT_EQ(nurbs_surf_remove_knot_list(&s, 0, &list, nullptr, nullptr), 0);
            EXPECT_EQ(before.n_u - s.n_u, d < 0.65 ? 2u : 1u);
            EXPECT_LE(whole_dev(&before, &s, 90), bound * (1 + 1e-9));
            knot_list_free(&list);
            nurbs_surf_free(&s);
            nurbs_surf_free(&before);
        }
}

/* Every operation on copies, the copies freed: the pool as it was, also
** where an extension is refused and where Esc stops the removal. */
TEST_F(Design, OperationsLeaveThePoolAsItWas)
{
    std::mt19937 rng(8);
    nurbs_surf   a = base_surf(rng, 1.0, 1);
    nurbs_curve  c = make_curve(3, {0, 0, 0, 1, 1, 1},
                                {{0, 0, 0, 1}, {1, 1, 0, 0.6}, {2, 0, 0, 0.2}}, 1);
    long before = pool_blocks_in_use();
    {
        nurbs_surf b;
        nurbs_surf_copy(&b, &a);
        insert_knots(&b);
        ASSERT_EQ(nurbs_surf_remove_knots(&b), 0);
        knot_list list{};
        list.min_mult = 1;
        insert_knots(&b);
        ASSERT_EQ(knot_list_of_surf(&b, &list, 1), 0);
        esc_after(1);
        EXPECT_EQ(nurbs_surf_remove_knot_list(&b, 1, &list, nullptr, nullptr), -1);
        qreset();
        knot_list_free(&list);
        uint32_t removed;
        ASSERT_EQ(nurbs_surf_remove_knot(&b, b.knots_u[5], 0, 0, &removed), 0);
        nurbs_surf_free(&b);
    }
    {
        nurbs_curve shown, b;
        nurbs_curve_copy(&shown, &c);
        shown.t0 = -0.5;
        shown.t1 = 1.5;            /* refused at the end: the weights reach 0 */
        curve_obj    obj;
        nurbs_curve *mem = &shown;
        ASSERT_EQ(curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem), 0);
        nurbs_curve_copy(&b, &c);
        ASSERT_EQ(nurbs_curve_fit_range(&obj, &b, 1), 0);
        shown.t0 = 0.2;
        shown.t1 = 0.7;
        ASSERT_EQ(nurbs_curve_fit_range(&obj, &b, 1), 0);
        ASSERT_EQ(nurbs_curve_to_bezier(&b), 0);
        nurbs_curve_free(&b);
        nurbs_curve_free(&shown);
    }
    EXPECT_EQ(pool_blocks_in_use(), before);
    nurbs_surf_free(&a);
    nurbs_curve_free(&c);
}

}  // namespace
