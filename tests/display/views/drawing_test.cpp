/*
** drawing_test.cpp -- display records into screen segments and driver
** commands: the exact command stream of a point, a line and a clipped line
** in view 1; clipping; arc chords against the true circle; curve spans;
** segment records and their colour variants.
*/
#include <cmath>
#include <cstring>
#include <random>

#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "display/view_cmd.h"
#include "framework/dd.h"
#include "framework/svc.h"
#include "kernel/arcline.h"
#include "views.h"

namespace {

uint16_t w16(int32_t v) { return static_cast<uint16_t>(v & 0xFFFF); }

/* Screen point of p in the current view by the oracle, as the drawing code
** holds it (single precision). */
void screen_of(const vec3 &p, float out[2])
{
    double s[3];
    oracle_project(view_current(), dd_aspect_x(), dd_aspect_y(), &p, s);
    out[0] = (float)s[0];
    out[1] = (float)s[1];
}

std::vector<draw_seg> segs;
int collect_cb(draw_seg *s)
{
    segs.push_back(*s);
    return 1;
}

}  // namespace

/* A point (its cross), a line and a line clipped at the area's left edge
** in view 1: colour once, then move and draw per segment, each coordinate
** truncated toward zero. */
TEST_F(Views, DriverCommandsOfAPointALineAndAClippedLine)
{
    vec3 p = {2.01, 3.02, 0}, a = {1.5, 1.25, 0}, b = {5.3, 2.7, 0};
    vec3 c0 = {-100.0, 4.4, 0}, c1 = {6.6, 4.4, 0};
    int32_t hp = ent_new_point(&p), hl = ent_new_line(&a, &b), hc = ent_new_line(&c0, &c1);
    ASSERT_GE(hp, 0);
    ASSERT_GE(hl, 0);
    ASSERT_GE(hc, 0);
    int colour = dl_rec((uint32_t)hp)->colour & 15;
    record_start();
    dd_set_color(colour == 3 ? 4 : 3);
    draw_entity(hp);
    draw_entity(hl);
    draw_entity(hc);
    std::vector<drv_cmd> got = record_stop();

    float sp[2], sa[2], sb[2], s0[2], s1[2];
    screen_of(p, sp);
    screen_of(a, sa);
    screen_of(b, sb);
    screen_of(c0, s0);
    screen_of(c1, s1);
    float ax = (float)view_aperture_x(), ay = (float)view_aperture_y();
    float left = frect_main()->left;
    ASSERT_LT(s0[0], left);
    std::vector<drv_cmd> want = {
        {8, (uint16_t)(colour == 3 ? 4 : 3), 0},
        {8, (uint16_t)colour, 0},
        {2, w16((int32_t)sp[0]), w16((int32_t)(sp[1] + ax))},
        {3, w16((int32_t)sp[0]), w16((int32_t)(sp[1] - ax))},
        {2, w16((int32_t)(sp[0] + ay)), w16((int32_t)sp[1])},
        {3, w16((int32_t)(sp[0] - ay)), w16((int32_t)sp[1])},
        {2, w16((int32_t)sa[0]), w16((int32_t)sa[1])},
        {3, w16((int32_t)sb[0]), w16((int32_t)sb[1])},
        {2, w16((int32_t)left), w16((int32_t)s0[1])},
        {3, w16((int32_t)s1[0]), w16((int32_t)s1[1])},
    };
    /* the colour command's second operand is whatever the buffer held */
    for (auto &c : got)
        if (c.op == 8)
            c.b = 0;
    EXPECT_EQ(got, want);
}

/* Clipping against the area's float rectangle: what is accepted, where it
** is cut, and that a rejected segment sets no colour. */
TEST_F(Views, ClippingCutsAtEveryEdgeCrossed)
{
    const frect *r = frect_main();
    float L = r->left, R = r->right, T = r->top, B = r->bottom, cx = r->cx, cy = r->cy;
    struct { int n; float p0[2], p1[2]; int in; float q0[2], q1[2]; } cases[] = {
        {1, {L - 50, cy}, {L - 10, cy + 40}, 0, {}, {}},                          // wholly left
        {2, {cx, cy}, {cx + 10, cy + 5}, 1, {cx, cy}, {cx + 10, cy + 5}},          // inside
        {3, {L - 10, T + 20}, {L + 20, T - 10}, 1, {L, T + 10}, {L + 10, T}},      // left and top
        {4, {R + 10, B - 20}, {R - 20, B + 10}, 1, {R, B - 10}, {R - 10, B}},      // right and bottom
        {5, {cx, T - 30}, {cx, B + 30}, 1, {cx, T}, {cx, B}},                      // through both
        {6, {L - 10, T + 5}, {L + 5, T - 10}, 0, {}, {}},                           // passes the corner outside
    };
    dd_set_color(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        record_start();
        int in = clip_draw(c.p0, c.p1, 5, 1);
        std::vector<drv_cmd> got = record_stop();
        EXPECT_EQ(in, c.in);
        if (!c.in) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].op, 8);
        EXPECT_EQ(got[1].a, w16((int32_t)c.q0[0]));
        EXPECT_EQ(got[1].b, w16((int32_t)c.q0[1]));
        EXPECT_EQ(got[2].a, w16((int32_t)c.q1[0]));
        EXPECT_EQ(got[2].b, w16((int32_t)c.q1[1]));
        dd_set_color(0);
    }
}

/* Arc chords: a circle below half a pixel is two chords; for arcs of every
** size every chord end lies on the circle and every chord wider than a
** pixel stays within max(2 SMOOTHNESS pixels, TOLERANCE) of it. */
TEST_F(Views, ArcChordsStayWithinTheirTolerance)
{
    double fx = dd_aspect_x();
    view_set_aspect(fx);
    std::mt19937 g(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int k = 0; k < 300; k++) {
        SCOPED_TRACE(k);
        double zoom = std::pow(10.0, -2.0 + 4.0 * u(g));
        view_rec v = make_view(1, zoom, 400, 300, fx, fx);
        double radius = std::pow(10.0, -3.0 + 5.0 * u(g)), sweep = m_2pi * u(g);
        arc_rec arc = {};
        arc.c = {10 * u(g), 10 * u(g), 0};
        arc.n = {0, 0, 1};
        double t = m_2pi * u(g);
        arc.s = {std::cos(t), std::sin(t), 0};
        arc.r = radius;
        arc.sweep = sweep;
        disp_rec h, s;
        dl_arc_recs(&arc.c, &arc.s, &arc.n, sweep, radius, 7, &h, &s);
        segs.clear();
        draw_rec_arc(&v, &h, &s, 0, collect_cb);
        double Rs = zoom * fx * radius;
        if (Rs < 0.25) {
            EXPECT_EQ(segs.size(), (size_t)(sweep / m_2pi) + 1);
            continue;
        }
        double c[3];
        oracle_project(&v, fx, fx, &arc.c, c);
        double allowed = std::max(2.0 * smoothness, tol_world * zoom * fx);
        /* world points are single precision: their rounding, scaled */
        double eps = 2e-6 * (Rs + 800.0) + 5e-7 * zoom * fx * (v3_len(&arc.c) + radius);
        for (const draw_seg &sg : segs) {
            double e0 = std::hypot(sg.x0 - c[0], sg.y0 - c[1]), e1 = std::hypot(sg.x1 - c[0], sg.y1 - c[1]);
            EXPECT_NEAR(e0, Rs, eps);
            EXPECT_NEAR(e1, Rs, eps);
            if (std::hypot(sg.x1 - sg.x0, sg.y1 - sg.y0) <= 1.0)
                continue;
            double mid = std::hypot((sg.x0 + sg.x1) / 2 - c[0], (sg.y0 + sg.y1) / 2 - c[1]);
            EXPECT_LE(Rs - mid, allowed + eps);
        }
    }
    /* a full circle of screen radius below half a pixel: two chords */
    view_rec v = make_view(1, 1.0, 400, 300, fx, fx);
    disp_rec h, s;
    vec3 c = {0, 0, 0}, sd = {1, 0, 0}, n = {0, 0, 1};
    dl_arc_recs(&c, &sd, &n, m_2pi, 0.4 / fx, 7, &h, &s);
    segs.clear();
    draw_rec_arc(&v, &h, &s, 0, collect_cb);
    EXPECT_EQ(segs.size(), 2u);
    /* nothing for a radius of 0 or a negative sweep */
    struct { double radius, sweep; } bad[] = {{0.0, 1.0}, {1.0, -0.5}};
    for (const auto &b : bad) {
        dl_arc_recs(&c, &sd, &n, b.sweep, b.radius, 7, &h, &s);
        segs.clear();
        EXPECT_EQ(draw_rec_arc(&v, &h, &s, 0, collect_cb), 0);
        EXPECT_TRUE(segs.empty());
    }
}

/* Curve spans: the Hermite table's middle entry; a span whose cached count
** is 0 is one chord and leaves no end tangent for the pen; an uncached span
** stores the count it computed. */
TEST_F(Views, CurveSpansUseTheHermiteTableAndTheCachedCount)
{
    const float *h = draw_hermite(38);
    EXPECT_FLOAT_EQ(h[0], 0.5f);
    EXPECT_FLOAT_EQ(h[1], 0.5f);
    EXPECT_FLOAT_EQ(h[2], 0.125f);
    EXPECT_FLOAT_EQ(h[3], -0.125f);
    view_rec v = make_view(1, 1.0, 100, 500, 36.0, 36.0);
    /* a quarter of a circle of radius 10 as one span: tangents of the
       length 4 (sqrt 2 - 1) r that keeps a cubic within 0.03 % of it */
    auto rec = [](disp_rec *r, vec3 p, vec3 d) {
        std::memset(r, 0, sizeof *r);
        r->type = ENT_SPLINE;
        r->colour = 2;
        r->a[0] = (float)p.x;
        r->a[1] = (float)p.y;
        r->a[2] = (float)p.z;
        f24_pack3(reinterpret_cast<uint8_t *>(r) + 20, &d);
        f24_pack(reinterpret_cast<uint8_t *>(r) + 29, 1.0);
    };
    double q = 10 * 4.0 * (std::sqrt(2.0) - 1.0);
    disp_rec r0, r1;
    rec(&r0, {10, 0, 0}, {0, q, 0});
    rec(&r1, {0, 10, 0}, {-q, 0, 0});
    struct { int n; int cached; uint8_t flags; size_t chords; int tan_after; } cases[] = {
        {1, 1, 16, 1, 0},        // cached count 0: one straight chord, no end tangent
        {2, 1, 16 | 3, 4, 1},    // cached count 3: four chords
        {3, 0, 0, 0, 1},         // computed (chords checked below)
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        view_draw_state_zero();
        if (c.cached)
            view_draw_state_set(VIEW_COUNTS_VALID);
        r0.flags = c.flags;
        draw_reset_pen();
        segs.clear();
        draw_seg seg = {0, 0, 0, 0, 40, &r0, 0};
        draw_rec_curve(&v, &r0, &r1, &seg, collect_cb);
        view_state st;
        view_state_save(&st);
        EXPECT_EQ((int)st.pen_tan_valid, c.tan_after);
        EXPECT_EQ(st.pen_next, 41u);
        if (c.chords) {
            EXPECT_EQ(segs.size(), c.chords);
        }
        if (!c.cached) {
            EXPECT_TRUE(r0.flags & 16);
            EXPECT_EQ(segs.size(), (size_t)(r0.flags & 15) + 1);
            EXPECT_GT(r0.flags & 15, 2);
            /* the samples lie near the circle of radius 360 pixels */
            double cx = 100, cy = 500;
            for (const draw_seg &s : segs)
                EXPECT_NEAR(std::hypot(s.x1 - cx, s.y1 - cy), 360.0, 360.0 * 0.01);
        }
        ASSERT_FALSE(segs.empty());
        EXPECT_FLOAT_EQ(segs.back().x1, 100.0f);
        EXPECT_FLOAT_EQ(segs.back().y1, 500.0f - 360.0f);
    }
}

/* Segment records: own segment, joining segment or both; with the screen
** callback the colour variant is added to the whole colour byte. */
TEST_F(Views, SegmentRecordsAndTheirColourVariants)
{
    view_rec v = make_view(1, 1.0, 100, 500, 10.0, 10.0);
    disp_rec r[2] = {};
    r[0].type = ENT_POINT_LIST;
    r[0].a[0] = 1;
    r[0].b[0] = 2;
    r[1].type = DL_CONT;
    r[1].a[0] = 3;
    struct { int n; uint8_t flags, colour; std::vector<int> parts; int driver_colour; } cases[] = {
        {1, DL_SEG_A, 5, {0}, 5},
        {2, DL_SEG_B, 5, {1}, 5},
        {3, DL_SEG_A | DL_SEG_B, 5, {0, 1}, 5},
        {4, 0, 5, {}, -1},
        {5, DL_SEG_A | (1 << 3), 0x3E, {0}, 15},      // highlighted: (0x3E + 1) & 15
        {6, DL_SEG_B | (2 << 5), 14, {1}, 0},          // (14 + 2) & 15
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        r[0].flags = c.flags;
        r[0].colour = c.colour;
        segs.clear();
        draw_rec_segment(0, &v, &r[0], &r[1], 0, collect_cb);
        std::vector<int> parts;
        for (const draw_seg &s : segs)
            parts.push_back(s.part);
        EXPECT_EQ(parts, c.parts);
        if (!segs.empty() && segs[0].part == 1) {
            EXPECT_FLOAT_EQ(segs[0].x0, 130.0f);   // the next record's A first
            EXPECT_FLOAT_EQ(segs[0].x1, 120.0f);
        }
        dd_set_color(9);
        record_start();
        draw_rec_segment(0, &v, &r[0], &r[1], 0, draw_vector_cb);
        std::vector<drv_cmd> got = record_stop();
        if (c.driver_colour < 0) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got[0].op, 8);
            EXPECT_EQ(got[0].a, c.driver_colour);
        }
        EXPECT_EQ(draw_colour_override, 0u);
    }
}

/* The primitive sink of laid-out text: a move and two lines make two
** segments joined end to start; an arc is drawn as chords and moves the
** pen to its end. */
TEST_F(Views, PrimitiveSinkJoinsItsSegments)
{
    view_rec v = make_view(1, 1.0, 0, 0, 1.0, 1.0);
    disp_rec r = {};
    r.type = ENT_NOTE;
    r.colour = 3;
    draw_seg seg = {0, 0, 0, 0, 9, &r, 0};
    int result = 0;
    double p0[3] = {10, -20, 0}, p1[3] = {30, -20, 0}, p2[3] = {30, -50, 0};
    segs.clear();
    draw_prim_dispatch(1, p0, &v, &seg, &result, collect_cb, &r, nullptr, nullptr, nullptr);
    draw_prim_dispatch(2, p1, &v, &seg, &result, collect_cb, &r, nullptr, nullptr, nullptr);
    draw_prim_dispatch(2, p2, &v, &seg, &result, collect_cb, &r, nullptr, nullptr, nullptr);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(result, 1);
    float want[2][4] = {{10, 20, 30, 20}, {30, 20, 30, 50}};
    for (int i = 0; i < 2; i++) {
        EXPECT_FLOAT_EQ(segs[i].x0, want[i][0]);
        EXPECT_FLOAT_EQ(segs[i].y0, want[i][1]);
        EXPECT_FLOAT_EQ(segs[i].x1, want[i][2]);
        EXPECT_FLOAT_EQ(segs[i].y1, want[i][3]);
    }
    arc_rec a = {};
    a.c = {30, -60, 0};
    a.n = {0, 0, 1};
    a.s = {0, 1, 0};
    a.r = 10;
    a.sweep = m_pi;
    segs.clear();
    draw_prim_dispatch(5, nullptr, &v, &seg, &result, collect_cb, &r, &a, nullptr, nullptr);
    EXPECT_GT(segs.size(), 4u);
    EXPECT_NEAR(seg.x0, 30.0f, 1e-4);               // the pen at the arc's end (30, -70)
    EXPECT_NEAR(seg.y0, 70.0f, 1e-4);
    /* the text frame: four sides around the box */
    r.a[0] = 1;
    r.b[1] = 1;
    float corner[3] = {5, -5, 0};
    segs.clear();
    draw_text_frame(&v, &r, 9, collect_cb, corner, 8, 2);
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_FLOAT_EQ(segs[1].x1, 13.0f);              // c + u + v: (13, -7) on the screen (13, 7)
    EXPECT_FLOAT_EQ(segs[1].y1, 7.0f);
}

/* A repaint rectangle that does not touch the graphics area draws nothing;
** world points are on the screen by the nearest pixel, edges included. */
TEST_F(Views, RepaintOutsideTheAreaAndPointsOnScreen)
{
    int r[4];
    view_get_rect(r);
    event e = {EVT_REPAINT, {(uint32_t)r[0], 0, (uint32_t)r[2], (uint32_t)(r[1] - 2), 0, 0}};
    ASSERT_GT(r[1], 2);                          // the prompt line lies above the area
    record_start();
    view_on_repaint(&e);
    EXPECT_TRUE(record_stop().empty());
    view_rec *v = view_current();
    double k = v->zoom * dd_aspect_x();
    struct { int n; double sx, sy; int on; } cases[] = {
        {1, r[0] + 0.0, r[3] + 0.0, 1}, {2, r[0] - 0.6, r[3] + 0.0, 0}, {3, r[0] - 0.4, r[3] + 0.4, 1},
        {4, r[2] + 0.49, r[1] - 0.49, 1}, {5, r[2] + 0.51, r[1] + 3.0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        double p[3] = {(c.sx - v->off_x) / k, -(c.sy - v->off_y) / (v->zoom * dd_aspect_y()), 0};
        EXPECT_EQ(view_pt_on_screen(p), c.on);
    }
}

/* Output passes change the drawing state and put it back whole: a finer
** chord tolerance gives finer arcs, and restoring gives the same chords. */
TEST_F(Views, DrawingStateIsSavedAndRestored)
{
    view_rec v = make_view(1, 1.0, 300, 300, 36.0, 36.0);
    view_set_aspect(36.0);
    disp_rec h, s;
    vec3 c = {0, 0, 0}, sd = {1, 0, 0}, n = {0, 0, 1};
    dl_arc_recs(&c, &sd, &n, m_2pi, 0.05, 7, &h, &s);   // 1.8 pixels of radius
    segs.clear();
    draw_rec_arc(&v, &h, &s, 0, collect_cb);
    size_t screen = segs.size();
    view_state keep;
    view_state_save(&keep);
    view_set_chord_tol(1e-4);
    view_set_aperture_x(40);
    view_set_aspect(600.0);
    segs.clear();
    draw_rec_arc(&v, &h, &s, 0, collect_cb);
    EXPECT_GT(segs.size(), screen);
    view_state_restore(&keep);
    EXPECT_EQ(view_chord_tol(), keep.chord_tol);
    EXPECT_EQ(view_aperture_x(), keep.aperture_x);
    EXPECT_EQ(view_aspect(), 36.0);
    segs.clear();
    draw_rec_arc(&v, &h, &s, 0, collect_cb);
    EXPECT_EQ(segs.size(), screen);
}
