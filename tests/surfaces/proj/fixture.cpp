/*
** fixture.cpp -- the test's surfaces and its own nearest-point search.
*/
#include "fixture.h"
#include "grid_record.h"
#include "store_env.h"

#include <algorithm>
#include <cstring>

#include "database/db_v.h"
#include "database/ent_index.h"
#include "display/math_consts.h"
#include "surfaces/grid_surf.h"

// Builds closed-form test surfaces at a chosen size, opens them as surface objects and finds
// nearest points on them by a search of its own, against which a projection can be checked.
// fx_make fills either a NURBS net or a stored grid record, opens the object, then samples the
// surface densely through fx_eval into pts and uvs. fx_oracle reads those samples, so fx_make has
// to come first; it picks local minima as starts and hands each to fx_refine. The evaluation reads
// the net or grid record directly, not the opened object. The environment registered here is set
// up by GoogleTest before the first test runs.
static ::testing::Environment *const fx_env =
    ::testing::AddGlobalTestEnvironment(new StoreEnv(1024, 256));

// The square root of one half, the cosine of 45 degrees: the weight a rational quadratic needs at
// the middle control point of a quarter circle.
static const double FX_H = 0.70710678118654752;
/* The full circle as nine rational quadratic control points. */
static const double CX[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
// The odd entries are the corners of the square around the circle, such as (1, 1), stored without
// their weight multiplied in. The ninth point repeats the first, which closes the curve at a seam
// where u is 0 and 1.
static const double CY[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
static const double CW[9] = {1, FX_H, 1, FX_H, 1, FX_H, 1, FX_H, 1};
// Nine points of order 3 take 12 knots. The doubled inner knots make each quarter its own arc.
static const double CK[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
/* Half a circle from the south pole to the north pole, (r, z). */
static const double SR[5] = {0, 1, 1, 1, 0};
// The radius is 0 in the first and last entry, so on the sphere a whole row of control points
// falls together at each pole and the u partial vanishes there.
static const double SZ[5] = {-1, -1, 0, 1, 1};
static const double SW[5] = {1, FX_H, 1, FX_H, 1};
static const double SK[8] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};

// The names stand in the order of FX_KIND; a new kind needs its name at the same place, and kind
// must be one of the enum's values.
const char *fx_name(int kind)
{
    static const char *n[] = {"sphere", "cylinder", "torus", "wavy", "plane", "grid cap",
                              "grid wavy", "crease"};
    return n[kind];
}

// Takes control point counts, then orders (degree + 1), not degrees. The caller fills knots and
// net afterwards: 9 points of order 3 need 12 knots.
static void fx_alloc(nurbs_surf *s, int nu, int nv, int ku, int kv)
{
    nurbs_surf_init(s);
    nurbs_surf_alloc(s, (uint32_t)nu, (uint32_t)nv, (uint32_t)ku, (uint32_t)kv);
    s->order_u = (uint32_t)ku;
    s->order_v = (uint32_t)kv;
    s->n_u = (uint32_t)nu;
    s->n_v = (uint32_t)nv;
}

/* The wavy bicubic's height over the unit square. */
static double fx_wave(double x, double y)
{
    // Used for the heights of control points, so the bicubic only follows this function smoothed
    // and does not pass through it.
    return 0.08 * std::sin(2 * M_PI * 3.0 * x) * std::cos(2 * M_PI * 2.5 * y) + 0.05 * x * y;
}

/* The analytic surface a grid kind samples, with its partials (da, db)
** in node units. */
static vec3 fx_grid_fn(int kind, double size, double u, double v, int da, int db)
{
    if (kind == FX_GRID_CAP) {
        /* longitude 0.3 rad a node across 8 nodes, latitude -0.6..0.9 in 6 */
        const double ka = 0.3, kb = 0.25;
        // With u in 0..8 and v in 0..6, a runs from 0 to 2.4 and b from -0.6 to 0.9.
        double a = ka * u, b = -0.6 + kb * v;
        double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        /* derivatives of cos and sin by order */
        auto dc = [](double c, double s, int n) { return n % 4 == 0 ? c : n % 4 == 1 ? -s : n % 4 == 2 ? -c : s; };
        auto ds = [](double c, double s, int n) { return n % 4 == 0 ? s : n % 4 == 1 ? c : n % 4 == 2 ? -s : -c; };
        // Chain rule for node units: each derivative in u brings a factor 0.3, each in v 0.25, so
        // the twist is scaled by 0.075.
        double fa = std::pow(ka, da), fb = std::pow(kb, db);
        // The height depends on latitude alone, hence 0 for a derivative in u.
        return fx_mul(vec3{dc(ca, sa, da) * dc(cb, sb, db), ds(ca, sa, da) * dc(cb, sb, db),
                           da ? 0.0 : ds(cb, sb, db)},
                      size * fa * fb);
    }
    /* the wavy height field over 9 x 7 nodes of the unit square */
    const double kx = 1.0 / 8, ky = 1.0 / 6;
    double x = kx * u, y = ky * v;
    double A = 2 * M_PI * 1.5, B = 2 * M_PI * 1.25;
    auto d_sin = [](double w, double t, int n) { double s = std::sin(w * t), c = std::cos(w * t); return std::pow(w, n) * (n % 4 == 0 ? s : n % 4 == 1 ? c : n % 4 == 2 ? -s : -c); };
    auto d_cos = [](double w, double t, int n) { double s = std::sin(w * t), c = std::cos(w * t); return std::pow(w, n) * (n % 4 == 0 ? c : n % 4 == 1 ? -s : n % 4 == 2 ? -c : s); };
    double z = 0.08 * d_sin(A, x, da) * d_cos(B, y, db);
    // The term 0.05 * x * y has no second derivative in x or y, so it drops out once either order
    // exceeds 1.
    if (da <= 1 && db <= 1)
        z += 0.05 * (da ? 1.0 : x) * (db ? 1.0 : y);
    // x is linear in u alone: its first u partial is 1 before scaling, and its v partials and
    // twist are 0.
    double px = da == 0 && db == 0 ? x : da == 1 && db == 0 ? 1.0 : 0.0;
    double py = da == 0 && db == 0 ? y : db == 1 && da == 0 ? 1.0 : 0.0;
    return fx_mul(vec3{px, py, z}, size * std::pow(kx, da) * std::pow(ky, db));
}

/* The grid kinds: a type-5 record of the sampled surface in a fresh design. */
static void fx_make_grid(fx_surf *f, int kind, double size, int lines)
{
    (void)kind;
    const int rows = 7, cols = 9;
    // The design is started afresh on each call, so rely only on the record of the latest grid
    // surface.
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    // The callback gets row i and column j, while the surface function takes u along the columns;
    // hence j is passed before i.
    uint32_t off = grid_record_store(grid_record_hdr(rows, cols, (uint16_t)lines), [&](int i, int j) {
        return grid_node{fx_grid_fn(kind, size, j, i, 0, 0), fx_grid_fn(kind, size, j, i, 1, 0),
                         fx_grid_fn(kind, size, j, i, 0, 1), fx_grid_fn(kind, size, j, i, 1, 1), 1.0, 1.0};
    });
    ASSERT_EQ(grid_surf_header(&f->grid, off), 1);
    // A grid kind has no net here; ns only carries the parameter range, 0..8 by 0..6, so that the
    // sampling and fx_refine can read bounds the same way for both families.
    nurbs_surf_init(&f->ns);
    f->ns.u_range[0] = f->ns.v_range[0] = 0.0;
    f->ns.u_range[1] = cols - 1;
    f->ns.v_range[1] = rows - 1;
    std::memset(&f->obj, 0, sizeof f->obj);
    ASSERT_EQ(surf_init_from_record(&f->obj, SURF_GRID, &f->grid), 0);
    ASSERT_EQ(surf_open(&f->obj), 0);
}

void fx_make(fx_surf *f, int kind, double size, int lines)
{
    if (fx_is_grid(kind)) {
        f->kind = kind;
        f->size = size;
        fx_make_grid(f, kind, size, lines);
        const nurbs_surf *s = &f->ns;
        // 240 steps make 30 per grid span in u and 40 in v, with both edges sampled.
        int per = 240;
        f->nu = f->nv = per + 1;
        f->pts.resize((size_t)f->nu * f->nv);
        f->uvs.resize(f->pts.size());
        for (int j = 0; j < f->nv; j++)
            for (int i = 0; i < f->nu; i++) {
                vec2 uv{s->u_range[1] * i / per, s->v_range[1] * j / per};
                vec3 d[6];
                fx_eval(f, uv, d);
                f->pts[(size_t)j * f->nu + i] = d[0];
                f->uvs[(size_t)j * f->nu + i] = uv;
            }
        return;
    }
    f->kind = kind;
    f->size = size;
    nurbs_surf *s = &f->ns;
    double      R = size;
    switch (kind) {
    case FX_SPHERE:
        fx_alloc(s, 9, 5, 3, 3);
        std::memcpy(s->knots_u, CK, sizeof CK);
        std::memcpy(s->knots_v, SK, sizeof SK);
        // A surface of revolution: the profile radius scales the circle and the weights multiply.
        // For i = 1, j = 1 the point is (R, R, -R) with weight 0.5.
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 9; i++)
                s->net[j * 9 + i] = {CX[i] * SR[j] * R, CY[i] * SR[j] * R, SZ[j] * R, CW[i] * SW[j]};
        s->flags = NURBS_RATIONAL;
        break;
    case FX_CYLINDER:
        fx_alloc(s, 9, 2, 3, 2);
        std::memcpy(s->knots_u, CK, sizeof CK);
        for (int k = 0; k < 4; k++)
            s->knots_v[k] = k < 2 ? 0.0 : 1.0;
        // Linear in v from z = 0 to 2R, so v = 0.35 lies at height 0.7R.
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 9; i++)
                s->net[j * 9 + i] = {CX[i] * R, CY[i] * R, 2.0 * R * j, CW[i]};
        s->flags = NURBS_RATIONAL;
        break;
    case FX_TORUS: {
        fx_alloc(s, 9, 9, 3, 3);
        std::memcpy(s->knots_u, CK, sizeof CK);
        std::memcpy(s->knots_v, CK, sizeof CK);
        double r = 0.3 * R;
        for (int j = 0; j < 9; j++)
            for (int i = 0; i < 9; i++) {
                // Distance of the tube's control point from the axis, from 1.3R at the outside to
                // 0.7R at the inside. Both directions close on themselves.
                double rho = R + r * CX[j];
                s->net[j * 9 + i] = {CX[i] * rho, CY[i] * rho, r * CY[j], CW[i] * CW[j]};
            }
        s->flags = NURBS_RATIONAL;
        break;
    }
    case FX_WAVY: {
        const int n = 23;
        fx_alloc(s, n, n, 4, 4);
        for (int k = 0; k < n + 4; k++) {
            // Four equal knots at each end and 20 equal spans between: k = 3 gives 0, k = 4 gives
            // 0.05, k = 23 gives 1.
            double t = std::clamp(k - 3, 0, 20) / 20.0;
            s->knots_u[k] = s->knots_v[k] = t;
        }
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                // The control points are evenly spaced but the end knots are clamped, so x is not
                // equal to u near the edges.
                double x = i / (n - 1.0), y = j / (n - 1.0);
                s->net[j * n + i] = {x * R, y * R, fx_wave(x, y) * R, 1.0};
            }
        break;
    }
    case FX_PLANE: {
        /* a linear plane of 4 x 3 uneven spans, its partials differing per patch */
        fx_alloc(s, 5, 4, 2, 2);
        // At order 2 control point i sits at knot i + 1. The first span covers 0.3R in 0.1 of u, a
        // partial of 3R; the second covers 0.2R in 0.3, about 0.67R.
        const double ku[7] = {0, 0, 0.1, 0.4, 0.5, 1, 1}, kv[6] = {0, 0, 0.3, 0.35, 1, 1};
        const double xs[5] = {0, 0.3, 0.5, 0.9, 1.0}, ys[4] = {0, 0.2, 0.6, 1.0};
        std::memcpy(s->knots_u, ku, sizeof ku);
        std::memcpy(s->knots_v, kv, sizeof kv);
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 5; i++)
                s->net[j * 5 + i] = {xs[i] * R, ys[j] * R, 0.0, 1.0};
        break;
    }
    case FX_CREASE: {
        /* a ridge along the double knot, weights uneven both ways */
        fx_alloc(s, 3, 5, 2, 3);
        // A double knot at order 3 leaves the surface continuous but its v partial free to jump.
        // The surface passes through control row 2 there.
        const double ku[5] = {0, 0, 0.5, 1, 1}, kv[8] = {0, 0, 0, FX_CREASE_V, FX_CREASE_V, 1, 1, 1};
        const double xs[3] = {0, 0.5, 1}, wu[3] = {1, 0.7, 1};
        const double ys[5] = {0, 0.06, 0.12, 0.5, 1}, zs[5] = {0, 0.1, 0.2, 0.05, -0.2},
                     wv[5] = {1, 2.5, 1, 0.4, 1};
        std::memcpy(s->knots_u, ku, sizeof ku);
        std::memcpy(s->knots_v, kv, sizeof kv);
        // The tilt 0.1 * xs * (j - 2) is 0 on row 2, so the ridge keeps the height 0.2R while the
        // rows on either side tilt opposite ways.
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 3; i++)
                s->net[j * 3 + i] = {xs[i] * R, (ys[j] + 0.05 * xs[i]) * R, (zs[j] + 0.1 * xs[i] * (j - 2)) * R,
                                     wu[i] * wv[j]};
        s->flags = NURBS_RATIONAL;
        break;
    }
    }
    // The valid domain runs from knot order - 1 to knot n; for the wavy surface these are knots 3
    // and 23, giving 0..1.
    s->u_range[0] = s->knots_u[s->order_u - 1];
    s->u_range[1] = s->knots_u[s->n_u];
    s->v_range[0] = s->knots_v[s->order_v - 1];
    s->v_range[1] = s->knots_v[s->n_v];
    s->u_lines = s->v_lines = (uint16_t)lines;
    std::memset(&f->obj, 0, sizeof f->obj);
    ASSERT_EQ(surf_init_from_record(&f->obj, SURF_MEM, s), 0);
    ASSERT_EQ(surf_open(&f->obj), 0);
    /* dense samples for the oracle: 12 per span of the finer direction */
    int per = kind == FX_WAVY ? 240 : 160;
    f->nu = per + 1;
    f->nv = per + 1;
    f->pts.resize((size_t)f->nu * f->nv);
    f->uvs.resize(f->pts.size());
    for (int j = 0; j < f->nv; j++)
        for (int i = 0; i < f->nu; i++) {
            // Multiplying by i before dividing makes the last sample land on the upper bound.
            vec2 uv{s->u_range[0] + (s->u_range[1] - s->u_range[0]) * i / per,
                    s->v_range[0] + (s->v_range[1] - s->v_range[0]) * j / per};
            vec3 d[6];
            fx_eval(f, uv, d);
            f->pts[(size_t)j * f->nu + i] = d[0];
            f->uvs[(size_t)j * f->nu + i] = uv;
        }
}

void fx_close(fx_surf *f)
{
    // The object is closed before the net it was opened on is freed.
    surf_close(&f->obj);
    nurbs_surf_free(&f->ns);
}

/* A grid kind evaluated by its patches directly, beside the object; the
** twist by a central difference of S_u across v. */
static void fx_eval_grid(const fx_surf *f, const vec2 &uv, vec3 d[6])
{
    auto at = [&](double u, double v, vec3 q[5]) {
        grid_eval_pos p = grid_at(f->grid, u, v);
        grid_surf_point(&q[0], &f->grid, &p);
        grid_surf_du(&q[1], &f->grid, &p);
        grid_surf_dv(&q[2], &f->grid, &p);
        grid_surf_duu(&q[3], &f->grid, &p);
        grid_surf_dvv(&q[4], &f->grid, &p);
    };
    vec3 q[5], a[5], b[5];
    at(uv.x, uv.y, q);
    const double h = 1e-5;
    // The difference is cut off at the v edges and divided by the width really used: at v = 0 it
    // becomes one-sided over 1e-5.
    double v0 = std::max(uv.y - h, 0.0), v1 = std::min(uv.y + h, f->ns.v_range[1]);
    at(uv.x, v0, a);
    at(uv.x, v1, b);
    d[0] = q[0];
    d[1] = q[1];
    d[2] = q[2];
    d[3] = q[3];
    d[4] = fx_mul(fx_sub(b[1], a[1]), 1.0 / (v1 - v0));
    d[5] = q[4];
}

void fx_eval(const fx_surf *f, const vec2 &uv, vec3 d[6])
{
    if (fx_is_grid(f->kind)) {
        fx_eval_grid(f, uv, d);
        return;
    }
    vec3 o[9];
    nurbs_surf_eval_derivs(&f->ns, uv.x, uv.y, 2, o);
    /* (i, j) at i * 3 + j: i times in u, j times in v */
    d[0] = o[0];
    d[1] = o[3];
    d[2] = o[1];
    d[3] = o[6];
    d[4] = o[4];
    d[5] = o[2];
}

// Removes the part of a along w, which must have unit length: a w of length 2 would take away four
// times that part. A null w leaves a as it is.
static vec3 fx_across(const vec3 &a, const vec3 *w)
{
    if (!w)
        return a;
    return fx_sub(a, fx_mul(*w, fx_dot(a, *w)));
}

double fx_dist(const vec3 &p, const vec3 &q, const vec3 *w)
{
    return fx_len(fx_across(fx_sub(p, q), w));
}

/* Bounded Newton on f = |r|^2 / 2 from uv, with a step halved until f falls. */
static double fx_refine(fx_surf *f, const vec3 &p, const vec3 *w, vec2 *uv)
{
    const nurbs_surf *s = &f->ns;
    double lo[2] = {s->u_range[0], s->v_range[0]}, hi[2] = {s->u_range[1], s->v_range[1]};
    auto   val = [&](const vec2 &q) {
        vec3 d[6];
        fx_eval(f, q, d);
        vec3 r = fx_across(fx_sub(d[0], p), w);
        return 0.5 * fx_dot(r, r);
    };
    double cur = val(*uv);
    for (int it = 0; it < 100; it++) {
        vec3 d[6];
        fx_eval(f, *uv, d);
        vec3 r = fx_across(fx_sub(d[0], p), w);
        vec3 a[6];
        // w is constant, so the partials of the projected offset are the projected partials.
        for (int k = 1; k < 6; k++)
            a[k] = fx_across(d[k], w);
        double g[2] = {fx_dot(a[1], r), fx_dot(a[2], r)};
        // The second partials times r are the curvature terms that make this full Newton rather
        // than Gauss-Newton; they matter when p is far from the surface.
        double H[2][2] = {{fx_dot(a[1], a[1]) + fx_dot(a[3], r), fx_dot(a[1], a[2]) + fx_dot(a[4], r)},
                          {0, fx_dot(a[2], a[2]) + fx_dot(a[5], r)}};
        H[1][0] = H[0][1];
        double x[2] = {uv->x, uv->y};
        /* coordinates held at a bound the gradient pushes against */
        int free_[2];
        // A coordinate is held only while descent would leave the range: at the lower bound with a
        // positive gradient the step would go below it. It is released once the gradient turns.
        for (int k = 0; k < 2; k++)
            free_[k] = !((x[k] <= lo[k] && g[k] > 0) || (x[k] >= hi[k] && g[k] < 0));
        double step[2] = {0, 0};
        double det = H[0][0] * H[1][1] - H[0][1] * H[0][1];
        // A joint step needs a positive definite matrix, otherwise it could head for a saddle or
        // maximum. The determinant is compared relative to the diagonal product so that size does
        // not matter.
        if (free_[0] && free_[1] && H[0][0] > 0 && det > 1e-30 * (std::fabs(H[0][0] * H[1][1]) + 1e-300)) {
            step[0] = -(H[1][1] * g[0] - H[0][1] * g[1]) / det;
            step[1] = -(H[0][0] * g[1] - H[0][1] * g[0]) / det;
        } else {
            // With a coordinate held, or an unsuitable matrix, each free one is solved alone. The
            // 1e-300 keeps the division defined where a partial vanishes, as at a sphere's pole.
            for (int k = 0; k < 2; k++)
                if (free_[k])
                    step[k] = H[k][k] > 0 ? -g[k] / H[k][k] : -g[k] / (fx_dot(a[1 + k], a[1 + k]) + 1e-300);
        }
        /* a Newton step uphill: the plain gradient direction instead */
        if (step[0] * g[0] + step[1] * g[1] > 0)
            for (int k = 0; k < 2; k++)
                step[k] = free_[k] ? -g[k] / (fx_dot(a[1 + k], a[1 + k]) + 1e-300) : 0.0;
        double t = 1.0, best = cur;
        vec2   nb = *uv;
        for (int h = 0; h < 40; h++, t *= 0.5) {
            // Trials are clamped into the range, so the foot can slide along an edge but cannot
            // cross a seam.
            vec2 q{std::clamp(x[0] + t * step[0], lo[0], hi[0]), std::clamp(x[1] + t * step[1], lo[1], hi[1])};
            double v = val(q);
            if (v < best) {
                best = v;
                nb = q;
                break;
            }
        }
        // No halving lowered the value, so this is as far as rounding allows; the negated test
        // also stops on a NaN.
        if (!(best < cur))
            break;
        double moved = std::fabs(nb.x - uv->x) + std::fabs(nb.y - uv->y);
        *uv = nb;
        cur = best;
        if (moved < 1e-15)
            break;
    }
    // The search minimises half the squared distance, so this turns it back into a distance.
    return std::sqrt(2.0 * cur);
}

double fx_oracle(fx_surf *f, const vec3 &p, const vec3 *w, vec2 *uv, vec3 *foot)
{
    /* the local minima of the dense samples, nearest first */
    std::vector<std::pair<double, int>> cand;
    int nu = f->nu, nv = f->nv;
    std::vector<double> dist(f->pts.size());
    for (size_t k = 0; k < dist.size(); k++)
        dist[k] = fx_dist(p, f->pts[k], w);
    for (int j = 0; j < nv; j++)
        for (int i = 0; i < nu; i++) {
            double d = dist[(size_t)j * nu + i];
            // Only a strictly nearer neighbour rules a sample out. Equal ones all stay, and the
            // nearest sample of all always qualifies, so the list is not empty.
            bool   min = true;
            for (int dj = -1; dj <= 1 && min; dj++)
                for (int di = -1; di <= 1; di++) {
                    int a = i + di, b = j + dj;
                    if ((di || dj) && a >= 0 && b >= 0 && a < nu && b < nv &&
                        dist[(size_t)b * nu + a] < d) {
                        min = false;
                        break;
                    }
                }
            if (min)
                cand.push_back({d, j * nu + i});
        }
    std::sort(cand.begin(), cand.end());
    // Caps the work where many samples tie, as for a point at the centre of the sphere.
    if (cand.size() > 12)
        cand.resize(12);
    double best = 1e300;
    // Starts on both sides of a seam are refined separately, which makes up for the refinement not
    // crossing it. On equal distances the earlier candidate stays.
    for (auto &c : cand) {
        vec2   q = f->uvs[(size_t)c.second];
        double d = fx_refine(f, p, w, &q);
        if (d < best) {
            best = d;
            *uv = q;
        }
    }
    vec3 d[6];
    fx_eval(f, *uv, d);
    *foot = d[0];
    // With w given this is the distance across w, which can be less than the length from p to the
    // foot.
    return best;
}
