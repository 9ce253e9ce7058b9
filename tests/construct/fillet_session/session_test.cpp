/*
** session_test.cpp -- transforms and fillets in the real program, headless,
** as a new user meets them: a design of lines, arcs, a spline, a NURBS curve
** and a surface group written here is opened from the command line; a
** cluster turned a quarter with three copies, an arc mirrored, an arc scaled
** by (2, 1, 1) and another by -1, the group moved by one member; fillets of
** two lines stepped through their solutions and options, of a line and an
** arc, of a spline and a NURBS curve; the curves menu opened; the design
** saved, opened again and saved once more. Every step writes a screenshot
** to look at; the saved records are checked against this test's geometry.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "curves/curve.h"
#include "curves/n_util.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "construct/xform.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/file.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "platform/plat.h"
#include "curve_store.h"
#include "design_records.h"
#include "png_shot.h"
#include "program_view.h"
#include "surface_group.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_attr.h"

namespace {

constexpr int W = 1024, H = 768;

vec3 v(double x, double y) { return {x, y, 0}; }

arc_rec arc_of(vec3 c, double r, double from, double sweep)
{
    return arc_rec{c, {0, 0, 1}, {std::cos(from), std::sin(from), 0}, sweep, r};
}

/* A planar cubic NURBS curve on the control points, clamped and uniform. */
int32_t nurbs_on(const std::vector<vec3> &pts, const std::vector<double> &w, uint32_t order, uint32_t *off)
{
    return curve_store_nurbs(pts, w, order, off);
}

/* A spline through the points, tangents along the neighbours' chords. */
int32_t spline_through(const std::vector<vec3> &pts) { return curve_store_spline(pts); }

/* Every live record of the store: offset, type, bytes. */
using rec = design_rec;
std::vector<rec> records() { return design_records(); }

vec3 v3_in(const std::vector<uint8_t> &b, uint32_t at) { return design_vec(b, at); }

/* The first display head of the entity at off, -1 when none. */
int32_t head_of(uint32_t off)
{
    for (uint32_t i = 0; i < dl_count(); i++)
        if (dl_rec(i)->off == off && (dl_rec(i)->flags & DL_HEAD))
            return (int32_t)i;
    return -1;
}

/* A stored curve opened for this test's own evaluation. */
struct open_curve {
    curve_obj c{};
    bool      ok;
    explicit open_curve(uint32_t off)
    {
        int32_t h = head_of(off);
        ok = h >= 0 && curve_load_by_index(&c, h) == 0 && curve_open(&c) == 0;
    }
    ~open_curve()
    {
        if (ok)
            curve_close(&c);
    }
    vec3 at(double t, int q = CURVE_Q_POINT)
    {
        vec3 p;
        curve_eval(&c, q, &t, &p);
        return p;
    }
    void range(double r[2]) { curve_param_range(&c, r); }
    /* Distance of p from the curve by a dense search refined on the
    ** parameter, sharing nothing with the program's nearest-point code. */
    double dist(const vec3 &p, double *t_out = nullptr)
    {
        double r[2], best = 1e300, bt = 0;
        range(r);
        for (int i = 0; i <= 4000; i++) {
            double t = r[0] + (r[1] - r[0]) * i / 4000.0;
            vec3 q = at(t);
            if (v3_dist(&p, &q) < best)
                best = v3_dist(&p, &q), bt = t;
        }
        for (double h = (r[1] - r[0]) / 8000.0; h > 1e-15 * (r[1] - r[0]); h *= 0.5)
            for (double t : {bt - h, bt + h}) {
                vec3 q = at(t);
                if (t >= r[0] && t <= r[1] && v3_dist(&p, &q) < best)
                    best = v3_dist(&p, &q), bt = t;
            }
        if (t_out)
            *t_out = bt;
        return best;
    }
};

/* True when {a, b} and {p, q} are the same two points, either way. */
bool same_ends(const vec3 &a, const vec3 &b, const vec3 &p, const vec3 &q, double tol)
{
    return (v3_dist(&a, &p) < tol && v3_dist(&b, &q) < tol) || (v3_dist(&a, &q) < tol && v3_dist(&b, &p) < tol);
}

/* Lit pixels of a screenshot's graphics area. */
size_t lit(const shot &s)
{
    size_t n = 0;
    for (int y = 60; y < s.h - 2; y++)
        for (int x = 95; x < s.w; x++)
            n += (s.px[(size_t)y * s.w + x] & 0xFFFFFF) != 0;
    return n;
}

size_t apart(const shot &a, const shot &b) { return shots_apart(a, b); }

std::string write_script(const std::string &path, const std::string &text) { return script_write(path, text); }

}  // namespace

TEST(FilletSession, TransformsFilletsCurvesMenuSavedAndOpenedAgain)
{
    ASSERT_EQ(program_up(W, H), 0);
    program_scratch scratch("quirmex_filletsession", testing::TempDir());
    ASSERT_FALSE(scratch.dir.empty());
    const std::string &d = scratch.dir;

    /* the design: a cluster to turn, arcs to mirror and scale, a surface
    ** group; two lines meeting, a line and an arc, a spline crossing a
    ** NURBS curve to fillet */
    const vec3 r0 = v(-7, 1), r1 = v(-4, 1), turn_at = v(-8, 0);
    ASSERT_GE(ent_new_line(&r0, &r1), 0);
    const arc_rec r_arc = arc_of(v(-5, 3), 1, 0, M_PI / 2);
    ASSERT_GE(ent_new_arc(&r_arc), 0);
    const arc_rec m_arc = arc_of(v(0, 7), 1, 0, M_PI / 2);
    ASSERT_GE(ent_new_arc(&m_arc), 0);
    const arc_rec s_arc = arc_of(v(4, 7), 1, 0, M_PI);
    ASSERT_GE(ent_new_arc(&s_arc), 0);
    const arc_rec n_arc = arc_of(v(9, 7), 1, 0, M_PI / 2);
    ASSERT_GE(ent_new_arc(&n_arc), 0);
    surface_group(14, 4, 4);
    const vec3 la0 = v(1, -6), la1 = v(6, -6), lb1 = v(1, -1);
    ASSERT_GE(ent_new_line(&la0, &la1), 0);
    ASSERT_GE(ent_new_line(&la0, &lb1), 0);
    const vec3 lc0 = v(8, -6), lc1 = v(17, -6);
    ASSERT_GE(ent_new_line(&lc0, &lc1), 0);
    const arc_rec c_arc = arc_of(v(14, -4.5), 2, M_PI, M_PI);
    ASSERT_GE(ent_new_arc(&c_arc), 0);
    const vec3 ld0 = v(-10, -12), ld1 = v(-5, -12), le1 = v(-10, -8);
    ASSERT_GE(ent_new_line(&ld0, &ld1), 0);
    ASSERT_GE(ent_new_line(&ld0, &le1), 0);
    uint32_t n_off;
    int32_t hn = nurbs_on({v(-1, -13), v(1, -11), v(3, -12.5), v(5, -11.2), v(7, -11.8)}, {1, 0.8, 1.3, 1, 1}, 4,
                          &n_off);
    ASSERT_GE(hn, 0);
    int32_t hs = spline_through({v(3.3, -16), v(2.8, -13), v(3.4, -10), v(3, -8)});
    ASSERT_GE(hs, 0);
    vec3 pick_n, pick_s;
    {
        curve_obj c{};
        double t = 0.75;
        ASSERT_EQ(curve_load_by_index(&c, hn), 0);
        ASSERT_EQ(curve_open(&c), 0);
        curve_eval(&c, CURVE_Q_POINT, &t, &pick_n);
        curve_close(&c);
        curve_obj e{};
        t = 2.4;
        ASSERT_EQ(curve_load_by_index(&e, hs), 0);
        ASSERT_EQ(curve_open(&e), 0);
        curve_eval(&e, CURVE_Q_POINT, &t, &pick_s);
        curve_close(&e);
    }
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
    std::string design = d + "part.dsn";
    std::snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", design.c_str());
    ASSERT_EQ(dsn_save(), 0);
    const std::vector<rec> start = records();

    std::vector<std::string> shots;
    auto shot = [&](const char *name) {
        shots.push_back(d + name);
        return "move 40 500\nwait 50\nscreenshot " + d + name + "\n";
    };
    auto at = [](const vec3 &p) { return program_at(p); };
    auto key_in = [](const vec3 &p) {
        char b[200];
        std::snprintf(b, sizeof b, "key k\nwait 50\ntext %g\nkey tab\ntext %g\nkey tab\ntext %g\nkey return\nwait 100\n",
                      p.x, p.y, p.z);
        return std::string(b);
    };
    /* pixels along the square's top edge where it was and where it goes */
    std::vector<std::pair<double, double>> old_top, new_top;
    for (int i = 1; i < 10; i++) {
        double xy[2];
        view_oracle(v(14 + 0.28 * i, 8), xy);
        old_top.push_back({xy[0], xy[1]});
        view_oracle(v(18.2 + 0.28 * i, 8), xy);
        new_top.push_back({xy[0], xy[1]});
    }
    std::string saved = d + "saved.dsn";
    const std::string wait = "wait 100\n";
    const std::string fit = "key v\n" + wait + "key f\n" + wait + "key escape\n" + wait;
    /* Transform, copy mode: the cluster by a window, a quarter turn about
    ** turn_at, three copies */
    std::string s = "wait 300\n" + shot("s01_opened.png") + "key t\n" + wait + "key r\n" + wait + "key w\n" + wait +
                    "click " + at(v(-7.5, 0.5)) + " left\n" + wait + "move " + at(v(-5, 2.5)) + "\n" + wait + "click " +
                    at(v(-3.5, 4.3)) + " left\nwait 200\n" + shot("s02_rotate_angle.png") + "text 90\nkey return\n" + wait +
                    shot("s03_rotate_centre.png") + key_in(turn_at) + shot("s04_copies_form.png") +
                    "text 3\nkey return\nwait 300\n" + shot("s05_turned_three_copies.png") +
                    /* move mode: an arc mirrored in the line y = 5.5 */
                    "key backspace\n" + wait + "key v\n" + wait + "key m\n" + wait + "key n\n" + wait + "click " +
                    at(v(0.7071, 7.7071)) + " left\nwait 200\n" + shot("s06_mirror_first_point.png") +
                    key_in(v(-1, 5.5)) + shot("s07_mirror_second_point.png") + key_in(v(1, 5.5)) + "wait 200\n" +
                    shot("s08_mirrored.png") +
                    /* Scale XYZ (2, 1, 1) about the half arc's centre */
                    "key backspace\n" + wait + "key x\n" + wait + "click " + at(v(4, 8)) + " left\nwait 200\n" +
                    shot("s09_scale_xyz_form.png") + "text 2\nkey tab\ntext 1\nkey tab\ntext 1\nkey return\n" + wait +
                    shot("s10_scale_centre.png") + key_in(v(4, 7)) + "wait 200\n" + shot("s11_scaled_2_1_1.png") +
                    /* Scale by -1 about (9, 6) */
                    "key backspace\n" + wait + "key s\n" + wait + "click " + at(v(9.7071, 7.7071)) +
                    " left\nwait 200\n" + shot("s12_scale_factor.png") + "text -1\nkey return\n" + wait +
                    shot("s13_scale_centre.png") + key_in(v(9, 6)) + "wait 200\n" + shot("s14_scaled_minus_1.png") +
                    /* Translate the group by (3, 0, 0), picked by its boundary curve */
                    "key backspace\n" + wait + "key t\n" + wait + "click " + at(v(15, 4)) + " left\nwait 200\n" +
                    shot("s15_translate_vector.png") + "text 3\nkey tab\ntext 0\nkey tab\ntext 0\nkey return\nwait 200\n" +
                    shot("s16_group_moved.png") + "key backspace\n" + wait + "key backspace\n" + wait +
                    shot("s17_main_menu.png");
    /* Create, Fillets: the radius; two lines picked, the next solution,
    ** removed, picked again, one line's other side kept, the fillet turned
    ** into its complement */
    const std::string side_item = "key i\n", pick = " left\nwait 200\n";    /* S is the arc's item */
    s += "key c\n" + wait + "key f\n" + wait + shot("s20_fillet_menu.png") + "key r\n" + wait +
         shot("s21_fillet_form.png") + "text 0.5\nkey return\n" + wait + shot("s22_radius_set.png") + "click " +
         at(v(4, -6)) + pick + "click " + at(v(1, -3.5)) + pick + shot("s23_two_lines_filleted.png") + "key n\n" +
         wait + shot("s24_next_solution.png") + "key u\n" + wait + shot("s25_removed.png") + "click " + at(v(4, -6)) +
         pick + "click " + at(v(1, -3.5)) + pick + shot("s26_filleted_again.png") + side_item + wait +
         shot("s27_side_prompt.png") + "click " + at(v(4, -6)) + pick + shot("s28_other_side_kept.png") +
         "key m\n" + wait + shot("s29_complement_prompt.png") + "click " + at(v(1.1464, -5.8536)) + pick +
         shot("s30_complement.png");
    /* trim mode 1 and the long arc on the second pair of lines */
    s += "key t\n" + wait + "key t\n" + wait + "key s\n" + wait + shot("s31_trim1_long_arc.png") + "click " +
         at(v(-7, -12)) + pick + "click " + at(v(-10, -9.5)) + pick + shot("s32_long_arc_one_trim.png") + "key l\n" +
         wait + "key t\n" + wait +
         /* a line and an arc, a spline and a NURBS curve */
         "click " + at(v(10, -6)) + pick + "click " + at(v(12.068, -5.018)) + pick + shot("s33_line_and_arc.png") +
         "click " + at(pick_n) + pick + "click " + at(pick_s) + pick + shot("s34_spline_and_nurbs.png") +
         "key backspace\n" + wait +
         /* the curves menu and its spline sub-menu */
         "key u\n" + wait + shot("s35_curves_menu.png") + "key s\n" + wait + shot("s36_splines_menu.png") +
         "key backspace\n" + wait + "key backspace\n" + wait + "key backspace\n" + wait + shot("s37_main_menu.png") +
         fit + shot("s38_fitted_before_save.png") + "key f\n" + wait + "key s\nfile " + saved + "\nwait 300\n";
    std::string out = program_run("--script=" + write_script(d + "session.txt", s) + " " + design);
    ASSERT_EQ(out.find("line skipped"), std::string::npos) << out;   /* every step was taken */

    /* opened again and saved again: the same picture, the same bytes */
    std::string again = d + "again.dsn";
    std::string s2 = "wait 300\n" + fit + shot("s40_opened_again.png") + "key f\n" + wait + "key s\nfile " + again +
                     "\nwait 300\n";
    out = program_run("--script=" + write_script(d + "again.txt", s2) + " " + saved);
    expect_shots_written(shots, out);
    /* the group moved whole: its old picture erased, the new one drawn */
    ::shot moved;
    ASSERT_TRUE(png_load(d + "s16_group_moved.png", &moved));
    auto lit_near = [&](const std::pair<double, double> &p) {
        int x = (int)p.first, y = (int)p.second, n = 0;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                n += (moved.px[(size_t)(y + dy) * moved.w + x + dx] & 0xFFFFFF) != 0;
        return n > 0;
    };
    for (size_t i = 0; i < old_top.size(); i++) {
        EXPECT_FALSE(lit_near(old_top[i])) << i;
        EXPECT_TRUE(lit_near(new_top[i])) << i;
    }
    ::shot before, after;
    ASSERT_TRUE(png_load(d + "s38_fitted_before_save.png", &before));
    ASSERT_TRUE(png_load(d + "s40_opened_again.png", &after));
    EXPECT_GT(lit(before), 1500u);
    EXPECT_EQ(apart(before, after), 0u);
    EXPECT_EQ(apart(after, before), 0u);
    std::string a = program_file(saved), b = program_file(again);
    EXPECT_GT(a.size(), 3000u);
    /* the opened design shows the view it was saved in; fitted again it
    ** is stored again */
    EXPECT_TRUE(program_design_without_fits(a) == program_design_without_fits(b)) << a.size() << " and " << b.size() << " bytes";

    ASSERT_EQ(dsn_read(saved.c_str(), 1, 0), 0);
    std::vector<rec> now = records();
    const double tol = 1e-9;
    auto lines_with = [&](const vec3 &p, const vec3 &q) {
        int n = 0;
        for (const rec &r : now)
            n += r.type == ENT_LINE && same_ends(v3_in(r.bytes, 8), v3_in(r.bytes, 32), p, q, tol);
        return n;
    };
    auto arcs_at = [&](const vec3 &c) {
        std::vector<arc_rec> out;
        for (const rec &r : now) {
            arc_rec a;
            if (r.type == ENT_ARC && (std::memcpy(&a, r.bytes.data() + ENT_HDR, sizeof a), v3_dist(&a.c, &c) < tol))
                out.push_back(a);
        }
        return out;
    };
    auto ends_are = [&](const arc_rec &a, const vec3 &p, const vec3 &q) {
        vec3 e0, e1;
        arc_end_point(&e0, &a, 0);
        arc_end_point(&e1, &a, 1);
        return same_ends(e0, e1, p, q, tol);
    };
    auto turn = [&](vec3 p, int k) {
        for (int i = 0; i < k; i++)
            p = vec3{turn_at.x - (p.y - turn_at.y), turn_at.y + (p.x - turn_at.x), 0};
        return p;
    };

    /* the cluster and its three copies where the quarter turns put them */
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lines_with(turn(r0, k), turn(r1, k)), 1);
        std::vector<arc_rec> a = arcs_at(turn(r_arc.c, k));
        ASSERT_EQ(a.size(), 1u);
        vec3 s0, s1;
        arc_end_point(&s0, &r_arc, 0);
        arc_end_point(&s1, &r_arc, 1);
        EXPECT_TRUE(ends_are(a[0], turn(s0, k), turn(s1, k)));
        EXPECT_NEAR(a[0].sweep, r_arc.sweep, tol);
        EXPECT_NEAR(a[0].n.z, 1, tol);
    }
    /* mirrored in y = 5.5: the normal turned over, the ends mirrored */
    std::vector<arc_rec> m = arcs_at(v(0, 4));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NEAR(m[0].n.z, -1, tol);
    EXPECT_NEAR(m[0].sweep, m_arc.sweep, tol);
    EXPECT_TRUE(ends_are(m[0], v(1, 4), v(0, 3)));
    /* scaled by -1 about (9, 6): each point p goes to 2 (9, 6) - p */
    std::vector<arc_rec> n = arcs_at(v(9, 5));
    ASSERT_EQ(n.size(), 1u);
    EXPECT_TRUE(ends_are(n[0], v(8, 5), v(9, 4)));
    EXPECT_NEAR(n[0].r, 1, tol);
    /* scaled by (2, 1, 1) about its centre: the half circle became a
    ** curve on the half ellipse of axes 2 and 1, the arc is gone */
    EXPECT_TRUE(arcs_at(s_arc.c).empty());
    int ellipses = 0;
    for (const rec &r : now) {
        if (r.type != ENT_SPLINE)
            continue;
        open_curve c(r.off);
        ASSERT_TRUE(c.ok);
        double rg[2], worst = 0;
        c.range(rg);
        if (c.at(rg[0]).y < 5)
            continue;       /* the spline of the fillet */
        for (int i = 0; i <= 200; i++) {
            vec3 p = c.at(rg[0] + (rg[1] - rg[0]) * i / 200);
            worst = std::fmax(worst, std::fabs(std::hypot((p.x - 4) / 2, p.y - 7) - 1));
            EXPECT_GT(p.y, 7 - 1e-9);
        }
        EXPECT_TRUE(same_ends(c.at(rg[0]), c.at(rg[1]), v(6, 7), v(2, 7), 1e-9));
        EXPECT_LT(worst, 1e-4);
        std::printf("scaled arc: the spline's largest departure from the ellipse %.3g\n", worst);
        ellipses++;
    }
    EXPECT_EQ(ellipses, 1);
    /* the group moved whole by (3, 0, 0): surface corners, boundary curve,
    ** the curve still bound to its surface and group */
    int surfaces = 0;
    for (const rec &r : now)
        if (r.type == ENT_NURBS_SURF) {
            const double want[4][2] = {{17, 4}, {21, 4}, {17, 8}, {21, 8}};
            for (uint32_t i = 0; i < 4; i++) {
                vec3 p = v3_in(r.bytes, 68 + 8 * 8 + 24 * i);
                EXPECT_NEAR(p.x, want[i][0], tol);
                EXPECT_NEAR(p.y, want[i][1], tol);
            }
            surfaces++;
        } else if (r.type == ENT_NURBS_CURVE && (r.bytes[1] & ENT_HAS_LINK)) {
            open_curve c(r.off);
            ASSERT_TRUE(c.ok);
            double rg[2];
            c.range(rg);
            EXPECT_TRUE(same_ends(c.at(rg[0]), c.at(rg[1]), v(17, 4), v(21, 4), tol));
            uint32_t g = 0, t = ent_curve_link(r.off), owner;
            ASSERT_EQ(grp_find_owner(r.off, &g), 0);
            ent_get(&owner, t + offsetof(curve_link_head, owner), 4);
            EXPECT_EQ(grp_contains(g, owner), 1);
            EXPECT_EQ(ent_type_at(owner), ENT_NURBS_SURF);
        }
    EXPECT_EQ(surfaces, 1);

    /* two lines: the fillet again in the picks' corner, the first line's
    ** other side kept, the fillet made its complement */
    const double r = 0.5;
    EXPECT_EQ(lines_with(la0, v(1.5, -6)), 1);
    EXPECT_EQ(lines_with(v(1, -5.5), lb1), 1);
    std::vector<arc_rec> f = arcs_at(v(1.5, -5.5));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_NEAR(f[0].r, r, tol);
    EXPECT_NEAR(f[0].sweep, 1.5 * M_PI, tol);
    EXPECT_TRUE(ends_are(f[0], v(1.5, -6), v(1, -5.5)));
    /* trim mode 1 with the long arc: the first line alone cut, keeping the
    ** part at the corner */
    EXPECT_EQ(lines_with(ld0, v(-9.5, -12)), 1);
    EXPECT_EQ(lines_with(ld0, le1), 1);
    f = arcs_at(v(-9.5, -11.5));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_NEAR(f[0].sweep, 1.5 * M_PI, tol);
    EXPECT_TRUE(ends_are(f[0], v(-9.5, -12), v(-10, -11.5)));
    /* a line and an arc: centre at r above the line and r outside the
    ** circle; both cut at the tangent points */
    const vec3 fc = v(c_arc.c.x - std::sqrt(2.5 * 2.5 - 1), -5.5);
    const vec3 tl = v(fc.x, -6), tc = v(c_arc.c.x + 2 * (fc.x - c_arc.c.x) / 2.5, c_arc.c.y + 2 * (fc.y - c_arc.c.y) / 2.5);
    EXPECT_EQ(lines_with(lc0, tl), 1);
    f = arcs_at(fc);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_NEAR(f[0].r, r, tol);
    EXPECT_LT(f[0].sweep, M_PI);
    EXPECT_TRUE(ends_are(f[0], tl, tc));
    std::vector<arc_rec> ac = arcs_at(c_arc.c);
    ASSERT_EQ(ac.size(), 1u);
    EXPECT_TRUE(ends_are(ac[0], v(12, -4.5), tc));
    /* a spline and a NURBS curve: the one fillet left, at r from both,
    ** touching each at an end of that curve, tangent there */
    const double ctol = 1e-6;
    std::vector<arc_rec> curve_fillets;
    for (const rec &rc : now) {
        arc_rec a;
        if (rc.type != ENT_ARC)
            continue;
        std::memcpy(&a, rc.bytes.data() + ENT_HDR, sizeof a);
        if (std::fabs(a.r - r) < tol && a.c.y < -10)
            curve_fillets.push_back(a);
    }
    ASSERT_EQ(curve_fillets.size(), 2u);    /* with the long arc's of the second line pair */
    const arc_rec &cf = curve_fillets[0].c.x > curve_fillets[1].c.x ? curve_fillets[0] : curve_fillets[1];
    vec3 e[2];
    arc_end_point(&e[0], &cf, 0);
    arc_end_point(&e[1], &cf, 1);
    int touched = 0;
    for (const rec &rc : now) {
        if (rc.type != ENT_SPLINE && rc.type != ENT_NURBS_CURVE)
            continue;
        open_curve c(rc.off);
        ASSERT_TRUE(c.ok);
        double rg[2];
        c.range(rg);
        if (c.at(rg[0]).y > -5)
            continue;       /* the ellipse, the boundary curve */
        EXPECT_NEAR(c.dist(cf.c), r, ctol);
        for (const vec3 &p : e) {
            double t;
            if (c.dist(p, &t) > ctol)
                continue;
            vec3 a0 = c.at(rg[0]), a1 = c.at(rg[1]);
            EXPECT_LT(std::fmin(v3_dist(&a0, &p), v3_dist(&a1, &p)), ctol);
            vec3 d1 = c.at(t, CURVE_Q_D1), rad{p.x - cf.c.x, p.y - cf.c.y, 0};
            EXPECT_LT(std::fabs(v3_dot(&d1, &rad)) / (v3_len(&d1) * v3_len(&rad)), 1e-5);
            touched++;
        }
    }
    EXPECT_EQ(touched, 2);
    app_shutdown();
    plat_shutdown();
}

/* A group picked by both members, its surface by both its display heads,
** moves once and is copied once. */
TEST(FilletSession, AGroupPickedByBothMembersMovesOnce)
{
    ASSERT_EQ(program_up(W, H), 0);
    db_clear();
    const double sizes[3] = {1e-3, 1.0, 1e3};
    group_fix g[3];
    for (int k = 0; k < 3; k++)
        g[k] = surface_group(14 * sizes[k], 4 * sizes[k], 4 * sizes[k]);
    for (int k = 0; k < 3; k++) {
        double s = sizes[k];
        SCOPED_TRACE(s);
        int32_t hs = head_of(g[k].surf), hc = head_of(g[k].curve);
        ASSERT_GE(hs, 0);
        ASSERT_GE(hc, 0);
        bset_clear(&sel_set);
        for (int32_t h : {hs, hc})
            sel_set.bits[(uint32_t)h >> 5] |= 1u << ((uint32_t)h & 31);
        xform_mode = 1;
        xform_mat x;
        vec3 step{3 * s, 0, 0};
        xmat_translate(&x, &step);
        ASSERT_GE(xform_apply_selection(&x), 0);
        xform_mode = 0;
        std::vector<uint8_t> b(ent_rec_size(g[k].surf));
        ent_get(b.data(), g[k].surf, (uint32_t)b.size());
        EXPECT_NEAR(v3_in(b, 68 + 8 * 8).x, 17 * s, 1e-12 * s);
        EXPECT_NEAR(v3_in(b, 68 + 8 * 8 + 24).x, 21 * s, 1e-12 * s);
        open_curve c(g[k].curve);
        ASSERT_TRUE(c.ok);
        double rg[2];
        c.range(rg);
        EXPECT_TRUE(same_ends(c.at(rg[0]), c.at(rg[1]), v(17 * s, 4 * s), v(21 * s, 4 * s), 1e-12 * s));
        bset_clear(&sel_set);
    }
    /* copied with every head of its surface picked: one copy */
    auto count = [](uint8_t type) {
        int n = 0;
        for (const rec &r : records())
            n += r.type == type;
        return n;
    };
    bset_clear(&sel_set);
    for (uint32_t i = 0; i < dl_count(); i++)
        if (dl_rec(i)->off == g[1].surf && (dl_rec(i)->flags & DL_HEAD))
            sel_set.bits[i >> 5] |= 1u << (i & 31);
    xform_mat x;
    vec3 step{0, 10, 0};
    xmat_translate(&x, &step);
    ASSERT_GE(xform_apply_selection(&x), 0);
    EXPECT_EQ(count(ENT_NURBS_SURF), 4);
    EXPECT_EQ(count(ENT_GROUP), 4);
    bset_clear(&sel_set);
    db_clear_modified();
    app_shutdown();
    plat_shutdown();
}
