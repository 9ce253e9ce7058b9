/*
** nurbs_eval.cpp -- evaluation rate of in-memory NURBS curves and surfaces:
** a cubic curve of 200 control points (polynomial and rational) and a
** bicubic surface of 30 x 30 control points, point only and point with
** derivatives, parameters taken in order (drawing, stepping) and at random
** (projection, intersection). The same shapes stored as entities are
** evaluated in place in the entity store, with the span searched per call
** and with the span given (as the span tables of curve and surface objects
** give it). When OpenCASCADE is installed the same
** shapes are evaluated by its B-spline classes in the same run, directly
** (Geom_*, rates alone) and through its span-caching adaptors
** (GeomAdaptor_*, compared with ours).
** The rates compared run in one benchmark, a pass of each in turn, so that
** the load of a shared machine falls on all of them alike, each timed in
** thread CPU seconds. Before timing, every parameter of a round is
** evaluated by both sides and checked: the point against the bench's own
** de Boor evaluation, the derivatives against the point's central
** differences and, within 1e-9 of their size, against the other side's; a
** side that fails fails the row.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <random>
#include <vector>

#include "bench_env.h"
#include "bench_ratio.h"
#include "curves/n_util.h"
#include "curves/nurbs_rec.h"
#include "database/db_v.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"

#ifdef QX_HAVE_OCCT
#include <GeomAdaptor_Curve.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#endif

namespace {

const int NC = 200;   /* curve control points */
const int NS = 30;    /* surface control points per direction */
const int NP = 4096;  /* parameters per pass */

struct bench_shapes {
    std::vector<double>   ck, sk;        /* clamped uniform knot vectors */
    std::vector<nurbs_cp> ccp, scp;
    nurbs_curve           curve, rcurve;
    nurbs_surf            surf;
    std::vector<double>   t_seq, t_rnd, u_seq, v_seq, u_rnd, v_rnd;

    bench_shapes()
    {
        std::mt19937                           rng(7);
        std::uniform_real_distribution<double> pos(-10, 10), wt(0.5, 2.0), uni(0, 1);
        auto knots = [](int n) {
            std::vector<double> k;
            for (int i = 0; i < 4; i++)
                k.push_back(0.0);
            for (int i = 1; i < n - 3; i++)
                k.push_back((double)i);
            for (int i = 0; i < 4; i++)
                k.push_back((double)(n - 3));
            return k;
        };
        ck = knots(NC);
        sk = knots(NS);
        for (int i = 0; i < NC; i++)
            ccp.push_back(nurbs_cp{pos(rng), pos(rng), pos(rng), wt(rng)});
        for (int i = 0; i < NS * NS; i++)
            scp.push_back(nurbs_cp{(double)(i % NS), (double)(i / NS), pos(rng), 1.0});

        nurbs_curve_init(&curve);
        curve.order = 4;
        curve.n     = NC;
        curve.knots = ck.data();
        curve.cps   = ccp.data();
        curve.t0    = 0;
        curve.t1    = NC - 3;
        rcurve       = curve;
        rcurve.flags = NURBS_RATIONAL;

        nurbs_surf_init(&surf);
        surf.order_u = surf.order_v = 4;
        surf.n_u = surf.n_v = NS;
        surf.knots_u = surf.knots_v = sk.data();
        surf.net                    = scp.data();
        surf.u_range[1] = surf.v_range[1] = NS - 3;

        for (int i = 0; i < NP; i++) {
            t_seq.push_back((NC - 3) * (double)i / NP);
            t_rnd.push_back((NC - 3) * uni(rng));
            /* a surface swept row by row, as drawing its lines does */
            u_seq.push_back((NS - 3) * (double)(i % 64) / 64);
            v_seq.push_back((NS - 3) * (double)(i / 64) / 64);
            u_rnd.push_back((NS - 3) * uni(rng));
            v_rnd.push_back((NS - 3) * uni(rng));
        }
    }
};

const bench_shapes &shapes()
{
    static bench_shapes s;
    return s;
}

/* One pass of an evaluator over the parameters: its sum of one coordinate
** keeps the work from being optimized away. */
double curve_pass(const nurbs_curve *c, const std::vector<double> &ts, int d)
{
    vec3   out[3];
    double acc = 0;
    for (double t : ts) {
        nurbs_curve_eval(c, t, d, out);
        acc += out[d].x;
    }
    return acc;
}

double surf_pass(const nurbs_surf *s, const std::vector<double> &us, const std::vector<double> &vs, int d)
{
    vec3   out[4];
    double acc = 0;
    for (size_t i = 0; i < us.size(); i++) {
        nurbs_surf_eval_derivs(s, us[i], vs[i], d, out);
        acc += out[d].x;
    }
    return acc;
}

/* ---- the same shapes stored as entities, evaluated in place ---- */

struct stored_shapes {
    uint32_t         curve = 0, rcurve = 0, surf = 0;
    std::vector<int> t_seq_span, t_rnd_span, u_seq_span, v_seq_span, u_rnd_span, v_rnd_span;

    stored_shapes()
    {
        bench_headless_up(4096, 0);
        const bench_shapes &s = shapes();
        if (nurbs_curve_store(&s.curve, 0, &curve, nullptr) ||
            nurbs_curve_store(&s.rcurve, 0, &rcurve, nullptr) ||
            nurbs_surf_store(&s.surf, 0, &surf, nullptr))
            std::abort();
        auto spans = [](const std::vector<double> &ts, int n) {
            const double *knots = n == NC ? shapes().ck.data() : shapes().sk.data();
            std::vector<int> out;
            for (double t : ts)
                out.push_back(nurbs_find_span(n - 1, 3, t, knots));
            return out;
        };
        t_seq_span = spans(s.t_seq, NC);
        t_rnd_span = spans(s.t_rnd, NC);
        u_seq_span = spans(s.u_seq, NS);
        v_seq_span = spans(s.v_seq, NS);
        u_rnd_span = spans(s.u_rnd, NS);
        v_rnd_span = spans(s.v_rnd, NS);
    }
};

const stored_shapes &stored()
{
    static stored_shapes s;
    return s;
}

/* search: the span is looked up per call; otherwise it comes from a table. */
double stored_curve_pass(uint32_t entity, const std::vector<double> &ts, const std::vector<int> &spans, int d,
                         bool search)
{
    parr    *store = db_store();
    uint32_t knots = entity + 8 + NREC_CURVE_HDR;
    nurbs_cp out[NURBS_MAX_ORDER];
    double   acc = 0;
    /* two loops, so that the searched one carries no table of spans the
    ** in-memory pass it is set against does not read either */
    if (search) {
        for (double t : ts) {
            int span;
            nurbs_rec_find_span(store, knots, NC + 4, 4, t, &span);
            nurbs_rec_curve_eval(store, entity, t, span, d, out);
            acc += out[d].x;
        }
        return acc;
    }
    for (size_t i = 0; i < ts.size(); i++) {
        nurbs_rec_curve_eval(store, entity, ts[i], spans[i], d, out);
        acc += out[d].x;
    }
    return acc;
}

/* d 0 the point; d 1 the point with Su and Sv (one call per direction). */
double stored_surf_pass(const std::vector<double> &us, const std::vector<double> &vs, const std::vector<int> &su,
                        const std::vector<int> &sv, int d, bool search)
{
    parr    *store = db_store();
    uint32_t e = stored().surf;
    uint32_t ku = e + 8 + NREC_SURF_HDR, kv = ku + 8 * (NS + 4);
    nurbs_cp scratch[NURBS_MAX_ORDER], out[NURBS_MAX_ORDER];
    double   acc = 0;
    for (size_t i = 0; i < us.size(); i++) {
        int a, b;
        if (search) {
            nurbs_rec_find_span(store, ku, NS + 4, 4, us[i], &a);
            nurbs_rec_find_span(store, kv, NS + 4, 4, vs[i], &b);
        } else {
            a = su[i];
            b = sv[i];
        }
        nurbs_rec_surf_eval_dv(store, e, us[i], a, vs[i], b, d, scratch, out);
        acc += out[d].x;
        if (d) {
            nurbs_rec_surf_eval_du(store, e, us[i], a, vs[i], b, d, scratch, out);
            acc += out[d].x;
        }
    }
    return acc;
}

/* An evaluator in a round: the name its rate is noted under and one pass. */
struct party {
    std::string             name;
    std::function<double()> pass;
};

/* Passes of the parties in turn, the first of each round moving on by one,
** each timed on its own: a rate noted per party as bench_ratio_clock notes
** it, and shown as a counter. */
void round_run(benchmark::State &st, const std::vector<party> &ps, size_t items)
{
    std::vector<double> secs(ps.size(), 0.0);
    double              acc   = 0;
    size_t              first = 0;
    for (auto _ : st) {
        for (size_t j = 0; j < ps.size(); j++) {
            size_t i  = (first + j) % ps.size();
            double t0 = bench_cpu_seconds();
            acc += ps[i].pass();
            secs[i] += bench_cpu_seconds() - t0;
        }
        first = (first + 1) % ps.size();
    }
    benchmark::DoNotOptimize(acc);
    double done = (double)st.iterations() * (double)items;
    for (size_t i = 0; i < ps.size(); i++) {
        if (secs[i] <= 0)
            continue;
        bench_ratio_book::runs &r = bench_ratios().by_name[ps[i].name];
        if ((int64_t)st.iterations() > r.iterations) {
            r.iterations = (int64_t)st.iterations();
            r.rates.clear();
        }
        if ((int64_t)st.iterations() == r.iterations)
            r.rates.push_back(done / secs[i]);
        st.counters[ps[i].name] = done / secs[i];
    }
    st.SetItemsProcessed(st.iterations() * (int64_t)(items * ps.size()));
}

/* ---- the check: every parameter of a round, by both sides ---- */

/* The bench's own point, a third opinion: de Boor's triangle on the
** homogeneous control points (stride apart), degree 3. */
nurbs_cp deboor(const double *k, const nurbs_cp *cp, size_t stride, int n, double t, bool rational)
{
    const int p = 3;
    int       s = p;
    while (s < n - 1 && t >= k[s + 1])
        s++;
    nurbs_cp d[4];
    for (int j = 0; j <= p; j++) {
        nurbs_cp c = cp[(size_t)(j + s - p) * stride];
        double   w = rational ? c.w : 1.0;
        d[j] = nurbs_cp{c.x * w, c.y * w, c.z * w, w};
    }
    for (int r = 1; r <= p; r++)
        for (int j = p; j >= r; j--) {
            double a = (t - k[j + s - p]) / (k[j + 1 + s - r] - k[j + s - p]);
            d[j] = nurbs_cp{(1 - a) * d[j - 1].x + a * d[j].x, (1 - a) * d[j - 1].y + a * d[j].y,
                            (1 - a) * d[j - 1].z + a * d[j].z, (1 - a) * d[j - 1].w + a * d[j].w};
        }
    return d[p];
}

vec3 oracle_curve(const nurbs_curve &c, double t)
{
    nurbs_cp h = deboor(c.knots, c.cps, 1, (int)c.n, t, c.flags & NURBS_RATIONAL);
    return vec3{h.x / h.w, h.y / h.w, h.z / h.w};
}

vec3 oracle_surf(const nurbs_surf &s, double u, double v)
{
    std::vector<nurbs_cp> col((size_t)s.n_v);
    for (uint32_t j = 0; j < s.n_v; j++) {
        nurbs_cp h = deboor(s.knots_u, s.net + (size_t)j * s.n_u, 1, (int)s.n_u, u, false);
        col[j] = nurbs_cp{h.x, h.y, h.z, 1.0};
    }
    nurbs_cp h = deboor(s.knots_v, col.data(), 1, (int)s.n_v, v, false);
    return vec3{h.x, h.y, h.z};
}

/* One side's values at every parameter: the point and up to two
** derivatives (curve: C', C''; surface: Su, Sv). */
struct values {
    std::vector<vec3> p, d1, d2;
};

double diff(const vec3 &a, const vec3 &b) { return std::fmax(std::fabs(a.x - b.x), std::fmax(std::fabs(a.y - b.y), std::fabs(a.z - b.z))); }
double size_of(const std::vector<vec3> &v)
{
    double m = 0;
    for (const vec3 &a : v)
        m = std::fmax(m, std::fmax(std::fabs(a.x), std::fmax(std::fabs(a.y), std::fabs(a.z))));
    return std::fmax(m, 1e-300);
}

/* Whether a side's values pass: points on the oracle's within 1e-12 of
** their size, derivatives on the oracle's central differences within 1e-3
** of theirs (the step crosses knots, where higher derivatives jump), and
** within 1e-9 of the other side's. why says what failed. */
bool values_pass(const values &a, const values &other, const std::vector<vec3> &want,
                 const std::vector<vec3> &fd1, const std::vector<vec3> &fd2, std::string &why)
{
    char   buf[160];
    double sp = size_of(want);
    for (size_t i = 0; i < want.size(); i++)
        if (!(diff(a.p[i], want[i]) <= 1e-12 * sp)) {
            std::snprintf(buf, sizeof buf, "point %zu off the de Boor point by %.3g", i, diff(a.p[i], want[i]));
            why = buf;
            return false;
        }
    const std::vector<vec3> *mine[2] = {&a.d1, &a.d2}, *theirs[2] = {&other.d1, &other.d2}, *fd[2] = {&fd1, &fd2};
    for (int k = 0; k < 2; k++) {
        if (mine[k]->empty())
            continue;
        double sd = size_of(*fd[k]);
        for (size_t i = 0; i < want.size(); i++) {
            double e = diff((*mine[k])[i], (*fd[k])[i]), f = diff((*mine[k])[i], (*theirs[k])[i]);
            if (!(e <= 1e-3 * sd) || !(f <= 1e-9 * sd)) {
                std::snprintf(buf, sizeof buf, "derivative %d at %zu off the differences by %.3g, off the other side by %.3g",
                              k + 1, i, e, f);
                why = buf;
                return false;
            }
        }
    }
    return true;
}

/* Checks a round's two sides on its parameters, noting each under its name. */
void check_pair(benchmark::State &st, const std::string &ours, const std::string &peer, const values &a,
                const values &b, const std::vector<vec3> &want, const std::vector<vec3> &fd1,
                const std::vector<vec3> &fd2)
{
    std::string why;
    bool        ok = values_pass(a, b, want, fd1, fd2, why);
    bench_ratio_checked(st, ours, ok, why.c_str());
    ok = values_pass(b, a, want, fd1, fd2, why);
    bench_ratio_checked(st, peer, ok, why.c_str());
}

/* The oracle's points and central differences for a curve: the second
** derivative when d is 2. */
void oracle_curve_values(const nurbs_curve &c, const std::vector<double> &ts, int d, std::vector<vec3> &want,
                         std::vector<vec3> &fd1, std::vector<vec3> &fd2)
{
    const double h = 1e-4;
    for (double t : ts) {
        double lo = std::fmax(t - h, c.t0), hi = std::fmin(t + h, c.t1), m = 0.5 * (lo + hi);
        vec3   a = oracle_curve(c, lo), b = oracle_curve(c, hi), p = oracle_curve(c, t), q = oracle_curve(c, m);
        want.push_back(p);
        fd1.push_back(vec3{(b.x - a.x) / (hi - lo), (b.y - a.y) / (hi - lo), (b.z - a.z) / (hi - lo)});
        if (d == 2) {
            double g = 0.5 * (hi - lo);
            fd2.push_back(vec3{(a.x - 2 * q.x + b.x) / (g * g), (a.y - 2 * q.y + b.y) / (g * g), (a.z - 2 * q.z + b.z) / (g * g)});
        }
    }
}

void oracle_surf_values(const nurbs_surf &s, const std::vector<double> &us, const std::vector<double> &vs, int d,
                        std::vector<vec3> &want, std::vector<vec3> &fdu, std::vector<vec3> &fdv)
{
    const double h = 1e-4;
    for (size_t i = 0; i < us.size(); i++) {
        double u = us[i], v = vs[i];
        want.push_back(oracle_surf(s, u, v));
        if (!d)
            continue;
        double u0 = std::fmax(u - h, s.u_range[0]), u1 = std::fmin(u + h, s.u_range[1]);
        double v0 = std::fmax(v - h, s.v_range[0]), v1 = std::fmin(v + h, s.v_range[1]);
        vec3   a = oracle_surf(s, u0, v), b = oracle_surf(s, u1, v), c = oracle_surf(s, u, v0), e = oracle_surf(s, u, v1);
        fdu.push_back(vec3{(b.x - a.x) / (u1 - u0), (b.y - a.y) / (u1 - u0), (b.z - a.z) / (u1 - u0)});
        fdv.push_back(vec3{(e.x - c.x) / (v1 - v0), (e.y - c.y) / (v1 - v0), (e.z - c.z) / (v1 - v0)});
    }
}

values ours_curve_values(const nurbs_curve &c, const std::vector<double> &ts, int d)
{
    values r;
    for (double t : ts) {
        vec3 o[3];
        nurbs_curve_eval(&c, t, d, o);
        r.p.push_back(o[0]);
        if (d) {
            r.d1.push_back(o[1]);
            r.d2.push_back(o[2]);
        }
    }
    return r;
}

/* d 1: Su at out[2], Sv at out[1] of the (d + 1) x (d + 1) table */
values ours_surf_values(const nurbs_surf &s, const std::vector<double> &us, const std::vector<double> &vs, int d)
{
    values r;
    for (size_t i = 0; i < us.size(); i++) {
        vec3 o[4];
        nurbs_surf_eval_derivs(&s, us[i], vs[i], d, o);
        r.p.push_back(o[0]);
        if (d) {
            r.d1.push_back(o[2]);
            r.d2.push_back(o[1]);
        }
    }
    return r;
}

#ifdef QX_HAVE_OCCT

struct occt_shapes {
    Handle(Geom_BSplineCurve)   curve, rcurve;
    Handle(Geom_BSplineSurface) surf;

    occt_shapes()
    {
        const bench_shapes     &s = shapes();
        int                     nk = NC - 2;   /* distinct knots */
        TColgp_Array1OfPnt      poles(1, NC);
        TColStd_Array1OfReal    weights(1, NC), knots(1, nk);
        TColStd_Array1OfInteger mults(1, nk);
        for (int i = 0; i < NC; i++) {
            poles(i + 1)   = gp_Pnt(s.ccp[i].x, s.ccp[i].y, s.ccp[i].z);
            weights(i + 1) = s.ccp[i].w;
        }
        for (int i = 0; i < nk; i++) {
            knots(i + 1) = i;
            mults(i + 1) = (i == 0 || i == nk - 1) ? 4 : 1;
        }
        curve  = new Geom_BSplineCurve(poles, knots, mults, 3);
        rcurve = new Geom_BSplineCurve(poles, weights, knots, mults, 3);

        int                     sn = NS - 2;
        TColgp_Array2OfPnt      sp(1, NS, 1, NS);
        TColStd_Array1OfReal    sknots(1, sn);
        TColStd_Array1OfInteger smults(1, sn);
        for (int j = 0; j < NS; j++)
            for (int i = 0; i < NS; i++) {
                const nurbs_cp &p = s.scp[(size_t)j * NS + i];
                sp(i + 1, j + 1)  = gp_Pnt(p.x, p.y, p.z);   /* row index = u */
            }
        for (int i = 0; i < sn; i++) {
            sknots(i + 1) = i;
            smults(i + 1) = (i == 0 || i == sn - 1) ? 4 : 1;
        }
        surf = new Geom_BSplineSurface(sp, sknots, sknots, smults, smults, 3, 3);
    }
};

const occt_shapes &occt()
{
    static occt_shapes o;
    return o;
}

double occt_curve_pass(const Handle(Geom_BSplineCurve) & c, GeomAdaptor_Curve &ad, const std::vector<double> &ts,
                       int d, bool adaptor)
{
    gp_Pnt p;
    gp_Vec v1, v2;
    double acc = 0;
    for (double t : ts) {
        if (adaptor) {
            if (d == 0)
                ad.D0(t, p);
            else
                ad.D2(t, p, v1, v2);
        } else {
            if (d == 0)
                c->D0(t, p);
            else
                c->D2(t, p, v1, v2);
        }
        acc += d ? v2.X() : p.X();
    }
    return acc;
}

double occt_surf_pass(GeomAdaptor_Surface &ad, const std::vector<double> &us, const std::vector<double> &vs, int d,
                      bool adaptor)
{
    const Handle(Geom_BSplineSurface) &s = occt().surf;
    gp_Pnt                             p;
    gp_Vec                             du, dv;
    double                             acc = 0;
    for (size_t i = 0; i < us.size(); i++) {
        if (adaptor) {
            if (d == 0)
                ad.D0(us[i], vs[i], p);
            else
                ad.D1(us[i], vs[i], p, du, dv);
        } else {
            if (d == 0)
                s->D0(us[i], vs[i], p);
            else
                s->D1(us[i], vs[i], p, du, dv);
        }
        acc += d ? du.X() : p.X();
    }
    return acc;
}

values occt_curve_values(GeomAdaptor_Curve &ad, const std::vector<double> &ts, int d)
{
    values r;
    for (double t : ts) {
        gp_Pnt p;
        gp_Vec v1, v2;
        if (d == 0)
            ad.D0(t, p);
        else
            ad.D2(t, p, v1, v2);
        r.p.push_back(vec3{p.X(), p.Y(), p.Z()});
        if (d) {
            r.d1.push_back(vec3{v1.X(), v1.Y(), v1.Z()});
            r.d2.push_back(vec3{v2.X(), v2.Y(), v2.Z()});
        }
    }
    return r;
}

values occt_surf_values(GeomAdaptor_Surface &ad, const std::vector<double> &us, const std::vector<double> &vs, int d)
{
    values r;
    for (size_t i = 0; i < us.size(); i++) {
        gp_Pnt p;
        gp_Vec du, dv;
        if (d == 0)
            ad.D0(us[i], vs[i], p);
        else
            ad.D1(us[i], vs[i], p, du, dv);
        r.p.push_back(vec3{p.X(), p.Y(), p.Z()});
        if (d) {
            r.d1.push_back(vec3{du.X(), du.Y(), du.Z()});
            r.d2.push_back(vec3{dv.X(), dv.Y(), dv.Z()});
        }
    }
    return r;
}

/* The peer's evaluators not compared: their rates alone. */
#define OCCT_CURVE(name, which, ts, d)                                                          \
    void name(benchmark::State &st)                                                             \
    {                                                                                           \
        GeomAdaptor_Curve ad(occt().which);                                                     \
        round_run(st, {{#name, [&] { return occt_curve_pass(occt().which, ad, shapes().ts, d, false); }}}, \
                  shapes().ts.size());                                                          \
    }                                                                                           \
    BENCHMARK(name)
#define OCCT_SURF(name, us, vs, d)                                                              \
    void name(benchmark::State &st)                                                             \
    {                                                                                           \
        GeomAdaptor_Surface ad(occt().surf);                                                    \
        round_run(st, {{#name, [&] { return occt_surf_pass(ad, shapes().us, shapes().vs, d, false); }}}, \
                  shapes().us.size());                                                          \
    }                                                                                           \
    BENCHMARK(name)

OCCT_CURVE(BM_occt_curve_point, curve, t_seq, 0);
OCCT_CURVE(BM_occt_curve_point_rnd, curve, t_rnd, 0);
OCCT_CURVE(BM_occt_curve_d2, curve, t_seq, 2);
OCCT_CURVE(BM_occt_curve_d2_rnd, curve, t_rnd, 2);
OCCT_CURVE(BM_occt_rcurve_point, rcurve, t_seq, 0);
OCCT_CURVE(BM_occt_rcurve_point_rnd, rcurve, t_rnd, 0);
OCCT_CURVE(BM_occt_rcurve_d2, rcurve, t_seq, 2);
OCCT_CURVE(BM_occt_rcurve_d2_rnd, rcurve, t_rnd, 2);
OCCT_SURF(BM_occt_surf_point, u_seq, v_seq, 0);
OCCT_SURF(BM_occt_surf_point_rnd, u_rnd, v_rnd, 0);
OCCT_SURF(BM_occt_surf_d1, u_seq, v_seq, 1);
OCCT_SURF(BM_occt_surf_d1_rnd, u_rnd, v_rnd, 1);

#endif

/* Rounds of one shape and access: in memory, stored with the span searched
** and given, and the peer's curves and surfaces through its span-caching
** adaptors; checked before the clock. */
#ifdef QX_HAVE_OCCT
#define PEER_CURVE(name, which, ts, d)                                                          \
    GeomAdaptor_Curve ad(occt().which);                                                         \
    ps.push_back({"BM_occt_adaptor_" #name, [&] { return occt_curve_pass(occt().which, ad, shapes().ts, d, true); }}); \
    values peer = occt_curve_values(ad, s.ts, d);
#define PEER_SURF(name, us, vs, d)                                                              \
    GeomAdaptor_Surface ad(occt().surf);                                                        \
    ps.push_back({"BM_occt_adaptor_" #name, [&] { return occt_surf_pass(ad, shapes().us, shapes().vs, d, true); }}); \
    values peer = occt_surf_values(ad, s.us, s.vs, d);
#else
#define PEER_CURVE(name, which, ts, d) const values &peer = mine;
#define PEER_SURF(name, us, vs, d) const values &peer = mine;
#endif

#define ROUND_CURVE(name, which, ts, d)                                                         \
    void BM_##name(benchmark::State &st)                                                        \
    {                                                                                           \
        const bench_shapes  &s = shapes();                                                      \
        const stored_shapes &r = stored();                                                      \
        std::vector<party>   ps = {                                                             \
            {#name, [&] { return curve_pass(&s.which, s.ts, d); }},                             \
            {"stored_" #name, [&] { return stored_curve_pass(r.which, s.ts, r.ts##_span, d, true); }}, \
            {"stored_" #name "_span", [&] { return stored_curve_pass(r.which, s.ts, r.ts##_span, d, false); }}}; \
        values mine = ours_curve_values(s.which, s.ts, d);                                      \
        PEER_CURVE(name, which, ts, d)                                                          \
        std::vector<vec3> want, fd1, fd2;                                                       \
        oracle_curve_values(s.which, s.ts, d, want, fd1, fd2);                                  \
        check_pair(st, #name, "BM_occt_adaptor_" #name, mine, peer, want, fd1, fd2);            \
        round_run(st, ps, s.ts.size());                                                         \
    }                                                                                           \
    BENCHMARK(BM_##name);

#define ROUND_SURF(name, us, vs, d)                                                             \
    void BM_##name(benchmark::State &st)                                                        \
    {                                                                                           \
        const bench_shapes  &s = shapes();                                                      \
        const stored_shapes &r = stored();                                                      \
        std::vector<party>   ps = {                                                             \
            {#name, [&] { return surf_pass(&s.surf, s.us, s.vs, d); }},                         \
            {"stored_" #name, [&] { return stored_surf_pass(s.us, s.vs, r.us##_span, r.vs##_span, d, true); }}, \
            {"stored_" #name "_span", [&] { return stored_surf_pass(s.us, s.vs, r.us##_span, r.vs##_span, d, false); }}}; \
        values mine = ours_surf_values(s.surf, s.us, s.vs, d);                                  \
        PEER_SURF(name, us, vs, d)                                                              \
        std::vector<vec3> want, fdu, fdv;                                                       \
        oracle_surf_values(s.surf, s.us, s.vs, d, want, fdu, fdv);                              \
        check_pair(st, #name, "BM_occt_adaptor_" #name, mine, peer, want, fdu, fdv);            \
        round_run(st, ps, s.us.size());                                                         \
    }                                                                                           \
    BENCHMARK(BM_##name);

ROUND_CURVE(curve_point, curve, t_seq, 0)
ROUND_CURVE(curve_point_rnd, curve, t_rnd, 0)
ROUND_CURVE(curve_d2, curve, t_seq, 2)
ROUND_CURVE(curve_d2_rnd, curve, t_rnd, 2)
ROUND_CURVE(rcurve_point, rcurve, t_seq, 0)
ROUND_CURVE(rcurve_point_rnd, rcurve, t_rnd, 0)
ROUND_CURVE(rcurve_d2, rcurve, t_seq, 2)
ROUND_CURVE(rcurve_d2_rnd, rcurve, t_rnd, 2)
ROUND_SURF(surf_point, u_seq, v_seq, 0)
ROUND_SURF(surf_point_rnd, u_rnd, v_rnd, 0)
ROUND_SURF(surf_d1, u_seq, v_seq, 1)
ROUND_SURF(surf_d1_rnd, u_rnd, v_rnd, 1)

/* evaluations per second: stored in place over in memory */
const int stored_ratio_pairs = (
    bench_ratio_pair("stored_curve_point", "curve_point"),
    bench_ratio_pair("stored_curve_point_span", "curve_point"),
    bench_ratio_pair("stored_curve_point_rnd", "curve_point_rnd"),
    bench_ratio_pair("stored_curve_point_rnd_span", "curve_point_rnd"),
    bench_ratio_pair("stored_curve_d2", "curve_d2"),
    bench_ratio_pair("stored_curve_d2_span", "curve_d2"),
    bench_ratio_pair("stored_curve_d2_rnd", "curve_d2_rnd"),
    bench_ratio_pair("stored_curve_d2_rnd_span", "curve_d2_rnd"),
    bench_ratio_pair("stored_rcurve_point", "rcurve_point"),
    bench_ratio_pair("stored_rcurve_point_span", "rcurve_point"),
    bench_ratio_pair("stored_rcurve_point_rnd", "rcurve_point_rnd"),
    bench_ratio_pair("stored_rcurve_point_rnd_span", "rcurve_point_rnd"),
    bench_ratio_pair("stored_rcurve_d2", "rcurve_d2"),
    bench_ratio_pair("stored_rcurve_d2_span", "rcurve_d2"),
    bench_ratio_pair("stored_rcurve_d2_rnd", "rcurve_d2_rnd"),
    bench_ratio_pair("stored_rcurve_d2_rnd_span", "rcurve_d2_rnd"),
    bench_ratio_pair("stored_surf_point", "surf_point"),
    bench_ratio_pair("stored_surf_point_span", "surf_point"),
    bench_ratio_pair("stored_surf_point_rnd", "surf_point_rnd"),
    bench_ratio_pair("stored_surf_point_rnd_span", "surf_point_rnd"),
    bench_ratio_pair("stored_surf_d1", "surf_d1"),
    bench_ratio_pair("stored_surf_d1_span", "surf_d1"),
    bench_ratio_pair("stored_surf_d1_rnd", "surf_d1_rnd"),
    bench_ratio_pair("stored_surf_d1_rnd_span", "surf_d1_rnd"));

#ifdef QX_HAVE_OCCT
/* evaluations per second over the peer's span-caching adaptors */
const char *const same_work = "the same 4096 parameters; points on a de Boor evaluation, derivatives agreeing";
const int occt_ratio_pairs = (
    bench_ratio_pair("curve_point", "BM_occt_adaptor_curve_point", same_work),
    bench_ratio_pair("curve_point_rnd", "BM_occt_adaptor_curve_point_rnd", same_work),
    bench_ratio_pair("curve_d2", "BM_occt_adaptor_curve_d2", same_work),
    bench_ratio_pair("curve_d2_rnd", "BM_occt_adaptor_curve_d2_rnd", same_work),
    bench_ratio_pair("rcurve_point", "BM_occt_adaptor_rcurve_point", same_work),
    bench_ratio_pair("rcurve_point_rnd", "BM_occt_adaptor_rcurve_point_rnd", same_work),
    bench_ratio_pair("rcurve_d2", "BM_occt_adaptor_rcurve_d2", same_work),
    bench_ratio_pair("rcurve_d2_rnd", "BM_occt_adaptor_rcurve_d2_rnd", same_work),
    bench_ratio_pair("surf_point", "BM_occt_adaptor_surf_point", same_work),
    bench_ratio_pair("surf_point_rnd", "BM_occt_adaptor_surf_point_rnd", same_work),
    bench_ratio_pair("surf_d1", "BM_occt_adaptor_surf_d1", same_work),
    bench_ratio_pair("surf_d1_rnd", "BM_occt_adaptor_surf_d1_rnd", same_work));
#else
const int no_peer = (std::printf("nurbs_eval: built without OpenCASCADE (libocct-modeling-data-dev): "
                                 "no evaluation to compare with\n"),
                     0);
#endif

}   // namespace
