/*
** gen_test.cpp -- the 3-axis operation's generation on designs the tests
** write, its motion files read back and held against the tool's truth: the
** closed-form offsets of a plane, a tilted plane, a hemisphere on a plate
** and a trough, and a brute-force drop-cutter over the sampled surfaces.
*/
#include "ax3_fix.h"

namespace {

uint32_t plane_at(double S, double x0, double y0, double w, double h, double z)
{
    nurbs_surf p = make_plane({x0 * S, y0 * S, z * S}, {w * S, 0, 0}, {0, h * S, 0});
    return store_shown(&p);
}

}  // namespace

/* A plane and a ball: every cutting point at r + a over it, the lines one
** step-over apart covering the plane; nothing below the drop-cutter. */
TEST(Ax3Gen, PlaneWithBallAtEverySize)
{
    int k = 0;
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        run_opts o;
        o.S = S;
        o.t = {0.1 * S, 0.1 * S, 0.02 * S};
        o.step = 0.05 * S;
        o.tol = 1e-3 * S;
        o.drive = {plane_at(S, 0, 0, 1, 0.8, 0.1)};
        int rc = -9;
        mr_file f = mr_read(ax3_run_case(std::to_string(k++), o, &rc));
        ASSERT_EQ(rc, 0);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(mr_count(f, 210), 0) << "finished, not marked incomplete";
        std::vector<move3> ms = ax3_moves(f);
        ASSERT_GT(ms.size(), 20u);
        const double want = 0.1 * S + 0.12 * S;
        std::vector<double> ys;
        for (const move3 &m : ms) {
            if (m.code != 1)
                continue;
            for (int i = 0; i <= 20; i++) {
                vec3 p = {m.a.x + (m.b.x - m.a.x) * i / 20, m.a.y + (m.b.y - m.a.y) * i / 20,
                          m.a.z + (m.b.z - m.a.z) * i / 20};
                if (p.x > 0.2 * S && p.x < 0.8 * S && p.y > 0.1 * S && p.y < 0.7 * S) {
                    EXPECT_NEAR(p.z, want, o.tol) << p.x << "," << p.y;
                    ys.push_back(p.y);
                }
            }
        }
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end(), [&](double a, double b) { return b - a < 1e-6 * S; }), ys.end());
        ASSERT_GT(ys.size(), 8u);
        for (size_t i = 1; i < ys.size(); i++)
            EXPECT_NEAR(ys[i] - ys[i - 1], o.step, 1e-4 * S) << "between lines " << i - 1 << " and " << i;
        drop_cutter dc;
        dc.Rm = 0;
        dc.sets[0].rho = o.t.r + o.t.a;
        dc.add(0, o.drive[0], 200);
        dc.index();
        gouge_report g = ax3_gouge(ms, dc, o.step / 4);
        EXPECT_GT(g.checked, 1000u);
        EXPECT_LE(g.below, o.tol) << "at " << g.where_below.x << "," << g.where_below.y << "," << g.where_below.z;
        std::printf("[ plane %g ] worst below %.3g tol, %zu points\n", S, g.below / o.tol, g.checked);
    }
}
