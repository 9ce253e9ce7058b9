/*
** nn.cpp -- nearest-neighbour ordering and point sorting.
**
** Invariants:
** 1. During an ordering the list is the path (first .. path end) followed
**    by the nodes still to place; each remaining node's slot holds its
**    distance to the nearest node already on the path.
** 2. Ties within 1e-8 keep the earlier candidate; near ties (1e-4) of the
**    next node go to the one nearer the path end.
** 3. The first node never moves: the presort and every insertion keep it.
*/
#include "kernel/nn.h"
#include "kernel/nn_int.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "kernel/mx.h"
#include "display/view.h"
#include "toolpath/mfile.h"

// Arranges list nodes into a short path or sorts them along a direction, reading positions through
// the caller's point callback. An ordering presorts the list, then repeatedly takes the remaining
// node nearest the path and inserts it where the detour is smallest; large lists go to
// nn_grid_order. Distances live in the payloads' first double, so nn_init_dist must fill them
// before nn_find_next runs. These statics carry the directions and callback from pt_sort to
// pt_sort_cmp, which receives only two payloads.
static vec3 nn_sort_d = {1, 0, 0}, nn_sort_e = {0, 1, 0};
static nn_point_fn nn_sort_cb;

static double *nn_slot(void *payload) { return (double *)payload; }

static vec3 nn_pt(const void *payload, nn_point_fn cb)
{
    vec3 p;
    cb(payload, &p);
    return p;
}

void *nn_nearest(lst *l, const vec3 *p, nn_point_fn point_cb, double min_dist)
{
    if (!l)
        return nullptr;
    double best = DBL_MAX;
    void *best_node = nullptr;
    for (void *n = lst_first(l, nullptr); n; n = lst_next(n, nullptr)) {
        vec3 q = nn_pt(n, point_cb);
        double d = v3_dist(p, &q);
        if (d < min_dist)
            continue;
        if (best - d > 1e-8) {
            best = d;
            best_node = n;
        }
        // With min_dist 0 the first node within 1e-4 ends the scan, even if a later one is nearer;
        // with min_dist 1e-4 this cannot fire.
        if (d < 1e-4)
            return n;
    }
    return best_node;
}

void *nn_take_nearest(lst *l, const vec3 *p, nn_point_fn point_cb)
{
    void *n = nn_nearest(l, p, point_cb, 0);
    if (!n)
        return nullptr;
    return lst_move_to_head(l, n, l);
}

// The first node serves only as a reference point and is removed, so its point is read beforehand;
// a one-node list ends up empty and gives null.
void *nn_start_from_ref(lst *l, nn_point_fn point_cb)
{
    void *first = l ? lst_first(l, nullptr) : nullptr;
    if (!first)
        return nullptr;
    vec3 ref = nn_pt(first, point_cb);
    lst_remove(l, first);
    return nn_take_nearest(l, &ref, point_cb);
}

void *nn_take_farthest(lst *l, nn_point_fn point_cb)
{
    if (!l || !l->count)
        return nullptr;
    vec3 c = {0, 0, 0};
    for (void *n = lst_first(l, nullptr); n; n = lst_next(n, nullptr)) {
        vec3 q = nn_pt(n, point_cb);
        v3_add(&c, &c, &q);
    }
    v3_scale(&c, 1.0 / l->count);
    // Below any distance, so a node is chosen even when all points coincide with the centroid.
    double best = -1;
    void *far = nullptr;
    for (void *n = lst_first(l, nullptr); n; n = lst_next(n, nullptr)) {
        vec3 q = nn_pt(n, point_cb);
        double d = v3_dist(&c, &q);
        if (d > best) {
            best = d;
            far = n;
        }
    }
    return lst_move_to_head(l, far, l);
}

// Gives node itself 0 and each later node its distance to it, which is the right start while node
// is the whole path.
void nn_init_dist(void *node, nn_point_fn point_cb)
{
    vec3 p = nn_pt(node, point_cb);
    for (void *n = node; n; n = lst_next(n, nullptr)) {
        vec3 q = nn_pt(n, point_cb);
        *nn_slot(n) = v3_dist(&p, &q);
    }
}

void *nn_find_next(lst *l, void *cur, void *start, nn_point_fn point_cb, int dedup)
{
    vec3 P = nn_pt(cur, point_cb);
    // Path nodes precede start, so the one before it is the path end; near ties are judged from
    // there, not from cur, which may have been inserted mid-path.
    void *before = start ? lst_prev(start, nullptr) : nullptr;
    vec3 R = before ? nn_pt(before, point_cb) : P;
    double best = DBL_MAX, best2 = DBL_MAX;
    void *best_node = nullptr;
    for (void *c = start; c;) {
        void *nx = lst_next(c, nullptr);
        vec3 Q = nn_pt(c, point_cb);
        double d = v3_dist(&Q, &P);
        if (dedup && d < 1e-8) {
            lst_remove(l, c);
            c = nx;
            continue;
        }
        double *slot = nn_slot(c);
        // Only cur has joined the path since the last pass, so one comparison keeps the slot the
        // minimum over the whole path.
        if (d < *slot)
            *slot = d;
        double dr = v3_dist(&Q, &R);
        // With best 5.0 and best2 3.0, a node with slot 5.00005 and dr 2.0 wins the near tie, and
        // best rises to 5.00005.
        if (best - *slot > 1e-8 || (fabs(*slot - best) <= 1e-4 && best2 - dr > 1e-8)) {
            best = *slot;
            best2 = dr;
            best_node = c;
        }
        c = nx;
    }
    return best_node;
}

void *nn_place(void *node, void *first, void *end, nn_point_fn point_cb)
{
    vec3 A = nn_pt(node, point_cb);
    double best = DBL_MAX;
    void *place = end;
    for (void *x = first; x && x != end; x = lst_next(x, nullptr)) {
        void *y = lst_next(x, nullptr);
        vec3 X = nn_pt(x, point_cb), Y = nn_pt(y, point_cb);
        // Extra length of going X, A, Y instead of X, Y: for X (0,0), Y (10,0), A (5,12) it is 13
        // + 13 - 10 = 16.
        double cost = v3_dist(&A, &X) + v3_dist(&A, &Y) - v3_dist(&X, &Y);
        if (best - cost > 1e-8) {
            best = cost;
            place = x;
        }
    }
    vec3 E = nn_pt(end, point_cb);
    // Appending adds a single leg: if Y in that example is the end, 13 beats 16 and the node goes
    // last.
    if (best - v3_dist(&A, &E) > 1e-8)
        place = end;
    return place;
}

void nn_progress(int done, int total)
{
    // The product is widened because done * 100 would overflow an int once done passes 21474836.
    msg_prompt(805, total, total ? (int)((long long)done * 100 / total) : 100);
}

int nn_order_ex(lst *l, nn_point_fn point_cb, int dedup)
{
    if (!l || !l->count)
        return 0;
    if (l->count <= 2)
        return 1;
    int total = (int)l->count;
    int step = total / 100 < 1 ? 1 : total / 100;
    int done = 1, reported = 1;
    // Runs before the method is chosen, so both start from the same order; mode 4 ignores the
    // angle.
    pt_sort(l, 4, 30, point_cb);
    int old_mode;
    cur_get_mode(&old_mode);
    cur_set_mode(CUR_OWN);
    if (total >= NN_GRID_MIN) {
        int rc = nn_grid_order(l, point_cb, dedup);
        if (!rc)
            msg_prompt(0);
        cur_set_mode(old_mode);
        return rc;
    }
    void *first = lst_first(l, nullptr);
    void *end = first, *cur = first;
    nn_init_dist(first, point_cb);
    while (lst_next(end, nullptr)) {
        if (check_abort()) {
            msg_prompt(0);
            cur_set_mode(old_mode);
            return 0;
        }
        void *n = nn_find_next(l, cur, lst_next(end, nullptr), point_cb, dedup);
        if (n) {
            void *pos = nn_place(n, first, end, point_cb);
            if (pos != n)
                lst_move(l, n, l, pos);
            if (pos == end)
                end = n;
            cur = n;
        }
        done++;
        if (done - reported > step) {
            nn_progress(done, total);
            reported = done;
        }
    }
    // Passes fall short of total when dedup drops nodes, so completion is reported separately.
    nn_progress(total, total);
    cur_set_mode(old_mode);
    return 1;
}

int nn_order(lst *l, nn_point_fn point_cb) { return nn_order_ex(l, point_cb, 0); }
int nn_order_dedup(lst *l, nn_point_fn point_cb) { return nn_order_ex(l, point_cb, 1); }

/* ---- sorting along a direction ---- */

void pt_sort_pick(vec3 *out, lst *l, nn_point_fn point_cb)
{
    void *first = lst_first(l, nullptr);
    *out = {1, 0, 0};
    if (!first)
        return;
    vec3 p = nn_pt(first, point_cb);
    void *n = nn_nearest(l, &p, point_cb, 1e-4);
    if (!n)
        return;
    vec3 q = nn_pt(n, point_cb);
    // v3_sub subtracts its second argument from its third, so this points from the first node
    // towards its neighbour.
    v3_sub(out, &p, &q);
    if (v3_unit(out) == 0)
        *out = {1, 0, 0};
}

static void nn_plane_axis(vec3 *out, int i)
{
    view_rec *v = mfile_tool_plane();
    double rot[9];
    // The rotation is row-major, so axis i is a column: i = 1 reads elements 1, 4 and 7.
    memcpy(rot, v->rot, sizeof rot);
    *out = {rot[i], rot[3 + i], rot[6 + i]};
}

int pt_sort_cmp(const void *a, const void *b)
{
    vec3 pa = nn_pt(a, nn_sort_cb), pb = nn_pt(b, nn_sort_cb);
    xform *m = mfile_tool_xform();
    if (m) {
        mx_apply(&pa, &pa, m, 0);
        mx_apply(&pb, &pb, m, 0);
    }
    vec3 d;
    v3_sub(&d, &pb, &pa);   /* a - b */
    double s = v3_dot(&d, &nn_sort_d);
    if (s > 0)
        return 1;
    if (s < 0)
        return -1;
    s = v3_dot(&d, &nn_sort_e);
    return s > 0 ? 1 : s < 0 ? -1 : 0;
}

void pt_sort(lst *l, int mode, double angle, nn_point_fn point_cb)
{
    if (!l || mode == 0 || mode == 5 || l->count < 2)
        return;
    nn_sort_cb = point_cb;
    if (mode == 1)
        nn_plane_axis(&nn_sort_d, 0);
    else if (mode == 2)
        nn_plane_axis(&nn_sort_d, 1);
    else if (mode == 3)
        nn_sort_d = {cos(angle * std::numbers::pi / 180), sin(angle * std::numbers::pi / 180), 0};
    else if (mode == 4)
        pt_sort_pick(&nn_sort_d, l, point_cb);
    vec3 axis;
    mfile_tool_axis(&axis);
    // Ties along the main direction are broken across it, perpendicular to the tool axis: axis Z
    // with direction X gives Y.
    v3_cross(&nn_sort_e, &axis, &nn_sort_d);
    /* The first node stays first: it is set aside while the rest sort. */
    void *first = lst_first(l, nullptr);
    lst *aside = lst_create();
    // Nothing has been moved yet, so on failure the list is still complete, merely unsorted.
    if (!aside)
        return;
    lst_move(l, first, aside, nullptr);
    lst_sort(l, pt_sort_cmp);
    first = lst_first(aside, nullptr);
    lst_move(aside, first, l, nullptr);
    lst_destroy(aside);
}
