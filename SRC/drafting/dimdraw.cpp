/*
** dimdraw.cpp -- the line work of dimensions: extension lines, dimension
** lines, arrows and centre marks, and the drawing of a drafting entity.
*/
#include <cmath>
#include <cstring>

#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/view.h"
#include "drafting/dim_int.h"
#include "drafting/dimangle.h"
#include "drafting/dimdrag.h"
#include "drafting/dimtext.h"

// Turns a drafting record into lines, arcs and text for a draw callback. draw_rec_drafting reads
// the record from the database, while the rubber band hands its own to dim_draw_stored, which has
// it rebuilt, measures the text and then draws text, extension lines, dimension lines, leader,
// arrows and centre marks in turn. Linear dimensions and leaders are worked out here; radial and
// angular ones are passed on to functions of their own. The steps read the rebuilt body and the
// style by offset, so both must be complete before the first of them runs.
int dim_emit_line(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const vec3 &p, const vec3 &q,
                  int colour)
{
    // The copy keeps the entity's level, flags and offset, so the line still belongs to the entity
    // it was drawn for.
    disp_rec line = *rec;
    line.type = ENT_LINE;
    line.colour = (uint8_t)colour;
    line.a[0] = (float)p.x, line.a[1] = (float)p.y, line.a[2] = (float)p.z;
    line.b[0] = (float)q.x, line.b[1] = (float)q.y, line.b[2] = (float)q.z;
    return draw_rec_line(view, &line, index, cb);
}

// The radius is the distance from centre to p; q gives only the direction in which the arc ends
// and need not lie on the circle.
int dim_emit_arc(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const vec3 &centre, const vec3 &p,
                 const vec3 &q, const vec3 &normal, int colour)
{
    vec3 s = vsub(p, centre), e = vsub(q, centre);
    double r = v3_len(&s);
    double sweep = v3_angle_axis_2pi(&s, &e, &normal);
    // The radius has to be taken before this, because v3_unit scales s in place. Written as a
    // negated comparison, the sweep test also turns away a NaN.
    if (!v3_unit(&s) || !(sweep > 0))
        return 0;
    vec3 n = vunit(normal);
    disp_rec head, second;
    dl_arc_recs(&centre, &s, &n, sweep, r, (uint8_t)colour, &head, &second);
    head.level = rec->level;
    head.off = rec->off;
    return draw_rec_arc(view, &head, &second, index, cb);
}

// Distance from the centre of a box of half height a and half width b to its edge along dir, using
// only x and y. With a = 1 and b = 4 the corner stands at about 14 degrees: a direction at 45
// degrees leaves through the top after 1.41, a level one through the side after 4. A direction
// without an x or y part gives a.
double dim_box_extent(const vec3 &dir, double a, double b)
{
    double xy = std::hypot(dir.x, dir.y);
    if (v3_len(&dir) < 1e-8 || xy < 1e-8)
        return a;
    double theta = std::atan2(std::fabs(dir.y), std::fabs(dir.x));
    return std::atan2(a, b) < theta ? a / std::sin(theta) : b / std::cos(theta);
}

// The distance may exceed the gap between the points: from 0 toward 10 with dist 12 gives 12. When
// the points coincide there is no direction, so dist is ignored and the second point comes back.
vec3 dim_point_toward(const vec3 &from, const vec3 &to, double dist)
{
    vec3 d = vsub(to, from);
    double l = v3_len(&d);
    if (l < 1e-8)
        return to;
    return vadd(from, vmul(d, dist / l));
}

// The corners run round the box from the one at minus X and minus Y, so neighbours in the array
// share an edge, which dim_seg_outside_box relies on. The gap is added on every side: a text 10 by
// 4 with gap 1 gets a box 12 by 6.
void dim_text_box(double w, double h, double gap, const vec3 &d, const vec3 &n, const vec3 &centre,
                  vec3 corners[4])
{
    vec3 X = vunit(d), Y = vunit(vcross(n, d));
    corners[0] = vsub(vsub(centre, vmul(X, w / 2 + gap)), vmul(Y, h / 2 + gap));
    corners[1] = vadd(corners[0], vmul(Y, h + 2 * gap));
    corners[2] = vadd(corners[1], vmul(X, w + 2 * gap));
    corners[3] = vsub(corners[2], vmul(Y, h + 2 * gap));
}

// The caller puts the ends of the line in pieces 0 and 2; the results are the inner ends, piece 1
// belonging to 0 and piece 3 to 2. With whole set both inner ends are the midpoint. With fewer
// than two crossings pieces 1 and 3 are left untouched, so the caller must look at the returned
// count.
int dim_seg_outside_box(const vec3 corners[4], vec3 pieces[4], int whole)
{
    vec3 a = pieces[0], b = pieces[2];
    if (whole) {
        pieces[1] = pieces[3] = vmul(vadd(a, b), 0.5);
        return 0;
    }
    /* in the plane of the box: the side of the line each corner lies on */
    vec3 nrm = vcross(vsub(corners[1], corners[0]), vsub(corners[3], corners[0]));
    vec3 ab = vsub(b, a);
    // A vector in the plane of the box and square to the line: the sign of its product with a
    // corner tells the corner's side, the size is proportional to the distance.
    vec3 across = vcross(nrm, ab);
    double s[4];
    for (int i = 0; i < 4; i++) {
        vec3 ca = vsub(corners[i], a);
        s[i] = v3_dot(&across, &ca);
    }
    vec3 hit[2];
    double t[2];
    int n = 0;
    double l2 = v3_dot(&ab, &ab);
    // A line of no length is kept out here, since t divides by l2.
    for (int i = 0; i < 4 && n < 2 && l2 > 0; i++) {
        int j = (i + 1) & 3;
        // Zero counts as the positive side, so a line through a corner does not count both edges
        // meeting there as crossed.
        if ((s[i] < 0) == (s[j] < 0) || s[i] == s[j])
            continue;
        // Side values of 3 and -1 put the crossing three quarters of the way from corner i to
        // corner j.
        vec3 p = vadd(corners[i], vmul(vsub(corners[j], corners[i]), s[i] / (s[i] - s[j])));
        hit[n] = p;
        vec3 ap = vsub(p, a);
        t[n++] = v3_dot(&ap, &ab) / l2;
    }
    if (n == 2) {
        // The edges are met in box order, not line order; sorting by t gives the crossing nearer
        // to a to piece 1, so that the two pieces do not overlap.
        int first = t[0] <= t[1] ? 0 : 1;
        pieces[1] = hit[first];
        pieces[3] = hit[1 - first];
    }
    return n;
}

int dim_outside(const uint8_t *body, const uint8_t *style)
{
    return (dim_rd<uint32_t>(body, DIM_FLAGS) & DIM_TEXT_OUT) || (dim_rd<uint32_t>(style, DS_FLAGS) & DSF_OUTSIDE);
}

// Relies on the linear kinds having the lowest numbers, with DIM_ALIGNED as the last of them.
static int linear_kind(const uint8_t *body) { return dim_rd<uint16_t>(body, DIM_KIND_AT) <= DIM_ALIGNED; }
static int angular_kind(const uint8_t *body)
{
    uint16_t kind = dim_rd<uint16_t>(body, DIM_KIND_AT);
    return kind == DIM_ANGLE_LINES || kind == DIM_ANGLE_ARC;
}
static int radial_kind(const uint8_t *body)
{
    uint16_t kind = dim_rd<uint16_t>(body, DIM_KIND_AT);
    return kind == DIM_RADIUS || kind == DIM_DIAMETER;
}

/* The ends of the dimension line of a linear body: P0 and E, and the
** features whose extension lines reach them. */
struct dim_ends {
    vec3 p0, e, f0, fe;
};
// P3 gives only the direction of the dimension line; its length is the value, so P0 at 0, P3 at 3
// and a value of 8 put E at 8. Point 6 is the feature of P0 and point 5 that of E. A swap
// exchanges both pairs together, or the extension lines would cross over.
static dim_ends linear_ends(const uint8_t *body)
{
    vec3 P0 = dim_pt(body, 0), P3 = dim_pt(body, 3);
    double v = dim_rd<double>(body, DIM_VALUE);
    dim_ends r{P0, dim_point_toward(P0, P3, v), dim_pt(body, 6), dim_pt(body, 5)};
    if (vsub(P3, P0).x == 0 && vsub(P3, P0).y == 0 && vsub(P3, P0).z == 0)
        r.e = P0;
    if (dim_rd<uint32_t>(body, DIM_FLAGS) & DIM_PTS_SWAPPED) {
        std::swap(r.p0, r.e);
        std::swap(r.f0, r.fe);
    }
    return r;
}

int dim_ext_lines(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                  const uint8_t *style, int colour)
{
    uint32_t F = dim_rd<uint32_t>(style, DS_FLAGS);
    // Tested before the kinds are told apart, so a style with both lines off also silences the
    // radial and angular functions.
    if ((F & (DSF_NO_EXT1 | DSF_NO_EXT2)) == (DSF_NO_EXT1 | DSF_NO_EXT2))
        return 0;
    if (radial_kind(body))
        return dim_ext_arcs(view, rec, index, cb, body, style, colour);
    if (angular_kind(body))
        return dim_ext_lines_angular(view, rec, index, cb, body, style, colour);
    if (!linear_kind(body))
        return 0;
    double v = dim_rd<double>(body, DIM_VALUE);
    if (dim_rd<uint16_t>(body, DIM_KIND_AT) == DIM_ALIGNED && v < 1e-8)
        return 0;
    double c = dim_rd<double>(style, DS_EXT_GAP), x = dim_rd<double>(style, DS_OVERSHOOT);
    dim_ends d = linear_ends(body);
    int r = 0;
    struct {
        vec3 feature, end;
        uint32_t mask;
    } lines[2] = {{d.fe, d.e, DSF_NO_EXT1}, {d.f0, d.p0, DSF_NO_EXT2}};
    for (const auto &l : lines) {
        if (F & l.mask)
            continue;
        // With the feature 10 from the dimension line, a gap of 1 and an overshoot of 2, the line
        // runs from 1 to 12, measured from the feature. A feature lying on the dimension line's
        // end gives a line of no length.
        vec3 gap = vsub(l.end, l.feature);
        /* the line runs past the dimension line by the overshoot */
        r |= dim_emit_line(view, rec, index, cb, dim_point_toward(l.feature, l.end, c),
                           dim_point_toward(l.feature, l.end, x + v3_len(&gap)), colour);
    }
    return r;
}

int dim_dim_lines(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                  const uint8_t *style, double w, double h, int colour)
{
    uint32_t F = dim_rd<uint32_t>(style, DS_FLAGS);
    uint16_t kind = dim_rd<uint16_t>(body, DIM_KIND_AT);
    if ((F & (DSF_NO_DIM1 | DSF_NO_DIM2)) == (DSF_NO_DIM1 | DSF_NO_DIM2))
        return 0;
    if (radial_kind(body))
        return dim_dim_lines_radial(view, rec, index, cb, body, style, w, h, colour);
    if (angular_kind(body))
        return dim_dim_lines_angular(view, rec, index, cb, body, style, w, h, colour);
    if (kind > DIM_ALIGNED)
        return 0;
    int r = 0;
    if (kind == DIM_ALIGNED && dim_rd<double>(body, DIM_VALUE) < 1e-8) {
        /* coincident points: a leader to the text */
        if (!(F & DSF_NO_DIM1))
            r |= dim_emit_line(view, rec, index, cb, dim_pt(body, 5), dim_pt(body, 3), colour);
        if (F & DSF_TEXT_HORIZ)
            r |= dim_emit_line(view, rec, index, cb, dim_pt(body, 0), dim_pt(body, 3), colour);
        return r;
    }
    dim_ends d = linear_ends(body);
    double g = dim_rd<double>(style, DS_TEXT_GAP), e = dim_rd<double>(style, DS_OUT_LEN);
    int t = dim_rd<uint16_t>(style, DS_TEXT_POS);
    vec3 P1 = dim_pt(body, 1), D = dim_rd<vec3>(body, DIM_DIR), N = dim_rd<vec3>(body, DIM_NORMAL);
    // Text in the line (position 0) splits it at the text box: a line from 0 to 100 with a box
    // from 40 to 60 leaves 0 to 40 and 60 to 100. When the box misses the line, or the text stands
    // elsewhere, the halves meet at the midpoint, so that each can still be switched off by its
    // own flag.
    auto inner = [&] {
        vec3 box[4], pieces[4] = {d.p0, {}, d.e, {}};
        dim_text_box(w, h, g, D, N, P1, box);
        if (dim_seg_outside_box(box, pieces, t != 0) != 2 && t == 0)
            dim_seg_outside_box(box, pieces, 1);
        if (!(F & DSF_NO_DIM2))
            r |= dim_emit_line(view, rec, index, cb, pieces[0], pieces[1], colour);
        if (!(F & DSF_NO_DIM1))
            r |= dim_emit_line(view, rec, index, cb, pieces[3], pieces[2], colour);
    };
    if (!dim_outside(body, style)) {
        inner();
        return r;
    }
    /* outside: stubs beyond both extension lines, the one on the text's
    ** side reaching toward the text */
    vec3 along = vunit(vsub(d.e, d.p0));
    vec3 p0e = vsub(d.p0, P1), ee = vsub(d.e, P1);
    // On a tie the text counts as being at P0, so exactly one stub gets the longer reach.
    bool text_at_p0 = v3_len(&p0e) <= v3_len(&ee);
    struct {
        vec3 end, out;
        uint32_t mask;
        bool text_side;
    } stubs[2] = {{d.p0, vmul(along, -1), DSF_NO_DIM2, text_at_p0}, {d.e, along, DSF_NO_DIM1, !text_at_p0}};
    for (const auto &s : stubs) {
        if (F & s.mask)
            continue;
        double len = e;
        if (s.text_side) {
            vec3 to = vsub(P1, s.end);
            // For a text centre 20 beyond the end, width 10 and gap 1, the stub is 14 long when
            // the text sits in the line, stopping short of it, and otherwise 25, running along the
            // whole text. It is never shorter than the style's outside length.
            double reach = std::fabs(v3_dot(&to, &s.out)) - w / 2 + (t == 0 ? -g : w);
            len = std::fmax(e, reach);
        }
        r |= dim_emit_line(view, rec, index, cb, s.end, vadd(s.end, vmul(s.out, len)), colour);
    }
    if (F & DSF_DIM_INSIDE)
        r |= dim_emit_line(view, rec, index, cb, d.p0, d.e, colour);
    return r;
}

/* Two open barbs from the tip along dir. */
int dim_arrow(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const vec3 &dir,
                     const vec3 &tip, const vec3 &n, double length, double width, int colour)
{
    vec3 u = vunit(dir), across = vunit(vcross(n, u));
    // The width is the full opening, half to each side: length 3 and width 1 end the barbs 3 from
    // the tip and 0.5 off the axis.
    vec3 back = vadd(tip, vmul(u, length));
    int r = dim_emit_line(view, rec, index, cb, tip, vadd(back, vmul(across, width / 2)), colour);
    r |= dim_emit_line(view, rec, index, cb, tip, vsub(back, vmul(across, width / 2)), colour);
    return r;
}

int dim_arrows(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
               const uint8_t *style, int colour)
{
    if (radial_kind(body))
        return dim_arrows_radial(view, rec, index, cb, body, style, colour);
    // Angular arrows are not drawn from here; dim_draw_stored calls their function directly, since
    // it also needs the text size.
    if (!linear_kind(body))
        return 0;
    uint32_t F = dim_rd<uint32_t>(style, DS_FLAGS);
    dim_ends d = linear_ends(body);
    vec3 along = vsub(d.e, d.p0);
    if (v3_len(&along) < 1e-8)
        return 0;
    along = vunit(along);
    double a = dim_rd<double>(style, DS_ARROW_LEN), b = dim_rd<double>(style, DS_ARROW_W);
    vec3 N = dim_rd<vec3>(body, DIM_NORMAL);
    /* inside the barbs run toward the middle, outside away from it */
    double s = dim_rd<uint32_t>(body, DIM_FLAGS) & DIM_ARROWS_OUT ? -1 : 1;
    // Switching off half of the dimension line takes the arrow at its end away too: flag 1 goes
    // with E, flag 2 with P0.
    int r = 0;
    if (!(F & DSF_NO_DIM1))
        r |= dim_arrow(view, rec, index, cb, vmul(along, -s), d.e, N, a, b, colour);
    if (!(F & DSF_NO_DIM2))
        r |= dim_arrow(view, rec, index, cb, vmul(along, s), d.p0, N, a, b, colour);
    return r;
}

/* The vertices of a leader record in drawing order: point 0, 2, 3, ...,
** n - 1 and point 1 last (the attachment at the text). */
static std::vector<vec3> leader_vertices(const uint8_t *record)
{
    std::vector<vec3> out;
    const uint8_t *pl = dim_point_list(record);
    int n = pl ? dim_rd<int16_t>(pl, 2) : 0;
    // Four points come out as 0, 2, 3, 1 and two as 0, 1. A record without a point list gives an
    // empty vector, which both leader functions turn away.
    for (int i = 0; i < n; i++)
        out.push_back(dim_rd<vec3>(pl, 4 + 24 * (uint32_t)(i == 0 ? 0 : i == n - 1 ? 1 : i + 1)));
    return out;
}

/* A two-point leader whose tip lies under its text draws nothing. */
static bool leader_hidden(const std::vector<vec3> &v, const uint8_t *built, const uint8_t *style, double w, double h)
{
    if (v.size() != 2)
        return false;
    uint32_t F = dim_rd<uint32_t>(style, DS_FLAGS);
    double g = dim_rd<double>(style, DS_TEXT_GAP), e = dim_rd<double>(style, DS_OUT_LEN);
    vec3 P1 = dim_pt(built, 1), D = dim_rd<vec3>(built, DIM_DIR), N = dim_rd<vec3>(built, DIM_NORMAL), box[4];
    dim_text_box(w, h, g, D, N, P1, box);
    if (dim_point_in_box(v[0], box))
        return true;
    // Text that is not kept horizontal hides the leader when the tip is within half the text width
    // plus the gap of its centre. Horizontal text has a shoulder as well, so there the box is
    // widened by the shoulder's length.
    if (!(F & DSF_TEXT_HORIZ)) {
        vec3 d = vsub(v[0], P1);
        return v3_len(&d) < w / 2 + g;
    }
    dim_text_box(w, h, e + g, D, N, P1, box);
    return dim_point_in_box(v[0], box);
}

int dim_leader_line(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *record,
                    const uint8_t *built, const uint8_t *style, double w, double h, int colour)
{
    // The point list comes from the stored record, because built holds only the fixed body and
    // ends before the text and the list.
    std::vector<vec3> v = leader_vertices(record);
    if (v.size() < 2 || leader_hidden(v, built, style, w, h))
        return 0;
    int r = 0;
    for (size_t i = 1; i < v.size(); i++)
        r |= dim_emit_line(view, rec, index, cb, v[i - 1], v[i], colour);
    if ((dim_rd<uint32_t>(style, DS_FLAGS) & DSF_TEXT_HORIZ) && w > 1e-8) {
        /* the shoulder from the attachment along the text */
        vec3 D = vunit(dim_rd<vec3>(built, DIM_DIR)), to = vsub(dim_pt(built, 1), v.back());
        // The sign turns the shoulder toward the text centre, whichever side of the text the
        // leader arrives on.
        double e = dim_rd<double>(style, DS_OUT_LEN) * (v3_dot(&to, &D) < 0 ? -1 : 1);
        r |= dim_emit_line(view, rec, index, cb, v.back(), vadd(v.back(), vmul(D, e)), colour);
    }
    return r;
}

int dim_arrow_leader(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *record,
                     const uint8_t *built, const uint8_t *style, double w, double h, int colour)
{
    std::vector<vec3> v = leader_vertices(record);
    if (v.size() < 2 || leader_hidden(v, built, style, w, h))
        return 0;
    vec3 seg = vsub(v[1], v[0]);
    double a = dim_rd<double>(style, DS_ARROW_LEN), b = dim_rd<double>(style, DS_ARROW_W);
    // The arrow never runs past the first segment, and its width shrinks in step: an arrow 3 by 1
    // on a segment of 1.5 is drawn 1.5 by 0.5.
    double len = std::fmin(a, v3_len(&seg));
    if (!(len > 0) || !(a > 0))
        return 0;
    return dim_arrow(view, rec, index, cb, seg, v[0], dim_rd<vec3>(built, DIM_NORMAL), len, b / a * len, colour);
}

int dim_draw_stored(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb, const std::vector<uint8_t> &stored,
                    int band)
{
    if (stored.size() < ENT_HDR + DIM_BODY)
        return 0;
    const uint8_t *body = stored.data() + ENT_HDR;
    char text[DIM_TEXT_BUF + 19];
    uint8_t built[DIM_BODY], style[DIM_STYLE_SIZE];
    dim_rec_build(stored, text, built, style);

    /* only in the plane it was made in */
    double rot[9];
    std::memcpy(rot, view->rot, sizeof rot);
    vec3 z, nrm = dim_rd<vec3>(built, DIM_NORMAL);
    view_get_axis(&z, rot, 2);
    if (!v3_parallel(&nrm, &z, 0.001745329252))
        return 0;

    uint16_t kind = dim_rd<uint16_t>(body, DIM_KIND_AT);
    double value = dim_rd<double>(built, DIM_VALUE);
    /* measured by the construction when it ran */
    const dim_measured *m = dim_construct_measured();
    // The measures are asked for without naming a record, so they belong to the construction
    // dim_rec_build has just run; no other construction may come between. Without valid ones the
    // text is measured afresh.
    double w = m->valid ? m->w : dim_text_width(value, kind, style, text, sizeof text, 1);
    double h = m->valid ? m->h : dim_text_extent(value, kind, style, text, sizeof text, 1);
    // This call takes the height before the width, unlike the drawing functions below. The style
    // flags are read only after it.
    dim_outside_check(style, built, h, w);

    uint32_t F = dim_rd<uint32_t>(style, DS_FLAGS);
    int own = rec->colour;
    int line = F & DSF_LINE_OWN ? own : dim_rd<uint16_t>(style, DS_LINE_COL);
    int arrow = F & DSF_ARROW_OWN ? own : dim_rd<uint16_t>(style, DS_ARROW_COL);
    if (band) {
        /* the rubber band stands apart from the style's arrow colour */
        line = arrow = dim_rd<uint16_t>(style, DS_ARROW_COL) == 15 ? 14 : 15;
    } else if (own > 15) {
        // A record colour above 15 sends both colours through hilite_partner, whether they came
        // from the style or from the record itself.
        line = hilite_partner(line);
        arrow = hilite_partner(arrow);
    }
    int r = dim_text_draw(view, rec, index, cb, built, style, text, w, h);
    r |= dim_ext_lines(view, rec, index, cb, built, style, line);
    r |= dim_dim_lines(view, rec, index, cb, built, style, w, h, line);
    if (kind == DIM_LEADER) {
        r |= dim_leader_line(view, rec, index, cb, body, built, style, w, h, line);
        if (F & DSF_ARROWS)
            r |= dim_arrow_leader(view, rec, index, cb, body, built, style, w, h, arrow);
    } else if ((F & DSF_ARROWS) && angular_kind(built))
        r |= dim_arrows_angular(view, rec, index, cb, built, style, w, h, arrow);
    else if (F & DSF_ARROWS)
        r |= dim_arrows(view, rec, index, cb, built, style, arrow);
    r |= dim_centre_marks(view, rec, index, cb, built, style, arrow);
    return r;
}

// The offset is the one dim_disp_build stored in the display record. A record that can no longer
// be read draws nothing and returns 0, the same as one with nothing to draw.
int draw_rec_drafting(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb)
{
    std::vector<uint8_t> stored;
    if (dim_rec_read(rec->off, &stored) != 0)
        return 0;
    return dim_draw_stored(view, rec, index, cb, stored, 0);
}
