/*
** env.cpp -- the design database opened once, the surfaces of the tests
** and the recording stand-ins.
*/
#include "env.h"
#include "store_env.h"

#include <cstdio>
#include <cstring>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "framework/lvl_filter.h"
#include "framework/mem.h"
#include "surfaces/nurbs_ent.h"

// Builds the shared fixtures: each surface maker lays out control points and hands them to
// make_net, and the result is stored and loaded with store_surf and open_at, or opened directly
// with open_mem. Tests then evaluate through ev, optionally after count_evals has hooked the
// object's evaluator. The log, the hooked counter and the message buffers are globals, and
// fresh_design clears only the log among them.
std::vector<std::string> call_log;

int log_count(const std::string &entry)
{
    int n = 0;
    for (const std::string &s : call_log)
        n += s == entry;
    return n;
}

/* Stores of 8192 KB of entity bytes and 512 KB of display records. */
static ::testing::Environment *const design_env = ::testing::AddGlobalTestEnvironment(new StoreEnv(8192, 512));

void fresh_design()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
    level_filter_off();
    call_log.clear();
}

// EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value; a
// failed store is reported and the test runs on.
uint32_t store_surf(const nurbs_surf *s)
{
    uint32_t off = 0;
    EXPECT_EQ(nurbs_surf_store(s, 0, &off, nullptr), 0);
    return off;
}

static nurbs_surf make_net(int ku, int kv, const std::vector<double> &U, const std::vector<double> &V,
                           const std::vector<nurbs_cp> &net, int rational)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    // A knot vector holds points plus order entries, so the 12 circle knots at order 3 give 9
    // points. The net must hold nu * nv points, u running fastest.
    uint32_t nu = (uint32_t)(U.size() - (size_t)ku), nv = (uint32_t)(V.size() - (size_t)kv);
    nurbs_surf_alloc(&s, nu, nv, (uint32_t)ku, (uint32_t)kv);
    s.order_u = (uint32_t)ku;
    s.order_v = (uint32_t)kv;
    s.n_u = nu;
    s.n_v = nv;
    std::memcpy(s.knots_u, U.data(), U.size() * sizeof(double));
    std::memcpy(s.knots_v, V.data(), V.size() * sizeof(double));
    std::memcpy(s.net, net.data(), net.size() * sizeof(nurbs_cp));
    // The range runs between the end knots of the full spans: for the circle, U[2] = 0 to U[9] =
    // 4.
    s.u_range[0] = U[(size_t)ku - 1];
    s.u_range[1] = U[nu];
    s.v_range[0] = V[(size_t)kv - 1];
    s.v_range[1] = V[nv];
    s.flags = rational ? NURBS_RATIONAL : 0;
    s.u_lines = s.v_lines = 5;
    return s;
}

/* The full circle of radius 1 in quarters: 9 points (x, y, w). */
static const double W2 = 0.70710678118654752440;
static const double CIRCLE[9][3] = {{1, 0, 1},  {1, 1, W2},   {0, 1, 1},  {-1, 1, W2}, {-1, 0, 1},
                                    {-1, -1, W2}, {0, -1, 1}, {1, -1, W2}, {1, 0, 1}};
static const std::vector<double> CIRCLE_KNOTS = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};

nurbs_surf make_sphere(double R, const vec3 &c)
{
    /* the meridian: a half circle from the south pole to the north in (rho, z) */
    const double mer[5][3] = {{0, -1, 1}, {1, -1, W2}, {1, 0, 1}, {1, 1, W2}, {0, 1, 1}};
    std::vector<nurbs_cp> net;
    // Weights multiply while coordinates stay undivided by them: where two corner points meet, the
    // weight is W2 * W2 = 0.5. The pole rows have rho 0, so all nine points of each coincide.
    for (const auto &m : mer)
        for (const auto &k : CIRCLE)
            net.push_back({c.x + R * m[0] * k[0], c.y + R * m[0] * k[1], c.z + R * m[1], m[2] * k[2]});
    return make_net(3, 3, CIRCLE_KNOTS, {0, 0, 0, 1, 1, 2, 2, 2}, net, 1);
}

nurbs_surf make_cylinder(double R, double h)
{
    std::vector<nurbs_cp> net;
    for (int j = 0; j < 2; j++)
        for (const auto &k : CIRCLE)
            net.push_back({R * k[0], R * k[1], j * h, k[2]});
    return make_net(3, 2, CIRCLE_KNOTS, {0, 0, 1, 1}, net, 1);
}

nurbs_surf make_torus(double R, double r)
{
    std::vector<nurbs_cp> net;
    for (const auto &t : CIRCLE)          /* v: around the tube */
        for (const auto &k : CIRCLE) {    /* u: around the axis */
            // With R = 3 and r = 1, rho runs from 4 on the outside to 2 on the inside.
            double rho = R + r * t[0];
            net.push_back({rho * k[0], rho * k[1], r * t[1], t[2] * k[2]});
        }
    return make_net(3, 3, CIRCLE_KNOTS, CIRCLE_KNOTS, net, 1);
}

nurbs_surf make_bilinear_patch(const vec3 &a, const vec3 &b, const vec3 &c, const vec3 &d)
{
    return make_net(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1},
                    {{a.x, a.y, a.z, 1}, {b.x, b.y, b.z, 1}, {c.x, c.y, c.z, 1}, {d.x, d.y, d.z, 1}}, 0);
}

nurbs_surf make_plane(const vec3 &a, const vec3 &X, const vec3 &Y)
{
    const vec3 b{a.x + X.x, a.y + X.y, a.z + X.z}, c{a.x + Y.x, a.y + Y.y, a.z + Y.z};
    return make_bilinear_patch(a, b, c, {b.x + Y.x, b.y + Y.y, b.z + Y.z});
}

void open_at(surf_obj *obj, uint32_t offset)
{
    // Callers pass uninitialised objects, so clear before loading. A failed ASSERT leaves only
    // this helper, not the calling test.
    surf_clear(obj);
    ASSERT_EQ(surf_load_at(obj, offset), 0);
    ASSERT_EQ(surf_open(obj), 0);
}

void open_mem(surf_obj *obj, nurbs_surf *s)
{
    ASSERT_EQ(surf_init_from_record(obj, SURF_MEM, s), 0);
    ASSERT_EQ(surf_open(obj), 0);
}

vec3 ev(surf_obj *o, int flags, double u, double v, int *rc)
{
    vec2 uv{u, v};
    // Zeroed so that a failure which writes nothing yields zeros; only rc tells it from a real
    // origin.
    vec3 out{0, 0, 0};
    int r = surf_eval(o, flags, &uv, &out);
    if (rc)
        *rc = r;
    return out;
}

static eval_counter *counted;

static int counting_eval(surf_obj *obj, int flags, const vec2 *uv, vec3 *out)
{
    counted->calls++;
    return counted->inner(obj, flags, uv, out);
}

// Only one counter is active, so finish counting one object before hooking the next. Hooking an
// already hooked object would save counting_eval as its own inner function and recurse endlessly.
void count_evals(eval_counter *c, surf_obj *obj)
{
    c->obj = obj;
    c->inner = obj->eval;
    c->calls = 0;
    counted = c;
    obj->eval = counting_eval;
}

/* ---- messages: recorded, never shown ---- */

#include "curves/msg_log.h"

const char *msg_get(int n)
{
    static char text[5][32];
    static int slot;
    // Five rotating buffers keep a returned text intact until the fifth call after it.
    slot = (slot + 1) % 5;
    std::snprintf(text[slot], sizeof text[slot], "#%d", n);
    return text[slot];
}
