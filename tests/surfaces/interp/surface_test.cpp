/*
** surface_test.cpp -- bicubic surfaces through padded grids: every data
** point met at the averaged parameters whatever the rows' own spacings,
** with and without handles; the 2 x 2 grid is bilinear; grids with
** coincident neighbours are refused with the surface untouched.
*/
#include "env.h"

#include <cmath>

#include "curves/n_interp.h"

namespace {

/* The net is v fastest; the kernel reads u fastest, so evaluate the
** transposed view at (v, u). */
vec3 surf_at(const nurbs_surf &s, double u, double v)
{
    // Only the counts, orders and knot vectors are swapped; the net stays as it is, because the
    // same array read u fastest is already the transpose. That is why v goes in as the first
    // parameter below.
    nurbs_surf t = s;
    t.n_u = s.n_v, t.n_v = s.n_u;
    t.order_u = s.order_v, t.order_v = s.order_u;
    t.knots_u = s.knots_v, t.knots_v = s.knots_u;
    vec3 out[1];
    nurbs_surf_eval_derivs(&t, v, u, 0, out);
    return out[0];
}

// rows and cols count data points; the padded grid built from them is two larger each way.
struct grid_case {
    int  id, rows, cols;
    bool handles;
};

/* A grid whose rows and columns are spaced differently, steps varying by 1e4. */
std::vector<vec3> make_grid(std::mt19937 &rng, int rows, int cols, double size)
{
    // An exponent drawn from -4 to 0 makes each step between 0.0001 and 1, always positive, so no
    // two neighbours in a row share an x and none in a column share a y.
    std::uniform_real_distribution<double> e(-4.0, 0.0), w(-1.0, 1.0);
    std::vector<double>                    x((size_t)rows * cols), y((size_t)rows * cols);
    // Each row is its own running sum from a start within 0.1 of zero, so the rows disagree about
    // spacing and averaging their parameters really matters.
    for (int r = 0; r < rows; r++)
        for (int q = 0; q < cols; q++)
            x[(size_t)r * cols + q] = q ? x[(size_t)r * cols + q - 1] + std::pow(10.0, e(rng)) : 0.1 * w(rng);
    // Here the sum runs down each column, so the row loop must be the inner one: row r reads the
    // value just written for row r - 1.
    for (int q = 0; q < cols; q++)
        for (int r = 0; r < rows; r++)
            y[(size_t)r * cols + q] = r ? y[(size_t)(r - 1) * cols + q] + std::pow(10.0, e(rng)) : 0.1 * w(rng);
    std::vector<vec3> d((size_t)rows * cols);
    // The height is taken from the unscaled x and y, so size scales the whole shape evenly.
    for (size_t k = 0; k < d.size(); k++)
        d[k] = {size * x[k], size * y[k], size * 0.3 * std::sin(x[k] + 2 * y[k])};
    return d;
}

/* The padded grid of the data, handle slots zero. */
std::vector<vec3> pad(const std::vector<vec3> &d, int rows, int cols)
{
    int               m = rows + 2, n = cols + 2;
    std::vector<vec3> g((size_t)m * n, vec3{0, 0, 0});
    // Maps a data index to its padded slot, leaving slots 1 and count free for the handles. With
    // count 4 the indices 0, 1, 2, 3 go to 0, 2, 3, 5; with count 2 they go to 0 and 3.
    auto              at = [](int k, int count) { return k == 0 ? 0 : (k == count - 1 ? count + 1 : k + 1); };
    for (int r = 0; r < rows; r++)
        for (int q = 0; q < cols; q++)
            g[(size_t)at(r, rows) * n + at(q, cols)] = d[(size_t)r * cols + q];
    return g;
}

}  // namespace

TEST(InterpSurface, ThroughGridsAtAveragedParameters)
{
    const grid_case cases[] = {
        {1, 2, 2, false}, {2, 2, 5, false}, {3, 3, 3, false}, {4, 4, 7, true},
        {5, 12, 9, false}, {6, 9, 12, true}, {7, 50, 50, false}, {8, 3, 2, true},
    };
    // The seed is fixed so that a failure repeats, but the generator runs on through the cases, so
    // each size gets different grids.
    std::mt19937 rng(4545);
    for (double size : SIZES)
        for (const grid_case &c : cases) {
            SCOPED_TRACE(testing::Message() << "case " << c.id << " size " << size);
            std::vector<vec3> d = make_grid(rng, c.rows, c.cols, size);
            std::vector<vec3> g = pad(d, c.rows, c.cols);
            int               m = c.rows + 2, n = c.cols + 2;
            std::vector<vec3> ht, hb, hl, hr;
            // One handle per column for the first and last row, then one per row for the first and
            // last column. The offsets scale with size, so the handles stay in proportion to the
            // grid.
            for (int q = 0; q < c.cols; q++) {
                ht.push_back({d[q].x, d[q].y + 0.01 * size, d[q].z + 0.02 * size});
                hb.push_back({d[(size_t)(c.rows - 1) * c.cols + q].x, d[(size_t)(c.rows - 1) * c.cols + q].y - 0.01 * size, 0});
            }
            for (int r = 0; r < c.rows; r++) {
                hl.push_back({d[(size_t)r * c.cols].x + 0.01 * size, d[(size_t)r * c.cols].y, 0});
                hr.push_back({d[(size_t)r * c.cols + c.cols - 1].x - 0.01 * size, d[(size_t)r * c.cols + c.cols - 1].y, size * 0.01});
            }
            nurbs_surf s;
            nurbs_surf_init(&s);
            nurbs_surf_alloc(&s, (uint32_t)m, (uint32_t)n, 4, 4);
            ASSERT_EQ(interp_surface_grid(g.data(), m, n, &s, c.handles ? ht.data() : nullptr,
                                          c.handles ? hb.data() : nullptr,
                                          c.handles ? hl.data() : nullptr,
                                          c.handles ? hr.data() : nullptr),
                      0);
            /* the test's own averages of the rows' and columns' parameters */
            std::vector<double> au((size_t)c.rows, 0.0), av((size_t)c.cols, 0.0);
            // au[r] is the mean over all columns of the parameter that row r has in each, and
            // av[q] the same over the rows. Columns giving a row 1.0 and 3.0 would put it at 2.0.
            for (int q = 0; q < c.cols; q++) {
                std::vector<vec3> col;
                for (int r = 0; r < c.rows; r++)
                    col.push_back(d[(size_t)r * c.cols + q]);
                std::vector<double> t = centripetal(col);
                for (int r = 0; r < c.rows; r++)
                    au[r] += t[r] / c.cols;
            }
            for (int r = 0; r < c.rows; r++) {
                std::vector<vec3>   row(d.begin() + (long)r * c.cols, d.begin() + (long)(r + 1) * c.cols);
                std::vector<double> t = centripetal(row);
                for (int q = 0; q < c.cols; q++)
                    av[q] += t[q] / c.rows;
            }
            // The range must end at the last averaged parameter, compared relatively because the
            // parameters grow with the size of the data.
            EXPECT_NEAR(s.u_range[1], au.back(), 1e-13 * au.back());
            EXPECT_NEAR(s.v_range[1], av.back(), 1e-13 * av.back());
            double tol = 1e-12 * extent(d);
            for (int r = 0; r < c.rows; r++)
                for (int q = 0; q < c.cols; q++)
                    ASSERT_LT(dist(surf_at(s, au[r], av[q]), d[(size_t)r * c.cols + q]), tol)
                        << "row " << r << " column " << q;
            if (c.handles) {
                /* the given handles keep their slots at the net's corners */
                auto net = [&](int i, int j) {
                    const nurbs_cp &q = s.net[(size_t)i * n + j];
                    return vec3{q.x, q.y, q.z};
                };
                // One handle from each list is looked up. For 4 x 7 data the net is 6 x 9, so the
                // last of hb belongs at (4, 8) and the last of hr at (5, 7).
                EXPECT_LT(dist(net(1, 0), ht[0]), tol);
                EXPECT_LT(dist(net(m - 2, n - 1), hb.back()), tol);
                EXPECT_LT(dist(net(0, 1), hl[0]), tol);
                EXPECT_LT(dist(net(m - 1, n - 2), hr.back()), tol);
            }
            nurbs_surf_free(&s);
        }
}

/* A 2 x 2 grid is the bilinear patch of its corners. */
TEST(InterpSurface, TwoByTwoIsBilinear)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        // Row by row: the first two points are row 0. The four corners are not in one plane, so
        // the patch has a twist: its centre lies at z = 0.375 size.
        std::vector<vec3> d = {{0, 0, 0}, {size, 0, 0.5 * size}, {0, 2 * size, size}, {1.5 * size, 2 * size, 0}};
        std::vector<vec3> g = pad(d, 2, 2);
        nurbs_surf        s;
        nurbs_surf_init(&s);
        nurbs_surf_alloc(&s, 4, 4, 4, 4);
        ASSERT_EQ(interp_surface_grid(g.data(), 4, 4, &s, nullptr, nullptr, nullptr, nullptr), 0);
        for (double a : {0.0, 0.25, 0.6, 1.0})
            for (double b : {0.0, 0.3, 0.75, 1.0}) {
                vec3 got = surf_at(s, a * s.u_range[1], b * s.v_range[1]);
                // a runs across the rows, as u does, and b along the columns, as v does; p01 is
                // row 0, column 1.
                auto lerp = [&](double p00, double p01, double p10, double p11) {
                    return (1 - a) * ((1 - b) * p00 + b * p01) + a * ((1 - b) * p10 + b * p11);
                };
                vec3 want{lerp(d[0].x, d[1].x, d[2].x, d[3].x), lerp(d[0].y, d[1].y, d[2].y, d[3].y),
                          lerp(d[0].z, d[1].z, d[2].z, d[3].z)};
                EXPECT_LT(dist(got, want), 1e-14 * size) << a << " " << b;
            }
        nurbs_surf_free(&s);
    }
}

/* Coincident neighbours in a row or a column, or too few data lines: the
** grid is refused and the surface's arrays are left as they were. */
TEST(InterpSurface, CoincidentNeighboursRefused)
{
    // The point at (r, q) is copied over its neighbour at (r + dr, q + dq). Case 3 copies d[7]
    // over d[11], the last two points of the last column.
    struct { int id, r, q, dr, dq; } cases[] = {
        {1, 1, 2, 0, 1},     /* in a row */
        {2, 0, 0, 1, 0},     /* in a column */
        {3, 1, 3, 1, 0},     /* the last column's end */
    };
    std::mt19937 rng(9);
    for (double size : SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "case " << c.id << " size " << size);
            std::vector<vec3> d = make_grid(rng, 3, 4, size);
            vec3             &twin = d[(size_t)(c.r + c.dr) * 4 + c.q + c.dq];
            twin = d[(size_t)c.r * 4 + c.q];
            // The twin is shifted by a fixed 1e-9 at every size, so the two points are close but
            // not equal and an exact comparison would miss them.
            twin.x += 1e-9;
            std::vector<vec3> g = pad(d, 3, 4);
            nurbs_surf        s;
            nurbs_surf_init(&s);
            nurbs_surf_alloc(&s, 5, 6, 4, 4);
            // The 5 x 6 net has 30 points; filling them with 7 makes a write before the refusal
            // show up.
            for (int k = 0; k < 30; k++)
                s.net[k] = {7, 7, 7, 7};
            EXPECT_EQ(interp_surface_grid(g.data(), 5, 6, &s, nullptr, nullptr, nullptr, nullptr), -1);
            for (int k = 0; k < 30; k++)
                ASSERT_EQ(s.net[k].x, 7.0);
            // Allocation leaves the counts at 0, and a refused grid must not set them.
            EXPECT_EQ(s.n_u, 0u);
            nurbs_surf_free(&s);
        }
    // Padded 3 x 4 means a single data row, fewer than the two needed. This surface has no arrays
    // allocated, so the refusal has to come before anything is stored.
    nurbs_surf s;
    nurbs_surf_init(&s);
    vec3 g[12] = {};
    EXPECT_EQ(interp_surface_grid(g, 3, 4, &s, nullptr, nullptr, nullptr, nullptr), -1);
}
