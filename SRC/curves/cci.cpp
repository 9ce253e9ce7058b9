/*
** cci.cpp -- every intersection of two curve objects, in space or as seen
** along a direction. The sample tables of both curves give pieces; pairs of
** pieces whose hulls meet are split until their tangent cones separate (one
** crossing at most: Newton on both parameters). A piece lying along the
** other curve within tol crosses it only where its side changes: touching
** and overlapping curves yield nothing, a crossing with parallel tangents
** one record.
*/
#include "curves/cci.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "display/view.h"
#include "framework/mem.h"
#include "kernel/v2d.h"

namespace {

struct node {
    double t;
    vec3   p;
    vec3   d;       /* derivative from the right */
    vec3   dl;      /* from the left */
};

struct ctx {
    curve_obj *c[2];
    const vec3 *dir;
    vec3   nref;        /* side reference: dir, or the common plane's normal */
    int    sided;
    int    flags;
    double tol;
    double size;        /* extent of both curves: the scale of residuals */
    double r[2][2];     /* ranges in use */
    std::vector<cci_rec> out;
    uint32_t budget;    /* leaf pairs left: a bound on work for any input */
};

double sin_of(const vec3 *a, const vec3 *b)
{
    double ll = v3_len(a) * v3_len(b);
    return ll > 0 ? v3_cross_len(a, b) / ll : 0.0;
}

/* v3_reject, inline: it runs for every corner of every hull */
inline void flat(const ctx &x, vec3 *v)
{
    if (const vec3 *n = x.dir) {
        double d = v3_dot(v, n);
        v->x -= d * n->x;
        v->y -= d * n->y;
        v->z -= d * n->z;
    }
}

void eval(curve_obj *c, double t, vec3 *p, vec3 *d, int left)
{
    double s = t;
    curve_eval(c, CURVE_Q_POINT, &s, p);
    s = t;
    curve_eval(c, CURVE_Q_D1 | (left ? CURVE_Q_LEFT : 0), &s, d);
}

node make_node(curve_obj *c, double t)
{
    node n{};
    n.t = t;
    eval(c, t, &n.p, &n.d, 0);
    n.dl = n.d;
    return n;
}

/* Hull box of a piece (its Hermite control points) and its tangent cone. */
struct piece {
    node  a, b;
    vec3  lo, hi;
    vec3  axis;
    double half;        /* cone half-angle */
    double ch, sh;      /* its cosine and sine */
    double ext;         /* box diagonal */
};

void piece_fill(const ctx &x, piece *pc)
{
    double h = pc->b.t - pc->a.t;
    vec3 q[4] = {pc->a.p, pc->a.p, pc->b.p, pc->b.p};
    v3_add_scaled(&q[1], &pc->a.p, &pc->a.d, h / 3.0);
    v3_add_scaled(&q[2], &pc->b.p, &pc->b.dl, -h / 3.0);
    for (vec3 &v : q)
        flat(x, &v);
    pc->lo = pc->hi = q[0];
    for (const vec3 &v : q) {
        pc->lo = {std::min(pc->lo.x, v.x), std::min(pc->lo.y, v.y), std::min(pc->lo.z, v.z)};
        pc->hi = {std::max(pc->hi.x, v.x), std::max(pc->hi.y, v.y), std::max(pc->hi.z, v.z)};
    }
    vec3 dg;
    pc->ext = v3_len(v3_sub(&dg, &pc->lo, &pc->hi));
    vec3 ch, da = pc->a.d, db = pc->b.dl;
    v3_sub(&ch, &pc->a.p, &pc->b.p);
    flat(x, &ch);
    flat(x, &da);
    flat(x, &db);
    pc->axis = v3_len(&ch) > 1e-3 * pc->ext && v3_len(&ch) > 0 ? ch : da;
    v3_normalize_chk(&pc->axis);
    /* the larger of the two angles whatever the lengths (a small part has
    ** short derivatives): one arc tangent when the sine of their difference
    ** is clear of the products' rounding */
    vec3 ca, cb;
    v3_cross(&ca, &pc->axis, &da);
    v3_cross(&cb, &pc->axis, &db);
    double ya = v3_len(&ca), xa = v3_dot(&pc->axis, &da), yb = v3_len(&cb), xb = v3_dot(&pc->axis, &db);
    double u = ya * xb, w = yb * xa, big;
    if (u - w > 1e-14 * (std::fabs(u) + std::fabs(w)))
        big = std::atan2(ya, xa);
    else if (w - u > 1e-14 * (std::fabs(u) + std::fabs(w)))
        big = std::atan2(yb, xb);
    else
        big = std::max(std::atan2(ya, xa), std::atan2(yb, xb));
    pc->half = 1.25 * big + 1e-6;
    pc->ch = std::cos(std::min(pc->half, 2.0));
    pc->sh = std::sin(std::min(pc->half, 2.0));
}

int boxes_meet(const ctx &x, const piece &p, const piece &q)
{
    double m = x.tol + 0.1 * (p.ext + q.ext);
    return p.lo.x <= q.hi.x + m && q.lo.x <= p.hi.x + m && p.lo.y <= q.hi.y + m &&
           q.lo.y <= p.hi.y + m && p.lo.z <= q.hi.z + m && q.lo.z <= p.hi.z + m;
}

/* Residual Q - P without its component along dir, or without dir along
** the common normal of the tangents. */
void residual(const ctx &x, const vec3 &P, const vec3 &T1, const vec3 &Q, const vec3 &T2,
              vec3 *r)
{
    v3_sub(r, &P, &Q);
    if (x.dir) {
        v3_reject(r, x.dir);
        return;
    }
    vec3 n;
    v3_cross(&n, &T1, &T2);
    if (v3_normalize_chk(&n) == 0)
        v3_reject(r, &n);
}

/* Newton on both parameters within [lo, hi] of each; 0 converged. */
int newton(ctx &x, double *t1, double *t2, const double lo[2], const double hi[2], vec3 *P,
           vec3 *Q, double *sn)
{
    vec3 T1, T2, r;
    for (int k = 0; k < 40; k++) {
        eval(x.c[0], *t1, P, &T1, *t1 >= hi[0]);
        eval(x.c[1], *t2, Q, &T2, *t2 >= hi[1]);
        flat(x, &T1);
        flat(x, &T2);
        residual(x, *P, T1, *Q, T2, &r);
        double a = v3_dot(&T1, &T1), b = v3_dot(&T1, &T2), c = v3_dot(&T2, &T2);
        *sn = sin_of(&T1, &T2);
        if (v3_len(&r) <= 1e-13 * x.size)
            return 0;
        double e = v3_dot(&T1, &r), f = v3_dot(&T2, &r);
        double det = b * b - a * c;
        if (!(std::fabs(det) > 1e-20 * a * c))
            return -1;
        double d1 = (b * f - c * e) / det, d2 = (a * f - b * e) / det;
        double n1 = std::clamp(*t1 + d1, lo[0], hi[0]);
        double n2 = std::clamp(*t2 + d2, lo[1], hi[1]);
        if (n1 == *t1 && n2 == *t2)
            return v3_len(&r) <= 1e-9 * x.size ? 0 : -1;
        *t1 = n1;
        *t2 = n2;
    }
    eval(x.c[0], *t1, P, &T1, 0);
    eval(x.c[1], *t2, Q, &T2, 0);
    flat(x, &T1);
    flat(x, &T2);
    residual(x, *P, T1, *Q, T2, &r);
    return v3_len(&r) <= 1e-9 * x.size ? 0 : -1;
}

/* Foot of P on curve 2 within [a, b]: Newton on the parameter. */
double foot(ctx &x, const vec3 &P, double t, double a, double b, vec3 *Q, vec3 *T)
{
    for (int k = 0; k < 30; k++) {
        vec3 D2, r;
        double s = t;
        eval(x.c[1], t, Q, T, 0);
        curve_eval(x.c[1], CURVE_Q_D2, &s, &D2);
        v3_sub(&r, &P, Q);
        flat(x, &r);
        vec3 TT = *T;
        flat(x, &TT);
        flat(x, &D2);
        double g = v3_dot(&r, &TT);
        double gp = v3_dot(&TT, &TT) + v3_dot(&r, &D2);
        if (!(gp > 0))
            gp = v3_dot(&TT, &TT);
        if (!(gp > 0))
            break;
        double nt = std::clamp(t - g / gp, a, b);
        if (nt == t)
            break;
        t = nt;
    }
    eval(x.c[1], t, Q, T, 0);
    return t;
}

/* Signed side of C1(t) against curve 2 (about the reference normal), its
** foot searched from *t2 over the whole range. */
double side_of(ctx &x, double t, double *t2)
{
    vec3 P, T1, Q, T2, r, n;
    eval(x.c[0], t, &P, &T1, 0);
    *t2 = foot(x, P, *t2, x.r[1][0], x.r[1][1], &Q, &T2);
    v3_sub(&r, &Q, &P);
    flat(x, &r);
    v3_cross(&n, &x.nref, &T2);
    return v3_dot(&r, &n);
}

void add(ctx &x, double t1, double t2, const vec3 &P, const vec3 &Q)
{
    if (x.flags & 4) {
        vec3 d;
        if (v3_len(v3_sub(&d, &P, &Q)) >= x.tol)
            return;
    }
    x.out.push_back(cci_rec{P, Q, t1, t2});
}

int sign_of(const ctx &x, double g)
{
    double zero = 1e-13 * x.size;
    return g > zero ? 1 : g < -zero ? -1 : 0;
}

/* A leaf pair: the cones are apart, one crossing at most; Newton finds it.
** A crossing at a shallow angle must also change sides within tol. */
void leaf(ctx &x, const piece &p, const piece &q)
{
    if (x.budget == 0)
        return;
    x.budget--;
    double lo[2] = {p.a.t, q.a.t}, hi[2] = {p.b.t, q.b.t};
    /* a little beyond the leaf, never beyond the range */
    for (int i = 0; i < 2; i++) {
        double w = 0.25 * (hi[i] - lo[i]);
        lo[i] = std::max(lo[i] - w, x.r[i][0]);
        hi[i] = std::min(hi[i] + w, x.r[i][1]);
    }
    double t1 = 0.5 * (p.a.t + p.b.t), t2 = 0.5 * (q.a.t + q.b.t);
    vec3 d1, d2;
    v3_sub(&d1, &p.a.p, &p.b.p);
    v3_sub(&d2, &q.a.p, &q.b.p);
    double s1, s2;
    if (cci_line_line(&p.a.p, &d1, &q.a.p, &d2, x.dir, &s1, &s2) == 0) {
        t1 = p.a.t + std::clamp(s1, 0.0, 1.0) * (p.b.t - p.a.t);
        t2 = q.a.t + std::clamp(s2, 0.0, 1.0) * (q.b.t - q.a.t);
    }
    vec3 P, Q;
    double sn = 0;
    if (newton(x, &t1, &t2, lo, hi, &P, &Q, &sn) != 0 || sn < 1e-8)
        return;
    if (sn >= 1e-3 || !x.sided) {
        add(x, t1, t2, P, Q);
        return;
    }
    vec3 T1, PP;
    eval(x.c[0], t1, &PP, &T1, 0);
    flat(x, &T1);
    double dt = 0.5 * x.tol / std::max(v3_len(&T1), 1e-300);
    double u = t2, v = t2;
    int sa = sign_of(x, side_of(x, std::max(t1 - dt, x.r[0][0]), &u));
    int sb = sign_of(x, side_of(x, std::min(t1 + dt, x.r[0][1]), &v));
    if (sa * sb < 0)
        add(x, t1, t2, P, Q);
}

/* Piece p of curve 1 lies along curve 2 within tol: it crosses where its
** side changes. A zero side at p's end counts when the side beyond it is
** the other one; at its start the piece before answers. */
void along_crossing(ctx &x, const piece &p, const piece &q, int swapped)
{
    double u = 0.5 * (q.a.t + q.b.t);
    int sa = sign_of(x, side_of(x, p.a.t, &u));
    double ua = u;
    int sb = sign_of(x, side_of(x, p.b.t, &u));
    double a = p.a.t, b = p.b.t, t1;
    if (sa == 0 || sa == sb)
        return;
    if (sb == 0) {
        double beyond = std::min(b + 0.5 * (b - a), x.r[0][1]);
        if (beyond <= b || sign_of(x, side_of(x, beyond, &u)) != -sa)
            return;
        t1 = b;
    } else {
        u = ua;
        for (int k = 0; k < 100 && b - a > 1e-15 * (std::fabs(a) + std::fabs(b)) && b > a; k++) {
            double m = 0.5 * (a + b);
            if (m <= a || m >= b)
                break;
            if (sign_of(x, side_of(x, m, &u)) == sa)
                a = m;
            else
                b = m;
        }
        t1 = 0.5 * (a + b);
    }
    vec3 P, T1, Q, T2, r;
    eval(x.c[0], t1, &P, &T1, 0);
    double t2 = foot(x, P, u, x.r[1][0], x.r[1][1], &Q, &T2);
    residual(x, P, T1, Q, T2, &r);
    if (v3_len(&r) > x.tol)
        return;
    if (swapped)
        add(x, t2, t1, Q, P);
    else
        add(x, t1, t2, P, Q);
}

/* Piece p of curve 1 lies along curve 2 within tol (its ends and middle),
** the feet searched from q's middle. */
int lies_along(ctx &x, const piece &p, const piece &q)
{
    node m = make_node(x.c[0], 0.5 * (p.a.t + p.b.t));
    const vec3 *pts[3] = {&p.a.p, &m.p, &p.b.p};
    for (const vec3 *P : pts) {
        vec3 Q, T, r;
        foot(x, *P, 0.5 * (q.a.t + q.b.t), x.r[1][0], x.r[1][1], &Q, &T);
        v3_sub(&r, P, &Q);
        flat(x, &r);
        if (v3_len(&r) > 0.5 * x.tol)
            return 0;
    }
    return 1;
}

void swap_roles(ctx &x)
{
    std::swap(x.c[0], x.c[1]);
    std::swap(x.r[0][0], x.r[1][0]);
    std::swap(x.r[0][1], x.r[1][1]);
}

int lies_along_rev(ctx &x, const piece &q, const piece &p)
{
    swap_roles(x);
    int r = lies_along(x, q, p);
    swap_roles(x);
    return r;
}

void split(ctx &x, const piece &pc, int which, piece *l, piece *r)
{
    node m = make_node(x.c[which], 0.5 * (pc.a.t + pc.b.t));
    *l = pc;
    *r = pc;
    l->b = m;
    r->a = m;
    piece_fill(x, l);
    piece_fill(x, r);
}

void recurse(ctx &x, const piece &p, const piece &q, int depth)
{
    if (x.budget == 0)
        return;
    /* the cones are apart when the axes' angle exceeds both half-angles:
    ** compared through cosines */
    int closest = !x.sided && !x.dir && !(x.flags & 4);
    if (!closest && !boxes_meet(x, p, q))
        return;
    int apart = p.half + q.half < 1.5707963267948966 &&
                std::fabs(v3_dot(&p.axis, &q.axis)) < p.ch * q.ch - p.sh * q.sh;
    /* in space a pair apart has its closest approach wherever it lies */
    if (apart && closest) {
        leaf(x, p, q);
        return;
    }
    if (closest && !boxes_meet(x, p, q))
        return;
    if (apart) {
        leaf(x, p, q);
        return;
    }
    if (p.half < 0.05 && q.half < 0.05) {
        if (lies_along(x, p, q)) {
            if (x.sided)
                along_crossing(x, p, q, 0);
            return;
        }
        if (lies_along_rev(x, q, p)) {
            if (x.sided) {
                swap_roles(x);
                along_crossing(x, q, p, 1);
                swap_roles(x);
            }
            return;
        }
    }
    /* Nearly parallel pieces apart in space: their cones need not separate
    ** before the boxes part, so the closest pair is sought once it lies
    ** between both pieces' ends. */
    if (closest && p.half < 0.05 && q.half < 0.05) {
        vec3 d1, d2;
        double s1, s2;
        v3_sub(&d1, &p.a.p, &p.b.p);
        v3_sub(&d2, &q.a.p, &q.b.p);
        if (cci_line_line(&p.a.p, &d1, &q.a.p, &d2, nullptr, &s1, &s2) == 0 && s1 >= 0 && s1 <= 1 &&
            s2 >= 0 && s2 <= 1) {
            leaf(x, p, q);
            return;
        }
    }
    if ((p.ext <= 0.25 * x.tol && q.ext <= 0.25 * x.tol) || depth >= 90) {
        leaf(x, p, q);
        return;
    }
    if (p.ext >= q.ext) {
        piece l, r;
        split(x, p, 0, &l, &r);
        recurse(x, l, q, depth + 1);
        recurse(x, r, q, depth + 1);
    } else {
        piece l, r;
        split(x, q, 1, &l, &r);
        recurse(x, p, l, depth + 1);
        recurse(x, p, r, depth + 1);
    }
}

/* The pieces between the samples of a curve, with its range ends. */
std::vector<piece> pieces_of(ctx &x, int i)
{
    curve_obj *c = x.c[i];
    uint32_t n = 0;
    curve_table_acquire(c, 2, 0, 0, 3.0, &n);
    std::vector<node> nodes;
    for (uint32_t k = 0; k < n; k++) {
        node v{};
        if (curve_sample_param(c, k, &v.t) != 0 || v.t < x.r[i][0] || v.t > x.r[i][1])
            continue;
        curve_sample_point(c, k, &v.p);
        curve_sample_deriv(c, k, 0, &v.d);
        curve_sample_deriv(c, k, CURVE_Q_LEFT, &v.dl);
        if (!nodes.empty() && v.t <= nodes.back().t)
            continue;
        nodes.push_back(v);
    }
    curve_table_release(c);
    if (nodes.empty() || nodes.front().t > x.r[i][0])
        nodes.insert(nodes.begin(), make_node(c, x.r[i][0]));
    if (nodes.back().t < x.r[i][1]) {
        node e = make_node(c, x.r[i][1]);
        vec3 p;
        eval(c, x.r[i][1], &p, &e.dl, 1);
        nodes.push_back(e);
    }
    /* the hull of a piece stands for it only while the piece turns little */
    std::vector<piece> out, work;
    out.reserve(nodes.size() + 16);
    work.reserve(nodes.size() + 16);
    for (size_t k = nodes.size(); k-- > 1;) {
        piece pc;       /* every field set by piece_fill: no clearing */
        pc.a = nodes[k - 1];
        pc.b = nodes[k];
        piece_fill(x, &pc);
        work.push_back(pc);
    }
    while (!work.empty()) {
        const piece &pc = work.back();
        /* a chord much shorter than the path says the piece turns back or
        ** loops, whatever its end tangents show */
        double h = pc.b.t - pc.a.t, path = 0.5 * h * (v3_len(&pc.a.d) + v3_len(&pc.b.dl));
        vec3 ch;
        v3_sub(&ch, &pc.a.p, &pc.b.p);
        int loops = v3_len(&ch) < 0.95 * path;
        if ((pc.half > 0.35 || loops) && out.size() + work.size() < 100000 && h > 0) {
            piece l, r;
            split(x, pc, i, &l, &r);
            work.pop_back();
            work.push_back(r);
            work.push_back(l);
        } else {
            out.push_back(pc);
            work.pop_back();
        }
    }
    return out;
}

void wrap_arc(curve_obj *c, double *t)
{
    const double turn = 2.0 * 3.14159265358979323846;
    if (c->kind != CURVE_ARC)
        return;
    if (*t < 0)
        *t += turn;
    else if (*t > turn)
        *t -= turn;
}

/* The view's axis 2: the record is packed, its rotation read aligned. */
void view_axis(const view_rec *view, vec3 *out)
{
    double rot[9];
    std::memcpy(rot, view->rot, sizeof rot);
    view_get_axis(out, rot, 2);
}

} /* namespace */

int cci_intersect_dir(curve_obj *c1, curve_obj *c2, const vec3 *dir, int32_t *count,
                      cci_rec **list, int flags, double tol)
{
    *count = 0;
    *list = nullptr;
    ctx x{};
    x.c[0] = c1;
    x.c[1] = c2;
    x.flags = flags;
    x.tol = tol > 0 ? tol : 1e-9;
    vec3 d{};
    if (dir) {
        d = *dir;
        if (v3_normalize_chk(&d) == 0)
            x.dir = &d;
    }
    if (curve_param_range(c1, x.r[0]) != 0 || curve_param_range(c2, x.r[1]) != 0)
        return -1;
    x.budget = 200000;
    std::vector<piece> A = pieces_of(x, 0), B = pieces_of(x, 1);
    if (A.empty() || B.empty())
        return 0;
    vec3 lo = A[0].lo, hi = A[0].hi;
    std::vector<vec3> pts;
    for (const auto *V : {&A, &B})
        for (const piece &p : *V) {
            lo = {std::min(lo.x, p.lo.x), std::min(lo.y, p.lo.y), std::min(lo.z, p.lo.z)};
            hi = {std::max(hi.x, p.hi.x), std::max(hi.y, p.hi.y), std::max(hi.z, p.hi.z)};
            pts.push_back(p.a.p);
            pts.push_back(p.b.p);
        }
    vec3 dg;
    x.size = std::max(v3_len(v3_sub(&dg, &lo, &hi)), x.tol);
    if (x.dir) {
        x.nref = *x.dir;
        x.sided = 1;
    } else {
        int rc = plane_of_points(pts.data(), nullptr, (uint32_t)pts.size(), &x.nref, 1e-9 * x.size, 0);
        x.sided = rc == 1;
    }
    /* Runs of curve 2's pieces under one box: a run whose box misses a
    ** piece of curve 1 holds no piece that meets it. The search for the
    ** closest approach looks at every pair. */
    const size_t RUN = 16;
    std::vector<piece> runs;
    for (size_t k = 0; k < B.size(); k += RUN) {
        piece u = B[k];
        for (size_t j = k + 1; j < std::min(k + RUN, B.size()); j++) {
            const piece &q = B[j];
            u.lo = {std::min(u.lo.x, q.lo.x), std::min(u.lo.y, q.lo.y), std::min(u.lo.z, q.lo.z)};
            u.hi = {std::max(u.hi.x, q.hi.x), std::max(u.hi.y, q.hi.y), std::max(u.hi.z, q.hi.z)};
            u.ext = std::max(u.ext, q.ext);
        }
        runs.push_back(u);
    }
    int every = !x.sided && !x.dir && !(flags & 4);
    for (const piece &p : A)
        for (size_t k = 0; k < B.size(); k += RUN) {
            if (!every && !boxes_meet(x, p, runs[k / RUN]))
                continue;
            for (size_t j = k; j < std::min(k + RUN, B.size()); j++)
                recurse(x, p, B[j], 0);
        }
    std::sort(x.out.begin(), x.out.end(), [](const cci_rec &a, const cci_rec &b) { return a.t1 < b.t1; });
    /* Close records are one: a widened search keeps the one on the curves
    ** themselves rather than on their extensions. */
    double nat[2][2];
    if (curve_natural_range(c1, nat[0]) != 0 || curve_natural_range(c2, nat[1]) != 0)
        std::memcpy(nat, x.r, sizeof nat);
    auto inside = [&nat](const cci_rec &r) {
        return r.t1 >= nat[0][0] && r.t1 <= nat[0][1] && r.t2 >= nat[1][0] && r.t2 <= nat[1][1];
    };
    std::vector<cci_rec> kept;
    for (const cci_rec &r : x.out) {
        cci_rec *dup = nullptr;
        for (cci_rec &k : kept) {
            vec3 v;
            v3_sub(&v, &k.p1, &r.p1);
            flat(x, &v);
            if (v3_len(&v) <= 2 * x.tol)
                dup = &k;
        }
        if (!dup)
            kept.push_back(r);
        else if (!inside(*dup) && inside(r))
            *dup = r;
    }
    if (kept.empty())
        return 0;
    cci_rec *arr = (cci_rec *)emalloc((uint32_t)(sizeof(cci_rec) * kept.size()));
    if (!arr)
        return -1;
    for (size_t i = 0; i < kept.size(); i++) {
        arr[i] = kept[i];
        wrap_arc(c1, &arr[i].t1);
        wrap_arc(c2, &arr[i].t2);
    }
    *list = arr;
    *count = (int32_t)kept.size();
    return 0;
}

int cci_intersect(curve_obj *c1, curve_obj *c2, const view_rec *view, cci_rec **list,
                  int32_t *count, int flags, double tol)
{
    vec3 dir;
    if (view) {
        view_axis(view, &dir);
        return cci_intersect_dir(c1, c2, &dir, count, list, flags, tol);
    }
    return cci_intersect_dir(c1, c2, nullptr, count, list, flags, tol);
}

void cci_free(cci_rec *list)
{
    if (list)
        efree(list);
}

int cci_intersect_extended(curve_obj *c1, curve_obj *c2, const vec3 *dir, int32_t *count,
                           cci_rec **list, int flags, double tol)
{
    *count = 0;
    *list = nullptr;
    double r1[2], r2[2], w[2];
    if (curve_param_range(c1, r1) != 0 || curve_param_range(c2, r2) != 0)
        return -1;
    int rc = -1;
    if (curve_extend_range(c1, 1, 0.5, w) == 0 && curve_extend_range(c2, 1, 0.5, w) == 0)
        rc = cci_intersect_dir(c1, c2, dir, count, list, flags, tol);
    curve_set_param_range(c1, r1);
    curve_set_param_range(c2, r2);
    return rc;
}

int cci_intersect_picked(curve_obj *c1, curve_obj *c2, const view_rec *view,
                         const int32_t pick1[2], const int32_t pick2[2], int32_t *count,
                         cci_rec *rec, int flags, double tol)
{
    *count = 0;
    ctx x{};
    x.c[0] = c1;
    x.c[1] = c2;
    x.flags = flags | 2;
    x.tol = tol > 0 ? tol : 1e-9;
    vec3 d{};
    if (view) {
        view_axis(view, &d);
        if (v3_normalize_chk(&d) == 0)
            x.dir = &d;
    }
    double t1, t2;
    if (curve_param_range(c1, x.r[0]) != 0 || curve_param_range(c2, x.r[1]) != 0 ||
        curve_pick_point(c1, pick1, &t1) != 0 || curve_pick_point(c2, pick2, &t2) != 0)
        return -1;
    /* the scale of residuals from the range ends (d holds the direction) */
    vec3 e[4], dv;
    eval(c1, x.r[0][0], &e[0], &dv, 0);
    eval(c1, x.r[0][1], &e[1], &dv, 0);
    eval(c2, x.r[1][0], &e[2], &dv, 0);
    eval(c2, x.r[1][1], &e[3], &dv, 0);
    x.size = std::max(v3_dist(&e[0], &e[1]) + v3_dist(&e[2], &e[3]) + v3_dist(&e[0], &e[2]), x.tol);
    double lo[2] = {x.r[0][0], x.r[1][0]}, hi[2] = {x.r[0][1], x.r[1][1]};
    vec3 P, Q;
    double sn = 0;
    if (newton(x, &t1, &t2, lo, hi, &P, &Q, &sn) != 0 || sn < 1e-8)
        return -1;
    vec3 v;
    if ((flags & 4) && v3_len(v3_sub(&v, &P, &Q)) >= x.tol)
        return -1;
    wrap_arc(c1, &t1);
    wrap_arc(c2, &t2);
    if (rec)
        *rec = cci_rec{P, Q, t1, t2};
    *count = 1;
    return 0;
}
