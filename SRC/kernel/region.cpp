/*
** region.cpp -- regions of a surface's parameter domain from its boundary.
**
** Building goes: chain ends -> linked loops -> polygons -> repair ->
** orientation -> nesting. Invariants:
**  1. Open chains are joined only through the domain edge, in the sense
**     their end turns give; a loop whose chains disagree is left out, and
**     the user is told once per build (message 1471).
**  2. Every loop record below loop_count is defined; a loop that could not
**     be written is empty, and the count stops before it.
**  3. Every built region has at least one outer loop: the domain rectangle
**     when no loop or only an island is outermost.
*/
#include "kernel/region.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/n_util.h"
#include "display/math_consts.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/poly.h"
#include "surfaces/surf.h"
#include "toolpath/gen_bnd.h"

// Turns the boundary chains of one surface into closed polygons in its parameter rectangle and
// answers queries on them. region_fill drives the build: chain ends become perimeter positions
// running 0 to 4 round the rectangle, tracing joins chains into loops of chain indices, and
// region_polygonise writes the points one loop after another into a single store, which the loop
// records address by first and count. Orientation and nesting then go through the poly unit, which
// reads a region by callbacks that depend on its current loop. That source must therefore be
// installed before a poly call on a region.
static constexpr double REG_EPS = 2e-10;
static constexpr uint32_t REG_POINTS = 1048576;

/* ---- building tables ---- */

enum REG_CHAIN_FLAG : uint32_t {
    REG_CLOSED = 1,
    REG_REVERSED = 2,
    // The chain's ends stay in the sorted list but are passed over when the next end is looked
    // for, so slots already handed out remain valid.
    REG_EXCLUDED = 4,
    // Set as soon as a chain enters a loop, so no second trace starts from it.
    REG_USED = 16,
};

// Start and end are meant in loop sense, not walker sense: for a reversed chain the two ends have
// been swapped. A closed chain keeps zeros here, and its zero end_turn is what stops corners being
// added behind it.
struct region_chain_info {
    double   start, end;         /* perimeter positions */
    int32_t  start_turn, end_turn;
    // Indices into the sorted end list, filled only after the sort; reordering that list later
    // would make them wrong.
    uint32_t start_slot, end_slot;
    uint32_t flags;
};

// One end of an open chain. Sorted by pos, neighbouring records are the ends met one after the
// other when walking round the domain edge.
struct region_chain_end {
    uint32_t chain;
    uint32_t which;              /* 0 start, 1 end */
    double   pos;
};

struct region_build_state {
    region *r;
    std::vector<region_chain_info> info;
    std::vector<region_chain_end> ends;
    std::vector<uint32_t> link;                       /* chain indices */
    // Both entries are inclusive, so a loop of one chain has the same value twice.
    std::vector<std::pair<uint32_t, uint32_t>> loops; /* first, last entry of link */
    int warned;
};

// Set by region_orient and cleared when that region is released, so it does not outlive the
// record.
static region *reg_installed;

/* ---- perimeter ---- */

double region_perim_param(const region *r, const vec2 *p)
{
    double du = r->box[2] - r->box[0], dv = r->box[3] - r->box[1];
    // The left and right edges are tested before the bottom and top, so corners get their value
    // here: (box[0], box[1]) gives 4, not 0, and (box[2], box[1]) gives 1. With a box from 0 to 2
    // both ways, the point (2, 1) gives 1.5.
    if (std::fabs(p->x - r->box[0]) <= REG_EPS)
        return 4 - (p->y - r->box[1]) / dv;
    if (std::fabs(p->x - r->box[2]) <= REG_EPS)
        return 1 + (p->y - r->box[1]) / dv;
    if (std::fabs(p->y - r->box[1]) <= REG_EPS)
        return (p->x - r->box[0]) / du;
    if (std::fabs(p->y - r->box[3]) <= REG_EPS)
        return 3 - (p->x - r->box[0]) / du;
    // A point on no edge also gives 0, so callers bring the point onto the edge first.
    return 0;
}

// Inverse of region_perim_param. Both 0 and 4 give the corner (box[0], box[1]), so the value 4
// that the other function returns there maps back correctly.
void region_perim_point(const region *r, double t, vec2 *out)
{
    double du = r->box[2] - r->box[0], dv = r->box[3] - r->box[1];
    if (t < 1)
        *out = {r->box[0] + du * t, r->box[1]};
    else if (t < 2)
        *out = {r->box[2], r->box[1] + dv * (t - 1)};
    else if (t < 3)
        *out = {r->box[0] + du * (3 - t), r->box[3]};
    else if (t < 4)
        *out = {r->box[0], r->box[1] + dv * (4 - t)};
    else
        *out = {r->box[0], r->box[1]};
}

// Gives the counter-clockwise edge direction at t, and a second direction for chains that run
// along the edge. The tables have five entries because t may be exactly 4, which is the first
// corner again.
void region_perim_dirs(double t, vec2 *d, vec2 *second)
{
    static const vec2 ccw[5] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    static const vec2 back[5] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    int e = std::clamp(static_cast<int>(std::floor(t)), 0, 4);
    *d = ccw[e];
    if (std::fabs(t - e) <= REG_EPS)
        *second = back[e];   /* a corner: the previous edge, reversed */
    else
        *second = {-d->x, -d->y};
}

/* A chain end off the domain edge: within CHAINTOL it is taken to the
** nearest edge point; farther off it cannot be joined (-1). */
static int region_end_position(const region *r, vec2 *p, double *pos)
{
    double dist[4] = {std::fabs(p->x - r->box[0]), std::fabs(p->x - r->box[2]),
                      std::fabs(p->y - r->box[1]), std::fabs(p->y - r->box[3])};
    // Ties go to the lowest index, in the order left, right, bottom, top.
    int k = static_cast<int>(std::min_element(dist, dist + 4) - dist);
    if (dist[k] > REG_EPS) {
        if (dist[k] > chain_tol)
            return -1;
        vec2 q = *p;
        if (k == 0)
            q.x = r->box[0];
        else if (k == 1)
            q.x = r->box[2];
        else if (k == 2)
            q.y = r->box[1];
        else
            q.y = r->box[3];
        // Moving one coordinate onto its edge can still leave the other outside the rectangle;
        // without the clamp the position could run past the end of its edge. The moved point
        // serves only for the position, as region_polygonise reads the chain's points afresh.
        q.x = std::clamp(q.x, r->box[0], r->box[2]);
        q.y = std::clamp(q.y, r->box[1], r->box[3]);
        *p = q;
    }
    *pos = region_perim_param(r, p);
    return 0;
}

// Truncation gives 4 for the position 4, so a caller that indexes edges must reduce it modulo 4.
static int region_edge_of(double t) { return static_cast<int>(t); }

/* ---- chain ends ---- */

/* Unit direction of the walked chain at point i: towards the next distinct
** point, else from the previous one. */
static int region_walk_dir(bnd_walker *w, uint32_t i, vec2 *out)
{
    uint32_t n = bnd_walker_total(w);
    vec2 p, q;
    if (bnd_point(&p, w, i) != 0)
        return -1;
    // Points closer than REG_EPS are stepped over, since a direction from them would be mostly
    // rounding noise.
    for (uint32_t k = i + 1; k < n; k++) {
        if (bnd_point(&q, w, k) != 0)
            break;
        double d = std::hypot(q.x - p.x, q.y - p.y);
        if (d > REG_EPS) {
            *out = {(q.x - p.x) / d, (q.y - p.y) / d};
            return 0;
        }
    }
    // Reached at the last point of a chain, or when all later points coincide with it. The
    // difference is taken the other way round, so the direction still follows the walk.
    for (uint32_t k = i; k-- > 0;) {
        if (bnd_point(&q, w, k) != 0)
            break;
        double d = std::hypot(p.x - q.x, p.y - q.y);
        if (d > REG_EPS) {
            *out = {(p.x - q.x) / d, (p.y - q.y) / d};
            return 0;
        }
    }
    return -1;
}

/* +1 when the loop goes on counter-clockwise along the edge from this end. */
static int32_t region_end_turn(bnd_walker *w, uint32_t i, double pos)
{
    vec2 tan, d, second;
    if (region_walk_dir(w, i, &tan) != 0)
        return -1;
    region_perim_dirs(pos, &d, &second);
    // Worked case: an unreversed chain leaves through the right edge with tangent (1, 0) where d
    // is (0, 1), so c = -1 and the turn is +1. One entering upward through the bottom edge has c =
    // 1 and turn -1. The end of one chain and the start of the next thus have opposite turns,
    // which region_trace_loop checks.
    double c = d.x * tan.y - d.y * tan.x;
    // The chain runs along the edge and the first product says nothing; at a corner the previous
    // edge can still decide.
    if (std::fabs(c) < REG_EPS)
        c = tan.x * second.y - tan.y * second.x;
    /* c is tested with the sign the reversed walk gives */
    return (c > REG_EPS) == (w->reversed != 0) ? 1 : -1;
}

static void region_warn_dropped(region_build_state *s)
{
    if (!s->warned)
        msg_error(0, 1471);
    s->warned = 1;
}

// Positions one full turn apart compare equal because 0 and 4 are the same corner.
static int region_end_cmp(const region_chain_end &a, const region_chain_end &b)
{
    double d = a.pos - b.pos;
    if (std::fabs(d) <= REG_EPS || std::fabs(std::fabs(d) - 4) <= REG_EPS)
        return 0;
    return d < 0 ? -1 : 1;
}

// Fills one info record per chain and two end records per usable open chain. Chains that cannot be
// walked or joined keep their record, so info stays indexed by chain number; only a failing walker
// start gives up the whole build.
static int region_chain_ends(region_build_state *s)
{
    uint32_t n = bnd_chain_count();
    s->info.assign(n, region_chain_info{});
    s->ends.clear();
    for (uint32_t i = 0; i < n; i++) {
        bnd_walker w{};
        if (bnd_walker_init(&w, i) != 0)
            return -1;
        region_chain_info &ci = s->info[i];
        uint32_t total = bnd_walker_total(&w);
        vec2 a, b;
        if (total == 0 || bnd_point(&a, &w, 0) != 0 || bnd_point(&b, &w, total - 1) != 0) {
            ci.flags = REG_EXCLUDED;   /* nothing to walk */
            continue;
        }
        if (w.chain_flags & BND_CLOSED) {
            ci.flags = REG_CLOSED;
        } else if (region_end_position(s->r, &a, &ci.start) != 0 ||
                   region_end_position(s->r, &b, &ci.end) != 0) {
            ci.flags = REG_EXCLUDED;   /* an end far off the domain edge */
            region_warn_dropped(s);
            continue;
        } else {
            ci.start_turn = region_end_turn(&w, 0, ci.start);
            ci.end_turn = region_end_turn(&w, total - 1, ci.end);
        }
        // The turns were computed in walker order and already allow for the reversal, so swapping
        // them with the positions is enough; region_polygonise later reads such a chain from its
        // last point to its first.
        if (w.reversed) {
            std::swap(ci.start, ci.end);
            std::swap(ci.start_turn, ci.end_turn);
            ci.flags |= REG_REVERSED;
        }
        if (!(ci.flags & REG_CLOSED)) {
            s->ends.push_back({i, 0, ci.start});
            s->ends.push_back({i, 1, ci.end});
        }
    }
    std::stable_sort(s->ends.begin(), s->ends.end(),
                     [](const region_chain_end &a, const region_chain_end &b) {
                         return region_end_cmp(a, b) < 0;
                     });
    // Done after the sort because a slot is the place in the sorted order. It lets a trace jump
    // from a chain's start to its end without searching.
    for (uint32_t k = 0; k < s->ends.size(); k++) {
        region_chain_info &ci = s->info[s->ends[k].chain];
        (s->ends[k].which ? ci.end_slot : ci.start_slot) = k;
    }
    return 0;
}

/* ---- linking ---- */

static int32_t region_slot_turn(const region_build_state *s, uint32_t k)
{
    const region_chain_end &e = s->ends[k];
    const region_chain_info &ci = s->info[e.chain];
    return e.which ? ci.end_turn : ci.start_turn;
}

// Used chains still count as free here: a trace has to meet its own first end to close, and must
// notice when it runs into another loop.
static int region_end_free(const region_build_state *s, uint32_t k)
{
    return !(s->info[s->ends[k].chain].flags & (REG_CLOSED | REG_EXCLUDED));
}

// Goes round the sorted ends from ke, upwards for a positive dir and otherwise downwards, wrapping
// at both ends. The end ke itself is not tried, so -1 means that no other end is left.
static int64_t region_next_end(const region_build_state *s, uint32_t ke, int32_t dir)
{
    uint32_t n = static_cast<uint32_t>(s->ends.size());
    for (uint32_t step = 1; step < n; step++) {
        uint32_t k = dir > 0 ? (ke + step) % n : (ke + n - step) % n;
        if (region_end_free(s, k))
            return k;
    }
    return -1;
}

static int64_t region_first_free_end(const region_build_state *s)
{
    // The last end may be left out, since each chain has two ends and the other one comes earlier.
    // Written as k + 1, the test also holds for an empty list.
    for (uint32_t k = 0; k + 1 < s->ends.size(); k++)
        if (region_end_free(s, k) && !(s->info[s->ends[k].chain].flags & REG_USED))
            return k;
    return -1;
}

// Compares on the surface because different parameter points can be one point in space, as along a
// seam or at a pole. If the surface cannot be evaluated, the distance in parameters decides.
static int region_surf_dist_small(region_build_state *s, double ta, double tb)
{
    vec2 a, b;
    region_perim_point(s->r, ta, &a);
    region_perim_point(s->r, tb, &b);
    vec3 pa, pb;
    if (surf_eval(s->r->surface, SURF_Q_POINT, &a, &pa) != 0 ||
        surf_eval(s->r->surface, SURF_Q_POINT, &b, &pb) != 0)
        return std::hypot(a.x - b.x, a.y - b.y) < chain_tol;
    return v3_dist(&pa, &pb) < chain_tol;
}

// Collects one loop: follow a chain to its end, walk along the domain edge in the sense of that
// end's turn, and go on with the chain whose end is met first. Either the indices are appended to
// link and one entry to loops, or link is cut back and the chains are excluded.
static void region_trace_loop(region_build_state *s, uint32_t k0)
{
    // Tracing runs from start to end, so a trace that begins on an end slot first moves to the
    // start of the same chain.
    if (s->ends[k0].which == 1)
        k0 = s->info[s->ends[k0].chain].start_slot;
    double T = s->ends[k0].pos;
    uint32_t first = static_cast<uint32_t>(s->link.size());
    uint32_t k = k0;
    for (;;) {
        uint32_t c = s->ends[k].chain;
        uint32_t ke = s->info[c].end_slot;
        s->link.push_back(c);
        s->info[c].flags |= REG_USED;
        double pe = s->ends[ke].pos;
        // The chain comes back to where the loop began. Opposite edges are ruled out by the edge
        // difference, because on a closed surface they can be the same curve in space although the
        // chain crosses the whole domain.
        if (std::abs(region_edge_of(T) - region_edge_of(pe)) < 2 &&
            region_surf_dist_small(s, T, pe))
            break;
        int32_t turn = region_slot_turn(s, ke);
        int64_t next = region_next_end(s, ke, turn);
        // Back at the first end, or no other end exists: the domain edge closes the loop. With a
        // single chain from 0.5 to 1.5 and turn +1, the end after slot 1 wraps to slot 0, which is
        // k0.
        if (next < 0 || static_cast<uint32_t>(next) == k0)
            break;
        uint32_t nc = s->ends[next].chain;
        if ((s->info[nc].flags & REG_USED) ||
            region_slot_turn(s, static_cast<uint32_t>(next)) == turn) {
            /* the chains do not agree on a side: the loop is left out */
            for (uint32_t i = first; i < s->link.size(); i++)
                s->info[s->link[i]].flags |= REG_EXCLUDED;
            s->link.resize(first);
            region_warn_dropped(s);
            return;
        }
        k = static_cast<uint32_t>(next);
    }
    s->loops.push_back({first, static_cast<uint32_t>(s->link.size() - 1)});
}

// Closed chains come first, each a loop of its own.
static void region_link_loops(region_build_state *s)
{
    for (uint32_t i = 0; i < s->info.size(); i++)
        if ((s->info[i].flags & REG_CLOSED) && !(s->info[i].flags & REG_EXCLUDED)) {
            s->loops.push_back({static_cast<uint32_t>(s->link.size()),
                                static_cast<uint32_t>(s->link.size())});
            s->link.push_back(i);
            s->info[i].flags |= REG_USED;
        }
    // Ends because each trace marks at least its first chain as used, even when the loop is then
    // left out.
    for (int64_t k; (k = region_first_free_end(s)) >= 0;)
        region_trace_loop(s, static_cast<uint32_t>(k));
}

/* ---- polygons ---- */

static void region_loop_empty(region_loop *l, uint32_t first)
{
    // The inverted box lets the first point added set all four limits without a special case.
    l->box[0] = l->box[1] = DBL_MAX;
    l->box[2] = l->box[3] = -DBL_MAX;
    l->first = first;
    l->count = 0;
    l->orientation = 0;
    l->reserved = 0;
    l->parent = REGION_NONE;
}

static int region_pts_create(region *r)
{
    // A store kept by region_park is used again instead of creating a second one.
    if (r->pts.flags & PARR_LIVE)
        return 0;
    if (parr_create(&r->pts, REG_POINTS, 1024, sizeof(vec2), PARR_ELEMS, PARR_TEMP) != 0) {
        char what[80];
        msg_copy(1470, what, sizeof what);
        msg_error_text(0, msg_get(180), what, parr_error_text());
        return -1;
    }
    return 0;
}

int region_alloc_loops(region *r, uint32_t n)
{
    if (region_pts_create(r) != 0)
        return -1;
    // One record more than asked for, because region_add_rect may append the domain rectangle
    // without growing the array.
    uint32_t room = std::max<uint32_t>(n + 1, 2);
    r->loops = static_cast<region_loop *>(emalloc(room * static_cast<uint32_t>(sizeof(region_loop))));
    if (!r->loops)
        return -1;
    for (uint32_t i = 0; i < room; i++)
        region_loop_empty(&r->loops[i], 0);
    r->loop_count = n;
    return 0;
}

// Write position for one loop. The points of a loop must lie next to each other in the store, so
// only one loop can be filled at a time; prev is meaningful only once any is set.
struct region_pen {
    region *r;
    region_loop *l;
    vec2 prev;
    int any;
};

static int region_pen_add(region_pen *p, const vec2 *q, int force)
{
    // Drops a point that repeats the previous one, as happens where a chain meets a corner or the
    // next chain. With force set it is stored regardless, which closing points and exact copies
    // need.
    if (p->any && !force && std::hypot(q->x - p->prev.x, q->y - p->prev.y) <= REG_EPS)
        return 0;
    auto *slot = static_cast<vec2 *>(parr_elem(&p->r->pts, p->r->total));
    if (!slot)
        return -1;
    *slot = *q;
    // Counted only once the slot is there, so a full store leaves total and the box unchanged.
    p->r->total++;
    p->prev = *q;
    p->any = 1;
    double *b = p->l->box;
    b[0] = std::min(b[0], q->x);
    b[1] = std::min(b[1], q->y);
    b[2] = std::max(b[2], q->x);
    b[3] = std::max(b[3], q->y);
    return 0;
}

static void region_pen_begin(region_pen *p, region_loop *l)
{
    region_loop_empty(l, p->r->total);
    p->l = l;
    p->any = 0;
}

static void region_pen_end(region_pen *p) { p->l->count = p->r->total - p->l->first; }

/* Loop by loop from outside: loops are filled one at a time, in order. */
void region_loop_begin(region *r, uint32_t i) { region_loop_empty(&r->loops[i], r->total); }

int region_loop_add_pt(region *r, uint32_t i, const vec2 *q)
{
    // No pen lives between calls, so one is rebuilt from the records. The previous point is the
    // last in the store, which is right only while loop i is the one being filled.
    region_pen p = {r, &r->loops[i], {0, 0}, r->loops[i].count > 0 || r->total > r->loops[i].first};
    if (p.any)
        p.prev = *static_cast<vec2 *>(parr_elem(&r->pts, r->total - 1));
    if (region_pen_add(&p, q, 0) != 0)
        return -1;
    r->loops[i].count = r->total - r->loops[i].first;
    return 0;
}

int region_loop_end(region *r, uint32_t i)
{
    region_loop *l = &r->loops[i];
    l->count = r->total - l->first;
    if (l->count == 0)
        return -1;
    vec2 first = *static_cast<vec2 *>(parr_elem(&r->pts, l->first));
    vec2 last = *static_cast<vec2 *>(parr_elem(&r->pts, r->total - 1));
    region_pen p = {r, l, last, 1};
    // Compared exactly and then forced, so that the last point equals the first bit for bit even
    // when they were already within REG_EPS.
    if ((first.x != last.x || first.y != last.y) && region_pen_add(&p, &first, 1) != 0)
        return -1;
    l->count = r->total - l->first;
    return 0;
}

// Adds the domain corners passed when going along the edge from t0 to t1. Corner c lies at
// position c. From 1.5 to 0.5 with dir 1, e0 is 1 and e1 becomes 4, which gives corners 2, 3 and
// 0; from 0.5 to 1.5 with dir -1, e0 becomes 4 and the corners are 0, 3 and 2.
static int region_add_corners(region_pen *p, double t0, double t1, int32_t dir)
{
    int e0 = region_edge_of(t0) % 4, e1 = region_edge_of(t1) % 4;
    if (dir == 0)
        return 0;
    // The target lies ahead on the same edge, so no corner is passed. If it lies behind, the path
    // goes round all four.
    if (e0 == e1 && ((dir > 0 && t1 >= t0) || (dir < 0 && t1 <= t0)))
        return 0;
    static const double cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
    const double *b = p->r->box;
    auto corner = [&](int c) {
        vec2 q = {cu[c] ? b[2] : b[0], cv[c] ? b[3] : b[1]};
        return region_pen_add(p, &q, 0);
    };
    if (dir > 0) {
        if (e1 <= e0)
            e1 += 4;
        for (int c = e0 + 1; c <= e1; c++)
            if (corner(c % 4) != 0)
                return -1;
    } else {
        if (e1 >= e0)
            e0 += 4;
        for (int c = e0; c >= e1 + 1; c--)
            if (corner(c % 4) != 0)
                return -1;
    }
    return 0;
}

// Writes the loops in order, chain points first and then the corners up to the next chain. On
// failure the loops finished before remain usable, and region_fill carries on with them.
static int region_polygonise(region_build_state *s)
{
    region *r = s->r;
    r->total = 0;
    region_pen pen = {r, nullptr, {0, 0}, 0};
    for (uint32_t L = 0; L < s->loops.size(); L++) {
        region_loop *l = &r->loops[L];
        region_pen_begin(&pen, l);
        vec2 first = {0, 0};
        int ok = 1;
        auto [a, z] = s->loops[L];
        for (uint32_t e = a; e <= z && ok; e++) {
            uint32_t c = s->link[e];
            bnd_walker w{};
            if (bnd_walker_init(&w, c) != 0) {
                ok = 0;
                break;
            }
            uint32_t n = bnd_walker_total(&w);
            int back = (s->info[c].flags & REG_REVERSED) != 0;
            for (uint32_t i = 0; i < n; i++) {
                vec2 q;
                if (bnd_point(&q, &w, back ? n - 1 - i : i) != 0) {
                    ok = 0;
                    break;
                }
                if (!pen.any)
                    first = q;
                if (region_pen_add(&pen, &q, !pen.any) != 0) {
                    ok = 0;
                    break;
                }
            }
            // After the last chain the gap leads back to the first one, so a loop of one open
            // chain is closed along the edge to its own start.
            uint32_t nx = s->link[e == z ? a : e + 1];
            if (ok && region_add_corners(&pen, s->info[c].end, s->info[nx].start,
                                         s->info[c].end_turn) != 0)
                ok = 0;
        }
        // Closes the polygon, unless the last chain or corner already came back to the first
        // point.
        if (ok && pen.any && std::hypot(pen.prev.x - first.x, pen.prev.y - first.y) > REG_EPS &&
            region_pen_add(&pen, &first, 1) != 0)
            ok = 0;
        if (!ok) {
            /* the loops from here on stay empty and are not counted */
            r->total = l->first;
            for (uint32_t k = L; k < r->loop_count; k++)
                region_loop_empty(&r->loops[k], r->total);
            r->loop_count = L;
            return -1;
        }
        region_pen_end(&pen);
    }
    return 0;
}

/* ---- element source ---- */

int region_src_select(void *src, int32_t i)
{
    auto *r = static_cast<region *>(src);
    // A bad index leaves the current loop as it was. The other callbacks read that selection, so
    // it must be made again after a call that may have changed it.
    if (i < 0 || static_cast<uint32_t>(i) >= r->loop_count)
        return -1;
    r->current = static_cast<uint32_t>(i);
    return 0;
}

int32_t region_src_pt_count(void *src)
{
    auto *r = static_cast<region *>(src);
    // The selection may be stale once loop_count has shrunk; such a loop reads as having no
    // points.
    return r->current < r->loop_count ? static_cast<int32_t>(r->loops[r->current].count) : 0;
}

int region_src_get_pt(vec2 *out, void *src, int32_t k)
{
    auto *r = static_cast<region *>(src);
    if (r->current >= r->loop_count || k < 0 ||
        static_cast<uint32_t>(k) >= r->loops[r->current].count)
        return -1;
    *out = *static_cast<vec2 *>(parr_elem(&r->pts, r->loops[r->current].first + static_cast<uint32_t>(k)));
    return 0;
}

int region_src_sense(void *) { return 1; }
int region_src_flip(void *) { return 0; }
int32_t region_src_loop_count(void *src)
{
    return static_cast<int32_t>(static_cast<region *>(src)->loop_count);
}

int region_src_box(void *src, double out[4])
{
    std::memcpy(out, static_cast<region *>(src)->box, 4 * sizeof(double));
    return 0;
}

int region_src_loop_box(void *src, double out[4])
{
    auto *r = static_cast<region *>(src);
    if (r->current >= r->loop_count)
        return -1;
    std::memcpy(out, r->loops[r->current].box, 4 * sizeof(double));
    return 0;
}

void region_src_install()
{
    poly_set_source(region_src_select, region_src_pt_count, region_src_get_pt, region_src_sense,
                    region_src_flip, region_src_loop_count, region_src_box, region_src_loop_box);
}

/* ---- orientation and nesting ---- */

static int region_add_rect(region *r)
{
    region_pen pen = {r, nullptr, {0, 0}, 0};
    // Takes the spare record from region_alloc_loops. The count goes up only after all five points
    // are stored, so a failure leaves no half-written loop counted.
    region_loop *l = &r->loops[r->loop_count];
    region_pen_begin(&pen, l);
    const double *b = r->box;
    vec2 c[5] = {{b[0], b[1]}, {b[2], b[1]}, {b[2], b[3]}, {b[0], b[3]}, {b[0], b[1]}};
    for (const vec2 &q : c)
        if (region_pen_add(&pen, &q, 1) != 0)
            return -1;
    region_pen_end(&pen);
    l->orientation = 0;
    r->loop_count++;
    return 0;
}

static int region_orient(region *r)
{
    reg_installed = r;
    // Must come before poly_orientation below, and region_nest relies on it too.
    region_src_install();
    for (uint32_t i = 0; i < r->loop_count; i++) {
        int flag = 0;
        if (r->loops[i].count == 0 || poly_orientation(r, static_cast<int32_t>(i), &flag) != 0)
            flag = 0;
        r->loops[i].orientation = static_cast<uint32_t>(flag);
    }
    int64_t outer = -1;
    for (uint32_t i = 0; i < r->loop_count; i++) {
        const double *b = r->loops[i].box;
        if (r->loops[i].count == 0)
            continue;
        // The loop whose box starts furthest left, then lowest, is taken as the outermost one. If
        // it is an island (orientation 1), something has to enclose it.
        if (outer < 0 || b[0] < r->loops[outer].box[0] ||
            (b[0] == r->loops[outer].box[0] && b[1] < r->loops[outer].box[1]))
            outer = i;
    }
    if (outer < 0 || r->loops[outer].orientation == 1)
        return region_add_rect(r);
    return 0;
}

// Returns 0 when a lies within b, 1 when a encloses b, and 2 otherwise. Equal boxes give 0 because
// that test comes first. With a from 0.2 to 0.4 and b from 0 to 1 in both directions the result is
// 0; exchanged, it is 1.
int region_box_rel(const double a[4], const double b[4])
{
    const double e = 1e-12;
    if (b[0] - e <= a[0] && b[1] - e <= a[1] && a[2] - e <= b[2] && a[3] - e <= b[3])
        return 0;
    if (a[0] - e < b[0] && a[1] - e < b[1] && b[2] - e < a[2] && b[3] - e < a[3])
        return 1;
    return 2;
}

static void region_nest(region *r)
{
    for (uint32_t i = 0; i < r->loop_count; i++)
        if (r->loops[i].orientation == 0)
            r->loops[i].parent = REGION_NONE;
    for (uint32_t i = 0; i < r->loop_count; i++) {
        region_loop *l = &r->loops[i];
        if (l->orientation != 1)
            continue;
        std::vector<uint32_t> cand;
        for (uint32_t j = 0; j < r->loop_count; j++)
            if (r->loops[j].orientation == 0 && r->loops[j].count > 0 &&
                region_box_rel(l->box, r->loops[j].box) == 0)
                cand.push_back(j);
        // An island that no outer box contains becomes an outer loop itself, and islands later in
        // the array may then take it as parent.
        if (cand.empty()) {
            l->orientation = 0;
            l->parent = REGION_NONE;
            continue;
        }
        uint32_t parent = cand[0];
        // Boxes alone cannot choose between several candidates, so the outer loop nearest to the
        // island's first point wins. If no distance can be had, the first candidate stays.
        if (cand.size() > 1) {
            vec2 p = *static_cast<vec2 *>(parr_elem(&r->pts, l->first));
            double best = 1e30;
            for (uint32_t j : cand) {
                int32_t idx;
                double d;
                int kind;
                if (poly_nearest(&p, r, static_cast<int32_t>(j), &idx, &d, &kind) == 0 && d < best) {
                    best = d;
                    parent = j;
                }
            }
        }
        l->parent = parent;
    }
}

/* ---- building and freeing ---- */

/* The region of the entity into r, whose point store is kept when it has
** one; on failure r holds what it took so far, for region_free. */
static int region_fill(region *r, uint32_t entity)
{
    r->surface = surf_obj_new();
    if (!r->surface || surf_load_at(r->surface, entity) != 0)
        return -1;
    surf_open(r->surface);
    // Needed before the chain ends, as perimeter positions are measured against this box.
    surf_param_range(r->surface, r->box);
    // The state is noted before the list is filled, because region_release must know whether to
    // free the list or only reset it. A list that already has content is used as it stands and is
    // left alone on release.
    if (!bnd_is_allocated())
        r->flags |= REGION_LIST_NOT_ALLOC;
    if (!bnd_is_allocated() || !bnd_is_nonempty()) {
        bnd_from_surface(entity);
        r->flags |= REGION_LIST_FILLED;
    }
    region_build_state s;
    s.r = r;
    s.warned = 0;
    if (region_chain_ends(&s) != 0)
        return -1;
    region_link_loops(&s);
    if (region_alloc_loops(r, static_cast<uint32_t>(s.loops.size())) != 0)
        return -1;
    // The result is not tested: a failure has already reduced loop_count to the complete loops,
    // and the build goes on with those.
    region_polygonise(&s);
    region_repair(r);
    if (region_orient(r) != 0)
        return -1;
    region_nest(r);
    return 0;
}

int region_build(uint32_t, uint32_t entity, region **out)
{
    *out = nullptr;
    auto *r = static_cast<region *>(emalloc(sizeof(region)));
    if (!r)
        return -1;
    // Must precede region_fill, since region_free on the failure path decides by null pointers and
    // clear flags what there is to release.
    std::memset(r, 0, sizeof *r);
    if (region_fill(r, entity) != 0) {
        region_free(r);
        return -1;
    }
    *out = r;
    return 0;
}

/* All a region holds but its record and point store: the surface, the
** boundary list it filled, the loops. */
static void region_release(region *r)
{
    if (r->surface) {
        // Loading may have failed before surf_open, so the surface is closed only if it is marked
        // open.
        if (r->surface->flags & SURF_OPEN)
            surf_close(r->surface);
        surf_obj_free(r->surface);
        r->surface = nullptr;
    }
    if (r->flags & REGION_LIST_FILLED) {
        if (r->flags & REGION_LIST_NOT_ALLOC)
            bnd_free();
        else
            bnd_reset();
    }
    if (r->loops)
        efree(r->loops);
    r->loops = nullptr;
    if (reg_installed == r)
        reg_installed = nullptr;
}

// Empties the region for reuse but carries its point store over the clearing. The total becomes 0,
// so the next build overwrites the old points.
void region_park(region *r)
{
    region_release(r);
    parr pts = r->pts;
    std::memset(r, 0, sizeof *r);
    r->pts = pts;
}

// On failure the record stays with the caller, partly filled, and still has to go to region_free;
// region_build frees it itself.
int region_rebuild(region *r, uint32_t entity)
{
    region_park(r);
    return region_fill(r, entity);
}

void region_free(region *r)
{
    if (!r)
        return;
    region_release(r);
    if (r->pts.flags & PARR_LIVE)
        parr_free(&r->pts);
    efree(r);
}

/* ---- queries ---- */

uint32_t region_outer_count(const region *r)
{
    uint32_t n = 0;
    // Counted by parent, not orientation, so the added rectangle and islands turned into outer
    // loops are included.
    for (uint32_t i = 0; i < r->loop_count; i++)
        n += r->loops[i].parent == REGION_NONE;
    return n;
}

int region_outer_get(uint32_t *index_out, const region *r, int32_t k)
{
    int32_t seen = 0;
    // The counter moves only for outer loops, because the right-hand side is not evaluated for the
    // others.
    for (uint32_t i = 0; i < r->loop_count; i++)
        if (r->loops[i].parent == REGION_NONE && seen++ == k) {
            *index_out = i;
            return 0;
        }
    *index_out = 0;
    return -1;
}

// Pass -1 to begin and then the index last returned; the search starts just after it.
int region_island_next(uint32_t *index_out, const region *r, int32_t after, uint32_t outer)
{
    for (uint32_t i = static_cast<uint32_t>(after + 1); i < r->loop_count; i++)
        if (r->loops[i].parent == outer) {
            *index_out = i;
            return 0;
        }
    return -1;
}

int region_loop_to_curve(region *r, uint32_t i, nurbs_curve *out)
{
    std::memset(out, 0, sizeof *out);
    // Also checks the index; the points below are read from the loop selected here.
    if (region_src_select(r, static_cast<int32_t>(i)) != 0)
        return -1;
    uint32_t n = r->loops[i].count;
    if (n < 2)
        return -1;
    out->order = 2;
    out->n = n;
    if (nurbs_curve_alloc_chk(out, n, 2) != 0)
        return -1;
    double len = 0;
    vec2 prev{};
    // Knots are the length run so far, with the first and last doubled as order 2 requires. A
    // closed unit square of 5 points gets 0, 0, 1, 2, 3, 4, 4.
    out->knots[0] = out->knots[1] = 0;
    for (uint32_t k = 0; k < n; k++) {
        vec2 p;
        region_src_get_pt(&p, r, static_cast<int32_t>(k));
        out->cps[k] = {p.x, p.y, 0, 1};
        if (k > 0) {
            len += std::hypot(p.x - prev.x, p.y - prev.y);
            out->knots[k + 1] = len;
        }
        prev = p;
    }
    out->knots[n + 1] = len;
    out->t0 = 0;
    out->t1 = len;
    return 0;
}

/* The old points stay in the store unreferenced; a store that runs out
** leaves the loop as it was. */
int region_loop_from_curve(region *r, uint32_t i, const nurbs_curve *c)
{
    if (c->order != 2 || i >= r->loop_count)
        return -1;
    // region_pen_begin resets the record, so the old one is kept both to restore it on failure and
    // to give back orientation and parent, which are not worked out again.
    region_loop keep = r->loops[i];
    uint32_t total = r->total;
    region_pen pen{r, nullptr, {0, 0}, 0};
    region_pen_begin(&pen, &r->loops[i]);
    for (uint32_t k = 0; k < c->n; k++) {
        vec2 q = {c->cps[k].x, c->cps[k].y};
        // Forced, so each control point becomes one polygon point. No closing point is added: the
        // curve has to end where it starts.
        if (region_pen_add(&pen, &q, 1) != 0) {
            r->loops[i] = keep;
            r->total = total;
            return -1;
        }
    }
    region_pen_end(&pen);
    r->loops[i].orientation = keep.orientation;
    r->loops[i].parent = keep.parent;
    return 0;
}

// Fills one entry per loop, so out needs room for loop_count of them. The poly source must be this
// region's, and the call does not install it.
int region_sorted_extremes(region *r, region_extreme *out, int axis, int desc1, int desc2)
{
    for (uint32_t i = 0; i < r->loop_count; i++) {
        vec2 p = {0, 0};
        poly_extreme_pt(r, static_cast<int32_t>(i), axis, desc1, desc2, &p);
        // The loop index travels with the point, as the position in out no longer tells it after
        // sorting.
        out[i] = {p.x, p.y, i};
    }
    // poly_scan_cmp takes no order argument, so the order has to be set before the sort. Loops
    // with equal points keep their array order.
    poly_scan_cmp_set(axis, desc1, desc2);
    std::stable_sort(out, out + r->loop_count, [](const region_extreme &a, const region_extreme &b) {
        vec2 pa = {a.x, a.y}, pb = {b.x, b.y};
        return poly_scan_cmp(&pa, &pb) < 0;
    });
    return 0;
}
