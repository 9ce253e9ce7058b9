/*
** sweep_test.cpp -- sweeps against closed forms: a circle along a line is a
** cylinder, along an arc a piece of a torus; sections land in the spine's
** frame; spans split by their turning; closed spines close; the edge cases
** of the section list; a point spine refused. Every case at three sizes,
** tolerances scaled alike.
*/
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "curves/curve.h"
#include "curves/knot_util.h"
#include "curves/nurbs_gen.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "surfaces/sweep.h"

extern std::vector<int> sweep_errors;

namespace {

const double SWEEP_SIZES[] = {1e-3, 1.0, 1e3};

/* tol_world at 5e-5 times the size for a scope. */
struct sweep_tol {
    double saved;
    explicit sweep_tol(double size) : saved(tol_world) { tol_world = 5e-5 * size; }
    ~sweep_tol() { tol_world = saved; }
};

/* The full circle of radius r about c in the plane of unit U and V, as nine
** rational quadratic points on [0, 1]. */
nurbs_curve sweep_circle(double r, const vec3 &c, const vec3 &U, const vec3 &V, double ry = 0)
{
    const double h        = std::sqrt(0.5);
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    if (ry == 0)
        ry = r;
    std::vector<nurbs_cp> cps;
    for (int i = 0; i < 9; i++) {
        double x = r * xy[i][0], y = ry * xy[i][1];
        cps.push_back(nurbs_cp{c.x + x * U.x + y * V.x, c.y + x * U.y + y * V.y,
                               c.z + x * U.z + y * V.z, (i & 1) ? h : 1.0});
    }
    return make_curve(3, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}, cps, 1);
}

/* The arc of radius R about the origin in the XY plane from angle 0 over a
** (below pi) as one rational quadratic span on [0, len]. */
nurbs_curve sweep_arc(double R, double a, double len)
{
    double   w  = std::cos(a / 2);
    nurbs_cp p0 = {R, 0, 0, 1}, p2 = {R * std::cos(a), R * std::sin(a), 0, 1};
    nurbs_cp p1 = {R / w * std::cos(a / 2), R / w * std::sin(a / 2), 0, w};
    return make_curve(3, {0, 0, 0, len, len, len}, {p0, p1, p2}, 1);
}

nurbs_curve sweep_line(const vec3 &a, const vec3 &b, double len)
{
    return make_curve(2, {0, 0, len, len}, {{a.x, a.y, a.z, 1}, {b.x, b.y, b.z, 1}}, 0);
}

section_rec sweep_section(nurbs_curve c, const vec3 &pos)
{
    section_rec s{};
    s.curve = c;
    s.pos   = pos;
    return s;
}

void sweep_free_sections(std::vector<section_rec> &secs)
{
    for (section_rec &s : secs)
        nurbs_curve_free(&s.curve);
}

/* The sweep of secs along spine (a copy): 0 or -1; *count the curves lofted. */
int sweep_run_on(const nurbs_curve &spine, std::vector<section_rec> &secs, nurbs_surf *out,
                 uint32_t *count, sweep_opts o = {0, SWEEP_RAIL_NEAREST, 0})
{
    nurbs_curve sp;
    nurbs_curve_copy(&sp, &spine);
    *count = (uint32_t)secs.size();
    int rc = sweep_surface(&sp, nullptr, secs.data(), count, &o, out);
    nurbs_curve_free(&sp);
    return rc;
}

/* Largest of f over a dense grid of the surface's range. */
template <class F> double sweep_worst(const nurbs_surf *s, F f, int n = 40)
{
    double worst = 0;
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            double u = s->u_range[0] + (s->u_range[1] - s->u_range[0]) * i / n;
            double v = s->v_range[0] + (s->v_range[1] - s->v_range[0]) * j / n;
            worst    = std::max(worst, f(surf_pt(s, u, v)));
        }
    return worst;
}

int sweep_distinct(const nurbs_curve &c)
{
    double *d = nullptr;
    int     n = 0;
    EXPECT_EQ(knot_distinct(c.knots, (int)(c.order + c.n), &d, &n), 0);
    efree_any(d);
    return n;
}

/* The cubic spine through pts (size 1, scaled by S) on knots 0, 2S, 4S,
** 6S, and a circle of radius r in its normal plane at its start. */
void tube_setup(double S, const std::vector<std::array<double, 3>> &pts, double r, nurbs_curve *spine,
                std::vector<section_rec> *secs)
{
    std::vector<nurbs_cp> cps;
    for (const auto &p : pts)
        cps.push_back(nurbs_cp{S * p[0], S * p[1], S * p[2], 1});
    *spine = make_curve(4, {0, 0, 0, 0, 2 * S, 4 * S, 6 * S, 6 * S, 6 * S, 6 * S}, cps, 0);
    vec3 pd[2];
    nurbs_curve_eval(spine, 0, 1, pd);
    vec3 d = pd[1], U, V;
    v3_unit(&d);
    v3_arbitrary_axis(&U, &d);
    v3_cross(&V, &d, &U);
    v3_unit(&U);
    v3_unit(&V);
    *secs = {sweep_section(sweep_circle(r, pd[0], U, V), pd[0])};
}

/* The distance of p from the spine on [0, len]: nearest of a dense
** sampling, refined by Newton steps. */
double from_spine(const nurbs_curve *spine, double len, vec3 p)
{
    double bt = 0, bd = 1e300;
    for (int i = 0; i <= 600; i++) {
        double t = len * i / 600, dd = pt_dist(curve_pt(spine, t), p);
        if (dd < bd)
            bd = dd, bt = t;
    }
    for (int it = 0; it < 30; it++) {
        vec3 c[3];
        nurbs_curve_eval(spine, bt, 2, c);
        vec3   q  = {c[0].x - p.x, c[0].y - p.y, c[0].z - p.z};
        double fp = v3_dot(&c[1], &c[1]) + v3_dot(&q, &c[2]);
        if (fp == 0)
            break;
        bt = std::clamp(bt - v3_dot(&q, &c[1]) / fp, 0.0, len);
    }
    return pt_dist(curve_pt(spine, bt), p);
}

} // namespace

TEST(Sweep, CircleAlongALineIsACylinder)
{
    for (double S : SWEEP_SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << S);
        sweep_tol   tol(S);
        double      r = 0.3 * S, H = 2 * S;
        nurbs_curve spine = sweep_line({0, 0, 0}, {0, 0, H}, H);
        std::vector<section_rec> secs = {sweep_section(sweep_circle(r, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {0, 0, 0})};
        nurbs_surf s;
        uint32_t   count = 0;
        ASSERT_EQ(sweep_run_on(spine, secs, &s, &count), 0);
        EXPECT_EQ(count, 2u);   /* the section and its copy at the far end */
        double off_r = sweep_worst(&s, [&](vec3 p) { return std::fabs(std::hypot(p.x, p.y) - r); });
        double off_z = sweep_worst(&s, [&](vec3 p) { return std::max({-p.z, p.z - H, 0.0}); });
        EXPECT_LE(off_r, 1e-9 * S);
        EXPECT_LE(off_z, 1e-9 * S);
        /* the ends are the section and its copy at the spine's far end */
        EXPECT_NEAR(surf_pt(&s, s.u_range[0], s.v_range[0]).z, 0.0, 1e-9 * S);
        EXPECT_NEAR(surf_pt(&s, s.u_range[0], s.v_range[1]).z, H, 1e-9 * S);
        nurbs_surf_free(&s);
        sweep_free_sections(secs);
        nurbs_curve_free(&spine);
    }
}

TEST(Sweep, CircleAlongAnArcIsAPieceOfATorus)
{
    double worst_rel = 0;
    for (double S : SWEEP_SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << S);
        sweep_tol   tol(S);
        double      R = S, r = 0.25 * S, a = std::numbers::pi / 2;
        nurbs_curve spine = sweep_arc(R, a, R * a);
        /* the section in the spine's normal plane at its start */
        std::vector<section_rec> secs = {sweep_section(sweep_circle(r, {R, 0, 0}, {1, 0, 0}, {0, 0, 1}), {R, 0, 0})};
        nurbs_surf s;
        uint32_t   count = 0;
        ASSERT_EQ(sweep_run_on(spine, secs, &s, &count), 0);
        double dev = sweep_worst(&s, [&](vec3 p) {
            return std::fabs(std::hypot(std::hypot(p.x, p.y) - R, p.z) - r);
        });
        double ang = sweep_worst(&s, [&](vec3 p) {
            double t = std::atan2(p.y, p.x);
            return std::max({-t, t - a, 0.0});
        });
        worst_rel = std::max(worst_rel, dev / r);
        EXPECT_LE(dev, 1e-4 * r);
        EXPECT_LE(ang, 1e-9);
        nurbs_surf_free(&s);
        sweep_free_sections(secs);
        nurbs_curve_free(&spine);
    }
    std::printf("torus piece: largest deviation %.3g of the tube radius\n", worst_rel);
}

/* A section placed anywhere, with its reference point, lands in the plane
** normal to the spine at its position, at its own distances from the spine;
** without reference points a section drawn at the spine stays where it is. */
TEST(Sweep, EachSectionInItsSpineFrame)
{
    for (double S : SWEEP_SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << S);
        sweep_tol   tol(S);
        double      R = S, a = std::numbers::pi / 2, len = R * a;
        nurbs_curve spine = sweep_arc(R, a, len);
        for (int refs = 0; refs < 2; refs++) {
            SCOPED_TRACE(testing::Message() << "reference points " << refs);
            double tm = 0.5 * len, am = 0.5 * a;
            vec3   Pm = {R * std::cos(am), R * std::sin(am), 0};
            vec3   T  = {-std::sin(am), std::cos(am), 0}, Rad = {std::cos(am), std::sin(am), 0};
            /* an ellipse 0.3 S by 0.1 S: drawn at the origin about its
            ** reference point, or in the normal plane at the spine */
            vec3        Q{0, 0, 0};
            nurbs_curve e = refs ? sweep_circle(0.3 * S, Q, {1, 0, 0}, {0, 1, 0}, 0.1 * S)
                                 : sweep_circle(0.3 * S, Pm, Rad, {0, 0, 1}, 0.1 * S);
            nurbs_curve e_copy;
            nurbs_curve_copy(&e_copy, &e);
            std::vector<section_rec> secs = {
                sweep_section(sweep_circle(0.2 * S, {R, 0, 0}, {1, 0, 0}, {0, 0, 1}), {R, 0, 0}),
                sweep_section(e, Pm)};
            secs[0].ref = {R, 0, 0};
            secs[1].ref = Q;
            if (refs) {
                /* the first section drawn about the origin as well */
                nurbs_curve_free(&secs[0].curve);
                secs[0].curve = sweep_circle(0.2 * S, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
                secs[0].ref   = {0, 0, 0};
            }
            nurbs_surf s;
            uint32_t   count = 0;
            ASSERT_EQ(sweep_run_on(spine, secs, &s, &count, {refs, SWEEP_RAIL_NEAREST, 0}), 0);
            EXPECT_NEAR(secs[1].t, tm, 1e-9 * len);
            /* the iso-line at the section's parameter */
            double worst_plane = 0, lo = 1e300, hi = 0, worst_at = 0;
            for (int i = 0; i <= 64; i++) {
                double u = s.u_range[0] + (s.u_range[1] - s.u_range[0]) * i / 64;
                vec3   p = surf_pt(&s, u, tm), d = {p.x - Pm.x, p.y - Pm.y, p.z - Pm.z};
                worst_plane = std::max(worst_plane, std::fabs(v3_dot(&d, &T)));
                double dist = v3_len(&d);
                lo          = std::min(lo, dist);
                hi          = std::max(hi, dist);
                if (!refs) {
                    /* on the ellipse as drawn: (x / 0.3)^2 + (y / 0.1)^2 = S^2 */
                    double x = v3_dot(&d, &Rad) / 0.3, y = d.z / 0.1;
                    worst_at = std::max(worst_at, std::fabs(std::hypot(x, y) - S));
                }
            }
            EXPECT_LE(worst_plane, 1e-6 * S);
            EXPECT_NEAR(lo, 0.1 * S, 1e-5 * S);
            EXPECT_NEAR(hi, 0.3 * S, 1e-5 * S);
            EXPECT_LE(worst_at, 1e-4 * S);
            nurbs_surf_free(&s);
            sweep_free_sections(secs);
            nurbs_curve_free(&e_copy);
        }
        nurbs_curve_free(&spine);
    }
}

TEST(Sweep, SpansSplitByTheirTurning)
{
    struct {
        int    n;
        double deg;
        int    distinct;   /* knots after the refinement */
    } cases[] = {{1, 80, 4}, {2, 40, 2}, {3, 10, 2}, {4, 100, 4}, {5, 110, 5}};
    for (double S : SWEEP_SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << S << " case " << c.n);
            sweep_tol   tol(S);
            double      a = c.deg * std::numbers::pi / 180, len = S * a;
            nurbs_curve arc = sweep_arc(S, a, len), before;
            nurbs_curve_copy(&before, &arc);
            ASSERT_EQ(spine_refine(&arc), 0);
            EXPECT_EQ(sweep_distinct(arc), c.distinct);
            if (c.distinct > 2) {   /* equal pieces */
                double piece = len / (c.distinct - 1);
                for (int k = 1; k + 1 < c.distinct; k++) {
                    int m = 0;
                    nurbs_knot_mult(&m, &arc, k * piece);
                    EXPECT_GE(m, 1) << "knot " << k;
                }
            }
            for (int i = 0; i <= 16; i++) {   /* the shape kept */
                double t = len * i / 16;
                EXPECT_LE(pt_dist(curve_pt(&arc, t), curve_pt(&before, t)), 1e-12 * S);
            }
            nurbs_curve_free(&arc);
            nurbs_curve_free(&before);
        }
}

TEST(Sweep, AClosedSpineCloses)
{
    for (double S : SWEEP_SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << S);
        sweep_tol   tol(S);
        double      R = S, r = 0.2 * S;
        nurbs_curve spine = sweep_circle(R, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        for (int k = 0; k < (int)(spine.order + spine.n); k++)
            spine.knots[k] *= 2 * std::numbers::pi * R;
        spine.t1 = 2 * std::numbers::pi * R;
        /* one section a quarter round: copies at both ends */
        std::vector<section_rec> secs = {
            sweep_section(sweep_circle(r, {0, R, 0}, {0, 1, 0}, {0, 0, 1}), {0, R, 0})};
        nurbs_surf s;
        uint32_t   count = 0;
        ASSERT_EQ(sweep_run_on(spine, secs, &s, &count), 0);
        EXPECT_EQ(count, 3u);
        double seam = 0, tan_gap = 0;
        for (int i = 0; i <= 32; i++) {
            double u = s.u_range[0] + (s.u_range[1] - s.u_range[0]) * i / 32;
            vec3   a[4], b[4];
            nurbs_surf_eval_derivs(&s, u, s.v_range[0], 1, a);
            nurbs_surf_eval_derivs(&s, u, s.v_range[1], 1, b);
            seam = std::max(seam, pt_dist(a[0], b[0]));
            v3_unit(&a[1]);
            v3_unit(&b[1]);
            tan_gap = std::max(tan_gap, pt_dist(a[1], b[1]));
        }
        EXPECT_LE(seam, 1e-9 * S);
        EXPECT_LE(tan_gap, 1e-3);
        double dev = sweep_worst(&s, [&](vec3 p) {
            return std::fabs(std::hypot(std::hypot(p.x, p.y) - R, p.z) - r);
        });
        EXPECT_LE(dev, 1e-3 * r);
        nurbs_surf_free(&s);
        sweep_free_sections(secs);
        nurbs_curve_free(&spine);
    }
}

TEST(Sweep, SectionListEdgeCases)
{
    struct {
        int                 n;
        std::vector<double> at;       /* section positions, fractions of the spine */
        double              shift;    /* second section's offset, in TOLERANCE */
        uint32_t            count;    /* curves lofted */
        uint32_t            kept;     /* sections kept */
    } cases[] = {
        {1, {0.5}, 0, 3, 1},            /* copies at both ends */
        {2, {0.0}, 0, 2, 1},            /* at the start: a copy at the end only */
        {3, {1.0}, 0, 2, 1},            /* at the end: a copy at the start only */
        {4, {0.0, 1.0}, 0, 2, 2},       /* both ends given: no copy */
        {5, {0.6, 0.3}, 0, 4, 2},       /* sorted along the spine */
        {6, {0.5, 0.5}, 0.5, 3, 1},     /* within TOLERANCE: one dropped */
        {7, {0.5, 0.5}, 4.0, 4, 2},     /* beyond it: both kept */
    };
    for (double S : SWEEP_SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << S << " case " << c.n);
            sweep_tol   tol(S);
            double      H = 2 * S, r = 0.3 * S;
            nurbs_curve spine = sweep_line({0, 0, 0}, {0, 0, H}, H);
            std::vector<section_rec> secs;
            for (size_t k = 0; k < c.at.size(); k++) {
                double z = c.at[k] * H + (k == 1 ? c.shift * tol_world : 0.0);
                secs.push_back(sweep_section(sweep_circle(r, {0, 0, z}, {1, 0, 0}, {0, 1, 0}), {0, 0, z}));
            }
            nurbs_surf s;
            uint32_t   count = 0;
            ASSERT_EQ(sweep_run_on(spine, secs, &s, &count), 0);
            EXPECT_EQ(count, c.count);
            uint32_t kept = 0;
            for (const section_rec &x : secs)
                kept += x.curve.cps != nullptr;
            EXPECT_EQ(kept, c.kept);
            for (size_t k = 1; k < c.kept; k++)
                EXPECT_LT(secs[k - 1].t, secs[k].t);
            /* the sweep spans the whole spine */
            EXPECT_NEAR(s.v_range[0], 0.0, 1e-12 * H);
            EXPECT_NEAR(s.v_range[1], H, 1e-12 * H);
            EXPECT_LE(sweep_worst(&s, [&](vec3 p) { return std::fabs(std::hypot(p.x, p.y) - r); }),
                      1e-9 * S);
            nurbs_surf_free(&s);
            sweep_free_sections(secs);
            nurbs_curve_free(&spine);
        }
}

TEST(Sweep, UpVectorOfTheSpine)
{
    view_rec *view = view_active();
    ASSERT_NE(view, nullptr);
    double keep[9];
    std::memcpy(keep, view->rot, sizeof keep);
    struct {
        int  n;
        vec3 a, b;        /* a straight spine, or none for the planar arc */
        vec3 look;        /* the view's axis 2 */
        int  kind;
        vec3 up;
    } cases[] = {
        {1, {0, 0, 0}, {0, 0, 2}, {0, 0, 1}, 2, {0, 1, 0}},     /* along Z: Y is up */
        {2, {0, 0, 0}, {2, 0, 0}, {0, 0, 1}, 2, {0, 0, 1}},     /* along X: Z is up */
        {3, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, 1, {0, 0, 1}},     /* planar: its normal */
        {4, {0, 0, 0}, {0, 0, 0}, {0, 0, -1}, 1, {0, 0, -1}},   /* turned to the viewer */
        {5, {0, 0, 0}, {0, 0, -2}, {0, 0, -1}, 2, {0, 1, 0}},   /* a straight spine is not */
    };
    for (double S : SWEEP_SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "size " << S << " case " << c.n);
            sweep_tol tol(S);
            double    rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            view_set_axis(&c.look, rot, 2);
            std::memcpy(view->rot, rot, sizeof rot);
            vec3 a = c.a, b = c.b;
            v3_scale(&a, S);
            v3_scale(&b, S);
            nurbs_curve spine = c.kind == 2 ? sweep_line(a, b, 2 * S) : sweep_arc(S, 1.0, S);
            nurbs_curve *mem  = &spine;
            curve_obj    obj{};
            ASSERT_EQ(curve_init_from_data(&obj, CURVE_MEM_NURBS, &mem), 0);
            ASSERT_EQ(curve_open(&obj), 0);
            section_rec sec = sweep_section(nurbs_curve{}, a);
            sweep_opts  o{0, SWEEP_RAIL_NEAREST, 0};
            vec3        up{0, 0, 0};
            EXPECT_EQ(sweep_up_vector(&obj, &up, &sec, &o), c.kind);
            EXPECT_LE(pt_dist(up, c.up), 1e-12);
            curve_close(&obj);
            nurbs_curve_free(&spine);
        }
    std::memcpy(view->rot, keep, sizeof keep);
}

/* A spine of no length has no frame: refused with a message, out untouched. */
TEST(Sweep, APointSpineIsRefused)
{
    for (double S : SWEEP_SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << S);
        sweep_tol tol(S);
        struct {
            int         n;
            nurbs_curve spine;
        } cases[] = {
            {1, sweep_line({S, S, S}, {S, S, S}, S)},
            {2, sweep_line({S, S, S}, {S + 0.5 * tol_world, S, S}, S)},   /* within TOLERANCE */
            {3, make_curve(4, {0, 0, 0, 0, S, S, S, S}, std::vector<nurbs_cp>(4, {S, 0, 0, 1}), 0)},
        };
        for (auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "case " << c.n);
            std::vector<section_rec> secs = {sweep_section(sweep_circle(0.1 * S, {S, S, S}, {1, 0, 0}, {0, 1, 0}), {S, S, S})};
            nurbs_surf s;
            std::memset(&s, 0x5a, sizeof s);
            nurbs_surf untouched = s;
            sweep_errors.clear();
            uint32_t count = 0;
            EXPECT_EQ(sweep_run_on(c.spine, secs, &s, &count), -1);
            EXPECT_EQ(std::memcmp(&s, &untouched, sizeof s), 0);
            ASSERT_EQ(sweep_errors.size(), 1u);
            EXPECT_EQ(sweep_errors[0], 3880);
            sweep_free_sections(secs);
            nurbs_curve_free(&c.spine);
        }
    }
}

/* A 3-D spine (no plane): the tube keeps its radius about it; at the
** section's own parameter it is the section itself. */
TEST(Sweep, CircleAlongASpaceCurveKeepsItsRadius)
{
    double worst_rel = 0;
    for (double S : SWEEP_SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << S);
        sweep_tol                tol(S);
        double                   r = 0.2 * S;
        nurbs_curve              spine;
        std::vector<section_rec> secs;
        tube_setup(S, {{0, 0, 0}, {1.5, 0.5, 1}, {2.5, 2, -0.5}, {3.5, 0.5, 1.5}, {5, 1.5, 0.5}, {6, 0, 2}}, r, &spine,
                   &secs);
        vec3       p0 = curve_pt(&spine, 0);
        nurbs_surf s;
        uint32_t   count = 0;
        ASSERT_EQ(sweep_run_on(spine, secs, &s, &count), 0);
        double dev = sweep_worst(&s, [&](vec3 p) { return std::fabs(from_spine(&spine, 6 * S, p) - r); }, 30);
        worst_rel  = std::max(worst_rel, dev / r);
        EXPECT_LE(dev, 0.01 * r);
        double first = 0;
        for (int i = 0; i <= 32; i++) {
            vec3 p = surf_pt(&s, s.u_range[0] + (s.u_range[1] - s.u_range[0]) * i / 32, s.v_range[0]);
            first  = std::max(first, std::fabs(pt_dist(p, p0) - r));
        }
        EXPECT_LE(first, 1e-9 * S);
        nurbs_surf_free(&s);
        sweep_free_sections(secs);
        nurbs_curve_free(&spine);
    }
    std::printf("tube along a space curve: largest miss %.3g of its radius\n", worst_rel);
}

/* A second curve beside the spine turns the sections toward it, followed at
** the spine's parameter or at its nearest point alike: an ellipse drawn
** about its reference point has its short axis toward the second curve
** (without it, toward the spine plane's normal). */
TEST(Sweep, TheSecondCurveTurnsTheSections)
{
    for (double S : SWEEP_SIZES)
        for (int mode : {SWEEP_RAIL_SAME, SWEEP_RAIL_NEAREST}) {
            SCOPED_TRACE(testing::Message() << "size " << S << " mode " << mode);
            sweep_tol   tol(S);
            double      R = S, a = std::numbers::pi / 2, len = R * a;
            nurbs_curve spine = sweep_arc(R, a, len);
            /* the rail: the arc half a radius further out, on a range of its own */
            nurbs_curve rail = sweep_arc(1.5 * R, a, 3.0);
            std::vector<section_rec> secs = {
                sweep_section(sweep_circle(0.3 * S, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.1 * S), {R, 0, 0})};
            secs[0].ref = {0, 0, 0};
            sweep_opts  o{1, mode, 0};
            nurbs_curve sp;
            nurbs_curve_copy(&sp, &spine);
            uint32_t   count = 1;
            nurbs_surf s;
            ASSERT_EQ(sweep_surface(&sp, &rail, secs.data(), &count, &o, &s), 0);
            for (double f : {0.0, 0.5, 1.0}) {
                double t = len * f, ang = a * f, radial = 0, up = 0;
                vec3   P = {R * std::cos(ang), R * std::sin(ang), 0}, Rad = {std::cos(ang), std::sin(ang), 0};
                for (int i = 0; i <= 64; i++) {
                    vec3 p = surf_pt(&s, s.u_range[0] + (s.u_range[1] - s.u_range[0]) * i / 64, t);
                    vec3 q = {p.x - P.x, p.y - P.y, p.z - P.z};
                    radial = std::max(radial, std::fabs(v3_dot(&q, &Rad)));
                    up     = std::max(up, std::fabs(q.z));
                }
                EXPECT_NEAR(radial, 0.1 * S, 1e-4 * S) << "at " << f;
                EXPECT_NEAR(up, 0.3 * S, 1e-4 * S) << "at " << f;
            }
            nurbs_surf_free(&s);
            nurbs_curve_free(&sp);
            nurbs_curve_free(&rail);
            sweep_free_sections(secs);
            nurbs_curve_free(&spine);
        }
}

extern int sweep_form_cancel, sweep_forms_run;

/* Esc in the question how to follow the second curve builds nothing. */
TEST(Sweep, EscInTheRailFormBuildsNothing)
{
    sweep_tol   tol(1.0);
    nurbs_curve spine = sweep_line({0, 0, 0}, {0, 0, 2}, 2), rail = sweep_line({0, 1, 0}, {0, 1, 2}, 2);
    std::vector<section_rec> secs = {sweep_section(sweep_circle(0.3, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}), {0, 0, 1})};
    secs[0].t        = -1;
    uint32_t count   = 1;
    sweep_form_cancel = 1;
    sweep_forms_run   = 0;
    EXPECT_EQ(sweep_build(&spine, &rail, secs.data(), &count), -1);
    EXPECT_EQ(sweep_forms_run, 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(secs[0].t, -1);   /* not even sorted */
    sweep_form_cancel = 0;
    sweep_free_sections(secs);
    nurbs_curve_free(&spine);
    nurbs_curve_free(&rail);
}

/* With tangents at matching sections, the surface leaves each of two equal
** neighbours straight along the spine; without, the skin bulges there. */
TEST(Sweep, TangentsAtMatchingSections)
{
    for (double S : SWEEP_SIZES) {
        SCOPED_TRACE(testing::Message() << "size " << S);
        sweep_tol   tol(S);
        double      H = 3 * S;
        nurbs_curve spine = sweep_line({0, 0, 0}, {0, 0, H}, H);
        double      slope[2];
        for (int tangents = 0; tangents < 2; tangents++) {
            /* r at 1/3 (and its copy at 0), 2r at 2/3 (and its copy at H) */
            std::vector<section_rec> secs = {
                sweep_section(sweep_circle(0.2 * S, {0, 0, S}, {1, 0, 0}, {0, 1, 0}), {0, 0, S}),
                sweep_section(sweep_circle(0.4 * S, {0, 0, 2 * S}, {1, 0, 0}, {0, 1, 0}), {0, 0, 2 * S})};
            nurbs_surf s;
            uint32_t   count = 0;
            ASSERT_EQ(sweep_run_on(spine, secs, &s, &count, {0, SWEEP_RAIL_NEAREST, tangents}), 0);
            EXPECT_EQ(count, 4u);
            slope[tangents] = 0;
            for (double v : {S, 2 * S})
                for (int i = 0; i < 16; i++) {
                    vec3 d[4];
                    nurbs_surf_eval_derivs(&s, s.u_range[0] + (s.u_range[1] - s.u_range[0]) * i / 16, v, 1, d);
                    vec3 radial = {d[0].x, d[0].y, 0};
                    v3_unit(&radial);
                    slope[tangents] = std::max(slope[tangents], std::fabs(v3_dot(&d[1], &radial)) / v3_len(&d[1]));
                }
            nurbs_surf_free(&s);
            sweep_free_sections(secs);
        }
        EXPECT_LE(slope[1], 1e-6);
        EXPECT_GE(slope[0], 1e-2);
        nurbs_curve_free(&spine);
    }
}

/* A tube along space curves, sampled densely along the spine (between the
** parameters the sweep samples its frames at): everywhere within the
** tolerance of its radius, at every size. */
TEST(Sweep, TubeKeepsItsRadiusBetweenTheSamples)
{
    const std::vector<std::vector<std::array<double, 3>>> spines = {
        {{0, 0, 0}, {1.5, 0.5, 1}, {2.5, 2, -0.5}, {3.5, 0.5, 1.5}, {5, 1.5, 0.5}, {6, 0, 2}},
        {{0, 0, 0}, {1, 0, 0.5}, {1, 1, 1}, {0, 1, 1.5}, {0, 0, 2}, {1, 0, 2.5}},
    };
    for (size_t k = 0; k < spines.size(); k++)
        for (double S : SWEEP_SIZES) {
            SCOPED_TRACE(testing::Message() << "spine " << k << " size " << S);
            sweep_tol                tol(S);
            double                   r = 0.2 * S;
            nurbs_curve              spine;
            std::vector<section_rec> secs;
            tube_setup(S, spines[k], r, &spine, &secs);
            nurbs_surf s;
            uint32_t   count = 0;
            ASSERT_EQ(sweep_run_on(spine, secs, &s, &count), 0);
            double worst = 0;
            for (int j = 0; j <= 400; j++)
                for (int i = 0; i < 16; i++) {
                    double u = s.u_range[0] + (s.u_range[1] - s.u_range[0]) * (i + 0.37) / 16;
                    double v = s.v_range[0] + (s.v_range[1] - s.v_range[0]) * j / 400;
                    worst    = std::max(worst, std::fabs(from_spine(&spine, 6 * S, surf_pt(&s, u, v)) - r));
                }
            EXPECT_LE(worst, tol_world) << "largest miss " << worst / r << " of the radius";
            nurbs_surf_free(&s);
            sweep_free_sections(secs);
            nurbs_curve_free(&spine);
        }
}
