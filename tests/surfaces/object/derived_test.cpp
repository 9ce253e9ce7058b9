/* Derived surfaces: a crease (a knot of multiplicity = degree) becomes a
** gap of 0.0625 in which the point stands still and the normal turns from
** one side's to the other's; offsets roll round the crease on the circle
** of radius |d|; the segment iterator carries polylines across. */
#include <cstring>
#include <random>

#include "curves/curve.h"
#include "env.h"

namespace {

/* A cubic fold along u: a triple knot at u = 1 where the slope in z turns
** over; a cubic Bezier across in v. */
nurbs_surf folded(double sc)
{
    const double U[11] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, V[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    const double x[7] = {0, 1.0 / 3, 2.0 / 3, 1, 4.0 / 3, 5.0 / 3, 2};
    const double z[7] = {0, 0.1, 0.2, 0.3, 0.2, 0.15, 0};
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 7, 4, 4, 4);
    s.order_u = s.order_v = 4;
    s.n_u = 7;
    s.n_v = 4;
    std::memcpy(s.knots_u, U, sizeof U);
    std::memcpy(s.knots_v, V, sizeof V);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 7; i++)
            s.net[j * 7 + i] = {sc * x[i], sc * (j / 3.0 + 0.05 * x[i] * x[i]), sc * z[i] * (1 + 0.2 * j), 1};
    s.u_range[0] = 0;
    s.u_range[1] = 2;
    s.v_range[0] = 0;
    s.v_range[1] = 1;
    s.u_lines = s.v_lines = 5;
    return s;
}

struct derived_fix {
    nurbs_surf s;
    surf_obj inner, d;
};

/* The inner object in memory, or loaded from a stored copy. */
void open_derived(derived_fix *f, double sc, int stored = 0)
{
    f->s = folded(sc);
    if (stored)
        open_at(&f->inner, store_surf(&f->s));
    else
        open_mem(&f->inner, &f->s);
    ASSERT_EQ(surf_init_from_record(&f->d, SURF_DERIVED, &f->inner), 0);
    ASSERT_EQ(surf_open(&f->d), 0);
}

void close_derived(derived_fix *f)
{
    surf_close(&f->d);
    surf_close(&f->inner);
    nurbs_surf_free(&f->s);
}

}  // namespace

TEST_F(Design, CreaseMapsAndRange)
{
    derived_fix f;
    open_derived(&f, 1);
    const surf_derived &d = f.d.k.der;
    ASSERT_EQ(d.nu, 4u);
    const surf_map_entry want[4] = {{0, 0, 0}, {1, 1, 1}, {1.0625, 1, 0}, {2.0625, 2, 0}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.umap[i].key, want[i].key);
        EXPECT_EQ(d.umap[i].value, want[i].value);
        EXPECT_EQ(d.umap[i].flags, want[i].flags);
    }
    ASSERT_EQ(d.nv, 2u);   /* no crease across */
    double r[4];
    ASSERT_EQ(surf_param_range(&f.d, r), 0);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 2.0625);   /* the inner range plus one gap */
    EXPECT_EQ(r[3], 1);
    /* the derived span table has a boundary at each end of the gap */
    ASSERT_EQ(f.d.span[0].n, 4u);
    EXPECT_EQ(f.d.span[0].e[1].param, 1.0);
    EXPECT_EQ(f.d.span[0].e[2].param, 1.0625);
    struct {
        int n;
        double t;
        int cell;
    } cells[] = {{1, -1, 0}, {2, 0.5, 0}, {3, 1.0, 1}, {4, 1.03, 1}, {5, 1.0625, 2}, {6, 9, 2}};
    for (const auto &c : cells) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(surf_map_find_key(d.umap, d.nu, c.t), c.cell);
    }
    EXPECT_EQ(surf_map_find_value(d.umap, d.nu, 1.0), 2);   /* inner 1 lies after the gap */
    EXPECT_EQ(surf_map_find_value(d.umap, d.nu, 0.99), 0);
    /* the descriptor and the attribute word come from the inner surface */
    surf_desc desc;
    ASSERT_EQ(surf_describe(&f.d, &desc), 0);
    EXPECT_EQ(desc.kind, 32700u);
    EXPECT_EQ(desc.count_u, 7u);
    /* the tangent length of an iso line is the inner object's (no assertion) */
    double len = 0;
    vec2 uv{1.03, 0.5};
    EXPECT_EQ(surf_iso_tangent_scale(&f.d, 1, &uv, 0, 0, &len, 1.75), 0);
    EXPECT_EQ(len, 1.75);
    close_derived(&f);
}

/* Derived points are the inner ones at the mapped parameters; across the
** gap the point and the partial across stand still and the normal turns
** from the left-hand to the right-hand normal. */
TEST_F(Design, DerivedEvaluation)
{
    std::mt19937 rng(2);
    for (int stored = 0; stored < 2; stored++)
    for (double sc : SCALES) {
        SCOPED_TRACE(sc);
        SCOPED_TRACE(stored);
        derived_fix f;
        open_derived(&f, sc, stored);
        std::uniform_real_distribution<double> ru(0, 2.0625), rv(0, 1);
        for (int i = 0; i < 60; i++) {
            double u = ru(rng), v = rv(rng);
            double iu = u < 1 ? u : u < 1.0625 ? 1 : u - 0.0625;
            vec3 P = ev(&f.d, SURF_Q_POINT, u, v), Q = ev(&f.inner, SURF_Q_POINT, iu, v);
            EXPECT_LT(vdist(P, Q), 1e-14 * sc);
            vec3 Sv = ev(&f.d, SURF_Q_DV, u, v), Qv = ev(&f.inner, SURF_Q_DV, iu, v);
            EXPECT_LT(vdist(Sv, Qv), 1e-12 * sc);
            vec3 Su = ev(&f.d, SURF_Q_DU, u, v);
            if (u >= 1 && u < 1.0625)
                EXPECT_EQ(vlen(Su), 0.0);
            else
                EXPECT_LT(vdist(Su, ev(&f.inner, SURF_Q_DU, iu, v)), 1e-12 * sc);
        }
        double v = 0.4;
        vec3 left = ev(&f.inner, SURF_Q_NORMAL | SURF_Q_LEFT_U, 1.0, v);
        vec3 right = ev(&f.inner, SURF_Q_NORMAL, 1.0, v);
        EXPECT_GT(vdist(left, right), 0.05);   /* a real crease */
        EXPECT_LT(vdist(ev(&f.d, SURF_Q_NORMAL, 1.0, v), left), 1e-12);
        EXPECT_LT(vdist(ev(&f.d, SURF_Q_NORMAL, 1.0625, v), right), 1e-12);
        /* the middle: the unit sum of the one-sided u directions, crossed */
        vec3 dl = vunit(ev(&f.inner, SURF_Q_DU | SURF_Q_LEFT, 1.0, v));
        vec3 dr = vunit(ev(&f.inner, SURF_Q_DU, 1.0, v));
        vec3 dv = vunit(ev(&f.inner, SURF_Q_DV, 1.0, v));
        vec3 mid = vunit(vcross(vunit(vadd(dl, dr)), dv));
        EXPECT_LT(vdist(ev(&f.d, SURF_Q_NORMAL, 1.03125, v), mid), 1e-12);
        /* the left-hand limit at the gap's end is the gap's normal there */
        EXPECT_LT(vdist(ev(&f.d, SURF_Q_NORMAL | SURF_Q_LEFT_U, 1.0625, v), right), 1e-9);
        /* reversed by the derived object's own attribute word */
        ASSERT_EQ(surf_set_flags(&f.d, 1), 0);
        EXPECT_LT(vdist(ev(&f.d, SURF_Q_NORMAL, 1.0, v), vmul(left, -1)), 1e-12);
        surf_set_flags(&f.d, 0);
        /* Su x Sv comes from the evaluator itself */
        vec3 cr = ev(&f.d, SURF_Q_CROSS, 0.5, v);
        vec3 want = vcross(ev(&f.inner, SURF_Q_DU, 0.5, v), ev(&f.inner, SURF_Q_DV, 0.5, v));
        EXPECT_LT(vdist(cr, want), 1e-12 * sc * sc);
        int rc = 0;
        ev(&f.d, 7, 0.5, v, &rc);
        EXPECT_EQ(rc, -1);
        close_derived(&f);
    }
}

/* Fast and usual evaluations of an iso-line, 67 parameters over [0, hi],
** on two derived objects each with its own wrapped one: the same bits. */
static void iso_same(surf_obj *df, surf_obj *dr, uint32_t dir, double at, double hi)
{
    auto same = [](const vec3 &a, const vec3 &b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    curve_obj fast{}, ref{};
    curve_init_iso(&fast, df);
    curve_init_iso(&ref, dr);
    ASSERT_EQ(curve_open(&fast), 0);
    ASSERT_EQ(curve_open(&ref), 0);
    curve_set_iso(&fast, &at, dir);
    curve_set_iso(&ref, &at, dir);
    for (int k = 0; k <= 66; k++) {
        double t = hi * k / 66;
        SCOPED_TRACE(t);
        vec3 P, D1, D2, Q, E1, E2;
        int rp = curve_eval_point(&fast, t, &P);
        int rq = curve_eval(&ref, CURVE_Q_POINT, &t, &Q);
        EXPECT_EQ(rp, rq);
        EXPECT_TRUE(same(P, Q));
        curve_eval_d2(&fast, t, &P, &D1, &D2);
        curve_eval(&ref, CURVE_Q_D1, &t, &E1);
        curve_eval(&ref, CURVE_Q_D2, &t, &E2);
        EXPECT_TRUE(same(P, Q));
        EXPECT_TRUE(same(D1, E1));
        EXPECT_TRUE(same(D2, E2));
    }
    curve_close(&fast);
    curve_close(&ref);
}

/* An iso-line's point, and its point and derivatives, read from the
** wrapped surface are the bits the derived evaluation gives: before, in and
** after the gap, along and across it, the wrapped surface in memory or
** stored, bicubic (the fold) or rational quadratic with creases (a sphere,
** evaluated the usual way). */
TEST_F(Design, IsoLineReadsTheWrappedSurface)
{
    struct {
        int n;
        uint32_t dir;
        double at, hi;
    } lines[] = {
        {1, 1, 0.4, 2.0625},    /* along u, through the gap */
        {2, 2, 0.5, 1},         /* along v before the crease */
        {3, 2, 1.03125, 1},     /* along v inside the gap */
        {4, 2, 1.0625, 1},      /* along v at the gap's end */
    };
    for (int stored = 0; stored < 2; stored++)
    for (double sc : SCALES) {
        SCOPED_TRACE(sc);
        SCOPED_TRACE(stored);
        derived_fix f, g;
        open_derived(&f, sc, stored);
        open_derived(&g, sc, stored);
        for (const auto &l : lines) {
            SCOPED_TRACE(l.n);
            iso_same(&f.d, &g.d, l.dir, l.at, l.hi);
        }
        int mode = -1;
        surf_get_batch(&f.inner, &mode);
        EXPECT_EQ(mode, 1);   /* the point asked alone left the batch mode as it was */
        close_derived(&f);
        close_derived(&g);
        nurbs_surf sp = make_sphere(sc, {sc, -sc, 0});
        uint32_t at = stored ? store_surf(&sp) : 0;
        surf_obj in[2] = {}, d[2] = {};
        for (int k = 0; k < 2; k++) {
            if (stored)
                open_at(&in[k], at);
            else
                open_mem(&in[k], &sp);
            ASSERT_EQ(surf_init_from_record(&d[k], SURF_DERIVED, &in[k]), 0);
            ASSERT_EQ(surf_open(&d[k]), 0);
        }
        double r[4];
        ASSERT_EQ(surf_param_range(&d[0], r), 0);
        for (double a : {0.3, 0.55}) {
            SCOPED_TRACE(a);
            iso_same(&d[0], &d[1], 1, r[1] + a * (r[3] - r[1]), r[2]);
            iso_same(&d[0], &d[1], 2, r[0] + a * (r[2] - r[0]), r[3]);
        }
        for (int k = 0; k < 2; k++) {
            surf_close(&d[k]);
            surf_close(&in[k]);
        }
        nurbs_surf_free(&sp);
    }
}

/* Offsetting the derived surface: across the gap the offset point runs on
** the circle of radius |d| about the crease point, from the left-hand
** offset to the right-hand one. */
TEST_F(Design, OffsetRollsRoundTheCrease)
{
    for (double sc : SCALES) {
        SCOPED_TRACE(sc);
        derived_fix f;
        open_derived(&f, sc);
        for (double dist : {0.05 * sc, -0.08 * sc}) {
            ASSERT_EQ(surf_set_offset(&f.d, dist, 0, 0), 0);
            double v = 0.6;
            vec3 C = ev(&f.inner, SURF_Q_POINT, 1.0, v);
            vec3 prev{0, 0, 0};
            double turned = 0;
            for (int k = 0; k <= 16; k++) {
                double u = 1 + 0.0625 * k / 16;
                vec3 P = ev(&f.d, SURF_Q_POINT, u, v);
                EXPECT_NEAR(vdist(P, C), std::fabs(dist), 1e-12 * sc);
                if (k)
                    turned += vdist(P, prev);
                prev = P;
            }
            /* it moved the whole way from one side's offset to the other's */
            vec3 NL = ev(&f.inner, SURF_Q_NORMAL | SURF_Q_LEFT_U, 1.0, v), NR = ev(&f.inner, SURF_Q_NORMAL, 1.0, v);
            EXPECT_LT(vdist(ev(&f.d, SURF_Q_POINT, 1.0, v), vadd(C, vmul(NL, dist))), 1e-12 * sc);
            EXPECT_LT(vdist(prev, vadd(C, vmul(NR, dist))), 1e-12 * sc);
            EXPECT_GT(turned, 0.9 * std::fabs(dist) * std::acos(vdot(NL, NR)));
        }
        close_derived(&f);
    }
}

/* The segment iterator: a step inside one cell passes unchanged; one over
** the crease gains the two ends of the gap. */
TEST_F(Design, SegmentIteratorAcrossTheGap)
{
    derived_fix f;
    open_derived(&f, 1);
    struct {
        int n;
        std::vector<vec2> inner;
        std::vector<vec2> out;
    } cases[] = {
        {1, {{0.2, 0.5}, {0.6, 0.7}}, {{0.2, 0.5}, {0.6, 0.7}}},
        {2, {{0.5, 0.5}, {1.5, 0.5}}, {{0.5, 0.5}, {1, 0.5}, {1.0625, 0.5}, {1.5625, 0.5}}},
        {3, {{1.5, 0.2}, {0.5, 0.6}}, {{1.5625, 0.2}, {1.0625, 0.4}, {1, 0.4}, {0.5, 0.6}}},
        {4, {{0.5, 0.5}, {0.8, 0.5}, {1.2, 0.1}},
         {{0.5, 0.5}, {0.8, 0.5}, {1, 0.3}, {1.0625, 0.3}, {1.2625, 0.1}}},
        {5, {{-1, 0.5}, {0.5, 0.5}}, {{0, 0.5}, {0.5, 0.5}}},   /* limited to the range */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        surf_seg_iter it;
        surf_seg_iter_init(&it);
        std::vector<vec2> got;
        for (const vec2 &p : c.inner) {
            ASSERT_EQ(surf_seg_iter_add(&it, &f.d, &p), 0);
            vec2 uv;
            while (surf_seg_iter_next(&it, &f.d, &uv) == 0)
                got.push_back(uv);
        }
        ASSERT_EQ(got.size(), c.out.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(got[i].x, c.out[i].x, 1e-12);
            EXPECT_NEAR(got[i].y, c.out[i].y, 1e-12);
        }
    }
    close_derived(&f);
}
