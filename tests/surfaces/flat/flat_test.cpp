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
#include "kernel/arcline.h"
#include "kernel/chain.h"
#include "surfaces/surf.h"
#include "surfaces/surfgen2_flat.h"

namespace {

/* The tilted frame the loops are drawn in: origin, two axes, normal. */
struct fs_frame {
    vec3 o, e1, e2, n;
};

fs_frame fs_tilted(double s)
{
    fs_frame f;
    f.o = {0.3 * s, -0.2 * s, 0.5 * s};
    double c = std::cos(0.6), sn = std::sin(0.6);
    f.e1 = {c, 0, sn};
    f.e2 = {-sn * 0.6, 0.8, c * 0.6};
    v3_cross(&f.n, &f.e1, &f.e2);
    return f;
}

vec3 fs_at(const fs_frame &f, double x, double y, double z = 0)
{
    return {f.o.x + x * f.e1.x + y * f.e2.x + z * f.n.x, f.o.y + x * f.e1.y + y * f.e2.y + z * f.n.y,
            f.o.z + x * f.e1.z + y * f.e2.z + z * f.n.z};
}

/* Plane coordinates of a world point: x, y in the frame and the height off it. */
vec3 fs_local(const fs_frame &f, const vec3 &p)
{
    vec3 d;
    v3_sub(&d, &f.o, &p);   /* p - o */
    return {v3_dot(&d, &f.e1), v3_dot(&d, &f.e2), v3_dot(&d, &f.n)};
}

/* A loop drawn as entities and its distance function in plane coordinates. */
struct fs_loop {
    std::vector<int32_t> handles;
    std::function<double(double, double)> dist;
};

fs_loop fs_rect(const fs_frame &f, double x0, double y0, double x1, double y1, double z = 0)
{
    fs_loop l;
    vec3 p[4] = {fs_at(f, x0, y0, z), fs_at(f, x1, y0, z), fs_at(f, x1, y1, z), fs_at(f, x0, y1, z)};
    for (int i = 0; i < 4; i++)
        l.handles.push_back(ent_new_line(&p[i], &p[(i + 1) % 4]));
    l.dist = [=](double x, double y) {
        double dx = std::max(x0 - x, x - x1), dy = std::max(y0 - y, y - y1);
        if (dx <= 0 && dy <= 0)
            return std::min(-dx, -dy);
        return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
    };
    return l;
}

fs_loop fs_circle(const fs_frame &f, double cx, double cy, double r, double z = 0, double sweep = 2 * M_PI)
{
    fs_loop l;
    arc_rec a{};
    a.c = fs_at(f, cx, cy, z);
    a.n = f.n;
    a.s = f.e1;
    a.sweep = sweep;
    a.r = r;
    l.handles.push_back(ent_new_arc(&a));
    l.dist = [=](double x, double y) { return std::fabs(std::hypot(x - cx, y - cy) - r); };
    return l;
}

/* The loops as chains of a new chaining, one each. */
void fs_chain(const std::vector<fs_loop> &loops)
{
    static chain_params p{0, 2, 0, 0, 0.0, nullptr};
    ASSERT_EQ(chain_begin(1, 0, 2, &p), 0);
    chain_mark_candidates(0xFFFFFFFFu);
    for (const fs_loop &l : loops) {
        vec3f e;
        for (int32_t h : l.handles)
            ASSERT_EQ(chain_add_entity(&e, (uint32_t)h, 0), 0);
        chain_new_record(1);
    }
    ASSERT_EQ(chain_count(), loops.size());
}

/* Live records of a type, in store order. */
std::vector<uint32_t> fs_records(uint8_t type, uint32_t from = DSN_HEADER_SIZE)
{
    std::vector<uint32_t> out;
    for (uint32_t at = from; at < db_end();) {
        uint32_t n = ent_size_at(at, db_end());
        if (!n)
            break;
        ent_header h;
        ent_header_get(&h, at);
        if (h.type == type && !(h.flags & ENT_DELETED))
            out.push_back(at);
        at += n;
    }
    return out;
}

struct fs_trim {
    curve_link_head head;
    std::vector<curve_link_entry> e;
};

fs_trim fs_trailer(uint32_t curve)
{
    fs_trim t;
    uint32_t at = ent_curve_link(curve);
    EXPECT_NE(at, 0u);
    ent_get(&t.head, at, sizeof t.head);
    t.e.resize(t.head.n);
    EXPECT_EQ(t.head.code & CURVE_LINK_WIDE, CURVE_LINK_WIDE);
    ent_get(t.e.data(), at + 44, 20 * t.head.n);
    return t;
}

/* Signed area of a trim table's (u, v) polygon. */
double fs_area(const fs_trim &t)
{
    double a = 0;
    for (size_t i = 0; i + 1 < t.e.size(); i++)
        a += (double)t.e[i].uv1[0] * t.e[i + 1].uv1[1] - (double)t.e[i + 1].uv1[0] * t.e[i].uv1[1];
    return 0.5 * a;
}

/* Worst distance of a trim curve's table points, mapped through its plane,
** and of its own points from the loop, off the plane included. */
double fs_trim_off_loop(uint32_t curve, surf_obj *plane, const fs_frame &f, const fs_loop &l)
{
    fs_trim t = fs_trailer(curve);
    double worst = 0;
    for (const curve_link_entry &e : t.e) {
        vec2 uv{e.uv1[0], e.uv1[1]};
        vec3 p;
        surf_eval(plane, SURF_Q_POINT, &uv, &p);
        vec3 q = fs_local(f, p);
        worst = std::max(worst, std::hypot(l.dist(q.x, q.y), q.z));
    }
    curve_obj c{};
    EXPECT_EQ(curve_load_at(&c, curve), 0);
    EXPECT_EQ(curve_open(&c), 0);
    double r[2];
    curve_param_range(&c, r);
    for (int i = 0; i <= 200; i++) {
        double u = r[0] + (r[1] - r[0]) * i / 200;
        vec3 p;
        curve_eval(&c, CURVE_Q_POINT, &u, &p);
        vec3 q = fs_local(f, p);
        worst = std::max(worst, std::hypot(l.dist(q.x, q.y), q.z));
    }
    curve_close(&c);
    return worst;
}

void fs_open_surface(surf_obj *s, uint32_t off)
{
    surf_clear(s);
    ASSERT_EQ(surf_load_at(s, off), 0);
    ASSERT_EQ(surf_open(s), 0);
}

vec3 fs_normal(surf_obj *s)
{
    double r[4];
    surf_param_range(s, r);
    vec2 uv{0.5 * (r[0] + r[2]), 0.5 * (r[1] + r[3])};
    vec3 du, dv, n;
    surf_eval(s, SURF_Q_DU, &uv, &du);
    surf_eval(s, SURF_Q_DV, &uv, &dv);
    v3_cross(&n, &du, &dv);
    v3_unit(&n);
    return n;
}

} // namespace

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

        /* both loops marked; after the turn marks they run opposite ways */
        fs_trim to = fs_trailer(curves[0]), th = fs_trailer(curves[1]);
        double ao = fs_area(to) * ((to.head.code & 32) ? -1 : 1), ah = fs_area(th) * ((th.head.code & 32) ? -1 : 1);
        EXPECT_LT(ao * ah, 0.0);
        EXPECT_NEAR(std::fabs(fs_area(to)), 12 * s * s, 1e-3 * s * s);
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
