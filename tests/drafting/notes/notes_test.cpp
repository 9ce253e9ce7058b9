/*
** notes_test.cpp -- notes entered, changed and exploded through the
** drafting commands in the program as its start-up leaves it, headless,
** keyed as a new user would: a note placed twice, its text changed by a
** click in the drafting menu, then every note exploded. Screenshots after
** each step are written to look at.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/note.h"
#include "drafting/note_edit.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "framework/svc.h"
#include "program_view.h"

namespace {

constexpr int W = 1024, H = 768;
std::string dir;

std::string shot(const char *name) { return "wait 50\nscreenshot " + dir + name + "\n"; }

std::string typed(double x, double y, double z = 0)
{
    char b[160];
    std::snprintf(b, sizeof b, "key k\nwait 20\ntext %g\nkey tab\ntext %g\nkey tab\ntext %g\nkey return\nwait 20\n", x, y,
                  z);
    return b;
}

struct rec {
    uint8_t type, colour, level;
    uint32_t off;
    std::vector<uint8_t> bytes;
};

std::vector<rec> records(uint8_t type)
{
    std::vector<rec> out;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (!size)
            break;
        rec r{ent_type_at(off), 0, 0, off, std::vector<uint8_t>(size)};
        ent_get(r.bytes.data(), off, size);
        r.level = r.bytes[2];
        r.colour = r.bytes[3];
        if (r.type == type && !(r.bytes[1] & ENT_DELETED))
            out.push_back(r);
        off += size;
    }
    return out;
}

std::string note_text(const rec &r)
{
    uint16_t len;
    std::memcpy(&len, r.bytes.data() + ENT_HDR + 158, 2);
    const char *t = (const char *)r.bytes.data() + ENT_HDR + 260;
    return std::string(t, strnlen(t, len));
}

vec3 note_origin(const rec &r)
{
    vec3 p;
    std::memcpy(&p, r.bytes.data() + ENT_HDR, sizeof p);
    return p;
}

/* A pixel of a palette colour, as a script's "x y"; "" when none. */
std::string pixel_of(int palette)
{
    const frect *g = frect_main();
    for (int y = g->itop; y <= g->ibottom; y++)
        for (int x = g->ileft; x <= g->iright; x++)
            if (fb_pixel(x, y) == pal_rgb(palette))
                return std::to_string(x) + " " + std::to_string(y);
    return "";
}

}  // namespace

TEST(NoteSession, EnteredChangedAndExploded)
{
    ASSERT_EQ(program_up(W, H), 0);
    dir = testing::TempDir() + "quirmex_notes/";
    mkdir(dir.c_str(), 0755);
    const vec3 c[4] = {{0, 0, 0}, {100, 0, 0}, {100, 75, 0}, {0, 75, 0}};
    for (int i = 0; i < 4; i++)
        ASSERT_GE(ent_new_line(&c[i], &c[(i + 1) % 4]), 0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);

    /* one text, two clicks: two notes with their top left corners there */
    stat_set_color(13);
    std::string s = shot("01_start.png") + "text Hello\nwait 20\n" + shot("02_form.png") + "key return\nwait 20\n" +
                    typed(10, 60) + typed(40, 30) + shot("03_two_notes.png") + "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    note_form_set_values(4, 0, 0, 0);
    EXPECT_EQ(note_enter_cmd(), 100);
    std::vector<rec> notes = records(ENT_NOTE);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(note_text(notes[0]), "Hello");
    EXPECT_EQ(note_text(notes[1]), "Hello");
    vec3 o0 = note_origin(notes[0]), o1 = note_origin(notes[1]);
    EXPECT_NEAR(o0.x, 10, 1e-9);
    EXPECT_NEAR(o0.y, 60, 1e-9);
    EXPECT_NEAR(o1.x, 40, 1e-9);
    EXPECT_NEAR(o1.y, 30, 1e-9);
    EXPECT_EQ(notes[0].colour, 13);

    /* a click on a note in the drafting menu's first mode changes its text:
    ** a new note, the same colour and level */
    stat_set_color(15);
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string at = pixel_of(13);
    ASSERT_NE(at, "");
    s = "key t\nwait 20\nclick " + at + "\nwait 50\n" + shot("04_change_form.png") +
        "key end\ntext _World\nkey return\nwait 50\n" + shot("05_changed.png") + "key back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(note_menu(), 0);
    notes = records(ENT_NOTE);
    ASSERT_EQ(notes.size(), 2u);
    int changed = 0;
    for (const rec &r : notes) {
        EXPECT_EQ(r.colour, 13);
        changed += note_text(r).find("_World") != std::string::npos;
    }
    EXPECT_EQ(changed, 1);

    /* a note whose shape font is missing explodes into its frames */
    std::vector<uint8_t> n(notes[0].bytes.begin() + ENT_HDR, notes[0].bytes.begin() + ENT_HDR + 260);
    font_spec missing{};
    std::strcpy(missing.name, "missing.shx");
    missing.kind = FONT_SHAPE;
    font_spec_put_note(&missing, n.data());
    uint16_t len = 3;
    std::memcpy(&n[158], &len, 2);
    stat_set_color(12);
    ASSERT_GE(ent_note_new(n.data(), "AB", 3, nullptr), 0);
    stat_set_color(15);
    size_t lines_before = records(ENT_LINE).size();

    s = "key e\nwait 20\nkey a\nwait 50\n" + shot("06_exploded.png") + "key back\nwait 20\nkey back\nwait 20\n";
    ASSERT_EQ(plat_script_text(s.c_str()), 0);
    EXPECT_EQ(note_menu(), 0);
    EXPECT_EQ(records(ENT_NOTE).size(), 0u);
    std::vector<rec> lines = records(ENT_LINE);
    int frame_lines = 0;
    for (const rec &r : lines)
        frame_lines += r.colour == 12;
    EXPECT_EQ(frame_lines, 8);
    EXPECT_GT(lines.size(), lines_before + 8);
    /* every quadratic span became a 2-node curve whose tangents meet at its
    ** control point: T0 + T1 = 2 (P1 - P0) */
    std::vector<rec> curves = records(ENT_SPLINE);
    EXPECT_GT(curves.size(), 10u);
    for (const rec &r : curves) {
        EXPECT_EQ(r.colour, 13);
        uint16_t nodes;
        std::memcpy(&nodes, r.bytes.data() + ENT_HDR, 2);
        ASSERT_EQ(nodes, 2);
        spl_node_rec a, b;
        std::memcpy(&a, r.bytes.data() + ENT_HDR + SPL_HEADER_SIZE, sizeof a);
        std::memcpy(&b, r.bytes.data() + ENT_HDR + SPL_HEADER_SIZE + SPL_NODE_SIZE, sizeof b);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(a.t[k] + b.t[k], 2 * (b.p[k] - a.p[k]), 1e-12 * 100);
    }
    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
