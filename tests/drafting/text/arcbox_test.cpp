// The box of an arc: end points and the circle's extremes on the arc,
// against a dense sampling, at sizes 1e-3, 1 and 1e3.
#include <gtest/gtest.h>

#include <cmath>

#include "database/ent.h"
#include "kernel/arcbox.h"
#include "kernel/arcline.h"
#include "kernel/vec.h"

TEST(ArcBox, ExtremesOnTheArcOnly)
{
    // The 0.3 sweep starts at 45 degrees and ends near 62, passing no axis extreme, so its box
    // comes from the end points alone. The 3.0 sweep about -z from +y passes +x but stops short of
    // -y.
    struct { vec3 n, s; double sweep; } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, M_PI / 2},
        {{0, 0, 1}, {1, 0, 0}, 2 * M_PI},
        {{0, 0, -1}, {0, 1, 0}, 3.0},
        {{0, 0, 1}, {std::sqrt(0.5), std::sqrt(0.5), 0}, 0.3},
        {{0, std::sqrt(0.5), std::sqrt(0.5)}, {1, 0, 0}, 4.0},
        {{0.48, 0.6, 0.64}, {0.8, -0.6, 0}, 5.5},
    };
    for (double size : {1e-3, 1.0, 1e3}) {
        for (const auto &c : cases) {
            arc_rec a{};
            a.c = vec3{2 * size, -size, 0.5 * size};
            a.n = c.n;
            a.s = c.s;
            a.sweep = c.sweep;
            a.r = size;
            vec3 s, e, lo, hi;
            arc_end_point(&s, &a, 0);
            arc_end_point(&e, &a, 1);
            arc_box3(&a, &s, &e, &lo, &hi);
            vec3 v;
            // The cross product sets the sense of the turn: n = -z and s = +y give v = +x,
            // clockwise seen from +z.
            v3_cross(&v, &a.n, &a.s);
            double l[3] = {1e300, 1e300, 1e300}, h[3] = {-1e300, -1e300, -1e300};
            // The longest step is 2 pi / 20000, about 3.1e-4 rad, so the samples miss an extreme
            // by about 1.2e-8 r at most, well inside the 1e-7 r allowed below.
            const int steps = 20000;
            for (int k = 0; k <= steps; k++) {
                double t = c.sweep * k / steps;
                double p[3] = {a.c.x + size * (a.s.x * std::cos(t) + v.x * std::sin(t)),
                               a.c.y + size * (a.s.y * std::cos(t) + v.y * std::sin(t)),
                               a.c.z + size * (a.s.z * std::cos(t) + v.z * std::sin(t))};
                for (int i = 0; i < 3; i++) {
                    l[i] = std::min(l[i], p[i]);
                    h[i] = std::max(h[i], p[i]);
                }
            }
            /* sampling misses an extreme by at most r (1 - cos(step / 2)) */
            double tol = size * 1e-7;
            const double got_l[3] = {lo.x, lo.y, lo.z}, got_h[3] = {hi.x, hi.y, hi.z};
            for (int i = 0; i < 3; i++) {
                // The box must hold every sample up to rounding, and the next check keeps it from
                // reaching further out than the sampling error explains.
                EXPECT_LE(got_l[i], l[i] + 1e-12 * size);
                EXPECT_GE(got_l[i], l[i] - tol) << "axis " << i << " sweep " << c.sweep;
                EXPECT_GE(got_h[i], h[i] - 1e-12 * size);
                EXPECT_LE(got_h[i], h[i] + tol) << "axis " << i << " sweep " << c.sweep;
            }
        }
    }
}
