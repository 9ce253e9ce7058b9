/*
** Projection onto creased rational nets (orders 2 x 3, a double v knot,
** weights 0.3..3): points 0.5..5 tolerances off the surface beside the
** crease on either side and over it (feet on the crease itself), at three
** sizes, against dense samples with the crease row and a search along the
** crease. Started afresh and from just across the crease, every point
** gets a foot (0, not -1) within the tolerance of the nearest distance.
*/
#include "fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "display/math_consts.h"
#include "surfaces/surf_proj.h"

namespace {

/* A net of n_u x 5 (6 with a simple knot past the crease) at size 1. */
struct crease_net {
    // nu and nv count the net's points in each direction.
    int                   nu, nv;
    // The v parameter of the double knot. With order 3 in v, two equal knots keep the surface
    // continuous there but let its normal jump.
    double                c;
    // ku holds nu + 2 knots and kv holds nv + 3, the orders being 2 and 3.
    std::vector<double>   ku, kv;
    // Stored row by row in v, nu points to a row.
    std::vector<nurbs_cp> net;
};

// Each draw moves the generator on, so the order of the draws is part of what a seed means; adding
// or moving one changes every net after it.
crease_net crease_make(std::mt19937 &rng, int k)
{
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    crease_net n;
    n.nu = 2 + (int)(uni(rng) * 3);
    n.c = k % 3 == 0 ? FX_CREASE_V : 0.05 + 0.9 * uni(rng);
    n.kv = {0, 0, 0, n.c, n.c};
    // The extra simple knot goes into the longer side of the crease, 30 to 70 percent of the way
    // along. With c = 0.4 it falls between 0.58 and 0.82, with c = 0.8 between 0.24 and 0.56,
    // hence the sort.
    if (uni(rng) < 0.4)
        n.kv.push_back(n.c < 0.5 ? n.c + (1 - n.c) * (0.3 + 0.4 * uni(rng)) : n.c * (0.3 + 0.4 * uni(rng)));
    std::sort(n.kv.begin() + 3, n.kv.end());
    n.kv.insert(n.kv.end(), {1, 1, 1});
    n.nv = (int)n.kv.size() - 3;
    n.ku = {0, 0};
    // The jitter is at most 0.15 of the even spacing, so the inner knots stay in ascending order
    // without a sort.
    for (int i = 1; i < n.nu - 1; i++)
        n.ku.push_back((double)i / (n.nu - 1) + (uni(rng) - 0.5) * 0.3 / (n.nu - 1));
    n.ku.insert(n.ku.end(), {1, 1});
    double amp = 0.05 + 0.5 * uni(rng), skew = 0.3 * (uni(rng) - 0.5);
    for (int j = 0; j < n.nv; j++) {
        // The mean of the two inner knots of each control row keeps the rows evenly matched to v.
        // With knots 0 0 0 c c 1 1 1 the rows sit near 0, c/2, c, (1 + c)/2 and 1.
        double gy = 0.5 * (n.kv[j + 1] + n.kv[j + 2]);
        for (int i = 0; i < n.nu; i++) {
            double gx = (double)i / (n.nu - 1);
            n.net.push_back({gx + 0.05 * (uni(rng) - 0.5), gy + skew * gx + 0.03 * (uni(rng) - 0.5),
                             amp * (uni(rng) - 0.5), 0.3 + 2.7 * uni(rng)});
        }
    }
    return n;
}

/* Opens the net at a size; the oracle's samples hold the crease row. */
void crease_open(fx_surf *f, const crease_net &n, double size)
{
    f->kind = FX_CREASE;
    f->size = size;
    nurbs_surf *s = &f->ns;
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, (uint32_t)n.nu, (uint32_t)n.nv, 2, 3);
    s->order_u = 2;
    s->order_v = 3;
    s->n_u = (uint32_t)n.nu;
    s->n_v = (uint32_t)n.nv;
    std::copy(n.ku.begin(), n.ku.end(), s->knots_u);
    std::copy(n.kv.begin(), n.kv.end(), s->knots_v);
    // The weights are left unscaled, so the shape grows uniformly and a parameter pair means the
    // same place at every size.
    for (size_t k = 0; k < n.net.size(); k++)
        s->net[k] = {n.net[k].x * size, n.net[k].y * size, n.net[k].z * size, n.net[k].w};
    s->flags = NURBS_RATIONAL;
    s->u_range[0] = s->v_range[0] = 0.0;
    s->u_range[1] = s->v_range[1] = 1.0;
    s->u_lines = s->v_lines = 10;
    std::memset(&f->obj, 0, sizeof f->obj);
    ASSERT_EQ(surf_init_from_record(&f->obj, SURF_MEM, s), 0);
    ASSERT_EQ(surf_open(&f->obj), 0);
    const int           per = 160;
    std::vector<double> vs;
    for (int i = 0; i <= per; i++)
        vs.push_back((double)i / per);
    // The even rows would generally step over the crease, where many of the nearest points lie, so
    // it gets a row of its own, 162 in all.
    vs.push_back(n.c);
    std::sort(vs.begin(), vs.end());
    f->nu = per + 1;
    f->nv = (int)vs.size();
    f->pts.resize((size_t)f->nu * f->nv);
    f->uvs.resize(f->pts.size());
    for (int j = 0; j < f->nv; j++)
        for (int i = 0; i < f->nu; i++) {
            vec2 uv{(double)i / per, vs[(size_t)j]};
            vec3 d[6];
            fx_eval(f, uv, d);
            f->pts[(size_t)j * f->nu + i] = d[0];
            f->uvs[(size_t)j * f->nu + i] = uv;
        }
}

// d[1] and d[2] are the first derivatives in u and v. They must not be parallel or zero, as the
// length of their cross product is divided by.
vec3 unit_normal(const vec3 d[6])
{
    vec3 n = {d[1].y * d[2].z - d[1].z * d[2].y, d[1].z * d[2].x - d[1].x * d[2].z,
              d[1].x * d[2].y - d[1].y * d[2].x};
    return fx_mul(n, 1.0 / fx_len(n));
}

/* The nearest distance on the crease line v = c: samples, then a golden
** section about the nearest. */
double crease_line_min(fx_surf *f, const vec3 &p, double c, double *u)
{
    auto at = [&](double x) {
        vec3 d[6];
        fx_eval(f, vec2{x, c}, d);
        return fx_dist(p, d[0], nullptr);
    };
    const int n = 400;
    int       bi = 0;
    double    best = at(0.0);
    for (int i = 1; i <= n; i++) {
        double d = at((double)i / n);
        if (d < best) {
            best = d;
            bi = i;
        }
    }
    // The bracket is one sample either side of the best, held within 0 and 1. A hundred steps,
    // each keeping about 0.618 of it, shrink it below the resolution of a double.
    double a = std::max(bi - 1, 0) / (double)n, b = std::min(bi + 1, n) / (double)n;
    const double g = 0.5 * (std::sqrt(5.0) - 1);
    for (int it = 0; it < 100; it++) {
        double x1 = b - g * (b - a), x2 = a + g * (b - a);
        if (at(x1) < at(x2))
            b = x2;
        else
            a = x1;
    }
    *u = 0.5 * (a + b);
    // Taking the smaller of the two means the section can never give a worse answer than the
    // samples.
    return std::min(best, at(*u));
}

}  // namespace

// Each of 8 nets at 3 sizes gets 32 points, each projected twice, 1536 runs in all. Misses are
// counted and logged instead of asserted on the spot, so one failure lists every bad case and
// tol_world is restored before the check.
TEST(SurfProj, CreasedRationalNets)
{
    std::string log;
    int         runs = 0, bad = 0;
    double      saved = tol_world;
    for (int k = 0; k < 8; k++) {
        std::mt19937     rng(1000 + k);
        const crease_net n = crease_make(rng, k);
        for (double size : {1e-3, 1.0, 1e3}) {
            fx_surf f;
            crease_open(&f, n, size);
            const double T = 5e-5 * size;
            // The tolerance follows the size, 5e-8 at 1e-3 and 0.05 at 1e3. It is set globally as
            // well because surf_project_point_tol is given none.
            tol_world = T;
            std::mt19937                           prng(k * 7 + 3);   /* the same points at each size */
            std::uniform_real_distribution<double> uni(0.0, 1.0);
            for (int m = 0; m < 32; m++) {
                /* a foot beside the crease (modes 0, 1), on it (2), anywhere (3) */
                double near = std::pow(10.0, -0.5 - 5.5 * uni(prng));
                // The digits of m pick the case: m = 13 gives mode 1, below the crease, on the
                // positive side of the normal.
                int    mode = m % 4, below = (m / 4) % 2;
                // near runs from about 0.3 down to 1e-6 and is a fraction of the way to the end of
                // the range, so v cannot leave it. With c = 0.4 and near = 0.01, v is 0.396 or
                // 0.406.
                double v = mode == 3 ? uni(prng) : below ? n.c - near * n.c : n.c + near * (1 - n.c);
                vec2   fuv{uni(prng), v};
                vec3   d[6];
                fx_eval(&f, fuv, d);
                double off = ((m / 8) % 2 ? 1 : -1) * (0.5 + 4.5 * uni(prng)) * T;
                vec3   p = fx_add(d[0], fx_mul(unit_normal(d), off));
                if (mode == 2) {
                    // The normal has no single value on the crease, so it is taken just to either
                    // side and the two are blended. Dividing by the blend's length keeps the point
                    // at the distance off.
                    vec3 a[6], b[6];
                    fx_eval(&f, vec2{fuv.x, n.c - 1e-12}, a);
                    fx_eval(&f, vec2{fuv.x, n.c + 1e-12}, b);
                    double t = uni(prng);
                    vec3   w = fx_add(fx_mul(unit_normal(a), t), fx_mul(unit_normal(b), 1 - t));
                    p = fx_add(a[0], fx_mul(w, off / fx_len(w)));
                }
                vec2   ouv;
                vec3   ofoot;
                double want = fx_oracle(&f, p, nullptr, &ouv, &ofoot), cu = 0.0;
                double on = crease_line_min(&f, p, n.c, &cu);
                // The crease search can beat the general one. The parameters must change along
                // with the distance, since the second start below is placed from them.
                if (on < want) {
                    want = on;
                    ouv = vec2{cu, n.c};
                }
                for (int how : {0, 1}) {
                    runs++;
                    vec2 uv{};
                    vec3 out{};
                    int  rc;
                    if (how == 0) {
                        rc = surf_project_point(&f.obj, &p, nullptr, SURF_Q_POINT, &uv, &out, T, nullptr);
                    } else {
                        /* from the last foot just across the crease from the nearest */
                        double dv = (1e-4 + 0.01 * uni(prng)) * (ouv.y < n.c ? 1 : -1);
                        uv = vec2{std::clamp(ouv.x + 0.01 * (uni(prng) - 0.5), 0.0, 1.0), n.c + dv};
                        rc = surf_project_point_tol(&f.obj, &p, nullptr, SURF_Q_POINT, &uv, &out);
                    }
                    double got = fx_dist(p, out, nullptr);
                    // Only a foot too far away counts as a miss; one nearer than the sampled
                    // answer passes.
                    if (rc != 0 || got > want + T) {
                        bad++;
                        char line[256];
                        std::snprintf(line, sizeof line,
                                      "net %d size %g point %d (mode %d) %s: rc %d, %.3f T, nearest %.3f T (uv %.7f %.7f, nearest %.7f %.7f)\n",
                                      k, size, m, mode, how ? "across" : "fresh", rc, got / T, want / T,
                                      uv.x, uv.y, ouv.x, ouv.y);
                        log += line;
                    }
                }
            }
            fx_close(&f);
        }
    }
    tol_world = saved;
    EXPECT_EQ(bad, 0) << runs << " runs\n" << log;
}
