/*
** lathe_pass.cpp -- roughing pass lines and finishing offsets of a turning
** operation.
**
** The profile is held as plain lines and arcs in the XY plane. A pass line
** may cut where it lies inside the stock and farther than the keep-off
** distance (nose radius plus the allowance still to be left) from every
** element and outside the part; each such piece is a pass. Passes are
** ordered in a tree by where they meet the profile, so that a groove is
** cut after the pass above it.
**
** Invariants:
** 1. No point of a cutting move lies nearer the profile than the keep-off
**    distance less the stream's tolerance.
** 2. The tree is walked with an explicit stack: its depth is not bounded by
**    the machine stack.
*/
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <vector>

#include "database/ent.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "kernel/bucket.h"
#include "kernel/chain.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lathe.h"
#include "toolpath/mfile.h"
#include "toolpath/o2d.h"
#include "toolpath/ofs.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"
#include "toolpath/lathe_geom.h"
#include "toolpath/lathe_rec.h"


namespace {

constexpr double PI = std::numbers::pi;

std::vector<lathe_elem> lp_prof;
std::vector<vec3>    lp_stock;       /* closed polygon of the stock, or empty */

double ang_norm(double a)
{
    while (a < 0)
        a += 2 * PI;
    while (a >= 2 * PI)
        a -= 2 * PI;
    return a;
}

bool arc_holds(const lathe_elem &e, double a)
{
    double d = e.sw >= 0 ? ang_norm(a - e.a0) : ang_norm(e.a0 - a);
    return d <= std::fabs(e.sw) + 1e-12;
}

void lp_add_line(const vec3 &p, const vec3 &q)
{
    double L = std::hypot(q.x - p.x, q.y - p.y);
    if (L < 1e-9)
        return;
    lathe_elem e{};
    e.p = {p.x, p.y, 0};
    e.q = {q.x, q.y, 0};
    e.len = L;
    lp_prof.push_back(e);
}

void lp_add_arc(const arc_rec &a, bool rev)
{
    lathe_elem e{};
    e.arc = true;
    e.c = {a.c.x, a.c.y, 0};
    e.r = a.r;
    double a0 = std::atan2(a.s.y, a.s.x);
    double sw = a.n.z >= 0 ? a.sweep : -a.sweep;
    if (rev) {
        a0 += sw;
        sw = -sw;
    }
    e.a0 = a0;
    e.sw = sw;
    e.p = {e.c.x + e.r * std::cos(a0), e.c.y + e.r * std::sin(a0), 0};
    e.q = {e.c.x + e.r * std::cos(a0 + sw), e.c.y + e.r * std::sin(a0 + sw), 0};
    e.len = std::fabs(sw) * e.r;
    lp_prof.push_back(e);
}

/* The elements of chain i as lines and arcs; point lists become lines. */
}
void lathe_from_chain(uint32_t i, std::vector<lathe_elem> *out)
{
    std::swap(lp_prof, *out);
    lp_prof.clear();
    const chain_tab_rec *r = chain_rec_at(i);
    uint32_t n = r ? r->count : 0;
    for (uint32_t k = 0; k < n; k++) {
        uint32_t off;
        int rev;
        chain_elem_get(&off, &rev, i, k);
        uint8_t t = ent_type_at(off);
        if (t == ENT_LINE) {
            ent_line_rec L;
            ent_get(&L, off, sizeof L);
            vec3 a{L.p0[0], L.p0[1], 0}, b{L.p1[0], L.p1[1], 0};
            if (rev)
                lp_add_line(b, a);
            else
                lp_add_line(a, b);
        } else if (t == ENT_ARC) {
            ent_arc_rec A;
            ent_get(&A, off, sizeof A);
            arc_rec a{{A.c[0], A.c[1], A.c[2]}, {A.n[0], A.n[1], A.n[2]}, {A.s[0], A.s[1], A.s[2]}, A.sweep, A.r};
            lp_add_arc(a, rev != 0);
        } else if (t == ENT_POINT_LIST) {
            ent_plist_rec h;
            ent_get(&h, off, sizeof h);
            std::vector<vec3> pts(h.n);
            for (uint32_t j = 0; j < h.n; j++) {
                double p[3];
                ent_get(p, off + (uint32_t)sizeof h + 24 * j, 24);
                pts[j] = {p[0], p[1], 0};
            }
            if (rev)
                std::reverse(pts.begin(), pts.end());
            for (size_t j = 1; j < pts.size(); j++)
                lp_add_line(pts[j - 1], pts[j]);
        }
    }
    double pos = 0;
    for (lathe_elem &e : lp_prof) {
        e.pos = pos;
        pos += e.len;
    }
    std::swap(lp_prof, *out);
}

/* ---- distances and crossings ---------------------------------------------- */

/* Profile position of the point of the profile nearest to p. */
double lathe_position(const std::vector<lathe_elem> &prof, const vec3 &p, double *dist)
{
    double best = DBL_MAX, where = 0;
    for (const lathe_elem &e : prof) {
        double d, t;
        if (!e.arc) {
            double dx = e.q.x - e.p.x, dy = e.q.y - e.p.y;
            t = ((p.x - e.p.x) * dx + (p.y - e.p.y) * dy) / (e.len * e.len);
            t = std::clamp(t, 0.0, 1.0);
            d = std::hypot(p.x - e.p.x - t * dx, p.y - e.p.y - t * dy);
        } else {
            double a = std::atan2(p.y - e.c.y, p.x - e.c.x);
            if (arc_holds(e, a)) {
                d = std::fabs(std::hypot(p.x - e.c.x, p.y - e.c.y) - e.r);
                t = (e.sw >= 0 ? ang_norm(a - e.a0) : ang_norm(e.a0 - a)) / std::fabs(e.sw);
            } else {
                double d0 = std::hypot(p.x - e.p.x, p.y - e.p.y), d1 = std::hypot(p.x - e.q.x, p.y - e.q.y);
                d = std::min(d0, d1);
                t = d0 <= d1 ? 0 : 1;
            }
        }
        if (d < best) {
            best = d;
            where = e.pos + t * e.len;
        }
    }
    if (dist)
        *dist = best;
    return where;
}

namespace {
/* Parameters along the line o + s u (u unit) where it is within R of the
** element: appended as [s0, s1] intervals. */
void lp_near_intervals(const lathe_elem &e, const vec3 &o, const vec3 &u, double R, std::vector<double> *iv)
{
    auto disk = [&](const vec3 &c, double rad) {
        double bx = o.x - c.x, by = o.y - c.y;
        double b = bx * u.x + by * u.y, cc = bx * bx + by * by - rad * rad;
        double disc = b * b - cc;
        if (disc <= 0)
            return;
        double s = std::sqrt(disc);
        iv->push_back(-b - s);
        iv->push_back(-b + s);
    };
    disk(e.p, R);
    disk(e.q, R);
    if (!e.arc) {
        /* the band of half-width R beside the segment */
        double dx = (e.q.x - e.p.x) / e.len, dy = (e.q.y - e.p.y) / e.len;
        double nx = -dy, ny = dx;
        double lo = -DBL_MAX, hi = DBL_MAX;
        auto slab = [&](double a0, double du, double lo_v, double hi_v) {
            /* lo_v <= a0 + s du <= hi_v */
            if (std::fabs(du) < 1e-15) {
                if (a0 < lo_v || a0 > hi_v)
                    lo = 1, hi = 0;
                return;
            }
            double s0 = (lo_v - a0) / du, s1 = (hi_v - a0) / du;
            if (s0 > s1)
                std::swap(s0, s1);
            lo = std::max(lo, s0);
            hi = std::min(hi, s1);
        };
        slab((o.x - e.p.x) * dx + (o.y - e.p.y) * dy, u.x * dx + u.y * dy, 0, e.len);
        slab((o.x - e.p.x) * nx + (o.y - e.p.y) * ny, u.x * nx + u.y * ny, -R, R);
        if (lo < hi) {
            iv->push_back(lo);
            iv->push_back(hi);
        }
        return;
    }
    /* the ring r - R .. r + R within the arc's sweep: sample the sweep
    ** boundaries by the end disks, the ring itself by its crossing circles */
    double ro = e.r + R, ri = e.r - R;
    double bx = o.x - e.c.x, by = o.y - e.c.y;
    double b = bx * u.x + by * u.y, c0 = bx * bx + by * by;
    auto roots = [&](double rad, double out[2]) {
        double disc = b * b - (c0 - rad * rad);
        if (rad <= 0 || disc <= 0)
            return 0;
        double s = std::sqrt(disc);
        out[0] = -b - s;
        out[1] = -b + s;
        return 2;
    };
    double so[2], si[2];
    int no = roots(ro, so), ni = roots(ri, si);
    if (!no)
        return;
    std::vector<double> cuts = {so[0], so[1]};
    if (ni)
        cuts.insert(cuts.end(), {si[0], si[1]});
    /* the sweep's two rays cut the ring too */
    for (double a : {e.a0, e.a0 + e.sw}) {
        double rx = std::cos(a), ry = std::sin(a);
        double den = u.x * ry - u.y * rx;
        if (std::fabs(den) > 1e-15)
            cuts.push_back(-(bx * ry - by * rx) / den);
    }
    std::sort(cuts.begin(), cuts.end());
    for (size_t k = 0; k + 1 < cuts.size(); k++) {
        double s0 = std::max(cuts[k], so[0]), s1 = std::min(cuts[k + 1], so[1]);
        if (s1 <= s0)
            continue;
        double sm = 0.5 * (s0 + s1);
        vec3 m{o.x + sm * u.x, o.y + sm * u.y, 0};
        double rr = std::hypot(m.x - e.c.x, m.y - e.c.y);
        if (rr > ro || rr < ri || !arc_holds(e, std::atan2(m.y - e.c.y, m.x - e.c.x)))
            continue;
        iv->push_back(s0);
        iv->push_back(s1);
    }
}

/* Crossings of the line with a closed polygon, sorted. */
void poly_crossings(const std::vector<vec3> &poly, const vec3 &o, const vec3 &u, std::vector<double> *s)
{
    size_t n = poly.size();
    for (size_t i = 0; i < n; i++) {
        const vec3 &a = poly[i], &b = poly[(i + 1) % n];
        double ex = b.x - a.x, ey = b.y - a.y;
        double den = u.x * ey - u.y * ex;
        if (std::fabs(den) < 1e-15)
            continue;
        double wx = a.x - o.x, wy = a.y - o.y;
        double sl = (wx * ey - wy * ex) / den;
        double tt = (wx * u.y - wy * u.x) / den;
        if (tt >= 0 && tt < 1)
            s->push_back(sl);
    }
    std::sort(s->begin(), s->end());
}

/* Which side of the profile p lies on: 0 left, 1 right of its direction. */
int lp_side_of(const std::vector<lathe_elem> &prof, const vec3 &p)
{
    double best = DBL_MAX;
    int side = 0;
    for (const lathe_elem &e : prof) {
        vec3 near, tan;
        if (!e.arc) {
            double dx = (e.q.x - e.p.x) / e.len, dy = (e.q.y - e.p.y) / e.len;
            double t = std::clamp((p.x - e.p.x) * dx + (p.y - e.p.y) * dy, 0.0, e.len);
            near = {e.p.x + t * dx, e.p.y + t * dy, 0};
            tan = {dx, dy, 0};
        } else {
            double a = std::atan2(p.y - e.c.y, p.x - e.c.x);
            if (!arc_holds(e, a)) {
                double d0 = std::hypot(p.x - e.p.x, p.y - e.p.y), d1 = std::hypot(p.x - e.q.x, p.y - e.q.y);
                a = d0 <= d1 ? e.a0 : e.a0 + e.sw;
            }
            near = {e.c.x + e.r * std::cos(a), e.c.y + e.r * std::sin(a), 0};
            double sg = e.sw >= 0 ? 1 : -1;
            tan = {-std::sin(a) * sg, std::cos(a) * sg, 0};
        }
        double d = std::hypot(p.x - near.x, p.y - near.y);
        if (d < best - 1e-12) {
            best = d;
            double z = tan.x * (p.y - near.y) - tan.y * (p.x - near.x);
            side = z > 0 ? 0 : 1;
        }
    }
    return side;
}

/* Sorted, merged intervals. */
std::vector<std::pair<double, double>> merge_iv(std::vector<double> &iv)
{
    std::vector<std::pair<double, double>> v;
    for (size_t i = 0; i + 1 < iv.size(); i += 2)
        v.push_back({iv[i], iv[i + 1]});
    std::sort(v.begin(), v.end());
    std::vector<std::pair<double, double>> out;
    for (auto &x : v) {
        if (!out.empty() && x.first <= out.back().second)
            out.back().second = std::max(out.back().second, x.second);
        else
            out.push_back(x);
    }
    return out;
}

} // namespace

/* ---- the pieces of a pass line ------------------------------------------------ */

/* The pieces [s0, s1] of the line o + s u, 0 <= s <= len, that may be cut:
** inside the stock (or everywhere when no stock polygon), no nearer the
** profile than R and on the tool's side. */
lathe_pieces lathe_line_pieces(const std::vector<lathe_elem> &prof,
                                                          const std::vector<lathe_elem> &stock, double Rs,
                                                          const vec3 &o, const vec3 &u, double len, double R,
                                                          int side)
{
    std::vector<std::pair<double, double>> free_iv = {{0, len}};
    if (!stock.empty()) {
        std::vector<vec3> poly;
        for (const lathe_elem &e : stock) {
            if (!e.arc) {
                poly.push_back(e.p);
            } else {
                int n = std::max(2, (int)(std::fabs(e.sw) * 32));
                for (int k = 0; k < n; k++) {
                    double a = e.a0 + e.sw * k / n;
                    poly.push_back({e.c.x + e.r * std::cos(a), e.c.y + e.r * std::sin(a), 0});
                }
            }
        }
        std::vector<double> xs;
        poly_crossings(poly, o, u, &xs);
        std::vector<double> in;
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            in.push_back(xs[i]);
            in.push_back(xs[i + 1]);
        }
        for (const lathe_elem &e : stock)
            lp_near_intervals(e, o, u, Rs, &in);
        auto m = merge_iv(in);
        std::vector<std::pair<double, double>> clip;
        for (auto &x : m) {
            double a = std::max(0.0, x.first), b = std::min(len, x.second);
            if (b > a)
                clip.push_back({a, b});
        }
        free_iv = clip;
    }
    std::vector<double> near;
    for (const lathe_elem &e : prof)
        lp_near_intervals(e, o, u, R, &near);
    auto bad = merge_iv(near);
    std::vector<std::pair<double, double>> out;
    for (auto f : free_iv) {
        double cur = f.first;
        for (auto &b : bad) {
            if (b.second <= cur || b.first >= f.second)
                continue;
            if (b.first > cur)
                out.push_back({cur, b.first});
            cur = std::max(cur, b.second);
        }
        if (cur < f.second)
            out.push_back({cur, f.second});
    }
    std::vector<std::pair<double, double>> keep;
    for (auto &x : out) {
        if (x.second - x.first < 1e-4)
            continue;
        double sm = 0.5 * (x.first + x.second);
        vec3 m{o.x + sm * u.x, o.y + sm * u.y, 0};
        if (lp_side_of(prof, m) == side)
            keep.push_back(x);
    }
    return keep;
}

/* ---- setup ---------------------------------------------------------------------- */

void lathe_step_vector(lathe_op *op)
{
    vec3 s{-op->pass_dir.y, op->pass_dir.x, 0};
    double a = lathe_step_angle((int)op->mode, op->dir_choice) * PI / 180;
    vec3 w{std::cos(a), std::sin(a), 0};
    if (v3_dot(&s, &w) < 0)
        v3_scale(&s, -1);
    v3_scale(&s, op->rough_step);
    OPS(step, s);
}

int lathe_rough_setup(lathe_op *op, const double box[4])
{
    double W = box[1] - box[0], H = box[3] - box[2];
    vec3 st{op->step.x >= 0 ? box[0] : box[1], op->step.y >= 0 ? box[2] : box[3], 0};
    vec3 ex{op->step.x >= 0 ? W : -W, 0, 0}, ey{0, op->step.y >= 0 ? H : -H, 0};
    double a = v3_dot(&ex, lv3(OPV(pass_dir))), b = v3_dot(&ey, lv3(OPV(pass_dir)));
    double lo = std::min(a, b), hi = std::max(a, b);
    if (!(op->mode & LATHE_ALL_DIRS))
        v3_add(&st, &st, lv3(OPV(step)));
    vec3 e = OPV(pass_dir);
    v3_scale(&e, hi);
    vec3 se;
    v3_add(&se, &st, &e);
    OPS(sweep_end, se);
    e = OPV(pass_dir);
    v3_scale(&e, lo);
    vec3 ss;
    v3_add(&ss, &st, &e);
    OPS(sweep_start, ss);
    vec3 us = OPV(step);
    v3_unit(&us);
    vec3 d;
    v3_add(&d, &ex, &ey);
    op->passes_left = (int32_t)(std::fabs(v3_dot(&d, &us)) / op->rough_step + 1);
    return op->passes_left;
}

int lathe_box_side(const double box[4], const vec3 *p)
{
    double d[4] = {std::fabs(p->x - box[0]), std::fabs(p->y - box[3]), std::fabs(p->x - box[1]),
                   std::fabs(p->y - box[2])};
    int best = 0;
    for (int i = 1; i < 4; i++)
        if (d[i] < d[best])
            best = i;
    return best;
}

static vec3 lathe_box_corner(const double box[4], int side, vec3 p)
{
    switch (side & 3) {
    case 0: p.x = box[0]; break;
    case 1: p.y = box[3]; break;
    case 2: p.x = box[1]; break;
    default: p.y = box[2]; break;
    }
    return p;
}

int lathe_stock_from_box(const lathe_op *op, const double box[4], vec3 *out, int max)
{
    int n = 0;
    auto add = [&](const vec3 &p) {
        if (n < max)
            out[n] = p;
        n++;
    };
    vec3 p = OPV(sweep_end);
    add(p);
    int s = lathe_box_side(box, &p), goal = lathe_box_side(box, lv3(OPV(sweep_start)));
    int step = op->side == 1 ? 1 : 3;
    for (int guard = 0; guard < 5; guard++) {
        p = lathe_box_corner(box, s, p);
        add(p);
        if (s == goal)
            break;
        s = (s + step) & 3;
    }
    add(lathe_box_corner(box, goal, OPV(sweep_start)));
    add(OPV(sweep_start));
    return n;
}

/* ---- the pass tree -------------------------------------------------------------- */

static double lathe_cyc_dist(double from, double to, double total)
{
    double d = to - from;
    if (d < 0)
        d += total;
    return d;
}

int lathe_pass_cmp(const lathe_tree *t, const lathe_pass *node, double entry, double exit)
{
    double T = t->total > 0 ? t->total : 1;
    double de = lathe_cyc_dist(node->entry_pos, entry, T), dx = lathe_cyc_dist(node->entry_pos, exit, T);
    double dn = lathe_cyc_dist(node->entry_pos, node->exit_pos, T);
    int r = 0;
    if (dx < de)
        r |= 4;
    if (dx > dn)
        r |= 2;
    return r;
}

/* Inside `node` without either reaching across the wrap of the boundary:
** every pass that holds `node` then holds this one too, exactly, since the
** cyclic distances from its entry grow with the position over `node`. */
static bool lathe_pass_inside_plain(const lathe_pass *node, double entry, double exit)
{
    return node->entry_pos <= entry && entry <= exit && exit <= node->exit_pos;
}

lathe_pass *lathe_pass_insert(lathe_tree *t, const lathe_pass *p)
{
    lathe_pass *n = new lathe_pass(*p);
    n->parent = n->child = n->next = n->prev = nullptr;
    n->flags = 0;
    if (!t->root) {
        t->root = n;
        t->last = n;
        return n;
    }
    /* Nested passes (a shaft turned line by line) would walk the whole chain
    ** of parents each time: a pass inside the last one, which the walk
    ** reached by descending only and which has no child yet, is placed
    ** below it directly, where the walk would put it. */
    lathe_pass *l = t->last;
    if (l && !l->child && lathe_pass_inside_plain(l, n->entry_pos, n->exit_pos)) {
        l->child = n;
        n->parent = l;
        t->last = n;
        return n;
    }
    bool down_only = true;
    lathe_pass *at = t->root;
    for (;;) {
        if (lathe_pass_cmp(t, at, n->entry_pos, n->exit_pos) == 0) {
            if (!at->child) {
                at->child = n;
                n->parent = at;
                t->last = down_only ? n : nullptr;
                return n;
            }
            at = at->child;
        } else {
            down_only = false;
            if (!at->next) {
                at->next = n;
                n->prev = at;
                n->parent = at->parent;
                t->last = nullptr;
                return n;
            }
            at = at->next;
        }
    }
}

int lathe_pass_tree_walk(lathe_tree *t, int (*fn)(lathe_pass *p, void *arg), void *arg)
{
    std::vector<lathe_pass *> stack;
    if (t->root)
        stack.push_back(t->root);
    while (!stack.empty()) {
        lathe_pass *p = stack.back();
        stack.pop_back();
        if (p->next)
            stack.push_back(p->next);
        if (p->child)
            stack.push_back(p->child);
        if (int r = fn(p, arg))
            return r;
    }
    return 0;
}

void lathe_pass_tree_free(lathe_tree *t)
{
    std::vector<lathe_pass *> stack;
    if (t->root)
        stack.push_back(t->root);
    while (!stack.empty()) {
        lathe_pass *p = stack.back();
        stack.pop_back();
        if (p->next)
            stack.push_back(p->next);
        if (p->child)
            stack.push_back(p->child);
        delete p;
    }
    t->root = nullptr;
    t->last = nullptr;
}

/* ---- emission --------------------------------------------------------------------- */

struct lathe_emit_ctx {
    lathe_op   *op;
    tp_stream  *s;
    lathe_pass *last;
    int         stopped;
};

static int lathe_emit_pass(lathe_pass *p, void *arg)
{
    lathe_emit_ctx *c = static_cast<lathe_emit_ctx *>(arg);
    if (p->flags & 0x10000)
        return 0;
    if (check_abort()) {
        c->stopped = 1;
        return 1;
    }
    p->flags |= 0x10000;
    tp_stream *s = c->s;
    s->retract_dist = s->feed_dist == DBL_MAX ? 0 : s->feed_dist;
    if (c->last != p->parent || !c->last)
        s->retract_dist += c->op->rough_step;
    c->last = p;
    tp_move_to(s, &p->entry_pt);
    tp_move_to_kind(s, &p->exit_pt, MREC_FEED);
    tp_end_pass(s);
    return 0;
}

static void lathe_put_chain(tp_stream *s, const std::vector<lathe_elem> &prof, int *stopped, bool lead)
{
    bool first = true;
    for (const lathe_elem &e : prof) {
        if (check_abort()) {
            *stopped = 1;
            return;
        }
        if (first && lead)
            tp_move_to_kind(s, &e.p, MREC_FEED);
        else if (first)
            tp_move_to(s, &e.p);
        first = false;
        if (!e.arc) {
            tp_move_to_kind(s, &e.q, MREC_FEED);
        } else {
            arc_rec a{};
            a.c = e.c;
            a.n = {0, 0, e.sw >= 0 ? 1.0 : -1.0};
            a.s = {std::cos(e.a0), std::sin(e.a0), 0};
            a.sweep = std::fabs(e.sw);
            a.r = e.r;
            tp_arc_rec(s, &a, 0);
        }
    }
}

void lathe_emit_chain(tp_stream *s, uint32_t chain, int from_lead, int *stopped)
{
    std::vector<lathe_elem> prof;
    lathe_from_chain(chain, &prof);
    lathe_put_chain(s, prof, stopped, from_lead != 0);
}

/* The profile offset by R toward the tool, open at its ends, with arcs
** about convex corners; a concave corner trims the two offsets to where they
** meet. Points are sampled along arcs finely enough for the tolerance. */
std::vector<vec3> lathe_offset_path(const std::vector<lathe_elem> &prof, double R, int side, double tol)
{
    std::vector<vec3> pts;
    double sg = side == 0 ? 1 : -1;   /* left normal for side 0 */
    auto push = [&](const vec3 &p) { pts.push_back(p); };
    double step = 2 * std::acos(std::max(-1.0, 1 - tol / std::max(R, 1e-9)));
    for (size_t i = 0; i < prof.size(); i++) {
        const lathe_elem &e = prof[i];
        int n = 1;
        if (e.arc)
            n = std::max(2, (int)std::ceil(std::fabs(e.sw) / std::max(1e-3, 2 * std::acos(std::max(-1.0, 1 - tol / (e.r + R))))));
        for (int k = 0; k <= n; k++) {
            double t = (double)k / n;
            vec3 p, tan;
            if (!e.arc) {
                p = {e.p.x + t * (e.q.x - e.p.x), e.p.y + t * (e.q.y - e.p.y), 0};
                tan = {(e.q.x - e.p.x) / e.len, (e.q.y - e.p.y) / e.len, 0};
            } else {
                double a = e.a0 + t * e.sw;
                p = {e.c.x + e.r * std::cos(a), e.c.y + e.r * std::sin(a), 0};
                double s2 = e.sw >= 0 ? 1 : -1;
                tan = {-std::sin(a) * s2, std::cos(a) * s2, 0};
            }
            vec3 nrm{-tan.y * sg, tan.x * sg, 0};
            if (k == 0 && i > 0 && !pts.empty()) {
                /* the corner: an arc about the profile point from the last offset point */
                vec3 q{p.x + R * nrm.x, p.y + R * nrm.y, 0};
                vec3 l = pts.back();
                double a0 = std::atan2(l.y - p.y, l.x - p.x), a1 = std::atan2(q.y - p.y, q.x - p.x);
                double d = a1 - a0;
                while (d > PI)
                    d -= 2 * PI;
                while (d < -PI)
                    d += 2 * PI;
                int m = std::max(1, (int)std::ceil(std::fabs(d) / std::max(step, 1e-3)));
                for (int j = 1; j < m; j++) {
                    double a = a0 + d * j / m;
                    push({p.x + R * std::cos(a), p.y + R * std::sin(a), 0});
                }
            }
            push({p.x + R * nrm.x, p.y + R * nrm.y, 0});
        }
    }
    /* drop points that come nearer the profile than R (a concave corner or a
    ** slot narrower than the tool): the path then runs straight across */
    std::vector<vec3> keep;
    for (const vec3 &p : pts) {
        double d;
        lathe_position(prof, p, &d);
        if (d >= R - tol)
            keep.push_back(p);
    }
    return keep;
}

namespace {
bucket_ctx *lp_sink;

void lp_put_pt(int what, const vec3 *p, uint32_t kind)
{
    if (what == 1 && lp_sink->open_cur)
        bucket_add_point(lp_sink, p, kind & 0x40000);
}

void lp_put_arc(const arc_rec *a, const vec3 *s, const vec3 *e, uint32_t)
{
    if (lp_sink->open_cur)
        bucket_add_arc(lp_sink, a, s, e, 0);
}
}  // namespace

/* The nose-centre path rebuilt as the path of the insert's reference point
** and cleaned, so that the insert's flanks keep off the profile where the
** nose alone would not; its pieces go into the stream. -1 when nothing is
** left. */
int lathe_emit_insert_path(tp_stream *s, lathe_op *op, const std::vector<vec3> &path, int side, int *stopped)
{
    if (path.size() < 2)
        return -1;
    vec3 lo = OPV(box_min), hi = OPV(box_max);
    if (!(hi.x > lo.x && hi.y > lo.y)) {
        lo = {DBL_MAX, DBL_MAX, 0};
        hi = {-DBL_MAX, -DBL_MAX, 0};
    }
    double len = 0;
    for (size_t i = 0; i < path.size(); i++) {
        lo = {std::min(lo.x, path[i].x - 1e-4), std::min(lo.y, path[i].y - 1e-4), 0};
        hi = {std::max(hi.x, path[i].x + 1e-4), std::max(hi.y, path[i].y + 1e-4), 0};
        if (i)
            len += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    }
    OPS(box_min, lo);
    OPS(box_max, hi);
    double cell = std::max(len / (double)path.size(), 1e-3);
    bucket_ctx *src = bucket_create(2e-5), *reb = bucket_create(2e-5), *out = bucket_create(2e-5);
    for (bucket_ctx *g : {src, reb, out})
        bucket_set_cell(g, cell, cell);
    bucket_loop *L = bucket_begin_loop(src, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    o2d_loop_set_offset(L, 0);
    for (const vec3 &p : path)
        bucket_add_point(src, &p, 0);
    bucket_loop_mark_closed(src);
    bucket_loop *R = bucket_begin_loop(reb, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    int rc = o2d_tool_rebuild(reb, L, side);
    /* The rebuild and the clean-up end early on Esc without saying so; Esc
       stays pending, so asking again tells a stop from a finished path. */
    if (check_abort())
        *stopped = 1;
    int emitted = 0;
    if (rc == 0 && !*stopped) {
        lp_sink = out;
        tp_stream *w = tp_open(TP_RAW, nullptr, lp_put_pt, lp_put_arc);
        ofs_clean_begin();
        for (int more = 1; more && !*stopped;) {
            bucket_loop *piece = bucket_begin_loop(out, 0, 0, 0, 0, nullptr, nullptr, nullptr);
            int r = ofs_clean(reb, out, nullptr, w, R, OFS_BRANCH_SKIP, 1, 0);
            if (check_abort()) {
                *stopped = 1;
                break;
            }
            more = r == 1;
            if (r == 0 || !piece->first || !piece->first->next)
                continue;
            tp_move_to(s, &piece->first->p);
            for (bucket_node *n = piece->first; n->next; n = n->next) {
                if (check_abort()) {
                    *stopped = 1;
                    break;
                }
                if (n->flags & BKN_ARC)
                    tp_arc_rec(s, &n->arc, 0);
                else
                    tp_move_to_kind(s, &n->next->p, MREC_FEED);
            }
            emitted++;
        }
        ofs_clean_end();
        tp_close(w);
    }
    for (bucket_ctx *g : {src, reb, out})
        bucket_free(g);
    return emitted ? 0 : -1;
}

int lathe_passes(lathe_op *op, double corner_factor)
{
    std::vector<lathe_elem> prof, stock;
    lathe_from_chain(0, &prof);
    const chain_tab_rec *r1 = chain_count() >= 1 ? chain_rec_at(1) : nullptr;
    if (r1 && r1->count > 0) {
        lathe_from_chain(1, &stock);
        if (!stock.empty()) {
            double ds = std::hypot(stock.front().p.x - op->start_pt.x, stock.front().p.y - op->start_pt.y);
            double de = std::hypot(stock.front().p.x - op->end_pt.x, stock.front().p.y - op->end_pt.y);
            if (ds < de) {
                std::reverse(stock.begin(), stock.end());
                for (lathe_elem &e : stock) {
                    std::swap(e.p, e.q);
                    if (e.arc) {
                        e.a0 += e.sw;
                        e.sw = -e.sw;
                    }
                }
            }
        }
    }
    if (prof.empty())
        return -1;
    double total = prof.back().pos + prof.back().len;
    double tol_s;
    tp_stream *s = tp_open_default(0x1008, &tol_s);
    if (!s)
        return -1;
    tp_setup_from_params(s, 1);
    s->retract_dist = s->feed_dist == DBL_MAX ? 0 : s->feed_dist;
    s->clear_abs = -1e30;
    tp_set_lead_words(s, 6, 6);
    tp_set_lead_in(s, lv3(OPV(lead_in_dir)), op->lead_in_len);
    tp_set_lead_out(s, lv3(OPV(lead_out_dir)), op->lead_out_len);
    tp_set_move_kinds(s, cut_params.lathe_in_kind, cut_params.lathe_in_kind, cut_params.lathe_in_kind,
                      cut_params.lathe_out_kind);
    tp_set_up_axis(s, lv3(OPV(tool_dir)));
    op->rough_stream = s;
    double rc = std::fabs(corner_factor) * tool_cur.corner_radius;
    double tol = cut_text_value(cut_params.tolerance);
    if (!(tol > 0))
        tol = 1e-3;
    int stopped = 0;
    int side = (int)op->side;
    double amin = std::fabs(op->allow_min), fstep = std::fabs(op->finish_step);
    if (op->flags & LATHE_ROUGH) {
        double R = rc + op->finish_passes * fstep + amin;
        /* the box: the profile's, grown by R, or the stock's */
        double box[4] = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
        auto grow = [&](const vec3 &p, double g) {
            box[0] = std::min(box[0], p.x - g);
            box[1] = std::max(box[1], p.x + g);
            box[2] = std::min(box[2], p.y - g);
            box[3] = std::max(box[3], p.y + g);
        };
        const std::vector<lathe_elem> &src = stock.empty() ? prof : stock;
        double g = stock.empty() ? R : R + 1e-4;
        for (const lathe_elem &e : src) {
            grow(e.p, g);
            grow(e.q, g);
            if (e.arc)
                for (int k = 1; k < 16; k++) {
                    double a = e.a0 + e.sw * k / 16;
                    grow({e.c.x + e.r * std::cos(a), e.c.y + e.r * std::sin(a), 0}, g + e.r * 0.02);
                }
        }
        box[0] -= 1e-4, box[2] -= 1e-4, box[1] += 1e-4, box[3] += 1e-4;
        OPS(box_min, (vec3{box[0], box[2], 0}));
        OPS(box_max, (vec3{box[1], box[3], 0}));
        lathe_step_vector(op);
        lathe_rough_setup(op, box);
        lathe_tree tree{nullptr, total};
        vec3 a = OPV(sweep_start), b = OPV(sweep_end);
        int count = op->passes_left, k = 0;
        uint32_t serial = 0;
        while (op->passes_left-- > 0) {
            if (check_abort()) {
                stopped = 1;
                break;
            }
            vec3 u;
            v3_sub(&u, &a, &b);
            double len = v3_len(&u);
            if (len <= 2e-5)
                break;
            v3_scale(&u, 1 / len);
            for (auto &pc : lathe_line_pieces(prof, stock, R + 1e-4, a, u, len, R, side)) {
                lathe_pass p{};
                p.entry_pt = {a.x + pc.first * u.x, a.y + pc.first * u.y, 0};
                p.exit_pt = {a.x + pc.second * u.x, a.y + pc.second * u.y, 0};
                p.entry_pos = lathe_position(prof, p.entry_pt, nullptr);
                p.exit_pos = lathe_position(prof, p.exit_pt, nullptr);
                p.serial = serial++;
                lathe_pass_insert(&tree, &p);
            }
            v3_add(&a, &a, lv3(OPV(step)));
            v3_add(&b, &b, lv3(OPV(step)));
            if (++k % 64 == 0)
                msg_prompt(1551, k, count);
        }
        s->clear_abs = -1e30;
        tp_rapid_direct(s, lv3(OPV(home)));
        if (op->comp_code)
            tp_move_direct(s, lv3(OPV(home)), op->comp_code);
        if (!stopped) {
            lathe_emit_ctx c{op, s, nullptr, 0};
            lathe_pass_tree_walk(&tree, lathe_emit_pass, &c);
            stopped = c.stopped;
        }
        tp_finish(s);
        lathe_pass_tree_free(&tree);
    }
    if (!stopped && op->finish_passes > 0) {
        if (!(op->flags & LATHE_ROUGH)) {
            tp_rapid_direct(s, lv3(OPV(home)));
            if (op->comp_code)
                tp_move_direct(s, lv3(OPV(home)), op->comp_code);
        }
        int n = op->finish_passes + op->spring_passes;
        for (int j = 0; j < n && !stopped; j++) {
            int i = j < op->finish_passes ? op->finish_passes - 1 - j : 0;
            double R = i * fstep + rc + amin;
            std::vector<vec3> path = lathe_offset_path(prof, R, side, tol * 0.1);
            if (lathe_emit_insert_path(s, op, path, side, &stopped) != 0)
                break;
            tp_end_pass(s);
            tp_finish(s);
        }
    }
    if (!stopped) {
        tp_rapid_direct(s, lv3(OPV(home)));
        if (op->comp_code)
            tp_move_direct(s, lv3(OPV(home)), MREC_COMP_OFF);
    }
    tp_close(s);
    op->rough_stream = nullptr;
    return stopped ? -2 : 0;
}
