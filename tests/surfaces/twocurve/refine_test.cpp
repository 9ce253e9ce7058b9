/*
** The refinement of the handle blend: the cross direction follows the
** neighbours within the angle at every station of the walk, both boundary
** pairs take the same knots and keep their shapes, each handle stays on
** its neighbour line, a zero tolerance stops at the knot bound with a
** message, and Esc at any poll stores nothing and changes nothing.
*/
#include <cstdio>
#include <random>

#include "construct/curve_cmds/store_view.h"
#include "surfaces/twocurve.h"
#include "curves/n_edge.h"
#include "surfaces/twocurve/fix.h"

namespace {

// Ten knots for six points of order 4. stations() repeats the interior knots 0.3 and 0.6, so the
// two must change together.
const std::vector<double> K6 = {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1};

/* A wavy edge whose neighbour row turns and changes its spacing from
** point to point, the strip on side -1 or +1 of the edge. */
nurbs_curve_pair turning(std::mt19937 &rng, double size, double y0, double side, int n = 6)
{
    // The turn stays within 1 radian, whose cosine is about 0.54, so the row never crosses to the
    // other side of its edge. The spacing varies up to tenfold between neighbours.
    std::uniform_real_distribution<double> jit(-0.2, 0.2), ang(-1.0, 1.0), sp(0.15, 1.5);
    std::vector<nurbs_cp> e, r;
    std::vector<double>   K = K6;
    if (n != 6) {   /* uniform interior knots */
        // n - 4 interior knots between four zeros and four ones give n + 4 in all. For n = 40 they
        // are 1/37 to 36/37.
        K.assign(4, 0.0);
        for (int i = 1; i <= n - 4; i++)
            K.push_back((double)i / (n - 3));
        K.insert(K.end(), 4, 1.0);
    }
    for (int i = 0; i < n; i++) {
        nurbs_cp p{size * i, size * (y0 + jit(rng)), size * jit(rng), 1};
        double   a = ang(rng), s = sp(rng) * size;
        e.push_back(p);
        // The neighbour is turned about the x direction at distance s from its edge point: x
        // stays, and side sets the sign of the y offset.
        r.push_back({p.x, p.y + side * s * std::cos(a), p.z + s * std::sin(a), 1});
    }
    return mk_pair(4, K, e, r);
}

vec3 sub(const vec3 &a, const vec3 &b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// The absolute value compares lines, not directions, so a handle and a neighbour row on opposite
// sides of the edge still give angle 0. The cap at 1 keeps rounding from handing acos a value
// outside its domain. Neither vector may be zero.
double line_angle(const vec3 &a, const vec3 &b)
{
    double c = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z) /
               (std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z) * std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z));
    return std::acos(std::min(1.0, c));
}

/* The stations of the walk on [0, 1] over the knots 0, 0.3, 0.6, 1. */
std::vector<double> stations()
{
    std::vector<double> t;
    const double        k[4] = {0, 0.3, 0.6, 1};
    for (int j = 0; j < 3; j++)
        for (double c = k[j]; c < k[j + 1];) {
            // Steps of 0.02 start afresh at each knot, and the last is cut to land exactly on the
            // next knot, which also ends the inner loop. The parameter 0 itself is not in the
            // list.
            c = std::min(c + 0.02, k[j + 1]);
            t.push_back(c);
        }
    return t;
}

// Filled by build. s holds a surface only when build returned 0, and the caller frees s and both
// pairs.
struct built {
    nurbs_curve_pair in[2];   /* the boundaries as given */
    nurbs_surf       s;       /* the stored blend, read back */
};

/* The two boundaries blended with the handle method at the angle. */
int build(std::mt19937 &rng, double size, const char *angle_deg, built *b, int n = 6)
{
    // The design must be fresh each time, because read_stored returns -1 unless exactly one
    // surface is stored.
    fresh_design();
    // The edges lie near y = 0 and y = 3 * size with their rows on the outer sides. The list is
    // evaluated left to right, so a seed always gives the same two pairs.
    nurbs_curve_pair pairs[2] = {turning(rng, size, 0, -1, n), turning(rng, size, 3, 1, n)};
    // Copied before the call because the blend uses up the pairs it is given; the Esc test below
    // finds their points gone afterwards.
    nurbs_curve_pair_copy(&b->in[0], &pairs[0]);
    nurbs_curve_pair_copy(&b->in[1], &pairs[1]);
    surf2c_params p{0, SURF2C_HANDLE, 100, 100, std::atof(angle_deg)};
    int rc = surf2c_from_pairs_ex(0, pairs, &p);
    if (rc == 0)
        rc = read_stored(&b->s);
    return rc;
}

/* Copies of the pairs kept and blended (trial), the trial blend s and its
** edge pairs 12 and 13, as the build hands them to the refinement. */
int trial_blend(const nurbs_curve_pair *pairs, const surf2c_params *p, nurbs_curve_pair *keep,
                nurbs_curve_pair *trial, nurbs_surf *s, nurbs_curve_pair *edges)
{
    // The blend works on trial, so pairs can still go to the refinement as they came and keep
    // serves for comparison. The caller frees all of them.
    for (int k = 0; k < 2; k++) {
        nurbs_curve_pair_copy(&keep[k], &pairs[k]);
        nurbs_curve_pair_copy(&trial[k], &pairs[k]);
    }
    nurbs_surf_init(s);
    if (surf2c_net(trial, s, p) != 0)
        return -1;
    // The results are joined by or, so 0 means that both edge pairs were made.
    return nurbs_surf_edge_pair_cols(12, &edges[0], s) | nurbs_surf_edge_pair_cols(13, &edges[1], s);
}

}  // namespace

class Refine : public Design {};

TEST_F(Refine, CrossDirectionFollowsTheNeighboursWithinTheAngle)
{
    std::mt19937 rng(17);
    for (double size : SCALES)
        for (double deg : {2.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " angle " << deg);
            built b;
            char  a[16];
            std::snprintf(a, sizeof a, "%g", deg);
            ASSERT_EQ(build(rng, size, a, &b), 0);
            EXPECT_GT(b.s.n_u, 6u);   /* knots went in */
            // The stored net is u fastest with four rows: 0 and 3 are the boundaries, 1 and 2 the
            // handles beside them.
            nurbs_curve row0 = row_curve(&b.s, 0), row1 = row_curve(&b.s, 1);
            nurbs_curve row2 = row_curve(&b.s, 2), row3 = row_curve(&b.s, 3);
            nurbs_curve E[2], R[2];
            pair_curves(&b.in[0], &E[0], &R[0]);
            pair_curves(&b.in[1], &E[1], &R[1]);
            double alpha = deg * M_PI / 180, at_stations = 0, dense[2] = {0, 0}, moved = 0;
            for (int side = 0; side < 2; side++) {
                const nurbs_curve &edge = side ? row3 : row0, &handle = side ? row2 : row1;
                auto angle_at = [&](double t) {
                    // At one parameter t this compares edge to handle on the blend with edge to
                    // neighbour row on the boundary as it was before knots went in.
                    return line_angle(sub(cpt(&handle, t), cpt(&edge, t)), sub(cpt(&R[side], t), cpt(&E[side], t)));
                };
                for (double t : stations())
                    at_stations = std::max(at_stations, angle_at(t));
                // The angle is promised only at the stations. The dense samples also look between
                // them, and their maximum is printed, not tested.
                for (int k = 0; k <= 1000; k++)
                    dense[side] = std::max(dense[side], angle_at(k / 1000.0));
                /* the boundary is where it was */
                for (int k = 0; k <= 100; k++)
                    moved = std::max(moved, dist(cpt(&edge, k / 100.0), cpt(&E[side], k / 100.0)));
            }
            EXPECT_LE(at_stations, alpha * (1 + 1e-9));
            EXPECT_LE(moved, 1e-12 * size);
            std::printf("angle %g deg, size %g: %u columns; largest over 1000 stations %.4g / %.4g deg\n", deg,
                        size, b.s.n_u, dense[0] / M_PI * 180, dense[1] / M_PI * 180);
            for (nurbs_curve *c : {&row0, &row1, &row2, &row3, &E[0], &E[1], &R[0], &R[1]})
                nurbs_curve_free(c);
            nurbs_surf_free(&b.s);
            nurbs_curve_pair_free(&b.in[0]);
            nurbs_curve_pair_free(&b.in[1]);
        }
}

TEST_F(Refine, BothPairsTakeTheSameKnotsAndKeepTheirShapes)
{
    std::mt19937 rng(23);
    for (double size : SCALES) {
        SCOPED_TRACE(size);
        nurbs_curve_pair pairs[2] = {turning(rng, size, 0, -1), turning(rng, size, 3, 1)};
        nurbs_curve_pair keep[2], trial[2], edges[2];
        surf2c_params    p{0, SURF2C_HANDLE, 100, 100, 1.0};
        nurbs_surf       s;
        ASSERT_EQ(trial_blend(pairs, &p, keep, trial, &s, edges), 0);
        // The refinement inserts knots into both pairs in place, guided by the trial blend's edge
        // pairs.
        ASSERT_EQ(surf2c_refine(pairs, edges, &p), 0);
        ASSERT_GT(pairs[0].n, keep[0].n);
        ASSERT_EQ(pairs[0].n, pairs[1].n);
        // Order 4 makes n + 4 knots. They must agree bit for bit, not just within a tolerance, as
        // both sides share one u direction.
        EXPECT_EQ(std::memcmp(pairs[0].knots, pairs[1].knots, (pairs[0].n + 4) * sizeof(double)), 0);
        /* inserted knots come in pairs */
        EXPECT_EQ((pairs[0].n - keep[0].n) % 2, 0u);
        // Knot insertion must not alter a curve, so edge and neighbour row are compared with the
        // kept copies at 201 equal shares.
        double moved = 0;
        for (int k = 0; k < 2; k++) {
            nurbs_curve a, b, c, d;
            pair_curves(&pairs[k], &a, &b);
            pair_curves(&keep[k], &c, &d);
            for (int i = 0; i <= 200; i++)
                moved = std::max({moved, dist(cpt_at(&a, i / 200.0), cpt_at(&c, i / 200.0)),
                                  dist(cpt_at(&b, i / 200.0), cpt_at(&d, i / 200.0))});
            for (nurbs_curve *q : {&a, &b, &c, &d})
                nurbs_curve_free(q);
        }
        EXPECT_LE(moved, 1e-12 * size);
        /* the rebuilt blend's handles lie on the refined neighbour lines */
        nurbs_surf s2;
        nurbs_surf_init(&s2);
        nurbs_curve_pair again[2];
        // The net is built from copies, because the refined pairs are needed unchanged for the
        // line check below.
        nurbs_curve_pair_copy(&again[0], &pairs[0]);
        nurbs_curve_pair_copy(&again[1], &pairs[1]);
        ASSERT_EQ(surf2c_net(again, &s2, &p), 0);
        double off = 0;
        for (uint32_t i = 0; i < s2.n_u; i++)
            for (int k = 0; k < 2; k++) {
                // The net is v fastest here, four points per column: slot 1 is the handle of pair
                // 0 and slot 2 that of pair 1.
                vec3 P = xyz(pairs[k].cps[i]), Q = xyz(pairs[k].cps2[i]), H = xyz(s2.net[(size_t)i * 4 + (k ? 2 : 1)]);
                vec3 a = sub(H, P), d = sub(P, Q);
                vec3 c{a.y * d.z - a.z * d.y, a.z * d.x - a.x * d.z, a.x * d.y - a.y * d.x};
                // The length of the cross product over both lengths is the sine of the angle
                // between P to H and Q to P. It is 0 when H lies on the line through P and Q.
                off = std::max(off, std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) /
                                        (std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z) * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)));
            }
        EXPECT_LE(off, 1e-10);
        nurbs_surf_free(&s);
        nurbs_surf_free(&s2);
        for (nurbs_curve_pair *q : {&pairs[0], &pairs[1], &keep[0], &keep[1], &trial[0], &trial[1], &edges[0],
                                    &edges[1], &again[0], &again[1]})
            nurbs_curve_pair_free(q);
    }
}

TEST_F(Refine, ZeroToleranceStopsAtTheKnotBoundAndStillStores)
{
    std::mt19937 rng(29);
    for (double size : SCALES) {
        SCOPED_TRACE(size);
        built b;
        // Angle 0 cannot be met, so the refinement runs until the bound stops it. build must still
        // return 0: reaching the bound is reported in the log but does not prevent the store.
        ASSERT_EQ(build(rng, size, "0", &b, 40), 0);
        EXPECT_GE(log_count("error 3443"), 1);
        /* each side stops within one double knot of the bound */
        EXPECT_GT(b.s.n_u, 40u + SURF2C_REFINE_MAX_KNOTS);
        EXPECT_LE(b.s.n_u, 40u + 2u * SURF2C_REFINE_MAX_KNOTS + 2u);
        nurbs_surf_free(&b.s);
        nurbs_curve_pair_free(&b.in[0]);
        nurbs_curve_pair_free(&b.in[1]);
    }
}

TEST_F(Refine, EscAtEveryPollStoresNothingAndChangesNothing)
{
    for (double size : SCALES) {
        SCOPED_TRACE(size);
        std::mt19937 rng(31);
        built        b;
        // With esc_at 0 check_abort only counts, so this first run measures how many polls a full
        // build makes.
        esc_at    = 0;
        esc_polls = 0;
        ASSERT_EQ(build(rng, size, "1", &b), 0);
        int polls = esc_polls;
        ASSERT_GT(polls, 10);
        nurbs_surf_free(&b.s);
        nurbs_curve_pair_free(&b.in[0]);
        nurbs_curve_pair_free(&b.in[1]);
        // The first 20 polls are tried one by one, then about 60 spread over the rest, then single
        // steps again near the end so the last poll is included. For 605 polls the step is 10: 20,
        // 30, up to 600, then 601 to 605.
        int step = std::max(1, polls / 60);
        for (int k = 1; k <= polls; k += (k < 20 || k + step > polls) ? 1 : step) {
            SCOPED_TRACE(k);
            // The same seed as the counting run gives the same boundaries, so poll k falls at the
            // same place in the work.
            std::mt19937 again(31);
            fresh_design();
            std::vector<uint8_t> before = store_bytes();
            uint32_t             end    = db_end();
            nurbs_curve_pair pairs[2] = {turning(again, size, 0, -1), turning(again, size, 3, 1)};
            surf2c_params    p{0, SURF2C_HANDLE, 100, 100, 1.0};
            esc_at    = k;
            esc_polls = 0;
            EXPECT_EQ(surf2c_from_pairs_ex(0, pairs, &p), -1);
            esc_at = 0;
            EXPECT_EQ(db_end(), end);
            EXPECT_TRUE(store_bytes() == before);
            EXPECT_EQ(log_count("error 3441"), 0);
            // The pairs are released on the Esc path too, so the caller has nothing left to free.
            EXPECT_EQ(pairs[0].cps, nullptr);
        }
    }
}

TEST_F(Refine, EscLeavesThePairsAsTheyCame)
{
    std::mt19937 rng(37);
    nurbs_curve_pair pairs[2] = {turning(rng, 1, 0, -1), turning(rng, 1, 3, 1)};
    nurbs_curve_pair keep[2], trial[2], edges[2];
    surf2c_params    p{0, SURF2C_HANDLE, 100, 100, 1.0};
    nurbs_surf       s;
    ASSERT_EQ(trial_blend(pairs, &p, keep, trial, &s, edges), 0);
    esc_at    = 5;
    esc_polls = 0;
    // Esc has its own result, 2, distinct from the 0 of a finished refinement.
    EXPECT_EQ(surf2c_refine(pairs, edges, &p), 2);
    esc_at = 0;
    for (int k = 0; k < 2; k++) {
        // The sizes must match first, since the comparisons below read as many points and knots as
        // keep has.
        ASSERT_EQ(pairs[k].n, keep[k].n);
        EXPECT_EQ(std::memcmp(pairs[k].cps, keep[k].cps, keep[k].n * sizeof(nurbs_cp)), 0);
        EXPECT_EQ(std::memcmp(pairs[k].knots, keep[k].knots, (keep[k].n + 4) * sizeof(double)), 0);
    }
}
