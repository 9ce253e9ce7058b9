/*
** cont_lead.cpp -- the geometry that enters and leaves a contour pass: the
** lead lines and arcs that join a loop tangentially from the tool side, the
** approach and departure along the side normal with their compensation
** codes, and the angle rule of the ramp entry. All in the tool plane.
*/
#include <cmath>

#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"

// Computes where a pass is entered and left, and leaves writing the moves to the caller.
// cont_lead_tangent picks the travel direction at a loop's start or end, cont_side_normal turns it
// toward the tool side, and the line and arc builders combine these with lengths from
// cont_lead_value. cont_approach_move then works from the resulting point and direction. Results
// depend on shared state: cont_side(), cont_dlg and the feed choices below. A return of -1 means
// that there is no such move, not that the pass has failed.
cont_lead_rec cont_entry, cont_exit;
int8_t cont_entry_type, cont_exit_type;
// Index into the table of cont_lead_move_code, which reads values outside 0 to 3 as 0; the start
// value -1 thus gives code 11.
static int8_t entry_feed = -1, exit_feed = -1;

int  cont_entry_feed() { return entry_feed; }
int  cont_exit_feed() { return exit_feed; }
void cont_entry_feed_set(int v) { entry_feed = (int8_t)v; }
void cont_exit_feed_set(int v) { exit_feed = (int8_t)v; }

static vec3 vsub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

int cont_lead_move_code(int which)
{
    static const int kinds[4] = {11, 1, 0, 0};
    int c = (which & 1) ? exit_feed : entry_feed;
    if (c < 0 || c > 3)
        c = 0;
    return kinds[c];
}

void cont_rotate_z(vec3 *out, const vec3 *v, double angle)
{
    double c = std::cos(angle), s = std::sin(angle);
    vec3 r{v->x * c - v->y * s, v->x * s + v->y * c, v->z};
    *out = r;
}

// Side 1 takes the right-hand normal, every other side the left: direction (1,0) gives (0,-1) or
// (0,1). A direction with no length in the plane returns -1 and leaves *n unset.
int cont_side_normal(vec3 *n, const vec3 *dir)
{
    vec3 v{-dir->y, dir->x, 0};
    if (cont_side() == 1)
        v = {dir->y, -dir->x, 0};
    double l = std::hypot(v.x, v.y);
    if (l < 1e-12)
        return -1;
    *n = {v.x / l, v.y / l, 0};
    return 0;
}

// Judges by the sign of in x out: 0 for a left turn on side 1 or a right turn on side 2, 1 for the
// opposite turn, -1 without a side or when the two are nearly parallel.
int cont_corner_turns_out(const vec3 *in, const vec3 *out)
{
    vec3 x;
    v3_cross(&x, in, out);
    int side = cont_side();
    if (side == 0 || v3_len2(&x) < 1e-8)
        return -1;
    if (side == 1 && x.z > 1e-8)
        return 0;
    if (side == 2 && x.z < -1e-8)
        return 0;
    return 1;
}

// Kind 1 scales by the tool radius, so "1.5" with radius 4 gives 6. Kind 2 scales by the size of
// the step to the next pass, as loop->owner holds the pass number; without side or loop it gives
// 0.
double cont_lead_value(const char *text, uint8_t kind, const bucket_loop *loop, const tool_rec *tool,
                       const cont_step_block *side)
{
    double v = cut_text_value(text);
    if (kind == 1)
        v *= tool ? tool->radius : tool_cur.radius;
    else if (kind == 2) {
        double step = 0;
        if (side && loop)
            cont_pass_offset(&step, (int)loop->owner + 1, side);
        v *= std::fabs(step);
    }
    return v;
}

int cont_lead_type(int type, const bucket_loop *loop)
{
    if (type < 0 || type > 4)
        return 0;
    /* The first two kinds lead only into the first offsets of the chains. */
    if ((type == 1 || type == 2) && !(loop && (loop->flags & 0x4)))
        return 0;
    return type;
}

/* Point, start tangent and end tangent of an arc (sweep counter-clockwise
** about its normal). */
static vec3 arc_point(const arc_rec *a, double phi)
{
    vec3 w;
    v3_cross(&w, &a->n, &a->s);
    double c = std::cos(phi), s = std::sin(phi);
    return {a->c.x + a->r * (c * a->s.x + s * w.x), a->c.y + a->r * (c * a->s.y + s * w.y),
            a->c.z + a->r * (c * a->s.z + s * w.z)};
}

static vec3 arc_tangent(const arc_rec *a, double phi)
{
    vec3 w;
    v3_cross(&w, &a->n, &a->s);
    double c = std::cos(phi), s = std::sin(phi);
    vec3 t{-s * a->s.x + c * w.x, -s * a->s.y + c * w.y, -s * a->s.z + c * w.z};
    v3_unit(&t);
    return t;
}

static void arc_flip(arc_rec *a)
{
    // The old end must be taken before s and n change, since arc_point reads both. The sweep
    // stays, so the same curve is run backwards.
    vec3 e = vsub(arc_point(a, a->sweep), a->c);
    double l = v3_len(&e);
    if (l > 0)
        e = {e.x / l, e.y / l, e.z / l};
    a->s = e;
    a->n = {-a->n.x, -a->n.y, -a->n.z};
}

int cont_loop_end_dir(const bucket_loop *loop, const bucket_node *node, vec3 *out, int end)
{
    if (!loop || !loop->first)
        return -1;
    // The last node is only the closing point and starts no element, hence last->prev.
    if (!node)
        node = end ? (loop->last && loop->last->prev ? loop->last->prev : loop->first) : loop->first;
    vec3 d{0, 0, 0};
    if ((node->flags & BKN_ARC)) {
        d = arc_tangent(&node->arc, end ? node->arc.sweep : 0.0);
    } else if (node->next) {
        d = vsub(node->next->p, node->p);
    }
    d.z = 0;
    if (!v3_unit(&d))
        return -1;
    *out = d;
    return 0;
}

/* The loop's element before node and after node, wrapping at closed loops. */
static const bucket_node *elem_before(const bucket_loop *loop, const bucket_node *node)
{
    if (node->prev)
        return node->prev;
    return loop->last ? loop->last->prev : nullptr;
}

static const bucket_node *elem_after(const bucket_loop *loop, const bucket_node *node)
{
    if (node->next && node->next != loop->last)
        return node->next;
    return loop->first;
}

// At a closed loop's corner the neighbour's direction is used when the element's own would lead
// through the wall. With the tool on the left, arriving along (0,-1) and leaving along (1,0), the
// cross product of leaving and arriving is -1, so the entry takes (0,-1) and backs off along the
// previous edge.
int cont_lead_tangent(const bucket_loop *loop, const bucket_node *node, vec3 *out, int exit)
{
    vec3 a, b;
    int c = 1;
    if (!exit) {
        if (cont_loop_end_dir(loop, node, &a, 0) != 0)
            return -1;
        const bucket_node *pb = elem_before(loop, node);
        if ((loop->flags & BKL_CLOSED) && pb && cont_loop_end_dir(loop, pb, &b, 1) == 0)
            c = cont_corner_turns_out(&a, &b);
        *out = c != 0 ? a : b;
    } else {
        if (cont_loop_end_dir(loop, node, &b, 1) != 0)
            return -1;
        const bucket_node *na = elem_after(loop, node);
        if ((loop->flags & BKL_CLOSED) && na && cont_loop_end_dir(loop, na, &a, 0) == 0)
            c = cont_corner_turns_out(&a, &b);
        *out = c != 0 ? b : a;
    }
    return 0;
}

static double deg(double a) { return a * M_PI / 180.0; }

// The angle's sign is set so that the line swings to the tool side. Entry on the left with tangent
// (1,0), length 2 and 90 degrees turns (-2,0) by -90 into (0,2), and *dir becomes (0,-1). A zero
// length returns -1 after *pt is written.
int cont_lead_line(const cont_lead_rec *rec, vec3 *pt, vec3 *dir, const bucket_loop *loop,
                   const bucket_node *node, const tool_rec *tool, const cont_step_block *side, int exit)
{
    vec3 t;
    if (cont_lead_tangent(loop, node, &t, exit) != 0)
        return -1;
    double l = cont_lead_value(rec->len, rec->len_kind, loop, tool, side);
    double a = deg(cont_lead_value(rec->angle, 0, loop, tool, side));
    int right = cont_side() == 1;
    vec3 base;
    if (!exit) {
        l = -l;
        base = node->p;
        if (!right)
            a = -a;
    } else {
        base = node->next ? node->next->p : node->p;
        if (right)
            a = -a;
    }
    vec3 lt{l * t.x, l * t.y, 0}, r;
    cont_rotate_z(&r, &lt, a);
    *pt = {base.x + r.x, base.y + r.y, base.z};
    vec3 d = exit ? r : vec3{-r.x, -r.y, 0};
    if (!v3_unit(&d))
        return -1;
    *dir = d;
    return 0;
}

// The centre lies r along the side normal, so the arc touches the loop tangentially. It is built
// running backwards from the loop point: entry flips it whole, exit only reverses its normal. On
// the left with tangent (1,0), r 5 and 90 degrees at the origin, entry starts at (-5,5) and exit
// ends at (5,5).
int cont_lead_arc(const cont_lead_rec *rec, vec3 *pt, vec3 *dir, arc_rec *arc, const bucket_loop *loop,
                  const bucket_node *node, const tool_rec *tool, const cont_step_block *side, int exit)
{
    vec3 t, n;
    if (cont_lead_tangent(loop, node, &t, exit) != 0 || cont_side_normal(&n, &t) != 0)
        return -1;
    double sweep = deg(cont_lead_value(rec->angle, 0, loop, tool, side));
    double r = cont_lead_value(rec->radius, rec->radius_kind, loop, tool, side);
    if (r <= 1e-8 || std::fabs(sweep) <= 1e-8)
        return -1;
    vec3 base = exit ? (node->next ? node->next->p : node->p) : node->p;
    arc_rec a{};
    v3_cross(&a.n, &n, &t);
    a.c = {base.x + r * n.x, base.y + r * n.y, base.z};
    a.s = {-n.x, -n.y, 0};
    a.sweep = sweep;
    a.r = r;
    if (!exit) {
        arc_flip(&a);
        *pt = arc_point(&a, 0);
        *dir = arc_tangent(&a, 0);
    } else {
        a.n = {-a.n.x, -a.n.y, -a.n.z};
        *pt = arc_point(&a, a.sweep);
        *dir = arc_tangent(&a, a.sweep);
    }
    *arc = a;
    return 0;
}

// Bit 0 of flags marks the exit, bit 1 a lead already made. Mode 3 serves only the entry to island
// loops. *pt is *p whenever -1 is returned.
int cont_approach_move(vec3 *pt, uint32_t *kind, const vec3 *p, const vec3 *dir, const bucket_loop *loop,
                       const cont_step_block *side, uint32_t flags)
{
    *pt = *p;
    if (cont_side() == 0)
        return -1;
    int entry = !(flags & 1);
    int island = entry && loop && (loop->flags & 0x20000) && (loop->flags & 0x8);
    int extra = 0;
    int m = cont_dlg.approach_mode;
    if (m == 3) {
        if (!island)
            return -1;
    } else if (m == 1 || m == 2) {
        extra = flags == 0 && loop && !(loop->flags & BKL_CLOSED);
    } else
        return -1;
    int type = nc_cut_menu_index();
    int comp = m == 2 && ((!cont_choice(CONT_C_COMP) && type == 2) || type == 0);

    double d = cut_text_value(cont_dlg.approach_dist);
    if (island || extra) {
        double step = 0;
        if (side && loop)
            cont_pass_offset(&step, (int)loop->owner + 1, side);
        // Starts beyond the next pass's step as well: distance 2 and step -3 give 5.
        d += std::fabs(step);
    }
    if (d < 0.0001)
        return -1;
    vec3 n;
    if (cont_side_normal(&n, dir) != 0)
        return -1;
    if (comp)
        *kind = entry ? (cont_side() == 1 ? 42u : 41u) : 40u;
    else
        *kind = (uint32_t)cont_lead_move_code((int)(flags & 1));
    *pt = {p->x + d * n.x, p->y + d * n.y, p->z};
    return 0;
}

// Types 1 and 2 alone are adjusted. For 30 degrees, side 1 gives 150 when g is 0 and 330
// otherwise; other sides give 210 and 30.
double cont_ramp_angle_adjust(int type, double a, int g, int side_code)
{
    if (type != 1 && type != 2)
        return a;
    if (g == 0)
        return side_code == 1 ? M_PI - a : M_PI + a;
    return side_code == 1 ? 2 * M_PI - a : a;
}
