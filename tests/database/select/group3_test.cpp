/*
** group3_test.cpp -- levels, filter, selection edge cases, two-pick
** buffers, end points, markers and rubber bands: numbered tables of the
** cases that matter, and the mended faults.
*/
#include <climits>
#include <cmath>
#include <cstring>
#include <span>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/shade.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/dd.h"
#include "framework/mem.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "sel_fixture.h"
#include "display/surf_wire.h"
#include "height_patch.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

int ent_delete_handle(int32_t handle);

static int dbl_which = -99;
int dsn_point(uint32_t, uint32_t which)
{
    dbl_which = static_cast<int>(which);
    return 1;
}

namespace {

class G3 : public Views {
protected:
    double fx = 1, fy = 1;
    void SetUp() override
    {
        Views::SetUp();
        fx = dd_aspect_x();
        fy = dd_aspect_y();
        *view_current() = make_view(1, 20.0 / fx, VW_W / 2.0, VW_H / 2.0, fx, fy);
        std::memset(level_flags, 0, sizeof level_flags);
        dbl_groups.clear();
        dbl_deleted.clear();
        pick_job_flags_set(PICK_NO_ACTION);
    }
    void TearDown() override
    {
        pick_job_flags_set(0);
        pick_flag_set(0);
        hilite_clear_all();
        mark_clear();
        std::memset(level_flags, 0, sizeof level_flags);
        Views::TearDown();
    }
    /* Screen point of a world point, top view. */
    void scr(double x, double y, int out[2])
    {
        vec3 p = {x, y, 0};
        double s[3];
        oracle_project(view_current(), fx, fy, &p, s);
        out[0] = (int)std::lround(s[0]);
        out[1] = (int)std::lround(s[1]);
    }
    int32_t line(double x0, double y0, double x1, double y1)
    {
        vec3 a = {x0, y0, 0}, b = {x1, y1, 0};
        return ent_new_line(&a, &b);
    }
    bool sel(int32_t h) { return (sel_set.bits[h >> 5] >> (h & 31)) & 1; }
    int heads_on_level(int level)
    {
        int n = 0;
        for (uint32_t i = 0; i < dl_count(); i++) {
            const disp_rec *r = dl_rec(i);
            n += (r->flags & DL_HEAD) && r->type != DL_FREED && r->level == level;
        }
        return n;
    }
};

/* Picks at the edges: ties, short segments, windows and groups. */
TEST_F(G3, PickEdgeCases)
{
    /* 1: two segments at exactly the same distance: the first drawn wins */
    int32_t a = line(-2, 0.25, 2, 0.25), b = line(-2, -0.25, 2, -0.25);
    int c[2];
    scr(0, 0, c);
    ASSERT_EQ(pick_nearest(c[0], c[1]), 1);
    EXPECT_EQ(pick_head_index(), a);
    (void)b;
    /* 2: a zero-length segment is measured to its first end */
    int32_t z = line(5, 5, 5, 5);
    if (z >= 0) {
        int p[2];
        scr(5, 5, p);
        ASSERT_EQ(pick_nearest(p[0] + 2, p[1]), 1);
        EXPECT_EQ(pick_head_index(), z);
        EXPECT_NEAR(pick_best_dist2(), 4.0, 1e-2);
    }
    /* 3: a window holding all of a polyline but one vertex selects nothing;
    ** 4: a crossing window touching one of its segments selects it */
    vec3 pl[4] = {{-6, -6, 0}, {-5, -4, 0}, {-4, -6, 0}, {-3, -3, 0}};
    int32_t poly = ent_new_polyline(std::span<const vec3>(pl, 4), 15);
    int lo[2], hi[2];
    scr(-6.5, -3.5, lo);   /* misses the last vertex (-3, -3) */
    scr(-3.5, -6.5, hi);
    int r[4] = {lo[0], lo[1], hi[0], hi[1]};
    pick_window_run(r);
    EXPECT_FALSE(sel(poly));
    pick_crossing_run(r);
    EXPECT_TRUE(sel(poly));
    /* 5: with group pick, a window holding only some members selects none */
    int32_t g1 = line(6, -6, 7, -6), g2 = line(6, -5, 9, -5);
    dbl_groups.push_back({dl_rec(g1)->off, dl_rec(g2)->off});
    scr(5.5, -4.5, lo);
    scr(7.5, -6.5, hi);     /* g1 inside, g2 reaches x 9 */
    int w[4] = {lo[0], lo[1], hi[0], hi[1]};
    pick_flag_set(1);
    pick_window_run(w);
    EXPECT_FALSE(sel(g1));
    EXPECT_FALSE(sel(g2));
    pick_flag_set(0);
    pick_window_run(w);
    EXPECT_TRUE(sel(g1));
    EXPECT_FALSE(sel(g2));
    /* 6: an arc is selected by a window holding its drawn chords */
    arc_rec arc = {};
    arc.c = {0, 6, 0};
    arc.n = {0, 0, 1};
    arc.s = {1, 0, 0};
    arc.r = 1;
    arc.sweep = m_pi;
    int32_t ah = ent_new_arc(&arc);
    scr(-1.5, 7.5, lo);
    scr(1.5, 5.5, hi);
    int aw[4] = {lo[0], lo[1], hi[0], hi[1]};
    pick_window_run(aw);
    EXPECT_TRUE(sel(ah));
    /* 7: at exactly half the sweep the start is meant */
    vec3 half = {0, 7, 0}, past = {-0.1, 7, 0};
    EXPECT_EQ(arc_pick_end_half(&arc, &half), 0);
    EXPECT_EQ(arc_pick_end_half(&arc, &past), 1);
}

/* A stored free-form surface is its marker pair and, under a second head,
** its iso-lines: a window round it and all shown select it once, at its
** handle, with its marker arrow shown or hidden, at every size, also a
** window close round it that the arrow reaches out of; a window leaving
** part of it out does not. */
TEST_F(G3, SurfaceByWindowAndAllShown)
{
    struct row {
        double size;
        int hidden;
        double slope;      /* the arrow leans out of the patch where it falls */
    } rows[] = {{1e-3, 0, 0.3}, {1, 0, 0.3}, {4, 0, 0.3}, {1e-3, 0, -0.3}, {1, 0, -0.3},
                {4, 0, -0.3}, {1e-3, 1, 0.3}, {1, 1, 0.3}, {4, 1, -0.3}};
    for (const row &c : rows) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " marker hidden " << c.hidden
                                        << " slope " << c.slope);
        double S = c.size;
        *view_current() = make_view(1, 20.0 / fx * 4 / S, VW_W / 2.0, VW_H / 2.0, fx, fy);
        nurbs_surf ns = height_patch(S, [&](int i, int j) { return c.slope * S * (i + j); });
        ns.u_lines = ns.v_lines = 3;
        uint32_t e = 0;
        int32_t h = -1;
        ASSERT_EQ(nurbs_surf_store_vrows(&ns, 1, &e, &h), 0);
        nurbs_surf_free(&ns);
        ASSERT_GE(h, 0);
        if (c.hidden) {
            surf_obj so{};
            ASSERT_EQ(surf_marker_toggle(&so, (uint32_t)h), 0);
        }
        view_redraw(view_current(), 0);
        sel_set_type_mask(surf_pick_mask());
        auto picked = [&](const char *how) {
            SCOPED_TRACE(how);
            uint32_t *list = nullptr, n = 0;
            EXPECT_EQ(sel_set_to_list(&sel_set, surf_pick_mask(), &list, &n), 0);
            EXPECT_EQ(n, 1u);
            if (n >= 1) {
                EXPECT_EQ(list[0], e);
            }
            if (list)
            if (list)
                efree(list);
            EXPECT_TRUE(sel(h));
        };
        int lo[2], hi[2];
        scr(-0.5 * S, 1.5 * S, lo);
        scr(1.5 * S, -0.5 * S, hi);
        int w[4] = {lo[0], lo[1], hi[0], hi[1]};
        pick_window_run(w);
        picked("window");
        /* a window close round the patch: the marker arrow may reach out */
        scr(-0.01 * S, 1.01 * S, lo);
        scr(1.01 * S, -0.01 * S, hi);
        int tight[4] = {lo[0] - 1, lo[1] - 1, hi[0] + 1, hi[1] + 1};
        pick_window_run(tight);
        picked("tight window");
        bset_clear(&sel_set);
        hilite_sel(nullptr, 0);
        picked("all shown");
        /* a window short of the far edge */
        scr(-0.5 * S, 1.5 * S, lo);
        scr(0.9 * S, -0.5 * S, hi);
        int part[4] = {lo[0], lo[1], hi[0], hi[1]};
        pick_window_run(part);
        uint32_t *list = nullptr, n = 0;
        EXPECT_EQ(sel_set_to_list(&sel_set, surf_pick_mask(), &list, &n), 0);
        EXPECT_EQ(n, 0u);
        if (list)
            efree(list);
        bset_clear(&sel_set);
        sel_set_type_mask(SEL_ALL_TYPES);
        ent_delete_handle(h);
    }
}

/* After shading, a click inside a surface, away from its iso-lines, picks
** it where a surface is asked: the one nearer the eye of two stacked, as
** drawn. A tool-path trace drawn across the click is never taken in its
** place, nor where only lines are asked; a redraw takes the shaded picture
** away, and the pick inside with it. Three sizes. */
TEST_F(G3, ClickInsideAShadedSurface)
{
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(testing::Message() << "size " << S);
        *view_current() = make_view(1, 20.0 / fx * 16 / S, VW_W / 2.0, VW_H / 2.0, fx, fy);
        view_inverse_invalidate();
        int32_t h[2] = {-1, -1};
        for (int k = 0; k < 2; k++) {
            /* the lower one first: the walk meets it first */
            nurbs_surf ns = height_patch(S, [&](int i, int j) { return k ? 0.2 * S * (i + j) : -S; });
            ns.u_lines = ns.v_lines = 3;
            uint32_t e = 0;
            ASSERT_EQ(nurbs_surf_store_vrows(&ns, 1, &e, &h[k]), 0);
            nurbs_surf_free(&ns);
        }
        int32_t t = line(0.1 * S, 0.1 * S, 0.4 * S, 0.4 * S);
        disp_rec *tr = dl_rec((uint32_t)t);
        tr->type = DL_TRACE;
        tr->flags = DL_SEG_A | DL_HEAD;
        int32_t l = line(-S, 0.25 * S, -0.5 * S, 0.25 * S);
        view_redraw(view_current(), 0);
        int p[2];
        scr(0.375 * S, 0.375 * S, p);   /* on the trace, between iso-lines */
        sel_set_type_mask(surf_pick_mask());
        EXPECT_EQ(pick_nearest(p[0], p[1]), 0) << "wireframe: no line of a surface there";
        ASSERT_EQ(shade_init(0), 0);
        shade_select_all();
        ASSERT_EQ(shade_show_picture(), 0);
        bset_clear(&sel_set);
        EXPECT_EQ(pick_nearest(p[0], p[1]), 1);
        EXPECT_EQ(pick_head_index(), h[1]);
        EXPECT_TRUE(sel(h[1]));
        EXPECT_FALSE(sel(h[0]));
        sel_set_type_mask((1u << ENT_LINE) | (1u << 8));
        EXPECT_EQ(pick_nearest(p[0], p[1]), 0) << "the trace is no line";
        /* beside the patches: nothing shaded there */
        int q[2];
        scr(-0.3 * S, 0.5 * S, q);
        sel_set_type_mask(surf_pick_mask());
        EXPECT_EQ(pick_nearest(q[0], q[1]), 0);
        view_redraw(view_current(), 0);
        EXPECT_EQ(pick_nearest(p[0], p[1]), 0) << "the shaded picture is gone";
        shade_free(0);
        bset_clear(&sel_set);
        sel_set_type_mask(SEL_ALL_TYPES);
        for (int32_t x : {l, t, h[1], h[0]})
            ent_delete_handle(x);
    }
}

/* End points: a line's nearer end; a note is refused without leaving the
** command, so the user can pick again. */
TEST_F(G3, EndPointChoice)
{
    int32_t h = line(0, 0, 4, 0);
    int p[2];
    ASSERT_GT(view_pick_area(), 0.0) << view_aperture_x() << " " << view_aperture_y();
    scr(3.8, 0.1, p);
    ASSERT_EQ(pick_nearest(p[0], p[1]), 1) << pick_best_dist2() << " " << view_pick_area() << " " << pick_rec_index()
        << " " << p[0] << " " << p[1] << " " << dl_count() << " " << sel_type_mask();
    dbl_which = -99;
    EXPECT_EQ(end_p_action(), 1);
    EXPECT_EQ(dbl_which, 1);
    scr(0.3, 0.1, p);
    ASSERT_EQ(pick_nearest(p[0], p[1]), 1);
    end_p_action();
    EXPECT_EQ(dbl_which, 0);
    dl_rec_put((uint32_t)h)->type = ENT_NOTE;
    dbl_which = -99;
    EXPECT_EQ(end_p_action(), 0);         /* refused, and we are still here */
    EXPECT_EQ(dbl_which, -99);
    dl_rec_put((uint32_t)h)->type = ENT_LINE;
}

/* The filter: off ignores the user mask; colour 3 excluded judges a
** highlighted 0x35 record by colour 3. */
TEST_F(G3, FilterMasks)
{
    sel_set_type_mask(1u << ENT_LINE);
    sel_set_user_type_mask(0);
    stat_set_filter(0);
    EXPECT_EQ(sel_type_mask(), 1u << ENT_LINE);
    EXPECT_EQ(sel_colour_mask(), 65535u);
    stat_set_filter(1);
    EXPECT_EQ(sel_type_mask(), 0u);
    sel_set_user_type_mask(SEL_ALL_TYPES);
    sel_set_colour_mask(65535u & ~(1u << 3));
    int32_t h = line(0, 0, 2, 0);
    dl_rec_put((uint32_t)h)->colour = 0x35;
    int p[2];
    scr(1, 0, p);
    EXPECT_EQ(pick_nearest(p[0], p[1]), 0);
    dl_rec_put((uint32_t)h)->colour = 5;
    EXPECT_EQ(pick_nearest(p[0], p[1]), 1);
    stat_set_filter(0);
    sel_allow_all_types();
    sel_reset_colour_mask();
}

/* Levels: pending hides reverted or applied, shown levels rebuilt, ranges,
** duplicate names, deleting levels, and the modified flag of list writes. */
TEST_F(G3, LevelsListAndDeletion)
{
    ASSERT_EQ(lvl_name_add(3, "three"), 1);
    ASSERT_EQ(lvl_name_add(4, "four"), 1);
    EXPECT_EQ(lvl_name_add(3, "again"), 0);
    EXPECT_EQ(lvl_name_add(-1, "negative"), -1);     /* refused like 256 */
    EXPECT_EQ(lvl_name_add(256, "too high"), -1);
    stat_set_level(3);
    line(0, 0, 1, 0);
    line(0, 1, 1, 1);
    stat_set_level(4);
    line(0, 2, 1, 2);
    stat_set_level(0);
    ASSERT_EQ(heads_on_level(3), 2);
    /* 1: hide then back changes nothing */
    lvl_range_toggle(3, 3, LVL_HIDDEN, LVL_HIDE_MARK, 0);
    EXPECT_EQ(level_flags[3], LVL_NAMED | LVL_HIDDEN | LVL_HIDE_MARK);
    lvl_marks_revert();
    lvl_marks_clear();
    EXPECT_EQ(level_flags[3], LVL_NAMED);
    EXPECT_EQ(heads_on_level(3), 2);
    /* 2: done frees the level's records and compacts; the record is written
    ** and the design counts as modified */
    db_clear_modified();
    lvl_range_toggle(10, 0, LVL_HIDDEN, LVL_HIDE_MARK, 0);     /* reversed range */
    lvl_apply_changes();
    lvl_marks_clear();
    EXPECT_EQ(heads_on_level(3), 0);
    EXPECT_EQ(heads_on_level(4), 0);
    EXPECT_TRUE(db_is_modified());
    ent_header nh;
    ent_header_get(&nh, lvl_name_rec(3));
    EXPECT_EQ(nh.flags & 1, 1);
    /* 3: showing level 4 again rebuilds only level 4 */
    lvl_range_toggle(4, 4, LVL_HIDDEN, LVL_HIDE_MARK, 1);
    lvl_apply_changes();
    lvl_marks_clear();
    EXPECT_EQ(heads_on_level(4), 1);
    EXPECT_EQ(heads_on_level(3), 0);
    /* 4: unmarking 0..255 with nothing marked deletes nothing */
    lvl_range_toggle(0, 255, LVL_NAME_MARK, LVL_NAMED, 1);
    lvl_delete_marked();
    EXPECT_TRUE(dbl_deleted.empty());
    /* 5: deleting the current level's entities and name makes level 0 current */
    stat_set_level(4);
    lvl_range_toggle(4, 4, LVL_NAMED, LVL_NAME_MARK, 1);
    lvl_delete_marked();
    lvl_marks_clear();
    EXPECT_EQ(stat_get_level(), 0);
    EXPECT_EQ(level_flags[4], 0);
    EXPECT_EQ(heads_on_level(4), 0);
    EXPECT_EQ(dbl_deleted.size(), 2u);      /* the line and the name record */
    EXPECT_EQ(lvl_name_rec(4), 0u);
    /* 6: a second name record for a level is marked deleted when loaded */
    uint32_t dup = ent_new(ENT_LEVEL_NAME, 15, 3, 0, 0);
    db_set_end(dup + (uint32_t)sizeof(ent_level_name_rec));
    lvl_name_rec_load(dup, 1);
    ent_header dh;
    ent_header_get(&dh, dup);
    EXPECT_TRUE(dh.flags & ENT_DELETED);
}

/* Two-pick buffers: free points never swap; the side maps. */
TEST_F(G3, TwoPickBuffer)
{
    pick_buf b;
    pick_buf_push(&b, 2);
    pt_in_valid = 0;
    pick_buf_add_point();
    EXPECT_EQ(b.count, 0u);
    pt_in_valid = 1;
    pt_in_last = {1, 2, 3};
    pick_buf_add_point();
    pt_in_last = {4, 5, 6};
    pick_buf_add_point();
    ASSERT_EQ(b.count, 2u);
    EXPECT_EQ(b.handle[0], 0xFFFFFFFFu);
    EXPECT_EQ(b.handle[1], 0xFFFFFFFEu);
    uint32_t k0, k1, d0, d1;
    EXPECT_EQ(pick_buf_order(&k0, &k1, &d0, &d1), 0);
    EXPECT_EQ(pick_buf_side(), 3u);          /* {0, 1, 3, 0}[2] */
    pick_buf_swap();
    EXPECT_EQ(pick_buf_side(), 3u);          /* {0, 2, 1, 3}[3] */
    EXPECT_EQ(b.world[0].x, 4.0);
    EXPECT_EQ(b.handle[0], 0xFFFFFFFFu);
    EXPECT_EQ(b.handle[1], 0xFFFFFFFEu);
    pick_buf_side_set(1);
    pick_buf_swap();
    EXPECT_EQ(pick_buf_side(), 2u);
    /* a line picked second sorts after the free point: no swap; a line
    ** first and a point second are swapped */
    int32_t h = line(0, 0, 1, 0);
    b.handle[0] = (uint32_t)h;
    b.handle[1] = 0xFFFFFFFEu;
    EXPECT_EQ(pick_buf_order(&k0, &k1, &d0, &d1), 1);
    EXPECT_EQ(k0, 1u);
    EXPECT_EQ(k1, (uint32_t)ENT_LINE);
    EXPECT_EQ(pick_buf_pop(), 0);
    EXPECT_EQ(pick_buf_pop(), -1);
}

/* Markers and rubber bands survive a repaint byte for byte, and removing
** them restores the pixels beneath. */
TEST_F(G3, MarkersAndBandsAfterRepaint)
{
    line(-5, -5, 5, 5);
    view_redraw(view_current(), 0);
    std::vector<uint32_t> before = fb_copy();
    vec3 m[3] = {{0, 0, 0}, {2, 1, 0}, {-3, 2, 0}};
    for (auto &p : m)
        mark_add(&p);
    rband_box box;
    ASSERT_EQ(rband_box_start(&box), 0);
    int p0[2] = {100, 100}, p1[2] = {300, 250};
    EXPECT_EQ(rband_box_update(&box, p0), 0);
    EXPECT_EQ(rband_box_track(&box, p1), 0);
    std::vector<uint32_t> shown = fb_copy();
    EXPECT_NE(shown, before);
    event e = {EVT_REPAINT, {0, 0, (uint32_t)VW_W, (uint32_t)VW_H, 0, 0}};
    evt_dispatch(&e);
    EXPECT_EQ(fb_copy(), shown);
    rband_box_stop(&box);
    mark_clear();
    EXPECT_EQ(mark_count(), 0u);
    EXPECT_EQ(fb_copy(), before);
    /* mark_show 3 on a marked point leaves it shown */
    mark_add(&m[0]);
    std::vector<uint32_t> one = fb_copy();
    mark_show(3, &m[0]);
    EXPECT_EQ(fb_copy(), one);
    mark_remove_last();
    mark_remove_last();           /* none left: nothing happens */
    EXPECT_EQ(fb_copy(), before);
}

TEST_F(G3, RubberBandTable)
{
    rband_box b[3];
    for (auto &x : b)
        ASSERT_EQ(rband_box_start(&x), 0);
    struct { int n; int p[2]; int want; } cases[] = {
        {1, {200, 200}, 0},          /* first corner */
        {2, {100, 50}, 2},           /* second corner */
        {3, {-50, 50}, 3},           /* outside: removed */
        {4, {120, 120}, 0},          /* a new box starts */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(rband_box_update(&b[0], c.p), c.want);
    }
    int q[2] = {80, 300}, r[4];
    rband_box_update(&b[0], q);
    ASSERT_EQ(rband_box_end(&b[0], r), 0);
    EXPECT_EQ(r[0], 80);
    EXPECT_EQ(r[1], 120);
    EXPECT_EQ(r[2], 120);
    EXPECT_EQ(r[3], 300);
    EXPECT_EQ(rband_box_end(&b[0], r), -1);
    rband_box_stop(&b[1]);
    EXPECT_TRUE(rband_box_listed(&b[0]));
    EXPECT_FALSE(rband_box_listed(&b[1]));
    EXPECT_TRUE(rband_box_listed(&b[2]));
    rband_box_stop(&b[0]);
    rband_box_stop(&b[2]);
    EXPECT_EQ(rband_box_stop(nullptr), -1);
}

}
