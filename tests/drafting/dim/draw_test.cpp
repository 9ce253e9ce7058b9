// The line work of dimensions, recorded through the drawing callback.
#include <algorithm>
#include <array>
#include <cmath>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "drafting/dimangle.h"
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

/* A body stored with the text "XX" (and a leader's list) and drawn in the
** XY plane's view through cb. */
void store_and_draw(const std::vector<uint8_t> &body, const uint8_t *list, draw_cb cb)
{
    const char text[4] = {'X', 'X', 0, 0};
    int32_t h = ent_new_drafting(body.data(), text, nullptr, nullptr, list, nullptr);
    EXPECT_GE(h, 0);
    disp_rec r = *dl_rec((uint32_t)h);
    own_colour = r.colour;
    view_rec v{};
    vec3 z{0, 0, 1};
    view_from_normal(&v, &z);
    draw_rec_drafting(&v, &r, (uint32_t)h, cb);
}

std::vector<drawn> draw_body(const std::vector<uint8_t> &body)
{
    log_.clear();
    store_and_draw(body, nullptr, record);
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

namespace {

struct seg2 {
    float x0, y0, x1, y1;
    float a[3], b[3];
    int type, colour;
};
std::vector<seg2> segs_;

int record_screen(draw_seg *seg)
{
    if (seg->record->type == ENT_DRAFTING || seg->part != 0)
        return 1;
    seg2 s{seg->x0, seg->y0, seg->x1, seg->y1, {}, {}, seg->record->type, seg->record->colour};
    std::memcpy(s.a, seg->record->a, sizeof s.a);
    std::memcpy(s.b, seg->record->b, sizeof s.b);
    segs_.push_back(s);
    return 1;
}

/* An angle at the origin in the XY plane, placed at Q (size S), drawn. */
std::vector<seg2> draw_angle(double S, uint16_t kind, uint32_t flags, const vec3 &p3, const vec3 &p6, const vec3 &p4,
                             const vec3 &p2, const vec3 &q)
{
    fresh_design();
    draw_style(S, flags);
    std::vector<uint8_t> body = dim_body(kind);
    auto at = [&](const vec3 &p) { return vec3{p.x * S, p.y * S, p.z * S}; };
    put(body, DIM_POINTS + 24 * 1, at(q));
    put(body, DIM_POINTS + 24 * 2, at(p2));
    put(body, DIM_POINTS + 24 * 3, at(p3));
    put(body, DIM_POINTS + 24 * 4, at(p4));
    put(body, DIM_POINTS + 24 * 6, at(p6));
    segs_.clear();
    store_and_draw(body, nullptr, record_screen);
    return segs_;
}

/* The world XY of screen points: the view maps each axis linearly, fitted
** on the world and screen ends of the lines drawn. */
struct screen_map {
    double kx, cx, ky, cy;
};
screen_map fit_map(const std::vector<seg2> &got)
{
    double n = 0, sx[2] = {}, sxx[2] = {}, sxy[2] = {}, sy[2] = {};
    for (const seg2 &s : got) {
        if (s.type != ENT_LINE)
            continue;
        const double w[2][2] = {{s.a[0], s.a[1]}, {s.b[0], s.b[1]}}, sc[2][2] = {{s.x0, s.y0}, {s.x1, s.y1}};
        for (int e = 0; e < 2; e++, n++)
            for (int k = 0; k < 2; k++) {
                sx[k] += sc[e][k], sxx[k] += sc[e][k] * sc[e][k], sxy[k] += sc[e][k] * w[e][k], sy[k] += w[e][k];
            }
    }
    screen_map m;
    double *out[2][2] = {{&m.kx, &m.cx}, {&m.ky, &m.cy}};
    for (int k = 0; k < 2; k++) {
        *out[k][0] = (n * sxy[k] - sx[k] * sy[k]) / (n * sxx[k] - sx[k] * sx[k]);
        *out[k][1] = (sy[k] - *out[k][0] * sx[k]) / n;
    }
    return m;
}

/* The arcs drawn: the world points of each (the chords of one arc come in
** no particular order). */
std::vector<std::vector<vec3>> arc_points(const std::vector<seg2> &got)
{
    screen_map m = fit_map(got);
    std::vector<std::vector<vec3>> out;
    const float *last = nullptr;
    for (const seg2 &s : got) {
        if (s.type != ENT_ARC)
            continue;
        if (!last || std::memcmp(last, s.a, sizeof s.a) != 0)
            out.emplace_back();
        out.back().push_back({m.kx * s.x0 + m.cx, m.ky * s.y0 + m.cy, 0});
        out.back().push_back({m.kx * s.x1 + m.cx, m.ky * s.y1 + m.cy, 0});
        last = s.a;
    }
    return out;
}

/* The angles an arc's points span, in degrees (-180 to 180). */
std::pair<double, double> span(const std::vector<vec3> &a)
{
    double lo = 360, hi = -360;
    for (const vec3 &p : a) {
        double d = std::atan2(p.y, p.x) * 180 / M_PI;
        lo = std::fmin(lo, d), hi = std::fmax(hi, d);
    }
    return {lo, hi};
}

double deg_at(const vec3 &p)
{
    double a = std::atan2(p.y, p.x) * 180 / M_PI;
    return a < 0 ? a + 360 : a;
}

} // namespace

TEST_F(DimDraw, AngularArcIsTheCircleThroughTheArrowTips)
{
    const double r3 = std::sqrt(3.0);
    struct row {
        const char *what;
        uint16_t kind;
        vec3 p3, p6, p4, p2, q;
        double from_deg, to_deg;    /* the dimension arc's ends */
        size_t ext_lines;           /* sides stopping short of the arc */
    } rows[] = {
        {"arc of a quarter circle", DIM_ANGLE_ARC, {}, {5, 0, 0}, {}, {0, 5, 0}, {7.0710678, 7.0710678, 0}, 0, 90, 2},
        {"lines reaching past the arc", DIM_ANGLE_LINES, {1, 0, 0}, {20, 0, 0}, {0.5, 0.5 * r3, 0}, {10, 10 * r3, 0},
         {8.660254, 5, 0}, 0, 60, 0},
        {"lines stopping short of it", DIM_ANGLE_LINES, {1, 0, 0}, {3, 0, 0}, {0.5, 0.5 * r3, 0}, {1.5, 1.5 * r3, 0},
         {8.660254, 5, 0}, 0, 60, 2},
    };
    for (double S : {1e-3, 1.0, 1e3})
        for (const row &w : rows) {
            SCOPED_TRACE(testing::Message() << w.what << " at " << S);
            std::vector<seg2> got = draw_angle(S, w.kind, DSF_ARROWS, w.p3, w.p6, w.p4, w.p2, w.q);
            /* the arrow tips: where the barbs (colour 6) meet */
            std::vector<vec3> tips;
            for (const seg2 &s : got)
                if (s.colour == 6 && s.type == ENT_LINE)
                    tips.push_back({s.a[0], s.a[1], s.a[2]});
            ASSERT_EQ(tips.size(), 4u);
            double r = v3_len(&tips[0]);
            for (const vec3 &t : tips)
                EXPECT_NEAR(v3_len(&t), r, 1e-6 * r);
            EXPECT_NEAR(deg_at(tips[0]), w.from_deg, 1e-4);
            EXPECT_NEAR(deg_at(tips[2]), w.to_deg, 1e-4);
            /* barbs of the arrow length along the chord toward the other end */
            double chord = 2 * r * std::sin(std::asin(0.5 * S / r) / 2);
            for (const seg2 &s : got)
                if (s.colour == 6) {
                    vec3 d{s.b[0] - s.a[0], s.b[1] - s.a[1], 0};
                    EXPECT_NEAR(v3_len(&d), std::hypot(chord, 0.1 * S), 1e-2 * S);
                }
            /* the arc: on that circle about the vertex, from one tip to the
            ** other, broken around the text's direction */
            std::vector<std::vector<vec3>> arcs = arc_points(got);
            ASSERT_EQ(arcs.size(), 2u);
            for (const auto &a : arcs)
                for (const vec3 &p : a)
                    EXPECT_NEAR(v3_len(&p), r, 1e-4 * r);
            auto a0 = span(arcs[0]), a1 = span(arcs[1]);
            if (a0.first > a1.first)
                std::swap(a0, a1);
            EXPECT_NEAR(a0.first, w.from_deg, 1e-2);
            EXPECT_NEAR(a1.second, w.to_deg, 1e-2);
            double q = deg_at(w.q);
            EXPECT_LT(a0.second, q);
            EXPECT_GT(a1.first, q);
            EXPECT_GT(a0.second, w.from_deg + 1);
            /* extension lines (colour 5) from the gap at the feature to the
            ** overshoot past the arc */
            std::vector<seg2> ext;
            for (const seg2 &s : got)
                if (s.colour == 5 && s.type == ENT_LINE)
                    ext.push_back(s);
            ASSERT_EQ(ext.size(), w.ext_lines);
            for (const seg2 &s : ext) {
                vec3 b{s.b[0], s.b[1], 0};
                EXPECT_NEAR(v3_len(&b), r + 0.2 * S, 1e-5 * r);
            }
        }
}

TEST_F(DimDraw, AngularOutsideArrowsPointInFromBeyondTheEnds)
{
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(S);
        std::vector<seg2> got = draw_angle(S, DIM_ANGLE_ARC, DSF_ARROWS | DSF_OUTSIDE, {}, {5, 0, 0}, {},
                                           {0, 5, 0}, {7.0710678, 7.0710678, 0});
        size_t barbs = 0;
        for (const seg2 &s : got) {
            for (float f : {s.a[0], s.a[1], s.b[0], s.b[1]})
                ASSERT_TRUE(std::isfinite(f));
            if (s.colour != 6)
                continue;
            barbs++;
            /* the barbs run from the tip away from the sweep */
            double tip = std::atan2(s.a[1], s.a[0]) * 180 / M_PI, end = std::atan2(s.b[1], s.b[0]) * 180 / M_PI;
            EXPECT_TRUE(tip < 45 ? end < tip : end > tip) << tip << " " << end;
        }
        EXPECT_EQ(barbs, 4u);
    }
}

TEST(DimArc, ArrowBaseLiesOnTheCircle)
{
    struct row {
        double length, r, deg;  /* the base's angle from the tip */
    } rows[] = {{0.5, 10, 2.8659839825988213}, {0.05, 0.1, 30}, {0.1, 0.1, 90}, {0.2, 0.1, 90}};  /* too long: halved */
    for (double S : {1e-3, 1.0, 1e3})
        for (const row &w : rows) {
            SCOPED_TRACE(testing::Message() << w.length << " on " << w.r << " at " << S);
            vec3 c{S, 2 * S, 0}, radial{0, 3, 0}, tangent{-2, 0, 0};
            vec3 b = dim_arc_arrow_base(w.length * S, w.r * S, radial, c, tangent);
            vec3 d{b.x - c.x, b.y - c.y, 0};
            EXPECT_NEAR(v3_len(&d), w.r * S, 1e-12 * S);
            EXPECT_NEAR(std::atan2(-d.x, d.y) * 180 / M_PI, w.deg, 1e-9);
        }
}

namespace {

/* A leader of the given list points (size S) with the text "XX", its
** stored text position q. */
std::vector<drawn> draw_leader(double S, uint32_t flags, const std::vector<vec3> &pts, const vec3 &q)
{
    fresh_design();
    draw_style(S, flags);
    std::vector<uint8_t> body = dim_body(DIM_LEADER);
    put(body, DIM_POINTS + 24 * 1, vec3{q.x * S, q.y * S, 0});
    std::vector<uint8_t> list(4 + 24 * pts.size(), 0);
    put<int16_t>(list, 2, (int16_t)pts.size());
    for (size_t i = 0; i < pts.size(); i++)
        put(list, (uint32_t)(4 + 24 * i), vec3{pts[i].x * S, pts[i].y * S, 0});
    log_.clear();
    store_and_draw(body, list.data(), record);
    return log_;
}

} // namespace

TEST_F(DimDraw, LeaderLinesArrowAndShoulder)
{
    const double b = 0.5 / std::sqrt(2.0), c = 0.1 / std::sqrt(2.0);
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(S);
        /* the middle vertices in order, the attachment (point 1) last, the
        ** arrow at point 0 with its barbs along the first leg */
        std::vector<drawn> got = draw_leader(S, DSF_ARROWS, {{0, 0, 0}, {10, 5, 0}, {5, 5, 0}}, {12, 5, 0});
        ASSERT_EQ(got.size(), 4u);
        EXPECT_TRUE(has(got, S, 0, 0, 5, 5, 5));
        EXPECT_TRUE(has(got, S, 5, 5, 10, 5, 5));
        EXPECT_TRUE(has(got, S, 0, 0, b - c, b + c, 6));
        EXPECT_TRUE(has(got, S, 0, 0, b + c, b - c, 6));
        /* horizontal text: a shoulder of the outside length toward the text */
        got = draw_leader(S, DSF_ARROWS | DSF_TEXT_HORIZ, {{0, 0, 0}, {10, 5, 0}, {5, 5, 0}}, {12, 5, 0});
        ASSERT_EQ(got.size(), 5u);
        EXPECT_TRUE(has(got, S, 10, 5, 11, 5, 5));
        got = draw_leader(S, DSF_ARROWS | DSF_TEXT_HORIZ, {{20, 0, 0}, {10, 5, 0}, {15, 5, 0}}, {8, 5, 0});
        EXPECT_TRUE(has(got, S, 10, 5, 9, 5, 5));
        /* two points: a short leg still draws, its arrow no longer than it */
        got = draw_leader(S, DSF_ARROWS, {{10.4, 0, 0}, {10, 0, 0}}, {12, 0, 0});
        ASSERT_EQ(got.size(), 3u);
        EXPECT_TRUE(has(got, S, 10.4, 0, 10, 0, 5));
        EXPECT_TRUE(has(got, S, 10.4, 0, 10, 0.08, 6));
        /* two points, the tip under the horizontal text: neither line nor arrow */
        EXPECT_EQ(draw_leader(S, DSF_ARROWS | DSF_TEXT_HORIZ, {{10.5, 0, 0}, {10, 0, 0}}, {12, 0, 0}).size(), 0u);
        EXPECT_EQ(draw_leader(S, DSF_ARROWS, {{10, 0, 0}}, {12, 0, 0}).size(), 0u);
    }
}
