/*
** meshpin_test.cpp -- the sections and drops of a mould-like mesh of 10^4
** to 10^6 facets, at sizes 1e-3, 1 and 1e3, pinned by a hash of their bits
** in the order given: work on the index or on the queries' speed must leave
** every answer as it was. The fixture uses plain arithmetic only, so the
** bits do not hang on the mathematical library.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../../surfaces/object/env.h"
#include "kernel/grid.h"
#include "machining/tess_query.h"
#include "surfaces/tess_mesh.h"

namespace {

/* A dome with ripples whose crests cross the mesh's rows and columns. */
double meshpin_field(double x, double y)
{
    double f = 1.7 * x + 1.1 * y;
    f -= std::floor(f);
    return 0.05 * x * (6 - x) * y * (4 - y) / 9 + 0.3 * f * (1 - f) * (2 * f - 1);
}

/* About n facets over [0, 6] x [0, 4] times S, two per grid square; the
** index takes the cells asked for over the mesh's box. */
tess_mesh *meshpin_mould(uint32_t n, double S, uint32_t cells, uint32_t *nx_out, uint32_t *ny_out)
{
    const uint32_t nx = (uint32_t)std::lround(std::sqrt(n * 0.75)), ny = (uint32_t)std::lround(n / 2.0 / nx);
    /* the index takes its blocks of 15 ids from the facet capacity */
    tess_mesh *m = tess_mesh_new(std::max(10000000u, 6 * nx * ny), 0, 0);
    if (!m)
        return nullptr;
    std::vector<tess_point *> pts((size_t)(nx + 1) * (ny + 1));
    const vec3 up{0, 0, 1};
    for (uint32_t j = 0; j <= ny; j++)
        for (uint32_t i = 0; i <= nx; i++) {
            double x = 6.0 * i / nx, y = 4.0 * j / ny;
            vec3 p{x * S, y * S, meshpin_field(x, y) * S};
            pts[(size_t)j * (nx + 1) + i] = tess_mesh_add_point(m, &p, &up);
        }
    for (uint32_t j = 0; j < ny; j++)
        for (uint32_t i = 0; i < nx; i++) {
            tess_point *a = pts[(size_t)j * (nx + 1) + i], *b = pts[(size_t)j * (nx + 1) + i + 1],
                       *c = pts[(size_t)(j + 1) * (nx + 1) + i + 1], *d = pts[(size_t)(j + 1) * (nx + 1) + i];
            /* the diagonal alternates, so vertices meet four or eight facets */
            const bool flip = (i + j) & 1;
            tess_point *t1[3] = {a, b, flip ? d : c}, *t2[3] = {flip ? b : a, c, d};
            tess_mesh_add_facet(m, t1, (i + j) % 3 == 0);
            tess_mesh_add_facet(m, t2, 0);
        }
    if (tess_mesh_index(m, cells, 0, -0.01 * S, -0.01 * S, 6.01 * S, 4.01 * S) != 0) {
        tess_mesh_free(m);
        return nullptr;
    }
    *nx_out = nx;
    *ny_out = ny;
    return m;
}

struct meshpin_hash {
    uint64_t h = 1469598103934665603ull;
    uint64_t pieces = 0;
    void add(const void *p, size_t n)
    {
        const unsigned char *c = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; i++)
            h = (h ^ c[i]) * 1099511628211ull;
    }
};

void meshpin_piece(uint32_t data, const vec3 *p, const vec3 *q, void *ctx)
{
    meshpin_hash *k = static_cast<meshpin_hash *>(ctx);
    k->add(&data, sizeof data);
    k->add(p, sizeof *p);
    k->add(q, sizeof *q);
    k->pieces++;
}

/* Cut lines as the 3-axis operation makes them, and the awkward ones: along
** a row and a column of vertices, reversed, from outside, diagonal, inside
** one facet, of no length. Drops on a fixed scatter and on vertices. */
meshpin_hash meshpin_ask(tess_mesh *m, double S, uint32_t nx, uint32_t ny)
{
    std::vector<std::pair<vec3, vec3>> segs;
    for (int i = 0; i < 12; i++) {
        double y = 0.05 + 3.9 * (i + 0.5) / 12;
        segs.push_back({{0.0, y, 0}, {6.0, y + 0.3, 0}});
    }
    const double xc = 6.0 * (nx / 2) / nx, yr = 4.0 * (ny / 3) / ny;
    segs.push_back({{xc, -0.5, 0}, {xc, 4.5, 0}});
    segs.push_back({{-0.5, yr, 0}, {6.5, yr, 0}});
    segs.push_back({{6.0, 3.1, 0}, {0.0, 2.9, 0}});
    segs.push_back({{-1.0, 1.0, 0}, {2.5, 1.7, 0}});
    segs.push_back({{0.3, 0.2, 0}, {5.8, 3.7, 0}});
    segs.push_back({{5.9, 0.1, 0}, {0.1, 3.9, 0}});
    segs.push_back({{2.0001, 1.0001, 0}, {2.0003, 1.0002, 0}});
    segs.push_back({{3.3, 2.2, 0}, {3.3, 2.2, 0}});
    meshpin_hash k;
    for (auto &s : segs) {
        vec3 a{s.first.x * S, s.first.y * S, 0}, b{s.second.x * S, s.second.y * S, 0};
        EXPECT_EQ(tess_mesh_section(m, &a, &b, meshpin_piece, &k), 0);
        k.add(&k.pieces, sizeof k.pieces);
    }
    const vec3 up{0, 0, 1};
    for (uint32_t i = 0; i < 200; i++) {
        /* a fixed scatter, then vertices */
        double x = i < 150 ? 6.0 * ((i * 7919u) % 1000 + 0.5) / 1000 : 6.0 * ((i * 37u) % nx) / nx;
        double y = i < 150 ? 4.0 * ((i * 104729u) % 997 + 0.5) / 997 : 4.0 * ((i * 11u) % ny) / ny;
        vec3 p{x * S, y * S, 0}, hit{0, 0, 0};
        int rc = tess_mesh_drop(m, &p, &up, &hit, nullptr);
        k.add(&rc, sizeof rc);
        k.add(&hit, sizeof hit);
    }
    return k;
}

}  // namespace

/* The pins: sections and drops of the mould at 10^4, 10^5 and 10^6 facets
** at each size, through 4000 cells and through cells scaled with the
** facets, which must answer alike. */
TEST(MeshQueries, AnswersPinnedByTheirBits)
{
    struct meshpin_case {
        uint32_t n;
        uint64_t want[3];       /* per size of SCALES */
        uint64_t pieces[3];
    };
    const meshpin_case cases[] = {
        /* the sections along facet edges give those edges as pieces too */
        {10000, {0x67ad40cdd24bfb44, 0x6a8a1908c9608b0c, 0x8ada837a6103d6c4}, {3357, 3357, 3357}},
        {100000, {0x086e298f2aa9a001, 0x823dbc69e4871d9f, 0xdcc5157d12c9827f}, {10575, 10575, 10575}},
        {1000000, {0x260f4d7e0503f55d, 0x88eb35795783237a, 0xc6d23d5c4b6747e5}, {33429, 33429, 33429}},
    };
    for (const meshpin_case &c : cases)
        for (int s = 0; s < 3; s++) {
            const double S = SCALES[s];
            SCOPED_TRACE(::testing::Message() << c.n << " facets, size " << S);
            fresh_design();
            uint32_t nx = 0, ny = 0;
            tess_mesh *m = meshpin_mould(c.n, S, 4000, &nx, &ny);
            ASSERT_NE(m, nullptr);
            for (uint32_t cells : {4000u, c.n / 8}) {
                if (cells < 4000)
                    continue;
                if (cells > 4000) {
                    ASSERT_EQ(tess_mesh_index(m, cells, 0, -0.01 * S, -0.01 * S, 6.01 * S, 4.01 * S), 0);
                }
                meshpin_hash k = meshpin_ask(m, S, nx, ny);
                EXPECT_EQ(k.h, c.want[s]) << cells << " cells: 0x" << std::hex << k.h << std::dec;
                EXPECT_EQ(k.pieces, c.pieces[s]) << cells << " cells";
            }
            tess_mesh_free(m);
        }
}

/* A facet the full index store took in part is not in the mesh: sections
** and drops pass over the id it left in the cells instead of reading a
** facet that does not exist. */
TEST(MeshQueries, AFacetTheIndexTookInPartIsPassedOver)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        /* room for two blocks of ids: a facet over three cells fails */
        tess_mesh *m = tess_mesh_new(2 * GRID_BLOCK_IDS, 0, 0);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(tess_mesh_index(m, 3, 1, 0, 0, 3 * S, S), 0);
        const vec3 up{0, 0, 1};
        const vec3 p[3] = {{0.1 * S, 0.1 * S, S}, {2.9 * S, 0.1 * S, S}, {1.5 * S, 0.9 * S, S}};
        tess_point *abc[3];
        for (int k = 0; k < 3; k++)
            abc[k] = tess_mesh_add_point(m, &p[k], &up);
        EXPECT_EQ(tess_mesh_add_facet(m, abc, 0), nullptr);
        EXPECT_EQ(m->nfacets, 0u);
        meshpin_hash k;
        vec3 a{0, 0.3 * S, 0}, b{3 * S, 0.3 * S, 0}, hit;
        EXPECT_EQ(tess_mesh_section(m, &a, &b, meshpin_piece, &k), 0);
        EXPECT_EQ(k.pieces, 0u);
        vec3 q{0.5 * S, 0.3 * S, 0};
        EXPECT_EQ(tess_mesh_drop(m, &q, &up, &hit, nullptr), -1);
        tess_mesh_free(m);
    }
}
