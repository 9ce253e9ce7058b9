/*
** env.cpp -- the design store opened once, the messages recorded instead
** of shown, and the test's own reading of a mesh store.
*/
#include "env.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numeric>

#include "framework/msg.h"
#include "framework/stack.h"
#include "store_env.h"

std::vector<int> errors_shown;
std::vector<std::string> error_texts;
std::vector<int> prompts_shown;

int msg_error_args(int, int n, const msg_arg *, int)
{
    errors_shown.push_back(n);
    return 1;
}

int msg_error_text(int, const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    error_texts.push_back(text);
    return 1;
}

void msg_prompt_args(int n, const msg_arg *, int) { prompts_shown.push_back(n); }

static ::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new StoreEnv(8192, 512));

double ring_area(const ring &r)
{
    double s = 0;
    for (size_t i = 0; i < r.size(); i++)
        s += r[i].x * r[(i + 1) % r.size()].y - r[(i + 1) % r.size()].x * r[i].y;
    return s / 2;
}

bool in_rings(const std::vector<ring> &rings, vec2 p)
{
    bool in = false;
    for (const ring &L : rings)
        for (size_t i = 0, j = L.size() - 1; i < L.size(); j = i++)
            if ((L[i].y > p.y) != (L[j].y > p.y) &&
                p.x < (L[j].x - L[i].x) * (p.y - L[i].y) / (L[j].y - L[i].y) + L[i].x)
                in = !in;
    return in;
}

static psolid_vertex *start_of(const psolid_half *h) { return h == &h->edge->h1 ? h->edge->a : h->edge->b; }

ring container_ring(const psolid_face *f)
{
    ring r;
    const psolid_half *h = f->half;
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
    size_t nface = containers.size();
    uint32_t size;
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
    EXPECT_EQ((long)used - (long)live + (long)containers.size(), 2 * (long)comps) << "Euler";
    return area;
}
