/*
** region_repair.cpp -- loops of a region that cross themselves.
**
** A loop is searched for crossings between its own segments; at the
** crossings it is cut into closed sub-loops, and the sub-loop whose image on
** the surface is longest replaces it. A loop without crossings, or whose
** crossings do not pair up into sub-loops, stays as it is.
**
** Each sub-loop follows the loop forward and, at every crossing it meets,
** jumps over the stretch between that crossing's two positions; those
** stretches become sub-loops of their own.
*/
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/n_util.h"
#include "kernel/grid.h"
#include "kernel/prim2.h"
#include "kernel/region.h"
#include "kernel/v2d.h"
#include "surfaces/surf.h"

static constexpr double RR_EPS = 2e-10;     /* coincident points, crossing past an end */
static constexpr double RR_CLOSE = 1e-8;    /* a crossing on the loop's closing point */

using subloop_lists = std::vector<std::vector<subloop_piece>>;

struct cross_event {
    uint32_t segment;
    double   t;
    double   pos;
    uint32_t crossing;
    uint32_t kind;            /* 0 first position, 1 second */
    uint32_t visited;
};

static vec2 rr_pt(region *r, uint32_t i, uint32_t k)
{
    return *static_cast<vec2 *>(parr_elem(&r->pts, r->loops[i].first + k));
}

void region_seg_point(region *r, uint32_t i, uint32_t segment, double t, vec2 *out)
{
    uint32_t n = r->loops[i].count;
    vec2 a = rr_pt(r, i, segment % n), b = rr_pt(r, i, (segment + 1) % n);
    if (t == 0 || t == 1) {
        *out = t == 0 ? a : b;    /* corners exactly, so that the loop closes exactly */
        return;
    }
    out->x = a.x + t * (b.x - a.x);
    out->y = a.y + t * (b.y - a.y);
}

int region_seg_cross(const vec2 *a0, const vec2 *a1, const vec2 *b0, const vec2 *b1, vec2 *p_out,
                     double *s_out, double *t_out)
{
    line2 la, lb;
    if (!line2_from_2pts(&la, a0, a1) || !line2_from_2pts(&lb, b0, b1))
        return -1;
    vec2 p;
    if (!line2_x_line2(&p, &la, &lb))
        return -1;
    double s, t;
    if (v2_seg_param(&s, &p, a0, a1) != 0 || v2_seg_param(&t, &p, b0, b1) != 0)
        return -1;
    auto beyond = [&p](double u, const vec2 *e0, const vec2 *e1) {
        return (u < 0 && v2_pt_dist(&p, e0) > RR_EPS) || (u > 1 && v2_pt_dist(&p, e1) > RR_EPS);
    };
    if (beyond(s, a0, a1) || beyond(t, b0, b1))
        return -1;
    *p_out = p;
    *s_out = s;
    *t_out = t;
    return 0;
}

static bool rr_cross_less(const loop_cross &x, const loop_cross &y)
{
    double px = x.a + x.ta, py = y.a + y.ta;
    if (px != py)
        return px < py;
    return x.b + x.tb < y.b + y.tb;
}

static void rr_cross_dedupe(std::vector<loop_cross> *c)
{
    std::vector<loop_cross> kept;
    for (const loop_cross &x : *c) {
        if (!kept.empty()) {
            const loop_cross &k = kept.back();
            uint32_t da = x.a > k.a ? x.a - k.a : k.a - x.a, db = x.b > k.b ? x.b - k.b : k.b - x.b;
            if (da <= 1 && db <= 1 && v2_pt_dist(&x.p, &k.p) < RR_EPS)
                continue;
        }
        kept.push_back(x);
    }
    c->swap(kept);
}

/* Candidate segments j < k - 2 of segment k - 1 from the grid, ascending. */
static void rr_candidates(grid_idx *g, const vec2 *p, const vec2 *q, uint32_t k, std::vector<uint32_t> *out)
{
    out->clear();
    if (g && grid_query_seg(g, p, q) == 0) {
        for (int id = grid_query_next(g); id >= 0; id = grid_query_next(g)) {
            if (static_cast<uint32_t>(id) + 2 >= k)
                break;
            out->push_back(static_cast<uint32_t>(id));
        }
        return;
    }
    /* no grid: every earlier segment, so that no crossing is missed */
    for (uint32_t j = 0; j + 2 < k; j++)
        out->push_back(j);
}

void region_repair_loop(region *r, uint32_t i)
{
    if (region_src_select(r, static_cast<int32_t>(i)) != 0)
        return;
    uint32_t n = r->loops[i].count;
    if (n < 4)
        return;
    const double *b = r->loops[i].box;
    grid_idx *g = grid_create(GRID_BLOCKS, 500000, 1000, 0, b[0], b[1], b[2], b[3]);
    for (uint32_t k = 0; g && k + 1 < n; k++) {
        vec2 p = rr_pt(r, i, k), q = rr_pt(r, i, k + 1);
        if (!grid_add_seg(g, k, &p, &q)) {
            /* a segment missing from some cell would hide its crossings */
            grid_free(g);
            g = nullptr;
        }
    }
    std::vector<loop_cross> crossings;
    crossings.reserve(50);
    std::vector<uint32_t> cand;
    for (uint32_t k = 2; k < n; k++) {
        vec2 p = rr_pt(r, i, k - 1), q = rr_pt(r, i, k);
        rr_candidates(g, &p, &q, k, &cand);
        for (uint32_t j : cand) {
            if (k == n - 1 && j == 0)
                continue;     /* they meet at the closing point */
            vec2 c = rr_pt(r, i, j), d = rr_pt(r, i, j + 1), x;
            double s, t;
            if (region_seg_cross(&p, &q, &c, &d, &x, &s, &t) != 0)
                continue;
            s = std::clamp(s, 0.0, 1.0);
            t = std::clamp(t, 0.0, 1.0);
            if (k == n - 1 && std::fabs(s - 1) < RR_CLOSE)
                crossings.push_back({0, j, 0.0, t, x});
            else
                crossings.push_back({j, k - 1, t, s, x});
        }
    }
    if (g)
        grid_free(g);
    if (crossings.empty())
        return;
    std::sort(crossings.begin(), crossings.end(), rr_cross_less);
    rr_cross_dedupe(&crossings);
    uint32_t count = 0;
    subloop_lists lists;
    if (region_split_subloops(r, i, crossings.data(), static_cast<uint32_t>(crossings.size()), &count,
                              &lists) == 0)
        region_keep_longest(r, i, count, &lists);
}

static bool rr_event_less(const cross_event &x, const cross_event &y)
{
    if (x.pos != y.pos)
        return x.pos < y.pos;
    return x.crossing < y.crossing;
}

/* The event of crossing c's second position, -1 when there is none. */
static int64_t rr_partner(const std::vector<cross_event> &ev, uint32_t c)
{
    for (size_t m = 0; m < ev.size(); m++)
        if (ev[m].crossing == c && ev[m].kind == 1)
            return static_cast<int64_t>(m);
    return -1;
}

int region_split_subloops(region *r, uint32_t i, const loop_cross *crossings, uint32_t count,
                          uint32_t *count_out, subloop_lists *lists_out)
{
    *count_out = 0;
    lists_out->clear();
    uint32_t n = r->loops[i].count;
    std::vector<loop_cross> all;
    all.reserve(count + 1);
    all.push_back({0, n - 2, 0.0, 1.0, rr_pt(r, i, 0)});
    all.insert(all.end(), crossings, crossings + count);
    std::vector<cross_event> ev;
    ev.reserve(2 * all.size());
    for (uint32_t c = 0; c < all.size(); c++) {
        ev.push_back({all[c].a, all[c].ta, all[c].a + all[c].ta, c, 0, 0});
        ev.push_back({all[c].b, all[c].tb, all[c].b + all[c].tb, c, 1, 0});
    }
    std::stable_sort(ev.begin(), ev.end(), rr_event_less);
    auto piece = [&ev](size_t k) {
        return subloop_piece{ev[k].segment, ev[k + 1].segment, ev[k].t, ev[k + 1].t};
    };
    for (;;) {
        size_t k = 0;
        while (k < ev.size() && (ev[k].kind != 0 || ev[k].visited))
            k++;
        if (k == ev.size())
            break;
        int64_t partner = rr_partner(ev, ev[k].crossing);
        if (partner < 0)
            break;
        lists_out->emplace_back();
        std::vector<subloop_piece> &list = lists_out->back();
        for (;;) {
            if (k + 1 >= ev.size())
                return -1;
            list.push_back(piece(k));
            ev[k].visited = 1;
            if (static_cast<int64_t>(k + 1) == partner)
                break;
            if (ev[k + 1].kind == 1)
                return -1;
            int64_t m = rr_partner(ev, ev[k + 1].crossing);
            if (m < 0 || m <= static_cast<int64_t>(k + 1) || static_cast<size_t>(m) == ev.size() - 1)
                return -1;
            k = static_cast<size_t>(m);
        }
        ++*count_out;
    }
    return 0;
}

/* The points of sub-loop k in order, points within RR_EPS of the one
** before left out. */
static void rr_subloop_points(region *r, uint32_t i, const std::vector<subloop_piece> &list, std::vector<vec2> *out)
{
    out->clear();
    auto add = [out](const vec2 &p) {
        if (out->empty() || v2_pt_dist(&p, &out->back()) > RR_EPS)
            out->push_back(p);
    };
    uint32_t n = r->loops[i].count;
    for (const subloop_piece &pc : list) {
        vec2 p;
        region_seg_point(r, i, pc.from_seg, pc.from_t, &p);
        add(p);
        for (uint32_t s = pc.from_seg + 1; s <= pc.to_seg && s < n; s++)
            add(rr_pt(r, i, s));
        region_seg_point(r, i, pc.to_seg, pc.to_t, &p);
        add(p);
    }
    /* a crossing reached from its second segment rounds differently from the
    ** first: the loop ends exactly where it starts */
    if (out->size() > 2 && v2_pt_dist(&out->front(), &out->back()) <= RR_EPS)
        out->back() = out->front();
}

/* The curve holds every point the sub-loop gives, which can be more than
** the loop it comes from has. */
int region_subloop_curve(nurbs_curve *out, region *r, uint32_t i, uint32_t k, const subloop_lists *lists)
{
    std::memset(out, 0, sizeof *out);
    if (k >= lists->size())
        return -1;
    std::vector<vec2> pts;
    rr_subloop_points(r, i, (*lists)[k], &pts);
    if (pts.size() < 2)
        return -1;
    uint32_t m = static_cast<uint32_t>(pts.size());
    if (nurbs_curve_alloc_chk(out, m, 2) != 0)
        return -1;
    out->order = 2;
    out->n = m;
    double len = 0;
    out->knots[0] = out->knots[1] = 0;
    for (uint32_t j = 0; j < m; j++) {
        out->cps[j] = {pts[j].x, pts[j].y, 0, 1};
        if (j > 0) {
            len += v2_pt_dist(&pts[j], &pts[j - 1]);
            out->knots[j + 1] = len;
        }
    }
    out->knots[m + 1] = len;
    out->t0 = 0;
    out->t1 = len;
    return 0;
}

/* Length of the curve's image on the region's surface, one sample per span:
** for a polygon the chords between the images of its corners. */
static double rr_surface_length(region *r, const nurbs_curve *c)
{
    double len = 0;
    vec3 prev{};
    for (uint32_t j = 0; j < c->n; j++) {
        vec2 uv = {c->cps[j].x, c->cps[j].y};
        vec3 p{};
        if (surf_eval(r->surface, 0, &uv, &p) != 0)
            p = {uv.x, uv.y, 0};
        if (j > 0)
            len += std::sqrt((p.x - prev.x) * (p.x - prev.x) + (p.y - prev.y) * (p.y - prev.y) +
                             (p.z - prev.z) * (p.z - prev.z));
        prev = p;
    }
    return len;
}

int region_keep_longest(region *r, uint32_t i, uint32_t count, const subloop_lists *lists)
{
    double best_len = -DBL_MAX;
    int64_t best = -1;
    for (uint32_t k = 0; k < count; k++) {
        nurbs_curve c;
        if (region_subloop_curve(&c, r, i, k, lists) != 0)
            continue;
        double len = rr_surface_length(r, &c);
        nurbs_curve_free(&c);
        if (len > best_len) {
            best_len = len;
            best = k;
        }
    }
    if (best < 0)
        return -1;
    nurbs_curve c;
    if (region_subloop_curve(&c, r, i, static_cast<uint32_t>(best), lists) != 0)
        return -1;
    int rc = region_loop_from_curve(r, i, &c);
    nurbs_curve_free(&c);
    return rc == 0 ? 0 : -1;
}

int region_repair(region *r)
{
    region_src_install();
    for (uint32_t i = 0; i < r->loop_count; i++)
        region_repair_loop(r, i);
    return 0;
}
