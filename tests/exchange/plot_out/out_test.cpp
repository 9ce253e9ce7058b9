/*
** out_test.cpp -- the plot-file writer's bytes for the dialect kinds:
** absolute text, the compact relative code, chaining, pens and lines.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exchange/plot_out.h"

namespace {
const int32_t kPens[16] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};

/* The shipped absolute plotter. */
plt_rec absolute()
{
    plt_rec r;
    plot_settings_default(&r);
    r.kind = 1;
    std::strcpy(r.in, "IN;");
    std::strcpy(r.pu, "PU");
    std::strcpy(r.pd, "PD");
    std::strcpy(r.mv, "PA");
    std::strcpy(r.pc, "SP%d");
    std::strcpy(r.tm, "SP0;");
    r.st = ';';
    return r;
}

/* The shipped compact relative plotter. */
plt_rec relative()
{
    plt_rec r;
    plot_settings_default(&r);
    r.kind = 3;
    std::strcpy(r.in, "\033.(*");
    std::strcpy(r.tm, "\033.)");
    r.rx = 32;
    r.cb = 32;
    r.dl = 1;
    std::strcpy(r.pu, "p");
    std::strcpy(r.pd, "d");
    r.st = 0;
    std::strcpy(r.pc, "P%c");
    return r;
}

std::string chars(std::initializer_list<int> c)
{
    std::string s;
    for (int x : c)
        s += (char)x;
    return s;
}
}

/* Relative moves with radix 32 and character base 32. */
TEST(PlotOut, RelativeCodes)
{
    struct row {
        const char *what;
        float x, y;
        std::string want;
    } rows[] = {
        {"(+5, 0): class 4 and 3", 5, 0, chars({32 + 36, 32 + 5})},
        {"(0, -5): class 3 and 2", 0, -5, chars({32 + 37, 32 + 5})},
        {"(-1024, 1): 3 digits and 1", -1024, 1, chars({32 + 46, 33, 32, 32, 33})},
        {"(33, 32767): 2 digits and 3", 33, 32767, chars({32 + 48, 33, 33, 32 + 31, 32 + 31, 32 + 31})},
        {"(0, 0) writes nothing", 0, 0, ""},
        {"below the smallest step is zero", 5e-5f, -5e-5f, ""},
        {"rounds to the nearest unit", 2.5f, 0, chars({32 + 36, 32 + 3})},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        plt_rec rec = relative();
        std::string out;
        plot_out_begin(&rec, kPens, 8000, &out);
        out.clear();
        plot_rel_move(r.x, r.y);
        EXPECT_EQ(out, r.want);
    }
}

/* A move beyond the largest step goes in equal steps. */
TEST(PlotOut, LongRelativeMovesSplit)
{
    plt_rec rec = relative();
    std::string out;
    plot_out_begin(&rec, kPens, 8000, &out);
    out.clear();
    plot_abs_coord(40000, 0);
    /* 20000 = 19 * 1024 + 17 * 32 + 0 */
    std::string step = chars({32 + 28, 32 + 19, 32 + 17, 32});
    EXPECT_EQ(out, step + step);
}

/* Kind 1 from start to end: in, the first pen, pen up to the start, pen
** down to the end, chaining, backwards and nearer-end strokes, pen changes
** by colour (pen 0 plus cb), then tm. */
TEST(PlotOut, AbsoluteStrokes)
{
    int32_t pens[16];
    std::memcpy(pens, kPens, sizeof pens);
    pens[3] = 0;
    plt_rec rec = absolute();
    std::string out;
    plot_out_begin(&rec, pens, 8000, &out);
    EXPECT_EQ(out, "IN;SP1;");
    EXPECT_EQ(rec.pen, 0);      /* pen 1 is colour 0's */
    out.clear();
    plot_segment(100, 50, 200, 50, 0);
    EXPECT_EQ(out, "PUPA7950,100;PDPA7950,200;");
    out.clear();
    plot_segment(200, 50, 200, 150, 0);      /* goes on from the pen */
    EXPECT_EQ(out, "PA7850,200;");
    out.clear();
    plot_segment(300, 150, 200, 150, 0);     /* ends at the pen: backwards */
    EXPECT_EQ(out, "PA7850,300;");
    out.clear();
    plot_segment(0, 0, 310, 150, 0);         /* the end is nearer */
    EXPECT_EQ(out, "PUPA7850,310;PDPA8000,0;");
    out.clear();
    plot_segment(0, 0, 10, 0, 3);            /* colour 3 has pen 0 */
    EXPECT_EQ(out, "SP0;PA8000,10;");
    out.clear();
    plot_segment(10, 0, 20, 0, 19);          /* colour 19 has the pen of 3 */
    EXPECT_EQ(out, "SP0;PA8000,20;");
    out.clear();
    plot_out_end();
    EXPECT_EQ(out, "SP0;");
}

/* The centre origin writes -y; a relative kind-2 plotter writes offsets. */
TEST(PlotOut, CentreOriginAndRelativeText)
{
    plt_rec rec = absolute();
    rec.cn = 1;
    std::string out;
    plot_out_begin(&rec, kPens, 8000, &out);
    out.clear();
    plot_segment(20, -30, -100.7f, 50.9f, 0);
    EXPECT_EQ(out, "PUPA30,20;PDPA-50,-100;");

    rec = absolute();
    rec.kind = 2;
    rec.dl = 1;
    out.clear();
    plot_out_begin(&rec, kPens, 8000, &out);
    out.clear();
    plot_segment(100, 50, 200, 60, 0);
    plot_segment(200, 60, 200, 100, 0);
    /* relative: first numbers are H - dy */
    EXPECT_EQ(out, "PUPA7950,100;PDPA7990,100;PA7960,0;");
}

/* Kind 3: setup from in and tm, a line break before the limit, and the
** end goes back to the origin. */
TEST(PlotOut, RelativeLinesAndEnd)
{
    plt_rec rec = relative();
    std::string out;
    plot_out_begin(&rec, kPens, 8000, &out);
    EXPECT_EQ(rec.line_limit, 126);
    EXPECT_STREQ(rec.line_start, "\033.");
    EXPECT_STREQ(rec.line_end, ")");
    EXPECT_EQ(rec.prompt, 0);
    EXPECT_EQ(out, std::string("\033.(*P") + (char)(32 + 1));
    for (int i = 0; i < 100; i++)
        plot_segment((float)(5 * i), 0, (float)(5 * i + 5), 0, 0);
    plot_out_end();
    /* every line but the last ends with ")" and the next starts with ESC . */
    size_t lines = 0, at = 0;
    for (size_t i = 0; i < out.size(); i++) {
        if (i + 2 < out.size() && out[i] == ')' && out[i + 1] == '\033' && out[i + 2] == '.') {
            EXPECT_LE(i - at, 126u + 2);
            lines++;
            at = i + 1;
        }
    }
    EXPECT_GE(lines, 1u);
    /* the end: pen up, back by -500 in x (15 * 32 + 20), tm */
    std::string back = "p" + chars({32 + 35, 32 + 15, 32 + 20});
    EXPECT_EQ(out.substr(out.size() - back.size() - 3), back + "\033.)");

    rec = relative();
    std::strcpy(rec.in, "(&(+x(-");
    plot_kind3_setup(&rec);
    EXPECT_EQ(rec.prompt, '>');
    EXPECT_EQ(rec.line_limit, 1022);
    std::strcpy(rec.in, "IN");
    plot_kind3_setup(&rec);
    EXPECT_EQ(rec.line_limit, -2);
}
