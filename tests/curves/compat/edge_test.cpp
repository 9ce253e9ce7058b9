/*
** Surface edges: codes, edge curves and pairs against the surface itself,
** a net rebuilt line by line, transposition and direction reversal, on
** random surfaces of orders 2 to 8 at every range and size.
*/
#include <gtest/gtest.h>

#include "curves/n_edge.h"
#include "curves/n_surfdir.h"
#include "curves/pool_env.h"
#include "framework/mem.h"
#include "surf_fix.h"

// Boundary curves, net lines and direction changes of a surface are compared either with points
// evaluated on the surface itself or byte for byte with its arrays. The codes 10 to 13 tie the
// first tests together: a one-bit mask gives the code, and the code picks the edge curve and the
// pair. Transposition and reversal work in place, so those tests keep a copy made beforehand as
// the reference. Geometric bounds grow with the surface's size, and curves, pairs and surfaces
// that were filled are freed again by the test that asked for them.
TEST(EdgeCode, Table)
{
    struct {
        uint32_t mask, want;
    } cases[] = {{1, 10}, {2, 11}, {4, 12}, {8, 13}, {0, 99}, {6, 99}, {3, 99}, {16, 99}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.mask);
        // Preset to 99 so that an untouched output can be seen: mask 6 has two bits set and must
        // leave 99, while mask 4 must write 12.
        uint32_t code = 99;
        nurbs_edge_code(k.mask, &code);
        EXPECT_EQ(code, k.want);
    }
}

/* Every edge curve runs where the surface's boundary runs, with the
** direction's knots and a range from those knots; the pair's second
** polygon is the line next to the edge. */
TEST(EdgeCurve, FollowsTheBoundary)
{
    std::mt19937 rng(44);
    int          run = 0;
    for (int ou = 2; ou <= 8; ou++) {
        for (const range_case &r : RANGES) {
            for (double size : SIZES) {
                SCOPED_TRACE(std::to_string(ou) + " " + r.name + " " + std::to_string(size));
                // The v order runs through 2 to 8 in a different sequence from the u order: ou = 2
                // gives 8, ou = 3 gives 4, ou = 7 gives 2. Rational and plain surfaces alternate
                // from one surface to the next.
                int        ov = 2 + (ou * 3) % 7, rational = run++ % 2;
                nurbs_surf s;
                gen_surf_sized(rng, ou, ou + 2, ov, ov + 1, rational, r, RANGES[(ou + 1) % 4],
                               size, &s);
                s.state = 0;
                s.u_range[0] += 0.25 * (s.u_range[1] - s.u_range[0]);   /* a trimmed range */
                for (uint32_t e = 10; e <= 13; e++) {
                    nurbs_curve c;
                    ASSERT_EQ(nurbs_surf_edge_curve(e, &c, &s), 0);
                    // Codes 10 and 11 hold u fixed and run along v; 12 and 13 hold v fixed and run
                    // along u.
                    int along_v = e <= 11;
                    const double *U = along_v ? s.knots_v : s.knots_u;
                    EXPECT_EQ(c.order, along_v ? s.order_v : s.order_u);
                    EXPECT_EQ(c.n, along_v ? s.n_v : s.n_u);
                    EXPECT_EQ(0, memcmp(c.knots, U, (c.order + c.n) * sizeof(double)));
                    // The u range was trimmed above, so for edges 12 and 13 this fails if the
                    // curve takes its start from u_range instead of the knots.
                    EXPECT_EQ(c.t0, U[c.order - 1]);
                    EXPECT_EQ(c.t1, U[c.n]);
                    EXPECT_EQ(c.flags, s.flags);
                    EXPECT_EQ(c.attr_d[0], 0u);
                    // The fixed parameter is the start or end of the other direction's knot
                    // domain, knots[order - 1] or knots[n]. With order 3 and 5 points these are
                    // knots[2] and knots[5].
                    double across = e == 10 ? s.knots_u[s.order_u - 1]
                                  : e == 11 ? s.knots_u[s.n_u]
                                  : e == 12 ? s.knots_v[s.order_v - 1]
                                            : s.knots_v[s.n_v];
                    double dev = 0;
                    for (int i = 0; i <= 40; i++) {
                        // The last sample takes t1 itself, since the interpolated value may round
                        // to just beside the end.
                        double t = i == 40 ? c.t1 : c.t0 + (c.t1 - c.t0) * i / 40;
                        vec3   ps = along_v ? surf_pt(&s, across, t) : surf_pt(&s, t, across);
                        dev       = std::max(dev, pt_dist(ps, curve_pt(&c, t)));
                    }
                    EXPECT_LE(dev, 1e-12 * size);

                    nurbs_curve_pair p;
                    ASSERT_EQ(nurbs_surf_edge_pair(e, &p, &s), 0);
                    EXPECT_EQ(0, memcmp(p.cps, c.cps, c.n * sizeof(nurbs_cp)));
                    EXPECT_EQ(0, memcmp(p.knots, c.knots, (c.order + c.n) * sizeof(double)));
                    EXPECT_EQ(p.t0, c.t0);
                    uint32_t inner = e == 10 ? 1 : e == 11 ? s.n_u - 2 : e == 12 ? 1 : s.n_v - 2;
                    for (uint32_t k = 0; k < p.n; k++) {
                        // The net stores u fastest, point (i, j) at j * n_u + i. With n_u = 4,
                        // edge 10 has its inner column at 1, 5, 9 and so on.
                        size_t at = along_v ? (size_t)k * s.n_u + inner : (size_t)inner * s.n_u + k;
                        EXPECT_EQ(0, memcmp(&p.cps2[k], &s.net[at], sizeof(nurbs_cp)));
                    }
                    nurbs_curve_free(&c);
                    nurbs_curve_pair_free(&p);
                }
                nurbs_surf_free(&s);
            }
        }
    }
}

TEST(EdgeCurve, OtherCodesAndThinNets)
{
    std::mt19937 rng(7);
    nurbs_surf   s;
    gen_surf_sized(rng, 3, 4, 2, 2, 0, RANGES[1], RANGES[1], 1, &s);
    s.state = 1;
    nurbs_curve c;
    // Initialised first, so that the checks after the rejected codes 9 and 14 can tell that the
    // record still has state 1 and no knots.
    nurbs_curve_init(&c);
    long live = pool_live_blocks();
    EXPECT_EQ(nurbs_surf_edge_curve(9, &c, &s), -1);
    EXPECT_EQ(nurbs_surf_edge_curve(14, &c, &s), -1);
    EXPECT_EQ(c.state, 1);
    EXPECT_EQ(c.knots, nullptr);
    EXPECT_EQ(pool_live_blocks(), live);
    /* one column deep in u: no line beside edges 10 and 11 */
    nurbs_surf t;
    gen_surf_sized(rng, 1, 1, 2, 3, 0, RANGES[1], RANGES[1], 1, &t);
    nurbs_curve_pair p;
    // Zeroed so that a null cps after the two refusals means nothing was stored.
    memset(&p, 0, sizeof p);
    EXPECT_EQ(nurbs_surf_edge_pair(10, &p, &t), -1);
    EXPECT_EQ(nurbs_surf_edge_pair(11, &p, &t), -1);
    EXPECT_EQ(p.cps, nullptr);
    // Edge 12 still works on this net: it needs a second row in v, and there are three, although
    // each row holds a single point.
    ASSERT_EQ(nurbs_surf_edge_pair(12, &p, &t), 0);
    nurbs_curve_pair_free(&p);
    nurbs_surf_free(&s);
    nurbs_surf_free(&t);
}

/* Rows and columns put back into an empty net rebuild it. */
TEST(NetPutCurve, RowsAndColumns)
{
    std::mt19937 rng(3);
    nurbs_surf   s;
    gen_surf_sized(rng, 3, 5, 4, 6, 1, RANGES[1], RANGES[2], 10, &s);
    for (int dir = 0; dir < 2; dir++) {
        SCOPED_TRACE(dir);
        // Starts as zeros, so a line that is skipped or put in the wrong place shows up in the
        // byte compare.
        std::vector<nurbs_cp> net((size_t)s.n_u * s.n_v, nurbs_cp{0, 0, 0, 0});
        uint32_t              lines = dir == 0 ? s.n_v : s.n_u;
        for (uint32_t i = 0; i < lines; i++) {
            nurbs_curve c;
            nurbs_curve_init(&c);
            if (dir == 0)
                nurbs_surf_get_row(&s, i, &c);
            else
                nurbs_surf_get_col(&s, i, &c);
            // A row has n_u points and a column n_v, so this net gives 6 rows of 5 and then 5
            // columns of 6.
            c.n = dir == 0 ? s.n_u : s.n_v;
            nurbs_net_put_curve(&c, i, dir, s.n_u, net.data());
            efree_any(c.cps);
        }
        EXPECT_EQ(0, memcmp(net.data(), s.net, net.size() * sizeof(nurbs_cp)));
    }
    nurbs_surf_free(&s);
}

/* S_T(v, u) = S(u, v); twice gives back the surface; display counts and
** flags stay. Reversal mirrors one direction's parameter, twice restores. */
TEST(SurfTranspose, AndReverse)
{
    std::mt19937 rng(11);
    int          run = 0;
    for (int ou = 2; ou <= 8; ou += 2) {
        for (const range_case &r : RANGES) {
            for (double size : SIZES) {
                SCOPED_TRACE(std::to_string(ou) + " " + r.name + " " + std::to_string(size));
                nurbs_surf s, orig;
                gen_surf_sized(rng, ou, ou + 1, 3, 5, run++ % 2, r, RANGES[3], size, &s);
                // Two different counts, so that swapping them along with the directions would be
                // noticed.
                s.u_lines = 7;
                s.v_lines = 3;
                nurbs_surf_copy(&orig, &s);
                ASSERT_EQ(nurbs_surf_transpose(&s), 0);
                EXPECT_EQ(s.n_u, orig.n_v);
                EXPECT_EQ(s.order_v, orig.order_u);
                EXPECT_EQ(s.u_lines, 7);
                // The final argument swaps the parameters for the comparison; the two before it
                // mirror u and v, as the reversal checks below use them.
                EXPECT_LE(surf_dev(&orig, &s, 0, 0, 1), 1e-12 * size);
                ASSERT_EQ(nurbs_surf_transpose(&s), 0);
                // Exact equality is fair here because transposing only moves values, while the
                // reversal below is held to a tolerance, as mirroring knots can round.
                EXPECT_TRUE(same_surf(&s, &orig));

                for (int code = 1; code <= 2; code++) {
                    ASSERT_EQ(nurbs_surf_reverse_dir(&s, code), 0);
                    EXPECT_LE(surf_dev(&orig, &s, code == 1, code == 2), 1e-12 * size);
                    ASSERT_EQ(nurbs_surf_reverse_dir(&s, code), 0);
                    EXPECT_LE(surf_dev(&orig, &s), 1e-12 * size);
                }
                nurbs_surf before;
                // Taken from s and not from orig, because the double reversals may have changed
                // last bits and the next check is exact.
                nurbs_surf_copy(&before, &s);
                EXPECT_EQ(nurbs_surf_reverse_dir(&s, 0), 0);
                EXPECT_EQ(nurbs_surf_reverse_dir(&s, 3), 0);
                EXPECT_TRUE(same_surf(&s, &before)) << "a code other than 1 or 2 changes nothing";
                nurbs_surf_free(&before);
                nurbs_surf_free(&s);
                nurbs_surf_free(&orig);
            }
        }
    }
}

/* n_u = 1: reversing u changes only the u knots and range. */
TEST(SurfTranspose, ReverseOneColumn)
{
    std::mt19937 rng(5);
    nurbs_surf   s, orig;
    gen_surf_sized(rng, 1, 1, 3, 4, 0, RANGES[1], RANGES[1], 1, &s);
    // Order 1 with one point has just two knots. Mirrored within [0, 2] they come out as 0 and 2
    // again, which are the range ends expected below.
    s.knots_u[0] = 0;
    s.knots_u[1] = 2;
    s.u_range[0] = 0.5;   /* a trimmed range reads from the knots afterwards */
    nurbs_surf_copy(&orig, &s);
    ASSERT_EQ(nurbs_surf_reverse_dir(&s, 1), 0);
    // With one column, n_v points are the whole net.
    EXPECT_EQ(0, memcmp(s.net, orig.net, s.n_v * sizeof(nurbs_cp)));
    EXPECT_EQ(s.u_range[0], 0);
    EXPECT_EQ(s.u_range[1], 2);
    nurbs_surf_free(&s);
    nurbs_surf_free(&orig);
}
