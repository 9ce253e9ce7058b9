/*
** project_test.cpp -- curves laid onto a surface along its normal: the
** edge cases as a table, over a plane against the orthogonal projection,
** at three sizes; the tolerance given back on every way out.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "curves/cstep_surf.h"
#include "curves/curve.h"
#include "curves/isect_curve.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/size_ary.h"
#include "ssi_fix.h"
#include "surfaces/ssi.h"
#include "surfaces/surf.h"

/* A curve of the test: an arc or an in-memory polyline of order 2. */
struct pj_curve {
    curve_obj             obj;
    nurbs_curve           nc;
    std::vector<double>   k;
    std::vector<nurbs_cp> cp;
};

static void pj_arc(pj_curve *c, vec3 centre, double r, double a0, double sweep)
{
    struct {
        arc_rec a;
        double  t0, t1;
    } d{{centre, {0, 0, 1}, {std::cos(a0), std::sin(a0), 0}, sweep, r}, 0, sweep};
    std::memset(&c->obj, 0, sizeof c->obj);
    ASSERT_EQ(curve_init_from_data(&c->obj, CURVE_ARC, &d), 0);
    ASSERT_EQ(curve_open(&c->obj), 0);
}

static void pj_poly(pj_curve *c, const std::vector<vec3> &pts)
{
    uint32_t n = (uint32_t)pts.size();
    c->k.clear();
    c->k.push_back(0);
    for (uint32_t i = 0; i < n; i++)
        c->k.push_back(i);
    c->k.push_back(n - 1.0);
    c->cp.clear();
    for (auto &p : pts)
        c->cp.push_back({p.x, p.y, p.z, 1.0});
    /* the curve object owns its record's arrays and frees them on close */
    nurbs_curve_init(&c->nc);
    nurbs_curve_alloc(&c->nc, n, 2);
    c->nc.order = 2;
    c->nc.n = n;
    c->nc.t0 = 0;
    c->nc.t1 = n - 1.0;
    std::memcpy(c->nc.knots, c->k.data(), c->k.size() * sizeof(double));
    std::memcpy(c->nc.cps, c->cp.data(), c->cp.size() * sizeof(nurbs_cp));
    std::memset(&c->obj, 0, sizeof c->obj);
    nurbs_curve *p = &c->nc;
    ASSERT_EQ(curve_init_from_data(&c->obj, CURVE_MEM_NURBS, &p), 0);
    ASSERT_EQ(curve_open(&c->obj), 0);
}

/* A plane z = 0 over [0, s]^2 with span borders at the given fractions. */
static void pj_plane(tsurf *t, double s, const std::vector<double> &inner)
{
    int n = 2 + (int)inner.size();
    ts_alloc(&t->ns, n, 2, 2, 2);
    std::vector<double> ku{0, 0};
    for (double f : inner)
        ku.push_back(f);
    ku.push_back(1);
    ku.push_back(1);
    std::memcpy(t->ns.knots_u, ku.data(), ku.size() * sizeof(double));
    const double kv[4] = {0, 0, 1, 1};
    std::memcpy(t->ns.knots_v, kv, sizeof kv);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < n; i++)
            t->ns.net[j * n + i] = {ku[i + 1] * s, j * s, 0, 1};
    t->ns.flags = 0;
    ts_open(t);
}

struct pj_out {
    std::vector<curve_on_surf> curves;
    uint32_t                   ents_before, ents_after;
};

static int pj_run(pj_curve *c, tsurf *t, pj_out *o, uint32_t flags = 0)
{
    size_ary a;
    EXPECT_EQ(sary_init(&a, sizeof(curve_on_surf), 4, 4), 0);
    uint32_t n = 0;
    o->ents_before = db_end();
    int rc = cstep_curve_on_surf(&c->obj, &t->obj, ssi_tol, nullptr, &a, &n, flags);
    o->ents_after = db_end();
    EXPECT_EQ(a.count, n);
    for (uint32_t i = 0; i < n; i++)
        o->curves.push_back(static_cast<curve_on_surf *>(a.data)[i]);
    sary_free(&a, 0);
    return rc;
}

static void pj_free(pj_out *o)
{
    for (auto &c : o->curves)
        curve_on_surf_free(&c);
}

static vec3 pj_at(const curve_on_surf &c, double t)
{
    vec3 p[1];
    nurbs_curve_eval(&c.curve, t, 0, p);
    return p[0];
}

/* Over a plane: every sample is the orthogonal projection of the curve
** point nearest to it, and every link entry lies on the plane there. */
static double pj_check_plane(const curve_on_surf &c, const std::function<vec3(double)> &src,
                             double u0, double u1, double s)
{
    double worst = 0;
    for (int i = 0; i <= 400; i++) {
        double t = c.curve.t0 + (c.curve.t1 - c.curve.t0) * i / 400;
        vec3   p = pj_at(c, t);
        worst = std::max(worst, std::fabs(p.z));
        double best = 1e300;
        for (int j = 0; j <= 4000; j++) {
            vec3 q = src(u0 + (u1 - u0) * j / 4000);
            best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
        }
        worst = std::max(worst, best - 1e-4 * s * (u1 - u0));   /* the scan's own step */
    }
    for (uint32_t i = 0; i < c.link.n; i++) {
        curve_link_entry e = c.entries[i];
        vec3             p = pj_at(c, e.t);
        double           ex = std::fabs(e.uv1[0] * s - p.x), ey = std::fabs(e.uv1[1] * s - p.y);
        worst = std::max(worst, std::max(ex, ey));
    }
    return worst;
}

static void pj_store_reset()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
}

/* One case over a surface made by mks and stored, so that the curves
** carry links: the curve made by mk, the results checked by chk. */
static void pj_case(const std::function<void(tsurf *)> &mks, const std::function<void(pj_curve *)> &mk,
                    const std::function<void(pj_out &)> &chk)
{
    tsurf t;
    mks(&t);
    ts_store(&t);
    pj_curve c;
    mk(&c);
    pj_out o;
    EXPECT_EQ(pj_run(&c, &t, &o), 0);
    chk(o);
    pj_free(&o);
    curve_close(&c.obj);
    ts_close(&t);
}

/* The same over a plane of [0, s]^2 with the given span borders. */
static void pj_plane_case(double s, const std::vector<double> &inner,
                          const std::function<void(pj_curve *)> &mk,
                          const std::function<void(pj_out &)> &chk)
{
    pj_case([&](tsurf *t) { pj_plane(t, s, inner); }, mk, chk);
}

TEST(ProjectCurve, EdgeCases)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        pj_store_reset();
        /* a curve above a plane of one patch: one curve, the orthogonal projection */
        auto above = [&](double a) {
            return vec3{0.5 * s + 0.3 * s * std::cos(0.2 + a), 0.5 * s + 0.3 * s * std::sin(0.2 + a), 0};
        };
        pj_plane_case(
            s, {}, [&](pj_curve *c) { pj_arc(c, {0.5 * s, 0.5 * s, 0.3 * s}, 0.3 * s, 0.2, 2.5); },
            [&](pj_out &o) {
                ASSERT_EQ(o.curves.size(), 1u);
                EXPECT_EQ(o.ents_after, o.ents_before);   /* results in memory, no entities */
                EXPECT_LE(pj_check_plane(o.curves[0], above, 0, 2.5, s), ssi_tol);
                vec3 a = pj_at(o.curves[0], o.curves[0].curve.t0), b = above(0);
                EXPECT_LE(v3_dist(&a, &b), ssi_tol);
                float la = o.curves[0].link.a, lb = o.curves[0].link.b;   /* packed */
                EXPECT_EQ(la, 0.0f);
                EXPECT_EQ(lb, 0.0f);
            });
        /* several patches: a point on every border the projection crosses */
        auto slant = [&](double a) { return vec3{(0.1 + 0.8 * a) * s, (0.2 + 0.5 * a) * s, 0}; };
        pj_plane_case(
            s, {0.25, 0.5, 0.75},
            [&](pj_curve *c) { pj_poly(c, {{0.1 * s, 0.2 * s, 0.4 * s}, {0.9 * s, 0.7 * s, 0.1 * s}}); },
            [&](pj_out &o) {
                ASSERT_EQ(o.curves.size(), 1u);
                for (double k : {0.25, 0.5, 0.75}) {
                    double best = 1;
                    for (uint32_t i = 0; i < o.curves[0].link.n; i++)
                        best = std::min(best, std::fabs(o.curves[0].entries[i].uv1[0] - k));
                    EXPECT_LE(best * s, ssi_tol) << k;
                }
                EXPECT_LE(pj_check_plane(o.curves[0], slant, 0, 1, s), ssi_tol);
            });
        /* leaving the surface and coming back: two curves, ending and
        ** starting on the border */
        pj_plane_case(
            s, {}, [&](pj_curve *c) { pj_arc(c, {0.5 * s, 0.3 * s, 0.2 * s}, 0.4 * s, M_PI / 2, 2 * M_PI); },
            [&](pj_out &o) {
                ASSERT_EQ(o.curves.size(), 2u);
                const curve_on_surf &c0 = o.curves[0], &c1 = o.curves[1];
                EXPECT_LE(std::fabs(pj_at(c0, c0.curve.t1).y), ssi_tol);
                EXPECT_LE(std::fabs(pj_at(c1, c1.curve.t0).y), ssi_tol);
            });
        /* a corner: the curve keeps it */
        vec3 corner{0.5 * s, 0.6 * s, 0.2 * s};
        pj_plane_case(
            s, {}, [&](pj_curve *c) { pj_poly(c, {{0.1 * s, 0.2 * s, 0.2 * s}, corner, {0.9 * s, 0.3 * s, 0.2 * s}}); },
            [&](pj_out &o) {
                ASSERT_EQ(o.curves.size(), 1u);
                const curve_on_surf &k = o.curves[0];
                double               best = 1e300;
                for (int i = 0; i <= 4000; i++) {
                    vec3 p = pj_at(k, k.curve.t0 + (k.curve.t1 - k.curve.t0) * i / 4000);
                    best = std::min(best, std::hypot(p.x - corner.x, p.y - corner.y));
                }
                EXPECT_LE(best, ssi_tol);
            });
        /* a stretch along the normal gives no points; the walk still ends */
        pj_plane_case(
            s, {},
            [&](pj_curve *c) {
                pj_poly(c, {{0.2 * s, 0.5 * s, 0.9 * s}, {0.2 * s, 0.5 * s, 0.3 * s}, {0.8 * s, 0.5 * s, 0.3 * s}});
            },
            [&](pj_out &o) {
                ASSERT_GE(o.curves.size(), 1u);
                const curve_on_surf &k = o.curves.back();
                EXPECT_LE(std::fabs(pj_at(k, k.curve.t1).x - 0.8 * s), ssi_tol);
            });
        /* a circle wound around a cylinder closed in u: split at the seam */
        ts_detect();
        pj_case([&](tsurf *t) { ts_cylinder(t, 0.5 * s, 0, s, [](const vec3 &p) { return p; }); },
                [&](pj_curve *c) { pj_arc(c, {0, 0, 0.5 * s}, 0.7 * s, M_PI / 4, 2 * M_PI); },
                [&](pj_out &o) {
                    ASSERT_EQ(o.curves.size(), 2u);
                    const curve_on_surf &c0 = o.curves[0], &c1 = o.curves[1];
                    vec3 e0 = pj_at(c0, c0.curve.t1), b1 = pj_at(c1, c1.curve.t0);
                    /* the seam lies on the plane y = 0 at x > 0 */
                    EXPECT_LE(std::fabs(e0.y), ssi_tol);
                    EXPECT_LE(std::fabs(b1.y), ssi_tol);
                    EXPECT_GT(e0.x, 0.0);
                    float u_end = c0.entries[c0.link.n - 1].uv1[0], u_start = c1.entries[0].uv1[0];
                    EXPECT_NEAR(std::fabs(u_end - u_start), 1.0, 1e-6);
                    for (auto *k : {&c0, &c1})
                        for (int i = 0; i <= 200; i++) {
                            vec3 p = pj_at(*k, k->curve.t0 + (k->curve.t1 - k->curve.t0) * i / 200);
                            EXPECT_LE(std::fabs(std::hypot(p.x, p.y) - 0.5 * s), ssi_tol);
                            EXPECT_LE(std::fabs(p.z - 0.5 * s), ssi_tol);
                        }
                });
    }
}

/* The step a chord may take over a surface bending at k scales with the
** part: flat, gently and tightly bent, against the closed form of the sag
** where the bend is within reach. */
TEST(ProjectCurve, ChordStepScales)
{
    const double kr[] = {0.0, 1e-3, 1.0, 50.0};   /* curvature times the size */
    for (double kk : kr) {
        const double unit = surf_chord_step(kk, 4e-4);
        EXPECT_GT(unit, 0.0);
        if (kk > 0.0) {
            const double R = 1 / kk, t = std::fmin(4e-4, 0.2 * R);
            EXPECT_NEAR(unit, 2 * std::sqrt((2 * R - t) * t), 1e-12 * unit) << kk;
        }
        for (double s : SIZES)
            EXPECT_NEAR(surf_chord_step(kk / s, 4e-4 * s) / s, unit, 1e-9 * unit) << kk << " size " << s;
    }
}

/* A line rising steeply off a plane still lays its short shadow at every
** size: how close to the normal a curve may run is an angle, not a length
** compared with the tolerance. */
TEST(ProjectCurve, SteepLineAtEverySize)
{
    for (double s : SIZES)
        for (double deg : {60.0, 85.0, 88.0}) {
            SCOPED_TRACE(testing::Message() << "size " << s << " rise " << deg);
            tol_scope ts(s);
            pj_store_reset();
            const double a = deg * M_PI / 180, x0 = 0.3 * s, x1 = x0 + 0.5 * s * std::cos(a);
            auto shadow = [&](double f) { return vec3{x0 + (x1 - x0) * f, 0.5 * s, 0}; };
            const vec3 from{x0, 0.5 * s, 0.05 * s}, to{x1, 0.5 * s, 0.05 * s + 0.5 * s * std::sin(a)};
            pj_plane_case(
                s, {}, [&](pj_curve *c) { pj_poly(c, {from, to}); },
                [&](pj_out &o) {
                    ASSERT_EQ(o.curves.size(), 1u);
                    const curve_on_surf &c = o.curves[0];
                    vec3 p0 = pj_at(c, c.curve.t0), p1 = pj_at(c, c.curve.t1), w0 = shadow(0), w1 = shadow(1);
                    EXPECT_LE(v3_dist(&p0, &w0), ssi_tol);
                    EXPECT_LE(v3_dist(&p1, &w1), ssi_tol);
                    EXPECT_LE(pj_check_plane(c, shadow, 0, 1, s), ssi_tol);
                });
        }
}

/* Entities: a type-12 curve linked to the surface, the trailer's offsets 0
** even right after a tool-centre run. */
TEST(ProjectCurve, EntityLinksCarryNoOffsets)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        tol_scope ts(s);
        pj_store_reset();
        tsurf t;
        pj_plane(&t, s, {});
        uint32_t ent = ts_store(&t);
        pj_curve c;
        pj_arc(&c, {0.5 * s, 0.5 * s, 0.3 * s}, 0.3 * s, 0.2, 2.5);
        ssi_params keep = ssi_par;
        ssi_par = {SSI_TOOL, 0.1 * s, 0.25 * s, 0.2 * s};
        uint32_t from = db_end();
        ASSERT_EQ(cstep_curve_on_surf(&c.obj, &t.obj, ssi_tol, nullptr, nullptr, nullptr, 0), 0);
        EXPECT_EQ(ssi_par.mode, (uint32_t)SSI_TOOL);   /* the caller's mode comes back */
        ssi_par = keep;
        ASSERT_EQ(ent_type_at(from), ENT_NURBS_CURVE);
        ent_header h;
        ent_get(&h, from, sizeof h);
        EXPECT_EQ(h.flags & ENT_HAS_LINK, ENT_HAS_LINK);
        uint16_t k, n;
        ent_get(&k, from + 8, 2);
        ent_get(&n, from + 10, 2);
        uint32_t at = from + 44 + 8 * (k + n) + 24 * n + 8 * n;
        uint8_t  tr[44];
        ent_get(tr, at, 44);
        float a, b;
        uint32_t o1, o2;
        std::memcpy(&o1, tr + 2, 4);
        std::memcpy(&o2, tr + 6, 4);
        std::memcpy(&a, tr + 18, 4);
        std::memcpy(&b, tr + 22, 4);
        EXPECT_EQ(o1, ent);
        EXPECT_EQ(o2, 0u);
        EXPECT_EQ(a, 0.0f);
        EXPECT_EQ(b, 0.0f);
        curve_close(&c.obj);
        ts_close(&t);
    }
}

/* SURFINTTOL is the projection's only while it runs: given back on return,
** on a thrown way out and at a return to the main menu. */
static double pj_seen = -1;
static int    pj_mode;

static int pj_hook(surf_obj *, const vec2 *)
{
    if (pj_mode == 1)
        throw std::runtime_error("abandoned");
    if (pj_mode == 2) {
        event e{};
        e.type = EVT_MAIN_MENU;
        evt_dispatch(&e);
        pj_seen = ssi_tol_get();
        pj_mode = 0;
    }
    return 0;
}

TEST(ProjectCurve, ToleranceGivenBackOnEveryWayOut)
{
    /* the main-menu event below reaches only what this test hooks, as in a
       fresh process: a program brought up earlier here left its handlers
       (one renews the memory pool the run is still using) */
    hook_init();
    tol_scope ts(1.0);
    double    before = ssi_tol_get();
    tsurf     t;
    pj_plane(&t, 1.0, {});
    pj_curve c;
    pj_arc(&c, {0.5, 0.5, 0.3}, 0.3, 0.2, 2.5);
    pj_out o;
    ASSERT_EQ(pj_run(&c, &t, &o), 0);
    pj_free(&o);
    EXPECT_EQ(ssi_tol_get(), before);
    /* the hook runs on offset evaluations only: a zero-length offset */
    surf_set_eval_hook(&t.obj, pj_hook);
    surf_set_offset(&t.obj, 0.0, 0.0, 1.0);
    pj_mode = 1;
    size_ary a;
    ASSERT_EQ(sary_init(&a, sizeof(curve_on_surf), 4, 4), 0);
    uint32_t n = 0;
    EXPECT_THROW(cstep_curve_on_surf(&c.obj, &t.obj, 0.01, nullptr, &a, &n, 0), std::runtime_error);
    EXPECT_EQ(ssi_tol_get(), before);
    pj_mode = 2;
    pj_seen = -1;
    cstep_curve_on_surf(&c.obj, &t.obj, 0.01, nullptr, &a, &n, 0);
    EXPECT_EQ(pj_seen, before);
    EXPECT_EQ(ssi_tol_get(), before);
    for (uint32_t i = 0; i < n; i++)
        curve_on_surf_free(static_cast<curve_on_surf *>(a.data) + i);
    sary_free(&a, 0);
    ssi_store_close();
    surf_set_eval_hook(&t.obj, nullptr);
    curve_close(&c.obj);
    ts_close(&t);
}
