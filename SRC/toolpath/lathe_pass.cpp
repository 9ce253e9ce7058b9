/*
** lathe_pass.cpp -- the boundary of a turning operation, its roughing pass
** lines and its finishing offsets.
**
** The profile chain (and a stock chain) become loops of a work grid. Each
** offset of the profile is cleaned against the stock into the work grid,
** rebuilt as the path of the insert's reference point, rebuilt once more
** for a second allowance, and cleaned again: that is the boundary. Roughing
** crosses it with pass lines one rough step apart; the pieces inside are
** ordered in the pass tree by where they meet the boundary and emitted,
** optionally joined by moves along it. Finishing emits the boundary's
** profile part, from the outermost offset inwards.
**
** Invariants:
** 1. The grids hold the chains' own coordinates; only the rough stream
**    converts to the output frame, so every point is converted once (the
**    finish stream writes its moves back into the work grid unconverted).
** 2. While the roughing runs, the boundary is the only loop of the work
**    grid in its cells: the pass lines meet nothing else.
** 3. A place on the boundary is {point, node, parameter}; its position is
**    the node's length-table entry plus the element's length times the
**    parameter.
** 4. The tree is emitted without recursion: a run of siblings emitted at
**    once is kept on a list, not on the machine stack.
*/
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <vector>

#include "database/ent.h"
#include "display/draw.h"
#include "display/view_cmd.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "kernel/bucket.h"
#include "kernel/chain.h"
#include "toolpath/c2d.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lathe.h"
#include "toolpath/lathe_geom.h"
#include "toolpath/lathe_groove.h"
#include "toolpath/lathe_rec.h"
#include "toolpath/mfile.h"
#include "toolpath/o2d.h"
#include "toolpath/ofs.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

namespace {

constexpr double   PI = std::numbers::pi;
constexpr uint32_t LP_NO_CUT = 0x40000;          /* the element does not cut */
constexpr uint32_t LP_NO_CELLS = 0x80000;        /* the loop stays out of the cells */
constexpr uint32_t LP_PROFILE = 0x80002;         /* profile loop; reversals joined as U-turns */
constexpr uint32_t LP_STOCK = 0xC0002;           /* stock loop: its elements do not cut */
constexpr uint32_t LP_STOCK_OFS = 0x04040000;    /* from the sweep end to the sweep start */
constexpr uint32_t LP_EMITTED = 0x10000;

/* The grids' point tolerance, a fiftieth of the filter tolerance, and the
** lengths measured by it: the stock box stands five of it off the
** boundary. Set by each run before any use, so that a part of any size
** meets the same rules as its tolerance. */
double lp_e;

/* ---- chains as elements ---------------------------------------------------- */

void lp_add_line(std::vector<lathe_elem> *v, const vec3 &p, const vec3 &q)
{
    double L = std::hypot(q.x - p.x, q.y - p.y);
    if (L < 1e-9)
        return;
    lathe_elem e{};
    e.p = {p.x, p.y, 0};
    e.q = {q.x, q.y, 0};
    e.len = L;
    v->push_back(e);
}

void lp_add_arc(std::vector<lathe_elem> *v, const arc_rec &a, bool rev)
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
    if (e.len > 1e-9)
        v->push_back(e);
}

void lp_set_pos(std::vector<lathe_elem> *v)
{
    double pos = 0;
    for (lathe_elem &e : *v) {
        e.pos = pos;
        pos += e.len;
    }
}

} // namespace

void lathe_from_chain(uint32_t i, std::vector<lathe_elem> *out)
{
    out->clear();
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
                lp_add_line(out, b, a);
            else
                lp_add_line(out, a, b);
        } else if (t == ENT_ARC) {
            ent_arc_rec A;
            ent_get(&A, off, sizeof A);
            arc_rec a{{A.c[0], A.c[1], A.c[2]}, {A.n[0], A.n[1], A.n[2]}, {A.s[0], A.s[1], A.s[2]}, A.sweep, A.r};
            lp_add_arc(out, a, rev != 0);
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
                lp_add_line(out, pts[j - 1], pts[j]);
        }
    }
    lp_set_pos(out);
}

void lathe_reverse(std::vector<lathe_elem> *v)
{
    std::reverse(v->begin(), v->end());
    for (lathe_elem &e : *v) {
        std::swap(e.p, e.q);
        if (e.arc) {
            e.a0 += e.sw;
            e.sw = -e.sw;
        }
    }
    lp_set_pos(v);
}

double lathe_arc_turn(const lathe_elem &e, double a)
{
    double d = e.sw >= 0 ? a - e.a0 : e.a0 - a;
    return std::fmod(std::fmod(d, 2 * PI) + 2 * PI, 2 * PI);
}

void lathe_put_elems(tp_stream *s, const std::vector<lathe_elem> &v, int from_lead, int *stopped)
{
    bool first = true;
    for (const lathe_elem &e : v) {
        if (check_abort()) {
            *stopped = 1;
            return;
        }
        if (first && from_lead)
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

/* ---- setup ---------------------------------------------------------------------- */

void lathe_step_vector(lathe_op *op)
{
    vec3 s{-op->pass_dir.y, op->pass_dir.x, 0};
    vec3 w = lathe_polar(lathe_step_angle((int)op->mode, op->dir_choice));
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

/* ---- the boundary ------------------------------------------------------------ */

namespace {

/* The finish stream's writers put its moves into this grid's current loop. */
bucket_ctx *lp_target;
/* The stream hands arcs on without their kind: the arcs of non-cutting
** elements of the loops being cleaned are known again by their circle. */
std::vector<arc_rec> lp_nocut_arcs;

bool lp_arc_nocut(const arc_rec *a)
{
    for (const arc_rec &s : lp_nocut_arcs)
        if (std::fabs(s.r - a->r) < lp_e && std::hypot(s.c.x - a->c.x, s.c.y - a->c.y) < lp_e &&
            (s.n.z > 0) == (a->n.z > 0))
            return true;
    return false;
}

void lp_put_pt(int what, const vec3 *p, uint32_t kind)
{
    if (!lp_target || !lp_target->open_cur)
        return;
    if (what == 1 && p)
        bucket_add_point(lp_target, p, kind & LP_NO_CUT);
    else if (!p)    /* the pass was dropped: so is what it wrote */
        bucket_loop_clear(lp_target, lp_target->open_cur);
}

void lp_put_arc(const arc_rec *a, const vec3 *s, const vec3 *e, uint32_t)
{
    if (lp_target && lp_target->open_cur)
        bucket_add_arc(lp_target, a, s, e, lp_arc_nocut(a) ? LP_NO_CUT : 0);
}

struct lp_run {
    lathe_op    *op;
    bucket_ctx  *og, *wg;       /* the offset grid and the work grid */
    bucket_loop *prof, *stock;
    tp_stream   *fin, *s;       /* the writer of the work grid, the motion */
    int          side;
    int          stopped;
    int          failed;        /* a crossing without a rule ended the roughing (said) */
    bool         follow;
    int          ran_out;       /* stretches left because they run out into the stock */
    /* The spindle axis: a point's radius is ra x + rb y + rc in the grids'
    ** frame, the part on the side of sign; the nose keeps wholly to it,
    ** where fa x + fb y + fc >= 0 for its centre. */
    double       ra, rb, rc, sign;
    double       fa, fb, fc;
    bool         floor_on;
    const std::vector<lathe_elem> *prof0;       /* the profile as chained */
    const std::vector<lathe_elem> *stock_el;    /* the stock closed by its joins; empty: the box */
    /* The path as given to the stream and as written: what runs below the
    ** axis is left out, and the path goes on along the axis's edge. */
    vec3         pen;           /* the last point given */
    bool         approach;      /* between passes: the next point written starts one */
    bool         approach_feed; /* that point was asked for by a feed */
    bool         below;         /* given since the last point written, below the axis */
};

/* Why nothing was left to cut: the message that names the choice to
** change, 0 when none applies. */
int lp_reason;
constexpr int LP_MSG_NO_STOCK = 4560, LP_MSG_OUT_OF_REACH = 4561, LP_MSG_RUN_OUT = 4562, LP_MSG_STOCK_NONE = 4710;

/* Twice the signed area of the polygon through the points. */
double lp_shoelace(const std::vector<vec3> &pts)
{
    double a = 0;
    for (size_t i = 0; i < pts.size(); i++) {
        const vec3 &p = pts[i], &q = pts[(i + 1) % pts.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a;
}

/* Twice the signed area the profile and the stock chain enclose, joined
** end to start as the boundary joins them; arcs by their ends and middle. */
double lp_enclosed(const std::vector<lathe_elem> &prof, const std::vector<lathe_elem> &stock)
{
    std::vector<vec3> pts;
    for (const std::vector<lathe_elem> *v : {&prof, &stock})
        for (const lathe_elem &e : *v) {
            pts.push_back(e.p);
            if (e.arc) {
                double a = e.a0 + e.sw / 2;
                pts.push_back({e.c.x + e.r * std::cos(a), e.c.y + e.r * std::sin(a), 0});
            }
            pts.push_back(e.q);
        }
    return lp_shoelace(pts);
}

/* A chain's elements as a loop of the work grid. */
bucket_loop *lp_load(lp_run *r, uint32_t flags, const std::vector<lathe_elem> &v)
{
    bucket_loop *L = bucket_begin_loop(r->wg, flags, 0, 0, 0, nullptr, nullptr, nullptr);
    if (!L)
        return nullptr;
    lp_target = r->wg;
    lathe_put_elems(r->fin, v, 0, &r->stopped);
    tp_end_pass(r->fin);
    bucket_loop_mark_closed(r->wg);
    return L;
}

bool lp_is_seg(const bucket_node *n) { return n && n->next && !(n->flags & BKN_ARC); }

/* Where q lies along the segment of n, 0 at its start, 1 at its end, and
** how far off its line. */
double lp_seg_param(const bucket_node *n, const vec3 &q, double *off)
{
    double dx = n->next->p.x - n->p.x, dy = n->next->p.y - n->p.y, L2 = dx * dx + dy * dy;
    double t = ((q.x - n->p.x) * dx + (q.y - n->p.y) * dy) / L2;
    *off = std::fabs((q.x - n->p.x) * dy - (q.y - n->p.y) * dx) / std::sqrt(L2);
    return t;
}

/* Two flats of one offset loop that run on along one line and overlap (a
** groove narrower than the nose between two flats at one height) hold
** between them a loop turned inside out, which the walk of the clean-up
** does not leave on the far flat: it stops where the first flat ends. The
** stretch between the two is cut out before the walk, so that the first
** flat goes on along the second. Only such overlaps are touched. A loop
** built by appending has its elements in serial order, which tells which
** flat comes first. */
void lp_cut_overlaps(bucket_ctx *g, bucket_loop *L)
{
    const double T = lp_e;
    for (bucket_node *a = L->first; a && a->next; a = a->next) {
        if (!lp_is_seg(a) || !a->next->next)
            continue;
        const vec3 end = a->next->p;
        bucket_node *hit = nullptr;
        bucket_query_circle(g, &end, T, 0);
        while (bucket_node *b = bucket_iter_next(g)) {
            if (b->loop != L || !lp_is_seg(b) || b->serial <= a->next->serial || b == a->next)
                continue;
            double o0, o1, o2;
            double t = lp_seg_param(b, end, &o0);
            lp_seg_param(a, b->p, &o1);
            lp_seg_param(a, b->next->p, &o2);
            double dot = (a->next->p.x - a->p.x) * (b->next->p.x - b->p.x) +
                         (a->next->p.y - a->p.y) * (b->next->p.y - b->p.y);
            if (o0 > T || o1 > T || o2 > T || dot <= 0 || t <= 0 || t >= 1)
                continue;
            if (!hit || b->serial < hit->serial)
                hit = b;
        }
        bucket_query_end(g);
        if (!hit)
            continue;
        /* a->next starts the element that now runs to the far flat's end */
        bucket_node *x = a->next, *far_end = hit->next;
        uint32_t kind = hit->flags & ~(uint32_t)(BKN_VISITED | BKN_MULTI);
        for (bucket_node *n = x->next;;) {
            bucket_node *nx = n->next;
            bool stop = n == hit;
            bucket_node_remove_cells(g, n);
            bucket_node_free(g, n);
            if (stop)
                break;
            n = nx;
        }
        bucket_node_remove_cells(g, x);
        x->next = far_end;
        far_end->prev = x;
        x->flags = kind;
        bucket_node_reinsert(g, x);
    }
}

/* Cleans src of the offset grid into the work grid's current loop, then
** empties the offset grid. What was emitted: 0 nothing. */
int lp_clean(lp_run *r, bucket_loop *src, uint32_t options)
{
    lp_nocut_arcs.clear();
    for (bucket_loop *L = r->og->first; L; L = L->next)
        for (bucket_node *n = L->first; n && n->next; n = n->next)
            if ((n->flags & BKN_ARC) && (n->flags & LP_NO_CUT))
                lp_nocut_arcs.push_back(n->arc);
    for (bucket_loop *L = r->og->first; L; L = L->next)
        lp_cut_overlaps(r->og, L);
    lp_target = r->wg;
    ofs_clean_begin();
    int got = ofs_clean(r->og, r->wg, nullptr, r->fin, src, options, 1, 0);
    ofs_clean_end(0);
    bucket_reset(r->og);
    /* the clean-up ends early on Esc without saying so; Esc stays pending */
    if (check_abort())
        r->stopped = 1;
    return got;
}

/* The stock box: the offset grid's extents, five point tolerances wider on
** every side. */
void lathe_box_from_grid(lp_run *r, double box[4])
{
    bucket_get_box(r->og, &box[0], &box[1], &box[2], &box[3]);
    box[0] -= 5 * lp_e;
    box[2] -= 5 * lp_e;
    box[1] += 5 * lp_e;
    box[3] += 5 * lp_e;
    lathe_op *op = r->op;
    OPS(box_min, (vec3{box[0], box[2], 0}));
    OPS(box_max, (vec3{box[1], box[3], 0}));
}

void lp_delete(bucket_ctx *g, bucket_loop *L)
{
    if (L)
        bucket_loop_delete(g, L);
}

/* A non-cutting element that joins a cutting one: the join from the
** profile's end to the stock, or from the stock back to the profile's
** start. Beyond a profile's end the part goes on, so while the rebuild
** places the insert the joins count as cutting: its outline keeps off
** them as off the profile. They are marked again afterwards, by their
** ends, so that finishing and the pass tree still see them as stock. */
struct lp_join {
    vec3 p, q;
};

std::vector<lp_join> lp_joins_take(bucket_loop *L)
{
    std::vector<lp_join> v;
    std::vector<bucket_node *> at;
    bool closed = L->first && L->last && std::hypot(L->first->p.x - L->last->p.x, L->first->p.y - L->last->p.y) < lp_e;
    for (bucket_node *n = L->first; n && n->next; n = n->next) {
        if (!(n->flags & LP_NO_CUT))
            continue;
        const bucket_node *prev = n->prev ? n->prev : closed ? L->last->prev : nullptr;
        const bucket_node *next = n->next->next ? n->next : closed ? L->first : nullptr;
        if ((prev && !(prev->flags & LP_NO_CUT)) || (next && !(next->flags & LP_NO_CUT))) {
            v.push_back({n->p, n->next->p});
            at.push_back(n);
        }
    }
    for (bucket_node *n : at)
        n->flags &= ~LP_NO_CUT;
    return v;
}

/* The rebuilt loop's elements that lie on a join go back to not cutting,
** and so do those that leave a join's start (where the insert turns over
** the profile's end along its flank): a finishing pass ends there. */
void lp_joins_mark(const bucket_loop *L, const std::vector<lp_join> &joins)
{
    for (bucket_node *n = L->first; n && n->next; n = n->next) {
        if (n->flags & BKN_ARC)
            continue;
        for (const lp_join &j : joins) {
            if (std::hypot(n->p.x - j.p.x, n->p.y - j.p.y) < lp_e && n->prev && !(n->prev->flags & LP_NO_CUT)) {
                n->flags |= LP_NO_CUT;
                break;
            }
            double dx = j.q.x - j.p.x, dy = j.q.y - j.p.y, len = std::hypot(dx, dy);
            if (len < lp_e)
                continue;
            auto off = [&](const vec3 &a) { return std::fabs((a.x - j.p.x) * dy - (a.y - j.p.y) * dx) / len; };
            auto at = [&](const vec3 &a) { return ((a.x - j.p.x) * dx + (a.y - j.p.y) * dy) / (len * len); };
            const vec3 &a = n->p, &b = n->next->p;
            if (off(a) < lp_e && off(b) < lp_e && at(a) > -1e-6 && at(a) < 1 + 1e-6 && at(b) > -1e-6 &&
                at(b) < 1 + 1e-6) {
                n->flags |= LP_NO_CUT;
                break;
            }
        }
    }
}

/* Beyond a profile's end the part goes on toward the stock. Where the join
** to the stock heads back under the end (the stock starts off the end's
** level, toward the part's side), a straight join from the offset's end
** would pass nearer the end than the nose radius and the nose would cut the
** end of the part: the profile is then given a short piece along the join,
** so that its offset goes round the end at the offset's distance and leaves
** along the join. Side 1 keeps the material to the right of the profile.
** The tangent at parameter t: 0 the element's start, 1 its end. */
vec3 lp_tangent(const lathe_elem &e, double t)
{
    if (!e.arc)
        return {(e.q.x - e.p.x) / e.len, (e.q.y - e.p.y) / e.len, 0};
    double a = e.a0 + t * e.sw, k = e.sw >= 0 ? 1.0 : -1.0;
    return {-k * std::sin(a), k * std::cos(a), 0};
}

void lp_extend_to_stock(std::vector<lathe_elem> *prof, const std::vector<lathe_elem> &stock, int side)
{
    if (prof->empty() || stock.empty())
        return;
    const double e = 10 * lp_e;
    auto normal = [side](const vec3 &t) { return side == 1 ? vec3{t.y, -t.x, 0} : vec3{-t.y, t.x, 0}; };
    const vec3 p1 = prof->back().q, s0 = stock.front().p, n1 = normal(lp_tangent(prof->back(), 1));
    double d1 = std::hypot(s0.x - p1.x, s0.y - p1.y);
    bool end = d1 > 2 * e && (s0.x - p1.x) * n1.x + (s0.y - p1.y) * n1.y < -1e-9 * d1;
    const vec3 p0 = prof->front().p, s1 = stock.back().q, n0 = normal(lp_tangent(prof->front(), 0));
    double d0 = std::hypot(p0.x - s1.x, p0.y - s1.y);
    bool start = d0 > 2 * e && (p0.x - s1.x) * n0.x + (p0.y - s1.y) * n0.y > 1e-9 * d0;
    if (end)
        lp_add_line(prof, p1, {p1.x + (s0.x - p1.x) * e / d1, p1.y + (s0.y - p1.y) * e / d1, 0});
    if (start) {
        std::vector<lathe_elem> head;
        lp_add_line(&head, {p0.x + (s1.x - p0.x) * e / d0, p0.y + (s1.y - p0.y) * e / d0, 0}, p0);
        prof->insert(prof->begin(), head.begin(), head.end());
    }
    lp_set_pos(prof);
}

/* A stock chain that closes, or that closes with the profile round the
** part rather than round the material (a bar's outline chained the other
** way round), stands for the bar it outlines: its extents. */
void lp_bar_stock(const std::vector<lathe_elem> &prof, int side, std::vector<lathe_elem> *stock)
{
    double b[4] = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
    auto take = [&b](const vec3 &p) {
        b[0] = std::min(b[0], p.x);
        b[1] = std::max(b[1], p.x);
        b[2] = std::min(b[2], p.y);
        b[3] = std::max(b[3], p.y);
    };
    for (const lathe_elem &e : *stock) {
        take(e.p);
        take(e.q);
        if (e.arc)      /* the arc's extremes along the axes it passes */
            for (int k = 0; k < 4; k++) {
                double a = k * PI / 2;
                if (lathe_arc_turn(e, a) <= std::fabs(e.sw))
                    take({e.c.x + e.r * std::cos(a), e.c.y + e.r * std::sin(a), 0});
            }
    }
    const vec3 c[4] = {{b[0], b[2], 0}, {b[1], b[2], 0}, {b[1], b[3], 0}, {b[0], b[3], 0}};
    /* three sides of it, leaving out the one on the part's side: of the ways
    ** that enclose material, the one whose joins to the profile's ends are
    ** shortest (a join rising over the profile would stand for more part) */
    const vec3 &p0 = prof.front().p, &p1 = prof.back().q;
    double best = DBL_MAX;
    for (int k = 0; k < 4; k++)
        for (int dir : {1, 3}) {
            std::vector<lathe_elem> v;
            for (int i = 0; i < 3; i++)
                lp_add_line(&v, c[(k + i * dir) & 3], c[(k + (i + 1) * dir) & 3]);
            lp_set_pos(&v);
            double area = lp_enclosed(prof, v);
            const vec3 &a = c[k], &z = c[(k + 3 * dir) & 3];
            double joins = std::hypot(a.x - p1.x, a.y - p1.y) + std::hypot(z.x - p0.x, z.y - p0.y);
            if ((side == 1 ? area < 0 : area > 0) && joins < best) {
                best = joins;
                *stock = v;
            }
        }
}

/* The boundary at the profile loop's and the stock loop's offsets, into
** *out (a loop of the work grid). mode bit 2: a finishing pass, whose loop
** is the profile part alone and stays out of the cells. 0, -1 when nothing
** is left, or the failure code of the offset or the rebuild. */
int lathe_offset_pass(lp_run *r, bucket_loop **out, uint32_t key, uint32_t mode)
{
    lathe_op *op = r->op;
    bucket_ctx *og = r->og, *wg = r->wg;
    *out = nullptr;
    int corner_mode = cut_params.lathe_orient < 0 ? 0 : cut_params.lathe_orient;
    bucket_loop *po = bucket_begin_loop(og, O2D_SRC_KEEP_SWEEP, 0, key, 0, nullptr, nullptr, nullptr);
    r->prof->flags |= O2D_SRC_KEEP_SWEEP;
    int rc = o2d_offset_loop(og, nullptr, r->prof, 0, r->side, corner_mode, op->corner_a, op->corner_b);
    if (rc != 0 || !po) {
        bucket_reset(og);
        return rc ? rc : -1;
    }
    double box[4];
    if (r->stock && r->stock->first) {
        bucket_begin_loop(og, LP_STOCK_OFS, 0, key, 0, nullptr, nullptr, nullptr);
        r->stock->flags |= LP_STOCK_OFS;
        rc = o2d_offset_loop(og, nullptr, r->stock, 0, r->side, corner_mode, op->corner_a, op->corner_b);
        if (rc != 0) {
            bucket_reset(og);
            return rc;
        }

        lathe_box_from_grid(r, box);
    } else {
        bucket_begin_loop(og, LP_NO_CUT, 0, key, 0, nullptr, nullptr, nullptr);
        lathe_box_from_grid(r, box);
        vec3 pts[12];
        int n = std::min(lathe_stock_from_box(op, box, pts, 12), 12);
        for (int i = 0; i < n; i++)
            bucket_add_point(og, &pts[i], 0);
        bucket_loop_mark_closed(og);
    }
    if (check_abort()) {
        r->stopped = 1;
        bucket_reset(og);
        return -1;
    }
    bucket_loop *copy = bucket_begin_loop(wg, LP_NO_CELLS, 0, key, 0, nullptr, nullptr, nullptr);
    if (!lp_clean(r, po, 0) || r->stopped) {
        lp_delete(wg, copy);
        if (!r->stopped)
            lp_reason = LP_MSG_NO_STOCK;
        return -1;
    }
    bucket_loop *reb = bucket_begin_loop(og, 0, 0, key, 0, nullptr, nullptr, nullptr);
    std::vector<lp_join> joins = lp_joins_take(copy);
    rc = o2d_tool_rebuild(og, copy, r->side);
    if (reb)
        lp_joins_mark(reb, joins);
    lp_delete(wg, copy);
    if (rc != 0 || check_abort()) {
        r->stopped = rc == 0;
        bucket_reset(og);
        return rc ? rc : -1;
    }
    if (std::fabs(op->allow1 - op->allow2) > 2.5 * lp_e) {
        /* the second allowance: walls or flats stand off by the difference */
        copy = bucket_begin_loop(wg, LP_NO_CELLS, 0, key, 0, nullptr, nullptr, nullptr);
        if (!lp_clean(r, reb, 0) || r->stopped) {
            lp_delete(wg, copy);
            return -1;
        }
        reb = bucket_begin_loop(og, 0, 0, key, 0, nullptr, nullptr, nullptr);
        op->flags |= LATHE_ALLOWANCE2;
        joins = lp_joins_take(copy);
        rc = o2d_tool_rebuild(og, copy, r->side);
        if (reb)
            lp_joins_mark(reb, joins);
        op->flags &= ~(uint32_t)LATHE_ALLOWANCE2;
        lp_delete(wg, copy);
        if (rc != 0 || check_abort()) {
            r->stopped = rc == 0;
            bucket_reset(og);
            return rc ? rc : -1;
        }
    }
    bucket_loop *o;
    if (mode & 2) {
        o = bucket_begin_loop(wg, LP_NO_CELLS, 0, key, 0, nullptr, nullptr, nullptr);
    } else {
        /* node serials from 1 index the length table */
        bucket_set_serial(wg, 0);
        o = bucket_begin_loop(wg, 0, 0, key, 0, nullptr, nullptr, nullptr);
    }
    if (!lp_clean(r, reb, (mode & OFS_OPEN_RUN) | OFS_BRANCH_SKIP) || r->stopped || !o || !o->first ||
        !o->first->next) {
        lp_delete(wg, o);
        /* stock was there, but the insert's outline keeps off all of it */
        if (!r->stopped)
            lp_reason = LP_MSG_OUT_OF_REACH;
        return -1;
    }
    *out = o;
    return 0;
}

/* ---- the axis ------------------------------------------------------------------ */

/* How far a nose centre stands on the part's side of the axis, beyond its
** reach: below 0 the nose crosses the axis. */
double lp_floor(const lp_run *r, const vec3 &p)
{
    return r->floor_on ? r->fa * p.x + r->fb * p.y + r->fc : 1.0;
}

/* Within the floor's rounding: a pass on the axis's edge stays. */
bool lp_above(const lp_run *r, const vec3 &p) { return lp_floor(r, p) >= -1e-3 * lp_e; }

double lp_radius(const lp_run *r, const vec3 &p) { return r->ra * p.x + r->rb * p.y + r->rc; }

/* A point's distance from the spindle axis is linear in the grids' frame,
** the output frame's height: measured from the path given, not from the
** point the records hold, which the depth offset moves. The profile's side
** of the axis is the part's. The nose's centre keeps the nose radius off
** the axis where the path is the centre's. */
void lp_floor_setup(lp_run *r, const std::vector<lathe_elem> &prof, double corner_factor)
{
    const vec3 ex{1, 0, 0}, ey{0, 1, 0}, zero{0, 0, 0};
    vec3 gx, gy, o;
    mfile_vec_to_out(&ex, &gx);
    mfile_vec_to_out(&ey, &gy);
    mfile_pt_to_out_as_is(&zero, &o);
    r->ra = gx.y;
    r->rb = gy.y;
    r->rc = o.y;
    double far = 0;
    r->sign = 0;
    for (const lathe_elem &e : prof)
        for (const vec3 *q : {&e.p, &e.q}) {
            double y = lp_radius(r, *q);
            if (std::fabs(y) > far)
                far = std::fabs(y), r->sign = y > 0 ? 1 : -1;
        }
    r->floor_on = r->sign != 0;
    r->fa = r->sign * r->ra;
    r->fb = r->sign * r->rb;
    r->fc = r->sign * r->rc - std::fabs(corner_factor) * tool_cur.corner_radius;
}

/* ---- the stock, and the parts of the profile the passes leave --------------------- */

double lp_elem_dist(const lathe_elem &e, const vec3 &p)
{
    if (!e.arc) {
        double dx = e.q.x - e.p.x, dy = e.q.y - e.p.y, L2 = dx * dx + dy * dy;
        double t = L2 > 0 ? std::clamp(((p.x - e.p.x) * dx + (p.y - e.p.y) * dy) / L2, 0.0, 1.0) : 0.0;
        return std::hypot(p.x - e.p.x - t * dx, p.y - e.p.y - t * dy);
    }
    double d = lathe_arc_turn(e, std::atan2(p.y - e.c.y, p.x - e.c.x));
    double end = std::min(std::hypot(p.x - e.p.x, p.y - e.p.y), std::hypot(p.x - e.q.x, p.y - e.q.y));
    return d <= std::fabs(e.sw) ? std::min(end, std::fabs(std::hypot(p.x - e.c.x, p.y - e.c.y) - e.r)) : end;
}

vec3 lp_elem_at(const lathe_elem &e, double t)
{
    if (!e.arc)
        return {e.p.x + t * (e.q.x - e.p.x), e.p.y + t * (e.q.y - e.p.y), 0};
    double a = e.a0 + t * e.sw;
    return {e.c.x + e.r * std::cos(a), e.c.y + e.r * std::sin(a), 0};
}

/* Lines and arcs in the cells of a coarse grid, for the distance from a
** point to the nearest of them within a reach. */
struct lp_near {
    double x0 = 0, y0 = 0, h = 1;
    int    nx = 0, ny = 0;
    std::vector<lathe_elem> el;
    std::vector<std::vector<uint32_t>> cells;

    void box(const lathe_elem &e, double b[4]) const
    {
        b[0] = std::min(e.p.x, e.q.x), b[1] = std::max(e.p.x, e.q.x);
        b[2] = std::min(e.p.y, e.q.y), b[3] = std::max(e.p.y, e.q.y);
        if (e.arc)
            b[0] = std::min(b[0], e.c.x - e.r), b[1] = std::max(b[1], e.c.x + e.r),
            b[2] = std::min(b[2], e.c.y - e.r), b[3] = std::max(b[3], e.c.y + e.r);
    }
    int cx(double x) const { return std::clamp((int)std::floor((x - x0) / h), 0, nx - 1); }
    int cy(double y) const { return std::clamp((int)std::floor((y - y0) / h), 0, ny - 1); }
    void build(std::vector<lathe_elem> v, double cell)
    {
        el = std::move(v);
        double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX}, b[4];
        for (const lathe_elem &e : el) {
            box(e, b);
            lo[0] = std::min(lo[0], b[0]), hi[0] = std::max(hi[0], b[1]);
            lo[1] = std::min(lo[1], b[2]), hi[1] = std::max(hi[1], b[3]);
        }
        if (el.empty())
            return;
        x0 = lo[0], y0 = lo[1];
        /* cells no finer than a few for each element */
        const double W = hi[0] - lo[0], H = hi[1] - lo[1], most = 4.0 * (double)el.size() + 64;
        h = std::max({cell, std::sqrt(W * H / most), std::max(W, H) / most, 1e-300});
        nx = (int)((hi[0] - lo[0]) / h) + 1;
        ny = (int)((hi[1] - lo[1]) / h) + 1;
        cells.assign((size_t)nx * ny, {});
        for (uint32_t i = 0; i < el.size(); i++) {
            box(el[i], b);
            for (int j = cy(b[2]); j <= cy(b[3]); j++)
                for (int k = cx(b[0]); k <= cx(b[1]); k++)
                    cells[(size_t)j * nx + k].push_back(i);
        }
    }
    /* the least distance, when one is within reach; else above reach */
    double dist(const vec3 &p, double reach) const
    {
        double best = DBL_MAX;
        if (el.empty())
            return best;
        for (int j = cy(p.y - reach); j <= cy(p.y + reach); j++)
            for (int k = cx(p.x - reach); k <= cx(p.x + reach); k++)
                for (uint32_t i : cells[(size_t)j * nx + k])
                    best = std::min(best, lp_elem_dist(el[i], p));
        return best;
    }
};

/* The elements of a loop of the grids. */
std::vector<lathe_elem> lp_loop_elems(const bucket_loop *L)
{
    std::vector<lathe_elem> v;
    for (const bucket_node *n = L->first; n && n->next; n = n->next) {
        if (!(n->flags & BKN_ARC)) {
            lp_add_line(&v, n->p, n->next->p);
            continue;
        }
        lp_add_arc(&v, n->arc, false);
    }
    return v;
}

/* The points of elements, arcs by eight pieces. */
void lp_points(const std::vector<lathe_elem> &v, std::vector<vec3> *out)
{
    for (const lathe_elem &e : v)
        for (int k = 0; k < (e.arc ? 8 : 1); k++)
            out->push_back(lp_elem_at(e, k / 8.0));
    if (!v.empty())
        out->push_back(v.back().q);
}

/* The points' extents: x from, to, y from, to. */
void lp_box_of(const std::vector<vec3> &pts, double b[4])
{
    b[0] = b[2] = DBL_MAX;
    b[1] = b[3] = -DBL_MAX;
    for (const vec3 &p : pts)
        b[0] = std::min(b[0], p.x), b[1] = std::max(b[1], p.x), b[2] = std::min(b[2], p.y),
        b[3] = std::max(b[3], p.y);
}

/* The way along the spindle axis in the grids' frame, from the profile's
** start toward its end; none when the axis is not known, or the profile's
** ends stand level along it (a face alone has no way on along it). */
bool lp_axis_dir(const lp_run *r, const std::vector<lathe_elem> &prof, vec3 *u)
{
    double n = std::hypot(r->ra, r->rb);
    if (!(n > 0) || prof.empty())
        return false;
    *u = {r->rb / n, -r->ra / n, 0};
    const vec3 d{prof.back().q.x - prof.front().p.x, prof.back().q.y - prof.front().p.y, 0};
    double k = d.x * u->x + d.y * u->y;
    if (!(std::fabs(k) > 100 * lp_e))
        return false;
    if (k < 0)
        *u = {-u->x, -u->y, 0};
    return true;
}

/* How far along the ray from p in the unit direction u it meets the element
** (and where on it, 0 at its start, 1 at its end); -1 when it does not. */
double lp_ray_hit(const vec3 &p, const vec3 &u, const lathe_elem &e, double *t)
{
    double best = -1;
    if (!e.arc) {
        double dx = e.q.x - e.p.x, dy = e.q.y - e.p.y, den = u.x * dy - u.y * dx;
        if (den == 0)
            return -1;
        double wx = e.p.x - p.x, wy = e.p.y - p.y;
        double s = (wx * dy - wy * dx) / den, k = (wx * u.y - wy * u.x) / den;
        if (k < -1e-12 || k > 1 + 1e-12 || s <= 0)
            return -1;
        *t = std::clamp(k, 0.0, 1.0);
        return s;
    }
    double fx = p.x - e.c.x, fy = p.y - e.c.y, b = fx * u.x + fy * u.y, c = fx * fx + fy * fy - e.r * e.r;
    double disc = b * b - c;
    if (disc < 0)
        return -1;
    for (double sg : {-1.0, 1.0}) {
        double s = -b + sg * std::sqrt(disc);
        if (s <= 0 || (best >= 0 && s >= best))
            continue;
        double d = lathe_arc_turn(e, std::atan2(p.y + s * u.y - e.c.y, p.x + s * u.x - e.c.x));
        if (d <= std::fabs(e.sw) * (1 + 1e-12)) {
            best = s;
            *t = std::min(1.0, d / std::fabs(e.sw));
        }
    }
    return best;
}

/* The piece of an element from parameter t0 to t1. */
lathe_elem lp_elem_piece(const lathe_elem &e, double t0, double t1)
{
    lathe_elem x = e;
    x.p = lp_elem_at(e, t0);
    x.q = lp_elem_at(e, t1);
    if (e.arc) {
        x.a0 = e.a0 + t0 * e.sw;
        x.sw = (t1 - t0) * e.sw;
    }
    x.len = (t1 - t0) * e.len;
    return x;
}

/* An open stock chain meets the profile along the axis: beyond each of the
** profile's ends the part goes on at that end's diameter until it meets the
** stock, so the chain is cut where that line first meets it, or, when the
** line passes its end, joined to it square to the axis. The stock under
** those lines, beyond the part's ends, is left to facing. */
void lp_close_along_axis(const lp_run *r, const std::vector<lathe_elem> &prof, std::vector<lathe_elem> *stock)
{
    vec3 u;
    if (stock->empty() || !lp_axis_dir(r, prof, &u))
        return;
    for (int end : {1, 0}) {
        const vec3 p = end ? prof.back().q : prof.front().p, d = end ? u : vec3{-u.x, -u.y, 0};
        std::vector<lathe_elem> &v = *stock;
        double best = DBL_MAX, at_t = 0;
        size_t at = 0;
        for (size_t i = 0; i < v.size(); i++) {
            double t = 0, sdist = lp_ray_hit(p, d, v[i], &t);
            /* from the profile's end the first met; from the start the
            ** last, nearest the chain's end that joins it */
            if (sdist > lp_e && (sdist < best || (!end && sdist <= best)))
                best = sdist, at = i, at_t = t;
        }
        std::vector<lathe_elem> out;
        if (best < DBL_MAX) {
            if (end) {
                out.push_back(lp_elem_piece(v[at], at_t, 1));
                out.insert(out.end(), v.begin() + (long)at + 1, v.end());
            } else {
                out.assign(v.begin(), v.begin() + (long)at);
                out.push_back(lp_elem_piece(v[at], 0, at_t));
            }
        } else {
            const vec3 s = end ? v.front().p : v.back().q;
            double k = (s.x - p.x) * d.x + (s.y - p.y) * d.y;
            if (!(k > lp_e))
                continue;
            vec3 foot{p.x + k * d.x, p.y + k * d.y, 0};
            out = v;
            std::vector<lathe_elem> side;
            if (end)
                lp_add_line(&side, foot, s);
            else
                lp_add_line(&side, s, foot);
            out.insert(end ? out.begin() : out.end(), side.begin(), side.end());
        }
        v.clear();
        for (const lathe_elem &e : out)
            if (e.len > lp_e * 1e-3)
                v.push_back(e);
        lp_set_pos(&v);
        if (v.empty())
            return;
    }
}

/* The stock as chained, closed by lines from the profile's end to its start
** and from its end to the profile's start, must hold material around the
** profile: enclose some on the profile's side for the material, and keep
** out of the part (for a part outside the axis: between the profile, the
** axis and the lines from the profile's ends square to it). */
bool lp_stock_holds(const lp_run *r, const std::vector<lathe_elem> &prof, const std::vector<lathe_elem> &stock)
{
    double area = lp_enclosed(prof, stock), b[4];
    std::vector<vec3> pts;
    lp_points(prof, &pts);
    const size_t on_prof = pts.size();
    lp_points(stock, &pts);
    lp_box_of(pts, b);
    double span = std::hypot(b[1] - b[0], b[3] - b[2]);
    if ((r->side == 1 ? area >= 0 : area <= 0) || std::fabs(area) <= 1e-9 * span * span)
        return false;
    if (!r->floor_on)
        return true;
    std::vector<vec3> part(pts.begin(), pts.begin() + (long)on_prof);
    double g2 = r->ra * r->ra + r->rb * r->rb;
    if (!(g2 > 0))
        return true;
    auto foot = [&](const vec3 &p) {
        double k = lp_radius(r, p) / g2;
        return vec3{p.x - k * r->ra, p.y - k * r->rb, 0};
    };
    part.push_back(foot(part.back()));
    part.push_back(foot(part.front()));
    double a = lp_shoelace(part);
    /* only where the material lies outward: the part is the region drawn */
    if (r->side == 1 ? a <= 0 : a >= 0)
        return true;
    std::vector<lathe_elem> edge = stock;
    lp_add_line(&edge, prof.back().q, stock.front().p);
    lp_add_line(&edge, stock.back().q, prof.front().p);
    const double tol = 100 * lp_e;
    for (const lathe_elem &e : edge)
        for (int k = 0; k <= 16; k++) {
            vec3 q = lp_elem_at(e, k / 16.0);
            if (std::fabs(lp_radius(r, q)) <= tol || !cont_polygon_holds(part, q.x, q.y))
                continue;
            double d = DBL_MAX;
            for (const lathe_elem &f : prof)
                d = std::min(d, lp_elem_dist(f, q));
            if (d > tol)
                return false;
        }
    return true;
}

/* What the passes leave, said once a run. */
lathe_said lp_left;
constexpr int LP_MSG_EDGE_KEEPS_OFF = 4708, LP_MSG_OUT_OF_SIDE = 4709;

/* Where the passes' path (a loop at the offset from lo to hi: the nose
** radius the corner factor cf keeps, with the two allowances) leaves a part
** of the profile with stock over it: a point of the profile whose nose
** position, the offset out from it toward the material, stands clear of the
** rest of the profile, while the path comes no nearer the point than the
** offset. The part is named with the insert's edge that reaches into the
** part there, if one does. The ends of the profile go on into the stock's
** joins and are left out. */
void lp_check_left(lp_run *r, const bucket_loop *path, double cf)
{
    /* the second form cuts only what ends on the profile, and says so */
    if (lp_left.msg || !path || !r->prof0 || r->prof0->empty() || (r->op->mode & LATHE_ALL_DIRS))
        return;
    const lathe_op *op = r->op;
    const double keep = std::fabs(cf) * tool_cur.corner_radius, lo = keep + std::fabs(op->allow_min),
                 hi = keep + std::max(std::fabs(op->allow1), std::fabs(op->allow2));
    const std::vector<lathe_elem> &prof = *r->prof0;
    const double tol = 100 * lp_e, reach = hi + tol;
    lp_near way, part;
    way.build(lp_loop_elems(path), 2 * reach);
    part.build(prof, 2 * reach);
    /* the stock: the outline the chain closes with the profile, or the
    ** profile's own box */
    std::vector<vec3> poly;
    lp_points(prof, &poly);
    double box[4];
    lp_box_of(poly, box);
    lp_points(*r->stock_el, &poly);
    double total = prof.back().pos + prof.back().len;
    for (const lathe_elem &e : prof) {
        int n = std::clamp((int)std::ceil(e.len / std::max(lo, tol)), 4, 64);
        for (int k = 0; k < n; k++) {
            double t = (k + 0.5) / n, at = e.pos + t * e.len;
            if (at < 2 * reach || at > total - 2 * reach)
                continue;
            vec3 p = lp_elem_at(e, t), d = lp_tangent(e, t);
            /* side 1 keeps the material to the right of the profile */
            vec3 m = r->side == 1 ? vec3{d.y, -d.x, 0} : vec3{-d.y, d.x, 0};
            vec3 c{p.x + lo * m.x, p.y + lo * m.y, 0};
            if (part.dist(c, lo) < lo - tol || (r->floor_on && lp_floor(r, c) < 0))
                continue;
            /* stock over the point */
            vec3 q{p.x + tol * m.x, p.y + tol * m.y, 0};
            if (r->stock_el->empty() ? !(q.x > box[0] && q.x < box[1] && q.y > box[2] && q.y < box[3])
                                     : !cont_polygon_holds(poly, q.x, q.y))
                continue;
            if (way.dist(p, reach) <= reach)
                continue;
            /* the edge that reaches furthest into the part across it */
            double edge;
            const double into = lathe_edge_ahead(&tool_cur, {-m.x, -m.y, -m.z}, &edge);
            vec3 u{e.q.x - e.p.x, e.q.y - e.p.y, 0}, o;
            mfile_vec_to_out(&u, &o);
            double axis_deg = std::atan2(std::fabs(o.y), std::fabs(o.x)) * 180 / PI;
            if (into > 1e-9)
                lathe_said_set(&lp_left, LP_MSG_EDGE_KEEPS_OFF, {edge, e.p.x, e.p.y, e.q.x, e.q.y, axis_deg});
            else
                lathe_said_set(&lp_left, LP_MSG_OUT_OF_SIDE, {e.p.x, e.p.y, e.q.x, e.q.y});
            return;
        }
    }
}

/* ---- the path given to the stream, kept off the axis ------------------------------ */

/* The first point written after the path came back from below the axis,
** or the first of a pass: asked for as the stream was asked. */
void lp_resume(lp_run *r, const vec3 &a)
{
    if (r->approach && !r->approach_feed)
        tp_move_to(r->s, &a);
    else
        tp_move_to_kind(r->s, &a, MREC_FEED);
    r->approach = r->below = false;
}

/* A move to p that starts a pass. */
void lp_move(lp_run *r, const vec3 &p, bool feed = false)
{
    r->pen = p;
    r->approach = true;
    r->approach_feed = feed;
    r->below = !lp_above(r, p);
    if (!r->below)
        lp_resume(r, p);
}

/* The part of a straight move a..b on the part's side of the axis, in place;
** false when none. */
bool lp_clip(const lp_run *r, vec3 *a, vec3 *b)
{
    bool in0 = lp_above(r, *a), in1 = lp_above(r, *b);
    if (in0 == in1)
        return in0;
    double f0 = lp_floor(r, *a), f1 = lp_floor(r, *b), t = f0 / (f0 - f1);
    vec3 x{a->x + t * (b->x - a->x), a->y + t * (b->y - a->y), a->z + t * (b->z - a->z)};
    *(in0 ? b : a) = x;
    return true;
}

/* A feed move to p; the first point of a pass when between passes. */
void lp_feed(lp_run *r, const vec3 &p)
{
    if (r->approach && !r->below) {
        lp_move(r, p, true);
        return;
    }
    vec3 a = r->pen, b = p;
    r->pen = p;
    if (!lp_clip(r, &a, &b)) {
        r->below = true;
        return;
    }
    if (r->below)
        lp_resume(r, a);
    tp_move_to_kind(r->s, &b, MREC_FEED);
    r->below = !lp_above(r, p);
}

/* The unit direction from an arc's centre at the angle th from its start
** (y: its normal crossed with the start direction). */
vec3 lp_arc_dir(const arc_rec &a, const vec3 &y, double th)
{
    const double c = std::cos(th), s = std::sin(th);
    return {c * a.s.x + s * y.x, c * a.s.y + s * y.y, c * a.s.z + s * y.z};
}

/* An arc from the pen: the pieces of it on the part's side of the axis. */
void lp_arc(lp_run *r, const arc_rec &arc)
{
    vec3 y;
    v3_cross(&y, &arc.n, &arc.s);
    auto at = [&](double th) {
        const vec3 d = lp_arc_dir(arc, y, th);
        return vec3{arc.c.x + arc.r * d.x, arc.c.y + arc.r * d.y, arc.c.z + arc.r * d.z};
    };
    /* its start, where it crosses the axis's edge, its end */
    double cut[4] = {0.0};
    int cuts = 1;
    if (r->floor_on) {
        double A = r->fa * arc.s.x + r->fb * arc.s.y, B = r->fa * y.x + r->fb * y.y, K = std::hypot(A, B);
        double k = K * arc.r > 0 ? -lp_floor(r, arc.c) / (arc.r * K) : 2.0;
        if (k > -1 && k < 1)
            for (double sg : {-1.0, 1.0}) {
                double th = std::atan2(B, A) + sg * std::acos(k);
                th = std::fmod(std::fmod(th, 2 * PI) + 2 * PI, 2 * PI);
                if (th > 0 && th < arc.sweep)
                    cut[cuts++] = th;
            }
    }
    if (cuts == 3 && cut[2] < cut[1])       /* the crossings lie past the start */
        std::swap(cut[1], cut[2]);
    cut[cuts++] = arc.sweep;
    if (r->approach && !r->below)
        lp_move(r, at(0), true);
    for (int i = 0; i + 1 < cuts; i++) {
        double a0 = cut[i], a1 = cut[i + 1];
        if (!(a1 > a0))
            continue;
        if (!lp_above(r, at((a0 + a1) / 2))) {
            r->below = true;
            continue;
        }
        if (r->below)
            lp_resume(r, at(a0));
        arc_rec piece = arc;
        piece.s = lp_arc_dir(arc, y, a0);
        piece.sweep = a1 - a0;
        tp_arc_rec(r->s, &piece, 0);
    }
    r->pen = at(arc.sweep);
}

/* The end of a pass, or a way home: what comes next starts a pass. */
void lp_pass_end(lp_run *r)
{
    tp_end_pass(r->s);
    r->approach = true;
    r->below = false;
}

/* The loop as moves of the stream. */
void lathe_emit_loop(lp_run *r, const bucket_loop *L)
{
    lp_move(r, L->first->p);
    for (const bucket_node *n = L->first; n->next; n = n->next) {
        if (check_abort()) {
            r->stopped = 1;
            return;
        }
        if (n->flags & BKN_ARC)
            lp_arc(r, n->arc);
        else
            lp_feed(r, n->next->p);
    }
}

} // namespace

/* ---- roughing ------------------------------------------------------------------ */

namespace {

struct lp_pos {
    vec3         p;
    bucket_node *node;          /* none: no place */
    double       t;
};
const lp_pos lp_none = {{0, 0, 0}, nullptr, 0};

double lp_elem_len(const bucket_node *n)
{
    if (n->flags & BKN_ARC)
        return n->arc.r * n->arc.sweep;
    return std::hypot(n->next->p.x - n->p.x, n->next->p.y - n->p.y);
}

/* The length table of the boundary: entry 0 its length, entry s the length
** before the element of the node of serial s, -1 for other serials. */
int lp_len_table(lathe_op *op, const bucket_loop *L, uint32_t *size)
{
    uint32_t top = 0;
    for (const bucket_node *n = L->first; n; n = n->next)
        top = std::max(top, n->serial);
    double *t = static_cast<double *>(emalloc(sizeof(double) * (top + 1)));
    if (!t)
        return -1;
    for (uint32_t i = 0; i <= top; i++)
        t[i] = -1.0;
    double pos = 0;
    for (const bucket_node *n = L->first; n && n->next; n = n->next) {
        t[n->serial] = pos;
        pos += lp_elem_len(n);
    }
    t[0] = pos;
    op->len_table = t;
    *size = top + 1;
    return 0;
}

double lp_position(const lathe_op *op, const bucket_node *n, double t)
{
    return op->len_table[n->serial] + lp_elem_len(n) * t;
}

/* The rough stream's height of a point of the grids (invariant 1: the
** stream measures in the output frame). */
double lp_height(tp_stream *s, const vec3 &p)
{
    vec3 q;
    mfile_pt_to_out(&p, &q);
    return tp_height(s, &q, nullptr);
}

/* Part of an element, from parameter t0 to t1, as moves. */
void lp_emit_part(lp_run *r, const bucket_node *n, double t0, double t1)
{
    if (!(t1 > t0))
        return;
    if (n->flags & BKN_ARC) {
        arc_rec a = n->arc;
        vec3 y;
        v3_cross(&y, &a.n, &a.s);
        a.s = lp_arc_dir(n->arc, y, t0 * a.sweep);
        a.sweep = (t1 - t0) * n->arc.sweep;
        lp_arc(r, a);
        return;
    }
    const vec3 &p = n->p, &q = n->next->p;
    vec3 a{p.x + t0 * (q.x - p.x), p.y + t0 * (q.y - p.y), p.z + t0 * (q.z - p.z)};
    vec3 b{p.x + t1 * (q.x - p.x), p.y + t1 * (q.y - p.y), p.z + t1 * (q.z - p.z)};
    lp_feed(r, a);
    lp_feed(r, b);
}

/* Along the boundary from one place to another (mode bit 0: also from a
** non-cutting place), stopping where the boundary stops cutting. */
void lathe_follow_profile(lp_run *r, const bucket_loop *bnd, lp_pos from, lp_pos to, int mode)
{
    if (!r->follow || (r->op->mode & LATHE_ALL_DIRS) || !bnd->first || !bnd->first->next)
        return;
    bool from_nc = !from.node || (from.node->flags & LP_NO_CUT);
    if (from_nc) {
        if (!to.node || ((to.node->flags & LP_NO_CUT) && !(mode & 1)))
            return;
        from = {bnd->first->p, bnd->first, 0};
    }
    if (!to.node || (to.node->flags & LP_NO_CUT)) {
        if (from_nc)
            return;
        to = {bnd->last->p, bnd->last->prev, 1};
    }
    bucket_node *n = from.node;
    double t = from.t;
    while (n->next && (n->flags & LP_NO_CUT) && n != to.node) {
        n = n->next;
        t = 0;
    }
    for (bool first = true; n && n->next; first = false) {
        if (check_abort()) {
            r->stopped = 1;
            return;
        }
        if (n->flags & LP_NO_CUT)
            return;
        if (n == to.node && (to.t >= t || !first)) {
            lp_emit_part(r, n, t, to.t);
            return;
        }
        lp_emit_part(r, n, t, 1);
        n = n->next;
        t = 0;
    }
}

struct lp_tree_run {
    lp_run                   *r;
    const bucket_loop        *bnd;
    lathe_pass               *last;     /* emitted last */
    std::vector<lathe_pass *> run;      /* siblings emitted at once */
};

lp_pos lp_entry(const lathe_pass *p)
{
    return p ? lp_pos{p->entry_pt, static_cast<bucket_node *>(p->entry_node), p->entry_t} : lp_none;
}
lp_pos lp_exit(const lathe_pass *p)
{
    return p ? lp_pos{p->exit_pt, static_cast<bucket_node *>(p->exit_node), p->exit_t} : lp_none;
}

/* The pass itself: its retract, the way along the boundary from the
** previous sibling, the cut. */
void lp_emit_cut(lp_tree_run *c, lathe_pass *p)
{
    lp_run *r = c->r;
    tp_stream *s = r->s;
    p->flags |= LP_EMITTED;
    const double base = s->feed_dist == DBL_MAX ? 0 : s->feed_dist;
    s->retract_dist = base;
    if (c->last != p->parent) {
        s->retract_dist += r->op->rough_step;
        /* The way from the last pass, deeper down a neighbouring groove,
        ** runs over the material between the two: it rises at least to the
        ** parent's line, which the parent cut clear over both. One step
        ** above the last pass stays below that line once the last pass
        ** lies two lines or more beneath it, and runs through the part.
        ** The stream rises from the higher of the last pass's top and the
        ** next point it is given: the entry, unless the boundary is
        ** followed to it first. */
        if (p->parent) {
            double top = std::max(lp_height(s, p->parent->entry_pt), lp_height(s, p->parent->exit_pt));
            double from = s->top_pass;
            if (!r->follow)
                from = std::max(from, lp_height(s, p->entry_pt));
            s->retract_dist = std::max(s->retract_dist, top + base - from);
        }
    }
    c->last = p;
    lathe_follow_profile(r, c->bnd, p->prev ? lp_exit(p->prev) : lp_entry(p->parent), lp_entry(p), 0);
    lp_move(r, p->entry_pt);
    lp_feed(r, p->exit_pt);
}

int lathe_emit_pass(lathe_pass *p, void *arg)
{
    lp_tree_run *c = static_cast<lp_tree_run *>(arg);
    lp_run *r = c->r;
    if (p->flags & LP_EMITTED)
        return 0;
    /* With the follow option a pass goes on into its next sibling at once;
    ** each one's own end comes when the run unwinds, the last one's first. */
    c->run.clear();
    for (lathe_pass *q = p;;) {
        if (check_abort()) {
            r->stopped = 1;
            return 1;
        }
        lp_emit_cut(c, q);
        c->run.push_back(q);
        if (q->next && r->follow) {
            q = q->next;
            if (q->flags & LP_EMITTED)
                break;
            continue;
        }
        lathe_follow_profile(r, c->bnd, lp_exit(q), lp_exit(q->parent), 0);
        lp_pass_end(r);
        break;
    }
    for (size_t i = c->run.size(); i-- > 0 && !r->stopped;) {
        lathe_pass *q = c->run[i];
        if (!q->child && r->follow) {
            lathe_follow_profile(r, c->bnd, lp_entry(q), lp_exit(q), 1);
            lp_pass_end(r);
        }
    }
    return r->stopped;
}

/* One pass line against the boundary: each stretch inside goes into the
** tree. a is the line's first node; its second holds the end. -1 (said)
** when the walk reports a crossing the line has no rule for: the passes
** found so far cannot be trusted to leave the material in one piece. */
int lathe_rough_line(lp_run *r, lathe_tree *tree, bucket_node *a, ofs_pair *pr, uint32_t *serial)
{
    lathe_op *op = r->op;
    bucket_ctx *wg = r->wg;
    bucket_cursor ca, cb;
    std::memset(&cb, 0, sizeof cb);
    int state = 1;              /* 1 outside the material, 0 inside */
    lp_pos entry = lp_none;
    int idle = 0;
    /* The line is searched a stretch of cells at a time: a search from the
    ** start to the end each time the line crosses the boundary visits the
    ** line's cells once per crossing, and fine cells make that quadratic.
    ** A stretch's end is where the line would start after a crossing there,
    ** so the crossings found are the same. */
    const vec3 end = a->next->p;
    const double reach = 16 * std::max(std::min(wg->cw, wg->ch), 1e-6);
    for (;;) {
        double rest = std::hypot(end.x - a->p.x, end.y - a->p.y);
        if (rest <= lp_e)
            break;
        bool last = rest <= reach;
        if (last)
            a->next->p = end;
        else
            a->next->p = {a->p.x + (end.x - a->p.x) * reach / rest, a->p.y + (end.y - a->p.y) * reach / rest,
                          a->p.z + (end.z - a->p.z) * reach / rest};
        bucket_elem_cursor(wg, &ca, a);
        bucket_insert_seg(wg, nullptr, &a->p, &a->next->p, BKI_EXISTING);
        ofs_find_crossing(wg, pr, &ca, &cb, state);
        const ofs_isect &x = pr->chosen;
        uint32_t res = x.result;
        if (res == OFS_NONE) {
            if (last)
                break;
            a->p = a->next->p;
            idle = 0;
            continue;
        }
        lp_pos at = {x.point_a, x.node_b, x.t_b};
        if (res == OFS_RESTART) {           /* the line enters the boundary */
            entry = at;
            state = 0;
        } else if (res == OFS_BRANCH) {     /* it leaves */
            if (state == 0 && entry.node) {
                vec3 d;
                v3_sub(&d, &entry.p, &at.p);
                /* a pass no longer than the box's margin (within the grid's
                ** tolerance) cuts nothing the box does not add */
                bool keep = std::hypot(d.x, d.y) > 6 * lp_e;
                if (keep && (op->mode & LATHE_ALL_DIRS) && (at.node->flags & LP_NO_CUT)) {
                    keep = false;
                    r->ran_out++;
                }
                /* a stretch wholly past the axis is no pass */
                vec3 da = entry.p, db = at.p;
                if (keep && !lp_clip(r, &da, &db))
                    keep = false;
                if (keep) {
                    draw_line_3d(&da, &db, stat_get_color());
                    lathe_pass p{};
                    p.entry_pt = entry.p;
                    p.entry_node = entry.node;
                    p.entry_t = entry.t;
                    p.entry_pos = lp_position(op, entry.node, entry.t);
                    p.exit_pt = at.p;
                    p.exit_node = at.node;
                    p.exit_t = at.t;
                    p.exit_pos = lp_position(op, at.node, at.t);
                    p.serial = (*serial)++;
                    lathe_pass_insert(tree, &p);
                }
            }
            state = 1;
        } else if (res == OFS_STOP) {
            state = 1;
        } else if (res != OFS_PASS) {
            /* a tangent touch passes the element; anything else is a
            ** result the walk should not give a pass line */
            msg_error(0, 1550, (int)res);
            return -1;
        }
        /* the line now starts at the crossing; the same crossing at its
        ** start is answered by the state next time, so a few rounds at one
        ** point are the most there can be */
        if (x.point_a.x == a->p.x && x.point_a.y == a->p.y) {
            if (++idle > 3)
                break;
        } else {
            idle = 0;
        }
        a->p = x.point_a;
    }
    return 0;
}

/* Roughing: the boundary at the roughing offset, the pass lines across it,
** the tree of their stretches emitted. */
int lathe_rough(lp_run *r, double cf)
{
    lathe_op *op = r->op;
    tp_stream *s = r->s;
    double V = cf * tool_cur.corner_radius + op->finish_passes * op->finish_step + op->allow_min;
    o2d_loop_set_offset(r->prof, V);
    if (r->stock)
        o2d_loop_set_offset(r->stock, -(cf * 5 * lp_e + V));
    bucket_loop *bnd = nullptr;
    int rc = lathe_offset_pass(r, &bnd, 0, 1);
    if (rc != 0 || r->stopped) {
        lp_delete(r->wg, bnd);
        return r->stopped ? 0 : -1;
    }
    if (!(op->flags & LATHE_FINISH))
        lp_check_left(r, bnd, cf);
    lathe_step_vector(op);
    double box[4];
    bucket_get_box(r->wg, &box[0], &box[1], &box[2], &box[3]);
    /* the box the pass lines span is the record's stock box from now on */
    OPS(box_min, (vec3{box[0], box[2], 0}));
    OPS(box_max, (vec3{box[1], box[3], 0}));
    lathe_rough_setup(op, box);
    uint32_t table_size = 0;
    if (lp_len_table(op, bnd, &table_size) != 0) {
        lp_delete(r->wg, bnd);
        return -1;
    }
    lathe_tree tree{nullptr, op->len_table[0]};
    struct tree_guard {
        lathe_tree *t;
        ~tree_guard() { lathe_pass_tree_free(t); }
    } keep_tree{&tree};
    vec3 a = OPV(sweep_start), b = OPV(sweep_end);
    bucket_node *na = bucket_node_new(r->wg, nullptr, BKN_SEGMENT, &a, nullptr, nullptr);
    bucket_node *nb = na ? bucket_node_new(r->wg, nullptr, 0, &b, na, nullptr) : nullptr;
    ofs_pair pr;
    std::memset(&pr, 0, sizeof pr);
    pr.chosen.options = pr.at_start.options = pr.work.options = OFS_TURNING;
    const int count = op->passes_left;
    uint32_t serial = 0;
    for (int k = 0; na && nb && op->passes_left-- > 0; k++) {
        if (k) {
            v3_add(&a, &a, lv3(OPV(step)));
            v3_add(&b, &b, lv3(OPV(step)));
        }
        OPS(sweep_start, a);
        OPS(sweep_end, b);
        if (std::hypot(b.x - a.x, b.y - a.y) <= lp_e)
            break;
        if (check_abort()) {
            r->stopped = 1;
            break;
        }
        na->p = a;
        nb->p = b;
        if (lathe_rough_line(r, &tree, na, &pr, &serial) != 0) {
            r->failed = 1;
            break;
        }
        if ((k & 63) == 63)
            msg_prompt(1551, k + 1, count);
    }
    if (na && nb) {
        bucket_node_free(r->wg, nb);
        bucket_node_free(r->wg, na);
    }
    view_draw_state_set(VIEW_TOOL_DRAWN);
    dd_flush();
    if (!r->failed) {
        s->clear_abs = -1e30;
        tp_rapid_direct(s, lv3(OPV(home)));
        if (op->comp_code)
            tp_move_direct(s, lv3(OPV(home)), op->comp_code);
    }
    if (!r->stopped && !r->failed) {
        lp_tree_run c{r, bnd, nullptr, {}};
        lathe_pass_tree_walk(&tree, lathe_emit_pass, &c);
    }
    lp_delete(r->wg, bnd);
    tp_finish(s);
    efree(op->len_table);
    op->len_table = nullptr;
    if (r->failed)
        return -1;
    /* a roughing alone that found no stretch to cut is nothing to cut, and
    ** says why: its passes could not reach the stock, or (the second form)
    ** every one ran out into the stock instead of ending on the profile */
    if (!r->stopped && !tree.root && op->finish_passes == 0) {
        lp_reason = r->ran_out ? LP_MSG_RUN_OUT : LP_MSG_OUT_OF_REACH;
        return -1;
    }
    return 0;
}

/* Raises the stream's clear height to the loop's top along its up axis.
** The approach to a pass comes down onto its start from the clear height;
** with none yet (the first finishing pass straight after the home point)
** it would run from the home point straight to the start, through the
** part whenever the start lies beyond it, as at a face's centre. */
void lp_clear_over(tp_stream *s, const bucket_loop *L)
{
    double top = -DBL_MAX;
    const vec3 &u = s->up;
    for (const bucket_node *n = L->first; n; n = n->next) {
        top = std::max(top, lp_height(s, n->p));
        if (!n->next || !(n->flags & BKN_ARC))
            continue;
        /* an arc rises above its ends where it runs across the up axis */
        const arc_rec &a = n->arc;
        vec3 an, as, y;
        mfile_vec_to_out(&a.n, &an);
        mfile_vec_to_out(&a.s, &as);
        v3_cross(&y, &an, &as);
        double cs = v3_dot(&u, &as), sn = v3_dot(&u, &y);
        double at = std::atan2(sn, cs);
        if (at < 0)
            at += 2 * PI;
        if (at <= a.sweep)
            top = std::max(top, lp_height(s, a.c) + a.r * std::hypot(cs, sn));
    }
    double c = s->feed_dist == DBL_MAX ? top : top + s->feed_dist;
    if (c > s->clear_abs)
        s->clear_abs = c;
}

/* Finishing: the offsets from the outermost inwards, then the spring
** passes at the last one. */
int lathe_finish(lp_run *r, double cf)
{
    lathe_op *op = r->op;
    tp_stream *s = r->s;
    if (!(op->flags & LATHE_ROUGH)) {
        tp_rapid_direct(s, lv3(OPV(home)));
        if (op->comp_code)
            tp_move_direct(s, lv3(OPV(home)), op->comp_code);
    }
    int n = op->finish_passes + op->spring_passes, cut = 0;
    for (int j = 0; j < n && !r->stopped; j++) {
        int i = j < op->finish_passes ? op->finish_passes - 1 - j : 0;
        double V = i * op->finish_step + cf * tool_cur.corner_radius + op->allow_min;
        o2d_loop_set_offset(r->prof, V);
        if (r->stock)
            o2d_loop_set_offset(r->stock, -(cf * 5 * lp_e + V));
        bucket_loop *L = nullptr;
        if (lathe_offset_pass(r, &L, (uint32_t)i, 2) != 0 || !L)
            break;
        if (i == 0 && j == op->finish_passes - 1)
            lp_check_left(r, L, cf);
        lp_clear_over(s, L);
        lathe_emit_loop(r, L);
        lp_delete(r->wg, L);
        tp_finish(s);
        r->approach = true;
        cut++;
    }
    /* a finish alone that found no offset to cut is nothing to cut */
    return cut || r->stopped ? 0 : -1;
}

} // namespace

int lathe_nothing_reason() { return lp_reason; }
const lathe_said *lathe_unfollowed() { return &lp_left; }

int lathe_passes(lathe_op *op, double corner_factor)
{
    struct op_guard {
        lathe_op *keep;
        double    eps;
        ~op_guard()
        {
            c2d_eps = eps;
            lathe_cur = keep;
            lp_target = nullptr;
            lp_nocut_arcs.clear();
        }
    } restore{lathe_cur, c2d_eps};
    lathe_cur = op;
    lp_reason = 0;
    lp_left = lathe_said{};
    std::vector<lathe_elem> prof, stock;
    lathe_from_chain(0, &prof);
    const chain_tab_rec *r1 = chain_count() >= 1 ? chain_rec_at(1) : nullptr;
    if (r1 && r1->count > 0) {
        lathe_from_chain(1, &stock);
        if (!stock.empty()) {
            double ds = std::hypot(stock.front().p.x - op->start_pt.x, stock.front().p.y - op->start_pt.y);
            double de = std::hypot(stock.front().p.x - op->end_pt.x, stock.front().p.y - op->end_pt.y);
            if (ds < de)
                lathe_reverse(&stock);
        }
    }
    if (prof.empty())
        return -1;
    lp_run r{};
    r.op = op;
    r.side = op->side ? 1 : 0;

    r.follow = cut_params.lathe_toggle > 0;
    double tol_s;
    tp_stream *s = tp_open_default(0x1008, &tol_s);
    if (!s)
        return -1;
    lp_e = 0.02 * tol_s;
    lp_floor_setup(&r, prof, corner_factor);
    r.approach = true;
    if (!stock.empty()) {
        const vec3 &a = stock.front().p, &b = stock.back().q;
        double span = 0;
        for (const lathe_elem &e : stock)
            span += e.len;
        bool closed = std::hypot(a.x - b.x, a.y - b.y) <= 1e-9 * span;
        std::vector<lathe_elem> chained = stock;
        lp_close_along_axis(&r, prof, &stock);
        /* side 1 keeps the material to the right of the profile as it runs */
        double area = lp_enclosed(prof, stock);
        if (closed || (r.side == 1 ? area > 0 : area < 0)) {
            stock = chained;
            lp_bar_stock(prof, r.side, &stock);
            lp_close_along_axis(&r, prof, &stock);
        }
    }
    if (!stock.empty() && !lp_stock_holds(&r, prof, stock)) {
        tp_close(s);
        lp_reason = LP_MSG_STOCK_NONE;
        return -1;
    }
    const std::vector<lathe_elem> prof0 = prof;
    r.prof0 = &prof0;
    r.stock_el = &stock;
    lp_extend_to_stock(&prof, stock, r.side);
    {
        /* the offsets' own point tolerance follows the part's size too,
        ** never coarser than the grids' */
        double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX};
        for (const std::vector<lathe_elem> *v : {&prof, &stock})
            for (const lathe_elem &e : *v)
                for (const vec3 *q : {&e.p, &e.q}) {
                    lo[0] = std::min(lo[0], q->x);
                    lo[1] = std::min(lo[1], q->y);
                    hi[0] = std::max(hi[0], q->x);
                    hi[1] = std::max(hi[1], q->y);
                }
        c2d_eps = std::min(c2d_eps_for(std::hypot(hi[0] - lo[0], hi[1] - lo[1]), tol_s), lp_e);
    }
    tp_setup_from_params(s, 1);
    tp_set_tolerance(s, 0.01 * tol_s);
    s->retract_dist = s->feed_dist == DBL_MAX ? 0 : s->feed_dist;
    s->clear_abs = -1e30;
    tp_set_lead_words(s, 6, 6);
    tp_set_lead_in(s, lv3(OPV(lead_in_dir)), op->lead_in_len);
    tp_set_lead_out(s, lv3(OPV(lead_out_dir)), op->lead_out_len);
    tp_set_move_kinds(s, cut_params.lathe_in_kind, cut_params.lathe_in_kind, cut_params.lathe_in_kind,
                      cut_params.lathe_out_kind);
    tp_set_up_axis(s, lv3(OPV(tool_dir)));
    if ((op->mode & LATHE_ALL_DIRS) && (tool_cur.flags & 1)) {
        /* a grooving insert plunges along its flanks */
        int g = lathe_groove_cut(op, s, tol_s);
        if (g == -1)
            lp_reason = LP_MSG_NO_STOCK;
        if (g != -2) {
            tp_rapid_direct(s, lv3(OPV(home)));
            if (op->comp_code)
                tp_move_direct(s, lv3(OPV(home)), MREC_COMP_OFF);
        }
        tp_close(s);
        return g;
    }
    op->rough_stream = r.s = s;
    double tol_f;
    r.fin = tp_open(TP_RAW | TP_OUTPUT_FRAME, &tol_f, lp_put_pt, lp_put_arc);
    r.og = bucket_create(lp_e);
    r.wg = bucket_create(lp_e);
    int rc = -1;
    if (r.fin && r.og && r.wg) {
        tp_setup_from_params(r.fin, 0);
        /* The stock box is only five point tolerances wider than the
        ** boundary: a merge that coarse cuts the box's corners onto the
        ** profile's flats. */
        tp_set_tolerance(r.fin, std::min(0.1 * tol_f, lp_e));
        op->finish_stream = r.fin;
        r.prof = lp_load(&r, LP_PROFILE, prof);
        tp_pass_info st;
        tp_pass_stats(r.fin, &st);
        if (r.prof && r.prof->first && r.prof->first->next && st.moves > 0 && st.length > 1e-8) {
            double cell = st.length / st.moves;
            bucket_set_cell(r.og, cell, cell);
            bucket_set_cell(r.wg, cell, cell);
            if (!stock.empty())
                r.stock = lp_load(&r, LP_STOCK, stock);
            rc = 0;
        }
    }
    if (rc == 0 && !r.stopped && (op->flags & LATHE_ROUGH))
        rc = lathe_rough(&r, corner_factor);
    if (rc == 0 && !r.stopped && op->finish_passes > 0 && lathe_finish(&r, corner_factor) != 0 &&
        !(op->flags & LATHE_ROUGH))
        rc = -1;
    if (!r.stopped && !r.failed) {
        tp_rapid_direct(s, lv3(OPV(home)));
        if (op->comp_code)
            tp_move_direct(s, lv3(OPV(home)), MREC_COMP_OFF);
    }
    if (r.fin)
        tp_close(r.fin);
    tp_close(s);
    op->rough_stream = op->finish_stream = nullptr;
    if (r.og)
        bucket_free(r.og);
    if (r.wg)
        bucket_free(r.wg);
    return r.stopped ? -2 : r.failed ? -3 : rc;
}
