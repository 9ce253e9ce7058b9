/*
** Writers and readers of stored splines, NURBS curves and NURBS surfaces:
** records against byte arrays assembled from the layout tables by a second
** writer, read-back of random records, the span-line marks, refusals that
** leave the store untouched, and the calls each writer makes in order.
*/
#include <cmath>
#include <cstring>
#include <random>

#include "curves/n_util.h"
#include "curves/nurbs_gen.h"
#include "curves/spl.h"
#include "database/db_int.h"
#include "env.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_disp.h"

namespace {

/* A second writer: little-endian fields appended in table order. */
struct le_bytes {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    // The low byte goes first and the wider fields are built from this, so the expected bytes
    // depend neither on the host's byte order nor on the padding of any struct.
    void u16(uint16_t v) { u8((uint8_t)v), u8((uint8_t)(v >> 8)); }
    void u32(uint32_t v) { u16((uint16_t)v), u16((uint16_t)(v >> 16)); }
    void f64(double v)
    {
        uint64_t u;
        // Copying the bits keeps the exact double, so the comparison is of bytes and not of
        // rounded values.
        std::memcpy(&u, &v, 8);
        u32((uint32_t)u), u32((uint32_t)(u >> 32));
    }
    void head(uint8_t type, uint8_t flags, uint8_t level, uint8_t colour, uint32_t link)
    {
        u8(type), u8(flags), u8(level), u8(colour), u32(link);
    }
};

nurbs_curve rational_curve()
{
    // The arrays are static because the returned curve only points at them. Every curve made here
    // shares them, so none is passed to nurbs_curve_free.
    static double knots[] = {0, 0, 0, 0.5, 1, 1, 1};
    static nurbs_cp cps[] = {{1, 2, 3, 1}, {4, -5, 6, 0.5}, {-7, 8, 9.25, 2}, {10, 11, -12, 1}};
    nurbs_curve c;
    nurbs_curve_init(&c);
    c.order = 3;
    c.n = 4;
    c.t0 = 0;
    c.t1 = 1;
    c.flags = NURBS_RATIONAL | NURBS_SHOW_NET;
    // Each attribute field has its own pattern, so that fields written in the wrong order or width
    // change the bytes.
    c.attr_w[0] = 0x1111, c.attr_w[1] = 0x2222, c.attr_w[2] = 0x3333;
    c.attr_d[0] = 0x44444444, c.attr_d[1] = 0x55555555;
    c.knots = knots;
    c.cps = cps;
    return c;
}

/* A 3 x 2 surface, u fastest, orders 3 and 2. */
nurbs_surf small_surf()
{
    // Knot counts are order plus points: 3 + 3 and 2 + 2. The arrays are static and shared as in
    // rational_curve, and net[j * 3 + i] is the point at u index i and v index j.
    static double ku[] = {0, 0, 0, 2, 2, 2}, kv[] = {-1, -1, 1, 1};
    static nurbs_cp net[6] = {{0, 0, 0, 1},   {1, 0, 0.5, 2}, {2, 0, 0, 1},
                              {0, 1, 1, 1.5}, {1, 1, 2, 1},   {2, 1, 1, 0.75}};
    nurbs_surf s;
    nurbs_surf_init(&s);
    s.order_u = 3, s.order_v = 2, s.n_u = 3, s.n_v = 2;
    s.u_range[0] = 0, s.u_range[1] = 2, s.v_range[0] = -1, s.v_range[1] = 1;
    s.flags = NURBS_RATIONAL | NURBS_SHOW_NET;
    s.attr_w[0] = 9, s.attr_w[1] = 8, s.attr_w[2] = 7;
    // One u line is below the limit of two and four v lines are above it, so storing this surface
    // adds the u mark only.
    s.u_lines = 1, s.v_lines = 4;
    s.attr_d[0] = 1, s.attr_d[1] = 2;
    s.knots_u = ku, s.knots_v = kv, s.net = net;
    return s;
}

}  // namespace

TEST_F(Design, SplineGoldenBytes)
{
    spl_header *h;
    ASSERT_EQ(spl_alloc(&h, 3), 0);
    EXPECT_EQ(h->flags, SPL_IN_MEMORY);
    EXPECT_EQ(h->node, 0u);
    // A trimmed range that differs from the default 0..2 shows that t0 and t1 are written from the
    // header and not derived from the node count.
    h->t0 = 0.25, h->t1 = 1.5;
    for (int i = 0; i < 3; i++) {
        spl_node_rec *n = spl_node_wr(i, h);
        for (int k = 0; k < 3; k++)
            n->p[k] = i + 0.5 * k, n->t[k] = -i - 0.25 * k;
        n->h = i == 1 ? -2.5 : 1.0 + i;
    }
    uint32_t off = 0;
    int32_t handle = 0;
    ASSERT_EQ(spl_store(h, h->mem, 0, &off, &handle), 0);
    // Without display, spl_store hands back the record's offset in place of a handle.
    EXPECT_EQ(handle, (int32_t)off);

    le_bytes g;
    // Entity type 8, no flags, then the current level 3 and colour 7, and no link.
    g.head(8, 0, 3, 7, 0);
    g.u16(3), g.u16(0);                       /* stored: no in-memory flag */
    g.f64(0.25), g.f64(0), g.f64(1.5), g.f64(0);
    g.u32(0), g.u32(0);                       /* node word: no address */
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++)
            g.f64(i + 0.5 * k);
        for (int k = 0; k < 3; k++)
            g.f64(-i - 0.25 * k);
        g.f64(i == 1 ? -2.5 : 1.0 + i);
    }
    // Checks the second writer before it is used as the reference: 8 bytes of head, 44 of spline
    // header and three nodes of 56 make 220.
    ASSERT_EQ(g.b.size(), 52u + 3 * 56);
    EXPECT_EQ(db_end(), off + 220);
    EXPECT_EQ(ent_size_at(off, db_end()), 220u);
    EXPECT_EQ(store_bytes(off, 220), g.b);
    // The first bytes are also spelled out by hand, so a mistake in le_bytes cannot hide the same
    // mistake in the record.
    const uint8_t lead[] = {8, 0, 3, 7, 0, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(store_bytes(off, 12).data(), lead, 12), 0);

    /* a loaded header reads its nodes from the store, never from memory */
    spl_header back;
    // The header is filled with leftovers of an in-memory spline first; loading must clear both,
    // or spl_node would go on reading h's nodes.
    back.mem = h->mem;
    back.flags = SPL_IN_MEMORY;
    ASSERT_EQ(spl_get_header(&back, off), 1);
    EXPECT_EQ(back.node, off + 52);
    EXPECT_EQ(back.mem, nullptr);
    EXPECT_EQ(back.flags, 0);
    // Node 2 lies two nodes of 56 bytes, 112 in all, behind the 52 bytes of headers.
    EXPECT_EQ((const void *)spl_node(2, &back), (const void *)(db_base() + off + 52 + 112));
    double h1 = spl_node(1, &back)->h;     /* nodes are packed: copy fields */
    EXPECT_EQ(h1, -2.5);
    spl_free(h);
}

TEST_F(Design, RationalCurveGoldenBytes)
{
    nurbs_curve c = rational_curve();
    uint32_t off = 0;
    ASSERT_EQ(nurbs_curve_store(&c, 0, &off, nullptr), 0);
    le_bytes g;
    g.head(12, 0, 3, 7, 0);
    g.u16(3), g.u16(4), g.f64(0), g.f64(1), g.u16(5);
    g.u16(0x1111), g.u16(0x2222), g.u16(0x3333), g.u32(0x44444444), g.u32(0x55555555);
    for (double k : {0.0, 0.0, 0.0, 0.5, 1.0, 1.0, 1.0})
        g.f64(k);
    // The record splits the control points: x, y, z of all of them come first, then all the
    // weights, while in memory each point keeps its weight beside it.
    for (int i = 0; i < 4; i++)
        g.f64(c.cps[i].x), g.f64(c.cps[i].y), g.f64(c.cps[i].z);
    for (int i = 0; i < 4; i++)
        g.f64(c.cps[i].w);
    // The doubles are order + n knots, 3n coordinates and n weights, or order + 5n. Here that is 3
    // + 20 = 23 doubles after 44 bytes of headers.
    ASSERT_EQ(g.b.size(), 8u + 36 + 8 * (3 + 5 * 4));
    EXPECT_EQ(ent_size_at(off, db_end()), (uint32_t)g.b.size());
    EXPECT_EQ(store_bytes(off, (uint32_t)g.b.size()), g.b);
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const void *a = nurbs_rec_ctrl_point(off, i, 12);
        // Point i starts behind the headers and the seven knots, three doubles per point, because
        // the weights are not interleaved.
        EXPECT_EQ(a, (const void *)(db_base() + off + 8 + 36 + 8 * (3 + 4 + 3 * i)));
        double x;
        std::memcpy(&x, a, 8);
        EXPECT_EQ(x, c.cps[i].x);
    }
    // An entity type that is not a NURBS has no control points, so the result is null.
    EXPECT_EQ(nurbs_rec_ctrl_point(off, 0, 8), nullptr);
}

TEST_F(Design, SurfaceGoldenBytes)
{
    nurbs_surf s = small_surf();
    uint32_t off = 0;
    ASSERT_EQ(nurbs_surf_store(&s, 0, &off, nullptr), 0);
    le_bytes g;
    g.head(13, 0, 3, 7, 0);
    g.u16(3), g.u16(2), g.u16(3), g.u16(2);
    g.f64(0), g.f64(2), g.f64(-1), g.f64(1);
    g.u16(5 | 16);                        /* u count 1: u span lines */
    // Only the third attribute word survives in a surface record. The values 9, 8, 1 and 2 set by
    // small_surf are written as zeros, whereas a curve record keeps all five fields.
    g.u16(0), g.u16(0), g.u16(7), g.u16(1), g.u16(4), g.u32(0), g.u32(0);
    for (int i = 0; i < 6; i++)
        g.f64(s.knots_u[i]);
    for (int i = 0; i < 4; i++)
        g.f64(s.knots_v[i]);
    for (int i = 0; i < 6; i++)
        g.f64(s.net[i].x), g.f64(s.net[i].y), g.f64(s.net[i].z);
    for (int i = 0; i < 6; i++)
        g.f64(s.net[i].w);
    // The 34 doubles are 6 u knots, 4 v knots and four for each of the six net points, behind 68
    // bytes of headers.
    ASSERT_EQ(g.b.size(), 8u + 60 + 8 * (3 + 3 + 2 + 2 + 4 * 6));
    EXPECT_EQ(ent_size_at(off, db_end()), (uint32_t)g.b.size());
    EXPECT_EQ(store_bytes(off, (uint32_t)g.b.size()), g.b);
    for (uint32_t i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nurbs_rec_ctrl_point(off, i, 13),
                  (const void *)(db_base() + off + 8 + 60 + 8 * (3 + 2 + 3 + 2 + 3 * i)));
    }
    /* registered in the offset index without a handle */
    ASSERT_EQ(ent_index_count(), 1u);
    ent_index_entry e;
    ASSERT_EQ(ent_index_entry_get(0, &e), 0);
    uint32_t key = e.key;
    int32_t handle = e.handle;
    EXPECT_EQ(key, off);
    EXPECT_EQ(e.type, 13);
    // The surface was stored without display, so its index entry carries no handle, shown by -1.
    EXPECT_EQ(handle, -1);
}

/* The span-line marks follow the line counts; marks already set stay. */
TEST_F(Design, SpanLineMarks)
{
    // Fewer than two u lines sets 16 and fewer than two v lines sets 8, added to what is there
    // already. Flags 5 with 9 and 1 lines become 13, and flags 24 with 5 and 5 lines stay 24, so a
    // mark is never taken away.
    struct {
        int n;
        uint16_t flags, u_lines, v_lines, want;
    } cases[] = {
        {1, 0, 0, 5, 16}, {2, 0, 1, 5, 16}, {3, 0, 2, 5, 0},  {4, 0, 5, 1, 8},
        {5, 0, 5, 0, 8},  {6, 0, 1, 1, 24}, {7, 24, 5, 5, 24}, {8, 8, 5, 5, 8},
        {9, 16, 2, 2, 16}, {10, 5, 9, 1, 13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        nurbs_surf s = small_surf();
        s.flags = c.flags, s.u_lines = c.u_lines, s.v_lines = c.v_lines;
        uint32_t off = 0;
        ASSERT_EQ(nurbs_surf_store(&s, 0, &off, nullptr), 0);
        // The flags sit behind four 16-bit counts and four doubles, 40 bytes into the surface
        // header. Three attribute words follow, which puts the line counts at bytes 8 and 10 of
        // this slice.
        auto b = store_bytes(off + 8 + 40, 12);
        EXPECT_EQ(b[0] | b[1] << 8, c.want);
        EXPECT_EQ(b[8] | b[9] << 8, c.u_lines);
        EXPECT_EQ(b[10] | b[11] << 8, c.v_lines);
    }
}

/* A v-fastest net stores as the transposed u-fastest net with the global
** line counts. */
TEST_F(Design, VRowsEqualsTransposed)
{
    struct {
        int n, gu, gv;
    } cases[] = {{1, 5, 5}, {2, 1, 0}, {3, 0, 3}, {4, 2, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // The line counts set here are shared state that outlives the case, which is why they are
        // put back to 5 and 5 after the loop.
        surf_disp_lines_set(c.gu, c.gv);
        nurbs_surf u = small_surf();
        u.u_lines = (uint16_t)c.gu, u.v_lines = (uint16_t)c.gv;
        nurbs_surf v = u;
        nurbs_cp vnet[6];
        // Turns the u-fastest net around: the point at u index 1, v index 0 moves from entry 1 to
        // entry 2.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 2; j++)
                vnet[i * 2 + j] = u.net[j * 3 + i];
        v.net = vnet;
        v.u_lines = 33, v.v_lines = 44;     /* not read: the settings hold */
        uint32_t a = 0, b = 0;
        ASSERT_EQ(nurbs_surf_store(&u, 0, &a, nullptr), 0);
        ASSERT_EQ(nurbs_surf_store_vrows(&v, 0, &b, nullptr), 0);
        uint32_t size = ent_size_at(a, db_end());
        ASSERT_EQ(size, ent_size_at(b, db_end()));
        // Whole records are compared, head included, so both writers must also agree on knots,
        // flags and the span-line marks.
        EXPECT_EQ(store_bytes(a, size), store_bytes(b, size));
    }
    surf_disp_lines_set(5, 5);
}

/* Random records read back bit for bit, but for what the records drop. */
TEST_F(Design, ReadBackRandom)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    const int orders[] = {1, 2, 3, 4, 5, 8, 21};
    for (int order : orders)
        for (int rational = 0; rational < 2; rational++) {
            SCOPED_TRACE(order * 10 + rational);
            nurbs_curve c;
            gen_curve(rng, {order, order + 3, rational, std::max(1, order - 1), -1.5, 4.0}, &c);
            // Moves t0 off the value gen_curve gave it, so the reader has to take it from the
            // record and cannot rebuild it from the knots.
            c.t0 += 0.125;
            // Random flag bits are added, except the rational bit, which must go on agreeing with
            // the data gen_curve made, and the bit of value 4.
            c.flags |= (uint16_t)(word(rng) & ~NURBS_RATIONAL & 0xFFFB);
            for (auto &w : c.attr_w)
                w = (uint16_t)word(rng);
            c.attr_d[0] = (uint32_t)word(rng) << 16 | 3;
            c.attr_d[1] = 0xDEADBEEF;
            uint32_t off = 0;
            ASSERT_EQ(nurbs_curve_store(&c, 0, &off, nullptr), 0);
            nurbs_curve r;
            ASSERT_EQ(nurbs_curve_from_rec(off, &r), 0);
            EXPECT_EQ(r.order, c.order);
            EXPECT_EQ(r.n, c.n);
            EXPECT_EQ(r.t0, c.t0);
            EXPECT_EQ(r.t1, c.t1);
            EXPECT_EQ(r.flags, c.flags);
            // The first two attribute words do not come back even though the curve record holds
            // them; the reader sets them to 0.
            EXPECT_EQ(r.attr_w[0], 0);
            EXPECT_EQ(r.attr_w[1], 0);
            EXPECT_EQ(r.attr_w[2], c.attr_w[2]);
            EXPECT_EQ(r.attr_d[0], c.attr_d[0]);
            EXPECT_EQ(r.attr_d[1], c.attr_d[1]);
            EXPECT_EQ(r.state, 0);
            // memcmp asks for identical bits, which is stricter than comparing doubles within a
            // tolerance.
            EXPECT_EQ(std::memcmp(r.knots, c.knots, 8 * (c.order + c.n)), 0);
            EXPECT_EQ(std::memcmp(r.cps, c.cps, sizeof(nurbs_cp) * c.n), 0);
            // The reader gives r its own arrays, so both r and c have to be released.
            nurbs_curve_free(&r);
            nurbs_curve_free(&c);

            nurbs_surf s;
            // Mixes the v order independently of u: orders 1, 2, 3, 4, 5 and 8 give 3, 4, 5, 1, 2
            // and 5, and order 21 is paired with 3.
            int ov = order == 21 ? 3 : 1 + (order + 1) % 5;
            gen_surf(rng, {order, order + 2, 0, 1, 0, 1}, {ov, ov + 1, 0, 1, -2, 2}, rational, &s);
            s.flags |= NURBS_SHOW_NET;
            s.u_lines = (uint16_t)(order % 4), s.v_lines = (uint16_t)(rational * 7);
            s.attr_w[2] = (uint16_t)word(rng);
            uint32_t so = 0;
            ASSERT_EQ(nurbs_surf_store(&s, 0, &so, nullptr), 0);
            nurbs_surf t;
            ASSERT_EQ(nurbs_surf_from_rec(so, &t), 0);
            // Storing may add marks to the flags, so the expected value applies the rule of
            // SpanLineMarks to the source surface.
            uint16_t want = s.flags | (s.u_lines < 2 ? 16 : 0) | (s.v_lines < 2 ? 8 : 0);
            EXPECT_EQ(t.order_u, s.order_u);
            EXPECT_EQ(t.order_v, s.order_v);
            EXPECT_EQ(t.n_u, s.n_u);
            EXPECT_EQ(t.n_v, s.n_v);
            EXPECT_EQ(std::memcmp(t.u_range, s.u_range, 16), 0);
            EXPECT_EQ(std::memcmp(t.v_range, s.v_range, 16), 0);
            EXPECT_EQ(t.flags, want);
            EXPECT_EQ(t.attr_w[2], s.attr_w[2]);
            EXPECT_EQ(t.u_lines, s.u_lines);
            EXPECT_EQ(t.v_lines, s.v_lines);
            EXPECT_EQ(t.state, 0);
            EXPECT_EQ(std::memcmp(t.knots_u, s.knots_u, 8 * (s.order_u + s.n_u)), 0);
            EXPECT_EQ(std::memcmp(t.knots_v, s.knots_v, 8 * (s.order_v + s.n_v)), 0);
            EXPECT_EQ(std::memcmp(t.net, s.net, sizeof(nurbs_cp) * s.n_u * s.n_v), 0);
            /* a second read of the same record keeps every field */
            uint32_t so2 = 0;
            // t already carries its marks, so storing it again must leave its flags as they are.
            ASSERT_EQ(nurbs_surf_store(&t, 0, &so2, nullptr), 0);
            nurbs_surf t2;
            ASSERT_EQ(nurbs_surf_from_rec(so2, &t2), 0);
            EXPECT_EQ(t2.flags, t.flags);
            EXPECT_EQ(std::memcmp(t2.net, t.net, sizeof(nurbs_cp) * s.n_u * s.n_v), 0);
            nurbs_surf_free(&t2);
            nurbs_surf_free(&t);
            nurbs_surf_free(&s);
        }
    /* readers refuse other records */
    uint32_t line_off = db_end();
    vec3 p0{0, 0, 0}, p1{1, 0, 0};
    ent_new_line(&p0, &p1);
    nurbs_curve c;
    nurbs_surf s;
    // A refused read gives -1, and c and s are then not released because nothing was loaded into
    // them.
    EXPECT_EQ(nurbs_curve_from_rec(line_off, &c), -1);
    EXPECT_EQ(nurbs_surf_from_rec(line_off, &s), -1);
}

/* Counts that do not fit their fields and a store that cannot take the
** record: -1, a message, and the store as it was. */
TEST_F(Design, WritersRefuse)
{
    // The counts go into 16-bit fields, so 65536 is the first value that no longer fits. The
    // arrays behind these objects still hold only a few entries, so a writer has to refuse before
    // it reads them.
    nurbs_curve big = rational_curve();
    big.n = 70000;
    nurbs_curve deep = rational_curve();
    deep.order = 65536;
    nurbs_surf wide = small_surf();
    wide.n_u = 65536;
    nurbs_surf tall = small_surf();
    tall.order_v = 70000;
    nurbs_curve ok = rational_curve();
    nurbs_surf oks = small_surf();
    spl_header sh;
    // This header has no nodes of its own; spl_store takes them from the separate array.
    spl_header_init(&sh, 2, 0);
    spl_node_rec nodes[2] = {};

    struct {
        int n;
        int full;       /* the store is all but full */
        int kind;       /* 0 curve, 1 surface, 2 vrows, 3 spline */
        const nurbs_curve *c;
        const nurbs_surf *s;
        const char *msg;
    } cases[] = {
        {1, 0, 0, &big, nullptr, "error 1113"},
        {2, 0, 0, &deep, nullptr, "error 1113"},
        {3, 0, 1, nullptr, &wide, "error 1113"},
        {4, 0, 2, nullptr, &tall, "error 1113"},
        {5, 1, 0, &ok, nullptr, nullptr},
        {6, 1, 1, nullptr, &oks, nullptr},
        {7, 1, 2, nullptr, &oks, nullptr},
        {8, 1, 3, nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        fresh_design();
        // 100 bytes are left, less than any of these records needs: the curve takes 228, the
        // surface 340 and the spline with two nodes 164.
        if (c.full)
            db_set_end(db_capacity() - 100);
        // The odd offset is a marker: a refused call must leave the caller's variable as it was.
        uint32_t end = db_end(), count = db_rec_count(), off = 12345;
        int r = -2;
        // Display is switched on in all four calls, so the single log entry expected below also
        // shows that a refused record is neither built nor drawn.
        switch (c.kind) {
        case 0: r = nurbs_curve_store(c.c, 1, &off, nullptr); break;
        case 1: r = nurbs_surf_store(c.s, 1, &off, nullptr); break;
        case 2: r = nurbs_surf_store_vrows(c.s, 1, &off, nullptr); break;
        case 3: r = spl_store(&sh, nodes, 1, &off, nullptr); break;
        }
        EXPECT_EQ(r, -1);
        EXPECT_EQ(db_end(), end);
        EXPECT_EQ(db_rec_count(), count);
        EXPECT_EQ(off, 12345u);
        // Exactly one message is expected. Oversized counts give a fixed error number; for the
        // full store only the start of the text is checked, as rfind with position 0 tests for a
        // prefix.
        ASSERT_EQ(call_log.size(), 1u);
        if (c.msg)
            EXPECT_EQ(call_log[0], c.msg);
        else
            EXPECT_EQ(call_log[0].rfind("error-text ", 0), 0u);
    }
    // Leaves an empty design behind instead of the store that is nearly full.
    fresh_design();
}

/* An attribute block gives colour, level, flags and link, never the
** trailer bit; a spline takes no flags at all. */
TEST_F(Design, AttributeBlockWithoutTrailer)
{
    vec3 p0{0, 0, 0}, p1{1, 2, 0};
    int32_t line = ent_new_line(&p0, &p1);
    ASSERT_GE(line, 0);
    uint32_t lo = ent_offset(line, 0, nullptr);
    // The values differ from the current level 3 and colour 7, so the check can tell an inherited
    // attribute from a default. The flags combine the trailer bit with one ordinary bit, and only
    // the ordinary one may pass on.
    ent_header h{ENT_LINE, ENT_HAS_LINK | 1, 9, 4, 0x1234};
    ent_header_put(lo, &h);
    const ent_header *attr = ent_header_ptr(line);
    ASSERT_NE(attr, nullptr);
    // The attribute block is the line's own head inside the store, not a copy.
    EXPECT_EQ((const void *)attr, (const void *)(db_base() + lo));
    EXPECT_EQ(ent_header_ptr(-1), nullptr);

    nurbs_curve c = rational_curve();
    nurbs_surf s = small_surf();
    spl_header sh;
    spl_header_init(&sh, 2, 0);
    spl_node_rec nodes[2] = {};
    uint32_t a = 0, b = 0, d = 0;
    ASSERT_EQ(nurbs_curve_store_attr(&c, attr, 0, &a, nullptr), 0);
    ASSERT_EQ(nurbs_surf_store_attr(&s, attr, 0, &b, nullptr), 0);
    ASSERT_EQ(spl_store_attr(&sh, nodes, attr, 0, &d, nullptr), 0);
    // Both NURBS records keep flag 1 and drop the trailer bit, while the spline ends up with 0.
    struct {
        int n;
        uint32_t off;
        uint8_t type, flags;
    } cases[] = {{1, a, 12, 1}, {2, b, 13, 1}, {3, d, 8, 0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        ent_header g;
        ent_header_get(&g, k.off);
        EXPECT_EQ(g.type, k.type);
        EXPECT_EQ(g.flags, k.flags);
        EXPECT_EQ(g.level, 9);
        EXPECT_EQ(g.colour, 4);
        uint32_t link = g.link;
        EXPECT_EQ(link, 0x1234u);
        // The link in the head is inherited, but without the trailer bit there is no trailer to
        // read, so the curve link is 0. The size check below shows that each record can still be
        // measured.
        EXPECT_EQ(ent_curve_link(k.off), 0u);
        EXPECT_NE(ent_size_at(k.off, db_end()), 0u);
    }
    /* null: the current colour and level */
    uint32_t e = 0;
    ASSERT_EQ(nurbs_curve_store_attr(&c, nullptr, 0, &e, nullptr), 0);
    ent_header g;
    ent_header_get(&g, e);
    EXPECT_EQ(g.colour, 7);
    EXPECT_EQ(g.level, 3);
    EXPECT_EQ(g.flags, 0);
}

/* With display each writer builds and draws in its own order. */
TEST_F(Design, WriterCallOrder)
{
    nurbs_curve c = rational_curve();
    nurbs_curve shortc = rational_curve();
    // The shared arrays still suffice: order 3 with 2 points needs five of the seven knots.
    shortc.n = 2;                   /* fewer points than the order */
    nurbs_surf s = small_surf();
    spl_header sh;
    spl_header_init(&sh, 2, 0);
    spl_node_rec nodes[2] = {};
    // Kinds 0 to 3 are the curve, surface, v-row and spline writers. The first two draw only their
    // own handle, while the other two run a traverse; the v-row writer does so even without
    // display, where the spline writer logs nothing.
    struct {
        int n, kind, display;
        std::vector<std::string> want;  /* "H" stands for the new handle */
    } cases[] = {
        {1, 0, 1, {"build 12", "draw H"}},
        {2, 0, 0, {}},
        {3, 1, 1, {"build 13", "draw H"}},
        {4, 1, 0, {}},
        {5, 2, 1, {"build 13", "traverse 2 cb sel=0"}},
        {6, 2, 0, {"traverse 2 cb sel=0"}},
        {7, 3, 1, {"prompt 0", "build 8", "traverse 2 cb sel=0"}},
        {8, 3, 0, {}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.n);
        fresh_design();
        /* an earlier entity left marked in the selection set */
        vec3 p0{0, 0, 0}, p1{1, 2, 0};
        // In a fresh design the first entity gets handle 0, so its mark in the selection set is
        // bit 0 of the first word.
        ASSERT_EQ(ent_new_line(&p0, &p1), 0);
        // With a mark set beforehand, the sel=0 expected in the traverse entries cannot come
        // merely from a selection that was empty to begin with.
        sel_set.bits[0] |= 1;
        // Drops whatever creating the line logged, so that only the calls of the writer under test
        // are compared.
        call_log.clear();
        uint32_t off = 0;
        // -7 is neither the -1 for no handle nor a real handle, so an h that was not written is
        // noticed.
        int32_t h = -7;
        switch (k.kind) {
        case 0: ASSERT_EQ(nurbs_curve_store(&c, k.display, &off, &h), 0); break;
        case 1: ASSERT_EQ(nurbs_surf_store(&s, k.display, &off, &h), 0); break;
        case 2: ASSERT_EQ(nurbs_surf_store_vrows(&s, k.display, &off, &h), 0); break;
        case 3: ASSERT_EQ(spl_store(&sh, nodes, k.display, &off, &h), 0); break;
        }
        std::vector<std::string> want = k.want;
        // The handle is known only after the call, so the placeholder is replaced here before the
        // lists are compared.
        for (std::string &w : want)
            if (w == "draw H")
                w = "draw " + std::to_string(h);
        EXPECT_EQ(call_log, want);
        // What comes back as the handle depends on the writer. With display the first three give a
        // real one whose display record points at the new offset. The spline writer gives the
        // offset without display and -1 with it, and the others give -1 without display.
        if (k.display && k.kind < 3) {
            ASSERT_GE(h, 0);
            EXPECT_EQ(dl_rec((uint32_t)h)->off, off);
        } else if (k.kind == 3 && !k.display) {
            EXPECT_EQ(h, (int32_t)off);
        } else {
            EXPECT_EQ(h, -1);
        }
    }
    /* a curve with fewer points than its order is stored without display
    ** records, so nothing is drawn */
    fresh_design();
    uint32_t off = 0;
    int32_t h = 0;
    ASSERT_EQ(nurbs_curve_store(&shortc, 1, &off, &h), 0);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(call_log, std::vector<std::string>{"build 12"});
    // The short curve is still stored in full: 3 + 5 * 2 = 13 doubles behind the 44 bytes of
    // headers.
    EXPECT_EQ(ent_size_at(off, db_end()), 8u + 36 + 8 * (3 + 10));
}
