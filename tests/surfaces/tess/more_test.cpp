/*
** more_test.cpp -- edge-chain arcs of a ball along straight edges, a
** tilted tool plane, a plane that needs no refinement, a full store,
** Esc at every poll, the domain kept from one surface for the next, and a
** gapless derived surface read through the surface or patch it wraps.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "display/view.h"
#include "kernel/pnorm.h"
#include "surfaces/psolid.h"
#include "surfaces/surf.h"
#include "surfaces/tess.h"
#include "surfaces/tess_mesh.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

#include "../tri/trim_fix.h"

void fresh_design();
psolid_mesh *tess_triangle_domain(uint32_t cap, const vec2 uv[3]);
void tess_triangle_measure(psolid_mesh *dom, tess_ctx *ctx);
extern std::vector<std::string> call_log;
nurbs_surf make_sphere(double R, const vec3 &c);
uint32_t store_surf(const nurbs_surf *s);

/* Esc stand-in: pressed at the given poll (counting from 1), never when 0. */
static int esc_at, esc_polls;
int check_abort() { return esc_at > 0 && ++esc_polls >= esc_at; }

namespace {

constexpr double PI = std::numbers::pi;
constexpr double DEG = PI / 180;

tool_rec ball(double r)
{
    tool_rec t{};
    t.corner_radius = t.radius = r;
    t.dim4 = r;
    return t;
}

view_rec frame(double tilt)
{
    view_rec v{};
    double c = std::cos(tilt), s = std::sin(tilt);
    /* columns: the frame's axes in world coordinates, a turn about x */
    const double rot[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    std::memcpy(v.rot, rot, sizeof rot);
    return v;
}

vec3 pt(const tess_point *p) { return {p->x, p->y, p->z}; }
double dist(const vec3 &a, const vec3 &b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

/* Every facet's corners are points of the store; counts within capacity. */
void expect_consistent(tess_mesh *m)
{
    ASSERT_LE(m->nfacets, m->facet_cap);
    ASSERT_LE(m->npoints, m->point_cap);
    const tess_point *first = m->npoints ? tess_mesh_point(m, 0) : nullptr;
    for (uint32_t i = 0; i < m->nfacets; i++) {
        tess_facet *f = tess_mesh_facet(m, i);
        for (const tess_point *c : {f->a, f->b, f->c}) {
            ASSERT_NE(c, nullptr);
            ptrdiff_t k = c - first;
            ASSERT_GE(k, 0);
            ASSERT_LT(k, (ptrdiff_t)m->npoints);
        }
    }
}

class TessMore : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_design();
        esc_at = esc_polls = 0;
        vec3 z{0, 0, 1};
        tool_axis_set(&z, nullptr);
    }
    void TearDown() override
    {
        esc_at = 0;
        bnd_free();
    }
};

/* Along the rim of a round hole (turns below the step) a ball's arc runs
** from above the rim to across it: first and last points at the normal
** offset from the rim node, the others at normal offset / cos(step / 2),
** so the polygon holds the arc. */
TEST_F(TessMore, BallArcsAlongAHoleCircumscribe)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        uint32_t e = square_surface(S);
        ring outer = {{0, 0}, {S, 0}, {S, S}, {0, S}}, hole;
        const double rho = 0.2 * S;
        for (int i = 0; i < 48; i++) {
            double a = -2 * PI * i / 48;
            hole.push_back({0.5 * S + rho * std::cos(a), 0.5 * S + rho * std::sin(a)});
        }
        std::vector<ring> loops = trim_loops(e, {outer, hole});
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, e), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        const double r = 0.05 * S, tol = 1e-3 * S;
        tool_rec t = ball(r);
        view_rec top = frame(0);
        vec3 z{0, 0, 1};
        tess_mesh *m = tess_mesh_new(1000000, 0, 0);
        ASSERT_EQ(tess_surface(m, &obj, &t, &top, &z, tol, 0, 0), 0);
        double s = std::min(15.1 * DEG, 4 * std::acos(1 - tol / (2 * r)));
        int n = (int)(90 * DEG / s) + 1;
        double step = 90 * DEG / (n - 1), far = r / std::cos(step / 2);
        int at_r = 0, at_far = 0;
        for (uint32_t i = 0; i < m->nfacets; i++) {
            tess_facet *f = tess_mesh_facet(m, i);
            if (f->data != 1)
                continue;
            for (const tess_point *c : {f->a, f->b, f->c}) {
                vec3 p = pt(c);
                if (std::hypot(p.x - 0.5 * S, p.y - 0.5 * S) > rho * (1 + 1e-9))
                    continue;   /* not over the hole */
                double d = 1e300;
                for (const vec2 &q : loops[1])
                    d = std::min(d, dist(p, {q.x, q.y, 0}));
                if (std::fabs(d - r) < 1e-9 * S)
                    at_r++;
                else if (std::fabs(d - far) < 1e-9 * S)
                    at_far++;
                else
                    ADD_FAILURE() << "arc point at " << d / r << " r";
            }
        }
        EXPECT_GT(at_r, 48);
        EXPECT_GE(at_far, at_r * (n - 1) / 2);
        tess_mesh_free(m);
        surf_close(&obj);
    }
}

/* In a tilted tool plane the points and normals are the top view's mapped
** into the frame: back in world coordinates they lie on the offset sphere. */
TEST_F(TessMore, TiltedToolPlaneMapsPointsAndNormals)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        const vec3 c{0.2 * S, 0.1 * S, -0.3 * S};
        nurbs_surf ns = make_sphere(S, c);
        uint32_t e = store_surf(&ns);
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, e), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        tool_rec t = ball(0.2 * S);
        view_rec v = frame(30 * DEG);
        vec3 axis;
        double rot[9];
        std::memcpy(rot, v.rot, sizeof rot);
        view_get_axis(&axis, rot, 2);
        tool_axis_set(&axis, nullptr);
        tess_mesh *m = tess_mesh_new(2000000, 0, 0);
        ASSERT_EQ(tess_surface(m, &obj, &t, &v, &axis, 1e-3 * S, 0, 0), 0);
        int checked = 0;
        for (uint32_t i = 0; i < m->nfacets; i++) {
            tess_facet *f = tess_mesh_facet(m, i);
            if (f->data != 0)
                continue;
            for (const tess_point *q : {f->a, f->b, f->c}) {
                vec3 local = pt(q), w, nl, nw;
                view_local_to_world(&local, &w, &v);
                v3_unpack_unit(q->normal, &nl);
                view_dir_local_to_world(&nl, &nw, &v);
                double rho = dist(w, c);
                bool front = std::fabs(rho - 1.2 * S) < 1e-9 * S;
                ASSERT_TRUE(front || std::fabs(rho - 0.8 * S) < 1e-9 * S) << rho / S;
                vec3 u = {(w.x - c.x) / rho, (w.y - c.y) / rho, (w.z - c.z) / rho};
                EXPECT_GT((front ? 1 : -1) * (u.x * nw.x + u.y * nw.y + u.z * nw.z), 0.99);
                checked++;
            }
        }
        EXPECT_GT(checked, 300);
        tess_mesh_free(m);
        surf_close(&obj);
    }
}

/* A plane is flat everywhere: its triangles are the domain's, none split. */
TEST_F(TessMore, PlaneSplitsNothing)
{
    uint32_t counts[3];
    for (int k = 0; k < 3; k++) {
        double S = SCALES[k];
        fresh_design();
        uint32_t e = square_surface(S);
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, e), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        tool_rec zero{};
        view_rec top = frame(0);
        vec3 z{0, 0, 1};
        tess_mesh *m = tess_mesh_new(100000, 0, 0);
        ASSERT_EQ(tess_surface(m, &obj, &zero, &top, &z, 1e-3 * S, 0, 0), 0);
        counts[k] = 0;
        for (uint32_t i = 0; i < m->nfacets; i++)
            counts[k] += tess_mesh_facet(m, i)->data == 0;
        EXPECT_GT(counts[k], 0u);
        EXPECT_LE(counts[k], 8u) << "size " << S;
        tess_mesh_free(m);
        surf_close(&obj);
    }
    EXPECT_EQ(counts[0], counts[2]);
}

/* A sharp ridge whose flanks' normals are 143 degrees apart: the nodes
** beside the fold are placed on chords, never above the ridge, and the
** surface still comes out whole. */
TEST_F(TessMore, FoldStaysUnderTheRidge)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        nurbs_surf ns;
        nurbs_surf_init(&ns);
        nurbs_surf_alloc(&ns, 3, 2, 2, 2);
        ns.order_u = ns.order_v = 2;
        ns.n_u = 3;
        ns.n_v = 2;
        const double ku[5] = {0, 0, 1, 2, 2}, kv[4] = {0, 0, 1, 1};
        std::memcpy(ns.knots_u, ku, sizeof ku);
        std::memcpy(ns.knots_v, kv, sizeof kv);
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 3; i++)
                ns.net[j * 3 + i] = nurbs_cp{i * S, j * S, i == 1 ? 3 * S : 0, 1};
        ns.u_range[0] = ns.v_range[0] = 0;
        ns.u_range[1] = 2;
        ns.v_range[1] = 1;
        uint32_t e = store_surf(&ns);
        nurbs_surf_free(&ns);
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, e), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        tool_rec zero{};
        view_rec top = frame(0);
        vec3 z{0, 0, 1};
        tess_mesh *m = tess_mesh_new(1000000, 0, 0);
        ASSERT_EQ(tess_surface(m, &obj, &zero, &top, &z, 1e-3 * S, 0, 0), 0);
        int tri = 0;
        for (uint32_t i = 0; i < m->nfacets; i++) {
            tess_facet *f = tess_mesh_facet(m, i);
            if (f->data != 0)
                continue;
            tri++;
            for (const tess_point *q : {f->a, f->b, f->c}) {
                double ridge = 3 * S * (1 - std::fabs(q->x - S) / S);
                EXPECT_LE(q->z, ridge + 1e-9 * S);
                EXPECT_GE(q->z, -1e-9 * S);
                EXPECT_GE(q->y, -1e-9 * S);
                EXPECT_LE(q->y, S * (1 + 1e-9));
            }
        }
        EXPECT_GT(tri, 1);
        expect_consistent(m);
        tess_mesh_free(m);
        surf_close(&obj);
    }
}

/* A store that fills up fails the surface; whatever is kept is sound. */
TEST_F(TessMore, FullStoreFailsTheSurface)
{
    for (uint32_t cap : {4u, 60u, 600u, 3000u}) {
        SCOPED_TRACE(::testing::Message() << "capacity " << cap);
        fresh_design();
        nurbs_surf ns = make_sphere(1, {0, 0, 0});
        uint32_t e = store_surf(&ns);
        surf_obj obj{};
        ASSERT_EQ(surf_load_at(&obj, e), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        tool_rec t = ball(0.1);
        view_rec top = frame(0);
        vec3 z{0, 0, 1};
        tess_mesh *m = tess_mesh_new(cap, 0, 0);
        EXPECT_NE(tess_surface(m, &obj, &t, &top, &z, 1e-3, 0, 0), 0);
        expect_consistent(m);
        tess_mesh_free(m);
        surf_close(&obj);
    }
}

/* Esc at any poll stops the surface with a failure; the facets so far stay
** and the mesh stays sound. */
TEST_F(TessMore, EscAtEveryPollKeepsAConsistentMesh)
{
    nurbs_surf ns = make_sphere(1, {0, 0, 0});
    uint32_t e = store_surf(&ns);
    tool_rec t = ball(0.1);
    view_rec top = frame(0);
    vec3 z{0, 0, 1};
    /* the polls a whole run makes */
    surf_obj obj{};
    ASSERT_EQ(surf_load_at(&obj, e), 0);
    ASSERT_EQ(surf_open(&obj), 0);
    esc_at = 1 << 30;
    tess_mesh *m = tess_mesh_new(1000000, 0, 0);
    ASSERT_EQ(tess_surface(m, &obj, &t, &top, &z, 1e-3, 0, 0), 0);
    const int polls = esc_polls;
    const uint32_t whole = m->nfacets;
    tess_mesh_free(m);
    ASSERT_GT(polls, 4);
    /* the passes poll every 100 faces counted across calls, so a run's
    ** polls may shift by one */
    for (int at : {1, 2, polls / 2, polls - 2}) {
        SCOPED_TRACE(::testing::Message() << "Esc at poll " << at << " of " << polls);
        esc_at = at;
        esc_polls = 0;
        m = tess_mesh_new(1000000, 0, 0);
        EXPECT_NE(tess_surface(m, &obj, &t, &top, &z, 1e-3, 0, 0), 0);
        EXPECT_LT(m->nfacets, whole);
        expect_consistent(m);
        tess_mesh_free(m);
    }
    esc_at = 0;
    surf_close(&obj);
}

/* A facet's corners, bytes of position and normal, and its data. */
std::vector<uint8_t> facet_bytes(tess_mesh *m, uint32_t i)
{
    tess_facet *f = tess_mesh_facet(m, i);
    std::vector<uint8_t> b;
    for (const tess_point *c : {f->a, f->b, f->c}) {
        const auto *p = (const uint8_t *)c;
        b.insert(b.end(), p, p + offsetof(tess_point, normal) + sizeof(packed_normal));
    }
    const auto *d = (const uint8_t *)&f->data;
    b.insert(b.end(), d, d + sizeof f->data);
    return b;
}

/* Surfaces tessellated one after another into one mesh reuse the domain
** the last one left, also after an Esc and after a trimmed surface: each
** gives the very facets it gives alone in a fresh mesh. */
TEST_F(TessMore, DomainKeptBetweenSurfacesChangesNoFacet)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        nurbs_surf ns = make_sphere(S, {0, 0, 0});
        uint32_t sphere = store_surf(&ns);
        uint32_t plate = square_surface(S);
        ring outer = {{0, 0}, {S, 0}, {S, S}, {0, S}}, hole;
        for (int i = 0; i < 48; i++) {
            double a = -2 * PI * i / 48;
            hole.push_back({0.5 * S + 0.2 * S * std::cos(a), 0.5 * S + 0.2 * S * std::sin(a)});
        }
        trim_loops(plate, {outer, hole});
        tool_rec t = ball(0.1 * S);
        view_rec top = frame(0);
        vec3 z{0, 0, 1};
        const double tol = 1e-3 * S;
        auto run = [&](tess_mesh *m, uint32_t e) {
            surf_obj obj{};
            EXPECT_EQ(surf_load_at(&obj, e), 0);
            EXPECT_EQ(surf_open(&obj), 0);
            int rc = tess_surface(m, &obj, &t, &top, &z, tol, 0, 0);
            surf_close(&obj);
            return rc;
        };
        const uint32_t order[3] = {sphere, plate, sphere};
        std::vector<std::vector<uint8_t>> alone[2];
        for (int k = 0; k < 2; k++) {
            tess_mesh *m = tess_mesh_new(1000000, 0, 0);
            ASSERT_EQ(run(m, order[k]), 0);
            for (uint32_t i = 0; i < m->nfacets; i++)
                alone[k].push_back(facet_bytes(m, i));
            tess_mesh_free(m);
        }
        tess_mesh *m = tess_mesh_new(1000000, 0, 0);
        esc_at = 3;
        esc_polls = 0;
        EXPECT_NE(run(m, plate), 0);   /* stopped half-way: its domain is kept as it was left */
        esc_at = 0;
        for (uint32_t e : order) {
            uint32_t first = m->nfacets;
            ASSERT_EQ(run(m, e), 0);
            const auto &want = alone[e == sphere ? 0 : 1];
            ASSERT_EQ(m->nfacets - first, want.size());
            for (uint32_t i = 0; i < want.size(); i++)
                ASSERT_EQ(facet_bytes(m, first + i), want[i]) << "facet " << i;
        }
        expect_consistent(m);
        tess_mesh_free(m);
    }
}

/* A bicubic of 5 x 4 spans over parameters away from 0 (further by
** origin), stored, with weights 1 + twist x y over the unit net square
** (twist 0: polynomial). */
uint32_t stored_bicubic(double S, double twist, double origin = 0)
{
    nurbs_surf w;
    nurbs_surf_init(&w);
    const uint32_t cu = 8, cv = 7;
    nurbs_surf_alloc(&w, cu, cv, 4, 4);
    w.order_u = w.order_v = 4;
    w.n_u = cu;
    w.n_v = cv;
    for (uint32_t i = 0; i < cu + 4; i++)
        w.knots_u[i] = origin + 2.5 + 0.7 * std::clamp((double)i - 3, 0.0, 5.0);
    for (uint32_t i = 0; i < cv + 4; i++)
        w.knots_v[i] = origin - 1.25 + 0.3 * std::clamp((double)i - 3, 0.0, 4.0);
    for (uint32_t j = 0; j < cv; j++)
        for (uint32_t i = 0; i < cu; i++) {
            double x = (double)i / (cu - 1), y = (double)j / (cv - 1);
            w.net[j * cu + i] = {x * S, y * S, 0.2 * S * std::sin(5 * x + 3 * y), 1 + twist * x * y};
        }
    w.flags = twist != 0 ? NURBS_RATIONAL : 0;
    w.u_range[0] = w.knots_u[0];
    w.u_range[1] = w.knots_u[cu + 3];
    w.v_range[0] = w.knots_v[0];
    w.v_range[1] = w.knots_v[cv + 3];
    uint32_t e = store_surf(&w);
    nurbs_surf_free(&w);
    return e;
}

/* The centroid test asks a derived surface without held cells for its
** points and first derivatives through the surface it wraps, in the order
** the derived surface would: the very values it gives, knots, range ends and
** a rational surface included. Two pairs of objects keep their caches apart. */
TEST_F(TessMore, GaplessDerivedSurfaceGivesItsInnerValues)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        uint32_t e = stored_bicubic(S, 0.3);
        surf_obj obj[2] = {};
        surf_obj *der[2];
        for (int k = 0; k < 2; k++) {
            ASSERT_EQ(surf_load_at(&obj[k], e), 0);
            ASSERT_EQ(surf_open(&obj[k]), 0);
            der[k] = surf_obj_new();
            ASSERT_NE(der[k], nullptr);
            ASSERT_EQ(surf_init_from_record(der[k], SURF_DERIVED, &obj[k]), 0);
            ASSERT_EQ(surf_open(der[k]), 0);
            surf_set_flags(der[k], 0);
        }
        const surf_derived &d = der[1]->k.der;
        ASSERT_TRUE(d.inner && d.umap && d.vmap);
        for (uint32_t i = 0; i < d.nu; i++)
            ASSERT_FALSE(d.umap[i].flags & 1);
        for (uint32_t i = 0; i < d.nv; i++)
            ASSERT_FALSE(d.vmap[i].flags & 1);
        double r[4];
        surf_param_range(der[0], r);
        const int N = 20;   /* every knot among the samples */
        for (int i = 0; i <= N; i++)
            for (int j = 0; j <= N; j++) {
                vec2 uv = {r[0] + (r[2] - r[0]) * i / N, r[1] + (r[3] - r[1]) * j / N};
                /* the point, then the derivatives; then a point nearby alone */
                vec2 q = {uv.x + (i < N ? 0.01 : -0.01) * (r[2] - r[0]), uv.y};
                const std::pair<vec2, int> asks[4] = {{uv, SURF_Q_POINT}, {uv, SURF_Q_DU}, {uv, SURF_Q_DV}, {q, SURF_Q_POINT}};
                for (const auto &[at, qty] : asks) {
                    vec2 in;
                    ASSERT_EQ(surf_map_to_inner(der[1], &at, &in), 0);
                    vec3 a, b;
                    int ra = surf_eval(der[0], qty, &at, &a), rb = surf_eval(d.inner, qty, &in, &b);
                    EXPECT_EQ(ra, rb);
                    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "quantity " << qty << " at " << i << ", " << j;
                }
            }
        for (int k = 0; k < 2; k++) {
            surf_close(der[k]);
            surf_obj_free(der[k]);
            surf_close(&obj[k]);
        }
    }
}


/* The stored bicubic e opened in obj and a derived surface over it, the
** wrapper the tessellation is handed; nullptr where either fails. */
surf_obj *open_derived(uint32_t e, surf_obj *obj)
{
    if (surf_load_at(obj, e) != 0 || surf_open(obj) != 0)
        return nullptr;
    surf_obj *der = surf_obj_new();
    if (!der || surf_init_from_record(der, SURF_DERIVED, obj) != 0 || surf_open(der) != 0)
        return nullptr;
    surf_set_flags(der, 0);
    return der;
}

/* One chord pass over a derived surface on a stored bicubic, read straight
** or through the wrapper, with or without the stored bounds: the nodes'
** bytes up to their sides and every face's centroid height. */
struct chord_run {
    std::vector<uint8_t> nodes;
    std::vector<float>   centres;
};

chord_run derived_chord_pass(surf_obj *der, surf_obj *obj, double S, double tol, int stored, int bounded)
{
    chord_run out;
    double r[4];
    surf_param_range(der, r);
    vec3 z{0, 0, 1};
    tess_ctx ctx{};
    ctx.surface = der;
    ctx.axis = &z;
    ctx.cap = 2 / tol;
    ctx.offset = 0.1 * S;
    ctx.inner = obj;
    ctx.stored = stored;
    if (bounded) {
        EXPECT_EQ(tess_stored_bounds(obj, &ctx), 0);
    }
    const vec2 uv[3] = {{r[0], r[1]}, {r[2], r[1]}, {r[0], r[3]}};
    psolid_mesh *dom = tess_triangle_domain(100000, uv);
    EXPECT_NE(dom, nullptr);
    if (!dom)
        return out;
    tess_triangle_measure(dom, &ctx);
    tess_list list{};
    EXPECT_EQ(tess_refine_chord(dom, &ctx, tol, &list), 0);
    for (uint32_t k = 0; k < dom->nverts; k++) {
        const auto *n = (const uint8_t *)tess_node_of(psolid_vertex_at(dom, k));
        out.nodes.insert(out.nodes.end(), n, n + offsetof(tess_node, front));
    }
    for (uint32_t i = 0; i < psolid_face_count(dom); i++)
        out.centres.push_back(tess_face_of(psolid_face_at(dom, i))->centre);
    psolid_free(dom);
    return out;
}
/* Over a stored bicubic wrapped without gaps, the chord pass reads the
** patch straight: the same nodes (points, normals, partial lengths,
** curvatures) and the same centroid heights, face by face, as through the
** derived surface, a rational surface included. */
TEST_F(TessMore, StoredBicubicReadStraightGivesTheDerivedPass)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        surf_obj obj{};
        surf_obj *der = open_derived(stored_bicubic(S, 0.3), &obj);
        ASSERT_NE(der, nullptr);
        const double tol = 2e-3 * S;
        chord_run run[2];
        for (int stored = 0; stored < 2; stored++)
            run[stored] = derived_chord_pass(der, &obj, S, tol, stored, 0);
        /* a tolerance the edges reach well before the depth limit: many
        ** faces' centroids are measured */
        const auto &c0 = run[0].centres;
        EXPECT_GT(std::count_if(c0.begin(), c0.end(), [](float c) { return c != 0; }), 50);
        EXPECT_TRUE(run[0].nodes == run[1].nodes);
        EXPECT_TRUE(run[0].centres == run[1].centres);
        surf_close(der);
        surf_obj_free(der);
        surf_close(&obj);
    }
}

/* The second partials' bounds hold at every knot and between (sampled on
** the derived surface, which gives the inner values); a rational net has
** none. */
TEST_F(TessMore, StoredBoundsHoldTheSecondPartials)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        surf_obj obj{};
        tess_ctx ctx{};
        ASSERT_EQ(surf_load_at(&obj, stored_bicubic(S, 0.3)), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        EXPECT_EQ(tess_stored_bounds(&obj, &ctx), -1);
        EXPECT_EQ(ctx.bounded, 0);
        surf_close(&obj);
        ASSERT_EQ(surf_load_at(&obj, stored_bicubic(S, 0)), 0);
        ASSERT_EQ(surf_open(&obj), 0);
        ASSERT_EQ(tess_stored_bounds(&obj, &ctx), 0);
        ASSERT_EQ(ctx.bounded, 1);
        double r[4];
        surf_param_range(&obj, r);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(ctx.dom[k], r[k]);
        double seen[3] = {0, 0, 0};
        const int N = 40;   /* every knot among the samples */
        for (int i = 0; i <= N; i++)
            for (int j = 0; j <= N; j++) {
                const double h = 1e-4 * (r[2] - r[0]);
                vec2 uv = {r[0] + (r[2] - r[0]) * i / N, r[1] + (r[3] - r[1]) * j / N};
                vec2 up = {std::min(uv.x + h, r[2]), uv.y}, lo = {up.x - h, uv.y};
                vec3 duu, dvv, a, b;
                ASSERT_EQ(surf_eval(&obj, SURF_Q_DUU, &uv, &duu), 0);
                ASSERT_EQ(surf_eval(&obj, SURF_Q_DVV, &uv, &dvv), 0);
                /* the mixed partial as the change of Sv over a small step in u */
                ASSERT_EQ(surf_eval(&obj, SURF_Q_DV, &up, &a), 0);
                ASSERT_EQ(surf_eval(&obj, SURF_Q_DV, &lo, &b), 0);
                const double m[3] = {v3_len(&duu), std::sqrt(v3_dist2(&a, &b)) / h, v3_len(&dvv)};
                for (int k = 0; k < 3; k++) {
                    EXPECT_LE(m[k], ctx.m2[k] * (1 + 1e-6)) << "partial " << k << " at " << i << ", " << j;
                    seen[k] = std::max(seen[k], m[k]);
                }
            }
        /* not vacuous: the bounds are of the partials' size (hull over max) */
        for (int k = 0; k < 3; k++) {
            EXPECT_GT(seen[k], 0);
            EXPECT_LT(ctx.m2[k], 4 * seen[k]) << "partial " << k;
        }
        EXPECT_GT(ctx.slack, 0);
        EXPECT_LT(ctx.slack, 1e-9 * S);
        surf_close(&obj);
    }
}

/* With the bounds, the chord pass ends most faces without the centroid's
** stepped point: the same nodes and the same faces as measuring every
** centroid, each bound at least the height it stands for and within tol;
** knots far from 0 too, whose evaluations round far more. */
TEST_F(TessMore, CentroidBoundsLeaveThePassAsItWas)
{
    for (double S : SCALES)
        for (double origin : {0.0, 1e6}) {
            SCOPED_TRACE(::testing::Message() << "size " << S << ", knots from " << origin);
            fresh_design();
            surf_obj obj{};
            surf_obj *der = open_derived(stored_bicubic(S, 0, origin), &obj);
            ASSERT_NE(der, nullptr);
            const double tol = 2e-3 * S;
            chord_run run[2];
            for (int bounded = 0; bounded < 2; bounded++)
                run[bounded] = derived_chord_pass(der, &obj, S, tol, 1, bounded);
            const auto &c0 = run[0].centres, &c1 = run[1].centres;
            EXPECT_TRUE(run[0].nodes == run[1].nodes);
            ASSERT_EQ(c0.size(), c1.size());
            int taken = 0;
            for (size_t i = 0; i < c0.size(); i++) {
                if (c0[i] == c1[i])
                    continue;
                taken++;
                EXPECT_GE(c1[i], c0[i]) << "face " << i;
                EXPECT_LE(c1[i], tol) << "face " << i;
            }
            EXPECT_GT(taken, 50);
            surf_close(der);
            surf_obj_free(der);
            surf_close(&obj);
        }
}

}  // namespace
