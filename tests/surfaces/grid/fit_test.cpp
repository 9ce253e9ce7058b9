// Grids completed by the fit and read back by the patch evaluation: node
// points of a sphere zone and of a saddle, the same fixture at every size,
// fitted with chord lengths and twists along the rows. The twists are per
// unit of both lengths, so the fitted grid scales with the part: its twists
// times the size, and its interior points over the size, are the same at
// every size, and those points lie on the surface sampled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/grid_fit.h"
#include "curves/spl1d.h"
#include "grid_fix.h"

namespace {

struct fixture {
    const char *name;
    int         rows, cols;
    /* node (i, j) at the size, and the distance of a point from the surface */
    vec3 (*node)(double size, int i, int j);
    double (*off_surface)(double size, const vec3 &p);
    /* allowed distance over the size: chord-length splines with free ends
       on spans of up to a quarter radian (sphere); 1.5 times what the fit
       reaches at size 1 */
    double bound;
};

/* A zone of the sphere of radius size: longitude 0.1..1.5, latitude
** 0.2..1.1, spacing uneven in both. */
vec3 sphere_node(double size, int i, int j)
{
    double a = 0.1 + 1.4 * std::pow(j / 7.0, 1.2), b = 0.2 + 0.9 * std::pow(i / 5.0, 1.1);
    return {size * std::cos(b) * std::cos(a), size * std::cos(b) * std::sin(a), size * std::sin(b)};
}
double sphere_off(double size, const vec3 &p) { return std::fabs(len(p) - size); }

/* z = x y / size over the square of +-size: a twist of 1 / size. */
vec3 saddle_node(double size, int i, int j)
{
    double x = size * (-1 + 2 * j / 7.0), y = size * (-1 + 2 * i / 5.0);
    return {x, y, x * y / size};
}
double saddle_off(double size, const vec3 &p) { return std::fabs(p.z - p.x * p.y / size); }

const fixture FIXES[] = {{"sphere", 6, 8, sphere_node, sphere_off, 1.2e-3},
                         {"saddle", 6, 8, saddle_node, saddle_off, 2.5e-4}};

/* Interior patches at points off their centre, where the twists weigh. */
const double AT[][2] = {{0.25, 0.25}, {0.5, 0.5}, {0.75, 0.3}, {0.3, 0.8}};

struct fitted {
    std::vector<vec3> twist;   /* node twists times the size */
    std::vector<vec3> point;   /* interior points over the size */
    double            worst;   /* largest distance from the surface over the size */
};

/* Node (i, j) copied out: the record store keeps no alignment. */
grid_node node_at(const grid_hdr &h, int i, int j)
{
    grid_node n;
    std::memcpy(&n, grid_surf_node(i, j, &h), sizeof n);
    return n;
}

fitted fit_at(const fixture &f, double size)
{
    grid_fresh();
    uint32_t off = grid_store(f.rows, f.cols, [&](int i, int j) {
        grid_node n{};
        n.P = f.node(size, i, j);
        return n;
    });
    grid_hdr h = grid_header(off);
    spl1d_alloc(std::max(f.rows, f.cols));
    EXPECT_EQ(grid_surf_fit_tangents(&h, 0), 0);
    spl1d_free();
    fitted r{{}, {}, 0};
    for (int i = 0; i < f.rows; i++)
        for (int j = 0; j < f.cols; j++) {
            vec3 w = node_at(h, i, j).Puv;
            r.twist.push_back({w.x * size, w.y * size, w.z * size});
        }
    for (int iv = 1; iv + 2 < f.rows; iv++)
        for (int iu = 1; iu + 2 < f.cols; iu++)
            for (const auto &st : AT) {
                grid_eval_pos p = grid_on_patch(h, iu, iv, st[0], st[1]);
                vec3 q;
                grid_surf_point(&q, &h, &p);
                r.point.push_back({q.x / size, q.y / size, q.z / size});
                r.worst = std::max(r.worst, f.off_surface(size, q) / size);
            }
    /* twists again on their own, as the creators of fillets ask for them */
    std::vector<grid_node> before;
    for (int k = 0; k < f.rows * f.cols; k++)
        before.push_back(node_at(h, k / f.cols, k % f.cols));
    EXPECT_EQ(grid_surf_fit(off, 1), 0);
    for (int k = 0; k < f.rows * f.cols; k++) {
        const grid_node &a = before[k], b = node_at(h, k / f.cols, k % f.cols);
        EXPECT_LE(dist(a.Puv, b.Puv), 1e-12 * (len(a.Puv) + 1 / size)) << "twist only, node " << k;
    }
    return r;
}

}  // namespace

TEST(GridFitScale, FittedGridsScaleWithThePart)
{
    for (const fixture &f : FIXES) {
        SCOPED_TRACE(f.name);
        fitted ref = fit_at(f, 1.0);
        EXPECT_LE(ref.worst, f.bound);
        for (double size : SIZES) {
            SCOPED_TRACE(size);
            fitted got = fit_at(f, size);
            EXPECT_LE(got.worst, f.bound);
            ASSERT_EQ(got.twist.size(), ref.twist.size());
            double big = 0;
            for (const vec3 &w : ref.twist)
                big = std::max(big, len(w));
            for (size_t k = 0; k < got.twist.size(); k++)
                EXPECT_LE(dist(got.twist[k], ref.twist[k]), 1e-9 * big) << "twist of node " << k;
            ASSERT_EQ(got.point.size(), ref.point.size());
            for (size_t k = 0; k < got.point.size(); k++)
                EXPECT_LE(dist(got.point[k], ref.point[k]), 1e-12) << "point " << k;
        }
    }
}

/* Twists asked of a row whose creator gave it no u lengths: zero twists
** there, finite ones on the rows with lengths, and a success. */
TEST(GridFitScale, TwistsOfARowWithoutLengths)
{
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_fresh();
        uint32_t off = grid_store(3, 4, [&](int i, int j) {
            grid_node n{};
            n.P = saddle_node(size, i, j);
            n.Pv = vec3{0, 1, j / 3.0};
            n.su = i == 1 && j == 2 ? 0.0 : size;
            n.sv = size;
            return n;
        });
        ASSERT_EQ(grid_surf_fit(off, 1), 0);
        grid_hdr h = grid_header(off);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 4; j++) {
                vec3 w = node_at(h, i, j).Puv;
                if (i == 1) {
                    EXPECT_TRUE(w.x == 0 && w.y == 0 && w.z == 0) << j;
                } else {
                    /* Pv's z grows by 1/3 a node step, a size apart */
                    EXPECT_NEAR(w.z, 1 / (3 * size), 1e-12 / size) << i << " " << j;
                }
            }
    }
}
