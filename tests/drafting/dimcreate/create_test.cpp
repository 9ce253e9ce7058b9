/*
** create_test.cpp -- dimensions made with the creation commands in the
** program as its start-up leaves it, headless, keyed and clicked as a new
** user would: horizontal and vertical by the placement point (a zero
** difference turns the reading, a point inside keeps the last one), two
** coincident points refused, aligned, radius of an arc and of an arc turned
** away from the viewer, the angle of two lines, a full circle refused, the
** angle of an arc, a leader; the rubber band while placing (drawn, moved,
** erased without a trace) and a leader vertex by the right button. Each
** record is checked by what its construction measures; screenshots are
** written to look at.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimmenu.h"
#include "drafting/dimutil.h"
#include "drafting/note.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "kernel/arcline.h"
#include "../program_shots.h"
#include "program_view.h"

namespace {

constexpr int W = 1024, H = 768;
constexpr double PI = std::numbers::pi;
std::string dir;

std::string shot_line(const char *name) { return "wait 50\nscreenshot " + dir + name + "\n"; }

std::string typed(double x, double y)
{
    char b[160];
    std::snprintf(b, sizeof b, "key k\nwait 20\ntext %g\nkey tab\ntext %g\nkey tab\ntext 0\nkey return\nwait 20\n", x, y);
    return b;
}

std::string click(const vec3 &p) { return "click " + program_at(p) + "\nwait 30\n"; }
/* a pick flashes the picked entity for a while before the command goes on */
std::string pick(const vec3 &p) { return "click " + program_at(p) + "\nwait 800\n"; }

struct dim {
    std::vector<uint8_t> rec;   /* header and the rest */
    uint16_t kind() const { return get<uint16_t>(DIM_KIND_AT); }
    uint32_t flags() const { return get<uint32_t>(DIM_FLAGS); }
    vec3 point(int i) const { return get<vec3>(DIM_POINTS + 24 * i); }
    std::string text() const { return (const char *)rec.data() + ENT_HDR + DIM_BODY; }
    template <class T> T get(uint32_t at) const
    {
        T v;
        std::memcpy(&v, rec.data() + ENT_HDR + at, sizeof v);
        return v;
    }
    double measured() const
    {
        uint8_t out[DIM_BODY];
        dim_construct(nullptr, text().c_str(), rec.data() + ENT_HDR, out);
        double v;
        std::memcpy(&v, out + DIM_VALUE, sizeof v);
        return v;
    }
};

std::vector<dim> dims()
{
    std::vector<dim> out;
    for (store_rec &r : live_records())
        if (r.type == ENT_DRAFTING)
            out.push_back({std::move(r.bytes)});
    return out;
}

void near3(const vec3 &got, const vec3 &want, double tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

}  // namespace

namespace {

/* The pixels of a screenshot inside a client rectangle. */
std::vector<uint32_t> region(const shot &s, int x0, int y0, int x1, int y1)
{
    std::vector<uint32_t> out;
    for (int y = std::max(0, y0); y < std::min(s.h, y1); y++)
        for (int x = std::max(0, x0); x < std::min(s.w, x1); x++)
            out.push_back(s.px[(size_t)y * s.w + x] & 0xFFFFFF);
    return out;
}

size_t count_rgb(const std::vector<uint32_t> &px, int palette)
{
    uint32_t p = pal_rgb(palette), want = (p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16;
    size_t n = 0;
    for (uint32_t v : px)
        n += v == want;
    return n;
}

std::string move_to(const vec3 &p) { return "move " + program_at(p) + "\nwait 30\n"; }

}  // namespace


/* In the session as the first test leaves it: a horizontal dimension
** dragged below its points, out of the graphics area, back in elsewhere and
** to the first place again, then left; a leader given a vertex by the right
** button. */
static void rubber_band_part()
{
    const frect *g = frect_main();
    const std::string off = "move " + std::to_string(g->ileft > 20 ? g->ileft - 10 : g->iright + 10) + " " +
                            std::to_string((g->itop + g->ibottom) / 2) + "\nwait 30\n";

    std::string s = off + shot_line("b0_before.png") + typed(0, 0) + typed(100, 0) + move_to({50, -20, 0}) +
                    shot_line("b1_band.png") + off + shot_line("b2_out.png") + move_to({50, -35, 0}) +
                    shot_line("b3_higher.png") + "wait 20\n" + move_to({50, -20, 0}) + shot_line("b4_back.png") +
                    "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(dim_linear_cmd(), -1);
    size_t made = dims().size();
    shot b[5];
    const char *names[5] = {"b0_before.png", "b1_band.png", "b2_out.png", "b3_higher.png", "b4_back.png"};
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(png_load(dir + names[i], &b[i])) << names[i];
    /* the band's rows: below the points' markers */
    double lo[2], hi[2];
    view_oracle({-5, -10, 0}, hi);
    view_oracle({105, -45, 0}, lo);
    auto band = [&](const shot &x) { return region(x, (int)hi[0], (int)hi[1], (int)lo[0], (int)lo[1]); };
    std::vector<uint32_t> before = band(b[0]);
    EXPECT_NE(band(b[1]), before);
    /* the band stands apart from the style's arrows: 15, or 14 beside arrows of 15 */
    uint8_t st[DIM_STYLE_SIZE];
    dim_style_get(1, st);
    uint16_t arrows;
    std::memcpy(&arrows, st + DS_ARROW_COL, 2);
    int colour = arrows == 15 ? 14 : 15;
    EXPECT_GT(count_rgb(band(b[1]), colour), count_rgb(before, colour) + 100);
    EXPECT_EQ(band(b[2]), before);               /* out of the area: gone without a trace */
    EXPECT_NE(band(b[3]), before);
    EXPECT_NE(band(b[3]), band(b[1]));
    EXPECT_EQ(band(b[4]), band(b[1]));           /* the higher one erased whole */
    /* the command left: nothing stays */
    size_t differ = 0;
    for (int y = std::max(0, (int)hi[1]); y < std::min(b[0].h, (int)lo[1]); y++)
        for (int x = std::max(0, (int)hi[0]); x < std::min(b[0].w, (int)lo[0]); x++) {
            uint32_t p = b[0].px[(size_t)y * b[0].w + x];
            differ += fb_pixel(x, y) != ((p & 0xFF) << 16 | (p & 0xFF00) | ((p >> 16) & 0xFF));
        }
    EXPECT_EQ(differ, 0u);

    /* a leader: the right button adds a vertex where it is pressed, the
    ** left button places the text */
    double px = 1 / (view_current()->zoom * dd_aspect_x());
    s = "text Hi\nwait 20\nkey return\nwait 20\n" + typed(10, -50) + move_to({30, -30, 0}) + "click " +
        program_at({30, -30, 0}) + " right\nwait 30\n" + move_to({80, -30, 0}) + shot_line("b6_leader.png") +
        "click " + program_at({80, -30, 0}) + "\nwait 30\n" + "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(dim_leader_cmd(), 100);
    std::vector<dim> d = dims();
    ASSERT_EQ(d.size(), made + 1);
    const dim &l = d.back();
    EXPECT_EQ(l.kind(), DIM_LEADER);
    const uint8_t *pl = l.rec.data() + ENT_HDR + DIM_BODY + l.get<uint16_t>(DIM_TEXT_LENGTH);
    int16_t count;
    std::memcpy(&count, pl + 2, 2);
    ASSERT_EQ(count, 3);
    vec3 v[3];
    std::memcpy(v, pl + 4, sizeof v);
    near3(v[0], {10, -50, 0}, 1e-9);
    near3(v[2], {30, -30, 0}, px);
    EXPECT_NEAR(v[1].y, -30, px);                 /* pulled back toward the vertex */
    EXPECT_GT(v[1].x, 30);
    EXPECT_LT(v[1].x, 80);
    near3(l.point(1), {80, -30, 0}, px);
}


TEST(DimCreateSession, EveryKindFromKeyedPointsAndPicks)
{
    ASSERT_EQ(program_up(W, H), 0);
    dir = testing::TempDir() + "quirmex_dimcreate/";
    mkdir(dir.c_str(), 0755);
    /* a new design gets style 1 on its first visit to the dimension menu */
    if (dim_style_count() == 0)
        dim_style_default(1);
    ASSERT_EQ(dim_style_count(), 1);
    ASSERT_EQ(dim_style_current(), 1);
    /* two lines at 45 degrees, a quarter arc, a circle, an arc turned away */
    const vec3 L1[2] = {{10, 10, 0}, {90, 10, 0}}, L2[2] = {{10, 10, 0}, {60, 60, 0}};
    ASSERT_GE(ent_new_line(&L1[0], &L1[1]), 0);
    ASSERT_GE(ent_new_line(&L2[0], &L2[1]), 0);
    arc_rec quarter{{150, 40, 0}, {0, 0, 1}, {1, 0, 0}, PI / 2, 20};
    arc_rec circle{{150, -40, 0}, {0, 0, 1}, {1, 0, 0}, 2 * PI, 15};
    arc_rec away{{220, 40, 0}, {0, 0, -1}, {1, 0, 0}, PI / 2, 20};
    ASSERT_GE(ent_new_arc(&quarter), 0);
    ASSERT_GE(ent_new_arc(&circle), 0);
    ASSERT_GE(ent_new_arc(&away), 0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);

    /* horizontal or vertical: chosen by where the placement lies */
    std::string s = typed(0, 0) + typed(100, 0) + typed(120, 0) +     /* beside, no height: horizontal */
                    typed(0, 0) + typed(0, 50) + typed(-20, 25) +      /* beside: vertical */
                    typed(0, 0) + typed(100, 50) + typed(50, 25) +     /* inside: as the last */
                    typed(5, 5) + typed(5, 5) + shot_line("01_coincident.png") + "key return\nwait 20\n" +
                    "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(dim_linear_cmd(), -1);
    std::vector<dim> d = dims();
    ASSERT_EQ(d.size(), 3u);
    const struct {
        uint16_t kind;
        vec3 a, b, q;
        double value;
    } lin[] = {{DIM_HORIZONTAL, {0, 0, 0}, {100, 0, 0}, {120, 0, 0}, 100},
               {DIM_VERTICAL, {0, 0, 0}, {0, 50, 0}, {-20, 25, 0}, 50},
               {DIM_VERTICAL, {0, 0, 0}, {100, 50, 0}, {50, 25, 0}, 50}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d[i].kind(), lin[i].kind);
        near3(d[i].point(5), lin[i].a, 1e-9);
        near3(d[i].point(6), lin[i].b, 1e-9);
        near3(d[i].point(1), lin[i].q, 1e-9);
        EXPECT_EQ(d[i].text(), "<>");
        EXPECT_EQ(d[i].get<int16_t>(DIM_STYLE_NO), 1);
        EXPECT_EQ(d[i].get<uint16_t>(DIM_LENGTH), 284);
        EXPECT_NEAR(d[i].measured(), lin[i].value, 1e-9);
        near3(d[i].get<vec3>(DIM_NORMAL), {0, 0, 1}, 1e-12);
    }

    /* aligned */
    s = typed(0, 0) + typed(30, 40) + typed(0, 50) + "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(dim_aligned_cmd(), -1);
    d = dims();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[3].kind(), DIM_ALIGNED);
    EXPECT_NEAR(d[3].measured(), 50, 1e-9);

    /* radius of the quarter arc and of the arc turned away, placed by
    ** clicks: within a pixel of the world point */
    double px = 1 / (view_current()->zoom * dd_aspect_x());
    s = pick({150 + 20 * std::cos(PI / 4), 40 + 20 * std::sin(PI / 4), 0}) + click({185, 75, 0}) +
        pick({220 + 20 * std::cos(PI / 4), 40 - 20 * std::sin(PI / 4), 0}) + click({250, 10, 0}) +
        shot_line("02_radius.png") + "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(dim_radial_cmd(DIM_RADIUS, 2), 100);
    d = dims();
    ASSERT_EQ(d.size(), 6u);
    for (int i : {4, 5}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d[i].kind(), DIM_RADIUS);
        EXPECT_EQ(d[i].text(), "R<>");
        EXPECT_NEAR(d[i].measured(), 20, 1e-9);
    }
    near3(d[4].point(6), quarter.c, 1e-9);
    near3(d[4].point(3), {170, 40, 0}, 1e-9);
    near3(d[4].point(4), {150, 60, 0}, 1e-9);
    near3(d[4].point(1), {185, 75, 0}, px);
    EXPECT_EQ(d[4].flags() & DIM_NORMAL_REV, 0u);
    EXPECT_EQ(d[5].flags() & DIM_NORMAL_REV, (uint32_t)DIM_NORMAL_REV);
    near3(d[5].point(4), {220, 20, 0}, 1e-9);

    /* the angle of two lines; a circle refused; the angle of an arc */
    s = pick({50, 10, 0}) + pick({35, 35, 0}) + click({40, 20, 0}) + pick({165, -40, 0}) +
        shot_line("03_full_circle.png") + "key return\nwait 20\n" +
        pick({150 + 20 * std::cos(PI / 3), 40 + 20 * std::sin(PI / 3), 0}) + click({165, 55, 0}) +
        shot_line("04_angles.png") + "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(dim_angular_cmd(), 100);
    d = dims();
    ASSERT_EQ(d.size(), 8u);
    EXPECT_EQ(d[6].kind(), DIM_ANGLE_LINES);
    EXPECT_NEAR(d[6].measured(), PI / 4, 1e-9);
    near3(d[6].point(5), {10, 10, 0}, 1e-9);
    near3(d[6].point(1), {40, 20, 0}, px);
    EXPECT_EQ(d[7].kind(), DIM_ANGLE_ARC);
    EXPECT_NEAR(d[7].measured(), PI / 2, 1e-9);
    near3(d[7].point(5), quarter.c, 1e-9);
    near3(d[7].point(6), {170, 40, 0}, 1e-9);
    near3(d[7].point(2), {150, 60, 0}, 1e-9);

    /* the drafting menu moves the third vertical dimension: clicked on its
    ** text, placed anew right of its points; stored without automatic
    ** placement, still measuring the same */
    uint8_t built[DIM_BODY];
    dim_construct(nullptr, "<>", d[2].rec.data() + ENT_HDR, built);
    vec3 at;
    std::memcpy(&at, built + DIM_POINTS + 24, sizeof at);
    s = "key m\nwait 20\n" + pick(at) + click({110, 25, 0}) + shot_line("05_moved.png") + "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(note_menu(), 0);
    d = dims();
    ASSERT_EQ(d.size(), 8u);
    int moved = 0;
    for (const dim &x : d)
        if (std::fabs(x.point(6).x - 100) < 1e-9 && std::fabs(x.point(6).y - 50) < 1e-9) {
            moved++;
            EXPECT_EQ(x.kind(), DIM_VERTICAL);
            near3(x.point(1), {110, 25, 0}, px);
            near3(x.point(5), {0, 0, 0}, 1e-9);
            EXPECT_EQ(x.flags() & DIM_AUTO_TEXT, 0u);
            EXPECT_NEAR(x.measured(), 50, 1e-9);
        }
    EXPECT_EQ(moved, 1);

    /* a leader with a typed note: from its first point to the text, the
    ** leader's end pulled back to the text's edge on the way */
    s = "text Hi\nwait 20\nkey return\nwait 20\n" + typed(20, 90) + typed(60, 90) + shot_line("06_leader.png") +
        "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(dim_leader_cmd(), 100);
    d = dims();
    ASSERT_EQ(d.size(), 9u);
    const dim &l = d[8];
    EXPECT_EQ(l.kind(), DIM_LEADER);
    EXPECT_EQ(l.text(), "Hi");
    near3(l.point(1), {60, 90, 0}, 1e-9);
    const uint8_t *pl = l.rec.data() + ENT_HDR + DIM_BODY + l.get<uint16_t>(DIM_TEXT_LENGTH);
    int16_t count;
    std::memcpy(&count, pl + 2, 2);
    ASSERT_EQ(count, 2);
    vec3 v0, v1;
    std::memcpy(&v0, pl + 4, sizeof v0);
    std::memcpy(&v1, pl + 28, sizeof v1);
    near3(v0, {20, 90, 0}, 1e-9);
    EXPECT_NEAR(v1.y, 90, 1e-9);
    EXPECT_GT(v1.x, 20);
    EXPECT_LT(v1.x, 60);

    /* the drafting menu's style entry: the form accepted as it stands keeps
    ** the style as it was, and every dimension is shown again */
    uint8_t before[DIM_STYLE_SIZE], after[DIM_STYLE_SIZE];
    dim_style_get(1, before);
    int16_t number;
    std::memcpy(&number, before + DS_NUMBER, 2);
    ASSERT_EQ(number, 1);
    s = "key s\nwait 50\n" + shot_line("07_style_form.png") + "key return\nwait 50\n" + shot_line("08_style_kept.png") +
        "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(note_menu(), 0);
    dim_style_get(1, after);
    for (uint32_t i = 0; i < DIM_STYLE_SIZE; i++)
        EXPECT_EQ(before[i], after[i]) << "byte " << i;
    EXPECT_EQ(dims().size(), 9u);

    rubber_band_part();

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
