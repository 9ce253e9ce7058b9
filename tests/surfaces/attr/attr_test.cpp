/*
** Display attributes of stored surfaces changed through the surface object:
** the fields at their byte offsets in both stored headers, the net toggle,
** the line counts and their span-line marks, the range reset, moving an
** edge along the surface and the nearest edge, at three sizes.
*/
#include <cstring>

#include "../object/env.cpp"
#include "database/dl.h"
#include "database/ent.h"
#include "framework/form.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_attr.h"
#include "surfaces/surf_disp.h"
#include "surfaces/surf_sample.h"

/* The display of a surface: one head record per build, and a log of what
** is erased, built and drawn. */
uint32_t dl_build_surface(uint32_t offset, int build, uint32_t first)
{
    if (build) {
        disp_rec *r = dl_rec_put(first);
        if (r) {
            std::memset(r, 0, sizeof *r);
            r->type = ent_type_checked(offset);
            r->flags = DL_HEAD;
            r->off = offset;
        }
        call_log.push_back("build");
    }
    return offset;
}
void draw_entity(int32_t h) { call_log.push_back("draw " + std::to_string(h)); }
void dl_erase_entity(int32_t h) { call_log.push_back("erase " + std::to_string(h)); }

/* The line-count form: the next answer, its two texts. */
static int form_answer = FORM_ACCEPTED;
static const char *form_texts[2];
static std::string form_shown[2];
int dbl_form_run(form_item *list, int flags) asm("__wrap__Z8form_runP9form_itemi");
int dbl_form_run(form_item *list, int)
{
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(list[i].record, i ? 181u : 132u);
        EXPECT_EQ(list[i].size, 2u);
        form_shown[i] = (const char *)list[i].value;
        if (form_answer == FORM_ACCEPTED)
            std::snprintf((char *)list[i].value, 3, "%s", form_texts[i]);
    }
    EXPECT_EQ(list[2].record, 0u);
    return form_answer;
}

namespace {

/* A plane of width W along x and height H along y, parameters linear in
** both: u in [0, 4] over four degree-1 spans, v in [0, 2] over two. */
struct plane {
    uint32_t off;
    int32_t  handle;
    double   W, H;
};

plane store_plane(double s, uint16_t lines_u = 5, uint16_t lines_v = 5)
{
    plane p{0, -1, 10 * s, 10 * s};
    nurbs_surf n;
    nurbs_surf_init(&n);
    nurbs_surf_alloc(&n, 5, 3, 2, 2);
    n.order_u = n.order_v = 2;
    n.n_u = 5;
    n.n_v = 3;
    const double ku[] = {0, 0, 1, 2, 3, 4, 4}, kv[] = {0, 0, 1, 2, 2};
    std::memcpy(n.knots_u, ku, sizeof ku);
    std::memcpy(n.knots_v, kv, sizeof kv);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 5; i++)
            n.net[j * 5 + i] = {p.W * i / 4, p.H * j / 2, 0.5 * s, 1.0};
    n.u_range[0] = 0;
    n.u_range[1] = 4;
    n.v_range[0] = 0;
    n.v_range[1] = 2;
    n.u_lines = lines_u;
    n.v_lines = lines_v;
    EXPECT_EQ(nurbs_surf_store(&n, 1, &p.off, &p.handle), 0);
    nurbs_surf_free(&n);
    return p;
}

/* A stored grid surface of rows x cols nodes, its header given. */
uint32_t store_grid(const grid_hdr &h)
{
    std::vector<uint8_t> d(sizeof(grid_hdr) + sizeof(grid_node) * h.rows * h.cols);
    std::memcpy(d.data(), &h, sizeof h);
    uint32_t off = ent_new(ENT_GRID_SURF, 7, 3, 0, 0);
    ent_put(off + ENT_HDR, d.data(), (uint32_t)d.size());
    db_set_end(off + ENT_HDR + (uint32_t)d.size());
    return off;
}

std::vector<uint8_t> bytes(uint32_t off, uint32_t len)
{
    std::vector<uint8_t> b(len);
    ent_get(b.data(), off, len);
    return b;
}

template <class T> T at(uint32_t off, uint32_t pos)
{
    T v;
    ent_get(&v, off + ENT_HDR + pos, sizeof v);
    return v;
}

struct opened {
    surf_obj o;
    explicit opened(uint32_t off, bool open = true)
    {
        surf_clear(&o);
        EXPECT_EQ(surf_load_at(&o, off), 0);
        if (open) {
            EXPECT_EQ(surf_open(&o), 0);
        }
    }
    ~opened()
    {
        if (o.flags & SURF_OPEN)
            surf_close(&o);
    }
};

}  // namespace

/* Every field lands at its byte offset of the stored header, nothing else
** changes, and nothing is written without the write bit. */
TEST(SurfAttr, FieldsAtTheirBytes)
{
    fresh_design();
    grid_hdr g{};
    g.rows = 2;
    g.cols = 3;
    g.u_max = 2;
    g.v_max = 1;
    g.iso_u = 5;
    g.iso_v = 5;
    uint32_t goff = store_grid(g);
    plane p = store_plane(1.0);
    const struct {
        const char *name;
        uint32_t    off, size;
        uint32_t    attr, u_lines, v_lines, flags, r[4], owner;
    } recs[] = {
        {"grid", goff, 88, 6, 56, 58, 60, {8, 16, 40, 48}, 76},
        {"NURBS", p.off, 68, 46, 48, 50, 40, {8, 24, 16, 32}, 56},
    };
    for (const auto &k : recs) {
        SCOPED_TRACE(k.name);
        /* grids are loaded, not opened: the header alone is written */
        opened s(k.off, k.off == p.off);
        std::vector<uint8_t> before = bytes(k.off, k.size);
        const double R[4] = {0.5, 0.25, 1.5, 0.75};
        db_clear_modified();
        ASSERT_EQ(surf_set_attr_word(&s.o, 0, 0x8005), 0);
        ASSERT_EQ(surf_set_disp_lines(&s.o, 0, 7, 1), 0);
        ASSERT_EQ(surf_set_rec_flags(&s.o, 0, 0x19), 0);
        ASSERT_EQ(surf_set_param_range(&s.o, 2, R), 0);
        EXPECT_EQ(bytes(k.off, k.size), before);
        EXPECT_FALSE(db_is_modified());
        ASSERT_EQ(surf_obj_write_back(&s.o), 0);
        EXPECT_TRUE(db_is_modified());
        EXPECT_EQ(at<uint16_t>(k.off, k.attr), 0x8005);
        EXPECT_EQ(at<uint16_t>(k.off, k.u_lines), 7);
        EXPECT_EQ(at<uint16_t>(k.off, k.v_lines), 1);
        EXPECT_EQ(at<uint16_t>(k.off, k.flags), 0x19);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(at<double>(k.off, k.r[i]), R[i]) << i;
        /* each setter with the write bit writes its own field at once */
        ASSERT_EQ(surf_set_attr_word(&s.o, 1, 1), 0);
        EXPECT_EQ(at<uint16_t>(k.off, k.attr), 1);
        ASSERT_EQ(surf_set_disp_lines(&s.o, 1, 12, 3), 0);
        EXPECT_EQ(at<uint16_t>(k.off, k.u_lines), 12);
        EXPECT_EQ(at<uint16_t>(k.off, k.v_lines), 3);
        ASSERT_EQ(surf_set_rec_flags(&s.o, 1, 0), 0);
        EXPECT_EQ(at<uint16_t>(k.off, k.flags), 0);
        /* the bytes changed are exactly those of the fields */
        std::vector<uint8_t> after = bytes(k.off, k.size);
        std::vector<int> changed;
        for (uint32_t i = 0; i < k.size; i++)
            if (after[i] != before[i])
                changed.push_back((int)i - 8);
        for (int c : changed) {
            bool field = c == (int)k.attr || c == (int)k.attr + 1 || c == (int)k.u_lines ||
                         c == (int)k.u_lines + 1 || c == (int)k.v_lines || c == (int)k.v_lines + 1 ||
                         c == (int)k.flags || c == (int)k.flags + 1 ||
                         (k.off == goff && c >= 72 && c < 76);
            for (uint32_t r : k.r)
                field = field || (c >= (int)r && c < (int)r + 8);
            EXPECT_TRUE(field) << "byte " << c;
        }
        /* the owner key, straight into the record */
        ASSERT_EQ(surf_attr_set(k.off, 0x12345678), 0);
        EXPECT_EQ(at<uint32_t>(k.off, k.owner), 0x12345678u);
        EXPECT_EQ(surf_attr_of_entity(k.off), 0x12345678u);
    }
    /* the grid's node word holds the store offset of its first node */
    EXPECT_EQ(at<uint32_t>(goff, 72), goff + 88);
}

/* Objects of other kinds are refused and change nothing. */
TEST(SurfAttr, OtherKindsRefused)
{
    fresh_design();
    nurbs_surf n;
    nurbs_surf_init(&n);
    surf_obj o;
    surf_clear(&o);
    ASSERT_EQ(surf_init_from_record(&o, SURF_MEM, &n), 0);
    const double R[4] = {0, 0, 1, 1};
    int changed = 7;
    EXPECT_EQ(surf_obj_write_back(&o), -1);
    EXPECT_EQ(surf_set_attr_word(&o, 1, 1), -1);
    EXPECT_EQ(surf_set_disp_lines(&o, 1, 1, 1), -1);
    EXPECT_EQ(surf_set_rec_flags(&o, 1, 1), -1);
    EXPECT_EQ(surf_set_param_range(&o, 1, R), -1);
    EXPECT_EQ(surf_range_reset(&o, 1, &changed), -1);
    EXPECT_EQ(n.flags, 0);
    uint32_t line = ent_new(ENT_LINE, 7, 3, 0, 0);
    EXPECT_EQ(surf_attr_set(line, 5), -1);
    EXPECT_EQ(surf_attr_of_entity(line), 0u);
}

/* The net toggled through the command: flipped in the record, drawn anew;
** twice gives the flags back. */
TEST(SurfAttr, ToggleNet)
{
    fresh_design();
    plane p = store_plane(1.0);
    call_log.clear();
    uint16_t f0 = at<uint16_t>(p.off, 40);
    ASSERT_EQ(surf_toggle_net_cmd(p.handle), 0);
    EXPECT_EQ(at<uint16_t>(p.off, 40), f0 ^ NURBS_SHOW_NET);
    ASSERT_EQ(call_log.size(), 3u);
    EXPECT_EQ(call_log[0], "erase " + std::to_string(p.handle));
    EXPECT_EQ(call_log[1], "build");
    EXPECT_EQ(call_log[2].substr(0, 5), "draw ");
    int32_t h = std::stoi(call_log[2].substr(5));
    ASSERT_EQ(surf_toggle_net_cmd(h), 0);
    EXPECT_EQ(at<uint16_t>(p.off, 40), f0);
    /* a handle that is no surface: nothing done */
    call_log.clear();
    EXPECT_EQ(surf_toggle_net_cmd(-1), -1);
    EXPECT_EQ(surf_toggle_net_cmd(100000), -1);
    EXPECT_TRUE(call_log.empty());
}

/* The line-count form: shown with the current counts, read back held to
** 0..99; cancelled, it keeps them. Applied, the counts and their marks
** land in the record (16 u below 2, 8 v below 2), other flags kept, and the
** step-angle counts pair the marks the same way. */
TEST(SurfAttr, LineCountsAndMarks)
{
    fresh_design();
    int u, v;
    surf_mod_lines(&u, &v);
    EXPECT_EQ(u, 3);
    EXPECT_EQ(v, 3);
    const struct {
        const char *tu, *tv;
        int answer, rc, u, v;
        uint16_t marks;
    } cases[] = {
        {"1", "7", FORM_ACCEPTED, 0, 1, 7, NURBS_U_SPAN_LINES},
        {"9", "9", FORM_CANCELLED, -1, 1, 7, NURBS_U_SPAN_LINES},
        {"7", "1", FORM_ACCEPTED, 0, 7, 1, NURBS_V_SPAN_LINES},
        {"0", "-4", FORM_ACCEPTED, 0, 0, 0, NURBS_U_SPAN_LINES | NURBS_V_SPAN_LINES},
        {"2", "99", FORM_ACCEPTED, 0, 2, 99, 0},
        {"x", "5", FORM_ACCEPTED, 0, 0, 5, NURBS_U_SPAN_LINES},
    };
    plane p = store_plane(1.0);
    /* the net bit and the rational bit stay as they are */
    {
        opened s(p.off);
        ASSERT_EQ(surf_set_rec_flags(&s.o, 1, NURBS_SHOW_NET | NURBS_V_SPAN_LINES), 0);
    }
    int prev_u = 3, prev_v = 3;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tu) + " " + c.tv);
        form_answer = c.answer;
        form_texts[0] = c.tu;
        form_texts[1] = c.tv;
        EXPECT_EQ(surf_lines_form(), c.rc);
        char shown[3];
        std::snprintf(shown, sizeof shown, "%-2d", prev_u);
        EXPECT_EQ(form_shown[0], shown);
        surf_mod_lines(&u, &v);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(v, c.v);
        prev_u = u;
        prev_v = v;
        (void)prev_v;
        call_log.clear();
        ASSERT_EQ(surf_apply_lines_cmd(p.handle), 0);
        EXPECT_EQ(call_log.size(), 3u);
        p.handle = std::stoi(call_log.back().substr(5));
        EXPECT_EQ(at<uint16_t>(p.off, 48), c.u);
        EXPECT_EQ(at<uint16_t>(p.off, 50), c.v);
        EXPECT_EQ(at<uint16_t>(p.off, 40), NURBS_SHOW_NET | c.marks);
        /* the step-angle counts: a marked direction counts its span boundaries */
        opened s(p.off);
        uint32_t cu = 0, cv = 0;
        surf_line_counts(&s.o, &cu, &cv);
        EXPECT_EQ(cu, (c.marks & NURBS_U_SPAN_LINES) ? 5u : (uint32_t)c.u);
        EXPECT_EQ(cv, (c.marks & NURBS_V_SPAN_LINES) ? 3u : (uint32_t)c.v);
    }
}

/* Reset: an untrimmed surface reports no change; a trimmed one is reset to
** its corners and written. */
TEST(SurfAttr, RangeReset)
{
    fresh_design();
    plane p = store_plane(1.0);
    opened s(p.off);
    int changed = 7;
    ASSERT_EQ(surf_range_reset(&s.o, 1, &changed), 0);
    EXPECT_EQ(changed, 0);
    const double R[4] = {0.5, 0.25, 3.0, 2.0};
    ASSERT_EQ(surf_set_param_range(&s.o, 1, R), 0);
    EXPECT_EQ(at<double>(p.off, 8), 0.5);
    ASSERT_EQ(surf_range_reset(&s.o, 0, &changed), 0);
    EXPECT_NE(changed, 0);
    double r[4];
    surf_param_range(&s.o, r);
    const double C[4] = {0, 0, 4, 2};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(r[i], C[i]);
    EXPECT_EQ(at<double>(p.off, 8), 0.5);   /* not written */
    ASSERT_EQ(surf_obj_write_back(&s.o), 0);
    EXPECT_EQ(at<double>(p.off, 8), 0.0);
    EXPECT_EQ(at<double>(p.off, 24), 0.0);
}

/* Moving an edge along a plane: the bound moves by the distance given,
** widening stops at the surface's edge, narrowing at 1e-4 short of the
** opposite bound; the record holds the new range. */
TEST(SurfAttr, MoveEdge)
{
    const double w = (double)1e-4f;
    for (double sz : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(sz);
        const struct {
            double start[4];
            int    code;
            double dist;      /* in plane widths */
            double end[4];
        } cases[] = {
            {{0, 0, 4, 2}, 1, 0.5, {0, 0, 4, 2}},
            {{0, 0, 4, 2}, 1, -0.25, {1, 0, 4, 2}},
            {{0, 0, 4, 2}, 2, -0.25, {0, 0, 3, 2}},
            {{0, 0, 4, 2}, 4, -0.25, {0, 0.5, 4, 2}},
            {{0, 0, 4, 2}, 8, -0.5, {0, 0, 4, 1}},
            {{0, 0, 4, 2}, 1, -3.0, {4 - w, 0, 4, 2}},
            {{0, 0, 4, 2}, 8, -3.0, {0, 0, 4, w}},
            {{1, 0.5, 3, 1.5}, 1, 0.125, {0.5, 0.5, 3, 1.5}},
            {{1, 0.5, 3, 1.5}, 2, 10.0, {1, 0.5, 4, 1.5}},
            {{1, 0.5, 3, 1.5}, 4, 0.25, {1, 0, 3, 1.5}},
            {{1, 0.5, 3, 1.5}, 8, 0.1, {1, 0.5, 3, 1.7}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.code * 100 + c.dist);
            fresh_design();
            plane p = store_plane(sz);
            opened s(p.off);
            ASSERT_EQ(surf_set_param_range(&s.o, 1, c.start), 0);
            call_log.clear();
            EXPECT_EQ(surf_move_edge(p.handle, c.code, c.dist * p.W, &s.o), 0);
            double r[4];
            surf_param_range(&s.o, r);
            for (int i = 0; i < 4; i++)
                EXPECT_NEAR(r[i], c.end[i], 1e-9) << i;
            const uint32_t pos[4] = {8, 24, 16, 32};
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(at<double>(p.off, pos[i]), r[i]) << i;
            ASSERT_EQ(call_log.size(), 3u);
            EXPECT_EQ(call_log[0], "erase " + std::to_string(p.handle));
        }
    }
}

/* The edge nearest along the surface to a parameter pair; ties go to the
** first of 1, 2, 4, 8. */
TEST(SurfAttr, NearestEdge)
{
    for (double sz : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(sz);
        fresh_design();
        /* u spans 4 over W, v spans 2 over H = W: one unit of v is two of u */
        plane p = store_plane(sz);
        opened s(p.off);
        const struct {
            double u, v;
            int edge;
        } cases[] = {
            {0.1, 1.0, 1}, {3.9, 1.0, 2}, {2.0, 0.1, 4}, {2.0, 1.9, 8},
            {2.0, 1.0, 1},          /* all four equal */
            {3.0, 0.5, 2},          /* u max and v min equal */
            {1.0, 1.5, 1},          /* u min and v max equal */
            {3.5, 1.9, 8},
        };
        for (const auto &c : cases) {
            vec2 uv{c.u, c.v};
            EXPECT_EQ(surf_nearest_edge(&s.o, &uv), c.edge) << c.u << " " << c.v;
        }
        /* a trimmed range measures to its own bounds */
        const double R[4] = {1.0, 0.0, 4.0, 2.0};
        ASSERT_EQ(surf_set_param_range(&s.o, 0, R), 0);
        vec2 uv{1.4, 1.0};
        EXPECT_EQ(surf_nearest_edge(&s.o, &uv), 1);
        uv = {2.6, 0.5};
        EXPECT_EQ(surf_nearest_edge(&s.o, &uv), 4);
    }
}

/* A change that fails leaves the display alone. */
TEST(SurfAttr, ModifyApplyFailure)
{
    fresh_design();
    plane p = store_plane(1.0);
    call_log.clear();
    EXPECT_EQ(surf_modify_apply(p.handle, [](surf_obj *) { return -1; }), -1);
    EXPECT_TRUE(call_log.empty());
    EXPECT_EQ(surf_modify_apply(p.handle, [](surf_obj *o) { return surf_kind(o) == SURF_NURBS ? 0 : -1; }), 0);
    EXPECT_EQ(call_log.size(), 3u);
}
