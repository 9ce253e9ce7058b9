// Construction of radius and diameter dimensions: the fit test, the text
// inside and beyond the curve, the radius moved onto the arc, the reading
// direction; every row in a random plane at three sizes.
#include <cmath>

#include "env.h"

namespace {

// Lengths and points are in units of S and lie in the row's own plane, with x along ax[0]. The
// test multiplies them by S and maps them into space.
struct radial_row {
    const char *what;
    uint16_t kind;
    uint32_t sflags, rflags;
    uint16_t t;
    // When the angles leave out the text's side, the line meets the curve on the opposite side: 90
    // to 270 with the text at x = 3 expects (-1, 0), while -90 to 90 expects (1, 0).
    double R, a0, a1;           /* the arc: radius, start and end angle in degrees */
    // The text centre ends half a text width, 1, away from this point. For R = 5, x = 3.8 gives
    // 2.8 and x = 1 gives 2, but x = 3 stops at the middle, 2.5, and x = 4.5 stops at 3.25.
    // Outside a circle of R = 1, x = 3 gives 4.
    double Q[2];
    // P1 is compared with point slot 1 of the result and P5 with slot 5, where the line meets the
    // curve. In the offset text row P5 is R times dir: 5 * 0.9428 = 4.714.
    double P1[2], P5[2], dir[2];
    // Result bits expected on top of rflags. The automatic row outside has 3 here and 8 in rflags,
    // so the record must hold 11.
    uint32_t flags;
};

/* Arcs about (0, 0); text "XX" 2 by 1 (row_style, S = 1). */
const radial_row radial_rows[] = {
    {"fits, text on the middle", 3, 0, 0, 0, 5, 0, 360, {3, 0}, {2.5, 0}, {5, 0}, {1, 0}, 16},
    {"fits, towards the curve", 3, 0, 0, 0, 5, 0, 360, {3.8, 0}, {2.8, 0}, {5, 0}, {1, 0}, 0},
    {"fits, limited at the curve", 3, 0, 0, 0, 5, 0, 360, {4.5, 0}, {3.25, 0}, {5, 0}, {1, 0}, 16},
    {"fits, towards the centre", 3, 0, 0, 0, 5, 0, 360, {1, 0}, {2, 0}, {5, 0}, {1, 0}, 0},
    {"placed on the curve counts as inside", 3, 0, 0, 0, 5, 0, 360, {0, 5}, {0, 3.25}, {0, 5}, {0, 1}, 16},
    {"left of the centre reads left to right", 3, 0, 0, 0, 5, 0, 360, {-3, 0}, {-2.5, 0}, {-5, 0}, {1, 0}, 16},
    {"too small: outside", 3, 0, 0, 0, 1, 0, 360, {3, 0}, {4, 0}, {1, 0}, {1, 0}, 3},
    {"outside, near: at its default place", 3, 0, 0, 0, 1, 0, 360, {2, 0}, {3.25, 0}, {1, 0}, {1, 0}, 19},
    {"outside where the arc does not run", 3, 0, 0, 0, 1, 90, 270, {3, 0}, {4, 0}, {-1, 0}, {1, 0}, 1},
    {"outside where the arc runs", 3, 0, 0, 0, 1, -90, 90, {3, 0}, {4, 0}, {1, 0}, {1, 0}, 3},
    {"forced outside", 3, 1, 0, 0, 5, 0, 360, {3, 0}, {7.25, 0}, {5, 0}, {1, 0}, 19},
    {"diameter too small", 4, 0, 0, 0, 1, 0, 360, {3, 0}, {4, 0}, {1, 0}, {1, 0}, 3},
    {"diameter, text on the centre", 4, 0, 0, 0, 5, 0, 360, {0.5, 0}, {0, 0}, {5, 0}, {1, 0}, 16},
    {"diameter, off the centre", 4, 0, 0, 0, 5, 0, 360, {2.5, 0}, {1.5, 0}, {5, 0}, {1, 0}, 0},
    {"automatic, inside", 3, 0, 8, 0, 5, 0, 360, {4.9, 0}, {2.5, 0}, {5, 0}, {1, 0}, 0},
    {"automatic, outside", 3, 0, 8, 0, 1, 0, 360, {0.5, 0}, {3.25, 0}, {1, 0}, {1, 0}, 3},
    {"offset text turns the line", 3, 0, 0, 1, 5, 0, 360, {3, 0}, {2.690355937288492, 0.1094757082487301},
     {4.714045207910317, -1.6666666666666665}, {0.9428090415820634, -1 / 3.0}, 16},
    {"horizontal, automatic inside", 3, 4, 8, 0, 5, 0, 360, {4, 3}, {2, 1.5}, {4, 3}, {1, 0}, 0},
    {"horizontal, inside, to the middle", 3, 4, 0, 0, 5, 0, 360, {3, 0}, {2.5, 0}, {5, 0}, {1, 0}, 16},
    {"horizontal, beyond, placed", 3, 4, 0, 0, 1, 0, 360, {3, 0}, {4, 0}, {1, 0}, {1, 0}, 3},
    {"horizontal, beyond, at the shoulder", 3, 4, 0, 0, 1, 0, 360, {2, 0}, {3.75, 0}, {1, 0}, {1, 0}, 19},
    {"horizontal, beyond, straight above", 3, 4, 0, 0, 1, 0, 360, {0, 3}, {1.6245480339466576, 3.2490960678933143},
     {-0.03858259457960469, 0.999255414493965}, {1, 0}, 19},
};

// Angles of 0 and 360 give the same point but for rounding, so a full circle is stored as an arc
// whose two ends meet.
vec3 on_circle(double R, double deg) { return {R * std::cos(deg * M_PI / 180), R * std::sin(deg * M_PI / 180), 0}; }

} // namespace

// Gives these tests a suite name of their own while they share the set-up of Dim.
class DimRadial : public Dim {};

TEST_F(DimRadial, RowsInRandomPlanes)
{
    // A fixed seed repeats the same planes on the next run, so a failing row can be reproduced.
    std::mt19937 rng(143);
    std::uniform_real_distribution<double> u(-1, 1);
    // The sizes lie six decades apart, so a fixed tolerance inside the construction that suits one
    // of them would show up at another.
    for (double S : {1e-3, 1.0, 1e3}) {
        for (const radial_row &r : radial_rows) {
            SCOPED_TRACE(testing::Message() << r.what << " at " << S);
            fresh_design();
            ASSERT_EQ(dim_style_append(row_style(S, r.sflags, r.t).data()), 0);
            vec3 ax[3];
            random_frame(rng, ax);
            vec3 T{u(rng) * 100 * S, u(rng) * 100 * S, u(rng) * 100 * S};
            std::vector<uint8_t> body = dim_body(r.kind);
            body.insert(body.end(), {'X', 'X', 0, 0});
            put(body, DIM_FLAGS, r.rflags);
            put(body, DIM_DIR, ax[0]);
            put(body, DIM_NORMAL, ax[2]);
            vec3 s = on_circle(r.R, r.a0), e = on_circle(r.R, r.a1);
            // Point slots are 24 bytes apart, three doubles each. Slot 6 takes the centre, 3 and 4
            // the arc's ends, 1 the text point. Slot 0 takes the normal, a direction, so T is not
            // added to it.
            put(body, DIM_POINTS + 24 * 6, map(ax, T, 0, 0, 0));
            put(body, DIM_POINTS + 24 * 3, map(ax, T, s.x * S, s.y * S, 0));
            put(body, DIM_POINTS + 24 * 4, map(ax, T, e.x * S, e.y * S, 0));
            put(body, DIM_POINTS + 24 * 0, ax[2]);
            put(body, DIM_POINTS + 24 * 1, map(ax, T, r.Q[0] * S, r.Q[1] * S, S));    /* off the plane */
            // The copy proves that the construction writes to out alone and leaves its input as it
            // was.
            std::vector<uint8_t> before = body;
            uint8_t out[DIM_BODY];
            dim_construct(nullptr, "XX", body.data(), out);
            EXPECT_EQ(body, before);
            // T reaches 100 * S on each axis, so rounding grows with that distance and the
            // tolerance is taken relative to it.
            double tol = 1e-9 * 100 * S;
            auto near = [&](uint32_t at, const vec3 &want, double t) {
                vec3 got = get<vec3>(out + at);
                EXPECT_NEAR(got.x, want.x, t) << at;
                EXPECT_NEAR(got.y, want.y, t) << at;
                EXPECT_NEAR(got.z, want.z, t) << at;
            };
            EXPECT_NEAR(get<double>(out + DIM_VALUE), (r.kind == DIM_DIAMETER ? 2 : 1) * r.R * S, tol);
            // The text point went in S above the plane and must come back in it, with a height of
            // 0.
            near(DIM_POINTS + 24 * 1, map(ax, T, r.P1[0] * S, r.P1[1] * S, 0), tol);
            near(DIM_POINTS + 24 * 5, map(ax, T, r.P5[0] * S, r.P5[1] * S, 0), tol);
            // A direction is mapped with a zero origin, and its tolerance does not scale with S
            // because its length is 1 at all three sizes.
            near(DIM_DIR, map(ax, {0, 0, 0}, r.dir[0], r.dir[1], 0), 1e-9);
            near(DIM_NORMAL, ax[2], 1e-9);
            near(DIM_POINTS + 24 * 2, ax[0], 1e-9);       /* the frame's X axis */
            EXPECT_EQ(get<uint32_t>(out + DIM_FLAGS), r.flags | r.rflags);
        }
    }
}

TEST_F(DimRadial, FitsByTheTextBoxAndTheArrowRoom)
{
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(S);
        fresh_design();
        std::vector<uint8_t> s = row_style(S, 0, 0);
        const vec3 C{0, 0, 0}, N{0, 0, 1};
        // The text runs along the line. Radius 5 with width 4.2 ends at 2.5 + 2.1 + 0.25 = 4.85
        // and leaves 0.15 for the arrow, which is too little; width 3 leaves 0.75. Diameter rows
        // start from the centre: 1.8 - 1.25 leaves 0.55 and fits, 1.4 - 1.25 leaves 0.15 and does
        // not.
        struct {
            int kind;
            double r, w, h;
            int outside;
        } cases[] = {
            {DIM_RADIUS, 5, 2, 1, 0},
            {DIM_RADIUS, 1, 2, 1, 1},       /* a box corner beyond the curve */
            {DIM_RADIUS, 5, 4.2, 0.2, 1},   /* fits, but too little room for the arrow */
            {DIM_RADIUS, 5, 3.0, 0.2, 0},
            {DIM_DIAMETER, 1.8, 2, 1, 0},
            {DIM_DIAMETER, 1.4, 2, 1, 1},
        };
        for (const auto &c : cases) {
            vec3 u{0, 1, 0}, ends[4];
            int out = 0;
            dim_radial_fits(s.data(), &u, C, N, c.r * S, c.kind, c.w * S, c.h * S, ends, &out);
            EXPECT_EQ(out, c.outside) << c.kind << " r " << c.r << " w " << c.w;
            if (out)
                continue;
            // u goes in as a unit direction and comes back as the vector to the curve, so it has
            // to be set afresh for each case.
            EXPECT_NEAR(u.y, c.r * S, 1e-12 * S);
            EXPECT_NEAR(ends[0].y, c.r * S, 1e-12 * S);
            EXPECT_NEAR(ends[2].y, c.kind == DIM_RADIUS ? 0 : -c.r * S, 1e-12 * S);
            /* the line leaves the box grown by the gap */
            double mid = c.kind == DIM_RADIUS ? c.r / 2 : 0;
            EXPECT_NEAR(ends[1].y, (mid + c.w / 2 + 0.25) * S, 1e-9 * S);
            EXPECT_NEAR(ends[3].y, (mid - c.w / 2 - 0.25) * S, 1e-9 * S);
        }
        // The style flag overrules the fit: a text of 1 by 1 has ample room in a radius of 100 and
        // still goes outside.
        put<uint32_t>(s, DS_FLAGS, DSF_OUTSIDE);
        vec3 u{1, 0, 0}, ends[4];
        int out = 0;
        dim_radial_fits(s.data(), &u, C, N, 100 * S, DIM_RADIUS, S, S, ends, &out);
        EXPECT_EQ(out, 1);
    }
}

TEST_F(DimRadial, ValueIsTheRadiusWhereverPlaced)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double S : {1e-3, 1.0, 1e3}) {
        fresh_design();
        ASSERT_EQ(dim_style_append(row_style(S, 0, 0).data()), 0);
        for (int i = 0; i < 200; i++) {
            vec3 ax[3];
            random_frame(rng, ax);
            // The product of two draws favours small radii between 0.1 and 10.1, so the loop meets
            // both texts that fit and texts that do not.
            double R = (0.1 + std::fabs(u(rng) * u(rng)) * 10) * S;
            uint16_t kind = i & 1 ? DIM_DIAMETER : DIM_RADIUS;
            std::vector<uint8_t> body = dim_body(kind);
            body.insert(body.end(), {'X', 'X', 0, 0});
            put<uint32_t>(body, DIM_FLAGS, i % 3 == 0 ? (uint32_t)DIM_AUTO_TEXT : 0u);
            put(body, DIM_DIR, ax[0]);
            put(body, DIM_NORMAL, ax[2]);
            put(body, DIM_POINTS + 24 * 3, map(ax, {}, R, 0, 0));
            put(body, DIM_POINTS + 24 * 4, map(ax, {}, 0, R, 0));
            put(body, DIM_POINTS + 24 * 0, ax[2]);
            put(body, DIM_POINTS + 24 * 1, map(ax, {}, u(rng) * 20 * S, u(rng) * 20 * S, u(rng) * S));
            uint8_t out[DIM_BODY];
            dim_construct(nullptr, "XX", body.data(), out);
            double v = get<double>(out + DIM_VALUE);
            ASSERT_NEAR(v, (kind == DIM_DIAMETER ? 2 : 1) * R, 1e-12 * R);
            /* the line meets the curve */
            vec3 p5 = get<vec3>(out + DIM_POINTS + 24 * 5);
            // The arc is centred on the origin, so the length of this point is its distance from
            // the centre.
            ASSERT_NEAR(v3_len(&p5), R, 1e-9 * R) << i;
            vec3 p1 = get<vec3>(out + DIM_POINTS + 24 * 1);
            ASSERT_TRUE(std::isfinite(p1.x) && std::isfinite(p1.y) && std::isfinite(p1.z));
        }
    }
}
