/*
** Projection of points onto surfaces against the test's own search: on a
** rational sphere, cylinder and torus and a wavy bicubic of 20 x 20 spans,
** at three sizes, with and without a view. A success must find the
** nearest foot (its distance the oracle's to 1e-8 of the size); every
** failure (-1) is counted by family and reported.
*/
#include "fixture.h"

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "display/math_consts.h"
#include "display/view.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

namespace {

// The family names a row of the printed table. The point is stored at size 1 and multiplied by the
// surface's size in the test, so one list serves the three sizes.
struct proj_case {
    std::string family;
    vec3        p;      /* at size 1 */
};

/* A point at distance r from the origin in the direction (a, b) (radians). */
vec3 polar(double r, double a, double b)
{
    // b is the elevation above the xy plane, not an angle from the pole. With b = 0 the point has
    // z = 0, which is why the cylinder cases set z themselves afterwards.
    return {r * std::cos(b) * std::cos(a), r * std::cos(b) * std::sin(a), r * std::sin(b)};
}

std::vector<proj_case> cases_for(int kind)
{
    std::vector<proj_case> c;
    // The generator is reseeded on each call, so a kind gives the same points in the same order at
    // each size and view, and a case number in the log names the same point throughout. Adding a
    // random draw in the middle shifts the random points after it.
    std::mt19937           rng(42 + kind);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    auto add = [&](const char *fam, vec3 p) { c.push_back({fam, p}); };
    switch (kind) {
    case FX_SPHERE:
        for (int k = 0; k < 24; k++)
            add("general", polar(0.3 + 2.5 * uni(rng), 2 * M_PI * uni(rng), M_PI * (uni(rng) - 0.5)));
        for (double z : {1.5, 1.0 + 1e-6, 0.5, -1.5, -0.5})
            add("above poles", {0, 0, z});
        add("above poles", {1e-4, 2e-4, 1.7});
        for (double a : {1e-7, 1e-3, 0.05})
            for (double s : {1.0, -1.0}) {
                // s mirrors the angle about zero, so each a gives a pair straddling the half-plane
                // a = 0, down to 1e-7 radians from it.
                add("seam sides", polar(1.4, s * a, 0.3));
                add("seam sides", polar(0.6, s * a, -0.2));
            }
        add("near-equal feet", {1e-3, 2e-3, 0.0});
        add("near-equal feet", {-2e-3, 1e-3, 1e-3});
        // At radius 100 the accepted error of 1e-8 of the size is 1e-10 of the distance itself, a
        // much tighter relative demand than for the near points.
        for (int k = 0; k < 4; k++)
            add("far away", polar(100.0, 2 * M_PI * uni(rng), M_PI * (uni(rng) - 0.5)));
        break;
    case FX_CYLINDER:
        for (int k = 0; k < 24; k++) {
            vec3 q = polar(0.2 + 1.8 * uni(rng), 2 * M_PI * uni(rng), 0);
            q.z = 2.0 * uni(rng);
            add("general", q);
        }
        for (double z : {-0.3, -1e-3, 2.001, 2.4})
            for (double r : {0.5, 1.5}) {
                // The direction changes with the height so that the points do not line up: z =
                // -0.3 gives the angle 0.7 and z = 2.4 gives 3.4.
                vec3 q = polar(r, 1.0 + z, 0);
                q.z = z;
                add("open edges", q);
            }
        for (double z : {-0.2, 2.2})
            for (double s : {1.0, -1.0}) {
                vec3 q = polar(1.3, s * 1e-3, 0);
                q.z = z;
                add("edge at seam", q);
            }
        for (double a : {1e-7, 1e-3, 0.05})
            for (double s : {1.0, -1.0}) {
                vec3 q = polar(1.4, s * a, 0);
                q.z = 0.7;
                add("seam sides", q);
                q = polar(0.5, s * a, 0);
                q.z = 1.3;
                add("seam sides", q);
            }
        add("near-equal feet", {1e-3, -2e-3, 1.0});
        add("near-equal feet", {3e-3, 1e-3, 0.2});
        for (int k = 0; k < 4; k++)
            add("far away", polar(100.0, 2 * M_PI * uni(rng), M_PI * (uni(rng) - 0.5)));
        break;
    case FX_TORUS:
        for (int k = 0; k < 24; k++)
            add("general", polar(0.2 + 1.8 * uni(rng), 2 * M_PI * uni(rng), 0.8 * (uni(rng) - 0.5)));
        for (double a : {1e-7, 1e-3, 0.05})
            for (double s : {1.0, -1.0}) {
                add("seam sides", polar(1.5, s * a, 0.02));    /* outside, near both seams */
                add("seam sides", polar(1.1, s * a, -0.03));   /* inside the tube */
            }
        add("near-equal feet", {0, 0, 0.2});
        add("near-equal feet", {1e-3, 2e-3, -0.1});
        add("near-equal feet", {1.0, 1e-3, 2e-3});    /* on the tube's centre circle */
        for (int k = 0; k < 4; k++)
            add("far away", polar(100.0, 2 * M_PI * uni(rng), M_PI * (uni(rng) - 0.5)));
        break;
    case FX_WAVY:
    case FX_GRID_WAVY:
        // x and y run over [0, 1) and z over [-0.2, 0.2). Both wavy kinds use these points.
        for (int k = 0; k < 30; k++)
            add("general", {uni(rng), uni(rng), 0.4 * (uni(rng) - 0.5)});
        for (double x : {-0.2, 1.1})
            add("open edges", {x, 0.4, 0.05});
        for (double y : {-0.05, 1.3})
            add("open edges", {0.63, y, -0.1});
        // A billionth inside the line y = 0, where the other edge points lie clearly beyond the
        // unit square.
        add("open edges", {0.5, 1e-9, 0.2});
        for (double x : {-0.1, 1.2})
            for (double y : {-0.3, 1.05})
                add("corners", {x, y, 0.1});
        for (int k = 0; k < 4; k++)
            add("far away", polar(100.0, 2 * M_PI * uni(rng), M_PI * (uni(rng) - 0.5)));
        // The three points below are for the bicubic wavy surface alone; the grid kind leaves the
        // switch here.
        if (kind == FX_GRID_WAVY)
            break;
        /* over a trough between two crests of almost the same height */
        add("near-equal feet", {1.0 / 3.0 + 2e-3, 0.0, 0.3});
        add("near-equal feet", {0.5 + 1e-3, 0.4, 0.5});
        add("near-equal feet", {2.0 / 3.0 - 1e-3, 0.8, -0.5});
        break;
    case FX_GRID_CAP:
        // The general points span the angles 0 to 2.4 and the elevations -0.6 to 0.9. The edge and
        // corner points below step just outside those spans, such as 2.6 or -0.8.
        for (int k = 0; k < 24; k++)
            add("general", polar(0.5 + uni(rng), 2.4 * uni(rng), -0.6 + 1.5 * uni(rng)));
        for (double a : {-0.2, 2.6})
            add("open edges", polar(1.2, a, 0.1));
        for (double b : {-0.8, 1.1})
            add("open edges", polar(0.9, 1.0, b));
        add("corners", polar(1.3, -0.1, -0.7));
        add("corners", polar(0.8, 2.5, 1.0));
        add("near-equal feet", {0.0, 0.0, 0.0});
        for (int k = 0; k < 4; k++)
            add("far away", polar(100.0, 2 * M_PI * uni(rng), M_PI * (uni(rng) - 0.5)));
        break;
    }
    return c;
}

// fails_at_foot and expected are parts of fails, and wrong counts successes alone. better is
// counted whatever the return code, so a run can be in both fails and better.
struct tally {
    int runs = 0, fails = 0, fails_at_foot = 0, expected = 0, wrong = 0, better = 0;
};

}  // namespace

// Bad cases are collected as text and checked after the loops, so one bad point does not hide the
// rest and the table is printed either way.
TEST(SurfProj, AgainstOracle)
{
    std::map<std::string, tally> table;
    std::string                  wrong_log, fail_log;
    // The one unit vector builds the view and is also handed to the oracle and to fx_dist. All
    // three must use the same direction, or the distances compared below would measure different
    // things.
    const vec3                   tilt = [] {
        vec3 w{0.3, -0.2, 1.0};
        double l = fx_len(w);
        return fx_mul(w, 1.0 / l);
    }();
    view_rec view{};
    view_from_normal(&view, &tilt);
    for (int kind : {FX_SPHERE, FX_CYLINDER, FX_TORUS, FX_WAVY, FX_GRID_CAP, FX_GRID_WAVY})
        for (double size : {1e-3, 1.0, 1e3}) {
            fx_surf f;
            fx_make(&f, kind, size);
            // The casts give both entries one type; without them the braced list has no common
            // element type to deduce.
            for (const view_rec *v : {(const view_rec *)nullptr, (const view_rec *)&view}) {
                int n = 0;
                for (const proj_case &k : cases_for(kind)) {
                    n++;
                    vec3        p = fx_mul(k.p, size);
                    const vec3 *w = v ? &tilt : nullptr;
                    vec2        uv{}, ouv{};
                    vec3        out{}, ofoot{};
                    // out starts at zero because its distance is measured even after a -1. The
                    // tolerance scales with the size: 1e-11 at size 1e-3, 1e-5 at size 1e3.
                    int         rc = surf_project_point(&f.obj, &p, v, SURF_Q_POINT, &uv, &out,
                                                        1e-8 * size, nullptr);
                    double      want = fx_oracle(&f, p, w, &ouv, &ofoot);
                    // Success is judged by distance, never by uv: on a seam, or between two
                    // equally near feet, different parameters can be equally right.
                    double      got = fx_dist(p, out, w);
                    // The two view labels have the same width, which keeps the families aligned.
                    // The map sorts by this key, so a surface's rows print together.
                    std::string key = std::string(fx_name(kind)) + (v ? " view  " : " plain ") + k.family;
                    tally      &t = table[key];
                    t.runs++;
                    // Two-sided, unlike the tests for better and wrong: a result nearer than the
                    // oracle's by more than the tolerance does not count as at the foot.
                    int at_foot = std::fabs(got - want) <= 1e-8 * size;
                    if (got < want - 1e-8 * size)
                        t.better++;     /* the oracle's own search fell short */
                    if (rc != 0) {
                        t.fails++;
                        t.fails_at_foot += at_foot;
                        /* as the refinement is made: a foot on an open edge leaves
                        ** an offset along the surface; a line of sight that misses */
                        double box[4];
                        surf_param_range(&f.obj, box);
                        // A closed direction has a seam where its range ends, not an edge, so a
                        // foot there excuses no failure. Of these kinds, u is open on the wavy and
                        // grid surfaces, and v is closed on the torus alone.
                        int closed_u = kind != FX_WAVY && !fx_is_grid(kind), closed_v = kind == FX_TORUS;
                        // box holds the low u and v, then the high u and v. The sphere is left out
                        // of the v test because its v ends are poles, not open edges.
                        int on_edge = (!closed_u && (ouv.x <= box[0] + 1e-9 || ouv.x >= box[2] - 1e-9)) ||
                                      (!closed_v && kind != FX_SPHERE &&
                                       (ouv.y <= box[1] + 1e-9 || ouv.y >= box[3] - 1e-9));
                        // With a view, a -1 is excused when the oracle's distance from the line of
                        // sight exceeds 1e-6 of the size, a hundred times the projection's
                        // tolerance. A foot on an edge is no excuse there.
                        int miss = v && want > 1e-6 * size;
                        if ((on_edge && !v) || miss) {
                            t.expected++;
                        } else {
                            char line[256];
                            // Distances are divided by the size, so lines from different sizes
                            // compare directly.
                            std::snprintf(line, sizeof line,
                                          "-1 %s size %g case %d: distance %.12g, oracle %.12g (uv %.9f %.9f, oracle %.9f %.9f)\n",
                                          key.c_str(), size, n, got / size, want / size, uv.x, uv.y,
                                          ouv.x, ouv.y);
                            fail_log += line;
                        }
                    } else if (got > want + 1e-8 * size) {
                        t.wrong++;
                        char line[256];
                        std::snprintf(line, sizeof line,
                                      "%s size %g case %d: distance %.12g, oracle %.12g (uv %.6f %.6f, oracle %.6f %.6f)\n",
                                      key.c_str(), size, n, got / size, want / size, uv.x, uv.y,
                                      ouv.x, ouv.y);
                        wrong_log += line;
                    }
                }
            }
            fx_close(&f);
        }
    std::printf("%-36s %5s %5s %8s %8s %6s %7s\n", "surface, view, family", "runs", "-1",
                "-1@foot", "-1 edge", "wrong", "better");
    for (auto &e : table)
        std::printf("%-36s %5d %5d %8d %8d %6d %7d\n", e.first.c_str(), e.second.runs,
                    e.second.fails, e.second.fails_at_foot, e.second.expected, e.second.wrong,
                    e.second.better);
    /* every -1 is a foot held at an open edge or a line of sight that misses */
    EXPECT_TRUE(fail_log.empty()) << fail_log;
    EXPECT_TRUE(wrong_log.empty()) << wrong_log;
}

/* A rational ridge (orders 2 x 3, a double v knot): points a few
** tolerances off either side find the oracle's foot when started afresh,
** and a foot (not a failure) from a start on either side of the crease. */
TEST(SurfProj, CreasesAreCrossed)
{
    std::string log;
    int         runs = 0;
    // tol_world is a global that other code reads, so it is put back after the loops. Leaving the
    // test early, as a fatal assertion would, must not skip that.
    double      saved = tol_world;
    for (double size : {1e-3, 1.0, 1e3}) {
        fx_surf f;
        fx_make(&f, FX_CREASE, size);
        const double T = 5e-5 * size;   /* the tolerance at this size */
        tol_world      = T;
        // Reseeding per size repeats the same 200 cases, and each case draws the same number of
        // values, so case k differs between sizes in scale alone.
        std::mt19937                           rng(7);
        std::uniform_real_distribution<double> uni(0.0, 1.0);
        for (int k = 0; k < 200; k++) {
            /* a foot near the ridge on either side, moved off along the normal */
            double near = std::pow(10.0, -1 - 5 * uni(rng));
            // near runs from 1e-1 down to 1e-6, evenly in its exponent. Odd cases start below the
            // crease, at 0.9 of FX_CREASE_V for near = 0.1; even ones start above it.
            double v = k % 2 ? FX_CREASE_V - near * FX_CREASE_V : FX_CREASE_V + near;
            vec2   fuv{uni(rng), v};
            vec3   d[6];
            fx_eval(&f, fuv, d);
            // The cross product of the u and v partials, not of unit length; the division by its
            // length comes where p is made.
            vec3   n = {d[1].y * d[2].z - d[1].z * d[2].y, d[1].z * d[2].x - d[1].x * d[2].z,
                        d[1].x * d[2].y - d[1].y * d[2].x};
            // The sign flips every second case while the side of the ridge flips every case, so
            // four cases in a row cover each pairing. The offset is 0.5 to 10.5 tolerances.
            double off = ((k / 2) % 2 ? 1 : -1) * (0.5 + 10 * uni(rng)) * T;
            vec3   p = fx_add(d[0], fx_mul(n, off / fx_len(n)));
            vec2   ouv;
            vec3   ofoot;
            // The oracle searches afresh because the foot p was raised from need not be the
            // nearest: close to the ridge the other side can be nearer.
            double want = fx_oracle(&f, p, nullptr, &ouv, &ofoot);
            for (int how : {0, 1, 2}) {
                runs++;
                vec2 uv{};
                vec3 out{};
                int  rc;
                if (how == 0) {
                    rc = surf_project_point(&f.obj, &p, nullptr, SURF_Q_POINT, &uv, &out, T, nullptr);
                } else {
                    /* from the last foot, on this side of the ridge or the other */
                    double dv = (0.2 + 0.8 * uni(rng)) * FX_CREASE_V * ((how == 1) == (v < FX_CREASE_V) ? -1 : 1);
                    // Start 1 lies on the foot's own side of the crease and start 2 across it, 0.2
                    // to 1 times FX_CREASE_V away. u moves by at most 0.05 and is clamped to the
                    // range.
                    uv = vec2{std::clamp(fuv.x + 0.1 * (uni(rng) - 0.5), 0.0, 1.0), FX_CREASE_V + dv};
                    // This call takes no tolerance argument, and uv is its starting point as well
                    // as its result.
                    rc = surf_project_point_tol(&f.obj, &p, nullptr, SURF_Q_POINT, &uv, &out);
                }
                double got = fx_dist(p, out, nullptr);
                // The fresh start must match the oracle's distance to within T. A start from a
                // given foot need only succeed, since it may settle on another foot than the
                // nearest.
                if (rc != 0 || (how == 0 && got > want + T)) {
                    char line[256];
                    std::snprintf(line, sizeof line,
                                  "size %g case %d start %d: rc %d, distance %.3f T, oracle %.3f T (uv %.6f %.6f, oracle %.6f %.6f)\n",
                                  size, k, how, rc, got / T, want / T, uv.x, uv.y, ouv.x, ouv.y);
                    log += line;
                }
            }
        }
        fx_close(&f);
    }
    tol_world = saved;
    EXPECT_TRUE(log.empty()) << runs << " runs\n" << log;
}
