/*
** 2dz.cpp -- the 2-D pass builder: the upper envelope of a section's
** segments traced strip by strip into passes, their clean-up and their
** emission.
*/
#include "machining/2dz.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "display/view.h"
#include "framework/cmd.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "toolpath/cont.h"
#include "toolpath/tp.h"

uint32_t pass2d_rect_mode;

namespace {

constexpr double NO_FLOOR = 9.99e99;

/* The x distance within which starts, arrivals and pass ends count as one
** place: the tie tolerance of the build running (every caller opens the
** builder with 2e-5 in its units), so that sections of any size behave
** alike. */
double join_gap = 2e-5;
/* Heights and lengths closer than this are equal: 1e-8 beside a tie of
** 2e-5, in the same proportion to the section's size. */
double near_eps = 1e-8;

void tie_set(double tie)
{
    join_gap = tie;
    near_eps = tie * 5e-4;
}

/* The grid the stream writes into: the contour unit's point writer does
** not keep the move kind, so the mark is set on the node it made. */
bucket_ctx *sink_grid;

void sink_point(int what, const vec3 *p, uint32_t kind)
{
    bucket_loop *L = sink_grid ? sink_grid->open_cur : nullptr;
    bucket_node *before = L && L->last ? L->last->prev : nullptr;
    cont_grid_point_writer(what, p, kind);
    if (what != 1 || !(kind & PASS2D_MARK) || !L || !L->last)
        return;
    bucket_node *made = L->last->prev;
    if (made && made != before)
        made->flags |= PASS2D_MARK;
}

void sink_set(bucket_ctx *g)
{
    sink_grid = g;
    cont_grid_set_target(g);
}

double height_at(const pass2d_elem *e, double x)
{
    double dx = e->right.x - e->left.x;
    if (!(dx > 0))
        return e->left.y > e->right.y ? e->left.y : e->right.y;
    return e->left.y + (x - e->left.x) * (e->right.y - e->left.y) / dx;
}

bool vertical(const pass2d_elem *e) { return (e->c.node->flags & PASS2D_VERTICAL) != 0; }
bool marked(const bucket_node *n) { return (n->flags & PASS2D_MARK) != 0; }

void move(pass2d_ctx *ctx, const vec3 *p, uint32_t kind, const view_rec *frame)
{
    vec3 q = *p;
    if (frame)
        view_local_to_world(p, &q, frame);
    tp_move_to_kind(ctx->stream, &q, kind);
}

void floor_note(pass2d_ctx *ctx, const vec3 *p, double x)
{
    if (std::fabs(p->x - x) <= ctx->step && p->y < ctx->floor)
        ctx->floor = p->y;
}

/* Every element entered in a cell: its entries and their overflow blocks. */
template <class F> void cell_each(bucket_cell *c, F &&f)
{
    for (bucket_node *n : c->e)
        if (n)
            f(n);
    for (bucket_ovf *o = c->ovf; o; o = o->next)
        for (bucket_node *n : o->e)
            if (n)
                f(n);
}

/* The elements of the strip being swept, oriented once: the sweep offers
** them again for every transition. */
std::vector<pass2d_elem> strip;

/* The strip's elements by their left ends, with the farthest right end
** among each one and those before it: a transition reads only the
** elements reaching over its stretch, in the strip's own order, and so
** chooses as if every element had been offered (the others are turned
** away by pass2d_test_candidate before they touch the choice). */
std::vector<uint32_t> by_left;
std::vector<double>   reach;
std::vector<uint32_t> near;
bool                  ordered;

void strip_order()
{
    const size_t n = strip.size();
    /* a short strip is read whole sooner than sorted */
    ordered = n > 48;
    for (size_t i = 0; ordered && i < n; i++)
        if (std::isnan(strip[i].left.x) || std::isnan(strip[i].right.x))
            ordered = false;        /* no order to sort by: every element is read */
    if (!ordered)
        return;
    by_left.resize(n);
    for (size_t i = 0; i < n; i++)
        by_left[i] = (uint32_t)i;
    std::sort(by_left.begin(), by_left.end(),
              [](uint32_t a, uint32_t b) { return strip[a].left.x < strip[b].left.x; });
    reach.resize(n);
    for (size_t i = 0; i < n; i++)
        reach[i] = std::max(i ? reach[i - 1] : -HUGE_VAL, strip[by_left[i]].right.x);
}

/* Of an ordered strip, the elements that may offer a transition from c:
** reaching right of both the position and c's start, starting left of c's
** end plus the tie (with a margin over the rounding of the test's
** differences). */
const std::vector<uint32_t> &strip_near(const pass2d_elem &c, double position, double tie)
{
    near.clear();
    const double lo = std::max(position, c.left.x);
    const double hi = c.right.x + tie + 1e-9 * (std::fabs(c.right.x) + tie);
    size_t i = (size_t)(std::upper_bound(reach.begin(), reach.end(), lo) - reach.begin());
    for (; i < by_left.size() && strip[by_left[i]].left.x <= hi; i++)
        if (strip[by_left[i]].right.x > lo)
            near.push_back(by_left[i]);
    std::sort(near.begin(), near.end());
    return near;
}

/* The lowest element end within the step of the element's end. */
void floor_find(pass2d_ctx *ctx, const pass2d_elem *e, int end)
{
    ctx->floor = NO_FLOOR;
    const vec3 &ref = end ? e->right : e->left;
    bucket_ctx *g = ctx->input;
    vec3 lo = {ref.x - ctx->step, 0, 0}, hi = {ref.x + ctx->step, 0, 0};
    int32_t k0[2], k1[2];
    bucket_cell_of(g, k0, &lo);
    bucket_cell_of(g, k1, &hi);
    for (int32_t i = std::max(k0[0], g->ixmin); i <= std::min(k1[0], g->ixmax); i++)
        if (bucket_cell *c = bucket_cell_find(g, i, 0, 0))
            cell_each(c, [&](bucket_node *n) {
                floor_note(ctx, &n->p, ref.x);
                if (n->next)
                    floor_note(ctx, &n->next->p, ref.x);
            });
}

void drop(pass2d_ctx *ctx, const vec3 *p, const view_rec *frame)
{
    if (p->y - ctx->floor > join_gap) {
        vec3 q = *p;
        q.y = ctx->floor;
        move(ctx, &q, 0, frame);
    }
    ctx->floor = NO_FLOOR;
}

uint32_t node_count(const bucket_loop *L, uint32_t at_most)
{
    uint32_t n = 0;
    for (const bucket_node *p = L ? L->first : nullptr; p && n < at_most; p = p->next)
        n++;
    return n;
}

/* Lengths across up, never below the tie's equality. */
double across(const pass2d_ctx *ctx, const vec3 *a, const vec3 *b)
{
    double d = v3_dist_pt_line(a, b, &ctx->up);
    return d > near_eps ? d : near_eps;
}

}  // namespace

void pass2d_view_axis(vec3 *out, const view_rec *view, int i)
{
    double rot[9];
    std::memcpy(rot, view->rot, sizeof rot);
    view_get_axis(out, rot, i);
}

void pass2d_orient(pass2d_elem *e)
{
    bucket_cursor &c = e->c;
    double dx = c.next->p.x - c.node->p.x;
    if (dx < 0) {
        e->left = c.next->p;
        e->right = c.node->p;
        c.p = e->left;
        v3_sub(&c.d, &e->left, &e->right);
        c.dir = {-c.dir.x, -c.dir.y, -c.dir.z};
        dx = -dx;
    } else {
        e->left = c.node->p;
        e->right = c.next->p;
    }
    if (dx < near_eps && 57.29 * dx < std::fabs(e->right.y - e->left.y))
        c.node->flags |= PASS2D_VERTICAL;
}

pass2d_ctx *pass2d_open(bucket_ctx *input, view_rec *view, double tolerance, double step,
                        double tie, double bridge, double trim, double slope_deg)
{
    pass2d_ctx *ctx = static_cast<pass2d_ctx *>(emalloc(sizeof(pass2d_ctx)));
    if (!ctx)
        return nullptr;
    std::memset(ctx, 0, sizeof *ctx);
    ctx->input = input;
    ctx->view = view;
    ctx->up = {0, 0, 1};
    if (view)
        pass2d_view_axis(&ctx->up, view, 2);
    ctx->output = bucket_create(0.0);
    if (!ctx->output) {
        efree(ctx);
        return nullptr;
    }
    ctx->tol = tolerance;
    ctx->step = step;
    ctx->tie = tie;
    ctx->bridge = bridge;
    ctx->trim = trim;
    if (slope_deg > 89)
        slope_deg = 89;
    if (slope_deg < 15)
        slope_deg = 15;
    ctx->slope_ratio = 1 / std::cos(slope_deg * std::numbers::pi / 180);
    ctx->floor = NO_FLOOR;
    ctx->stream = tp_open(0xA01, nullptr, sink_point, cont_grid_arc_writer);
    if (!ctx->stream) {
        bucket_free(ctx->output);
        efree(ctx);
        return nullptr;
    }
    tp_set_min_length(ctx->stream, 0);
    tp_set_tolerance(ctx->stream, tolerance);
    return ctx;
}

int pass2d_strip(pass2d_ctx *ctx, int32_t column)
{
    tie_set(ctx->tie);
    strip.clear();
    bucket_cell *c = bucket_cell_find(ctx->input, column, 0, 0);
    if (!c)
        return -1;
    cell_each(c, [&](bucket_node *n) {
        if (!n->next)
            return;
        pass2d_elem e;
        bucket_elem_cursor(ctx->input, &e.c, n);
        pass2d_orient(&e);
        strip.push_back(e);
    });
    return 0;
}

int pass2d_pick_start(pass2d_ctx *ctx, pass2d_elem *best, double position)
{
    int found = 0;
    const double tie = ctx->tie;
    tie_set(tie);
    for (const pass2d_elem &e : strip) {
        if (e.left.x - position < join_gap || vertical(&e))
            continue;
        if (!found) {
            *best = e;
            found = 1;
            continue;
        }
        double dx = e.left.x - best->left.x;
        if (dx > tie)
            continue;
        if (dx >= -tie) {
            double dy = e.left.y - best->left.y;
            if (dy < -near_eps)
                continue;
            if (dy < near_eps) {
                double dr = e.c.dir.y - best->c.dir.y;
                if (dr < -1e-8)
                    continue;
                if (dr < 1e-8 && marked(e.c.node))
                    continue;
            }
        }
        *best = e;
    }
    return found ? 0 : -1;
}

void pass2d_keep_best(pass2d_hit *best, const pass2d_hit *offer, int mode)
{
    const double rise = offer->arrive.y - offer->leave.y;
    if (mode == 0 && (rise < -near_eps || (std::fabs(rise) < near_eps && offer->cur_rise >= offer->cand_rise)))
        return;
    if (best->kind == 0) {
        *best = *offer;
        return;
    }
    double d = offer->arrive.x - best->arrive.x;
    if (d > join_gap)
        return;
    if (d < -join_gap) {
        *best = *offer;
        return;
    }
    const bool oc = (offer->kind & 0x10) != 0, bc = (best->kind & 0x10) != 0;
    const bool other_rises = oc ? best->arrive.y > best->leave.y : offer->arrive.y > offer->leave.y;
    double dh = (oc != bc && other_rises) ? offer->leave.y - best->leave.y
                                         : offer->arrive.y - best->arrive.y;
    if (dh < -near_eps)
        return;
    if (dh >= near_eps) {
        *best = *offer;
        return;
    }
    double dr = offer->cand_rise - best->cand_rise;
    if (dr < -1e-8)
        return;
    if (dr >= 1e-8 || !marked(offer->node))
        *best = *offer;
}

void pass2d_test_candidate(pass2d_hit *best, pass2d_hit *scratch, const pass2d_elem *c,
                           const pass2d_elem *k, double position, double tie)
{
    tie_set(tie);
    if ((k->c.node == c->c.node && k->c.next == c->c.next) || k->right.x - position <= near_eps)
        return;
    const double dxl = k->left.x - c->left.x, dxr = c->right.x - k->left.x;
    if (dxl > 0 && dxr < -tie)
        return;
    if (!(k->right.x > c->left.x))
        return;
    const bool continues = k->right.x > c->right.x + tie;
    if (vertical(c) || vertical(k))
        return;
    scratch->cur_rise = c->c.dir.y;
    scratch->cand_rise = k->c.dir.y;
    scratch->node = k->c.node;
    if (continues) {
        double x = c->right.x;
        double h0 = k->left.x >= x ? k->left.y : height_at(k, x);
        double h1 = height_at(k, x + tie);
        scratch->kind = 2;
        scratch->leave = c->right;
        scratch->arrive = c->right;
        scratch->arrive.y = h0 > h1 ? h0 : h1;
        /* a falling element taken on across a gap within the tie: the pass
        ** goes on from its start, or the chord from the arrival to its next
        ** point would cut below it */
        if (k->left.x > x && h0 >= h1)
            scratch->arrive = k->left;
        pass2d_keep_best(best, scratch, 1);
    }
    const vec3 &cd = c->c.d, &kd = k->c.d;
    double det = c->c.dir.y * k->c.dir.x - k->c.dir.y * c->c.dir.x;
    if (std::fabs(det) > 1e-8) {
        /* c.p + s cd = k.p + t kd */
        double den = kd.x * cd.y - kd.y * cd.x;
        if (den != 0) {
            double rx = k->c.p.x - c->c.p.x, ry = k->c.p.y - c->c.p.y;
            double s = (kd.x * ry - kd.y * rx) / den;
            double t = (cd.x * ry - cd.y * rx) / den;
            if (s >= 0 && s <= 1 && t >= 0 && t <= 1) {
                vec3 x = {c->c.p.x + s * cd.x, c->c.p.y + s * cd.y, c->c.p.z + s * cd.z};
                if (x.x > position) {
                    scratch->kind = 0x12;
                    scratch->leave = scratch->arrive = x;
                    pass2d_keep_best(best, scratch, 0);
                }
            }
        }
    }
    if (dxl > 0 && dxr >= 0 && k->left.x > position) {
        scratch->kind = 2;
        scratch->leave = k->left;
        scratch->leave.y = height_at(c, k->left.x);
        scratch->arrive = k->left;
        pass2d_keep_best(best, scratch, 0);
    }
}

/* At c's end, the nearest element starting within the tie or across a gap
** of at most the hole width (a crack between facets, a pole's pinhole),
** short ones under the tie included: the section goes on along it rather
** than breaking and dropping to the floor, or falling to a lower element
** that reaches farther, either of which may be the far side of the part.
** The highest wins, then the nearest; it replaces a transition at c's end
** only when that falls deeper than the hole width below it. */
static void pass2d_bridge(const pass2d_ctx *ctx, pass2d_hit *best, const pass2d_elem *c, double position)
{
    const double x = c->right.x;
    /* the gap may reach into the next columns: read the grid, not the strip */
    bucket_ctx *g = ctx->input;
    const double reach = std::max(join_gap, ctx->hole);
    vec3 lo = {x - join_gap, 0, 0}, hi = {x + reach, 0, 0};
    int32_t k0[2], k1[2];
    bucket_cell_of(g, k0, &lo);
    bucket_cell_of(g, k1, &hi);
    pass2d_elem pick{};
    bool found = false;
    double pick_x = 0, pick_y = 0;
    for (int32_t i = std::max(k0[0], g->ixmin); i <= std::min(k1[0], g->ixmax); i++) {
        bucket_cell *cell = bucket_cell_find(g, i, 0, 0);
        if (!cell)
            continue;
        cell_each(cell, [&](bucket_node *n) {
            if (!n->next || (n == c->c.node && n->next == c->c.next) || (n == c->c.next && n->next == c->c.node))
                return;
            pass2d_elem k;
            bucket_elem_cursor(g, &k.c, n);
            pass2d_orient(&k);
            if (vertical(&k) || k.right.x <= x + near_eps || k.right.x <= position + near_eps)
                return;
            if (k.left.x < x - join_gap || k.left.x > x + reach)
                return;
            const double kx = std::max(k.left.x, x), ky = height_at(&k, kx);
            if (found && (ky < pick_y - near_eps || (ky <= pick_y + near_eps && kx >= pick_x)))
                return;
            pick = k;
            found = true;
            pick_x = kx;
            pick_y = ky;
        });
    }
    if (!found)
        return;
    if (best->kind && !(best->kind == 2 && best->leave.x >= x - join_gap &&
                        best->arrive.y < pick_y - std::max(near_eps, ctx->hole)))
        return;
    best->kind = 2;
    best->cur_rise = c->c.dir.y;
    best->cand_rise = pick.c.dir.y;
    best->node = pick.c.node;
    best->leave = c->right;
    if (pick.left.x <= x) {
        const double f = (x - pick.left.x) / (pick.right.x - pick.left.x);
        best->arrive = {x, pick_y, pick.left.z + f * (pick.right.z - pick.left.z)};
    } else {
        /* over the gap at the higher side's height: never below either */
        best->leave.y = std::max(pick_y, c->right.y);
        best->arrive = pick.left;
        best->arrive.y = best->leave.y;
    }
}

int pass2d_build(pass2d_ctx *ctx, view_rec *frame, uint32_t flags)
{
    bucket_ctx *in = ctx->input, *out = ctx->output;
    tp_stream *s = ctx->stream;
    sink_set(out);
    tie_set(ctx->tie);
    /* before any x a section may hold, however far from the origin */
    double position = -HUGE_VAL;
    bool have = false, first = true, pending = (flags & 1) != 0, esc = false;
    uint32_t mark = 0;
    pass2d_elem cur{};
    const double w = in->cw;
    for (int32_t i = in->ixmin; i <= in->ixmax && !esc && in->ixmin <= in->ixmax; i++) {
        const double strip_end = (i + 1) * w;
        if (pass2d_strip(ctx, i) != 0)
            continue;
        strip_order();
        for (;;) {
            if (!have) {
                if (pass2d_pick_start(ctx, &cur, position) != 0)
                    break;
                have = true;
                position = cur.left.x;
                /* joining the last pass or breaking it */
                bucket_loop *L = out->last;
                vec3 q = cur.left;
                if (frame)
                    view_local_to_world(&cur.left, &q, frame);
                if (L && node_count(L, 2) >= 2) {
                    double dx = L->last->p.x - q.x, dy = L->last->p.y - q.y;
                    if (std::sqrt(dx * dx + dy * dy) > join_gap) {
                        if (!first) {
                            if (mark)
                                tp_flush(s);
                            vec3 e = L->last->p;
                            if (frame)
                                view_world_to_local(&L->last->p, &e, frame);
                            drop(ctx, &e, frame);
                            pending = true;
                        }
                        tp_end_pass(s);
                        bucket_begin_loop(out, BKL_NOCOPY, 0, 0, 0, nullptr, nullptr, nullptr);
                    }
                } else if (!L) {
                    bucket_begin_loop(out, BKL_NOCOPY, 0, 0, 0, nullptr, nullptr, nullptr);
                }
                first = false;
                uint32_t nm = cur.c.node->flags & PASS2D_MARK, used;
                if (pending) {
                    floor_find(ctx, &cur, 0);
                    drop(ctx, &cur.left, frame);
                    pending = false;
                    used = 0;
                } else {
                    used = nm;
                }
                move(ctx, &cur.left, used, frame);
                if (used != nm)
                    tp_flush(s);
                mark = nm;
            }
            pass2d_hit best{}, scratch{};
            if (ordered) {
                for (uint32_t k : strip_near(cur, position, ctx->tie))
                    pass2d_test_candidate(&best, &scratch, &cur, &strip[k], position, ctx->tie);
            } else {
                for (const pass2d_elem &k : strip)
                    pass2d_test_candidate(&best, &scratch, &cur, &k, position, ctx->tie);
            }
            if (cur.right.x <= strip_end)
                pass2d_bridge(ctx, &best, &cur, position);
            if (best.kind) {
                if (best.leave.x > strip_end) {
                    position = strip_end;
                    break;
                }
                move(ctx, &best.leave, mark, frame);
                uint32_t nm = best.node->flags & PASS2D_MARK;
                if (!mark && nm) {
                    move(ctx, &best.arrive, mark, frame);
                    tp_flush(s);
                } else if (mark && !nm) {
                    tp_flush(s);
                    move(ctx, &best.arrive, 0, frame);
                } else if (mark && nm && std::fabs(best.leave.y - best.arrive.y) > 10 * ctx->step) {
                    tp_flush(s);
                    move(ctx, &best.arrive, 0, frame);
                    tp_flush(s);
                } else {
                    move(ctx, &best.arrive, mark, frame);
                }
                mark = nm;
                position = best.arrive.x;
                bucket_elem_cursor(in, &cur.c, best.node);
                pass2d_orient(&cur);
                /* arrived above a rising element at the height it reaches
                ** within the tie: level to there, then along it, so that
                ** the pass is the element again past the tie */
                const double xt = best.arrive.x + ctx->tie;
                if (best.arrive.y > height_at(&cur, best.arrive.x) && cur.left.x <= xt &&
                    xt < cur.right.x && height_at(&cur, xt) <= best.arrive.y) {
                    vec3 q = cur.left;
                    double f = (xt - cur.left.x) / (cur.right.x - cur.left.x);
                    q = {xt, height_at(&cur, xt), cur.left.z + f * (cur.right.z - cur.left.z)};
                    move(ctx, &q, mark, frame);
                }
            } else {
                if (cur.right.x > strip_end) {
                    position = strip_end;
                    break;
                }
                move(ctx, &cur.right, mark, frame);
                floor_find(ctx, &cur, 1);
                tp_flush(s);
                position = cur.right.x;
                have = false;
            }
            if (check_abort()) {
                esc = true;
                break;
            }
        }
    }
    strip.clear();
    bucket_loop *L = out->last;
    if ((flags & 2) && L && L->last) {
        if (mark)
            tp_flush(s);
        vec3 e = L->last->p;
        if (frame)
            view_world_to_local(&L->last->p, &e, frame);
        drop(ctx, &e, frame);
    }
    tp_flush(s);
    bucket_reset(in);
    return pass2d_next(ctx, nullptr) ? 0 : -1;
}

bucket_loop *pass2d_next(pass2d_ctx *ctx, bucket_loop *after)
{
    for (bucket_loop *L = after ? after->next : ctx->output->first; L; L = L->next)
        if (node_count(L, 2) >= 2)
            return L;
    return nullptr;
}

/* One end walk of pass2d_trim_flagged: 1 when it stopped, 0 when it ran
** to the far end, -1 when the loop was deleted. */
static int trim_walk(pass2d_ctx *ctx, bucket_loop *L, bool open, bool backward)
{
    bucket_ctx *g = ctx->output;
    double total = -join_gap, run = 0, walked = 0;
    bucket_node *n = backward ? (L->last ? L->last->prev : nullptr) : L->first;
    while (n && n->next) {
        double d = across(ctx, &n->p, &n->next->p);
        total += d;
        if (marked(n)) {
            run += d;
            if (run < ctx->bridge && walked != 0)
                n->flags &= ~PASS2D_MARK;
        } else {
            run = 0;
        }
        if (open && marked(n)) {
            if (ctx->trim <= total)
                return 1;
            if (!backward) {
                bucket_node *next = n->next;
                while (L->first != next)
                    bucket_node_unlink(g, L->first, L);
                walked = 0;
                n = next;
            } else {
                bucket_node *pred = n->prev;
                if (!pred) {
                    bucket_loop_delete(g, L);
                    return -1;
                }
                /* the last node takes each removed point: the pass ends at n */
                while (L->last->prev != pred)
                    bucket_node_unlink(g, L->last->prev, L);
                walked = 0;
                n = pred;
            }
            continue;
        }
        walked += d;
        if (walked - run > ctx->bridge)
            return 1;
        n = backward ? n->prev : n->next;
    }
    return 0;
}

int pass2d_trim_flagged(pass2d_ctx *ctx)
{
    bucket_ctx *g = ctx->output;
    tie_set(ctx->tie);
    for (bucket_loop *L = g->first, *next; L; L = next) {
        next = L->next;
        if (node_count(L, 2) < 2)
            continue;
        /* ends within 1e-4 (five ties) close a pass */
        bool open = across(ctx, &L->first->p, &L->last->p) > 5 * ctx->tie;
        /* only a pass that holds a marked stretch is deleted for being short */
        bool had_mark = false;
        for (bucket_node *n = L->first; n && n->next && !had_mark; n = n->next)
            had_mark = marked(n);
        int r = trim_walk(ctx, L, open, false);
        if (r == 0 && open && had_mark) {
            bucket_loop_delete(g, L);
            continue;
        }
        if (node_count(L, 2) < 2)
            continue;
        r = trim_walk(ctx, L, open, true);
        if (r == 0 && open && had_mark)
            bucket_loop_delete(g, L);
    }
    return pass2d_next(ctx, nullptr) ? 0 : -1;
}

int pass2d_trim_slope(pass2d_ctx *ctx, double ratio, double limit, uint32_t keep_ends)
{
    bucket_ctx *g = ctx->output;
    tie_set(ctx->tie);
    /* -1 past the limit, 1 when the node is steep from ref and from the
    ** end (at or above the ratio, or strictly above it), else 0 */
    auto steep = [&](const vec3 &ref, const vec3 &start, const vec3 &p, double &sum, bool strict) {
        vec3 v = {p.x - ref.x, p.y - ref.y, p.z - ref.z};
        double l2 = v3_dist_pt_line(&ref, &p, &ctx->up);
        double r1 = l2 <= near_eps ? 9.99e99 : v3_len(&v) / l2;
        sum += l2;
        if (sum > limit)
            return -1;
        vec3 w = {p.x - start.x, p.y - start.y, p.z - start.z};
        double r2 = sum <= near_eps ? 9.99e99 : v3_len(&w) / sum;
        return (strict ? r1 > ratio && r2 > ratio : r1 >= ratio && r2 >= ratio) ? 1 : 0;
    };
    for (bucket_loop *L = g->first, *next; L; L = next) {
        next = L->next;
        if (!L->first)
            continue;
        vec3 start = L->first->p, ref = start;
        double sum = 0;
        for (bucket_node *n = L->first->next; n; n = n->next) {
            if (keep_ends && n == L->last)
                break;
            int k = steep(ref, start, n->p, sum, false);
            if (k < 0)
                break;
            if (k) {
                while (L->first != n)
                    bucket_node_unlink(g, L->first, L);
                ref = n->p;
            }
        }
        if (node_count(L, 2) < 2) {
            bucket_loop_delete(g, L);
            continue;
        }
        start = ref = L->last->p;
        sum = 0;
        for (bucket_node *n = L->last->prev; n; n = n->prev) {
            if (keep_ends && n == L->first)
                break;
            int k = steep(ref, start, n->p, sum, true);
            if (k < 0)
                break;
            if (k) {
                bucket_node *pred = n->prev;
                if (!pred) {
                    bucket_loop_clear(g, L);
                    break;
                }
                while (L->last->prev != pred)
                    bucket_node_unlink(g, L->last->prev, L);
                ref = L->last->p;
                n = L->last;
            }
        }
        if (node_count(L, 2) < 2)
            bucket_loop_delete(g, L);
    }
    return pass2d_next(ctx, nullptr) ? 0 : -1;
}

int pass2d_trim_steep(pass2d_ctx *ctx) { return pass2d_trim_slope(ctx, ctx->slope_ratio, 9.99e99, 0); }

int pass2d_trim_vertical(pass2d_ctx *ctx) { return pass2d_trim_slope(ctx, 114.593, ctx->tie, 1); }

/* The unit direction along the pass at one end: between the end and the
** first node farther than the chord from it, or the other end. */
static void end_direction(const bucket_loop *pass, bool at_end, double chord, vec3 *out)
{
    const bucket_node *e = at_end ? pass->last : pass->first, *stop = at_end ? pass->first : pass->last;
    const bucket_node *n = at_end ? e->prev : e->next;
    while (n && n != stop && v3_dist(&e->p, &n->p) <= chord)
        n = at_end ? n->prev : n->next;
    const vec3 &q = n ? n->p : stop->p;
    const double s = at_end ? -1 : 1, l = v3_dist(&e->p, &q);
    *out = {s * (q.x - e->p.x), s * (q.y - e->p.y), s * (q.z - e->p.z)};
    if (l > 0)
        v3_scale(out, 1 / l);
}

int pass2d_end_tangents(pass2d_ctx *ctx, bucket_loop *pass, vec3 *start, vec3 *start_dir,
                        vec3 *end, vec3 *end_dir)
{
    if (!pass || !pass->first)
        return -1;
    if (start)
        *start = pass->first->p;
    if (end)
        *end = pass->last->p;
    if (start_dir)
        end_direction(pass, false, 10 * ctx->step, start_dir);
    if (end_dir)
        end_direction(pass, true, 10 * ctx->step, end_dir);
    return 0;
}

static void axis_along(tp_stream *out, const vec3 *from, const vec3 *to)
{
    vec3 d = {to->x - from->x, to->y - from->y, to->z - from->z};
    v3_unit(&d);
    vec3 a = {-d.y, d.x, d.z};
    tp_set_tool_axis(out, &a, &d);
}

int pass2d_emit_pass(pass2d_ctx *, tp_stream *out, bucket_loop *pass, uint32_t flags)
{
    if (!pass)
        return -1;
    if (node_count(pass, 2) < 2) {
        assert_fail("pass of fewer than two nodes", "2dz", 600);
        return -1;
    }
    out->flags |= TP_NO_MERGE;
    bucket_node *n = pass->first;
    axis_along(out, &n->p, &n->next->p);
    tp_move_to(out, &n->p);
    for (n = n->next; n->next; n = n->next) {
        tp_move_to(out, &n->p);
        if (check_abort())
            break;
    }
    axis_along(out, &n->prev->p, &n->p);
    tp_move_to(out, &n->p);
    if (flags & 2)
        tp_end_pass(out);
    return 0;
}

int pass2d_emit_all(pass2d_ctx *ctx, tp_stream *out, uint32_t flags)
{
    int stopped = 0;
    for (bucket_loop *L = pass2d_next(ctx, nullptr); L && !stopped; L = pass2d_next(ctx, L)) {
        pass2d_emit_pass(ctx, out, L, flags);
        stopped = check_abort();
    }
    if (flags & 1)
        return tp_end_pass(out);
    return stopped ? 1 : 0;
}

void pass2d_reset(pass2d_ctx *ctx)
{
    if (!ctx)
        return;
    tp_reset(ctx->stream);
    bucket_reset(ctx->input);
    bucket_reset(ctx->output);
}

void pass2d_close(pass2d_ctx *ctx)
{
    if (!ctx)
        return;
    sink_set(ctx->output);
    tp_close(ctx->stream);
    sink_set(nullptr);
    bucket_free(ctx->output);
    efree(ctx);
}

uint32_t pass2d_seg_rect_test(const float seg[4], const float rect[4])
{
    auto code = [&](float x, float y) {
        uint32_t c = x < rect[0] ? 1 : x > rect[1] ? 2 : 0;
        c |= y < rect[3] ? 8 : y > rect[2] ? 4 : 0;
        return c;
    };
    uint32_t c0 = code(seg[0], seg[1]), c1 = code(seg[2], seg[3]);
    return pass2d_rect_mode == 0 ? (c0 & c1) : (c0 | c1);
}
