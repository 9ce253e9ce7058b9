// Where the parts of a dimension's text block go: origins of the lines
// before, at and after the value line, the tolerance texts, the value line
// against its tolerances and the outside check, in closed form at three
// sizes.
#include "env.h"
#include "framework/msg.h"

namespace {
const double SIZES[] = {1e-3, 1.0, 1e3};
}

TEST_F(Place, TextOrigins)
{
    /* offsets from the block's lower left corner along Y, in heights */
    struct {
        const char *text;
        uint16_t tol_mode;
        double before, value, after;
    } cases[] = {
        {"<>", 0, 0, 0, 0},                      /* one line: the corner */
        {"<>\nA\nB", 0, 2, 2, 1},                /* one pitch above the first after-line */
        {"X\n<>", 0, 1, 0, 0},
        {"X\nY\n<>\nZ", 0, 3, 1, 0},
        {"X\n<>", 1, 1, 0, 0},                   /* a tolerance as high as the value */
        {"X\n<>", 2, 2.2, 0, 0},                 /* two of them push the line before up */
        {"only\nbefore", 0, 1, 0, 0},            /* no marker: all lines before */
    };
    for (double S : SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << S << " " << c.text);
            std::vector<uint8_t> s = plain_style(S);
            put(s, DS_TOL_MODE, c.tol_mode);
            vec3 p1{10 * S, 20 * S, 5 * S};
            std::vector<uint8_t> b = body_at(DIM_HORIZONTAL, p1, 7 * S);
            double w = 4 * S, h = 3 * S;
            vec3 B, V, A;
            dim_text_origins(b.data(), s.data(), w, h, c.text, S, &B, &V, &A);
            vec3 C{p1.x - w / 2, p1.y - h / 2, p1.z};
            double tol = 1e-9 * S;
            EXPECT_TRUE(near(B, {C.x, C.y + c.before * S, C.z}, tol)) << B.y - C.y;
            EXPECT_TRUE(near(V, {C.x, C.y + c.value * S, C.z}, tol)) << V.y - C.y;
            EXPECT_TRUE(near(A, {C.x, C.y + c.after * S, C.z}, tol)) << A.y - C.y;
        }
}

TEST_F(Place, OriginsFollowTheReadingDirection)
{
    /* a vertical reading direction in a tilted plane: C = P1 - w/2 D - h/2 Y */
    for (double S : SIZES) {
        std::vector<uint8_t> s = plain_style(S);
        std::vector<uint8_t> b = body_at(DIM_ALIGNED, {S, 2 * S, 3 * S}, 5 * S);
        vec3 D{0, 0.6, 0.8}, N{1, 0, 0}, Y{0, -0.8, 0.6};
        put(b, DIM_DIR, D);
        put(b, DIM_NORMAL, N);
        vec3 B, V, A;
        dim_text_origins(b.data(), s.data(), 2 * S, 2 * S, "<>\nA", S, &B, &V, &A);
        vec3 C{S, 2 * S - S * (D.y + Y.y), 3 * S - S * (D.z + Y.z)};
        EXPECT_TRUE(near(A, C, 1e-9 * S));
        EXPECT_TRUE(near(V, {C.x, C.y + S * Y.y, C.z + S * Y.z}, 1e-9 * S));
    }
}

TEST_F(Place, ToleranceTexts)
{
    std::string pm = msg_get(1060);
    /* offsets above the value line's origin, in heights; value line 3 wide */
    struct {
        uint16_t mode, place;
        double size, Hv, first, second;
    } cases[] = {
        {1, 0, 0.5, 1, 0, 0},
        {1, 1, 0.5, 1, 0.25, 0},                 /* centred on the value's height */
        {1, 2, 0.5, 1, 0.5, 0},
        {2, 0, 1, 2.2, 1.1, 0},                  /* first: upper, second: lower */
        {2, 1, 1, 2.2, 1.2, 0},
        {2, 2, 1, 2.2, 1.2, 0},
        {2, 1, 0.5, 1, 0.55, -0.05},
        {2, 2, 0.5, 1, 0.5, -0.1},
    };
    for (double S : SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << S << " mode " << c.mode << " place " << c.place);
            std::vector<uint8_t> s = plain_style(S);
            put(s, DS_TOL_MODE, c.mode);
            put(s, DS_TOL_PLACE, c.place);
            put(s, DS_TOL_SIZE, c.size);
            std::vector<uint8_t> b = body_at(DIM_HORIZONTAL, {0, 0, 0}, 7 * S);
            vec3 o{S, -2 * S, 0}, pos[2];
            char t1[64], t2[64];
            ASSERT_EQ(dim_tol_layout(DIM_HORIZONTAL, s.data(), 3 * S, c.Hv * S, b.data(), o, t1, t2, sizeof t1, pos),
                      c.mode);
            double tol = 1e-9 * S;
            EXPECT_TRUE(near(pos[0], {4 * S, -2 * S + c.first * S, 0}, tol)) << pos[0].y / S + 2;
            if (c.mode == 2) {
                EXPECT_TRUE(near(pos[1], {4 * S, -2 * S + c.second * S, 0}, tol)) << pos[1].y / S + 2;
                EXPECT_STREQ(t1, "+0.10");
                EXPECT_STREQ(t2, "-0.05");
            } else {
                EXPECT_EQ(t1, pm + "0.10");
            }
        }
    /* none for mode 0 and for leaders */
    std::vector<uint8_t> s = plain_style(1);
    std::vector<uint8_t> b = body_at(DIM_LEADER, {0, 0, 0}, 0);
    vec3 pos[2];
    char t1[64], t2[64];
    EXPECT_EQ(dim_tol_layout(DIM_HORIZONTAL, s.data(), 1, 1, b.data(), {0, 0, 0}, t1, t2, sizeof t1, pos), 0);
    put(s, DS_TOL_MODE, 2);
    EXPECT_EQ(dim_tol_layout(DIM_LEADER, s.data(), 1, 1, b.data(), {0, 0, 0}, t1, t2, sizeof t1, pos), 0);
}

TEST_F(Place, ValueLineAgainstItsTolerances)
{
    struct {
        uint16_t mode, place;
        int kind;
        double Hv, up;
    } cases[] = {
        {0, 1, DIM_HORIZONTAL, 2, 0},
        {1, 0, DIM_HORIZONTAL, 2, 0},
        {1, 1, DIM_HORIZONTAL, 2, 0.5},
        {2, 2, DIM_HORIZONTAL, 2, 1},
        {2, 2, DIM_LEADER, 2, 0},
        /* tolerances lower than the value are centred on it: the value stays */
        {1, 1, DIM_HORIZONTAL, 1, 0},
        {1, 2, DIM_HORIZONTAL, 1, 0},
    };
    for (double S : SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << S << " mode " << c.mode << " place " << c.place);
            std::vector<uint8_t> s = plain_style(S);
            put(s, DS_TOL_MODE, c.mode);
            put(s, DS_TOL_PLACE, c.place);
            std::vector<uint8_t> b = body_at((uint16_t)c.kind, {0, 0, 0}, 7 * S);
            vec3 o{S, S, S}, out;
            dim_tol_value_offset(s.data(), c.kind, "12.00", b.data(), c.Hv * S, o, &out);
            EXPECT_TRUE(near(out, {S, S + c.up * S, S}, 1e-9 * S)) << out.y / S - 1;
        }
}

TEST_F(Place, OutsideCheck)
{
    /* arrows t/2 and gaps t/4 each side: 1.5 t plus the text's extent
    ** along the line, its width 2 t or, standing across, its height t */
    struct {
        uint16_t kind;
        double value, p1x;
        bool outside;
    } cases[] = {
        {DIM_HORIZONTAL, 4, 2, false}, {DIM_HORIZONTAL, 3, 1.5, true},
        {DIM_VERTICAL, 3.4, 1, true},  {DIM_HORIZONTAL, 3, 0, false},   /* across: 2.5 t */
        {DIM_HORIZONTAL, 2, 0, true},  {DIM_ALIGNED, 1, 0.5, false},    /* others untouched */
    };
    for (double S : SIZES)
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << S << " value " << c.value);
            for (uint32_t start : {0u, (uint32_t)DSF_OUTSIDE}) {
                std::vector<uint8_t> s = plain_style(S);
                put<uint32_t>(s, DS_FLAGS, DSF_ARROWS | start);
                std::vector<uint8_t> b = body_at(c.kind, {c.p1x * S, 2 * S, 0}, c.value * S);
                dim_outside_check(s.data(), b.data(), S, 2 * S);
                bool want = c.kind == DIM_ALIGNED ? start != 0 : c.outside;
                EXPECT_EQ((get<uint32_t>(s.data(), DS_FLAGS) & DSF_OUTSIDE) != 0, want);
                EXPECT_EQ(get<uint32_t>(s.data(), DS_FLAGS) & DSF_ARROWS, (uint32_t)DSF_ARROWS);
            }
        }
}
