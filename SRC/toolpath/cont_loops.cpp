/*
** cont_loops.cpp -- the offset loops of a pocket or contour level.
** Every side pass offsets the walls (boundaries and islands together) by the
** summed offset of the passes so far: one raw loop per wall in a shared
** grid, so that the clean-up sees where a boundary's offset runs into an
** island's, and a check grid of the walls that drops every piece nearer to
** a wall than the offset. A pocket keeps stepping until a pass leaves
** nothing.
*/
#include <algorithm>
#include <cmath>

#include "framework/evt.h"
#include "kernel/bucket.h"
#include "toolpath/c2d.h"
#include "toolpath/cont.h"
#include "toolpath/o2d.h"
#include "toolpath/ofs.h"
#include "toolpath/mfile.h"
#include "toolpath/tp.h"

namespace {

bucket_ctx *target;

vec3 arc_point(const arc_rec &a, double t)
{
    /* the frame about n: s and n x s */
    vec3 u = a.s, w{a.n.y * a.s.z - a.n.z * a.s.y, a.n.z * a.s.x - a.n.x * a.s.z,
                    a.n.x * a.s.y - a.n.y * a.s.x};
    double c = std::cos(t * a.sweep) * a.r, s = std::sin(t * a.sweep) * a.r;
    return {a.c.x + c * u.x + s * w.x, a.c.y + c * u.y + s * w.y, a.c.z + c * u.z + s * w.z};
}

double total_len(const std::vector<cont_pass_loop> &v, size_t *n)
{
    double len = 0;
    *n = 0;
    for (const cont_pass_loop &L : v)
        for (const cont_elem &e : L.e) {
            len += e.arc ? e.a.r * e.a.sweep : std::hypot(e.q.x - e.p.x, e.q.y - e.p.y);
            ++*n;
        }
    return len;
}

bucket_loop *put_loop(bucket_ctx *g, const cont_pass_loop &w, double d, uint32_t flags)
{
    bucket_loop *L = bucket_begin_loop(g, flags, 0, 0, 0, nullptr, nullptr, nullptr);
    if (!L)
        return nullptr;
    o2d_loop_set_offset(L, d);
    for (const cont_elem &e : w.e) {
        if (e.arc)
            bucket_add_arc(g, &e.a, &e.p, &e.q, flags & 1);
        else {
            bucket_add_point(g, &e.p, flags & 1);
            bucket_add_point(g, &e.q, flags & 1);
        }
    }
    if (w.closed)
        bucket_loop_mark_closed(g);
    return L;
}

bucket_ctx *new_grid(double cell)
{
    bucket_ctx *g = bucket_create(2e-5);
    if (g)
        bucket_set_cell(g, cell, cell);
    return g;
}

}  // namespace

void cont_grid_set_target(bucket_ctx *g) { target = g; }

void cont_grid_point_writer(int what, const vec3 *p, uint32_t)
{
    if (!target || !target->open_cur)
        return;
    if (what == 1 && p)
        bucket_add_point(target, p, 0);
    else if (!p)
        bucket_loop_clear(target, target->open_cur);
}

void cont_grid_arc_writer(const arc_rec *arc, const vec3 *start, const vec3 *end, uint32_t)
{
    if (target && target->open_cur)
        bucket_add_arc(target, arc, start, end, 0);
}

int cont_loop_elems(const bucket_loop *L, cont_pass_loop *out)
{
    out->e.clear();
    for (const bucket_node *n = L->first; n && n->next; n = n->next) {
        cont_elem e{};
        e.p = n->p;
        e.q = n->next->p;
        e.arc = (n->flags & BKN_ARC) != 0;
        if (e.arc) {
            /* a piece of a cut arc keeps the whole arc's record: restate
            ** it from the piece's own ends */
            e.a = n->arc;
            double r = e.a.r > 0 ? e.a.r : 1;
            vec3 s{(e.p.x - e.a.c.x) / r, (e.p.y - e.a.c.y) / r, (e.p.z - e.a.c.z) / r};
            vec3 t{(e.q.x - e.a.c.x) / r, (e.q.y - e.a.c.y) / r, (e.q.z - e.a.c.z) / r};
            double sgn = e.a.n.z >= 0 ? 1 : -1;
            double sw = std::atan2(sgn * (s.x * t.y - s.y * t.x), s.x * t.x + s.y * t.y);
            if (sw < 0)
                sw += 2 * M_PI;
            /* a corner arc of no turn comes back as none or a whole turn;
            ** a loop that is one whole circle keeps its turn */
            if (std::hypot(e.q.x - e.p.x, e.q.y - e.p.y) <= 1e-7 && (sw < 1e-6 || sw > 2 * M_PI - 1e-6)) {
                if (n != L->first || n->next->next || n->arc.sweep < 2 * M_PI - 1e-6)
                    continue;
                sw = 2 * M_PI;
            }
            e.a.s = s;
            e.a.sweep = sw;
        } else if (std::hypot(e.q.x - e.p.x, e.q.y - e.p.y) <= 1e-9)
            continue;
        out->e.push_back(e);
    }
    out->closed = (L->flags & BKL_CLOSED) != 0;
    if (!out->closed && !out->e.empty()) {
        const vec3 &a = out->e.front().p, &b = out->e.back().q;
        out->closed = std::hypot(a.x - b.x, a.y - b.y) <= 2e-5;
    }
    return out->e.empty() ? -1 : 0;
}

double cont_loop_area(const cont_pass_loop *L)
{
    double A = 0;
    auto add = [&](const vec3 &p, const vec3 &q) { A += p.x * q.y - q.x * p.y; };
    for (const cont_elem &e : L->e) {
        if (!e.arc) {
            add(e.p, e.q);
            continue;
        }
        vec3 prev = e.p;
        for (int i = 1; i <= 32; i++) {
            vec3 c = i == 32 ? e.q : arc_point(e.a, i / 32.0);
            add(prev, c);
            prev = c;
        }
    }
    return A / 2;
}

void cont_loop_reverse(cont_pass_loop *L)
{
    std::reverse(L->e.begin(), L->e.end());
    for (cont_elem &e : L->e) {
        std::swap(e.p, e.q);
        if (e.arc) {
            vec3 end = arc_point(e.a, 1.0);
            double r = e.a.r > 0 ? e.a.r : 1;
            e.a.s = {(end.x - e.a.c.x) / r, (end.y - e.a.c.y) / r, (end.z - e.a.c.z) / r};
            e.a.n = {-e.a.n.x, -e.a.n.y, -e.a.n.z};
        }
    }
}

int cont_load_chain(uint32_t chain, const view_rec *plane, cont_pass_loop *out)
{
    bucket_ctx *g = new_grid(1.0);
    if (!g)
        return -1;
    tp_stream *s = tp_open(TP_RAW, nullptr, cont_grid_point_writer, cont_grid_arc_writer);
    if (!s) {
        bucket_free(g);
        return -1;
    }
    tp_set_min_length(s, 0);
    bucket_loop *L = bucket_begin_loop(g, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    cont_grid_set_target(g);
    c2d_walk_chain(s, chain, plane, 0.0, nullptr, 0, nullptr, 0);
    tp_close(s);
    cont_grid_set_target(nullptr);
    int rc = L ? cont_loop_elems(L, out) : -1;
    for (cont_elem &e : out->e) {
        e.p.z = e.q.z = 0;
        e.a.c.z = 0;
    }
    bucket_free(g);
    return rc;
}

int cont_offset_level(std::vector<cont_pass_loop> *walls, const cont_step_block *side, int pocket,
                      std::vector<cont_pass_loop> *out)
{
    size_t n = 0;
    double len = total_len(*walls, &n);
    if (n == 0)
        return 0;
    double cell = std::max(len / (double)n, 1e-3);
    double d0;
    cont_pass_offset(&d0, 0, side);
    if (pocket) {
        /* boundaries counter-clockwise and islands clockwise for a left
        ** offset, the other way round for a right one */
        for (cont_pass_loop &w : *walls) {
            if (!w.closed)
                continue;
            bool ccw = cont_loop_area(&w) > 0;
            bool want = (d0 >= 0) != (w.island != 0);
            if (ccw != want)
                cont_loop_reverse(&w);
        }
    }
    tp_stream *s = tp_open(TP_RAW, nullptr, cont_grid_point_writer, cont_grid_arc_writer);
    if (!s)
        return -1;
    tp_set_min_length(s, 0);
    int made = 0, stopped = 0;
    double D = 0;
    for (int k = 0;; k++) {
        double step;
        if (cont_pass_offset(&step, k, side) == CONT_PASS_NONE)
            break;
        D += step;
        if (std::fabs(D) <= 1e-9) {
            /* on the walls themselves */
            for (const cont_pass_loop &w : *walls) {
                out->push_back(w);
                out->back().pass = k;
                out->back().offset = 0;
            }
            made += (int)walls->size();
            continue;
        }
        int side_bit = D < 0;
        bucket_ctx *src = new_grid(cell), *raw = new_grid(cell), *chk = new_grid(cell),
                   *copy = new_grid(cell);
        if (!src || !raw || !chk || !copy) {
            bucket_free(src);
            bucket_free(raw);
            bucket_free(chk);
            bucket_free(copy);
            made = -1;
            break;
        }
        std::vector<bucket_loop *> raws;
        for (const cont_pass_loop &w : *walls) {
            bucket_loop *L = put_loop(src, w, D, 0);
            put_loop(chk, w, D, (uint32_t)side_bit);
            bucket_loop *R = bucket_begin_loop(raw, 0, 0, 0, 0, nullptr, nullptr, nullptr);
            if (L && R && o2d_offset_loop(raw, nullptr, L, 0, side_bit, 0, -1, 0) == 0)
                raws.push_back(R);
        }
        int this_pass = 0;
        ofs_clean_begin();
        cont_grid_set_target(copy);
        for (bucket_loop *R : raws) {
            for (int guard = 0; guard < 1000; guard++) {
                if (check_abort()) {
                    stopped = 1;
                    break;
                }
                bucket_loop *C = bucket_begin_loop(copy, 0, 0, 0, 0, nullptr, nullptr, nullptr);
                int rc = ofs_clean(raw, copy, chk, s, R, 0, 1, std::fabs(D));
                tp_reset(s);
                cont_pass_loop piece{};
                if (rc != 0 && C && cont_loop_elems(C, &piece) == 0) {
                    piece.pass = k;
                    piece.offset = D;
                    out->push_back(std::move(piece));
                    this_pass++;
                }
                if (rc == 0)
                    break;
            }
            if (stopped)
                break;
        }
        cont_grid_set_target(nullptr);
        ofs_clean_end();
        bucket_free(src);
        bucket_free(raw);
        bucket_free(chk);
        bucket_free(copy);
        made += this_pass;
        if (stopped || (this_pass == 0 && pocket))
            break;
    }
    tp_close(s);
    return stopped ? CONT_STOPPED : made;
}

int cont_output_passes(tp_stream *s, const std::vector<cont_pass_loop> &loops, const cont_ctx *ctx,
                       const cont_step_block *depth)
{
    int L = depth->n_rough + depth->n_finish;
    if (depth->total < 0.0001 || L < 1)
        L = 1;
    std::vector<const cont_pass_loop *> order;
    for (const cont_pass_loop &p : loops)
        order.push_back(&p);
    /* the innermost (last made) pass first, so the finish pass comes last */
    std::stable_sort(order.begin(), order.end(),
                     [](const cont_pass_loop *a, const cont_pass_loop *b) { return a->pass > b->pass; });
    double z = ctx->first_depth;
    int first = 1;
    for (int lv = 0; lv < L; lv++) {
        for (const cont_pass_loop *p : order) {
            if (check_abort())
                return CONT_STOPPED;
            if (p->e.empty())
                continue;
            if (!first)
                tp_set_final_leave(s);
            first = 0;
            vec3 a = p->e.front().p;
            a.z = z;
            tp_move_to(s, &a);
            for (const cont_elem &e : p->e) {
                if (e.arc) {
                    arc_rec r = e.a;
                    r.c.z = z;
                    tp_arc_rec(s, &r, 0);
                } else {
                    vec3 q = e.q;
                    q.z = z;
                    tp_line(s, &q, MREC_FEED, nullptr);
                }
            }
            tp_end_pass(s);
        }
        if (lv + 1 < L) {
            double step;
            cont_pass_offset(&step, L - 1 - lv, depth);
            z -= step;
        }
    }
    return 0;
}
