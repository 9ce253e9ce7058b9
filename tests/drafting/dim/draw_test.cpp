// The line work of dimensions, recorded through the drawing callback.
#include <algorithm>
#include <array>
#include <cmath>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "env.h"

namespace {

struct drawn {
    float a[3], b[3];
    int colour, type;
};
std::vector<drawn> log_;
int own_colour;

int record(draw_seg *seg)
{
    if (seg->record->type == ENT_DRAFTING)
        return 1;       /* the text: only the line work is counted here */
    drawn d;
    std::memcpy(d.a, seg->record->a, sizeof d.a);
    std::memcpy(d.b, seg->record->b, sizeof d.b);
    d.colour = seg->record->colour;
    d.type = seg->record->type;
    log_.push_back(d);
    return 1;
}

/* The style of the drawings at size S: no font, so "XX" is 2 S by S. */
void draw_style(double S, uint32_t flags, double centre = 0)
{
    std::vector<uint8_t> s = row_style(S, flags, 0);
    put(s, DS_OVERSHOOT, 0.2 * S);
    put(s, DS_ARROW_W, 0.2 * S);
    put(s, DS_CENTRE, centre * S);
    put<uint16_t>(s, DS_LINE_COL, 5);
    put<uint16_t>(s, DS_ARROW_COL, 6);
    EXPECT_EQ(dim_style_append(s.data()), 0);
}

/* A body stored with the text "XX" and drawn in the XY plane's view. */
std::vector<drawn> draw_body(const std::vector<uint8_t> &body)
{
    const char text[4] = {'X', 'X', 0, 0};
    int32_t h = ent_new_drafting(body.data(), text, nullptr, nullptr, nullptr, nullptr);
    EXPECT_GE(h, 0);
    disp_rec r = *dl_rec((uint32_t)h);
    own_colour = r.colour;
    view_rec v{};
    vec3 z{0, 0, 1};
    view_from_normal(&v, &z);
    log_.clear();
    draw_rec_drafting(&v, &r, (uint32_t)h, record);
    return log_;
}

/* A horizontal dimension from (0, 0) to (10, 0), text centred at (5, 3). */
std::vector<drawn> draw_one(double S, uint32_t flags)
{
    fresh_design();
    draw_style(S, flags);
    std::vector<uint8_t> body = dim_body(DIM_HORIZONTAL);
    put(body, DIM_POINTS + 24 * 6, vec3{10 * S, 0, 0});
    put(body, DIM_POINTS + 24 * 1, vec3{5 * S, 3 * S, 0});
    return draw_body(body);
}

bool has(const std::vector<drawn> &got, double S, double ax, double ay, double bx, double by, int colour)
{
    double tol = 1e-6 * S;
    return std::any_of(got.begin(), got.end(), [&](const drawn &d) {
        return d.colour == colour && std::fabs(d.a[0] - ax * S) < tol && std::fabs(d.a[1] - ay * S) < tol &&
               std::fabs(d.b[0] - bx * S) < tol && std::fabs(d.b[1] - by * S) < tol;
    });
}

} // namespace

class DimDraw : public Dim {};

TEST_F(DimDraw, LinearLineWorkAndSuppressions)
{
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(S);
        std::vector<drawn> got = draw_one(S, DSF_ARROWS);
        ASSERT_EQ(got.size(), 8u);
        /* extension lines: the gap at the feature, the overshoot past the line */
        EXPECT_TRUE(has(got, S, 0, 0.1, 0, 3.2, 5));
        EXPECT_TRUE(has(got, S, 10, 0.1, 10, 3.2, 5));
        /* the dimension line broken at the text box, grown by the gap */
        EXPECT_TRUE(has(got, S, 10, 3, 6.25, 3, 5));
        EXPECT_TRUE(has(got, S, 3.75, 3, 0, 3, 5));
        /* open arrows pointing outward at both ends, barbs toward the middle */
        EXPECT_TRUE(has(got, S, 0, 3, 0.5, 3.1, 6));
        EXPECT_TRUE(has(got, S, 0, 3, 0.5, 2.9, 6));
        EXPECT_TRUE(has(got, S, 10, 3, 9.5, 3.1, 6));
        EXPECT_TRUE(has(got, S, 10, 3, 9.5, 2.9, 6));

        EXPECT_EQ(draw_one(S, DSF_ARROWS | DSF_NO_DIM1 | DSF_NO_DIM2).size(), 2u);     /* no line, no arrows */
        EXPECT_EQ(draw_one(S, DSF_ARROWS | DSF_NO_EXT1 | DSF_NO_EXT2).size(), 6u);
        got = draw_one(S, DSF_ARROWS | DSF_NO_EXT1);
        ASSERT_EQ(got.size(), 7u);
        EXPECT_TRUE(has(got, S, 10, 0.1, 10, 3.2, 5));
        EXPECT_EQ(draw_one(S, 0).size(), 4u);      /* no arrows without the switch */
        got = draw_one(S, DSF_ARROWS | DSF_LINE_OWN | DSF_ARROW_OWN);
        ASSERT_NE(own_colour, 5);
        EXPECT_TRUE(has(got, S, 0, 0.1, 0, 3.2, own_colour));
        EXPECT_TRUE(has(got, S, 0, 3, 0.5, 3.1, own_colour));
    }
}

namespace {

/* A radius or diameter dimension about (0, 0) of radius R S, its arc from
** a0 to a1 degrees, placed at (qx, qy) S. */
std::vector<drawn> draw_radial(double S, uint16_t kind, uint32_t flags, double centre, double R, double a0,
                               double a1, double qx, double qy)
{
    fresh_design();
    draw_style(S, flags, centre);
    std::vector<uint8_t> body = dim_body(kind);
    auto at = [&](double deg) {
        return vec3{R * S * std::cos(deg * M_PI / 180), R * S * std::sin(deg * M_PI / 180), 0};
    };
    put(body, DIM_POINTS + 24 * 0, vec3{0, 0, 1});
    put(body, DIM_POINTS + 24 * 3, at(a0));
    put(body, DIM_POINTS + 24 * 4, at(a1));
    put(body, DIM_POINTS + 24 * 1, vec3{qx * S, qy * S, 0});
    return draw_body(body);
}

size_t count(const std::vector<drawn> &got, int type)
{
    return (size_t)std::count_if(got.begin(), got.end(), [&](const drawn &d) { return d.type == type; });
}

/* The start directions of the arcs drawn, one per arc. */
std::vector<std::array<float, 3>> arcs(const std::vector<drawn> &got)
{
    std::vector<std::array<float, 3>> out;
    for (const drawn &d : got)
        if (d.type == ENT_ARC && (out.empty() || std::memcmp(out.back().data(), d.a, sizeof d.a) != 0))
            out.push_back({d.a[0], d.a[1], d.a[2]});
    return out;
}

} // namespace

TEST_F(DimDraw, RadialLineWorkArrowsAndCentreMarks)
{
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(S);
        /* inside: the line broken at the text, short of the centre by the
        ** gap, the arrow's barbs toward the centre */
        std::vector<drawn> got = draw_radial(S, DIM_RADIUS, DSF_ARROWS, 0, 5, 0, 360, 3, 0);
        ASSERT_EQ(count(got, ENT_LINE), 4u);
        EXPECT_TRUE(has(got, S, 5, 0, 3.75, 0, 5));
        EXPECT_TRUE(has(got, S, 1.25, 0, 0.1, 0, 5));
        EXPECT_TRUE(has(got, S, 5, 0, 4.5, 0.1, 6));
        EXPECT_TRUE(has(got, S, 5, 0, 4.5, -0.1, 6));
        EXPECT_TRUE(arcs(got).empty());
        /* both centre marks */
        got = draw_radial(S, DIM_RADIUS, DSF_ARROWS | DSF_CENTRE, 0.3, 5, 0, 360, 3, 0);
        ASSERT_EQ(count(got, ENT_LINE), 6u);
        EXPECT_TRUE(has(got, S, -0.3, 0, 0.3, 0, 6));
        EXPECT_TRUE(has(got, S, 0, -0.3, 0, 0.3, 6));
        got = draw_radial(S, DIM_RADIUS, DSF_ARROWS | DSF_CENTRE, -0.3, 5, 0, 360, 3, 0);
        ASSERT_EQ(count(got, ENT_LINE), 10u);
        EXPECT_TRUE(has(got, S, 0, -0.6, 0, -5.3, 6));
        EXPECT_TRUE(has(got, S, -0.6, 0, -5.3, 0, 6));

        /* beyond the curve where the arc does not run: drawn on its other
        ** side, the line through the centre to the text, barbs inward */
        got = draw_radial(S, DIM_RADIUS, DSF_ARROWS, 0, 1, 90, 270, 3, 0);
        ASSERT_EQ(count(got, ENT_LINE), 3u);
        EXPECT_TRUE(has(got, S, -1, 0, 2.75, 0, 5));
        EXPECT_TRUE(has(got, S, -1, 0, -0.5, 0.1, 6));
        EXPECT_TRUE(arcs(got).empty());

        /* beyond an arc that runs on neither side: an extension arc from its
        ** start on round past the line, the arrow pointing inward */
        got = draw_radial(S, DIM_RADIUS, DSF_ARROWS, 0, 1, 80, 100, 3, 0);
        EXPECT_TRUE(has(got, S, 1, 0, 2.75, 0, 5));
        EXPECT_TRUE(has(got, S, 1, 0, 1.5, 0.1, 6));
        std::vector<std::array<float, 3>> a = arcs(got);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_NEAR(a[0][0], std::cos(-0.2), 1e-6);     /* the overshoot 0.2 past the line, r 1 */
        EXPECT_NEAR(a[0][1], std::sin(-0.2), 1e-6);
        EXPECT_TRUE(arcs(draw_radial(S, DIM_RADIUS, DSF_ARROWS | DSF_NO_EXT1, 0, 1, 80, 100, 3, 0)).empty());

        /* a diameter inside: the whole line broken at the text, arrows at
        ** both ends, no centre mark inside */
        got = draw_radial(S, DIM_DIAMETER, DSF_ARROWS | DSF_CENTRE, 0.3, 5, 0, 360, 2.5, 0);
        ASSERT_EQ(count(got, ENT_LINE), 6u);
        EXPECT_TRUE(has(got, S, 5, 0, 2.75, 0, 5));
        EXPECT_TRUE(has(got, S, 0.25, 0, -5, 0, 5));
        EXPECT_TRUE(has(got, S, -5, 0, -4.5, 0.1, 6));
        /* suppressions: 8 + 16 take the line and the arrows */
        got = draw_radial(S, DIM_DIAMETER, DSF_ARROWS | DSF_NO_DIM1 | DSF_NO_DIM2, 0, 5, 0, 360, 2.5, 0);
        EXPECT_EQ(count(got, ENT_LINE), 0u);
    }
}
