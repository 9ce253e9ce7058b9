/* Test doubles; see doubles.h. */
#include "doubles.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

#include "curves/cci.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "display/view.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "store_env.h"
#include "toolpath/mfile.h"

// Supplies the functions that the nesting code calls, answering them from three globals. A chain
// number is an index into shapes, which the chain table and the curve opening read at the time of
// the call, so a test fills it first. Prompt messages are appended to prompts, and fake_tick is
// handed out as the time. The containment and area functions work on the plain shape data without
// a curve, which lets tests use them as an independent check.
std::vector<shape> shapes;
std::vector<prompt_rec> prompts;
uint32_t fake_tick;

/* An open design store: the vector command writes entities. */
static ::testing::Environment *const nest_env =
    ::testing::AddGlobalTestEnvironment(new StoreEnv(4096, 1024));

uint32_t plat_tick_ms() { return fake_tick; }

void msg_prompt_args(int n, const msg_arg *args, int count)
{
    // The value -1 marks a message without a floating first argument.
    prompts.push_back({n, count > 0 && args[0].kind == 'f' ? args[0].f : -1.0});
}

view_rec *mfile_tool_plane()
{
    // One static record serves all calls: identity rotation and, being static, zero elsewhere.
    static view_rec v;
    static const double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(v.rot, rot, sizeof rot);
    return &v;
}

shape square(double cx, double cy, double h, int ccw, double z)
{
    shape s{};
    s.kind = 0;
    s.pts = {{cx - h, cy - h, z}, {cx + h, cy - h, z}, {cx + h, cy + h, z}, {cx - h, cy + h, z}};
    // Exchanging corners 1 and 3 reverses the turning sense but keeps the lower left corner as the
    // start.
    if (!ccw)
        std::swap(s.pts[1], s.pts[3]);
    s.ccw = ccw;
    s.closed = 1;
    s.c = {cx, cy, z};
    return s;
}

shape circle(double cx, double cy, double r, int ccw, double z)
{
    shape s{};
    s.kind = 1;
    s.c = {cx, cy, z};
    s.r = r;
    s.ccw = ccw;
    s.closed = 1;
    return s;
}

int shape_contains(const shape &s, const vec3 &p)
{
    if (s.kind == 1)
        return std::hypot(p.x - s.c.x, p.y - s.c.y) < s.r;
    int in = 0;
    size_t n = s.pts.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const vec3 &a = s.pts[i], &b = s.pts[j];
        // Even-odd rule: each side crossed to the right of p flips the result. The unequal
        // comparison counts a shared corner once and passes over horizontal sides, so the division
        // never sees a zero height. z is ignored.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in ^= 1;
    }
    return in;
}

double shape_area(const shape &s)
{
    if (s.kind == 1)
        return std::numbers::pi * s.r * s.r;
    double a = 0;
    size_t n = s.pts.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        a += s.pts[j].x * s.pts[i].y - s.pts[i].x * s.pts[j].y;
    return std::fabs(a) / 2;
}

/* ---- the chain table ---- */

int chain_is_closed(uint32_t i) { return i < shapes.size() && shapes[i].closed; }

chain_tab_rec *chain_rec_at(uint32_t i)
{
    static chain_tab_rec rec;
    if (i >= shapes.size())
        return nullptr;
    // The record is shared, so a second call overwrites what the first returned.
    std::memset(&rec, 0, sizeof rec);
    rec.flags = shapes[i].pointed ? CHAIN_FROM_POINT : 0;
    return &rec;
}

/* ---- chain curves: order 2 polygons, rational quadratic circles ---- */

int curve_open_chain(uint32_t chain, curve_obj *obj, int close)
{
    if (chain >= shapes.size())
        return -1;
    const shape &s = shapes[chain];
    auto *nc = static_cast<nurbs_curve *>(emalloc(sizeof(nurbs_curve)));
    std::memset(nc, 0, sizeof *nc);
    std::vector<nurbs_cp> cps;
    std::vector<double> knots;
    if (s.kind == 0) {
        for (const vec3 &p : s.pts)
            cps.push_back({p.x, p.y, p.z, 1});
        if (s.closed || close)
            cps.push_back(cps[0]);   /* the gap closed by a straight side */
        nc->order = 2;
        // The end knots are doubled as order 2 needs: a closed square has 5 points and the knots
        // 0, 0, 1, 2, 3, 4, 4.
        knots.push_back(0);
        for (size_t i = 0; i < cps.size(); i++)
            knots.push_back(static_cast<double>(i));
        knots.push_back(static_cast<double>(cps.size() - 1));
    } else {
        // Each quarter circle is a rational quadratic arc whose middle point, on the corner of the
        // surrounding square, has the weight cos 45 degrees. Clockwise circles mirror y, so both
        // senses start at (r, 0) from the centre.
        const double w = std::sqrt(0.5);
        const double u[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
                                {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
        for (int i = 0; i < 9; i++) {
            double y = s.ccw ? u[i][1] : -u[i][1];
            cps.push_back({s.c.x + s.r * u[i][0], s.c.y + s.r * y, s.c.z, i % 2 ? w : 1.0});
        }
        nc->order = 3;
        nc->flags = NURBS_RATIONAL;
        knots = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    }
    nc->n = static_cast<uint32_t>(cps.size());
    nurbs_curve_alloc(nc, nc->n, nc->order);
    std::memcpy(nc->cps, cps.data(), cps.size() * sizeof(nurbs_cp));
    std::memcpy(nc->knots, knots.data(), knots.size() * sizeof(double));
    nc->t0 = knots.front();
    nc->t1 = knots.back();
    std::memset(obj, 0, sizeof *obj);
    if (curve_init_from_data(obj, CURVE_MEM_NURBS, &nc) != 0 || curve_open(obj) != 0) {
        nurbs_curve_destroy(nc);
        return -1;
    }
    // Closing the object now releases the curve; until here the failure branch had to destroy it.
    obj->close_cb[0] = curve_free_owned_nurbs;
    return 0;
}

