/*
 * Fills the one shared entity store with test surfaces of known geometry and reads them back. Grid
 * nodes come from a callback through grid_store; grid_sample supplies such a callback from an
 * analytic function that gives the point or a partial by derivative order. The NURBS builders hand
 * control points to nurbs_store in the same manner. A test calls grid_fresh first, then stores;
 * the offsets it gets hold only until the next grid_fresh.
 */
#include "grid_fix.h"

#include <algorithm>
#include <cstring>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "grid_record.h"
#include "curves/n_util.h"
#include "store_env.h"
#include "surfaces/nurbs_ent.h"

// Registered during static initialisation, so before the tests run; googletest takes ownership of
// the pointer.
static ::testing::Environment *const grid_env = ::testing::AddGlobalTestEnvironment(new StoreEnv(8192, 1024));

void grid_fresh(uint32_t pad)
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    /* an empty point list (10 bytes) shifts by 2 */
    while ((db_end() & 7) != (pad & 7)) {
        uint32_t off = ent_new(ENT_POINT_LIST, 1, 0, 0, 0);
        uint16_t n = 0;
        ent_put(off + ENT_HDR, &n, 2);
        // Ends the store right behind the filler, so each pass moves the end by 2 modulo 8: at
        // most three passes, and pad must have the parity of the starting end.
        db_set_end(off + sizeof(ent_plist_rec));
    }
}

uint32_t grid_store(int rows, int cols, const node_fn &f, uint16_t fit, int16_t surf_flags)
{
    grid_hdr h = grid_record_hdr(rows, cols, 5);
    h.fit_flags = fit;
    h.surf_flags = surf_flags;
    return grid_record_store(h, f);
}

grid_hdr grid_header(uint32_t offset)
{
    grid_hdr h{};
    // EXPECT, as ASSERT cannot be used in a function returning a value; after a failure the caller
    // still gets h.
    EXPECT_EQ(grid_surf_header(&h, offset), 1);
    return h;
}

// s and t are not clamped: patch 0 at s = 1 and patch 1 at s = 0 share u = 1 but evaluate
// different patches, and values outside 0..1 extrapolate.
grid_eval_pos grid_on_patch(const grid_hdr &h, int iu, int iv, double s, double t)
{
    grid_eval_pos p{};
    p.iu = iu;
    p.iv = iv;
    p.s = s;
    p.t = t;
    p.u = iu + s;
    p.v = iv + t;
    grid_surf_patch_get(&p, &h);
    return p;
}

grid_q grid_eval_all(const grid_hdr &h, const grid_eval_pos &p)
{
    grid_q r;
    grid_surf_point(&r.q[0], &h, &p);
    grid_surf_du(&r.q[1], &h, &p);
    grid_surf_dv(&r.q[2], &h, &p);
    grid_surf_duu(&r.q[3], &h, &p);
    grid_surf_dvv(&r.q[4], &h, &p);
    return r;
}

analytic plane_fix(double size)
{
    /* a tilted plane, parametrised linearly */
    return {[size](double a, double b, int da, int db) -> vec3 {
                // Must come first: the twist (1, 1) would otherwise take the da branch and return
                // a tangent.
                if (da + db > 1)
                    return {0, 0, 0};
                if (da)
                    return {size, 0, 0.3 * size};
                if (db)
                    return {0.2 * size, size, -0.5 * size};
                return {size * (a + 0.2 * b + 1), size * (b - 2), size * (0.3 * a - 0.5 * b)};
            },
            0, 3, 0, 2};
}

/* d-th derivative of cos (sin when sine) at x */
static double trig(double x, int d, bool sine)
{
    // sin is the third derivative of cos, so sine starts three steps on: d = 1 gives 4 % 4 = 0,
    // cos.
    d += sine ? 3 : 0;
    switch (d % 4) {
    case 0: return std::cos(x);
    case 1: return -std::sin(x);
    case 2: return -std::cos(x);
    default: return std::sin(x);
    }
}

analytic cylinder_fix(double r)
{
    /* a angle, b height */
    return {[r](double a, double b, int da, int db) -> vec3 {
                if (db > 1 || (db == 1 && da > 0))
                    return {0, 0, 0};
                if (db == 1)
                    return {0, 0, r};
                return {r * trig(a, da, false), r * trig(a, da, true), da ? 0 : r * b};
            },
            0, 2, 0, 1.5};
}

analytic sphere_fix(double r)
{
    /* a longitude, b latitude */
    return {[r](double a, double b, int da, int db) -> vec3 {
                // Longitude and latitude separate into factors, so each is differentiated alone; z
                // has no longitude, hence 0 for any da.
                return {r * trig(b, db, false) * trig(a, da, false), r * trig(b, db, false) * trig(a, da, true),
                        da ? 0 : r * trig(b, db, true)};
            },
            0, 2.5, -1.2, 1.2};
}

uint32_t grid_sample(const analytic &s, int rows, int cols)
{
    // Rows run along b and columns along a, at least two of each or the step divides by zero.
    // Tangents stay per unit of a and b because su and sv carry the steps: a over 0..2 in 5
    // columns gives su = 0.5.
    double ha = (s.a1 - s.a0) / (cols - 1), hb = (s.b1 - s.b0) / (rows - 1);
    return grid_store(rows, cols, [&](int i, int j) {
        double a = s.a0 + j * ha, b = s.b0 + i * hb;
        grid_node n{};
        n.P = s.f(a, b, 0, 0);
        n.Pu = s.f(a, b, 1, 0);
        n.Pv = s.f(a, b, 0, 1);
        n.Puv = s.f(a, b, 1, 1);
        n.su = ha;
        n.sv = hb;
        return n;
    });
}

/* Rotation about x by a, then about z by b, as rows. */
rot::rot(double a, double b)
{
    double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    double r[9] = {cb, -sb * ca, sb * sa, sb, cb * ca, -cb * sa, 0, sa, ca};
    std::copy(r, r + 9, m);
}

vec3 rot::operator()(const vec3 &v) const
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

analytic turned(analytic a, rot r)
{
    // Copied out before a.f is replaced. A rotation is linear and constant, so turning a partial
    // gives the partial of the turned surface.
    auto f = a.f;
    a.f = [f, r](double u, double v, int du, int dv) { return r(f(u, v, du, dv)); };
    return a;
}

/* ---- exact NURBS ---- */

uint32_t nurbs_store(int ou, int ov, std::vector<double> ku, std::vector<double> kv, int nu, int nv,
                     const std::function<cp(int i, int j)> &at, const rot &r)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, nu, nv, ou, ov);
    s.order_u = ou, s.order_v = ov, s.n_u = nu, s.n_v = nv;
    s.u_lines = s.v_lines = 5;
    for (int i = 0; i < ou + nu; i++)
        s.knots_u[i] = ku[i];
    for (int j = 0; j < ov + nv; j++)
        s.knots_v[j] = kv[j];
    s.u_range[0] = ku.front(), s.u_range[1] = ku.back();
    s.v_range[0] = kv.front(), s.v_range[1] = kv.back();
    for (int j = 0; j < nv; j++)
        for (int i = 0; i < nu; i++) {
            // Coordinates are plain, not multiplied by the weight, which rotation leaves alone; u
            // runs fastest in the net.
            cp c = at(i, j);
            vec3 p = r({c.x, c.y, c.z});
            s.net[j * nu + i] = {p.x, p.y, p.z, c.w};
        }
    uint32_t off = 0;
    EXPECT_EQ(nurbs_surf_store(&s, 0, &off, nullptr), 0);
    return off;
}

// Cosine of 45 degrees, the corner weight of a quarter circle; defined above CW, which is
// initialised from it.
static const double H = std::sqrt(0.5);
/* the full circle as nine rational quadratic points on the unit square */
static const double CX[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, CY[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
static const double CW[9] = {1, H, 1, H, 1, H, 1, H, 1};
// Twelve knots, nine points plus order 3; the double knots join the quarters. Halfway through the
// first, x = (1 + 2H) / (2 + 2H) = 0.707.
static const std::vector<double> CK = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};

uint32_t nurbs_plane(double size, const rot &r)
{
    return nurbs_store(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2,
                       [&](int i, int j) { return cp{size * (2 * i - 1), size * (2 * j - 1), 0, 1}; }, r);
}

/* radius size about z, height 2 size */
uint32_t nurbs_cylinder(double size, const rot &r)
{
    return nurbs_store(3, 2, CK, {0, 0, 1, 1}, 9, 2, [&](int i, int j) {
        return cp{size * CX[i], size * CY[i], 2 * size * j, CW[i]};
    }, r);
}

uint32_t nurbs_sphere(double size, const rot &r)
{
    // Half-circle profile from pole to pole, its weights multiplied by the circle's. PX = 0
    // collapses the first and last rows to points, so Su vanishes there.
    const double PX[5] = {0, 1, 1, 1, 0}, PZ[5] = {-1, -1, 0, 1, 1}, PW[5] = {1, H, 1, H, 1};
    return nurbs_store(3, 3, CK, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, 9, 5, [&](int i, int j) {
        return cp{size * PX[j] * CX[i], size * PX[j] * CY[i], size * PZ[j], CW[i] * PW[j]};
    }, r);
}

uint32_t nurbs_cone(double size, const rot &r)
{
    // Row j = 0 collapses to the apex but keeps the circle's weights, so v scales the circle
    // evenly: v = 0.5 has radius size / 2 at height size.
    return nurbs_store(3, 2, CK, {0, 0, 1, 1}, 9, 2, [&](int i, int j) {
        return cp{size * j * CX[i], size * j * CY[i], 2 * size * j, CW[i]};
    }, r);
}
