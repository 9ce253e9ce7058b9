/*
** store_test.cpp -- the planar mesh store: its edge cases, and random
** domains with holes through loops, cuts, edge splits, turning-vertex
** cuts, triangulation in the store and inserted points, the store's
** invariants checked after each step; full stores refuse, never overrun.
*/
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "env.h"
#include "framework/stack.h"
#include "kernel/tri.h"

namespace {

constexpr double PI = std::numbers::pi;

struct mesh_guard {
    psolid_mesh *m;
    ~mesh_guard() { psolid_free(m); }
};

psolid_mesh *make(double S, uint32_t capacity = 4096)
{
    psolid_mesh *m = psolid_create(capacity, 0, 0, 0);
    EXPECT_NE(m, nullptr);
    double box[4] = {-2 * S, -2 * S, 2 * S, 2 * S};
    EXPECT_EQ(psolid_index_create(m, 1000, 0, box), 0);
    return m;
}

int add_loop(psolid_mesh *m, uint32_t kind, const ring &r, bool repeat_first = false)
{
    psolid_loop_desc *d = psolid_loop_begin(m, kind);
    if (!d)
        return -1;
    for (const vec2 &p : r)
        if (psolid_loop_add(m, d, &p) != 0) {
            psolid_loop_close(m, d);
            return -1;
        }
    if (repeat_first && psolid_loop_add(m, d, &r[0]) != 0)
        return -1;
    return psolid_loop_close(m, d);
}

ring square(double x0, double y0, double s, bool cw = false)
{
    ring r = {{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}};
    if (cw)
        std::reverse(r.begin(), r.end());
    return r;
}

uint32_t temp_count(psolid_mesh *m)
{
    uint32_t n = 0, size;
    for (void *p = lst_first(m->list, &size); p; p = lst_next(p, &size))
        n += size == m->face_size && ((psolid_face *)p)->kind == PSOLID_TEMP;
    return n;
}

uint32_t live_faces(psolid_mesh *m)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < m->nfaces; i++)
        n += psolid_face_at(m, i)->half != nullptr;
    return n;
}

struct split_log {
    std::vector<std::pair<void *, void *>> calls;
};
void log_split(psolid_face *a, psolid_face *b, void *data)
{
    ((split_log *)data)->calls.push_back({a, b});
}

}  // namespace

TEST(PsolidStore, EdgeCases)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        double eps = 1e-8 * 4 * S;   /* the repeat distance scales with the domain */
        {   /* five points, the last the first again: four edges, four vertices */
            mesh_guard g{make(S)};
            ASSERT_EQ(add_loop(g.m, 0, square(0, 0, S), true), 0);
            EXPECT_EQ(g.m->nedges, 4u);
            EXPECT_EQ(g.m->nverts, 4u);
            EXPECT_NEAR(check_store(g.m), S * S, 1e-12 * S * S);
        }
        {   /* a point within the repeat distance of the last is refused */
            mesh_guard g{make(S)};
            psolid_loop_desc *d = psolid_loop_begin(g.m, 0);
            vec2 a = {0, 0}, b = {0.3 * eps, 0}, c = {S, 0};
            ASSERT_EQ(psolid_loop_add(g.m, d, &a), 0);
            EXPECT_EQ(psolid_loop_add(g.m, d, &b), -1);
            EXPECT_EQ(g.m->nverts, 1u);
            EXPECT_EQ(psolid_loop_add(g.m, d, &c), 0);
            /* a loop of one edge gives its face back */
            EXPECT_EQ(psolid_loop_close(g.m, d), -1);
            EXPECT_EQ(psolid_face_at(g.m, 0)->half, nullptr);
            EXPECT_EQ(psolid_loop_begin(g.m, 3), nullptr);
        }
        {   /* a cut through two corners of a diamond splits no edge */
            mesh_guard g{make(S)};
            ASSERT_EQ(add_loop(g.m, 0, {{S, 0}, {2 * S, S}, {S, 2 * S}, {0, S}}), 0);
            split_log log;
            psolid_set_split_cb(g.m, log_split, &log);
            vec2 p0 = {S, -S}, p1 = {S, 1.9 * S};
            ASSERT_EQ(psolid_cut_line(g.m, &p0, &p1), 0);
            EXPECT_EQ(g.m->nverts, 4u);
            EXPECT_EQ(g.m->nedges, 5u);
            EXPECT_EQ(live_faces(g.m), 2u);
            ASSERT_EQ(log.calls.size(), 1u);
            EXPECT_EQ(log.calls[0].first, psolid_face_at(g.m, 0));
            EXPECT_EQ(log.calls[0].second, psolid_face_at(g.m, 1));
            EXPECT_NEAR(ring_area(container_ring(psolid_face_at(g.m, 0))), S * S, 1e-12 * S * S);
            EXPECT_NEAR(check_store(g.m), 2 * S * S, 1e-12 * S * S);
        }
        {   /* a convex face cut through its inside: two faces, one new edge */
            mesh_guard g{make(S)};
            ASSERT_EQ(add_loop(g.m, 0, square(0, 0, S)), 0);
            vec2 p0 = {-S, 0.25 * S}, p1 = {1.5 * S, 0.25 * S};
            ASSERT_EQ(psolid_cut_line(g.m, &p0, &p1), 0);
            EXPECT_EQ(g.m->nverts, 6u);
            EXPECT_EQ(g.m->nedges, 7u);
            EXPECT_EQ(live_faces(g.m), 2u);
            EXPECT_NEAR(check_store(g.m), S * S, 1e-12 * S * S);
            /* a line along an edge cuts nothing */
            vec2 q0 = {-S, 0}, q1 = {1.5 * S, 0};
            ASSERT_EQ(psolid_cut_line(g.m, &q0, &q1), 0);
            EXPECT_EQ(g.m->nedges, 7u);
        }
        {   /* a hole cut to its face joins it; one left alone becomes a face */
            mesh_guard g{make(S)};
            ASSERT_EQ(add_loop(g.m, 0, square(0, 0, S)), 0);
            ASSERT_EQ(add_loop(g.m, 1, square(0.2 * S, 0.2 * S, 0.2 * S, true)), 0);
            ASSERT_EQ(add_loop(g.m, 1, square(0.6 * S, 0.6 * S, 0.2 * S, true)), 0);
            EXPECT_EQ(temp_count(g.m), 2u);
            EXPECT_NEAR(check_store(g.m), 0.92 * S * S, 1e-12 * S * S);
            vec2 p0 = {0.3 * S, -S}, p1 = {0.3 * S, 1.5 * S};
            ASSERT_EQ(psolid_cut_line(g.m, &p0, &p1), 0);
            EXPECT_EQ(temp_count(g.m), 1u);
            EXPECT_EQ(live_faces(g.m), 2u);
            EXPECT_NEAR(check_store(g.m), 0.92 * S * S, 1e-12 * S * S);
            ASSERT_EQ(psolid_flush_temp(g.m), 0);
            EXPECT_EQ(temp_count(g.m), 0u);
            EXPECT_EQ(live_faces(g.m), 3u);
            EXPECT_NEAR(check_store(g.m), 0.92 * S * S, 1e-12 * S * S);
        }
        {   /* an edge split: one more vertex and edge, rings intact */
            mesh_guard g{make(S)};
            ASSERT_EQ(add_loop(g.m, 0, square(0, 0, S)), 0);
            psolid_edge *e2 = nullptr;
            vec2 mid = {0.5 * S, 0};
            ASSERT_EQ(psolid_split_edge(g.m, psolid_edge_at(g.m, 0), &mid, &e2), 0);
            ASSERT_NE(e2, nullptr);
            EXPECT_EQ(psolid_edge_at(g.m, 0)->b, e2->a);
            EXPECT_EQ(e2->a->x, mid.x);
            EXPECT_NEAR(check_store(g.m), S * S, 1e-12 * S * S);
        }
    }
}

/* A random star-shaped outer loop with round holes inside its inner circle. */
static std::vector<ring> random_domain(std::mt19937 &rng, double S, int holes)
{
    std::uniform_real_distribution<double> U(0, 1);
    std::vector<ring> rings;
    ring outer;
    int n = 5 + (int)(U(rng) * 20);
    for (int i = 0; i < n; i++) {
        double a = 2 * PI * (i + 0.8 * U(rng)) / n, r = S * (1 + 0.6 * U(rng));
        outer.push_back({r * std::cos(a), r * std::sin(a)});
    }
    rings.push_back(outer);
    for (int tries = 0; (int)rings.size() < holes + 1 && tries < 200; tries++) {
        double cr = 0.05 * S + 0.15 * S * U(rng), a = 2 * PI * U(rng), d = (0.9 * S - cr) * U(rng);
        vec2 c = {d * std::cos(a), d * std::sin(a)};
        bool clear = true;
        for (size_t k = 1; k < rings.size(); k++) {
            vec2 o = {0, 0};
            for (auto &p : rings[k])
                o = {o.x + p.x / rings[k].size(), o.y + p.y / rings[k].size()};
            double ro = std::hypot(rings[k][0].x - o.x, rings[k][0].y - o.y);
            clear = clear && std::hypot(c.x - o.x, c.y - o.y) > cr + ro + 0.02 * S;
        }
        if (!clear)
            continue;
        ring h;
        int m = 3 + (int)(U(rng) * 10);
        for (int i = 0; i < m; i++) {
            double t = -2 * PI * i / m;   /* clockwise */
            h.push_back({c.x + cr * std::cos(t), c.y + cr * std::sin(t)});
        }
        rings.push_back(h);
    }
    return rings;
}

static void expect_all_triangles(psolid_mesh *m)
{
    for (uint32_t i = 0; i < m->nfaces; i++) {
        psolid_half *h = psolid_face_at(m, i)->half;
        if (h) {
            EXPECT_EQ(h->next->next->next, h) << "face " << i << " is no triangle";
        }
    }
}

TEST(PsolidStore, RandomDomainsKeepTheStoreSound)
{
    std::mt19937 rng(48);
    std::uniform_real_distribution<double> U(0, 1);
    for (int trial = 0; trial < 60; trial++) {
        double S = SCALES[trial % 3];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " size " << S);
        std::vector<ring> rings = random_domain(rng, S, trial % 4);
        double area = 0;
        for (const ring &r : rings)
            area += ring_area(r);
        double tol = 1e-9 * S * S * 10;
        mesh_guard g{make(S)};
        for (size_t k = 0; k < rings.size(); k++)
            ASSERT_EQ(add_loop(g.m, k ? 1 : 0, rings[k]), 0);
        ASSERT_NEAR(check_store(g.m), area, tol);
        for (int c = 0; c < 6; c++) {   /* cuts along random lines */
            double a = PI * U(rng), x = S * (U(rng) - 0.5), y = S * (U(rng) - 0.5);
            if (c % 3 == 0)
                a = 0;                    /* parameter lines as well */
            else if (c % 3 == 1)
                a = PI / 2;
            vec2 d = {std::cos(a), std::sin(a)};
            vec2 p0 = {x - 1.9 * S * d.x, y - 1.9 * S * d.y}, p1 = {x + 1.9 * S * d.x, y + 1.9 * S * d.y};
            ASSERT_EQ(psolid_cut_line(g.m, &p0, &p1), 0);
            ASSERT_NEAR(check_store(g.m), area, tol) << "after cut " << c;
        }
        for (int s = 0; s < 5; s++) {   /* edge splits */
            psolid_edge *e = psolid_edge_at(g.m, (uint32_t)(U(rng) * g.m->nedges));
            if (!e->b)
                continue;
            double t = 0.2 + 0.6 * U(rng);
            vec2 p = {e->a->x + t * (e->b->x - e->a->x), e->a->y + t * (e->b->y - e->a->y)};
            ASSERT_EQ(psolid_split_edge(g.m, e, &p, nullptr), 0);
            ASSERT_NEAR(check_store(g.m), area, tol) << "after split " << s;
        }
        ASSERT_EQ(psolid_split_loops(g.m, 3, 4), 0);
        EXPECT_EQ(temp_count(g.m), 0u);
        ASSERT_NEAR(check_store(g.m), area, tol) << "after the turning cuts";
        for (uint32_t i = 0; i < g.m->nfaces; i++)   /* faces turn counter-clockwise */
            if (psolid_face_at(g.m, i)->half) {
                EXPECT_GT(ring_area(container_ring(psolid_face_at(g.m, i))), 0) << "face " << i;
            }
        ASSERT_EQ(tri_mesh_faces(g.m, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        expect_all_triangles(g.m);
        ASSERT_NEAR(check_store(g.m), area, tol) << "after the triangulation";
        for (int s = 0; s < 8; s++) {   /* inserted points keep a triangulation */
            psolid_edge *e = psolid_edge_at(g.m, (uint32_t)(U(rng) * g.m->nedges));
            if (!e->b)
                continue;
            vec2 p = {(e->a->x + e->b->x) / 2, (e->a->y + e->b->y) / 2};
            ASSERT_EQ(psolid_insert_point(g.m, e, &p), 0);
            expect_all_triangles(g.m);
            ASSERT_NEAR(check_store(g.m), area, tol) << "after insert " << s;
        }
    }
}

/* A parameter line that only touches the domain from outside is told
** idle, so the cuts along the range's ends can be left out: a line told
** idle must cut nothing, and one through the inside, just off a vertex
** or along a face turned the wrong way is never told idle. */
TEST(PsolidStore, IdleLinesCutNothing)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        struct { int n, cw, axis; double c; int want; } cases[] = {
            {1, 0, 0, 0, 1},               /* along the domain's edges */
            {2, 0, 0, S, 1},
            {3, 0, 1, 0, 1},
            {4, 0, 1, S, 1},
            {5, 0, 0, -0.5 * S, 1},        /* beyond it */
            {6, 0, 1, 1.5 * S, 1},
            {7, 0, 0, 0.25 * S, 0},        /* through it */
            {8, 0, 1, 0.5 * S, 0},         /* along the earlier cut */
            {9, 0, 0, 1e-9 * S, 0},        /* just off its edge vertices */
            {10, 0, 0, -1e-9 * S, 0},
            {11, 1, 0, 0, 0},              /* a face turned clockwise */
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n);
            mesh_guard g{make(S)};
            ASSERT_EQ(add_loop(g.m, 0, square(0, 0, S, c.cw)), 0);
            vec2 p0 = {-S, 0.5 * S}, p1 = {1.5 * S, 0.5 * S};
            ASSERT_EQ(psolid_cut_line(g.m, &p0, &p1), 0);
            EXPECT_EQ(psolid_line_idle(g.m, c.axis, c.c), c.want);
        }
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> U(0, 1);
    int idle = 0;
    for (int trial = 0; trial < 30; trial++) {
        double S = SCALES[trial % 3];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " size " << S);
        std::vector<ring> rings = random_domain(rng, S, trial % 4);
        mesh_guard g{make(S)};
        for (size_t k = 0; k < rings.size(); k++)
            ASSERT_EQ(add_loop(g.m, k ? 1 : 0, rings[k]), 0);
        for (int c = 0; c < 3; c++) {
            double x = S * (U(rng) - 0.5);
            vec2 p0 = {x, -1.9 * S}, p1 = {x, 1.9 * S};
            ASSERT_EQ(psolid_cut_line(g.m, &p0, &p1), 0);
        }
        double box[4] = {1e300, 1e300, -1e300, -1e300};
        for (uint32_t i = 0; i < g.m->nverts; i++) {
            const psolid_vertex *v = psolid_vertex_at(g.m, i);
            box[0] = std::min(box[0], v->x), box[1] = std::min(box[1], v->y);
            box[2] = std::max(box[2], v->x), box[3] = std::max(box[3], v->y);
        }
        for (int k = 0; k < 12; k++) {
            int axis = k % 2;
            double c = box[axis + (k / 2 % 2) * 2] + (k / 4 == 0 ? 0 : k / 4 == 1 ? 0.1 * S : -0.1 * S);
            if (!psolid_line_idle(g.m, axis, c))
                continue;
            idle++;
            uint32_t nv = g.m->nverts, ne = g.m->nedges, nf = g.m->nfaces;
            vec2 p0 = axis ? vec2{-1.9 * S, c} : vec2{c, -1.9 * S};
            vec2 p1 = axis ? vec2{1.9 * S, c} : vec2{c, 1.9 * S};
            ASSERT_EQ(psolid_cut_line(g.m, &p0, &p1), 0);
            EXPECT_EQ(g.m->nverts, nv) << "line " << k;
            EXPECT_EQ(g.m->nedges, ne) << "line " << k;
            EXPECT_EQ(g.m->nfaces, nf) << "line " << k;
        }
    }
    EXPECT_GT(idle, 30);
}

/* A store that is full refuses with the paged-array error, shown once,
** and never writes past its capacity. */
TEST(PsolidStore, FullStoresRefuse)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        call_log.clear();
        mesh_guard g{make(S, 16)};   /* 16 faces, 24 edges, 16 vertices */
        ring big;
        for (int i = 0; i < 40; i++)
            big.push_back({S * std::cos(2 * PI * i / 40), S * std::sin(2 * PI * i / 40)});
        EXPECT_EQ(add_loop(g.m, 0, big), -1);
        EXPECT_LE(g.m->nverts, g.m->vert_cap);
        EXPECT_LE(g.m->nedges, g.m->edge_cap);
        EXPECT_EQ(log_count("error-text #180"), 1) << "the store error, once";
        /* cuts through a small mesh run out of edges the same way */
        mesh_guard h{make(S, 16)};
        ASSERT_EQ(add_loop(h.m, 0, square(0, 0, S)), 0);
        int refused = 0;
        for (int k = 1; k < 20; k++) {
            vec2 p0 = {S * k / 20, -S}, p1 = {S * k / 20, 1.5 * S};
            refused |= psolid_cut_line(h.m, &p0, &p1) != 0;
        }
        EXPECT_TRUE(refused);
        EXPECT_LE(h.m->nedges, h.m->edge_cap);
        EXPECT_LE(h.m->nfaces, h.m->face_cap);
        check_store(h.m);
    }
}

/* An emptied mesh takes a new domain as a fresh one would: nothing of the
** last is left, a full store is reported again, and once the temporaries
** have been freed under it the mesh says so and is only freed. */
TEST(PsolidStore, ResetMeshTakesANewDomain)
{
    for (double S : SCALES) {
        SCOPED_TRACE(S);
        call_log.clear();
        psolid_mesh *m = make(S, 16);
        ring big;
        for (int i = 0; i < 40; i++)
            big.push_back({S * std::cos(2 * PI * i / 40), S * std::sin(2 * PI * i / 40)});
        EXPECT_EQ(add_loop(m, 0, big), -1);
        ASSERT_EQ(psolid_reset(m), 0);
        EXPECT_EQ(m->nfaces + m->nloops + m->nedges + m->nverts, 0u);
        EXPECT_EQ(m->index, nullptr);
        EXPECT_EQ(lst_first(m->list, nullptr), nullptr);
        double box[4] = {-2 * S, -2 * S, 2 * S, 2 * S};
        ASSERT_EQ(psolid_index_create(m, 1000, 0, box), 0);
        EXPECT_EQ(add_loop(m, 0, big), -1);
        EXPECT_EQ(log_count("error-text #180"), 2) << "the store error, once per domain";
        ASSERT_EQ(psolid_reset(m), 0);
        psolid_mesh *fresh = make(S, 16);
        ASSERT_EQ(psolid_index_create(m, 1000, 0, box), 0);
        ASSERT_EQ(add_loop(m, 0, square(0, 0, S)), 0);
        ASSERT_EQ(add_loop(fresh, 0, square(0, 0, S)), 0);
        EXPECT_EQ(check_store(m), check_store(fresh));
        EXPECT_EQ(m->nedges, fresh->nedges);
        EXPECT_EQ(m->nverts, fresh->nverts);
        EXPECT_EQ(m->nloops, fresh->nloops);
        psolid_free(fresh);
        psolid_index_free(m);
        parr_free_temporaries();
        EXPECT_EQ(psolid_reset(m), -1);
        psolid_free(m);
    }
}
