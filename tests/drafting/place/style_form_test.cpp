// The dimension style form's value block: styles into the form and back,
// the texts of numbers, and the rules the form applies on the way back.
#include <random>

#include "drafting/dimmenu.h"
#include "env.h"

namespace {

/* A style of random values the form can show: an outside line no shorter
** than the arrow, precisions up to 15, a scale of at least 1e-8. */
std::vector<uint8_t> random_style(std::mt19937 &g)
{
    std::uniform_real_distribution<double> len(0.001, 900), any(-50, 50);
    std::uniform_int_distribution<int> bit(0, 1), small(0, 2), prec(0, 15), colour(0, 15);
    std::vector<uint8_t> s(DIM_STYLE_SIZE, 0);
    std::snprintf((char *)&s[DS_NAME], 32, "style %u", (unsigned)g() % 1000);
    std::snprintf((char *)&s[DS_SHORT], 8, "S%u", (unsigned)g() % 100);
    for (uint32_t at : {DS_ROUND, DS_TEXT_OFF, DS_TOL_UP, DS_ARROW_W, DS_EXT_GAP, DS_OVERSHOOT, DS_TEXT_GAP,
                        DS_TOL_SIZE, DS_HEIGHT, DS_SPACING})
        put(s, at, len(g));
    put(s, DS_TOL_LO, any(g));
    double arrow = len(g);
    put(s, DS_ARROW_LEN, arrow);
    put(s, DS_OUT_LEN, arrow + len(g));
    put(s, DS_SCALE, len(g));
    put(s, DS_CENTRE, bit(g) ? len(g) : -len(g));
    uint32_t flags = 0;
    for (uint32_t b : {DSF_OUTSIDE, DSF_ARROWS, DSF_TEXT_HORIZ, DSF_NO_DIM1, DSF_NO_DIM2, DSF_NO_EXT1, DSF_NO_EXT2,
                       DSF_DIM_INSIDE, DSF_CENTRE, DSF_ARROW_OWN, DSF_LINE_OWN, DSF_THIRD_OWN})
        flags |= bit(g) ? b : 0;
    put(s, DS_FLAGS, flags);
    if (!(flags & DSF_CENTRE))
        put(s, DS_CENTRE, std::fabs(get<double>(s.data(), DS_CENTRE)));   /* no sign without a mark */
    for (uint32_t at : {DS_TOL_MODE, DS_TOL_PLACE, DS_ANG_FMT, DS_TEXT_POS, DS_SPACE_MODE})
        put<uint16_t>(s, at, (uint16_t)small(g));
    for (uint32_t at : {DS_PREC, DS_ANG_PREC, DS_TOL_PREC})
        put<uint16_t>(s, at, (uint16_t)prec(g));
    for (uint32_t at : {DS_ARROW_COL, DS_LINE_COL, DS_THIRD_COL})
        put<uint16_t>(s, at, (uint16_t)colour(g));
    put<int16_t>(s, DS_NUMBER, (int16_t)(1 + g() % 500));
    std::strcpy((char *)&s[DS_FONT + 24], "DejaVu Sans");
    put<uint32_t>(s, DS_FONT_KIND, 1 + g() % 2);
    return s;
}

double f64(const std::vector<uint8_t> &s, uint32_t at) { return get<double>(s.data(), at); }

/* What 9 characters keep of a number: six decimals, or seven digits with a
** sign and a point. */
double shown_tol(double v) { return 5e-7 * std::max(1.0, std::fabs(v)); }

}  // namespace

TEST_F(Place, StyleThroughTheFormUnchanged)
{
    /* shown and taken back over the style it came from: every byte kept,
    ** whatever the 9 characters of a number could show */
    std::mt19937 g(70);
    for (int i = 0; i < 200; i++) {
        std::vector<uint8_t> s = random_style(g), back = s;
        dim_form_block b;
        dim_style_to_form(s.data(), &b);
        dim_style_from_form(&b, back.data());
        for (uint32_t at = 0; at < DIM_STYLE_SIZE; at++)
            ASSERT_EQ(back[at], s[at]) << i << " at " << at;
    }
}

TEST_F(Place, StyleThroughTheFormIntoANewStyle)
{
    /* taken into a zeroed style the texts decide: what they show, the lower
    ** tolerance negated, the centre mark's sign from its choice, colours that
    ** follow the entity left as they were */
    std::mt19937 g(71);
    for (int i = 0; i < 200; i++) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> s = random_style(g), fresh(DIM_STYLE_SIZE, 0);
        dim_form_block b;
        dim_style_to_form(s.data(), &b);
        EXPECT_NEAR(std::strtod(b.t[DFT_TOL_LO], nullptr), -f64(s, DS_TOL_LO), shown_tol(f64(s, DS_TOL_LO)));
        dim_style_from_form(&b, fresh.data());
        for (uint32_t at : {DS_ROUND, DS_TOL_UP, DS_TOL_LO, DS_ARROW_LEN, DS_OUT_LEN, DS_HEIGHT, DS_SCALE}) {
            double want = f64(s, at), got = f64(fresh, at);
            EXPECT_NEAR(got, want, shown_tol(want)) << at;
        }
        uint32_t F = get<uint32_t>(s.data(), DS_FLAGS);
        double c = f64(s, DS_CENTRE);
        if (F & DSF_CENTRE) {
            EXPECT_NEAR(f64(fresh, DS_CENTRE), c, shown_tol(c));
        }
        EXPECT_EQ(get<uint32_t>(fresh.data(), DS_FLAGS), F);
        for (auto [at, bit] : {std::pair{DS_ARROW_COL, DSF_ARROW_OWN}, {DS_LINE_COL, DSF_LINE_OWN},
                               {DS_THIRD_COL, DSF_THIRD_OWN}})
            EXPECT_EQ(get<uint16_t>(fresh.data(), at), (F & bit) ? 0 : get<uint16_t>(s.data(), at));
        EXPECT_EQ(std::memcmp(&fresh[DS_FONT], &s[DS_FONT], 60), 0);
        EXPECT_STREQ((char *)&fresh[DS_NAME], (char *)&s[DS_NAME]);
        EXPECT_EQ(get<int16_t>(fresh.data(), DS_NUMBER), get<int16_t>(s.data(), DS_NUMBER));
    }
}

TEST_F(Place, StyleFormRules)
{
    std::vector<uint8_t> s(DIM_STYLE_SIZE, 0);
    put(s, DS_ARROW_LEN, 2.0);
    put(s, DS_OUT_LEN, 3.0);
    dim_form_block b;
    dim_style_to_form(s.data(), &b);
    /* centre mark choice 2 stores a negative size, shown again as 2 and 0.100000 */
    b.c[DFC_CENTRE] = 2;
    std::strcpy(b.t[DFT_CENTRE], "0.1");
    std::vector<uint8_t> out = s;
    dim_style_from_form(&b, out.data());
    EXPECT_EQ(f64(out, DS_CENTRE), -0.1);
    dim_form_block again;
    dim_style_to_form(out.data(), &again);
    EXPECT_EQ(again.c[DFC_CENTRE], 2);
    EXPECT_STREQ(again.t[DFT_CENTRE], "0.100000");
    /* no scale becomes 1; precisions stop at 15 */
    std::strcpy(b.t[DFT_SCALE], "0");
    std::strcpy(b.t[DFT_PREC], "40");
    std::strcpy(b.t[DFT_ANG_PREC], "junk");
    dim_style_from_form(&b, out.data());
    EXPECT_EQ(f64(out, DS_SCALE), 1.0);
    EXPECT_EQ(get<uint16_t>(out.data(), DS_PREC), 15);
    EXPECT_EQ(get<uint16_t>(out.data(), DS_ANG_PREC), 0);
    /* a colour that follows the entity keeps the style's number */
    put<uint16_t>(out, DS_LINE_COL, 9);
    dim_style_to_form(out.data(), &b);
    b.c[DFC_LINE_OWN] = 1;
    std::strcpy(b.t[DFT_LINE_COL], "3");
    dim_style_from_form(&b, out.data());
    EXPECT_EQ(get<uint16_t>(out.data(), DS_LINE_COL), 9);
    EXPECT_TRUE(get<uint32_t>(out.data(), DS_FLAGS) & DSF_LINE_OWN);
}

TEST_F(Place, FormNumbersFitNineCharacters)
{
    struct {
        double v;
        const char *text;
    } cases[] = {
        {0.25, "0.250000"},       {1234567.5, "1234567.5"}, {12345678.25, "12345678"},
        {-0.001, "-0.001000"},    {1e-12, "0.000000"},      {1e300, "1e+300"},
        {-987654321.0, "-9.88e+08"},
    };
    for (const auto &c : cases) {
        char t[10];
        dim_form_number(c.v, t);
        EXPECT_STREQ(t, c.text) << c.v;
        EXPECT_LE(std::strlen(t), 9u);
    }
}
