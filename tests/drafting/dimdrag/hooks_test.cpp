/*
** hooks_test.cpp -- the rubber band of a dimension being placed, in the
** program as its start-up leaves it, headless: it follows the mouse, and it
** stands still while a form, the tool bar, the colour chooser or a text
** window has the input (each of them taking mouse moves over the drawing),
** also when one of them opens inside another; it follows again once they
** are gone. What moved the band is counted by the rebuilds of its body; the
** screen after each of them is the screen before.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimcreate.h"
#include "drafting/dimdrag.h"
#include "drafting/dimmenu.h"
#include "drafting/dimutil.h"
#include "framework/col.h"
#include "framework/form.h"
#include "framework/svc.h"
#include "framework/tbar.h"
#include "framework/twin.h"
#include "program_view.h"

namespace {

constexpr int W = 1024, H = 768;
int rebuilds = 0;

int counted(std::vector<vec3> *points, int kind, uint32_t length, int style, uint8_t *body, uint32_t text_length)
{
    rebuilds++;
    return dim_rebuild_linear(points, kind, length, style, body, text_length);
}

std::string move_to(const vec3 &p) { return "move " + program_at(p) + "\nwait 20\n"; }

/* The pixels of the graphics area (the prompt line may keep a text). */
std::vector<uint32_t> drawing()
{
    const frect *g = frect_main();
    std::vector<uint32_t> px;
    for (int y = g->itop; y <= g->ibottom; y++)
        for (int x = g->ileft; x <= g->iright; x++)
            px.push_back(fb_pixel(x, y));
    return px;
}

/* Runs the event loop until n mouse moves have come back to it. */
void take_moves(int n)
{
    event e;
    while (n > 0)
        if (evt_wait(&e) == EVT_MOUSE_MOVE)
            n--;
}

/* Runs the event loop until an event of the type has been handled. */
void take_until(uint32_t type)
{
    event e;
    while (evt_wait(&e) != type) {
    }
}

class DragHooks : public ::testing::Test {
protected:
    std::vector<vec3> pts;
    void SetUp() override
    {
        ASSERT_EQ(program_up(W, H), 0);
        if (dim_style_count() == 0)
            dim_style_default(1);
        const vec3 a{0, 0, 0}, b{100, 0, 0}, c{100, 60, 0}, d{0, -60, 0};
        ASSERT_GE(ent_new_line(&a, &b), 0);
        ASSERT_GE(ent_new_line(&b, &c), 0);
        ASSERT_GE(ent_new_line(&a, &d), 0);
        ASSERT_EQ(view_select(1, view_current(), 1), 1);
        view_extents(view_current());
        view_mark_stale();
        view_redraw(view_current(), 0);
        evt_drain();
        pts = {a, b, b};
        ASSERT_EQ(dim_drag_begin(DIM_HORIZONTAL, dim_style_current(), &pts, counted,
                                 ENT_HDR + DIM_BODY + 16), 0);
        dim_drag_show();
        /* the band follows the mouse */
        rebuilds = 0;
        ASSERT_EQ(plat_script_text(move_to({50, -20, 0}).c_str()), 0);
        take_moves(1);
        ASSERT_GT(rebuilds, 0);
        ASSERT_EQ(dim_drag_visible(), 1);
    }
    void TearDown() override
    {
        dim_drag_end();
        app_shutdown();
        plat_shutdown();
    }
    /* Moves over the drawing while something else has the input. */
    static std::string moves_under() { return move_to({30, -40, 0}) + move_to({70, -10, 0}) + move_to({20, 30, 0}); }
    /* After the owner is gone the band follows again. */
    void follows_again()
    {
        rebuilds = 0;
        ASSERT_EQ(plat_script_text(move_to({60, -30, 0}).c_str()), 0);
        take_moves(1);
        EXPECT_GT(rebuilds, 0);
    }
};

}  // namespace

TEST_F(DragHooks, StandsStillUnderAForm)
{
    std::vector<uint32_t> before = drawing();
    char value[4] = "";
    form_item f[] = {{20, nullptr, value, 3}, {0, nullptr, nullptr, 0}};
    rebuilds = 0;
    ASSERT_EQ(plat_script_text(("wait 20\n" + moves_under() + "key escape\nwait 20\n").c_str()), 0);
    EXPECT_EQ(form_run(f, 0), FORM_CANCELLED);
    EXPECT_EQ(rebuilds, 0);
    EXPECT_TRUE(drawing() == before);
    follows_again();
}

TEST_F(DragHooks, StandsStillUnderTheToolBar)
{
    /* the tool bar's zoom window takes the moves, Esc leaves it */
    rebuilds = 0;
    tbar_post_hit(0, 2);
    ASSERT_EQ(plat_script_text(("wait 20\n" + moves_under() + "key escape\nwait 20\n").c_str()), 0);
    take_until(EVT_TOOLBAR_DONE);
    EXPECT_EQ(rebuilds, 0);
    follows_again();
}

/* A hit another handler keeps from the tool bar runs no command: the band
** does not wait for the end of one. */
TEST_F(DragHooks, AHitKeptFromTheToolBarHoldsNothing)
{
    static int kept = 0;
    hook_fn keep = [](event *) { kept++; return 0; };
    ASSERT_EQ(hook_add(EVT_TOOLBAR, HOOK_EXCLUSIVE, keep), 0);
    kept = 0;
    tbar_post_hit(0, 2);
    take_until(EVT_TOOLBAR);
    hook_remove(EVT_TOOLBAR, HOOK_EXCLUSIVE, keep);
    evt_drain();
    EXPECT_EQ(kept, 1);
    follows_again();
}

TEST_F(DragHooks, StandsStillUnderTheColourChooser)
{
    std::vector<uint32_t> before = drawing();
    rebuilds = 0;
    ASSERT_EQ(plat_script_text(("wait 20\n" + moves_under() + "key escape\nwait 20\n").c_str()), 0);
    int colour = -1;
    EXPECT_EQ(col_chooser_run(&colour, 40, 10, 0), -1);
    take_until(EVT_PALETTE_CLOSE);
    EXPECT_EQ(rebuilds, 0);
    EXPECT_TRUE(drawing() == before);
    follows_again();
}

TEST_F(DragHooks, StandsStillUnderATextWindow)
{
    std::vector<uint32_t> before = drawing();
    rebuilds = 0;
    twin *w = twin_open(20, 5, 60, 12, 0);
    ASSERT_NE(w, nullptr);
    twin_puts(w, "a text window");
    ASSERT_EQ(plat_script_text(("wait 20\n" + moves_under() + "key space\nwait 20\n").c_str()), 0);
    twin_wait_key(w);
    EXPECT_EQ(twin_close(w), 0);
    take_until(EVT_TWIN_CLOSE);
    EXPECT_EQ(rebuilds, 0);
    EXPECT_TRUE(drawing() == before);
    follows_again();
}

/* The colour chooser opened and closed while a text window keeps the input:
** its closing gives the band nothing back. */
TEST_F(DragHooks, StandsStillWhileOneOwnerOpensInsideAnother)
{
    std::vector<uint32_t> before = drawing();
    rebuilds = 0;
    twin *w = twin_open(20, 5, 60, 12, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(plat_script_text(("wait 20\n" + moves_under() + "key escape\nwait 20\n").c_str()), 0);
    int colour = -1;
    EXPECT_EQ(col_chooser_run(&colour, 40, 10, 0), -1);
    ASSERT_EQ(plat_script_text(("wait 20\n" + moves_under() + "key space\nwait 20\n").c_str()), 0);
    twin_wait_key(w);
    EXPECT_EQ(rebuilds, 0);
    EXPECT_EQ(twin_close(w), 0);
    take_until(EVT_TWIN_CLOSE);
    EXPECT_EQ(rebuilds, 0);
    EXPECT_TRUE(drawing() == before);
    follows_again();
}
