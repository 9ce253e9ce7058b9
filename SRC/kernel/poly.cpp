/*
** poly.cpp -- closed 2-D polygons over an element source.
**
** Invariants:
** 1. Loops repeat their first point as their last; segments run from point
**    k-1 to point k for k = 1 .. n-1 and nothing here closes a loop itself.
** 2. Scan hits live in the boundary list's scan area: entry 0 is kept for
**    a synthetic start, collection writes from entry 1 and stops one short
**    of the end, so that pairing can always append a synthetic end; a full
**    area is grown (pointers into it are taken afresh), and only when it
**    cannot grow is the scan cut; no write ever lands past the area.
** 3. Every side and sense computed here is XORed with the source's flip.
*/
#include "kernel/poly.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "kernel/v2d.h"
#include "toolpath/gen_bnd.h"

// Scans closed polygons along axis-parallel lines, finds the boundary position nearest a point and
// the side it lies on, and tests a loop's orientation, reading the geometry through the callbacks
// in poly_src. A scan collects crossings loop by loop into the shared boundary area, then sorts
// and pairs them there, so a later scan overwrites the hits of an earlier one. Orientation takes a
// trial point at a corner, finds its winding and compares it with the side of the nearest edge.
// The callbacks must be set first; helpers without a loop argument read whichever loop was
// selected last.
static poly_source poly_src;
static int poly_cmp_c = 0, poly_cmp_d1 = 0, poly_cmp_d2 = 0;
static int poly_cut = 0;

/* Coincident hits in pairing are judged in single precision, as stored. */
static const double POLY_PAIR_TOL = (double)1e-4f;
static constexpr int POLY_COLLECT_MAX = BND_SCAN_HITS - 2;   /* a caller's own array */

// One set of callbacks serves the whole module and is called without a null check, so code that
// switches to another kind of source must set them again before its next query.
void poly_set_source(poly_select_fn select, poly_count_fn count, poly_point_fn point,
                     poly_sense_fn sense, poly_flip_fn flip, poly_loops_fn loops,
                     poly_box_fn box, poly_box_fn loop_box)
{
    poly_src = {select, count, point, sense, flip, loops, box, loop_box};
}

static vec2 poly_pt(void *src, int32_t k)
{
    vec2 p = {0, 0};
    poly_src.point(&p, src, k);
    return p;
}

// Axis 1 reads x here although the scans hold y for it: this is the coordinate that runs along the
// scan line. With axis 1, which 0 gives b[0], the low end, and any other value gives b[2], the
// high end.
double poly_box_coord(void *src, int axis, int which)
{
    double b[4];
    poly_src.box(src, b);
    int i = axis == 1 ? 0 : 1;
    return which == 0 ? b[i] : b[i + 2];
}

// Both box edges count as inside. A coord other than 0 or 1 answers 1, so it rejects nothing. The
// loop box depends on the loop selected last.
int poly_box_spans(void *src, double value, int coord, int which_box)
{
    if (coord != 0 && coord != 1)
        return 1;
    double b[4];
    if (which_box == 0)
        poly_src.box(src, b);
    else
        poly_src.loop_box(src, b);
    return b[coord] <= value && value <= b[coord + 2];
}

/* ---- scans ---- */

int poly_seg_cross(const vec2 *a, const vec2 *b, void *src, double value, int c,
                   int descending, int *sense_out, double *coord_out, double *t_out)
{
    // c is the coordinate held at value, o the one that runs along the scan line.
    int o = 1 - c;
    double d[2] = {b->x - a->x, b->y - a->y};
    double n[2] = {0, 0};
    // n points against the scan direction. On a counter-clockwise square scanned towards rising x,
    // the right edge runs up, d = (0, 1) and n = (-1, 0), so the product is 1 and the sense is 1;
    // the left edge runs down and gives 0.
    n[o] = descending ? 1 : -1;
    int sense = d[0] * n[1] - d[1] * n[0] > 0 ? 1 : 0;
    *sense_out = sense ^ (poly_src.flip(src) & 1);
    double ac = c == 0 ? a->x : a->y, ao = o == 0 ? a->x : a->y;
    // A segment almost parallel to the scan line has no usable crossing, and dividing by its
    // extent would blow up.
    if (fabs(d[c]) < 1e-8)
        return -1;
    double t = (value - ac) / d[c];
    // Clamping keeps the hit on the segment. The next test then accepts a value that misses an end
    // by no more than 1e-8 and rejects one that lies further off.
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    if (fabs(value - (ac + t * d[c])) > 1e-8)
        return -1;
    *coord_out = ao + t * d[o];
    *t_out = t;
    return 0;
}

// Returns the number of hits written for one loop, unsorted; an unselectable loop or one whose box
// misses the line gives 0. Hits may be a position in the scan area or a caller's own array, which
// must hold POLY_COLLECT_MAX records.
int poly_scan_collect(scan_hit *hits, void *src, int32_t loop, double value, int axis,
                      int descending)
{
    if (poly_src.select(src, loop) != 0)
        return 0;
    int c = axis == 1 ? 1 : 0, o = 1 - c;
    if (!poly_box_spans(src, value, c, 1))
        return 0;
    /* Room left in the area when the hits go there (one record kept for
    ** pairing's synthetic end); a caller's own array is its own business. */
    scan_hit *area = bnd_scan_table();
    int cap = bnd_scan_capacity();
    bool in_area = area && hits >= area + 1 && hits <= area + cap - 1;
    int first = in_area ? (int)(hits - area) : 0;
    // With a capacity of 10 and first = 1, room is 8: entries 1 to 8 are filled and entry 9 stays
    // free. If earlier loops used up the room, hits is area + cap - 1 and room is 0, so the next
    // hit grows the area at once.
    int room = in_area ? cap - 1 - first : POLY_COLLECT_MAX;
    int32_t n = poly_src.count(src);
    int m = 0;
    vec2 prev = poly_pt(src, 0);
    int cls = bnd_classify(value, c == 0 ? prev.x : prev.y);
    for (int32_t k = 1; k < n; k++) {
        vec2 p = poly_pt(src, k);
        int ck = bnd_classify(value, c == 0 ? p.x : p.y);
        if (ck != cls) {
            int sense;
            double coord, t;
            if (poly_seg_cross(&prev, &p, src, value, c, descending, &sense, &coord, &t) == 0) {
                // The class moves on only after a crossing is found. When a segment is too flat to
                // be cut, the change of class stays pending and the next segment is tested for it.
                cls = ck;
                if (poly_box_spans(src, coord, o, 1)) {
                    if (m >= room) {
                        scan_hit *grown = in_area ? bnd_scan_grow(2 * cap) : nullptr;
                        if (!grown) {
                            poly_cut = 1;
                            return m;
                        }
                        cap = bnd_scan_capacity();
                        // Earlier loops' hits lie before this loop's, so its first entry is found
                        // again by offset in the grown area.
                        hits = grown + first;
                        room = cap - 1 - first;
                    }
                    scan_hit *h = &hits[m++];
                    h->flags = (uint16_t)sense;
                    h->coord = coord;
                    h->segment = (uint32_t)(k - 1);
                    h->t = t;
                }
            }
        }
        prev = p;
    }
    return m;
}

// Works in place on the count hits that start at entry 1 of the area and returns an even number of
// records, alternating start and end. *out points to entry 0 instead when a synthetic start was
// needed.
int poly_scan_pair(scan_hit **out, int count, void *src, int axis, int descending)
{
    scan_hit *area = bnd_scan_table();
    scan_hit *h = area + 1;
    if (count <= 0) {
        *out = h;
        return 0;
    }
    bnd_scan_desc = descending ? 1 : 0;
    // The comparator takes no direction argument, so bnd_scan_desc must be set before the sort.
    qsort(h, (size_t)count, sizeof(scan_hit), bnd_scan_cmp);

    /* Cancel the empty spans of a line touching a loop at a vertex. */
    int i = 0;
    // i is the last live hit to compare with. For start 0, start 5, end 5, end 10 the middle two
    // cancel and i steps back to start 0, which leaves the span 0 to 10. A hit of the other kind
    // further away leaves i where it is.
    for (int j = 1; j < count; j++) {
        if ((h[i].flags & SCAN_END) == (h[j].flags & SCAN_END)) {
            i = j;
        } else if (fabs(h[j].coord - h[i].coord) < POLY_PAIR_TOL) {
            h[i].flags |= SCAN_CANCELLED;
            h[j].flags |= SCAN_CANCELLED;
            i = j;
            while (i >= 0 && (h[i].flags & SCAN_CANCELLED))
                i--;
            if (i < 0) {
                // Nothing live is left before j, so the comparison restarts with the next hit as i
                // and the one after it as j.
                i = j + 1;
                j++;
            }
        }
    }

    /* Compaction: base[m] never passes a hit not yet read (invariant 2). */
    scan_hit *base = h;
    int m = 0, pending = 0;
    for (int j = 0; j < count; j++) {
        scan_hit cur = h[j];
        if (cur.flags & SCAN_CANCELLED)
            continue;
        if (!(cur.flags & SCAN_END)) {
            // Of several starts in a row the last one wins: start 0, start 5, end 10 gives 5 to
            // 10. Of several ends in a row the first one wins, because an end with no pending
            // start is dropped below.
            if (pending)
                m--;
            base[m++] = cur;
            pending = 1;
        } else if (m == 0) {
            // The first live hit is an end, so the span began before any hit. Moving base to entry
            // 0 makes room for a start at the box edge where the scan enters. Only flags and coord
            // are set in a synthetic hit; its segment and t mean nothing.
            base = area;
            base[0].flags = SCAN_SYNTHETIC;
            base[0].coord = poly_box_coord(src, axis, descending);
            base[1] = cur;
            m = 2;
            pending = 0;
        } else if (pending) {
            base[m++] = cur;
            pending = 0;
        }
    }
    // An odd count means the last start has no end, so the span is closed at the box edge where
    // the scan leaves.
    if (m & 1) {
        base[m].flags = SCAN_SYNTHETIC | SCAN_END;
        base[m].coord = poly_box_coord(src, axis, !descending);
        m++;
    }
    *out = base;
    return m;
}

// Tells whether the last whole scan lost hits because the area could not grow; its pairs may then
// be incomplete. The two scan routines below clear the flag, but a direct call of
// poly_scan_collect does not.
int poly_scan_was_cut() { return poly_cut; }

// The hits of all loops are paired together, so a hole splits the span of the loop around it. The
// early returns leave *out untouched; go by the count before reading it.
int poly_scan_all(scan_hit **out, void *src, double value, int axis, int descending)
{
    poly_cut = 0;
    int c = axis == 1 ? 1 : 0;
    if (!poly_box_spans(src, value, c, 0))
        return 0;
    if (!bnd_scan_table())
        return 0;
    int n = 0;
    int32_t loops = poly_src.loops(src);
    /* the area may grow during a loop: its address is taken each time */
    for (int32_t i = 0; i < loops && !poly_cut; i++)
        n += poly_scan_collect(bnd_scan_table() + 1 + n, src, i, value, axis, descending);
    return poly_scan_pair(out, n, src, axis, descending);
}

int poly_scan_loop(scan_hit **out, int32_t loop, void *src, double value, int axis,
                   int descending)
{
    poly_cut = 0;
    int c = axis == 1 ? 1 : 0;
    if (!poly_box_spans(src, value, c, 0))
        return 0;
    scan_hit *area = bnd_scan_table();
    if (!area)
        return 0;
    int n = poly_scan_collect(area + 1, src, loop, value, axis, descending);
    return poly_scan_pair(out, n, src, axis, descending);
}

/* ---- nearest position and side ---- */

int poly_nearest(const vec2 *p, void *src, int32_t loop, int32_t *index_out,
                 double *dist_out, int *kind_out)
{
    if (poly_src.select(src, loop) != 0)
        return -1;
    int32_t n = poly_src.count(src);
    double best = 1e30;
    int32_t index = 0;
    int kind = POLY_NEAR_VERTEX;
    if (n == 1) {
        vec2 a = poly_pt(src, 0);
        best = v2_dist(&a, p);
    }
    vec2 a = n > 0 ? poly_pt(src, 0) : vec2{0, 0};
    for (int32_t k = 1; k < n; k++) {
        vec2 b = poly_pt(src, k);
        int code;
        double d = v2_seg_dist(&code, p, &a, &b, 1e-8);
        // The strict test keeps the first of equal distances. A vertex shared by two segments is
        // reported once, by the earlier one, and the closing point of a loop is reported as index
        // 0, not n-1.
        if (d < best) {
            best = d;
            if (code == V2_SEG_INSIDE) {
                kind = POLY_NEAR_SEG;
                index = k - 1;
            } else {
                kind = POLY_NEAR_VERTEX;
                index = code == V2_SEG_END ? k : k - 1;
            }
        }
        a = b;
    }
    *index_out = index;
    *dist_out = best;
    *kind_out = kind;
    return 0;
}

// Gives the unit direction of the loop at point k of the selected loop, skipping neighbours closer
// than 1e-8. Both directions subtract in loop order, so the forward and the backward result point
// the same way along the loop.
int poly_vertex_dir(vec2 *out, void *src, int backward, int32_t k)
{
    int32_t n = poly_src.count(src);
    if (k < 0 || k >= n)
        return -1;
    vec2 q = poly_pt(src, k), d = {0, 0};
    int found = 0;
    int32_t j;
    if (!backward) {
        for (j = k + 1; j < n && !found; j++) {
            vec2 pj = poly_pt(src, j);
            v2_sub(&d, &q, &pj);
            found = v2_len(&d) >= 1e-8;
        }
    } else {
        for (j = k - 1; j >= 0 && !found; j--) {
            vec2 pj = poly_pt(src, j);
            v2_sub(&d, &pj, &q);
            found = v2_len(&d) >= 1e-8;
        }
    }
    if (!found) {
        /* Past the loop's end only when it is closed. */
        vec2 p0 = poly_pt(src, 0), pn = poly_pt(src, n - 1);
        if (v2_dist(&p0, &pn) > 1e-8)
            return -1;
        // The search wraps round to the points on the other side of k. The repeated end point
        // coincides with the first, so the distance test skips it.
        if (!backward) {
            for (j = 0; j < k && !found; j++) {
                vec2 pj = poly_pt(src, j);
                v2_sub(&d, &q, &pj);
                found = v2_len(&d) >= 1e-8;
            }
        } else {
            for (j = n - 1; j > k && !found; j--) {
                vec2 pj = poly_pt(src, j);
                v2_sub(&d, &pj, &q);
                found = v2_len(&d) >= 1e-8;
            }
        }
    }
    if (!found)
        return -1;
    double len = v2_len(&d);
    *out = {d.x / len, d.y / len};
    return 0;
}

// The backward search serves the last point of an open loop, which has no edge ahead of it.
int poly_vertex_dir_any(vec2 *out, void *src, int32_t k)
{
    if (poly_vertex_dir(out, src, 0, k) == 0)
        return 0;
    return poly_vertex_dir(out, src, 1, k);
}

// At a corner the two edges can disagree about the side of p, so this returns the perpendicular to
// the line from the vertex to p, turned to run with the loop. The edge more nearly perpendicular
// to that line decides the turn. Fails when p is at the vertex or no edge direction exists.
int poly_vertex_normal(vec2 *out, void *src, int32_t k, const vec2 *p)
{
    vec2 q = poly_pt(src, k), w;
    v2_sub(&w, &q, p);
    if (v2_unit_chk(&w) != 0)
        return -1;
    vec2 o = {-w.y, w.x};
    vec2 f, b, e;
    int hf = poly_vertex_dir(&f, src, 0, k) == 0;
    int hb = poly_vertex_dir(&b, src, 1, k) == 0;
    if (!hf && !hb)
        return -1;
    if (hf && hb)
        e = fabs(v2_dot(&f, &o)) >= fabs(v2_dot(&b, &o)) ? f : b;
    else
        e = hf ? f : b;
    if (v2_dot(&e, &o) < 0)
        o = {-o.x, -o.y};
    *out = o;
    return 0;
}

int poly_side_at(const vec2 *p, void *src, int32_t loop, int32_t index, int kind)
{
    if (poly_src.select(src, loop) != 0)
        return -1;
    vec2 e;
    int rc = kind == POLY_NEAR_SEG ? poly_vertex_dir_any(&e, src, index)
                                   : poly_vertex_normal(&e, src, index, p);
    if (rc != 0)
        return -1;
    vec2 q = poly_pt(src, index), w;
    v2_sub(&w, &q, p);
    // A positive product means p lies left of the loop's direction of travel, which is the inner
    // side of a counter-clockwise loop.
    double c = e.x * w.y - e.y * w.x;
    return (c > 0 ? 1 : 0) ^ (poly_src.flip(src) & 1);
}

int poly_side(const vec2 *p, void *src, int32_t loop, int *side_out)
{
    int32_t index;
    double dist;
    int kind;
    if (poly_nearest(p, src, loop, &index, &dist, &kind) != 0)
        return -1;
    int s = poly_side_at(p, src, loop, index, kind);
    if (s < 0)
        return -1;
    *side_out = s;
    return 0;
}

/* ---- corners, winding and orientation ---- */

int poly_corner_pt(void *src, int32_t loop, vec2 *pt_out, int32_t *a, int32_t *b, int32_t *c)
{
    // a, b and c carry the search from call to call: start them at 0, -1, -1 and pass them back
    // unchanged to get the next candidate. The result is -1 once a has run past the last segment.
    if (poly_src.select(src, loop) != 0)
        return -1;
    int32_t n = poly_src.count(src);
    for (;;) {
        if (*a > n - 2)
            return -1;
        if (*b > n - 1) {
            ++*a;
            *b = *c = -1;
            continue;
        }
        if (*c > n) {
            ++*b;
            *c = -1;
            continue;
        }
        vec2 P = poly_pt(src, *a), Q, d;
        if (*b == -1) {
            *c = -1;
            *b = *a + 1;
        }
        int found = 0;
        for (;;) {
            Q = poly_pt(src, *b);
            v2_sub(&d, &Q, &P);
            if (v2_unit_chk(&d) == 0) {
                found = 1;
                break;
            }
            if (*b >= n - 1)
                break;
            ++*b;
        }
        if (!found) {
            ++*a;
            *b = *c = -1;
            continue;
        }
        *c = (*c == -1 ? *b : *c) + 1;
        for (; *c < n; ++*c) {
            vec2 R = poly_pt(src, *c), u, v;
            v2_sub(&v, &R, &Q);
            if (v2_unit_chk(&v) != 0)
                continue;
            v2_sub(&u, &Q, &P);
            if (v2_unit_chk(&u) != 0)
                continue;
            // The points must really turn. The candidate is halfway between Q and the middle of P
            // and R: (0,0), (4,0), (4,4) give (3,1), just inside the corner's triangle.
            if (fabs(u.x * v.y - u.y * v.x) > 1e-8) {
                *pt_out = {(P.x + 2 * Q.x + R.x) / 4, (P.y + 2 * Q.y + R.y) / 4};
                return 0;
            }
            // The three points are in line, so the window slides forward. Only the local points
            // move; a later call reads P and Q again from a and b.
            P = Q;
            Q = R;
        }
        ++*a;
        *b = *c = -1;
    }
}

// Adds up the signed angles the loop's points sweep as seen from pt: code 0 is one full turn,
// inside; 1 is no turn, outside; 2 is on the boundary or undecided, such as a double turn. Fewer
// than 4 points, a closed triangle, gives -1.
int poly_winding(void *src, int32_t loop, const vec2 *pt, int *code_out)
{
    if (poly_src.select(src, loop) != 0)
        return -1;
    int32_t n = poly_src.count(src);
    if (n < 4)
        return -1;
    vec2 p0 = poly_pt(src, 0), u, v;
    v2_sub(&u, pt, &p0);
    if (v2_unit_chk(&u) != 0) {
        *code_out = 2;
        return 0;
    }
    double sum = 0;
    for (int32_t k = 1; k < n; k++) {
        vec2 pk = poly_pt(src, k);
        v2_sub(&v, pt, &pk);
        if (v2_unit_chk(&v) != 0) {
            *code_out = 2;
            return 0;
        }
        double cr = u.x * v.y - u.y * v.x, dt = u.x * v.x + u.y * v.y;
        // Opposite directions to both ends mean that pt lies on the segment, where the sign of the
        // half turn would be arbitrary.
        if (fabs(cr) < 1e-8 && fabs(1 + dt) < 1e-8) {
            *code_out = 2;
            return 0;
        }
        sum += atan2(cr, dt);
        u = v;
    }
    double s = fabs(sum);
    if (fabs(s - 2 * std::numbers::pi) < 1e-5)
        *code_out = 0;
    else if (s < 1e-5)
        *code_out = 1;
    else
        *code_out = 2;
    return 0;
}

// Tries corner points until one is clearly inside or outside, so code_out is 0 or 1 on success.
int poly_corner_test(void *src, int32_t loop, vec2 *pt_out, int *code_out)
{
    int32_t a = 0, b = -1, c = -1;
    int code = 2;
    while (code == 2) {
        if (poly_corner_pt(src, loop, pt_out, &a, &b, &c) != 0)
            return -1;
        if (poly_winding(src, loop, pt_out, &code) != 0)
            return -1;
    }
    *code_out = code;
    return 0;
}

// Flag becomes 0 when the interior lies on the side named by the source's sense, else 1. For an
// unflipped counter-clockwise loop with sense 1, an inside point has code 0 and side 1, so flag
// stays 0; an outside point near an edge has code 1 and side 0, and the toggle gives 0 too. Flag
// may already be written when -1 is returned.
int poly_orientation(void *src, int32_t loop, int *flag)
{
    vec2 pt;
    int code, side;
    if (poly_corner_test(src, loop, &pt, &code) != 0)
        return -1;
    *flag = code;
    if (poly_side(&pt, src, loop, &side) != 0)
        return -1;
    if (side != (poly_src.sense(src) ? 1 : 0))
        *flag ^= 1;
    return 0;
}

/* ---- coordinate order ---- */

void poly_scan_cmp_set(int axis, int desc1, int desc2)
{
    poly_cmp_c = axis == 1 ? 0 : 1;
    poly_cmp_d1 = desc1;
    poly_cmp_d2 = desc2;
}

// Compares records by their first two doubles, in the order last set by poly_scan_cmp_set. Set it
// again before each sort, since poly_extreme_pt replaces it.
int poly_scan_cmp(const void *a, const void *b)
{
    const double *p = (const double *)a, *q = (const double *)b;
    int c = poly_cmp_c, o = 1 - c;
    int r = p[c] > q[c] ? 1 : p[c] < q[c] ? -1 : 0;
    if (r != 0)
        return poly_cmp_d1 ? -r : r;
    r = p[o] > q[o] ? 1 : p[o] < q[o] ? -1 : 0;
    return poly_cmp_d2 ? -r : r;
}

// Returns the point that would sort first. Axis 1 with both flags 0 gives the leftmost point, and
// the lowest of those with equal x; desc1 set gives the rightmost.
int poly_extreme_pt(void *src, int32_t loop, int axis, int desc1, int desc2, vec2 *pt_out)
{
    poly_scan_cmp_set(axis, desc1, desc2);
    if (poly_src.select(src, loop) != 0)
        return -1;
    int32_t n = poly_src.count(src);
    vec2 best = poly_pt(src, 0);
    for (int32_t k = 1; k < n; k++) {
        vec2 p = poly_pt(src, k);
        if (poly_scan_cmp(&p, &best) < 0)
            best = p;
    }
    *pt_out = best;
    return 0;
}
