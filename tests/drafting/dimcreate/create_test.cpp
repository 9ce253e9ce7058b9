/*
** create_test.cpp -- dimensions made with the creation commands in the
** program as its start-up leaves it, headless, keyed and clicked as a new
** user would: horizontal and vertical by the placement point (a zero
** difference turns the reading, a point inside keeps the last one), two
** coincident points refused, aligned, radius of an arc and of an arc turned
** away from the viewer, the angle of two lines, a full circle refused, the
** angle of an arc. Each record is checked by what its construction
** measures; screenshots are written to look at.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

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
#include "kernel/arcline.h"
#include "png_shot.h"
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
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        std::vector<uint8_t> b(size);
        ent_get(b.data(), off, size);
        if (ent_type_at(off) == ENT_DRAFTING && !(b[1] & ENT_DELETED))
            out.push_back({b});
        off += size;
    }
    return out;
}

void near3(const vec3 &got, const vec3 &want, double tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

}  // namespace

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

    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
