/*
 * Sets up an empty design store and fills it with entities for contour tests, from single lines,
 * arcs, splines, point lists and NURBS curves to whole random profiles. A test calls fresh_design
 * first, then adds entities through the helpers, which return handles that offset_of turns into
 * store offsets. make_profile builds on the same helpers: it lays out the path, stores its pieces
 * in random order and direction, and returns them in path order as the expected answer. Its
 * randomness comes only from the caller's generator.
 */
#include "env.h"
#include "store_env.h"

#include <algorithm>
#include <cmath>

#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "framework/lvl_filter.h"
#include "kernel/chain.h"
#include "surfaces/nurbs_ent.h"

// The chain tables are set up after the store and released before it, so they live wholly within
// its lifetime.
class DbEnv : public StoreEnv {
public:
    DbEnv() : StoreEnv(8192, 4096) {}
    void SetUp() override
    {
        StoreEnv::SetUp();
        chain_init();
    }
    void TearDown() override
    {
        chain_end();
        StoreEnv::TearDown();
    }
};
static ::testing::Environment *const db_env = ::testing::AddGlobalTestEnvironment(new DbEnv);

void fresh_design()
{
    chain_end();
    db_header_new();
    // The end goes back to just past the header, and the index, the visible and selected sets and
    // the display list are emptied too, so that no handle or offset of the last design lingers in
    // them.
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
    level_filter_off();
}

int32_t add_line(vec3 a, vec3 b) { return ent_new_line(&a, &b); }
int32_t add_arc(const arc_rec &a) { return ent_new_arc(&a); }

arc_rec arc_between(vec3 a, vec3 b, double sweep)
{
    // The centre lies on the chord's perpendicular bisector, to the left of a to b, so the arc
    // runs counterclockwise. From (0,0) to (2,0) with a sweep of pi/2, c is 2, r is 1.414 and d is
    // 1, which puts the centre at (1,1). The ends must differ in x or y, and the sweep must lie
    // between 0 and 2 pi, or the divisions fail. A sweep over pi makes d negative and moves the
    // centre to the right.
    double dx = b.x - a.x, dy = b.y - a.y, c = std::hypot(dx, dy);
    double r = c / (2 * std::sin(sweep / 2)), d = r * std::cos(sweep / 2);
    vec3 m{(a.x + b.x) / 2 - dy / c * d, (a.y + b.y) / 2 + dx / c * d, a.z};
    arc_rec arc{};
    arc.c = m;
    arc.n = vec3{0, 0, 1};
    arc.s = vec3{(a.x - m.x) / r, (a.y - m.y) / r, 0};
    arc.sweep = sweep;
    arc.r = r;
    return arc;
}

int32_t add_spline(const std::vector<vec3> &p, const std::vector<vec3> &t)
{
    ent_ptlist_set_type(ENT_SPLINE);
    ent_ptlist_begin(3, 0);
    for (size_t i = 0; i < p.size(); i++) {
        double h = 0;
        // Each point carries the chord length to the next one, and the last carries 0. There must
        // be a tangent for every point.
        if (i + 1 < p.size())
            h = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
        ent_ptlist_add(&p[i], &t[i], h);
    }
    int32_t h = ent_ptlist_end();
    ent_ptlist_set_type(ENT_POINT_LIST);
    return h;
}

int32_t add_plist(const std::vector<vec3> &p)
{
    ent_ptlist_set_type(ENT_POINT_LIST);
    ent_ptlist_begin(3, 0);
    for (const vec3 &q : p)
        ent_ptlist_add(&q, nullptr, 0);
    return ent_ptlist_end();
}

int32_t add_nurbs(const std::vector<vec3> &p, const std::vector<double> &w)
{
    const uint32_t order = 4, n = (uint32_t)p.size();
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, n, order);
    c.order = order;
    c.n = n;
    // The end knots are repeated order times, so the curve starts and ends exactly on its outer
    // points. With 6 points the inner knots are 1/3 and 2/3.
    for (uint32_t i = 0; i < n + order; i++)
        c.knots[i] = i < order ? 0 : i >= n ? 1 : (double)(i - order + 1) / (n - order + 1);
    int rational = 0;
    for (uint32_t i = 0; i < n; i++) {
        c.cps[i] = {p[i].x, p[i].y, p[i].z, w[i]};
        // A single weight other than 1 makes the whole curve rational.
        rational |= w[i] != 1;
    }
    c.flags = rational ? NURBS_RATIONAL : 0;
    c.t0 = 0;
    c.t1 = 1;
    uint32_t off = 0;
    int32_t h = -1;
    EXPECT_EQ(nurbs_curve_store(&c, 1, &off, &h), 0);
    nurbs_curve_free(&c);
    return h;
}

uint32_t offset_of(int32_t handle) { return dl_rec((uint32_t)handle)->off; }

std::vector<piece> make_profile(std::mt19937 &rng, int n, int closed, vec3 centre, double radius, int kinds)
{
    std::uniform_real_distribution<double> u(0, 1);
    int nv = closed ? n : n + 1;
    std::vector<vec3> v(nv);
    for (int i = 0; i < nv; i++) {
        // Each vertex keeps to the middle three fifths of its own sector, so the vertices stay in
        // order round the centre and neighbours cannot coincide. With 4 vertices the first lies
        // between 18 and 72 degrees.
        double ang = 2 * M_PI * (i + 0.2 + 0.6 * u(rng)) / nv;
        double r = radius * (0.6 + 0.4 * u(rng));
        v[i] = vec3{centre.x + r * std::cos(ang), centre.y + r * std::sin(ang), centre.z};
    }
    std::vector<piece> ps(n);
    for (int i = 0; i < n; i++) {
        piece &p = ps[i];
        p.a = v[i];
        // The remainder closes the loop on vertex 0; an open profile has one vertex more than
        // pieces, so it never wraps.
        p.b = v[(i + 1) % nv];
        // The kinds argument limits the choice to the first so many types: 3 gives only 2, 7 and
        // 8.
        int k = (int)(u(rng) * kinds);
        p.kind = k == 0 ? 2 : k == 1 ? 7 : k == 2 ? 8 : k == 3 ? 3 : 12;
        p.stored_reversed = u(rng) < 0.5;
    }
    std::vector<int> order(n);
    for (int i = 0; i < n; i++)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
        piece &p = ps[i];
        // From here a and b follow the stored direction, while the piece keeps its ends in path
        // direction.
        vec3 a = p.stored_reversed ? p.b : p.a, b = p.stored_reversed ? p.a : p.b;
        double chord = std::hypot(b.x - a.x, b.y - a.y);
        if (p.kind == 2) {
            p.handle = add_line(a, b);
        } else if (p.kind == 7) {
            p.handle = add_arc(arc_between(a, b, 0.3 + 1.5 * u(rng)));
        } else if (p.kind == 8) {
            // The end tangents lean to opposite sides of the chord by the same slope, at most 0.2,
            // which bows the spline to one side.
            double dx = (b.x - a.x) / chord, dy = (b.y - a.y) / chord, s = 0.4 * (u(rng) - 0.5);
            vec3 t0{dx - s * dy, dy + s * dx, 0}, t1{dx + s * dy, dy - s * dx, 0};
            p.handle = add_spline({a, b}, {t0, t1});
        } else {
            /* Points along the chord, bent off it to one side by up to a
            ** tenth of it (the list's corners), or a curve on such points
            ** with weights from 0.5 to 2. */
            int np = p.kind == 3 ? 5 : 6;
            double bend = 0.2 * (u(rng) - 0.5) * chord;
            std::vector<vec3> q(np);
            std::vector<double> w(np, 1.0);
            q.front() = a;
            q.back() = b;
            for (int j = 1; j + 1 < np; j++) {
                double t = (double)j / (np - 1), off = bend * std::sin(M_PI * t) * (0.5 + u(rng));
                q[j] = {a.x + t * (b.x - a.x) - off * (b.y - a.y) / chord,
                        a.y + t * (b.y - a.y) + off * (b.x - a.x) / chord, a.z};
                w[j] = 0.5 + 1.5 * u(rng);
            }
            p.handle = p.kind == 3 ? add_plist(q) : add_nurbs(q, w);
        }
    }
    return ps;
}
