/*
** trim_test.cpp -- trim and break of line, arc, spline and NURBS pairs at
** their crossing from picks made where the view shows them, the steps
** through the kept sides and the remove that gives back every record; the
** boundary trims that keep or remove the picked piece, with 0, 1, 2 and n
** crossings, closed curves and extension to a boundary, at three sizes.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "construct/cons.h"
#include "construct/corner.h"
#include "construct/trim.h"
#include "construct/trim_cmd.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/bset.h"
#include "edit_fix.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "platform/plat.h"
#include "curve_store.h"
#include "program_view.h"
#include "surfaces/cand.h"
#include "surfaces/nurbs_ent.h"

namespace {
pick_buf trt_pb;
bool     trt_pushed;

void trt_screen(const vec3 &p, int32_t out[2])
{
    double s[2];
    view_oracle(p, s);
    out[0] = (int32_t)std::lround(s[0]);
    out[1] = (int32_t)std::lround(s[1]);
}

/* Two picks at the screen places of the world points, the view fitted to
** the store first. */
void trt_picks(int32_t h0, const vec3 &at0, int32_t h1, const vec3 &at1)
{
    zoom_fit_cmd();
    if (trt_pushed)
        pick_buf_pop();
    trt_pb = pick_buf{};
    trt_pushed = true;
    pick_buf_push(&trt_pb, 1);
    trt_screen(at0, trt_pb.screen[0]);
    trt_screen(at1, trt_pb.screen[1]);
    trt_pb.handle[0] = (uint32_t)h0;
    trt_pb.handle[1] = (uint32_t)h1;
    trt_pb.count = 2;
    cons_two_pick_clear();
}

/* A cubic NURBS curve on the points, the second weight 0.8. */
int32_t trt_nurbs(const std::vector<vec3> &pts)
{
    std::vector<double> w(pts.size(), 1.0);
    w[1] = 0.8;
    return curve_store_nurbs(pts, w);
}

int32_t trt_spline(const std::vector<vec3> &pts) { return curve_store_spline(pts); }

/* A curve entity's ends as its object shows them. */
void trt_ends(int32_t h, vec3 *a, vec3 *b)
{
    curve_obj c{};
    ASSERT_EQ(curve_load_by_index(&c, h), 0);
    ASSERT_EQ(curve_open(&c), 0);
    double r[2];
    curve_param_range(&c, r);
    curve_eval(&c, CURVE_Q_POINT, &r[0], a);
    curve_eval(&c, CURVE_Q_POINT, &r[1], b);
    curve_close(&c);
}

class Trim : public ::testing::Test {
protected:
    void SetUp() override
    {
        trim_boundary_free();
        db_clear();
        stat_put_cview(0);
        trim_count = 0;
        created_count = cand_shown = 0;
        cand_count = cand_index = 0;
        keep_pieces = 0;
        trim_mode = 2;
        circle_mode = 0;
    }
    void TearDown() override
    {
        if (trt_pushed)
            pick_buf_pop();
        trt_pushed = false;
        trim_boundary_free();
    }
    int build()
    {
        created_count = 0;
        trim_count = 0;
        int r = trim_build();
        cand_shown = created_count;
        return r;
    }
};
}  // namespace

/* Two lines picked on one side of their crossing, trim mode 1 and 2, trim
** and break: the kept parts end at the crossing, the picked sides kept,
** the broken-off parts new lines; the next solutions step the sides; the
** remove gives back the store byte for byte. A line short of the other is
** lengthened to it. */
TEST_F(Trim, LinesModesAndSides)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        for (uint32_t mode : {1u, 2u})
            for (uint32_t keep : {0u, 1u}) {
                SetUp();
                double tol = 1e-9 * s;
                vec3 a0 = ev(-4 * s, 0), a1 = ev(4 * s, 0), b0 = ev(s, -4 * s), b1 = ev(s, 4 * s);
                int32_t la = ent_new_line(&a0, &a1), lb = ent_new_line(&b0, &b1);
                auto before = edit_store();
                trim_mode = mode;
                keep_pieces = keep;
                trt_picks(la, ev(3 * s, 0), lb, ev(s, 2 * s));
                ASSERT_EQ(build(), 1);
                vec3 x = ev(s, 0);
                edit_seg ka = edit_line(la), kb = edit_line(lb);
                edit_expect_pt(ka.p[0], x, tol);
                edit_expect_pt(ka.p[1], a1, tol);
                if (mode == 2) {
                    edit_expect_pt(kb.p[0], x, tol);
                    edit_expect_pt(kb.p[1], b1, tol);
                } else {
                    edit_expect_pt(kb.p[0], b0, 0);
                }
                EXPECT_EQ(cand_count, mode == 2 ? 4 : 2);
                if (keep) {
                    /* the broken-off parts are lines of their own */
                    edit_seg pa = edit_line(ent_last_handle() - (mode == 2 ? 1 : 0));
                    edit_expect_pt(pa.p[0], x, tol);
                    edit_expect_pt(pa.p[1], a0, tol);
                }
                /* the next solution keeps the other side of the first line */
                cand_next(trim_build);
                ka = edit_line(la);
                edit_expect_pt(ka.p[0], a0, tol);
                edit_expect_pt(ka.p[1], x, tol);
                cand_clear(1);
                EXPECT_EQ(edit_store(), before);
            }
        /* a line ending short of the other is lengthened to it */
        SetUp();
        vec3 a0 = ev(-4 * s, 0), a1 = ev(0.5 * s, 0), b0 = ev(s, -4 * s), b1 = ev(s, 4 * s);
        int32_t la = ent_new_line(&a0, &a1), lb = ent_new_line(&b0, &b1);
        trim_mode = 1;
        trt_picks(la, ev(-3 * s, 0), lb, ev(s, 2 * s));
        ASSERT_EQ(build(), 1);
        edit_seg ka = edit_line(la);
        edit_expect_pt(ka.p[0], a0, 0);
        edit_expect_pt(ka.p[1], ev(s, 0), 1e-9 * s);
    }
}

/* A line and a half circle: both cut where the line crosses it, the line
** above, the arc's picked side from the crossing on (closed forms). */
TEST_F(Trim, LineAndArc)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        for (uint32_t keep : {0u, 1u}) {
            SetUp();
            double tol = 1e-9 * s;
            keep_pieces = keep;
            vec3 b0 = ev(s, -4 * s), b1 = ev(s, 4 * s);
            int32_t ln = ent_new_line(&b0, &b1);
            arc_rec c = edit_circle(ev(0, 0), 2 * s, M_PI);
            int32_t ar = ent_new_arc(&c);
            auto before = edit_store();
            vec3 x = ev(s, std::sqrt(3.0) * s);
            trt_picks(ln, ev(s, 3 * s), ar, ev(2 * s * std::cos(2.5), 2 * s * std::sin(2.5)));
            ASSERT_EQ(build(), 1);
            edit_seg kl = edit_line(ln);
            edit_expect_pt(kl.p[0], x, tol);
            edit_expect_pt(kl.p[1], b1, tol);
            arc_rec ka = edit_arc(ar);
            vec3 st;
            arc_end_point(&st, &ka, 0);
            edit_expect_pt(st, x, tol);
            EXPECT_NEAR(ka.sweep, 2 * M_PI / 3, 1e-9);
            if (keep) {
                arc_rec piece = edit_arc(ent_last_handle());
                EXPECT_NEAR(piece.sweep, M_PI / 3, 1e-9);
            }
            cand_clear(1);
            EXPECT_EQ(edit_store(), before);
        }
    }
}

/* A spline and a NURBS curve each cut by a line: the curve's kept end lies
** on the line (the crossing), on the picked side; the remove restores. */
TEST_F(Trim, SplineAndNurbsAgainstALine)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        for (int kind = 0; kind < 2; kind++) {
            SetUp();
            double tol = 1e-9 * s;
            vec3 a0 = ev(-5 * s, 0.3 * s), a1 = ev(5 * s, 0.3 * s);
            int32_t ln = ent_new_line(&a0, &a1);
            int32_t cv = kind ? trt_spline({ev(0.3 * s, -4 * s), ev(-0.2 * s, -s), ev(0.4 * s, 2 * s),
                                            ev(0, 4 * s)})
                              : trt_nurbs({ev(0.2 * s, -4 * s), ev(-s, -s), ev(s, s), ev(0, 4 * s)});
            ASSERT_GE(cv, 0);
            vec3 top0, top1;
            trt_ends(cv, &top0, &top1);
            auto before = edit_store();
            trim_mode = 2;
            trt_picks(cv, ev(top1.x, top1.y - 0.2 * s), ln, ev(4 * s, 0.3 * s));
            /* the pick near the upper end: that part stays */
            {
                curve_obj c{};
                ASSERT_EQ(curve_load_by_index(&c, cv), 0);
                ASSERT_EQ(curve_open(&c), 0);
                double r[2];
                curve_param_range(&c, r);
                double t = r[1] - 0.05 * (r[1] - r[0]);
                vec3 p;
                curve_eval(&c, CURVE_Q_POINT, &t, &p);
                curve_close(&c);
                trt_screen(p, trt_pb.screen[0]);
            }
            ASSERT_EQ(build(), 1);
            int32_t h = (int32_t)trt_pb.handle[0];
            vec3 e0, e1;
            trt_ends(h, &e0, &e1);
            EXPECT_NEAR(e0.y, 0.3 * s, tol);
            edit_expect_pt(e1, top1, tol);
            edit_seg kl = edit_line(ln);
            edit_expect_pt(kl.p[0], e0, tol);
            edit_expect_pt(kl.p[1], a1, tol);
            cand_clear(1);
            EXPECT_EQ(edit_store(), before);
        }
    }
}

/* ---- one curve picked twice ---- */

namespace {
/* The point of a curve entity at the fraction f of its range. */
vec3 trt_at_fraction(int32_t h, double f)
{
    curve_obj c{};
    vec3 p{};
    EXPECT_EQ(curve_load_by_index(&c, h), 0);
    EXPECT_EQ(curve_open(&c), 0);
    double r[2];
    curve_param_range(&c, r);
    double t = r[0] + f * (r[1] - r[0]);
    curve_eval(&c, CURVE_Q_POINT, &t, &p);
    curve_close(&c);
    return p;
}

/* Where the curve's x passes x0 between the fractions a and b of its range
** (x falling or rising through it there), by bisection. */
vec3 trt_at_x(int32_t h, double x0, double a, double b)
{
    curve_obj c{};
    EXPECT_EQ(curve_load_by_index(&c, h), 0);
    EXPECT_EQ(curve_open(&c), 0);
    double r[2];
    curve_param_range(&c, r);
    double lo = r[0] + a * (r[1] - r[0]), hi = r[0] + b * (r[1] - r[0]);
    vec3 p;
    curve_eval(&c, CURVE_Q_POINT, &lo, &p);
    double slo = p.x - x0;
    for (int i = 0; i < 200; i++) {
        double m = 0.5 * (lo + hi);
        curve_eval(&c, CURVE_Q_POINT, &m, &p);
        if ((p.x - x0 > 0) == (slo > 0))
            lo = m;
        else
            hi = m;
    }
    curve_close(&c);
    return p;
}
}  // namespace

/* The same spline or NURBS curve picked twice where its extension crosses
** it. A hook whose end runs on straight into its own start piece: trimmed,
** it closes on itself at the crossing, the start cut there and the end
** lengthened to it; broken, it is cut there and the piece kept. A bow
** whose two extensions cross: both ends lengthened to their crossing,
** where their end tangents meet. The remove brings back the store. */
TEST_F(Trim, OneCurveClosedOnItsExtension)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        double tol = 1e-9 * s;
        for (int kind = 0; kind < 2; kind++)
            for (int shape = 0; shape < 3; shape++) {
                SCOPED_TRACE(kind * 3 + shape);
                SetUp();
                bool hook = shape < 2;
                std::vector<vec3> pts = hook ? std::vector<vec3>{ev(-2 * s, 0), ev(2 * s, 0), ev(2 * s, 2 * s),
                                                                 ev(0, 2 * s), ev(0, s)}
                                             : std::vector<vec3>{ev(s, 0.5 * s), ev(-s, s), ev(-s, -s),
                                                                 ev(s, -0.5 * s)};
                int32_t cv = kind ? trt_spline(pts) : curve_store_nurbs(pts, std::vector<double>(pts.size(), 1.0));
                ASSERT_GE(cv, 0);
                /* the hook's end goes straight down along x = 0 to its
                ** start piece; the bow's end tangents meet at (3s, 0) */
                vec3 x = hook ? trt_at_x(cv, 0, 0, 0.5) : ev(3 * s, 0);
                ASSERT_LT(std::fabs(x.y), 0.5 * s);
                vec3 far = trt_at_fraction(cv, 0.05), near = trt_at_fraction(cv, 0.95);
                auto before = edit_store();
                keep_pieces = shape == 1;
                trt_picks(cv, near, cv, far);
                if (shape == 1) {
                    /* broken where the extension meets it: the end part
                    ** that was picked first stays, the start part is a
                    ** piece of its own */
                    ASSERT_EQ(build(), 1);
                    vec3 e0, e1, p0, p1;
                    trt_ends((int32_t)trt_pb.handle[0], &e0, &e1);
                    edit_expect_pt(e0, x, tol);
                    edit_expect_pt(e1, pts.back(), tol);
                    ASSERT_NE(trim_tab[0].piece, 0xFFFFFFFFu);
                    trt_ends((int32_t)trim_tab[0].piece, &p0, &p1);
                    edit_expect_pt(p0, pts.front(), tol);
                    edit_expect_pt(p1, x, tol);
                } else {
                    EXPECT_EQ(build(), 0);
                    ASSERT_EQ(trim_count, 1u);
                    vec3 e0, e1;
                    trt_ends((int32_t)trim_tab[0].handle, &e0, &e1);
                    edit_expect_pt(e0, x, tol);
                    edit_expect_pt(e1, x, tol);
                    /* the shape between is the curve's own */
                    vec3 mid = trt_at_fraction((int32_t)trim_tab[0].handle, 0.5);
                    EXPECT_LT(std::fabs(mid.x), 2.5 * s);
                    EXPECT_LT(std::fabs(mid.y), 2.5 * s);
                }
                edit_expect_pt(pt_in_last, x, tol);
                cand_clear(1);
                EXPECT_EQ(edit_store(), before);
            }
    }
}

/* ---- boundaries ---- */

namespace {
/* A line along x from -5s to 5s and two circles of radius s about -2s and
** 2s as boundaries: crossings at -3s, -s, s, 3s. */
struct trt_bfix {
    int32_t line, left, right;
    explicit trt_bfix(double s, double x0 = -5, double x1 = 5)
    {
        vec3 a = ev(x0 * s, 0), b = ev(x1 * s, 0);
        line = ent_new_line(&a, &b);
        arc_rec l = edit_circle(ev(-2 * s, 0), s), r = edit_circle(ev(2 * s, 0), s);
        left = ent_new_arc(&l);
        right = ent_new_arc(&r);
        zoom_fit_cmd();
        EXPECT_EQ(trim_boundary_add(left), 1);
        EXPECT_EQ(trim_boundary_add(right), 2);
        EXPECT_EQ(trim_boundary_add(left), 2);
    }
};

int trt_bpick(int32_t h, const vec3 &at, int mode)
{
    int32_t scr[2];
    trt_screen(at, scr);
    return trim_boundary_pick(h, scr, mode);
}
}  // namespace

/* Keep and remove at every place of the pick along the line: before the
** first crossing, between crossings of two boundaries and of one, after
** the last; removing the middle leaves two lines, the second new. */
TEST_F(Trim, BoundaryKeepAndRemove)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        double tol = 1e-9 * s;
        struct {
            int    mode;
            double pick;
            double lo, hi;          /* the line kept */
            double lo2, hi2;        /* a second piece, or lo2 == hi2 */
        } cases[] = {
            {3, 0.2, -1, 1, 0, 0},
            {3, -4.5, -5, -3, 0, 0},
            {3, 4.5, 3, 5, 0, 0},
            {3, -2.6, -3, 5, 0, 0},       /* both neighbours on the left circle: the nearer */
            {3, -1.4, -5, -1, 0, 0},
            {4, 0.2, -5, -1, 1, 5},
            {4, -4.5, -3, 5, 0, 0},
            {4, 4.5, -5, 3, 0, 0},
        };
        for (auto &k : cases) {
            SCOPED_TRACE(k.pick);
            SetUp();
            trt_bfix f(s);
            auto before = edit_store();
            int32_t last = ent_last_handle();
            ASSERT_EQ(trt_bpick(f.line, ev(k.pick * s, 0), k.mode), 0);
            edit_seg l = edit_line(f.line);
            edit_expect_pt(l.p[0], ev(k.lo * s, 0), tol);
            edit_expect_pt(l.p[1], ev(k.hi * s, 0), tol);
            if (k.lo2 != k.hi2) {
                ASSERT_NE(ent_last_handle(), last);
                ASSERT_EQ(ent_type(ent_last_handle()), ENT_LINE);
                edit_seg m = edit_line(ent_last_handle());
                edit_expect_pt(m.p[0], ev(k.lo2 * s, 0), tol);
                edit_expect_pt(m.p[1], ev(k.hi2 * s, 0), tol);
                EXPECT_EQ(cand_shown, 1u);
            } else {
                EXPECT_EQ(ent_last_handle(), last);
            }
            cand_clear(1);
            EXPECT_EQ(edit_store(), before);
            trim_boundary_free();
        }
    }
}

/* A line short of both boundaries, kept between them: lengthened to each;
** one crossing only: the part beyond it goes. */
TEST_F(Trim, BoundaryExtendsAndOneCrossing)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        double tol = 1e-9 * s;
        SetUp();
        trt_bfix f(s, -0.5, 0.5);
        ASSERT_EQ(trt_bpick(f.line, ev(0.1 * s, 0), 3), 0);
        edit_seg l = edit_line(f.line);
        edit_expect_pt(l.p[0], ev(-s, 0), tol);
        edit_expect_pt(l.p[1], ev(s, 0), tol);
        trim_boundary_free();

        SetUp();
        vec3 a = ev(0, -5 * s), b = ev(0, 5 * s), c0 = ev(-s, s), c1 = ev(s, s);
        int32_t ln = ent_new_line(&a, &b);
        int32_t bd = ent_new_line(&c0, &c1);
        zoom_fit_cmd();
        trim_boundary_add(bd);
        ASSERT_EQ(trt_bpick(ln, ev(0, 3 * s), 4), 0);
        l = edit_line(ln);
        edit_expect_pt(l.p[0], a, tol);
        edit_expect_pt(l.p[1], ev(0, s), tol);
    }
}

/* A circle cut by a line through its centre: a pick before the first
** crossing removes the piece round the start, one between them the other;
** the remaining arc runs from crossing to crossing. */
TEST_F(Trim, BoundaryClosedCurve)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        double tol = 1e-9 * s;
        for (int side = 0; side < 2; side++) {
            SetUp();
            arc_rec c = edit_circle(ev(0, 0), 3 * s);
            int32_t ci = ent_new_arc(&c);
            vec3 a = ev(0, -5 * s), b = ev(0, 5 * s);
            int32_t bd = ent_new_line(&a, &b);
            zoom_fit_cmd();
            trim_boundary_add(bd);
            auto before = edit_store();
            vec3 at = side ? ev(-3 * s, 0) : ev(3 * s, 0);
            ASSERT_EQ(trt_bpick(ci, at, 4), 0);
            arc_rec k = edit_arc(ci);
            EXPECT_NEAR(k.sweep, M_PI, 1e-9);
            vec3 e0, e1;
            arc_end_point(&e0, &k, 0);
            arc_end_point(&e1, &k, 1);
            /* the half away from the pick stays */
            vec3 mid;
            arc_point_at_angle(&mid, nullptr, &k, M_PI / 2);
            EXPECT_NEAR(mid.x, side ? 3 * s : -3 * s, tol);
            EXPECT_NEAR(std::fabs(e0.y), 3 * s, tol);
            EXPECT_NEAR(std::fabs(e1.y), 3 * s, tol);
            cand_clear(1);
            EXPECT_EQ(edit_store(), before);
            trim_boundary_free();
        }
    }
}

/* Refusals with the store unchanged: a boundary picked as the curve to cut
** (983), a curve that crosses no boundary (984). With the coordinate mode
** on, a boundary above the line that meets it only as the view shows them
** still cuts it. */
TEST_F(Trim, BoundaryRefusalsAndCoordinateMode)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        trt_bfix f(s);
        vec3 a = ev(-5 * s, 4 * s), b = ev(5 * s, 4 * s);
        int32_t far = ent_new_line(&a, &b);
        zoom_fit_cmd();
        struct {
            int32_t h;
            vec3    at;
            int     msg;
        } cases[] = {{f.left, ev(-3 * s, 0), 983}, {far, ev(0, 4 * s), 984}};
        for (auto &k : cases) {
            auto before = edit_store();
            edit_msgs m;
            EXPECT_EQ(trt_bpick(k.h, k.at, 3), -1);
            EXPECT_TRUE(edit_msgs::only(k.msg));
            EXPECT_EQ(edit_store(), before);
        }
        trim_boundary_free();
        for (int coords = 0; coords < 2; coords++) {
            SetUp();
            vec3 p0 = ev(-5 * s, 0), p1 = ev(5 * s, 0), q0 = ev(s, -5 * s, 2 * s), q1 = ev(s, 5 * s, 2 * s);
            int32_t ln = ent_new_line(&p0, &p1), bd = ent_new_line(&q0, &q1);
            zoom_fit_cmd();
            trim_boundary_add(bd);
            int keep = stat_get_viewcoords();
            stat_set_viewcoords(coords);
            ASSERT_EQ(trt_bpick(ln, ev(3 * s, 0), 3), 0);
            stat_set_viewcoords(keep);
            edit_seg l = edit_line(ln);
            edit_expect_pt(l.p[0], ev(s, 0), 1e-9 * s);
            edit_expect_pt(l.p[1], p1, 1e-9 * s);
            trim_boundary_free();
        }
    }
}

/* A spline and a NURBS curve kept between two boundary lines: cut in place
** (their ends on the lines) or, where they end short of one, lengthened
** along their end tangent to it; the remove gives the records back. */
TEST_F(Trim, BoundarySplineAndNurbs)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        for (int kind = 0; kind < 2; kind++)
            for (int short_end = 0; short_end < 2; short_end++) {
                SCOPED_TRACE(kind * 2 + short_end);
                SetUp();
                double tol = 1e-9 * s;
                int32_t cv = kind ? trt_spline({ev(-4 * s, 0.3 * s), ev(-s, -0.2 * s), ev(2 * s, 0.4 * s),
                                                ev(4 * s, 0)})
                                  : trt_nurbs({ev(-4 * s, 0.2 * s), ev(-s, -s), ev(s, s), ev(4 * s, 0)});
                ASSERT_GE(cv, 0);
                double xr = short_end ? 5 * s : 2 * s;
                vec3 a0 = ev(-2 * s, -5 * s), a1 = ev(-2 * s, 5 * s), b0 = ev(xr, -5 * s), b1 = ev(xr, 5 * s);
                int32_t la = ent_new_line(&a0, &a1), lb = ent_new_line(&b0, &b1);
                zoom_fit_cmd();
                trim_boundary_add(la);
                trim_boundary_add(lb);
                auto before = edit_store();
                vec3 e0, e1;
                trt_ends(cv, &e0, &e1);
                /* a pick on the curve between the lines */
                curve_obj c{};
                ASSERT_EQ(curve_load_by_index(&c, cv), 0);
                ASSERT_EQ(curve_open(&c), 0);
                double r[2];
                curve_param_range(&c, r);
                vec3 p{};
                for (int i = 0; i <= 100; i++) {
                    double t = r[0] + (r[1] - r[0]) * i / 100;
                    curve_eval(&c, CURVE_Q_POINT, &t, &p);
                    if (p.x > 0)
                        break;
                }
                curve_close(&c);
                int32_t scr[2];
                trt_screen(p, scr);
                ASSERT_EQ(trim_boundary_pick(cv, scr, 3), 0);
                ASSERT_EQ(trim_count, 1u);
                int32_t h = (int32_t)trim_tab[0].handle;
                vec3 k0, k1;
                trt_ends(h, &k0, &k1);
                EXPECT_NEAR(k0.x, -2 * s, tol);
                EXPECT_NEAR(k1.x, xr, tol);
                cand_clear(1);
                EXPECT_EQ(edit_store(), before);
                trim_boundary_free();
            }
    }
}

namespace {
void trt_results(std::initializer_list<int> rs)
{
    for (int r : rs) {
        event e{};
        e.type = EVT_MENU_RESULT;
        e.p[0] = (uint32_t)r;
        qenter(&e);
    }
}
}  // namespace

/* The menu as the user drives it: two lines clicked are trimmed to their
** corner; the next solution (item 8) keeps the other side of the first;
** item 9 selects both trimmed lines and a click on the second keeps its
** other side; back returns to trimming, back again leaves. */
TEST_F(Trim, MenuNextAndSidesByClicks)
{
    for (double s : edit_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        double tol = 1e-9 * s;
        vec3 a0 = ev(-4 * s, 0), a1 = ev(4 * s, 0), b0 = ev(s, -4 * s), b1 = ev(s, 4 * s), x = ev(s, 0);
        int32_t la = ent_new_line(&a0, &a1), lb = ent_new_line(&b0, &b1);
        zoom_fit_cmd();
        trim_last_item = 0;
        /* trim at the corner, next solution, trimmed sides, a click on the
        ** second line, back to trimming, back out */
        const std::string back = "key backspace\nwait 100\n";
        std::string script = edit_click(ev(3 * s, 0)) + edit_click(ev(s, 2 * s)) + "key n\nwait 100\n" +
                             "key s\nwait 100\n" + edit_click(ev(s, 2 * s)) + back + back;
        bset_clear(&sel_set);
        ASSERT_EQ(plat_script_text(script.c_str()), 0);
        EXPECT_EQ(trim_menu(), 1);
        edit_seg ka = edit_line(la), kb = edit_line(lb);
        edit_expect_pt(ka.p[0], a0, tol);
        edit_expect_pt(ka.p[1], x, tol);
        /* the second line's other side: from its start to the corner */
        EXPECT_TRUE((v3_dist(&kb.p[0], &b0) < tol && v3_dist(&kb.p[1], &x) < tol) ||
                    (v3_dist(&kb.p[1], &b0) < tol && v3_dist(&kb.p[0], &x) < tol))
            << kb.p[0].y / s << " " << kb.p[1].y / s;
        for (int32_t h : {la, lb})
            EXPECT_TRUE(sel_set.bits[h >> 5] & (1u << (h & 31))) << h;
        bset_clear(&sel_set);
        EXPECT_EQ(keep_pieces, 0u);
    }
}

/* The trim menu by its items: choosing trim again switches between one
** and both elements, break is remembered as the item to come back to, and
** leaving ends the break and leaves the pick stacks as they were. */
TEST_F(Trim, MenuItemsToggleAndLeave)
{
    const pick_buf *buf0 = pick_buf_top();
    trim_last_item = 0;
    trim_mode = 0;
    trt_results({0, 0, 0, 1, 31});
    EXPECT_EQ(trim_menu(), 1);
    /* 0 on entry becomes 2; three choices of trim: 1, 2, 1 */
    EXPECT_EQ(trim_mode, 1u);
    EXPECT_EQ(trim_last_item, 1u);
    EXPECT_EQ(keep_pieces, 0u);
    EXPECT_EQ(pick_buf_top(), buf0);
    /* back in the break mode it was left in */
    trt_results({31});
    EXPECT_EQ(trim_menu(), 1);
    EXPECT_EQ(trim_last_item, 1u);
    trim_last_item = 0;
}
