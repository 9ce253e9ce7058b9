/*
** Evaluation of stored NURBS records in place against the in-memory kernel
** on the same records, the edge cases of the stored evaluation, failures
** that zero their outputs, and knot insertion into a stored curve.
*/
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "curves/n_util.h"
#include "curves/nurbs_gen.h"
#include "curves/nurbs_rec.h"
#include "database/db_int.h"
#include "env.h"
#include "framework/mem.h"
#include "framework/pool.h"
#include "surfaces/nurbs_ent.h"

namespace {

double dist(const nurbs_cp &a, const vec3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

double mag(const vec3 &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

uint32_t curve_knots(uint32_t off) { return off + 8 + NREC_CURVE_HDR; }

/* The writers store only weights a design file keeps (positive): a record
** with others, as a damaged file might hold, is written with their sizes
** and then given them by hand. */
int store_curve_any_weights(nurbs_curve *c, uint32_t *off)
{
    std::vector<double> w(c->n);
    for (uint32_t i = 0; i < c->n; i++) {
        w[i] = c->cps[i].w;
        c->cps[i].w = w[i] == 0 ? 1 : std::fabs(w[i]);
    }
    int r = nurbs_curve_store(c, 0, off, nullptr);
    for (uint32_t i = 0; i < c->n; i++)
        c->cps[i].w = w[i];
    if (r == 0)
        ent_put(*off + 8 + NREC_CURVE_HDR + 8 * (c->order + c->n) + 24 * c->n, w.data(), 8 * c->n);
    return r;
}

int store_surf_any_weights(nurbs_surf *s, uint32_t *off)
{
    uint32_t m = s->n_u * s->n_v;
    std::vector<double> w(m);
    for (uint32_t i = 0; i < m; i++) {
        w[i] = s->net[i].w;
        s->net[i].w = w[i] == 0 ? 1 : std::fabs(w[i]);
    }
    int r = nurbs_surf_store(s, 0, off, nullptr);
    for (uint32_t i = 0; i < m; i++)
        s->net[i].w = w[i];
    if (r == 0)
        ent_put(*off + 8 + NREC_SURF_HDR + 8 * (s->order_u + s->n_u + s->order_v + s->n_v) + 24 * m, w.data(),
                8 * m);
    return r;
}

/* The parameters every comparison visits: random ones, each distinct
** knot, mid-spans, the range ends and just beyond them. */
std::vector<double> probe_params(std::mt19937 &rng, const double *knots, int order, int n)
{
    std::uniform_real_distribution<double> uni(0, 1);
    double a = knots[order - 1], b = knots[n];
    std::vector<double> ts;
    for (int i = 0; i < 25; i++)
        ts.push_back(a + (b - a) * uni(rng));
    for (int i = order - 1; i <= n; i++) {
        ts.push_back(knots[i]);
        if (knots[i + 1] > knots[i] && i < n)
            ts.push_back(0.5 * (knots[i] + knots[i + 1]));
    }
    ts.push_back(b + 1e-3 * (b - a));
    ts.push_back(a - 1e-3 * (b - a));
    return ts;
}

long pool_blocks()
{
    pool_walk_entry w = {};
    long n = 0;
    while (pool_walk_next(mem_main_pool(), &w) == 1)
        n += w.in_use == 1;
    return n;
}

}  // namespace

/* Random curves of orders 1 to 8 and 21, rational and not: the in-place
** evaluation equals the kernel's on the same record. */
TEST_F(Design, CurveInPlaceEqualsKernel)
{
    std::mt19937 rng(21);
    const int orders[] = {1, 2, 3, 4, 5, 6, 7, 8, 21};
    long blocks = pool_blocks();
    for (int order : orders)
        for (int rational = 0; rational < 2; rational++)
            for (int rep = 0; rep < 3; rep++) {
                SCOPED_TRACE(order * 100 + rational * 10 + rep);
                nurbs_curve c;
                int n = order + 2 + 3 * rep;
                gen_curve(rng, {order, n, rational, std::max(1, order - 1), -1.0, 3.0}, &c);
                uint32_t off = 0;
                ASSERT_EQ(nurbs_curve_store(&c, 0, &off, nullptr), 0);
                std::vector<double> ts = probe_params(rng, c.knots, order, n);
                /* derivative scales over the whole curve */
                vec3 ref[64][4];
                double scale[4] = {1, 1, 1, 1};
                for (size_t i = 0; i < ts.size(); i++) {
                    nurbs_curve_eval(&c, ts[i], 3, ref[i]);
                    for (int k = 0; k < 4; k++)
                        scale[k] = std::max(scale[k], mag(ref[i][k]));
                }
                /* above the degree: zero for polynomial records, the quotient
                ** rule's values for rational ones, as the kernel gives them */
                int top = 3;
                long before = pool_blocks();
                for (size_t i = 0; i < ts.size(); i++) {
                    int span = -1;
                    nurbs_rec_find_span(db_store(), curve_knots(off), order + n, order, ts[i],
                                        &span);
                    EXPECT_EQ(span, nurbs_find_span(n - 1, order - 1, ts[i], c.knots));
                    nurbs_cp out[NURBS_MAX_ORDER];
                    ASSERT_EQ(nurbs_rec_curve_eval(db_store(), off, ts[i], span, 3, out), 0);
                    for (int k = 0; k <= top; k++)
                        EXPECT_LE(dist(out[k], ref[i][k]), (k ? 1e-10 : 1e-12) * scale[k])
                            << "t " << ts[i] << " k " << k;
                }
                EXPECT_EQ(pool_blocks(), before);
                nurbs_curve_free(&c);
            }
    EXPECT_EQ(pool_blocks(), blocks);
    EXPECT_TRUE(call_log.empty());
}

/* Random surfaces: derivatives in v and in u against the kernel's
** partials. */
TEST_F(Design, SurfaceInPlaceEqualsKernel)
{
    std::mt19937 rng(13);
    const int pairs[][2] = {{1, 1}, {1, 3}, {2, 2}, {3, 3}, {4, 2}, {2, 5},
                            {4, 4}, {6, 7}, {8, 8}, {21, 3}, {3, 21}};
    for (const auto &pq : pairs)
        for (int rational = 0; rational < 2; rational++) {
            int ou = pq[0], ov = pq[1];
            SCOPED_TRACE(ou * 1000 + ov * 10 + rational);
            nurbs_surf s;
            int nu = ou + 2, nv = ov + 3;
            gen_surf(rng, {ou, nu, 0, std::max(1, ou - 1), 0, 2},
                     {ov, nv, 0, std::max(1, ov - 1), -1, 1}, rational, &s);
            uint32_t off = 0;
            ASSERT_EQ(nurbs_surf_store(&s, 0, &off, nullptr), 0);
            uint32_t ku = off + 8 + NREC_SURF_HDR, kv = ku + 8 * (uint32_t)(ou + nu);
            std::vector<double> us = probe_params(rng, s.knots_u, ou, nu);
            std::vector<double> vs = probe_params(rng, s.knots_v, ov, nv);
            size_t m = std::min(us.size(), vs.size());
            std::vector<std::array<vec3, 16>> ref(m * 2);
            double su[4] = {1, 1, 1, 1}, sv[4] = {1, 1, 1, 1};
            for (size_t i = 0; i < 2 * m; i++) {
                /* every u with a v taken in order and in reverse */
                double u = us[i % m], v = i < m ? vs[i] : vs[m - 1 - (i - m)];
                nurbs_surf_eval_derivs(&s, u, v, 3, ref[i].data());
                for (int k = 0; k < 4; k++) {
                    su[k] = std::max(su[k], mag(ref[i][4 * k]));
                    sv[k] = std::max(sv[k], mag(ref[i][k]));
                }
            }
            int top_u = rational ? std::min(3, ou - 1) : 3;
            int top_v = rational ? std::min(3, ov - 1) : 3;
            for (size_t i = 0; i < 2 * m; i++) {
                double u = us[i % m], v = i < m ? vs[i] : vs[m - 1 - (i - m)];
                int span_u, span_v;
                nurbs_rec_find_span(db_store(), ku, ou + nu, ou, u, &span_u);
                nurbs_rec_find_span(db_store(), kv, ov + nv, ov, v, &span_v);
                nurbs_cp scratch[NURBS_MAX_ORDER], out[NURBS_MAX_ORDER];
                ASSERT_EQ(nurbs_rec_surf_eval_dv(db_store(), off, u, span_u, v, span_v, 3, scratch,
                                                 out),
                          0);
                for (int k = 0; k <= top_v; k++)
                    EXPECT_LE(dist(out[k], ref[i][k]), (k ? 1e-10 : 1e-12) * sv[k])
                        << "dv u " << u << " v " << v << " k " << k;
                ASSERT_EQ(nurbs_rec_surf_eval_du(db_store(), off, u, span_u, v, span_v, 3, scratch,
                                                 out),
                          0);
                for (int k = 0; k <= top_u; k++)
                    EXPECT_LE(dist(out[k], ref[i][4 * k]), (k ? 1e-10 : 1e-12) * su[k])
                        << "du u " << u << " v " << v << " k " << k;
            }
            nurbs_surf_free(&s);
        }
    EXPECT_TRUE(call_log.empty());
}

/* The spans found last answer a search only as the search itself would:
** at a hint's knots, just inside them, past the range, for a parameter
** that is no number and for hints left by a longer record, at three
** sizes. */
TEST_F(Design, SpanHintsAnswerAsTheSearch)
{
    const std::vector<double> ka = {0, 0, 0, 0, 1, 2, 2, 3, 4, 4, 4, 4};   /* 8 points */
    std::vector<double> kb = {0, 0, 0, 0};                                 /* 20 points */
    for (int i = 1; i < 17; i++)
        kb.push_back(i / 4.0);
    kb.insert(kb.end(), 4, 4.0);
    const double nan = std::nan("");
    struct {
        int    n;
        double prime;   /* searched on the record first, its span kept */
        double other;   /* then on the longer record (nan: not) */
        double t;       /* in units of the knots */
    } cases[] = {
        {1, 1.5, nan, 1.0},                       /* the kept span's first knot */
        {2, 1.5, nan, std::nextafter(2.0, 0.0)},  /* just below its last */
        {3, 1.5, nan, 2.0},                       /* its last: the next span */
        {4, 3.5, nan, 4.0},                       /* the range end */
        {5, 3.5, nan, 4.5},                       /* past it */
        {6, 0.5, nan, -0.5},                      /* before the range */
        {7, 1.5, nan, nan},                       /* no number */
        {8, 1.5, 3.9, 1.7},                       /* a hint beyond this record's spans */
        {9, 1.5, 0.1, 0.3},                       /* the longer record's hint holds t here */
        {10, 2.5, 2.6, 2.2},                      /* the hint kept behind another's */
    };
    const double sizes[] = {1e-3, 1.0, 1e3};
    for (double size : sizes)
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n + 100 * (size > 1) + 200 * (size < 1));
            std::vector<double> a = ka, b = kb;
            for (double &k : a)
                k *= size;
            for (double &k : b)
                k *= size;
            std::vector<nurbs_cp> pa(8, nurbs_cp{0, 0, 0, 1}), pb(20, nurbs_cp{0, 0, 0, 1});
            nurbs_curve ca = make_curve(4, a, pa, 0), cb = make_curve(4, b, pb, 0);
            uint32_t oa = 0, ob = 0;
            ASSERT_EQ(nurbs_curve_store(&ca, 0, &oa, nullptr), 0);
            ASSERT_EQ(nurbs_curve_store(&cb, 0, &ob, nullptr), 0);
            int s = -1;
            nurbs_rec_find_span(db_store(), curve_knots(oa), 12, 4, c.prime * size, &s);
            if (!std::isnan(c.other))
                nurbs_rec_find_span(db_store(), curve_knots(ob), 24, 4, c.other * size, &s);
            double t = c.t * size;
            nurbs_rec_find_span(db_store(), curve_knots(oa), 12, 4, t, &s);
            EXPECT_EQ(s, nurbs_rec_span_search(db_store(), curve_knots(oa), 12, 4, t));
            if (!std::isnan(t)) {
                EXPECT_EQ(s, nurbs_find_span(7, 3, t, a.data()));
            }
            nurbs_curve_free(&ca);
            nurbs_curve_free(&cb);
        }
}

/* The edge cases of the stored evaluation on small curves whose results
** are known in closed form. */
TEST_F(Design, StoredEvalEdgeCases)
{
    /* cubic Bezier: points 0, 1, 3, 7 along x; order 1 of three points */
    const std::vector<double> bez = {0, 0, 0, 0, 2, 2, 2, 2};
    const double U = std::nan("");     /* not checked here */
    const std::vector<nurbs_cp> bez_cp = {{0, 0, 0, 1}, {1, 1, 0, 1}, {3, 1, 0, 1}, {7, 0, 0, 1}};
    struct {
        int n;
        int order;
        std::vector<double> knots;
        std::vector<nurbs_cp> cps;
        int rational;
        double t;
        int d;
        int result;
        const char *msg;
        vec3 want[5];
    } cases[] = {
        /* order 1: the span's point, derivatives zero */
        {1, 1, {0, 1, 2, 3}, {{1, 2, 3, 1}, {4, 5, 6, 1}, {7, 8, 9, 1}}, 0, 1.5, 3, 0, nullptr,
         {{4, 5, 6}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {2, 1, {0, 1, 2, 3}, {{1, 2, 3, 2}, {4, 5, 6, 3}, {7, 8, 9, 4}}, 1, 2.5, 2, 0, nullptr,
         {{7, 8, 9}, {0, 0, 0}, {0, 0, 0}}},
        /* the last knot: the reverse scheme, one-sided end derivatives */
        {3, 4, bez, bez_cp, 0, 2.0, 2, 0, nullptr, {{7, 0, 0}, {6, -1.5, 0}, {3, -1.5, 0}}},
        /* the start and mid-span */
        {4, 4, bez, bez_cp, 0, 0.0, 1, 0, nullptr, {{0, 0, 0}, {1.5, 1.5, 0}}},
        {5, 4, bez, bez_cp, 0, 1.0, 1, 0, nullptr, {{2.375, 0.75, 0}, {3.375, 0, 0}}},
        /* weights all 1: as polynomial, also for d = 4 */
        {6, 4, bez, bez_cp, 1, 1.0, 4, 0, nullptr,
         {{2.375, 0.75, 0}, {3.375, 0, 0}, {2.25, -1.5, 0}, {0.75, 0, 0}, {0, 0, 0}}},
        /* a rational cubic asked for d = 4: no message (the triangle runs to
        ** 3); the fourth derivative follows from the quotient rule */
        {7, 4, bez, {{0, 0, 0, 1}, {1, 1, 0, 2}, {3, 1, 0, 1}, {7, 0, 0, 1}}, 1, 2.0, 4, 0,
         nullptr, {{7, 0, 0}, {6, -1.5, 0}, {U, U, U}, {U, U, U}, {U, U, U}}},
        /* order 5 rational asked for d = 4: refused, zeroed */
        {8, 5, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 2}, {2, 1, 0, 1},
                                                 {3, 1, 0, 3}, {4, 0, 0, 1}},
         1, 0.5, 4, -1, "error 606", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        /* a weight sum that is not positive: refused, zeroed */
        {9, 2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, -1}}, 1, 0.5, 1, -1, "error 606",
         {{0, 0, 0}, {0, 0, 0}}},
        {10, 2, {0, 0, 1, 1}, {{0, 0, 0, -1}, {1, 0, 0, -2}}, 1, 0.25, 0, -1, "error 606",
         {{0, 0, 0}}},
        /* a rational line: x = 2t / (1 + t), its second derivative -4 / (1 + t)^3
        ** although the degree is 1 */
        {11, 2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 2}}, 1, 0.5, 2, 0, nullptr,
         {{2.0 / 3, 0, 0}, {8.0 / 9, 0, 0}, {-32.0 / 27, 0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        call_log.clear();
        nurbs_curve m = make_curve(c.order, c.knots, c.cps, c.rational);
        uint32_t off = 0;
        ASSERT_EQ(store_curve_any_weights(&m, &off), 0);
        int n = (int)c.cps.size(), span;
        nurbs_rec_find_span(db_store(), curve_knots(off), c.order + n, c.order, c.t, &span);
        nurbs_cp out[NURBS_MAX_ORDER];
        for (nurbs_cp &o : out)
            o = nurbs_cp{7, 7, 7, 7};
        EXPECT_EQ(nurbs_rec_curve_eval(db_store(), off, c.t, span, c.d, out), c.result);
        for (int k = 0; k <= c.d; k++) {
            if (std::isnan(c.want[k].x))
                continue;
            EXPECT_NEAR(out[k].x, c.want[k].x, 1e-13) << k;
            EXPECT_NEAR(out[k].y, c.want[k].y, 1e-13) << k;
            EXPECT_NEAR(out[k].z, c.want[k].z, 1e-13) << k;
            EXPECT_TRUE(std::isfinite(out[k].w));
        }
        EXPECT_EQ(out[c.d + 1].x, 7.0);
        if (c.msg)
            EXPECT_EQ(call_log, std::vector<std::string>{c.msg});
        else
            EXPECT_TRUE(call_log.empty());
        nurbs_curve_free(&m);
    }

    /* counts no evaluation can take: an order above 21, fewer points than
    ** the order, order 0 */
    struct {
        int n, order, points;
    } bad[] = {{1, 30, 30}, {2, 4, 2}, {3, 0, 3}};
    for (const auto &b : bad) {
        SCOPED_TRACE(b.n);
        std::vector<double> knots;
        for (int i = 0; i < b.order + b.points; i++)
            knots.push_back(i < b.order ? 0.0 : 1.0);
        std::vector<nurbs_cp> cps((size_t)b.points, nurbs_cp{1, 2, 3, 1});
        nurbs_curve m;
        nurbs_curve_init(&m);
        nurbs_curve_alloc(&m, (uint32_t)b.points, (uint32_t)b.order);
        m.order = (uint32_t)b.order, m.n = (uint32_t)b.points;
        std::memcpy(m.knots, knots.data(), 8 * knots.size());
        std::memcpy(m.cps, cps.data(), sizeof(nurbs_cp) * cps.size());
        uint32_t off = 0;
        ASSERT_EQ(nurbs_curve_store(&m, 0, &off, nullptr), 0);
        nurbs_cp out[4];
        for (nurbs_cp &o : out)
            o = nurbs_cp{7, 7, 7, 7};
        EXPECT_EQ(nurbs_rec_curve_eval(db_store(), off, 0.5, 12, 2, out), -1);
        EXPECT_EQ(out[2].x, 0.0);
        EXPECT_EQ(out[3].x, 7.0);
        const double x[] = {0.5};
        EXPECT_EQ(nurbs_rec_knot_insert_check(off, 1, x), 0);
        nurbs_curve_free(&m);
    }

    /* a refused row of a rational surface zeroes the surface result */
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.order_u = s.order_v = s.n_u = s.n_v = 2;
    const double k01[] = {0, 0, 1, 1};
    std::memcpy(s.knots_u, k01, sizeof k01);
    std::memcpy(s.knots_v, k01, sizeof k01);
    const nurbs_cp net[] = {{0, 0, 0, -1}, {1, 0, 0, -1}, {0, 1, 0, -1}, {1, 1, 0, -1}};
    std::memcpy(s.net, net, sizeof net);
    s.flags = NURBS_RATIONAL;
    s.u_range[1] = s.v_range[1] = 1;
    uint32_t off = 0;
    ASSERT_EQ(store_surf_any_weights(&s, &off), 0);
    call_log.clear();
    nurbs_cp scratch[4], out[4];
    for (nurbs_cp &o : out)
        o = nurbs_cp{7, 7, 7, 7};
    EXPECT_EQ(nurbs_rec_surf_eval_dv(db_store(), off, 0.5, 1, 0.5, 1, 1, scratch, out), -1);
    EXPECT_EQ(out[0].x, 0.0);
    EXPECT_EQ(out[1].y, 0.0);
    EXPECT_EQ(call_log, std::vector<std::string>{"error 606"});
    nurbs_surf_free(&s);
}

/* The in-memory twins agree with the stored evaluation. */
TEST_F(Design, DeBoorTwins)
{
    std::mt19937 rng(4);
    nurbs_curve c;
    gen_curve(rng, {5, 9, 1, 2, 0, 1}, &c);
    uint32_t off = 0;
    ASSERT_EQ(nurbs_curve_store(&c, 0, &off, nullptr), 0);
    for (double t : {0.0, 0.13, 0.5, 0.77, 1.0}) {
        SCOPED_TRACE(t);
        int span;
        nurbs_rec_find_span(db_store(), curve_knots(off), 14, 5, t, &span);
        nurbs_cp a[NURBS_MAX_ORDER], b[NURBS_MAX_ORDER], pts[5];
        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), off, t, span, 3, a), 0);
        for (int i = 0; i < 5; i++)
            pts[i] = c.cps[span - 4 + i];
        uint32_t kofs = curve_knots(off) + 8 * (uint32_t)(span - 4);
        ASSERT_EQ(nurbs_deboor_eval_copy(db_store(), 4, kofs, t, 3, NURBS_RATIONAL, pts, b), 0);
        for (int k = 0; k <= 3; k++)
            EXPECT_EQ(std::memcmp(&a[k], &b[k], 24), 0) << k;
        std::memcpy(b, pts, sizeof pts);
        ASSERT_EQ(nurbs_deboor_eval_inplace(db_store(), 4, kofs, t, 3, NURBS_RATIONAL, b), 0);
        for (int k = 0; k <= 3; k++)
            EXPECT_EQ(std::memcmp(&a[k], &b[k], 24), 0) << k;
    }
    nurbs_curve_free(&c);
}

/* Store accessors address index * size from their base. */
TEST_F(Design, StoreAccessors)
{
    uint32_t base = db_end();
    db_set_end(base + 256);
    const double p[3] = {1.5, -2, 3};
    ASSERT_EQ(nurbs_rec_put_pt(db_store(), base, 2, p), 0);
    ASSERT_EQ(nurbs_rec_put_knot(db_store(), base, 1, 9.25), 0);
    uint32_t w = base + 100;
    ASSERT_EQ(nurbs_rec_put_unit_weights(db_store(), 3, &w), 0);
    EXPECT_EQ(w, base + 124);
    double q[3];
    nurbs_rec_get_pt(db_store(), base, 2, q);
    EXPECT_EQ(std::memcmp(q, p, 24), 0);
    EXPECT_EQ(std::memcmp(db_base() + base + 48, p, 24), 0);
    EXPECT_EQ(nurbs_rec_get_knot(db_store(), base, 1), 9.25);
    EXPECT_EQ(nurbs_rec_get_knot(db_store(), base + 100, 2), 1.0);
}

TEST_F(Design, KnotInsertExample)
{
    const std::vector<double> knots = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    std::vector<nurbs_cp> P;
    for (int i = 0; i < 6; i++)
        P.push_back(nurbs_cp{(double)i * i, 1.0 - i, 2.0 * i, 1});
    nurbs_curve c = make_curve(4, knots, P, 0);
    uint32_t off = 0;
    ASSERT_EQ(nurbs_curve_store(&c, 0, &off, nullptr), 0);
    const double x[] = {1.5};
    EXPECT_EQ(nurbs_rec_knot_insert_check(off, 1, x), 1);
    uint32_t nw = nurbs_rec_insert_knots(off, 1, x);
    ASSERT_NE(nw, 0u);
    nurbs_curve r;
    ASSERT_EQ(nurbs_curve_from_rec(nw, &r), 0);
    ASSERT_EQ(r.n, 7u);
    const double want_knots[] = {0, 0, 0, 0, 1, 1.5, 2, 3, 3, 3, 3};
    EXPECT_EQ(std::memcmp(r.knots, want_knots, sizeof want_knots), 0);
    auto mix = [&](int i, double a, int j, double b) {
        return nurbs_cp{a * P[i].x + b * P[j].x, a * P[i].y + b * P[j].y,
                        a * P[i].z + b * P[j].z, 1};
    };
    const nurbs_cp want[] = {P[0], P[1], mix(1, 0.25, 2, 0.75), mix(2, 0.5, 3, 0.5),
                             mix(3, 0.75, 4, 0.25), P[4], P[5]};
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(r.cps[i].x, want[i].x, 1e-14);
        EXPECT_NEAR(r.cps[i].y, want[i].y, 1e-14);
        EXPECT_NEAR(r.cps[i].z, want[i].z, 1e-14);
        EXPECT_EQ(r.cps[i].w, 1.0);
    }
    EXPECT_EQ(ent_size_at(nw, db_end()), 8u + 36 + 8 * (4 + 5 * 7));
    EXPECT_EQ(db_end(), nw + ent_size_at(nw, db_end()));
    nurbs_curve_free(&r);
}

/* For random curves the new entity evaluates like the old one; the old
** entity's bytes do not change; header and attributes are kept, the
** trailer bit is not. */
TEST_F(Design, KnotInsertRandom)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int order = 2; order <= 8; order++)
        for (int rational = 0; rational < 2; rational++) {
            SCOPED_TRACE(order * 10 + rational);
            nurbs_curve c;
            gen_curve(rng, {order, order + 4, rational, 1, 0.0, 4.0}, &c);
            ent_header attr{12, ENT_HAS_LINK | 1, 17, 5, 0x777};
            uint32_t off = 0;
            ASSERT_EQ(nurbs_curve_store_attr(&c, &attr, 0, &off, nullptr), 0);
            /* give the old record a trailer of no entries, so it claims one rightly */
            uint32_t end = db_end();
            uint8_t trailer[44] = {};
            ent_put(end, trailer, 44);
            db_set_end(end + 44);
            ent_header h;
            ent_header_get(&h, off);
            h.flags |= ENT_HAS_LINK;
            ent_header_put(off, &h);
            ASSERT_EQ(ent_curve_link(off), end);
            uint32_t size = ent_size_at(off, db_end());
            std::vector<uint8_t> old = store_bytes(off, size);

            int count = 1 + order % 3;
            std::vector<double> xs;
            while ((int)xs.size() < count) {
                double v = 4.0 * (0.02 + 0.96 * uni(rng));
                if (std::find(c.knots, c.knots + order + c.n, v) == c.knots + order + c.n)
                    xs.push_back(v);
            }
            std::sort(xs.begin(), xs.end());
            ASSERT_EQ(nurbs_rec_knot_insert_check(off, count, xs.data()), 1);
            uint32_t nw = nurbs_rec_insert_knots(off, count, xs.data());
            ASSERT_NE(nw, 0u);
            EXPECT_EQ(store_bytes(off, size), old);
            ent_header g;
            ent_header_get(&g, nw);
            uint32_t link = g.link;
            EXPECT_EQ(g.type, 12);
            EXPECT_EQ(g.flags, 1);
            EXPECT_EQ(g.level, 17);
            EXPECT_EQ(g.colour, 5);
            EXPECT_EQ(link, 0x777u);
            EXPECT_EQ(ent_curve_link(nw), 0u);
            EXPECT_EQ(ent_size_at(nw, db_end()), db_end() - nw);
            /* the 36-byte header but for the count */
            std::vector<uint8_t> nh = store_bytes(nw + 8, 36);
            std::vector<uint8_t> oh(old.begin() + 8, old.begin() + 44);
            EXPECT_EQ(nh[2] | nh[3] << 8, (int)c.n + count);
            nh[2] = oh[2], nh[3] = oh[3];
            EXPECT_EQ(nh, oh);

            nurbs_curve r;
            ASSERT_EQ(nurbs_curve_from_rec(nw, &r), 0);
            uint32_t kn = curve_knots(nw);
            int nn = (int)r.n;
            double worst = 0, size_scale = 1;
            for (uint32_t i = 0; i < c.n; i++)
                size_scale = std::max(size_scale, std::fabs(c.cps[i].x) + std::fabs(c.cps[i].y) +
                                                      std::fabs(c.cps[i].z));
            for (int i = 0; i <= 200; i++) {
                double t = 4.0 * i / 200.0;
                vec3 a[1];
                nurbs_curve_eval(&c, t, 0, a);
                int span;
                nurbs_rec_find_span(db_store(), kn, order + nn, order, t, &span);
                nurbs_cp b[NURBS_MAX_ORDER];
                ASSERT_EQ(nurbs_rec_curve_eval(db_store(), nw, t, span, 0, b), 0);
                worst = std::max(worst, dist(b[0], a[0]));
                vec3 m[1];
                nurbs_curve_eval(&r, t, 0, m);
                vec3 e{m[0].x - a[0].x, m[0].y - a[0].y, m[0].z - a[0].z};
                worst = std::max(worst, mag(e));
            }
            EXPECT_LE(worst, 1e-12 * size_scale);
            nurbs_curve_free(&r);
            nurbs_curve_free(&c);
        }
}

/* Refused values and lists make no entity. */
TEST_F(Design, KnotInsertRefused)
{
    /* cubic with a single knot 1 and a double knot at 2... and a triple at 2.5 */
    const std::vector<double> knots = {0, 0, 0, 0, 1, 2, 2, 2.5, 2.5, 2.5, 3, 3, 3, 3};
    std::vector<nurbs_cp> P;
    for (int i = 0; i < 10; i++)
        P.push_back(nurbs_cp{(double)i, (double)(i % 3), 0, 1});
    nurbs_curve c = make_curve(4, knots, P, 0);
    uint32_t off = 0;
    ASSERT_EQ(nurbs_curve_store(&c, 0, &off, nullptr), 0);
    const double nan = std::nan("");
    struct {
        int n;
        std::vector<double> xs;
        int check;      /* the check's answer */
        int made;       /* an entity is made */
    } cases[] = {
        {1, {1.0}, 1, 1},           /* single interior knot of a cubic */
        {2, {2.0}, 1, 1},           /* a double knot */
        {3, {2.5}, 0, 0},           /* multiplicity p already */
        {4, {0.0}, 0, 0},           /* the range start */
        {5, {3.0}, 0, 0},           /* the range end */
        {6, {3.5}, 0, 0},           /* beyond the end */
        {7, {-0.1}, 0, 0},          /* before the start */
        {8, {0.5, 2.5}, 0, 0},      /* one refused value refuses the list */
        {9, {nan}, 0, 0},
        {10, {1.5, 0.5}, 1, 0},     /* not ascending */
        {11, {0.5, 0.5}, 1, 1},     /* the same value twice */
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        uint32_t end = db_end(), count = db_rec_count();
        EXPECT_EQ(nurbs_rec_knot_insert_check(off, (int)k.xs.size(), k.xs.data()), k.check);
        uint32_t nw = nurbs_rec_insert_knots(off, (int)k.xs.size(), k.xs.data());
        if (k.made) {
            EXPECT_EQ(nw, end);
            EXPECT_EQ(db_rec_count(), count + 1);
        } else {
            EXPECT_EQ(nw, 0u);
            EXPECT_EQ(db_end(), end);
            EXPECT_EQ(db_rec_count(), count);
        }
    }
    /* a record whose knots are not a knot vector takes no knots */
    const double bad_knots[] = {2.9, std::nan("")};
    for (double v : bad_knots) {
        SCOPED_TRACE(v);
        uint32_t copy = 0;
        ASSERT_EQ(nurbs_curve_store(&c, 0, &copy, nullptr), 0);
        ent_put(copy + 8 + 36 + 8 * 4, &v, 8);     /* knot 4, 1 before */
        uint32_t end = db_end();
        const double x[] = {0.5};
        EXPECT_EQ(nurbs_rec_insert_knots(copy, 1, x), 0u);
        EXPECT_EQ(db_end(), end);
    }
    nurbs_curve_free(&c);
}

/* Stored bicubic surfaces and cubic curves evaluated in place, orders 0
** to 2, pinned bit for bit: a faster evaluation must give what it gave.
** The values are the in-memory kernel's (StoredCubicIsTheKernelsBitForBit,
** StoredBicubicIsTheKernelsBitForBit). */
TEST_F(Design, CubicInPlaceValuesArePinned)
{
    std::mt19937 rng(14);
    std::uniform_real_distribution<double> uni(0, 1);
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const nurbs_cp *o, int n) {
        for (int i = 0; i < n; i++)
            for (double c : {o[i].x, o[i].y, o[i].z}) {
                uint64_t b;
                std::memcpy(&b, &c, sizeof b);
                h = (h ^ b) * 1099511628211ull;
            }
    };
    for (int rational = 0; rational < 2; rational++) {
        nurbs_surf s;
        gen_surf(rng, {4, 9, 0, 2, 0, 1}, {4, 8, 0, 3, 0, 2}, rational, &s);
        nurbs_curve c;
        gen_curve(rng, {4, 12, rational, 2, 0, 1}, &c);
        uint32_t so = 0, co = 0;
        ASSERT_EQ(nurbs_surf_store(&s, 0, &so, nullptr), 0);
        ASSERT_EQ(nurbs_curve_store(&c, 0, &co, nullptr), 0);
        uint32_t ku = so + 8 + NREC_SURF_HDR, kv = ku + 8 * (4 + 9);
        for (int k = 0; k < 50; k++) {
            double u = k % 10 == 9 ? s.knots_u[5] : uni(rng);
            double v = 2 * uni(rng);
            int a, b, t;
            nurbs_rec_find_span(db_store(), ku, 4 + 9, 4, u, &a);
            nurbs_rec_find_span(db_store(), kv, 4 + 8, 4, v, &b);
            nurbs_rec_find_span(db_store(), curve_knots(co), 4 + 12, 4, u, &t);
            for (int d = 0; d <= 2; d++) {
                nurbs_cp scratch[NURBS_MAX_ORDER], out[NURBS_MAX_ORDER];
                ASSERT_EQ(nurbs_rec_surf_eval_dv(db_store(), so, u, a, v, b, d, scratch, out), 0);
                mix(out, d + 1);
                ASSERT_EQ(nurbs_rec_surf_eval_du(db_store(), so, u, a, v, b, d, scratch, out), 0);
                mix(out, d + 1);
                ASSERT_EQ(nurbs_rec_curve_eval(db_store(), co, u, t, d, out), 0);
                mix(out, d + 1);
            }
        }
        nurbs_surf_free(&s);
        nurbs_curve_free(&c);
    }
    EXPECT_EQ(h, 0x2964f04e96527e3eull) << std::hex << h;
}

/* The points alone, one at a time or a walk's samples at once, are the
** points of the full evaluation bit for bit (the cubic's own kernel read
** against the general triangle with derivatives); a weight sum below zero
** fails alike, zeroed, with one message per point. */
TEST_F(Design, PointsAloneAreThePointsOfTheFullEvaluation)
{
    auto same = [](const nurbs_cp &a, const nurbs_cp &b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    std::mt19937 rng(31);
    for (int order : {3, 4, 6})
        for (int rational = 0; rational < 2; rational++)
            for (double size : {1e-3, 1.0, 1e3}) {
                SCOPED_TRACE(order * 100 + rational * 10 + (int)std::log10(size));
                nurbs_curve c;
                int n = order + 5;
                gen_curve(rng, {order, n, rational, order - 1, 0.0, 2.0}, &c);
                for (int i = 0; i < n; i++)
                    c.cps[i].x *= size, c.cps[i].y *= size, c.cps[i].z *= size;
                uint32_t off = 0;
                ASSERT_EQ(nurbs_curve_store(&c, 0, &off, nullptr), 0);
                std::vector<double> ts = probe_params(rng, c.knots, order, n);
                std::vector<int> spans(ts.size());
                std::vector<vec3> pts(ts.size());
                for (size_t i = 0; i < ts.size(); i++)
                    nurbs_rec_find_span(db_store(), curve_knots(off), order + n, order, ts[i], &spans[i]);
                ASSERT_EQ(nurbs_rec_curve_points(db_store(), off, (int)ts.size(), ts.data(), spans.data(),
                                                 pts.data()),
                          0);
                for (size_t i = 0; i < ts.size(); i++) {
                    nurbs_cp p0[NURBS_MAX_ORDER], p1[NURBS_MAX_ORDER], p2[NURBS_MAX_ORDER];
                    ASSERT_EQ(nurbs_rec_curve_eval(db_store(), off, ts[i], spans[i], 0, p0), 0);
                    ASSERT_EQ(nurbs_rec_curve_eval(db_store(), off, ts[i], spans[i], 1, p1), 0);
                    ASSERT_EQ(nurbs_rec_curve_eval(db_store(), off, ts[i], spans[i], 2, p2), 0);
                    EXPECT_TRUE(same(p0[0], p1[0]) && same(p0[0], p2[0])) << "t " << ts[i];
                    nurbs_cp q{pts[i].x, pts[i].y, pts[i].z, p0[0].w};
                    EXPECT_TRUE(same(q, p0[0])) << "t " << ts[i];
                }
                nurbs_curve_free(&c);
            }
    EXPECT_TRUE(call_log.empty());

    /* weights of opposite signs: the sum crosses zero inside the span */
    nurbs_curve c = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1},
                               {{0, 0, 0, 1}, {1, 1, 0, -3}, {2, 1, 0, -3}, {3, 0, 0, 1}},
                               1);
    uint32_t off = 0;
    ASSERT_EQ(store_curve_any_weights(&c, &off), 0);
    const double ts[2] = {0.3, 0.6};
    const int spans[2] = {3, 3};
    vec3 pts[2] = {{9, 9, 9}, {9, 9, 9}};
    call_log.clear();
    EXPECT_EQ(nurbs_rec_curve_points(db_store(), off, 2, ts, spans, pts), -1);
    EXPECT_EQ(call_log, (std::vector<std::string>{"error 606", "error 606"}));
    for (const vec3 &p : pts)
        EXPECT_EQ(mag(p), 0.0);
    nurbs_cp out[NURBS_MAX_ORDER];
    out[0] = nurbs_cp{9, 9, 9, 9};
    call_log.clear();
    EXPECT_EQ(nurbs_rec_curve_eval(db_store(), off, 0.5, 3, 0, out), -1);
    EXPECT_EQ(call_log, std::vector<std::string>{"error 606"});
    EXPECT_EQ(mag(vec3{out[0].x, out[0].y, out[0].z}), 0.0);
    nurbs_curve_free(&c);
}

namespace {

/* A portable generator, so that the pinned fixtures are the same with any
** standard library. */
struct sweep_lcg {
    uint64_t s;
    double   next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (double)(s >> 11) * 0x1.0p-53;
    }
};

void sweep_mix(uint64_t *h, const double *v, int n)
{
    for (int i = 0; i < n; i++) {
        uint64_t b;
        std::memcpy(&b, &v[i], sizeof b);
        *h = (*h ^ b) * 1099511628211ull;
    }
}

/* Clamped uniform knots 0..n-3 (cubic) times size. */
std::vector<double> sweep_knots(int n, double size)
{
    std::vector<double> k;
    for (int i = 0; i < n + 4; i++)
        k.push_back(size * std::clamp(i - 3, 0, n - 3));
    return k;
}

/* A random stored cubic of 9 points at size, rational or not, and a
** parameter inside its span at 0.43 of the size with that span: the
** fixture of the tests that rewrite a record in place under a kept span. */
struct stored_cubic {
    nurbs_curve c;
    uint32_t    off = 0;
    double      t   = 0;
    int         span = 0;
};

void stored_cubic_make(std::mt19937 &rng, double size, stored_cubic *sc, int rational = 1)
{
    gen_curve(rng, {4, 9, rational, 1, 0.0, size}, &sc->c);
    ASSERT_EQ(nurbs_curve_store(&sc->c, 0, &sc->off, nullptr), 0);
    sc->t    = 0.43 * size;
    sc->span = nurbs_find_span(8, 3, sc->t, sc->c.knots);
}

}  // namespace

/* The evaluation benchmark's shapes at sizes 1e-3, 1 and 1e3 (knots and
** points scaled alike): a cubic curve and a bicubic surface, polynomial and
** rational, at parameters in sequence (a sweep row by row) and at random,
** in memory and in place with the span searched; the surface's point and
** first derivatives asked as sweeps ask them, v then u at one point. Kept
** spans and knot terms carry from call to call here exactly as in a
** sweep: the values are pinned bit for bit. */
TEST_F(Design, SweepValuesArePinned)
{
    const int nc = 40, ns = 12, np = 300;
    uint64_t  h_mem = 1469598103934665603ull, h_rec = h_mem;
    sweep_lcg rng{7};
    for (double size : {1e-3, 1.0, 1e3})
        for (int rational = 0; rational < 2; rational++) {
            SCOPED_TRACE(rational * 10 + (int)std::log10(size));
            std::vector<double>   ck = sweep_knots(nc, size), sk = sweep_knots(ns, size);
            std::vector<nurbs_cp> ccp, scp;
            for (int i = 0; i < nc; i++)
                ccp.push_back(nurbs_cp{size * (20 * rng.next() - 10), size * (20 * rng.next() - 10),
                                       size * (20 * rng.next() - 10),
                                       rational ? 0.5 + 1.5 * rng.next() : 1.0});
            for (int i = 0; i < ns * ns; i++)
                scp.push_back(nurbs_cp{size * (i % ns), size * (i / ns), size * (20 * rng.next() - 10),
                                       rational ? 0.5 + 1.5 * rng.next() : 1.0});
            nurbs_curve c;
            nurbs_curve_init(&c);
            c.order = 4, c.n = nc, c.knots = ck.data(), c.cps = ccp.data();
            c.t0 = 0, c.t1 = size * (nc - 3);
            c.flags = rational ? NURBS_RATIONAL : 0;
            nurbs_surf s;
            nurbs_surf_init(&s);
            s.order_u = s.order_v = 4;
            s.n_u = s.n_v = ns;
            s.knots_u = s.knots_v = sk.data();
            s.net                 = scp.data();
            s.u_range[1] = s.v_range[1] = size * (ns - 3);
            s.flags                     = rational ? NURBS_RATIONAL : 0;
            uint32_t co = 0, so = 0;
            ASSERT_EQ(nurbs_curve_store(&c, 0, &co, nullptr), 0);
            ASSERT_EQ(nurbs_surf_store(&s, 0, &so, nullptr), 0);
            uint32_t ku = so + 8 + NREC_SURF_HDR, kv = ku + 8 * (ns + 4);

            std::vector<double> t_seq, t_rnd, u_seq, v_seq, u_rnd, v_rnd;
            for (int i = 0; i < np; i++) {
                t_seq.push_back(size * (nc - 3) * i / np);
                t_rnd.push_back(size * (nc - 3) * rng.next());
                u_seq.push_back(size * (ns - 3) * (i % 20) / 20);
                v_seq.push_back(size * (ns - 3) * (i / 20) / 20);
                u_rnd.push_back(size * (ns - 3) * rng.next());
                v_rnd.push_back(size * (ns - 3) * rng.next());
            }
            for (const std::vector<double> *ts : {&t_seq, &t_rnd})
                for (int d : {0, 2})
                    for (double t : *ts) {
                        vec3 m[3];
                        ASSERT_EQ(nurbs_curve_eval(&c, t, d, m), 0);
                        sweep_mix(&h_mem, &m[0].x, 3 * (d + 1));
                        int      span;
                        nurbs_cp r[NURBS_MAX_ORDER];
                        nurbs_rec_find_span(db_store(), curve_knots(co), nc + 4, 4, t, &span);
                        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), co, t, span, d, r), 0);
                        for (int k = 0; k <= d; k++)
                            sweep_mix(&h_rec, &r[k].x, 3);
                    }
            for (int pattern = 0; pattern < 2; pattern++)
                for (int d : {0, 1})
                    for (int i = 0; i < np; i++) {
                        double u = (pattern ? u_rnd : u_seq)[i], v = (pattern ? v_rnd : v_seq)[i];
                        vec3   m[4];
                        ASSERT_EQ(nurbs_surf_eval_derivs(&s, u, v, d, m), 0);
                        sweep_mix(&h_mem, &m[0].x, 3 * (d + 1) * (d + 1));
                        int      a, b;
                        nurbs_cp scratch[NURBS_MAX_ORDER], r[NURBS_MAX_ORDER];
                        nurbs_rec_find_span(db_store(), ku, ns + 4, 4, u, &a);
                        nurbs_rec_find_span(db_store(), kv, ns + 4, 4, v, &b);
                        ASSERT_EQ(nurbs_rec_surf_eval_dv(db_store(), so, u, a, v, b, d, scratch, r), 0);
                        for (int k = 0; k <= d; k++)
                            sweep_mix(&h_rec, &r[k].x, 3);
                        if (d) {
                            ASSERT_EQ(nurbs_rec_surf_eval_du(db_store(), so, u, a, v, b, d, scratch, r), 0);
                            sweep_mix(&h_rec, &r[1].x, 3);
                        }
                    }
        }
    EXPECT_EQ(h_mem, 0xed36486b66012be3ull) << std::hex << h_mem;
    EXPECT_EQ(h_rec, 0xe98952390eac1ee9ull) << std::hex << h_rec;
}

/* Knot terms kept from one evaluation to the next answer only for the same
** knots and parameter: a second surface at the same (u, v) with other knots,
** and the first surface (and a cubic curve) after a knot of its own is
** changed in the store, each give what a fresh record gives. Sizes 1e-3,
** 1, 1e3. */
TEST_F(Design, KeptKnotTermsFollowTheKnots)
{
    std::mt19937 rng(41);
    for (double size : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(size);
        nurbs_surf a, b;
        gen_surf(rng, {4, 8, 0, 1, 0.0, size}, {4, 7, 0, 1, 0.0, size}, 1, &a);
        gen_surf(rng, {4, 8, 0, 1, 0.0, size}, {4, 7, 0, 1, 0.0, size}, 1, &b);
        for (uint32_t i = 0; i < 8 * 7; i++)
            b.net[i] = a.net[i];
        uint32_t ao = 0, bo = 0;
        ASSERT_EQ(nurbs_surf_store(&a, 0, &ao, nullptr), 0);
        ASSERT_EQ(nurbs_surf_store(&b, 0, &bo, nullptr), 0);
        auto at = [&](uint32_t off, double u, double v, int dir, nurbs_cp *out) {
            uint32_t ku = off + 8 + NREC_SURF_HDR, kv = ku + 8 * (4 + 8);
            int      su, sv;
            nurbs_cp scratch[NURBS_MAX_ORDER];
            nurbs_rec_find_span(db_store(), ku, 4 + 8, 4, u, &su);
            nurbs_rec_find_span(db_store(), kv, 4 + 7, 4, v, &sv);
            return dir ? nurbs_rec_surf_eval_du(db_store(), off, u, su, v, sv, 1, scratch, out)
                       : nurbs_rec_surf_eval_dv(db_store(), off, u, su, v, sv, 1, scratch, out);
        };
        /* the largest distance over point and derivative, relative to their sizes */
        auto off_by = [&](const nurbs_cp *p, const vec3 *q) {
            double e = 0, m = 0;
            for (int k = 0; k < 2; k++) {
                e = std::max(e, dist(p[k], q[k]));
                m = std::max(m, mag(q[k]));
            }
            return e / m;
        };
        double u = 0.37 * size, v = 0.61 * size;
        for (int dir = 0; dir < 2; dir++) {
            nurbs_cp ra[NURBS_MAX_ORDER], rb[NURBS_MAX_ORDER];
            vec3     ma[4], mb[4];
            ASSERT_EQ(nurbs_surf_eval_derivs(&a, u, v, 1, ma), 0);
            ASSERT_EQ(nurbs_surf_eval_derivs(&b, u, v, 1, mb), 0);
            /* in memory: point, d/dv, d/du, d2/dudv; in place: point and one derivative */
            vec3 wa[2] = {ma[0], ma[dir ? 2 : 1]}, wb[2] = {mb[0], mb[dir ? 2 : 1]};
            ASSERT_EQ(at(ao, u, v, dir, ra), 0);
            ASSERT_EQ(at(bo, u, v, dir, rb), 0);
            EXPECT_LT(off_by(ra, wa), 1e-12);
            EXPECT_LT(off_by(rb, wb), 1e-12);
            ASSERT_EQ(at(ao, u, v, dir, rb), 0);
            EXPECT_EQ(std::memcmp(ra, rb, 2 * sizeof(nurbs_cp)), 0);
        }
        /* the right knot of u's span moved toward u in place: the same call
        ** at the same (u, v) follows it */
        nurbs_cp before[NURBS_MAX_ORDER], after[NURBS_MAX_ORDER], fresh[NURBS_MAX_ORDER];
        ASSERT_EQ(at(ao, u, v, 0, before), 0);
        int su = nurbs_find_span(7, 3, u, a.knots_u);
        a.knots_u[su + 1] = u + 0.5 * (a.knots_u[su + 1] - u);
        ent_put(ao + 8 + NREC_SURF_HDR + 8 * (uint32_t)(su + 1), &a.knots_u[su + 1], 8);
        ASSERT_EQ(at(ao, u, v, 0, after), 0);
        uint32_t co = 0;
        ASSERT_EQ(nurbs_surf_store(&a, 0, &co, nullptr), 0);
        ASSERT_EQ(at(co, u, v, 0, fresh), 0);
        EXPECT_EQ(std::memcmp(after, fresh, 2 * sizeof(nurbs_cp)), 0);
        EXPECT_NE(std::memcmp(after, before, 2 * sizeof(nurbs_cp)), 0);
        nurbs_surf_free(&a);
        nurbs_surf_free(&b);

        /* a stored cubic curve likewise, its span's terms kept where its
        ** knots lie */
        stored_cubic fx;
        ASSERT_NO_FATAL_FAILURE(stored_cubic_make(rng, size, &fx));
        auto &[c, cc, t, sc] = fx;
        nurbs_cp cb[NURBS_MAX_ORDER], ca[NURBS_MAX_ORDER], cf[NURBS_MAX_ORDER];
        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), cc, t, sc, 2, cb), 0);
        c.knots[sc + 1] = t + 0.5 * (c.knots[sc + 1] - t);
        ent_put(curve_knots(cc) + 8 * (uint32_t)(sc + 1), &c.knots[sc + 1], 8);
        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), cc, t, sc, 2, ca), 0);
        uint32_t cn = 0;
        ASSERT_EQ(nurbs_curve_store(&c, 0, &cn, nullptr), 0);
        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), cn, t, sc, 2, cf), 0);
        EXPECT_EQ(std::memcmp(ca, cf, 3 * sizeof(nurbs_cp)), 0);
        EXPECT_NE(std::memcmp(ca, cb, 3 * sizeof(nurbs_cp)), 0);
        nurbs_curve_free(&c);
    }
}

constexpr int KNOT = 1, POINTS = 2, WEIGHTS = 4;

/* The stored cubic's knot after its span moved towards t (KNOT), four of
** its points from the first one moved (POINTS) or weighed (WEIGHTS), and
** the changed curve stored as a new record of the same length: its entity
** and the length of its data. */
void stored_cubic_changed(stored_cubic *fx, int what, int first, double size, uint32_t *cn,
                          uint32_t *bytes)
{
    auto &[c, cc, t, s] = *fx;
    (void)cc;
    if (what & KNOT)
        c.knots[s + 1] = t + 0.5 * (c.knots[s + 1] - t);
    for (int j = first; j < first + 4; j++) {
        if (what & POINTS)
            c.cps[j].y += 0.25 * size;
        if (what & WEIGHTS)
            c.cps[j].w *= 1.5;
    }
    ASSERT_EQ(nurbs_curve_store(&c, 0, cn, nullptr), 0);
    *bytes = NREC_CURVE_HDR + 8 * (4 + 9) + 24 * 9 + 8 * 9;
}

/* The span a stored cubic curve was evaluated in last, kept with its own
** copy of the knots' reciprocals, after its record is rewritten in place
** between two calls (its order and count the same, so that the kept span
** is still its key): the next call, in the kept span or moving on to the
** one after it as calls in sequence do, answers what a fresh record with
** the new bytes answers, whichever of knots, points and weights changed;
** a polynomial record's (its weights not read) likewise, the kept span
** being evaluated on copies of its knots of its own then. */
TEST_F(Design, KeptSpanFollowsItsRecordRewrittenInPlace)
{
    for (int next : {0, 1}) {
        std::mt19937 rng(next ? 47 : 43);
        for (int rational : {1, 0})
            for (double size : {1e-3, 1.0, 1e3})
                for (int what : {KNOT, POINTS, WEIGHTS, KNOT | POINTS | WEIGHTS}) {
                    if (!rational && what == WEIGHTS)
                        continue;
                    SCOPED_TRACE(rational * 1000 + next * 100 + what * 10 + (int)std::log10(size));
                    stored_cubic fx;
                    ASSERT_NO_FATAL_FAILURE(stored_cubic_make(rng, size, &fx, rational));
                    auto &[c, cc, t, s] = fx;
                    ASSERT_LT(s + 1, 9);
                    ASSERT_LT(c.knots[s + 1], c.knots[s + 2]);
                    /* where the call after the rewrite evaluates */
                    double   te = next ? 0.5 * (c.knots[s + 1] + c.knots[s + 2]) : t;
                    int      se = s + next;
                    nurbs_cp before[2][NURBS_MAX_ORDER], after[NURBS_MAX_ORDER], fresh[NURBS_MAX_ORDER];
                    for (int d : {0, 2})
                        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), cc, te, se, d, before[d / 2]), 0);
                    uint32_t cn = 0, bytes = 0;
                    ASSERT_NO_FATAL_FAILURE(stored_cubic_changed(&fx, what, s - 3 + next, size, &cn, &bytes));
                    std::vector<uint8_t> old(bytes);
                    ent_get(old.data(), cc + ENT_HDR, bytes);
                    for (int d : {0, 2}) {
                        /* kept in span s (the second call in it), then the new
                        ** record's bytes written over the old one's */
                        ent_put(cc + ENT_HDR, old.data(), bytes);
                        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), cc, t, s, d, after), 0);
                        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), cc, t, s, d, after), 0);
                        ent_put(cc + ENT_HDR, ent_data_at(cn), bytes);
                        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), cc, te, se, d, after), 0);
                        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), cn, te, se, d, fresh), 0);
                        EXPECT_EQ(std::memcmp(after, fresh, (d + 1) * sizeof(nurbs_cp)), 0);
                        EXPECT_NE(std::memcmp(after, before[d / 2], (d + 1) * sizeof(nurbs_cp)), 0);
                    }
                    nurbs_curve_free(&c);
                }
    }
}

/* Each of the six knots of a kept span, and each of its four weights,
** rewritten in place alone: the next call in the kept span answers what a
** fresh record with the new bytes answers. A cubic of 13 points on
** uniform knots, the span at 7, whose six knots are distinct inner ones;
** polynomial, rational, and rational with the span's weights all 1 (one
** of them then made 1.5: the span turns weighed). */
TEST_F(Design, KeptSpanSeesEachKnotAndWeightRewritten)
{
    const int n = 13, s = 7;
    const uint32_t bytes = NREC_CURVE_HDR + 8 * (4 + n) + 24 * n + 8 * n;
    enum { POLY, RATIONAL, UNIT };
    std::mt19937 rng(53);
    std::uniform_real_distribution<double> pos(-10, 10), wt(0.5, 2.0);
    for (double size : {1e-3, 1.0, 1e3})
        for (int kind : {POLY, RATIONAL, UNIT})
            for (int q = 0; q < 10; q++) {   /* 0..5 a knot of the span, 6..9 a weight */
                if (q >= 6 && kind == POLY)
                    continue;
                SCOPED_TRACE(kind * 1000 + q * 10 + (int)std::log10(size));
                std::vector<double>   k = sweep_knots(n, size);
                std::vector<nurbs_cp> cp;
                for (int i = 0; i < n; i++)
                    cp.push_back(nurbs_cp{size * pos(rng), size * pos(rng), size * pos(rng),
                                          kind == RATIONAL ? wt(rng) : 1.0});
                if (kind == UNIT)
                    cp[0].w = cp[n - 1].w = 2.0;   /* a rational record, weighed elsewhere */
                nurbs_curve c;
                nurbs_curve_init(&c);
                c.order = 4, c.n = n, c.knots = k.data(), c.cps = cp.data();
                c.t0 = 0, c.t1 = size * (n - 3);
                c.flags = kind == POLY ? 0 : NURBS_RATIONAL;
                const double t = size * 4.4;
                ASSERT_LE(k[s], t);
                ASSERT_LT(t, k[s + 1]);
                uint32_t off = 0, cn = 0;
                ASSERT_EQ(nurbs_curve_store(&c, 0, &off, nullptr), 0);
                /* the change: a knot a quarter of its gap up, a weight 1.5 */
                if (q < 6)
                    k[s - 2 + q] += 0.25 * size;
                else
                    cp[s - 3 + q - 6].w = kind == UNIT ? 1.5 : 1.5 * cp[s - 3 + q - 6].w;
                ASSERT_EQ(nurbs_curve_store(&c, 0, &cn, nullptr), 0);
                for (int d : {0, 2}) {
                    nurbs_cp before[NURBS_MAX_ORDER], after[NURBS_MAX_ORDER], fresh[NURBS_MAX_ORDER];
                    std::vector<uint8_t> old(bytes);
                    ent_get(old.data(), off + ENT_HDR, bytes);
                    /* the span kept (the second call in it), then rewritten */
                    ASSERT_EQ(nurbs_rec_curve_eval(db_store(), off, t, s, d, before), 0);
                    ASSERT_EQ(nurbs_rec_curve_eval(db_store(), off, t, s, d, before), 0);
                    ent_put(off + ENT_HDR, ent_data_at(cn), bytes);
                    ASSERT_EQ(nurbs_rec_curve_eval(db_store(), off, t, s, d, after), 0);
                    ASSERT_EQ(nurbs_rec_curve_eval(db_store(), cn, t, s, d, fresh), 0);
                    EXPECT_EQ(std::memcmp(after, fresh, (d + 1) * sizeof(nurbs_cp)), 0) << "d " << d;
                    EXPECT_NE(std::memcmp(after, before, (d + 1) * sizeof(nurbs_cp)), 0) << "d " << d;
                    ent_put(off + ENT_HDR, old.data(), bytes);
                }
            }
}

/* Degrees other than three, in place and in memory, pinned bit for bit like
** the sweeps: quadratic to quintic curves with derivatives up to the third
** and surfaces of mixed degrees with their derivatives up to the second, in
** sequence along the range, at sizes 1e-3, 1 and 1e3. */
TEST_F(Design, OtherDegreesArePinned)
{
    uint64_t  h = 1469598103934665603ull;
    sweep_lcg rng{11};
    for (double size : {1e-3, 1.0, 1e3})
        for (int rational = 0; rational < 2; rational++)
            for (int order : {2, 3, 5, 6}) {
                SCOPED_TRACE(order * 100 + rational * 10 + (int)std::log10(size));
                int oq = order == 2 ? 5 : 3, n = order + 6, m = oq + 5;
                std::vector<double> k(n + order), kq(m + oq);
                for (int i = 0; i < n + order; i++)
                    k[i] = size * std::clamp(i - order + 1, 0, n - order + 1);
                for (int i = 0; i < m + oq; i++)
                    kq[i] = size * std::clamp(i - oq + 1, 0, m - oq + 1);
                std::vector<nurbs_cp> cp, net;
                auto point = [&](double x, double y) {
                    return nurbs_cp{size * x, size * y, size * (20 * rng.next() - 10),
                                    rational ? 0.5 + 1.5 * rng.next() : 1.0};
                };
                for (int i = 0; i < n; i++)
                    cp.push_back(point(20 * rng.next() - 10, 20 * rng.next() - 10));
                for (int i = 0; i < n * m; i++)
                    net.push_back(point(i % n, i / n));
                nurbs_curve c;
                nurbs_curve_init(&c);
                c.order = order, c.n = n, c.knots = k.data(), c.cps = cp.data();
                c.t1    = size * (n - order + 1);
                c.flags = rational ? NURBS_RATIONAL : 0;
                nurbs_surf s;
                nurbs_surf_init(&s);
                s.order_u = order, s.order_v = oq, s.n_u = n, s.n_v = m;
                s.knots_u = k.data(), s.knots_v = kq.data(), s.net = net.data();
                s.u_range[1] = c.t1, s.v_range[1] = size * (m - oq + 1);
                s.flags      = c.flags;
                uint32_t co = 0, so = 0;
                ASSERT_EQ(nurbs_curve_store(&c, 0, &co, nullptr), 0);
                ASSERT_EQ(nurbs_surf_store(&s, 0, &so, nullptr), 0);
                uint32_t ku = so + 8 + NREC_SURF_HDR, kv = ku + 8 * (uint32_t)(n + order);
                for (int i = 0; i <= 40; i++) {
                    double t = c.t1 * i / 40, v = s.v_range[1] * (40 - i) / 40;
                    int    span, a, b;
                    nurbs_rec_find_span(db_store(), curve_knots(co), n + order, order, t, &span);
                    nurbs_rec_find_span(db_store(), ku, n + order, order, t, &a);
                    nurbs_rec_find_span(db_store(), kv, m + oq, oq, v, &b);
                    for (int d = 0; d <= 3; d++) {
                        vec3     mc[4], ms[9];
                        nurbs_cp r[NURBS_MAX_ORDER], scratch[NURBS_MAX_ORDER];
                        ASSERT_EQ(nurbs_curve_eval(&c, t, d, mc), 0);
                        sweep_mix(&h, &mc[0].x, 3 * (d + 1));
                        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), co, t, span, d, r), 0);
                        for (int j = 0; j <= d; j++)
                            sweep_mix(&h, &r[j].x, 4);
                        if (d == 3)
                            continue;
                        ASSERT_EQ(nurbs_surf_eval_derivs(&s, t, v, d, ms), 0);
                        sweep_mix(&h, &ms[0].x, 3 * (d + 1) * (d + 1));
                        ASSERT_EQ(nurbs_rec_surf_eval_dv(db_store(), so, t, a, v, b, d, scratch, r), 0);
                        for (int j = 0; j <= d; j++)
                            sweep_mix(&h, &r[j].x, 4);
                        ASSERT_EQ(nurbs_rec_surf_eval_du(db_store(), so, t, a, v, b, d, scratch, r), 0);
                        for (int j = 0; j <= d; j++)
                            sweep_mix(&h, &r[j].x, 4);
                    }
                }
            }
    EXPECT_EQ(h, 0xb4560fb9731ed608ull) << std::hex << h;
}

/* A stored cubic curve and the same curve in memory agree bit for bit:
** point, first and second derivatives, at sizes 1e-3, 1 and 1e3 (knots
** and points scaled alike), polynomial and rational, knots of
** multiplicity up to 2, at random parameters, knots, mid-spans and the
** range ends, in sequence and back again, each asked twice (the second
** time in the kept span). A span of unit weights in a
** rational record is evaluated as polynomial: it agrees bit for bit with
** the polynomial curve in memory. */
TEST_F(Design, StoredCubicIsTheKernelsBitForBit)
{
    auto bits_eq = [](const vec3 &a, const nurbs_cp &b) {
        return std::memcmp(&a.x, &b.x, sizeof a.x) == 0 && std::memcmp(&a.y, &b.y, sizeof a.y) == 0 &&
               std::memcmp(&a.z, &b.z, sizeof a.z) == 0;
    };
    std::mt19937 rng(41);
    for (double size : {1e-3, 1.0, 1e3})
        for (int rational = 0; rational < 2; rational++) {
            SCOPED_TRACE(rational * 10 + (int)std::log10(size));
            nurbs_curve c;
            const int n = 11;
            gen_curve(rng, {4, n, rational, 2, 0.0, 3.0 * size}, &c);
            for (int i = 0; i < n; i++)
                c.cps[i].x *= size, c.cps[i].y *= size, c.cps[i].z *= size;
            /* the second curve: the first span's weights 1 (rational only) */
            nurbs_curve unit;
            nurbs_curve_copy(&unit, &c);
            for (int i = 0; i < 4; i++)
                unit.cps[i].w = 1.0;
            nurbs_curve poly;
            nurbs_curve_copy(&poly, &unit);
            poly.flags = 0;
            uint32_t off = 0, uoff = 0;
            ASSERT_EQ(nurbs_curve_store(&c, 0, &off, nullptr), 0);
            ASSERT_EQ(nurbs_curve_store(&unit, 0, &uoff, nullptr), 0);
            std::vector<double> ts = probe_params(rng, c.knots, 4, n);
            std::vector<double> back(ts.rbegin(), ts.rend());
            ts.insert(ts.end(), back.begin(), back.end());
            for (double t : ts)
                for (int d = 0; d <= 2; d++) {
                    vec3     m[3];
                    nurbs_cp r[NURBS_MAX_ORDER];
                    int      span = -1;
                    nurbs_rec_find_span(db_store(), curve_knots(off), 4 + n, 4, t, &span);
                    ASSERT_EQ(nurbs_curve_eval(&c, t, d, m), 0);
                    /* asked again, the second time in the span the first kept */
                    for (int again = 0; again < 2; again++) {
                        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), off, t, span, d, r), 0);
                        for (int k = 0; k <= d; k++)
                            EXPECT_TRUE(bits_eq(m[k], r[k]))
                                << "t " << t << " d " << d << " k " << k << " again " << again;
                    }
                    if (!rational || span != 3)
                        continue;
                    ASSERT_EQ(nurbs_curve_eval(&poly, t, d, m), 0);
                    for (int again = 0; again < 2; again++) {
                        ASSERT_EQ(nurbs_rec_curve_eval(db_store(), uoff, t, span, d, r), 0);
                        for (int k = 0; k <= d; k++)
                            EXPECT_TRUE(bits_eq(m[k], r[k]) && r[k].w == 1.0)
                                << "unit weights, t " << t << " d " << d << " k " << k << " again " << again;
                    }
                }
            nurbs_curve_free(&poly);
            nurbs_curve_free(&unit);
            nurbs_curve_free(&c);
        }
    EXPECT_TRUE(call_log.empty());
}

/* A stored bicubic surface and the same surface in memory agree bit for
** bit: the point with up to two derivatives in v and in u against the
** kernel's table, at sizes 1e-3, 1 and 1e3 (knots and points scaled alike),
** polynomial and rational, knots of multiplicity up to 2, at random
** parameters, knots, mid-spans and the range ends, in sequence and back
** again, each (u, v) asked in v then in u as sweeps ask. A patch of unit
** weights in a rational record agrees with the polynomial surface in
** memory; a weight sum not above 0 fails, zeroed, with message 606. */
TEST_F(Design, StoredBicubicIsTheKernelsBitForBit)
{
    auto bits_eq = [](const vec3 &a, const nurbs_cp &b) {
        return std::memcmp(&a.x, &b.x, sizeof a.x) == 0 && std::memcmp(&a.y, &b.y, sizeof a.y) == 0 &&
               std::memcmp(&a.z, &b.z, sizeof a.z) == 0;
    };
    std::mt19937 rng(43);
    const int    nu = 9, nv = 8;
    for (double size : {1e-3, 1.0, 1e3})
        for (int rational = 0; rational < 2; rational++) {
            SCOPED_TRACE(rational * 10 + (int)std::log10(size));
            nurbs_surf s;
            gen_surf(rng, {4, nu, 0, 2, 0.0, 2.0 * size}, {4, nv, 0, 2, -size, size}, rational, &s);
            for (int i = 0; i < nu * nv; i++)
                s.net[i].x *= size, s.net[i].y *= size, s.net[i].z *= size;
            /* the second surface: the first patch's weights 1 (rational only) */
            nurbs_surf unit, poly;
            nurbs_surf_copy(&unit, &s);
            for (int j = 0; j < 4; j++)
                for (int i = 0; i < 4; i++)
                    unit.net[j * nu + i].w = 1.0;
            nurbs_surf_copy(&poly, &unit);
            poly.flags = 0;
            uint32_t off = 0, uoff = 0;
            ASSERT_EQ(nurbs_surf_store(&s, 0, &off, nullptr), 0);
            ASSERT_EQ(nurbs_surf_store(&unit, 0, &uoff, nullptr), 0);
            uint32_t ku = off + 8 + NREC_SURF_HDR, kv = ku + 8 * (4 + nu);
            std::vector<double> us = probe_params(rng, s.knots_u, 4, nu);
            std::vector<double> vs = probe_params(rng, s.knots_v, 4, nv);
            size_t m = std::min(us.size(), vs.size());
            for (size_t i = 0; i < 2 * m; i++) {
                double u = i < m ? us[i] : us[2 * m - 1 - i], v = i < m ? vs[i] : vs[i % 3];
                int    a, b;
                nurbs_rec_find_span(db_store(), ku, 4 + nu, 4, u, &a);
                nurbs_rec_find_span(db_store(), kv, 4 + nv, 4, v, &b);
                for (int d = 0; d <= 2; d++) {
                    vec3     tab[9];
                    nurbs_cp r[NURBS_MAX_ORDER], scratch[NURBS_MAX_ORDER];
                    ASSERT_EQ(nurbs_surf_eval_derivs(&s, u, v, d, tab), 0);
                    ASSERT_EQ(nurbs_rec_surf_eval_dv(db_store(), off, u, a, v, b, d, scratch, r), 0);
                    for (int l = 0; l <= d; l++)
                        EXPECT_TRUE(bits_eq(tab[l], r[l])) << "dv u " << u << " v " << v << " d " << d << " l " << l;
                    ASSERT_EQ(nurbs_rec_surf_eval_du(db_store(), off, u, a, v, b, d, scratch, r), 0);
                    for (int k = 0; k <= d; k++)
                        EXPECT_TRUE(bits_eq(tab[k * (d + 1)], r[k]))
                            << "du u " << u << " v " << v << " d " << d << " k " << k;
                    /* both ways in one call: the same bits */
                    if (d >= 1) {
                        nurbs_cp w[5];
                        ASSERT_EQ(nurbs_rec_surf_eval_uv(db_store(), off, u, a, v, b, d, scratch, w), 0);
                        for (int k = 0; k <= d; k++)
                            EXPECT_TRUE(bits_eq(tab[k * (d + 1)], w[k])) << "uv u " << u << " v " << v << " d " << d << " k " << k;
                        for (int l = 1; l <= d; l++)
                            EXPECT_TRUE(bits_eq(tab[l], w[d + l])) << "uv u " << u << " v " << v << " d " << d << " l " << l;
                    }
                    if (!rational || a != 3 || b != 3)
                        continue;
                    ASSERT_EQ(nurbs_surf_eval_derivs(&poly, u, v, d, tab), 0);
                    for (int dir = 0; dir < 2; dir++) {
                        ASSERT_EQ(dir ? nurbs_rec_surf_eval_du(db_store(), uoff, u, a, v, b, d, scratch, r)
                                      : nurbs_rec_surf_eval_dv(db_store(), uoff, u, a, v, b, d, scratch, r),
                                  0);
                        for (int k = 0; k <= d; k++)
                            EXPECT_TRUE(bits_eq(tab[dir ? k * (d + 1) : k], r[k]) && r[k].w == 1.0)
                                << "unit weights, dir " << dir << " d " << d << " k " << k;
                    }
                    if (d >= 1) {
                        nurbs_cp w[5];
                        ASSERT_EQ(nurbs_rec_surf_eval_uv(db_store(), uoff, u, a, v, b, d, scratch, w), 0);
                        for (int k = 0; k <= d; k++)
                            EXPECT_TRUE(bits_eq(tab[k * (d + 1)], w[k])) << "unit weights, uv d " << d << " k " << k;
                        for (int l = 1; l <= d; l++)
                            EXPECT_TRUE(bits_eq(tab[l], w[d + l])) << "unit weights, uv d " << d << " l " << l;
                    }
                }
            }
            nurbs_surf_free(&poly);
            nurbs_surf_free(&unit);
            nurbs_surf_free(&s);
        }
    EXPECT_TRUE(call_log.empty());

    /* every weight negative: no point, the outputs zeroed */
    nurbs_surf s;
    gen_surf(rng, {4, 4, 0, 1, 0.0, 1.0}, {4, 4, 0, 1, 0.0, 1.0}, 1, &s);
    for (int i = 0; i < 16; i++)
        s.net[i].w = -s.net[i].w;
    uint32_t off = 0;
    ASSERT_EQ(store_surf_any_weights(&s, &off), 0);
    for (int dir = 0; dir < 2; dir++)
        for (int d = 0; d <= 2; d++) {
            nurbs_cp r[NURBS_MAX_ORDER], scratch[NURBS_MAX_ORDER];
            for (nurbs_cp &o : r)
                o = nurbs_cp{7, 7, 7, 7};
            call_log.clear();
            EXPECT_EQ(dir ? nurbs_rec_surf_eval_du(db_store(), off, 0.4, 3, 0.6, 3, d, scratch, r)
                          : nurbs_rec_surf_eval_dv(db_store(), off, 0.4, 3, 0.6, 3, d, scratch, r),
                      -1);
            EXPECT_EQ(call_log, std::vector<std::string>{"error 606"});
            for (int k = 0; k <= d; k++)
                EXPECT_EQ(mag(vec3{r[k].x, r[k].y, r[k].z}) + r[k].w, 0.0);
            if (dir == 1 && d >= 1) {
                EXPECT_EQ(nurbs_rec_surf_eval_uv(db_store(), off, 0.4, 3, 0.6, 3, d, scratch, r), -1);
            }
        }
    nurbs_surf_free(&s);
}
