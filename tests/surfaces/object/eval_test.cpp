/* The surface object's evaluation of stored (13) and in-memory (32700)
** NURBS surfaces against the NURBS kernel's own evaluation, the batch
** modes, left-hand limits at span boundaries, the cache and its failures. */
#include <random>

#include "curves/n_util.h"
#include "curves/nurbs_gen.h"
#include "env.h"

namespace {

struct kernel_d {
    vec3 P, Su, Suu, Sv, Svv;
};

kernel_d kernel_at(const nurbs_surf *s, double u, double v)
{
    vec3 D[9];
    nurbs_surf_eval_derivs(s, u, v, 2, D);
    return {D[0], D[3], D[6], D[1], D[2]};
}

/* A random surface of the test's shape scaled by sc. */
nurbs_surf random_surf(std::mt19937 &rng, int ku, int kv, int nu, int nv, int mult, int rational,
                       double sc)
{
    gen_opts ou{ku, nu, rational, mult, 0.0, 2.0}, ov{kv, nv, rational, mult, -1.0, 1.0};
    nurbs_surf s;
    gen_surf(rng, ou, ov, rational, &s);
    for (uint32_t i = 0; i < s.n_u * s.n_v; i++) {
        s.net[i].x *= sc;
        s.net[i].y *= sc;
        s.net[i].z *= sc;
    }
    s.u_range[0] = s.knots_u[ku - 1];
    s.u_range[1] = s.knots_u[nu];
    s.v_range[0] = s.knots_v[kv - 1];
    s.v_range[1] = s.knots_v[nv];
    s.u_lines = s.v_lines = 5;
    return s;
}

void expect_near3(const vec3 &got, const vec3 &want, double tol, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

/* The five results of both kinds at (u, v) in every batch mode, each asked
** first in turn so that every batch fill is met. */
void check_against_kernel(surf_obj *o, const nurbs_surf *s, double u, double v, double sc)
{
    kernel_d k = kernel_at(s, u, v);
    SCOPED_TRACE(testing::Message() << "kind " << o->kind << " at " << u << ", " << v);
    const vec3 *want[6] = {&k.P, nullptr, &k.Su, &k.Suu, &k.Sv, &k.Svv};
    double tp = 1e-12 * 10 * sc;
    for (int mode = 0; mode < 3; mode++) {
        ASSERT_EQ(surf_set_batch(o, mode), 0);
        for (int first : {0, 2, 3, 4, 5}) {
            /* a fresh key each round */
            ev(o, SURF_Q_POINT, u + 1e3, v);
            for (int q : {first, 0, 2, 3, 4, 5}) {
                int rc = 1;
                vec3 got = ev(o, q, u, v, &rc);
                EXPECT_EQ(rc, 0);
                double tol = q == 0 ? tp : 1e-10 * std::max(vlen(*want[q]), sc);
                expect_near3(got, *want[q], tol, q == 0 ? "point" : "partial");
            }
        }
        vec3 cr = ev(o, SURF_Q_CROSS, u, v), n = ev(o, SURF_Q_NORMAL, u, v);
        vec3 kc = vcross(k.Su, k.Sv);
        expect_near3(cr, kc, 1e-10 * std::max(vlen(kc), sc * sc), "cross");
        expect_near3(n, vunit(kc), 1e-9, "normal");
    }
    surf_set_batch(o, 1);
}

}  // namespace

TEST_F(Design, KindsAgainstTheKernel)
{
    std::mt19937 rng(42);
    struct {
        int n, ku, kv, nu, nv, mult, rational;
    } shapes[] = {
        {1, 4, 4, 9, 7, 1, 0},   /* bicubic, simple knots */
        {2, 4, 3, 8, 7, 3, 1},   /* rational, creases (multiplicity = degree) */
        {3, 2, 5, 5, 8, 1, 1},   /* bilinear across, quartic along */
        {4, 3, 3, 6, 6, 2, 0},
    };
    for (double sc : SCALES)
        for (const auto &c : shapes) {
            SCOPED_TRACE(c.n);
            SCOPED_TRACE(sc);
            nurbs_surf s = random_surf(rng, c.ku, c.kv, c.nu, c.nv, c.mult, c.rational, sc);
            surf_obj stored, mem;
            open_at(&stored, store_surf(&s));
            open_mem(&mem, &s);
            /* a sixth of the points beyond the range; a rational surface only
            ** a little beyond, where its weight sum stays positive */
            double m = c.rational ? 0.05 : 0.3;
            std::uniform_real_distribution<double> ru(-m, 2 + m), rv(-1 - m, 1 + m);
            for (int i = 0; i < 25; i++) {
                double u = ru(rng), v = rv(rng);
                check_against_kernel(&stored, &s, u, v, sc);
                check_against_kernel(&mem, &s, u, v, sc);
            }
            /* the range ends themselves */
            for (double u : {0.0, 2.0})
                for (double v : {-1.0, 1.0}) {
                    check_against_kernel(&stored, &s, u, v, sc);
                    check_against_kernel(&mem, &s, u, v, sc);
                }
            surf_close(&stored);
            surf_close(&mem);
            nurbs_surf_free(&s);
        }
}

/* At an inner knot the left-hand flags take the span on the left: the
** oracle is the left piece of the surface split there, evaluated at its
** end; without them, the kernel at the knot (the span on the right). */
TEST_F(Design, LeftHandLimitsAtInnerBoundaries)
{
    std::mt19937 rng(7);
    for (double sc : SCALES) {
        SCOPED_TRACE(sc);
        nurbs_surf s = random_surf(rng, 4, 4, 8, 8, 3, 1, sc);   /* C0 creases */
        surf_obj objs[2];
        open_at(&objs[0], store_surf(&s));
        open_mem(&objs[1], &s);
        for (int dir = 0; dir < 2; dir++) {
            const double *K = dir ? s.knots_v : s.knots_u;
            uint32_t n = dir ? s.n_v : s.n_u;
            for (uint32_t i = 4; i < n; i++) {
                double b = K[i];
                if (b == K[i - 1])
                    continue;   /* once per distinct knot */
                nurbs_surf first, second;
                ASSERT_EQ(nurbs_surf_split(b, dir, &s, &first, &second, 0), 0);
                double other = dir ? 0.77 : 0.23;
                double u = dir ? other : b, v = dir ? b : other;
                kernel_d L = kernel_at(&first, u, v), R = kernel_at(&s, u, v);
                int q1 = dir ? SURF_Q_DV : SURF_Q_DU;
                const vec3 &wl1 = dir ? L.Sv : L.Su, &wl2 = dir ? L.Svv : L.Suu;
                const vec3 &wr1 = dir ? R.Sv : R.Su, &wr2 = dir ? R.Svv : R.Suu;
                for (surf_obj &o : objs) {
                    for (int mode = 0; mode < 3; mode++) {
                        surf_set_batch(&o, mode);
                        double t1 = 1e-10 * std::max(vlen(wl1), sc), t2 = 1e-10 * std::max(vlen(wl2), sc);
                        /* left, right, left again: the key flags tell them apart */
                        expect_near3(ev(&o, q1 | SURF_Q_LEFT, u, v), wl1, t1, "left D1");
                        expect_near3(ev(&o, q1, u, v), wr1, t1, "right D1");
                        expect_near3(ev(&o, (q1 + 1) | SURF_Q_LEFT, u, v), wl2, t2, "left D2");
                        expect_near3(ev(&o, q1 + 1, u, v), wr2, t2, "right D2");
                        int lbit = dir ? SURF_Q_LEFT_V : SURF_Q_LEFT_U;
                        expect_near3(ev(&o, SURF_Q_POINT | lbit, u, v), L.P, 1e-11 * sc, "left point");
                    }
                }
                nurbs_surf_free(&first);
                nurbs_surf_free(&second);
            }
        }
        for (surf_obj &o : objs)
            surf_close(&o);
        nurbs_surf_free(&s);
    }
}

/* A repeated (u, v) never reaches the evaluator; one NURBS evaluation fills
** the point and both partials of its direction (all five in memory). */
TEST_F(Design, RepeatedParametersSkipTheEvaluator)
{
    nurbs_surf s = make_torus(3, 1);
    surf_obj stored, mem;
    open_at(&stored, store_surf(&s));
    open_mem(&mem, &s);
    struct {
        int n;
        surf_obj *o;
        int q;
        int calls;   /* evaluator calls this query adds */
    } cases[] = {
        {1, &stored, SURF_Q_POINT, 2},   /* prepare, then the point with Su, Suu */
        {2, &stored, SURF_Q_POINT, 0},
        {3, &stored, SURF_Q_DU, 0},
        {4, &stored, SURF_Q_DUU, 0},
        {5, &stored, SURF_Q_DV, 1},      /* the other direction: one more */
        {6, &stored, SURF_Q_DVV, 0},
        {7, &stored, SURF_Q_CROSS, 0},   /* composites from cached partials */
        {8, &stored, SURF_Q_NORMAL, 0},
        {9, &stored, SURF_Q_NORMAL, 0},
        {10, &mem, SURF_Q_DV, 2},
        {11, &mem, SURF_Q_DU, 0},
        {12, &mem, SURF_Q_DUU, 0},
        {13, &mem, SURF_Q_POINT, 0},
        {14, &mem, SURF_Q_NORMAL, 0},
    };
    eval_counter cnt[2];
    count_evals(&cnt[0], &stored);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        eval_counter *k = c.o == &stored ? &cnt[0] : &cnt[1];
        if (c.n == 10)
            count_evals(&cnt[1], &mem);
        int before = k->calls;
        ev(c.o, c.q, 0.7, 1.3);
        EXPECT_EQ(k->calls - before, c.calls);
    }
    /* another point prepares again; the same key with other left flags too */
    int before = cnt[1].calls;
    ev(&mem, SURF_Q_POINT, 0.7, 1.31);
    EXPECT_EQ(cnt[1].calls - before, 2);
    ev(&mem, SURF_Q_POINT | SURF_Q_LEFT_U, 1.0, 1.31);
    ev(&mem, SURF_Q_POINT, 1.0, 1.31);
    EXPECT_EQ(cnt[1].calls - before, 6);
    /* the first evaluation after opening always prepares */
    surf_close(&mem);
    open_mem(&mem, &s);
    count_evals(&cnt[1], &mem);
    ev(&mem, SURF_Q_POINT, 0.0, 0.0);
    EXPECT_EQ(cnt[1].calls, 2);
    surf_close(&stored);
    surf_close(&mem);
    nurbs_surf_free(&s);
}

/* A failed quantity keeps its failure: asked again at the same (u, v) it
** gives -1 again, never 0 with stale output; codes 8 to 14 give -1 and read
** nothing, the key included. */
TEST_F(Design, FailuresStayFailures)
{
    for (double sc : SCALES) {
        SCOPED_TRACE(sc);
        nurbs_surf s = make_sphere(sc, {0, 0, 0});
        surf_obj o;
        open_mem(&o, &s);
        eval_counter cnt;
        count_evals(&cnt, &o);
        /* quantity 7, twice */
        for (int i = 0; i < 2; i++) {
            int rc = 0;
            ev(&o, 7, 1.0, 0.5, &rc);
            EXPECT_EQ(rc, -1);
        }
        EXPECT_EQ(cnt.calls, 2);    /* preparation and the one try */
        /* a surface shrunk to a point: no search finds a normal */
        {
            nurbs_surf z = make_plane({sc, 0, 0}, {0, 0, 0}, {0, 0, 0});
            surf_obj oz;
            open_mem(&oz, &z);
            for (int i = 0; i < 2; i++) {
                int rc = 0;
                ev(&oz, SURF_Q_NORMAL, 0.5, 0.5, &rc);
                EXPECT_EQ(rc, -1);
            }
            surf_close(&oz);
            nurbs_surf_free(&z);
        }
        vec3 p = ev(&o, SURF_Q_POINT, 1.0, 0.0);
        EXPECT_NEAR(p.z, -sc, 1e-12 * sc);
        /* unused codes: no evaluator call, out and the key untouched */
        int calls = cnt.calls;
        for (int q = 8; q <= 14; q++) {
            SCOPED_TRACE(q);
            vec2 uv{0.3, 0.3};
            vec3 out{7, 7, 7};
            EXPECT_EQ(surf_eval(&o, q, &uv, &out), -1);
            EXPECT_EQ(out.x, 7);
        }
        EXPECT_EQ(cnt.calls, calls);
        EXPECT_EQ(o.cache->u, 1.0);
        /* a stored rational patch beyond its range, where its weight sum
        ** 1 + 2v turns negative: the failure is kept with zeros */
        nurbs_surf rp = make_plane({0, 0, 0}, {sc, 0, 0}, {0, sc, 0});
        rp.flags |= NURBS_RATIONAL;
        rp.net[2].w = rp.net[3].w = 3;
        surf_obj st;
        open_at(&st, store_surf(&rp));
        nurbs_surf_free(&rp);
        for (int i = 0; i < 2; i++) {
            int rc = 0;
            vec3 q = ev(&st, SURF_Q_POINT, 0.5, -1.0, &rc);
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(vlen(q), 0.0);
        }
        surf_close(&st);
        surf_close(&o);
        /* a closed object evaluates nothing */
        int rc = 0;
        ev(&o, SURF_Q_POINT, 1.0, 0.5, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(surf_close(&o), -1);
        nurbs_surf_free(&s);
    }
}
