/*
** extend_test.cpp -- the extend command run as the Edit menu runs it (item
** 10 of menu 20), its picks made where the view shows the entities: a cubic
** carried on at either end with each continuity (its Taylor terms kept up
** to the order asked; its direction kept at the start), a patch carried on
** at each edge, the range limit moved by the shortening side and by choice
** 4 at a trimmed end, and the refusals.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "construct/menus.h"
#include "database/dsn.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "surface_group.h"
#include "surfaces/join_cmd.h"
#include "surfaces/joincmd/fix.h"
#include "surfaces/joincmd/script.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_attr.h"
#include "database/db_v.h"
#include "curves/curve.h"
#include "surfaces/surf.h"

namespace {

class JcExtend : public ::testing::Test {
protected:
    void SetUp() override { jc_reset(); }
    int run()
    {
        pick_ctx *ctx = pick_ctx_top();
        int       r   = extend_entity_cmd(10, 20);
        EXPECT_EQ(pick_ctx_top(), ctx);
        return r;
    }
};

/* The one live NURBS curve read back. */
bool jc_only_curve(nurbs_curve *R, uint32_t *off = nullptr)
{
    std::vector<uint32_t> nc = live(ENT_NURBS_CURVE);
    if (nc.size() != 1)
        return false;
    if (off)
        *off = nc[0];
    return nurbs_curve_from_rec(nc[0], R) == 0;
}

}  // namespace

/* A cubic extended at its end or start by 1.5 times its size with each
** continuity: the curve itself on its part of the result, and beyond it its
** Taylor terms at that end up to one order more than the continuity (3:
** all, the cubic carried on). At the start the result still runs from the
** start side to the old end. Level and colour stay. */
TEST_F(JcExtend, CurveCarriedOnWithItsTaylorTerms)
{
    const std::vector<vec3> unit = {jc_v(0, 0), jc_v(1, 2), jc_v(3, 2.5), jc_v(4, 0.5)};
    for (int end : {1, 0})
        for (int cont : {0, 1, 2, 3})
            for (double s : jc_sizes) {
                SCOPED_TRACE(end);
                SCOPED_TRACE(cont);
                SCOPED_TRACE(s);
                SetUp();
                jc_size           size(s);
                std::vector<vec3> A = unit;
                for (vec3 &p : A)
                    v3_scale(&p, s);
                uint32_t ea = jc_store_curve(A, s);
                jc_paint(ea, 7, 6);
                zoom_fit_cmd();
                jc_menu_script = {{-1, jc_bez(A, end ? 0.9 : 0.1)}, {31, {}}};
                jc_form_script = {{true, {0, (uint8_t)cont}, jc_text(1.5 * s)}};
                EXPECT_EQ(run(), 31);
                EXPECT_EQ(jc_errors, std::vector<int>{});
                EXPECT_EQ(jc_forms_shown, std::vector<uint32_t>{635});
                nurbs_curve R;
                uint32_t    off = 0;
                ASSERT_TRUE(jc_only_curve(&R, &off));
                EXPECT_NE(off, ea);
                EXPECT_EQ(jc_header(off).level, 7);
                EXPECT_EQ(jc_header(off).colour, 6);
                /* where the old curve's parameter 0 lies on the result */
                double shift = end ? R.t0 : R.t1 - s;
                EXPECT_GT(R.t1 - R.t0, 1.2 * s);
                int m = cont == 3 ? 3 : cont + 1;
                for (int i = 0; i <= 40; i++) {
                    double t = R.t0 + i / 40.0 * (R.t1 - R.t0), tau = (t - shift) / s;
                    vec3   q = tau >= 0 && tau <= 1 ? jc_bez(A, tau)
                                                    : jc_bez_taylor(A, end ? 1.0 : 0.0, m, tau);
                    vec3   p = jc_eval(R, t);
                    EXPECT_LE(v3_dist(&p, &q), 1e-9 * s) << tau;
                }
                nurbs_curve_free(&R);
            }
}

/* The shortening side moves the range limit by the distance along the
** curve, at either end, the entity kept; continuity 4 at the end so trimmed
** (form 634) moves it out again, held at the natural range; once the end is
** whole again the form offers 635 and the remembered 4 falls back to 0, a
** NURBS extension. */
TEST_F(JcExtend, RangeLimitMovedAndChoiceFour)
{
    /* uniform speed 3 per unit of parameter, on [0, s] */
    for (double s : jc_sizes) {
        SCOPED_TRACE(s);
        for (int end : {1, 0}) {
            SCOPED_TRACE(end);
            SetUp();
            jc_size                 size(s);
            const std::vector<vec3> A = {jc_v(0, 0), jc_v(s, 0), jc_v(2 * s, 0), jc_v(3 * s, 0)};
            uint32_t                ea = jc_store_curve(A, s);
            zoom_fit_cmd();
            struct jc_step_case {
                uint8_t  side, cont;
                double   dist;          /* times s */
                uint32_t form;
                double   range_end;     /* the moved limit's distance from the other, times s */
            };
            const jc_step_case steps[] = {
                {1, 0, 0.6, 635, 0.8},
                {0, 4, 0.3, 634, 0.9},
                {0, 255, 0.6, 634, 1.0},
            };
            double shown = 1.0;   /* the shown part's length, times s */
            for (const jc_step_case &k : steps) {
                jc_forms_shown.clear();
                /* picked just inside the shown part's end */
                jc_menu_script = {{-1, jc_bez(A, end ? shown - 0.05 : 1.05 - shown)}, {31, {}}};
                shown          = k.range_end;
                jc_form_script = {{true, {k.side, k.cont}, jc_text(k.dist * s)}};
                EXPECT_EQ(run(), 31);
                EXPECT_EQ(jc_forms_shown, std::vector<uint32_t>{k.form});
                nurbs_curve R;
                uint32_t    off = 0;
                ASSERT_TRUE(jc_only_curve(&R, &off));
                EXPECT_EQ(off, ea);
                EXPECT_NEAR(end ? R.t1 : s - R.t0, k.range_end * s, 1e-9 * s);
                EXPECT_NEAR(end ? R.t0 : R.t1, end ? 0.0 : s, 1e-12 * s);
                nurbs_curve_free(&R);
            }
            jc_forms_shown.clear();
            jc_menu_script = {{-1, jc_bez(A, end ? 0.95 : 0.05)}, {31, {}}};
            jc_form_script = {{true, {0, 255}, jc_text(0.6 * s)}};
            EXPECT_EQ(run(), 31);
            EXPECT_EQ(jc_forms_shown, std::vector<uint32_t>{635});
            EXPECT_EQ(extend_opt_continuity, 0);
            nurbs_curve R;
            uint32_t    off = 0;
            ASSERT_TRUE(jc_only_curve(&R, &off));
            EXPECT_NE(off, ea);
            /* tangent continuity: a straight piece on the straight line */
            vec3 far = jc_eval(R, end ? R.t1 : R.t0);
            EXPECT_NEAR(far.x, end ? 3.6 * s : -0.6 * s, 1e-6 * s);
            EXPECT_NEAR(far.y, 0.0, 1e-12 * s);
            nurbs_curve_free(&R);
        }
    }
}

/* A bicubic patch carried on (continuity 3) at each edge by half its size:
** the result is the patch's own polynomial over its whole range, taken
** through the join's layout (the extended direction first, a lower edge's
** direction turned). */
TEST_F(JcExtend, PatchCarriedOnAtEachEdge)
{
    struct jc_case {
        uint32_t mask;
        double   pick_u, pick_v;          /* on the edge */
        bool     transposed, reversed;    /* the result's u is the patch's v; turned */
    };
    const jc_case cases[] = {{2, 1, 0.4, false, false},
                             {1, 0, 0.4, false, true},
                             {8, 0.4, 1, true, false},
                             {4, 0.4, 0, true, true}};
    for (const jc_case &k : cases)
        for (double s : jc_sizes) {
            SCOPED_TRACE(k.mask);
            SCOPED_TRACE(s);
            SetUp();
            jc_size    size(s);
            nurbs_surf A;
            jc_patch(&A, s, [&](int i, int j) {
                return jc_v(i * s, 0.8 * j * s, s * (0.3 * std::sin(1.1 * i + 0.6 * j) + 0.05 * i * j));
            });
            uint32_t e = 0;
            int32_t  h = -1;
            ASSERT_EQ(nurbs_surf_store(&A, 1, &e, &h), 0);
            jc_paint(e, 5, 3);
            zoom_fit_cmd();
            jc_menu_script = {{-1, jc_patch_at(A, k.pick_u, k.pick_v)}, {31, {}}};
            jc_form_script = {{true, {0, 3}, jc_text(0.5 * s)}};
            EXPECT_EQ(run(), 31);
            EXPECT_EQ(jc_errors, std::vector<int>{});
            EXPECT_EQ(jc_forms_shown, std::vector<uint32_t>{635});
            std::vector<uint32_t> ns = live(ENT_NURBS_SURF);
            ASSERT_EQ(ns.size(), 1u);
            EXPECT_NE(ns[0], e);
            EXPECT_EQ(jc_header(ns[0]).level, 5);
            EXPECT_EQ(jc_header(ns[0]).colour, 3);
            nurbs_surf R;
            ASSERT_EQ(nurbs_surf_from_rec(ns[0], &R), 0);
            EXPECT_GT(R.u_range[1] - R.u_range[0], 1.1 * s);
            for (int i = 0; i <= 12; i++)
                for (int j = 0; j <= 4; j++) {
                    double u = R.u_range[0] + i / 12.0 * (R.u_range[1] - R.u_range[0]);
                    double v = R.v_range[0] + j / 4.0 * (R.v_range[1] - R.v_range[0]);
                    /* along the edge the join puts the range on [0, 1] */
                    double a = (u - R.u_range[0]) / s, b = j / 4.0;
                    if (k.reversed)
                        a = 1 - a;
                    vec3 q = k.transposed ? jc_patch_at(A, b, a) : jc_patch_at(A, a, b);
                    vec3 p = jc_eval(R, u, v);
                    EXPECT_LE(v3_dist(&p, &q), 1e-9 * s) << a << " " << b;
                }
            nurbs_surf_free(&R);
            nurbs_surf_free(&A);
        }
}

/* A flat patch shortened at its u max edge: the shown range moves in by
** the distance, the entity kept; at the edge so trimmed form 634 offers
** choice 4, which moves it out again, held at the natural range; the edge
** whole again, form 635 takes the remembered 4 back to 0, an extension. */
TEST_F(JcExtend, PatchRangeLimitAndChoiceFour)
{
    for (double s : jc_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        jc_size    size(s);
        nurbs_surf A;
        jc_patch(&A, s, [&](int i, int j) { return jc_v(i * s, j * s, 0); });
        uint32_t e = 0;
        int32_t  h = -1;
        ASSERT_EQ(nurbs_surf_store(&A, 1, &e, &h), 0);
        zoom_fit_cmd();
        struct jc_step_case {
            double   pick_u;
            uint8_t  side, cont;
            double   dist;       /* times s */
            uint32_t form;
            double   u_max;      /* times s; 0: extended, a new entity */
        };
        /* distances of at most six characters at every size */
        const jc_step_case steps[] = {
            {1, 1, 0, 0.3, 635, 0.9},
            {0.9, 0, 4, 0.2, 634, 0.9 + 0.2 / 3},
            {0.95, 0, 255, 0.6, 634, 1.0},
            {1, 0, 255, 0.6, 635, 0},
        };
        for (const jc_step_case &k : steps) {
            jc_forms_shown.clear();
            jc_menu_script = {{-1, jc_patch_at(A, k.pick_u, 0.4)}, {31, {}}};
            jc_form_script = {{true, {k.side, k.cont}, jc_text(k.dist * s)}};
            EXPECT_EQ(run(), 31);
            EXPECT_EQ(jc_forms_shown, std::vector<uint32_t>{k.form});
            std::vector<uint32_t> ns = live(ENT_NURBS_SURF);
            ASSERT_EQ(ns.size(), 1u);
            EXPECT_EQ(ns[0] == e, k.u_max > 0);
            nurbs_surf R;
            ASSERT_EQ(nurbs_surf_from_rec(ns[0], &R), 0);
            if (k.u_max > 0) {
                EXPECT_NEAR(R.u_range[1], k.u_max * s, 1e-6 * s);
                EXPECT_NEAR(R.u_range[0], 0.0, 1e-12 * s);
            } else {
                EXPECT_EQ(extend_opt_continuity, 0);
                /* flat and tangent: the plane carried on by the distance */
                vec3 far = jc_eval(R, R.u_range[1], R.v_range[0]);
                EXPECT_NEAR(far.x, 3.6 * s, 1e-6 * s);
                EXPECT_NEAR(far.z, 0.0, 1e-12 * s);
            }
            nurbs_surf_free(&R);
        }
        nurbs_surf_free(&A);
    }
}

/* A grouped curve (661) and a grouped surface (899) are refused, Esc in
** the form changes nothing: the store byte for byte as it was. */
TEST_F(JcExtend, RefusalsLeaveTheStore)
{
    for (double s : jc_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        jc_size                 size(s);
        const std::vector<vec3> A = {jc_v(0, 2 * s), jc_v(s, 3 * s), jc_v(2 * s, 3 * s), jc_v(3 * s, 2 * s)};
        jc_store_curve(A, s);
        surface_group(0, -4 * s, 3 * s);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        /* the curve lies on the surface's edge: each is picked with the
        ** filter letting only its kind through */
        sel_set_type_mask(curve_pick_mask());
        jc_menu_script = {{-1, jc_v(1.5 * s, -4 * s)}, {-1, jc_bez(A, 0.9)}, {32, {}}};
        jc_form_script = {{false, {}, ""}};
        EXPECT_EQ(run(), 32);
        sel_set_type_mask(surf_pick_mask());
        jc_menu_script = {{-1, jc_v(1.5 * s, -s)}, {31, {}}};
        EXPECT_EQ(run(), 31);
        sel_allow_all_types();
        EXPECT_EQ(jc_errors, (std::vector<int>{661, 899}));
        EXPECT_EQ(jc_forms_shown, std::vector<uint32_t>{635});
        EXPECT_EQ(store_bytes(), before);
    }
}

/* A curve carrying a link trailer (not grouped), extended at its start,
** keeps its own parameters: the piece runs before them, on [-L, 0]. The
** trailer follows it to the new record and its surface names the new
** curve. */
TEST_F(JcExtend, LinkedCurveKeepsItsParameters)
{
    for (double s : jc_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        jc_size                 size(s);
        const std::vector<vec3> A = {jc_v(0, 0), jc_v(s, 2 * s), jc_v(3 * s, 2.5 * s), jc_v(4 * s, 0.5 * s)};
        nurbs_surf              pl;
        jc_patch(&pl, s, [&](int i, int j) { return jc_v((6 + i) * s, j * s, 0); });
        uint32_t es = 0;
        int32_t  h  = -1;
        ASSERT_EQ(nurbs_surf_store(&pl, 1, &es, &h), 0);
        nurbs_surf_free(&pl);
        uint32_t        ea = jc_store_curve(A, s);
        curve_link_head hd{};
        hd.n        = 2;
        hd.owner[0] = es;
        hd.f1       = 1.0f;
        std::vector<uint8_t> trailer((uint8_t *)&hd, (uint8_t *)&hd + sizeof hd);
        const float          uv[2][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}};
        trailer.insert(trailer.end(), (const uint8_t *)uv, (const uint8_t *)uv + sizeof uv);
        uint32_t t = db_end();
        ent_put(t, trailer.data(), (uint32_t)trailer.size());
        db_set_end(t + (uint32_t)trailer.size());
        ent_header eh = jc_header(ea);
        eh.flags |= ENT_HAS_LINK;
        ent_header_put(ea, &eh);
        ASSERT_EQ(surf_attr_set(es, ea), 0);
        zoom_fit_cmd();
        jc_menu_script = {{-1, jc_bez(A, 0.1)}, {31, {}}};
        jc_form_script = {{true, {0, 3}, jc_text(1.5 * s)}};
        EXPECT_EQ(run(), 31);
        EXPECT_EQ(jc_errors, std::vector<int>{});
        nurbs_curve R;
        uint32_t    off = 0;
        ASSERT_TRUE(jc_only_curve(&R, &off));
        EXPECT_NE(off, ea);
        EXPECT_TRUE(jc_header(off).flags & ENT_HAS_LINK);
        EXPECT_EQ(surf_attr_of_entity(es), off);
        EXPECT_NEAR(R.t1, s, 1e-12 * s);
        EXPECT_LT(R.t0, -0.2 * s);
        for (int i = 0; i <= 20; i++) {
            double tt = R.t0 + i / 20.0 * (R.t1 - R.t0), tau = tt / s;
            vec3   q = tau >= 0 ? jc_bez(A, tau) : jc_bez_taylor(A, 0, 3, tau);
            vec3   p = jc_eval(R, tt);
            EXPECT_LE(v3_dist(&p, &q), 1e-9 * s) << tau;
        }
        nurbs_curve_free(&R);
    }
}
