/*
** ofs.cpp -- the walk over a raw offset loop, the crossing of two elements
** and its classification, and the gouge test against the check geometry.
*/
#include "toolpath/ofs.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "framework/cmd.h"
#include "framework/evt.h"
#include "kernel/prim2.h"
#include "toolpath/c2d.h"
#include "toolpath/c2d_tree.h"
#include "toolpath/o2d.h"
#include "toolpath/tp.h"

/* Making the table costs about a search per element: it pays where the
** walks split elements by the thousand, not on a small profile. */
long ofs_table_splits = 1024;

const uint8_t ofs_tab_mill[32] = {
    0x26, 0x08, 0x26, 0x00, 0x26, 0x08, 0x22, 0x00, 0x30, 0x12, 0x38, 0x10, 0x30, 0x10, 0x30, 0x10,
    0x04, 0x24, 0x04, 0x20, 0x10, 0x38, 0x12, 0x30, 0x04, 0x22, 0x04, 0x20, 0x00, 0x30, 0x00, 0x30};
const uint8_t ofs_tab_turn[32] = {
    0x26, 0x08, 0x26, 0x00, 0x26, 0x08, 0x26, 0x00, 0x30, 0x10, 0x30, 0x10, 0x30, 0x10, 0x30, 0x10,
    0x04, 0x24, 0x04, 0x20, 0x10, 0x30, 0x10, 0x30, 0x04, 0x24, 0x04, 0x20, 0x00, 0x30, 0x00, 0x30};
const uint8_t ofs_tab_tangent[64] = {
    0x08, 0x08, 0x04, 0x26, 0x26, 0x38, 0x22, 0x26, 0x04, 0x22, 0x04, 0x00, 0, 0, 0, 0,
    0x00, 0x24, 0x26, 0x00, 0x00, 0x38, 0x22, 0x00, 0x00, 0x22, 0x38, 0x00, 0, 0, 0, 0,
    0x06, 0x04, 0x06, 0x00, 0x06, 0x28, 0x02, 0x00, 0x24, 0x02, 0x28, 0x00, 0, 0, 0, 0,
    0x00, 0x28, 0x24, 0x00, 0x00, 0x28, 0x32, 0x00, 0x00, 0x32, 0x28, 0x00, 0, 0, 0, 0};

namespace {
constexpr double PI = std::numbers::pi;
enum { CUT = 0, SKIP = 1, UNDECIDED = 2 };

struct ofs_near {
    bucket_loop *loop;
    bucket_node *node;
    vec3 foot;
    double d2;
    double t;
};

/* The restart list, its head last: taking the head is a pop, and the
** entries of one walk go in (in their order) before the older ones. */
std::vector<bucket_node *> ofs_restart;
size_t ofs_restart_ins;   /* entries put in since the head was last taken */
std::vector<ofs_near> ofs_nears;
vec3 ofs_cache_pt;
uint32_t ofs_cache = 255;
int ofs_hooked;
int ofs_esc;   /* the last ofs_clean ended on Esc */

bool is_arc(const bucket_node *n) { return (n->flags & BKN_ARC) != 0; }

/* An arc closed on itself (a whole circle), the one element that can
** cross itself. */
bool closed_circle(const bucket_node *n)
{
    return is_arc(n) && n->arc.sweep >= PI && v3_dist(&n->p, &n->next->p) <= c2d_eps;
}

/* An arc's sweep to its end (c2d_sweep_make's), made when first asked:
** the tests of one element against many, or of both its ends, make it
** once. n is the arc it was made of, null until then; it holds while the
** arc and its end stay as they are. */
struct arc_sweep {
    const bucket_node *n = nullptr;
    c2d_sweep          sw;
};

const c2d_sweep *sweep_of(arc_sweep *m, const bucket_node *n)
{
    if (m->n != n) {
        c2d_sweep_make(&m->sw, &n->arc, &n->next->p);
        m->n = n;
    }
    return &m->sw;
}

/* Distance of p to a node's element; 1 within tol. */
int elem_dist(const bucket_node *n, const vec3 *p, double tol, double *d2, double *t, vec3 *foot)
{
    const vec3 *s = &n->p, *e = &n->next->p;
    if (is_arc(n))
        return c2d_pt_arc_dist(d2, t, foot, p, &n->arc, s, e, tol);
    ray l = {*s, {e->x - s->x, e->y - s->y, 0}};
    return c2d_pt_seg_dist(d2, t, foot, p, &l, s, e, tol);
}

/* c2d_pt_arc_dist's answer and fraction with the distance g of p from the
** circle and its squares ds and de from the ends known; the fraction only
** where it answers 1. */
int arc_near(const bucket_node *n, const vec3 *s, const vec3 *e, const vec3 *p, double g, double ds, double de,
             double tol, double *t, arc_sweep *sw)
{
    const arc_rec &a = n->arc;
    if (!(sw ? c2d_sweep_has(sweep_of(sw, n), &a, p) : c2d_in_sweep(&a, nullptr, e, p))) {
        double q;
        if (de < ds)
            *t = 1, q = de;
        else
            *t = 0, q = ds;
        return q <= tol * tol;
    }
    if (!(g * g <= tol * tol))
        return 0;
    *t = c2d_arc_frac(&a, p, s, e);
    return 1;
}

/* elem_dist's answer alone, with the fraction when within tol; a point
** further than tol from an arc's circle and from both its ends is not on it
** whatever the sweep says, so the sweep test is left out there. sw, where
** given, keeps the arc's sweep for the next question. */
[[gnu::always_inline]] inline int elem_near(const bucket_node *n, const vec3 *p, double tol, double *t,
                                            arc_sweep *sw = nullptr)
{
    if (is_arc(n)) {
        const arc_rec &a = n->arc;
        const vec3 &s = n->p, &e = n->next->p;
        /* plainly off the circle by its square alone; the margin is
        ** rounding's, so the answer is the measured one's */
        double dx = p->x - a.c.x, dy = p->y - a.c.y, q = dx * dx + dy * dy;
        double hi = a.r + tol, lo = a.r - tol;
        bool off = q > hi * hi * (1 + 1e-9) || (lo > 0 && q < lo * lo * (1 - 1e-9));
        double g = off ? DBL_MAX : std::fabs(std::hypot(dx, dy) - a.r);
        double ds = (p->x - s.x) * (p->x - s.x) + (p->y - s.y) * (p->y - s.y);
        double de = (p->x - e.x) * (p->x - e.x) + (p->y - e.y) * (p->y - e.y);
        if (g > tol && ds > tol * tol && de > tol * tol)
            return 0;
        if (!off)
            return arc_near(n, &s, &e, p, g, ds, de, tol, t, sw);
    }
    return elem_dist(n, p, tol, nullptr, t, nullptr);
}

/* The point and unit tangent at fraction t. The place at an arc's start
** (t 0, the crossings at an end) needs no sine and cosine: those of 0 are
** 1 and 0 itself. */
void elem_at(const bucket_node *n, double t, vec3 *p, vec3 *tan)
{
    if (is_arc(n)) {
        const arc_rec &a = n->arc;
        double ang = t * a.sweep;
        double cs = 1, sn = ang;
        if (ang != 0)
            cs = std::cos(ang), sn = std::sin(ang);
        vec3 y;
        v3_cross(&y, &a.n, &a.s);
        vec3 u = {a.s.x * cs + y.x * sn, a.s.y * cs + y.y * sn, 0};
        v3_add_scaled(p, &a.c, &u, a.r);
        p->z = n->p.z;
        v3_cross(tan, &a.n, &u);
        tan->z = 0;
        v3_unit(tan);
    } else {
        vec3 d;
        v3_sub(&d, &n->p, &n->next->p);
        v3_add_scaled(p, &n->p, &d, t);
        d.z = 0;
        v3_unit(&d);
        *tan = d;
    }
}

/* A box that holds the element and everything within 2 c2d_eps of it: an arc of
** at most a half turn lies within its sagitta of its chord. Elements whose
** such boxes are apart have no crossing, no end on the other and no touch,
** so nothing of them is computed. Its margin beyond the chord's ends; an
** arc of more than a half turn (*circle set) takes its circle's box. */
[[gnu::always_inline]] inline double near_margin(const bucket_node *n, int *circle)
{
    double h = 2 * c2d_eps;
    *circle = 0;
    if (is_arc(n)) {
        if (n->arc.sweep > PI) {
            *circle = 1;
            return h;
        }
        /* r (1 - cos(sweep / 2)) is at most r sweep^2 / 8 */
        h += n->arc.r * n->arc.sweep * n->arc.sweep / 8;
    }
    return h;
}

/* The near box's extent on one axis (y 0 or 1) with near_margin's answers. */
[[gnu::always_inline]] inline void near_axis(const bucket_node *n, int y, double h, int circle, double b[2])
{
    if (circle) {
        double c = y ? n->arc.c.y : n->arc.c.x;
        b[0] = c - n->arc.r - h, b[1] = c + n->arc.r + h;
        return;
    }
    double p = y ? n->p.y : n->p.x, q = y ? n->next->p.y : n->next->p.x;
    b[0] = std::min(p, q) - h, b[1] = std::max(p, q) + h;
}

[[gnu::always_inline]] inline void elem_box_near(const bucket_node *n, double b[4])
{
    int circle;
    double h = near_margin(n, &circle);
    near_axis(n, 0, h, circle, b);
    near_axis(n, 1, h, circle, b + 2);
}

/* Whether n's near box meets the near box a: elem_box_near's box, made
** and tried an axis at a time, into b where it meets. */
[[gnu::always_inline]] inline bool near_boxes_meet(const bucket_node *n, const double a[4], double b[4])
{
    int circle;
    double h = near_margin(n, &circle);
    near_axis(n, 0, h, circle, b);
    if (a[0] > b[1] || b[0] > a[1])
        return false;
    near_axis(n, 1, h, circle, b + 2);
    return !(a[2] > b[3] || b[2] > a[3]);
}

[[gnu::always_inline]] inline void elem_box(const bucket_node *n, double b[4])
{
    if (is_arc(n)) {
        b[0] = n->arc.c.x - n->arc.r, b[1] = n->arc.c.x + n->arc.r;
        b[2] = n->arc.c.y - n->arc.r, b[3] = n->arc.c.y + n->arc.r;
    } else {
        b[0] = std::min(n->p.x, n->next->p.x), b[1] = std::max(n->p.x, n->next->p.x);
        b[2] = std::min(n->p.y, n->next->p.y), b[3] = std::max(n->p.y, n->next->p.y);
    }
}

double arc_param(const bucket_node *n, const vec3 *p)
{
    double a = c2d_arc_angle(&n->arc, p, -c2d_eps);
    if (a > n->arc.sweep && a * n->arc.r - n->arc.sweep * n->arc.r > PI * n->arc.r)
        a = 0;   /* just before the start */
    return n->arc.sweep > 0 ? a / n->arc.sweep : 0;
}

[[gnu::always_inline]] inline void add_pair(ofs_isect *x, double ta, double tb)
{
    ta = std::clamp(ta, 0.0, 1.0);
    tb = std::clamp(tb, 0.0, 1.0);
    if (ta < x->first_a - 1e-8 || (std::fabs(ta - x->first_a) <= 1e-8 && tb < x->first_b))
        x->first_a = ta, x->first_b = tb;
    if (ta > x->last_a + 1e-8 || (std::fabs(ta - x->last_a) <= 1e-8 && tb > x->last_b))
        x->last_a = ta, x->last_b = tb;
}

/* What the carriers of two elements add to a crossing, kept so that a pair
** asked about twice (whether they cross once first) is computed once: the flags and
** the pairs in the order they go in. */
struct carrier_roots {
    uint32_t flags;
    int      n;
    double   ta[2], tb[2];
};

void root_add(carrier_roots *r, double ta, double tb)
{
    r->ta[r->n] = ta, r->tb[r->n] = tb;
    r->n++;
}

/* Intersections of the two elements' carriers, kept when on both. The
** near boxes (a's first) turn away a root of an arc's circle before its
** sweep is measured: a root lies within c2d_eps of the circle and the
** sweep takes it within c2d_eps / r of its angles, so one it takes lies
** within about 1.5 c2d_eps of the arc, inside the box with room to spare
** where that angle is small (r above 100 c2d_eps). The arcs' sweeps to
** their ends are kept in sw_a and sw_b, made once for many pairs. */
void carrier_roots_of(carrier_roots *x, bucket_node *a, bucket_node *b, const double *near_a, const double *near_b,
                      arc_sweep *sw_a, arc_sweep *sw_b)
{
    x->flags = 0;
    x->n = 0;
    if (!is_arc(a) && !is_arc(b)) {
        vec3 da, db;
        v3_sub(&da, &a->p, &a->next->p);
        v3_sub(&db, &b->p, &b->next->p);
        double ua = std::hypot(da.x, da.y), ub = std::hypot(db.x, db.y);
        double cr = da.x * db.y - da.y * db.x;
        double cc = (da.x * db.x + da.y * db.y) / (ua * ub);
        if (std::fabs(cr) >= 1e-16 && std::fabs(cr / (ua * ub)) >= 1e-12) {
            double ex = b->p.x - a->p.x, ey = b->p.y - a->p.y;
            double ta = (ex * db.y - ey * db.x) / cr, tb = (ex * da.y - ey * da.x) / cr;
            if (ta >= 0 && ta <= 1 && tb >= 0 && tb <= 1)
                root_add(x, ta, tb);
        } else {
            x->flags |= OFX_PARALLEL;
            if (cc < 0)
                x->flags |= OFX_ANTI;
        }
        return;
    }
    vec2 r[2];
    int n;
    if (is_arc(a) && is_arc(b)) {
        circ2 c1 = {a->arc.c.x, a->arc.c.y, a->arc.r}, c2 = {b->arc.c.x, b->arc.c.y, b->arc.r};
        n = circ2_x_circ(r, &c1, &c2, c2d_eps, 0);
    } else {
        bucket_node *L = is_arc(a) ? b : a, *A = is_arc(a) ? a : b;
        circ2 c = {A->arc.c.x, A->arc.c.y, A->arc.r};
        line2 l;
        vec2 p0 = {L->p.x, L->p.y}, p1 = {L->next->p.x, L->next->p.y};
        line2_from_2pts(&l, &p0, &p1);
        n = circ2_x_line(r, &c, &l, c2d_eps, 0);
    }
    if (n == 1)
        x->flags |= OFX_TOUCH;
    for (int i = n - 1; i >= 0; i--) {
        vec3 p = {r[i].x, r[i].y, a->p.z};
        double t[2];
        bool ok = true;
        bucket_node *e[2] = {a, b};
        const double *nb[2] = {near_a, near_b};
        arc_sweep *sw[2] = {sw_a, sw_b};
        /* the tests that turn a root away before any arc's fraction is
        ** measured, cheapest first: the arcs' near boxes, a line's range,
        ** then the arcs' sweeps */
        for (int k = 0; k < 2 && ok; k++) {
            const double *q = nb[k];
            if (is_arc(e[k]) && e[k]->arc.r > 100 * c2d_eps &&
                (p.x < q[0] || p.x > q[1] || p.y < q[2] || p.y > q[3]))
                ok = false;
        }
        for (int k = 0; k < 2 && ok; k++) {
            if (is_arc(e[k]))
                continue;
            vec3 d;
            v3_sub(&d, &e[k]->p, &e[k]->next->p);
            double dd = d.x * d.x + d.y * d.y;
            t[k] = ((p.x - e[k]->p.x) * d.x + (p.y - e[k]->p.y) * d.y) / dd;
            double slack = c2d_eps / std::sqrt(dd);
            if (t[k] < -slack || t[k] > 1 + slack)
                ok = false;
        }
        for (int k = 0; k < 2 && ok; k++) {
            if (!is_arc(e[k]))
                continue;
            ok = c2d_sweep_has(sweep_of(sw[k], e[k]), &e[k]->arc, &p);
        }
        for (int k = 0; k < 2 && ok; k++)
            if (is_arc(e[k]))
                t[k] = arc_param(e[k], &p);
        if (ok)
            root_add(x, t[0], t[1]);
    }
}

[[gnu::always_inline]] inline void roots_put(ofs_isect *x, const carrier_roots &r)
{
    x->flags |= r.flags;
    for (int i = 0; i < r.n; i++)
        add_pair(x, r.ta[i], r.tb[i]);
}

/* The one crossing of two elements that cross once, not touching, at
** a sine of at least ONCE_MIN_SINE: fractions, lengths, and the reach
** along either within which an end lies within c2d_eps of the other
** (c2d_eps over the sine of their angle, and c2d_eps). */
struct one_cross {
    double tg, to, lg, lo, band;
    vec3   pg, po, ug, uo;   /* the place and tangent there along either */
};

double elem_len(const bucket_node *n)
{
    return is_arc(n) ? n->arc.r * n->arc.sweep : std::hypot(n->next->p.x - n->p.x, n->next->p.y - n->p.y);
}

/* Where two elements whose carriers' roots are r cross, along either,
** where they cross once, not touching. */
bool cross_once_place(const carrier_roots &r, double *tg, double *to)
{
    ofs_isect t{};
    t.first_a = t.first_b = 2.0;
    t.last_a = t.last_b = -2.0;
    roots_put(&t, r);
    if ((t.flags & (OFX_PARALLEL | OFX_TOUCH)) || t.first_a > 1 || t.first_a != t.last_a || t.first_b != t.last_b)
        return false;
    *tg = t.first_a, *to = t.first_b;
    return true;
}

/* Crossings flatter than this sine are not taken as crossing once (the
** roots' rounding over the sine would outgrow c2d_eps); the band along an
** element within which a crossing at sine sn brings the other element
** within c2d_eps. The corner arcs of a notch an offset collapses cross at
** a sine of its length over twice the offset: an end of theirs an eps or
** two off the crossing is within c2d_eps of the other only by it. */
constexpr double ONCE_MIN_SINE = 1e-6;
double once_band(double sn) { return c2d_eps / sn + c2d_eps; }

/* Whether g and o cross once, into c, with the carriers' roots at hand,
** the elements distinct and their near boxes overlapping. */
bool cross_once_of(bucket_node *g, bucket_node *o, const carrier_roots &r, one_cross *c)
{
    double tg, to;
    if (!cross_once_place(r, &tg, &to))
        return false;
    vec3 pg, po, u, v;
    elem_at(g, tg, &pg, &u);
    elem_at(o, to, &po, &v);
    double sn = std::fabs(u.x * v.y - u.y * v.x);
    if (!(sn >= ONCE_MIN_SINE))
        return false;
    *c = {tg, to, elem_len(g), elem_len(o), once_band(sn), pg, po, u, v};
    return true;
}

/* Whether d, an end's distance along its element from such a crossing,
** puts the end within c2d_eps of the other element only by the crossing's
** nearness: more than c2d_eps from it and within the band. */
bool in_band(double d, const one_cross &c) { return d > c2d_eps && d <= c.band; }

/* Whether the end of an element that g continues from (g's start when
** at_start, else its end) lies near o only because g crosses o just on
** from that end. The caller keeps the sweeps of its two elements a and b
** (in sa and sb), which serve where g or o is one of them. */
bool end_before_cross(bucket_node *g, bucket_node *o, bool at_start, const bucket_node *a, arc_sweep *sa,
                      const bucket_node *b, arc_sweep *sb)
{
    if (!g || !o || g == o || !g->next || !o->next)
        return false;
    double ng[4], no[4];
    elem_box_near(g, ng);
    elem_box_near(o, no);
    if (ng[0] > no[1] || no[0] > ng[1] || ng[2] > no[3] || no[2] > ng[3])
        return false;
    arc_sweep sg, so;
    auto kept = [a, sa, b, sb](const bucket_node *n, arc_sweep *own) { return n == a ? sa : n == b ? sb : own; };
    carrier_roots r;
    /* Against the asking element a, its roots as a's own search of g finds
    ** them (a first): an end an eps off the crossing must come out on the
    ** same side of c2d_eps here and there, or the walk takes neither. */
    if (o == a) {
        carrier_roots_of(&r, o, g, no, ng, kept(o, &so), kept(g, &sg));
        for (int i = 0; i < r.n; i++)
            std::swap(r.ta[i], r.tb[i]);
    } else {
        carrier_roots_of(&r, g, o, ng, no, kept(g, &sg), kept(o, &so));
    }
    /* The band is at its widest at the least sine: a crossing
    ** at the end or further on along g is turned away before the tangents
    ** there are made. */
    double tg, to;
    if (!cross_once_place(r, &tg, &to))
        return false;
    const double lg = elem_len(g), d = (at_start ? tg : 1 - tg) * lg;
    if (!(d > c2d_eps && d <= once_band(ONCE_MIN_SINE)))
        return false;
    /* Where g runs on into o, the end they share is no crossing the walk
    ** meets: a join stepping back along o to its start so kept the end of
    ** the element that overran o from meeting it, and the walk went on
    ** into the join and dropped the pass. */
    if ((at_start ? g->next == o : o->next == g) && lg - d <= c2d_eps)
        return false;
    one_cross c;
    return cross_once_of(g, o, r, &c) && in_band((at_start ? c.tg : 1 - c.tg) * c.lg, c);
}

bool apart(ofs_isect *x, bucket_node *a, bucket_node *b)
{
    if (a == b)
        return true;
    if (x->flags & OFX_PARALLEL)
        return true;
    bool along_a = std::fabs(x->last_a - x->first_a) * x->len_a > c2d_eps;
    vec3 p, t;
    if (along_a) {
        elem_at(a, 0.5 * (x->first_a + x->last_a), &p, &t);
        return !elem_dist(b, &p, c2d_eps, nullptr, nullptr, nullptr);
    }
    elem_at(b, 0.5 * (x->first_b + x->last_b), &p, &t);
    return !elem_dist(a, &p, c2d_eps, nullptr, nullptr, nullptr);
}

uint32_t classify(ofs_isect *x)
{
    int S = o2d_side;
    uint32_t e;
    bool tangent = false;
    if (x->flags & OFX_PARALLEL) {
        /* Turning lets only an overlap running back pass unremarked: two
           flats running on along one line the same way are judged as in
           milling, or the walk would stop where the first flat ends. */
        if ((x->options & OFS_TURNING) && (x->flags & OFX_ANTI)) {
            x->angle = 0;
            return OFS_NONE;
        }
        x->angle = PI;
        uint32_t i = x->flags & 0x1F;
        if ((0x0CAE0ACEu >> i) & 1)
            return (x->flags & OFX_ANTI) ? OFS_STOP : OFS_PASS;
        return OFS_IGNORE;
    }
    if (x->flags & OFX_TOUCH) {
        uint32_t bits = 0;
        double v = x->curv_b - x->curv_a;
        if (!(x->cos > 0)) {
            v = -(x->curv_b + x->curv_a);
            bits |= 0x20;
        }
        if ((v < 0) != (S != 0))
            bits |= 0x10;
        e = ofs_tab_tangent[(x->flags & 0xF) + bits];
        tangent = true;
    } else {
        uint32_t i = (x->flags & 0x1F) + (((x->sin < 0) != (S != 0)) ? 0x10 : 0);
        i &= 0x1F;
        e = (x->options & OFS_TURNING) ? ofs_tab_turn[i] : ofs_tab_mill[i];
    }
    if (tangent) {
        switch (e & 0x30) {
        case 0x00: x->angle = 0; break;
        case 0x10:
        case 0x20: x->angle = PI; break;
        default: x->angle = 2 * PI; break;
        }
    } else {
        x->angle = -1.0 - (double)((e & 0x30) >> 4);
    }
    return e & 0xF;
}

/* The turn at a crossing. classify() leaves a crossing's turn unmeasured
** (its quadrant q as -1 - q) where it needs the arc cosine: only a tie
** between two crossings reads it, and the one a search keeps. */
double isect_angle(const ofs_isect *x)
{
    if (!(x->angle < 0))
        return x->angle;
    double theta = std::acos(std::clamp(x->cos, -1.0, 1.0));
    if (x->angle == -1)
        return theta;
    if (x->angle == -2)
        return theta + PI;
    if (x->angle == -3)
        return PI - theta;
    return 2 * PI - theta;
}

/* An element as a rectangle that holds it: the chord from its start (unit
** direction u, length len) widened by h to either side, h a bound on an
** arc's sagitta; an arc of at most a half turn lies over its chord. ok is
** false where no such rectangle is taken (a longer arc, a null chord). */
struct elem_rect {
    double ox, oy, ux, uy, len, h;
    bool ok;
};

[[gnu::always_inline]] inline void elem_rect_of(const bucket_node *n, elem_rect *r)
{
    const vec3 &p = n->p, &q = n->next->p;
    double dx = q.x - p.x, dy = q.y - p.y, l = std::sqrt(dx * dx + dy * dy);
    r->ok = l > 0 && !(is_arc(n) && !(n->arc.sweep <= PI));
    if (!r->ok)
        return;
    r->ox = p.x, r->oy = p.y, r->ux = dx / l, r->uy = dy / l, r->len = l;
    /* r (1 - cos(sweep / 2)) is at most r sweep^2 / 8 */
    r->h = is_arc(n) ? n->arc.r * n->arc.sweep * n->arc.sweep / 8 : 0;
}

/* Whether the rectangles of two elements lie further apart than a gap on
** one of their four axes. Ends within c2d_eps of the other element and
** carrier roots taken on both (up to about 2 c2d_eps off either) all lie
** within 4 c2d_eps of both elements; an arc's ends lie within c2d_eps of
** its circle. The gap, 16 c2d_eps and room for rounding, leaves elements
** that far apart nothing for intersect() to find. */
[[gnu::always_inline]] inline bool rects_apart(const elem_rect &a, const elem_rect &b)
{
    /* b's start lies within a's length and twice b's of a's start where
    ** the near boxes meet, and farther off the test fails anyway */
    double scale = std::fabs(a.ox) + std::fabs(a.oy) + 2 * (a.len + b.len);
    double gap = 16 * c2d_eps + 1e-12 * scale;
    double ha = a.h * (1 + 1e-9), hb = b.h * (1 + 1e-9);
    double dx = (b.ox + 0.5 * b.len * b.ux) - (a.ox + 0.5 * a.len * a.ux);
    double dy = (b.oy + 0.5 * b.len * b.uy) - (a.oy + 0.5 * a.len * a.uy);
    double c = std::fabs(a.ux * b.ux + a.uy * b.uy), sn = std::fabs(a.ux * b.uy - a.uy * b.ux);
    double la = 0.5 * a.len, lb = 0.5 * b.len;
    return std::fabs(dx * a.ux + dy * a.uy) > la + lb * c + hb * sn + gap ||
           std::fabs(dy * a.ux - dx * a.uy) > ha + lb * sn + hb * c + gap ||
           std::fabs(dx * b.ux + dy * b.uy) > lb + la * c + ha * sn + gap ||
           std::fabs(dy * b.ux - dx * b.uy) > hb + la * sn + ha * c + gap;
}

/* Whether b lies plainly apart from a, whose rectangle is ra: never for
** a itself or its neighbours, which share an end with it. */
[[gnu::always_inline]] inline bool elems_apart(const elem_rect &ra, const bucket_node *a, const bucket_node *b)
{
    if (!ra.ok || b == a || b == a->prev || b == a->next)
        return false;
    elem_rect rb;
    elem_rect_of(b, &rb);
    return rb.ok && rects_apart(ra, rb);
}

/* Two pieces of elements whose carrier roots are known: the roots (r's ta
** along b's element where swap), and either piece's span along its element
** and its element's length. */
struct piece_pair {
    const carrier_roots *r;
    bool swap;
    double a0, a1, la, b0, b1, lb;
};

/* The roots of the pieces' carriers, their elements' roots that lie on
** both: with no slack where both are segments, and within c2d_eps along
** either where an arc takes part, as carrier_roots_of() takes them. A
** piece's carrier is its element's: whether they touch is theirs. */
void piece_roots(carrier_roots *x, const piece_pair &p, bool lines)
{
    x->flags = p.r->flags;
    x->n = 0;
    const double da = p.a1 - p.a0, db = p.b1 - p.b0;
    const double sa = lines ? 0 : c2d_eps / (da * p.la), sb = lines ? 0 : c2d_eps / (db * p.lb);
    for (int i = 0; i < p.r->n; i++) {
        double ta = p.swap ? p.r->tb[i] : p.r->ta[i], tb = p.swap ? p.r->ta[i] : p.r->tb[i];
        double fa = (ta - p.a0) / da, fb = (tb - p.b0) / db;
        if (fa >= -sa && fa <= 1 + sa && fb >= -sb && fb <= 1 + sb)
            root_add(x, fa, fb);
    }
}

/* The boxes of a's element (near and plain), its rectangle and b's near
** box, where the caller has them: a crossing search asks about one element
** against many. pp, where given, holds the two's roots; sw_a keeps a's
** sweep over the search. */
struct isect_boxes {
    double a_near[4], a_box[4], b_near[4];
    elem_rect a_rect;
    bool rects_asked;   /* the caller has found the two rectangles not apart */
    bool at_a0_only;    /* only a crossing at a's start has any effect */
    const piece_pair *pp;
    arc_sweep *sw_a;
};

/* Whether two segments run too near parallel for carrier_roots_of() to
** cross them: two pieces of crossing segments may, short pieces on a small
** part, and they are judged as pieces, as before. */
bool lines_parallel(const bucket_node *a, const bucket_node *b)
{
    double ax = a->next->p.x - a->p.x, ay = a->next->p.y - a->p.y;
    double bx = b->next->p.x - b->p.x, by = b->next->p.y - b->p.y;
    double cr = ax * by - ay * bx;
    return !(std::fabs(cr) >= 1e-16 && std::fabs(cr / (std::hypot(ax, ay) * std::hypot(bx, by))) >= 1e-12);
}

void pair_roots(carrier_roots *x, bucket_node *a, bucket_node *b, const isect_boxes *bx, arc_sweep *sw_b)
{
    const bool lines = !is_arc(a) && !is_arc(b);
    /* a piece with no span has no fractions along it: found afresh */
    if (bx->pp && bx->pp->a1 > bx->pp->a0 && bx->pp->b1 > bx->pp->b0 && !(lines && lines_parallel(a, b)))
        piece_roots(x, *bx->pp, lines);
    else
        carrier_roots_of(x, a, b, bx->a_near, bx->b_near, bx->sw_a, sw_b);
}

uint32_t intersect(ofs_isect *x, bucket_cursor *ca, bucket_cursor *cb, const isect_boxes *bx,
                   const ofs_isect *kept = nullptr);

}  // namespace

uint32_t ofs_intersect(ofs_isect *x, bucket_cursor *ca, bucket_cursor *cb)
{
    isect_boxes bx;
    arc_sweep sw_a;
    bx.sw_a = &sw_a;
    elem_box_near(ca->node, bx.a_near);
    elem_box(ca->node, bx.a_box);
    elem_rect_of(ca->node, &bx.a_rect);
    bx.rects_asked = false;
    bx.at_a0_only = false;
    bx.pp = nullptr;
    elem_box_near(cb->node, bx.b_near);
    uint32_t r = intersect(x, ca, cb, &bx);
    x->angle = isect_angle(x);
    return r;
}

namespace {

/* kept, where given, is the crossing a search keeps so far: a crossing
** further along a than better() lets replace it is turned away as soon as
** its place along a is known, without its angle or class. The caller gives
** it only where examining the pair has no effect besides the choice. */
uint32_t intersect(ofs_isect *x, bucket_cursor *ca, bucket_cursor *cb, const isect_boxes *bx,
                   const ofs_isect *kept)
{
    bucket_node *a = ca->node, *b = cb->node;
    bool pending = (x->flags & OFX_PENDING) != 0;
    carrier_roots roots;
    bool have_roots = false;
    arc_sweep sw_b;   /* b's, for the pair */
    one_cross once;   /* where the two cross once, when have_once */
    bool have_once = false;
    if (a == b) {
        if (!closed_circle(a))
            return 0;
    }
    if (!pending) {
        const double *ba = bx->a_near, *bb = bx->b_near;
        if (ba[0] > bb[1] || bb[0] > ba[1] || ba[2] > bb[3] || bb[2] > ba[3])
            return 0;
    }
    const double *ba = bx->a_box;
    double bb[4];
    elem_box(b, bb);
    const double m = (double)(float)c2d_eps;
    if (ba[0] - bb[1] >= m || bb[0] - ba[1] >= m || ba[2] - bb[3] >= m || bb[2] - ba[3] >= m)
        return 0;
    /* elements plainly apart across one of their own axes, as most of a
    ** search's candidates are: the tests below would find nothing */
    if (!pending && !bx->rects_asked && elems_apart(bx->a_rect, a, b))
        return 0;
    if (!pending) {
        x->flags = 0;
        x->first_a = x->first_b = 2.0;
        x->last_a = x->last_b = -2.0;
        double f = 0;
        /* an end outside the other's near box lies more than 2 c2d_eps
        ** from it: not on it, and not worth measuring */
        auto on = [&f](const bucket_node *e, const double *nb, arc_sweep *sw, const vec3 *p) {
            return p->x >= nb[0] && p->x <= nb[1] && p->y >= nb[2] && p->y <= nb[3] &&
                   elem_near(e, p, c2d_eps, &f, sw);
        };
        bool on_a0 = on(b, bx->b_near, &sw_b, &a->p);
        double f_a0 = f;
        bool on_a1 = on(b, bx->b_near, &sw_b, &a->next->p);
        double f_a1 = f;
        bool on_b0 = on(a, bx->a_near, bx->sw_a, &b->p);
        double f_b0 = f;
        bool on_b1 = on(a, bx->a_near, bx->sw_a, &b->next->p);
        double f_b1 = f;
        /* An end near the other element only because the two, or the
        ** element on from that end and the other, cross just beyond it is
        ** no meeting of its own: the crossing is. Taken as one, the walk
        ** goes on along b on the wrong side of the crossing, meets it again
        ** and stops, dropping the piece cut so far. */
        /* (the end two neighbours share is where they cross, whatever
        ** the rule says: only another end near asks for the crossing) */
        if (a != b && ((on_a0 && b != a->prev) || (on_a1 && b != a->next) || (on_b0 && a != b->prev) ||
                       (on_b1 && a != b->next))) {
            one_cross &c = once;
            pair_roots(&roots, a, b, bx, &sw_b);
            have_roots = true;
            if ((have_once = cross_once_of(a, b, roots, &c))) {
                on_a0 = on_a0 && !in_band(c.tg * c.lg, c);
                on_a1 = on_a1 && !in_band((1 - c.tg) * c.lg, c);
                on_b0 = on_b0 && !in_band(c.to * c.lo, c);
                on_b1 = on_b1 && !in_band((1 - c.to) * c.lo, c);
                /* Where the two cross at an end (within c2d_eps of it, the
                ** root taken on the element with its slack) and the element on
                ** from that end crosses the other just beyond, that crossing
                ** is the meeting: the root at the end lies past its element.
                ** Taken there, the walk goes on along the other element
                ** inside the one on, meets their crossing a few c2d_eps later
                ** as a restart and drops the piece cut so far. */
                const bool at_a0 = on_a0 && c.tg * c.lg <= c2d_eps &&
                                   end_before_cross(a->prev, b, false, a, bx->sw_a, b, &sw_b);
                const bool at_a1 = on_a1 && (1 - c.tg) * c.lg <= c2d_eps &&
                                   end_before_cross(a->next, b, true, a, bx->sw_a, b, &sw_b);
                const bool at_b0 = on_b0 && c.to * c.lo <= c2d_eps &&
                                   end_before_cross(b->prev, a, false, a, bx->sw_a, b, &sw_b);
                const bool at_b1 = on_b1 && (1 - c.to) * c.lo <= c2d_eps &&
                                   end_before_cross(b->next, a, true, a, bx->sw_a, b, &sw_b);
                if (at_a0 || at_a1 || at_b0 || at_b1) {
                    on_a0 = on_a0 && !at_a0, on_a1 = on_a1 && !at_a1;
                    on_b0 = on_b0 && !at_b0, on_b1 = on_b1 && !at_b1;
                    if (!(on_a0 || on_a1 || on_b0 || on_b1))
                        return 0;
                }
            } else {
                /* nor is an end near the other element only because its
                ** own element crosses the other's neighbour at the end it
                ** lies by, just on from it: the walk meets that crossing */
                on_a0 = on_a0 && !end_before_cross(a->prev, b, false, a, bx->sw_a, b, &sw_b) &&
                        !end_before_cross(a, f_a0 < 0.5 ? b->prev : b->next, true, a, bx->sw_a, b, &sw_b);
                on_a1 = on_a1 && !end_before_cross(a->next, b, true, a, bx->sw_a, b, &sw_b) &&
                        !end_before_cross(a, f_a1 < 0.5 ? b->prev : b->next, false, a, bx->sw_a, b, &sw_b);
                on_b0 = on_b0 && !end_before_cross(b->prev, a, false, a, bx->sw_a, b, &sw_b) &&
                        !end_before_cross(b, f_b0 < 0.5 ? a->prev : a->next, true, a, bx->sw_a, b, &sw_b);
                on_b1 = on_b1 && !end_before_cross(b->next, a, true, a, bx->sw_a, b, &sw_b) &&
                        !end_before_cross(b, f_b1 < 0.5 ? a->prev : a->next, false, a, bx->sw_a, b, &sw_b);
            }
        }
        if (on_a0)
            x->flags |= OFX_A0_ON_B, add_pair(x, 0, f_a0);
        if (on_a1)
            x->flags |= OFX_A1_ON_B, add_pair(x, 1, f_a1);
        if (on_b0)
            x->flags |= OFX_B0_ON_A, add_pair(x, f_b0, 0);
        if (on_b1)
            x->flags |= OFX_B1_ON_A, add_pair(x, f_b1, 1);
        x->flags |= (x->flags & 0xF) << 16;
        if (a == b) {
            x->first_a = 0, x->first_b = 1;
            x->last_a = 1, x->last_b = 0;
        }
    } else {
        x->flags = (x->flags & ~(0xFu | OFX_AT_A0 | OFX_AT_A1 | OFX_AT_B0 | OFX_AT_B1)) |
                   ((x->flags >> 16) & 0xF);
    }
    x->len_a = ca->len;
    x->len_b = cb->len;
    if (!pending && a != b) {
        if (!have_roots)
            pair_roots(&roots, a, b, bx, &sw_b);
        roots_put(x, roots);
        /* neither pass reports a crossing at a's start */
        if (bx->at_a0_only && !(x->first_a * x->len_a < c2d_eps) && !(x->last_a * x->len_a < c2d_eps)) {
            x->flags &= ~(OFX_PENDING | OFX_APART);
            return 0;
        }
    }
    /* better()'s first test on the place the crossing would report; the
    ** pending pass reports one no nearer a's start */
    if (kept && !pending && kept->result != 0 && x->first_a <= 1 &&
        x->first_a * x->len_a - kept->from_a_start > c2d_eps) {
        x->flags &= ~(OFX_PENDING | OFX_APART);
        return 0;
    }
    /* the crossing to report */
    if (!pending) {
        x->t_a = x->first_a, x->t_b = x->first_b;
        if (x->first_a <= 1 && x->last_a >= 0 &&
            (std::fabs(x->last_a - x->first_a) * x->len_a > c2d_eps ||
             std::fabs(x->last_b - x->first_b) * x->len_b > c2d_eps)) {
            x->flags |= OFX_PENDING;
            if (apart(x, a, b))
                x->flags |= OFX_APART;
        }
    } else {
        x->flags &= ~OFX_PENDING;
        x->t_a = x->last_a, x->t_b = x->last_b;
    }
    if (x->t_a < 0 || x->t_a > 1 || x->t_b < 0 || x->t_b > 1) {
        x->flags &= ~(OFX_PENDING | OFX_APART);
        return 0;
    }
    x->from_a_start = x->t_a * x->len_a, x->to_a_end = x->len_a - x->from_a_start;
    x->from_b_start = x->t_b * x->len_b, x->to_b_end = x->len_b - x->from_b_start;
    const double lens[4] = {x->from_a_start, x->to_a_end, x->from_b_start, x->to_b_end};
    for (int i = 0; i < 4; i++) {
        if (lens[i] < c2d_eps) {
            x->flags |= 0x100u << i;
            /* A touch lies up to c2d_eps off either element, so an end met
            ** there may test just beyond the tolerance; at the crossing it
            ** lies on the other element all the same. */
            if (x->flags & OFX_TOUCH)
                x->flags |= 1u << i;
        } else if (x->flags & OFX_APART)
            x->flags &= ~(1u << i);
    }
    /* (the places cross_once_of() found, where the crossing is its one) */
    vec3 ta, tb;
    if (have_once && x->t_a == once.tg)
        x->point_a = once.pg, ta = once.ug;
    else
        elem_at(a, x->t_a, &x->point_a, &ta);
    if (have_once && x->t_b == once.to)
        x->point_b = once.po, tb = once.uo;
    else
        elem_at(b, x->t_b, &x->point_b, &tb);
    x->cos = ta.x * tb.x + ta.y * tb.y;
    x->sin = ta.x * tb.y - ta.y * tb.x;
    x->node_b = b;
    x->curv_b = cb->curv;
    uint32_t r = classify(x);
    /* A join of the generator only connects two offset elements: at its
    ** ends the crossing is the neighbour's, which reports it with its own
    ** geometry. Judged as the join's, it would stop a cut on a sliver of
    ** the tolerance's width where the join runs back along an element. */
    if ((b->flags & O2D_JOIN) && (x->flags & (OFX_AT_B0 | OFX_AT_B1))) {
        x->result = 0;
        return 0;
    }
    if (r == OFS_PASS) {
        if ((x->flags & OFX_A0_ON_B) && b != a->prev)
            r = OFS_RESTART;
        else if ((x->flags & OFX_A1_ON_B) && b != a->next)
            r = OFS_BRANCH;
    }
    if (r && (b->flags & BKN_MARK40)) {
        r = OFS_STOP;
        if (b->loop && b->next == b->loop->last)
            b->flags |= BKN_MARKER;
    }
    x->result = r;
    return r;
}

void better(ofs_isect *kept, ofs_isect *c)
{
    if (kept->result != 0) {
        double d = c->from_a_start - kept->from_a_start;
        if (d > c2d_eps)
            return;
        if (d >= -c2d_eps) {
            /* A turn is a turn at any size and a curvature goes as one over
            ** it: their ties are as they were at eps 2e-5, the angle's
            ** fixed and the curvature's with eps. Taken as eps itself the
            ** angle tied turns a fifth of a radian apart at size 1000
            ** and the crossings at a near-cusp were settled by their
            ** classes alone. */
            constexpr double TIE = 2e-5;
            const double tie_curv = TIE * (TIE / c2d_eps);
            c->angle = isect_angle(c);
            kept->angle = isect_angle(kept);
            d = c->angle - kept->angle;
            if (d > TIE)
                return;
            if (d >= -TIE) {
                double sg = o2d_side ? -1 : 1;
                d = sg * (c->curv_b - kept->curv_b);
                if (d < -tie_curv)
                    return;
                if (d <= tie_curv && c->result <= kept->result)
                    return;
            }
        }
    }
    uint32_t opt = kept->options;
    *kept = *c;
    kept->options = opt;
}

/* The crossings of the raw elements, found once per grid: each pair of
** elements whose rectangles meet is intersected once, so a search asks
** only the pieces of the elements that meet its own near its span, nearest
** first, instead of every element in its cells. The search itself is
** unchanged: a piece listed here is examined as a grid candidate is. */
/* How far along either element, in c2d_eps, the pieces of two that cross
** steeply may meet: the nearness of the crossing to either element and the
** drift of a piece's ends from its element's. */
constexpr double MEET_REACH = 32;

struct ofs_meet {
    double   te, to;   /* along the element listed under, and along o; to < 0: every piece of o */
    double   reach;    /* the length along either within which their pieces may meet there */
    uint32_t o;
    uint32_t pair;     /* the two's carrier roots in ofs_table::roots, or NO_ROOTS */
};

constexpr uint32_t NO_ROOTS = UINT32_MAX;

/* A search's candidate: a piece, its span along its element and the roots
** its element shares with the search's (NO_ROOTS: its own are found). */
struct ofs_cand {
    bucket_node *n;
    uint32_t     pair, o;   /* and n's element */
    double       t0, t1;
};

struct ofs_piece {
    double       t0;   /* where the piece starts along its element */
    bucket_node *n;
};

/* a meet as found, under the element it is listed under */
struct table_rec {
    uint32_t e;
    ofs_meet m;
};

/* an element's near box, rectangle, sweep (an arc's) and tangents at its
** ends, asked about once per pair while the table is built */
struct elem_boxes {
    double      near[4];
    elem_rect   rect;
    arc_sweep   sw;
    vec3        tan[2];
};

struct ofs_table {
    const bucket_ctx          *grid = nullptr;
    const bucket_loop         *loops = nullptr;
    uint32_t                   serial = 0;   /* the grid's, when the table was last kept up */
    bool                       ok = false;
    bool                       failed = false;   /* the grid, as it was, holds what it cannot describe */
    uint32_t                   base = 0;     /* the least serial of an element */
    std::vector<uint32_t>      elem;         /* by serial - base: the element a node is a piece of, + 1 */
    std::vector<bucket_node *> first;
    std::vector<double>        len;
    std::vector<uint8_t>       round;        /* an arc of more than a quarter turn: all its pieces are asked */
    std::vector<uint32_t>      at;           /* element i's meets: meet[at[i] .. at[i + 1]) */
    std::vector<ofs_meet>      meet;
    /* the carrier roots of a pair of elements that do not run along one
    ** another (not parallel; touching only where they part at an end;
    ** neither a round arc), the lower-numbered element's fractions in ta:
    ** each crossing is found once per grid */
    std::vector<carrier_roots> roots;
    std::vector<std::vector<ofs_piece>> pieces;   /* empty while the element is whole */
    /* by element: its pieces' starts may be out of order (a split's
    ** fraction rounded past its piece's end), so they are read one by one */
    std::vector<uint8_t>       unordered;
    /* by element: the largest reach of its meets, by which a search
    ** passes over those too far along it from their place alone; -1 where
    ** it reads them all (a meet asks for every piece, or a place is no
    ** number) */
    std::vector<double>        reach_max;
    std::vector<ofs_cand>      cands;
    /* the build's scratch, kept with the rest */
    std::vector<table_rec>         recs;
    std::unique_ptr<elem_boxes[]>  boxes;
    size_t                         nboxes = 0;
};
ofs_table ofs_meets;

void table_drop() { ofs_meets = ofs_table{}; }

/* Every array of the table, each handed to f. */
template <class F> void table_arrays(ofs_table &T, F f)
{
    f(T.elem), f(T.first), f(T.len), f(T.round), f(T.at), f(T.meet), f(T.roots);
    f(T.pieces), f(T.unordered), f(T.reach_max), f(T.cands), f(T.recs);
}

/* Emptied for the next table, its arrays kept: a big profile's table runs
** to tens of megabytes, and getting them fresh from the system for every
** pass cost as much as building the table. */
void table_clear()
{
    ofs_table &T = ofs_meets;
    T.grid = nullptr;
    T.loops = nullptr;
    T.serial = 0;
    T.ok = T.failed = false;
    T.base = 0;
    table_arrays(T, [](auto &v) { v.clear(); });
}

/* Kept between offsets up to a bound, so that repeated offsets of one
** profile reuse them; a bigger table goes back to the system. */
constexpr size_t TABLE_KEEP_BYTES = size_t(64) << 20;

size_t table_bytes()
{
    size_t n = ofs_meets.nboxes * sizeof(elem_boxes);
    table_arrays(ofs_meets, [&n](auto &v) { n += v.capacity() * sizeof(v[0]); });
    return n;
}

void table_done()
{
    if (table_bytes() > TABLE_KEEP_BYTES)
        table_drop();
    else
        table_clear();
}

/* Whether n nodes whose serials run from lo to hi are indexed by serial
** without waste: the slots at most a few times the nodes. */
bool serials_dense(uint32_t lo, uint32_t hi, size_t n) { return hi - lo <= 4 * n + 1024; }

/* Where piece k of an element ends along it: where the next begins. */
double piece_end(const std::vector<ofs_piece> &P, size_t k) { return k + 1 < P.size() ? P[k + 1].t0 : 1; }

/* While the searches take the table's candidates nothing asks the grid: a
** split then leaves the cells alone, and the elements split and their
** pieces are entered once, before the grid is next asked. Those of
** earlier clean-ups wait, each clean-up's entered apart and in turn, for
** the grid to be asked or for ofs_clean_end, which enters them only for a
** grid that is kept; one split again meanwhile is entered as it ran when
** that clean-up returned (its next node and arc then kept), so the cells
** come out as if entered on each return. */
struct held_nodes {
    bucket_ctx                *grid = nullptr;
    std::vector<bucket_node *> n;   /* in the order held, a split element once per split */
    std::vector<bucket_node *> seen;   /* by serial, while entering */
    std::vector<size_t>        ends;   /* where each earlier clean-up's nodes end in n */
    uint32_t                   mark_lo = 0;
    /* by serial - mark_lo: the last earlier clean-up a node is held by, + 1
    ** (HELD_RUN bits), whether it has been split since (HELD_SPLIT) and
    ** whether it has any run in was (HELD_WAS) */
    std::vector<uint32_t>      mark;
    bool                       mark_all = false;   /* one lay outside mark: a split of any is entered first */
    struct old_run {
        const bucket_node *n;
        size_t             end;   /* its clean-up's in ends */
        bucket_node       *next;
        arc_rec            arc;
    };
    std::vector<old_run>       was;
};
held_nodes ofs_held;
constexpr uint32_t HELD_RUN = 0x3FFFFFFF, HELD_SPLIT = 0x40000000, HELD_WAS = 0x80000000;

void held_enter();

void held_add(bucket_ctx *g, bucket_node *c, bucket_node *n)
{
    if (ofs_held.grid != g)
        held_enter();
    ofs_held.grid = g;
    ofs_held.n.push_back(c);
    ofs_held.n.push_back(n);
}

/* n's mark: 0 where it is no earlier clean-up's. */
uint32_t held_mark(const bucket_node *n)
{
    const held_nodes &H = ofs_held;
    return n->serial >= H.mark_lo && n->serial - H.mark_lo < H.mark.size() ? H.mark[n->serial - H.mark_lo] : 0;
}

bool held_was_less(const held_nodes::old_run &a, const held_nodes::old_run &b)
{
    return a.n->serial != b.n->serial ? a.n->serial < b.n->serial : a.end < b.end;
}

/* Where n ran when clean-up k returned, if it has been split since (was
** sorted by held_was_less). */
const held_nodes::old_run *held_was(const bucket_node *n, size_t k)
{
    const std::vector<held_nodes::old_run> &W = ofs_held.was;
    held_nodes::old_run key = {n, k, nullptr, {}};
    auto it = std::lower_bound(W.begin(), W.end(), key, held_was_less);
    return it != W.end() && it->n == n && it->end == k ? &*it : nullptr;
}

/* Each node held from `from` to `to` (clean-up k's, or those held since
** where k is the count of earlier ones) entered where it ran when that
** returned, once, in the order held: a node is known held already by its
** slot under its serial (a node of another serial sharing it, or serials
** too far apart, only costs an entry more). */
void held_enter_run(size_t from, size_t to, size_t k)
{
    held_nodes &H = ofs_held;
    if (from >= to)
        return;
    uint32_t lo = UINT32_MAX, hi = 0;
    for (size_t i = from; i < to; i++)
        lo = std::min(lo, H.n[i]->serial), hi = std::max(hi, H.n[i]->serial);
    const bool slots = serials_dense(lo, hi, to - from);
    H.seen.assign(slots ? (size_t)(hi - lo) + 1 : 0, nullptr);
    for (size_t i = from; i < to; i++) {
        bucket_node *n = H.n[i];
        if (slots) {
            bucket_node *&s = H.seen[n->serial - lo];
            if (s == n)
                continue;
            if (!s)
                s = n;
        }
        const held_nodes::old_run *w = H.was.empty() || !(held_mark(n) & HELD_WAS) ? nullptr : held_was(n, k);
        if (!w) {
            bucket_node_reinsert(H.grid, n);
            continue;
        }
        held_nodes::old_run now = {n, k, n->next, n->arc};
        n->next = w->next;
        n->arc = w->arc;
        bucket_node_reinsert(H.grid, n);
        n->next = now.next;
        n->arc = now.arc;
    }
}

void held_unmark()
{
    ofs_held.ends.clear();
    ofs_held.mark.clear();
    ofs_held.mark_all = false;
    ofs_held.was.clear();
}

/* The earlier clean-ups' nodes entered, those held since kept held. */
void held_enter_earlier()
{
    held_nodes &H = ofs_held;
    if (H.ends.empty())
        return;
    std::sort(H.was.begin(), H.was.end(), held_was_less);
    size_t from = 0;
    for (size_t k = 0; k < H.ends.size(); k++)
        held_enter_run(from, H.ends[k], k), from = H.ends[k];
    H.n.erase(H.n.begin(), H.n.begin() + (long)from);
    held_unmark();
}

/* Every held node entered. */
void held_enter()
{
    held_nodes &H = ofs_held;
    held_enter_earlier();
    held_enter_run(0, H.n.size(), 0);
    H.n.clear();
    H.grid = nullptr;
}

/* At the end of a clean-up: the nodes it held become an earlier one's. */
void held_close()
{
    held_nodes &H = ofs_held;
    const size_t from = H.ends.empty() ? 0 : H.ends.back();
    if (from == H.n.size())
        return;
    if (H.ends.empty())
        H.mark_lo = H.n[from]->serial;
    const uint32_t k = (uint32_t)H.ends.size() + 1;
    for (size_t i = from; i < H.n.size() && !H.mark_all; i++) {
        const uint32_t s = H.n[i]->serial;
        if (s < H.mark_lo || !serials_dense(H.mark_lo, s, H.n.size()) || k > HELD_RUN) {
            H.mark_all = true;
            H.mark.clear();
            break;
        }
        if (s - H.mark_lo >= H.mark.size())
            H.mark.resize((size_t)(s - H.mark_lo) + 1, 0);
        uint32_t &m = H.mark[s - H.mark_lo];
        m = (m & HELD_WAS) | k;
    }
    H.ends.push_back(H.n.size());
}

/* Before a held split of c in g: where c ran when the last clean-up
** holding it returned is kept, at its first split since; where that cannot
** be told, the earlier clean-ups' nodes are entered. (Those of another
** grid are entered once the split is held.) */
void held_before_split(const bucket_ctx *g, bucket_node *c)
{
    held_nodes &H = ofs_held;
    if (H.ends.empty() || H.grid != g)
        return;
    if (H.mark_all) {
        held_enter_earlier();
        return;
    }
    const uint32_t m = held_mark(c);
    if (!(m & HELD_RUN) || (m & HELD_SPLIT))
        return;
    H.mark[c->serial - H.mark_lo] = m | HELD_SPLIT | HELD_WAS;
    H.was.push_back({c, (size_t)(m & HELD_RUN) - 1, c->next, c->arc});
}

void held_forget()
{
    ofs_held.n.clear();
    ofs_held.n.shrink_to_fit();
    ofs_held.seen.clear();
    ofs_held.seen.shrink_to_fit();
    ofs_held.grid = nullptr;
    held_unmark();
    ofs_held.mark.shrink_to_fit();
}

int table_elem(uint32_t serial)
{
    if (serial < ofs_meets.base || serial - ofs_meets.base >= ofs_meets.elem.size())
        return -1;
    return (int)ofs_meets.elem[serial - ofs_meets.base] - 1;
}

/* end_near() past its box test. */
bool end_near_elem(const bucket_node *e, arc_sweep *sw, const vec3 *p, double *f)
{
    *f = 0;
    if (!elem_near(e, p, 4 * c2d_eps, f, sw))
        return false;
    *f = std::clamp(*f, 0.0, 1.0);
    return true;
}

/* Whether p lies within 4 c2d_eps of element e, whose near box is b and
** whose sweep (an arc's) is sw: an end the search may find on e, with room
** for the drift of pieces. Most ends of a pair lie outside the other's
** box, and are turned away without a call. */
[[gnu::always_inline]] inline bool end_near(const bucket_node *e, const double *b, arc_sweep *sw, const vec3 *p,
                                            double *f)
{
    const double h = 2 * c2d_eps;
    if (p->x < b[0] - h || p->x > b[1] + h || p->y < b[2] - h || p->y > b[3] + h)
        return false;
    return end_near_elem(e, sw, p, f);
}

/* Two arcs on one circle, as far as the search can tell. */
bool same_circle(const bucket_node *a, const bucket_node *b)
{
    return is_arc(a) && is_arc(b) && std::fabs(a->arc.r - b->arc.r) <= 4 * c2d_eps &&
           std::hypot(a->arc.c.x - b->arc.c.x, a->arc.c.y - b->arc.c.y) <= 4 * c2d_eps;
}

/* The length along a and b (of lengths len_a and len_b) within which their
** pieces may meet where the two do (at ta along a, tb along b); 0 where
** every piece must be asked.
** Two that cross part at their angle's sine: the reach of a steep
** crossing (MEET_REACH) widens as the crossing flattens
** (below a sine of 1e-3 every piece is asked). Two that meet end to end
** part where they leave the shared end apart, running on or turning off
** (*parting set). ends_a and ends_b are elem_at's tangents at either end,
** where most meets lie. */
double meet_reach(bucket_node *a, bucket_node *b, double ta, double tb, double len_a, double len_b,
                  const vec3 ends_a[2], const vec3 ends_b[2], bool *parting)
{
    *parting = false;
    vec3 p, u, v;
    /* a segment's tangent is the same all along it */
    if (ta == 0 || ta == 1 || !is_arc(a))
        u = ends_a[ta == 1];
    else
        elem_at(a, ta, &p, &u);
    if (tb == 0 || tb == 1 || !is_arc(b))
        v = ends_b[tb == 1];
    else
        elem_at(b, tb, &p, &v);
    const double reach = MEET_REACH * c2d_eps, sn = std::fabs(u.x * v.y - u.y * v.x);
    const double fa = std::min(1.0, 8 * c2d_eps / len_a), fb = std::min(1.0, 8 * c2d_eps / len_b);
    if ((ta <= fa || ta >= 1 - fa) && (tb <= fb || tb >= 1 - fb)) {
        /* the directions a and b leave the shared end in */
        double sa = ta < 0.5 ? 1 : -1, sb = tb < 0.5 ? 1 : -1;
        if (sa * sb * (u.x * v.x + u.y * v.y) < 0.99) {
            *parting = true;
            return reach;
        }
    }
    return sn >= 1e-3 ? reach / std::min(1.0, 10 * sn) : 0;
}

/* The table of the grid's elements; false where the grid holds what it
** does not describe (a node outside the loops' lists, serials far apart),
** and the searches then ask the grid. */
bool table_build(bucket_ctx *grid)
{
    held_enter();
    table_clear();
    ofs_table &T = ofs_meets;
    T.grid = grid;
    T.loops = grid->first;
    T.serial = grid->serial;
    uint32_t lo = UINT32_MAX, hi = 0;
    for (bucket_loop *L = grid->first; L; L = L->next)
        for (bucket_node *n = L->first; n && n->next; n = n->next)
            if (!(n->flags & BKN_NOT_ENTERED)) {
                T.first.push_back(n);
                lo = std::min(lo, n->serial), hi = std::max(hi, n->serial);
            }
    if (T.first.empty() || !serials_dense(lo, hi, T.first.size()))
        return false;
    T.base = lo;
    T.elem.assign((size_t)(hi - lo) + 1, 0);
    for (size_t i = 0; i < T.first.size(); i++) {
        uint32_t &k = T.elem[T.first[i]->serial - lo];
        if (k)
            return false;
        k = (uint32_t)i + 1;
        T.len.push_back(elem_len(T.first[i]));
        T.round.push_back(is_arc(T.first[i]) && T.first[i]->arc.sweep > PI / 2);
    }
    std::vector<table_rec> &recs = T.recs;
    /* two a meet, and an element meets a handful of others: room for most
    ** tables without growing (each growth copies all before it) */
    recs.reserve(T.first.size() * 12);
    /* filled below, not cleared first: a table of many elements wrote
    ** megabytes of zeros that were all overwritten */
    if (T.nboxes < T.first.size()) {
        T.boxes.reset(new elem_boxes[T.first.size()]);
        T.nboxes = T.first.size();
    }
    elem_boxes *boxes = T.boxes.get();
    for (size_t i = 0; i < T.first.size(); i++) {
        vec3 p;
        elem_box_near(T.first[i], boxes[i].near);
        elem_rect_of(T.first[i], &boxes[i].rect);
        elem_at(T.first[i], 0, &p, &boxes[i].tan[0]);
        /* kept from the last table: a node there may have had this one's
        ** address */
        boxes[i].sw.n = nullptr;
        if (is_arc(T.first[i])) {
            elem_at(T.first[i], 1, &p, &boxes[i].tan[1]);
            sweep_of(&boxes[i].sw, T.first[i]);
        } else {
            boxes[i].tan[1] = boxes[i].tan[0];
        }
    }
    bucket_node *batch[64];
    for (uint32_t i = 0; i < T.first.size(); i++) {
        bucket_node *n = T.first[i];
        const double *na = boxes[i].near;
        const elem_rect &ra = boxes[i].rect;
        arc_sweep *sa = &boxes[i].sw;
        bucket_query_node(grid, n);
        bool known = true;
        while (int got = bucket_iter_take(grid, 0, batch, 64)) {
            for (int k = 0; k < got && known; k++) {
                bucket_node *m = batch[k];
                if (!m->next)
                    continue;
                int j = table_elem(m->serial);
                known = j >= 0 && T.first[(size_t)j] == m;
                /* each pair once */
                if (!known || (uint32_t)j <= i)
                    continue;
                const double *nb = boxes[(size_t)j].near;
                const elem_rect &rb = boxes[(size_t)j].rect;
                arc_sweep *sb = &boxes[(size_t)j].sw;
                if (na[0] > nb[1] || nb[0] > na[1] || na[2] > nb[3] || nb[2] > na[3])
                    continue;
                /* elems_apart() with both rectangles at hand */
                if (ra.ok && m != n && m != n->prev && m != n->next && rb.ok && rects_apart(ra, rb))
                    continue;
                carrier_roots r;
                carrier_roots_of(&r, n, m, na, nb, sa, sb);
                /* where the two meet: their crossings, and their ends
                ** near the other */
                double pt[6][2];
                int np = 0;
                for (int q = 0; q < r.n; q++)
                    pt[np][0] = r.ta[q], pt[np][1] = r.tb[q], np++;
                double f;
                int ends = np;
                if (end_near(m, nb, sb, &n->p, &f))
                    pt[np][0] = 0, pt[np][1] = f, np++;
                if (end_near(m, nb, sb, &n->next->p, &f))
                    pt[np][0] = 1, pt[np][1] = f, np++;
                if (end_near(n, na, sa, &m->p, &f))
                    pt[np][0] = f, pt[np][1] = 0, np++;
                if (end_near(n, na, sa, &m->next->p, &f))
                    pt[np][0] = f, pt[np][1] = 1, np++;
                /* An overlap and a touch away from the ends keep the two
                ** near over a reach: every piece of either is asked. Two
                ** that neither cross nor have an end near the other have
                ** pieces that never meet. */
                bool every = ((r.flags & OFX_PARALLEL) && np > ends) || same_circle(n, m);
                double rq[6];
                for (int q = 0; q < np && !every; q++) {
                    bool parting;
                    rq[q] = meet_reach(n, m, pt[q][0], pt[q][1], T.len[i], T.len[(size_t)j], boxes[i].tan,
                                       boxes[(size_t)j].tan, &parting);
                    every = !(rq[q] > 0) || ((r.flags & OFX_TOUCH) && !parting);
                }
                if (every) {
                    recs.push_back({i, {-1, -1, 0, (uint32_t)j, NO_ROOTS}});
                    recs.push_back({(uint32_t)j, {-1, -1, 0, i, NO_ROOTS}});
                    continue;
                }
                uint32_t pair = NO_ROOTS;
                if ((r.flags & ~OFX_TOUCH) == 0 && !T.round[i] && !T.round[(size_t)j] && T.len[i] > 0 &&
                    T.len[(size_t)j] > 0) {
                    pair = (uint32_t)T.roots.size();
                    T.roots.push_back(r);
                }
                for (int q = 0; q < np; q++) {
                    recs.push_back({i, {pt[q][0], pt[q][1], rq[q], (uint32_t)j, pair}});
                    recs.push_back({(uint32_t)j, {pt[q][1], pt[q][0], rq[q], i, pair}});
                }
            }
            if (!known)
                break;
        }
        bucket_query_end(grid);
        if (!known)
            return false;
    }
    /* by element (counted into place), then along it */
    T.at.assign(T.first.size() + 1, 0);
    for (const table_rec &r : recs)
        T.at[r.e + 1]++;
    for (size_t i = 0; i < T.first.size(); i++)
        T.at[i + 1] += T.at[i];
    T.meet.resize(recs.size());
    std::vector<uint32_t> put(T.at.begin(), T.at.end() - 1);
    T.reach_max.assign(T.first.size(), 0);
    for (const table_rec &r : recs) {
        T.meet[put[r.e]++] = r.m;
        double &mx = T.reach_max[r.e];
        if (r.m.to < 0 || std::isnan(r.m.te) || !(r.m.reach <= DBL_MAX))
            mx = -1;
        else if (mx >= 0 && r.m.reach > mx)
            mx = r.m.reach;
    }
    auto meet_less = [](const ofs_meet &x, const ofs_meet &y) { return x.te != y.te ? x.te < y.te : x.o < y.o; };
    for (size_t i = 0; i < T.first.size(); i++) {
        ofs_meet *m0 = T.meet.data() + T.at[i], *m1 = T.meet.data() + T.at[i + 1];
        if (m1 - m0 > 16) {
            std::sort(m0, m1, meet_less);
            continue;
        }
        /* an element meets a few others: the insertion std::sort itself
        ** does on so few (the same order of equal ones), without its moves
        ** of whole runs */
        for (ofs_meet *p = m0 + 1; p < m1; p++) {
            ofs_meet v = *p;
            ofs_meet *q = p;
            for (; q > m0 && meet_less(v, q[-1]); q--)
                *q = q[-1];
            *q = v;
        }
    }
    T.pieces.resize(T.first.size());
    T.unordered.assign(T.first.size(), 0);
    T.ok = true;
    return true;
}

/* The pieces of element e that meet [lo, hi] along it, into the
** candidates, each once. */
void table_add_pieces(uint32_t e, double lo, double hi, uint32_t pair)
{
    ofs_table &T = ofs_meets;
    auto put = [&T, pair, e](bucket_node *n, double t0, double t1) {
        for (const ofs_cand &c : T.cands)
            if (c.n == n)
                return;
        T.cands.push_back({n, pair, e, t0, t1});
    };
    const std::vector<ofs_piece> &P = T.pieces[e];
    if (P.empty()) {
        if (lo <= 1 && hi >= 0)
            put(T.first[e], 0, 1);
        return;
    }
    /* in order, the pieces that meet [lo, hi] run on from the first that
    ** ends at lo or beyond, up to the last that starts at hi or before */
    size_t k = 0;
    if (!T.unordered[e]) {
        size_t n = P.size() - 1;
        while (n > 0) {
            size_t h = n / 2;
            if (P[k + h + 1].t0 < lo)
                k += h + 1, n -= h + 1;
            else
                n = h;
        }
    }
    for (; k < P.size(); k++) {
        if (P[k].t0 <= hi && piece_end(P, k) >= lo)
            put(P[k].n, P[k].t0, piece_end(P, k));
        else if (!T.unordered[e] && P[k].t0 > hi)
            break;
    }
}

/* Where piece n of element e lies along it. */
void table_span(uint32_t e, const bucket_node *n, double *t0, double *t1)
{
    const std::vector<ofs_piece> &P = ofs_meets.pieces[e];
    *t0 = 0, *t1 = 1;
    for (size_t k = 0; k < P.size(); k++)
        if (P[k].n == n) {
            *t0 = P[k].t0;
            *t1 = piece_end(P, k);
            return;
        }
}

/* The search under way: piece a of element e, from s to t along it; the
** meets from k on are still to be read. */
struct table_search {
    uint32_t e, k, end;
    double   s, t;
};
table_search ofs_ts;

/* The search from piece a starts with the pieces of its own element that
** reach its span; all of them on an arc of more than a quarter turn, as a
** whole circle's last piece meets its first. */
bool table_cands(const bucket_node *a)
{
    ofs_table &T = ofs_meets;
    int e = table_elem(a->serial);
    if (e < 0)
        return false;
    table_search &S = ofs_ts;
    T.cands.clear();
    S.e = (uint32_t)e;
    table_span(S.e, a, &S.s, &S.t);
    S.k = T.at[S.e], S.end = T.at[S.e + 1];
    if (T.reach_max[S.e] >= 0) {
        /* the meets in order along the element up to the first that may
        ** reach the span are each passed over by table_more() */
        const double from = S.s - T.reach_max[S.e] / T.len[S.e];
        const ofs_meet *m = T.meet.data();
        S.k = (uint32_t)(std::lower_bound(m + S.k, m + S.end, from,
                                          [](const ofs_meet &x, double v) { return x.te < v; }) - m);
    }
    double de = MEET_REACH * c2d_eps / T.len[S.e];
    if (T.round[S.e])
        table_add_pieces(S.e, -1, 2, NO_ROOTS);
    else
        table_add_pieces(S.e, S.s - de, S.t + de, NO_ROOTS);
    return true;
}

/* The pieces of the next meets, nearest along a first, into the
** candidates; false when none is left. Once a crossing is kept, a meet
** further along than it by more than the reach has nothing to offer the
** choice: only the last element of a loop left behind is still asked
** there, whose meeting marks it. */
bool table_more(const ofs_isect *kept)
{
    ofs_table &T = ofs_meets;
    table_search &S = ofs_ts;
    const size_t had = T.cands.size();
    const double len = T.len[S.e];
    /* past this place along the element no meet reaches the span */
    const double to = T.reach_max[S.e] >= 0 ? S.t + T.reach_max[S.e] / len : DBL_MAX;
    while (S.k < S.end && T.cands.size() == had) {
        const ofs_meet &m = T.meet[S.k++];
        if (m.te > to) {
            S.k = S.end;
            break;
        }
        if (m.to < 0) {
            table_add_pieces(m.o, -1, 2, NO_ROOTS);
            continue;
        }
        const double de = m.reach / len, d = m.reach / T.len[m.o];
        if (m.te < S.s - de || m.te > S.t + de)
            continue;
        if (kept->result != 0 && (m.te - S.s) * len - m.reach > kept->from_a_start + 6 * c2d_eps) {
            const std::vector<ofs_piece> &P = T.pieces[m.o];
            bucket_node *l = P.empty() ? T.first[m.o] : P.back().n;
            if ((l->flags & BKN_MARK40) && l->loop && l->next == l->loop->last)
                table_add_pieces(m.o, m.to - d, m.to + d, m.pair);
            continue;
        }
        table_add_pieces(m.o, m.to - d, m.to + d, m.pair);
    }
    return T.cands.size() > had;
}

/* A split of the grid's node c into c and n at fraction t of c: n is a
** piece of c's element from there. */
void table_split(bucket_ctx *g, bucket_node *c, bucket_node *n, double t)
{
    ofs_table &T = ofs_meets;
    if (g != T.grid)
        return;
    if (!T.ok) {
        T.serial = g->serial;
        return;
    }
    int e = table_elem(c->serial);
    if (e < 0 || n->serial < T.base) {
        T.ok = false, T.failed = true;
        return;
    }
    std::vector<ofs_piece> &P = T.pieces[(size_t)e];
    if (P.empty())
        P.push_back({0, T.first[(size_t)e]});
    size_t k = 0;
    while (k < P.size() && P[k].n != c)
        k++;
    if (k == P.size()) {
        T.ok = false, T.failed = true;
        return;
    }
    double t1 = piece_end(P, k), tn = P[k].t0 + t * (t1 - P[k].t0);
    if (!(tn >= P[k].t0 && tn <= t1))
        T.unordered[(size_t)e] = 1;
    P.insert(P.begin() + (long)k + 1, {tn, n});
    size_t at = n->serial - T.base;
    if (at >= T.elem.size())
        T.elem.resize(at + 1, 0);
    T.elem[at] = (uint32_t)e + 1;
    T.serial = g->serial;
}

/* The searches and splits of the walks over one grid: the table pays for
** itself where the walks split elements about as often as they search,
** the raw loops of a wide offset crossing themselves many times; where
** they hardly split, a search reads few candidates from the grid. */
struct table_run {
    const bucket_ctx *grid = nullptr;
    long searches = 0, splits = 0;
};
table_run ofs_run;

void run_count(const bucket_ctx *grid, long searches, long splits)
{
    if (ofs_run.grid != grid)
        ofs_run = {grid, 0, 0};
    ofs_run.searches += searches;
    ofs_run.splits += splits;
}

/* Whether the next search over grid takes the table's candidates, the
** table made or brought up to date first. */
bool table_use(bucket_ctx *grid)
{
    ofs_table &T = ofs_meets;
    if (T.grid == grid && T.loops == grid->first && T.serial == grid->serial && (T.ok || T.failed))
        return T.ok;
    if (ofs_table_splits < 0 || ofs_run.grid != grid)
        return false;
    if (ofs_table_splits > 0 && (ofs_run.splits < ofs_table_splits || 4 * ofs_run.splits < ofs_run.searches))
        return false;
    if (!table_build(grid))
        T.failed = true;
    return T.ok;
}

bool ofs_listed;   /* the search under way takes the table's candidates */

/* What intersect() reads of a candidate's cursor (its node, length and
** curvature), without the segment's direction; an element too short for a
** cursor goes to the grid's cursor to be reported. */
[[gnu::always_inline]] inline void cand_cursor(bucket_ctx *grid, bucket_cursor *c, bucket_node *n)
{
    c->node = n;
    c->next = n->next;
    vec3 d;
    bucket_elem_measure(n, &d, &c->len, &c->curv);
    if (!(c->len > bucket_elem_zero(grid)))
        bucket_elem_cursor(grid, c, n);
}

/* A skipping search reads its crossings at a's start only for a restart
** there. An element already skipped (bx.at_a0_only) adds nothing to the
** search but stops at a's start, so its examination is put off, the
** previous element's among them: where no restart is met at a's start they
** cannot matter and are never made; where one is, they are made at the end
** and the crossing at a's start is chosen again in the order they came.
** What intersect() reads at the time is kept: the cursor, the piece pair
** and the crossing kept so far. */
struct put_off {
    bucket_cursor cb;
    double        b_near[4];
    piece_pair    pp;
    bool          has_pp, has_kept;
    ofs_isect     kept;
    size_t        at;   /* the crossings at a's start met before it */
};
std::vector<put_off>   ofs_put_off;
std::vector<ofs_isect> ofs_starts;   /* a skipping search's crossings at a's start, in order */

/* The crossing at a's start chosen again, with the examinations put off made. */
void starts_again(ofs_pair *pr, bucket_cursor *a, isect_boxes *bx)
{
    ofs_isect w = pr->work;
    pr->at_start.result = 0;
    size_t k = 0;
    bx->at_a0_only = true;
    for (put_off &o : ofs_put_off) {
        for (; k < o.at; k++)
            better(&pr->at_start, &ofs_starts[k]);
        bx->pp = o.has_pp ? &o.pp : nullptr;
        std::memcpy(bx->b_near, o.b_near, sizeof o.b_near);
        do {
            uint32_t r = intersect(&w, a, &o.cb, bx, o.has_kept ? &o.kept : nullptr);
            /* (a crossing into an element already skipped is a stop: it
            ** counts only at a's start) */
            if (r && r != OFS_IGNORE && (w.flags & OFX_AT_A0))
                better(&pr->at_start, &w);
        } while (w.flags & OFX_PENDING);
    }
    for (; k < ofs_starts.size(); k++)
        better(&pr->at_start, &ofs_starts[k]);
}

}  // namespace

void ofs_find_crossing(bucket_ctx *grid, ofs_pair *pr, bucket_cursor *a, bucket_cursor *b,
                       int state)
{
    pr->chosen.result = 0;
    pr->at_start.result = 0;
    pr->work.flags = 0;
    pr->work.curv_a = a->curv;
    bucket_cursor cb;
    isect_boxes bx;
    arc_sweep sw_a;
    bx.sw_a = &sw_a;
    double *ba = bx.a_near, *bb = bx.b_near;
    const bucket_node *an = a->node;
    elem_box_near(an, ba);
    elem_box(an, bx.a_box);
    elem_rect_of(an, &bx.a_rect);
    bx.rects_asked = true;
    bx.pp = nullptr;
    piece_pair pp;
    /* Unit chord of a. A point of a at length L from its start lies at most
    ** L along the chord from the start, so no crossing with an element whose
    ** near box lies wholly further along the chord is nearer a's start. */
    double ux = an->next->p.x - an->p.x, uy = an->next->p.y - an->p.y;
    double ul = std::hypot(ux, uy);
    bool ahead = ul > 5e-5 * c2d_eps;
    if (ahead)
        ux /= ul, uy /= ul;
    /* a's start, and the corner of a near box least far along the chord */
    const double px = an->p.x, py = an->p.y;
    const int near_x = ux >= 0 ? 0 : 1, near_y = uy >= 0 ? 2 : 3;
    const bool self_closed = closed_circle(an);
    /* the query's nodes a batch at a time: nothing below moves a node
    ** between cells, so they come as one by one */
    bucket_node *batch[64];
    int got = 0, at = 0;
    const bool listed = ofs_listed;
    ofs_listed = false;
    size_t li = 0;
    ofs_put_off.clear();
    ofs_starts.clear();
    bool restart_met = false;
    for (;;) {
        bucket_node *n;
        if (listed) {
            if (li == ofs_meets.cands.size() && !table_more(&pr->chosen))
                break;
            const ofs_cand &c = ofs_meets.cands[li++];
            n = c.n;
            bx.pp = nullptr;
            if (c.pair != NO_ROOTS) {
                const table_search &S = ofs_ts;
                pp = {&ofs_meets.roots[c.pair], S.e > c.o, S.s, S.t, ofs_meets.len[S.e], c.t0, c.t1,
                      ofs_meets.len[c.o]};
                bx.pp = &pp;
            }
        } else {
            if (at == got) {
                got = bucket_iter_take(grid, 0, batch, 64);
                at = 0;
                if (!got)
                    break;
            }
            n = batch[at++];
        }
        /* what ofs_intersect's first tests turn away, without a cursor:
        ** a, which every search meets, crosses itself only as a closed
        ** circle */
        if (!n->next || (n == an && !self_closed))
            continue;
        if (!near_boxes_meet(n, ba, bb))
            continue;
        /* Where a is crossed many times (the raw loops of a large offset),
        ** each split re-examines every element near the rest of a; most of
        ** them cross beyond the crossing already kept, which better()
        ** would turn away. Such an element is passed over unless examining it
        ** has an effect besides the choice: a parallel overlap of two
        ** segments met while cutting marks it walked, and a crossing into a
        ** skipped loop's last element marks that walked. The margin 5 c2d_eps
        ** covers crossings found up to c2d_eps off either element. */
        const bool choice_only = pr->chosen.result != 0 && !(state == CUT && !is_arc(an) && !is_arc(n)) &&
                                 !((n->flags & BKN_MARK40) && n->loop && n->next == n->loop->last);
        if (choice_only) {
            const double reach = pr->chosen.from_a_start + 6 * c2d_eps;
            if (ahead) {
                double s = (bb[near_x] - px) * ux + (bb[near_y] - py) * uy;
                if (s > reach)
                    continue;
            }
            /* nor with one whose near box lies further than that from a's
            ** start in any direction */
            double lx = bb[0] - px, hx = px - bb[1], ly = bb[2] - py, hy = py - bb[3];
            double dx = lx > 0 ? lx : hx > 0 ? hx : 0, dy = ly > 0 ? ly : hy > 0 ? hy : 0;
            if (dx * dx + dy * dy > reach * reach)
                continue;
        }
        /* Skipping, a crossing into an element already skipped counts only
        ** at a's start (the walk runs on past the others), and one there
        ** lies within a few c2d_eps of a's start on either element: an
        ** element whose near box lies further off has nothing to offer.
        ** The last element of a loop left behind is still asked: its
        ** meeting marks it. */
        bx.at_a0_only = state == SKIP && (n->flags & BKN_MARK40) && !(n->loop && n->next == n->loop->last);
        if (bx.at_a0_only) {
            const double g = 8 * c2d_eps;
            if (px < bb[0] - g || px > bb[1] + g || py < bb[2] - g || py > bb[3] + g)
                continue;
        }
        /* intersect()'s test of the rectangles, before the cursor is made */
        if (elems_apart(bx.a_rect, an, n))
            continue;
        cand_cursor(grid, &cb, n);
        if (bx.at_a0_only) {
            ofs_put_off.push_back({cb, {bb[0], bb[1], bb[2], bb[3]}, bx.pp ? pp : piece_pair{}, bx.pp != nullptr,
                                   choice_only, pr->chosen, ofs_starts.size()});
            continue;
        }
        do {
            uint32_t r = intersect(&pr->work, a, &cb, &bx, choice_only ? &pr->chosen : nullptr);
            /* skipping, a crossing into an element already skipped would only
            ** split this one where nothing is emitted: the walk runs on to
            ** the next crossing that can end the skip */
            if (r == OFS_STOP && state == SKIP && !(pr->work.flags & OFX_AT_A0))
                continue;
            if (r && r != OFS_IGNORE && state == SKIP && (pr->work.flags & OFX_AT_A0)) {
                ofs_starts.push_back(pr->work);
                restart_met = restart_met || r == OFS_RESTART;
            }
            if (r && r != OFS_IGNORE)
                better((pr->work.flags & OFX_AT_A0) ? &pr->at_start : &pr->chosen, &pr->work);
            else if (r == OFS_IGNORE && !(pr->work.flags & OFX_ANTI) && state == CUT)
                n->flags |= BKN_MARKER;
        } while (pr->work.flags & OFX_PENDING);
    }
    bucket_query_end(grid);
    if (restart_met && !ofs_put_off.empty())
        starts_again(pr, a, &bx);
    const ofs_isect &s = pr->at_start;
    if ((s.result == OFS_RESTART && state != CUT &&
         ofs_gouge_test(pr->check, &s.point_a, pr->check_dist) == 0) ||
        ((s.result == OFS_BRANCH || s.result == OFS_STOP) && state != SKIP)) {
        uint32_t opt = pr->chosen.options;
        pr->chosen = s;
        pr->chosen.options = opt;
    }
    /* the turns of the crossings kept (a pair's first may hold none) */
    if (pr->chosen.result != 0)
        pr->chosen.angle = isect_angle(&pr->chosen);
    if (pr->at_start.result != 0)
        pr->at_start.angle = isect_angle(&pr->at_start);
    if (pr->chosen.result != 0 && pr->chosen.result != OFS_PASS)
        bucket_elem_cursor(grid, b, pr->chosen.node_b);
}

/* ---- the gouge test ---- */

namespace {

int near_side(const ofs_near &nr, const vec3 *p)
{
    bucket_node *n = nr.node;
    vec3 q, t;
    elem_at(n, std::clamp(nr.t, 0.0, 1.0), &q, &t);
    if (nr.t <= 0 || nr.t >= 1) {
        bucket_loop *L = n->loop;
        bool closed = L && (L->flags & BKL_CLOSED);
        bucket_node *o;
        vec3 ot;
        if (nr.t < 0.5) {
            o = n->prev ? n->prev : closed ? L->last->prev : nullptr;
            if (!o)
                return 0;
            elem_at(o, 1, &q, &ot);
        } else {
            o = n->next->next ? n->next : closed ? L->first : nullptr;
            if (!o)
                return 0;
            elem_at(o, 0, &q, &ot);
        }
        v3_add(&t, &t, &ot);
        t.z = 0;
        if (!v3_unit(&t))
            return 0;
    }
    vec3 w = {p->x - nr.foot.x, p->y - nr.foot.y, 0};
    if (!v3_unit(&w))
        return 0;
    double z = t.x * w.y - t.y * w.x;
    return (z < 0) != ((n->flags & 1) != 0);
}

/* The check geometry of a clean-up session as a tree of boxes: a query
** reads only the elements whose boxes come nearer than the test's reach,
** where the grid's disc query walks every cell of the disc, the offset's
** width across. It answers as the disc query does wherever that does not
** hang on the order the disc query meets the elements in. */
struct gouge_tree {
    const bucket_ctx          *check = nullptr;
    uint32_t                   serial = 0;
    double                     max_lim = 0;
    std::vector<bucket_node *> node;
    std::vector<double>        boxes;   /* the items' boxes until the tree is made of them */
    int                        asked = 0;
    c2d_box_tree               t;
};
/* The first questions read every box in turn: a session that asks a few
** (most ask one or none) does not pay for the tree. */
constexpr int GOUGE_SCANS = 8;
gouge_tree ofs_tree;
bool ofs_tree_ok;

void tree_drop()
{
    ofs_tree_ok = false;
    ofs_tree.check = nullptr;
    ofs_tree.node.clear();
    ofs_tree.node.shrink_to_fit();
    ofs_tree.boxes.clear();
    ofs_tree.boxes.shrink_to_fit();
    ofs_tree.asked = 0;
    ofs_tree.t = c2d_box_tree{};
}

double elem_lim(const bucket_node *n)
{
    return std::fabs(n->loop ? o2d_loop_offset(n->loop) : 0) - 5 * c2d_eps;
}

/* The tree of the check grid's elements, made again when the grid is not
** the one it was made of or has had nodes made since. */
void tree_for(const bucket_ctx *check)
{
    if (ofs_tree_ok && ofs_tree.check == check && ofs_tree.serial == check->serial)
        return;
    tree_drop();
    ofs_tree.check = check;
    ofs_tree.serial = check->serial;
    ofs_tree.max_lim = -DBL_MAX;
    std::vector<double> &boxes = ofs_tree.boxes;
    for (const bucket_loop *L = check->first; L; L = L->next)
        for (bucket_node *n = L->first; n; n = n->next) {
            if (!n->next || (n->flags & BKN_NOT_ENTERED) || !(n->flags & (BKN_ARC | BKN_SEGMENT)))
                continue;
            double lim = elem_lim(n);
            if (!(lim > 0))
                continue;
            ofs_tree.max_lim = std::max(ofs_tree.max_lim, lim);
            double b[4];
            elem_box(n, b);
            /* the ends as they are stored, and room for rounding */
            const vec3 &a = n->p, &e = n->next->p;
            boxes.insert(boxes.end(), {std::min({b[0], a.x, e.x}) - c2d_eps, std::max({b[1], a.x, e.x}) + c2d_eps,
                                       std::min({b[2], a.y, e.y}) - c2d_eps, std::max({b[3], a.y, e.y}) + c2d_eps});
            ofs_tree.node.push_back(n);
        }
    ofs_tree_ok = true;
}

/* The nearest element of a loop so far; its side, once asked (-1 not
** yet); whether another element of the loop lies exactly as near and on
** the other side. */
struct tree_near {
    ofs_near nr;
    int      side;
    bool     split;
};
std::vector<tree_near> ofs_tree_nears;

/* The gouge test through the tree: 0 or 1, or -1 when the disc query must
** decide (an element whose reach passes the disc, or a loop whose nearest
** elements lie exactly as near and on either side: the disc query's order
** picks one of them). */
int tree_gouge(const vec3 *p, double dist)
{
    if (ofs_tree.max_lim >= dist)
        return -1;
    std::vector<tree_near> &nears = ofs_tree_nears;
    nears.clear();
    const double R2 = (dist + c2d_eps) * (dist + c2d_eps);
    auto visit = [&](int k) {
        bucket_node *n = ofs_tree.node[(size_t)k];
        double lim = elem_lim(n);
        ofs_near nr = {n->loop, n, {}, 0, 0};
        elem_dist(n, p, 0, &nr.d2, &nr.t, &nr.foot);
        if (nr.d2 <= lim * lim)
            return true;
        if (!(nr.d2 < R2))
            return false;
        auto f = std::find_if(nears.begin(), nears.end(), [&](const tree_near &o) { return o.nr.loop == nr.loop; });
        if (f == nears.end()) {
            nears.push_back({nr, -1, false});
        } else if (nr.d2 < f->nr.d2) {
            *f = {nr, -1, false};
        } else if (nr.d2 == f->nr.d2 && !f->split) {
            if (f->side < 0)
                f->side = near_side(f->nr, p);
            f->split = near_side(nr, p) != f->side;
        }
        return false;
    };
    /* The answer does not hang on the order the items come in: the same
    ** items, by the same box test, with the tree or without. */
    bool within = false;
    if (ofs_tree.asked < GOUGE_SCANS) {
        ofs_tree.asked++;
        const std::vector<double> &B = ofs_tree.boxes;
        for (size_t k = 0; k < ofs_tree.node.size() && !within; k++)
            within = c2d_box_tree::d2(&B[4 * k], p->x, p->y) < R2 && visit((int)k);
    } else {
        if (ofs_tree.asked == GOUGE_SCANS) {
            ofs_tree.t.build(std::move(ofs_tree.boxes));
            ofs_tree.asked++;
        }
        within = ofs_tree.t.near(p->x, p->y, R2, visit);
    }
    if (within)
        return 1;
    int result = 0;
    for (tree_near &t : nears) {
        if (t.split)
            return -1;
        if (t.side < 0)
            t.side = near_side(t.nr, p);
        if (t.side)
            result = 1;
    }
    return result;
}

}  // namespace

int ofs_gouge_test(bucket_ctx *check, const vec3 *p, double dist)
{
    /* a grid asked about holds the earlier clean-ups' pieces first */
    if (check && check == ofs_held.grid)
        held_enter_earlier();
    if (!check || !(dist > 5 * c2d_eps))
        return 0;
    if (ofs_cache != 255 && std::memcmp(&ofs_cache_pt, p, sizeof *p) == 0)
        return (int)ofs_cache;
    if (ofs_hooked) {
        tree_for(check);
        int r = tree_gouge(p, dist);
        if (r >= 0) {
            ofs_cache_pt = *p;
            ofs_cache = (uint32_t)r;
            return r;
        }
    }
    ofs_nears.clear();
    /* the whole disc: check geometry wholly inside it is nearer still */
    bucket_query_circle(check, p, dist, BKI_CHORDS);
    int result = 0;
    while (bucket_node *n = bucket_iter_next(check)) {
        if (!n->next || !(n->flags & (BKN_ARC | BKN_SEGMENT)))
            continue;
        double lim = std::fabs(n->loop ? o2d_loop_offset(n->loop) : 0) - 5 * c2d_eps;
        if (!(lim > 0))
            continue;
        ofs_near nr = {n->loop, n, {}, 0, 0};
        elem_dist(n, p, 0, &nr.d2, &nr.t, &nr.foot);
        if (nr.d2 <= lim * lim) {
            result = 1;
            ofs_nears.clear();
            break;
        }
        if (nr.d2 < (dist + c2d_eps) * (dist + c2d_eps)) {
            auto it = std::find_if(ofs_nears.begin(), ofs_nears.end(),
                                   [&](const ofs_near &o) { return o.loop == nr.loop; });
            if (it == ofs_nears.end())
                ofs_nears.push_back(nr);
            else if (nr.d2 < it->d2)
                *it = nr;
        }
    }
    bucket_query_end(check);
    for (const ofs_near &nr : ofs_nears)
        if (near_side(nr, p))
            result = 1;
    ofs_nears.clear();
    ofs_cache_pt = *p;
    ofs_cache = (uint32_t)result;
    return result;
}

/* ---- the walk ---- */

namespace {

/* The clean-up's module state given back, the crossing table dropped on
** a reset or, at the end of an offset, kept within its bound. */
void clean_state_free(bool drop_table)
{
    auto give_back = [](auto &v) { v.clear(), v.shrink_to_fit(); };
    give_back(ofs_restart);
    give_back(ofs_nears);
    give_back(ofs_tree_nears);
    give_back(ofs_put_off);
    give_back(ofs_starts);
    tree_drop();
    if (drop_table)
        table_drop();
    else
        table_done();
    held_forget();
    ofs_run = {};
}

int ofs_on_reset(event *)
{
    clean_state_free(true);
    hook_remove_mask(7, ofs_on_reset);
    ofs_hooked = 0;
    return 0;
}

void restart_add(bucket_node *n)
{
    if (ofs_restart_ins > ofs_restart.size())
        ofs_restart_ins = ofs_restart.size();
    ofs_restart.insert(ofs_restart.end() - (long)ofs_restart_ins, n);
    ofs_restart_ins++;
}

struct walk {
    bucket_ctx *grid, *copy, *check;
    tp_stream *s;
    double dist;
    int state;
    uint32_t kind_last;
    bool kind_set;
};

void copy_empty(walk &w)
{
    if (w.copy && w.copy->open_cur)
        bucket_loop_clear(w.copy, w.copy->open_cur);
}

void drop(walk &w)
{
    tp_reset(w.s);
    copy_empty(w);
    w.kind_set = false;
}

/* Split the cursor's element at the crossing unless it is at an end;
** held while the searches take the table's candidates. */
void split_at(bucket_ctx *g, bucket_cursor *c, const vec3 *p, double t, double from, double to, bool hold)
{
    if (from < c2d_eps || to < c2d_eps)
        return;
    /* a split that enters cells comes after the earlier clean-ups'
    ** nodes are entered */
    if (!hold)
        held_enter_earlier();
    else
        held_before_split(g, c->node);
    bucket_node *was = c->node;
    bucket_node *n = hold ? bucket_split_held_at_cursor(g, c, p, t) : bucket_split_at_cursor(g, c, p, t);
    if (n && hold)
        held_add(g, was, n);
    /* the split point is a crossing, not a join's end */
    if (n) {
        run_count(g, 0, 1);
        table_split(g, c->node, n, t);
        n->flags &= ~O2D_JOIN;
        c->node->flags &= ~O2D_JOIN;
    }
}

void emit_elem(walk &w, bucket_node *n, uint32_t kind)
{
    if (is_arc(n))
        tp_arc_rec(w.s, &n->arc, kind);
    else
        tp_move_to_kind(w.s, &n->next->p, kind);
}

}  // namespace

int ofs_stopped() { return ofs_esc; }

int ofs_clean_begin()
{
    ofs_restart.clear();
    ofs_restart_ins = 0;
    ofs_nears.clear();
    tree_drop();
    table_done();
    held_forget();
    ofs_run = {};
    ofs_hooked = 1;
    return hook_add_mask(7, ofs_on_reset);
}

void ofs_clean_end(int keep)
{
    if (keep)
        held_enter();
    if (ofs_hooked)
        hook_remove_mask(7, ofs_on_reset);
    ofs_hooked = 0;
    clean_state_free(false);
}

int ofs_clean(bucket_ctx *grid, bucket_ctx *copy, bucket_ctx *check, tp_stream *s,
              bucket_loop *loop, uint32_t options, int clean, double check_dist)
{
    ofs_cache = 255;
    ofs_nears.clear();
    ofs_esc = 0;
    walk w = {grid, (s->flags & TP_CALLER_WRITERS) ? copy : nullptr, check, s, check_dist,
              UNDECIDED, 0, false};
    ofs_pair pr;
    std::memset(&pr, 0, sizeof pr);
    pr.chosen.options = pr.at_start.options = pr.work.options = options;
    pr.check = check;
    pr.check_dist = check_dist;
    int run = 0;
    bool first_walk = true;
    for (;;) {
        bucket_node *start;
        if (ofs_restart.empty()) {
            if (!first_walk)
                break;
            grid->cur = loop;
            start = loop->first;
            w.state = UNDECIDED;
            if (options & OFS_OPEN_RUN)
                run = 1;
        } else {
            start = ofs_restart.back();
            ofs_restart.pop_back();
            ofs_restart_ins = 0;
            w.state = SKIP;
        }
        first_walk = false;
        w.kind_set = false;
        bucket_cursor a, b;
        std::memset(&b, 0, sizeof b);
        bucket_node *cur = start;
        long guard = 0;
        while (bucket_elem_cursor(grid, &a, cur)) {
            if (check_abort()) {
                ofs_esc = 1;
                break;
            }
            /* each element is split at most at every other element's crossings */
            if (++guard > 1000000)
                break;
            bucket_node *n = a.node;
            uint32_t kind = n->flags & 0x40000;
            bucket_loop *L = n->loop;
            if (!clean) {
                if (L && n == L->first)
                    tp_move_to(s, &n->p);
                if (!((n->flags & BKN_MARK40) && L && n->next == L->last))
                    emit_elem(w, n, kind);
                w.state = CUT;
                cur = n->next;
                continue;
            }
            if (w.state == UNDECIDED)
                w.state = ofs_gouge_test(check, &n->p, check_dist) ? SKIP : CUT;
            if (n->flags & BKN_MARKER)
                break;
            n->flags |= BKN_MARKER;
            if (n->flags & BKN_MARK40) {
                if (w.state == CUT) {
                    drop(w);
                    w.state = SKIP;
                }
                cur = n->next;
                continue;
            }
            if (w.state == SKIP)
                n->flags |= BKN_MARK40;
            if (options & OFS_OPEN_RUN) {
                if (w.state != SKIP) {
                    if (run == 1 && kind == 0) {
                        drop(w);
                        tp_move_to(s, &n->p);
                        run = 2;
                    } else if (run == 2 && kind) {
                        break;
                    }
                }
            }
            if (w.state == CUT) {
                if (L && n == L->first)
                    tp_move_to_kind(s, &n->p, kind);
                if (!w.kind_set || kind != w.kind_last) {
                    tp_flush(s);
                    w.kind_last = kind;
                    w.kind_set = true;
                }
            }
            /* (the table is made before the search's query starts: its
            ** making queries the grid) */
            run_count(grid, 1, 0);
            const bool listed = table_use(grid) && table_cands(n);
            if (!listed)
                held_enter();
            /* (a gouge test over the grid itself would miss held pieces) */
            const bool hold = listed && check != grid;
            bucket_query_node(grid, n);
            ofs_listed = listed;
            ofs_find_crossing(grid, &pr, &a, &b, w.state);
            ofs_isect &x = pr.chosen;
            bucket_node *next = n->next;
            switch (x.result + (uint32_t)w.state) {
            case 0:
            case 2:
                emit_elem(w, n, kind);
                break;
            case 1:
            case 3:
                break;
            case 4:
            case 5: {
                if (w.state == CUT) {
                    drop(w);
                    n->flags |= BKN_MARK40;
                }
                split_at(grid, &a, &x.point_a, x.t_a, x.from_a_start, x.to_a_end, hold);
                if (b.node != a.node)
                    split_at(grid, &b, &x.point_b, x.t_b, x.from_b_start, x.to_b_end, hold);
                next = n->next;
                if (x.flags & OFX_AT_A0) {
                    next = n;
                    n->flags &= ~(BKN_MARK40 | BKN_MARKER);
                } else if ((x.flags & OFX_AT_A1) && n->next && (n->next->flags & BKN_MARKER)) {
                    w.state = SKIP;
                    break;
                }
                if (w.state == CUT) {
                    tp_move_to_kind(s, &x.point_a, kind);
                } else if (ofs_gouge_test(check, &x.point_a, check_dist) == 0) {
                    w.state = CUT;
                    w.kind_set = false;
                    tp_move_to_kind(s, &x.point_a, kind);
                }
                break;
            }
            case 6:
            case 7:
                if (x.result + (uint32_t)w.state == 6 || (options & OFS_BRANCH_SKIP)) {
                    split_at(grid, &a, &x.point_a, x.t_a, x.from_a_start, x.to_a_end, hold);
                    bucket_node *bn = x.node_b;
                    if (b.node != a.node)
                        split_at(grid, &b, &x.point_b, x.t_b, x.from_b_start, x.to_b_end, hold);
                    if (w.state == CUT)
                        emit_elem(w, n, kind);
                    next = n->next;
                    if (bn != n->next) {
                        if (x.flags & OFX_AT_A0) {
                            n->flags &= ~BKN_MARKER;
                            restart_add(n);
                        } else if (n->next && n->next->next) {
                            restart_add(n->next);
                        }
                        next = (x.flags & OFX_AT_B0) ? bn : bn->next;
                    }
                    break;
                }
                [[fallthrough]];
            case 8:
            case 9:
                if (x.result + (uint32_t)w.state == 8) {
                    drop(w);
                    if (!(x.flags & OFX_AT_A0))
                        n->flags |= BKN_MARK40;
                    w.state = SKIP;
                }
                split_at(grid, &a, &x.point_a, x.t_a, x.from_a_start, x.to_a_end, hold);
                next = n->next;
                if (x.flags & OFX_AT_A0) {
                    next = n;
                    n->flags &= ~(BKN_MARK40 | BKN_MARKER);
                }
                break;
            default:
                held_enter();
                assert_fail(nullptr, "2d2", 526);
                return 0;
            }
            cur = next;
        }
        if (tp_end_pass(s) == -1)
            w.state = SKIP;
        if (w.state == CUT && w.copy && w.copy->open_cur) {
            c2d_mark_closed(w.copy);
            bucket_loop *cl = w.copy->open_cur;
            if (!(cl->flags & BKL_CLOSED) && cl->parent && (cl->parent->flags & BKL_CLOSED)) {
                drop(w);
                w.state = SKIP;
            }
        }
        if (w.state == CUT)
            break;
    }
    held_close();
    if ((options & OFS_OPEN_RUN) && run == 1) {
        drop(w);
        w.state = SKIP;
    }
    if (w.state != CUT)
        return 0;
    return ofs_restart.empty() ? 2 : 1;
}
