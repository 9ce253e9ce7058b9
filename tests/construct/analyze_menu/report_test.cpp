/*
** report_test.cpp -- the report of a picked entity on a design the test
** writes: per type the message, its arguments, the picked piece and its
** distance; curve lengths against closed forms; the link trailer's four
** cases; trace arcs flat and rising; notes and drafting entities from
** hand-made records; the NURBS listings paged and stopped; message 16.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "construct/analyze.h"
#include "curves/n_map.h"
#include "curves/n_util.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/view.h"
#include "framework/stat.h"
#include "drafting/dim_int.h"
#include "drafting/dimutil.h"
#include "fix.h"
#include "kernel/arcline.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_pick.h"

namespace {

// The size loops scale their coordinates by these factors and their tolerances with them, so a
// thousandth and a thousand units are held to the same relative accuracy as one unit.
const double sizes[] = {1e-3, 1, 1e3};

// Reads the level back from the display record, so the expected titles follow whatever level the
// entity was stored on.
unsigned level_of(int32_t rec) { return dl_rec((uint32_t)rec)->level; }

/* The popup of a report of the pick; its text. */
std::string report(const fx::pick &p)
{
    fx::reset();
    fx::picked = p;
    EXPECT_EQ(analyze_entity_report(), 1);
    // The last popup is the one returned. With coordinate mode on, two popups holding message 20
    // come before the entity's own text, so the front one would be wrong there.
    EXPECT_FALSE(fx::popups.empty());
    // EXPECT does not leave the function, so the empty case is tested again: back() on an empty
    // vector is undefined, while an empty string just fails the caller's comparison.
    return fx::popups.empty() ? "" : fx::popups.back().text;
}

// Builds the text of message 19: the title, both points, the differences b minus a and the
// distance. For a at the origin and b = (3, 4, 12) the differences are 3, 4, 12 and the distance
// is 13. Swapping the points changes the signs of the differences but not the distance.
std::string pair_text(const std::string &title, const vec3 &a, const vec3 &b)
{
    return fx::text(19, title.c_str(), a.x, a.y, a.z, b.x, b.y, b.z, b.x - a.x, b.y - a.y, b.z - a.z,
                    std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z)));
}

// Gives the first number that follows the word and one space, exponent form included. The word
// goes into the pattern as it is, so it must hold no regex metacharacters. Without a match the
// result is NAN, which fails an EXPECT_NEAR instead of passing for a length of zero.
double number_after(const std::string &text, const char *word)
{
    std::smatch m;
    std::regex re(std::string(word) + " ([-+0-9.eE]+)");
    if (!std::regex_search(text, m, re))
        return NAN;
    return std::strtod(m[1].str().c_str(), nullptr);
}

// Stores a straight spline from the origin to (3S, 4S, 0), whose length is 5S by the 3-4-5
// triangle. Both nodes point along (0.6, 0.8, 0), the unit direction of that line, so the curve
// does not bend. The result is the display record index that the picks use.
int32_t spline_line(double S, uint8_t level)
{
    spl_header h;
    spl_header_init(&h, 2, 0);
    spl_node_rec n[2] = {{{0, 0, 0}, {0.6, 0.8, 0}, 5 * S}, {{3 * S, 4 * S, 0}, {0.6, 0.8, 0}, 5 * S}};
    ent_header attr{ENT_SPLINE, 0, level, 3, 0};
    uint32_t off = 0;
    int32_t hd = -1;
    EXPECT_EQ(spl_store_attr(&h, n, &attr, 1, &off, &hd), 0);
    return hd;
}

// Two control points give one straight span of degree 1, which is why the titles expect 2 and 1
// ahead of the length 5S.
int32_t nurbs_line(double S, uint32_t *off) { return fx::nurbs_bezier({{0, 0, 0}, {3 * S, 4 * S, 0}}, off); }

/* A cubic of 4 control points, one span: 8 knots. */
int32_t nurbs_cubic(double S, uint32_t *off)
{
    return fx::nurbs_bezier({{0, 0, 0}, {S, S, 0}, {2 * S, 0, 0}, {3 * S, S, 0}}, off);
}

// Stores a flat patch in z = 0 that reaches from the origin to (2S, 2S, 0), linear in u and
// quadratic in v. The differing counts and degrees make a swap of u and v in a report show up. The
// offset of the stored record comes back through off, its display index as the result.
int32_t nurbs_plane(double S, uint32_t *off)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 3, 2, 3);
    s.order_u = 2;
    s.order_v = 3;
    s.n_u = 2;
    s.n_v = 3;
    // Each knot vector has as many entries as control points plus order: 2 + 2 = 4 in u and 3 + 3
    // = 6 in v. The end knots repeat order times, so the patch starts and ends on its outer
    // control points.
    const double ku[4] = {0, 0, 1, 1}, kv[6] = {0, 0, 0, 1, 1, 1};
    std::memcpy(s.knots_u, ku, sizeof ku);
    std::memcpy(s.knots_v, kv, sizeof kv);
    // The net is stored with u running fastest, so point (i, j) is at j * 2 + i; the last one, i =
    // 1 and j = 2, is entry 5 at (2S, 2S, 0).
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 2; i++)
            s.net[j * 2 + i] = {2 * S * i, S * j, 0, 1};
    s.u_range[1] = s.v_range[1] = 1;
    s.u_lines = s.v_lines = 3;
    int32_t h = -1;
    EXPECT_EQ(nurbs_surf_store(&s, 1, off, &h), 0);
    // The working arrays can go once the surface is stored; callers use just the offset and the
    // index.
    nurbs_surf_free(&s);
    return h;
}

/* A link trailer (44 bytes, no entries) put behind a curve record. */
void add_trailer(uint32_t off, float q1, float q2, int mark)
{
    uint8_t t[44] = {};
    // The two floats sit at bytes 18 and 22, neither a multiple of four, so they are copied
    // bytewise. The mark is the top bit of byte 27, beyond the second float, and leaves both
    // values alone.
    std::memcpy(t + 18, &q1, 4);
    std::memcpy(t + 22, &q2, 4);
    if (mark)
        t[27] = 0x80;
    uint32_t end = db_end();
    // The trailer must follow its curve directly, so the curve has to be the last record of the
    // design. With anything stored behind it, the write at the end would land after that other
    // record instead.
    ASSERT_EQ(end, off + ent_rec_size(off));
    ent_put(end, t, sizeof t);
    db_set_end(end + sizeof t);
    ent_header h;
    // The header is read, changed and written back so that the flags already set on the curve
    // survive.
    ent_header_get(&h, off);
    h.flags |= ENT_HAS_LINK;
    ent_header_put(off, &h);
    // Confirms that the library's own lookup finds the trailer where it was written, so a failing
    // report later on cannot be blamed on a misplaced trailer.
    ASSERT_EQ(ent_curve_link(off), end);
}

}  // namespace

TEST(AnalyzeReport, EveryTypeItsMessageArgumentsAndPiece)
{
    for (double S : sizes) {
        SCOPED_TRACE(S);
        fx::fresh();
        view_select(1, view_current(), 1);

        vec3 P{S, -2 * S, 0.5 * S};
        int32_t hp = ent_new_point(&P);
        EXPECT_EQ(report(fx::pick_rec(hp, hp)), fx::text(9, level_of(hp), P.x, P.y, P.z));
        EXPECT_EQ(fx::popups.back().row, 20);
        EXPECT_EQ(fx::popups.back().column, 30);

        // Here the second triple is a direction, not a position: it has unit length and is
        // expected unscaled at each size.
        vec3 pv[2] = {{S, S, S}, {0, 0.6, 0.8}};
        int32_t hv = ent_new_point_vector(pv);
        EXPECT_EQ(report(fx::pick_rec(hv, hv)),
                  fx::text(938, level_of(hv), S, S, S, 0.0, 0.6, 0.8));

        vec3 a{0, 0, 0}, b{3 * S, 4 * S, 12 * S};
        int32_t hl = ent_new_line(&a, &b);
        EXPECT_EQ(report(fx::pick_rec(hl, hl)), pair_text(fx::text(10, level_of(hl)), a, b));
        EXPECT_EQ(fx::popups.back().row, 14);
        EXPECT_EQ(fx::popups.back().column, 22);

        // a point list of 5: the records hold two points each
        vec3 q[5] = {{0, 0, 0}, {S, 0, 0}, {S, S, 0}, {2 * S, S, 0}, {2 * S, 3 * S, 0}};
        // The type is set before the list is begun, and the five points are then added one by one.
        // The 7 passed to ent_ptlist_begin comes back in the title, together with the point count.
        ent_ptlist_set_type(ENT_POINT_LIST);
        ent_ptlist_begin(3, 7);
        for (const vec3 &x : q)
            ent_ptlist_add(&x, nullptr, 0);
        int32_t hq = ent_ptlist_end();
        ASSERT_GE(hq, 0);
        std::string title = fx::text(12, 7u, 5u);
        // The picked record and the piece number together choose the segment: record k after the
        // head with piece p runs from point 2k + p to the next one. Record 1 with piece 1 is
        // therefore q[3] to q[4], and record 0 with piece 1 spans the gap between two records.
        EXPECT_EQ(report(fx::pick_rec(hq, hq)), pair_text(title, q[0], q[1]));
        EXPECT_EQ(report(fx::pick_rec(hq, hq, 1)), pair_text(title, q[1], q[2]));
        EXPECT_EQ(report(fx::pick_rec(hq, hq + 1)), pair_text(title, q[2], q[3]));
        EXPECT_EQ(report(fx::pick_rec(hq, hq + 1, 1)), pair_text(title, q[3], q[4]));

        // a quarter arc of radius 2S about (S, 0, 0)
        arc_rec arc{{S, 0, 0}, {0, 0, 1}, {1, 0, 0}, M_PI / 2, 2 * S};
        int32_t ha = ent_new_arc(&arc);
        // The arc starts one radius from its centre along x, at S + 2S = 3S, and a quarter turn
        // about z brings it to (S, 2S, 0).
        vec3 s0{3 * S, 0, 0}, e0{S, 2 * S, 0};
        double chord = 2 * S * std::sqrt(2.0);
        // After the normal, centre, start, end and differences come the chord, radius, diameter,
        // sweep in degrees and arc length. The length is radius times sweep: 2S * pi / 2 = pi * S.
        EXPECT_EQ(report(fx::pick_rec(ha, ha)),
                  fx::title_and(fx::text(13, level_of(ha)), 555, 0.0, 0.0, 1.0, S, 0.0, 0.0, s0.x, s0.y, s0.z, e0.x,
                                e0.y, e0.z, e0.x - s0.x, e0.y - s0.y, 0.0, chord, 2 * S, 4 * S, 90.0, M_PI * S));
        EXPECT_EQ(fx::popups.back().row, 14);
        EXPECT_EQ(fx::popups.back().column, 30);

        // curves: the piece is the start and end whatever record was picked
        int32_t hs = spline_line(S, 0);
        vec3 se{3 * S, 4 * S, 0};
        std::string t = report(fx::pick_rec(hs, hs, 1));
        EXPECT_EQ(t, pair_text(fx::text(14, level_of(hs), 2u, 5 * S), a, se));
        uint32_t off = 0;
        int32_t hn = nurbs_line(S, &off);
        t = report(fx::pick_rec(hn, hn));
        EXPECT_EQ(t, pair_text(fx::text(859, level_of(hn), 2u, 1u, 5 * S), a, se));

        int32_t hsurf = nurbs_plane(S, &off);
        vec3 cursor{0.7 * S, 0.5 * S, 0};
        // The pick names the record after the surface's head and carries a cursor position, since
        // the report has to choose one piece out of a whole mesh.
        fx::pick pk = fx::pick_at(hsurf, hsurf + 1, cursor);
        t = report(pk);
        vec3 m0, m1;
        // The expected nodes come from the same library search, so the text comparison alone would
        // not notice wrong nodes. The loop below therefore checks them against the known plane.
        ASSERT_EQ(mesh_nearest_node(off, (uint32_t)hsurf + 1, &cursor, &m0, &m1), 0);
        // The title takes the control point counts 2 and 3, then the degrees 1 and 2, each one
        // less than the order.
        EXPECT_EQ(t, pair_text(fx::text(860, level_of(hsurf), 2u, 3u, 1u, 2u), m0, m1));
        for (const vec3 &m : {m0, m1}) {   // nodes of the drawn mesh on the plane
            EXPECT_NEAR(m.z, 0, 1e-12 * S);
            EXPECT_GE(m.x, -1e-12 * S);
            EXPECT_LE(m.x, 2 * S * (1 + 1e-12));
        }
    }
}

TEST(AnalyzeReport, CurveLengthsAgainstClosedForms)
{
    for (double S : sizes) {
        SCOPED_TRACE(S);
        fx::fresh();
        int32_t hs = spline_line(S, 0);
        EXPECT_NEAR(number_after(report(fx::pick_rec(hs, hs)), "length"), 5 * S, 1e-9 * S);
        uint32_t off;
        int32_t hn = nurbs_line(S, &off);
        EXPECT_NEAR(number_after(report(fx::pick_rec(hn, hn)), "length"), 5 * S, 1e-9 * S);
        // a half circle of radius 3S as a rational NURBS curve
        arc_rec arc{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, M_PI, 3 * S};
        int32_t ha = ent_new_arc(&arc);
        nurbs_curve c;
        nurbs_curve_init(&c);
        // The converted arc is stored as a curve of its own, so the length is measured on the
        // NURBS form and not taken from the arc's radius and sweep.
        ASSERT_EQ(nurbs_curve_from_entity(&c, &off, ha, 0), 0);
        int32_t hc = -1;
        ASSERT_EQ(nurbs_curve_store(&c, 1, &off, &hc), 0);
        nurbs_curve_free(&c);
        std::string t = report(fx::pick_rec(hc, hc));
        // Half a circle of radius 3S is 3 * pi * S long, about 9.424778 for S = 1. The curved case
        // is allowed 1e-6 relative error where the straight ones get 1e-9.
        EXPECT_NEAR(number_after(t, "length"), 3 * M_PI * S, 1e-6 * S);
    }
}

TEST(AnalyzeReport, TheLinkTrailersFourCases)
{
    struct trailer_case {
        int   has, mark;
        float q1, q2;
        int   spline_msg, nurbs_msg;
    };
    // Without a trailer the plain title is expected. A marked trailer shows q1 alone, even though
    // q2 is set too. Unmarked, two values of 5e-9 are not printed at all, while q1 = 0.25 beside a
    // tiny q2 brings out both.
    const trailer_case cases[] = {
        {0, 0, 0, 0, 14, 859},
        {1, 1, 0.25f, 0.5f, 574, 1100},
        {1, 0, 5e-9f, 5e-9f, 572, 1098},
        {1, 0, 0.25f, 5e-9f, 573, 1099},
    };
    for (const trailer_case &c : cases) {
        SCOPED_TRACE(c.spline_msg);
        fx::fresh();
        int32_t hs = spline_line(1, 0);
        ASSERT_GE(hs, 0);
        unsigned Ls = level_of(hs);
        // The spline helper returns just the display index, so the offset that the trailer needs
        // is taken from the display record.
        uint32_t soff = dl_rec((uint32_t)hs)->off;
        if (c.has)
            add_trailer(soff, c.q1, c.q2, c.mark);
        std::string t = report(fx::pick_rec(hs, hs));
        std::string want;
        double L = 5;
        // The values are printed as doubles widened from the stored floats. In the two-value
        // message q2 comes before q1, the reverse of their order in the trailer.
        if (c.spline_msg == 14 || c.spline_msg == 572)
            want = fx::text(c.spline_msg, Ls, 2u, L);
        else if (c.spline_msg == 574)
            want = fx::text(574, Ls, 2u, L, (double)c.q1);
        else
            want = fx::text(573, Ls, 2u, L, (double)c.q2, (double)c.q1);
        // Only the leading title is compared; the end points and the distance that follow it do
        // not depend on the trailer.
        EXPECT_EQ(t.substr(0, want.size()), want);

        uint32_t off;
        // This curve is stored after the spline and its trailer, so it is the last record again
        // and can take a trailer of its own.
        int32_t hn = nurbs_line(1, &off);
        if (c.has)
            add_trailer(off, c.q1, c.q2, c.mark);
        unsigned Ln = level_of(hn);
        t = report(fx::pick_rec(hn, hn));
        if (c.nurbs_msg == 859 || c.nurbs_msg == 1098)
            want = fx::text(c.nurbs_msg, Ln, 2u, 1u, L);
        else if (c.nurbs_msg == 1100)
            want = fx::text(1100, Ln, 2u, 1u, L, (double)c.q1);
        else
            want = fx::text(1099, Ln, 2u, 1u, L, (double)c.q2, (double)c.q1);
        EXPECT_EQ(t.substr(0, want.size()), want);
    }
}

namespace {
/* Two tool-display records holding an arc, rising h, at the end of the table. */
int32_t trace_arc(const arc_rec &a, float h)
{
    // The pair is written straight into the display table with no entity in the design behind it.
    // The index of the first record serves as head and picked record alike.
    uint32_t i = dl_count();
    disp_rec r0{}, r1{};
    dl_arc_recs(&a.c, &a.s, &a.n, a.sweep, a.r, 2, &r0, &r1);
    // The type, the head flags and the rise are set after dl_arc_recs has filled both records, so
    // its own values cannot overwrite them. The rise is a float at byte 24 of the second record.
    r0.type = r1.type = DL_TRACE;
    r0.flags = DL_ARC_PAIR | DL_HEAD;
    std::memcpy((uint8_t *)&r1 + 24, &h, 4);
    *dl_rec_put(i) = r0;
    *dl_rec_put(i + 1) = r1;
    return (int32_t)i;
}
}  // namespace

TEST(AnalyzeReport, TraceArcsFlatAndRising)
{
    for (double S : sizes) {
        SCOPED_TRACE(S);
        fx::fresh();
        arc_rec a{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, M_PI / 2, S};
        // as stored: single precision
        double r = (float)S, w = (float)(M_PI / 2);
        // Rises just under 1e-4, of either sign, must still give the flat report.
        for (float h : {0.0f, 0.99e-4f, -0.99e-4f}) {
            int32_t t = trace_arc(a, h);
            std::string got = report(fx::pick_rec(t, t));
            // The end is expected at z = 0 exactly, so a small rise held in the records is dropped
            // rather than printed.
            vec3 s0{r, 0, 0}, e0{r * std::cos(w), r * std::sin(w), 0};
            std::string want = fx::title_and(fx::text(554, 0u), 908, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, s0.x, s0.y, s0.z,
                                             e0.x, e0.y, e0.z, e0.x - s0.x, e0.y - s0.y, 0.0,
                                             std::hypot(e0.x - s0.x, e0.y - s0.y), r, 2 * r, w * 180 / M_PI, w * r);
            EXPECT_EQ(got, want);
        }
        // rising: at exactly 1e-4 and more, a helix of length hypot(w r, h)
        for (float h : {1e-4f, (float)(0.5 * S), -1e-4f}) {
            // The rise is widened from its float, so the expected numbers carry the same rounding
            // as the record. Even at the smallest size the middle case, 0.5 * 1e-3 = 5e-4, is
            // above the limit.
            double hd = h;
            int32_t t = trace_arc(a, h);
            std::string got = report(fx::pick_rec(t, t));
            vec3 s0{r, 0, 0}, e0{r * std::cos(w), r * std::sin(w), hd};
            double chord = std::sqrt((e0.x - s0.x) * (e0.x - s0.x) + (e0.y - s0.y) * (e0.y - s0.y) + hd * hd);
            // The signed rise appears among the differences and its absolute value after the
            // chord. With S = 1 and a rise of 0.5 the length is hypot(1.5708, 0.5), about 1.6485.
            std::string want = fx::title_and(fx::text(906, 0u), 907, 0.0, 0.0, 1.0, s0.x, s0.y, s0.z, e0.x, e0.y,
                                             e0.z, e0.x - s0.x, e0.y - s0.y, hd, chord, std::fabs(hd), r, 2 * r,
                                             w * 180 / M_PI, std::hypot(w * r, hd));
            EXPECT_EQ(got, want);
        }
    }
}

TEST(AnalyzeReport, NotesAndDraftingFromHandMadeRecords)
{
    for (double S : sizes) {
        SCOPED_TRACE(S);
        fx::fresh();
        uint32_t off = ent_new(ENT_NOTE, 1, 0, 0, 0);
        uint8_t block[260] = {};
        const double o[3] = {S, 2 * S, 3 * S}, n[3] = {0, 0, 1}, x[3] = {0.6, 0.8, 0};
        // The note's body starts with three vectors of 24 bytes each: origin, normal and x
        // direction. The message prints the normal first, so the expected arguments are in another
        // order than the bytes.
        std::memcpy(block, o, 24);
        std::memcpy(block + 24, n, 24);
        std::memcpy(block + 48, x, 24);
        ent_put(off + ENT_HDR, block, sizeof block);
        // The end of the design is moved by hand to cover the whole note record, as the body was
        // written directly.
        db_set_end(off + sizeof(ent_note_rec));
        // Both report functions called in this test take the offset of the body, past the entity
        // header, not that of the record.
        EXPECT_EQ(analyze_note_report(off + ENT_HDR, "T", 946), 0);
        ASSERT_EQ(fx::popups.size(), 1u);
        std::string want = "T";   /* appended: GCC 12 at -O3 misreads "T" + std::string as an overflow */
        want += fx::text(946, 0.0, 0.0, 1.0, S, 2 * S, 3 * S, 0.6, 0.8, 0.0);
        EXPECT_EQ(fx::popups[0].text, want);
    }
    struct kind_case {
        uint16_t kind;
        int      title, details;
    };
    // Kinds 0 and 1 share both messages; each of the other kinds has its own title and details.
    const kind_case kinds[] = {{0, 1024, 1030}, {1, 1024, 1030}, {2, 1026, 1032}, {3, 1025, 1031},
                               {4, 1023, 1029}, {5, 1027, 1033}, {6, 1028, 1034}, {7, 1070, 1071}};
    for (const char *name : {"", "STD"})
        for (const kind_case &k : kinds) {
            SCOPED_TRACE(k.kind);
            fx::fresh();
            // Starts with no styles, so the pass with an empty name finds nothing under number 4
            // and must print an empty style name.
            dim_style_chain_clear();
            if (*name) {
                uint8_t style[DIM_STYLE_SIZE] = {};
                // Three bytes are copied without a terminator; the zeroed array supplies it.
                std::memcpy(style + DS_NAME, name, 3);
                dim_wr<int16_t>(style, DS_NUMBER, 4);
                ASSERT_EQ(dim_style_append(style), 0);
            }
            uint8_t body[DIM_BODY] = {};
            dim_wr<uint16_t>(body, DIM_KIND_AT, k.kind);
            // This number matches the 4 given to the style above; it is the link by which the
            // report finds the name.
            dim_wr<uint16_t>(body, DIM_STYLE_NO, 4);
            dim_wr(body, DIM_NORMAL, vec3{0, 0, 1});
            // The points differ in every coordinate, point 5 being (50, 51, 52), so a report that
            // takes the wrong point or swaps coordinates cannot match.
            for (int i = 0; i < 7; i++)
                dim_pt_set(body, i, vec3{10.0 * i, 10.0 * i + 1, 10.0 * i + 2});
            uint32_t off = ent_new(ENT_DRAFTING, 1, 6, 0, 0);
            ent_put(off + ENT_HDR, body, sizeof body);
            db_set_end(off + ENT_HDR + DIM_BODY);
            EXPECT_EQ(analyze_drafting_report(off + ENT_HDR, "", 6), 0);
            ASSERT_EQ(fx::popups.size(), 1u);
            auto P = [](int i) { return vec3{10.0 * i, 10.0 * i + 1, 10.0 * i + 2}; };
            std::string want = fx::text(k.title, 6u);
            // The kinds differ in the points they print: 5 and 6 for the first three, 6 alone for
            // 3 and 4, then 3, 6, 4, 2 in that order for 5, point 5 alone for 6 and none for 7.
            switch (k.kind) {
            case 0: case 1: case 2:
                want += fx::text(k.details, 0.0, 0.0, 1.0, P(5).x, P(5).y, P(5).z, P(6).x, P(6).y, P(6).z, name);
                break;
            case 3: case 4:
                want += fx::text(k.details, 0.0, 0.0, 1.0, P(6).x, P(6).y, P(6).z, name);
                break;
            case 5:
                want += fx::text(k.details, 0.0, 0.0, 1.0, P(3).x, P(3).y, P(3).z, P(6).x, P(6).y, P(6).z, P(4).x,
                                 P(4).y, P(4).z, P(2).x, P(2).y, P(2).z, name);
                break;
            case 6:
                want += fx::text(k.details, 0.0, 0.0, 1.0, P(5).x, P(5).y, P(5).z, name);
                break;
            default:
                want += fx::text(k.details, 0.0, 0.0, 1.0, name);
            }
            EXPECT_EQ(fx::popups[0].text, want);
        }
    // The chain outlives the test, so the last style is removed here.
    dim_style_chain_clear();
}

TEST(AnalyzeReport, NurbsListingsPagedAndStopped)
{
    fx::fresh();
    uint32_t off;
    int32_t h = nurbs_cubic(1, &off);
    unsigned L = level_of(h);
    // The header takes four lines, the last one blank: title, point count with degree, and
    // parameter range. Eight knots and four control points follow, 4 + 8 + 4 = 16 lines.
    std::vector<std::string> all = {fx::text(575, L), fx::text(577, 4u, 3u), fx::text(579, 0.0, 1.0), ""};
    const double k[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    for (unsigned i = 0; i < 8; i++)
        all.push_back(fx::text(581, i, k[i]));
    // The y coordinate of the cubic's control points alternates 0, 1, 0, 1, hence i % 2; the
    // closing 1 is the weight.
    for (unsigned i = 0; i < 4; i++)
        all.push_back(fx::text(583, i, (double)i, (double)(i % 2), 0.0, 1.0));
    ASSERT_EQ(all.size(), 16u);   // four pages of four lines

    // Tab, then Space at every full page: the whole listing
    fx::reset();
    fx::picked = fx::pick_rec(h, h);
    // Code 9 is Tab. Four spaces are needed for four pages, because the last page is full as well
    // and waits for a key too.
    fx::keys = {9, ' ', ' ', ' ', ' '};
    analyze_entity_report();
    EXPECT_EQ(fx::lines, all);
    EXPECT_TRUE(fx::keys.empty());
    // Esc at the first full page stops it
    fx::reset();
    fx::picked = fx::pick_rec(h, h);
    fx::keys = {9, 27, ' '};
    analyze_entity_report();
    EXPECT_EQ(fx::lines, std::vector<std::string>(all.begin(), all.begin() + 4));
    // The space behind Esc must still be queued, which shows that nothing read a key after the
    // stop.
    EXPECT_EQ(fx::keys.size(), 1u);
    // another key than Tab closes the report without a listing
    fx::reset();
    fx::picked = fx::pick_rec(h, h);
    fx::keys = {'x'};
    analyze_entity_report();
    EXPECT_TRUE(fx::lines.empty());

    // a surface: its header lines, both knot vectors, the net by rows
    int32_t hs = nurbs_plane(1, &off);
    fx::reset();
    fx::picked = fx::pick_at(hs, hs, vec3{0.1, 0.1, 0});
    fx::keys = {9};   // clicks at the full pages go on
    analyze_entity_report();
    // The surface has six header lines: title, count and degree for u and for v, both ranges, and
    // the numbers of drawn lines.
    std::vector<std::string> want = {fx::text(576, level_of(hs)), fx::text(577, 2u, 1u), fx::text(578, 3u, 2u),
                                     fx::text(579, 0.0, 1.0), fx::text(580, 0.0, 1.0), fx::text(597, 3u, 3u)};
    const double ku[4] = {0, 0, 1, 1}, kv[6] = {0, 0, 0, 1, 1, 1};
    for (unsigned i = 0; i < 4; i++)
        want.push_back(fx::text(581, i, ku[i]));
    for (unsigned i = 0; i < 6; i++)
        want.push_back(fx::text(582, i, kv[i]));
    // Rows follow v. Message 584 separates them and is not printed before the first row, and the
    // point number starts again at 0 in each row.
    for (unsigned j = 0; j < 3; j++) {
        if (j)
            want.push_back(fx::text(584));
        for (unsigned i = 0; i < 2; i++)
            want.push_back(fx::text(583, i, 2.0 * i, (double)j, 0.0, 1.0));
    }
    EXPECT_EQ(fx::lines, want);
}

TEST(AnalyzeReport, AnEntityWithoutAReportGivesMessage16)
{
    fx::fresh();
    // A record is put into the table by hand with a type that has no report, so no such entity has
    // to be stored.
    uint32_t i = dl_count();
    disp_rec r{};
    r.type = ENT_DIM_STYLE;
    r.flags = DL_HEAD;
    *dl_rec_put(i) = r;
    fx::picked = fx::pick_rec((int32_t)i, (int32_t)i);
    // The result is 1 here as well, the same as after a report that succeeded, so only the error
    // list tells the two apart.
    EXPECT_EQ(analyze_entity_report(), 1);
    EXPECT_EQ(fx::errors, std::vector<int>{16});
    EXPECT_EQ(fx::error_texts[0], fx::text(16, (unsigned)ENT_DIM_STYLE));
    EXPECT_TRUE(fx::popups.empty());
}

TEST(AnalyzeReport, CoordinateModeOnConvertsEveryPointAndClosesAllTogether)
{
    for (double S : sizes) {
        SCOPED_TRACE(S);
        fx::fresh();
        // the construction view turned about world X: local = (x, z, -y) - t
        view_rec *v = view_construction();
        const double rot[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0}, t[3] = {S, 0, -S};
        // The columns of the matrix are the view's axes in world terms: (1, 0, 0), (0, 0, 1) and
        // (0, -1, 0).
        std::memcpy(v->rot, rot, sizeof rot);
        std::memcpy(v->trans, t, sizeof t);
        stat_put_cview(1);
        stat_set_viewcoords(1);
        vec3 a{0, 0, 0}, b{3 * S, 4 * S, 12 * S};
        int32_t h = ent_new_line(&a, &b);
        std::string got = report(fx::pick_rec(h, h));
        ASSERT_EQ(fx::popups.size(), 3u);
        EXPECT_EQ(fx::popups[0].text, msg_get(20));
        EXPECT_EQ(fx::popups[1].text, msg_get(20));
        // With S = 1 the end (3, 4, 12) turns into (3, 12, -4), and taking off (1, 0, -1) gives
        // (2, 12, -3).
        vec3 la{-S, 0, S}, lb{3 * S - S, 12 * S, -4 * S + S};
        EXPECT_EQ(got, pair_text(fx::text(10, level_of(h)), la, lb));
        // Turning and shifting keep lengths, so the distance stays 13S although the coordinates
        // and differences have changed.
        EXPECT_NEAR(number_after(got, "distance"), 13 * S, 1e-9 * S);   // the world's
        // Both settings last beyond the report, so they are put back to 0 before anything else is
        // reported.
        stat_set_viewcoords(0);
        stat_put_cview(0);
    }
}
