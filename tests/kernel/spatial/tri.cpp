/* Triangulation of mesh faces. */
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "doubles.h"
#include "framework/evt.h"
#include "kernel/tri.h"

// Triangulates faces in two ways and checks both: with a triangle callback the pieces are
// collected and measured, and without one the diagonals are cut into the mesh and counted. Each
// way gets a freshly built mesh, so the cuts of one cannot affect the other. Rings do not repeat
// their first point here. A simple ring of n points must give n - 2 triangles and n - 3 diagonals,
// whichever way it turns.
static constexpr double PI = std::numbers::pi;

/* A mesh store of separate faces, one boundary loop each. */
struct tmesh {
    // Owned, and freed by the destructor; a copied tmesh would free the same mesh twice.
    psolid_mesh *m = nullptr;
    // Edge count once the boundaries are built. Later growth is what diagonals() reports.
    uint32_t edges0 = 0;
    ~tmesh() { psolid_free(m); }
    size_t diagonals() const { return m->nedges - edges0; }
};

static void tm_build(tmesh *t, const std::vector<std::vector<vec2>> &rings)
{
    size_t nv = 0;
    for (auto &r : rings)
        nv += r.size();
    // The request grows with the points, since cutting adds edges to the boundary; the 64 keeps it
    // above zero for an empty list of rings.
    t->m = psolid_create((uint32_t)(4 * nv + 64), 0, 0, 0);
    // A fatal check only leaves this helper; the calling test carries on.
    ASSERT_NE(t->m, nullptr);
    for (auto &r : rings) {
        psolid_loop_desc *d = psolid_loop_begin(t->m, 0);
        ASSERT_NE(d, nullptr);
        for (const vec2 &p : r)
            ASSERT_EQ(psolid_loop_add(t->m, d, &p), 0);
        psolid_loop_close(t->m, d);
    }
    // Taken after the last loop is closed, or boundary edges would be counted as diagonals.
    t->edges0 = t->m->nedges;
}

struct tris {
    std::vector<std::array<vec2, 3>> t;
};
// Reads each vertex as a vec2 at its start and copies the points, so the triangles stay usable
// after the mesh is freed.
static void collect(void *a, void *b, void *c, void *ctx)
{
    ((tris *)ctx)->t.push_back({*(vec2 *)a, *(vec2 *)b, *(vec2 *)c});
}

// Twice the signed area: positive when a, b, c turn counterclockwise, zero when they lie on one
// line.
static double area2(vec2 a, vec2 b, vec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// The index wraps round to supply the closing edge, so a ring with a repeated first point is not
// needed.
static double ring_area(const std::vector<vec2> &r)
{
    double s = 0;
    for (size_t i = 0; i < r.size(); i++)
        s += r[i].x * r[(i + 1) % r.size()].y - r[(i + 1) % r.size()].x * r[i].y;
    return s / 2;
}

TEST(Tri, SmallFaces)
{
    // Case 4 has 5 points, so 3 triangles and 2 diagonals. Case 5 has too few points for a face to
    // cut; it must yield nothing yet still return 0.
    struct {
        int n;
        std::vector<vec2> ring;
        size_t tris, diagonals;
    } cases[] = {
        {1, {{0, 0}, {1, 0}, {0, 1}}, 1, 0},
        {2, {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 2, 1},
        {3, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, 2, 1},            /* clockwise, two tops at y 1 */
        {4, {{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}, 3, 2},    /* a notch from above */
        {5, {{0, 0}, {1, 0}}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        tmesh a, b;
        tm_build(&a, {c.ring});
        tm_build(&b, {c.ring});
        tris got;
        EXPECT_EQ(tri_mesh_faces(a.m, 0, nullptr, nullptr, collect, &got, nullptr), 0);
        EXPECT_EQ(got.t.size(), c.tris);
        EXPECT_EQ(tri_mesh_faces(b.m, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(b.diagonals(), c.diagonals);
        if (c.ring.size() >= 3) {   /* the default mode noted every vertex's half-edge */
            for (uint32_t i = 0; i < b.m->nverts; i++) {
                psolid_vertex *v = psolid_vertex_at(b.m, i);
                ASSERT_NE(v->half, nullptr);
                EXPECT_EQ(psolid_half_start(v->half), v);
            }
            /* and split the face into triangles in the store */
            EXPECT_EQ(psolid_face_count(b.m), c.tris);
            for (uint32_t i = 0; i < psolid_face_count(b.m); i++) {
                psolid_half *h = psolid_face_at(b.m, i)->half;
                // Three steps round the face lead back to the start, so each face left in the
                // store is a triangle.
                EXPECT_EQ(h->next->next->next, h);
            }
        }
    }
    tmesh none;
    // A mesh without faces is no error.
    tm_build(&none, {});
    EXPECT_EQ(tri_mesh_faces(none.m, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// Global because the callback ignores its context, so it has to be cleared before a run that is
// checked.
static int vertex_calls;
static void count_vertex(void *, void *) { vertex_calls++; }

TEST(Tri, EscAndFailuresReported)
{
    tmesh a;
    tm_build(&a, {{{0, 0}, {1, 0}, {1, 1}}});
    tris got;
    qreset();
    event esc = {EVT_KEY, {27, 0, 0, 0, 0, 0}};
    // The Escape key (27) is queued before the call, so the run meets it at once and stops before
    // any vertex is reported.
    qenter(&esc);
    vertex_calls = 0;
    EXPECT_EQ(tri_mesh_faces(a.m, 0, count_vertex, nullptr, collect, &got, nullptr), -1);
    EXPECT_EQ(vertex_calls, 0);
    EXPECT_TRUE(got.t.empty());
    // Empties the queue so that no key is left to stop the second run as well.
    qreset();
    /* a ring that crosses itself has no triangulation: said, not hidden */
    tmesh bow;
    // The edges (0, 0)-(2, 2) and (2, 0)-(0, 2) cross at (1, 1). The bad ring comes first, which
    // shows that the run goes on to the triangle after it.
    tm_build(&bow, {{{0, 0}, {2, 2}, {2, 0}, {0, 2}, {-1, 1}}, {{0, 0}, {1, 0}, {0, 1}}});
    EXPECT_EQ(tri_mesh_faces(bow.m, 0, count_vertex, nullptr, collect, &got, nullptr), -2);
    // 5 + 3: the vertices of the failing ring are reported too.
    EXPECT_EQ(vertex_calls, 8);
    EXPECT_EQ(got.t.size() >= 1, true);   /* the good face was still cut */
}

// Builds a ring that goes down the left side and up the right, so it is counterclockwise before
// any reversal. Left points stay at x <= -1 and right ones at x >= 1, which keeps the two chains
// from crossing.
static std::vector<vec2> monotone(dbl_rng &r, int n, int cw)
{
    std::vector<double> ys;
    for (int i = 0; i < n - 2; i++)
        ys.push_back(r.uni(-10, 10));
    std::sort(ys.rbegin(), ys.rend());
    // Until the ring is put together, these entries carry the height in x; y is unused.
    std::vector<vec2> left, right;
    for (double y : ys)
        (r.below(2) ? left : right).push_back({y, 0});
    std::vector<vec2> ring = {{r.uni(-1, 1), 10.5}};
    for (auto &p : left)
        ring.push_back({-1 - r.uni(0, 5), p.x});
    ring.push_back({r.uni(-1, 1), -10.5});
    // Both chains are sorted from the top down, so the right one is read backwards to climb from
    // the bottom point.
    for (auto it = right.rbegin(); it != right.rend(); ++it)
        ring.push_back({1 + r.uni(0, 5), it->x});
    if (cw)
        std::reverse(ring.begin(), ring.end());
    return ring;
}

static std::vector<vec2> star(dbl_rng &r, int n, int cw)
{
    std::vector<vec2> ring;
    for (int i = 0; i < n; i++) {
        double t = 2 * PI * (i + r.uni(0, 0.8)) / n, rad = r.uni(2, 10);
        ring.push_back({rad * cos(t), rad * sin(t)});
    }
    if (cw)
        std::reverse(ring.begin(), ring.end());
    return ring;
}

// True only if each segment has its ends clearly on opposite sides of the other. Triangles that
// share a corner or an edge give areas near zero and do not count as crossing.
static int cross_strict(vec2 a, vec2 b, vec2 c, vec2 d)
{
    double d1 = area2(c, d, a), d2 = area2(c, d, b), d3 = area2(a, b, c), d4 = area2(a, b, d);
    double eps = 1e-9;
    return ((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) &&
           ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps));
}

// Accepts either turn; a point on an edge is outside.
static int inside_tri(const std::array<vec2, 3> &t, vec2 p)
{
    double a = area2(t[0], t[1], p), b = area2(t[1], t[2], p), c = area2(t[2], t[0], p), eps = 1e-9;
    return (a > eps && b > eps && c > eps) || (a < -eps && b < -eps && c < -eps);
}

static void check_faces(const std::vector<vec2> &ring, const tris &got)
{
    size_t n = ring.size();
    ASSERT_EQ(got.t.size(), n - 2);
    double want = ring_area(ring), sum = 0;
    for (const auto &t : got.t) {
        double a = area2(t[0], t[1], t[2]) / 2;
        // The product is positive only if the signs agree, so a flat triangle of zero area fails
        // as well.
        EXPECT_GT(a * want, 0) << "a triangle turned over";
        sum += a;
    }
    EXPECT_NEAR(sum, want, 1e-9 * std::fabs(want));
    for (size_t i = 0; i < got.t.size(); i++)
        for (size_t j = i + 1; j < got.t.size(); j++) {
            const auto &A = got.t[i], &B = got.t[j];
            for (int e = 0; e < 3; e++)
                for (int f = 0; f < 3; f++)
                    ASSERT_FALSE(cross_strict(A[e], A[(e + 1) % 3], B[f], B[(f + 1) % 3]))
                        << "triangles " << i << " and " << j << " overlap";
            // Edges alone miss a triangle that lies within another or repeats it, since nothing
            // then crosses strictly; a centroid inside the other one reveals it.
            vec2 ca = {(A[0].x + A[1].x + A[2].x) / 3, (A[0].y + A[1].y + A[2].y) / 3};
            vec2 cb = {(B[0].x + B[1].x + B[2].x) / 3, (B[0].y + B[1].y + B[2].y) / 3};
            ASSERT_FALSE(inside_tri(B, ca) || inside_tri(A, cb));
        }
}

/* y-monotone faces go through the sweep, star-shaped ones (mostly not
** monotone) through ear clipping; both keep the face's turn. */
TEST(Tri, RandomFacesAgainstShoelace)
{
    dbl_rng r{321};
    for (int trial = 0; trial < 300; trial++) {
        SCOPED_TRACE(trial);
        int cw = r.below(2), n = 3 + r.below(40);
        // Odd trials are monotone and even ones star-shaped, so both methods get 150 faces.
        std::vector<vec2> ring = trial % 2 ? monotone(r, n, cw) : star(r, n, cw);
        tmesh a;
        tm_build(&a, {ring});
        tris got;
        ASSERT_EQ(tri_mesh_faces(a.m, 0, nullptr, nullptr, collect, &got, nullptr), 0);
        check_faces(ring, got);
        tmesh b;
        tm_build(&b, {ring});
        ASSERT_EQ(tri_mesh_faces(b.m, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(b.diagonals(), ring.size() - 3);
    }
}
