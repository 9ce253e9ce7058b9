/*
** mesh_check.cpp -- the tests' own reading of mesh stores and shading arrays.
*/
#include "mesh_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstring>
#include <numeric>

#include "display/shade.h"
#include "framework/stack.h"

// Checks a half-edge mesh and the triangles handed to the display by walking them independently.
// check_store follows the ring of each face and loop, tests the links, counts the connected parts
// and adds up the signed face areas. shade_read copies the display arrays into plain vectors,
// which shade_edges and shade_max_dev then measure. Areas come from the shoelace sum, positive for
// a counter-clockwise ring: the unit square gives 2 / 2 = 1.
double ring_area(const ring &r)
{
    double s = 0;
    for (size_t i = 0; i < r.size(); i++)
        s += r[i].x * r[(i + 1) % r.size()].y - r[(i + 1) % r.size()].x * r[i].y;
    return s / 2;
}

// An edge runs from a to b, so h1 starts at a and its twin h2 at b. The test compares addresses,
// so h must point into the edge itself, not at a copy.
static psolid_vertex *start_of(const psolid_half *h) { return h == &h->edge->h1 ? h->edge->a : h->edge->b; }

ring container_ring(const psolid_face *f)
{
    ring r;
    const psolid_half *h = f->half;
    // The container must have a half-edge, since it is read before the test. The size cap ends the
    // walk on a ring that never returns to its start.
    do {
        r.push_back({start_of(h)->x, start_of(h)->y});
        h = h->next;
    } while (h != f->half && r.size() < 10000000);
    return r;
}

/* Every ring closes on one container, links agree both ways, each
** half-edge ends where the next starts, and Euler's relation holds with
** one term per connected component. */
double check_store(psolid_mesh *m)
{
    std::vector<const psolid_face *> containers;
    for (uint32_t i = 0; i < m->nfaces; i++)
        if (psolid_face_at(m, i)->half)
            containers.push_back(psolid_face_at(m, i));
    // Faces come first in the list, so an index below nface marks a container whose area counts.
    // Loops are added later and enter only the ring and Euler checks.
    size_t nface = containers.size();
    uint32_t size;
    // The size is compared first, so kind is read only from blocks as large as a face record.
    for (void *p = lst_first(m->list, &size); p; p = lst_next(p, &size))
        if (size == m->face_size && ((psolid_face *)p)->kind == PSOLID_TEMP) {
            containers.push_back((psolid_face *)p);
            nface++;
        }
    for (uint32_t i = 0; i < m->nloops; i++)
        if (psolid_loop_at(m, i)->half)
            containers.push_back(psolid_loop_at(m, i));
    size_t halves = 0;
    double area = 0;
    for (size_t c = 0; c < containers.size(); c++) {
        const psolid_face *f = containers[c];
        const psolid_half *h = f->half;
        size_t n = 0;
        do {
            EXPECT_EQ(h->container, f) << "a half-edge names another container";
            EXPECT_EQ(h->next->prev, h);
            EXPECT_EQ(start_of(h->next), start_of(h == &h->edge->h1 ? &h->edge->h2 : &h->edge->h1))
                << "a ring does not run on from where a half-edge ends";
            h = h->next;
            // A sound ring holds at most 2 * nedges half-edges, so passing this limit means the
            // links cycle without reaching the start.
            if (++n > 4 * (size_t)m->nedges + 8) {
                ADD_FAILURE() << "a ring does not close";
                return 0;
            }
        } while (h != f->half);
        halves += n;
        if (c < nface)
            area += ring_area(container_ring(f));
    }
    /* live edges: both half-edges in rings, twins opposite */
    std::vector<uint32_t> parent(m->nverts);
    std::iota(parent.begin(), parent.end(), 0u);
    auto find = [&](uint32_t x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    auto vid = [&](const psolid_vertex *v) {
        // The index comes from the byte offset, so v must lie in the store's vertex array.
        return (uint32_t)(((const uint8_t *)v - m->verts.base) / m->verts.stride);
    };
    size_t live = 0;
    for (uint32_t i = 0; i < m->nedges; i++) {
        psolid_edge *e = psolid_edge_at(m, i);
        if (!e->h1.container || !e->b)
            continue;
        live++;
        EXPECT_EQ(e->h1.edge, e);
        EXPECT_EQ(e->h2.edge, e);
        parent[find(vid(e->a))] = find(vid(e->b));
    }
    EXPECT_EQ(halves, 2 * live) << "an edge is missing from the rings";
    size_t comps = 0, used = 0;
    // Vertices without a live edge are left out; each would add 1 to the vertex count but 2 to the
    // right side of Euler's relation.
    std::vector<char> touched(m->nverts, 0);
    for (uint32_t i = 0; i < m->nedges; i++) {
        psolid_edge *e = psolid_edge_at(m, i);
        if (e->h1.container && e->b)
            touched[vid(e->a)] = touched[vid(e->b)] = 1;
    }
    for (uint32_t v = 0; v < m->nverts; v++)
        if (touched[v]) {
            used++;
            comps += find(v) == v;
        }
    // A lone triangle with an inner and an outer ring gives 3 - 3 + 2 = 2, for one part.
    EXPECT_EQ((long)used - (long)live + (long)containers.size(), 2 * (long)comps) << "Euler";
    return area;
}

shade_mesh shade_read()
{
    shade_mesh m;
    // The callbacks capture nothing and reach m through this static pointer, so two calls must not
    // overlap.
    static shade_mesh *cur;
    cur = &m;
    shade_each_vert([](uint32_t, const mesh_vertex *v) {
        cur->P.push_back({v->pt[0], v->pt[1], v->pt[2]});
        cur->N.push_back({v->normal[0], v->normal[1], v->normal[2]});
        return 0;
    });
    shade_each_tri([](uint32_t a, uint32_t b, uint32_t c, const mesh_vertex *, const mesh_vertex *,
                      const mesh_vertex *, int) {
        cur->T.push_back({a, b, c});
        return 0;
    });
    return m;
}

edge_use shade_edges(const shade_mesh &m, double merge, bool t_junctions)
{
    std::map<std::array<long long, 3>, uint32_t> key;
    std::vector<uint32_t> id(m.P.size());
    for (size_t i = 0; i < m.P.size(); i++) {
        std::array<long long, 3> k = {std::llround(m.P[i].x / merge), std::llround(m.P[i].y / merge),
                                      std::llround(m.P[i].z / merge)};
        auto it = key.find(k);
        // The first vertex in a rounding cell stands for all later ones there, so id[i] == i marks
        // the representatives. With merge 0.01, 0.008 and 0.012 both round to cell 1.
        id[i] = it == key.end() ? (key[k] = (uint32_t)i) : it->second;
    }
    std::map<std::pair<uint32_t, uint32_t>, int> used;
    for (const auto &t : m.T)
        for (int e = 0; e < 3; e++) {
            uint32_t a = id[t[e]], b = id[t[(e + 1) % 3]];
            // An edge whose ends merged has no length and is not counted.
            if (a != b)
                used[{a, b}]++;
        }
    edge_use r;
    for (const auto &[ab, n] : used) {
        auto back = used.find({ab.second, ab.first});
        int nb = back == used.end() ? 0 : back->second;
        if (n == 1 && nb == 1) {
            // Both directions of a shared edge are visited, so only the low-to-high one counts.
            // Triangles 0,1,2 and 2,1,3 give one interior edge and four boundary edges.
            r.interior += ab.first < ab.second;
        } else if (n == 1 && nb == 0) {
            r.boundary++;
            r.boundary_edges.push_back({m.P[ab.first], m.P[ab.second]});
        } else {
            r.bad++;
        }
    }
    if (t_junctions) {
        std::vector<uint32_t> verts;
        for (size_t i = 0; i < id.size(); i++)
            if (id[i] == i)
                verts.push_back((uint32_t)i);
        for (const auto &[ab, n] : used) {
            // Skips the second direction of an edge already tested the other way round.
            if (ab.first > ab.second && used.count({ab.second, ab.first}))
                continue;
            vec3 A = m.P[ab.first], B = m.P[ab.second];
            vec3 d = {B.x - A.x, B.y - A.y, B.z - A.z};
            double L2 = d.x * d.x + d.y * d.y + d.z * d.z;
            for (uint32_t v : verts) {
                if (v == ab.first || v == ab.second)
                    continue;
                vec3 q = {m.P[v].x - A.x, m.P[v].y - A.y, m.P[v].z - A.z};
                double t = (q.x * d.x + q.y * d.y + q.z * d.z) / L2;
                if (t <= 1e-9 || t >= 1 - 1e-9)
                    continue;
                vec3 off = {q.x - t * d.x, q.y - t * d.y, q.z - t * d.z};
                // t is the foot of the vertex along the edge, strictly between the ends; off is
                // what remains at right angles to it.
                if (off.x * off.x + off.y * off.y + off.z * off.z < merge * merge)
                    r.t_junctions++;
            }
        }
    }
    return r;
}

double shade_max_dev(const shade_mesh &m, const std::function<double(const vec3 &)> &dist, int k)
{
    double worst = 0;
    for (const auto &t : m.T) {
        const vec3 &a = m.P[t[0]], &b = m.P[t[1]], &c = m.P[t[2]];
        // Samples a barycentric grid including corners and sides, (k + 1)(k + 2) / 2 points or 28
        // for k = 6. k must be at least 1, as it divides the weights.
        for (int i = 0; i <= k; i++)
            for (int j = 0; i + j <= k; j++) {
                double wa = (double)i / k, wb = (double)j / k, wc = 1 - wa - wb;
                vec3 p = {wa * a.x + wb * b.x + wc * c.x, wa * a.y + wb * b.y + wc * c.y,
                          wa * a.z + wb * b.z + wc * c.z};
                worst = std::max(worst, dist(p));
            }
    }
    return worst;
}


