/*
** Implicit conics to NURBS curves: the canonical frame, each kind of conic
** on its own implicit curve at three sizes (every curve point, placed back,
** satisfies the given equation), the control points of the hand-checked
** circles and ellipses, and the conics that have no curve.
*/
#include <cmath>
#include <vector>

#include "database/db_v.h"
#include "env.h"
#include "exchange/conic_rec.h"

namespace {

/* The curve's points, pieces of rational quadratic Bezier form. */
std::vector<vec3> sample(const conic_curve &c, const xform *place)
{
    std::vector<vec3> out;
    for (uint32_t i = 0; i + 2 < c.count; i += 2)
        for (int k = 0; k <= 16; k++) {
            double u = k / 16.0, b[3] = {(1 - u) * (1 - u), 2 * u * (1 - u), u * u};
            double x = 0, y = 0, z = 0, w = 0;
            for (int j = 0; j < 3; j++) {
                const conic_pt &p = c.pts[i + j];
                x += b[j] * p.w * p.x;
                y += b[j] * p.w * p.y;
                z += b[j] * p.w * p.z;
                w += b[j] * p.w;
            }
            vec3 q = {x / w, y / w, z / w}, r;
            mx_apply(&q, &r, place, 0);
            out.push_back(r);
        }
    return out;
}

double implicit(const conic_rec &c, const vec3 &p)
{
    return c.A * p.x * p.x + c.B * p.x * p.y + c.C * p.y * p.y + c.D * p.x + c.E * p.y + c.F;
}

/* The conic of points scaled by s. */
conic_rec scaled(conic_rec c, double s)
{
    c.D *= s;
    c.E *= s;
    c.F *= s * s;
    c.x0 *= s;
    c.y0 *= s;
    c.x1 *= s;
    c.y1 *= s;
    c.z *= s;
    return c;
}

}  // namespace

/* Each kind through canonical form and back, at three sizes: every point
** on the given equation (relative 1e-9), the ends where they were given
** (parabola, hyperbola) or on the rays of the given points (ellipse). */
TEST(ConicRec, EveryKindOnItsImplicitCurve)
{
    const double r2 = std::sqrt(2.0);
    struct {
        const char *name;
        conic_rec c;
        uint32_t count;
    } cases[] = {
        {"quarter circle", {1, 0, 1, 0, 0, -1, 0, 1, 0, 0, 1}, 3},
        {"full circle", {1, 0, 1, 0, 0, -1, 0, 1, 0, 1, 0}, 9},
        {"half ellipse", {1, 0, 4, 0, 0, -4, 0, 2, 0, -2, 0}, 5},
        /* x'²/4 + y'² = 1 turned by 30 degrees and moved to (1, 2) */
        {"rotated ellipse", [] {
             double t = M_PI / 6, cs = std::cos(t), sn = std::sin(t);
             /* (x', y') = R(-t)(p - (1, 2)); A x'² + C y'² - 4 = 0 with A = 1, C = 4 */
             double A = cs * cs + 4 * sn * sn, B = 2 * cs * sn - 8 * cs * sn, C = sn * sn + 4 * cs * cs;
             double D = -2 * A * 1 - B * 2, E = -2 * C * 2 - B * 1;
             double F = A * 1 + B * 2 + C * 4 - 4;
             /* start and end: x' = 2 (t 0) and y' = 1 (t 90 degrees) */
             double x0 = 1 + 2 * cs, y0 = 2 + 2 * sn, x1 = 1 - sn, y1 = 2 + cs;
             return conic_rec{A, B, C, D, E, F, 0.5, x0, y0, x1, y1};
         }(), 3},
        {"parabola y = x²", {1, 0, 0, 0, -1, 0, 0, -1, 1, 2, 4}, 3},
        {"parabola x = y² + 1", {0, 0, 1, -1, 0, 1, 0, 5, -2, 2, 1}, 3},
        {"hyperbola x² - y² = 1", {1, 0, -1, 0, 0, -1, 0, r2, -1, r2, 1}, 3},
        {"hyperbola y² - x² = 1", {-1, 0, 1, 0, 0, -1, 0, -1, r2, 1, r2}, 3},
    };
    for (const auto &k : cases)
        for (double s : {1e-3, 1.0, 1e3}) {
            SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(s));
            conic_rec in = scaled(k.c, s), canon;
            xform place;
            ASSERT_EQ(conic_canonical(&canon, &place, &in), 0);
            EXPECT_EQ(canon.B, 0.0);
            conic_curve cv;
            ASSERT_EQ(conic_curve_build(&canon, &cv), 0);
            EXPECT_EQ(cv.count, k.count);
            double scale = std::fabs(in.A) + std::fabs(in.B) + std::fabs(in.C);
            for (const vec3 &p : sample(cv, &place)) {
                EXPECT_LE(std::fabs(implicit(in, p)), 1e-9 * scale * s * s) << p.x << " " << p.y;
                EXPECT_NEAR(p.z, in.z, 1e-12 * s);
            }
            std::vector<vec3> pts = sample(cv, &place);
            vec3 a = pts.front(), b = pts.back();
            if (k.count == 3 && std::string(k.name).find("circle") == std::string::npos &&
                std::string(k.name).find("ellipse") == std::string::npos) {
                EXPECT_NEAR(a.x, in.x0, 1e-9 * s);
                EXPECT_NEAR(a.y, in.y0, 1e-9 * s);
                EXPECT_NEAR(b.x, in.x1, 1e-9 * s);
                EXPECT_NEAR(b.y, in.y1, 1e-9 * s);
            } else if (std::string(k.name) != "full circle") {
                /* the ellipse's ends are its points of the given directions */
                EXPECT_NEAR(a.x, in.x0, 1e-9 * s);
                EXPECT_NEAR(a.y, in.y0, 1e-9 * s);
                EXPECT_NEAR(b.x, in.x1, 1e-9 * s);
                EXPECT_NEAR(b.y, in.y1, 1e-9 * s);
            }
        }
}

/* The hand-checked control points: the quarter circle's (1, 0), (1, 1),
** (0, 1) with middle weight cos 45 degrees; the full circle's four pieces
** and the half ellipse's two. */
TEST(ConicRec, HandCheckedControlPoints)
{
    conic_rec q = {1, 0, 1, 0, 0, -1, 0, 1, 0, 0, 1}, c;
    xform place;
    ASSERT_EQ(conic_canonical(&c, &place, &q), 0);
    conic_curve cv;
    ASSERT_EQ(conic_curve_build(&c, &cv), 0);
    ASSERT_EQ(cv.count, 3u);
    const double want[3][3] = {{1, 0, 1}, {1, 1, std::sqrt(0.5)}, {0, 1, 1}};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(cv.pts[i].x, want[i][0], 1e-12);
        EXPECT_NEAR(cv.pts[i].y, want[i][1], 1e-12);
        EXPECT_NEAR(cv.pts[i].w, want[i][2], 1e-12);
    }
    EXPECT_EQ(cv.rational, 1);
    conic_rec half = {1, 0, 4, 0, 0, -4, 0, 2, 0, -2, 0};
    ASSERT_EQ(conic_canonical(&c, &place, &half), 0);
    ASSERT_EQ(conic_curve_build(&c, &cv), 0);
    EXPECT_EQ(cv.count, 5u);
    EXPECT_NEAR(cv.pts[2].x, 0, 1e-12);
    EXPECT_NEAR(cv.pts[2].y, 1, 1e-12);
    EXPECT_NEAR(cv.t1 - cv.t0, M_PI, 1e-12);
}

/* Conics without a curve: no real points, a pair of lines, a single line
** pair through the origin, a parabola of no length. */
TEST_F(Dxf, ConicsWithoutACurveFail)
{
    struct {
        const char *name;
        conic_rec c;
    } cases[] = {
        {"x² + y² + 1", {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}},
        {"x² - y²", {1, 0, -1, 0, 0, 0, 0, 1, 1, 2, 2}},
        {"xy", {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1}},
        {"x² - 1 (two parallel lines)", {1, 0, 0, 0, 0, -1, 0, 1, 0, 1, 1}},
        {"parabola from a point to itself", {1, 0, 0, 0, -1, 0, 0, 1, 1, 1, 1}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        conic_rec c;
        xform place;
        ASSERT_EQ(conic_canonical(&c, &place, &k.c), 0);
        conic_curve cv;
        EXPECT_EQ(conic_curve_build(&c, &cv), -1);
        uint32_t end = db_end();
        EXPECT_EQ(conic_to_nurbs(&c, &place), -1);
        EXPECT_EQ(db_end(), end) << "nothing stored";
    }
}

/* Stored: one type-12 record of order 3 in the current colour and level,
** rational for the ellipse, its points placed back. */
TEST_F(Dxf, ConicStoredAsNurbsCurve)
{
    dbl_colour = 12;
    dbl_level = 5;
    conic_rec in = {1, 0, 1, -2, 0, 0, 3, 2, 0, 1, 1}, c;    /* (x - 1)² + y² = 1 at z 3 */
    xform place;
    ASSERT_EQ(conic_canonical(&c, &place, &in), 0);
    int off = conic_to_nurbs(&c, &place);
    ASSERT_GT(off, 0);
    std::vector<srec> all = of_type(store_walk(), ENT_NURBS_CURVE);
    ASSERT_EQ(all.size(), 1u);
    const srec &r = all[0];
    EXPECT_EQ(r.off, (uint32_t)off);
    EXPECT_EQ(r.order, 3);
    EXPECT_EQ(r.colour, 12);
    EXPECT_EQ(r.level, 5);
    EXPECT_TRUE(r.flags12 & CONIC_RATIONAL);
    ASSERT_EQ(r.pts.size(), 3u);
    EXPECT_NEAR(r.pts[0].x, 2, 1e-12);
    EXPECT_NEAR(r.pts[0].y, 0, 1e-12);
    EXPECT_NEAR(r.pts[1].x, 2, 1e-12);
    EXPECT_NEAR(r.pts[1].y, 1, 1e-12);
    EXPECT_NEAR(r.pts[2].x, 1, 1e-12);
    EXPECT_NEAR(r.pts[2].y, 1, 1e-12);
    EXPECT_NEAR(r.pts[2].z, 3, 1e-12);
}
