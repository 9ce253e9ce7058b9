/*
** c2d_walk.cpp -- the chain walker: writes the elements of a chain (lines,
** point lists, arcs, splines and NURBS curves) as moves through a tool-path
** stream. Each element's first point is the previous element's last, so it
** is written once; arcs stay arcs, re-fitted to begin exactly where the
** path is, unless they are tilted out of the plane.
**
** Beside the chain (a tool-position callback) the tool positions on either
** side of a corner differ, so an element's first position is not the last
** one written: on the outer side of the corner the tool goes round it on an
** arc about the corner point; on the inner side the move into the corner
** and the move out of it are cut back to where they cross. For that the
** last move of the path is held back until the next one is known. A closed
** chain's start is such a corner too: its last move is found first by a
** walk of the last element that writes nothing.
*/
#include <cfloat>
#include <cmath>
#include <vector>

#include "curves/cstep.h"
#include "curves/curve.h"
#include "database/ent.h"
#include "display/view.h"
#include "framework/evt.h"
#include "kernel/chain.h"
#include "toolpath/c2d.h"
#include "toolpath/mfile.h"
#include "toolpath/tp.h"

namespace {

/* A move of the path beside the chain: a line to e, or an arc to e about c
** (radius r, counter-clockwise when up) whose own start is s. */
struct piece {
    int  arc;
    vec3 e;
    vec3 c, s;
    double r;
    int  up;
    int  full;
};

struct c2d_walker {
    tp_stream      *s;
    const view_rec *view;
    double          z;
    c2d_pos_fn      pos;
    vec3            pass_start;
    vec3            last;
    uint32_t        flags;          /* 1 chain's first point pending, 2 element's first point pending */
    uint32_t        count, index;
    uint32_t        data;
    uint32_t        reversed;
    uint32_t        esc;
    /* with a callback only */
    vec3            last_dir;       /* direction of travel at the path's end */
    int             held;           /* the path's last move is held back in hold */
    piece           hold;
    int             corner;         /* an inner corner waits for the next move; its position */
    vec3            corner_at;
    int             dry;            /* nothing goes to the stream */
    /* A closed chain: 1 its last move is known, 2 the start waits for the
    ** first move (an inner corner), 3 the end goes round the start (an
    ** outer one), 4 the end is cut back to the start. */
    int             closing;
    vec3            close_from;     /* the last move, from close_from */
    piece           close_last;
    vec3            close_in;       /* direction of travel at the chain's end */
    vec3            close_v, close_d;   /* the chain's start and direction there */
    vec3            first_at;       /* the first move, from first_at */
    piece           first;
};

/* Into the walker's frame; through the tool-position callback when given. */
int map(c2d_walker *w, vec3 *out, const vec3 *p, const vec3 *dir, vec3 *on = nullptr, vec3 *travel = nullptr)
{
    vec3 q;
    c2d_map_point(&q, p, w->view, w->z);
    if (on)
        *on = q;
    if (w->pos) {
        vec3 d = *dir;
        if (w->view)
            view_dir_world_to_local(dir, &d, w->view);
        if (w->reversed)
            d = {-d.x, -d.y, -d.z};
        if (travel)
            *travel = d;
        vec3 t;
        if (w->pos(&t, &q, &d) != 0)
            return -1;
        q = t;
    }
    *out = q;
    return 0;
}

void write_line(c2d_walker *w, const vec3 *p)
{
    w->last = *p;
    if (!w->dry)
        tp_move_to(w->s, p);
}

void put_point(c2d_walker *w, const vec3 *p)
{
    if (w->flags & 2) {
        w->flags &= ~2u;
        if (!(w->flags & 1))
            return;
    }
    if (w->flags & 1) {
        w->flags &= ~3u;
        w->pass_start = *p;
    }
    write_line(w, p);
}

/* The stream's tolerance (1e-4 when it has none), and the length under
** which two tool positions are one: 2e-5 at the usual 0.001. */
double walk_tol(const c2d_walker *w) { return w->s->tol > 0 ? w->s->tol : 1e-4; }
double walk_eps(const c2d_walker *w) { return 0.02 * walk_tol(w); }

/* The centre of the circle of radius r through p and q on the side of the
** chord where ref lies; 0 when the chord is longer than the diameter by
** more than tol. */
int centre_thru(vec3 *out, const vec3 &p, const vec3 &q, double r, const vec3 &ref, double tol)
{
    double dx = q.x - p.x, dy = q.y - p.y, c = std::hypot(dx, dy);
    if (c < 1e-12 || c > 2 * r + tol)
        return 0;
    double h2 = r * r - c * c / 4, h = h2 > 0 ? std::sqrt(h2) : 0;
    double mx = (p.x + q.x) / 2, my = (p.y + q.y) / 2, nx = -dy / c, ny = dx / c;
    double side = (ref.x - p.x) * nx + (ref.y - p.y) * ny;
    if (side < 0)
        h = -h;
    *out = {mx + h * nx, my + h * ny, p.z};
    return 1;
}

/* An arc about mc to e, re-fitted to begin at the last point written; with
** no circle of radius r through both, a line to the arc's own start s first. */
void emit_arc(c2d_walker *w, vec3 mc, double r, int up, const vec3 &s, const vec3 &e, int full)
{
    arc_rec m{};
    m.c = mc;
    m.r = r;
    m.n = {0, 0, up ? 1.0 : -1.0};
    vec3 c;
    if (centre_thru(&c, w->last, e, m.r, m.c, walk_eps(w)))
        m.c = {c.x, c.y, m.c.z};
    else
        write_line(w, &s);
    vec3 from = w->last;
    vec3 sd{from.x - m.c.x, from.y - m.c.y, 0};
    if (m.r > 1e-8)
        sd = {sd.x / m.r, sd.y / m.r, 0};
    m.s = sd;
    /* The sweep reaches the end point, counter-clockwise about the normal. */
    double a0 = std::atan2(from.y - m.c.y, from.x - m.c.x), a1 = std::atan2(e.y - m.c.y, e.x - m.c.x);
    double sw = up ? a1 - a0 : a0 - a1;
    while (sw <= 1e-12)
        sw += 2 * M_PI;
    if (full && sw < 1e-6)
        sw = 2 * M_PI;
    m.sweep = sw;
    m.c.z = from.z;
    w->last = e;
    if (!w->dry)
        tp_arc_rec(w->s, &m, 0);
}

void flush(c2d_walker *w)
{
    if (!w->held)
        return;
    w->held = 0;
    if (w->hold.arc)
        emit_arc(w, w->hold.c, w->hold.r, w->hold.up, w->hold.s, w->hold.e, w->hold.full);
    else
        write_line(w, &w->hold.e);
}

double cross2(const vec3 &a, const vec3 &b) { return a.x * b.y - a.y * b.x; }

/* Angle from a to b about c, counter-clockwise when up, in [0, 2 pi). */
double turn_from(const vec3 &c, const vec3 &a, const vec3 &b, int up)
{
    double t = std::atan2(b.y - c.y, b.x - c.x) - std::atan2(a.y - c.y, a.x - c.x);
    if (!up)
        t = -t;
    while (t < 0)
        t += 2 * M_PI;
    while (t >= 2 * M_PI)
        t -= 2 * M_PI;
    return t;
}

/* x lies on the move from a along p (a point found on its carrier). */
int on_piece(const vec3 &a, const piece &p, const vec3 &x)
{
    if (!p.arc) {
        double dx = p.e.x - a.x, dy = p.e.y - a.y, l2 = dx * dx + dy * dy;
        if (l2 < 1e-24)
            return 0;
        double t = ((x.x - a.x) * dx + (x.y - a.y) * dy) / l2;
        return t >= -1e-9 && t <= 1 + 1e-9;
    }
    double whole = p.full ? 2 * M_PI : turn_from(p.c, a, p.e, p.up), at = turn_from(p.c, a, x, p.up);
    return at <= whole + 1e-9 || at >= 2 * M_PI - 1e-9;
}

/* Crossings of the carriers (line or circle) of two moves. */
int carriers_x(vec3 out[2], const vec3 &a, const piece &p, const vec3 &b, const piece &q)
{
    if (p.arc && !q.arc)
        return carriers_x(out, b, q, a, p);
    if (!p.arc && !q.arc) {
        vec3 u{p.e.x - a.x, p.e.y - a.y, 0}, v{q.e.x - b.x, q.e.y - b.y, 0};
        double den = cross2(u, v);
        if (std::fabs(den) < 1e-12 * (std::hypot(u.x, u.y) * std::hypot(v.x, v.y) + 1e-30))
            return 0;
        vec3 ba{b.x - a.x, b.y - a.y, 0};
        double t = cross2(ba, v) / den;
        out[0] = {a.x + t * u.x, a.y + t * u.y, 0};
        return 1;
    }
    if (!p.arc) {   /* line p, circle q */
        vec3 u{p.e.x - a.x, p.e.y - a.y, 0}, d{a.x - q.c.x, a.y - q.c.y, 0};
        double A = u.x * u.x + u.y * u.y, B = 2 * (d.x * u.x + d.y * u.y), C = d.x * d.x + d.y * d.y - q.r * q.r;
        double disc = B * B - 4 * A * C;
        if (A < 1e-24 || disc < 0)
            return 0;
        double sq = std::sqrt(disc);
        for (int k = 0; k < 2; k++) {
            double t = (-B + (k ? sq : -sq)) / (2 * A);
            out[k] = {a.x + t * u.x, a.y + t * u.y, 0};
        }
        return 2;
    }
    double dx = q.c.x - p.c.x, dy = q.c.y - p.c.y, d = std::hypot(dx, dy);
    if (d < 1e-12 || d > p.r + q.r || d < std::fabs(p.r - q.r))
        return 0;
    double l = (p.r * p.r - q.r * q.r + d * d) / (2 * d), h2 = p.r * p.r - l * l, h = h2 > 0 ? std::sqrt(h2) : 0;
    double mx = p.c.x + l * dx / d, my = p.c.y + l * dy / d;
    out[0] = {mx - h * dy / d, my + h * dx / d, 0};
    out[1] = {mx + h * dy / d, my - h * dx / d, 0};
    return 2;
}

/* Where move p (from a) and move q (from b) cross, the crossing nearest
** p's end. */
int meet(vec3 *x, const vec3 &a, const piece &p, const vec3 &b, const piece &q)
{
    vec3 c[2];
    int n = carriers_x(c, a, p, b, q);
    double best = DBL_MAX;
    for (int k = 0; k < n; k++) {
        if (!on_piece(a, p, c[k]) || !on_piece(b, q, c[k]))
            continue;
        double d = std::hypot(c[k].x - p.e.x, c[k].y - p.e.y);
        if (d < best) {
            best = d;
            *x = {c[k].x, c[k].y, p.e.z};
        }
    }
    return best < DBL_MAX;
}

void start_pass(c2d_walker *w, const vec3 &q)
{
    w->pass_start = q;
    write_line(w, &q);
}

/* The next move of the path beside the chain; the move held so far goes out,
** cut back first to an inner corner's crossing when there is one. */
void add_piece(c2d_walker *w, const piece &n)
{
    if (w->closing == 2) {
        /* A closed chain's first move: the pass starts where the last move
        ** crosses it. */
        w->first_at = w->corner_at;
        w->first = n;
        vec3 x;
        if (!meet(&x, w->close_from, w->close_last, w->corner_at, n))
            x = w->corner_at;
        start_pass(w, x);
        w->closing = 4;
        w->hold = n;
        w->held = 1;
        return;
    }
    if (w->corner) {
        w->corner = 0;
        vec3 x;
        if (w->held && meet(&x, w->last, w->hold, w->corner_at, n)) {
            w->hold.e = x;
            flush(w);
        } else {
            /* The moves do not cross near the corner: through both positions. */
            flush(w);
            write_line(w, &w->corner_at);
        }
    } else
        flush(w);
    w->hold = n;
    w->held = 1;
}

void settle_corner(c2d_walker *w)
{
    flush(w);
    if (w->corner) {
        w->corner = 0;
        write_line(w, &w->corner_at);
    }
}

/* The corner from tool position p (direction of travel din) to q (dout)
** at chain point v: 0 the same position, 1 the outer side (an arc about v
** of radius r, counter-clockwise when up), 2 the inner side, 3 neither (a
** line). */
int corner_kind(const vec3 &p, const vec3 &q, const vec3 &v, const vec3 &din, const vec3 &dout, double *r,
                int *up, double eps)
{
    if (std::hypot(q.x - p.x, q.y - p.y) <= eps && std::fabs(q.z - p.z) <= eps)
        return 0;
    double li = std::hypot(din.x, din.y), lo = std::hypot(dout.x, dout.y);
    if (li < 1e-12 || lo < 1e-12)
        return 3;
    double turn = cross2(din, dout) / (li * lo), dot = (din.x * dout.x + din.y * dout.y) / (li * lo);
    vec3 pv{p.x - v.x, p.y - v.y, 0};
    double side = cross2(din, pv) / li;     /* > 0: the tool is left of the path */
    double rp = std::hypot(pv.x, pv.y), rq = std::hypot(q.x - v.x, q.y - v.y);
    int outer = side * turn < 0 || (dot < 0 && std::fabs(turn) < 1e-9);
    if (!outer && side * turn > 0)
        return 2;
    if (outer && rp > eps && std::fabs(rp - rq) <= eps && std::fabs(p.z - q.z) <= 5e-5 * eps) {
        *r = rp;
        *up = side < 0;
        return 1;
    }
    return 3;
}

/* A closed chain whose start waits for the first move gets it now. */
void open_start(c2d_walker *w)
{
    if (w->closing == 2) {
        w->closing = 0;
        start_pass(w, w->corner_at);
    }
}

/* An element's first tool position q, at the chain point v with the
** direction of travel d there. The same position as the path's end is not
** written again; on the outer side of a corner the tool goes round v; on
** the inner side the crossing is found when the next move is known. */
void turn_corner(c2d_walker *w, const vec3 &q, const vec3 &v, const vec3 &d)
{
    open_start(w);
    if (w->corner)
        settle_corner(w);
    vec3 p = w->held ? w->hold.e : w->last;
    double r = 0;
    int up = 0;
    switch (corner_kind(p, q, v, w->last_dir, d, &r, &up, walk_eps(w))) {
    case 0: return;
    case 1: add_piece(w, piece{1, q, {v.x, v.y, p.z}, p, r, up, 0}); return;
    case 2:
        if (w->held) {
            w->corner = 1;
            w->corner_at = q;
            return;
        }
        break;
    default: break;
    }
    add_piece(w, piece{0, q, {}, {}, 0, 0, 0});
}

/* The chain's first tool position q at v, direction d. A closed chain's
** start is a corner with its last move: on the inner side the pass starts
** at their crossing, found with the first move; on the outer side the end
** goes round to the start. */
void begin(c2d_walker *w, const vec3 &q, const vec3 &v, const vec3 &d)
{
    w->flags &= ~3u;
    if (w->closing == 1) {
        w->close_v = v;
        w->close_d = d;
        double r = 0;
        int up = 0;
        switch (corner_kind(w->close_last.e, q, v, w->close_in, d, &r, &up, walk_eps(w))) {
        case 0: w->closing = 0; break;
        case 2:
            w->closing = 2;
            w->corner_at = q;
            return;
        default: w->closing = 3; break;
        }
    }
    start_pass(w, q);
}

/* A tool position beside the chain: on, the chain point; d, the direction
** of travel there. */
void put_pos(c2d_walker *w, const vec3 &q, const vec3 &on, const vec3 &d)
{
    if (w->flags & 1) {
        begin(w, q, on, d);
    } else if (w->flags & 2) {
        w->flags &= ~2u;
        turn_corner(w, q, on, d);
    } else
        add_piece(w, piece{0, q, {}, {}, 0, 0, 0});
    w->last_dir = d;
}

void put_raw(c2d_walker *w, const vec3 *p, const vec3 *dir)
{
    vec3 q, on, d{};
    if (map(w, &q, p, dir, &on, &d) != 0) {
        if (w->flags & 2)
            w->flags &= ~2u;    /* a skipped first point still counts as seen */
    } else if (w->pos)
        put_pos(w, q, on, d);
    else
        put_point(w, &q);
}

void walk_line(c2d_walker *w)
{
    ent_line_rec r;
    ent_get(&r, w->data, sizeof r);
    vec3 a{r.p0[0], r.p0[1], r.p0[2]}, b{r.p1[0], r.p1[1], r.p1[2]};
    vec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
    if (w->reversed)
        std::swap(a, b);
    put_raw(w, &a, &d);
    put_raw(w, &b, &d);
}

void walk_plist(c2d_walker *w)
{
    ent_plist_rec h;
    ent_get(&h, w->data, sizeof h);
    uint32_t n = h.n;
    if (n == 0)
        return;
    std::vector<vec3> p(n);
    ent_get(p.data(), w->data + sizeof h, 24 * n);
    if (w->reversed)
        for (uint32_t i = 0; i < n / 2; i++)
            std::swap(p[i], p[n - 1 - i]);
    auto seg = [&](uint32_t i) {   /* direction of segment i to i + 1, in stored order */
        vec3 d{p[i + 1].x - p[i].x, p[i + 1].y - p[i].y, p[i + 1].z - p[i].z};
        if (w->reversed)
            d = {-d.x, -d.y, -d.z};
        return d;
    };
    for (uint32_t i = 0; i < n; i++) {
        if (!w->pos || n < 2) {
            vec3 d = n < 2 ? vec3{1, 0, 0} : seg(i + 1 < n ? i : i - 1);
            put_raw(w, &p[i], &d);
            continue;
        }
        vec3 din = seg(i > 0 ? i - 1 : 0);
        vec3 dout = seg(i + 1 < n ? i : i - 1);
        put_raw(w, &p[i], &din);
        if (i > 0 && i + 1 < n) {
            w->flags |= 2;      /* a corner of the list, as between elements */
            put_raw(w, &p[i], &dout);
        }
    }
}

void walk_curve(c2d_walker *w)
{
    curve_obj c{};
    if (curve_load_at(&c, w->data) != 0)
        return;
    if (curve_open(&c) != 0)
        return;
    cstep_walk sw{};
    if (cstep_begin(&c, walk_tol(w), w->reversed, 0, nullptr, &sw) == 0) {
        vec3 p;
        double t, t_prev = NAN;
        while (cstep_next(&c, &sw, &p, &t) == 0) {
            if (t == t_prev)
                break;      /* a step that does not advance would never end */
            t_prev = t;
            vec3 d{1, 0, 0};
            double tt = t;
            curve_eval(&c, CURVE_Q_D1, &tt, &d);
            put_raw(w, &p, &d);
            if (w->esc && check_abort())
                break;
        }
        cstep_end(&c, &sw);
    }
    curve_close(&c);
}

vec3 arc_at(const arc_rec &a, double phi)
{
    vec3 v;
    v3_cross(&v, &a.n, &a.s);
    double c = std::cos(phi), s = std::sin(phi);
    return {a.c.x + a.r * (c * a.s.x + s * v.x), a.c.y + a.r * (c * a.s.y + s * v.y),
            a.c.z + a.r * (c * a.s.z + s * v.z)};
}

vec3 arc_tan(const arc_rec &a, double phi)
{
    vec3 v;
    v3_cross(&v, &a.n, &a.s);
    double c = std::cos(phi), s = std::sin(phi);
    return {-s * a.s.x + c * v.x, -s * a.s.y + c * v.y, -s * a.s.z + c * v.z};
}

void walk_arc(c2d_walker *w)
{
    ent_arc_rec r;
    ent_get(&r, w->data, sizeof r);
    arc_rec a{{r.c[0], r.c[1], r.c[2]}, {r.n[0], r.n[1], r.n[2]}, {r.s[0], r.s[1], r.s[2]}, r.sweep, r.r};
    const view_rec *tv = w->view ? w->view : mfile_tool_plane();
    vec3 nl = a.n;
    if (tv)
        view_dir_world_to_local(&a.n, &nl, tv);
    double tol = walk_tol(w);
    /* out of the plane by 5e-5 at the usual tolerance of 0.001 */
    if (std::hypot(nl.x, nl.y) * a.r >= 0.05 * tol) {
        /* Tilted out of the plane: written as points. */
        int n = c2d_arc_steps(a.r, a.sweep, tol);
        for (int k = 0; k <= n; k++) {
            double phi = a.sweep * (w->reversed ? n - k : k) / n;
            vec3 p = arc_at(a, phi), t = arc_tan(a, phi);
            put_raw(w, &p, &t);
        }
        return;
    }
    vec3 ps = arc_at(a, 0), pe = arc_at(a, a.sweep);
    arc_rec m = a;
    c2d_map_point(&m.c, &a.c, w->view, w->z);
    if (w->view) {
        view_dir_world_to_local(&a.s, &m.s, w->view);
        view_dir_world_to_local(&a.n, &m.n, w->view);
    }
    int up = m.n.z >= 0;
    vec3 s, e;
    c2d_map_point(&s, &ps, w->view, w->z);
    c2d_map_point(&e, &pe, w->view, w->z);
    if (w->reversed) {
        std::swap(s, e);
        up = !up;
    }
    int full = std::fabs(std::fabs(a.sweep) - 2 * M_PI) < 1e-9;
    if (w->pos) {
        /* Beside the chain the tool runs on a parallel arc: its ends are the
        ** tool positions at the arc's ends, its centre the arc's. */
        vec3 ts = arc_tan(a, w->reversed ? a.sweep : 0), te = arc_tan(a, w->reversed ? 0 : a.sweep);
        vec3 on, ds, de;
        if (map(w, &s, w->reversed ? &pe : &ps, &ts, &on, &ds) != 0)
            return;
        if (map(w, &e, w->reversed ? &ps : &pe, &te, nullptr, &de) != 0)
            return;
        double r = std::hypot(s.x - m.c.x, s.y - m.c.y);
        if (w->flags & 1) {
            begin(w, s, on, ds);
        } else if (w->flags & 2) {
            w->flags &= ~2u;
            turn_corner(w, s, on, ds);
        }
        w->flags &= ~3u;
        add_piece(w, piece{1, e, m.c, s, r, up, full});
        w->last_dir = de;
        return;
    }
    if (w->flags & 1)
        put_point(w, &s);
    w->flags &= ~3u;
    emit_arc(w, m.c, m.r, up, s, e, full);
}

void walk_elem(c2d_walker *w, uint32_t i, uint32_t k)
{
    w->index = k;
    w->flags |= 2;
    uint32_t ref = chain_elem_ref(i, k);
    w->data = ref & CHAIN_OFF_MASK;
    w->reversed = (ref & CHAIN_REV) ? 1 : 0;
    ent_header h;
    ent_header_get(&h, w->data);
    switch (h.type) {
    case ENT_LINE: walk_line(w); break;
    case ENT_POINT_LIST: walk_plist(w); break;
    case ENT_ARC: walk_arc(w); break;
    case ENT_SPLINE:
    case ENT_NURBS_CURVE: walk_curve(w); break;
    default: break;
    }
}

/* Beside a closed chain: its last move, from a walk of the last element
** that writes nothing. */
void find_last_move(c2d_walker *w, uint32_t i)
{
    if (!w->pos || w->count == 0 || !chain_is_closed(i))
        return;
    c2d_walker d = *w;
    d.dry = 1;
    d.esc = 0;
    walk_elem(&d, i, w->count - 1);
    if (!d.held || d.corner)
        return;
    w->closing = 1;
    w->close_from = d.last;
    w->close_last = d.hold;
    w->close_in = d.last_dir;
}

/* The end of the walk beside the chain: a closed chain's end goes round to
** its start or is cut back to it. */
void finish(c2d_walker *w, int stopped)
{
    open_start(w);
    if (!stopped && w->closing == 3) {
        turn_corner(w, w->pass_start, w->close_v, w->close_d);
    } else if (!stopped && w->closing == 4) {
        if (w->corner)
            settle_corner(w);
        vec3 x;
        if (w->held && meet(&x, w->last, w->hold, w->first_at, w->first)) {
            w->hold.e = w->pass_start;
        } else {
            flush(w);
            write_line(w, &w->pass_start);
        }
    }
    settle_corner(w);
}

} // namespace

int c2d_walk_elems(tp_stream *s, uint32_t i, const view_rec *view, double z, c2d_pos_fn pos, int side,
                   int esc)
{
    chain_tab_rec *rec = chain_rec_at(i);
    if (!rec)
        return -1;
    c2d_walker w{};
    w.s = s;
    w.view = view;
    w.z = z;
    w.pos = pos;
    w.flags = 1;
    w.count = rec->count;
    w.esc = (uint32_t)esc;
    auto set_axis = [&](int which) {
        vec3 p, d;
        chain_end_pt_dir(&p, &d, i, which);
        vec3 sv{-d.y, d.x, d.z};
        if (side == 1)
            sv = {-sv.x, -sv.y, -sv.z};
        tp_set_tool_axis(s, &sv, &d);
        return sv;
    };
    set_axis(0);
    find_last_move(&w, i);
    int stopped = 0;
    for (uint32_t k = 0; k < w.count; k++) {
        if (esc && check_abort()) {
            stopped = 1;
            break;
        }
        walk_elem(&w, i, k);
    }
    if (pos)
        finish(&w, stopped);
    vec3 sv = set_axis(1);
    vec3 p, d;
    chain_end_pt_dir(&p, &d, i, 1);
    tp_set_tool_axis(s, &sv, &d);
    tp_close_loop(s);
    return stopped;
}

int c2d_walk_chain(tp_stream *s, uint32_t i, const view_rec *view, double z, c2d_pos_fn pos, int side,
                   tp_pass_info *stats, int esc)
{
    int rc = c2d_walk_elems(s, i, view, z, pos, side, esc);
    if (stats)
        tp_pass_stats(s, stats);
    tp_end_pass(s);
    return rc;
}
