/*
** Joins with the join form's tangency step: curves and surfaces that meet
** at a kink come out tangent across the joint when the form asks for it
** (both changed when it says so), and keep the kink otherwise; the joined
** entity is the pieces as they went in (matched or not) on their ranges.
** A match that cannot be made fails the join with nothing handed out.
*/
#include <gtest/gtest.h>

#include "curves/knot_rem.h"
#include "curves/n_join.h"
#include "curves/n_edge.h"
#include "surfaces/joins/fix.h"
#include "surfaces/surf_join.h"

extern std::vector<int> msg_log;

namespace {

/* The form's values for one join: tangency byte, both byte, method choice
** (0: own spacing and refinement), angle text. */
void form_set(uint8_t tangency, uint8_t both = 0, uint8_t method = 1, const char *angle = "0.5")
{
    join_form.tangency = tangency;
    join_form.both     = both;
    join_form.method   = method;
    std::snprintf(join_form.angle, sizeof join_form.angle, "%s", angle);
}

double angle_between(const vec3 &a, const vec3 &b)
{
    vec3 c;
    v3_cross(&c, &a, &b);
    return std::atan2(vnorm(c), a.x * b.x + a.y * b.y + a.z * b.z);
}

/* ---- curves ---- */

/* A cubic through hand-placed points, its range [0, 1]; the second leaves
** the first's end at a kink of about 40 degrees. */
nurbs_curve kinked_pair_curve(int second, double size, int rational, double w_joint)
{
    static const double A[5][3] = {{0, 0, 0}, {1, 0.4, 0.1}, {2, -0.2, 0.3}, {3, 0.1, 0.2},
                                   {4, 0, 0}};
    static const double B[5][3] = {{4, 0, 0}, {4.8, 0.7, -0.1}, {5.5, 1.6, 0.2}, {6.1, 2.2, 0},
                                   {7, 2.9, 0.4}};
    const double(*P)[3] = second ? B : A;
    std::vector<nurbs_cp> cps;
    for (int i = 0; i < 5; i++) {
        double w = rational ? 1.0 + 0.3 * std::sin(2.1 * i + second) : 1.0;
        if (rational && i == (second ? 0 : 4))
            w = second ? 1.0 : w_joint;
        cps.push_back(nurbs_cp{size * P[i][0], size * P[i][1], size * P[i][2], w});
    }
    return make_curve(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, cps, rational);
}

/* The first derivative at t from the span ending at t (left) or starting
** there. */
vec3 d1_side(const nurbs_curve *c, double t, int left)
{
    int s = (int)c->order - 1;
    while (s + 1 < (int)c->n && (left ? c->knots[s + 1] < t : c->knots[s + 1] <= t))
        s++;
    vec3 D[2];
    nurbs_curve_eval_core(c, t, s, 1, D);
    return D[1];
}

}  // namespace

/* Tangency on: at the joint the tangent leaving the first curve and the
** one entering the second are one direction; only the neighbours of the
** joint moved (the first's only with both), leg lengths kept; the joined
** curve is the two matched curves. Off (0, or never set): the kink stays
** and the curves go in as they are. */
TEST(JoinTangency, CurvesTangentWhereAskedAndKinkedOtherwise)
{
    struct row {
        uint8_t tangency, both;
        int     rational;
        double  w_joint;   /* a rational first's weight at the joint (the second's is 1) */
    } rows[] = {
        {1, 0, 0, 1.0}, {1, 1, 0, 1.0}, {1, 0, 1, 1.2}, {1, 1, 1, 0.8},
        {1, 1, 1, 1.0}, {0, 1, 0, 1.0}, {255, 255, 1, 1.2},
    };
    for (double size : SIZES)
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << "size " << size << " tangency " << (int)r.tangency
                                            << " both " << (int)r.both << " rational "
                                            << r.rational);
            form_set(r.tangency, r.both);
            nurbs_curve a = kinked_pair_curve(0, size, r.rational, r.w_joint);
            nurbs_curve b = kinked_pair_curve(1, size, r.rational, r.w_joint);
            nurbs_curve a0, b0, j;
            nurbs_curve_copy(&a0, &a);
            nurbs_curve_copy(&b0, &b);
            ASSERT_EQ(nurbs_curve_join(&a, &b, &j, 0, 0), 0);
            int    on = r.tangency == 1;
            double kink = angle_between(d1_side(&j, a0.t1, 1), d1_side(&j, a0.t1, 0));
            if (on)
                EXPECT_LE(kink, 1e-12);
            else
                EXPECT_GE(kink, 30.0 * M_PI / 180);
            /* only the joint's neighbours moved, their legs as long as before */
            for (uint32_t i = 0; i < a0.n; i++) {
                bool moved = on && r.both && i == a0.n - 2;
                EXPECT_EQ(memcmp(&a.cps[i], &a0.cps[i], sizeof(nurbs_cp)) == 0, !moved) << i;
            }
            for (uint32_t i = 0; i < b0.n; i++) {
                bool moved = on && i == 1;
                EXPECT_EQ(pt_dist(vec3{b.cps[i].x, b.cps[i].y, b.cps[i].z},
                                  vec3{b0.cps[i].x, b0.cps[i].y, b0.cps[i].z}) == 0,
                          !moved)
                    << i;
            }
            auto leg = [](const nurbs_cp &p, const nurbs_cp &q) {
                return pt_dist(vec3{p.x, p.y, p.z}, vec3{q.x, q.y, q.z});
            };
            EXPECT_NEAR(leg(a.cps[a.n - 1], a.cps[a.n - 2]), leg(a0.cps[a0.n - 1], a0.cps[a0.n - 2]),
                        1e-14 * size);
            EXPECT_NEAR(leg(b.cps[0], b.cps[1]), leg(b0.cps[0], b0.cps[1]), 1e-14 * size);
            /* the joined curve is the pieces as matched: b's range follows a's */
            EXPECT_LE(curve_dev(&j, &a, a0.t0, a0.t1, 200), 1e-12 * size);
            EXPECT_LE(curve_dev(&j, &b, a0.t1, j.t1, 200, b.t0, (b.t1 - b.t0) / (j.t1 - a0.t1), 1),
                      1e-12 * size);
            nurbs_curve_free(&j);
            for (nurbs_curve *c : {&a, &b, &a0, &b0})
                nurbs_curve_free(c);
        }
    form_set(255, 255, 255, "");
}

/* A first curve whose end leg has no length gives no direction: with
** tangency on the join fails and neither curve changes; off, it joins. */
TEST(JoinTangency, CurveWithoutAnEndDirectionFailsOnlyWithTangency)
{
    for (double size : SIZES)
        for (uint8_t tangency : {1, 0}) {
            form_set(tangency, 0);
            msg_log.clear();
            nurbs_curve a = kinked_pair_curve(0, size, 0, 1.0);
            nurbs_curve b = kinked_pair_curve(1, size, 0, 1.0);
            a.cps[3] = a.cps[4];
            nurbs_curve a0, b0, j;
            nurbs_curve_copy(&a0, &a);
            nurbs_curve_copy(&b0, &b);
            nurbs_curve_init(&j);
            EXPECT_EQ(nurbs_curve_join(&a, &b, &j, 0, 0), tangency ? -1 : 0) << size;
            if (tangency) {
                EXPECT_EQ(j.cps, nullptr);
                EXPECT_EQ(msg_log.size(), 1u);
                EXPECT_EQ(memcmp(a.cps, a0.cps, a.n * sizeof(nurbs_cp)), 0);
                EXPECT_EQ(memcmp(b.cps, b0.cps, b.n * sizeof(nurbs_cp)), 0);
                EXPECT_EQ(memcmp(b.knots, b0.knots, (b.n + b.order) * sizeof(double)), 0);
            }
            nurbs_curve_free(&j);
            for (nurbs_curve *c : {&a, &b, &a0, &b0})
                nurbs_curve_free(c);
        }
    form_set(255, 255, 255, "");
}

/* The form's values as the step reads them: a byte never set counts as 0,
** the method is 0 for a nonzero choice, the angle's text is read as
** degrees up to its six characters, without sign; no number is 0. */
TEST(JoinTangency, OptionsFromTheFormBytes)
{
    struct row {
        uint8_t     tangency, both, method;
        const char *angle;
        int         on;
        uint32_t    want_both, want_method;
        double      degrees;
    } rows[] = {
        {1, 1, 0, "0.5", 1, 1, 1, 0.5},    {1, 0, 1, "5", 1, 0, 0, 5.0},
        {255, 255, 255, "", 0, 0, 1, 0.0}, {0, 1, 2, "-2.5", 0, 1, 0, 2.5},
        {2, 0, 0, "abc", 0, 0, 1, 0.0},    {1, 0, 0, "nan", 1, 0, 1, 0.0},
        {1, 0, 0, "12.3456", 1, 0, 1, 12.345},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.angle);
        join_form.tangency = r.tangency;
        join_form.both     = r.both;
        join_form.method   = r.method;
        /* the text fills the field; the form keeps a terminator after it */
        std::memset(join_form.angle, 0, sizeof join_form.angle);
        std::memcpy(join_form.angle, r.angle, std::min(std::strlen(r.angle), (size_t)JOIN_ANGLE_TEXT));
        join_tangency t = {};
        EXPECT_EQ(join_tangency_options(&t), r.on);
        EXPECT_EQ(t.both, r.want_both);
        EXPECT_EQ(t.method, r.want_method);
        EXPECT_NEAR(t.angle, r.degrees * M_PI / 180, 1e-15);
    }
    form_set(255, 255, 255, "");
}

/* ---- surfaces ---- */

namespace {

/* A 4 x 4 Bezier patch on [0, 1]^2 of the points p(i, j), row by row. */
nurbs_surf bez44(const std::function<vec3(int, int)> &p)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 4, 4, 4, 4);
    s.order_u = s.order_v = s.n_u = s.n_v = 4;
    for (int i = 0; i < 8; i++)
        s.knots_u[i] = s.knots_v[i] = i < 4 ? 0.0 : 1.0;
    s.u_range[0] = s.v_range[0] = 0.0;
    s.u_range[1] = s.v_range[1] = 1.0;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            vec3 q = p(i, j);
            s.net[j * 4 + i] = nurbs_cp{q.x, q.y, q.z, 1.0};
        }
    return s;
}

/* A wavy patch over [0, size]^2 and a second one leaving its u_max edge
** upward at a kink, crossed faster towards v = 1 (spacings along the edge
** unlike the first's, so that the own spacing needs refinement). */
void kinked_surfs(double size, nurbs_surf *pair)
{
    auto f = [size](int i, int j) {
        return vec3{size * i / 3.0, size * j / 3.0,
                    size * 0.08 * std::sin(1.3 * i + 0.7 * j) + size * 0.05 * i * j / 9.0};
    };
    pair[0] = bez44(f);
    pair[1] = bez44([&](int i, int j) {
        vec3   e = f(3, j);
        double s = size * i / 3.0 * (1.0 + 0.6 * j / 3.0);
        return vec3{e.x + s, e.y, e.z + 0.6 * s + size * 0.03 * std::sin(2.0 * i) * (1 + j)};
    });
}

vec3 surf_normal(const nurbs_surf *s, double u, double v)
{
    vec3 d[4], n;
    (void)nurbs_surf_eval_derivs(s, u, v, 1, d);
    v3_cross(&n, &d[2], &d[1]);
    return n;
}

/* Largest normal angle across u = e of s at n + 1 stations along v. */
double joint_angle(const nurbs_surf *s, double e, int n)
{
    double du = 1e-9 * (s->u_range[1] - s->u_range[0]), worst = 0;
    for (int k = 0; k <= n; k++) {
        double v = s->v_range[0] + (s->v_range[1] - s->v_range[0]) * k / n;
        worst = std::max(worst, angle_between(surf_normal(s, e - du, v), surf_normal(s, e + du, v)));
    }
    return worst;
}

/* Largest distance of b at (u + db, v) from a at (u, v) over a grid of u
** in [lo, hi] and a's v range. */
double surf_dev_on(const nurbs_surf *a, const nurbs_surf *b, double lo, double hi, double db = 0)
{
    double dev = 0;
    for (int i = 0; i <= 30; i++)
        for (int k = 0; k <= 30; k++) {
            double u = lo + (hi - lo) * i / 30;
            double v = a->v_range[0] + (a->v_range[1] - a->v_range[0]) * k / 30;
            dev      = std::max(dev, vdist(surf_pt(a, u, v), surf_pt(b, u + db, v)));
        }
    return dev;
}

enum surf_turn { AS_IS, REVERSE_U, TRANSPOSED };

void turn(nurbs_surf *s, surf_turn t)
{
    if (t == REVERSE_U)
        (void)nurbs_surf_reverse_dir(s, 1);
    else if (t == TRANSPOSED)
        (void)nurbs_surf_transpose(s);
}

}  // namespace

/* Tangency on, by either method, with or without the first changed too, and
** whichever edges meet: across the joint the joined surface's normals agree
** at a thousand stations (mean spacing: exactly, own spacing: within the
** form's angle after refinement). Off: the kink stays. In every case the
** joined surface is its two pieces as they came out of the join, within
** the knot removal's tolerance. */
TEST(JoinTangency, SurfacesTangentWhereAskedAndKinkedOtherwise)
{
    struct row {
        uint8_t   tangency, both, method;
        surf_turn first, second;
        uint32_t  m1, m2;
    } rows[] = {
        {1, 0, 1, AS_IS, AS_IS, 2, 1},          {1, 0, 0, AS_IS, AS_IS, 2, 1},
        {1, 1, 1, AS_IS, AS_IS, 2, 1},          {1, 1, 0, AS_IS, AS_IS, 2, 1},
        {1, 0, 0, REVERSE_U, AS_IS, 1, 1},      {1, 1, 1, TRANSPOSED, TRANSPOSED, 8, 4},
        {0, 0, 0, AS_IS, AS_IS, 2, 1},          {255, 255, 255, REVERSE_U, AS_IS, 1, 1},
    };
    for (double size : SIZES)
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << "size " << size << " tangency " << (int)r.tangency
                                            << " both " << (int)r.both << " method choice "
                                            << (int)r.method << " masks " << r.m1 << " " << r.m2);
            form_set(r.tangency, r.both, r.method, "0.5");
            nurbs_surf pair[2], in[2], out;
            kinked_surfs(size, pair);
            turn(&pair[0], r.first);
            turn(&pair[1], r.second);
            nurbs_surf_copy(&in[0], &pair[0]);
            nurbs_surf_copy(&in[1], &pair[1]);
            uint32_t masks[2] = {r.m1, r.m2};
            ASSERT_EQ(nurbs_surf_join(pair, masks, &out, 0), 0);
            double angle = joint_angle(&out, 1.0, 1000);
            if (r.tangency != 1)
                EXPECT_GE(angle, 10.0 * M_PI / 180);
            else if (r.method == 0)
                EXPECT_LE(angle, 0.5 * M_PI / 180 + 1e-6);
            else
                EXPECT_LE(angle, 1e-6);
            double tol = KNOT_REM_TOL * std::min(1.0, 4 * size) + 1e-11 * size;
            if (r.first == AS_IS && r.second == AS_IS) {
                /* the pieces as the join left them: the second on its new range */
                EXPECT_LE(surf_dev_on(&out, &pair[0], 0.0, 1.0), tol);
                EXPECT_LE(surf_dev_on(&out, &pair[1], pair[1].u_range[0], pair[1].u_range[1]),
                          tol);
                /* the first keeps its shape unless both are changed (its
                ** net may gain the knots the second's refinement made) */
                if (r.tangency != 1 || !r.both) {
                    EXPECT_LE(surf_dev_on(&out, &in[0], 0.0, 1.0), tol);
                } else {
                    EXPECT_GE(surf_dev_on(&out, &in[0], 0.0, 1.0), 1e-3 * size);
                }
                /* off, the second went in as it was too */
                if (r.tangency != 1) {
                    EXPECT_LE(surf_dev_on(&out, &in[1], 1.0, 2.0, -1.0), tol);
                }
            }
            nurbs_surf_free(&out);
            for (nurbs_surf *s : {&pair[0], &pair[1], &in[0], &in[1]})
                nurbs_surf_free(s);
        }
    form_set(255, 255, 255, "");
}

/* A first surface whose rows next to the joint lie on its edge has no
** direction across it: with tangency on the join fails, nothing handed
** out and neither surface changed; off, the join is made. */
TEST(JoinTangency, SurfaceWithoutACrossDirectionFailsOnlyWithTangency)
{
    for (double size : SIZES)
        for (uint8_t tangency : {1, 0}) {
            form_set(tangency, 0, 0, "0.5");
            msg_log.clear();
            nurbs_surf pair[2], in[2], out;
            kinked_surfs(size, pair);
            for (int j = 0; j < 4; j++)
                pair[0].net[j * 4 + 2] = pair[0].net[j * 4 + 3];
            nurbs_surf_copy(&in[0], &pair[0]);
            nurbs_surf_copy(&in[1], &pair[1]);
            uint32_t masks[2] = {2, 1};
            EXPECT_EQ(nurbs_surf_join(pair, masks, &out, 0), tangency ? -1 : 0) << size;
            if (tangency) {
                EXPECT_EQ(out.net, nullptr);
                EXPECT_FALSE(msg_log.empty());
                for (int k = 0; k < 2; k++) {
                    ASSERT_EQ(pair[k].n_u * pair[k].n_v, in[k].n_u * in[k].n_v);
                    EXPECT_EQ(memcmp(pair[k].net, in[k].net,
                                     pair[k].n_u * pair[k].n_v * sizeof(nurbs_cp)),
                              0);
                }
            }
            nurbs_surf_free(&out);
            for (nurbs_surf *s : {&pair[0], &pair[1], &in[0], &in[1]})
                nurbs_surf_free(s);
        }
    form_set(255, 255, 255, "");
}
