/*
** keyed_test.cpp -- drafting in the real program, headless, keyed from the
** main menu as a new user would: Create, Dimensions (style 1 appears);
** Esc at each point entry of a horizontal dimension (nothing is made), then
** one made from keyed points; a leader left at its first point; a note
** given a shape font (a small font compiled here into the font directory)
** through the note form's font chooser, placed once and left at the next
** placement; the view fitted and the design saved. Opened again in a second
** run: the same picture, and saved again: the same bytes. The saved records
** are read back here. Screenshots of every step are written to look at.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimutil.h"
#include "drafting/font_dlg.h"
#include "drafting/vio_text.h"
#include "framework/file.h"
#include "../program_shots.h"
#include "program_view.h"

namespace {

constexpr int W = 1024, H = 768;

/* A shape font of two letters, four units above the line: H and I. */
std::string shape_font()
{
    struct shape {
        uint16_t number;
        std::string name;
        std::vector<uint8_t> code;
    };
    const std::vector<shape> all = {
        {0, "KEYED", {4, 0, 0, 0, 0}},
        {'H', "H", {0x44, 2, 0x2C, 1, 0x30, 2, 0x24, 1, 0x4C, 2, 0x10, 0}},
        {'I', "I", {0x44, 2, 0x4C, 0x10, 0}},
    };
    auto u16 = [](std::string &s, int v) {
        s.push_back((char)(v & 255));
        s.push_back((char)((v >> 8) & 255));
    };
    std::string index, body;
    for (const shape &s : all) {
        std::string def = s.name + std::string(1, '\0') + std::string(s.code.begin(), s.code.end());
        u16(index, s.number);
        u16(index, (int)def.size());
        body += def;
    }
    std::string out = "keyed shapes 1.0\r\n\x1a";
    u16(out, 0);
    u16(out, 255);
    u16(out, (int)all.size());
    return out + index + body;
}

std::string typed(double x, double y)
{
    char b[160];
    std::snprintf(b, sizeof b, "key k\nwait 50\ntext %g\nkey tab\ntext %g\nkey tab\ntext 0\nkey return\nwait 100\n", x, y);
    return b;
}

}  // namespace

TEST(DraftSession, KeyedDimensionNoteInAShapeFontSavedAndOpenedAgain)
{
    const std::string bin = getenv("QX_BIN_DIR") ? getenv("QX_BIN_DIR") : "";
    ASSERT_NE(bin, "");
    program_scratch scratch("quirmex_draftsession", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;
    /* the shipped configuration, found first in the current directory by
    ** this process and the program's runs, with the font directory a folder
    ** of its own: only FONTPATH finds the font there (the shipped line starts
    ** with a blank, which leaves it out; the key starts the line here) */
    std::string cfg = program_file(bin + "/quirmex.cfg");
    size_t at = cfg.find("\n FONTPATH ");
    ASSERT_NE(at, std::string::npos);
    const std::string fonts = d + "fonts/";
    ASSERT_EQ(mkdir(fonts.c_str(), 0755), 0);
    cfg.replace(at + 1, cfg.find('\n', at + 1) - at - 1, "FONTPATH " + fonts);
    std::ofstream(d + "quirmex.cfg") << cfg;
    std::ofstream(fonts + "keyed.shx", std::ios::binary) << shape_font();
    ASSERT_EQ(chdir(d.c_str()), 0);
    ASSERT_EQ(program_up(W, H), 0);

    /* the part: an outline 100 x 60 */
    const vec3 c[4] = {{0, 0, 0}, {100, 0, 0}, {100, 60, 0}, {0, 60, 0}};
    for (int i = 0; i < 4; i++)
        ASSERT_GE(ent_new_line(&c[i], &c[(i + 1) % 4]), 0);
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    view_extents(view_current());
    std::string design = d + "part.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    /* the shape font's entry in the font chooser's list */
    std::vector<std::string> names;
    std::vector<int> shape;
    font_dialog_collect(0, &names, &shape);
    int entry = 0;
    for (size_t i = 0; i < names.size(); i++)
        if (shape[i] && names[i] == "keyed.shx")
            entry = (int)i + 1;
    ASSERT_GT(entry, 0);

    std::vector<std::string> shots;
    auto shot_at = [&](const std::string &name) {
        shots.push_back(d + name);
        return "wait 100\nscreenshot " + d + name + "\n";
    };
    const std::string dims = "key c\nwait 100\nkey d\nwait 100\n";
    std::string saved = d + "drafted.dsn", again = d + "drafted_again.dsn";
    std::string s = "wait 300\n" + shot_at("k01_opened.png") + dims + shot_at("k02_dimension_menu.png") +
                    /* Esc at the first point and at the second: back in the dimension menu */
                    "key h\nwait 100\nkey escape\nwait 100\n" + shot_at("k03_esc_first.png") +
                    "key h\nwait 100\n" + typed(0, 0) + "key escape\nwait 100\n" + shot_at("k04_esc_second.png") +
                    "key h\nwait 100\n" + typed(0, 0) + typed(100, 0) + "move 500 600\nwait 100\n" +
                    shot_at("k05_dragging.png") + "key escape\nwait 100\n" + shot_at("k06_esc_placement.png") +
                    /* Esc at the placement leaves for the main menu; one made, then Esc
                    ** at the next first point */
                    dims + "key h\nwait 100\n" + typed(0, 0) + typed(100, 0) + typed(50, -15) + shot_at("k07_made.png") +
                    "key escape\nwait 100\n" +
                    /* a leader left at its text, then at its first point */
                    "key l\nwait 100\n" + shot_at("k08_leader_text.png") + "key escape\nwait 100\n" +
                    shot_at("k09_leader_left.png") + "key l\nwait 100\ntext LEAD\nkey return\nwait 100\n" +
                    shot_at("k10_leader_first.png") + "key escape\nwait 100\n" +
                    /* a note 5 high in the shape font: the font chosen by its number in the
                    ** chooser's list; placed once, left at the next placement */
                    "key n\nwait 100\n" + shot_at("k11_note_form.png") +
                    "text HI\nwait 50\nkey tab\nkey tab\nkey tab\nkey tab\ntext 5\nwait 50\nclick 303 200\nwait 200\n" +
                    shot_at("k12_font_chooser.png") + "key home\nkey end\nkey back\nkey back\nkey back\nkey back\ntext " +
                    std::to_string(entry) + "\nkey return\nwait 200\n" + shot_at("k13_shape_font_chosen.png") +
                    "key return\nwait 100\n" + typed(10, 50) + shot_at("k14_note_placed.png") + "key escape\nwait 100\n" +
                    shot_at("k15_note_left.png") +
                    /* fitted, then saved */
                    "key v\nwait 100\nkey f\nwait 100\nkey escape\nwait 100\nmove 40 500\nwait 100\n" +
                    shot_at("k16_fitted.png") + "key f\nwait 100\nkey s\nfile " + saved + "\nwait 300\n";
    std::string script = d + "session.txt";
    std::ofstream(script) << s;
    std::string out = program_run("--script=" + script + " " + design);
    std::ofstream(d + "session.out") << out;
    for (const std::string &p : shots) {
        struct stat st;
        EXPECT_EQ(stat(p.c_str(), &st), 0) << p << "\n" << out;
    }

    /* what was saved: the outline, one horizontal dimension from the keyed
    ** points (none from the entries left by Esc, no leader), one note */
    ASSERT_EQ(dsn_read(saved.c_str(), 1, 0), 0);
    std::vector<store_rec> first = live_records();
    int lines = 0, drafting = 0, notes = 0;
    for (const store_rec &r : first) {
        const uint8_t *b = r.bytes.data() + ENT_HDR;
        if (r.type == ENT_LINE)
            lines++;
        if (r.type == ENT_DRAFTING) {
            drafting++;
            uint16_t kind;
            vec3 p5, p6, p1;
            std::memcpy(&kind, b + DIM_KIND_AT, 2);
            std::memcpy(&p5, b + DIM_POINTS + 24 * 5, sizeof p5);
            std::memcpy(&p6, b + DIM_POINTS + 24 * 6, sizeof p6);
            std::memcpy(&p1, b + DIM_POINTS + 24 * 1, sizeof p1);
            EXPECT_EQ(kind, DIM_HORIZONTAL);
            EXPECT_NEAR(p5.x, 0, 1e-9);
            EXPECT_NEAR(p6.x, 100, 1e-9);
            EXPECT_NEAR(p6.y, 0, 1e-9);
            EXPECT_NEAR(p1.y, -15, 1e-9);
        }
        if (r.type == ENT_NOTE) {
            notes++;
            font_spec f;
            font_spec_get_note(b, &f);
            EXPECT_EQ(f.kind, (uint32_t)FONT_SHAPE);
            EXPECT_STREQ(f.name, "keyed.shx");
            vec3 o;
            double height;
            std::memcpy(&o, b, sizeof o);
            std::memcpy(&height, b + 128, 8);
            EXPECT_NEAR(o.x, 10, 1e-9);
            EXPECT_NEAR(o.y, 50, 1e-9);
            EXPECT_EQ(height, 5.0);
            EXPECT_STREQ((const char *)b + 260, "HI");
        }
    }
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(drafting, 1);
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(dim_style_count(), 1);

    /* opened again: the same picture; saved again: the same bytes, record for record */
    std::string script2 = d + "again.txt";
    std::ofstream(script2) << "wait 300\nmove 40 500\nwait 100\n" + shot_at("k17_opened_again.png") +
                                  "key f\nwait 100\nkey s\nfile " + again + "\nwait 300\n";
    out = program_run("--script=" + script2 + " " + saved);
    shot fitted, reopened;
    ASSERT_TRUE(png_load(d + "k16_fitted.png", &fitted));
    ASSERT_TRUE(png_load(d + "k17_opened_again.png", &reopened)) << out;
    EXPECT_LT(shots_apart(fitted, reopened), 20u);
    EXPECT_LT(shots_apart(reopened, fitted), 20u);
    ASSERT_EQ(dsn_read(again.c_str(), 1, 0), 0);
    std::vector<store_rec> second = live_records();
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); i++)
        EXPECT_TRUE(first[i].bytes == second[i].bytes) << "record " << i;
    std::string a = program_file(saved), b = program_file(again);
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b) << a.size() << " and " << b.size() << " bytes";
    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
