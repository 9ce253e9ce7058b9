/*
** fillet_test.cpp -- rolling-ball fillets of constant and varying radius
** as stored grids and contact splines, sampled densely against the ball
** centres of the test's own closed forms, at three sizes.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "curves/curve.h"
#include "curves/isect_curve.h"
#include "curves/isect_fillet.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/math_consts.h"
#include "framework/stack.h"
#include "ssi_fix.h"
#include "surfaces/ssi.h"
#include "surfaces/grid_surf.h"
#include "surfaces/ssi_var.h"
#include "surfaces/surf.h"

typedef std::function<double(const vec3 &)> sfn;

static void fl_store_reset()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
}

/* The records made from one start offset on, by type. */
static std::vector<uint32_t> fl_made(uint32_t from, uint8_t type)
{
    std::vector<uint32_t> out;
    for (uint32_t o = from; o < db_end(); o += ent_rec_size(o))
        if (ent_type_at(o) == type)
            out.push_back(o);
    return out;
}

struct fl_case {
    const char *name;
    /* surfaces at size s, the radius, and the distance from a point to the
    ** nearest ball centre minus the radius there */
    std::function<void(tsurf *, tsurf *, double)> make;
    double                                        radius;    /* in units of the size */
    std::function<double(const vec3 &, double)>   off_ball;  /* (Q, s) */
    std::function<double(const vec3 &, double)>   on[2];     /* distance to each surface */
    std::function<vec3(const vec3 &)>             normal[2]; /* closed-form unit normals */
};

static vec3 rot_y(const vec3 &p) { return {p.z, p.y, -p.x}; }

/* Nearest point of a parametric curve: a dense scan, then golden sections. */
static double curve_min(const std::function<double(double)> &f, double a, double b, int n)
{
    double best = 1e300, tb = a;
    for (int i = 0; i <= n; i++) {
        double t = a + (b - a) * i / n, v = f(t);
        if (v < best)
            best = v, tb = t;
    }
    double lo = std::max(a, tb - (b - a) / n), hi = std::min(b, tb + (b - a) / n);
    for (int it = 0; it < 80; it++) {
        double m1 = lo + 0.382 * (hi - lo), m2 = lo + 0.618 * (hi - lo);
        if (f(m1) < f(m2))
            hi = m2;
        else
            lo = m1;
    }
    return std::min(best, f((lo + hi) / 2));
}

static const fl_case FL_CASES[] = {
    {"planes",
     [](tsurf *a, tsurf *b, double s) {
         ts_plane(a, {-s, -s, 0}, {2 * s, 0, 0}, {0, 2 * s, 0});        /* floor, normal +z */
         ts_plane(b, {0, -1.5 * s, -s}, {0, 3 * s, 0}, {0, 0, 2 * s});   /* wall, normal +x */
     },
     0.25,
     [](const vec3 &q, double s) { return std::hypot(q.x - 0.25 * s, q.z - 0.25 * s) - 0.25 * s; },
     {[](const vec3 &q, double) { return std::fabs(q.z); },
      [](const vec3 &q, double) { return std::fabs(q.x); }},
     {[](const vec3 &) { return vec3{0, 0, 1}; }, [](const vec3 &) { return vec3{1, 0, 0}; }}},
    {"plane and cylinder",
     [](tsurf *a, tsurf *b, double s) {
         ts_plane(a, {-1.5 * s, -1.5 * s, 0}, {3 * s, 0, 0}, {0, 3 * s, 0});
         ts_cylinder(b, 0.5 * s, -0.5 * s, s, [](const vec3 &p) { return p; });
     },
     0.2,
     [](const vec3 &q, double s) {
         return std::hypot(std::hypot(q.x, q.y) - 0.7 * s, q.z - 0.2 * s) - 0.2 * s;
     },
     {[](const vec3 &q, double) { return std::fabs(q.z); },
      [](const vec3 &q, double s) { return std::fabs(std::hypot(q.x, q.y) - 0.5 * s); }},
     {[](const vec3 &) { return vec3{0, 0, 1}; },
      [](const vec3 &q) {
          double l = std::hypot(q.x, q.y);
          return vec3{q.x / l, q.y / l, 0};
      }}},
    {"cylinders",
     [](tsurf *a, tsurf *b, double s) {
         ts_cylinder(a, 0.3 * s, 0, 1.5 * s, [](const vec3 &p) { return p; });
         ts_cylinder(b, 0.6 * s, -1.5 * s, 1.5 * s, rot_y);   /* axis x */
     },
     0.1,
     [](const vec3 &q, double s) {
         double A = 0.4 * s, B = 0.7 * s;
         auto   d = [&](double th) {
             double y = A * std::sin(th);
             vec3   c{A * std::cos(th), y, std::sqrt(B * B - y * y)};
             return v3_dist(&q, &c);
         };
         return curve_min(d, -M_PI, M_PI, 4000) - 0.1 * s;
     },
     {[](const vec3 &q, double s) { return std::fabs(std::hypot(q.x, q.y) - 0.3 * s); },
      [](const vec3 &q, double s) { return std::fabs(std::hypot(q.y, q.z) - 0.6 * s); }},
     {[](const vec3 &q) {
          double l = std::hypot(q.x, q.y);
          return vec3{q.x / l, q.y / l, 0};
      },
      [](const vec3 &q) {
          double l = std::hypot(q.y, q.z);
          return vec3{0, q.y / l, q.z / l};
      }}},
};

struct fl_spline {
    spl_header          h;
    uint8_t             trailer[44];
    std::vector<curve_link_entry> e;
};

/* A type-8 record read from its layout: header, nodes, trailer, entries. */
static void fl_read_spline(uint32_t off, fl_spline *r)
{
    ent_get(&r->h, off + 8, 44);
    r->h.mem = nullptr;
    ent_get(r->trailer, off + 8 + 44 + 56u * r->h.n, 44);
    uint16_t k;
    std::memcpy(&k, r->trailer, 2);
    r->e.resize(k);
    ent_get(r->e.data(), off + 8 + 44 + 56u * r->h.n + 44, 20u * k);
}

/* A stored spline opened as a curve object, with its range. */
static int fl_spline_open(uint32_t off, curve_obj *cv, double cr[2])
{
    std::memset(cv, 0, sizeof *cv);
    if (curve_load_at(cv, off) != 0 || curve_open(cv) != 0)
        return -1;
    return curve_param_range(cv, cr);
}

template <class T> static T fl_at(const uint8_t *p, int at)
{
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

struct fl_result {
    double worst_ball = 0, worst_contact = 0, worst_link = 0, worst_sin = 0;
};

/* Samples the grid and both contact splines of one fillet. */
static void fl_check(const fl_case &c, double s, tsurf *t, uint32_t ent[2], uint32_t from,
                     fl_result *res, uint32_t *cols_out = nullptr)
{
    auto grids = fl_made(from, ENT_GRID_SURF);
    auto spls = fl_made(from, ENT_SPLINE);
    ASSERT_EQ(grids.size(), 1u);
    ASSERT_EQ(spls.size(), 2u);
    surf_obj g;
    std::memset(&g, 0, sizeof g);
    ASSERT_EQ(surf_load_at(&g, grids[0]), 0);
    ASSERT_EQ(surf_open(&g), 0);
    double rg[4];
    surf_param_range(&g, rg);
    int cols = (int)std::lround(rg[2]) + 1, rows = (int)std::lround(rg[3]) + 1;
    if (cols_out)
        *cols_out = (uint32_t)cols;
    const int sub = 6;
    for (int j = 0; j <= (rows - 1) * sub; j++)
        for (int i = 0; i <= (cols - 1) * sub; i++) {
            vec2 uv{rg[0] + (rg[2] - rg[0]) * i / ((cols - 1) * sub),
                    rg[1] + (rg[3] - rg[1]) * j / ((rows - 1) * sub)};
            vec3 q;
            surf_eval(&g, SURF_Q_POINT, &uv, &q);
            double d = std::fabs(c.off_ball(q, s));
            res->worst_ball = std::max(res->worst_ball, d);
            EXPECT_LE(d, 2 * ssi_tol) << c.name << " at " << uv.x << " " << uv.y;
        }
    for (int i = 0; i < 2; i++) {
        fl_spline sp;
        fl_read_spline(spls[i], &sp);
        /* the run may have taken the surfaces the other way round */
        int k = fl_at<uint32_t>(sp.trailer, 6) == ent[1];
        EXPECT_EQ(sp.h.n, rows);   /* as many nodes as the grid has rows */
        ent_header eh;
        ent_get(&eh, spls[i], sizeof eh);
        EXPECT_EQ(eh.flags & ENT_HAS_LINK, ENT_HAS_LINK);
        EXPECT_EQ(fl_at<uint32_t>(sp.trailer, 2), grids[0]);
        EXPECT_EQ(fl_at<uint32_t>(sp.trailer, 6), ent[k]);
        EXPECT_EQ(fl_at<float>(sp.trailer, 18), 0.0f);   /* on its surfaces, not off them */
        EXPECT_EQ(fl_at<float>(sp.trailer, 22), 0.0f);
        EXPECT_EQ(fl_at<uint16_t>(sp.trailer, 26), 0x9000);
        EXPECT_EQ(fl_at<uint16_t>(sp.trailer, 38), sp.e.size() - 2);
        curve_obj cv;
        double    cr[2];
        ASSERT_EQ(fl_spline_open(spls[i], &cv, cr), 0);
        for (int i = 0; i <= 40 * (rows - 1); i++) {
            double tt = cr[0] + (cr[1] - cr[0]) * i / (40.0 * (rows - 1));
            vec3   p;
            curve_eval(&cv, CURVE_Q_POINT, &tt, &p);
            double d = c.on[k](p, s);
            res->worst_contact = std::max(res->worst_contact, d);
            ASSERT_LE(d, ssi_tol) << c.name << " spline " << k << " at " << tt;
        }
        double side = sp.e[0].uv1[0];
        EXPECT_TRUE(side == (float)rg[0] || side == (float)rg[2]);
        for (auto &e : sp.e) {
            EXPECT_EQ(e.uv1[0], side);
            EXPECT_EQ(e.uv1[1], 0.0f);
            /* the entry evaluates on its surface to the spline point */
            vec2   uv{e.uv2[0], e.uv2[1]};
            vec3   ps, pc;
            double tt = e.t;
            surf_eval(&t[k].obj, SURF_Q_BASE | SURF_Q_POINT, &uv, &ps);
            curve_eval(&cv, CURVE_Q_POINT, &tt, &pc);
            /* a spline's parameter is the length's share of its node step,
               so the point at it may lie a little along the curve */
            res->worst_link = std::max(res->worst_link, v3_dist(&ps, &pc));
            EXPECT_LE(v3_dist(&ps, &pc), 3 * ssi_tol);
        }
        /* the grid's side column lies on this surface, tangent to it */
        for (int j = 0; j <= (rows - 1) * sub; j++) {
            vec2 uv{side, rg[1] + (rg[3] - rg[1]) * j / ((rows - 1) * sub)};
            vec3 q, n;
            surf_eval(&g, SURF_Q_POINT, &uv, &q);
            surf_eval(&g, SURF_Q_NORMAL, &uv, &n);
            EXPECT_LE(c.on[k](q, s), 2 * ssi_tol);
            vec3   ns = c.normal[k](q);
            double sn = v3_sin_angle(&n, &ns);
            if (j % sub == 0) {   /* tangent at the rows, where the sections are */
                EXPECT_LE(sn, 1e-3);
            }
            res->worst_sin = std::max(res->worst_sin, sn);
        }
        curve_close(&cv);
    }
    surf_close(&g);
}

static int fl_run(tsurf *a, tsurf *b, double r)
{
    ssi_params keep = ssi_par;
    ssi_par = {SSI_FILLET, r, 0.0, r};
    int rc = ssi_run(&a->obj, &b->obj);
    ssi_par = keep;
    return rc;
}

/* One case at size s: made, stored, filleted and checked. */
static void fl_case_run(const fl_case &c, double s, fl_result *res, uint32_t *cols = nullptr)
{
    tol_scope ts(s);
    fl_store_reset();
    tsurf t[2];
    c.make(&t[0], &t[1], s);
    uint32_t ent[2] = {ts_store(&t[0]), ts_store(&t[1])};
    uint32_t from = db_end();
    EXPECT_EQ(fl_run(&t[0], &t[1], c.radius * s), 0);
    fl_check(c, s, t, ent, from, res, cols);
    if (s == 1.0)
        printf("    %s: ball %.3g, contact %.3g, links %.3g SURFINTTOL, normals between rows %.2g\n",
               c.name, res->worst_ball / ssi_tol, res->worst_contact / ssi_tol,
               res->worst_link / ssi_tol, res->worst_sin);
    ts_close(&t[0]);
    ts_close(&t[1]);
}

TEST(Fillet, ConstantRadiusOnTheBallAtEverySample)
{
    ts_detect();
    for (const fl_case &c : FL_CASES)
        for (double s : SIZES) {
            SCOPED_TRACE(testing::Message() << c.name << " " << s);
            fl_result res;
            fl_case_run(c, s, &res);
        }
}

/* In millimetres the same fillet, every length 25.4 times larger. */
TEST(Fillet, MillimetresScaleTheFillet)
{
    ts_detect();
    uint32_t cols[2] = {0, 0};
    for (int mm = 0; mm < 2; mm++) {
        fl_result res;
        fl_case_run(FL_CASES[1], mm ? 25.4 : 1.0, &res, &cols[mm]);
    }
    EXPECT_EQ(cols[0], cols[1]);
}

/* Two perpendicular planes: quarter circles of 4 nodes across, straight
** contact splines; swapped surfaces swap the sides and keep the turning. */
TEST(Fillet, PerpendicularPlanesQuarterCirclesAndSides)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        for (int swap = 0; swap < 2; swap++) {
            fl_store_reset();
            tsurf t[2];
            FL_CASES[0].make(&t[0], &t[1], s);
            uint32_t e0 = ts_store(&t[0]), e1 = ts_store(&t[1]);
            uint32_t from = db_end();
            double   r = 0.25 * s;
            ASSERT_EQ(swap ? fl_run(&t[1], &t[0], r) : fl_run(&t[0], &t[1], r), 0);
            auto grids = fl_made(from, ENT_GRID_SURF);
            auto spls = fl_made(from, ENT_SPLINE);
            ASSERT_EQ(grids.size(), 1u);
            ASSERT_EQ(spls.size(), 2u);
            grid_hdr h;
            ASSERT_TRUE(grid_surf_header(&h, grids[0]));
            EXPECT_EQ(h.cols, 4);
            for (int i = 0; i < h.rows; i++)
                for (int j = 0; j < 4; j++) {
                    vec3 p;
                    grid_surf_node_point(&p, i, j, &h);
                    EXPECT_NEAR(std::hypot(p.x - r, p.z - r), r, 1e-9 * s);
                    if (j < 3) {   /* the u tangent runs on along the row */
                        const grid_node *nd = grid_surf_node(i, j, &h);
                        vec3 q, pu;
                        std::memcpy(&pu, (const uint8_t *)nd + offsetof(grid_node, Pu), sizeof pu);
                        grid_surf_node_point(&q, i, j + 1, &h);
                        EXPECT_GT(pu.x * (q.x - p.x) + pu.y * (q.y - p.y) + pu.z * (q.z - p.z), 0.0);
                    }
                }
            for (uint32_t o : spls) {
                fl_spline sp;
                fl_read_spline(o, &sp);
                curve_obj cv;
                double    cr[2];
                ASSERT_EQ(fl_spline_open(o, &cv, cr), 0);
                vec3 a, b;
                curve_eval(&cv, CURVE_Q_POINT, &cr[0], &a);
                curve_eval(&cv, CURVE_Q_POINT, &cr[1], &b);
                vec3 ab[2] = {a, b};
                for (int i = 1; i < 20; i++) {
                    double tt = cr[0] + (cr[1] - cr[0]) * i / 20, foot;
                    vec3   p;
                    curve_eval(&cv, CURVE_Q_POINT, &tt, &p);
                    vec3 d;
                    v3_foot_on_line(&d, &p, ab);
                    foot = v3_dist(&d, &p);
                    EXPECT_LE(foot, 1e-6 * s);
                }
                /* the grid's column at the spline's side lies on its owner */
                uint32_t owner = fl_at<uint32_t>(sp.trailer, 6);
                ASSERT_TRUE(owner == e0 || owner == e1);
                for (int i = 0; i < h.rows; i++) {
                    vec3 p;
                    grid_surf_node_point(&p, i, (int)sp.e[0].uv1[0], &h);
                    EXPECT_NEAR(owner == e0 ? p.z : p.x, 0.0, 1e-9 * s);
                }
                curve_close(&cv);
            }
            /* counter-clockwise from the first contact to the second about
            ** the spine, whichever surface came first */
            vec3 p0, p1, p0n, c{r, 0, r};
            grid_surf_node_point(&p0, 0, 0, &h);
            grid_surf_node_point(&p1, 0, 1, &h);
            grid_surf_node_point(&p0n, h.rows - 1, 0, &h);
            vec3 a = {p0.x - c.x, 0, p0.z - c.z}, b = {p1.x - c.x, 0, p1.z - c.z}, x;
            v3_cross(&x, &a, &b);
            EXPECT_GT(x.y * (p0n.y - p0.y), 0.0);
            ts_close(&t[0]);
            ts_close(&t[1]);
        }
    }
}

/* Synthetic sections in the store: common nodes and tiny spines. */
static void fl_put(uint32_t i, const vec3 &p, const vec3 &t)
{
    ssi_rec *r = ssi_rec_at(i);
    std::memset(r, 0, sizeof *r);
    r->point = p;
    r->tangent[0] = (float)t.x;
    r->tangent[1] = (float)t.y;
    r->tangent[2] = (float)t.z;
}

static void fl_sections(uint32_t n, double step, double last_step)
{
    for (uint32_t k = 0; k < 3; k++)
        for (uint32_t i = 0; i < n; i++) {
            double y = i + 1 < n ? step * i : step * (n - 2) + last_step;
            fl_put(k * n + i, {0.3 * k, y, 0.1 * k}, {0, 1, 0});
        }
    fillet_section_len_set(n);
    for (uint32_t k = 0; k < 3; k++) {
        ssi_rec_count_set((k + 1) * n);
        curve_isect_mark_steps(k * n);
    }
}

TEST(Fillet, CommonNodesEndAtTheLastRecord)
{
    for (double s : SIZES) {
        tol_scope ts(s);
        ASSERT_EQ(ssi_store_open(), 0);
        const uint32_t n = 12, starts[3] = {0, n, 2 * n};
        fl_sections(n, 0.05 * s, 0.2 * ssi_tol);   /* the last two closer than SURFINTTOL */
        uint32_t rows = isect_nodes_common(3, starts, n);
        int      marked = 0;
        for (uint32_t k = 0; k < 3; k++) {
            EXPECT_EQ(ssi_rec_at(k * n)->flags & ISECT_NODE, ISECT_NODE);
            EXPECT_EQ(ssi_rec_at(k * n + n - 1)->flags & ISECT_NODE, ISECT_NODE);
            for (uint32_t i = 0; i < n; i++)
                EXPECT_EQ(ssi_rec_at(i)->flags, ssi_rec_at(k * n + i)->flags);
        }
        for (uint32_t i = 0; i < n; i++)
            marked += ssi_rec_at(i)->flags & ISECT_NODE;
        EXPECT_EQ((int)rows, marked);
        ssi_store_close();
    }
}

/* A spine of steps all shorter than SURFINTTOL: finite arcs, no 1/0. */
TEST(Fillet, SectionArcsOfATinySpineStayFinite)
{
    for (double s : SIZES) {
        tol_scope ts(s);
        ASSERT_EQ(ssi_store_open(), 0);
        const uint32_t n = 4;
        fl_sections(n, 0.1 * ssi_tol, 0.1 * ssi_tol);
        EXPECT_EQ(isect_step_near(0, 1), 0.0);
        arc_rec a1, a2;
        fillet_section_arcs(1, n + 1, 2 * n + 1, 0.0, &a1, &a2);
        for (const arc_rec *a : {&a1, &a2}) {
            EXPECT_TRUE(std::isfinite(a->c.x) && std::isfinite(a->c.y) && std::isfinite(a->c.z));
            EXPECT_TRUE(std::isfinite(a->r) && std::isfinite(a->sweep));
        }
        ssi_store_close();
    }
}

/* A spine too long for its two contact sections in the store is refused
** with the store's warning; nothing is written past it. */
TEST(Fillet, SpineTooLongForTheStoreIsRefused)
{
    tol_scope ts(1.0);
    ASSERT_EQ(ssi_store_open(), 0);
    ssi_rec_count_set(SSI_STORE_MAX / 3 + 1);
    EXPECT_EQ(fillet_to_entities(nullptr, nullptr, 0.25, 0), -1);
    EXPECT_EQ(ssi_store_full(), 1);
    ssi_store_close();
}

/* ---- varying radius ---- */

static lst *fl_pairs(std::initializer_list<ssi_law_pair> ps)
{
    lst *l = lst_create();
    for (auto &p : ps)
        lst_append(l, &p, sizeof p);
    return l;
}

static std::vector<ssi_law_pair> fl_list(lst *l)
{
    std::vector<ssi_law_pair> v;
    for (auto *p = (ssi_law_pair *)lst_first(l, nullptr); p; p = (ssi_law_pair *)lst_next(p, nullptr))
        v.push_back(*p);
    return v;
}

/* The rail of a kind over its data, opened and measured. */
static void fl_rail_open(ssi_fillet_ctx *c, uint32_t kind, const void *data)
{
    std::memset(&c->rail, 0, sizeof c->rail);
    ASSERT_EQ(curve_init_from_data(&c->rail, kind, data), 0);
    ASSERT_EQ(curve_open(&c->rail), 0);
    double r[2];
    curve_param_range(&c->rail, r);
    c->t0 = r[0];
    c->t1 = r[1];
    curve_arclen_build(&c->rail, 0, &c->L);
    c->s0 = 0;
}

/* A rail along y from y0 to y1 (a line) or a circle of radius R in z = 0. */
static void fl_rail_line(ssi_fillet_ctx *c, double y0, double y1)
{
    struct {
        vec3   p1, p2;
        double len, t0, t1;
    } d{{0, y0, 0}, {0, y1, 0}, y1 - y0, 0, y1 - y0};
    fl_rail_open(c, CURVE_LINE, &d);
}

static void fl_rail_circle(ssi_fillet_ctx *c, double R)
{
    struct {
        arc_rec a;
        double  t0, t1;
    } d{{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2 * M_PI, R}, 0, 2 * M_PI};
    fl_rail_open(c, CURVE_ARC, &d);
}

static double fl_law_at(ssi_fillet_ctx *c, double s)
{
    double t = 0;
    vec3   p;
    curve_param_at_length(&c->law, s, &t);
    curve_eval(&c->law, CURVE_Q_POINT, &t, &p);
    return p.x;
}

TEST(FilletVar, LawCases)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope      ts(s);
        ssi_fillet_ctx c;
        std::memset(&c, 0, sizeof c);
        /* one point mid-rail of an open rail: three flat pairs, constant */
        fl_rail_line(&c, 0, 2 * s);
        lst *l = fl_pairs({{0.7 * s, 0.2 * s, 0}});
        ASSERT_EQ(ssi_law_prepare(&c, l), 0);
        auto v = fl_list(l);
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v[0].s, 0.0);
        EXPECT_NEAR(v[2].s, 2 * s, 1e-12 * s);
        for (auto &p : v) {
            EXPECT_EQ(p.flat, 1u);
            EXPECT_EQ(p.r, 0.2 * s);
        }
        ASSERT_EQ(ssi_law_build(&c, l), 0);
        for (double f : {0.0, 0.3, 0.5, 0.9, 1.0})
            EXPECT_NEAR(fl_law_at(&c, f * 2 * s), 0.2 * s, 1e-9 * s);
        curve_close(&c.law);
        spl_free(c.law_spl);
        lst_destroy(l);
        /* two points closer than TOLERANCE: only the first stays */
        l = fl_pairs({{s, 0.3 * s, 0}, {0.5 * s, 0.1 * s, 0}, {0.5 * s + 0.5 * tol_world, 0.2 * s, 0}});
        ASSERT_EQ(ssi_law_prepare(&c, l), 0);
        v = fl_list(l);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[1].r, 0.1 * s);
        EXPECT_EQ(v[2].r, 0.3 * s);
        /* both given ends of an open rail: a straight law, not flat */
        lst_destroy(l);
        l = fl_pairs({{2 * s, 0.3 * s, 0}, {0, 0.1 * s, 0}});
        ASSERT_EQ(ssi_law_prepare(&c, l), 0);
        ASSERT_EQ(fl_list(l).size(), 2u);
        ASSERT_EQ(ssi_law_build(&c, l), 0);
        EXPECT_NEAR(fl_law_at(&c, s), 0.2 * s, 1e-9 * s);
        curve_close(&c.law);
        spl_free(c.law_spl);
        lst_destroy(l);
        curve_close(&c.rail);
        /* a closed rail with points only in the middle: both ends take the
        ** radius of the point nearer to its end, flat */
        fl_rail_circle(&c, s);
        double L = c.L;
        EXPECT_NEAR(L, 2 * M_PI * s, 1e-6 * s);
        l = fl_pairs({{0.3 * L, 0.1 * s, 0}, {0.6 * L, 0.3 * s, 0}});
        ASSERT_EQ(ssi_law_prepare(&c, l), 0);
        v = fl_list(l);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0].r, 0.1 * s);   /* 0.3 L from the start, 0.4 L from the end */
        EXPECT_EQ(v[3].r, 0.1 * s);
        EXPECT_EQ(v[0].flat, 1u);
        EXPECT_EQ(v[3].flat, 1u);
        lst_destroy(l);
        curve_close(&c.rail);
    }
}

static std::vector<ssi_rec> fl_spine;
static int fl_keep_spine(surf_obj *a, surf_obj *b, double r, int closed)
{
    fl_spine.clear();
    for (uint32_t i = 0; i < ssi_rec_count(); i++)
        fl_spine.push_back(*ssi_rec_at(i));
    return fillet_to_entities(a, b, r, closed);
}

/* Floor and wall, a rail along their corner, the radius growing from one
** end of the rail to the other: each spine point at its radius from both
** planes, the spine cut off in the rail's end planes, every grid sample
** on a ball of its radius. */
TEST(FilletVar, SpineEndsInTheRailEndPlanes)
{
    ts_detect();
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        fl_store_reset();
        tsurf t[2];
        FL_CASES[0].make(&t[0], &t[1], s);
        uint32_t ent[2] = {ts_store(&t[0]), ts_store(&t[1])};
        static ssi_fillet_ctx c;
        std::memset(&c, 0, sizeof c);
        double y0 = -0.6 * s, y1 = 0.5 * s, r0 = 0.1 * s, r1 = 0.2 * s;
        fl_rail_line(&c, y0, y1);
        lst *l = fl_pairs({{0, r0, 0}, {y1 - y0, r1, 0}});
        ASSERT_EQ(ssi_law_prepare(&c, l), 0);
        ASSERT_EQ(ssi_law_build(&c, l), 0);
        lst_destroy(l);
        for (int k = 0; k < 2; k++) {
            std::memset(&c.slot[k].obj, 0, sizeof(surf_obj));
            ASSERT_EQ(surf_load_at(&c.slot[k].obj, ent[k]), 0);
        }
        auto rho = [&](double y) { return r0 + (r1 - r0) * (y - y0) / (y1 - y0); };
        ssi_params keep = ssi_par;
        ssi_conv   kc = ssi_conv_fns;
        ssi_par = {SSI_FILLET_VAR, 0, 0, 0};
        ssi_conv_fns.fillet = fl_keep_spine;
        uint32_t from = db_end();
        int      rc = ssi_var_run(&c);
        ssi_conv_fns = kc;
        ssi_par = keep;
        ASSERT_EQ(rc, 0);
        ASSERT_GE(fl_spine.size(), 3u);
        const vec3 &pa = fl_spine.front().point, &pb = fl_spine.back().point;
        EXPECT_NEAR(std::min(pa.y, pb.y), y0, ssi_tol);
        EXPECT_NEAR(std::max(pa.y, pb.y), y1, ssi_tol);
        double worst = 0;
        for (auto &r : fl_spine) {
            double want = rho(r.point.y);
            worst = std::max({worst, std::fabs(r.point.z - want), std::fabs(r.point.x - want)});
            EXPECT_NEAR(r.radius, want, ssi_tol);
        }
        EXPECT_LE(worst, ssi_tol);
        /* the contact splines on their planes */
        auto spls = fl_made(from, ENT_SPLINE);
        ASSERT_EQ(spls.size(), 2u);
        for (uint32_t o : spls) {
            fl_spline sp;
            fl_read_spline(o, &sp);
            int       wall = fl_at<uint32_t>(sp.trailer, 6) == ent[1];
            curve_obj cv;
            double    cr[2];
            ASSERT_EQ(fl_spline_open(o, &cv, cr), 0);
            for (int i = 0; i <= 200; i++) {
                double tt = cr[0] + (cr[1] - cr[0]) * i / 200;
                vec3   p;
                curve_eval(&cv, CURVE_Q_POINT, &tt, &p);
                EXPECT_LE(std::fabs(wall ? p.x : p.z), ssi_tol);
            }
            curve_close(&cv);
        }
        /* the grid: every sample on a ball touching both planes */
        auto grids = fl_made(from, ENT_GRID_SURF);
        ASSERT_EQ(grids.size(), 1u);
        surf_obj g;
        std::memset(&g, 0, sizeof g);
        ASSERT_EQ(surf_load_at(&g, grids[0]), 0);
        ASSERT_EQ(surf_open(&g), 0);
        double rg[4], wb = 0;
        surf_param_range(&g, rg);
        for (int j = 0; j <= 60; j++)
            for (int i = 0; i <= 12; i++) {
                vec2 uv{rg[0] + (rg[2] - rg[0]) * i / 12, rg[1] + (rg[3] - rg[1]) * j / 60};
                vec3 q;
                surf_eval(&g, SURF_Q_POINT, &uv, &q);
                auto off = [&](double yc) {
                    double p = rho(yc);
                    vec3   cc{p, yc, p};
                    return std::fabs(v3_dist(&q, &cc) - p);
                };
                double d = curve_min(off, std::max(y0, q.y - 0.5 * s), std::min(y1, q.y + 0.5 * s), 400);
                wb = std::max(wb, d);
                ASSERT_LE(d, 2 * ssi_tol) << uv.x << " " << uv.y;
            }
        if (s == 1.0)
            printf("    varying: %zu spine records, ball %.3g SURFINTTOL\n", fl_spine.size(), wb / ssi_tol);
        surf_close(&g);
        curve_close(&c.law);
        curve_close(&c.rail);
        spl_free(c.law_spl);
        ssi_var_ctx = nullptr;
        ts_close(&t[0]);
        ts_close(&t[1]);
    }
}
