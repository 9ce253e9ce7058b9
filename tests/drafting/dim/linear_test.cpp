// Construction of horizontal and vertical dimensions: every row of the
// placement rules, automatic placement, in random planes at three sizes.
#include <random>

#include "env.h"

namespace {

// One placement case in plane coordinates, as multiples of S. A and B are the measured points
// (record points 5 and 6) and Q is the requested text position (point 1). After construction, P1
// is expected in point 1 and P0 in point 0. Kind 1 measures along x and kind 0 along y. The flags
// column leaves out the stored record flags, which the test ORs in before comparing.
struct row {
    const char *what;
    uint16_t kind;
    uint32_t sflags, rflags;    /* style flags, stored record flags */
    uint16_t t;
    double A[2], B[2], Q[2];
    double P1[2], P0[2];        /* expected, in units of S */
    uint32_t flags;             /* expected construction flags 1, 2, 16 */
};

// The limits follow from the sizes in row_style. Text is 2 wide, so with Q at x = 8 its centre
// lands at 7, one half-width nearer the middle. At 9.8 it stops at 8.25 = 10 - 1 - 0.25 - 0.5:
// half the text, the gap and the arrow. Just outside, at 10.5, it goes to 12.25 = 10 + 1 + 0.25 +
// 1, the last 1 being the outside line. At 14 the text lies beyond Q, at 15. P0 keeps B's
// coordinate along the measured axis, even when B lies left of A.
const row rows[] = {
    /* horizontal, text in the line (k = g) */
    {"h centred", 1, 0, 0, 0, {0, 0}, {10, 0}, {5.5, 3}, {5, 3}, {10, 3}, 16},
    {"h right of the text", 1, 0, 0, 0, {0, 0}, {10, 0}, {8, 3}, {7, 3}, {10, 3}, 0},
    {"h right, limited", 1, 0, 0, 0, {0, 0}, {10, 0}, {9.8, 3}, {8.25, 3}, {10, 3}, 16},
    {"h left of the text, below", 1, 0, 0, 0, {0, 0}, {10, 0}, {3, -2}, {4, -2}, {10, -2}, 0},
    {"h left, limited", 1, 0, 0, 0, {0, 0}, {10, 0}, {0.2, -2}, {1.75, -2}, {10, -2}, 16},
    {"h left of both, near", 1, 0, 0, 0, {0, 0}, {10, 0}, {-0.5, 3}, {-2.25, 3}, {10, 3}, 19},
    {"h left of both, far", 1, 0, 0, 0, {0, 0}, {10, 0}, {-3, 3}, {-4, 3}, {10, 3}, 3},
    {"h right of both, near", 1, 0, 0, 0, {0, 0}, {10, 0}, {10.5, 3}, {12.25, 3}, {10, 3}, 19},
    {"h right of both, far", 1, 0, 0, 0, {0, 0}, {10, 0}, {14, 3}, {15, 3}, {10, 3}, 3},
    {"h forced out, after M", 1, 1, 0, 0, {0, 0}, {10, 0}, {6, 3}, {12.25, 3}, {10, 3}, 19},
    {"h forced out, before M", 1, 1, 0, 0, {0, 0}, {10, 0}, {4, 3}, {-2.25, 3}, {10, 3}, 19},
    {"h points given right to left", 1, 0, 0, 0, {10, 0}, {0, 0}, {8, 3}, {7, 3}, {0, 3}, 0},
    {"h offset text, line below", 1, 0, 0, 1, {0, 0}, {10, 0}, {8, 3}, {7, 3}, {10, 2}, 0},
    {"h offset, limit without the gap", 1, 0, 0, 1, {0, 0}, {10, 0}, {9.8, 3}, {8.5, 3}, {10, 2}, 16},
    {"h beside, above", 1, 0, 0, 2, {0, 0}, {10, 0}, {8, 3}, {7, 3}, {10, 2}, 0},
    {"h beside, below", 1, 0, 0, 2, {0, 0}, {10, 0}, {8, -3}, {7, -3}, {10, -2}, 0},
    /* vertical, text along the line */
    {"v centred", 0, 0, 0, 0, {0, 0}, {0, 10}, {3, 5.5}, {3, 5}, {3, 10}, 16},
    {"v above the text", 0, 0, 0, 0, {0, 0}, {0, 10}, {3, 8}, {3, 7}, {3, 10}, 0},
    {"v above, limited", 0, 0, 0, 0, {0, 0}, {0, 10}, {3, 9.8}, {3, 8.25}, {3, 10}, 16},
    {"v below the text", 0, 0, 0, 0, {0, 0}, {0, 10}, {3, 2}, {3, 3}, {3, 10}, 0},
    {"v below both, near", 0, 0, 0, 0, {0, 0}, {0, 10}, {3, -0.5}, {3, -2.25}, {3, 10}, 19},
    {"v below both, far", 0, 0, 0, 0, {0, 0}, {0, 10}, {3, -3}, {3, -4}, {3, 10}, 3},
    {"v above both, near", 0, 0, 0, 0, {0, 0}, {0, 10}, {3, 10.5}, {3, 12.25}, {3, 10}, 19},
    {"v above both, far", 0, 0, 0, 0, {0, 0}, {0, 10}, {3, 14}, {3, 15}, {3, 10}, 3},
    {"v forced out, after M", 0, 1, 0, 0, {0, 0}, {0, 10}, {3, 6}, {3, 12.25}, {3, 10}, 19},
    {"v forced out, before M", 0, 1, 0, 0, {0, 0}, {0, 10}, {3, 4}, {3, -2.25}, {3, 10}, 19},
    /* vertical, horizontal text: f = S, n = 2 S */
    {"vh below, in the line", 0, 4, 0, 0, {0, 0}, {0, 10}, {3, -0.4}, {3, -1}, {1.25, 10}, 19},
    {"vh below, offset", 0, 4, 0, 1, {0, 0}, {0, 10}, {3, -0.4}, {3, -0.9}, {2, 10}, 3},
    {"vh below, beside, near", 0, 4, 0, 2, {0, 0}, {0, 10}, {3, -1}, {3, -2}, {2, 10}, 19},
    {"vh above, offset", 0, 4, 0, 1, {0, 0}, {0, 10}, {3, 10.2}, {3, 12}, {2, 10}, 19},
    {"vh above, in the line", 0, 4, 0, 0, {0, 0}, {0, 10}, {3, 10.2}, {3, 11}, {1.25, 10}, 19},
    {"vh inside, offset", 0, 4, 0, 1, {0, 0}, {0, 10}, {3, 8}, {3, 7.5}, {4.5, 10}, 0},
    {"vh inside, beside", 0, 4, 0, 2, {0, 0}, {0, 10}, {3, 8}, {3, 7.5}, {1.5, 10}, 0},
    {"vh forced out, inside", 0, 5, 0, 0, {0, 0}, {0, 10}, {3, 6}, {3, 11}, {1.25, 10}, 19},
    /* automatic placement */
    {"auto, room: centred", 1, 0, 8, 0, {0, 0}, {10, 0}, {8, 3}, {5, 3}, {10, 3}, 0},
    {"auto h, no room, after", 1, 0, 8, 0, {0, 0}, {2, 0}, {3, 3}, {4.25, 3}, {2, 3}, 3},
    {"auto h, no room, before", 1, 0, 8, 0, {0, 0}, {2, 0}, {-1, 3}, {-2.25, 3}, {2, 3}, 3},
    {"auto v along", 0, 0, 8, 0, {0, 0}, {0, 2}, {3, 3}, {3, 4.25}, {3, 2}, 3},
    {"auto vh offset", 0, 4, 8, 1, {0, 0}, {0, 2}, {3, 3}, {3, 4}, {3, 2}, 3},
    {"auto vh beside, before", 0, 4, 8, 2, {0, 0}, {0, 2}, {3, -3}, {3, -2}, {3, 2}, 3},
    {"auto v level with M counts as after", 0, 0, 8, 0, {0, 0}, {0, 2}, {3, 1}, {3, 4.25}, {3, 2}, 3},
    /* coincident heights: v = 0, outside by the rule */
    {"v of a horizontal span", 0, 0, 0, 0, {0, 0}, {5, 0}, {3, 6}, {3, 7}, {3, 0}, 3},
};

} // namespace

// The base fixture runs fresh_design before each test, so styles appended by one test must not
// reach the next. The missing-style test depends on starting with none.
class DimLinear : public Dim {};

// Runs each row at three sizes, so an absolute tolerance inside the construction would show up at
// one end of the range. The seed is fixed, which makes a failing row repeatable with the same
// standard library. The trace names the row and size.
TEST_F(DimLinear, PlacementRowsInRandomPlanes)
{
    std::mt19937 rng(141);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double S : {1e-3, 1.0, 1e3}) {
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << r.what << " at " << S);
            row_frame f;
            std::vector<uint8_t> body = row_body(rng, S, r.sflags, r.t, r.kind, r.rflags, &f);
            vec3 *ax = f.ax, &T = f.T;
            double z = u(rng) * S;
            // The row is picked by the word "level" in its name, so renaming it would put the tie
            // back into a random plane. Q is at y = 1, exactly midway between 0 and 2, where
            // rounding could choose either side.
            if (std::strstr(r.what, "level")) {
                /* an exact tie does not survive a rotation */
                ax[0] = {1, 0, 0}, ax[1] = {0, 1, 0}, ax[2] = {0, 0, 1};
                T = {0, 0, 0};
                // The body was built for the random frame, so its direction and normal must be
                // replaced together with the axes.
                put(body, DIM_DIR, ax[0]);
                put(body, DIM_NORMAL, ax[2]);
            }
            // The three input points lie at depths z, z + 2 S and z - S, while both results are
            // expected at z. This checks that construction drops B and Q into the plane through A.
            put(body, DIM_POINTS + 24 * 5, map(ax, T, r.A[0] * S, r.A[1] * S, z));
            put(body, DIM_POINTS + 24 * 6, map(ax, T, r.B[0] * S, r.B[1] * S, z + 2 * S));    /* its own depth */
            put(body, DIM_POINTS + 24 * 1, map(ax, T, r.Q[0] * S, r.Q[1] * S, z - S));
            std::vector<uint8_t> before = body;
            uint8_t out[DIM_BODY];
            dim_construct(nullptr, "XX", body.data(), out);
            EXPECT_EQ(body, before);        /* the stored record is only read */
            // The tolerance grows with S: about 1e-10 at S = 0.001 and 1e-4 at S = 1000. The
            // direction and normal, though unit vectors, are compared with it too.
            double tol = 1e-9 * (S + 100 * S);
            auto near = [&](uint32_t at, const vec3 &want) {
                vec3 got = get<vec3>(out + at);
                EXPECT_NEAR(got.x, want.x, tol) << at;
                EXPECT_NEAR(got.y, want.y, tol) << at;
                EXPECT_NEAR(got.z, want.z, tol) << at;
            };
            // The expected value uses only the measured axis and drops the sign, so points given
            // right to left still measure 10.
            double v = r.kind == 1 ? std::fabs(r.A[0] - r.B[0]) : std::fabs(r.A[1] - r.B[1]);
            EXPECT_NEAR(get<double>(out + DIM_VALUE), v * S, tol);
            near(DIM_POINTS + 24 * 1, map(ax, T, r.P1[0] * S, r.P1[1] * S, z));
            near(DIM_POINTS + 24 * 0, map(ax, T, r.P0[0] * S, r.P0[1] * S, z));
            // The stored flags must survive next to the computed ones: an automatic row with 3
            // expected and 8 stored gives 11.
            EXPECT_EQ(get<uint32_t>(out + DIM_FLAGS), r.flags | r.rflags);
            // The direction follows the text rather than the measured axis: a vertical dimension
            // with horizontal text still expects the x axis.
            bool along_y = r.kind == 0 && !(r.sflags & DSF_TEXT_HORIZ);
            near(DIM_DIR, along_y ? ax[1] : ax[0]);
            near(DIM_NORMAL, ax[2]);
        }
    }
}

// A style is appended first, so a missing one cannot be the reason nothing is built. The four
// appended bytes complete the 284-byte record that dim_body announces. Filling the output with
// 0x5A reveals a write to the buffer, including one that stores zeros.
TEST_F(DimLinear, KindsNotBuiltLeaveTheOutput)
{
    ASSERT_EQ(dim_style_append(row_style(1, 0, 0).data()), 0);
    for (uint16_t kind : {7, 8, 200}) {
        std::vector<uint8_t> body = dim_body(kind);
        body.insert(body.end(), {'<', '>', 0, 0});
        uint8_t out[DIM_BODY];
        std::memset(out, 0x5A, sizeof out);
        dim_construct(nullptr, "<>", body.data(), out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + DIM_BODY), std::vector<uint8_t>(DIM_BODY, 0x5A)) << kind;
    }
}

// Follows the fallback in order. With no styles the lookup returns -1 yet still supplies a
// positive height. With only style 3 present, a body asking for 42 still gets -1, but receives
// style 3's contents. Once the body asks for 3, the result is 0. A -1 therefore does not mean that
// the style buffer is unusable.
TEST_F(DimLinear, MissingStyleDrawsWithTheFirstOrABuiltIn)
{
    std::vector<uint8_t> body = dim_body(DIM_HORIZONTAL);
    put<uint16_t>(body, DIM_STYLE_NO, 42);
    uint8_t s[DIM_STYLE_SIZE];
    EXPECT_EQ(dim_style_effective(body.data(), nullptr, s), -1);
    EXPECT_GT(get<double>(s + DS_HEIGHT), 0);
    std::vector<uint8_t> first = row_style(1, 0, 0);
    put<int16_t>(first, DS_NUMBER, 3);
    ASSERT_EQ(dim_style_append(first.data()), 0);
    EXPECT_EQ(dim_style_effective(body.data(), nullptr, s), -1);
    EXPECT_EQ(get<int16_t>(s + DS_NUMBER), 3);
    put<uint16_t>(body, DIM_STYLE_NO, 3);
    EXPECT_EQ(dim_style_effective(body.data(), nullptr, s), 0);
}

// Moves the text from left of the span 1 to 7.5, across it and past its right end. The result
// stays 7.5 - 1 = 6.5, and the differing y values do not count. These numbers are exact in binary,
// so equality needs no tolerance.
TEST_F(DimLinear, ValueIgnoresWherePlacementLies)
{
    ASSERT_EQ(dim_style_append(row_style(1, 0, 0).data()), 0);
    std::vector<uint8_t> body = dim_body(DIM_HORIZONTAL);
    put(body, DIM_POINTS + 24 * 5, vec3{1, 2, 0});
    put(body, DIM_POINTS + 24 * 6, vec3{7.5, -4, 0});
    for (double x = -20; x <= 20; x += 0.37) {
        put(body, DIM_POINTS + 24 * 1, vec3{x, 9, 0});
        uint8_t out[DIM_BODY];
        dim_construct(nullptr, "XX", body.data(), out);
        EXPECT_EQ(get<double>(out + DIM_VALUE), 6.5);
    }
}

TEST_F(DimLinear, AlignedInRandomPlanes)
{
    // P3 is the middle of the dimension line, checked in point 3. In the slanted case Q lies 8
    // along the line from A to B and 3 off it. The text centre moves back to 7 along, P0 sits at
    // 10 and P3 at 5, all still 3 off. Horizontal text on the same slope needs less room along it:
    // from 3 along, the centre moves to 3.625, where 0.625 is the half height 0.5 divided by 0.8.
    // Right to left keeps direction (1, 0), sets 32 and puts P0 at A's end.
    struct {
        const char *what;
        uint32_t rflags;
        uint16_t t;
        double A[2], B[2], Q[2];
        double P1[2], P0[2], P3[2], v, dir[2];
        uint32_t flags;
        uint32_t sflags = 0;
    } cases[] = {
        {"slanted, right of the text", 0, 0, {0, 0}, {6, 8}, {2.4, 8.2}, {1.8, 7.4}, {3.6, 9.8}, {0.6, 5.8}, 10,
         {0.6, 0.8}, 0},
        {"right to left", 0, 0, {10, 0}, {0, 0}, {8, 3}, {7, 3}, {10, 3}, {5, 3}, 10, {1, 0}, 32},
        {"below the points' line", 0, 0, {0, 0}, {10, 0}, {5.5, -0.5}, {5, -0.5}, {10, -0.5}, {5, -0.5}, 10, {1, 0},
         64 | 16},
        {"offset text below the line", 0, 1, {0, 0}, {10, 0}, {8, 3}, {7, 3}, {10, 2}, {5, 2}, 10, {1, 0}, 0},
        {"outside, beyond B", 0, 0, {0, 0}, {10, 0}, {10.5, 3}, {12.25, 3}, {10, 3}, {5, 3}, 10, {1, 0}, 19},
        {"auto, no room", 8, 0, {0, 0}, {2, 0}, {3, 3}, {4.25, 3}, {2, 3}, {1, 3}, 2, {1, 0}, 3},
        {"coincident: a leader", 0, 0, {1, 1}, {1, 1}, {4, 5}, {4, 5}, {0, 0}, {3.25, 4}, 0, {0.6, 0.8}, 0},
        /* horizontal text fitted against slanted extension lines */
        {"horizontal, auto, on the middle", 8, 0, {0, 0}, {6, 8}, {0.2, 3.6}, {1.4, 5.2}, {4.4, 9.2}, {1.4, 5.2}, 10,
         {1, 0}, 0, DSF_TEXT_HORIZ},
        {"horizontal, between", 0, 0, {0, 0}, {6, 8}, {0.2, 3.6}, {0.575, 4.1}, {4.4, 9.2}, {1.4, 5.2}, 10, {1, 0},
         0, DSF_TEXT_HORIZ},
        {"horizontal, kept off the extension line", 0, 0, {0, 0}, {6, 8}, {-1.3, 1.6}, {-0.7375, 2.35}, {4.4, 9.2},
         {1.4, 5.2}, 10, {1, 0}, 16, DSF_TEXT_HORIZ},
        {"horizontal, auto, no room", 8, 0, {0, 0}, {2, 0}, {3, 3}, {4.75, 3}, {2, 3}, {1, 3}, 2, {1, 0}, 3,
         DSF_TEXT_HORIZ},
        {"horizontal, beyond B", 0, 0, {0, 0}, {10, 0}, {14, 3}, {15, 3}, {10, 3}, {5, 3}, 10, {1, 0}, 3,
         DSF_TEXT_HORIZ},
        {"horizontal, beyond B, at the shoulder", 0, 0, {0, 0}, {10, 0}, {11, 3}, {12.75, 3}, {10, 3}, {5, 3}, 10,
         {1, 0}, 19, DSF_TEXT_HORIZ},
    };
    std::mt19937 rng(142);
    for (double S : {1e-3, 1.0, 1e3}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << S);
            row_frame f;
            std::vector<uint8_t> body = row_body(rng, S, c.sflags, c.t, DIM_ALIGNED, c.rflags, &f);
            const vec3 *ax = f.ax, &T = f.T;
            // A lies at depth 0 and Q at -S, with results expected at depth 0. B is raised by S
            // except in the coincident case, where a different depth would separate the points.
            put(body, DIM_POINTS + 24 * 5, map(ax, T, c.A[0] * S, c.A[1] * S, 0));
            /* coincident points stay exactly coincident */
            put(body, DIM_POINTS + 24 * 6, map(ax, T, c.B[0] * S, c.B[1] * S, c.v > 0 ? S : 0));
            put(body, DIM_POINTS + 24 * 1, map(ax, T, c.Q[0] * S, c.Q[1] * S, -S));
            std::vector<uint8_t> before = body;
            uint8_t out[DIM_BODY];
            dim_construct(nullptr, "XX", body.data(), out);
            EXPECT_EQ(body, before);
            double tol = 1e-9 * 100 * S;
            auto near = [&](uint32_t at, const vec3 &want) {
                vec3 got = get<vec3>(out + at);
                EXPECT_NEAR(got.x, want.x, tol) << at;
                EXPECT_NEAR(got.y, want.y, tol) << at;
                EXPECT_NEAR(got.z, want.z, tol) << at;
            };
            EXPECT_NEAR(get<double>(out + DIM_VALUE), c.v * S, tol);
            near(DIM_POINTS + 24 * 1, map(ax, T, c.P1[0] * S, c.P1[1] * S, 0));
            // The coincident case has no measured line, so its zero P0 only fills the column and
            // is not compared. P3 still is: from Q = (4, 5) it lies 1.25 back along (0.6, 0.8), at
            // (3.25, 4).
            if (c.v > 0)
                near(DIM_POINTS + 24 * 0, map(ax, T, c.P0[0] * S, c.P0[1] * S, 0));
            near(DIM_POINTS + 24 * 3, map(ax, T, c.P3[0] * S, c.P3[1] * S, 0));
            // A zero origin leaves the frame's translation out, so the expected direction is only
            // rotated.
            vec3 dir = map(ax, {0, 0, 0}, c.dir[0], c.dir[1], 0);
            near(DIM_DIR, dir);
            EXPECT_EQ(get<uint32_t>(out + DIM_FLAGS), c.flags | c.rflags);
        }
    }
}
