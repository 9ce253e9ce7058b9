// Construction of angular dimensions: the sector the placement point picks
// and its angle against the closed form, the ordering of the ends, the flip
// of the sector's normal, the text beside a too narrow sector, and the
// auxiliaries that fit the text; every case in a random plane at three
// sizes.
#include <cmath>
#include <numbers>

#include "drafting/dimangle.h"
#include "env.h"

namespace {

constexpr double PI = std::numbers::pi;

vec3 polar(double r, double deg) { return {r * std::cos(deg * PI / 180), r * std::sin(deg * PI / 180), 0}; }

/* the angle of a direction in the plane, in [0, 360) */
double deg_of(double x, double y)
{
    double a = std::atan2(y, x) * 180 / PI;
    return a < 0 ? a + 360 : a;
}

/* The sector about the vertex that holds the direction q, of the rays at
** the given angles: its width in degrees (the closed form). */
double sector_holding(const std::vector<double> &rays, double q)
{
    /* the ray just before q (clockwise) and the one just after it */
    double before = 720, after = 720;
    for (double r : rays) {
        before = std::fmin(before, std::fmod(q - r + 720, 360));
        after = std::fmin(after, std::fmod(r - q + 720, 360));
    }
    return before + after;
}

struct angle_out {
    double value;
    uint32_t flags;
    vec3 p[7], dir, normal;     /* local to the fixture's plane, vertex at the origin */
};

/* One dimension of kind in the plane ax through T, points given in the
** plane's coordinates at size S, constructed; results mapped back. */
angle_out build(uint16_t kind, const vec3 ax[3], const vec3 &T, double S, const vec3 pts[7], uint32_t rflags,
                const char *text = "XX")
{
    std::vector<uint8_t> body = dim_body(kind);
    body.insert(body.end(), {'X', 'X', 0, 0});
    put(body, DIM_FLAGS, rflags);
    put(body, DIM_DIR, ax[0]);
    put(body, DIM_NORMAL, ax[2]);
    for (int i = 0; i < 7; i++)
        put(body, DIM_POINTS + 24 * i, map(ax, T, pts[i].x * S, pts[i].y * S, pts[i].z * S));
    std::vector<uint8_t> before = body;
    uint8_t out[DIM_BODY];
    dim_construct(nullptr, text, body.data(), out);
    EXPECT_EQ(body, before);
    auto local = [&](const vec3 &p, bool point) {
        vec3 d = point ? vec3{p.x - T.x, p.y - T.y, p.z - T.z} : p;
        double k = point ? S : 1;
        return vec3{v3_dot(&d, &ax[0]) / k, v3_dot(&d, &ax[1]) / k, v3_dot(&d, &ax[2]) / k};
    };
    angle_out r;
    r.value = get<double>(out + DIM_VALUE);
    r.flags = get<uint32_t>(out + DIM_FLAGS);
    for (int i = 0; i < 7; i++)
        r.p[i] = local(get<vec3>(out + DIM_POINTS + 24 * i), true);
    r.dir = local(get<vec3>(out + DIM_DIR), false);
    r.normal = local(get<vec3>(out + DIM_NORMAL), false);
    return r;
}

bool finite(const vec3 &p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

struct angle_row {
    const char *what;
    uint16_t kind;
    uint32_t sflags, rflags;
    uint16_t t;
    /* kind 5: the lines 3-6 and 4-2; kind 6: centre 5, start 6, end 2 */
    vec3 p3, p6, p4, p2;
    double q_r, q_deg;
    double value_deg;
    uint32_t flags;     /* of 1, 2, 16, 32 */
    double side_deg;    /* text beside a side: the side's angle (or -1) */
};

/* Vertex at the origin; text "XX" 2 by 1 (row_style, S = 1). */
const angle_row angle_rows[] = {
    {"lines, the acute sector", 5, 0, 0, 0, {1, 0, 0}, {9, 0, 0}, {1, 1.7320508075688772, 0}, {4, 6.928203230275509, 0},
     10, 30, 60, 16, -1},
    {"lines, the obtuse neighbour", 5, 0, 0, 0, {1, 0, 0}, {9, 0, 0}, {1, 1.7320508075688772, 0},
     {4, 6.928203230275509, 0}, 10, 120, 120, 48, -1},
    {"lines, the vertical angle", 5, 0, 0, 0, {1, 0, 0}, {9, 0, 0}, {1, 1.7320508075688772, 0},
     {4, 6.928203230275509, 0}, 10, 210, 60, 16, -1},
    {"lines, picked ends on the vertex", 5, 0, 0, 0, {0, 0, 0}, {9, 0, 0}, {0, 0, 0}, {4, 6.928203230275509, 0}, 10,
     150, 120, 32, -1},
    {"lines given clockwise: flipped", 5, 0, 0, 0, {1, 1.7320508075688772, 0}, {4, 6.928203230275509, 0}, {1, 0, 0},
     {9, 0, 0}, 10, 30, 60, 48, -1},
    {"lines, too narrow: beside the nearer side", 5, 0, 0, 0, {1, 0, 0}, {9, 0, 0}, {1, 0.17632698070846498, 0},
     {9, 1.5869428263761849, 0}, 4, 8, 10, 19, 10},
    {"lines, forced outside", 5, 1, 0, 0, {1, 0, 0}, {9, 0, 0}, {0, 1, 0}, {0, 9, 0}, 10, 30, 90, 19, 0},
    {"arc, inside its sweep", 6, 0, 0, 0, {}, {5, 0, 0}, {}, {0, 5, 0}, 10, 45, 90, 16, -1},
    {"arc, outside its sweep: 2 pi less it", 6, 0, 0, 0, {}, {5, 0, 0}, {}, {0, 5, 0}, 10, 200, 270, 32, -1},
    {"arc, reflex sweep", 6, 0, 0, 0, {}, {5, 0, 0}, {}, {0, -5, 0}, 10, 135, 270, 16, -1},
    {"arc, half circle", 6, 0, 0, 0, {}, {5, 0, 0}, {}, {-5, 0, 0}, 10, 100, 180, 0, -1},
    {"arc, the other half", 6, 0, 0, 0, {}, {5, 0, 0}, {}, {-5, 0, 0}, 10, 260, 180, 32, -1},
    {"arc, automatic text", 6, 0, 8, 0, {}, {5, 0, 0}, {}, {0, 5, 0}, 10, 10, 90, 0, -1},
    {"arc, offset text", 6, 0, 0, 1, {}, {5, 0, 0}, {}, {0, 5, 0}, 10, 20, 90, 0, -1},
    {"lines, horizontal text", 5, 4, 0, 0, {1, 0, 0}, {9, 0, 0}, {0, 1, 0}, {0, 9, 0}, 10, 45, 90, 16, -1},
};

} // namespace

class DimAngular : public Dim {};

TEST_F(DimAngular, RowsInRandomPlanes)
{
    std::mt19937 rng(144);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double S : {1e-3, 1.0, 1e3}) {
        for (const angle_row &r : angle_rows) {
            SCOPED_TRACE(testing::Message() << r.what << " at " << S);
            fresh_design();
            ASSERT_EQ(dim_style_append(row_style(S, r.sflags, r.t).data()), 0);
            vec3 ax[3];
            random_frame(rng, ax);
            vec3 T{u(rng) * 100 * S, u(rng) * 100 * S, u(rng) * 100 * S};
            vec3 pts[7] = {};
            pts[1] = polar(r.q_r, r.q_deg);
            pts[1].z = 1;   /* off the plane: brought into it */
            pts[3] = r.p3, pts[6] = r.p6, pts[4] = r.p4, pts[2] = r.p2;
            angle_out o = build(r.kind, ax, T, S, pts, r.rflags);
            double tol = 1e-9;
            EXPECT_NEAR(o.value, r.value_deg * PI / 180, 1e-12);
            EXPECT_EQ(o.flags & (1 | 2 | 16 | 32), r.flags);
            EXPECT_EQ(o.flags & 8, r.rflags & 8);
            for (int i = 0; i < 7; i++) {
                ASSERT_TRUE(finite(o.p[i])) << i;
                EXPECT_NEAR(o.p[i].z, 0, tol) << i;
            }
            EXPECT_NEAR(o.p[5].x, 0, tol);
            EXPECT_NEAR(o.p[5].y, 0, tol);
            EXPECT_NEAR(o.normal.z, 1, 1e-12);
            /* the ends run counter-clockwise through the measured sector */
            vec3 s1 = r.kind == DIM_ANGLE_LINES ? vec3{o.p[6].x - o.p[3].x, o.p[6].y - o.p[3].y, 0} : o.p[6];
            vec3 s2 = r.kind == DIM_ANGLE_LINES ? vec3{o.p[2].x - o.p[4].x, o.p[2].y - o.p[4].y, 0} : o.p[2];
            double a1 = deg_of(s1.x, s1.y), a2 = deg_of(s2.x, s2.y);
            EXPECT_NEAR(std::fmod(a2 - a1 + 720, 360), r.value_deg, 1e-9);
            /* the dimension arc's point on the bisector */
            double bis = std::fmod(a1 + r.value_deg / 2, 360);
            EXPECT_NEAR(std::fmod(deg_of(o.p[0].x, o.p[0].y) - bis + 540, 360) - 180, 0, 1e-9);
            if (r.kind == DIM_ANGLE_ARC) {
                EXPECT_NEAR(o.p[3].x, 0, tol);
                EXPECT_NEAR(o.p[4].y, 0, tol);
            }
            /* no text reads right to left */
            EXPECT_GE(o.dir.x, -1e-12);
            EXPECT_NEAR(v3_len(&o.dir), 1, 1e-12);
            if (r.sflags & DSF_TEXT_HORIZ) {
                EXPECT_NEAR(o.dir.x, 1, 1e-12);
            }
            if (r.side_deg >= 0) {
                /* beside the nearer side: the text centre beyond the sector,
                ** reading across that side, along the arc */
                double at = deg_of(o.p[1].x, o.p[1].y);
                EXPECT_GT(std::fabs(std::fmod(at - bis + 540, 360) - 180), r.value_deg / 2);
                double rd = deg_of(o.dir.x, o.dir.y);
                EXPECT_NEAR(std::fabs(std::fmod(rd - r.side_deg + 540, 360) - 180), 90, 15);
            }
        }
    }
}

TEST_F(DimAngular, PlacedPointText)
{
    const double beta = std::asin(0.1) * 180 / PI;     /* half the text's width seen from the vertex */
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(S);
        fresh_design();
        ASSERT_EQ(dim_style_append(row_style(S, 0, 0).data()), 0);
        vec3 ax[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, T{0, 0, 0};
        /* right angle at the origin, text in the line of the arc */
        vec3 pts[7] = {};
        pts[6] = {5, 0, 0}, pts[2] = {0, 5, 0};
        struct {
            double q_deg, at_deg;
            uint32_t flags;
        } cases[] = {
            {45, 45, 16},               /* covers the middle: centred on the bisector */
            {48, 45, 16},
            {30, 30 + beta, 0},         /* off the middle: its near end at the point */
            {70, 70 - beta, 0},
            {85, -1, 19},               /* the text would cross the side: beside it */
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.q_deg);
            pts[1] = polar(10, c.q_deg);
            angle_out o = build(DIM_ANGLE_ARC, ax, T, S, pts, 0);
            EXPECT_EQ(o.flags & (1 | 2 | 16 | 32), c.flags);
            EXPECT_NEAR(o.value, PI / 2, 1e-12);
            double at = deg_of(o.p[1].x, o.p[1].y);
            if (c.at_deg < 0) {
                EXPECT_GT(at, 90);
                continue;
            }
            /* the text centre half its height beyond the placement radius,
            ** the arc as far again */
            EXPECT_NEAR(at, c.at_deg, 1e-9);
            EXPECT_NEAR(std::hypot(o.p[1].x, o.p[1].y), 10.5, 1e-9);
            EXPECT_NEAR(std::hypot(o.p[0].x, o.p[0].y), 11, 1e-9);
            EXPECT_NEAR(deg_of(o.p[0].x, o.p[0].y), 45, 1e-9);
            /* reading along the arc: square to the radius, left to right */
            EXPECT_NEAR(o.dir.x * o.p[1].x + o.dir.y * o.p[1].y, 0, 1e-9);
            EXPECT_GT(o.dir.x, 0);
        }
    }
}

TEST_F(DimAngular, RandomSectorsMeasureTheClosedForm)
{
    std::mt19937 rng(1144);
    std::uniform_real_distribution<double> u(-1, 1), deg(0, 360), lg(-2, 2);
    for (double S : {1e-3, 1.0, 1e3}) {
        for (int i = 0; i < 300; i++) {
            fresh_design();
            uint32_t sf = (i % 3 == 0 ? (uint32_t)DSF_TEXT_HORIZ : 0u) | (i % 7 == 0 ? (uint32_t)DSF_OUTSIDE : 0u);
            std::vector<uint8_t> st = row_style(S, sf, (uint16_t)(i % 3));
            put(st, DS_HEIGHT, S * std::pow(10.0, lg(rng)));   /* text from tiny to far too big */
            ASSERT_EQ(dim_style_append(st.data()), 0);
            vec3 ax[3];
            random_frame(rng, ax);
            vec3 T{u(rng) * 100 * S, u(rng) * 100 * S, u(rng) * 100 * S};
            double t1 = deg(rng), t2 = deg(rng), tq = deg(rng), rq = std::pow(10.0, lg(rng));
            uint16_t kind = i % 2 ? DIM_ANGLE_LINES : DIM_ANGLE_ARC;
            std::vector<double> rays = {t1, t2};
            if (kind == DIM_ANGLE_LINES)
                rays = {t1, t1 + 180 - (t1 >= 180 ? 360 : 0), t2, t2 + 180 - (t2 >= 180 ? 360 : 0)};
            /* stay clear of the sides: the sector is then well defined */
            double clear = 360;
            for (double r : rays)
                clear = std::fmin(clear, std::fabs(std::fmod(tq - r + 540, 360) - 180));
            double sep = std::fabs(std::fmod(t1 - t2 + 540, 360) - 180);
            if (clear < 1e-3 || sep < 1e-3 || (kind == DIM_ANGLE_LINES && sep > 180 - 1e-3))
                continue;
            SCOPED_TRACE(testing::Message() << "S " << S << " row " << i << " kind " << kind << " rays " << t1 << " "
                                            << t2 << " q " << tq);
            vec3 pts[7] = {};
            pts[1] = polar(rq, tq);
            if (kind == DIM_ANGLE_LINES) {
                pts[3] = polar(1, t1), pts[6] = polar(3, t1), pts[4] = polar(-2, t2), pts[2] = polar(2, t2);
            } else {
                pts[6] = polar(2, t1), pts[2] = polar(2, t2);
            }
            angle_out o = build(kind, ax, T, S, pts, i % 5 == 0 ? (uint32_t)DIM_AUTO_TEXT : 0u);
            EXPECT_NEAR(o.value, sector_holding(rays, tq) * PI / 180, 1e-9);
            for (int j = 0; j < 7; j++)
                ASSERT_TRUE(finite(o.p[j])) << j;
            ASSERT_TRUE(finite(o.dir));
            EXPECT_GE(o.dir.x, -1e-9);
            EXPECT_NEAR(o.normal.z, 1, 1e-12);
        }
    }
}

TEST_F(DimAngular, Auxiliaries)
{
    const vec3 V{0, 0, 0}, Z{0, 0, 1}, X{1, 0, 0};
    for (double S : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(S);
        fresh_design();
        /* the sides cross the text box: kind 5 along the whole line, kind 6
        ** only within the segment */
        vec3 dirs[2] = {{1, 0, 0}, {0, 1, 0}}, box[4];
        struct {
            double cx, cy;
            int k5, k6;
        } hits[] = {
            {5, 0, 1, 1},      /* on the first side */
            {5, 3, 0, 0},      /* clear of both */
            {12, 0, 1, 0},     /* beyond the segment's end */
            {-5, 0, 1, 0},     /* behind the vertex */
        };
        for (const auto &c : hits) {
            dim_text_box(2 * S, S, 0, X, Z, {c.cx * S, c.cy * S, 0}, box);
            EXPECT_EQ(dim_arrows_hit_text(DIM_ANGLE_LINES, V, 10 * S, dirs, box), c.k5) << c.cx << " " << c.cy;
            EXPECT_EQ(dim_arrows_hit_text(DIM_ANGLE_ARC, V, 10 * S, dirs, box), c.k6) << c.cx << " " << c.cy;
        }
        /* text arrangement: above/below near the vertical, beside near the
        ** horizontal, the code deciding between */
        struct {
            double deg;
            int code, arr;
        } arrs[] = {{90, 2, 1}, {270, 2, 1}, {70, 2, 1}, {0, 1, 0},  {180, 1, 0}, {45, 1, 0},
                    {65, 1, 1}, {65, 4, 1}, {65, 2, 0}, {65, 8, 0}, {65, 18, 1}, {65, 17, 0}};
        for (const auto &c : arrs)
            EXPECT_EQ(dim_text_arrangement(S, 2 * S, 0, 10 * S, polar(1, c.deg), Z, c.code), c.arr) << c.deg << " "
                                                                                                  << c.code;
        /* a text far bigger than the radius: no NaN, a defined answer */
        int big = dim_text_arrangement(100 * S, 200 * S, 0, S, polar(1, 45), Z, 1);
        EXPECT_TRUE(big == 0 || big == 1);

        /* the radius of the arc under the text */
        std::vector<uint8_t> body = dim_body(DIM_ANGLE_ARC);
        struct {
            uint32_t sflags;
            uint16_t t;
            double deg, want;
        } radii[] = {
            {0, 0, 30, 10.5},                       /* along the arc, in the line: L + h/2 */
            {0, 1, 30, 9.5},                        /* offset: L - o */
            {DSF_TEXT_HORIZ, 0, 30, 10},            /* horizontal, in the line: L */
            {DSF_TEXT_HORIZ, 1, 0, 8.5},            /* beside: L - (w/2 + o) */
            {DSF_TEXT_HORIZ, 1, 180, 8.5},
            {DSF_TEXT_HORIZ, 1, 90, 9},             /* above: L - (h/2 + o) */
            {DSF_TEXT_HORIZ, 2, 45, -1},            /* the nearest corner */
        };
        for (const auto &c : radii) {
            std::vector<uint8_t> st = row_style(S, c.sflags, c.t);
            vec3 cc = polar(10 * S, c.deg);
            double got = dim_arc_radius_for_text(body.data(), st.data(), Z, X, cc, 2 * S, S);
            double want = c.want * S;
            if (c.want < 0) {
                vec3 corner{cc.x - S, cc.y - S / 2, 0};
                want = v3_len(&corner) - 0.5 * S;
            }
            EXPECT_NEAR(got, want, 1e-12 * S) << c.deg << " t " << c.t;
        }
    }
}

TEST_F(DimAngular, PlacementOnTheVertexBuildsNothingUndefined)
{
    ASSERT_EQ(dim_style_append(row_style(1, 0, 0).data()), 0);
    for (uint16_t kind : {DIM_ANGLE_LINES, DIM_ANGLE_ARC}) {
        std::vector<uint8_t> body = dim_body(kind);
        body.insert(body.end(), {'<', '>', 0, 0});
        put(body, DIM_POINTS + 24 * 6, vec3{5, 0, 0});
        put(body, DIM_POINTS + 24 * 2, vec3{0, 5, 0});
        put(body, DIM_POINTS + 24 * 4, vec3{0, 1, 0});
        uint8_t out[DIM_BODY];
        std::memset(out, 0x5A, sizeof out);
        dim_construct(nullptr, "<>", body.data(), out);
        /* the stored body as it stands: no direction for the text */
        EXPECT_EQ(std::vector<uint8_t>(out, out + DIM_BODY), std::vector<uint8_t>(body.begin(), body.begin() + DIM_BODY))
            << kind;
    }
}
