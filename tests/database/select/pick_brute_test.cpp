/*
** pick_brute_test.cpp -- the nearest, window and crossing picks against
** brute force: random scenes of lines, polylines and points on assorted
** levels and colours, in standard and random views, with random masks and
** locked levels. The oracle projects the world points itself in double
** precision and measures every drawn segment that passes the filters.
*/
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <span>

#include "database/dl.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/dd.h"
#include "framework/stat.h"
#include "sel_fixture.h"

namespace {

struct scene_ent {
    int32_t           h;
    int               kind;        /* 1 point, 2 line, 3 polyline */
    std::vector<vec3> pts;
    uint8_t           level, colour;
};

struct seg2 { double x0, y0, x1, y1; };

double g_fx, g_fy;

void proj(const vec3 &p, double out[2])
{
    double s[3];
    oracle_project(view_current(), g_fx, g_fy, &p, s);
    out[0] = s[0];
    out[1] = s[1];
}

/* The segments the drawing makes of an entity, in the oracle's projection. */
std::vector<seg2> drawn(const scene_ent &e)
{
    std::vector<seg2> out;
    if (e.kind == 1) {
        double c[2];
        proj(e.pts[0], c);
        double ax = view_aperture_x(), ay = view_aperture_y();
        out.push_back({c[0], c[1] + ax, c[0], c[1] - ax});
        out.push_back({c[0] + ay, c[1], c[0] - ay, c[1]});
        return out;
    }
    for (size_t i = 0; i + 1 < e.pts.size(); i++) {
        double a[2], b[2];
        proj(e.pts[i], a);
        proj(e.pts[i + 1], b);
        out.push_back({a[0], a[1], b[0], b[1]});
    }
    return out;
}

double seg_d2(const seg2 &s, double cx, double cy)
{
    double dx = s.x1 - s.x0, dy = s.y1 - s.y0, l2 = dx * dx + dy * dy;
    double t = l2 < 1e-4 ? 0.0 : std::clamp(((cx - s.x0) * dx + (cy - s.y0) * dy) / l2, 0.0, 1.0);
    double ex = cx - (s.x0 + t * dx), ey = cy - (s.y0 + t * dy);
    return ex * ex + ey * ey;
}

bool in_rect(double x, double y, const int r[4]) { return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]; }

bool seg_meets_rect(const seg2 &s, const int r[4])
{
    if (in_rect(s.x0, s.y0, r) || in_rect(s.x1, s.y1, r))
        return true;
    /* proper crossings of the segment with the four edges */
    double ex[4][4] = {{(double)r[0], (double)r[1], (double)r[2], (double)r[1]},
                       {(double)r[2], (double)r[1], (double)r[2], (double)r[3]},
                       {(double)r[2], (double)r[3], (double)r[0], (double)r[3]},
                       {(double)r[0], (double)r[3], (double)r[0], (double)r[1]}};
    for (auto &e : ex) {
        double d1x = s.x1 - s.x0, d1y = s.y1 - s.y0, d2x = e[2] - e[0], d2y = e[3] - e[1];
        double den = d1x * d2y - d1y * d2x;
        if (std::fabs(den) < 1e-12)
            continue;
        double t = ((e[0] - s.x0) * d2y - (e[1] - s.y0) * d2x) / den;
        double u = ((e[0] - s.x0) * d1y - (e[1] - s.y0) * d1x) / den;
        if (t >= 0 && t <= 1 && u >= 0 && u <= 1)
            return true;
    }
    return false;
}

void paint(int32_t h, uint8_t level, uint8_t colour)
{
    uint32_t end = dl_entity_end(h);
    for (uint32_t i = (uint32_t)h; i < end; i++) {
        disp_rec *r = dl_rec_put(i);
        r->level = level;
        r->colour = colour;
    }
}

class PickBrute : public Views {
protected:
    std::mt19937 rng{1234};
    std::vector<scene_ent> ents;
    uint32_t tmask = SEL_ALL_TYPES, cmask = 65535;

    double uni(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    int pick_int(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }

    void SetUp() override
    {
        Views::SetUp();
        g_fx = dd_aspect_x();
        g_fy = dd_aspect_y();
        std::memset(level_flags, 0, sizeof level_flags);
    }
    void TearDown() override
    {
        std::memset(level_flags, 0, sizeof level_flags);
        stat_set_filter(0);
        sel_allow_all_types();
        sel_reset_colour_mask();
        sel_set_user_type_mask(SEL_ALL_TYPES);
        Views::TearDown();
    }

    void scene(int n)
    {
        for (int i = 0; i < n; i++) {
            scene_ent e;
            e.kind = pick_int(1, 3);
            e.level = (uint8_t)pick_int(0, 5);
            e.colour = (uint8_t)pick_int(1, 15);
            int np = e.kind == 1 ? 1 : e.kind == 2 ? 2 : pick_int(3, 5);
            vec3 base = {uni(-8, 8), uni(-6, 6), uni(-3, 3)};
            for (int k = 0; k < np; k++)
                e.pts.push_back({base.x + uni(-2, 2), base.y + uni(-2, 2), base.z + uni(-1, 1)});
            if (e.kind == 1)
                e.h = ent_new_point(&e.pts[0]);
            else if (e.kind == 2)
                e.h = ent_new_line(&e.pts[0], &e.pts[1]);
            else
                e.h = ent_new_polyline(std::span<const vec3>(e.pts), e.colour);
            ASSERT_GE(e.h, 0);
            paint(e.h, e.level, e.colour);
            ents.push_back(e);
        }
    }

    void set_view(int k)
    {
        view_rec *v = view_current();
        if (k < 8) {
            *v = make_view(k + 1, uni(20, 40) / g_fx, VW_W / 2.0, VW_H / 2.0, g_fx, g_fy);
        } else {
            vec3 x = {uni(-1, 1), uni(-1, 1), uni(-1, 1)}, y = {uni(-1, 1), uni(-1, 1), uni(-1, 1)};
            ASSERT_EQ(view_from_dirs(v, &x, &y), 1);
            v->zoom = (float)(uni(20, 40) / g_fx);
            v->off_x = VW_W / 2.0f;
            v->off_y = VW_H / 2.0f;
            view_build_projection(v, g_fx, g_fy);
        }
    }

    void random_filters()
    {
        std::memset(level_flags, 0, sizeof level_flags);
        for (int l = 0; l < 6; l++)
            if (pick_int(0, 3) == 0)
                level_flags[l] |= LVL_LOCKED;
        tmask = SEL_ALL_TYPES;
        for (int t : {1, 2, 3})
            if (pick_int(0, 3) == 0)
                tmask &= ~(1u << t);
        cmask = 65535;
        for (int c = 1; c < 16; c++)
            if (pick_int(0, 4) == 0)
                cmask &= ~(1u << c);
        sel_set_type_mask(tmask);
        sel_set_user_type_mask(SEL_ALL_TYPES);
        sel_set_colour_mask(cmask);
        stat_set_filter(1);
    }

    bool passes(const scene_ent &e) const
    {
        return ((tmask >> e.kind) & 1) && ((cmask >> e.colour) & 1) && !(level_flags[e.level] & LVL_LOCKED);
    }
};

/* Nearest pick: the picked entity's distance is the least distance of any
** segment passing the filters, or nothing is picked beyond the tolerance. */
TEST_F(PickBrute, NearestAgainstBruteForce)
{
    scene(60);
    int picked = 0, missed = 0;
    pick_job_flags_set(PICK_NO_ACTION);    /* no flash, no action: highlight and select */
    for (int k = 0; k < 12; k++) {
        SCOPED_TRACE(k);
        set_view(k);
        random_filters();
        for (int t = 0; t < 25; t++) {
            int x = pick_int(40, VW_W - 40), y = pick_int(40, VW_H - 40);
            if (t % 2) {   /* half the cursors land beside a vertex */
                const scene_ent &e = ents[(size_t)pick_int(0, (int)ents.size() - 1)];
                double c[2];
                proj(e.pts[0], c);
                x = (int)c[0] + pick_int(-8, 8);
                y = (int)c[1] + pick_int(-8, 8);
            }
            double best = 1e300;
            for (const auto &e : ents)
                if (passes(e))
                    for (const auto &s : drawn(e))
                        best = std::min(best, seg_d2(s, x, y));
            int r = pick_nearest(x, y);
            double tol = view_pick_area();
            hilite_clear_all();
            /* within float error of the tolerance either answer is right */
            if (std::fabs(best - tol) < 1e-3 * tol + 0.05)
                continue;
            if (best > tol) {
                EXPECT_EQ(r, 0) << "x " << x << " y " << y;
                missed++;
                continue;
            }
            ASSERT_EQ(r, 1) << "x " << x << " y " << y << " best " << best;
            int32_t head = pick_head_index();
            const scene_ent *got = nullptr;
            for (const auto &e : ents)
                if (e.h == head)
                    got = &e;
            ASSERT_NE(got, nullptr);
            EXPECT_TRUE(passes(*got));
            double d = 1e300;
            for (const auto &s : drawn(*got))
                d = std::min(d, seg_d2(s, x, y));
            EXPECT_NEAR(d, best, 1e-3 * (1.0 + best)) << "x " << x << " y " << y;
            EXPECT_NEAR(pick_best_dist2(), best, 1e-3 * (1.0 + best));
            picked++;
        }
    }
    pick_job_flags_set(0);
    EXPECT_GT(picked, 20);
    EXPECT_GT(missed, 5);
}

/* Among enough records the nearest pick goes through an index of the drawn
** segments: it must pick what the brute force finds as views, masks, locked
** levels and records written in place change between picks. */
TEST_F(PickBrute, NearestThroughTheIndexAgainstBruteForce)
{
    for (int i = 0; i < 21000; i++) {
        scene_ent e;
        e.kind = 2;
        e.level = (uint8_t)pick_int(0, 5);
        e.colour = (uint8_t)pick_int(1, 15);
        vec3 a = {uni(-8, 8), uni(-6, 6), uni(-3, 3)};
        e.pts = {a, {a.x + uni(-0.3, 0.3), a.y + uni(-0.3, 0.3), a.z}};
        e.h = ent_new_line(&e.pts[0], &e.pts[1]);
        ASSERT_GE(e.h, 0);
        paint(e.h, e.level, e.colour);
        ents.push_back(e);
    }
    ASSERT_GE(dl_count(), 20000u);
    pick_job_flags_set(PICK_NO_ACTION);
    int picked = 0;
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        set_view(k == 5 ? 9 : k);
        random_filters();
        for (int t = 0; t < 12; t++) {
            const scene_ent &near = ents[(size_t)pick_int(0, (int)ents.size() - 1)];
            double c[2];
            proj(near.pts[0], c);
            int x = (int)c[0] + pick_int(-3, 3), y = (int)c[1] + pick_int(-3, 3);
            auto brute = [&]() {
                double best = 1e300;
                for (const auto &e : ents)
                    if (passes(e))
                        for (const auto &sg : drawn(e))
                            best = std::min(best, seg_d2(sg, x, y));
                return best;
            };
            for (int again = 0; again < 2; again++) {
                double best = brute();
                int r = pick_nearest(x, y);
                double tol = view_pick_area();
                hilite_clear_all();
                if (std::fabs(best - tol) < 1e-3 * tol + 0.05)
                    break;
                if (best > tol) {
                    EXPECT_EQ(r, 0);
                    break;
                }
                ASSERT_EQ(r, 1) << "x " << x << " y " << y;
                EXPECT_NEAR(pick_best_dist2(), best, 1e-3 * (1.0 + best));
                picked++;
                /* the picked entity moved in place to a locked level: the
                ** next pick at the same place must not find it */
                int32_t head = pick_head_index();
                for (auto &e : ents)
                    if (e.h == head) {
                        level_flags[7] = LVL_LOCKED;
                        e.level = 7;
                        paint(e.h, e.level, e.colour);
                    }
            }
        }
    }
    pick_job_flags_set(0);
    EXPECT_GT(picked, 20);
}

/* The index stands while records are added at the end, and takes them in
** (a thousand at a time as they are made, the rest at the next pick);
** records freed, compacted away and replaced by as many new ones leave the
** table as long as it was, with nothing freed and everything visible, and
** the index must not stand over them. Every pick against brute force, near
** the entities just added and where the freed ones were. */
TEST_F(PickBrute, NearestThroughTheIndexAsRecordsComeAndGo)
{
    auto add_line = [&](double span) {
        scene_ent e;
        e.kind = 2;
        e.level = 0;
        e.colour = (uint8_t)pick_int(1, 15);
        vec3 a = {uni(-8, 8), uni(-6, 6), uni(-3, 3)};
        e.pts = {a, {a.x + uni(-span, span), a.y + uni(-span, span), a.z}};
        e.h = ent_new_line(&e.pts[0], &e.pts[1]);
        ASSERT_GE(e.h, 0);
        ents.push_back(e);
    };
    for (int i = 0; i < 21000; i++)
        add_line(0.3);
    set_view(0);
    pick_job_flags_set(PICK_NO_ACTION);
    int picked = 0, tried = 0;
    /* the drawn segments of ents[0, made), one view throughout */
    std::vector<seg2> flat;
    size_t made = 0;
    auto check_near = [&](const vec3 &at) {
        if (made > ents.size()) {
            flat.clear();
            made = 0;
        }
        for (; made < ents.size(); made++)
            for (const auto &sg : drawn(ents[made]))
                flat.push_back(sg);
        double c[2];
        proj(at, c);
        int x = (int)c[0] + pick_int(-3, 3), y = (int)c[1] + pick_int(-3, 3);
        double best = 1e300;
        for (const auto &sg : flat)
            best = std::min(best, seg_d2(sg, x, y));
        int r = pick_nearest(x, y);
        double tol = view_pick_area();
        hilite_clear_all();
        tried++;
        if (std::fabs(best - tol) < 1e-3 * tol + 0.05)
            return;
        if (best > tol) {
            EXPECT_EQ(r, 0) << "x " << x << " y " << y;
            return;
        }
        ASSERT_EQ(r, 1) << "x " << x << " y " << y;
        EXPECT_NEAR(pick_best_dist2(), best, 1e-3 * (1.0 + best)) << "x " << x << " y " << y;
        picked++;
    };
    check_near(ents[0].pts[0]);      /* the index is made */
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        /* lines one by one, picked between; then points, polylines (whose
        ** records read the next one) and lines after them */
        for (int i = 0; i < 40; i++) {
            ASSERT_NO_FATAL_FAILURE(add_line(0.3));
            if (i % 4 == 3)
                check_near(ents.back().pts[1]);
        }
        size_t from = ents.size();
        for (int i = 0; i < 30; i++) {
            scene_ent e;
            e.kind = i % 3 == 0 ? 1 : 3;
            e.level = 0;
            e.colour = (uint8_t)pick_int(1, 15);
            vec3 base = {uni(-8, 8), uni(-6, 6), uni(-3, 3)};
            for (int k = 0; k < (e.kind == 1 ? 1 : pick_int(3, 5)); k++)
                e.pts.push_back({base.x + uni(-0.5, 0.5), base.y + uni(-0.5, 0.5), base.z});
            e.h = e.kind == 1 ? ent_new_point(&e.pts[0]) : ent_new_polyline(std::span<const vec3>(e.pts), e.colour);
            ASSERT_GE(e.h, 0);
            ents.push_back(e);
            if (i % 2) {
                ASSERT_NO_FATAL_FAILURE(add_line(0.3));
            }
        }
        for (size_t k = from; k < ents.size(); k++)
            check_near(ents[k].pts.back());
        /* more than a thousand between picks: taken in while they are made */
        from = ents.size();
        for (int i = 0; i < 1100; i++)
            ASSERT_NO_FATAL_FAILURE(add_line(0.3));
        for (size_t k = from; k < ents.size(); k += 100)
            check_near(ents[k].pts[1]);
        /* freed and compacted, then as many lines elsewhere, longer */
        std::vector<vec3> gone;
        const uint32_t count = dl_count();
        for (int i = 0; i < 150; i++) {
            size_t k = (size_t)pick_int(0, 20000 - 1 - i);
            gone.push_back(ents[k].pts[0]);
            dl_free_entity(ents[k].h);
            ents.erase(ents.begin() + (long)k);
        }
        made = SIZE_MAX;
        dl_compact();
        /* the handles compaction gave: the heads in the order made */
        std::vector<int32_t> heads;
        for (uint32_t i = 0; i < dl_count(); i++)
            if ((dl_rec(i)->flags & DL_HEAD) && dl_rec(i)->type != DL_FREED)
                heads.push_back((int32_t)i);
        ASSERT_EQ(heads.size(), ents.size());
        for (size_t k = 0; k < ents.size(); k++)
            ents[k].h = heads[k];
        for (int i = 0; i < 150; i++)
            ASSERT_NO_FATAL_FAILURE(add_line(2.0));
        ASSERT_EQ(dl_count(), count);
        for (size_t k = ents.size() - 150; k < ents.size(); k += 10)
            check_near(ents[k].pts[1]);
        for (size_t k = 0; k < gone.size(); k += 10)
            check_near(gone[k]);
    }
    pick_job_flags_set(0);
    EXPECT_GT(picked, tried / 2);
}

/* Window and crossing picks: exactly the entities wholly inside, or of which
** one segment meets the window. */
TEST_F(PickBrute, WindowAndCrossingAgainstBruteForce)
{
    scene(60);
    size_t caught = 0, crossed = 0, tried = 0;
    for (int k = 0; k < 12; k++) {
        SCOPED_TRACE(k);
        set_view(k);
        view_current()->zoom *= 0.3f;      /* smaller entities: some lie wholly inside */
        view_build_projection(view_current(), g_fx, g_fy);
        random_filters();
        for (int t = 0; t < 6; t++) {
            int x0 = pick_int(VW_W / 2 - 150, VW_W / 2), y0 = pick_int(VW_H / 2 - 120, VW_H / 2);
            int r[4] = {x0, y0, x0 + pick_int(40, 250), y0 + pick_int(40, 200)};
            r[2] = std::min(r[2], VW_W - 1);
            r[3] = std::min(r[3], VW_H - 1);
            std::set<int32_t> want_in, want_cross;
            bool near_edge = false;
            for (const auto &e : ents) {
                if (!passes(e))
                    continue;
                bool all = true, any = false;
                for (const auto &s : drawn(e)) {
                    for (double v : {s.x0, s.x1})
                        near_edge |= std::fabs(v - r[0]) < 0.01 || std::fabs(v - r[2]) < 0.01;
                    for (double v : {s.y0, s.y1})
                        near_edge |= std::fabs(v - r[1]) < 0.01 || std::fabs(v - r[3]) < 0.01;
                    bool in = in_rect(s.x0, s.y0, r) && in_rect(s.x1, s.y1, r);
                    all &= in;
                    any |= seg_meets_rect(s, r);
                }
                if (all)
                    want_in.insert(e.h);
                if (any)
                    want_cross.insert(e.h);
            }
            if (near_edge)
                continue;      /* edges are the tables' business */
            tried++;
            auto selected = [] {
                std::set<int32_t> s;
                for (uint32_t i = 0; i < dl_count(); i++)
                    if ((sel_set.bits[i >> 5] >> (i & 31)) & 1)
                        s.insert((int32_t)i);
                return s;
            };
            pick_window_run(r);
            EXPECT_EQ(selected(), want_in);
            caught += want_in.size();
            crossed += want_cross.size();
            pick_crossing_run(r);
            EXPECT_EQ(selected(), want_cross);
        }
    }
    EXPECT_GT(caught, 0u);
    EXPECT_GT(crossed, 20u) << tried;
}

}
