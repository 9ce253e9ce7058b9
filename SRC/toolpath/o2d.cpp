/*
** o2d.cpp -- offset elements and the offset generator.
** The walk keeps one current node (one walk at a time). An element keeps
** its source ends so that a skipped short element leaves no gap: the next
** element starts where the last usable one ended.
*/
#include "toolpath/o2d.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "display/math_consts.h"
#include "framework/cmd.h"
#include "framework/evt.h"
#include "kernel/prim2.h"
#include "toolpath/c2d.h"
#include "toolpath/lathe_op.h"
#include "toolpath/toolinfo.h"

int o2d_side;
lathe_op *lathe_cur;
static int o2d_esc;   /* the last offset_loop ended on Esc */

int o2d_stopped() { return o2d_esc; }

namespace {

bucket_node *o2d_node;

double len2d(const vec3 &v) { return std::hypot(v.x, v.y); }

vec3 left_normal(const vec3 &t) { return {-t.y, t.x, 0}; }

void arc_pt_tan(const arc_rec *arc, double ang, vec3 *p, vec3 *t)
{
    vec3 y;
    v3_cross(&y, &arc->n, &arc->s);
    double c = std::cos(ang), s = std::sin(ang);
    vec3 u = {arc->s.x * c + y.x * s, arc->s.y * c + y.y * s, arc->s.z * c + y.z * s};
    *p = arc->c;
    v3_add_scaled(p, p, &u, arc->r);
    v3_cross(t, &arc->n, &u);
    t->z = 0;
    v3_unit(t);
}

/* A loop with an arc whose offset collapses is written through a short
** queue, so that the last few arcs can still be met anew (swallow_meet):
** a point, an offset arc (e) or a corner arc (a from s to t). */
struct o2d_op {
    int kind;   /* 0 point, 1 offset arc, 2 corner arc */
    vec3 p;
    uint32_t f;
    o2d_elem e;
    arc_rec a;
    vec3 s, t;
};
/* A ring of o2d_q_len entries from o2d_q_head, its room kept over calls:
** an entry outgrows a deque's block, which then took an allocation a push. */
std::vector<o2d_op> o2d_q;
size_t o2d_q_head, o2d_q_len;
int o2d_q_on, o2d_q_arcs;

o2d_op &q_at(size_t i) { return o2d_q[(o2d_q_head + i) % o2d_q.size()]; }

void q_clear() { o2d_q_head = o2d_q_len = 0; }
bucket_ctx *o2d_q_out;

void q_write(const o2d_op &o)
{
    if (o.kind == 0)
        bucket_add_point(o2d_q_out, &o.p, o.f);
    else if (o.kind == 1 && (o.e.flags & O2D_COLLAPSED))   /* met shorter than eps: its chord */
        bucket_add_point(o2d_q_out, &o.e.end, (o.e.flags & ~(uint32_t)O2D_ARC) | O2D_JOIN);
    else if (o.kind == 1)
        bucket_add_arc(o2d_q_out, &o.e.arc, &o.e.start, &o.e.end, o.e.flags);
    else
        bucket_add_arc(o2d_q_out, &o.a, &o.s, &o.t, o.f);
}

void q_flush()
{
    for (size_t i = 0; i < o2d_q_len; i++)
        q_write(q_at(i));
    q_clear();
    o2d_q_arcs = 0;
}

/* Keeps the queue to its last few offset arcs and what follows the first
** of them: only a queued offset arc is met anew (swallow_meet), and only
** what comes after it is then dropped, so the entries before the first are
** written at once. A loop without an offset arc that keeps its length
** then goes straight through, not queued whole (~14 MB for 10,000 elements). */
void q_push(bucket_ctx *g, const o2d_op &o)
{
    o2d_q_out = g;
    if (o2d_q_len == 0 && o.kind != 1) {
        q_write(o);
        return;
    }
    if (o2d_q_len == o2d_q.size()) {
        std::rotate(o2d_q.begin(), o2d_q.begin() + (long)o2d_q_head, o2d_q.end());
        o2d_q_head = 0;
        o2d_q.resize(std::max<size_t>(16, 2 * o2d_q.size()));
    }
    q_at(o2d_q_len++) = o;
    o2d_q_arcs += o.kind == 1;
    while (o2d_q_len > 0 && (o2d_q_arcs > 4 || q_at(0).kind != 1)) {
        const o2d_op &f = q_at(0);
        q_write(f);
        o2d_q_arcs -= f.kind == 1;
        o2d_q_head = (o2d_q_head + 1) % o2d_q.size();
        o2d_q_len--;
    }
}

/* An arc of radius r and this sweep too short to offset or to keep. */
bool arc_too_short(double r, double sweep) { return r < c2d_eps || sweep * r < c2d_eps; }

/* An arc's radius offset by d to the side of its turn. */
double offset_radius(const arc_rec &a, double d) { return a.n.z >= 0 ? a.r - d : a.r + d; }

/* Whether an arc of the loop collapses at offset d (as o2d_arc_prep
** finds). */
int collapses(const bucket_loop *src, double d)
{
    for (const bucket_node *n = src->first; n && n->next; n = n->next) {
        if (!(n->flags & O2D_ARC) || arc_too_short(n->arc.r, n->arc.sweep))
            continue;
        if (arc_too_short(offset_radius(n->arc, d), n->arc.sweep))
            return 1;
    }
    return 0;
}

void add_pt(bucket_ctx *g, const vec3 &p, uint32_t f)
{
    if (!o2d_q_on) {
        bucket_add_point(g, &p, f);
        return;
    }
    o2d_op o;
    o.kind = 0;
    o.p = p;
    o.f = f;
    q_push(g, o);
}

void add_arc(bucket_ctx *g, const arc_rec &a, const vec3 &s, const vec3 &t, uint32_t f)
{
    if (!o2d_q_on) {
        bucket_add_arc(g, &a, &s, &t, f);
        return;
    }
    o2d_op o;
    o.kind = 2;
    o.a = a;
    o.s = s;
    o.t = t;
    o.f = f;
    q_push(g, o);
}

void move_start(bucket_ctx *g, vec3 *p, arc_rec *a)
{
    q_flush();
    bucket_move_start(g, p, a);
}
}  // namespace

double o2d_loop_offset(const bucket_loop *loop)
{
    double d;
    std::memcpy(&d, &loop->value, sizeof d);
    return d;
}

void o2d_loop_set_offset(bucket_loop *loop, double d) { std::memcpy(&loop->value, &d, sizeof d); }

int o2d_line_prep(o2d_elem *e, double d)
{
    vec3 D;
    v3_sub(&D, &e->start, &e->end);
    if (std::fabs(D.z) >= c2d_eps)
        assert_fail(nullptr, "2d1", 297);
    double L = len2d(D);
    if (L < c2d_eps)
        return -1;
    e->ld = D;
    vec3 T = {D.x / L, D.y / L, 0};
    e->t0 = e->t1 = T;
    vec3 N = left_normal(T);
    v3_add_scaled(&e->start, &e->start, &N, d);
    v3_add_scaled(&e->end, &e->end, &N, d);
    e->lp = e->start;
    if (d < 0)
        v3_scale(&N, -1);
    e->n0 = e->n1 = N;
    e->len = L;
    return 0;
}

int o2d_arc_prep(o2d_elem *e, double d)
{
    arc_rec *a = &e->arc;
    if (arc_too_short(a->r, a->sweep))
        return -1;
    arc_pt_tan(a, 0, &e->start, &e->t0);
    arc_pt_tan(a, a->sweep, &e->end, &e->t1);
    e->n0 = left_normal(e->t0);
    e->n1 = left_normal(e->t1);
    v3_add_scaled(&e->start, &e->start, &e->n0, d);
    v3_add_scaled(&e->end, &e->end, &e->n1, d);
    if (d < 0) {
        v3_scale(&e->n0, -1);
        v3_scale(&e->n1, -1);
    }
    a->r = offset_radius(*a, d);
    e->len = a->sweep * a->r;
    if (arc_too_short(a->r, a->sweep)) {
        e->flags |= O2D_COLLAPSED;
        e->len = std::fabs(e->len);
    }
    return 0;
}

int o2d_line_remake(o2d_elem *e)
{
    e->lp = e->start;
    v3_sub(&e->ld, &e->start, &e->end);
    if (std::fabs(e->ld.z) >= c2d_eps)
        assert_fail(nullptr, "2d1", 331);
    e->len = len2d(e->ld);
    return e->len < c2d_eps ? -1 : 0;
}

int o2d_arc_remake(o2d_elem *e)
{
    arc_rec *a = &e->arc;
    vec3 s = {e->start.x - a->c.x, e->start.y - a->c.y, 0};
    if (v3_unit(&s))
        a->s = s;
    a->sweep = c2d_arc_angle(a, &e->end, -c2d_eps);
    e->len = a->sweep * a->r;
    if (a->r < c2d_eps || e->len < c2d_eps) {
        e->flags |= O2D_COLLAPSED;
        return -1;
    }
    e->n0 = a->s;
    if ((a->n.z > 0) != ((e->flags & O2D_SIDE) != 0))
        v3_scale(&e->n0, -1);
    return 0;
}

int o2d_next(o2d_elem *e, double d, double z)
{
    /* Offsetting, an element shorter than 2 eps is left out too, but no
    ** more than that in a row and never the loop's last: its offset lies
    ** within an eps or so of its neighbours', whose crossings and corner
    ** arcs the clean-up then reads as touching at the wrong ends (a pass
    ** lost whole, or an arc beside it), and leaving it out moves the
    ** offset by no more than its length. */
    const double noise = std::fabs(d) >= c2d_eps ? 2 * c2d_eps : 0;
    double skipped = 0;
    for (;;) {
        if (!o2d_node || !o2d_node->next) {
            o2d_node = nullptr;
            return -1;
        }
        bool first = e->flags == 0;
        e->start = first ? o2d_node->p : e->src_end;
        /* a skipped first element leaves its start to the next one */
        vec3 keep = first ? e->start : e->src_end;
        e->flags = o2d_node->flags & O2D_NODE_MASK;
        e->end = o2d_node->next->p;
        e->start.z = e->end.z = z;
        e->src_start = e->start;
        e->src_end = e->end;
        int rc;
        double src_len;
        if (e->flags & O2D_ARC) {
            e->arc = o2d_node->arc;
            e->arc.c.z = z;
            src_len = e->arc.sweep * e->arc.r;
            rc = o2d_arc_prep(e, d);
        } else {
            src_len = len2d({e->end.x - e->start.x, e->end.y - e->start.y, 0});
            rc = o2d_line_prep(e, d);
        }
        o2d_node = o2d_node->next;
        if (rc == 0 && src_len < noise && skipped + src_len < noise && o2d_node->next) {
            skipped += src_len;
            rc = -1;
        }
        if (rc == 0)
            break;
        /* skipped: the next element starts where the last usable one ended */
        e->src_end = keep;
        if (e->flags == 0)
            e->flags = O2D_LINE;
    }
    e->flags = (e->flags & ~O2D_SIDE) | (o2d_side ? (uint32_t)O2D_SIDE : 0u);
    return 0;
}

int o2d_first(bucket_loop *loop, o2d_elem *e, double z)
{
    o2d_node = loop->first;
    e->flags = 0;
    if (o2d_next(e, o2d_loop_offset(loop), z) != 0)
        return -1;
    e->flags |= O2D_FIRST;
    return 0;
}

void o2d_emit(bucket_ctx *grid, o2d_elem *e)
{
    if (e->flags & O2D_ARC) {
        if (e->flags & O2D_COLLAPSED) {
            e->flags &= ~O2D_ARC;
            add_pt(grid, e->end, e->flags | O2D_JOIN);
        } else if (o2d_q_on) {
            o2d_op o;
            o.kind = 1;
            o.e = *e;
            q_push(grid, o);
        } else {
            bucket_add_arc(grid, &e->arc, &e->start, &e->end, e->flags);
        }
    } else if (e->flags & O2D_LINE) {
        add_pt(grid, e->end, e->flags);
    } else {
        assert_fail(nullptr, "2d1", 359);
    }
}

int o2d_point_dist(double *frac, const vec3 *p, const o2d_elem *e)
{
    if (e->flags & O2D_ARC)
        return c2d_pt_arc_dist(nullptr, frac, nullptr, p, &e->arc, &e->start, &e->end, c2d_eps);
    ray l = {e->lp, e->ld};
    return c2d_pt_seg_dist(nullptr, frac, nullptr, p, &l, &e->start, &e->end, c2d_eps);
}

/* ---- the generator ---- */

namespace {

struct o2d_gen {
    bucket_ctx *out;
    uint32_t side;
    double d;
    int plain;
    int mode;
    double a, b;
};

/* A run of lines met at concave corners is held back: its first line's
** start is written, the others' starts (their corners) wait. A line whose
** offset turns back (the corner's crossing falls before its start) lies
** wholly inside its neighbours' offsets, and its corner is taken back so
** the lines either side meet directly; kept, such lines zigzag within an
** eps or so of one another and the clean-up cannot tell in from out. */
struct o2d_held {
    vec3 start, t;   /* start: the corner it waits on, t: unit tangent */
};
std::vector<o2d_held> o2d_run;

void held_flush(o2d_gen &g)
{
    for (size_t i = 1; i < o2d_run.size(); i++)
        add_pt(g.out, o2d_run[i].start, g.side);
    o2d_run.clear();
}

void held_push(const o2d_elem &e)
{
    o2d_run.push_back({e.start, e.t0});
}

/* Meets the run's lines with C, dropping from the run's end the lines C's
** offset swallows; 1 with X and the run cut back when C then meets a kept
** line inside it and keeps some length itself. Only lines whose corner has
** not been written can go, and the run must not turn a quarter turn or
** more, so the mend stays a local one. */
int held_meet(const o2d_elem &C, vec3 *X)
{
    size_t n = o2d_run.size();
    const vec3 &T = o2d_run[n - 1].t;
    double turn = T.x * C.t0.y - T.y * C.t0.x;
    while (n >= 2) {
        const o2d_held &H = o2d_run[n - 2];
        double cr = H.t.x * C.t0.y - H.t.y * C.t0.x;
        double dt = H.t.x * C.t0.x + H.t.y * C.t0.y;
        if (dt <= 0 || cr * turn <= 0)
            return 0;
        double wx = C.lp.x - H.start.x, wy = C.lp.y - H.start.y;
        double u = (wx * C.t0.y - wy * C.t0.x) / cr;
        double v = (wx * H.t.y - wy * H.t.x) / cr;
        n--;
        if (u < c2d_eps)
            continue;
        if (v < 0 || C.len - v < c2d_eps)
            return 0;
        *X = {H.start.x + u * H.t.x, H.start.y + u * H.t.y, C.start.z};
        o2d_run.resize(n);
        return 1;
    }
    return 0;
}

int is_arc(const o2d_elem &e) { return (e.flags & O2D_ARC) != 0; }

void remake(o2d_elem *e)
{
    if (is_arc(*e))
        o2d_arc_remake(e);
    else
        o2d_line_remake(e);
}

/* Crossings of P and C's circles or lines; count. exact: circles that
** cross by less than eps cross all the same (no touch on the centre line). */
int corner_cross(const o2d_elem &P, const o2d_elem &C, vec3 x[2], int exact = 0)
{
    vec2 r[2];
    int n;
    if (is_arc(P) && is_arc(C)) {
        circ2 c1 = {P.arc.c.x, P.arc.c.y, P.arc.r}, c2 = {C.arc.c.x, C.arc.c.y, C.arc.r};
        n = circ2_x_circ(r, &c1, &c2, c2d_eps, exact);
    } else {
        const o2d_elem &L = is_arc(P) ? C : P;
        const o2d_elem &A = is_arc(P) ? P : C;
        circ2 c = {A.arc.c.x, A.arc.c.y, A.arc.r};
        line2 l;
        vec2 p0 = {L.lp.x, L.lp.y}, p1 = {L.lp.x + L.t0.x, L.lp.y + L.t0.y};
        line2_from_2pts(&l, &p0, &p1);
        n = circ2_x_line(r, &c, &l, c2d_eps, 0);
    }
    for (int i = 0; i < n; i++)
        x[i] = {r[i].x, r[i].y, P.end.z};
    return n;
}

/* Trims P's end and C's start to X. */
void trim_both(o2d_elem *P, o2d_elem *C, const vec3 &X)
{
    P->end = X;
    C->start = X;
    remake(P);
    remake(C);
}

/* 1 when the concave crossing X keeps enough of both elements. */
int concave_ok(const o2d_elem &P, const o2d_elem &C, const vec3 &X)
{
    for (int k = 0; k < 2; k++) {
        const o2d_elem &E = k ? C : P;
        if (is_arc(E)) {
            if (!c2d_arc_piece_ok(&E.arc, &E.start, &E.end, &X, k == 0))
                return 0;
        } else {
            double t = ((X.x - E.lp.x) * E.ld.x + (X.y - E.lp.y) * E.ld.y) / (E.len * E.len);
            if (!(t > 0 && t < 1))
                return 0;
        }
    }
    return 1;
}

/* Of the n crossings x, the one nearest P's end (only those the concave
** corner accepts, when asked); -1 when none. */
int nearest_cross(const o2d_elem &P, const o2d_elem &C, const vec3 x[2], int n, bool concave_only)
{
    int best = -1;
    double bd = DBL_MAX;
    for (int i = 0; i < n; i++) {
        if (concave_only && !concave_ok(P, C, x[i]))
            continue;
        double dd = v3_dist2(&x[i], &P.end);
        if (dd < bd) {
            bd = dd;
            best = i;
        }
    }
    return best;
}

int o2d_run_end;   /* the last corner ended a run of collapsed arcs unmet */

/* How far along the arc E X lies from its start, less than 0 behind it. */
double along(const o2d_elem &E, const vec3 &X)
{
    double a = c2d_arc_angle(&E.arc, &X, 0);
    if (a > std::numbers::pi)
        a -= 2 * std::numbers::pi;
    return a * E.arc.r;
}

/* At the end of a run of collapsed arcs P (offset past their radius, they
** turn back: a swallowtail near a cusp), C meets the last offset arc still
** queued whose offset it crosses inside both, a quarter turn back at most:
** the run and what lies between go. Every point of a collapsed arc's
** offset lies nearer its arc than the offset; kept, the run doubled back
** over its neighbours flatly, within an eps or so, and the clean-up lost
** the pass there. 1 when met (the queue then ends with that arc). */
int swallow_meet(const o2d_elem &P, o2d_elem *C)
{
    if (!o2d_q_on || !((P.flags & O2D_COLLAPSED) || o2d_run_end) || (P.flags & O2D_FIRST) || !is_arc(*C) ||
        (C->flags & (O2D_COLLAPSED | O2D_CLOSING)))
        return 0;
    int arcs = 0;
    for (size_t i = o2d_q_len; i-- > 0 && arcs < 3;) {
        if (q_at(i).kind != 1)
            continue;
        arcs++;
        o2d_elem &H = q_at(i).e;
        if (H.t1.x * C->t0.x + H.t1.y * C->t0.y <= 0)
            return 0;
        vec3 x[2];
        int n = corner_cross(H, *C, x, 1), best = -1;
        for (int j = 0; j < n; j++) {
            double h = along(H, x[j]), c = along(*C, x[j]);
            if (h > 0 && h <= H.len && c >= 0 && c <= C->len &&
                (best < 0 || v3_dist2(&x[j], &H.end) < v3_dist2(&x[best], &H.end)))
                best = j;
        }
        if (best < 0)
            continue;
        trim_both(&H, C, x[best]);
        o2d_q_len = i + 1;
        o2d_q_arcs = 0;
        for (size_t k = 0; k < o2d_q_len; k++)
            o2d_q_arcs += q_at(k).kind == 1;
        return 1;
    }
    return 0;
}

/* Near a cusp the offset arcs shrink to an eps or so long and their
** circles cross within an eps of the corner, where the concave corner
** keeps too little of one of them: joined there, each stepped back an eps
** over the last, and the clean-up lost the pass among the steps. Where
** the circles meet within 2 eps of both ends they meet there (an arc left
** shorter than eps goes as its chord); 1 with the point in x[0]. The
** convex corners of a hair meet so too (hair_meet). */
int cusp_meet(const o2d_elem &P, const o2d_elem &C, vec3 x[2])
{
    const double reach = 2 * c2d_eps;
    if (v3_dist(&P.end, &C.start) > 2 * reach)
        return 0;
    int best = nearest_cross(P, C, x, corner_cross(P, C, x, 1), false);
    if (best < 0 || v3_dist(&x[best], &P.end) > reach || v3_dist(&x[best], &C.start) > reach)
        return 0;
    x[0] = x[best];
    return 1;
}

/* Returns 1 when the loop ends here, 2 (nothing written) when a corner at
** about a half turn with an arc leaves a gap after all: an arc can turn
** past a half turn, where the tangents read 181 degrees one way as 179 the
** other, and the offsets of such a corner do not meet. */
int concave(o2d_gen &g, o2d_elem *P, o2d_elem *C, double k, bool uturn)
{
    uint32_t sf = g.side;
    if (C->flags & O2D_CLOSING) {
        if (o2d_point_dist(nullptr, &C->start, P)) {
            P->end = C->start;
            if (is_arc(*P))
                o2d_arc_remake(P);
        } else if (o2d_point_dist(nullptr, &P->end, C)) {
            C->start = P->end;
            if (is_arc(*C))
                o2d_arc_remake(C);
        }
    }
    if ((P->flags | C->flags) & O2D_COLLAPSED) {
        if (!swallow_meet(*P, C)) {
            o2d_run_end = (P->flags & O2D_COLLAPSED) && is_arc(*C) && !(C->flags & O2D_COLLAPSED);
            o2d_emit(g.out, P);
            add_pt(g.out, C->start, sf | 0x40 | O2D_JOIN);
        }
    } else if (is_arc(*P) || is_arc(*C)) {
        vec3 x[2];
        int n = corner_cross(*P, *C, x);
        int best = nearest_cross(*P, *C, x, n, true);
        /* Two arcs a hair off tangent whose circles cross by less than eps
        ** read as touching on the line of their centres, which can lie
        ** well off both ends: their true crossing is taken. Left as they
        ** were, the corner stepped back an eps in a join, and round a wall
        ** of short arcs the clean-up lost the pass among such steps. */
        if (best < 0 && n == 1 && is_arc(*P) && is_arc(*C)) {
            n = corner_cross(*P, *C, x, 1);
            best = nearest_cross(*P, *C, x, n, true);
        }
        if (best < 0 && uturn && n == 0)
            return 2;
        if (best < 0 && is_arc(*P) && is_arc(*C)) {
            n = cusp_meet(*P, *C, x);
            best = n > 0 ? 0 : -1;
        }
        if (best < 0) {
            o2d_emit(g.out, P);
            add_pt(g.out, C->start, sf | 0x40 | O2D_JOIN);
        } else {
            trim_both(P, C, x[best]);
            o2d_emit(g.out, P);
        }
    } else if (P->len + k >= c2d_eps && C->len + k >= c2d_eps) {
        vec3 X;
        v3_add_scaled(&X, &P->end, &P->t1, k);
        C->start = X;
        o2d_line_remake(C);
        if (C->flags & O2D_CLOSING) {
            add_pt(g.out, X, sf);
        } else {
            if (o2d_run.empty())
                held_push(*P);
            held_push(*C);
        }
    } else {
        vec3 X;
        if (!(C->flags & O2D_CLOSING) && P->len + k < c2d_eps && C->len + k >= c2d_eps &&
            !o2d_run.empty() && held_meet(*C, &X)) {
            C->start = X;
            o2d_line_remake(C);
            held_push(*C);
        } else {
            held_flush(g);
            add_pt(g.out, P->end, sf);
            add_pt(g.out, C->start, sf | 0x40 | O2D_JOIN);
        }
    }
    if (C->flags & O2D_CLOSING) {
        if (!(C->flags & O2D_COLLAPSED))
            move_start(g.out, &C->start, is_arc(*C) ? &C->arc : nullptr);
        return 1;
    }
    return 0;
}

/* The sharp extension; 1 when the loop ends. */
int sharp_ext(o2d_gen &g, o2d_elem *P, o2d_elem *C, double k)
{
    vec3 X;
    v3_add_scaled(&X, &P->end, &P->t1, k);
    add_pt(g.out, X, g.side);
    if (C->flags & O2D_CLOSING) {
        add_pt(g.out, C->start, g.side);
        return 1;
    }
    if (!is_arc(*P)) {
        P->end = X;
        o2d_line_remake(P);
    }
    if (!is_arc(*C)) {
        C->start = X;
        o2d_line_remake(C);
    }
    return 0;
}

/* A convex corner with an arc that turns by a hair: its corner arc would
** be an eps or so long, and the elements either side run on nearly
** tangent, their circles crossing just past P's end and before C's
** start. The clean-up reads an end within eps of an element as on it and
** takes that for a crossing of P and C, which drops the cut (a wavy wall
** of short arcs lost whole passes so). Where the two meet within 2 eps of
** both ends, they meet there directly and P is written: the corner is
** then off the round one by less than that. 1 when so. */
int hair_meet(o2d_gen &g, o2d_elem *P, o2d_elem *C, double k)
{
    if (!(is_arc(*P) || is_arc(*C)) || ((P->flags | C->flags) & O2D_COLLAPSED))
        return 0;
    /* (only where a corner arc is due) */
    double e = g.b + std::fabs(g.d);
    if (std::sqrt(std::max(e * e - g.d * g.d, 0.0)) >= k)
        return 0;
    vec3 x[2];
    if (!cusp_meet(*P, *C, x))
        return 0;
    trim_both(P, C, x[0]);
    if (is_arc(*P))
        o2d_emit(g.out, P);
    else
        add_pt(g.out, P->end, g.side);
    return 1;
}

/* Returns 1 when the loop ends inside the corner, 2 when it ends after it. */
int convex(o2d_gen &g, o2d_elem *P, o2d_elem *C, double k, double c, double s, const vec3 &v)
{
    uint32_t sf = g.side;
    double ad = std::fabs(g.d);
    if (g.a > c) {
        if (is_arc(*P) || is_arc(*C)) {
            vec3 x[2];
            int best = nearest_cross(*P, *C, x, corner_cross(*P, *C, x), false);
            if (best >= 0 && v3_dist(&x[best], &P->end) <= 1.1 * ad &&
                v3_dist(&x[best], &C->start) <= 1.1 * ad) {
                trim_both(P, C, x[best]);
                o2d_emit(g.out, P);
                return 0;
            }
            if (is_arc(*P))
                o2d_emit(g.out, P);
        }
        return sharp_ext(g, P, C, k);
    }
    if (g.mode == 0 && !(g.plain && std::fabs(c) < 0.01) && hair_meet(g, P, C, k))
        return 0;
    if (is_arc(*P))
        o2d_emit(g.out, P);
    /* a nearly straight corner (turning less than about a degree): c is the
    ** sine of half the turn */
    if (g.plain && std::fabs(c) < 0.01) {
        if (!is_arc(*P))
            add_pt(g.out, P->end, sf);
        add_pt(g.out, C->start, sf | 0x40 | O2D_JOIN);
        return 0;
    }
    if (g.mode == 0) {
        double e = g.b + ad;
        double h = std::sqrt(std::max(e * e - g.d * g.d, 0.0));
        if (h >= k)
            return sharp_ext(g, P, C, k);
        vec3 X1, X2;
        v3_add_scaled(&X1, &P->end, &P->t1, h);
        v3_add_scaled(&X2, &C->start, &C->t0, -h);
        add_pt(g.out, X1, sf);
        arc_rec arc;
        arc.c = P->src_end;
        arc.c.z = P->end.z;
        arc.r = e;
        arc.n = {0, 0, g.d > 0 ? -1.0 : 1.0};
        arc.s = {(X1.x - arc.c.x) / e, (X1.y - arc.c.y) / e, 0};
        /* X2 lies ahead of X1 by the corner's turn, which may be far less
        ** than eps along the arc: read as behind, the arc went nearly the
        ** whole circle round. Only a point behind by more than rounding is. */
        arc.sweep = c2d_arc_angle(&arc, &X2, -5e-4 * c2d_eps);
        /* a corner arc never turns more than a half turn the wrong way */
        if (arc.sweep > std::numbers::pi * 2 - 1e-9)
            arc.sweep = 0;
        add_arc(g.out, arc, X1, X2, sf);
        if (C->flags & O2D_CLOSING) {
            add_pt(g.out, C->start, sf);
            return 1;
        }
        if (!is_arc(*C)) {
            C->start = X2;
            o2d_line_remake(C);
        }
        return 0;
    }
    vec3 w = {v.x + P->n1.x, v.y + P->n1.y, 0};
    v3_unit(&w);
    double q = g.d * (w.y * v.x - w.x * v.y) / (w.x * v.x + w.y * v.y);
    if (q <= (g.b / c) * s)
        return sharp_ext(g, P, C, k);
    double m = q + g.b / c;
    vec3 X1, X2;
    v3_add_scaled(&X1, &P->end, &P->t1, m);
    v3_add_scaled(&X2, &C->start, &C->t0, -m);
    add_pt(g.out, X1, sf);
    add_pt(g.out, X2, sf);
    if (C->flags & O2D_CLOSING) {
        add_pt(g.out, C->start, sf);
        return 1;
    }
    if (!is_arc(*C)) {
        C->start = X2;
        o2d_line_remake(C);
    }
    return 0;
}

}  // namespace

int o2d_offset_loop(bucket_ctx *out, bucket_ctx *copy, bucket_loop *src, double z, int side,
                    int corner_mode, double a, double b)
{
    o2d_side = side ? 1 : 0;
    o2d_esc = 0;
    q_clear();
    o2d_q_on = o2d_q_arcs = 0;
    o2d_run_end = 0;
    if (copy)
        bucket_loop_copy(src, copy);
    o2d_gen g = {out, (uint32_t)o2d_side, o2d_loop_offset(src), src->word != 0, corner_mode, a, b};
    uint32_t sf = src->flags;
    o2d_elem F, P, C;
    std::memset(&F, 0, sizeof F);
    if (o2d_first(src, &F, z) != 0)
        return -1;
    o2d_q_on = collapses(src, g.d);
    lathe_op *op = lathe_cur;
    if ((sf & O2D_SRC_KEEP_SWEEP) && op)
        op->sweep_start = F.start;
    if ((sf & O2D_SRC_BEGIN_AT_SWEEP) && op)
        add_pt(out, op->sweep_end, 0);
    add_pt(out, F.start, g.side);
    P = C = F;
    const double d = g.d;
    for (;;) {
        if (check_abort()) {
            o2d_esc = 1;
            break;
        }
        if (P.flags & O2D_FIRST)
            F = P;
        P = C;
        if (o2d_next(&C, d, z) != 0) {
            if ((sf & O2D_SRC_KEEP_SWEEP) && op)
                op->sweep_end = P.end;
            /* A loop closes across the chains' closing gap, or the gap its
            ** skipped first element left (under 2 eps: at a large part
            ** more than that fixed length, and the loop was taken for open) */
            double gap = std::hypot(F.src_start.x - P.src_end.x, F.src_start.y - P.src_end.y);
            const double closing = std::max((double)chain_tol, 2 * c2d_eps);
            if ((P.flags & O2D_FIRST) || gap > closing) {
                held_flush(g);
                o2d_emit(out, &P);
                if (gap <= closing)
                    C.flags |= O2D_CLOSING;
                else
                    C.flags &= ~O2D_CLOSING;
                break;
            }
            C = F;
            C.flags |= O2D_CLOSING;
        }
        vec3 v = {P.n1.x + C.n0.x, P.n1.y + C.n0.y, 0};
        double L = len2d(v), c, s, k;
        const vec3 &T = P.t1;
        if (L >= 0.00035) {
            v3_scale(&v, 1 / L);
            if (L < 0.035 && (sf & O2D_SRC_UTURN) && v3_dot(&v, &T) < 0)
                v3_scale(&v, -1);
            c = T.x * v.x + T.y * v.y;
            s = T.x * v.y - T.y * v.x;
            if (std::fabs(s) < 1e-4)
                s = s < 0 ? -1e-4 : 1e-4;
            k = d / s * c;
        } else if (sf & O2D_SRC_UTURN) {
            v = T;
            c = 1, s = 0, k = DBL_MAX;
        } else {
            v = {-T.x, -T.y, 0};
            c = -1, s = 0, k = -DBL_MAX;
        }
        /* only a run of lines at concave corners is held */
        if (!(k < 0 && !is_arc(P) && !is_arc(C) && !((P.flags | C.flags) & O2D_COLLAPSED) &&
              !(C.flags & O2D_CLOSING) && std::fabs(d) >= c2d_eps))
            held_flush(g);
        /* a run's last collapsed arc and the arc after it: that arc's offset
        ** may lie inside as well, the one after it meeting the held arc */
        if (o2d_run_end) {
            int met = std::fabs(d) >= c2d_eps && is_arc(P) && swallow_meet(P, &C);
            o2d_run_end = 0;
            if (met)
                continue;
        }
        if (std::fabs(d) < c2d_eps) {
            o2d_emit(out, &P);
            if (C.flags & O2D_CLOSING) {
                add_pt(out, C.start, g.side);
                break;
            }
            continue;
        }
        if (k < 0) {
            bool uturn = L < 0.035 && !(sf & O2D_SRC_UTURN) && (is_arc(P) || is_arc(C));
            int rc = concave(g, &P, &C, k, uturn);
            if (rc == 1)
                break;
            if (rc == 0)
                continue;
            v = T, c = 1, s = 0, k = DBL_MAX;
        }
        if (convex(g, &P, &C, k, c, s, v))
            break;
        if (C.flags & O2D_CLOSING) {
            if (!(C.flags & O2D_COLLAPSED))
                move_start(out, &C.start, is_arc(C) ? &C.arc : nullptr);
            break;
        }
        if (is_arc(C))
            add_pt(out, C.start, g.side);
    }
    held_flush(g);
    if ((sf & O2D_SRC_BEGIN_AT_SWEEP) && op)
        add_pt(out, op->sweep_start, 0);
    if (C.flags & O2D_CLOSING) {
        vec3 gv = {C.src_start.x - C.start.x, C.src_start.y - C.start.y, 0};
        double gl = len2d(gv);
        if (gl < 5 * c2d_eps && (sf & O2D_SRC_TOOL_GAP)) {
            gv = C.n0;
            v3_scale(&gv, (2 * tool_cur.radius + 5 * c2d_eps) * (g.side ? 1 : -1));
            gl = len2d(gv);
        }
        if (gl >= 5 * c2d_eps) {
            vec3 X;
            v3_add(&X, &C.start, &gv);
            add_pt(out, X, g.side | 0x40 | O2D_JOIN);
        }
    }
    q_flush();
    o2d_q_on = 0;
    c2d_mark_closed(out);
    return 0;
}
