/*
** zoom_test.cpp -- zoom windows and scales, and the drag and key handlers of
** the rotation and pan modes driven by events as the input layer sends them:
** turns are checked against rotation matrices built here, pans against the
** pixels moved, centring against where every vertex projected before.
*/
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/dl.h"
#include "database/ent.h"
#include "framework/bset.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "program_view.h"

namespace {

// Copies the nine values out, so a matrix taken before an event keeps its old values while the
// handlers turn the view.
void rot_of(const view_rec *v, double r[9]) { std::memcpy(r, v->rot, 9 * sizeof(double)); }

/* R M with M the right-handed rotation by a about axis k. */
void turned(const double r[9], int k, double a, double out[9])
{
    double c = std::cos(a), s = std::sin(a), m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // i and j follow k cyclically, which keeps the rotation right-handed for every axis. For k = 1
    // they are 2 and 0, so -sin lands in m[6] and +sin in m[2].
    int i = (k + 1) % 3, j = (k + 2) % 3;
    m[3 * i + i] = c;
    m[3 * i + j] = -s;
    m[3 * j + i] = s;
    m[3 * j + j] = c;
    // Row-major product. out must not be the same array as r, because a row of r is still read
    // while that row of out is being written.
    for (int p = 0; p < 3; p++)
        for (int q = 0; q < 3; q++)
            out[3 * p + q] = r[3 * p] * m[q] + r[3 * p + 1] * m[3 + q] + r[3 * p + 2] * m[6 + q];
}

void expect_rot(const double a[9], const double b[9])
{
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(a[i], b[i], 1e-9) << i;
}

void send(uint32_t type, int x = 0, int y = 0)
{
    event e = {type, {(uint32_t)x, (uint32_t)y, 0, 0, 0, 0}};
    evt_dispatch(&e);
}

// A key arrives either as a character with vk 0 or as a virtual key with ch 0; the cases fill in
// one of the two.
void send_key(uint8_t ch, uint32_t vk)
{
    event e = {EVT_KEY, {0, 0, 0, 0, 0, 0}};
    evt_key_set(&e, ch, 0, vk, 0);
    evt_dispatch(&e);
}

/* A few lines and an arc, shown in the top view numbered 1. */
void design()
{
    // design() runs again for every case, but the entities stay in the database, so they are made
    // only once. Otherwise each call would add two more lines and an arc.
    static bool made = false;
    if (!made) {
        vec3 a = {0, 0, 0}, b = {6, 2, 1}, c = {2, 5, 3};
        ent_new_line(&a, &b);
        ent_new_line(&b, &c);
        arc_rec arc = {};
        arc.c = {3, 3, 0};
        arc.n = {0, 0, 1};
        arc.s = {1, 0, 0};
        arc.r = 2;
        arc.sweep = 2.0;
        ent_new_arc(&arc);
        made = true;
    }
    // Puts back number 1, which a turn sets to 0. A failed ASSERT here returns from design() only;
    // the calling test carries on.
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_update(view_current());
}

}  // namespace

TEST(Zoom, WindowRectangles)
{
    design();
    const frect *fr = frect_main();
    struct { int n; int rect[4]; int changes; } cases[] = {
        {1, {400, 300, 400, 500}, 0},        // no width
        {2, {300, 300, 500, 300}, 0},        // no height
        {3, {300, 250, 500, 350}, 1},
        {4, {500, 350, 300, 250}, 1},        // given corner to corner the other way
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        design();
        // A copy of the record, not a pointer, since the old zoom and offsets are needed after the
        // command has changed the view.
        view_rec before = *view_current();
        int pushed = view_history_count();
        zoom_window_rect(c.rect);
        const view_rec *v = view_current();
        // The count is only expected to grow up to 20. The check stands before the no-change
        // branch, so a rectangle without width or height must push a view too.
        EXPECT_GE(view_history_count(), std::min(pushed + 1, 20));
        if (!c.changes) {
            EXPECT_EQ(v->zoom, before.zoom);
            continue;
        }
        /* the rectangle's centre goes to the area's centre, its larger side fills it */
        double x0 = std::min(c.rect[0], c.rect[2]), x1 = std::max(c.rect[0], c.rect[2]);
        double y0 = std::min(c.rect[1], c.rect[3]), y1 = std::max(c.rect[1], c.rect[3]);
        // The smaller ratio wins, so the whole rectangle fits. With an area of 1002 by 702 pixels,
        // case 3 (200 by 100) gives 5 and 7, hence f = 5.
        double f = std::min((fr->width - 2) / (x1 - x0), (fr->height - 2) / (y1 - y0));
        EXPECT_NEAR(v->zoom, before.zoom * f, before.zoom * f * 1e-6);
        double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        // Carries the rectangle's centre through the zoom: take off the old offset, scale by f,
        // add the new offset. With cx 400, old offset 100 and f 5, an area centre at 500 needs a
        // new offset of -1000.
        double mx = (cx - before.off_x) * f + v->off_x - (fr->left + fr->width / 2), my = (cy - before.off_y) * f + v->off_y - (fr->top + fr->height / 2);
        EXPECT_NEAR(mx, 0, 0.5);
        EXPECT_NEAR(my, 0, 0.5);
    }
    /* a window whose scale would pass 1e7 changes nothing */
    design();
    // A 10 by 10 window passes the limit as soon as f exceeds 2, that is, once both sides of the
    // area are over 22 pixels.
    view_current()->zoom = 5e6f;
    int r[4] = {100, 100, 110, 110};
    EXPECT_EQ(zoom_window_rect(r), -1);
    EXPECT_EQ(view_current()->zoom, 5e6f);
}

TEST(Zoom, SetScaleHoldsTheRange)
{
    // The result is -1 when the scale is left alone and 0 when it is set, even if the request was
    // clamped. Zero, negative and NaN requests all end at the lower limit.
    struct { int n; double from, ask, want; int result; } cases[] = {
        {1, 2.0, 2.0, 2.0, -1},
        {2, 2.0, 2.00001, 2.0, -1},       // within 1.5e-5
        {3, 2.0, 4.0, 4.0, 0},
        {4, 2.0, 1e9, 1e7, 0},
        {5, 2.0, 0.0, 1e-7, 0},
        {6, 2.0, -3.0, 1e-7, 0},
        {7, 2.0, NAN, 1e-7, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        design();
        // Written straight into the record, so the starting scale does not depend on the function
        // under test.
        view_current()->zoom = (float)c.from;
        EXPECT_EQ(zoom_set_scale(c.ask), c.result);
        EXPECT_NEAR(view_current()->zoom, c.want, c.want * 1e-6);
    }
}

/* Drags and keys of the rotation mode against matrices built here. */
TEST(Zoom, RotationByDragAndKeys)
{
    const frect *fr = frect_main();
    int x = (int)fr->cx, y = (int)fr->cy;
    // One pixel of drag turns by one degree and one key press by five, so five '+' presses make
    // -25 about axis 2. A drag along x turns about axis 1, a drag along y about axis 0.
    struct {
        int n;
        int keys;           /* 0 a drag of dx, dy; else the key repeated */
        int dx, dy;
        uint8_t ch;
        uint32_t vk;
        int axis;
        double deg;
    } cases[] = {
        {1, 0, 90, 0, 0, 0, 1, -90},
        {2, 0, 0, 30, 0, 0, 0, -30},
        {3, 0, -45, 0, 0, 0, 1, 45},
        {4, 5, 0, 0, '+', 0, 2, -25},
        {5, 2, 0, 0, '-', 0, 2, 10},
        {6, 1, 0, 0, 0, PLAT_VK_LEFT, 1, 5},
        {7, 1, 0, 0, 0, PLAT_VK_RIGHT, 1, -5},
        {8, 1, 0, 0, 0, PLAT_VK_UP, 0, 5},
        {9, 1, 0, 0, 0, PLAT_VK_DOWN, 0, -5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        design();
        zoom_mode_enter(ZOOM_ROTATE);
        ASSERT_EQ(zoom_current_mode(), ZOOM_ROTATE);
        double r0[9], want[9], got[9];
        rot_of(view_current(), r0);
        // Entering the mode must leave the number alone; only the turn clears it, as checked after
        // the events.
        EXPECT_EQ(view_current()->number, 1);
        if (c.keys == 0) {
            send(EVT_LBUTTON_DOWN, x, y);
            send(EVT_MOUSE_MOVE, x + c.dx, y + c.dy);
            send(EVT_LBUTTON_UP, x + c.dx, y + c.dy);
            send(EVT_MOUSE_MOVE, x + 2 * c.dx + 5, y);   // no drag: no turn
        } else {
            for (int k = 0; k < c.keys; k++)
                send_key(c.ch, c.vk);
        }
        // Repeated presses share one axis, so their turns add up and a single matrix of the total
        // angle is enough.
        turned(r0, c.axis, c.deg * M_PI / 180, want);
        rot_of(view_current(), got);
        expect_rot(got, want);
        EXPECT_EQ(view_current()->number, 0);
        EXPECT_EQ(stat_get_view(), 0);
        zoom_mode_leave();
        EXPECT_EQ(zoom_current_mode(), ZOOM_NONE);
    }
}

TEST(Zoom, PanByDragAndKeys)
{
    const frect *fr = frect_main();
    int x = (int)fr->cx, y = (int)fr->cy;
    // An arrow key pans by this amount in both directions; the vertical cases use the x aspect as
    // well.
    double step = dd_aspect_x();
    struct { int n; int dx, dy; uint32_t vk; double wx, wy; } cases[] = {
        {1, 37, -12, 0, 37, -12},
        {2, 0, 0, PLAT_VK_LEFT, -step, 0},
        {3, 0, 0, PLAT_VK_RIGHT, step, 0},
        {4, 0, 0, PLAT_VK_UP, 0, -step},
        {5, 0, 0, PLAT_VK_DOWN, 0, step},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        design();
        zoom_mode_enter(ZOOM_PAN);
        double ox = view_current()->off_x, oy = view_current()->off_y;
        double r0[9], r1[9];
        rot_of(view_current(), r0);
        if (c.vk) {
            send_key(0, c.vk);
        } else {
            // Panning drags with the right button, where rotation uses the left.
            send(EVT_RBUTTON_DOWN, x, y);
            send(EVT_MOUSE_MOVE, x + c.dx, y + c.dy);
            send(EVT_RBUTTON_UP, x + c.dx, y + c.dy);
        }
        EXPECT_NEAR(view_current()->off_x - ox, c.wx, 1e-3);
        EXPECT_NEAR(view_current()->off_y - oy, c.wy, 1e-3);
        rot_of(view_current(), r1);
        expect_rot(r1, r0);
        EXPECT_EQ(view_current()->number, 1);      // a pan keeps the view's number
        zoom_mode_leave();
    }
}

/* The centre moves to a vertex, the picture does not. */
TEST(Zoom, CentringKeepsThePicture)
{
    design();
    view_rec *v = view_current();
    view_select(7, v, 1);
    v = view_current();
    view_extents(v);
    view_update(v);
    // The last point lies outside the design's own extent, so an offset that fails to make up for
    // the moved centre shows there as well.
    std::vector<vec3> pts = {{0, 0, 0}, {6, 2, 1}, {2, 5, 3}, {3, 3, 0}, {10, -4, 7}};
    std::vector<std::array<double, 2>> before;
    for (const vec3 &p : pts) {
        double s[2];
        view_oracle(p, s);
        before.push_back({s[0], s[1]});
    }
    float c0[3];
    std::memcpy(c0, v->centre, sizeof c0);
    ASSERT_EQ(view_centre_at_vertex(v), 0);
    float c1[3];
    std::memcpy(c1, v->centre, sizeof c1);
    // Without this check, a call that moved nothing would pass the comparison below.
    EXPECT_NE(std::memcmp(c0, c1, sizeof c0), 0);
    for (size_t i = 0; i < pts.size(); i++) {
        double s[2];
        view_oracle(pts[i], s);
        EXPECT_NEAR(s[0], before[i][0], 0.05) << i;
        EXPECT_NEAR(s[1], before[i][1], 0.05) << i;
    }
    /* nothing visible: the centre stays */
    bset_clear(&dl_visible);
    // Taken afresh, because the centre has moved since c0 was first filled.
    std::memcpy(c0, v->centre, sizeof c0);
    EXPECT_EQ(view_centre_at_vertex(v), -1);
    std::memcpy(c1, v->centre, sizeof c1);
    EXPECT_EQ(std::memcmp(c0, c1, sizeof c0), 0);
    // The visible set was emptied by hand and is shared with other tests, so the view is marked
    // stale and redrawn before leaving.
    view_mark_stale();
    view_redraw(v, 0);
}

/* Previous and next walk the history the commands pushed. */
TEST(Zoom, PreviousAndNext)
{
    design();
    float z0 = view_current()->zoom;
    zoom_set_scale(z0 * 3.0);
    // Read back rather than computed, since the stored scale is single precision and the
    // comparison after next is exact. From 2 the scale goes to 6, back to 2, then to 6 again.
    float z1 = view_current()->zoom;
    zoom_prev_cmd();
    EXPECT_EQ(view_current()->zoom, z0);
    zoom_next_cmd();
    EXPECT_EQ(view_current()->zoom, z1);
}
