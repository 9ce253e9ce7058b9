// The stored grid record byte for byte: a 3 x 4 record written by field
// name against bytes laid out by hand from the record's table, the program
// copy of its header, a range written back, records too small to hold a
// patch, and node writes seen by autosave.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "database/db_v.h"
#include "grid_fix.h"

namespace {

// A zeroed buffer filled at explicit offsets. The integer and double writers place the low byte
// first by shifting, so 0x000B becomes 0B 00 whatever the host's byte order or the struct's
// layout. Bytes nobody writes stay zero and are compared as zero. Offsets are not checked against
// the size.
struct bytes {
    std::vector<uint8_t> b;
    explicit bytes(size_t n) : b(n, 0) {}
    void put(size_t at, const void *v, size_t n) { std::memcpy(&b[at], v, n); }
    void u16(size_t at, uint16_t v) { b[at] = (uint8_t)v, b[at + 1] = (uint8_t)(v >> 8); }
    void u32(size_t at, uint32_t v)
    {
        for (int k = 0; k < 4; k++)
            b[at + k] = (uint8_t)(v >> 8 * k);
    }
    void f64(size_t at, double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int k = 0; k < 8; k++)
            b[at + k] = (uint8_t)(u >> 8 * k);
    }
};

// A whole number plus 1/8 is exact in a double, so the tests may compare with EXPECT_EQ; node (2,
// 3) has 230.125 as its first value.
double node_value(int i, int j, int k) { return 100 * i + 10 * j + k + 0.125; }

std::vector<uint8_t> store_bytes(uint32_t off, uint32_t n)
{
    std::vector<uint8_t> v(n);
    ent_get(v.data(), off, n);
    return v;
}

/* The 3 x 4 record of the table: header fields, then node (i, j) at
** 88 + (4 i + j) 112 with its fourteen doubles. */
bytes golden()
{
    bytes g(88 + 12 * 112);
    // The level of detail here is single bytes: the arguments 3 and 7 of ent_new in
    // written_by_name land in bytes 3 and 2, in that order.
    g.b[0] = 5, g.b[2] = 7, g.b[3] = 3;
    g.u16(8, 3), g.u16(10, 4), g.u16(12, 8), g.u16(14, 0x000B);
    g.f64(16, 0.25), g.f64(24, 0.5), g.f64(48, 2.75), g.f64(56, 1.5);
    g.u16(64, 6), g.u16(66, 9), g.u16(68, 0x10);
    g.u32(84, 0x00C0FFEE);
    // The last node, (2, 3), has index 4 * 2 + 3 = 11 and starts at 88 + 11 * 112 = 1320; its last
    // double ends at 1432, the size of the record.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 14; k++)
                g.f64(88 + (4 * i + j) * 112 + 8 * k, node_value(i, j, k));
    return g;
}

// Builds the record golden() describes, but through the struct fields, so a field that moves or
// changes size shows up as differing bytes. Both must be changed together.
uint32_t written_by_name()
{
    uint32_t off = ent_new(ENT_GRID_SURF, 3, 7, 0, 0);
    grid_hdr h{};
    h.rows = 3, h.cols = 4, h.fit_flags = 8, h.surf_flags = 0x000B;
    h.u_min = 0.25, h.v_min = 0.5, h.u_max = 2.75, h.v_max = 1.5;
    h.iso_u = 6, h.iso_v = 9, h.disp_flags = 0x10;
    h.attr = 0x00C0FFEE;
    ent_put(off + ENT_HDR, &h, sizeof h);
    // Set only after the header is stored: the node accessor needs it in this copy, while the
    // stored field at bytes 80 to 83 stays zero, as golden() expects.
    h.node_offset = off + 88;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) {
            grid_node *n = grid_surf_node_w(i, j, &h);
            double v[14];
            for (int k = 0; k < 14; k++)
                v[k] = node_value(i, j, k);
            n->P = {v[0], v[1], v[2]};
            n->Pu = {v[3], v[4], v[5]};
            n->Pv = {v[6], v[7], v[8]};
            n->Puv = {v[9], v[10], v[11]};
            n->su = v[12];
            n->sv = v[13];
        }
    db_set_end(off + 88 + 12 * 112);
    return off;
}

}  // namespace

TEST(GridRecord, GoldenBytesHeaderCopyAndRange)
{
    // Moves the record to each even offset modulo 8, so its doubles are also read and written
    // where they are not 8-byte aligned.
    for (uint32_t pad : {0u, 2u, 4u, 6u}) {
        SCOPED_TRACE(pad);
        grid_fresh(pad);
        uint32_t off = written_by_name();
        ASSERT_EQ(off % 8, pad);
        bytes g = golden();
        EXPECT_EQ(store_bytes(off, (uint32_t)g.b.size()), g.b);
        EXPECT_EQ(ent_size_at(off, db_end()), g.b.size());

        /* the program copy: the stored header with the node offset set */
        grid_hdr h{};
        ASSERT_EQ(grid_surf_header(&h, off), 1);
        // Copied to a local first because EXPECT_EQ binds its arguments by reference, and the
        // field may not be aligned for that.
        uint32_t node_offset = h.node_offset;
        EXPECT_EQ(node_offset, off + 88);
        std::vector<uint8_t> copy(80);
        std::memcpy(copy.data(), &h, 80);
        // Bytes 72 to 75 of the copy are the node offset, record bytes 80 to 83: zero in the store
        // but off + 88 here, so they are left out.
        for (int k = 0; k < 80; k++)
            if (k < 72 || k >= 76) {
                EXPECT_EQ(copy[k], g.b[8 + k]) << k;
            }
        vec3 p;
        grid_surf_node_point(&p, 2, 3, &h);
        EXPECT_EQ(p.x, node_value(2, 3, 0));
        double sv = grid_surf_node(1, 2, &h)->sv;
        EXPECT_EQ(sv, node_value(1, 2, 13));

        /* a range written back from the copy: only the range and the node
           offset change */
        h.u_min = 1, h.v_min = 0.75, h.u_max = 2, h.v_max = 1.25;
        // Writes the whole header back, so the node offset set by grid_surf_header reaches the
        // store too.
        ent_put(off + ENT_HDR, &h, sizeof h);
        std::vector<uint8_t> after = store_bytes(off, (uint32_t)g.b.size());
        for (size_t k = 0; k < g.b.size(); k++) {
            // Record bytes 16 to 31 hold the two minima and 48 to 63 the two maxima; 80 to 83 hold
            // the node offset.
            bool range = (k >= 16 && k < 32) || (k >= 48 && k < 64), node = k >= 80 && k < 84;
            if (!range && !node) {
                EXPECT_EQ(after[k], g.b[k]) << k;
            }
        }
        grid_surf_rec r;
        ent_get(&r, off, sizeof r);
        uint32_t node = r.hdr.node_offset;
        double u_min = r.hdr.u_min, v_max = r.hdr.v_max;
        EXPECT_EQ(node, off + 88);
        EXPECT_EQ(u_min, 1);
        EXPECT_EQ(v_max, 1.25);
    }
}

TEST(GridRecord, TooFewRowsOrColumnsRefused)
{
    const struct {
        int rows, cols, want;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {1, 4, 0}, {4, 1, 0}, {0, 3, 0}, {2, 2, 1}, {2, 7, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
        grid_fresh();
        uint32_t off = grid_store(c.rows, c.cols, [](int, int) { return grid_node{}; });
        grid_hdr h{};
        EXPECT_EQ(grid_surf_header(&h, off), c.want);
        // The size follows from the counts even when the header is refused: 1 x 4 gives 88 + 448 =
        // 536, and 0 x 0 just 88.
        EXPECT_EQ(ent_size_at(off, db_end()), 88u + 112u * c.rows * c.cols);
    }
    /* no grid at all */
    grid_fresh();
    uint32_t off = ent_new(ENT_POINT, 1, 0, 0, 0);
    db_set_end(off + 32);
    grid_hdr h{};
    EXPECT_EQ(grid_surf_header(&h, off), 0);
}

TEST(GridRecord, NodeWritesMarkThePageForAutosave)
{
    grid_fresh();
    uint32_t off = grid_store(3, 3, [](int i, int j) {
        grid_node n{};
        n.P = {(double)j, (double)i, 0};
        return n;
    });
    grid_hdr h = grid_header(off);
    // Node (2, 1) of three columns has index 7, so it starts 88 + 784 = 872 bytes into the record;
    // shifting by 12 gives its 4096-byte page.
    uint32_t at = off + 88 + (3 * 2 + 1) * 112;
    // Cleared after the grid is built, so that the checks below see only the node accesses.
    db_clear_modified();
    db_page_clear(at >> 12);
    const grid_node *r = grid_surf_node(2, 1, &h);
    double x = r->P.x;
    EXPECT_EQ(x, 1);
    EXPECT_FALSE(db_page_touched(at >> 12));
    // The assignment to w->P.z calls nothing, so the page and the design must be marked by
    // fetching the writable pointer.
    grid_node *w = grid_surf_node_w(2, 1, &h);
    double y = w->P.y;
    EXPECT_EQ(y, 2);                     /* the bytes stay */
    w->P.z = 5;
    EXPECT_TRUE(db_page_touched(at >> 12));
    EXPECT_TRUE(db_is_modified());
    vec3 p;
    // Read again through the header, which shows that w points into the store and not at a copy.
    grid_surf_node_point(&p, 2, 1, &h);
    EXPECT_EQ(p.z, 5);
}
