// Arcs and circles from points and from a centre, checked against closed
// forms computed here: distances to the centre, end points by the sweep,
// the view's axes.
#include "env.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "construct/arc_pts.h"
#include "construct/circ3cmd.h"
#include "construct/cons.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/view.h"
#include "framework/menu.h"
#include "surfaces/cand.h"

static constexpr double PI = std::numbers::pi;

static vec3 arc_pt(const arc_rec &a, double t)
{
    vec3 v;
    v3_cross(&v, &a.n, &a.s);
    return vec3{a.c.x + a.r * (std::cos(t) * a.s.x + std::sin(t) * v.x),
                a.c.y + a.r * (std::cos(t) * a.s.y + std::sin(t) * v.y),
                a.c.z + a.r * (std::cos(t) * a.s.z + std::sin(t) * v.z)};
}

/* The angle of p on the arc from its start, counter-clockwise about n. */
static double angle_on(const arc_rec &a, const vec3 &p)
{
    vec3 d = {p.x - a.c.x, p.y - a.c.y, p.z - a.c.z}, v;
    v3_cross(&v, &a.n, &a.s);
    double t = std::atan2(v3_dot(&d, &v), v3_dot(&d, &a.s));
    return t < 0 ? t + 2 * PI : t;
}

static double dist(const vec3 &a, const vec3 &b) { return v3_dist(&a, &b); }

/* Through three points, given counter-clockwise and clockwise in the view,
** in the top view and a tilted one: the arc starts at the first point, ends
** at the third and passes the middle one; clockwise points turn the normal
** away from the viewer. */
TEST_F(Arcs, ArcThroughThreePointsPassesAllThree)
{
    struct tc {
        double p[3][2];
        int    tilted;
        int    away;     /* normal points away from the viewer */
    } cases[] = {
        {{{3, 0}, {0, 3}, {-3, 0}}, 0, 0},
        {{{-3, 0}, {0, 3}, {3, 0}}, 0, 1},
        {{{1, 1}, {4, 2}, {2, 5}}, 1, 0},
        {{{2, 5}, {4, 2}, {1, 1}}, 1, 1},
        {{{0, 0}, {10, 0.5}, {20, 0}}, 1, 1},
    };
    for (const tc &c : cases) {
        SetUp();
        c.tilted ? use_tilted_view() : use_top_view();
        vec3 p[3];
        for (int i = 0; i < 3; i++)
            p[i] = in_view(c.p[i][0], c.p[i][1], 0.5);
        ASSERT_EQ(arc_thru_3pts(p), 0);
        auto arcs = stored_arcs();
        ASSERT_EQ(arcs.size(), 1u);
        const arc_rec &a = arcs[0];
        for (const vec3 &q : p)
            EXPECT_NEAR(dist(q, a.c), a.r, 1e-9);
        EXPECT_TRUE(near3(arc_pt(a, 0), p[0]));
        EXPECT_TRUE(near3(arc_pt(a, a.sweep), p[2], 1e-8));
        EXPECT_LT(angle_on(a, p[1]), a.sweep);
        vec3 z = view_z();
        EXPECT_EQ(v3_dot(&a.n, &z) < 0, c.away == 1);
        EXPECT_NEAR(v3_len(&a.n), 1.0, 1e-12);
        EXPECT_NEAR(v3_len(&a.s), 1.0, 1e-12);
    }
}

/* Circle mode: the circle through three points in the view's plane starts at
** the view's X direction whatever the point order. */
TEST_F(Arcs, CircleThroughThreePointsStartsAtTheViewX)
{
    const double pts[2][3][2] = {{{3, 0}, {0, 3}, {-3, 0}}, {{-3, 0}, {0, 3}, {3, 0}}};
    for (int tilted = 0; tilted < 2; tilted++)
        for (const auto &order : pts) {
            SetUp();
            tilted ? use_tilted_view() : use_top_view();
            circle_mode = 1;
            vec3 p[3];
            for (int i = 0; i < 3; i++)
                p[i] = in_view(order[i][0] + 1, order[i][1] - 2);
            ASSERT_EQ(arc_thru_3pts(p), 0);
            auto arcs = stored_arcs();
            ASSERT_EQ(arcs.size(), 1u);
            EXPECT_DOUBLE_EQ(arcs[0].sweep, 2 * PI);
            EXPECT_TRUE(near3(arcs[0].s, view_x(), 1e-12));
            EXPECT_TRUE(near3(arcs[0].c, in_view(1, -2), 1e-9));
            EXPECT_NEAR(arcs[0].r, 3, 1e-9);
        }
}

/* Coincident and collinear points make nothing and say why. */
TEST_F(Arcs, ThreePointErrors)
{
    struct tc {
        vec3 p[3];
        int  msg;
    } cases[] = {
        {{{0, 0, 0}, {0, 0, 1e-9}, {1, 1, 0}}, 90},
        {{{0, 0, 0}, {1, 1, 0}, {1, 1, 0}}, 90},
        {{{0, 0, 0}, {1, 0, 0}, {2, 0.001, 0}}, 91},
        {{{0, 0, 0}, {1, 0, 0}, {-3, 0, 0}}, 91},
    };
    for (const tc &c : cases) {
        SetUp();
        cand_count = 3;
        EXPECT_EQ(arc_thru_3pts(c.p), -1);
        EXPECT_EQ(errors_shown, std::vector<int>{c.msg});
        EXPECT_TRUE(stored_arcs().empty());
        if (c.msg == 90) {
            EXPECT_EQ(cand_count, 0);
        }
    }
}

/* Angles come into a turn in one step, by whole turns: 720 degrees is a full
** turn, not nothing, angles a whole number of turns apart are equal, and a
** sweep of 1e20 degrees ends. */
TEST(ArcAngles, WholeTurnsInOneStep)
{
    const double lo = -0.0001, hi = 2 * PI + 0.0001;
    struct tc {
        double in, out_deg;
    } cases[] = {
        {0, 0}, {180, 180}, {360, 360}, {720, 360}, {540, 180}, {-90, 270}, {-0.005, -0.005},
        {-360, 0}, {400, 40}, {-320, 40}, {360.01, 0.01},
    };
    for (const tc &c : cases)
        EXPECT_NEAR(arc_deg_in_turn(c.in), c.out_deg * PI / 180, 1e-12) << c.in;
    EXPECT_EQ(arc_deg_in_turn(400), arc_deg_in_turn(40));
    EXPECT_EQ(arc_deg_in_turn(-320), arc_deg_in_turn(40));
    for (double big : {1e20, -1e20, 1e300, 12345678901.5}) {
        double a = arc_deg_in_turn(big);
        EXPECT_GE(a, lo) << big;
        EXPECT_LE(a, hi) << big;
    }
}

/* The stored-record entry writes the header fields and the 88 arc bytes
** behind them, moves the end by 96 and builds no display records. */
TEST_F(Arcs, StoredArcRecordBytes)
{
    arc_rec a{{1, 2, 3}, {0, 0, 1}, {1, 0, 0}, 1.25, 4.5};
    uint32_t end = db_end(), recs = dl_count();
    uint32_t off = arc_ent_store(&a, 9, 42, 2, 1234);
    EXPECT_EQ(off, end);
    EXPECT_EQ(db_end(), end + 96);
    EXPECT_EQ(dl_count(), recs);
    uint8_t b[96];
    ent_get(b, off, sizeof b);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[1], 2);
    EXPECT_EQ(b[2], 42);
    EXPECT_EQ(b[3], 9);
    uint32_t link;
    std::memcpy(&link, b + 4, 4);
    EXPECT_EQ(link, 1234u);
    double d[11];
    std::memcpy(d, b + 8, sizeof d);
    const double want[11] = {1, 2, 3, 0, 0, 1, 1, 0, 0, 1.25, 4.5};
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(d[i], want[i]) << i;
}

/* An arc given in the view's coordinates lands on the world points the
** view's axes give; radius and sweep stay. */
TEST_F(Arcs, ArcFromViewCoordinates)
{
    use_tilted_view();
    arc_rec in{{1, 2, 0.5}, {0, 0, 1}, {0, 1, 0}, 0.75, 3}, out = in;
    arc_from_view(&in, &out, view_active());
    EXPECT_TRUE(near3(out.c, in_view(1, 2, 0.5), 1e-12));
    EXPECT_TRUE(near3(out.n, view_z(), 1e-12));
    EXPECT_TRUE(near3(out.s, view_y(), 1e-12));
    EXPECT_EQ(out.r, 3);
    EXPECT_EQ(out.sweep, 0.75);
}

/* Centre, radius and angles through the form: the sweep and the sense by
** direction, the start at the start angle, the centre where clicked. */
TEST_F(Arcs, ArcByCentreAndAngles)
{
    struct tc {
        const char *r, *a0, *a1;
        int         cw, diameter;
        double      radius, start_deg, sweep_deg;
    } cases[] = {
        {"2", "350", "10", 0, 0, 2, 350, 20},
        {"2", "350", "10", 1, 0, 2, 350, 340},
        {"3", "0", "180", 0, 1, 1.5, 0, 180},
        {"1", "90", "0", 0, 0, 1, 90, 270},
        {"1", "0", "720", 0, 0, 1, 0, 360},
        {"1", "-90", "90", 1, 0, 1, 270, 180},
        {"0.00005", "0", "90", 0, 0, 0.00005, 0, 90},
    };
    for (int tilted = 0; tilted < 2; tilted++)
        for (const tc &c : cases) {
            SetUp();
            tilted ? use_tilted_view() : use_top_view();
            form_script = {{10, {{73, c.r}, {74, c.a0}, {75, c.a1}}, c.cw}};
            vec3 centre = in_view(4, 5, 0.25);
            point_script = {centre, std::nullopt};
            EXPECT_EQ(arc_centre_cmd(c.diameter), 0);
            auto arcs = stored_arcs();
            ASSERT_EQ(arcs.size(), 1u) << c.a0 << " " << c.a1;
            const arc_rec &a = arcs[0];
            EXPECT_NEAR(a.sweep, c.sweep_deg * PI / 180, 1e-12);
            EXPECT_NEAR(a.r, c.radius, 1e-15);
            EXPECT_TRUE(near3(a.c, centre));
            vec3 z = view_z();
            EXPECT_NEAR(v3_dot(&a.n, &z), c.cw ? -1 : 1, 1e-12);
            double s = c.start_deg * PI / 180;
            vec3 want = in_view(4 + c.radius * std::cos(s), 5 + c.radius * std::sin(s), 0.25);
            EXPECT_TRUE(near3(arc_pt(a, 0), want, 1e-9));
            EXPECT_EQ(point_prompts, (std::vector<int>{61, 61}));
            EXPECT_EQ(prompts.front(), 60);
        }
}

/* Equal start and end angles make no arc in either sense (not one of no
** length): the form comes back. Radii and diameters below 5e-5 are told
** (they ended the command without a word) and the form comes back before
** any point is asked; a huge angle still ends. */
TEST_F(Arcs, ArcByCentreRefusals)
{
    struct tc {
        const char *r, *a0, *a1;
        int         cw, diameter;
        size_t      forms;    /* forms shown before the command ended */
        std::vector<int> errors;
    } cases[] = {
        {"1", "45", "45", 0, 0, 2, {}},
        {"1", "45", "45", 1, 0, 2, {}},
        {"1", "400", "40", 0, 0, 2, {}},
        {"0.00009", "0", "90", 0, 1, 2, {4637}},
        {"0.00004", "0", "90", 0, 0, 2, {4637}},
        {"4.9e-324", "0", "90", 0, 0, 2, {4637}},
        {"x1", "0", "90", 0, 0, 2, {2060}},
    };
    for (const tc &c : cases) {
        SetUp();
        form_script = {{10, {{73, c.r}, {74, c.a0}, {75, c.a1}}, c.cw}};
        point_script = {vec3{0, 0, 0}, std::nullopt};
        EXPECT_EQ(arc_centre_cmd(c.diameter), 0);
        EXPECT_TRUE(stored_arcs().empty()) << c.a0;
        EXPECT_EQ(forms_shown.size(), c.forms) << c.r;
        EXPECT_EQ(errors_shown, c.errors) << c.r;
        EXPECT_TRUE(point_prompts.empty());
    }
    SetUp();
    form_script = {{10, {{73, "1"}, {74, "0"}, {75, "99999999999.5"}}, 0}};
    point_script = {vec3{0, 0, 0}, std::nullopt};
    arc_centre_cmd(0);
    auto arcs = stored_arcs();
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_GE(arcs[0].sweep, 0);
    EXPECT_LE(arcs[0].sweep, 2 * PI + 0.0002);
}

/* The form fields start as ".5", "0" and "180". */
TEST_F(Arcs, FormFieldDefaults)
{
    char buf[32];
    const std::pair<int, const char *> want[] = {{73, ".5"}, {74, "0"}, {75, "180"}, {79, ".5"},
                                                 {454, ".1"}, {455, ".1"}};
    for (auto &[rec, text] : want) {
        ASSERT_EQ(fld_default_text(rec, buf, sizeof buf), 0) << rec;
        EXPECT_STREQ(buf, text);
    }
}

/* The form keeps what was typed;
** circle mode shows the circle form and makes a full circle at the view's
** X axis. */
TEST_F(Arcs, CentreFormsKeepTheTexts)
{
    form_script = {{10, {{73, "7"}}}};
    point_script = {std::nullopt};
    arc_centre_cmd(0);
    circle_mode = 1;
    use_tilted_view();
    form_script = {{10, {}}};
    point_script = {in_view(1, 1), std::nullopt};
    arc_centre_cmd(0);
    ASSERT_EQ(forms_shown.size(), 4u);
    EXPECT_EQ(forms_shown[1][0], "7");
    EXPECT_EQ(forms_shown[1][1], forms_shown[0][1]);
    EXPECT_EQ(forms_shown[1][2], forms_shown[0][2]);
    EXPECT_EQ(forms_shown[2], (std::vector<std::string>{"7"}));
    auto arcs = stored_arcs();
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(arcs[0].sweep, 2 * PI);
    EXPECT_EQ(arcs[0].r, 7);
    EXPECT_TRUE(near3(arcs[0].s, view_x(), 1e-12));
    EXPECT_EQ(prompts.back(), 569);
}

/* The two-point commands: half circle, circle by centre and point, circle
** over two opposite points; the second point is moved into the view plane
** of the first. Points closer than 1e-4 flash 741 and are asked again. */
TEST_F(Arcs, TwoPointCommands)
{
    struct tc {
        int (*cmd)();
        int    circle;
        double r, sweep;
        vec3   c;       /* view coordinates */
        int    p1, p2;
    } cases[] = {
        {arc_half_2pt_cmd, 0, 2, PI, {2, 1, 0}, 87, 88},
        {circle_centre_pt_cmd, 1, 4, 2 * PI, {0, 1, 0}, 730, 731},
        {circle_2pt_cmd, 1, 2, 2 * PI, {2, 1, 0}, 731, 732},
    };
    for (int tilted = 0; tilted < 2; tilted++)
        for (const tc &c : cases) {
            SetUp();
            tilted ? use_tilted_view() : use_top_view();
            circle_mode = (uint32_t)c.circle;
            vec3 a = in_view(0, 1), b = in_view(4, 1, 3);   /* b off the plane */
            point_script = {a, in_view(0, 1.00005), a, b, std::nullopt};
            EXPECT_EQ(c.cmd(), 0);
            EXPECT_EQ(flashes, std::vector<int>{741});
            EXPECT_EQ(point_prompts, (std::vector<int>{c.p1, c.p2, c.p1, c.p2, c.p1}));
            auto arcs = stored_arcs();
            ASSERT_EQ(arcs.size(), 1u);
            const arc_rec &arc = arcs[0];
            EXPECT_NEAR(arc.r, c.r, 1e-9);
            EXPECT_NEAR(arc.sweep, c.sweep, 1e-12);
            EXPECT_TRUE(near3(arc.c, in_view(c.c.x, c.c.y), 1e-9));
            EXPECT_TRUE(near3(arc.n, view_z(), 1e-12));
            if (!c.circle) {
                EXPECT_TRUE(near3(arc_pt(arc, 0), a, 1e-9));
                EXPECT_TRUE(near3(arc_pt(arc, PI), in_view(4, 1), 1e-9));
            } else {
                EXPECT_TRUE(near3(arc.s, view_x(), 1e-12));
            }
        }
}

/* Centre, start and end: always counter-clockwise about the view's Z; an end
** in the start direction gives a full circle; too-close points flash 741. */
TEST_F(Arcs, ArcByCentreStartAndEnd)
{
    struct tc {
        double e[2];
        double sweep_deg;
    } cases[] = {{{0, 3}, 90}, {{0, -3}, 270}, {{-5, 0}, 180}, {{7, 0}, 360}, {{2, 0.01}, std::atan2(0.01, 2) * 180 / PI}};
    for (int tilted = 0; tilted < 2; tilted++)
        for (const tc &c : cases) {
            SetUp();
            tilted ? use_tilted_view() : use_top_view();
            point_script = {in_view(0, 0), in_view(2, 0, 1), in_view(c.e[0], c.e[1], -1), std::nullopt};
            EXPECT_EQ(arc_centre_2pt_cmd(), 0);
            auto arcs = stored_arcs();
            ASSERT_EQ(arcs.size(), 1u);
            EXPECT_NEAR(arcs[0].sweep * 180 / PI, c.sweep_deg, 1e-6);
            EXPECT_NEAR(arcs[0].r, 2, 1e-9);
            EXPECT_TRUE(near3(arcs[0].n, view_z(), 1e-12));
            if (c.sweep_deg < 360) {
                EXPECT_TRUE(near3(arc_pt(arcs[0], 0), in_view(2, 0), 1e-9));
            }
        }
    SetUp();
    point_script = {vec3{0, 0, 0}, vec3{0.00005, 0, 0}, vec3{0, 0, 0}, vec3{2, 0, 0},
                    vec3{2, 0.00001, 0}, std::nullopt};
    arc_centre_2pt_cmd();
    EXPECT_EQ(flashes, (std::vector<int>{741, 741}));
    EXPECT_TRUE(stored_arcs().empty());
    EXPECT_EQ(point_prompts, (std::vector<int>{61, 87, 61, 87, 733, 61}));
}

/* The three-point command asks 87, 88, 89 and again; a failure only shows
** its message. */
TEST_F(Arcs, ThreePointCommandRepeats)
{
    point_script = {vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{-1, 0, 0}, vec3{0, 0, 0}, vec3{1, 0, 0},
                    vec3{2, 0, 0}, vec3{0, 0, 0}, vec3{0, 2, 0}, std::nullopt};
    EXPECT_EQ(arc_3pt_cmd(), 0);
    EXPECT_EQ(point_prompts, (std::vector<int>{87, 88, 89, 87, 88, 89, 87, 88, 89}));
    EXPECT_EQ(errors_shown, std::vector<int>{91});
    EXPECT_EQ(stored_arcs().size(), 1u);
}
