/*
** env.cpp -- the design database opened once with small stores, stored
** curves made from plain data, and the recording stand-ins.
*/
#include "env.h"
#include "store_env.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>
#include <cmath>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/lvl_filter.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"
#include "curves/nurbs_gen.h"

// Shared by all tests of the program; fresh_design empties it, so a test finds only its own
// messages.
std::vector<std::string> call_log;

/* Stores of 8192 KB of entity bytes and 1024 KB of display records. */
static ::testing::Environment *const design_env = ::testing::AddGlobalTestEnvironment(new StoreEnv(8192, 1024));

// The stores stay open for the whole run, so whatever a test leaves behind has to be undone here:
// entities, index, visible and selected sets, level filter and messages. SetUp calls it before
// each test, and tests that loop over cases call it again between them.
void fresh_design()
{
    db_header_new();
    // Puts the end of the data right behind the design header, which drops the entities stored
    // before.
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

// Writes one entity: the payload goes behind the ENT_HDR bytes of its header, and the end of the
// data is then set just past it. The bytes are stored as given, so data must already have the
// layout of the record.
static uint32_t store_raw(uint8_t type, const void *data, uint32_t len)
{
    uint32_t off = ent_new(type, 7, 3, 0, 0);
    ent_put(off + ENT_HDR, data, len);
    db_set_end(off + ENT_HDR + len);
    return off;
}

uint32_t store_line(const vec3 &a, const vec3 &b)
{
    double d[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    return store_raw(ENT_LINE, d, sizeof d);
}

uint32_t store_plist(const std::vector<vec3> &pts)
{
    // A 16-bit count, then 24 bytes a point: three points take 74 bytes and an empty list 2. The
    // points are copied raw, so vec3 has to be three packed doubles, and the count has to fit in
    // 16 bits.
    std::vector<uint8_t> d(2 + 24 * pts.size());
    uint16_t n = (uint16_t)pts.size();
    std::memcpy(d.data(), &n, 2);
    if (!pts.empty())
        std::memcpy(d.data() + 2, pts.data(), 24 * pts.size());
    return store_raw(ENT_POINT_LIST, d.data(), (uint32_t)d.size());
}

uint32_t store_arc(const vec3 &c, const vec3 &n, const vec3 &s, double sweep, double r)
{
    arc_rec a{c, n, s, sweep, r};
    return store_raw(ENT_ARC, &a, sizeof a);
}

uint32_t store_spline(const std::vector<spl_node_rec> &nodes)
{
    spl_header h;
    spl_header_init(&h, (uint32_t)nodes.size(), 0);
    // Stays 0 if the store fails without setting it.
    uint32_t off = 0;
    int32_t handle = -1;
    EXPECT_EQ(spl_store(&h, nodes.data(), 0, &off, &handle), 0);
    return off;
}

uint32_t store_nurbs(const nurbs_curve *c, uint16_t extra_flags)
{
    nurbs_curve k = *c;
    k.flags = (uint16_t)(k.flags | extra_flags);
    uint32_t off = 0;
    int32_t handle = -1;
    /* the writer stores only weights a design file keeps (positive): others,
    ** as a damaged file might hold, are put into the stored record by hand */
    std::vector<double> w(k.n);
    for (uint32_t i = 0; i < k.n; i++) {
        w[i] = k.cps[i].w;
        // The writer sees 1 for a zero weight and the absolute value for a negative one: weights
        // 1, 0, -2 are stored as 1, 1, 2 and then overwritten in the record with the real ones.
        k.cps[i].w = w[i] == 0 ? 1 : std::fabs(w[i]);
    }
    EXPECT_EQ(nurbs_curve_store(&k, 0, &off, &handle), 0);
    // Puts the real weights back, so the points end as they were found whether or not k shares
    // them with *c.
    for (uint32_t i = 0; i < k.n; i++)
        k.cps[i].w = w[i];
    // With no record made, off is still 0 and the write would land near the start of the data. The
    // weights come last, after the 36-byte head, order + n knots and n points: for order 3 and
    // five points, 36 + 64 + 120 = 220 bytes into the payload.
    if (off)
        ent_put(off + ENT_HDR + 36 + 8 * (k.order + k.n) + 24 * k.n, w.data(), 8 * k.n);
    return off;
}

nurbs_curve wavy_curve(int rational, double s)
{
    // The fixed seed gives the same curve on every call. Weights are drawn from the same
    // generator, so the rational curve differs from the plain one in its points too, from the
    // second on.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> jit(-1, 1), wt(0.5, 2.0);
    const int spans = 40;
    std::vector<double> k(4, 0.0);
    for (int i = 1; i < spans; i++)
        k.push_back(i);
    k.insert(k.end(), 4, (double)spans);
    std::vector<nurbs_cp> p;
    // 43 points and order 4 match the 47 knots: 4 + 39 + 4. The jitter moves x by at most 0.3 s,
    // so neighbours stay at least 0.4 s apart and x keeps rising.
    for (int i = 0; i < spans + 3; i++)
        p.push_back({s * (i + 0.3 * jit(rng)), s * (2 * std::sin(0.3 * i) + 0.2 * jit(rng)),
                     s * 2 * std::cos(0.21 * i), rational ? wt(rng) : 1.0});
    return make_curve(4, k, p, rational);
}

nurbs_curve corner_curve(double s)
{
    // Both spans meet at (2s,0,0), arriving along (2s,-2s,0) and leaving along (2s,2s,0), a right
    // angle.
    return make_curve(3, {0, 0, 0, 1, 1, 2, 2, 2},
                      {{0, 0, 0, 1}, {s, s, 0, 1}, {2 * s, 0, 0, 1}, {3 * s, s, 0, 1},
                       {4 * s, 0, 0, 1}},
                      0);
}

void open_piecewise(curve_obj *in, curve_obj *pw, nurbs_curve *q)
{
    *in = curve_obj{};
    *pw = curve_obj{};
    // in has to be open before pw is built on it. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    ASSERT_EQ(curve_init_from_data(in, CURVE_MEM_NURBS, &q), 0);
    ASSERT_EQ(curve_open(in), 0);
    ASSERT_EQ(curve_init_from_data(pw, CURVE_PIECEWISE, &in), 0);
    ASSERT_EQ(curve_open(pw), 0);
}

void open_at(curve_obj *obj, uint32_t offset)
{
    *obj = curve_obj{};
    ASSERT_EQ(curve_load_at(obj, offset), 0);
    ASSERT_EQ(curve_open(obj), 0);
}

/* ---- messages: recorded, never shown ---- */

#include "../msg_log.h"

const char *msg_get(int n)
{
    static char text[5][32];
    static int slot;
    // Five buffers in turn keep the last five results valid; a sixth call overwrites the oldest.
    // Message 12 gives "#12 %s", a format that still takes one string, so a log shows the number
    // instead of a text.
    slot = (slot + 1) % 5;
    std::snprintf(text[slot], sizeof text[slot], "#%d %%s", n);
    return text[slot];
}

double densest_max(const std::function<double(double)> &f, double a, double b, int samples, int iters)
{
    double best = 0, bt = a;
    for (int i = 1; i < samples; i++) {
        double t = a + (b - a) * i / samples;
        double d = f(t);
        if (d > best)
            best = d, bt = t;
    }
    // The peak is looked for one step to either side of the best sample. The min and max also
    // serve a > b.
    double step = std::fabs(b - a) / samples;
    double lo = std::max(std::min(a, b), bt - step), hi = std::min(std::max(a, b), bt + step);
    const double g = 0.6180339887498949;
    // Each round keeps 0.618 of the interval, so 30 rounds shrink it to about 5e-7 of its width.
    // It assumes a single peak in there; the final max keeps the best sample if the search ends
    // lower.
    for (int it = 0; it < iters; it++) {
        double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        if (f(x1) > f(x2))
            hi = x2;
        else
            lo = x1;
    }
    return std::max(best, f(0.5 * (lo + hi)));
}

/* The oracle: the best of dense samples, then golden-section search on the
** distance around it. */
double oracle_dist(curve_obj *o, const vec3 &P, double *t_best)
{
    double r[2];
    curve_param_range(o, r);
    const int N = 4000;
    double best = 1e300, bt = r[0];
    auto dist = [&](double t) { return vdist(ev(o, CURVE_Q_POINT, t), P); };
    // Both ends are sampled, 4001 points in all, so one call costs some 4200 evaluations.
    for (int i = 0; i <= N; i++) {
        double t = r[0] + (r[1] - r[0]) * i / N;
        double d = dist(t);
        if (d < best)
            best = d, bt = t;
    }
    double lo = std::max(r[0], bt - (r[1] - r[0]) / N), hi = std::min(r[1], bt + (r[1] - r[0]) / N);
    const double g = 0.6180339887498949;
    for (int it = 0; it < 100; it++) {
        double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        if (dist(x1) < dist(x2))
            hi = x2;
        else
            lo = x1;
    }
    double tm = 0.5 * (lo + hi);
    // The midpoint replaces the sample only if it is nearer. For P at the start of the curve the
    // sample at r[0] is already exact.
    if (dist(tm) < best)
        best = dist(tm), bt = tm;
    *t_best = bt;
    return best;
}
