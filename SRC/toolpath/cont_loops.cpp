/*
** cont_loops.cpp -- the offset loops of a pocket or contour level.
** Every side pass offsets the walls (boundaries and islands together) by the
** summed offset of the passes so far: one raw loop per wall in a shared
** grid, so that the clean-up sees where a boundary's offset runs into an
** island's, and a check grid of the walls that drops every piece nearer to
** a wall than the offset. A pocket keeps stepping until a pass leaves
** nothing. The loops are then written tree by tree, joined by links that
** stay down where they cannot touch a wall.
*/
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <utility>

#include "database/ent.h"
#include "framework/evt.h"
#include "kernel/arcbox.h"
#include "kernel/bucket.h"
#include "kernel/nn.h"
#include "toolpath/c2d.h"
#include "toolpath/c2d_tree.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/o2d.h"
#include "toolpath/ofs.h"
#include "toolpath/mfile.h"
#include "toolpath/tp.h"
#include "toolpath/toolinfo.h"

namespace {

bucket_ctx *target;
uint32_t target_flags;        /* BKN_NOT_ENTERED: the target is read node by node alone */
int thorough;                 /* the missed-piece search as the reference */

vec3 arc_point(const arc_rec &a, double t)
{
    vec3 p;
    arc_point_at_angle(&p, nullptr, &a, t * a.sweep);
    return p;
}

}  // namespace

/* The box about the walls' end points and arcs; false when there are none. */
bool cont_walls_box(const std::vector<cont_pass_loop> &v, double lo[2], double hi[2])
{
    lo[0] = lo[1] = 1e300;
    hi[0] = hi[1] = -1e300;
    auto add = [&](double x, double y) {
        lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
        lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
    };
    for (const cont_pass_loop &L : v)
        for (const cont_elem &e : L.e) {
            add(e.p.x, e.p.y);
            add(e.q.x, e.q.y);
            if (e.arc) {
                /* the circle's extremes the arc passes: the whole circle's
                ** box makes a nearly straight arc's size its radius */
                vec3 alo, ahi;
                arc_box3(&e.a, &e.p, &e.q, &alo, &ahi);
                add(alo.x, alo.y);
                add(ahi.x, ahi.y);
            }
        }
    return lo[0] <= hi[0];
}

namespace {

/* The larger side of that box. */
double cont_walls_size(const std::vector<cont_pass_loop> &v)
{
    double lo[2], hi[2];
    return cont_walls_box(v, lo, hi) ? std::max(hi[0] - lo[0], hi[1] - lo[1]) : 0;
}

double elem_len(const cont_elem &e)
{
    return e.arc ? e.a.r * e.a.sweep : std::hypot(e.q.x - e.p.x, e.q.y - e.p.y);
}

double total_len(const std::vector<cont_pass_loop> &v, size_t *n)
{
    double len = 0;
    *n = 0;
    for (const cont_pass_loop &L : v)
        for (const cont_elem &e : L.e) {
            len += elem_len(e);
            ++*n;
        }
    return len;
}

/* Whether a loop's whole length is at most 4 eps. */
bool sliver(const cont_pass_loop &L)
{
    double len = 0;
    for (const cont_elem &e : L.e)
        len += elem_len(e);
    return len <= 4 * c2d_eps;
}

/* A wall as a loop of grid g. With unentered set its elements stay out of
** the grid's cells: a loop only read node by node (an offset's source)
** needs none. */
bucket_loop *put_loop(bucket_ctx *g, const cont_pass_loop &w, double d, uint32_t flags, bool unentered = false)
{
    bucket_loop *L = bucket_begin_loop(g, flags, 0, 0, 0, nullptr, nullptr, nullptr);
    if (!L)
        return nullptr;
    o2d_loop_set_offset(L, d);
    const uint32_t nf = (flags & 1) | (unentered ? (uint32_t)BKN_NOT_ENTERED : 0u);
    for (const cont_elem &e : w.e) {
        if (e.arc)
            bucket_add_arc(g, &e.a, &e.p, &e.q, nf);
        else {
            bucket_add_point(g, &e.p, nf);
            bucket_add_point(g, &e.q, nf);
        }
    }
    if (w.closed)
        c2d_mark_closed(g);
    return L;
}

bucket_ctx *new_grid(double cell)
{
    bucket_ctx *g = bucket_create(c2d_eps);
    if (g)
        bucket_set_cell(g, cell, cell);
    return g;
}

}  // namespace

void cont_grid_set_target(bucket_ctx *g)
{
    target = g;
    target_flags = 0;
}

void cont_grid_point_writer(int what, const vec3 *p, uint32_t)
{
    if (!target || !target->open_cur)
        return;
    if (what == 1 && p)
        bucket_add_point(target, p, target_flags);
    else if (!p)
        bucket_loop_clear(target, target->open_cur);
}

void cont_grid_arc_writer(const arc_rec *arc, const vec3 *start, const vec3 *end, uint32_t)
{
    if (target && target->open_cur)
        bucket_add_arc(target, arc, start, end, target_flags);
}

int cont_loop_elems(const bucket_loop *L, cont_pass_loop *out)
{
    out->e.clear();
    size_t n_nodes = 0;
    for (const bucket_node *n = L->first; n; n = n->next)
        n_nodes++;
    out->e.reserve(n_nodes);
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
            if (std::hypot(e.q.x - e.p.x, e.q.y - e.p.y) <= 5e-3 * c2d_eps && (sw < 1e-6 || sw > 2 * M_PI - 1e-6)) {
                if (n != L->first || n->next->next || n->arc.sweep < 2 * M_PI - 1e-6)
                    continue;
                sw = 2 * M_PI;
            }
            e.a.s = s;
            e.a.sweep = sw;
        } else if (std::hypot(e.q.x - e.p.x, e.q.y - e.p.y) <= 5e-5 * c2d_eps)
            continue;
        out->e.push_back(e);
    }
    out->closed = (L->flags & BKL_CLOSED) != 0;
    if (!out->closed && !out->e.empty()) {
        const vec3 &a = out->e.front().p, &b = out->e.back().q;
        out->closed = std::hypot(a.x - b.x, a.y - b.y) <= c2d_eps;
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

/* ---- writing the passes ----
** The loops of consecutive passes form a tree: a loop's parent is the
** nearest loop of the pass before, which lies in the same region. A tree is
** written from its deepest loop that links to the root, up through the
** parents to the root, every loop starting at its point nearest to where
** the tool is; a loop's other children are entered on its way round, at
** the shortest link, and the loop is written in pieces between them. So a
** region is cut from its innermost loop outward in one path wherever the
** links allow.
** A move to the next loop stays down only when it is no longer than the
** offsets between the two loops plus their pass tolerances, and starts on
** a loop (no lead-out or departure before it): the ball of that radius
** about the inner end lies at least the outer loop's offset (less the
** tolerances) from every wall, so such a move keeps clear of the walls and
** islands and cannot cross into another region. Every other move goes
** through the clearance. */

namespace {

double wrap_angle(double a)
{
    a = std::fmod(a, 2 * M_PI);
    return a < 0 ? a + 2 * M_PI : a;
}

/* The arc's frame: x along a.s, y along n x s. */
void arc_local(const arc_rec &a, double px, double py, double *x, double *y)
{
    double ux = px - a.c.x, uy = py - a.c.y;
    double sgn = a.n.z >= 0 ? 1 : -1;
    *x = ux * a.s.x + uy * a.s.y;
    *y = sgn * (uy * a.s.x - ux * a.s.y);
}

/* Distance from (px, py) to an element; *t gets the fraction of the
** nearest point along it. */
double elem_near(const cont_elem &e, double px, double py, double *t)
{
    if (!e.arc) {
        double dx = e.q.x - e.p.x, dy = e.q.y - e.p.y, L2 = dx * dx + dy * dy;
        double f = L2 > 0 ? ((px - e.p.x) * dx + (py - e.p.y) * dy) / L2 : 0;
        f = std::clamp(f, 0.0, 1.0);
        *t = f;
        return std::hypot(px - e.p.x - f * dx, py - e.p.y - f * dy);
    }
    double x, y;
    arc_local(e.a, px, py, &x, &y);
    double th = wrap_angle(std::atan2(y, x));
    if (e.a.sweep > 0 && th <= e.a.sweep) {
        *t = th / e.a.sweep;
        return std::fabs(std::hypot(x, y) - e.a.r);
    }
    double d0 = std::hypot(px - e.p.x, py - e.p.y), d1 = std::hypot(px - e.q.x, py - e.q.y);
    *t = d0 <= d1 ? 0 : 1;
    return std::min(d0, d1);
}

/* Whether elem_near surely gives more than lim at (px, py): by a
** segment's box, or by an arc's circle and both its ends (which elem_near
** measures outside the sweep); a bound with no root or angle to take. */
bool elem_beyond(const cont_elem &e, double px, double py, double lim)
{
    auto far = [&](double x, double y, double r, double k) {
        double dx = px - x, dy = py - y, s = lim + r;
        return s >= 0 && (dx * dx + dy * dy) * k > s * s;
    };
    /* inside the sweep elem_near measures in the frame of a.s, whose
    ** length scales the distance from the centre */
    if (e.arc)
        return far(e.a.c.x, e.a.c.y, e.a.r, e.a.s.x * e.a.s.x + e.a.s.y * e.a.s.y) &&
               far(e.p.x, e.p.y, 0, 1) && far(e.q.x, e.q.y, 0, 1);
    double dx = std::max({std::min(e.p.x, e.q.x) - px, px - std::max(e.p.x, e.q.x), 0.0});
    double dy = std::max({std::min(e.p.y, e.q.y) - py, py - std::max(e.p.y, e.q.y), 0.0});
    return dx * dx + dy * dy > lim * lim;
}

/* Splits an element at fraction t into its two parts. */
void elem_split(const cont_elem &e, double t, cont_elem *a, cont_elem *b)
{
    *a = *b = e;
    vec3 m;
    if (e.arc) {
        m = arc_point(e.a, t);
        a->a.sweep = e.a.sweep * t;
        b->a.sweep = e.a.sweep * (1 - t);
        double r = e.a.r > 0 ? e.a.r : 1;
        b->a.s = {(m.x - e.a.c.x) / r, (m.y - e.a.c.y) / r, (m.z - e.a.c.z) / r};
    } else {
        m = {e.p.x + t * (e.q.x - e.p.x), e.p.y + t * (e.q.y - e.p.y), e.p.z + t * (e.q.z - e.p.z)};
    }
    a->q = m;
    b->p = m;
}

void elem_box(const cont_elem &e, double *lo, double *hi)
{
    lo[0] = std::min(e.p.x, e.q.x), lo[1] = std::min(e.p.y, e.q.y);
    hi[0] = std::max(e.p.x, e.q.x), hi[1] = std::max(e.p.y, e.q.y);
    if (!e.arc)
        return;
    /* the quadrant points the arc passes */
    for (int k = 0; k < 4; k++) {
        double ang = k * M_PI / 2, x, y;
        double wx = std::cos(ang), wy = std::sin(ang);
        arc_local(e.a, e.a.c.x + wx, e.a.c.y + wy, &x, &y);
        if (wrap_angle(std::atan2(y, x)) <= e.a.sweep) {
            double px = e.a.c.x + e.a.r * wx, py = e.a.c.y + e.a.r * wy;
            lo[0] = std::min(lo[0], px), lo[1] = std::min(lo[1], py);
            hi[0] = std::max(hi[0], px), hi[1] = std::max(hi[1], py);
        }
    }
}

/* A uniform grid of the elements of some loops, for nearest-loop queries. */
struct near_grid {
    double x0 = 0, y0 = 0, h = 1;
    int nx = 1, ny = 1;
    std::vector<std::vector<std::pair<int, int>>> cell;   /* loop, element */
    /* the same elements in a tree, for reaches of many cells: made when
    ** first asked for (most grids are asked for the nearest loop only) */
    std::vector<std::pair<int, int>> elems;
    mutable c2d_box_tree tree;
    mutable bool has_tree = false;

    void build(const std::vector<cont_pass_loop> &loops, const std::vector<int> &which)
    {
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        size_t n = 0;
        for (int i : which)
            for (const cont_elem &e : loops[(size_t)i].e) {
                double a[2], b[2];
                elem_box(e, a, b);
                lo[0] = std::min(lo[0], a[0]), lo[1] = std::min(lo[1], a[1]);
                hi[0] = std::max(hi[0], b[0]), hi[1] = std::max(hi[1], b[1]);
                n++;
            }
        if (n == 0)
            return;
        double w = std::max(hi[0] - lo[0], 1e-6), d = std::max(hi[1] - lo[1], 1e-6);
        /* about four cells an element, at most a million */
        double cells = std::clamp(4.0 * (double)n, 1.0, 1e6);
        h = std::max(std::sqrt(w * d / cells), std::max(w, d) / 1000.0);
        x0 = lo[0], y0 = lo[1];
        nx = std::max(1, (int)std::ceil(w / h) + 1);
        ny = std::max(1, (int)std::ceil(d / h) + 1);
        cell.assign((size_t)nx * (size_t)ny, {});
        elems.clear();
        has_tree = false;
        for (int i : which) {
            const std::vector<cont_elem> &v = loops[(size_t)i].e;
            for (size_t k = 0; k < v.size(); k++) {
                double a[2], b[2];
                elem_box(v[k], a, b);
                elems.push_back({i, (int)k});
                int i0 = cx(a[0]), i1 = cx(b[0]), j0 = cy(a[1]), j1 = cy(b[1]);
                for (int jj = j0; jj <= j1; jj++)
                    for (int ii = i0; ii <= i1; ii++)
                        cell[(size_t)jj * (size_t)nx + (size_t)ii].push_back({i, (int)k});
            }
        }
    }
    int cx(double x) const { return std::clamp((int)std::floor((x - x0) / h), 0, nx - 1); }
    int cy(double y) const { return std::clamp((int)std::floor((y - y0) / h), 0, ny - 1); }

    /* The entries of the cells r rings around cell (ci, cj), in rows; f
    ** gets (loop, element) and ends the walk by answering true. */
    template <class F> bool ring(int ci, int cj, int r, F &&f) const
    {
        for (int j = cj - r; j <= cj + r; j++) {
            if (j < 0 || j >= ny)
                continue;
            int step = (j == cj - r || j == cj + r) ? 1 : 2 * r;
            for (int i = ci - r; i <= ci + r; i += std::max(step, 1)) {
                if (i < 0 || i >= nx)
                    continue;
                for (auto [L, k] : cell[(size_t)j * (size_t)nx + (size_t)i])
                    if (f(L, k))
                        return true;
            }
        }
        return false;
    }

    /* The loop nearest to (px, py), or -1 when the grid is empty; *at and
    ** *frac get its nearest element and the fraction along it. */
    int nearest(const std::vector<cont_pass_loop> &loops, double px, double py, double *dist = nullptr,
                size_t *at = nullptr, double *frac = nullptr) const
    {
        if (cell.empty())
            return -1;
        if (tree_nearest(loops, px, py, dist, at, frac))
            return last_loop;
        return ring_nearest(loops, px, py, dist, at, frac);
    }

    /* The tree of boxes, made at the first question that needs it. */
    void need_tree(const std::vector<cont_pass_loop> &loops) const
    {
        if (has_tree)
            return;
        std::vector<double> boxes;
        boxes.reserve(4 * elems.size());
        for (auto [L, k] : elems) {
            double a[2], b[2];
            elem_box(loops[(size_t)L].e[(size_t)k], a, b);
            boxes.insert(boxes.end(), {a[0], b[0], a[1], b[1]});
        }
        tree.build(std::move(boxes));
        has_tree = true;
    }

    /* The nearest element through the tree: false, with nothing written,
    ** where another element comes as near within rounding, so that the
    ** order of the rings would pick one of them. Elsewhere the nearest is
    ** the one element the rings find too. */
    mutable int last_loop = -1;
    bool tree_nearest(const std::vector<cont_pass_loop> &loops, double px, double py, double *dist, size_t *at,
                      double *frac) const
    {
        need_tree(loops);
        double best = 1e300, second = 1e300, best_t = 0;
        int best_k = -1;
        auto reach2 = [&] {
            if (!(best < 1e300))
                return 1e300;
            double r = best + 2e-9 + 1e-12 * (std::fabs(px) + std::fabs(py));
            return r * r;
        };
        tree.near_by(px, py, reach2, [&](int k) {
            const cont_elem &e = loops[(size_t)elems[(size_t)k].first].e[(size_t)elems[(size_t)k].second];
            if (best < 1e300 && elem_beyond(e, px, py, best + 1e-9))
                return false;
            double t, d = elem_near(e, px, py, &t);
            if (d < best)
                second = best, best = d, best_k = k, best_t = t;
            else
                second = std::min(second, d);
            return false;
        });
        if (best_k < 0 || !(second - best > 1e-12 * (1 + best)))
            return false;
        last_loop = elems[(size_t)best_k].first;
        if (dist)
            *dist = best;
        if (at)
            *at = (size_t)elems[(size_t)best_k].second;
        if (frac)
            *frac = best_t;
        return true;
    }

    int ring_nearest(const std::vector<cont_pass_loop> &loops, double px, double py, double *dist, size_t *at,
                     double *frac) const
    {
        int ci = cx(px), cj = cy(py), best_loop = -1;
        size_t best_k = 0;
        double best = 1e300, best_t = 0;
        for (int r = 0; r <= std::max(nx, ny); r++) {
            ring(ci, cj, r, [&](int L, int k) {
                const cont_elem &e = loops[(size_t)L].e[(size_t)k];
                if (best < 1e300 && elem_beyond(e, px, py, best + 1e-9))
                    return false;   /* cannot come nearer than the best */
                double t, d = elem_near(e, px, py, &t);
                if (d < best)
                    best = d, best_loop = L, best_k = (size_t)k, best_t = t;
                return false;
            });
            /* an element not seen yet lies at least r cells away */
            if (best_loop >= 0 && best <= r * h)
                break;
        }
        if (dist)
            *dist = best;
        if (at)
            *at = best_k;
        if (frac)
            *frac = best_t;
        return best_loop;
    }

    /* Whether some element lies nearer than lim to (px, py): the elements
    ** whose boxes come that near, left at the first such element. The
    ** elements of loop self and of the loops marked in gone do not count. */
    bool any_within(const std::vector<cont_pass_loop> &loops, double px, double py, double lim, int self = -1,
                    const std::vector<char> *gone = nullptr) const
    {
        if (cell.empty())
            return false;
        need_tree(loops);
        /* wider than elem_beyond's bound, which decides at the box's edge */
        double reach = lim + 2e-9 + 1e-12 * (std::fabs(px) + std::fabs(py));
        return tree.near(px, py, reach * reach, [&](int k) {
            const int L = elems[(size_t)k].first;
            if (L == self || (gone && (*gone)[(size_t)L]))
                return false;
            const cont_elem &e = loops[(size_t)L].e[(size_t)elems[(size_t)k].second];
            double t;
            return !elem_beyond(e, px, py, lim + 1e-9) && elem_near(e, px, py, &t) < lim;
        });
    }
};

/* The nearest point of a loop: element index and fraction. An element
** that lies surely beyond the best so far (with a margin well above the
** rounding) cannot take its place and is not measured. */
double loop_near(const cont_pass_loop &L, double px, double py, size_t *at, double *t)
{
    double best = 1e300;
    *at = 0, *t = 0;
    for (size_t k = 0; k < L.e.size(); k++) {
        if (best < 1e300 && elem_beyond(L.e[k], px, py, best + 1e-9))
            continue;
        double f, d = elem_near(L.e[k], px, py, &f);
        if (d < best - 1e-12)
            best = d, *at = k, *t = f;
    }
    return best;
}

/* A closed loop restarted at element k, fraction t. */
void loop_rotate(const cont_pass_loop &L, size_t k, double t, std::vector<cont_elem> *out)
{
    out->clear();
    const double len_eps = 5e-5 * c2d_eps;   /* shorter: what the split left of an end */
    cont_elem a, b;
    elem_split(L.e[k], t, &a, &b);
    auto keep = [&](const cont_elem &e) {
        return e.arc ? e.a.sweep * e.a.r > len_eps : std::hypot(e.q.x - e.p.x, e.q.y - e.p.y) > len_eps;
    };
    if (keep(b))
        out->push_back(b);
    for (size_t i = k + 1; i < L.e.size(); i++)
        out->push_back(L.e[i]);
    for (size_t i = 0; i < k; i++)
        out->push_back(L.e[i]);
    if (keep(a))
        out->push_back(a);
}

double wall_near(const cont_pass_loop &w, double px, double py, size_t *at, double *t)
{
    return loop_near(w, px, py, at, t);
}

void wall_restart_at(cont_pass_loop *w, size_t k, double t)
{
    std::vector<cont_elem> e;
    loop_rotate(*w, k, t, &e);
    if (!e.empty())
        w->e = std::move(e);
}

/* The parent of every loop, -1 for the loops of the first pass. */
std::vector<int> loop_parents(const std::vector<cont_pass_loop> &loops)
{
    std::vector<int> parent(loops.size(), -1);
    std::vector<int> passes;
    for (const cont_pass_loop &L : loops)
        passes.push_back(L.pass);
    std::sort(passes.begin(), passes.end());
    passes.erase(std::unique(passes.begin(), passes.end()), passes.end());
    std::vector<std::vector<int>> of(passes.size());
    for (size_t i = 0; i < loops.size(); i++) {
        size_t j = (size_t)(std::lower_bound(passes.begin(), passes.end(), loops[i].pass) - passes.begin());
        if (!loops[i].e.empty())
            of[j].push_back((int)i);
    }
    for (size_t j = 1; j < passes.size(); j++) {
        near_grid g;
        g.build(loops, of[j - 1]);
        for (int i : of[j]) {
            const vec3 &p = loops[(size_t)i].e.front().p;
            parent[(size_t)i] = g.nearest(loops, p.x, p.y);
        }
    }
    return parent;
}

/* Whether a move from a loop to another may stay down: no longer than the
** offsets between them plus their pass tolerances. */
bool link_stays_down(double len, const cont_pass_loop &a, const cont_pass_loop &b, double radius)
{
    int lo = std::min(a.pass, b.pass), hi = std::max(a.pass, b.pass);
    double A = cont_tol_sum(lo + 1, hi) + 5 * c2d_eps;
    if (radius > 0)
        A = std::min(A, radius);
    return len <= std::fabs(std::fabs(a.offset) - std::fabs(b.offset)) + A;
}

}  // namespace


namespace {

/* Splits a closed wall so that it starts at the point of its element k at
** fraction t. */
void wall_restart_at(cont_pass_loop *w, size_t k, double t);
double wall_near(const cont_pass_loop &w, double px, double py, size_t *at, double *t);

/* Whether a piece comes nearer to a wall than its offset between its ends:
** the clean-up has been seen to hand back a corner arc there and back as
** one loop, which read as arcs is the whole circle through the island.
** The stream hands a piece back with its chords up to its tolerance off the
** offset, toward the wall too: that is within what the cut may deviate, and
** a pass dropped for it is a pass lost. */
struct wall_index {
    near_grid g;
    const std::vector<cont_pass_loop> *walls;
};

bool piece_gouges(const wall_index &w, const cont_pass_loop &piece, double D, double tol)
{
    const double bound = std::max(0.5 * D, D - std::max({50 * c2d_eps, 1e-4 * D, tol + 5 * c2d_eps}));
    for (const cont_elem &e : piece.e) {
        int n = e.arc ? std::max(2, (int)std::ceil(e.a.sweep / (M_PI / 8))) : 2;
        for (int i = 1; i < n; i++) {
            vec3 p = e.arc ? arc_point(e.a, (double)i / n)
                           : vec3{e.p.x + (e.q.x - e.p.x) * i / n, e.p.y + (e.q.y - e.p.y) * i / n, 0};
            if (w.g.any_within(*w.walls, p.x, p.y, bound))
                return true;
        }
    }
    return false;
}

/* How far from its piece a point of the raw offsets may lie and still be
** on it: the stream leaves out the points within its tolerance of a chord,
** so a piece runs up to the tolerance off the points its walk passed; and
** past a crossing the raw offset stays within the gouge test's 5 eps of the
** walls for a stretch (the longer the flatter the crossing) that no walk
** takes. A lesser reach finds such points missed, and a search from them
** gives a copy of the piece that starts off it. */
double on_piece_reach(const tp_stream *s) { return 5 * c2d_eps + s->tol; }

/* Points along a piece, each to f until f answers true: every element's
** start and middle, an arc's points a sixteenth of a turn apart, and the
** last end. A piece that is another region's loop lies off the pass's other
** loops at nearly all of them, a copy of one at none. */
template <class F> bool piece_points(const cont_pass_loop &P, F &&f)
{
    for (const cont_elem &e : P.e) {
        int n = e.arc ? std::max(2, (int)std::ceil(e.a.sweep / (M_PI / 8))) : 2;
        if (f(e.p))
            return true;
        for (int i = 1; i < n; i++) {
            double t = (double)i / n;
            if (f(e.arc ? arc_point(e.a, t) : vec3{e.p.x + t * (e.q.x - e.p.x), e.p.y + t * (e.q.y - e.p.y), 0}))
                return true;
        }
    }
    return !P.e.empty() && f(P.e.back().q);
}

/* The pieces of a pass so far, indexed for the question whether a point
** lies on one of them. Pieces are only added (the search appends what it
** finds): each batch gets a grid of its own, so the pieces indexed before
** are not indexed again. The answer needs only the least distance, which
** is the same however the pieces are grouped. */
struct piece_index {
    std::vector<near_grid> g;
    size_t indexed = 0;

    bool holds(const std::vector<cont_pass_loop> &pieces, const vec3 &p, double tol)
    {
        if (pieces.size() < indexed) {
            g.clear();
            indexed = 0;
        }
        if (indexed < pieces.size()) {
            std::vector<int> batch;
            for (size_t i = indexed; i < pieces.size(); i++)
                batch.push_back((int)i);
            g.emplace_back();
            g.back().build(pieces, batch);
            indexed = pieces.size();
        }
        for (const near_grid &b : g)
            if (b.any_within(pieces, p.x, p.y, std::nextafter(tol, 1e300)))
                return true;
        return false;
    }

    /* Whether every point of piece P lies within reach of the pieces: a
    ** walk that gives one of them again (from wherever it starts) adds
    ** nothing. */
    bool covers(const std::vector<cont_pass_loop> &pieces, const cont_pass_loop &P, double reach)
    {
        return !piece_points(P, [&](const vec3 &p) { return !holds(pieces, p, reach); });
    }
};

/* Open pieces of a pass (what joining left open) that lie within reach of
** the others all along add nothing to the cut: a restart walk that takes
** up a crossing an eps or two before a point the first walk split and
** passed hands back the sliver between them as a piece of its own. Those
** go, the shortest first, so that of two copies one stays. (A closed piece
** comes twice only from the search, which keeps no copy.) */
void drop_covered(std::vector<cont_pass_loop> *pieces, double reach)
{
    std::vector<cont_pass_loop> &v = *pieces;
    if (v.size() < 2 || std::all_of(v.begin(), v.end(), [](const cont_pass_loop &P) { return P.closed != 0; }))
        return;
    near_grid g;
    std::vector<int> all(v.size());
    std::vector<double> len(v.size());
    for (size_t i = 0; i < v.size(); i++) {
        all[i] = (int)i;
        for (const cont_elem &e : v[i].e)
            len[i] += elem_len(e);
    }
    g.build(v, all);
    std::vector<int> order = all;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return len[(size_t)a] < len[(size_t)b]; });
    std::vector<char> gone(v.size(), 0);
    bool any = false;
    const double lim = std::nextafter(reach, 1e300);
    for (int i : order) {
        if (v[(size_t)i].closed)
            continue;
        bool off = piece_points(v[(size_t)i], [&](const vec3 &p) { return !g.any_within(v, p.x, p.y, lim, i, &gone); });
        if (!off)
            gone[(size_t)i] = 1, any = true;
    }
    if (!any)
        return;
    size_t k = 0;
    for (size_t i = 0; i < v.size(); i++)
        if (!gone[i]) {
            if (k != i)
                v[k] = std::move(v[i]);
            k++;
        }
    v.resize(k);
}

/* One side pass over all walls at summed offset D: the clean-up's pieces go
** to *pieces. Points of the raw offsets that no walk reached (none within
** on_piece_reach of a piece) and that lie clear of the walls go to *lost:
** the clean-up reaches some pieces only from where a loop starts. With
** have given, a piece that lies on *have all along is left out before its
** gouge check: the search keeps only what is new. Returns -1 when out of
** memory, 1 on Esc. */
int clean_pass(const std::vector<cont_pass_loop> &walls, const wall_index &index, double D, double cell,
               tp_stream *s, std::vector<cont_pass_loop> *pieces, std::vector<vec3> *lost, bool first_only = false,
               const std::vector<cont_pass_loop> *have = nullptr, piece_index *on = nullptr)
{
    int side_bit = D < 0;
    bucket_ctx *src = new_grid(cell), *raw = new_grid(cell), *chk = new_grid(cell), *copy = new_grid(cell);
    int rc = 0;
    if (!src || !raw || !chk || !copy)
        rc = -1;
    else
        bucket_defer_cells(chk, 1);   /* often never asked by place: its cells when first asked */
    std::vector<bucket_loop *> raws;
    std::vector<const cont_pass_loop *> made_from;
    if (rc == 0)
        for (const cont_pass_loop &w : walls) {
            bucket_loop *L = put_loop(src, w, D, 0, true);   /* read by the offset alone */
            put_loop(chk, w, D, (uint32_t)side_bit);
            bucket_loop *R = bucket_begin_loop(raw, 0, 0, 0, 0, nullptr, nullptr, nullptr);
            if (L && R && o2d_offset_loop(raw, nullptr, L, 0, side_bit, 0, -1, 0) == 0) {
                raws.push_back(R);
                made_from.push_back(&w);
            }
        }
    ofs_clean_begin();
    cont_grid_set_target(copy);
    /* the pieces are read back node by node and never looked up by place */
    target_flags = BKN_NOT_ENTERED;
    for (size_t ri = 0; ri < raws.size(); ri++) {
        bucket_loop *R = raws[ri];
        if (first_only && made_from[ri] != &walls.front())
            continue;
        for (int guard = 0; guard < 1000 && rc == 0; guard++) {
            if (check_abort()) {
                rc = 1;
                break;
            }
            bucket_loop *C = bucket_begin_loop(copy, 0, 0, 0, 0, nullptr, nullptr, nullptr);
            int got = ofs_clean(raw, copy, chk, s, R, 0, 1, std::fabs(D));
            tp_reset(s);
            cont_pass_loop piece{};
            /* a closed piece a few eps round bounds nothing wider than
            ** eps: a walk restarted within eps of a cut closes such slivers */
            if (got != 0 && C && cont_loop_elems(C, &piece) == 0 && !(piece.closed && sliver(piece)) &&
                !(have && on->covers(*have, piece, on_piece_reach(s))) && !piece_gouges(index, piece, std::fabs(D), s->tol)) {
                piece.offset = D;
                piece.island = made_from[ri]->island;
                piece.owner = made_from[ri]->owner;
                pieces->push_back(std::move(piece));
            }
            /* 2: the last piece of this loop; 0: nothing more */
            if (got == 0 || got == 2)
                break;
        }
        if (rc)
            break;
    }
    cont_grid_set_target(nullptr);
    if (rc == 0 && lost) {
        near_grid g;
        std::vector<int> all((size_t)pieces->size());
        for (size_t i = 0; i < all.size(); i++)
            all[i] = (int)i;
        g.build(*pieces, all);
        /* The gouge test finds a wall nearer than the offset less 5 eps
        ** wherever there is one; the walls' own index answers that first
        ** for most points, with a margin for the check grid's merging of
        ** points closer than its tolerance (eps). Only the walls as given
        ** are indexed: the turned walls of the search want no lost points. */
        const bool indexed = &walls == index.walls;
        const double surely = std::fabs(D) - 10 * c2d_eps;
        for (bucket_loop *R : raws) {
            long guard = 0;
            for (bucket_node *n = R->first; n && n->next && ++guard < 1000000; n = n->next) {
                if (g.any_within(*pieces, n->p.x, n->p.y, std::nextafter(on_piece_reach(s), 1e300)))
                    continue;
                if (indexed && index.g.any_within(walls, n->p.x, n->p.y, surely))
                    continue;
                if (ofs_gouge_test(chk, &n->p, std::fabs(D)) == 0)
                    lost->push_back(n->p);
            }
        }
    }
    ofs_clean_end(0);
    bucket_free(src);
    bucket_free(raw);
    bucket_free(chk);
    bucket_free(copy);
    return rc;
}

/* Open pieces of a pass that run on from one another's end are one piece:
** the clean-up hands a walk back in parts where it runs through a raw
** offset's own closing point. A point where more than one piece starts is
** left alone. */
void join_pieces(std::vector<cont_pass_loop> *pieces)
{
    std::vector<cont_pass_loop> &v = *pieces;
    auto meet = [](const vec3 &a, const vec3 &b) { return std::hypot(a.x - b.x, a.y - b.y) <= c2d_eps; };
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < v.size() && !joined; i++) {
            if (v[i].closed || v[i].e.empty())
                continue;
            size_t next = v.size();
            int n = 0;
            for (size_t j = 0; j < v.size(); j++)
                if (j != i && !v[j].closed && !v[j].e.empty() && meet(v[i].e.back().q, v[j].e.front().p))
                    next = j, n++;
            if (n != 1)
                continue;
            v[i].e.insert(v[i].e.end(), v[next].e.begin(), v[next].e.end());
            v[i].closed = meet(v[i].e.front().p, v[i].e.back().q);
            v.erase(v.begin() + (long)next);
            joined = true;
        }
    }
}

/* A side step over the tool's radius clears each region out to the last
** pass's offset plus the radius, and the next pass the rest; but a part of
** a region (a lobe in a corner between an island and the wall, or the
** middle) that ends before the next pass's offset keeps what lies farther
** than the radius from the last pass. The pass one radius on (offset Dr)
** runs along each such lobe farther than the radius R from every loop of
** the next pass: its loops that do somewhere are added to *pieces, cut
** with the next pass. Returns as clean_pass. */
int lobes_left(const std::vector<cont_pass_loop> &walls, const wall_index &index, double Dr, double R, double len,
               size_t n, size_t n_closed, tp_stream *s, std::vector<cont_pass_loop> *pieces)
{
    std::vector<cont_pass_loop> extra;
    int rc = clean_pass(walls, index, Dr, cont_grid_cell(len, n, n_closed, Dr), s, &extra, nullptr);
    if (rc != 0)
        return rc;
    join_pieces(&extra);
    near_grid g;
    std::vector<int> all(pieces->size());
    for (size_t i = 0; i < all.size(); i++)
        all[i] = (int)i;
    if (!all.empty())
        g.build(*pieces, all);
    std::vector<cont_pass_loop> keep;
    for (cont_pass_loop &x : extra) {
        bool away = false;
        for (size_t i = 0; i < x.e.size() && !away; i++)
            for (double t : {0.0, 0.5}) {
                const cont_elem &e = x.e[i];
                vec3 p = t == 0 ? e.p
                         : e.arc ? arc_point(e.a, t)
                                 : vec3{(e.p.x + e.q.x) / 2, (e.p.y + e.q.y) / 2, 0};
                if (all.empty() || !g.any_within(*pieces, p.x, p.y, R)) {
                    away = true;
                    break;
                }
            }
        if (away)
            keep.push_back(std::move(x));
    }
    for (cont_pass_loop &x : keep)
        pieces->push_back(std::move(x));
    return 0;
}

/* Walls alike element for element, bit for bit. */
bool same_walls(const std::vector<cont_pass_loop> &a, const std::vector<cont_pass_loop> &b)
{
    auto same = [](const void *x, const void *y, size_t n) { return std::memcmp(x, y, n) == 0; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        const cont_pass_loop &u = a[i], &v = b[i];
        if (u.closed != v.closed || u.island != v.island || u.owner != v.owner || u.e.size() != v.e.size())
            return false;
        for (size_t k = 0; k < u.e.size(); k++) {
            const cont_elem &e = u.e[k], &f = v.e[k];
            if (!same(&e.p, &f.p, sizeof e.p) || !same(&e.q, &f.q, sizeof e.q) || e.arc != f.arc)
                return false;
            if (e.arc && (!same(&e.a.c, &f.a.c, sizeof e.a.c) || !same(&e.a.n, &f.a.n, sizeof e.a.n) ||
                          !same(&e.a.s, &f.a.s, sizeof e.a.s) || !same(&e.a.sweep, &f.a.sweep, sizeof e.a.sweep) ||
                          !same(&e.a.r, &f.a.r, sizeof e.a.r)))
                return false;
        }
    }
    return true;
}

}  // namespace

void cont_offset_search_set(int on) { thorough = on; }

/* The raw offsets run about 2 pi D longer than their walls, and the grids
** hash their cells into a fixed table: cells of about an element's length
** until the offsets would fill some 4000 of them. */
double cont_grid_cell(double len, size_t n, size_t n_closed, double D)
{
    double cell = std::max(len / (double)std::max<size_t>(n, 1), 50 * c2d_eps);
    return std::max(cell, (len + 2 * M_PI * std::fabs(D) * (double)n_closed) / 4000.0);
}

int cont_pass_lost;

int cont_offset_level(std::vector<cont_pass_loop> *walls, const cont_step_block *side, int pocket,
                      std::vector<cont_pass_loop> *out)
{
    cont_pass_lost = 0;
    size_t n = 0;
    double len = total_len(*walls, &n);
    if (n == 0)
        return 0;
    size_t n_closed = (size_t)std::count_if(walls->begin(), walls->end(), [](const cont_pass_loop &w) { return w.closed; });
    /* an open wall's offset ends where no piece need reach */
    const bool all_closed = n_closed == walls->size();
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
    /* Every length the offsets judge by follows the walls' size and the
    ** tolerance, made no coarser than 1e-4 of that size: the stream's chords
    ** at a machining tolerance near the part's own size stray onto the
    ** walls, and the pass is dropped as a gouge or lost whole. The
    ** tolerance asked bounds the cut; a finer one keeps within it. */
    const double eps_was = c2d_eps;
    const double size = cont_walls_size(*walls);
    if (size > 0 && s->tol > 1e-4 * size)
        tp_set_run_tolerance(s, 1e-4 * size);
    c2d_eps = c2d_eps_for(size, s->tol);
    wall_index index;
    index.walls = walls;
    {
        std::vector<int> all(walls->size());
        for (size_t i = 0; i < all.size(); i++)
            all[i] = (int)i;
        index.g.build(*walls, all);
    }
    cont_tol_reset();
    int made = 0, stopped = 0;
    double D = 0;
    const double R = tool_cur.radius;
    for (int k = 0;; k++) {
        double step;
        if (cont_pass_offset(&step, k, side) == CONT_PASS_NONE)
            break;
        D += step;
        cont_tol_put(k, s->tol);
        if (std::fabs(D) <= 5e-5 * c2d_eps) {
            /* on the walls themselves */
            for (const cont_pass_loop &w : *walls) {
                out->push_back(w);
                out->back().pass = k;
                out->back().offset = 0;
            }
            made += (int)walls->size();
            continue;
        }
        double cell = cont_grid_cell(len, n, n_closed, D);
        std::vector<cont_pass_loop> pieces;
        std::vector<vec3> lost, tried;
        int rc = clean_pass(*walls, index, D, cell, s, &pieces, &lost);
        /* pieces the walks missed: again with the nearest wall starting
        ** there, keeping what is new */
        std::vector<cont_pass_loop> turned, last_try;
        piece_index on;
        /* a lost point once held or tried stays so (pieces and tries only
        ** grow): the next search starts at the last point taken */
        size_t from = 0;
        for (int again = 0; rc == 0 && again < 16; again++) {
            const vec3 *u = nullptr;
            for (; from < lost.size(); from++) {
                const vec3 &p = lost[from];
                if (!on.holds(pieces, p, on_piece_reach(s)) &&
                    std::none_of(tried.begin(), tried.end(), [&](const vec3 &q) {
                        return std::hypot(q.x - p.x, q.y - p.y) <= 0.5 * c2d_eps;
                    })) {
                    u = &p;
                    break;
                }
            }
            if (!u)
                break;
            tried.push_back(*u);
            if (turned.empty())
                turned = *walls;
            size_t best = 0, at = 0;
            double bd = 1e300, bt = 0;
            for (size_t w = 0; w < turned.size(); w++) {
                size_t kk;
                double t, d = wall_near(turned[w], u->x, u->y, &kk, &t);
                if (turned[w].closed && d < bd)
                    bd = d, best = w, at = kk, bt = t;
            }
            if (bd == 1e300)
                break;
            wall_restart_at(&turned[best], at, bt);
            std::rotate(turned.begin(), turned.begin() + (long)best, turned.begin() + (long)best + 1);
            /* Walls turned as for the try before give its pieces again, all
            ** of them held or refused by now (the pieces only grow). */
            if (!last_try.empty() && same_walls(last_try, turned))
                continue;
            last_try = turned;
            /* only the turned wall's offset is walked again */
            std::vector<cont_pass_loop> more;
            rc = clean_pass(turned, index, D, cell, s, &more, nullptr, !thorough, &pieces, &on);
            for (cont_pass_loop &p : more)
                if (!on.covers(pieces, p, on_piece_reach(s)))
                    pieces.push_back(std::move(p));
        }
        /* A raw offset's point clear of the walls and inside the pocket
        ** that no piece comes near after every search: the pass lost part
        ** of its region. Points just beside a piece are where offsets
        ** meet, not losses; a wall's spike sends its raw offset outside. */
        if (rc == 0 && pocket && all_closed && !cont_pass_lost) {
            std::vector<std::vector<vec3>> polys;
            for (const vec3 &p : lost) {
                if (on.holds(pieces, p, 10 * on_piece_reach(s)))
                    continue;
                if (polys.empty())
                    for (const cont_pass_loop &w : *walls)
                        polys.push_back(cont_loop_polygon(w));
                int in = 0;
                for (const std::vector<vec3> &q : polys)
                    in ^= cont_polygon_holds(q, p.x, p.y);
                if (in) {
                    cont_pass_lost = 1;
                    break;
                }
            }
        }
        if (rc < 0) {
            made = -1;
            break;
        }
        join_pieces(&pieces);
        drop_covered(&pieces, on_piece_reach(s));
        const bool none = pieces.empty();
        if (rc == 0 && pocket && k > 0 && R > 0 && std::fabs(step) > R)
            rc = lobes_left(*walls, index, D - step + std::copysign(R, step), R, len, n, n_closed, s, &pieces);
        if (rc < 0) {
            made = -1;
            break;
        }
        for (cont_pass_loop &p : pieces) {
            p.pass = k;
            out->push_back(std::move(p));
        }
        made += (int)pieces.size();
        if (rc > 0) {
            stopped = 1;
            break;
        }
        if (none && pocket)
            break;
    }
    tp_close(s);
    c2d_eps = eps_was;
    return stopped ? CONT_STOPPED : made;
}

/* One loop's elements at depth z, fed. */
void cont_put_elems(tp_stream *s, const std::vector<cont_elem> &elems, double z)
{
    for (const cont_elem &el : elems) {
        if (el.arc) {
            arc_rec r = el.a;
            r.c.z = z;
            tp_arc_rec(s, &r, 0);
        } else {
            vec3 q = el.q;
            q.z = z;
            tp_line(s, &q, MREC_FEED, nullptr);
        }
    }
}

/* ---- regions ---- */

/* The loop as a polygon, arcs in chords of at most 1/32 turn. */
std::vector<vec3> cont_loop_polygon(const cont_pass_loop &L)
{
    std::vector<vec3> p;
    for (const cont_elem &e : L.e) {
        p.push_back(e.p);
        if (!e.arc)
            continue;
        int n = std::max(1, (int)std::ceil(e.a.sweep / (M_PI / 16)));
        for (int i = 1; i < n; i++)
            p.push_back(arc_point(e.a, (double)i / n));
    }
    return p;
}

/* Whether the polygon holds (x, y), by the count of its edges crossed. */
bool cont_polygon_holds(const std::vector<vec3> &p, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        if ((p[i].y > y) != (p[j].y > y) &&
            x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
            in = !in;
    return in;
}

std::vector<cont_region> cont_pass_regions(const std::vector<cont_pass_loop> &loops,
                                           const std::vector<int> &roots, int pocket)
{
    std::vector<cont_region> out;
    auto own = [&](int r, int island) {
        const cont_pass_loop &L = loops[(size_t)r];
        cont_region g{L.owner, island, L.e.back().q, {r}};
        out.push_back(g);
    };
    if (!pocket) {
        for (int r : roots)
            own(r, 0);
        return out;
    }
    /* The loop of the largest area runs the way every region's outer loop
    ** runs; a loop that runs the other way goes round an island and
    ** belongs to the smallest outer loop that holds it. */
    std::vector<double> area(roots.size());
    double big = 0;
    int sense = 1;
    for (size_t i = 0; i < roots.size(); i++) {
        const cont_pass_loop &L = loops[(size_t)roots[i]];
        area[i] = L.closed ? cont_loop_area(&L) : 0;
        if (std::fabs(area[i]) > big)
            big = std::fabs(area[i]), sense = area[i] >= 0 ? 1 : -1;
    }
    std::vector<size_t> outer, inner;
    for (size_t i = 0; i < roots.size(); i++)
        (area[i] * sense < 0 ? inner : outer).push_back(i);
    std::vector<int> region_of(roots.size(), -1);
    for (size_t i : outer) {
        region_of[i] = (int)out.size();
        own(roots[i], 0);
    }
    struct held {
        std::vector<vec3> poly;
        double lo[2], hi[2];
    };
    std::vector<held> polys(outer.size());
    for (size_t k = 0; k < outer.size(); k++) {
        held &h = polys[k];
        h.poly = cont_loop_polygon(loops[(size_t)roots[outer[k]]]);
        h.lo[0] = h.lo[1] = 1e300;
        h.hi[0] = h.hi[1] = -1e300;
        for (const vec3 &p : h.poly) {
            h.lo[0] = std::min(h.lo[0], p.x), h.lo[1] = std::min(h.lo[1], p.y);
            h.hi[0] = std::max(h.hi[0], p.x), h.hi[1] = std::max(h.hi[1], p.y);
        }
    }
    for (size_t i : inner) {
        const vec3 &p = loops[(size_t)roots[i]].e.front().p;
        int best = -1;
        for (size_t k = 0; k < outer.size(); k++) {
            const held &h = polys[k];
            if (p.x < h.lo[0] || p.x > h.hi[0] || p.y < h.lo[1] || p.y > h.hi[1] || h.poly.size() < 3)
                continue;
            if ((best < 0 || std::fabs(area[outer[k]]) < std::fabs(area[outer[(size_t)best]])) &&
                cont_polygon_holds(h.poly, p.x, p.y))
                best = (int)k;
        }
        if (best >= 0)
            out[(size_t)region_of[outer[(size_t)best]]].roots.push_back(roots[i]);
        else
            own(roots[i], 1);
    }
    return out;
}

namespace {

struct nn_item {
    double slot;                  /* the ordering's distance */
    vec3   p;
    int    owner;
};
static_assert(offsetof(nn_item, slot) == 0);

void nn_item_point(const void *payload, vec3 *out) { *out = static_cast<const nn_item *>(payload)->p; }

}  // namespace

void cont_order_regions(std::vector<cont_region> *regions, int pocket)
{
    std::vector<cont_region> &r = *regions;
    /* a pocket's regions come first, its lone island loops after them */
    auto tail = r.end();
    if (pocket)
        tail = std::stable_partition(r.begin(), r.end(), [](const cont_region &g) { return !g.island; });
    if (!cont_choice(CONT_C_NEAREST_REGION)) {
        std::stable_sort(r.begin(), tail, [](const cont_region &a, const cont_region &b) { return a.owner < b.owner; });
        return;
    }
    /* nearest first over the chains; the regions of one chain keep
    ** together in their order */
    std::vector<int> owners;
    lst *l = lst_create();
    if (!l)
        return;
    for (auto it = r.begin(); it != tail; ++it)
        if (std::find(owners.begin(), owners.end(), it->owner) == owners.end()) {
            owners.push_back(it->owner);
            nn_item n{0, it->pt, it->owner};
            n.p.z = 0;
            if (!lst_append(l, &n, sizeof n)) {
                lst_destroy(l);
                return;
            }
        }
    nn_take_farthest(l, nn_item_point);
    nn_order(l, nn_item_point);
    std::vector<size_t> order;
    size_t n_head = (size_t)(tail - r.begin());
    for (void *n = lst_first(l, nullptr); n; n = lst_next(n, nullptr))
        for (size_t i = 0; i < n_head; i++)
            if (r[i].owner == static_cast<nn_item *>(n)->owner)
                order.push_back(i);
    lst_destroy(l);
    if (order.size() != n_head)
        return;
    std::vector<cont_region> head;
    for (size_t i : order)
        head.push_back(std::move(r[i]));
    std::move(head.begin(), head.end(), r.begin());
}

/* ---- the passes with their leads ---- */

namespace {

/* A loop's two ends as the short node loop the lead geometry reads: its
** first element, a filler to its last element, the last element and the
** closing point. */
struct lead_view {
    bucket_loop L{};
    bucket_node n[4]{};

    lead_view(const std::vector<cont_elem> &e, double z, uint32_t flags, int pass)
    {
        auto set = [&](bucket_node &n, const cont_elem &el) {
            n.p = el.p;
            n.p.z = z;
            if (el.arc) {
                n.flags = BKN_ARC;
                n.arc = el.a;
                n.arc.c.z = z;
            } else {
                n.flags = BKN_SEGMENT;
            }
        };
        int k = 0;
        set(n[k++], e.front());
        if (e.size() > 1) {
            n[k].p = e.front().q;
            n[k].p.z = z;
            n[k++].flags = BKN_SEGMENT;
            set(n[k++], e.back());
        }
        n[k].p = e.back().q;
        n[k].p.z = z;
        for (int i = 0; i <= k; i++) {
            n[i].loop = &L;
            n[i].prev = i ? &n[i - 1] : nullptr;
            n[i].next = i < k ? &n[i + 1] : nullptr;
        }
        L.flags = flags;
        L.owner = (uint32_t)pass;
        L.first = &n[0];
        L.last = &n[k];
    }
    const bucket_node *first() const { return L.first; }
    const bucket_node *last_elem() const { return L.last->prev; }
};

vec3 at_z(vec3 p, double z)
{
    p.z = z;
    return p;
}

/* Arc-length positions of the starts of a run's elements; the run's length
** last. */
void elem_starts(const std::vector<cont_elem> &e, std::vector<double> *at)
{
    at->assign(e.size() + 1, 0.0);
    for (size_t i = 0; i < e.size(); i++)
        (*at)[i + 1] = (*at)[i] + elem_len(e[i]);
}

/* The part of a run between the positions a and b along it. */
void elems_between(const std::vector<cont_elem> &e, const std::vector<double> &at, double a, double b,
                   std::vector<cont_elem> *out)
{
    out->clear();
    for (size_t i = 0; i < e.size(); i++) {
        double l = at[i + 1] - at[i];
        if (l <= 0 || at[i + 1] <= a + 1e-12 || at[i] >= b - 1e-12)
            continue;
        double t0 = std::max(0.0, (a - at[i]) / l), t1 = std::min(1.0, (b - at[i]) / l);
        cont_elem x = e[i], head, tail;
        if (t1 < 1) {
            elem_split(x, t1, &head, &tail);
            x = head;
        }
        if (t0 > 0) {
            elem_split(x, t0 / t1, &head, &tail);
            x = tail;
        }
        out->push_back(x);
    }
}

vec3 elem_point(const cont_elem &e, double t)
{
    if (e.arc)
        return arc_point(e.a, t);
    return {e.p.x + t * (e.q.x - e.p.x), e.p.y + t * (e.q.y - e.p.y), 0};
}

/* A way into a child loop from its parent: the point at pos along the
** parent (from the parent's first point) and the child's point at element
** k, fraction t, len apart. */
struct excursion {
    int    kid;
    double pos;
    size_t k;
    double t;
    double len;
};

/* What the writer does next: a tree (the deepest loop of a subtree first,
** then up through its parents to its root), or one loop, whose children
** that no link reaches wait to be written as trees after the rest of the
** tree and whose others are entered from it on the way round. */
struct frame {
    int loop;
    int is_tree;
    int stage = 0;
    std::vector<int> chain;       /* trees: the deepest loop up to the root */
    size_t next = 0;
    int entered = 0;              /* loops: a link's point is their start */
    size_t at_k = 0;
    double at_t = 0;
    std::vector<excursion> ex;
    std::vector<cont_elem> e;     /* the loop from its start */
    std::vector<double> pos;
    double written = 0;           /* along e */
};

struct pass_writer {
    tp_stream *s;
    const cont_ctx *ctx;
    const cont_step_block *side;
    const std::vector<cont_pass_loop> &loops;
    const std::vector<std::vector<int>> &kids;
    const std::vector<int> &parent;
    const cont_pass_loop *prev = nullptr;
    vec3 at{};
    bool leave = false;           /* the next pass starts from the clearance */
    bool on_loop = false;         /* the last pass ended on its loop: no lead-out, no departure */
    std::vector<int> done = {};   /* the number of the tree that wrote a loop */
    int tree_no = 0;
    std::vector<signed char> bare_of = {};
    std::vector<frame> stack = {};
    std::vector<int> later = {};  /* children no link reaches, in the order met */
    std::vector<cont_elem> part = {};

    uint32_t flags_of(int i) const
    {
        const cont_pass_loop &C = loops[(size_t)i];
        return (C.closed ? (uint32_t)BKL_CLOSED : 0u) | (C.pass == 0 ? 0x4u : 0u) |
               (C.island && kids[(size_t)i].empty() ? 0x20008u : 0);
    }
    bool bare(int i);
    void find_links(frame *f);
    excursion cont_link_find(int c, int k, near_grid *g, bool *built, std::vector<double> *pos, double far);
    excursion cont_link_best(int root);
    void cont_loop_detach(int k);
    int cont_lead_in(lead_view &v, int i, const std::vector<cont_elem> &e, double z);
    int cont_lead_out(lead_view &v, const std::vector<cont_elem> &e, double z, vec3 *end, bool *on);
    int cont_output_loop(int i, const std::vector<cont_elem> &e, double z);
    int cont_output_loop_tree(int root, double z);
};

/* Whether a loop is entered and left on itself: no lead and no approach or
** departure move, so that a link to it may stay down. */
bool pass_writer::bare(int i)
{
    if (bare_of.empty())
        bare_of.assign(loops.size(), -1);
    signed char &b = bare_of[(size_t)i];
    if (b >= 0)
        return b;
    const cont_pass_loop &C = loops[(size_t)i];
    lead_view v(C.e, 0, flags_of(i), C.pass);
    vec3 T, U, A, P = C.e.front().p, E = C.e.back().q;
    uint32_t kind;
    cont_loop_end_dir(&v.L, v.first(), &T, 0);
    cont_loop_end_dir(&v.L, v.last_elem(), &U, 1);
    b = cont_lead_type(cont_entry_type, &v.L) == 0 && cont_lead_type(cont_exit_type, &v.L) == 0 &&
        cont_approach_move(&A, &kind, &P, &T, &v.L, side, 0) != 0 &&
        cont_approach_move(&A, &kind, &E, &U, &v.L, side, 1) != 0;
    return b;
}

/* Sorts the unwritten children of a loop into those entered from it by a
** link (a closed loop, both bare, a point of the child within the links'
** bound of the loop and the stream's link distance: the shortest such) and
** those written as trees. */
void pass_writer::find_links(frame *f)
{
    const int c = f->loop;
    near_grid g;
    bool built = false;
    std::vector<double> pos;
    /* a link the stream would turn into a full leave is no way in: the
    ** pieces it parts the loop into would each be left and approached */
    const double far = (s->flags & TP_LEAVE_FAR) ? s->link_dist : 1e300;
    for (int k : kids[(size_t)c]) {
        if (done[(size_t)k] == tree_no || loops[(size_t)k].e.empty())
            continue;
        excursion best = cont_link_find(c, k, &g, &built, &pos, far);
        if (best.len < 1e300)
            f->ex.push_back(best);
        else
            cont_loop_detach(k);
    }
}

/* A child that no link reaches is written after the rest of its tree, as a
** tree of its own entered from the clearance: written before its parent it
** would part the climb from the loop below to the parent. */
void pass_writer::cont_loop_detach(int k) { later.push_back(k); }

/* The shortest link from loop c to its child k that may stay down (len
** 1e300 when there is none); c's index and positions are built at the
** first call that needs them. */
excursion pass_writer::cont_link_find(int c, int k, near_grid *g, bool *built, std::vector<double> *pos, double far)
{
    const cont_pass_loop &C = loops[(size_t)c], &K = loops[(size_t)k];
    excursion best{k, 0, 0, 0, 1e300};
    if (!K.closed || !bare(c) || !bare(k))
        return best;
    if (!*built) {
        g->build(loops, std::vector<int>(1, c));
        elem_starts(C.e, pos);
        *built = true;
    }
    for (size_t i = 0; i < K.e.size(); i++)
        for (double t : {0.0, 0.25, 0.5, 0.75}) {
            vec3 p = elem_point(K.e[i], t);
            size_t at_k;
            double d, frac;
            if (g->nearest(loops, p.x, p.y, &d, &at_k, &frac) < 0 || d >= best.len - 5e-5 * c2d_eps ||
                !link_stays_down(d, C, K, ctx->tool.radius) || d > far)
                continue;
            best = {k, (*pos)[at_k] + frac * ((*pos)[at_k + 1] - (*pos)[at_k]), i, t, d};
        }
    return best;
}

/* Where a tree starts: its deepest loop with a link to the root (the
** shortest), as the tool climbs from there to the root along the walls'
** normals; the deepest loop at its point nearest to the tool when none of
** the deepest few has one. */
excursion pass_writer::cont_link_best(int root)
{
    std::vector<int> sub, todo(1, root);
    while (!todo.empty()) {
        int n = todo.back();
        todo.pop_back();
        sub.push_back(n);
        const std::vector<int> &k = kids[(size_t)n];
        for (auto it = k.rbegin(); it != k.rend(); ++it)
            if (done[(size_t)*it] != tree_no && !loops[(size_t)*it].e.empty())
                todo.push_back(*it);
    }
    /* deepest first; the first met of a pass first */
    std::stable_sort(sub.begin(), sub.end(),
                     [&](int a, int b) { return loops[(size_t)a].pass > loops[(size_t)b].pass; });
    excursion none{sub.front(), 0, 0, 0, 1e300};
    if (sub.front() == root)
        return none;
    const cont_pass_loop &R = loops[(size_t)root];
    near_grid g;
    g.build(loops, std::vector<int>(1, root));
    const size_t tries = 8;
    for (size_t i = 0; i < sub.size() && i < tries && sub[i] != root; i++) {
        const cont_pass_loop &I = loops[(size_t)sub[i]];
        if (!I.closed)
            continue;
        excursion best{sub[i], 0, 0, 0, 1e300};
        for (size_t k = 0; k < I.e.size(); k++)
            for (double t : {0.0, 0.25, 0.5, 0.75}) {
                vec3 p = elem_point(I.e[k], t);
                double d;
                if (g.nearest(loops, p.x, p.y, &d) >= 0 && d < best.len - 5e-5 * c2d_eps &&
                    link_stays_down(d, R, I, ctx->tool.radius))
                    best = {sub[i], 0, k, t, d};
            }
        if (best.len < 1e300)
            return best;
    }
    return none;
}

/* One pass along a run of a loop's elements, with its leads. */
int pass_writer::cont_output_loop(int i, const std::vector<cont_elem> &elems, double z)
{
    const cont_pass_loop &C = loops[(size_t)i];
    lead_view v(elems, z, flags_of(i), C.pass);
    cont_lead_in(v, i, elems, z);
    cont_put_elems(s, elems, z);
    vec3 R;
    bool on;
    cont_lead_out(v, elems, z, &R, &on);
    /* a pass too short to keep is taken back: the tool stays where it was */
    if (tp_end_pass(s) != 0)
        return 0;
    at = R;
    prev = &C;
    on_loop = on;
    return 0;
}

/* The way onto a loop run: the approach move, the lead and the link or
** leave from the last pass; 0 when an approach move was made. */
int pass_writer::cont_lead_in(lead_view &v, int i, const std::vector<cont_elem> &elems, double z)
{
    const cont_pass_loop &C = loops[(size_t)i];
    const std::vector<cont_elem> *e = &elems;
    const tool_rec *tool = &ctx->tool;

    /* lead-in: Q and its direction take the loop start's place for the
    ** approach */
    vec3 P = at_z(e->front().p, z), Q = P, T, dir{};
    cont_loop_end_dir(&v.L, v.first(), &T, 0);
    dir = T;
    int in = cont_lead_type(cont_entry_type, &v.L);
    arc_rec in_arc{};
    if ((in == 1 || in == 3) && cont_lead_line(&cont_entry, &Q, &dir, &v.L, v.first(), tool, side, 0) != 0)
        in = 0;
    if ((in == 2 || in == 4) && cont_lead_arc(&cont_entry, &Q, &dir, &in_arc, &v.L, v.first(), tool, side, 0) != 0)
        in = 0;
    if (in == 0)
        Q = P, dir = T;
    Q.z = z;
    vec3 A;
    uint32_t a_kind = 0;
    bool approach = cont_approach_move(&A, &a_kind, &Q, &dir, &v.L, side, in ? 2 : 0) == 0;
    if (!approach)
        A = Q;
    A.z = z;
    if (cont_ramp_type() != 0)
        cont_ramp_setup(s, &v.L, &T, tool, side);

    /* stay down only from a pass that ended on its loop to a bare loop
    ** start that the links' bound allows */
    bool down = prev && on_loop && !leave && std::fabs(at.z - z) <= 1e-9 && in == 0 && !approach &&
                link_stays_down(std::hypot(P.x - at.x, P.y - at.y), *prev, C, ctx->tool.radius);
    if (prev && !down)
        tp_set_final_leave(s);
    leave = false;
    tp_move_to(s, &A);
    tp_flush(s);
    if (approach)
        tp_move_direct(s, &Q, a_kind);
    uint32_t k_in = (uint32_t)cont_lead_move_code(0);
    if (in == 1 || in == 3)
        tp_move_direct(s, &P, k_in);
    else if (in == 2 || in == 4)
        tp_arc_rec(s, &in_arc, k_in == 11);
    return approach ? 0 : -1;
}

/* The lead-out and departure after a loop run: where the tool ends and
** whether that is on the loop; 0 when a departure move was made. */
int pass_writer::cont_lead_out(lead_view &v, const std::vector<cont_elem> &elems, double z, vec3 *end, bool *on)
{
    const std::vector<cont_elem> *e = &elems;
    const tool_rec *tool = &ctx->tool;
    tp_flush(s);
    vec3 E = at_z(e->back().q, z), R = E, out_dir;
    cont_loop_end_dir(&v.L, v.last_elem(), &out_dir, 1);
    int out = cont_lead_type(cont_exit_type, &v.L);
    uint32_t k_out = (uint32_t)cont_lead_move_code(1);
    arc_rec out_arc{};
    if ((out == 1 || out == 3) &&
        cont_lead_line(&cont_exit, &R, &out_dir, &v.L, v.last_elem(), tool, side, 1) == 0) {
        R.z = z;
        tp_move_direct(s, &R, k_out);
    } else if ((out == 2 || out == 4) &&
               cont_lead_arc(&cont_exit, &R, &out_dir, &out_arc, &v.L, v.last_elem(), tool, side, 1) == 0) {
        R.z = z;
        tp_arc_rec(s, &out_arc, k_out == 11);
    } else {
        out = 0;
        R = E;
    }
    vec3 D;
    uint32_t d_kind = 0;
    bool departed = cont_approach_move(&D, &d_kind, &R, &out_dir, &v.L, side, out ? 3 : 1) == 0;
    if (departed) {
        D.z = z;
        tp_move_direct(s, &D, d_kind);
        R = D;
    }
    *end = R;
    *on = out == 0 && !departed;
    return departed ? 0 : -1;
}

/* One loop tree without recursion (a pocket may nest 10001 passes): from
** its deepest loop up through the parents to the root, each loop starting
** where the tool is and entering its other children by links on the way
** round, so that the tool stays down from one loop to the next wherever
** the links' bound allows. A child that no link reaches is written last,
** as a tree of its own entered from the clearance: written before its
** parent it would part the climb from the loop below to the parent, which
** then needs a full approach as well. */
int pass_writer::cont_output_loop_tree(int root, double z)
{
    if (done.size() != loops.size())
        done.assign(loops.size(), 0);
    ++tree_no;
    stack.clear();
    later.clear();
    frame top{};
    top.loop = root;
    top.is_tree = 1;
    stack.push_back(std::move(top));
    for (size_t next_later = 0;;) {
        if (stack.empty()) {
            while (next_later < later.size() && done[(size_t)later[next_later]] == tree_no)
                next_later++;
            if (next_later == later.size())
                break;
            frame t{};
            t.loop = later[next_later++];
            t.is_tree = 1;
            stack.push_back(std::move(t));
            leave = true;
        }
        frame &f = stack.back();
        if (f.is_tree) {
            if (f.stage == 0) {
                excursion start = cont_link_best(f.loop);
                for (int n = start.kid; n >= 0; n = n == f.loop ? -1 : parent[(size_t)n])
                    f.chain.push_back(n);
                f.at_k = start.k;
                f.at_t = start.t;
                f.entered = start.len < 1e300;
                f.stage = 1;
            }
            if (f.next < f.chain.size()) {
                frame v{};
                v.loop = f.chain[f.next];
                v.is_tree = 0;
                if (f.next++ == 0 && f.entered) {
                    v.entered = 1;
                    v.at_k = f.at_k;
                    v.at_t = f.at_t;
                }
                stack.push_back(std::move(v));
            } else {
                stack.pop_back();
            }
            continue;
        }
        const int c = f.loop;
        const cont_pass_loop &C = loops[(size_t)c];
        if (f.stage == 0) {
            done[(size_t)c] = tree_no;
            find_links(&f);
            f.stage = 1;
        }
        if (f.stage == 1) {
            /* the loop starts at a link's point, or nearest to the tool */
            size_t k = 0;
            double t = 0;
            bool turn = C.closed && (f.entered || prev);
            if (f.entered)
                k = f.at_k, t = f.at_t;
            else if (turn)
                loop_near(C, at.x, at.y, &k, &t);
            std::vector<double> whole;
            elem_starts(C.e, &whole);
            double from = whole[k] + t * (whole[k + 1] - whole[k]), len = whole.back();
            if (turn)
                loop_rotate(C, k, t, &f.e);
            if (!turn || f.e.empty()) {
                f.e = C.e;
                from = 0;
            }
            elem_starts(f.e, &f.pos);
            for (excursion &x : f.ex) {
                x.pos = std::clamp(from > 0 ? std::fmod(x.pos - from + len, len) : x.pos, 0.0, f.pos.back());
                /* a closed loop ends where it starts: a way in at its end
                ** (or a rounding short of its start, which the turn puts
                ** there) is taken before the loop, never after it */
                if (C.closed && f.pos.back() - x.pos <= 5 * c2d_eps)
                    x.pos = 0;
            }
            std::stable_sort(f.ex.begin(), f.ex.end(),
                             [](const excursion &a, const excursion &b) { return a.pos < b.pos; });
            f.next = 0;
            f.stage = 2;
        }
        if (check_abort())
            return CONT_STOPPED;
        /* the loop up to the next way in, or to its end; a bit too short
        ** to be a pass is left out, and the tool goes straight on */
        double to = f.next < f.ex.size() ? f.ex[f.next].pos : f.pos.back();
        if (to - f.written > 5 * c2d_eps || (f.next == f.ex.size() && f.written == 0)) {
            elems_between(f.e, f.pos, f.written, to, &part);
            if (!part.empty())
                cont_output_loop(c, part, z);
        }
        f.written = std::max(f.written, to);
        if (f.next < f.ex.size()) {
            const excursion x = f.ex[f.next++];
            frame v{};
            v.loop = x.kid;
            v.is_tree = 0;
            v.entered = 1;
            v.at_k = x.k;
            v.at_t = x.t;
            stack.push_back(std::move(v));
        } else {
            stack.pop_back();
        }
    }
    return 0;
}

}  // namespace

namespace {

int output_passes(tp_stream *s, const std::vector<cont_pass_loop> &loops, const cont_ctx *ctx,
                  const cont_step_block *side, const cont_step_block *depth, int per_level, int pocket)
{
    int L = depth->n_rough + depth->n_finish;
    /* a total depth under a tenth of the tolerance is one level, however
    ** many were asked for: judged by the tolerance, so at any size */
    if (per_level || depth->total < 0.1 * s->tol || L < 1)
        L = 1;
    bool at_bottom = !per_level && cont_choice(CONT_C_FINISH_AT_BOTTOM) && side->n_finish > 0 && L >= 2;
    double feed_height = cut_text_value(cont_dlg.feed_height);

    std::vector<int> parent = loop_parents(loops);
    std::vector<std::vector<int>> kids(loops.size());
    std::vector<int> roots;
    for (size_t i = 0; i < loops.size(); i++) {
        if (loops[i].e.empty())
            continue;
        if (parent[i] >= 0)
            kids[(size_t)parent[i]].push_back((int)i);
        else
            roots.push_back((int)i);
    }
    std::vector<cont_region> regions = cont_pass_regions(loops, roots, pocket);
    cont_order_regions(&regions, pocket);

    /* the depth of every level and the drop onto it */
    std::vector<double> zs(1, ctx->first_depth), drop(1, ctx->top - ctx->first_depth);
    for (int lv = 0; lv + 1 < L; lv++) {
        double step;
        cont_pass_offset(&step, L - 1 - lv, depth);
        zs.push_back(zs.back() - step);
        drop.push_back(step);
    }
    pass_writer w{s, ctx, side, loops, kids, parent};
    bool first_tree = true;
    /* The trees of a region at one level: above the last level in
    ** finish-at-bottom mode the first pass's loops wait, and their children
    ** are written instead. */
    auto level = [&](const cont_region &g, int lv) {
        if (!per_level)
            tp_set_feed_distance(s, feed_height + drop[(size_t)lv]);
        bool skip_first = at_bottom && lv + 1 < L;
        for (int r : g.roots) {
            const std::vector<int> one(1, r);
            for (int t : skip_first ? std::as_const(kids[(size_t)r]) : one) {
                if (!first_tree)
                    w.leave = true;
                first_tree = false;
                if (w.cont_output_loop_tree(t, zs[(size_t)lv]) == CONT_STOPPED)
                    return CONT_STOPPED;
            }
        }
        return 0;
    };
    if (!cont_choice(CONT_C_REGION_BY_REGION)) {
        for (int lv = 0; lv < L; lv++) {
            if (check_abort())
                return CONT_STOPPED;
            first_tree = true;
            for (const cont_region &g : regions)
                if (level(g, lv) == CONT_STOPPED)
                    return CONT_STOPPED;
        }
    } else {
        for (const cont_region &g : regions)
            for (int lv = 0; lv < L; lv++) {
                if (check_abort())
                    return CONT_STOPPED;
                if (level(g, lv) == CONT_STOPPED)
                    return CONT_STOPPED;
            }
    }
    return 0;
}

}  // namespace

int cont_output_passes(tp_stream *s, const std::vector<cont_pass_loop> &loops, const cont_ctx *ctx,
                       const cont_step_block *side, const cont_step_block *depth, int per_level, int pocket)
{
    /* the links are judged by the loops' size and tolerance, as they were made */
    const double eps_was = c2d_eps;
    c2d_eps = c2d_eps_for(cont_walls_size(loops), s ? s->tol : 0);
    int rc = output_passes(s, loops, ctx, side, depth, per_level, pocket);
    c2d_eps = eps_was;
    return rc;
}

/* ---- the ramp entry ---- */

void cont_ramp_setup(tp_stream *s, const bucket_loop *loop, const vec3 *dir, const tool_rec *tool,
                     const cont_step_block *side)
{
    const cont_ramp_rec *r = cont_ramp_bound();
    double p = cont_lead_value(r->v1, r->v1_kind, loop, tool, side);
    double q = cont_lead_value(r->v2, r->v2_kind, loop, tool, side);
    double wv = cont_lead_value(r->v3, r->v3_kind, loop, tool, side);
    int t = cont_ramp_type(), sub = cont_ramp_kind(), f = cont_ramp_flag();
    double a = cont_ramp_angle();
    int code = cont_side();
    vec3 T{dir->x, dir->y, 0};
    v3_unit(&T);
    vec3 D{-T.y, T.x, 0}, pt{0, 0, 0};
    v3_unit(&D);
    double turn = a;
    bool fitted = false;
    if (sub == 2) {
        f = t == 2;
        vec3 u, v;
        if (cont_loop_end_dir(loop, nullptr, &u, 0) == 0 && cont_loop_end_dir(loop, nullptr, &v, 1) == 0) {
            if (cont_corner_turns_out(&u, &v) == 1) {
                f = cont_op_mode() == 1;
                sub = 0;
                turn = M_PI / 2;
            } else {
                vec3 mv{-v.x, -v.y, 0}, b{u.x + mv.x, u.y + mv.y, 0};
                if (std::hypot(u.x - mv.x, u.y - mv.y) < 0.0001 || !v3_unit(&b))
                    b = {-u.y, u.x, 0};
                D = b;
                double h = std::acos(std::clamp(u.x * mv.x + u.y * mv.y, -1.0, 1.0)) / 2;
                h = std::max(h, M_PI / 180);
                double e = wv + (cont_dlg.approach_mode != 0 ? cut_text_value(cont_dlg.approach_dist) : 0) +
                           (t == 2 ? p : 0);
                pt = loop->first->p;
                pt.z = 0;
                double dd = e / std::sin(h);
                if (dd > 1e-8)
                    pt = {pt.x + D.x * dd, pt.y + D.y * dd, 0};
                fitted = true;
            }
        }
    }
    if (!fitted) {
        if (sub == 1)
            D = {1, 0, 0};
        vec3 x;
        v3_cross(&x, &T, &D);
        int g = x.z > 0;
        /* from the path normal on the tool's side: the part lies on the other */
        if (sub != 1 && code == 1)
            D = {-D.x, -D.y, 0};
        vec3 d0 = D;
        cont_rotate_z(&D, &d0, cont_ramp_angle_adjust(t, turn, g, code));
    }
    tp_ramp_set((uint8_t)t, (uint8_t)sub, p, q, a, (uint8_t)f, s);
    tp_ramp_set_geom(&D, &pt, code == 1, s);
}
