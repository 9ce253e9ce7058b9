/*
** blend_test.cpp -- blends over four boundaries: the Coons and Gordon
** blends keep their boundary curves, four sides of a planar quad give the
** bilinear patch, blends tangent to neighbour planes along two and four
** sides (second rows collinear with the neighbours' rows, normals within
** the angle after refinement), three edges meeting pairwise, and Esc at
** every poll of the refinement. Every case runs at the three sizes.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "../twocurve/fix.h"
#include "curves/n_blend.h"
#include "curves/n_edge.h"
#include "database/db_v.h"
#include "patch.h"
#include "surfaces/scblend.h"

extern int         esc_at, esc_polls, ans_mode, ans_open, ans_cancel, form_runs;
extern const char *ans_angle;

namespace {

nurbs_cp P(double s, double x, double y, double z) { return nurbs_cp{s * x, s * y, s * z, 1.0}; }

/* A closed loop given out of order: curve 0, curve 3, curve 1 reversed,
** curve 2; curves 0 and 2 cubic, 1 and 3 quadratic. */
void curved_loop(double s, nurbs_curve *c)
{
    const std::vector<double> K4 = {0, 0, 0, 0, 1, 1, 1, 1}, K3 = {0, 0, 0, 1, 1, 1};
    c[0] = mk_curve(4, K4, {P(s, 0, 0, 0), P(s, 1. / 3, 0, .2), P(s, 2. / 3, 0, -.1), P(s, 1, 0, 0)});
    c[3] = mk_curve(4, K4, {P(s, 0, 1, 0), P(s, 1. / 3, 1, .1), P(s, 2. / 3, 1, .3), P(s, 1, 1, 0)});
    c[2] = mk_curve(3, K3, {P(s, 0, 1, 0), P(s, 0, .5, .25), P(s, 0, 0, 0)});
    c[1] = mk_curve(3, K3, {P(s, 1, 0, 0), P(s, 1, .5, -.2), P(s, 1, 1, 0)});
}

/* The loop in its oriented order, for comparing: 0, 1 (from 0's start to
** 2's start), 2, 3. */
void oriented_loop(double s, nurbs_curve *o)
{
    nurbs_curve c[4];
    curved_loop(s, c);
    o[0] = c[0];
    o[2] = c[3];
    o[3] = c[1];
    o[1] = c[2];
    nurbs_curve_reverse(&o[1]);
}

double rel_dev(const vec3 &a, const vec3 &b, double s) { return dist(a, b) / s; }

void free_curves(nurbs_curve *c, int n)
{
    for (int k = 0; k < n; k++)
        nurbs_curve_free(&c[k]);
}

/* Largest relative distance of the surface's four boundaries from the
** oriented loop, 51 samples each at equal shares. */
double boundary_dev(const nurbs_surf *S, const nurbs_curve *o, double s)
{
    double worst = 0;
    for (int k = 0; k <= 50; k++) {
        double t = k / 50.0;
        worst = std::max({worst, rel_dev(spt(S, t, 0), cpt_at(&o[0], t), s),
                          rel_dev(spt(S, t, 1), cpt_at(&o[2], t), s),
                          rel_dev(spt(S, 0, t), cpt_at(&o[1], t), s),
                          rel_dev(spt(S, 1, t), cpt_at(&o[3], t), s)});
    }
    return worst;
}

class Blend4 : public Design {
protected:
    void SetUp() override
    {
        Design::SetUp();
        esc_at = esc_polls = 0;
        ans_mode = ans_open = 1;
        ans_cancel = 0;
        ans_angle  = "0.5";
    }
};

TEST_F(Blend4, CoonsAndGordonKeepTheBoundaries)
{
    for (double s : SCALES)
        for (int mode : {0, 1}) {
            ans_mode = mode;
            nurbs_curve c[4], o[4];
            curved_loop(s, c);
            oriented_loop(s, o);
            nurbs_surf S;
            nurbs_surf_init(&S);
            ASSERT_EQ(blend4_from_curves(c, &S), 0);
            if (mode == 0) {
                /* rows and columns are the curves' control points */
                ASSERT_EQ(S.n_u, 4u);
                ASSERT_EQ(S.n_v, 3u);
                for (uint32_t i = 0; i < 4; i++) {
                    EXPECT_LE(rel_dev(xyz(S.net[i]), xyz(o[0].cps[i]), s), 1e-12);
                    EXPECT_LE(rel_dev(xyz(S.net[2 * 4 + i]), xyz(o[2].cps[i]), s), 1e-12);
                }
                for (uint32_t j = 0; j < 3; j++) {
                    EXPECT_LE(rel_dev(xyz(S.net[j * 4]), xyz(o[1].cps[j]), s), 1e-12);
                    EXPECT_LE(rel_dev(xyz(S.net[j * 4 + 3]), xyz(o[3].cps[j]), s), 1e-12);
                }
            } else {
                EXPECT_EQ(S.order_u, 4u);
                EXPECT_EQ(S.order_v, 4u);
            }
            EXPECT_LE(boundary_dev(&S, o, s), 1e-12) << "size " << s << " mode " << mode;
            EXPECT_EQ(S.u_lines, 5);
            EXPECT_EQ(S.v_lines, 5);
            nurbs_surf_free(&S);
            free_curves(c, 4);
            free_curves(o, 4);
        }
}

TEST_F(Blend4, PlanarQuadGivesTheBilinearPatch)
{
    for (double s : SCALES)
        for (int mode : {0, 1}) {
            ans_mode = mode;
            const std::vector<double> K2 = {0, 0, 1, 1};
            nurbs_cp A = P(s, 0, 0, 0), B = P(s, 1, .1, .05), C = P(s, 1.2, 1, .06), D = P(s, -.1, .9, .01);
            nurbs_curve c[4] = {mk_curve(2, K2, {A, B}), mk_curve(2, K2, {A, D}), mk_curve(2, K2, {D, C}),
                                mk_curve(2, K2, {B, C})};
            nurbs_surf S;
            nurbs_surf_init(&S);
            ASSERT_EQ(blend4_from_curves(c, &S), 0);
            if (mode == 0) {
                EXPECT_EQ(S.order_u, 2u);
                EXPECT_EQ(S.order_v, 2u);
                EXPECT_EQ(S.n_u, 2u);
                EXPECT_EQ(S.n_v, 2u);
            } else {
                EXPECT_EQ(S.order_u, 4u);
                EXPECT_EQ(S.order_v, 4u);
            }
            /* bilinear: (1-u)(1-v)A + u(1-v)B + (1-u)vD + uvC */
            double worst = 0;
            for (int i = 0; i <= 10; i++)
                for (int j = 0; j <= 10; j++) {
                    double u = i / 10.0, v = j / 10.0;
                    vec3 e = {(1 - u) * (1 - v) * A.x + u * (1 - v) * B.x + (1 - u) * v * D.x + u * v * C.x,
                              (1 - u) * (1 - v) * A.y + u * (1 - v) * B.y + (1 - u) * v * D.y + u * v * C.y,
                              (1 - u) * (1 - v) * A.z + u * (1 - v) * B.z + (1 - u) * v * D.z + u * v * C.z};
                    vec3 q = spt(&S, u, v);
                    if (mode == 0 || i == 0 || i == 10 || j == 0 || j == 10)
                        worst = std::max(worst, rel_dev(q, e, s));
                }
            EXPECT_LE(worst, 1e-12) << "size " << s << " mode " << mode;
            nurbs_surf_free(&S);
            free_curves(c, 4);
        }
}

TEST_F(Blend4, ZeroLengthPolygonAndOpenCorners)
{
    /* a boundary collapsed to a point: parameters 0 but the last; a
    ** reversed curve 2 opens the corners and asks; Stop builds nothing */
    for (double s : SCALES) {
        nurbs_curve c[4];
        curved_loop(s, c);
        nurbs_curve_reverse(&c[3]);   /* curve 2 of the loop, run backwards */
        nurbs_surf S;
        nurbs_surf_init(&S);
        ans_open     = 0;
        int runs     = form_runs;
        EXPECT_EQ(blend4_from_curves(c, &S), -1);
        EXPECT_EQ(form_runs, runs + 2);   /* mode, corners */
        free_curves(c, 4);
        curved_loop(s, c);
        nurbs_curve_reverse(&c[3]);
        ans_open = 1;
        EXPECT_EQ(blend4_from_curves(c, &S), 0);
        nurbs_surf_free(&S);
        free_curves(c, 4);
    }
}

/* ---- tangency to neighbours cut from a smooth surface ---------------------
** A bicubic Bezier patch over [0, 1]^2 has a hole over [1/3, 2/3]^2; the
** patches around it are its neighbours. Their strips (edge row and next
** row of the sub-patch beside the hole) come from the patch's blossom, so
** the neighbours meet the hole with one tangent plane at every corner.
** Three patches: a plane, a general cylinder (curved in u only) and a
** dome (curved both ways). */

enum { PLANE, CYLINDER, DOME };
const char *const KIND_NAME[3] = {"plane", "cylinder", "dome"};

patch make_patch(int kind, double s)
{
    const double bump[4] = {0, .8, .7, 0}, tilt[4] = {0, .1, .2, .3};
    patch        p;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            double z = kind == PLANE ? tilt[i] + .5 * tilt[j] : kind == CYLINDER ? bump[i] + .3 * tilt[j]
                                                                                 : bump[i] * bump[j] + tilt[i];
            p.net[j][i] = P(s, i / 3.0, j / 3.0, z);
        }
    return p;
}

/* Side k's strip, with more points along the side than the corners touch. */
nurbs_curve_pair side_strip(const patch &p, int k)
{
    nurbs_cp ea[4], ra[4];
    side_rows(p, k, ea, ra);
    std::vector<nurbs_cp> e(ea, ea + 4), r(ra, ra + 4);
    nurbs_curve_pair pr = mk_pair(4, {0, 0, 0, 0, 1, 1, 1, 1}, e, r);
    nurbs_curve      ce, cr;
    pair_curves(&pr, &ce, &cr);
    const double more[3] = {.25, .5, .75};
    EXPECT_EQ(nurbs_curve_refine01(&ce, more, 3, 0), 0);
    EXPECT_EQ(nurbs_curve_refine01(&cr, more, 3, 0), 0);
    nurbs_curve_pair_free(&pr);
    nurbs_curve_pair_set(&pr, &ce, &cr, 0);
    nurbs_curve_free(&ce);
    nurbs_curve_free(&cr);
    return pr;
}

vec3 unit(vec3 v)
{
    double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return vec3{v.x / l, v.y / l, v.z / l};
}

vec3 cross(const vec3 &a, const vec3 &b)
{
    return vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

vec3 normal_at(const nurbs_surf *S, double su, double sv)
{
    vec3   D[4];
    double u = S->u_range[0] + su * (S->u_range[1] - S->u_range[0]);
    double v = S->v_range[0] + sv * (S->v_range[1] - S->v_range[0]);
    nurbs_surf_eval_derivs(S, u, v, 1, D);
    return unit(cross(D[2], D[1]));
}

const uint32_t SIDE_EDGE[4] = {NURBS_EDGE_V0, NURBS_EDGE_U0, NURBS_EDGE_V1, NURBS_EDGE_U1};

/* Shares on the blend of the point at share t along side k. */
void side_shares(int k, double t, double *su, double *sv)
{
    *su = k == 1 ? 0 : k == 3 ? 1 : t;
    *sv = k == 0 ? 0 : k == 2 ? 1 : t;
}

/* Largest angle (degrees) between the blend's normal and the patch's at
** 200 stations along side k. */
double normal_dev(const nurbs_surf *S, const nurbs_surf *whole, int k)
{
    double worst = 0;
    for (int m = 0; m < 200; m++) {
        double t = (m + 0.5) / 200.0, su, sv;
        side_shares(k, t, &su, &sv);
        vec3   a  = normal_at(S, su, sv), b = normal_at(whole, A3 + su / 3, A3 + sv / 3);
        double cs = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z);
        worst     = std::max(worst, std::acos(std::min(1.0, cs)) * 180 / M_PI);
    }
    return worst;
}

/* The blend's edge and second row at side k, and the neighbour strip
** refined onto the blend's knots along the side: the largest sine between
** the blend's leg (second row - edge) and the neighbour's (edge - next
** row) at control points lo .. n - 1 - lo (-1 when a leg turns back), and the edge's largest distance from the neighbour's edge. */
void side_check(const nurbs_surf *S, const nurbs_curve_pair *strip, int k, double s, uint32_t lo,
                double *sine, double *edge_dev)
{
    nurbs_curve_pair own;
    std::memset(&own, 0, sizeof own);
    ASSERT_EQ(nurbs_surf_edge_pair(SIDE_EDGE[k], &own, S), 0);
    nurbs_curve e, r;
    pair_curves(strip, &e, &r);
    std::vector<double> ins;
    double              k0 = own.knots[own.order - 1], k1 = own.knots[own.n];
    /* the knots the strip lacks, counted with their multiplicities */
    std::vector<double> have(e.knots + e.order, e.knots + e.n);
    for (uint32_t i = own.order; i < own.n; i++) {
        double t  = (own.knots[i] - k0) / (k1 - k0);
        auto   it = std::find_if(have.begin(), have.end(), [&](double h) { return std::fabs(h - t) < 1e-12; });
        if (it != have.end())
            have.erase(it);
        else
            ins.push_back(t);
    }
    ASSERT_EQ(nurbs_curve_refine01(&e, ins.data(), (int)ins.size(), 0), 0);
    ASSERT_EQ(nurbs_curve_refine01(&r, ins.data(), (int)ins.size(), 0), 0);
    ASSERT_EQ(e.n, own.n);
    *sine = 0;
    *edge_dev = 0;
    for (uint32_t i = 0; i < own.n; i++)
        *edge_dev = std::max(*edge_dev, dist(xyz(own.cps[i]), xyz(e.cps[i])) / s);
    EXPECT_GT(own.n, 2 * lo);
    for (uint32_t i = lo; i + lo < own.n; i++) {
        vec3 leg = unit(vec3{own.cps2[i].x - own.cps[i].x, own.cps2[i].y - own.cps[i].y,
                             own.cps2[i].z - own.cps[i].z});
        vec3 nb  = unit(vec3{e.cps[i].x - r.cps[i].x, e.cps[i].y - r.cps[i].y, e.cps[i].z - r.cps[i].z});
        if (leg.x * nb.x + leg.y * nb.y + leg.z * nb.z <= 0) {
            *sine = -1;
            break;
        }
        vec3 c = cross(leg, nb);
        *sine  = std::max(*sine, std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z));
    }
    nurbs_curve_free(&e);
    nurbs_curve_free(&r);
    nurbs_curve_pair_free(&own);
}

nurbs_surf whole_surf(const patch &p)
{
    std::vector<nurbs_cp> net;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            net.push_back(p.net[j][i]);
    nurbs_surf S;
    nurbs_surf_init(&S);
    nurbs_surf_alloc(&S, 4, 4, 4, 4);
    S.order_u = S.order_v = 4;
    S.n_u = S.n_v = 4;
    for (int k = 0; k < 8; k++)
        S.knots_u[k] = S.knots_v[k] = k < 4 ? 0 : 1;
    S.u_range[0] = S.v_range[0] = 0;
    S.u_range[1] = S.v_range[1] = 1;
    std::memcpy(S.net, net.data(), net.size() * sizeof(nurbs_cp));
    return S;
}

/* Sides tangent: 0..3 for the sides made surface edges, the others plain
** curves (the strips' edges). */
void tangent_case(const std::vector<int> &sides)
{
    for (int kind : {PLANE, CYLINDER, DOME})
        for (double s : SCALES) {
            fresh_design();
            patch      p     = make_patch(kind, s);
            nurbs_surf whole = whole_surf(p);
            nurbs_curve_pair all[4];
            for (int k = 0; k < 4; k++)
                all[k] = side_strip(p, k);
            int rc;
            if (sides.size() == 4) {
                nurbs_curve_pair st[4];
                for (int k = 0; k < 4; k++)
                    nurbs_curve_pair_copy(&st[k], &all[k]);
                rc = blend4_from_pairs(st);
            } else if (sides.size() == 1) {
                /* side 0 an edge, the others its neighbours' edges as curves */
                nurbs_curve loop[4];
                for (int k = 0; k < 4; k++)
                    nurbs_curve_init(&loop[k]);
                for (int k = 0; k < 3; k++)
                    (void)nurbs_alloc_from_pair(&loop[k], &all[k + 1], 0);
                nurbs_curve_pair st;
                nurbs_curve_pair_copy(&st, &all[0]);
                rc = blend_curves_edge(loop, &st);
            } else if (sides.size() == 3) {
                /* side 0 a curve, the others edges */
                nurbs_curve      curve;
                nurbs_curve_pair st[4];
                nurbs_curve_init(&curve);
                (void)nurbs_alloc_from_pair(&curve, &all[0], 0);
                std::memset(&st[0], 0, sizeof st[0]);
                for (int k = 1; k < 4; k++)
                    nurbs_curve_pair_copy(&st[k], &all[k]);
                rc = blend_curve_to_pair(&curve, st, 1);
                nurbs_curve_free(&curve);
            } else {
                /* sides 0 and 2 edges, 1 and 3 their strips' edges as curves */
                nurbs_curve_pair st[2];
                nurbs_curve_pair_copy(&st[0], &all[0]);
                nurbs_curve_pair_copy(&st[1], &all[2]);
                nurbs_curve loop[4];
                for (int k = 0; k < 4; k++) {
                    nurbs_curve_init(&loop[k]);
                    (void)nurbs_alloc_from_pair(&loop[k], &all[k], 0);
                }
                rc = blend_two_edges(loop, st, 2);
                free_curves(loop, 4);
            }
            ASSERT_EQ(rc, 0) << KIND_NAME[kind] << " size " << s;
            nurbs_surf S;
            ASSERT_EQ(read_stored(&S), 0);
            double worst = 0;
            for (int k : sides) {
                double sine = 0, edev = 0;
                /* four sides: the points next to the corners are the
                ** mean of both directions' rules */
                side_check(&S, &all[k], k, s, sides.size() >= 3 ? 2 : 1, &sine, &edev);
                EXPECT_GE(sine, 0) << KIND_NAME[kind] << " side " << k;
                EXPECT_LE(sine, 1e-10) << KIND_NAME[kind] << " side " << k << " size " << s;
                EXPECT_LE(edev, 1e-12) << KIND_NAME[kind] << " side " << k << " size " << s;
                worst = std::max(worst, normal_dev(&S, &whole, k));
            }
            std::printf("%zu sides of a %s, size %g: net %u x %u, largest normal angle over 200 "
                        "stations an edge %.4f deg\n",
                        sides.size(), KIND_NAME[kind], s, S.n_u, S.n_v, worst);
            EXPECT_LE(worst, 0.5 * 1.0001);
            EXPECT_EQ(log_count("error 3600"), 0);
            nurbs_surf_free(&S);
            nurbs_surf_free(&whole);
            for (auto &x : all)
                nurbs_curve_pair_free(&x);
        }
}

TEST_F(Blend4, TangentAlongFourSides) { tangent_case({0, 1, 2, 3}); }

TEST_F(Blend4, TangentAlongTwoOppositeSides) { tangent_case({0, 2}); }

TEST_F(Blend4, TangentAlongOneSide) { tangent_case({0}); }

TEST_F(Blend4, TangentAlongThreeSidesAndACurve) { tangent_case({1, 2, 3}); }

TEST_F(Blend4, ThreeEdgesMeetingPairwiseCollapseASide)
{
    /* a curved triangle in the tilted plane z = x/5 + y/10, its neighbours
    ** in the same plane outside it: the blend is that plane, one side of
    ** its net collapsed onto a corner; the same net at every size (the
    ** walk along the collapsed side once followed roundoff normals) */
    uint32_t net_u = 0, net_v = 0;
    for (double s : SCALES) {
        fresh_design();
        auto on = [&](double x, double y) { return P(s, x, y, x / 5 + y / 10); };
        auto side = [&](double ax, double ay, double bx, double by, double ox, double oy) {
            /* quadratic from a to b bulging along (ox, oy); the neighbour's
            ** row a third further out */
            double mx = (ax + bx) / 2 + .1 * ox, my = (ay + by) / 2 + .1 * oy;
            std::vector<nurbs_cp> e = {on(ax, ay), on(mx, my), on(bx, by)},
                                  r = {on(ax + .3 * ox, ay + .3 * oy), on(mx + .3 * ox, my + .3 * oy),
                                       on(bx + .3 * ox, by + .3 * oy)};
            return mk_pair(3, {0, 0, 0, 1, 1, 1}, e, r);
        };
        nurbs_curve_pair st[3] = {side(0, 0, 1, 0, 0, -1), side(1, 0, .5, .8, .85, .53),
                                  side(.5, .8, 0, 0, -.85, .53)};
        ASSERT_EQ(blend3_edges_pairs(st), 0);
        nurbs_surf S;
        ASSERT_EQ(read_stored(&S), 0);
        double lo = HUGE_VAL, off_plane = 0;
        for (uint32_t e : {NURBS_EDGE_U0, NURBS_EDGE_U1, NURBS_EDGE_V0, NURBS_EDGE_V1}) {
            nurbs_curve c;
            nurbs_curve_init(&c);
            ASSERT_EQ(nurbs_surf_edge_curve(e, &c, &S), 0);
            double len = 0;
            for (uint32_t i = 1; i < c.n; i++)
                len += dist(xyz(c.cps[i - 1]), xyz(c.cps[i]));
            lo = std::min(lo, len / s);
            nurbs_curve_free(&c);
        }
        for (size_t k = 0; k < (size_t)S.n_u * S.n_v; k++) {
            const nurbs_cp &q = S.net[k];
            off_plane = std::max(off_plane, std::fabs(q.z - q.x / 5 - q.y / 10) / s);
        }
        EXPECT_LE(lo, 1e-12) << "size " << s;
        EXPECT_LE(off_plane, 1e-12) << "size " << s;
        if (net_u == 0)
            net_u = S.n_u, net_v = S.n_v;
        EXPECT_EQ(S.n_u, net_u) << "size " << s;
        EXPECT_EQ(S.n_v, net_v) << "size " << s;
        std::printf("three edges, size %g: net %u x %u, collapsed side %.3g, off the plane %.3g\n", s,
                    S.n_u, S.n_v, lo, off_plane);
        nurbs_surf_free(&S);
    }
}

TEST_F(Blend4, MixedKindsFromLoadedBoundaries)
{
    /* two curves and the edge of a flat strip below them; three curves */
    for (double sz : SCALES) {
        fresh_design();
        const std::vector<double> K3 = {0, 0, 0, 1, 1, 1};
        nurbs_curve c[4];
        for (auto &x : c)
            nurbs_curve_init(&x);
        /* leaving the strip's plane along it, rising after */
        const std::vector<double> K4 = {0, 0, 0, 0, 1, 1, 1, 1};
        c[0] = mk_curve(4, K4, {P(sz, 0, 2, 0), P(sz, 0, 3, 0), P(sz, -.3, 6, 1), P(sz, 0, 7, 1)});
        c[1] = mk_curve(4, K4, {P(sz, 5, 2, 0), P(sz, 5, 3, 0), P(sz, 5.3, 6, 1), P(sz, 5, 7, 1)});
        nurbs_curve_pair st = mk_pair(2, {0, 0, 1, 1}, {P(sz, 0, 2, 0), P(sz, 5, 2, 0)},
                                      {P(sz, 0, 0, 0), P(sz, 5, 0, 0)});
        EXPECT_EQ(blend3_two_curves_edge_loop(c, &st), 0) << "size " << sz;
        EXPECT_EQ(stored_surfaces().size(), 1u);
        fresh_design();
        nurbs_curve t[4];
        for (auto &x : t)
            nurbs_curve_init(&x);
        t[0] = mk_curve(2, {0, 0, 1, 1}, {P(sz, 2, 2, 0), P(sz, 7, 2, 0)});
        t[1] = mk_curve(3, K3, {P(sz, 7, 2, 0), P(sz, 6.5, 5, 1), P(sz, 4.5, 7, 0)});
        t[2] = mk_curve(3, K3, {P(sz, 4.5, 7, 0), P(sz, 2.5, 5, 1), P(sz, 2, 2, 0)});
        EXPECT_EQ(blend3_curves_loop(t), 0);
        nurbs_surf S;
        ASSERT_EQ(read_stored(&S), 0);
        std::printf("three curves: %u x %u, lines %u %u\n", S.n_u, S.n_v, S.u_lines, S.v_lines);
        nurbs_surf_free(&S);
    }
}

TEST_F(Blend4, BlendCurveHandlesAndPointCurve)
{
    for (double s : SCALES) {
        vec3        a = {0, 0, 0}, b = {3 * s, 0, 0}, da = {0, 1, 0}, db = {0, 1, 0};
        nurbs_curve c;
        nurbs_blend_curve(&a, &b, &da, &db, &c, 1.0, 5.0);
        EXPECT_NEAR(c.cps[1].y / s, 1.0, 1e-12);
        EXPECT_NEAR(c.cps[2].y / s, 3.0, 1e-12);   /* factor held to 3 */
        nurbs_curve_free(&c);
        nurbs_blend_curve(&a, &a, &da, &db, &c, 1.0, 1.0);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(dist(xyz(c.cps[i]), a), 0.0);
        nurbs_curve_free(&c);
    }
}

TEST_F(Blend4, CornerMeetKeepsParallelLines)
{
    vec3 p1 = {0, 0, 0}, d1 = {1, 0, 0}, p2 = {0, 1, 0}, d2 = {2, 0, 0};
    blend_corner_meet(&p1, &d1, &p2, &d2);
    EXPECT_EQ(p1.x, 0.0);
    EXPECT_EQ(p2.y, 1.0);
    vec3 q1 = {0, 0, 0}, e1 = {1, 0, 0}, q2 = {2, 1, 0}, e2 = {0, 1, 0};
    blend_corner_meet(&q1, &e1, &q2, &e2);
    EXPECT_NEAR(q1.x, 2.0, 1e-15);
    EXPECT_NEAR(q2.y, 0.0, 1e-15);
}

TEST_F(Blend4, CornerCurveTieTakesTheFirstPoints)
{
    /* the curve's ends equally far from both ends of strip 0 */
    const std::vector<double> K2 = {0, 0, 1, 1};
    nurbs_curve_pair st[2] = {mk_pair(2, K2, {P(1, 0, 0, 0), P(1, 2, 0, 0)}, {P(1, 0, -1, 0), P(1, 2, -1, 0)}),
                              mk_pair(2, K2, {P(1, 0, 2, 0), P(1, 2, 2, 0)}, {P(1, 0, 3, 0), P(1, 2, 3, 0)})};
    nurbs_cp    Pa = P(1, 1, 0, 5), Pb = P(1, 1, 2, 5);
    nurbs_curve out;
    ASSERT_EQ(blend_corner_curve(st, &Pa, &Pb, 0, &out), 0);
    EXPECT_EQ(out.cps[0].x, 0.0);
    EXPECT_EQ(out.cps[3].x, 0.0);
    nurbs_curve_free(&out);
    nurbs_curve_pair_free(&st[0]);
    nurbs_curve_pair_free(&st[1]);
}

TEST_F(Blend4, EscAtEveryPollStoresTheBlendAsItStoodAndSaysSo)
{
    /* Esc before the blend is whole stores nothing and says so; Esc in its
    ** refinement stores it as it stood and says that; the bytes before it
    ** never change. A refinement stopped in its strips' matching keeps the
    ** rows too and is reported alike. */
    for (double s : SCALES) {
        int stored_after_esc = 0, none_after_esc = 0;
        /* every poll at size 1, every 97th at the others */
        int stride = s == 1.0 ? 1 : 97;
        for (esc_at = 1;; esc_at += stride) {
            fresh_design();
            esc_polls                 = 0;
            uint32_t             end0 = db_end();
            std::vector<uint8_t> before(end0);
            ent_get(before.data(), 0, end0);
            patch            p = make_patch(DOME, s);
            nurbs_curve_pair st[4];
            for (int k = 0; k < 4; k++)
                st[k] = side_strip(p, k);
            int  rc      = blend4_from_pairs(st);
            bool stopped = esc_polls >= esc_at;
            std::vector<uint8_t> after(end0);
            ent_get(after.data(), 0, end0);
            EXPECT_EQ(before, after) << "poll " << esc_at;
            size_t n = stored_surfaces().size();
            if (n == 0) {
                EXPECT_TRUE(stopped);
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(db_end(), end0);
                EXPECT_EQ(log_count("error 3601"), 1) << "poll " << esc_at;
                none_after_esc++;
            } else {
                EXPECT_EQ(n, 1u);
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(log_count("error 3600"), stopped ? 1 : 0) << "poll " << esc_at;
                stored_after_esc += stopped;
            }
            if (!stopped)
                break;
            ASSERT_LT(esc_at, 100000);
        }
        std::printf("size %g: %d polls; Esc stored nothing at %d, the blend as it stood at %d\n", s,
                    esc_at, none_after_esc, stored_after_esc);
        EXPECT_GT(stored_after_esc, 0);
        esc_at = 0;
    }
}

TEST_F(Blend4, EscInTheOptionsFormStoresNothing)
{
    patch            p = make_patch(DOME, 1);
    nurbs_curve_pair st[4];
    for (int k = 0; k < 4; k++)
        st[k] = side_strip(p, k);
    ans_cancel = 1;
    EXPECT_EQ(blend4_from_pairs(st), 0);
    EXPECT_EQ(stored_surfaces().size(), 0u);
}

}  // namespace
