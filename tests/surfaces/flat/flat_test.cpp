/*
** flat_test.cpp -- flat surfaces from loops in a tilted plane, at three
** sizes with the tolerances scaled alike: the plane's normal is the loop's,
** every trim curve lies on its loop, holes and islands come from nesting,
** parallel planes never share a surface, an open arc is closed by its chord,
** and a surface that cannot be finished leaves nothing behind.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "curves/curve.h"
#include "curves/isect_curve.h"
#include "flat_fix.h"
#include "flat_loops.h"
#include "kernel/arcline.h"
#include "kernel/chain.h"
#include "surfaces/surf.h"
#include "surfaces/surfgen2_flat.h"
#include "toolpath/bnd_query.h"
#include "toolpath/gen_bnd.h"


/* A rectangle with a round hole in a tilted plane: one plane whose normal is
** the loop's, two trim curves on their loops within SURFINTTOL, turned so
** that the hole runs against the outer loop, and the group of one member
** whose record, trailers and owner key are those of the tables. */
TEST(FlatSurface, RectangleWithHoleInATiltedPlane)
{
    for (double s : FL_SIZES) {
        SCOPED_TRACE(s);
        fl_tol_scope ts(s);
        fl_fresh();
        fs_frame f = fs_tilted(s);
        std::vector<fs_loop> loops = {fs_rect(f, 0, 0, 4 * s, 3 * s), fs_circle(f, 2 * s, 1.5 * s, s)};
        fs_chain(loops);
        uint32_t first = db_end();
        curve_obj c[2]{};
        ASSERT_EQ(curve_open_chain(0, &c[0], 0), 0);
        ASSERT_EQ(curve_open_chain(1, &c[1], 0), 0);
        ASSERT_EQ(surf_flat_from_curves(c, 2, 0), 0);
        curve_close(&c[0]);
        curve_close(&c[1]);
        chain_end();

        std::vector<uint32_t> planes = fs_records(ENT_NURBS_SURF, first), curves = fs_records(ENT_NURBS_CURVE, first),
                              groups = fs_records(ENT_GROUP, first);
        ASSERT_EQ(planes.size(), 1u);
        ASSERT_EQ(curves.size(), 2u);
        ASSERT_EQ(groups.size(), 1u);
        surf_obj ps;
        fs_open_surface(&ps, planes[0]);
        vec3 n = fs_normal(&ps);
        EXPECT_NEAR(std::fabs(v3_dot(&n, &f.n)), 1.0, 1e-12);
        for (int k = 0; k < 2; k++)
            EXPECT_LE(fs_trim_off_loop(curves[k], &ps, f, loops[(size_t)k]), 4e-4 * s) << k;
        surf_close(&ps);

        /* the outer loop runs counter-clockwise in the plane's (u, v), the
        ** hole clockwise (turned round where the loops ran otherwise) */
        fs_trim to = fs_trailer(curves[0]), th = fs_trailer(curves[1]);
        double ao = fs_area(to) * ((to.head.code & 32) ? -1 : 1), ah = fs_area(th) * ((th.head.code & 32) ? -1 : 1);
        EXPECT_GT(ao, 0.0);   /* the inside on the left of the outer loop */
        EXPECT_LT(ah, 0.0);   /* and outside the hole */
        EXPECT_NEAR(std::fabs(fs_area(to)), 12 * s * s, 1e-3 * s * s);
        /* the boundary as machining and display read it: the ring is inside,
        ** the hole and the margin of the plane are not */
        vec2 hc{0, 0}, corner{to.e[0].uv1[0], to.e[0].uv1[1]};
        for (const curve_link_entry &e : th.e) {
            hc.x += e.uv1[0] / th.e.size();
            hc.y += e.uv1[1] / th.e.size();
        }
        vec2 ring{0.5 * (hc.x + corner.x), 0.5 * (hc.y + corner.y)}, margin{0, 0};
        ASSERT_EQ(bnd_from_surface(planes[0]), 0);
        EXPECT_EQ(bnd_point_inside(&ring), 1);
        EXPECT_EQ(bnd_point_inside(&hc), 0);
        EXPECT_EQ(bnd_point_inside(&margin), 0);
        bnd_free();
        EXPECT_NEAR(std::fabs(fs_area(th)), M_PI * s * s, 2e-3 * s * s);

        /* trailers: owner, chain link, group, link codes, untrimmed table */
        uint32_t g = groups[0];
        const struct {
            const fs_trim *t;
            uint32_t next;
        } tc[2] = {{&to, curves[1]}, {&th, 0}};
        for (const auto &k : tc) {
            std::vector<uint8_t> b(44);
            std::memcpy(b.data(), &k.t->head, 44);
            EXPECT_EQ(fl_get32(ent_curve_link(k.t == &to ? curves[0] : curves[1]) + 2), planes[0]);
            uint32_t owner, next, grp;
            uint16_t code, s0, s1;
            float f0, f1;
            std::memcpy(&owner, &b[2], 4);
            std::memcpy(&next, &b[10], 4);
            std::memcpy(&code, &b[26], 2);
            std::memcpy(&grp, &b[28], 4);
            std::memcpy(&s0, &b[32], 2);
            std::memcpy(&f0, &b[34], 4);
            std::memcpy(&s1, &b[38], 2);
            std::memcpy(&f1, &b[40], 4);
            EXPECT_EQ(owner, planes[0]);
            EXPECT_EQ(next, k.next);
            EXPECT_EQ(grp, g);
            EXPECT_EQ(code & 0x1000, 0x1000);
            EXPECT_EQ(code & 63, 16 | 2 | (code & 32));   /* closed chain of its own */
            EXPECT_EQ(s0, 0);
            EXPECT_EQ(f0, 0.0f);
            EXPECT_EQ(s1, k.t->head.n - 2);
            EXPECT_EQ(f1, 1.0f);
        }
        /* the group record: one member, 21 slots */
        std::vector<uint8_t> want(16 + 8 * 21, 0);
        want[0] = ENT_GROUP;
        ent_header gh;
        ent_header_get(&gh, g);
        want[2] = gh.level;
        want[3] = gh.colour;
        fl_put16(want, 8, 1);
        fl_put16(want, 10, 21);
        fl_put32(want, 16, planes[0]);
        fl_put32(want, 20, curves[0]);
        EXPECT_EQ(fl_bytes(g, (uint32_t)want.size()), want);
        EXPECT_EQ(fl_get32(planes[0] + 64), curves[0]);
        EXPECT_TRUE(fl_errors.empty());
    }
}

/* Chains in two parallel planes, a vertical plane, a hole and an island in
** it: one surface per plane region; the hole trims the outer surface, the
** island is a surface of its own, and the parallel plane's square is never
** taken for a loop of the first plane. */
TEST(FlatSurface, ChainsGroupByPlaneAndNest)
{
    for (double s : FL_SIZES) {
        SCOPED_TRACE(s);
        fl_tol_scope ts(s);
        fl_fresh();
        fs_frame f = fs_tilted(s);
        fs_frame v{{10 * s, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
        std::vector<fs_loop> loops = {fs_rect(f, 0, 0, 4 * s, 4 * s),       fs_circle(f, 2 * s, 2 * s, s),
                                      fs_circle(f, 2 * s, 2 * s, 0.4 * s),  fs_rect(f, 0, 0, 4 * s, 4 * s, s),
                                      fs_circle(v, 0, 0, 0.5 * s)};
        uint32_t first = db_end();
        fs_chain(loops);
        surf_flat_from_chains();
        chain_end();
        std::vector<uint32_t> planes = fs_records(ENT_NURBS_SURF, first), groups = fs_records(ENT_GROUP, first);
        ASSERT_EQ(planes.size(), 4u);
        ASSERT_EQ(groups.size(), 4u);
        /* per surface: its height in the frame (or the vertical plane) and its loops */
        int seen[4] = {0, 0, 0, 0};
        for (uint32_t p : planes) {
            surf_obj ps;
            fs_open_surface(&ps, p);
            vec2 uv{0, 0};
            vec3 pt;
            surf_eval(&ps, SURF_Q_POINT, &uv, &pt);
            std::vector<uint32_t> trims;
            for (uint32_t c : fs_records(ENT_NURBS_CURVE, first))
                if (fl_get32(ent_curve_link(c) + 2) == p)
                    trims.push_back(c);
            vec3 q = fs_local(f, pt);
            if (std::fabs(pt.x - 10 * s) < 1e-9 * s) {
                seen[3]++;
                ASSERT_EQ(trims.size(), 1u);
                EXPECT_LE(fs_trim_off_loop(trims[0], &ps, v, loops[4]), 4e-4 * s);
            } else if (std::fabs(q.z - s) < 1e-9 * s) {
                seen[2]++;
                ASSERT_EQ(trims.size(), 1u);
                EXPECT_LE(fs_trim_off_loop(trims[0], &ps, fs_frame{fs_at(f, 0, 0, s), f.e1, f.e2, f.n}, loops[3]),
                          4e-4 * s);
            } else if (trims.size() == 2) {
                seen[0]++;
                EXPECT_NEAR(q.z, 0.0, 1e-9 * s);
                EXPECT_LE(fs_trim_off_loop(trims[0], &ps, f, loops[0]), 4e-4 * s);
                EXPECT_LE(fs_trim_off_loop(trims[1], &ps, f, loops[1]), 4e-4 * s);
            } else {
                seen[1]++;
                ASSERT_EQ(trims.size(), 1u);
                EXPECT_LE(fs_trim_off_loop(trims[0], &ps, f, loops[2]), 4e-4 * s);
            }
            surf_close(&ps);
        }
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(seen[k], 1) << k;
    }
}

/* A picked open half circle is closed by its chord: one trim curve whose
** table runs round the half disc. */
TEST(FlatSurface, PickedOpenArcClosedByItsChord)
{
    for (double s : FL_SIZES) {
        SCOPED_TRACE(s);
        fl_tol_scope ts(s);
        fl_fresh();
        fs_frame f = fs_tilted(s);
        fs_loop arc = fs_circle(f, 0, 0, 2 * s, 0, M_PI);
        uint32_t first = db_end();
        surf_flat_pick(arc.handles[0]);
        std::vector<uint32_t> planes = fs_records(ENT_NURBS_SURF, first), curves = fs_records(ENT_NURBS_CURVE, first);
        ASSERT_EQ(planes.size(), 1u);
        ASSERT_EQ(curves.size(), 1u);
        surf_obj ps;
        fs_open_surface(&ps, planes[0]);
        fs_loop seg{{}, [=](double x, double y) {
                        return std::min(std::fabs(std::hypot(x, y) - 2 * s) + (y < 0 ? 1.0 : 0.0) * s,
                                        std::hypot(std::fabs(y), std::max(std::fabs(x) - 2 * s, 0.0)));
                    }};
        EXPECT_LE(fs_trim_off_loop(curves[0], &ps, f, seg), 4e-4 * s);
        surf_close(&ps);
        EXPECT_NEAR(std::fabs(fs_area(fs_trailer(curves[0]))), 2 * M_PI * s * s, 4e-3 * s * s);
        EXPECT_TRUE(fl_errors.empty());
    }
}

/* Not closed, not planar: refused with their messages and nothing stored;
** a hole in a perpendicular plane fails without one. */
TEST(FlatSurface, RefusedLoopsStoreNothing)
{
    fl_fresh();
    fs_frame f = fs_tilted(1.0);
    fs_frame side{{0, 0, 0}, f.e1, f.n, f.e2};
    fs_loop open = fs_circle(f, 0, 0, 1, 0, 3.0);
    fs_loop outer = fs_rect(f, -2, -2, 2, 2), hole = fs_circle(side, 0, 0, 0.5);
    std::vector<fs_loop> loops = {open, outer, hole};
    fs_chain(loops);
    uint32_t end = db_end();
    const struct {
        std::vector<uint32_t> chains;
        int error;
    } cases[] = {{{0}, 1097}, {{1, 2}, 0}};
    for (const auto &k : cases) {
        fl_errors.clear();
        std::vector<curve_obj> c(k.chains.size());
        for (size_t i = 0; i < c.size(); i++)
            ASSERT_EQ(curve_open_chain(k.chains[i], &c[i], 0), 0);
        EXPECT_EQ(surf_flat_from_curves(c.data(), (uint32_t)c.size(), FLAT_SAY_NOT_PLANAR), -1);
        for (curve_obj &o : c)
            curve_close(&o);
        EXPECT_EQ(fl_errors, k.error ? std::vector<int>{k.error} : std::vector<int>{});
        EXPECT_EQ(db_end(), end);
    }
    chain_end();
}

/* A store that takes the plane but not its trim curves: the command fails
** and every record it stored is deleted again, no group left. */
TEST(FlatSurface, FailureAfterThePlaneRemovesWhatWasStored)
{
    fl_fresh();
    fs_frame f = fs_tilted(1.0);
    std::vector<fs_loop> loops = {fs_rect(f, 0, 0, 4, 3)};
    fs_chain(loops);
    curve_obj c{};
    ASSERT_EQ(curve_open_chain(0, &c, 0), 0);
    /* a first run measures the plane's record */
    uint32_t first = db_end();
    ASSERT_EQ(surf_flat_from_curves(&c, 1, 0), 0);
    uint32_t plane_size = ent_size_at(fs_records(ENT_NURBS_SURF, first)[0], db_end());
    db_set_end(db_capacity() - plane_size - 64);
    uint32_t before = db_end();
    EXPECT_EQ(surf_flat_from_curves(&c, 1, 0), -1);
    curve_close(&c);
    chain_end();
    EXPECT_GT(db_end(), before);   /* the plane went in */
    EXPECT_TRUE(fs_records(ENT_NURBS_SURF, before).empty());
    EXPECT_TRUE(fs_records(ENT_NURBS_CURVE, before).empty());
    EXPECT_TRUE(fs_records(ENT_GROUP, before).empty());
}

/* A picked outline whose ends lie twice CHAINTOL apart is closed by its gap
** at every size: the closing rule is TOLERANCE, scaled with the units. */
TEST(FlatSurface, PickedGapClosedAtEverySize)
{
    for (double s : FL_SIZES) {
        SCOPED_TRACE(s);
        fl_tol_scope ts(s);
        fl_fresh();
        fs_frame f = fs_tilted(s);
        const double gap = 2 * chain_tol;
        const vec3 p[5] = {fs_at(f, gap, 0), fs_at(f, 3 * s, 0), fs_at(f, 3 * s, 2 * s), fs_at(f, 0, 2 * s), fs_at(f, 0, 0)};
        nurbs_curve c;
        nurbs_curve_init(&c);
        nurbs_curve_alloc(&c, 5, 2);
        c.order = 2, c.n = 5, c.t0 = 0, c.t1 = 4;
        const double k[7] = {0, 0, 1, 2, 3, 4, 4};
        for (int i = 0; i < 7; i++)
            c.knots[i] = k[i];
        for (int i = 0; i < 5; i++)
            c.cps[i] = {p[i].x, p[i].y, p[i].z, 1};
        uint32_t off = 0;
        int32_t h = -1;
        ASSERT_EQ(nurbs_curve_store(&c, 1, &off, &h), 0);
        nurbs_curve_free(&c);
        uint32_t first = db_end();
        surf_flat_pick(h);
        EXPECT_EQ(fs_records(ENT_NURBS_SURF, first).size(), 1u);
        EXPECT_TRUE(fl_errors.empty());
    }
}
