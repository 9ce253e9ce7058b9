/*
** session_test.cpp -- a new user's multi-surface sections in the real
** program, headless, with screenshots: a design the test writes (3 x 3
** wavy bicubic patches sharing their edges, the middle one with a round
** hole, and a grid cylinder beside them) is opened from the command line;
** the script picks Create, Curves, Multi-cut, selects all shown, takes
** the form's defaults (OK), gives a line left of the patches and clicks on
** their side: the first planes miss, then about 40 cut; the view is fitted
** again at the end so that the stored curves are drawn from the design.
*/
#include <gtest/gtest.h>


#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "grid_record.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "machining/mscut.h"
#include "program_view.h"
#include "surfaces/ssi.h"
#include "surfaces/grid_surf.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_attr.h"

namespace {

constexpr int W = 1024, H = 768;

double wavy_z(int i, int j) { return 0.25 * std::sin(1.3 * i + 0.4) * std::cos(0.9 * j) + 0.1 * std::cos(2.1 * j + i); }

uint32_t patch(int a, int b)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 4, 4, 4, 4);
    s.order_u = s.order_v = 4;
    s.n_u = s.n_v = 4;
    const double k[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    std::memcpy(s.knots_u, k, sizeof k);
    std::memcpy(s.knots_v, k, sizeof k);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            int I = 3 * a + i, J = 3 * b + j;
            s.net[j * 4 + i] = {I / 3.0, J / 3.0, wavy_z(I, J), 1};
        }
    s.u_range[1] = s.v_range[1] = 1;
    s.u_lines = s.v_lines = 5;
    uint32_t off = 0;
    int32_t h = -1;
    EXPECT_EQ(nurbs_surf_store(&s, 1, &off, &h), 0);
    nurbs_surf_free(&s);
    return off;
}

/* The surface's trimming: its parameter square and a round hole, each a
** closed chain of two stored curves whose trailers hold the points. */
void trim_hole(uint32_t surf)
{
    const int N = 48;
    std::vector<std::vector<double>> loops(2);
    for (double v : {0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 0.0, 0.0})
        loops[0].push_back(v);
    for (int i = 0; i <= N; i++) {
        double t = -2 * M_PI * (i % N) / N;
        loops[1].push_back(0.5 + 0.25 * std::cos(t));
        loops[1].push_back(0.5 + 0.25 * std::sin(t));
    }
    uint32_t prev_tr = 0, first = 0;
    for (auto &L : loops) {
        size_t n = L.size() / 2, h = n / 2;
        uint32_t cv[2], tr[2];
        for (int piece = 0; piece < 2; piece++) {
            std::vector<float> e;
            for (size_t i = piece ? h : 0; i <= (piece ? n - 1 : h); i++)
                e.insert(e.end(), {(float)L[2 * i], (float)L[2 * i + 1], 0, 0});
            nurbs_curve c{};
            double knots[4] = {0, 0, 1, 1};
            nurbs_cp cps[2] = {{0, 0, 0, 1}, {1, 0, 0, 1}};
            c.order = 2;
            c.n = 2;
            c.t0 = 0;
            c.t1 = 1;
            c.knots = knots;
            c.cps = cps;
            ent_header attr{12, 1, 0, 1, 0};
            ASSERT_EQ(nurbs_curve_store_attr(&c, &attr, 0, &cv[piece], nullptr), 0);
            curve_link_head lh{};
            lh.n = (uint16_t)(e.size() / 4);
            lh.owner[0] = surf;
            lh.code = (uint16_t)(piece ? (16 | 2) : 16);
            lh.s1 = (uint16_t)(lh.n - 2);
            lh.f1 = 1;
            uint32_t end = db_end();
            ent_put(end, &lh, sizeof lh);
            ent_put(end + sizeof lh, e.data(), (uint32_t)(e.size() * 4));
            db_set_end(end + sizeof lh + (uint32_t)(e.size() * 4));
            ent_header hh;
            ent_header_get(&hh, cv[piece]);
            hh.flags |= ENT_HAS_LINK;
            ent_header_put(cv[piece], &hh);
            tr[piece] = end;
        }
        ent_put(tr[0] + 10, &cv[1], 4);
        if (prev_tr)
            ent_put(prev_tr + 10, &cv[0], 4);
        else
            first = cv[0];
        prev_tr = tr[1];
    }
    ASSERT_EQ(surf_attr_set(surf, first), 0);
}

/* A grid cylinder of radius 0.45 along y over x in [3, 3.9]. */
void grid_cylinder()
{
    const int rows = 5, cols = 19;
    const double a0 = 0.0, a1 = M_PI, ha = (a1 - a0) / (cols - 1), hb = 1.0 / (rows - 1), r = 0.45;
    uint32_t off = grid_record_store(grid_record_hdr(rows, cols, 5), [&](int i, int j) {
        double a = a1 - j * ha;
        grid_node n{};
        n.P = {3.45 + r * std::cos(a), 3 * i * hb, r * std::sin(a)};
        n.Pu = {r * std::sin(a), 0, -r * std::cos(a)};
        n.Pv = {0, 3, 0};
        n.su = ha;
        n.sv = hb;
        return n;
    });
    dl_build(off, DL_ONE, 0);   /* drawn, so that the view's extents take it in */
}

}  // namespace

TEST(MscutSession, PlanesAcrossPatchesAndAGridCylinder)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_mscut", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    for (int b = 0; b < 3; b++)
        for (int a = 0; a < 3; a++) {
            uint32_t off = patch(a, b);
            if (a == 1 && b == 1)
                trim_hole(off);
        }
    grid_cylinder();
    /* The same design cut in this process, as the script will cut it:
    ** three planes miss, 30 cross the patches (one more piece on the five
    ** that cross the hole), nine the cylinder. */
    {
        std::vector<uint32_t> ents;
        for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
            ent_header h;
            ent_header_get(&h, off);
            if (h.type == ENT_NURBS_SURF || h.type == ENT_GRID_SURF)
                ents.push_back(off);
            uint32_t n = ent_size_at(off, db_end());
            if (!n)
                break;
            off += n;
        }
        static std::vector<std::vector<vec3>> got;
        got.clear();
        ssi_conv saved = ssi_conv_fns;
        ssi_conv_fns.curves = [](surf_obj *, surf_obj *) {
            std::vector<vec3> c;
            for (uint32_t i = 0; i < ssi_rec_count(); i++)
                c.push_back(ssi_rec_at(i)->point);
            got.push_back(c);
            return 0;
        };
        view_rec v = *view_active();
        vec3 pt{-0.22, -0.1, 0}, dir{0, 1, 0}, st{0.1, 0, 0};
        mscut_result r{};
        ASSERT_EQ(mscut_planes(ents.data(), (uint32_t)ents.size(), &pt, &dir, &st, &v, 0.001, &r), 0);
        ssi_conv_fns = saved;
        EXPECT_EQ(ents.size(), 10u);
        EXPECT_EQ(r.planes, 39);
        EXPECT_EQ(got.size(), 30u * 3u + 5u + 9u);
        for (auto &c : got)
            for (const vec3 &p : c)
                EXPECT_GE(std::hypot(p.x - 1.5, p.y - 1.5), 0.25 * std::cos(M_PI / 48) - 0.001);
    }
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "sections.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);

    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "screenshot " + d + name + "\n";
    };
    auto item = [](int i) { return "click 40 " + std::to_string(65 + 22 * i) + "\nwait 150\n"; };
    auto at = [](vec3 p) { return program_at(p); };
    /* planes x = -0.22 + 0.1 k: three miss, then 39 cut the patches and the
    ** cylinder */
    std::string s = "wait 300\n" + shot("01_opened.png") + item(0) + item(7) + shot("02_curves.png") + item(6) +
                    shot("03_select.png") + item(3) + "wait 300\n" +
                    shot("04_selected.png") + "key return\nwait 300\n" + shot("05_form.png") + "click 203 133\nwait 300\n" + item(0) + "click " + at({-0.22, -0.1, 0}) +
                    "\nwait 200\n" + item(0) + "click " + at({-0.22, 3.1, 0}) + "\nwait 200\n" + shot("06_side.png") +
                    "click " + at({1.5, 1.5, 0}) + "\nwait 2000\n" + shot("07_sections.png") +
                    "key escape\nwait 200\nkey escape\nwait 200\n" +
                    /* the view's extents again: the stored curves drawn from the design */
                    "click 17 13\nwait 300\n" + shot("08_redrawn.png");
    std::string script = d + "run.txt";
    FILE *sf = std::fopen(script.c_str(), "w");
    ASSERT_NE(sf, nullptr);
    std::fputs(s.c_str(), sf);
    std::fclose(sf);
    std::string log = program_run("--script=" + script + " " + design);
    for (const std::string &p : shots)
        EXPECT_TRUE(program_file_written(p)) << p << "\n" << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    std::printf("screenshots in %s\n%s\n", d.c_str(), log.c_str());
    plat_shutdown();
}
