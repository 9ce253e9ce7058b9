/*
** repaint_test.cpp -- the graphics area in the framebuffer: a popup over
** a drawn design, a repaint, a view change erased by drawing again or by
** clearing, and a redraw stopped by a key and completed by the next all
** leave exactly the bytes of an undisturbed drawing; fitting to extents.
*/
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/dd.h"
#include "framework/msg.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/svc.h"
#include "kernel/arcline.h"
#include "views.h"

/* While recording, the errors shown by number instead of boxes; else
** shown as ever (wrapped at link time for the whole program). */
static std::vector<int> errors_shown;
static bool errors_record;
int real_msg_error_args(int, int, const msg_arg *, int) asm("__real__Z14msg_error_argsiiPK7msg_argi");
int dbl_msg_error_args(int kind, int n, const msg_arg *a, int count) asm("__wrap__Z14msg_error_argsiiPK7msg_argi");
int dbl_msg_error_args(int kind, int n, const msg_arg *a, int count)
{
    if (!errors_record)
        return real_msg_error_args(kind, n, a, count);
    errors_shown.push_back(n);
    return 1;
}

namespace {

class Area : public Views {
protected:
    void SetUp() override
    {
        Views::SetUp();
        cfg_settings()->rotation_wait_ms = 0;      // poll after every record
        vec3 p[] = {{1, 1, 0}, {9, 6, 0}, {2, 7, 3}, {12, 2, -2}, {4, 4, 4}};
        for (int i = 0; i < 4; i++)
            ent_new_line(&p[i], &p[i + 1]);
        ent_new_point(&p[4]);
        arc_rec a = {};
        a.c = {6, 4, 0};
        a.n = {0, 0, 1};
        a.s = {1, 0, 0};
        a.r = 3;
        a.sweep = 4.5;
        ent_new_arc(&a);
        for (int i = 0; i < 40; i++) {
            vec3 q0 = {0.3 * i, 8.0 + 0.1 * i, 0.2 * i}, q1 = {0.3 * i + 2, 9.5, -0.1 * i};
            ent_new_line(&q0, &q1);
        }
        view_extents(view_current());
        view_mark_stale();
        EXPECT_EQ(view_redraw(view_current(), 0), 0u);
    }
    static void area(event *e, uint32_t type)
    {
        int r[4];
        view_get_rect(r);
        *e = {type, {(uint32_t)r[0], (uint32_t)r[1], (uint32_t)r[2], (uint32_t)r[3], 0, 0}};
    }
};

}  // namespace

/* A popup opened and closed over the design, and a repaint of the area,
** leave the framebuffer byte for byte as it was. */
TEST_F(Area, PopupAndRepaintRestoreEveryPixel)
{
    std::vector<uint32_t> before = fb_copy();
    int rect[4];
    view_get_rect(rect);
    irect g = {rect[0], rect[1], rect[2], rect[3]};
    int fg = fb_count(g, pal_rgb(15));
    EXPECT_GT(fg, 200);                          // the design is there
    ASSERT_EQ(popup_push(4, 12, "A popup over the design\nof two lines"), 0);
    EXPECT_GT(fb_diff(fb_copy(), before), 0);
    popup_pop();
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
    event e;
    area(&e, EVT_REPAINT);
    evt_dispatch(&e);
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
    EXPECT_TRUE(view_draw_state() & VIEW_CLEARED);
}

/* Changing the view: erasing the previous picture by drawing it again in
** the background gives the same bytes as clearing the area. */
TEST_F(Area, EraseByRedrawEqualsClearing)
{
    std::vector<uint32_t> shots[2];
    for (int way = 0; way < 2; way++) {
        SCOPED_TRACE(way);
        view_select(1, view_current(), 0);
        view_extents(view_current());
        view_mark_stale();
        view_redraw(view_current(), 0);
        view_select(7, view_current(), 0);
        view_extents(view_current());
        view_set_times(way == 0 ? 1000 : 0, way == 0 ? 0 : 1000);   // erase : clear
        EXPECT_EQ(view_redraw(view_current(), 0), 0u);
        EXPECT_EQ((view_draw_state() & VIEW_CLEARED) != 0, way == 1);
        shots[way] = fb_copy();
    }
    EXPECT_EQ(fb_diff(shots[0], shots[1]), 0);
}

/* A redraw stopped by a scripted key leaves the counts uncertain; the next
** redraw completes the picture exactly as an uninterrupted one. */
TEST_F(Area, InterruptedRedrawIsCompletedByTheNext)
{
    std::vector<uint32_t> whole = fb_copy();
    EXPECT_TRUE(view_draw_state() & VIEW_COUNTS_VALID);
    ASSERT_EQ(plat_script_text("key x\n"), 0);
    view_counts_stale();                         // as a change of the view does
    view_mark_stale();
    EXPECT_EQ(view_redraw(view_current(), 0), 1u);
    EXPECT_FALSE(view_draw_state() & VIEW_COUNTS_VALID);
    EXPECT_GT(fb_diff(fb_copy(), whole), 0);     // stopped early
    event e;
    EXPECT_EQ(qread(&e), (uint32_t)EVT_KEY);     // the key waits for its reader
    view_set_times(1000, 0);                     // even erasing by redraw
    EXPECT_EQ(view_redraw(view_current(), 0), 0u);
    EXPECT_EQ(fb_diff(fb_copy(), whole), 0);
    EXPECT_TRUE(view_draw_state() & VIEW_COUNTS_VALID);
}

/* After view_mark_stale the next redraw clears whatever was measured. */
TEST_F(Area, StaleViewIsCleared)
{
    view_set_times(1000, 0);
    view_redraw(view_current(), 0);
    EXPECT_FALSE(view_draw_state() & VIEW_CLEARED);
    view_draw_state_zero();
    view_mark_stale();
    view_redraw(view_current(), 0);
    EXPECT_TRUE(view_draw_state() & VIEW_CLEARED);
}

/* Fitting: a single point changes nothing; a short horizontal line is
** fitted with 1000 as the limit; a long one spans the width less the
** arrow margins; an area narrower than its margins leaves the view. */
TEST_F(Area, FittingToExtents)
{
    for (int32_t i = (int32_t)dl_count() - 1; i >= 0; i--) {
        if (dl_rec((uint32_t)i) && (dl_rec((uint32_t)i)->flags & DL_HEAD))
            dl_erase_entity(i);
    }
    ASSERT_EQ(dl_count(), 0u);
    view_rec *v = view_current();
    vec3 p = {3, 2, 1};
    ent_new_point(&p);
    view_rec keep = *v;
    view_extents(v);
    EXPECT_EQ(std::memcmp(&keep, v, sizeof keep), 0);
    dl_erase_entity(0);

    const frect *fr = frect_main();
    double margin = std::fabs(dd_aspect_x() * cfg_settings()->arrow_size[0]);
    struct { int n; double len; } cases[] = {{1, 1e-4}, {2, 5.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec3 a = {1, 1, 0}, b = {1 + c.len, 1, 0};
        int32_t l = ent_new_line(&a, &b);
        double z0 = v->zoom;
        double ex = c.len * z0 * dd_aspect_x();
        double fx = (fr->width - 2 * margin) / ex;
        if (c.n == 1) {
            EXPECT_GT(fx, 1000.0);
        }
        view_extents(v);
        EXPECT_NEAR(v->zoom / z0, std::min(fx, 1000.0), 1e-3 * std::min(fx, 1000.0));
        float m[16], s0[3], s1[3];
        std::memcpy(m, v->proj, sizeof m);
        view_project(&a, s0, m);
        view_project(&b, s1, m);
        EXPECT_NEAR((s0[0] + s1[0]) / 2, fr->left + fr->width / 2, 0.5);
        EXPECT_NEAR(s0[1], fr->top + fr->height / 2, 0.5);
        if (c.n == 2) {
            EXPECT_NEAR(s0[0], fr->left + margin, 0.5);
            EXPECT_NEAR(s1[0], fr->right - margin, 0.5);
        }
        dl_erase_entity(l);
    }
    /* an area narrower than twice the arrow margin: the view stays */
    vec3 a = {0, 0, 0}, b = {4, 3, 0};
    ent_new_line(&a, &b);
    irect narrow = {100, 100, 100 + (int32_t)margin, 400};
    frect_set(frect_main(), &narrow);
    keep = *v;
    view_extents(v);
    EXPECT_EQ(std::memcmp(&keep, v, sizeof keep), 0);
}

/* A part small for its distance from the origin (a line and a point at x
** = 1.23e8, at three sizes) is fitted no closer than single precision
** places it: every record is drawn within a pixel of its exact place and
** inside the area, and the user is told why it stays small (it was fitted
** to thousands of pixels' error and nothing was drawn, or, shrunk to one
** single-precision point, left where it was, off the area). The same part near
** the origin is fitted to the width as ever, without a word. */
TEST_F(Area, FarFromTheOriginFitsAsCloseAsPrecisionAllows)
{
    const frect *fr = frect_main();
    const double margin = std::fabs(dd_aspect_x() * cfg_settings()->arrow_size[0]);
    for (double size : {1e-3, 1.0, 1e3})
        for (double at : {1.23e8, 10 * size}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " at " << at);
            for (int32_t i = (int32_t)dl_count() - 1; i >= 0; i--)
                if (dl_rec((uint32_t)i) && (dl_rec((uint32_t)i)->flags & DL_HEAD))
                    dl_erase_entity(i);
            view_rec *v = view_current();
            *v = make_view(1, 1.0, fr->left + fr->width / 2, fr->top + fr->height / 2, dd_aspect_x(), dd_aspect_y());
            view_update(v);
            /* at the small sizes far off, the part is one single-precision point */
            vec3 a = {at, 5 * size, 0}, b = {at + 1.9 * size, 5 * size, 0}, c = {at + 1.9 * size, 5 * size, 0};
            ent_new_line(&a, &b);
            ent_new_point(&c);
            errors_shown.clear();
            errors_record = true;
            msg_prompt2_text("%s", "");
            view_extents(v);
            errors_record = false;
            const bool far = at > 1e6;
            EXPECT_TRUE(errors_shown.empty());
            char told[512];
            msg_format_n(told, sizeof told, 4600, 0.0);
            const std::string tail = msg_prompt_tail();
            EXPECT_EQ(tail.find(std::string(told).substr(0, 16)) != std::string::npos, far) << tail;
            for (uint32_t i = 0; i < dl_count(); i++) {
                const disp_rec *r = dl_rec(i);
                if (!r || r->type == DL_FREED)
                    continue;
                /* the record's own single-precision place against the
                ** exact point it stands for */
                const vec3 *exact = r->type == ENT_POINT ? &c : &a;
                double want[3];
                oracle_project(v, dd_aspect_x(), dd_aspect_y(), exact, want);
                float got[3];
                view_project_f(r->a, got, v->proj);
                EXPECT_NEAR(got[0], want[0], 1.0) << i;
                EXPECT_NEAR(got[1], want[1], 1.0) << i;
                EXPECT_GE(got[0], fr->left);
                EXPECT_LE(got[0], fr->right);
                EXPECT_GE(got[1], fr->top);
                EXPECT_LE(got[1], fr->bottom);
            }
            if (!far) {
                double s0[3], s1[3];
                oracle_project(v, dd_aspect_x(), dd_aspect_y(), &a, s0);
                oracle_project(v, dd_aspect_x(), dd_aspect_y(), &b, s1);
                EXPECT_NEAR((s0[0] + s1[0]) / 2, fr->left + fr->width / 2, 0.5);
                if (size >= 1) {        /* the smallest is held by the zoom-in limit of 1000 */
                    EXPECT_NEAR(s0[0], fr->left + margin, 0.5);
                    EXPECT_NEAR(s1[0], fr->right - margin, 0.5);
                }
            }
        }
}
