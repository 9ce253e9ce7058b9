/*
** join_test.cpp -- the join command run as the Edit menu runs it (item 9 of
** menu 20), its picks made where the view shows the entities: two curves
** joined at each pair of ends, two patches and the two halves of a tube
** joined along an edge, each piece found again on its part of the result;
** the gap question; the refusals leaving the store byte for byte.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "construct/menus.h"
#include "curves/curve.h"
#include "database/dsn.h"
#include "database/pick.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "surface_group.h"
#include "surfaces/join_cmd.h"
#include "surfaces/joincmd/fix.h"
#include "surfaces/joincmd/script.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_join.h"

namespace {

class JcJoin : public ::testing::Test {
protected:
    void SetUp() override { jc_reset(); }
    void TearDown() override { view_set_standard(view_current(), 1); }
    int run()
    {
        pick_ctx       *ctx  = pick_ctx_top();
        const pick_buf *buf  = pick_buf_top();
        uint32_t        mask = sel_get_type_mask();
        int             r    = join_entities_cmd(9, 20);
        EXPECT_EQ(pick_ctx_top(), ctx);
        EXPECT_EQ(pick_buf_top(), buf);
        EXPECT_EQ(sel_get_type_mask(), mask);
        return r;
    }
};

uint32_t jc_store_patch(const nurbs_surf &p)
{
    uint32_t e = 0;
    int32_t  h = -1;
    EXPECT_EQ(nurbs_surf_store(&p, 1, &e, &h), 0);
    return e;
}

std::vector<vec3> jc_scaled(std::vector<vec3> P, double s)
{
    for (vec3 &p : P)
        v3_scale(&p, s);
    return P;
}

std::vector<vec3> jc_reversed(std::vector<vec3> P) { return {P.rbegin(), P.rend()}; }

vec3 jc_diff(const vec3 &a, const vec3 &b) { return jc_v(a.x - b.x, a.y - b.y, a.z - b.z); }

}  // namespace

/* Two cubics meeting at each pair of their ends, the first picked near the
** end that meets: one curve in their place that is the first (turned to end
** at the joint) on its own range and the second (turned to start there) on
** the rest, its range scaled by the ratio of the end speeds; the first's
** level and colour, flag byte cleared. */
TEST_F(JcJoin, TwoCurvesEachPieceOnItsRange)
{
    struct jc_case {
        int first_end, second_end;   /* which ends meet: 0 start, 1 end */
    };
    const jc_case cases[] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
    for (const jc_case &k : cases)
        for (double s : jc_sizes) {
            SCOPED_TRACE(std::to_string(k.first_end) + std::to_string(k.second_end));
            SCOPED_TRACE(s);
            SetUp();
            jc_size                 size(s);
            const std::vector<vec3> A = jc_scaled({jc_v(0, 0), jc_v(1, 2), jc_v(3, 2), jc_v(4, 0)}, s);
            vec3                    J = k.first_end ? A[3] : A[0];
            double                  dir = k.first_end ? 1 : -1;
            std::vector<vec3>       Bw;   /* the second, starting at the joint */
            for (vec3 d : {jc_v(0, 0), jc_v(1, -1.5), jc_v(2.5, -1), jc_v(3.5, 0.5)})
                Bw.push_back(jc_v(J.x + dir * d.x * s, J.y + d.y * s));
            uint32_t ea = jc_store_curve(A, s);
            uint32_t eb = jc_store_curve(k.second_end ? jc_reversed(Bw) : Bw, s);
            jc_paint(ea, 9, 3);
            jc_paint(eb, 4, 5);
            zoom_fit_cmd();
            jc_menu_script = {{-1, jc_bez(A, k.first_end ? 0.85 : 0.15)}, {-1, jc_bez(Bw, 0.5)}, {31, {}}};
            jc_form_script = {{true, {0, 0}, ""}};
            EXPECT_EQ(run(), 31);
            EXPECT_EQ(jc_errors, std::vector<int>{});
            EXPECT_EQ(jc_forms_shown, std::vector<uint32_t>{622});
            std::vector<uint32_t> nc = live(ENT_NURBS_CURVE);
            ASSERT_EQ(nc.size(), 1u);
            EXPECT_EQ(jc_header(nc[0]).level, 9);
            EXPECT_EQ(jc_header(nc[0]).colour, 3);
            EXPECT_EQ(jc_header(nc[0]).flags, 0);
            nurbs_curve R;
            ASSERT_EQ(nurbs_curve_from_rec(nc[0], &R), 0);
            std::vector<vec3> Aw = k.first_end ? A : jc_reversed(A);
            double            tj = R.t0 + s;
            /* the second's range scaled by the speeds at the joint */
            vec3 la = jc_diff(Aw[3], Aw[2]), lb = jc_diff(Bw[1], Bw[0]);
            EXPECT_NEAR((R.t1 - tj) / s, v3_len(&lb) / v3_len(&la), 1e-9);
            for (int i = 0; i <= 20; i++) {
                double tau = i / 20.0;
                vec3   p = jc_eval(R, R.t0 + tau * s), q = jc_bez(Aw, tau);
                EXPECT_LE(v3_dist(&p, &q), 1e-9 * s) << tau;
                p = jc_eval(R, tj + tau * (R.t1 - tj));
                q = jc_bez(Bw, tau);
                EXPECT_LE(v3_dist(&p, &q), 1e-9 * s) << tau;
            }
            nurbs_curve_free(&R);
        }
}

/* Ends 1e-4 apart ask the gap question (form 624): declined, the store is
** as it was; accepted, they are joined. 4e-5 apart they are joined without
** asking. Both distances at the design's size. */
TEST_F(JcJoin, GapQuestionBetweenCurveEnds)
{
    struct jc_case {
        double                gap;
        uint8_t               answer;   /* 1 goes on */
        std::vector<uint32_t> forms;
        size_t                curves;   /* live afterwards */
    };
    const jc_case cases[] = {{1e-4, 0, {624}, 2}, {1e-4, 1, {624, 622}, 1}, {4e-5, 0, {622}, 1}};
    for (const jc_case &k : cases)
        for (double s : jc_sizes) {
            SCOPED_TRACE(k.gap);
            SCOPED_TRACE(int(k.answer));
            SCOPED_TRACE(s);
            SetUp();
            jc_size                 size(s);
            const std::vector<vec3> A = jc_scaled({jc_v(0, 0), jc_v(1, 2), jc_v(3, 2), jc_v(4, 0)}, s);
            const std::vector<vec3> B = jc_scaled(
                {jc_v(4, k.gap), jc_v(5, -1.5), jc_v(6.5, -1), jc_v(7.5, 0.5)}, s);
            jc_store_curve(A, s);
            jc_store_curve(B, s);
            zoom_fit_cmd();
            std::vector<uint8_t> before = store_bytes();
            jc_menu_script = {{-1, jc_bez(A, 0.8)}, {-1, jc_bez(B, 0.5)}, {31, {}}};
            jc_form_script = {{true, {k.answer}, ""}, {true, {0, 0}, ""}};
            if (k.forms.size() == 1 && k.forms[0] == 622)
                jc_form_script.pop_front();
            EXPECT_EQ(run(), 31);
            EXPECT_EQ(jc_errors, std::vector<int>{});
            EXPECT_EQ(jc_forms_shown, k.forms);
            EXPECT_EQ(live(ENT_NURBS_CURVE).size(), k.curves);
            if (k.curves == 2) {
                EXPECT_EQ(store_bytes(), before);
            }
        }
}

/* What is refused, each leaving the store byte for byte: the same curve
** picked twice (875), a grouped curve (894, dropped from the picks), Esc in
** the form. A curve picked first lets only curves be picked next, a surface
** only surfaces. */
TEST_F(JcJoin, RefusalsAndWhatTheSecondPickMayHit)
{
    for (double s : jc_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        jc_size                 size(s);
        const std::vector<vec3> A = jc_scaled({jc_v(0, 0), jc_v(1, 2), jc_v(3, 2), jc_v(4, 0)}, s);
        const std::vector<vec3> B = jc_scaled({jc_v(4, 0), jc_v(5, -1.5), jc_v(6.5, -1), jc_v(7.5, 0.5)}, s);
        jc_store_curve(A, s);
        jc_store_curve(B, s);
        group_fix g = surface_group(0, -6 * s, 3 * s);
        nurbs_surf p;
        jc_patch(&p, s, [&](int i, int j) { return jc_v((4 + i) * s, (-6 + j) * s, 0.2 * s * i * j); });
        jc_store_patch(p);
        nurbs_surf_free(&p);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        vec3 on_group = jc_v(1.5 * s, -6 * s);   /* the group's boundary curve */
        /* the same curve twice; then the grouped curve, then Esc in the form */
        jc_menu_script = {{-1, jc_bez(A, 0.8)}, {-1, jc_bez(A, 0.3)},
                          {-1, on_group},
                          {-1, jc_bez(A, 0.8)}, {-1, jc_bez(B, 0.5)},
                          {-1, jc_v(6 * s, -6 * s)}, {31, {}}};
        jc_form_script = {{false, {}, ""}};
        EXPECT_EQ(run(), 31);
        EXPECT_EQ(jc_errors, (std::vector<int>{875, 894}));
        EXPECT_EQ(jc_forms_shown, std::vector<uint32_t>{622});
        EXPECT_EQ(store_bytes(), before);
        uint32_t both = curve_pick_mask() | surf_pick_mask();
        /* menus: first, after a curve, after the pair, after the group's
        ** curve, after a curve, after the pair, after a surface */
        EXPECT_EQ(jc_masks_seen, (std::vector<uint32_t>{both, curve_pick_mask(), both, both,
                                                        curve_pick_mask(), both,
                                                        surf_pick_mask()}));
        (void)g;
    }
}

/* The legs check of the surface join form: edges whose next rows lie at
** even distances along them pass; a next row pressed against its edge at
** one end does not. */
TEST_F(JcJoin, LegsCheck)
{
    for (double s : jc_sizes) {
        SCOPED_TRACE(s);
        for (double squeeze : {1.0, 1e-5}) {
            SCOPED_TRACE(squeeze);
            nurbs_surf pair[2];
            jc_patch(&pair[0], s, [&](int i, int j) { return jc_v(i * s, j * s, 0); });
            jc_patch(&pair[1], s, [&](int i, int j) {
                double x = i == 1 && j == 0 ? 3 + squeeze : 3.0 + i;
                return jc_v(x * s, j * s, 0.1 * s * i);
            });
            const uint32_t masks[2] = {2, 1};
            EXPECT_EQ(join_legs_check(pair, masks), squeeze < 1 ? 1 : 0);
            join_method_default(pair, masks);
            EXPECT_EQ(join_form.method, squeeze < 1 ? 0 : 1);
            nurbs_surf_free(&pair[0]);
            nurbs_surf_free(&pair[1]);
        }
    }
}

/* Two patches meeting along the first's u max and the second's u min: one
** surface that is the first on its range and the second, its range
** scaled, beyond; the first's level and colour. */
TEST_F(JcJoin, TwoPatchesEachPieceOnItsRange)
{
    for (double s : jc_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        jc_size size(s);
        auto    a = [&](int i, int j) {
            return jc_v(i * s, 0.7 * j * s, s * (0.3 * std::sin(1.1 * i + 0.6 * j) + 0.1 * j));
        };
        nurbs_surf A, B;
        jc_patch(&A, s, a);
        jc_patch(&B, s, [&](int i, int j) {
            vec3 q = a(3, j);   /* the first's last column */
            return i == 0 ? q : jc_v(q.x + 1.2 * i * s, q.y + 0.1 * i * s, q.z + 0.4 * s * i * (j - 1.5) / 3);
        });
        uint32_t ea = jc_store_patch(A), eb = jc_store_patch(B);
        jc_paint(ea, 6, 2);
        jc_paint(eb, 8, 4);
        zoom_fit_cmd();
        jc_menu_script = {{-1, jc_patch_at(A, 0.5, 0)}, {-1, jc_patch_at(B, 0.5, 0)}, {31, {}}};
        jc_form_script = {{true, {0, 0, 0}, "0.5"}};
        EXPECT_EQ(run(), 31);
        EXPECT_EQ(jc_errors, std::vector<int>{});
        EXPECT_EQ(jc_forms_shown, std::vector<uint32_t>{626});
        std::vector<uint32_t> ns = live(ENT_NURBS_SURF);
        ASSERT_EQ(ns.size(), 1u);
        EXPECT_EQ(jc_header(ns[0]).level, 6);
        EXPECT_EQ(jc_header(ns[0]).colour, 2);
        nurbs_surf R;
        ASSERT_EQ(nurbs_surf_from_rec(ns[0], &R), 0);
        double uj = R.u_range[0] + s;
        for (int i = 0; i <= 8; i++)
            for (int j = 0; j <= 4; j++) {
                double a1 = i / 8.0, b1 = j / 4.0;
                double v  = R.v_range[0] + b1 * (R.v_range[1] - R.v_range[0]);
                vec3   p = jc_eval(R, R.u_range[0] + a1 * s, v), q = jc_patch_at(A, a1, b1);
                EXPECT_LE(v3_dist(&p, &q), 1e-9 * s);
                p = jc_eval(R, uj + a1 * (R.u_range[1] - uj), v);
                q = jc_patch_at(B, a1, b1);
                EXPECT_LE(v3_dist(&p, &q), 1e-9 * s);
            }
        nurbs_surf_free(&R);
        nurbs_surf_free(&A);
        nurbs_surf_free(&B);
    }
}

/* Esc in the surface join form, and the same surface picked twice (875):
** the store byte for byte as it was; Esc in the menu ends the command. */
TEST_F(JcJoin, SurfaceRefusalsLeaveTheStore)
{
    for (double s : jc_sizes) {
        SCOPED_TRACE(s);
        SetUp();
        jc_size    size(s);
        nurbs_surf A, B;
        jc_patch(&A, s, [&](int i, int j) { return jc_v(i * s, j * s, 0.1 * s * i * j); });
        jc_patch(&B, s, [&](int i, int j) { return jc_v((3 + i) * s, j * s, 0.3 * s * j + 0.2 * s * i); });
        jc_store_patch(A);
        jc_store_patch(B);
        zoom_fit_cmd();
        std::vector<uint8_t> before = store_bytes();
        jc_menu_script = {{-1, jc_patch_at(A, 0.5, 0)}, {-1, jc_patch_at(B, 0.5, 0)},
                          {-1, jc_patch_at(A, 0.5, 0)}, {-1, jc_patch_at(A, 0.5, 1)}, {32, {}}};
        jc_form_script = {{false, {}, ""}};
        EXPECT_EQ(run(), 32);
        EXPECT_EQ(jc_errors, std::vector<int>{875});
        EXPECT_EQ(jc_forms_shown, std::vector<uint32_t>{626});
        EXPECT_EQ(store_bytes(), before);
        nurbs_surf_free(&A);
        nurbs_surf_free(&B);
    }
}

/* Edges whose corners lie g apart each: the gap question from a sum of
** 2 TOLERANCE on (declined, nothing joined), none below it (joined). */
TEST_F(JcJoin, GapQuestionBetweenSurfaceEdges)
{
    struct jc_case {
        double                g;
        std::vector<uint32_t> forms;
        size_t                surfaces;
    };
    const jc_case cases[] = {{6e-5, {624}, 2}, {4e-5, {626}, 1}};
    for (const jc_case &k : cases)
        for (double s : jc_sizes) {
            SCOPED_TRACE(k.g);
            SCOPED_TRACE(s);
            SetUp();
            jc_size    size(s);
            nurbs_surf A, B;
            jc_patch(&A, s, [&](int i, int j) { return jc_v(i * s, j * s, 0.1 * s * i * j); });
            jc_patch(&B, s, [&](int i, int j) {
                return jc_v((3 + i) * s, j * s, 0.3 * s * j + 0.2 * s * i + k.g * s);
            });
            jc_store_patch(A);
            jc_store_patch(B);
            zoom_fit_cmd();
            std::vector<uint8_t> before = store_bytes();
            jc_menu_script = {{-1, jc_patch_at(A, 0.5, 0)}, {-1, jc_patch_at(B, 0.5, 0)}, {31, {}}};
            /* the gap question declined (choice 0); the join form accepted */
            jc_form_script = {{true, {0, 0, 0}, "0.5"}};
            EXPECT_EQ(run(), 31);
            EXPECT_EQ(jc_errors, std::vector<int>{});
            EXPECT_EQ(jc_forms_shown, k.forms);
            EXPECT_EQ(live(ENT_NURBS_SURF).size(), k.surfaces);
            if (k.surfaces == 2) {
                EXPECT_EQ(store_bytes(), before);
            }
            nurbs_surf_free(&A);
            nurbs_surf_free(&B);
        }
}

/* The two halves of a widening tube meet along both seams: they are joined
** along the seam nearer to the first pick. Seen from the front. */
TEST_F(JcJoin, TubeHalvesJoinAlongTheSeamNearerThePick)
{
    struct jc_case {
        double pick_u;   /* on the first half's far arch */
        double seam_x;   /* sign of the seam joined */
    };
    const jc_case cases[] = {{0.12, 1}, {0.88, -1}};
    for (const jc_case &k : cases)
        for (double s : jc_sizes) {
            SCOPED_TRACE(k.pick_u);
            SCOPED_TRACE(s);
            SetUp();
            jc_size size(s);
            const double arch[4][2] = {{1, 0}, {1, 4.0 / 3}, {-1, 4.0 / 3}, {-1, 0}};
            nurbs_surf   A, B;
            jc_patch(&A, s, [&](int i, int j) {
                double r = s * (1 + 0.3 * j);
                return jc_v(r * arch[i][0], j * s, r * arch[i][1]);
            });
            jc_patch(&B, s, [&](int i, int j) {
                double r = s * (1 + 0.3 * j);
                return jc_v(-r * arch[i][0], j * s, -r * arch[i][1]);
            });
            jc_store_patch(A);
            jc_store_patch(B);
            view_set_standard(view_current(), 2);
            view_update(view_current());
            zoom_fit_cmd();
            jc_menu_script = {{-1, jc_patch_at(A, k.pick_u, 1)}, {-1, jc_patch_at(B, 0.5, 1)}, {31, {}}};
            jc_form_script = {{true, {0, 0, 0}, "0.5"}};
            EXPECT_EQ(run(), 31);
            EXPECT_EQ(jc_errors, std::vector<int>{});
            std::vector<uint32_t> ns = live(ENT_NURBS_SURF);
            ASSERT_EQ(ns.size(), 1u);
            nurbs_surf R;
            ASSERT_EQ(nurbs_surf_from_rec(ns[0], &R), 0);
            double uj = R.u_range[0] + s;
            for (int j = 0; j <= 4; j++) {
                double b1 = j / 4.0, v = R.v_range[0] + b1 * (R.v_range[1] - R.v_range[0]);
                vec3   p = jc_eval(R, uj, v), q = jc_patch_at(A, k.seam_x > 0 ? 0 : 1, b1);
                EXPECT_LE(v3_dist(&p, &q), 1e-9 * s);
                /* the first half on its range, turned when joined at u min */
                p = jc_eval(R, R.u_range[0] + 0.3 * s, v);
                q = jc_patch_at(A, k.seam_x > 0 ? 0.7 : 0.3, b1);
                EXPECT_LE(v3_dist(&p, &q), 1e-9 * s);
            }
            nurbs_surf_free(&R);
            nurbs_surf_free(&A);
            nurbs_surf_free(&B);
        }
}

/* A grid surface (the plane z = x/2 + y/4) picked first and a flat patch
** on the same plane beyond its u max edge: one NURBS surface on that plane
** covering both, the grid record gone. The same grid extended at its u max
** edge stays on its plane too. */
TEST_F(JcJoin, GridSurfaceJoinedAndExtendedOnItsPlane)
{
    for (int extend : {0, 1})
        for (double s : jc_sizes) {
            SCOPED_TRACE(extend);
            SCOPED_TRACE(s);
            SetUp();
            jc_size  size(s);
            uint32_t g = plane_grid_store(s, 3, 4);   /* x to 3.6 s, y to 1.8 s */
            ASSERT_GE(ent_show(g), 0);
            auto plane = [&](double x, double y) { return jc_v(x, y, x / 2 + y / 4); };
            nurbs_surf P;
            jc_patch(&P, s, [&](int i, int j) { return plane((3.6 + 0.6 * i) * s, 0.6 * j * s); });
            if (!extend)
                jc_store_patch(P);
            zoom_fit_cmd();
            if (extend) {
                jc_menu_script = {{-1, plane(3.6 * s, 0.7 * s)}, {31, {}}};
                jc_form_script = {{true, {0, 0}, jc_text(1.2 * s)}};
                EXPECT_EQ(extend_entity_cmd(10, 20), 31);
            } else {
                jc_menu_script = {{-1, plane(1.9 * s, 0)}, {-1, jc_patch_at(P, 0.5, 0)}, {31, {}}};
                jc_form_script = {{true, {0, 0, 0}, "0.5"}};
                EXPECT_EQ(run(), 31);
            }
            EXPECT_EQ(jc_errors, std::vector<int>{});
            EXPECT_EQ(live(ENT_GRID_SURF).size(), 0u);
            std::vector<uint32_t> ns = live(ENT_NURBS_SURF);
            ASSERT_EQ(ns.size(), 1u);
            nurbs_surf R;
            ASSERT_EQ(nurbs_surf_from_rec(ns[0], &R), 0);
            double x_far = -HUGE_VAL;
            for (int i = 0; i <= 10; i++)
                for (int j = 0; j <= 4; j++) {
                    double u = R.u_range[0] + i / 10.0 * (R.u_range[1] - R.u_range[0]);
                    double v = R.v_range[0] + j / 4.0 * (R.v_range[1] - R.v_range[0]);
                    vec3   p = jc_eval(R, u, v);
                    EXPECT_NEAR(p.z, p.x / 2 + p.y / 4, 1e-9 * s);
                    x_far = std::max(x_far, p.x);
                }
            /* extended by the distance along the sloping plane */
            EXPECT_NEAR(x_far, extend ? (3.6 + 1.2 / std::sqrt(1.25)) * s : 5.4 * s, 1e-6 * s);
            nurbs_surf_free(&R);
            nurbs_surf_free(&P);
        }
}
