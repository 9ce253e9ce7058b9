/*
** analyze_rep.cpp -- the report of a picked entity: one popup naming its
** type and level with its defining data, the picked piece's two points
** with their distance, and on Tab the full listing of a NURBS curve or
** surface in a paged text window. The stored records are only read.
*/
#include <cmath>
#include <cstdio>
#include <cstring>

#include "construct/analyze.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dim_int.h"
#include "drafting/dimutil.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/pt_in.h"
#include "framework/timer.h"
#include "framework/twin.h"
#include "kernel/arcline.h"
#include "kernel/chain_int.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_pick.h"

namespace {
// Reports the picked entity in a popup. analyze_entity_report stores the pick in an_pick, switches
// on the type to build a title and hands it to the part that fits: a pair of points, an arc or
// helix, a note or a drafting entity. Those parts convert the coordinates for display, show the
// popup and return at once. The command itself then waits for a key, opens the NURBS listing on
// Tab and clears the popups and marks. an_pick must be filled before an_piece_points runs.
constexpr int AN_TEXT = 768;                 /* a report with its details */
constexpr int AN_TAB = 9, AN_SPACE = 32;
constexpr int AN_LIST_COL0 = 20, AN_LIST_COL1 = 65, AN_LIST_ROW0 = 18, AN_LIST_ROW1 = 21;
constexpr double AN_TRAILER_ZERO = 1e-8;     /* stored single-precision values read as none */
constexpr double AN_FLAT_RISE = 1e-4;        /* a trace arc rising less is drawn in its plane */

/* The pick being reported. */
struct an_pick_rec {
    // Display list indices of the entity's head record and of the record picked; their difference
    // is where piece starts from.
    int32_t  head, rec;
    uint32_t offset;      /* entity record */
    uint32_t piece;       /* characteristic point of the piece's start */
    vec3     cursor;      /* world point under the cursor */
};
an_pick_rec an_pick;

/* The text of message n with its arguments appended to buf. */
template <class... A> void an_append(char *buf, size_t size, int n, A... a)
{
    // buf must already hold a terminated string. The room left shrinks by its length, so a title
    // and its details share one limit.
    size_t len = std::strlen(buf);
    msg_format_n(buf + len, size - len, n, a...);
}

vec3 an_vec_at(const uint8_t *p, uint32_t at)
{
    vec3 v;
    // Copied as bytes, so the vector need not be aligned within the record.
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

vec3 an_point(vec3 v)
{
    // 0 converts a position, where an_dir passes 1 for a direction. v is a copy, so the caller
    // keeps its unconverted value.
    analyze_to_display_coords(&v, 0);
    return v;
}

vec3 an_dir(vec3 v)
{
    analyze_to_display_coords(&v, 1);
    return v;
}

/* Message 14/572-574 or 858/859/1098-1100 by the curve's link trailer. */
void an_curve_title(char *text, size_t size, uint32_t off, int nurbs, unsigned L)
{
    const uint8_t *d = static_cast<const uint8_t *>(ent_data_at(off));
    uint16_t n, k = 0, flags = 0;
    // A NURBS record starts with the order and then the count, a spline record with the count.
    if (nurbs) {
        std::memcpy(&k, d, 2);
        std::memcpy(&n, d + 2, 2);
        std::memcpy(&flags, d + NCURVE_FLAGS, 2);
    } else {
        std::memcpy(&n, d, 2);
    }
    double len = curve_len_of(off, 0);
    uint32_t tr = ent_curve_link(off);
    // The choice between 858 for a rational curve and 859 shows only when there is no trailer;
    // with one, the trailer alone picks the message.
    int plain = nurbs ? ((flags & NURBS_RATIONAL) ? 858 : 859) : 14;
    int marked = nurbs ? 1100 : 574, zero = nurbs ? 1098 : 572, both = nurbs ? 1099 : 573;
    float q1 = 0, q2 = 0;
    int msg = plain;
    if (tr) {
        uint8_t t[28];
        ent_get(t, tr, sizeof t);
        std::memcpy(&q1, t + 18, 4);
        std::memcpy(&q2, t + 22, 4);
        // The top bit of byte 27 decides before the values do. Without it, two values under
        // AN_TRAILER_ZERO are treated as none.
        if (t[27] & 0x80)
            msg = marked;
        else if (q1 < AN_TRAILER_ZERO && q2 < AN_TRAILER_ZERO)
            msg = zero;
        else
            msg = both;
    }
    // The arguments must match the message chosen above: the marked form takes q1 alone, the one
    // with both values takes q2 before q1. The degree is the order less one, so order 4 prints as
    // 3.
    if (nurbs) {
        unsigned deg = k - 1u;
        if (msg == marked)
            msg_format_n(text, size, msg, L, (unsigned)n, deg, len, (double)q1);
        else if (msg == both)
            msg_format_n(text, size, msg, L, (unsigned)n, deg, len, (double)q2, (double)q1);
        else
            msg_format_n(text, size, msg, L, (unsigned)n, deg, len);
    } else {
        if (msg == marked)
            msg_format_n(text, size, msg, L, (unsigned)n, len, (double)q1);
        else if (msg == both)
            msg_format_n(text, size, msg, L, (unsigned)n, len, (double)q2, (double)q1);
        else
            msg_format_n(text, size, msg, L, (unsigned)n, len);
    }
}

/* One listing line; -1 when the user stopped at a full page. */
template <class... A> int an_line(twin *w, int n, A... a)
{
    char line[AN_TEXT];
    // Message number 0 stands for an empty line.
    if (n)
        msg_format_n(line, sizeof line, n, a...);
    else
        line[0] = '\0';
    if (twin_puts(w, line) < 0)
        return -1;
    int key = twin_newline(w);
    // 0 or a space lets the listing go on; another key or a negative value ends it.
    return key < 0 || (key != 0 && key != AN_SPACE) ? -1 : 0;
}

int an_list_cps(twin *w, const nurbs_cp *cps, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        if (an_line(w, 583, i, cps[i].x, cps[i].y, cps[i].z, cps[i].w) < 0)
            return -1;
    return 0;
}

int an_list_knots(twin *w, int msg, const double *knots, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        if (an_line(w, msg, i, knots[i]) < 0)
            return -1;
    return 0;
}

/* The listing of a NURBS curve or surface in its window. */
void an_listing(uint32_t off, int surface, unsigned L)
{
    twin *w = twin_open(AN_LIST_COL0, AN_LIST_ROW0, AN_LIST_COL1, AN_LIST_ROW1, TWIN_PAUSE);
    if (!w)
        return;
    int r;
    if (surface) {
        nurbs_surf s;
        if (nurbs_surf_from_rec(off, &s) != 0) {
            twin_close(w);
            return;
        }
        // Each step runs only while r is 0. After a stop the remaining steps are skipped, but
        // control still reaches the free and the close below.
        r = an_line(w, (s.flags & NURBS_RATIONAL) ? 601 : 576, L);
        if (r == 0)
            r = an_line(w, 577, s.n_u, s.order_u - 1);
        if (r == 0)
            r = an_line(w, 578, s.n_v, s.order_v - 1);
        if (r == 0)
            r = an_line(w, 579, s.u_range[0], s.u_range[1]);
        if (r == 0)
            r = an_line(w, 580, s.v_range[0], s.v_range[1]);
        if (r == 0)
            r = an_line(w, 597, (unsigned)s.u_lines, (unsigned)s.v_lines);
        if (r == 0)
            r = analyze_list_surf_knots(w, &s);
        if (r == 0)
            r = analyze_list_surf_net(w, &s);
        nurbs_surf_free(&s);
    } else {
        nurbs_curve c;
        if (nurbs_curve_from_rec(off, &c) != 0) {
            twin_close(w);
            return;
        }
        r = an_line(w, (c.flags & NURBS_RATIONAL) ? 600 : 575, L);
        if (r == 0)
            r = an_line(w, 577, c.n, c.order - 1);
        if (r == 0)
            r = an_line(w, 579, c.t0, c.t1);
        if (r == 0)
            r = an_line(w, 0);
        if (r == 0)
            r = analyze_list_curve_knots(w, &c);
        if (r == 0)
            r = analyze_list_curve_ctrl(w, &c);
        nurbs_curve_free(&c);
    }
    // Lines still in the window wait for a key before it closes. A user who has already stopped
    // the listing is not asked again.
    if (r == 0 && !twin_text_empty(w))
        twin_wait_key(w);
    twin_close(w);
}

/* The entity's characteristic points e and e + 1. */
int an_piece_points(vec3 pair[2])
{
    const disp_rec *h = dl_rec((uint32_t)an_pick.head);
    if (!h)
        return -1;
    // For surfaces the two points come from the stored cursor and record, so piece plays no part.
    if (h->type == ENT_GRID_SURF || h->type == ENT_NURBS_SURF)
        return mesh_nearest_node(an_pick.offset, (uint32_t)an_pick.rec, &an_pick.cursor, &pair[0], &pair[1]);
    for (uint32_t i = 0; i < 2; i++) {
        // dsn_point leaves its result in pt_in_last, which must be copied before the next call
        // replaces it. A trace passes 0 in place of an entity offset. With piece 3 the points
        // asked for are 3 and 4.
        if (!dsn_point(h->type == DL_TRACE ? 0 : an_pick.offset, an_pick.piece + i))
            return -1;
        pair[i] = pt_in_last;
    }
    return 0;
}

/* The arc's points shared by the plain and the helix details. */
struct an_arc_pts {
    vec3   N, S, E, D;
    double chord;
};

// The chord and the marks use the points as the arc gives them, so both come before S and E are
// converted for display. D is formed from the converted points.
void an_arc_points(const arc_rec *arc, double rise, an_arc_pts *o)
{
    arc_end_point(&o->S, arc, 0);
    arc_point_from_end(&o->E, arc, 1, rise);
    o->chord = v3_dist(&o->S, &o->E);
    mark_add(&o->S);
    mark_add(&o->E);
    o->S = an_point(o->S);
    o->E = an_point(o->E);
    v3_sub(&o->D, &o->S, &o->E);
    o->N = an_dir(arc->n);
}
}  // namespace

/* ---- the parts of a report --------------------------------------------- */

int analyze_picked_segment(const char *title, int)
{
    // If the two points cannot be found, nothing is marked or shown.
    vec3 pair[2];
    if (an_piece_points(pair) != 0)
        return -1;
    mark_add(&pair[0]);
    mark_add(&pair[1]);
    return analyze_show_pair(title, pair);
}

int analyze_arc_report(const arc_rec *arc, const char *title, int format)
{
    // Formats 555 and 908 both receive the arguments below, so their order must suit both
    // messages. The sweep is held in radians: radius 2 with a sweep of pi/2 gives 90 degrees and a
    // length of pi.
    an_arc_pts p;
    an_arc_points(arc, 0, &p);
    vec3 C = an_point(arc->c);
    double sweep = arc->sweep * deg_per_rad;
    char text[AN_TEXT];
    std::snprintf(text, sizeof text, "%s", title);
    an_append(text, sizeof text, format, p.N.x, p.N.y, p.N.z, C.x, C.y, C.z, p.S.x, p.S.y, p.S.z, p.E.x, p.E.y,
              p.E.z, p.D.x, p.D.y, p.D.z, p.chord, arc->r, 2 * arc->r, sweep, arc->sweep * arc->r);
    analyze_popup(AN_WIDE_ROW, AN_WIDE_COL, text);
    return 0;
}

/* The helix climbs rise over its sweep, so its length is the hypotenuse of
** the unrolled arc and the rise (a rise per full turn would be wrong for
** every move that is not one whole turn). */
int analyze_helix_report(const arc_rec *arc, const char *title, double rise)
{
    // The rise is printed without its sign, which does not change the length either: radius 2, a
    // sweep of 2 radians and a rise of -3 give hypot(4, 3) = 5. The centre, shown for a flat arc,
    // is left out.
    an_arc_pts p;
    an_arc_points(arc, rise, &p);
    char text[AN_TEXT];
    std::snprintf(text, sizeof text, "%s", title);
    an_append(text, sizeof text, 907, p.N.x, p.N.y, p.N.z, p.S.x, p.S.y, p.S.z, p.E.x, p.E.y, p.E.z, p.D.x, p.D.y,
              p.D.z, p.chord, std::fabs(rise), arc->r, 2 * arc->r, arc->sweep * deg_per_rad,
              std::hypot(arc->sweep * arc->r, rise));
    analyze_popup(AN_WIDE_ROW, AN_WIDE_COL, text);
    return 0;
}

int analyze_note_report(uint32_t note, const char *title, int format)
{
    // Three vectors of 24 bytes fill the 72: a position at 0 and directions at 24 and 48. They are
    // printed with the position in the middle.
    uint8_t d[72];
    ent_get(d, note, sizeof d);
    vec3 a = an_dir(an_vec_at(d, 24)), P = an_point(an_vec_at(d, 0)), b = an_dir(an_vec_at(d, 48));
    char text[AN_TEXT];
    std::snprintf(text, sizeof text, "%s", title);
    an_append(text, sizeof text, format, a.x, a.y, a.z, P.x, P.y, P.z, b.x, b.y, b.z);
    analyze_popup(AN_WIDE_ROW, AN_WIDE_COL, text);
    return 0;
}

int analyze_drafting_report(uint32_t body, const char *, int level)
{
    // One row for each drafting kind: title message, details message, number of points shown, and
    // the point numbers to ask dim_pt for. Row 5 shows points 3, 6, 4 and 2 in that order; row 7
    // shows none.
    struct kind_rec {
        int title, details, n;
        int pts[4];
    };
    static constexpr kind_rec kinds[8] = {
        {1024, 1030, 2, {5, 6}}, {1024, 1030, 2, {5, 6}}, {1026, 1032, 2, {5, 6}},
        {1025, 1031, 1, {6}},    {1023, 1029, 1, {6}},    {1027, 1033, 4, {3, 6, 4, 2}},
        {1028, 1034, 1, {5}},    {1070, 1071, 0, {}},
    };
    uint8_t b[DIM_BODY];
    ent_get(b, body, sizeof b);
    uint16_t kind = dim_rd<uint16_t>(b, DIM_KIND_AT);
    // Keeps the index inside the table; the -1 sends the caller to its unknown-type error.
    if (kind >= 8)
        return -1;
    const kind_rec &k = kinds[kind];
    uint8_t style[DIM_STYLE_SIZE] = {};
    dim_style_get(dim_rd<uint16_t>(b, DIM_STYLE_NO), style);
    // The extra byte takes a terminator, so a name that fills its whole field still ends properly.
    char name[DS_SHORT + 1];
    std::memcpy(name, style + DS_NAME, DS_SHORT);
    name[DS_SHORT] = '\0';
    vec3 N = dim_rd<vec3>(b, DIM_NORMAL), p[4] = {};
    for (int i = 0; i < k.n; i++)
        p[i] = dim_pt(b, k.pts[i]);
    char text[AN_TEXT];
    msg_format_n(text, sizeof text, k.title, (unsigned)level);
    const char *nm = name;
    // The cases differ in how many points stand before the style name. A row with three points
    // would need a case of its own, because the default passes four.
    switch (k.n) {
    case 0:
        an_append(text, sizeof text, k.details, N.x, N.y, N.z, nm);
        break;
    case 1:
        an_append(text, sizeof text, k.details, N.x, N.y, N.z, p[0].x, p[0].y, p[0].z, nm);
        break;
    case 2:
        an_append(text, sizeof text, k.details, N.x, N.y, N.z, p[0].x, p[0].y, p[0].z, p[1].x, p[1].y, p[1].z, nm);
        break;
    default:
        an_append(text, sizeof text, k.details, N.x, N.y, N.z, p[0].x, p[0].y, p[0].z, p[1].x, p[1].y, p[1].z,
                  p[2].x, p[2].y, p[2].z, p[3].x, p[3].y, p[3].z, nm);
        break;
    }
    analyze_popup(AN_WIDE_ROW, AN_WIDE_COL, text);
    return 0;
}

int analyze_list_curve_knots(twin *w, const nurbs_curve *c)
{
    // A curve has as many knots as control points plus its order: 4 points of order 4 list 8
    // knots.
    return an_list_knots(w, 581, c->knots, c->n + c->order);
}

int analyze_list_curve_ctrl(twin *w, const nurbs_curve *c) { return an_list_cps(w, c->cps, c->n); }

int analyze_list_surf_knots(twin *w, const nurbs_surf *s)
{
    if (an_list_knots(w, 581, s->knots_u, s->order_u + s->n_u) < 0)
        return -1;
    return an_list_knots(w, 582, s->knots_v, s->order_v + s->n_v);
}

int analyze_list_surf_net(twin *w, const nurbs_surf *s)
{
    // The net is stored in runs of n_u points, so run j starts at j * n_u: with n_u 4, run 2
    // starts at point 8. The printed index begins again at 0 in each run, with message 584 between
    // runs. The cast to size_t widens the product before it could wrap on a 64-bit build.
    for (uint32_t j = 0; j < s->n_v; j++) {
        if (j && an_line(w, 584) < 0)
            return -1;
        if (an_list_cps(w, s->net + (size_t)j * s->n_u, s->n_u) < 0)
            return -1;
    }
    return 0;
}

/* ---- the report ---------------------------------------------------------- */

int analyze_entity_report()
{
    int32_t head = pick_head_index(), rec = pick_rec_index();
    const disp_rec *h = head < 0 ? nullptr : dl_rec((uint32_t)head);
    const disp_rec *r = rec < 0 ? nullptr : dl_rec((uint32_t)rec);
    // Without both records there is nothing to report, and the command ends quietly with the same
    // 1 its other paths return.
    if (!h || !r)
        return 1;
    msg_prompt(4);
    uint8_t type = h->type;
    unsigned L = r->level;
    an_pick.head = head;
    an_pick.rec = rec;
    an_pick.offset = h->off;
    an_pick.piece = (uint32_t)(rec - head);
    // In these types each display record steps over two characteristic points. A record 3 past the
    // head gives 6, or 7 for its second segment; in the other types it gives 3 or 4.
    if (type == ENT_POINT_LIST || type == ENT_POINT_GRID || type == DL_TRACE)
        an_pick.piece *= 2;
    if (pick_second_seg())
        an_pick.piece++;
    float c[2];
    pick_cursor(c);
    // The cursor is rounded to whole pixels before it is turned into the world point that the
    // surface search uses.
    const int32_t s[2] = {(int32_t)std::lround(c[0]), (int32_t)std::lround(c[1])};
    an_pick.cursor = view_screen_world(s);
    const uint32_t off = h->off;
    // A trace is reported from its display records, so d stays null and the DL_TRACE case must not
    // read it.
    const uint8_t *d = type == DL_TRACE ? nullptr : static_cast<const uint8_t *>(ent_data_at(off));
    char title[AN_TEXT];
    int listing = 0;
    switch (type) {
    case ENT_POINT: {
        vec3 P = an_point(an_vec_at(d, 0));
        char text[AN_TEXT];
        msg_format_n(text, sizeof text, 9, L, P.x, P.y, P.z);
        analyze_popup(AN_POINT_ROW, AN_POINT_COL, text);
        break;
    }
    case ENT_POINT_VECTOR: {
        vec3 P = an_point(an_vec_at(d, 0)), D = an_dir(an_vec_at(d, 24));
        char text[AN_TEXT];
        msg_format_n(text, sizeof text, 938, L, P.x, P.y, P.z, D.x, D.y, D.z);
        analyze_popup(AN_POINT_ROW, AN_POINT_COL, text);
        break;
    }
    case ENT_LINE:
        msg_format_n(title, sizeof title, 10, L);
        analyze_picked_segment(title, type);
        break;
    case ENT_POINT_LIST: {
        uint16_t n;
        std::memcpy(&n, d, 2);
        msg_format_n(title, sizeof title, 12, L, (unsigned)n);
        analyze_picked_segment(title, type);
        break;
    }
    case ENT_POINT_GRID: {
        uint16_t n[2];
        std::memcpy(n, d, 4);
        msg_format_n(title, sizeof title, 399, L, (unsigned)n[0], (unsigned)n[1]);
        analyze_picked_segment(title, type);
        break;
    }
    case ENT_GRID_SURF: {
        grid_hdr g;
        std::memcpy(&g, d, sizeof g);
        // Bits 2 and 3 of fit_flags choose the name, and the mask keeps the index within the four
        // entries: a value of 8 gives index 2, message 448.
        static constexpr int kinds[4] = {446, 447, 448, 479};
        msg_format_n(title, sizeof title, 15, L, (unsigned)g.rows, (unsigned)g.cols,
                     msg_get(kinds[(g.fit_flags >> 2) & 3]));
        analyze_picked_segment(title, type);
        break;
    }
    case ENT_ARC: {
        arc_rec a;
        std::memcpy(&a, d, sizeof a);
        msg_format_n(title, sizeof title, 13, L);
        analyze_arc_report(&a, title, 555);
        break;
    }
    case ENT_SPLINE:
    case ENT_NURBS_CURVE:
        an_curve_title(title, sizeof title, off, type == ENT_NURBS_CURVE, L);
        // Set to 0 so that the pair shown is characteristic points 0 and 1, whichever piece of the
        // curve was picked.
        an_pick.piece = 0;
        analyze_picked_segment(title, type);
        listing = type == ENT_NURBS_CURVE;
        break;
    case ENT_NURBS_SURF: {
        uint16_t k[4];
        uint16_t flags;
        // The record opens with the orders in u and v, followed by the two counts. The title shows
        // the counts first and then the orders lowered by one, as degrees.
        std::memcpy(k, d, sizeof k);
        std::memcpy(&flags, d + 40, 2);
        msg_format_n(title, sizeof title, (flags & NURBS_RATIONAL) ? 857 : 860, L, (unsigned)k[2],
                     (unsigned)k[3], k[0] - 1u, k[1] - 1u);
        analyze_picked_segment(title, type);
        listing = 1;
        break;
    }
    case DL_TRACE: {
        const disp_rec *next = dl_rec((uint32_t)rec + 1);
        // An arc spans two display records, the picked one and the one after it. When the flag or
        // the second record is absent, the pick is reported as a straight segment.
        if ((r->flags & DL_ARC_PAIR) && next) {
            arc_rec a;
            arc_from_dl_recs(&a, r, next);
            float rise = 0;
            dl_arc_second_get(next, nullptr, nullptr, nullptr, &rise);
            // A rise of 0.00005 still counts as flat and gets the arc report; 0.001 in either
            // direction gets the helix report.
            if (std::fabs(rise) < static_cast<float>(AN_FLAT_RISE)) {   /* compared as stored */
                msg_format_n(title, sizeof title, 554, L);
                analyze_arc_report(&a, title, 908);
            } else {
                msg_format_n(title, sizeof title, 906, L);
                analyze_helix_report(&a, title, rise);
            }
        } else {
            msg_format_n(title, sizeof title, 11, L);
            analyze_picked_segment(title, type);
        }
        break;
    }
    case ENT_NOTE:
        msg_format_n(title, sizeof title, 945, L);
        // The header is skipped because the report reads its vectors from the start of the note's
        // body.
        analyze_note_report(off + ENT_HDR, title, 946);
        break;
    case ENT_DRAFTING:
        // A drafting kind outside the table has shown nothing yet, so it can drop into the error
        // below.
        if (analyze_drafting_report(off + ENT_HDR, "", (int)L) == 0)
            break;
        [[fallthrough]];
    default:
        // No popup is up on this path, so it returns without waiting for a key.
        msg_prompt(0);
        msg_error(1, 16, (unsigned)type);
        return 1;
    }
    // The popup stays up until a key or click. Tab opens the listing for NURBS entities, and the
    // listing closes its own window before the popups and marks are cleared.
    int key = wait_key_or_click(3);
    if (listing && key == AN_TAB)
        an_listing(off, type == ENT_NURBS_SURF, L);
    popup_pop_all();
    mark_clear();
    msg_prompt(0);
    return 1;
}
