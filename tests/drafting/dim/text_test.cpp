// Dimension values printed into their texts and the extent of text blocks.
#include <cmath>
#include <numbers>

#include "env.h"
#include "framework/msg.h"

// Tolerances are switched off and the angle format is 0, so the printed text depends on the value,
// step and precision unless a test changes more.
static std::vector<uint8_t> fmt_style(double step, uint16_t prec)
{
    std::vector<uint8_t> s = style_block(1);
    put(s, DS_ROUND, step);
    put(s, DS_PREC, prec);
    put<uint32_t>(s, DS_FONT_KIND, 1);
    put<uint16_t>(s, DS_ANG_FMT, 0);
    put<uint16_t>(s, DS_TOL_MODE, 0);
    return s;
}

static std::string fixed(double v, double step, int prec)
{
    char out[64];
    // The style's own precision is 0 here, so the digits in the result must come from the prec
    // argument.
    dim_fmt_fixed(v, fmt_style(step, 0).data(), prec, out, sizeof out);
    return out;
}

TEST(DimText, FixedValues)
{
    // A step of 0 means no rounding to a step. Otherwise the value goes to the nearest multiple:
    // 1.2374 / 0.005 is 247.48, so 247 * 0.005 = 1.235, and 44 with step 5 becomes 45. A small
    // negative value keeps its sign as "-0.00".
    struct {
        double v, step;
        int prec;
        const char *want;
    } cases[] = {
        {1.2374, 0.005, 3, "1.235"}, {1.2374, 0, 3, "1.237"}, {1.2374, 1e-9, 3, "1.237"},
        {44, 5, 0, "45"},            {-0.004, 0, 2, "-0.00"}, {12.5, 0.25, 1, "12.5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fixed(c.v, c.step, c.prec), c.want) << c.v;
    /* cut to the output, and a precision far past the working buffer */
    char small[4];
    dim_fmt_fixed(123456.0, fmt_style(0, 0).data(), 2, small, sizeof small);
    EXPECT_STREQ(small, "123");
    char big[DIM_TEXT_BUF + 8];
    std::memset(big, 'x', sizeof big);
    // The output is larger than the working buffer, so the length found is the limit of that
    // buffer and not of the output.
    dim_fmt_fixed(1.0, fmt_style(0, 0).data(), 60000, big, sizeof big);
    EXPECT_EQ(std::strlen(big), DIM_TEXT_BUF - 1);
}

static std::string angle(double deg, uint16_t fmt, uint16_t prec, double step, uint32_t font_kind = 1)
{
    std::vector<uint8_t> s = fmt_style(step, 0);
    put(s, DS_ANG_FMT, fmt);
    put(s, DS_ANG_PREC, prec);
    put(s, DS_FONT_KIND, font_kind);
    // The preset text reveals a format that writes nothing, as format 2 does.
    char out[128] = "unchanged";
    dim_fmt_angle(deg * std::numbers::pi / 180, s.data(), out, sizeof out);
    return out;
}

TEST(DimText, Angles)
{
    // The signs are read from the message table, so the test does not depend on their wording.
    std::string d = msg_get(1016), m = msg_get(1021), s = msg_get(1022);
    EXPECT_EQ(angle(45, 0, 1, 0), "45.0" + d);
    EXPECT_EQ(angle(44, 0, 0, 5), "45" + d);
    EXPECT_EQ(angle(30.5, 1, 0, 0), "30" + d + "30" + m + "0" + s);
    // The seconds are 59.964 and round to 60, which has to carry into the minutes and on into the
    // degrees: 30, 0, 0 rather than 29, 59, 60.
    EXPECT_EQ(angle(29.99999, 1, 0, 0), "30" + d + "0" + m + "0" + s);
    EXPECT_EQ(angle(10.99999, 1, 0, 0), "11" + d + "0" + m + "0" + s);
    EXPECT_EQ(angle(45, 0, 0, 0, 2), std::string("45") + msg_get(1124));
    EXPECT_EQ(angle(45, 2, 0, 0), "unchanged");
}

static std::string valued(const char *text, double v, int kind = DIM_HORIZONTAL, size_t size = 128)
{
    std::vector<uint8_t> s = fmt_style(0, 3);
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s", text);
    // The text is edited in place, and size may be smaller than buf to try the cut. With 6,
    // "ab1.000cd" keeps five characters and the terminator.
    dim_text_value(v, kind, s.data(), buf, size);
    return buf;
}

TEST(DimText, ValueIntoTemplate)
{
    EXPECT_EQ(valued("<>", 1.5), "1.500");
    // Only the first marker is replaced.
    EXPECT_EQ(valued("L=<> and <>", 2), "L=2.000 and <>");
    EXPECT_EQ(valued("no marker", 2), "no marker");
    EXPECT_EQ(valued("<>", 1e30), "10000000000000000198");       /* the value cut at 20 */
    EXPECT_EQ(valued("ab<>cd", 1, DIM_HORIZONTAL, 6), "ab1.0");
}

TEST(DimText, SplitAtTheValueLine)
{
    // The line with the marker is taken out whole, and the line breaks on either side of it are
    // dropped. Without a marker the whole text counts as before.
    struct {
        const char *text, *before, *line, *after;
    } cases[] = {
        {"<>", "", "<>", ""},
        {"top\n<> mm\nunder\nlast", "top", "<> mm", "under\nlast"},
        {"<>\nbelow", "", "<>", "below"},
        {"a\nb\nx<>", "a\nb", "x<>", ""},
        {"plain\ntext", "plain\ntext", "", ""},
    };
    for (const auto &c : cases) {
        char b[16] = "", a[16] = "", l[16] = "";
        dim_text_split(c.text, b, sizeof b, a, sizeof a, l, sizeof l);
        EXPECT_STREQ(b, c.before) << c.text;
        EXPECT_STREQ(l, c.line) << c.text;
        EXPECT_STREQ(a, c.after) << c.text;
    }
    char b[4] = "", a[4] = "", l[4] = "";
    // Each part is cut on its own to three characters and a terminator, so a long first part does
    // not shorten the others.
    dim_text_split("longer\n<>abcdef\ntail end", b, sizeof b, a, sizeof a, l, sizeof l);
    EXPECT_STREQ(b, "lon");
    EXPECT_STREQ(l, "<>a");
    EXPECT_STREQ(a, "tai");
    char out[600];
    std::string p(700, 'p');
    EXPECT_EQ(dim_default_text(p.c_str(), out, sizeof out), 514);
    // The count includes the terminator: "R", the two marker characters and the zero make 4.
    EXPECT_EQ(dim_default_text("R", out, sizeof out), 4);
    EXPECT_STREQ(out, "R<>");
}

TEST(DimText, Tolerances)
{
    // Mode 2 prints both limits with their signs, and a lower limit of 0 still appears as "-0.00".
    // Mode 1 prints one text, the table's sign and the size without its minus. The two decimals
    // come from DS_TOL_PREC, not from the value's precision of 3.
    struct {
        uint16_t mode;
        double up, lo;
        int n;
        std::string upper, lower;
    } cases[] = {
        {2, 0.1, -0.05, 2, "+0.10", "-0.05"},
        {2, 0.1, 0, 2, "+0.10", "-0.00"},
        {2, -0.1, 0.02, 2, "-0.10", "+0.02"},
        {1, -0.1, 0, 1, std::string(msg_get(1060)) + "0.10", ""},
        {0, 0.1, 0.1, 0, "", ""},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> s = fmt_style(0, 3);
        put(s, DS_TOL_MODE, c.mode);
        put<uint16_t>(s, DS_TOL_PREC, 2);
        put(s, DS_TOL_UP, c.up);
        put(s, DS_TOL_LO, c.lo);
        char u[32] = "", l[32] = "";
        EXPECT_EQ(dim_tol_texts(DIM_HORIZONTAL, s.data(), u, l, sizeof u), c.n);
        EXPECT_EQ(u, c.upper);
        EXPECT_EQ(l, c.lower);
        // A leader has no tolerance texts, whatever the mode.
        EXPECT_EQ(dim_tol_texts(DIM_LEADER, s.data(), u, l, sizeof u), 0);
    }
}

/* With no font loaded every character is one height wide and lines are
** one height apart: the block's extent follows by counting. */
TEST(DimText, BlockExtentByCounting)
{
    for (double size : {1e-3, 1.0, 1e3}) {
        std::vector<uint8_t> s = fmt_style(0, 2);
        // A face that does not exist keeps a font from being loaded, which the counting of
        // characters relies on.
        std::strcpy((char *)&s[DS_FONT + 24], "no such face");
        put(s, DS_HEIGHT, size);
        put<uint16_t>(s, DS_SPACE_MODE, 0);
        put(s, DS_TOL_SIZE, 0.5);
        // The width is that of the longest line, so "abcdefg" gives 7 over four lines. A leader
        // keeps "<>" as it stands, 2 wide. Tolerances add their longer text at half size: 4 + 0.5
        // * 5 = 6.5.
        struct {
            const char *text;
            int kind, tol;
            double w, h;    /* in heights */
        } cases[] = {
            {"", DIM_HORIZONTAL, 0, 0, 0},
            {"<>", DIM_HORIZONTAL, 0, 4, 1},                    /* "1.50" */
            {"<>\nunder", DIM_HORIZONTAL, 0, 5, 2},
            {"abcdefg\nx<>\ny\nz", DIM_HORIZONTAL, 0, 7, 4},
            {"<>", DIM_LEADER, 0, 2, 1},
            {"<>", DIM_HORIZONTAL, 2, 4 + 0.5 * 5, 1.1},          /* "+0.10" over "-0.05" */
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text);
            put<uint16_t>(s, DS_TOL_MODE, (uint16_t)c.tol);
            put<uint16_t>(s, DS_TOL_PREC, 2);
            put(s, DS_TOL_UP, 0.1);
            put(s, DS_TOL_LO, -0.05);
            EXPECT_NEAR(dim_text_width(1.5, c.kind, s.data(), c.text, 512, 1), c.w * size, 1e-12 * size);
            EXPECT_NEAR(dim_text_extent(1.5, c.kind, s.data(), c.text, 512, 1), c.h * size, 1e-12 * size);
        }
    }
}
