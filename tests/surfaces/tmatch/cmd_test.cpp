/*
** cmd_test.cpp -- the tangent-match command driven through picks made where
** the view shows the entities: lines, a spline, a surface and two patches
** replaced by their matched forms (level and colour kept), the option menu
** of the curve-and-surface case taking back only its own result, and the
** refusals and Esc leaving the store byte for byte.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "curves/n_util.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/view_cmd.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "construct/curve_cmds/store_view.h"
#include "program_view.h"
#include "surfaces/tmatch/script.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/tmatch_cmd.h"

namespace {
const double sizes[] = {1e-3, 1.0, 1e3};

vec3 v(double x, double y, double z = 0) { return {x, y, z}; }

}  // namespace

std::deque<step>        menu_script, option_script;
std::deque<form_answer> form_script;
std::vector<int>        errors;
std::vector<uint32_t>   forms_shown;

/* The program's menus answered from the scripts: menu 744 from its own. */
int menu(int n, int, int, ...)
{
    std::deque<step> &s = n == 744 ? option_script : menu_script;
    if (s.empty())
        return 32;
    step a = s.front();
    s.pop_front();
    if (a.result != -1)
        return a.result;
    double px[2];
    view_oracle(a.at, px);
    pick_entity_cb((int)std::lround(px[0]), (int)std::lround(px[1]));
    return -1;
}

void menu_back() {}
void menu_escape() {}

int form_run(form_item *items, int)
{
    forms_shown.push_back(items[0].record);
    if (form_script.empty())
        return FORM_CANCELLED;
    form_answer a = form_script.front();
    form_script.pop_front();
    if (!a.accept)
        return FORM_CANCELLED;
    *(uint8_t *)items[1].value = a.both;
    if (items[0].record == 623) {
        *(uint8_t *)items[2].value = a.method;
        *(uint8_t *)items[3].value = a.trim;
        std::strncpy((char *)items[4].value, a.angle, items[4].size);
    }
    return FORM_ACCEPTED;
}

int msg_error_args(int kind, int n, const msg_arg *, int)
{
    errors.push_back(n);
    return kind == 0 ? 1 : 0;
}

namespace {

/* Level and colour of an entity set by hand, so that a replacement shows
** whether it took them. */
void paint(int32_t handle, uint8_t colour)
{
    uint32_t   off = ent_offset(handle, 0, nullptr);
    ent_header h;
    ent_header_get(&h, off);
    h.colour = colour;
    ent_header_put(off, &h);
}

ent_header header_at(uint32_t off)
{
    ent_header h;
    ent_header_get(&h, off);
    return h;
}

vec3 cp(const nurbs_curve &c, uint32_t i) { return v(c.cps[i].x, c.cps[i].y, c.cps[i].z); }
vec3 sub(const vec3 &a, const vec3 &b) { return v(a.x - b.x, a.y - b.y, a.z - b.z); }

double cross_sin(vec3 a, vec3 b)
{
    v3_scale(&a, 1.0 / v3_len(&a));
    v3_scale(&b, 1.0 / v3_len(&b));
    vec3 x;
    v3_cross(&x, &a, &b);
    return v3_len(&x);
}

/* A bicubic Bezier patch of the points p(i, j), weight 1. */
template <class F> void patch(nurbs_surf *s, F p)
{
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, 4, 4, 4, 4);
    s->order_u = s->order_v = 4;
    s->n_u = s->n_v = 4;
    for (int i = 0; i < 8; i++)
        s->knots_u[i] = s->knots_v[i] = i < 4 ? 0.0 : 1.0;
    s->u_range[1] = s->v_range[1] = 1;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            vec3 q = p(i, j);
            s->net[j * 4 + i] = nurbs_cp{q.x, q.y, q.z, 1};
        }
}

class Match : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_store();
        menu_script.clear();
        option_script.clear();
        form_script.clear();
        errors.clear();
        forms_shown.clear();
        sel_allow_all_types();
    }
    int run()
    {
        pick_ctx       *ctx = pick_ctx_top();
        const pick_buf *buf = pick_buf_top();
        uint32_t        mask = sel_get_type_mask();
        int             r = match_cmd(8, 20);
        EXPECT_EQ(pick_ctx_top(), ctx);
        EXPECT_EQ(pick_buf_top(), buf);
        EXPECT_EQ(sel_get_type_mask(), mask);
        return r;
    }
};

}  // namespace

/* Two lines at an angle: change-both off replaces the second by a cubic
** starting on the first's end along its direction with its own leg; on,
** both turn onto the bisector. Level and colour stay. */
TEST_F(Match, TwoLines)
{
    for (int both : {0, 1})
        for (double s : sizes) {
            SCOPED_TRACE(both);
            SCOPED_TRACE(s);
            SetUp();
            vec3    a0 = v(-3 * s, 0), a1 = v(-s, 0), b0 = v(s, s), b1 = v(3 * s, 2 * s);
            int32_t la = ent_new_line(&a0, &a1), lb = ent_new_line(&b0, &b1);
            ASSERT_GE(la, 0);
            ASSERT_GE(lb, 0);
            paint(la, 2);
            paint(lb, 5);
            uint8_t level = header_at(ent_offset(lb, 0, nullptr)).level;
            zoom_fit_cmd();
            menu_script = {{-1, v(-1.3 * s, 0)}, {-1, v(1.4 * s, 1.2 * s)}, {32, {}}};
            form_script = {{true, (uint8_t)both, 0, 0, ""}};
            EXPECT_EQ(run(), 32);
            EXPECT_EQ(errors, std::vector<int>{});
            EXPECT_EQ(forms_shown, std::vector<uint32_t>{621});
            std::vector<uint32_t> lines = live(ENT_LINE), nc = live(ENT_NURBS_CURVE);
            ASSERT_EQ(lines.size(), both ? 0u : 1u);
            ASSERT_EQ(nc.size(), both ? 2u : 1u);
            /* the second line's replacement by its colour */
            uint32_t ob = header_at(nc.back()).colour == 5 ? nc.back() : nc.front();
            uint32_t oa = ob == nc.back() ? nc.front() : nc.back();
            nurbs_curve B;
            ASSERT_EQ(nurbs_curve_from_rec(ob, &B), 0);
            EXPECT_EQ(header_at(ob).level, level);
            EXPECT_EQ(header_at(ob).colour, 5);
            vec3 P = cp(B, 0), legB = sub(cp(B, 1), cp(B, 0));
            EXPECT_LE(v3_dist(&P, &a1), 1e-12 * s);
            EXPECT_NEAR(v3_len(&legB), v3_dist(&b0, &b1) / 3, 1e-12 * s);
            if (!both) {
                EXPECT_LE(cross_sin(legB, v(1, 0)), 1e-12);
                EXPECT_GT(legB.x, 0.0);
            } else {
                nurbs_curve A;
                ASSERT_EQ(nurbs_curve_from_rec(oa, &A), 0);
                EXPECT_EQ(header_at(oa).colour, 2);
                vec3 legA = sub(cp(A, A.n - 1), cp(A, A.n - 2));
                EXPECT_LE(cross_sin(legA, legB), 1e-12);
                EXPECT_NEAR(v3_len(&legA), v3_dist(&a0, &a1) / 3, 1e-12 * s);
                /* the bisector of +x and the unit of (b1 - b0) */
                vec3 ub = sub(b1, b0);
                v3_scale(&ub, 1.0 / v3_len(&ub));
                EXPECT_LE(cross_sin(legA, v(1 + ub.x, ub.y)), 1e-12);
                nurbs_curve_free(&A);
            }
            nurbs_curve_free(&B);
        }
}

/* A spline matched to a line stays a spline, starting on the line's end. */
TEST_F(Match, SplineStaysSpline)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        vec3    a0 = v(-3 * s, 0), a1 = v(-s, 0);
        int32_t la = ent_new_line(&a0, &a1);
        ASSERT_GE(la, 0);
        nurbs_curve c;
        nurbs_curve_init(&c);
        nurbs_curve_alloc(&c, 4, 4);
        c.order = c.n = 4;
        const vec3 pts[4] = {v(s, s), v(2 * s, 2.5 * s), v(3 * s, 0.5 * s), v(4 * s, 2 * s)};
        for (int i = 0; i < 4; i++) {
            c.cps[i]       = nurbs_cp{pts[i].x, pts[i].y, 0, 1};
            c.knots[i]     = 0;
            c.knots[i + 4] = 1;
        }
        c.t1 = 1;
        spl_header    hdr;
        spl_node_rec *nodes = nullptr;
        ASSERT_EQ(spl_from_nurbs(&c, &hdr, &nodes), 0);
        uint32_t e  = 0;
        int32_t  hs = -1;
        ASSERT_EQ(spl_store(&hdr, nodes, 1, &e, &hs), 0);
        zoom_fit_cmd();
        menu_script = {{-1, v(-1.3 * s, 0)}, {-1, v(s, s)}, {32, {}}};
        form_script = {{true, 0, 0, 0, ""}};
        EXPECT_EQ(run(), 32);
        EXPECT_EQ(errors, std::vector<int>{});
        std::vector<uint32_t> spl = live(ENT_SPLINE);
        ASSERT_EQ(spl.size(), 1u);
        EXPECT_NE(spl[0], e);
        nurbs_curve m;
        ASSERT_EQ(nurbs_curve_from_spl_at(spl[0], &m, 0), 0);
        vec3 P = cp(m, 0), leg = sub(cp(m, 1), cp(m, 0));
        EXPECT_LE(v3_dist(&P, &a1), 1e-9 * s);
        EXPECT_LE(cross_sin(leg, v(1, 0)), 1e-9);
        nurbs_curve_free(&m);
        nurbs_curve_free(&c);
    }
}

/* The same end twice (871) and Esc in the form: the store as it was. */
TEST_F(Match, RefusalsLeaveTheStore)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        vec3 a0 = v(-3 * s, 0), a1 = v(-s, 0), b0 = v(s, s), b1 = v(3 * s, 2 * s);
        ASSERT_GE(ent_new_line(&a0, &a1), 0);
        ASSERT_GE(ent_new_line(&b0, &b1), 0);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        menu_script = {{-1, v(-1.3 * s, 0)}, {-1, v(-1.2 * s, 0)}, {-1, v(-1.3 * s, 0)},
                       {-1, v(1.4 * s, 1.2 * s)}, {31, {}}};
        form_script = {{false, 0, 0, 0, ""}};
        EXPECT_EQ(run(), 31);
        EXPECT_EQ(errors, std::vector<int>{871});
        EXPECT_EQ(forms_shown, std::vector<uint32_t>{621});
        EXPECT_EQ(store_bytes(), before);
    }
}

/* A line over a flat NURBS surface: the picked end lands on the surface,
** its leg in the tangent plane along u or v with its length kept; options
** 0 and 1 take the two directions; item 1 of menu 744 brings the line back
** and the store is as before. */
TEST_F(Match, CurveToSurfaceAndTakeBack)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        nurbs_surf pl;
        nurbs_surf_init(&pl);
        nurbs_surf_alloc(&pl, 2, 2, 2, 2);
        pl.order_u = pl.order_v = 2;
        pl.n_u = pl.n_v = 2;
        for (int k = 0; k < 4; k++) {
            pl.knots_u[k] = pl.knots_v[k] = k < 2 ? 0.0 : 1.0;
            pl.net[k] = nurbs_cp{(k & 1) * 8 * s, (k >> 1) * 8 * s, 0, 1};
        }
        pl.u_range[1] = pl.v_range[1] = 1;
        uint32_t se = 0;
        int32_t  sh = -1;
        ASSERT_EQ(nurbs_surf_store(&pl, 1, &se, &sh), 0);
        vec3    l0 = v(2.3 * s, 2.9 * s, 1.5 * s), l1 = v(6.1 * s, 5.3 * s, 2.5 * s);
        int32_t hl = ent_new_line(&l0, &l1);
        ASSERT_GE(hl, 0);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        /* on the line a fifth of the way from its start, then just inside
        ** the surface's edge */
        vec3 on = v(l0.x + 0.2 * (l1.x - l0.x), l0.y + 0.2 * (l1.y - l0.y), l0.z + 0.2 * (l1.z - l0.z));
        const std::deque<step> picks = {{-1, on}, {-1, v(7.97 * s, 1.7 * s)}, {32, {}}};
        /* next option, then take back: the line returns, the store as before */
        menu_script    = picks;
        option_script  = {{0, {}}, {1, {}}};
        match_opt_both = 0;
        EXPECT_EQ(run(), 32);
        EXPECT_EQ(errors, std::vector<int>{});
        EXPECT_EQ(store_bytes(), before);
        /* two options, the second kept: the two directions along the plane */
        vec3 legs[2];
        for (int k = 0; k < 2; k++) {
            SetUp();
            ASSERT_EQ(nurbs_surf_store(&pl, 1, &se, &sh), 0);
            ASSERT_GE(ent_new_line(&l0, &l1), 0);
            zoom_fit_cmd();
            menu_script   = picks;
            option_script = k ? std::deque<step>{{0, {}}, {31, {}}} : std::deque<step>{{0, {}}, {0, {}}, {0, {}}, {31, {}}};
            EXPECT_EQ(run(), 32);
            EXPECT_EQ(errors, std::vector<int>{});
            ASSERT_EQ(live(ENT_LINE).size(), 0u);
            std::vector<uint32_t> nc = live(ENT_NURBS_CURVE);
            ASSERT_EQ(nc.size(), 1u);
            nurbs_curve c;
            ASSERT_EQ(nurbs_curve_from_rec(nc[0], &c), 0);
            vec3 F = cp(c, 0), leg = sub(cp(c, 1), cp(c, 0));
            EXPECT_NEAR(F.z, 0.0, 5e-5 * s);
            EXPECT_NEAR(F.x, l0.x, 5e-5 * s);
            EXPECT_NEAR(F.y, l0.y, 5e-5 * s);
            vec3 D = sub(l1, l0);
            D.z    = 0;
            EXPECT_NEAR(v3_len(&leg), v3_len(&D) / 3, 1e-9 * s);
            EXPECT_NEAR(leg.z, 0.0, 1e-12 * s);
            /* along u or v, pointing the way the line went */
            EXPECT_TRUE(std::fabs(leg.x) < 1e-9 * s || std::fabs(leg.y) < 1e-9 * s);
            EXPECT_GE(leg.x * D.x + leg.y * D.y, 0.0);
            legs[k] = leg;
            nurbs_curve_free(&c);
        }
        /* the option counter carries on between commands: the two runs
        ** ended on options of different parity, so on different directions */
        EXPECT_LE(std::fabs(v3_dot(&legs[0], &legs[1])), 1e-9 * s * s);
        nurbs_surf_free(&pl);
    }
}

/* Two bicubic patches: the second is replaced, its edge on the first's,
** the rows across collinear; the first unchanged in the store. */
TEST_F(Match, TwoPatches)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        nurbs_surf p[2];
        for (int k = 0; k < 2; k++)
            patch(&p[k], [&](int i, int j) {
                return k == 0 ? v(i * s, j * 0.6 * s, 0.2 * s * std::sin(i + j))
                              : v(i * s, 2.4 * s + j * 0.6 * s, 0.5 * s * j + 0.1 * s * i);
            });
        uint32_t e[2];
        int32_t  h[2];
        for (int k = 0; k < 2; k++)
            ASSERT_EQ(nurbs_surf_store(&p[k], 1, &e[k], &h[k]), 0);
        paint(h[1], 6);
        zoom_fit_cmd();
        std::vector<uint8_t> first(ent_rec_size(e[0]));
        ent_get(first.data(), e[0], (uint32_t)first.size());
        /* just inside each edge: a pick beyond it projects off the surface */
        menu_script = {{-1, v(1.3 * s, 1.78 * s)}, {-1, v(1.7 * s, 2.42 * s)}, {32, {}}};
        form_script = {{true, 0, 1, 0, "0.5"}};
        EXPECT_EQ(run(), 32);
        EXPECT_EQ(errors, std::vector<int>{});
        EXPECT_EQ(forms_shown, std::vector<uint32_t>{623});
        std::vector<uint32_t> ns = live(ENT_NURBS_SURF);
        ASSERT_EQ(ns.size(), 2u);
        EXPECT_EQ(ns[0], e[0]);
        std::vector<uint8_t> after(first.size());
        ent_get(after.data(), e[0], (uint32_t)after.size());
        EXPECT_EQ(after, first);
        EXPECT_EQ(header_at(ns[1]).colour, 6);
        nurbs_surf r;
        ASSERT_EQ(nurbs_surf_from_rec(ns[1], &r), 0);
        for (uint32_t i = 0; i < 4; i++) {
            const nurbs_cp &A = p[0].net[12 + i], &QA = p[0].net[8 + i];
            const nurbs_cp &B = r.net[i], &QB = r.net[4 + i];
            vec3 dA = v(A.x - QA.x, A.y - QA.y, A.z - QA.z), dB = v(B.x - QB.x, B.y - QB.y, B.z - QB.z);
            EXPECT_LE(nurbs_pt_dist(&A, &B), 1e-12 * s) << i;
            EXPECT_LE(cross_sin(dA, dB), 1e-12) << i;
        }
        nurbs_surf_free(&r);
        for (auto &x : p)
            nurbs_surf_free(&x);
    }
}

/* A curve-and-surface match that fails (the second pick is no surface):
** take-back removes nothing and brings nothing back, although a line was
** stored last and another deleted before. */
TEST_F(Match, FailedMeetTakesNothingBack)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        vec3    a0 = v(0, 0), a1 = v(2 * s, s), x0 = v(3 * s, 0), x1 = v(4 * s, 0), y0 = v(0, 2 * s),
                y1 = v(s, 3 * s);
        int32_t ha = ent_new_line(&a0, &a1);
        int32_t hy = ent_new_line(&y0, &y1);
        ASSERT_GE(ha, 0);
        ASSERT_EQ(ent_delete_handle(hy), 1);
        int32_t hx = ent_new_line(&x0, &x1);
        ASSERT_GE(hx, 0);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        pick_buf buf{};
        buf.count     = 2;
        buf.handle[0] = (uint32_t)ha;
        buf.handle[1] = (uint32_t)hx;
        double px[2];
        view_oracle(v(0.2 * s, 0.1 * s), px);
        buf.screen[0][0] = buf.screen[1][0] = (int32_t)std::lround(px[0]);
        buf.screen[0][1] = buf.screen[1][1] = (int32_t)std::lround(px[1]);
        nurbs_curve c;
        ASSERT_EQ(nurbs_curve_from_geom_ent(ha, nullptr, &c), 0);
        option_script = {{1, {}}};
        EXPECT_EQ(match_curve_surface(&c, &buf, 0, ent_header_ptr(ha)), -1);
        EXPECT_EQ(errors, std::vector<int>{3361});
        EXPECT_EQ(store_bytes(), before);
        EXPECT_EQ(live(ENT_LINE).size(), 2u);
        nurbs_curve_free(&c);
    }
}

/* Trim: the second patch's edge covers the middle third of the first's; the
** match uses that third, the first stays as stored, the second's edge lies
** on the first's between the thirds. */
TEST_F(Match, TrimToTheMiddleThird)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        /* the first 3 wide, flat in x; the second over its middle third */
        nurbs_surf p[2];
        for (int k = 0; k < 2; k++)
            patch(&p[k], [&](int i, int j) {
                return k == 0 ? v(i * s, j * 0.6 * s, 0.3 * s * j * j / 9)
                              : v(s + i * s / 3, 2.2 * s + j * 0.6 * s, 0.5 * s * j);
            });
        uint32_t e[2];
        int32_t  h[2];
        for (int k = 0; k < 2; k++)
            ASSERT_EQ(nurbs_surf_store(&p[k], 1, &e[k], &h[k]), 0);
        zoom_fit_cmd();
        std::vector<uint8_t> first(ent_rec_size(e[0]));
        ent_get(first.data(), e[0], (uint32_t)first.size());
        menu_script = {{-1, v(2.6 * s, 1.78 * s)}, {-1, v(1.5 * s, 2.22 * s)}, {32, {}}};
        form_script = {{true, 1, 1, 1, "0.5"}};
        EXPECT_EQ(run(), 32);
        EXPECT_EQ(errors, std::vector<int>{});
        EXPECT_EQ(match_opt_both, 0);   /* trim switches change-both off */
        std::vector<uint32_t> ns = live(ENT_NURBS_SURF);
        ASSERT_EQ(ns.size(), 2u);
        std::vector<uint8_t> after(first.size());
        ent_get(after.data(), e[0], (uint32_t)after.size());
        EXPECT_EQ(after, first);
        nurbs_surf r;
        ASSERT_EQ(nurbs_surf_from_rec(ns[1], &r), 0);
        /* the edge: on the first's top edge (y 1.8 s, z 0.3 s), x over [s, 2 s] */
        const nurbs_cp &b0 = r.net[0], &b1 = r.net[r.n_u - 1];
        EXPECT_NEAR(std::fmin(b0.x, b1.x), s, 1e-6 * s);
        EXPECT_NEAR(std::fmax(b0.x, b1.x), 2 * s, 1e-6 * s);
        for (uint32_t i = 0; i < r.n_u; i++) {
            EXPECT_NEAR(r.net[i].y, 1.8 * s, 1e-9 * s) << i;
            EXPECT_NEAR(r.net[i].z, 0.3 * s, 1e-9 * s) << i;
            /* the first's cross direction there: (0, 0.6, 0.3 - 0.4 / 3) s */
            vec3 d = v(r.net[r.n_u + i].x - r.net[i].x, r.net[r.n_u + i].y - r.net[i].y,
                       r.net[r.n_u + i].z - r.net[i].z);
            EXPECT_LE(cross_sin(d, v(0, 0.6, 0.3 - 0.4 / 3)), 1e-9) << i;
        }
        nurbs_surf_free(&r);
        for (auto &x : p)
            nurbs_surf_free(&x);
    }
}

/* A grid surface picked first, change-both on: it is matched as a bicubic
** NURBS surface and stored back as one; the two edges meet with the rows
** across collinear. */
TEST_F(Match, GridFirstStoredBackAsNurbs)
{
    for (double s : sizes) {
        SCOPED_TRACE(s);
        SetUp();
        int32_t hg = ent_show(plane_grid_store(s, 3, 4));
        ASSERT_GE(hg, 0);
        nurbs_surf p;
        patch(&p, [&](int i, int j) { return v(i * 1.2 * s, 2.2 * s + j * 0.6 * s, 0.4 * s * j + 1.2 * s); });
        uint32_t e = 0;
        int32_t  h = -1;
        ASSERT_EQ(nurbs_surf_store(&p, 1, &e, &h), 0);
        zoom_fit_cmd();
        menu_script = {{-1, v(1.3 * s, 1.78 * s)}, {-1, v(1.7 * s, 2.22 * s)}, {32, {}}};
        form_script = {{true, 1, 1, 0, "0.5"}};
        EXPECT_EQ(run(), 32);
        EXPECT_EQ(errors, std::vector<int>{});
        EXPECT_EQ(live(ENT_GRID_SURF).size(), 0u);
        std::vector<uint32_t> ns = live(ENT_NURBS_SURF);
        ASSERT_EQ(ns.size(), 2u);
        nurbs_surf a, b;
        ASSERT_EQ(nurbs_surf_from_rec(ns[1], &a), 0);   /* the grid's, stored last */
        ASSERT_EQ(nurbs_surf_from_rec(ns[0], &b), 0);
        EXPECT_EQ(a.order_u, 4u);
        EXPECT_EQ(a.order_v, 4u);
        ASSERT_EQ(a.n_u, b.n_u);
        uint32_t n = a.n_u, top = (a.n_v - 1) * n;
        int      rev = nurbs_pt_dist(&a.net[top], &b.net[0]) != 0.0;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t        j = rev ? n - 1 - i : i;
            const nurbs_cp &A = a.net[top + i], &QA = a.net[top - n + i], &B = b.net[j], &QB = b.net[n + j];
            vec3 dA = v(A.x - QA.x, A.y - QA.y, A.z - QA.z), dB = v(B.x - QB.x, B.y - QB.y, B.z - QB.z);
            EXPECT_EQ(nurbs_pt_dist(&A, &B), 0.0) << i;
            EXPECT_LE(cross_sin(dA, dB), 1e-12) << i;
            EXPECT_LT(v3_dot(&dA, &dB), 0.0) << i;
        }
        nurbs_surf_free(&a);
        nurbs_surf_free(&b);
        nurbs_surf_free(&p);
    }
}
