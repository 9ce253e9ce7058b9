/*
** bnd_query.cpp -- scans, inside tests, trimmed box and start corner over
** the boundary list, through the polygon unit with the list's chains as its
** element source: chain k is loop k, the walker delivers its points and the
** chain's direction flag turns its sides over. The polygon unit sees the
** chains in units of the parameter box (its origin at the box's low
** corner), so that its fixed tolerances hold for boxes of any size.
*/
#include "toolpath/bnd_query.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "display/math_consts.h"
#include "framework/msg.h"
#include "kernel/v2d.h"
#include "surfaces/surf.h"
#include "toolpath/gen_bnd.h"

// Answers geometric questions about the boundary by handing the chains to the polygon unit through
// callbacks. Each query first calls bq_source, which takes the frame from the current list and
// registers the callbacks; bq_select then puts bq_walker on one chain, and count, point and flip
// read that same walker, so nothing may be asked of a chain before it is selected. Walker and
// frame are shared statics, so two queries must not overlap. Positions and distances that come
// back are scaled to parameter units here.
static bnd_walker bq_walker;
static double bq_org[2], bq_size = 1;

// Both axes share one scale, the larger extent, so angles and nearest elements are unchanged. A
// box {10, 20, 14, 22} gives origin (10, 20) and size 4, and (14, 22) becomes (1, 0.5). With no
// header, or an extent that is zero or not finite, the size is 1, which keeps the divisions
// defined.
static void bq_frame()
{
    const bnd_header *h = bnd_header_get();
    bq_org[0] = h ? h->box[0] : 0;
    bq_org[1] = h ? h->box[1] : 0;
    double s = h ? std::max(h->box[2] - h->box[0], h->box[3] - h->box[1]) : 0;
    bq_size = s > 0 && std::isfinite(s) ? s : 1;
}
static vec2 bq_in(const vec2 *p) { return {(p->x - bq_org[0]) / bq_size, (p->y - bq_org[1]) / bq_size}; }

static int bq_select(void *, int32_t loop)
{
    // A negative loop is refused before the cast, which would turn it into a huge chain number.
    return loop < 0 ? -1 : bnd_walker_init(&bq_walker, (uint32_t)loop);
}
static int32_t bq_count(void *) { return (int32_t)bnd_walker_total(&bq_walker); }
static int bq_point(vec2 *out, void *, int32_t k)
{
    vec2 p;
    if (k < 0 || bnd_point(&p, &bq_walker, (uint32_t)k) != 0)
        return -1;
    *out = bq_in(&p);
    return 0;
}
/* The inside is on the left of the walk. */
static int bq_sense(void *) { return 1; }
static int bq_flip(void *) { return (int)bq_walker.direction; }
static int32_t bq_loops(void *) { return (int32_t)bnd_chain_count(); }
static int bq_box(void *, double out[4])
{
    const bnd_header *h = bnd_header_get();
    // The box is stored as low u, low v, high u, high v, so i & 1 picks the origin of the matching
    // axis.
    for (int i = 0; i < 4; i++)
        out[i] = h ? (h->box[i] - bq_org[i & 1]) / bq_size : 0;
    return 0;
}

static void bq_source()
{
    // The frame is taken anew for each query because the current list may have been replaced since
    // the last one.
    bq_frame();
    poly_set_source(bq_select, bq_count, bq_point, bq_sense, bq_flip, bq_loops, bq_box, bq_box);
}

static int bq_walkable()
{
    // A local walker leaves the chain selected in bq_walker undisturbed.
    bnd_walker w;
    for (uint32_t c = 0; c < bnd_chain_count(); c++)
        if (bnd_walker_init(&w, c) != 0)
            return 0;
    return 1;
}

int bnd_scan_intervals(scan_hit **out, double c, int direction, int descending)
{
    // k is the axis held constant (1 for v, 0 for u); the positions found run along the other one,
    // 1 - k.
    int k = direction == 1 ? 1 : 0;
    scan_hit *area = bnd_scan_table();
    if (!area || !bnd_in_range(c, k) || !bq_walkable())
        return 0;
    bq_source();
    int n = poly_scan_all(out, nullptr, (c - bq_org[k]) / bq_size, direction == 1 ? 1 : 2, descending);
    if (poly_scan_was_cut())
        msg_error(0, 2440, bnd_scan_capacity() - 2);
    for (int i = 0; i < n; i++)
        (*out)[i].coord = (*out)[i].coord * bq_size + bq_org[1 - k];
    // Without a crossing the line is wholly in or wholly out, and the scan alone cannot tell
    // which. If it is inside, one enter and leave pair spanning the range is made up, its ends
    // exchanged when descending.
    if (n == 0 && bnd_line_inside(c, direction) != 0) {
        area[1].flags = 0;
        area[1].coord = bnd_range_end(direction, descending);
        area[2].flags = SCAN_END;
        area[2].coord = bnd_range_end(direction, !descending);
        *out = area + 1;
        n = 2;
    }
    return n;
}

int bnd_chain_nearest(const vec2 *p, uint32_t chain, uint32_t *index, int *kind, double *dist)
{
    bq_source();
    vec2 q = bq_in(p);
    int32_t i;
    double d;
    if (poly_nearest(&q, nullptr, (int32_t)chain, &i, &d, kind) != 0)
        return -1;
    *index = (uint32_t)i;
    *dist = d * bq_size;
    return 0;
}

/* The nearest element of all chains to p: 0, or -1 when a chain cannot be walked. */
static int bq_nearest(const vec2 *p, uint32_t *chain, int32_t *index, int *kind)
{
    double best = DBL_MAX;
    for (uint32_t c = 0; c < bnd_chain_count(); c++) {
        uint32_t i;
        double d;
        int kd;
        if (bnd_chain_nearest(p, c, &i, &kd, &d) != 0)
            return -1;
        // The strict comparison keeps the earlier chain when two are equally near.
        if (d < best) {
            best = d;
            *chain = c;
            *index = (int32_t)i;
            *kind = kd;
        }
    }
    return 0;
}

int bnd_side_of(const vec2 *p, uint32_t chain, uint32_t index, int kind)
{
    bq_source();
    vec2 q = bq_in(p);
    int s = poly_side_at(&q, nullptr, (int32_t)chain, (int32_t)index, kind);
    return s;
}

int bnd_dir_at(vec2 *out, uint32_t chain, int backwards, uint32_t i)
{
    bq_source();
    // poly_vertex_dir is given no loop number, so the chain has to be selected first. The result
    // needs no scaling back, since a uniform scale keeps directions.
    if (bq_select(nullptr, (int32_t)chain) != 0)
        return -1;
    return poly_vertex_dir(out, nullptr, backwards, (int32_t)i);
}

// No crossings are counted: the single nearest element of all chains decides, by the side of it on
// which p lies.
int bnd_point_inside(const vec2 *p)
{
    if (bnd_chain_count() == 0)
        return 1;
    uint32_t chain = 0;
    int32_t index = 0;
    int kind = POLY_NEAR_VERTEX;
    if (bq_nearest(p, &chain, &index, &kind) != 0)
        return -1;
    return bnd_side_of(p, chain, (uint32_t)index, kind);
}

int bnd_line_inside(double c, int direction)
{
    if (bnd_chain_count() == 0)
        return 1;
    const bnd_header *h = bnd_header_get();
    if (!h)
        return 1;
    vec2 a = direction == 1 ? vec2{h->box[0], c} : vec2{c, h->box[1]};
    vec2 b = direction == 1 ? vec2{h->box[2], c} : vec2{c, h->box[3]};
    int r = bnd_point_inside(&a);
    // Only the two ends on the box are tested, which speaks for the whole line only when no chain
    // crosses it.
    return r == 0 ? 0 : bnd_point_inside(&b);
}

void bnd_box_init(double box[4])
{
    // The box starts inside out, so the first point added sets all four sides; with no points, low
    // stays above high.
    box[0] = box[1] = FLT_MAX;
    box[2] = box[3] = -FLT_MAX;
}

void bnd_box_add(double box[4], const vec2 *p)
{
    if (p->x < box[0])
        box[0] = p->x;
    if (p->y < box[1])
        box[1] = p->y;
    if (p->x > box[2])
        box[2] = p->x;
    if (p->y > box[3])
        box[3] = p->y;
}

/* Loads the surface's own boundary when no list is current; 1 when it did. */
static int bq_own_list(surf_obj *s)
{
    // A result of 1 obliges the caller to call bnd_free; a list that was already current is left
    // in place.
    if (bnd_is_allocated())
        return 0;
    bnd_from_surface_obj(s, s->entity);
    return 1;
}

int bnd_trimmed_box(surf_obj *s, double box[4])
{
    int own = bq_own_list(s);
    double r[4] = {0, 0, 0, 0};
    surf_param_range(s, r);
    bnd_box_init(box);
    int rc = 0;
    vec2 lo{r[0], r[1]}, hi{r[2], r[3]};
    int a = bnd_point_inside(&lo) != 0, b = bnd_point_inside(&hi) != 0;
    if (a)
        bnd_box_add(box, &lo);
    if (b)
        bnd_box_add(box, &hi);
    // Two opposite corners inside already span the full range, so the chain points could add
    // nothing.
    if (!(a && b)) {
        for (uint32_t c = 0; c < bnd_chain_count() && rc == 0; c++) {
            bnd_walker w;
            if (bnd_walker_init(&w, c) != 0) {
                rc = -1;
                // Leaves the loop rather than the function, so that a list loaded here is still
                // freed below.
                break;
            }
            for (uint32_t i = 0; i < bnd_walker_total(&w); i++) {
                vec2 p;
                if (bnd_point(&p, &w, i) == 0)
                    bnd_box_add(box, &p);
            }
        }
    }
    if (own)
        bnd_free();
    return rc;
}

int bnd_start_corner(surf_obj *s, uint32_t flags, vec2 *out)
{
    double r[4] = {0, 0, 0, 0};
    surf_param_range(s, r);
    vec2 C{(flags & 4) ? r[2] : r[0], (flags & 8) ? r[3] : r[1]};
    *out = C;
    int own = bq_own_list(s);
    if (bnd_chain_count() != 0 && bnd_point_inside(&C) == 0) {
        // The signs make smaller mean nearer the wanted corner: with flag 4, u of 3 and 8 compare
        // as -3 and -8, and 8 wins.
        double su = (flags & 4) ? -1 : 1, sv = (flags & 8) ? -1 : 1;
        double ba = FLT_MAX, bb = FLT_MAX;
        /* ties judged in units of the parameter box */
        double tol = surf_param_tol * std::max(r[2] - r[0], r[3] - r[1]);
        for (uint32_t c = 0; c < bnd_chain_count(); c++) {
            bnd_walker w;
            if (bnd_walker_init(&w, c) != 0)
                continue;
            for (uint32_t i = 0; i < bnd_walker_total(&w); i++) {
                vec2 x;
                if (bnd_point(&x, &w, i) != 0)
                    continue;
                double a = (flags & 2) ? x.y * sv : x.x * su, b = (flags & 2) ? x.x * su : x.y * sv;
                // The primary coordinate decides unless the two agree within tol; then the
                // secondary does. With tol 0.01 and best (1, 5), (1.005, 2) wins on its second
                // value, while (0.9, 7) wins on its first.
                if (a - ba < tol && (a - ba < -tol || b < bb)) {
                    ba = a;
                    bb = b;
                    *out = x;
                }
            }
        }
    }
    if (own)
        bnd_free();
    return 0;
}
