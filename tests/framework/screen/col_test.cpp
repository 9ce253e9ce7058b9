/*
** col_test.cpp -- the colour file (the authored one and broken ones), the
** next-colour cycle and the colour chooser.
*/
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/prompt.h"
#include "platform/plat.h"
#include "screen.h"

namespace {

struct col_src {
    int version = 100, type = 3;
    int np = -1, nm = -1;                     // counts written; -1: the real ones
    std::vector<std::array<int, 5>> pal;      // slot, kind, r, g, b
    std::vector<std::pair<int, int>> map;     // logical, index
    size_t cut = 0;                           // bytes taken off the end
};

std::string col_bytes(const col_src &s)
{
    std::string b;
    put16(&b, s.version);
    put16(&b, s.type);
    put16(&b, s.np >= 0 || s.np < -1 ? s.np : static_cast<int>(s.pal.size()));
    put16(&b, s.nm >= 0 || s.nm < -1 ? s.nm : static_cast<int>(s.map.size()));
    for (const auto &p : s.pal)
        for (int v : p)
            put16(&b, v);
    for (const auto &m : s.map) {
        put16(&b, m.first);
        put16(&b, m.second);
    }
    b.resize(b.size() - s.cut);
    return b;
}

/* A loadable file: the chooser count set, background 0, foreground 15. */
col_src col_minimal()
{
    col_src s;
    s.pal = {{5, 2, 10, 20, 30}};
    s.map = {{1, 15}, {2, 0}, {26, 16}};
    return s;
}

/* Loads the bytes as the colour file; the result and standard error. */
int load_result;
std::string load_err;
std::string load_name;
void col_load_bytes(const std::string &bytes, const char *name = "case.col")
{
    load_name = scratch_file(name, bytes);
    snprintf(cfg_settings()->color_file, sizeof cfg_settings()->color_file, "%s", load_name.c_str());
    load_err = capture_stderr([] { load_result = col_load(); });
}

void col_restore_default()
{
    snprintf(cfg_settings()->color_file, sizeof cfg_settings()->color_file, "%s", "quirmex.col");
    ASSERT_EQ(col_load(), 0);
}

/* Relative luminance and contrast ratio of two sRGB colours. */
double luminance(uint32_t rgb)
{
    double c[3];
    for (int i = 0; i < 3; i++) {
        double v = ((rgb >> (16 - 8 * i)) & 0xFF) / 255.0;
        c[i] = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

double contrast(uint32_t a, uint32_t b)
{
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST_F(Screen, AuthoredColourFileMapsEveryRole)
{
    /* read the editable source independently and compare with what the
       program loaded from the compiled file */
    const char *src = getenv("QX_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    std::ifstream in(std::string(src) + "/resources/quirmex.col.txt");
    ASSERT_TRUE(in.good());
    std::map<int, uint32_t> pal;
    std::map<int, int> map;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream ls(line);
        std::string word;
        int a, b, c, d;
        if (!(ls >> word))
            continue;
        if (word == "palette" && ls >> a >> b >> c >> d)
            pal[a] = static_cast<uint32_t>(b << 16 | c << 8 | d);
        else if (word == "colour" && ls >> a >> b)
            map[a] = b;
    }
    ASSERT_EQ(pal.size(), 20u);
    for (const auto &[slot, rgb] : pal)
        EXPECT_EQ(pal_rgb(slot), rgb) << "palette " << slot;
    for (int i = 0; i < 300; i++)
        EXPECT_EQ(col_get(i), map.count(i) ? map[i] : 0) << "logical " << i;
    /* every role of the user interface is mapped */
    for (int role : {1, 2, 3, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29})
        EXPECT_TRUE(map.count(role)) << role;
    /* after loading, the screen is cleared in the background colour */
    EXPECT_EQ(fb_pixel(SCR_W - 1, SCR_H - 1), pal_rgb(col_get(COL_BG)));
}

TEST_F(Screen, AuthoredColoursContrast)
{
    auto rgb = [](int role) { return pal_rgb(col_get(role)); };
    uint32_t bg = rgb(COL_BG);
    struct { int n; int fg, on; double least; } cases[] = {
        /* texts on the faces they are drawn on */
        {1, COL_LIST_TEXT, COL_LIST_BG, 7.0},
        {2, COL_PANEL_TEXT, COL_PANEL_FACE, 7.0},
        {3, COL_DLG_TEXT, COL_DLG_BG, 7.0},
        {4, COL_HILITE, COL_PANEL_FACE, 4.5},
        {5, COL_HILITE, COL_DLG_BG, 4.5},
        {6, COL_DLG_DIM, COL_DLG_BG, 2.0},     // disabled text: dimmed, still legible
        /* frames, faces, cursors and highlights against the screen's background */
        {7, COL_FG, COL_BG, 7.0},
        {8, COL_PANEL_FACE, COL_BG, 7.0},
        {9, COL_DLG_BG, COL_BG, 7.0},
        {10, COL_LIST_BG, COL_BG, 7.0},
        {11, COL_PANEL_LINE, COL_BG, 4.5},
        {12, COL_DLG_LINE, COL_BG, 4.5},
        {13, COL_LIST_LINE, COL_BG, 4.5},
        {14, COL_LIST_LIGHT, COL_BG, 7.0},
        {15, COL_CURSOR, COL_BG, 7.0},
        {16, COL_RBAND, COL_BG, 7.0},
        /* bevel edges differ from their face */
        {17, COL_PANEL_DARK, COL_PANEL_FACE, 2.0},
        {18, COL_PANEL_LIGHT, COL_PANEL_FACE, 1.4},
        {19, COL_LIST_DARK, COL_LIST_BG, 2.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_GE(contrast(rgb(c.fg), c.on == COL_BG ? bg : rgb(c.on)), c.least);
    }
    /* the drawing colours the chooser offers all show on the background,
       except the background itself */
    for (int k = 0; k < col_get(COL_CHOOSER_N); k++) {
        if (k != col_get(COL_BG)) {
            EXPECT_GE(contrast(pal_rgb(k), bg), 3.0) << "colour " << k;
        }
    }
}

TEST_F(Screen, BrokenColourFilesFailWithTheirText)
{
    uint32_t before = pal_rgb(5);
    struct { int n; col_src s; const char *text; } cases[] = {
        {1, [] { col_src s = col_minimal(); s.cut = col_bytes(s).size() - 4; return s; }(),
            "FATAL: Read error in color file %s"},
        {2, [] { col_src s = col_minimal(); s.version = 99; return s; }(), "FATAL: Wrong version number in %s"},
        {3, [] { col_src s = col_minimal(); s.type = 2; return s; }(), "FATAL: %s is not in the correct .COL format"},
        {4, [] { col_src s = col_minimal(); s.np = -2; return s; }(), "FATAL: %s is not in the correct .COL format"},
        /* a short palette record and a short map record */
        {5, [] { col_src s = col_minimal(); s.np = 2; return s; }(), "FATAL: Read error in color file %s"},
        {6, [] { col_src s = col_minimal(); s.cut = 2; return s; }(), "FATAL: Read error in color file %s"},
        /* chooser counts the swatch layouts cannot hold */
        {7, [] { col_src s = col_minimal(); s.map[2].second = 0; return s; }(),
            "FATAL: %s is not in the correct .COL format"},
        {8, [] { col_src s = col_minimal(); s.map[2].second = 17; return s; }(),
            "FATAL: %s is not in the correct .COL format"},
        {9, [] { col_src s = col_minimal(); s.map[2].second = 15; return s; }(),
            "FATAL: %s is not in the correct .COL format"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        col_load_bytes(col_bytes(c.s));
        EXPECT_EQ(load_result, -1);
        char want[600];
        snprintf(want, sizeof want, c.text, load_name.c_str());
        EXPECT_NE(load_err.find(want), std::string::npos) << load_err;
        EXPECT_EQ(pal_rgb(5), before);       // nothing of a bad file is applied
    }
    snprintf(cfg_settings()->color_file, sizeof cfg_settings()->color_file, "%s", "no-such.col");
    load_err = capture_stderr([] { load_result = col_load(); });
    EXPECT_EQ(load_result, -1);
    EXPECT_NE(load_err.find("FATAL: Can not open color file no-such.col"), std::string::npos) << load_err;
    col_restore_default();
}

TEST_F(Screen, ColourFileEdges)
{
    col_src s = col_minimal();
    s.pal.push_back({25, 2, 1, 2, 3});        // beyond the settable slots: ignored
    s.map.push_back({300, 9});                // beyond the table: ignored
    s.map.push_back({254, 12});
    uint32_t slot25 = pal_rgb(25);
    col_load_bytes(col_bytes(s));
    ASSERT_EQ(load_result, 0) << load_err;
    EXPECT_EQ(pal_rgb(5), 0x0A141Eu);
    EXPECT_EQ(pal_rgb(25), slot25);
    EXPECT_EQ(col_get(300), 0);
    EXPECT_EQ(col_get(255), 0);
    EXPECT_EQ(col_get(-1), 0);
    EXPECT_EQ(col_get(254), 12);
    EXPECT_EQ(col_get(COL_DLG_TEXT), 0);      // not in the file: 0
    col_restore_default();
}

TEST_F(Screen, NextColourSkipsTheBackground)
{
    struct { int n; int bg; int c; int want; } cases[] = {
        {1, 5, 15, 0}, {2, 0, 15, 1}, {3, 0, 3, 4}, {4, 4, 3, 5}, {5, 5, 4, 6}, {6, 14, 13, 15}, {7, 15, 14, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        col_src s = col_minimal();
        s.map[1].second = c.bg;
        col_load_bytes(col_bytes(s));
        ASSERT_EQ(load_result, 0) << load_err;
        EXPECT_EQ(col_next(c.c), c.want);
    }
    col_restore_default();
}

namespace {

/* The chooser's grid as the layout rules give it, for a chooser at text
** cell (column, row). */
struct grid_geom { int x0, y0, sw, sh; };
grid_geom chooser_grid(int column, int row, int flags)
{
    ipt at;
    dd_cell_to_pixel(column, row, &at);
    int cw = dd_char_width();
    grid_geom g;
    g.sw = 2 * cw + 3;
    g.sh = dd_cell_height() + 3;
    g.x0 = at.x + (flags & 3 ? cw : 3 * cw / 2);
    g.y0 = at.y + dd_cell_height() / 2;
    return g;
}

int chooser_out, chooser_r;

/* The screen without the prompt line, whose text the chooser changes. */
std::vector<uint32_t> below_prompt(const std::vector<uint32_t> &fb)
{
    irect p;
    prompt_panel_rect(&p);
    return std::vector<uint32_t>(fb.begin() + static_cast<long>(p.y1 + 1) * SCR_W, fb.end());
}

}  // namespace

TEST_F(Screen, ChooserPicksTheClickedSwatch)
{
    grid_geom g = chooser_grid(20, 5, 1);
    std::vector<uint32_t> before = fb_copy();
    /* the second swatch of the second row */
    int x = g.x0 + g.sw + g.sw / 2, y = g.y0 + g.sh + g.sh / 2;
    char script[64];
    snprintf(script, sizeof script, "wait 10\nclick %d %d\n", x, y);
    ASSERT_EQ(plat_script_text(script), 0);
    chooser_out = -5;
    chooser_r = col_chooser_run(&chooser_out, 20, 5, 1);
    EXPECT_EQ(chooser_r, 0);
    EXPECT_EQ(chooser_out, 9);
    EXPECT_EQ(fb_diff(below_prompt(fb_copy()), below_prompt(before)), 0);   // the screen under it is back

    /* Esc keeps the colour chosen before */
    ASSERT_EQ(plat_script_text("wait 10\nkey 27\n"), 0);
    chooser_out = -5;
    EXPECT_EQ(col_chooser_run(&chooser_out, 20, 5, 1), -1);
    EXPECT_EQ(chooser_out, 9);

    /* a click outside the chooser */
    ASSERT_EQ(plat_script_text("wait 10\nclick 5 590\n"), 0);
    EXPECT_EQ(col_chooser_run(&chooser_out, 20, 5, 1), -1);
    EXPECT_EQ(chooser_out, 9);
}

TEST_F(Screen, ChooserDrawsEverySwatchInItsColour)
{
    struct { int n; int flags; int per_row; } cases[] = {{1, 0, 1}, {2, 1, 8}, {3, 2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<uint32_t> before = fb_copy();
        ASSERT_EQ(col_chooser_open(20, 5, c.flags), 0);
        grid_geom g = chooser_grid(20, 5, c.flags);
        for (int k = 0; k < 16; k++) {
            int x = g.x0 + (k % c.per_row) * g.sw + g.sw / 2, y = g.y0 + (k / c.per_row) * g.sh + g.sh / 2;
            EXPECT_EQ(fb_pixel(x, y), pal_rgb(k)) << "swatch " << k;
            EXPECT_EQ(col_chooser_hit(x, y, c.flags), 0);
        }
        /* the one-column frame is 17 swatches high, the two-row one 4.5 */
        ipt at;
        dd_cell_to_pixel(20, 5, &at);
        int high = c.flags & 1 ? 9 * g.sh / 2 : 17 * g.sh;
        EXPECT_NE(fb_pixel(at.x + 1, at.y + high - 2), before[static_cast<size_t>(at.y + high - 2) * SCR_W + at.x + 1]);
        EXPECT_EQ(fb_pixel(at.x + 1, at.y + high + 1), before[static_cast<size_t>(at.y + high + 1) * SCR_W + at.x + 1]);
        col_chooser_close();
        EXPECT_EQ(fb_diff(below_prompt(fb_copy()), below_prompt(before)), 0);
    }
}

TEST_F(Screen, ChooserCancelButton)
{
    ASSERT_EQ(col_chooser_open(20, 5, 1), 0);
    grid_geom g = chooser_grid(20, 5, 1);
    col_chooser_close();
    /* below the grid, centred on the frame: the middle of the frame's width,
       half way between the grid's bottom and the frame's bottom */
    ipt at;
    dd_cell_to_pixel(20, 5, &at);
    int cx = at.x + (8 * g.sw + 2 * dd_char_width()) / 2;
    int grid_bottom = g.y0 + 2 * g.sh;
    int frame_bottom = at.y + 9 * g.sh / 2;
    char script[64];
    snprintf(script, sizeof script, "wait 10\nclick %d %d\n", cx, (grid_bottom + frame_bottom) / 2);
    ASSERT_EQ(plat_script_text(script), 0);
    chooser_out = -5;
    EXPECT_EQ(col_chooser_run(&chooser_out, 20, 5, 1), 0);
    EXPECT_EQ(chooser_out, 27);
}
