/*
** mscut.cpp -- the multi-surface section command: the picked surfaces'
** outlines sampled once into a segment grid in view coordinates, then
** plane after plane the crossings of the plane's trace with them, refined
** onto the surfaces and handed to the tracer (mscut_trace.cpp).
**
** Invariants:
**  1. The user's current tool is never changed: the run works with a zero
**     tool of its own (no offsets, pairing width from radius 0).
**  2. The crossing list grows with the plane; nothing is cut off.
**  3. Planes moving away from the outlines end once past their box.
*/
#include "machining/mscut.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "database/dl.h"
#include "database/ent_index.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/bucket.h"
#include "kernel/grid.h"
#include "kernel/plane.h"
#include "kernel/warn.h"
#include "machining/2dz.h"
#include "machining/ax3_job.h"
#include "machining/tess_query.h"
#include "surfaces/ssi.h"
#include "surfaces/surf.h"
#include "toolpath/bnd_query.h"
#include "toolpath/gen_bnd.h"
#include "toolpath/toolinfo.h"

// Cuts a set of surfaces with parallel planes. mscut_cmd picks the surfaces, mscut_run asks for
// step, tolerance and line, and mscut_planes does the work: it samples the outlines into a grid,
// then for each plane clips the trace, finds and refines the crossings, and passes them to
// mscut_regions. Each grid point carries its surface and u, v as tags, which lets a crossing in
// the view be solved back on the surface. mscut_cur and the intersection tolerance are shared
// state, set before the grid is filled and put back at the end.
double mscut_step = 0.1;
// Kept between runs, so the form opens with the last entries; mscut_form fills the step from
// mscut_step while its text is empty.
char   mscut_step_text[10];
char   mscut_tol_text[10];

namespace {
constexpr int MSCUT_PROMPT = 3520, MSCUT_MSG_PASSED = 3521, MSCUT_MSG_UNLOADABLE = 3522;
constexpr uint32_t MSCUT_F_TITLE = 414, MSCUT_F_STEP = 415, MSCUT_F_TOL = 570;
// Nine characters and the terminator fill the ten-byte text buffers above.
constexpr int MSCUT_TEXT = 9;

/* Outline loop words. */
constexpr uint32_t OL_VMIN = 0, OL_VMAX = 0x4, OL_UMIN = 0x6, OL_UMAX = 0x2, OL_TRIM = 0x1;

uint32_t fbits(double x)
{
    // The grid's tags are 32-bit words, so a parameter is narrowed to float and its bits are
    // stored; bitsf reverses this exactly. memcpy avoids aliasing trouble.
    float f = (float)x;
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float bitsf(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

void mscut_outline_point(bucket_ctx *g, const view_rec *view, surf_obj *s, double u, double v,
                         mscut_ctx *c)
{
    vec2 uv{u, v};
    vec3 p, q;
    // A point that cannot be evaluated is left out, and its neighbours in the loop are then joined
    // directly.
    if (surf_eval(s, SURF_Q_POINT, &uv, &p) != 0)
        return;
    view_world_to_local(&p, &q, view);
    // Tag order is surface, u, v; mscut_plane_crossings reads tags 0, 1 and 2 back in that order.
    bucket_add_tagged(g, &q, 0, surf_entity(s), fbits(u), fbits(v));
    // The box grows in view coordinates, because the trace is clipped against it there.
    box3_add_pt(&q, &c->box_min, &c->box_max);
}

/* One edge interval, sampled span by span in increasing parameter, `to`
** itself the last sample. */
void mscut_iso_edge(bucket_ctx *g, const view_rec *view, uint32_t flags, surf_obj *s, double fixed,
                    double from, double to, int dir, mscut_ctx *c)
{
    surf_desc desc{};
    surf_describe(s, &desc);
    int closed = surf_closed_flags(s);
    // One interval per degree follows the curve's bending, with at least two, and two more in a
    // closed direction.
    uint32_t samples = dir == 1 ? desc.degree_u : desc.degree_v;
    if (closed > 0 && (closed & (dir == 1 ? 1 : 2)))
        samples += 2;
    samples = std::max(samples, 2u);
    bucket_begin_loop(g, 0, flags, 0, 0, nullptr, nullptr, nullptr);
    uint32_t n = 0;
    surf_span_count(s, 0, dir, &n);
    // Span breaks strictly inside the edge split it, so samples fall on them. From 0 to 1 with a
    // break at 0.5 and 3 samples per span, the points are 0, 1/6, 1/3, 1/2, 2/3, 5/6 and then 1.
    std::vector<double> br{from};
    for (uint32_t k = 0; k < n; k++) {
        double t;
        if (surf_span_param(s, k, 0, dir, &t) == 0 && t > from + 1e-8 && t < to - 1e-8)
            br.push_back(t);
    }
    br.push_back(to);
    for (size_t k = 0; k + 1 < br.size(); k++) {
        double a = br[k], b = br[k + 1];
        for (uint32_t i = 0; i < samples; i++) {
            double t = a + (b - a) * i / samples;
            mscut_outline_point(g, view, s, dir == 1 ? t : fixed, dir == 1 ? fixed : t, c);
        }
    }
    mscut_outline_point(g, view, s, dir == 1 ? to : fixed, dir == 1 ? fixed : to, c);
    bucket_loop_mark_closed(g);
}

/* The offsets of the boundary curves: the widest widens the pairing. */
void mscut_bnd_width(mscut_ctx *c)
{
    const bnd_header *h = bnd_header_get();
    if (!h)
        return;
    for (uint32_t i = 0; i < bnd_count(); i++) {
        uint32_t key = 0, fl = 0;
        curve_link_head lh;
        if (bnd_get(i, &key, &fl) != 0 || bnd_link_load(&lh, key, h->flags) == 0)
            continue;
        // During filling pair_width holds the widest single offset; mscut_fill_grid doubles it at
        // the end.
        c->pair_width = std::max({c->pair_width, (double)lh.a, (double)lh.b});
    }
}

/* Whether the surface lies on the right of a chain run in its point order. */
uint32_t mscut_trim_side(const vec2 &a, const vec2 &b)
{
    double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
    if (l <= 1e-12)
        return 0;
    // The probe lies just left of the first segment's middle: from (0, 0) to (1, 0) it is (0.5,
    // 0.0001). A short segment uses 1% of its length so the probe stays close to it.
    double e = std::min(1e-4, 0.01 * l);
    vec2 left{0.5 * (a.x + b.x) - dy / l * e, 0.5 * (a.y + b.y) + dx / l * e};
    return bnd_point_inside(&left) == 0 ? OL_VMAX : 0;
}

void mscut_trim_loops(bucket_ctx *g, const view_rec *view, surf_obj *s, mscut_ctx *c)
{
    for (uint32_t ch = 0; ch < bnd_chain_count(); ch++) {
        bnd_walker w;
        if (bnd_walker_init(&w, ch) != 0)
            return;
        // The points are gathered before the loop is begun, because the side flag needs the first
        // two of them.
        std::vector<vec2> pts;
        vec2 p;
        for (uint32_t i = 0; bnd_point(&p, &w, i) == 0; i++)
            pts.push_back(p);
        if (pts.size() < 2)
            continue;
        bucket_begin_loop(g, 0, OL_TRIM | mscut_trim_side(pts[0], pts[1]), 0, 0, nullptr, nullptr,
                          nullptr);
        for (const vec2 &q : pts)
            mscut_outline_point(g, view, s, q.x, q.y, c);
        bucket_loop_mark_closed(g);
    }
}

void mscut_surface_outline(bucket_ctx *g, const view_rec *view, surf_obj *s, mscut_ctx *c)
{
    double r[4];
    surf_param_range(s, r);
    // The boundary data is global: a boundary already held is saved here and restored after this
    // surface's own has been freed.
    int had = bnd_is_allocated();
    bnd_copy keep{};
    if (had)
        bnd_save(&keep);
    if (bnd_from_surface_obj(s, surf_entity(s)) == 0) {
        mscut_bnd_width(c);
        for (int dir : {1, 2}) {
            for (int side = 0; side < 2; side++) {
                // The range is u min, v min, u max, v max, so direction 1 runs along u at v = r[1]
                // or r[3], and direction 2 along v at u = r[0] or r[2].
                double fixed = dir == 1 ? r[1 + 2 * side] : r[2 * side];
                // Bit 0x4 says the surface lies on the right of the sampled direction, which is
                // always increasing. At v min, running along +u, it is on the left, so 0; at v max
                // it is on the right, so 0x4. Trim chains use the same bit.
                uint32_t flags = dir == 1 ? (side ? OL_VMAX : OL_VMIN) : (side ? OL_UMAX : OL_UMIN);
                scan_hit *hits = nullptr;
                int k = bnd_scan_intervals(&hits, fixed, dir, 0);
                // Hits are taken in pairs as the ends of stretches inside the boundary, so
                // trimmed-away parts of an edge do not enter the grid; an unpaired last hit is
                // ignored.
                for (int j = 0; j + 1 < k; j += 2)
                    if (hits[j + 1].coord - hits[j].coord > 1e-8)
                        mscut_iso_edge(g, view, flags, s, fixed, hits[j].coord, hits[j + 1].coord, dir, c);
            }
        }
        mscut_trim_loops(g, view, s, c);
    }
    bnd_free();
    if (had)
        bnd_restore(&keep, 1);
}

void mscut_fill_grid(bucket_ctx *g, const view_rec *view, const uint32_t *surfs, uint32_t n,
                     mscut_ctx *c, double tool_radius)
{
    box3_reset(&c->box_min, &c->box_max);
    c->pair_width = tool_radius;
    for (uint32_t i = 0; i < n; i++) {
        surf_obj s;
        surf_clear(&s);
        if (surf_load_at(&s, surfs[i]) != 0 || surf_open(&s) != 0)
            continue;
        mscut_surface_outline(g, view, &s, c);
        surf_close(&s);
    }
    // Both neighbours may carry the widest offset, hence twice the width plus a margin: an offset
    // of 0.5 gives 1 + tol_1e2.
    c->pair_width = 2 * c->pair_width + tol_1e2;
}

/* The plane's trace in view coordinates, clipped to the outline box:
** 0 when it misses the box. */
int mscut_plane_trace(const mscut_ctx *c, const view_rec *view, const vec3 *pt, const vec3 *dir,
                      vec3 tr[2], vec3 *e)
{
    vec3 q;
    view_world_to_local(pt, &q, view);
    view_dir_world_to_local(dir, e, view);
    // Only the direction in the view plane matters for the trace; a line straight along the view
    // axis has none, and counts as a miss.
    e->z = 0;
    if (!v3_unit(e))
        return 0;
    // Long enough that the segment reaches past the box on both sides, wherever the plane's point
    // lies.
    double big = 2 * (std::fabs(c->box_max.x - c->box_min.x) + std::fabs(c->box_max.y - c->box_min.y) +
                      std::hypot(q.x - c->box_min.x, q.y - c->box_min.y)) + 1.0;
    double x0 = q.x - big * e->x, y0 = q.y - big * e->y, x1 = q.x + big * e->x, y1 = q.y + big * e->y;
    clip_window_set(c->box_min.x, c->box_max.x, c->box_min.y, c->box_max.y);
    // Each call trims the end passed by pointer. The second runs the segment backward from the end
    // already trimmed, so both ends finish on or inside the box.
    if (clip_segment(x0, y0, &x1, &y1) < 0 || clip_segment(x1, y1, &x0, &y0) < 0)
        return 0;
    tr[0] = {x0, y0, 0};
    tr[1] = {x1, y1, 0};
    return 1;
}

/* Offset of a view point from the trace line, signed across it. */
double trace_side(const vec3 &o, const vec3 &e, const vec3 &p)
{
    // With e of unit length this is the true distance, positive on the left of the trace: for e =
    // (1, 0) a point 2 above gives +2.
    return e.x * (p.y - o.y) - e.y * (p.x - o.x);
}

/* Solves the crossing along the outline segment A -> B (in parameters)
** by bracketing and Newton steps on the offset from the trace. */
int mscut_solve_param(surf_obj *s, const view_rec *view, const vec3 &o, const vec3 &e, const vec2 &a,
                      const vec2 &d, double *t_io, int iters, double eps)
{
    auto f = [&](double t, double *val) {
        vec2 uv{a.x + t * d.x, a.y + t * d.y};
        vec3 p, q;
        if (surf_eval(s, SURF_Q_POINT, &uv, &p) != 0)
            return -1;
        view_world_to_local(&p, &q, view);
        *val = trace_side(o, e, q);
        return 0;
    };
    // On failure -1 is returned and *t_io is left alone, so the caller can keep its linear
    // estimate.
    double lo = 0, hi = 1, flo, fhi, t = *t_io, ft;
    if (f(lo, &flo) != 0 || f(hi, &fhi) != 0)
        return -1;
    if (flo == 0) { *t_io = 0; return 0; }
    if (fhi == 0) { *t_io = 1; return 0; }
    // Without a change of sign between the ends there is no bracket to shrink.
    if ((flo > 0) == (fhi > 0))
        return -1;
    double prev = HUGE_VAL;
    for (int k = 0; k < iters; k++) {
        if (f(t, &ft) != 0)
            return -1;
        if (std::fabs(ft) < eps) {
            *t_io = t;
            return 0;
        }
        // The new point replaces the end with its own sign, so the crossing stays between lo and
        // hi.
        if ((ft > 0) == (flo > 0)) {
            lo = t;
            flo = ft;
        } else {
            hi = t;
            fhi = ft;
        }
        double r = std::fabs(ft) / prev, tn;
        prev = std::fabs(ft);
        /* secant over the bracket, bisection when it stalls */
        tn = lo - flo * (hi - lo) / (fhi - flo);
        // Halving takes over on every eighth step, when the offset did not at least halve, or when
        // the secant leaves the open bracket. The first ratio is 0, as prev starts infinite.
        if (k % 8 == 7 || r > 0.5 || !(tn > lo && tn < hi))
            tn = 0.5 * (lo + hi);
        t = tn;
    }
    return -1;
}

/* The crossings of the trace with the outline segments, refined onto
** their surfaces and projected onto the plane. */
int mscut_plane_crossings(mscut_list *list, bucket_ctx *g, const vec3 tr[2], const vec3 &e,
                          const view_rec *view, const vec3 *plane_pt, const vec3 *z, double tol,
                          int *unloadable)
{
    list->count = 0;
    // The trace is used as a query on the grid; bucket_query_end must follow the iteration, which
    // is why a failed reserve breaks out instead of returning.
    bucket_insert_seg(g, nullptr, &tr[0], &tr[1], BKI_EXISTING);
    while (bucket_node *A = bucket_iter_next(g)) {
        // Each node starts the segment to its successor, so the last node of a loop has none to
        // test.
        bucket_node *B = A->next;
        if (!B || !A->loop)
            continue;
        vec3 s = {B->p.x - A->p.x, B->p.y - A->p.y, 0};
        double det = e.x * s.y - e.y * s.x;
        // det is the segment's length times the sine of its angle to the trace; near zero the
        // segment runs along the trace and has no single crossing.
        if (std::fabs(det) < 1e-8 * std::max(1.0, std::hypot(s.x, s.y)))
            continue;
        vec3 w = {tr[0].x - A->p.x, tr[0].y - A->p.y, 0};
        // For e = (1, 0), a trace at y = 3 and a segment from (0, 1) to (0, 5), det = 4 and the
        // numerator is 2, so t = 0.5.
        double t = (e.x * w.y - e.y * w.x) / det;
        // Half open, so a crossing exactly at a shared point counts for the segment that starts
        // there and not for both.
        if (!(t >= 0 && t < 1))
            continue;
        if (mscut_list_reserve(list, list->count + 1) != 0)
            break;
        // Taken after the reserve, which may move the array.
        mscut_rec &r = list->recs[list->count];
        list->seg_t[list->count] = (float)t;
        list->count++;
        r = mscut_rec{};
        vec3 pl = {A->p.x + t * s.x, A->p.y + t * s.y, A->p.z + t * (B->p.z - A->p.z)}, pw;
        view_local_to_world(&pl, &pw, view);
        r.cross[0] = (float)pw.x;
        r.cross[1] = (float)pw.y;
        r.cross[2] = (float)pw.z;
        float ua = bitsf(A->tag[1]), va = bitsf(A->tag[2]), ub = bitsf(B->tag[1]), vb = bitsf(B->tag[2]);
        r.u = ua + (float)t * (ub - ua);
        r.v = va + (float)t * (vb - va);
        // Until the refinement below, dir holds the segment's step in u, v. With seg_t it lets the
        // segment's start be recovered; later dir becomes the 3D tangent.
        r.dir[0] = ub - ua;
        r.dir[1] = vb - va;
        r.surface = A->tag[0];
        r.flags = A->loop->word;
        r.partner = -1;
    }
    bucket_query_end(g);
    if (list->count == 0)
        return 0;
    /* mscut_refine */
    plane pln;
    plane_from_pt_normal(&pln, plane_pt, z);
    int32_t kept = 0;
    // Filled anew for each plane: a surface that fails to load is tried once per plane, not once
    // per crossing.
    std::vector<uint32_t> bad;
    for (int32_t i = 0; i < list->count; i++) {
        // Copied out, because kept records are moved down over the same array.
        mscut_rec r = list->recs[i];
        if (std::find(bad.begin(), bad.end(), r.surface) != bad.end())
            continue;
        surf_obj s;
        surf_clear(&s);
        if (surf_load_at(&s, r.surface) != 0 || surf_open(&s) != 0) {
            /* its crossings are left out, the others still refined */
            bad.push_back(r.surface);
            (*unloadable)++;
            continue;
        }
        vec2 d{r.dir[0], r.dir[1]};
        double t = list->seg_t[i];
        // Walks back from the crossing to the segment's start: u = 0.5 with t = 0.5 and a step of
        // 0.4 gives 0.3.
        vec2 a{r.u - t * d.x, r.v - t * d.y};
        double tt = t;
        // Trim segments get fewer iterations. The offset must fall below a fifth of the tolerance;
        // if the solve fails, the linear t is used.
        if (mscut_solve_param(&s, view, tr[0], e, a, d, &tt, (r.flags & MSCUT_TRIM) ? 12 : 21,
                              0.2 * tol) == 0)
            t = tt;
        vec2 uv{a.x + t * d.x, a.y + t * d.y};
        vec3 p, pb, n, su, sv, cr;
        // The solved point may still be slightly off the plane, so both evaluated points are
        // projected onto it.
        surf_eval(&s, SURF_Q_POINT, &uv, &p);
        plane_project_pt(&p, &pln, &p);
        surf_eval(&s, SURF_Q_POINT | SURF_Q_BASE, &uv, &pb);
        plane_project_pt(&pb, &pln, &pb);
        surf_eval(&s, SURF_Q_NORMAL, &uv, &n);
        surf_eval(&s, SURF_Q_DU, &uv, &su);
        surf_eval(&s, SURF_Q_DV, &uv, &sv);
        v3_cross(&cr, &su, &sv);
        vec3 tg;
        // Perpendicular to the plane's normal and the surface's, so the tangent lies along the
        // section curve; its sign is settled next.
        v3_cross(&tg, z, &cr);
        v3_unit(&tg);
        /* into the surface: on the outline's inner side in parameters */
        vec2 duv{0, 0};
        surf_uv_step(&su, &sv, &cr, &tg, &duv);
        // Turning the step where the surface is on the right makes the inner side the left one in
        // both cases.
        vec2 b = (r.flags & MSCUT_REVERSED) ? vec2{-d.x, -d.y} : d;
        // The bit changes meaning here: it came in as the outline's side and goes out telling
        // whether the tangent was turned.
        r.flags &= ~(uint32_t)MSCUT_REVERSED;
        // Negative means the tangent leads out of the surface. With b = (1, 0), a step (0, 1)
        // gives 1 and is kept, while (0, -1) gives -1 and is turned.
        if (duv.x * -b.y + duv.y * b.x < 0) {
            v3_scale(&tg, -1);
            r.flags |= MSCUT_REVERSED;
        }
        surf_close(&s);
        r.u = (float)uv.x;
        r.v = (float)uv.y;
        for (int k = 0; k < 3; k++) {
            r.cross[k] = (float)(&p.x)[k];
            r.surf_pt[k] = (float)(&pb.x)[k];
            r.normal[k] = (float)(&n.x)[k];
            r.dir[k] = (float)(&tg.x)[k];
        }
        list->recs[kept++] = r;
    }
    // Compaction moved the records but not seg_t, so the two no longer match by index once a
    // crossing was dropped.
    list->count = kept;
    return kept > 0;
}

int mscut_form(double *tol)
{
    // The cap at 999 keeps the text within its field: 999.00000 is exactly nine characters.
    if (!mscut_step_text[0])
        std::snprintf(mscut_step_text, sizeof mscut_step_text, "%.5f", std::min(mscut_step, 999.0));
    form_item form[] = {
        {MSCUT_F_TITLE, nullptr, nullptr, 0},
        {MSCUT_F_STEP, nullptr, mscut_step_text, MSCUT_TEXT},
        {MSCUT_F_TOL, nullptr, mscut_tol_text, MSCUT_TEXT},
        {0, nullptr, nullptr, 0},
    };
    fld_defaults(form);
    if (form_run(form, 1) == FORM_CANCELLED)
        return -1;
    // atof gives 0 for empty or unreadable text, so the lower limits keep the step and the
    // tolerance positive.
    mscut_step = std::max(std::atof(mscut_step_text), tol_1e4);
    *tol = std::max(std::atof(mscut_tol_text), tol_world);
    return 0;
}

/* The line through two entered points and the side the planes step to. */
int mscut_ask_planes(vec3 *point, vec3 *dir, vec3 *step, view_rec *view)
{
    vec3 pts[2], d;
    if (ax3_line_pick(pts, &d) != 0)
        return 0;
    *view = *view_active();
    vec3 up;
    pass2d_view_axis(&up, view, 2);
    // The picked line is flattened into the view, so the planes stand parallel to the viewing
    // axis.
    v3_reject(&d, &up);
    if (!v3_unit(&d))
        return 0;
    // The step side is asked for with the flattened line. The result is scaled by mscut_step, so
    // the form must have run before this.
    const vec3 line[2] = {pts[0], {pts[0].x + d.x, pts[0].y + d.y, pts[0].z + d.z}};
    vec3 s;
    if (ax3_step_side(line, view, &s) == 0)
        return 0;
    *point = pts[0];
    *dir = d;
    *step = {s.x * mscut_step, s.y * mscut_step, s.z * mscut_step};
    return 1;
}

std::vector<uint32_t> mscut_selected;

int mscut_collect(int32_t handle, void *)
{
    const disp_rec *h = handle >= 0 ? dl_rec((uint32_t)handle) : nullptr;
    // The pick may hold other entity types; grid and NURBS surfaces are the ones collected.
    if (h && (h->type == ENT_GRID_SURF || h->type == ENT_NURBS_SURF))
        mscut_selected.push_back(h->off);
    return 0;
}
}  // namespace

int mscut_list_reserve(mscut_list *list, int32_t need)
{
    if (need <= list->capacity)
        return 0;
    // Doubling keeps repeated growth cheap: with capacity 100, a need of 101 gives 200.
    int32_t cap = std::max(need, list->capacity > 0 ? 2 * list->capacity : MSCUT_CAPACITY);
    auto *r = static_cast<mscut_rec *>(std::realloc(list->recs, (size_t)cap * sizeof(mscut_rec)));
    if (!r)
        return -1;
    list->recs = r;
    // capacity is raised only after both arrays have grown. If this one fails, the larger recs
    // stays owned by the list and the old capacity still holds for both.
    auto *t = static_cast<float *>(std::realloc(list->seg_t, (size_t)cap * sizeof(float)));
    if (!t)
        return -1;
    list->seg_t = t;
    list->capacity = cap;
    return 0;
}

void mscut_list_free(mscut_list *list)
{
    std::free(list->recs);
    std::free(list->seg_t);
    *list = mscut_list{};
}

int mscut_planes(const uint32_t *surfs, uint32_t n, const vec3 *point, const vec3 *dir,
                 const vec3 *step, const view_rec *view, double tol, mscut_result *out)
{
    *out = mscut_result{};
    mscut_ctx ctx{};
    /* the run's own zero tool: no offsets, no radius to widen the pairing */
    tool_rec zero{};
    vec3 up;
    pass2d_view_axis(&up, view, 2);
    vec3 z;
    // The plane contains dir and the view axis, so its normal is their cross product.
    v3_cross(&z, dir, &up);
    if (!v3_unit(&z))
        return -1;
    /* planes that do not move would be cut again and again */
    if (!(std::fabs(v3_dot(step, &z)) > 1e-12 * v3_len(step)) || !(v3_len(step) > 0))
        return -1;
    // From here on, what is opened must be closed again: the store, then the grid, released in
    // reverse order at the end.
    if (ssi_store_open() != 0)
        return -1;
    bucket_ctx *g = bucket_create(tol_2e5);
    if (!g) {
        ssi_store_close();
        return -1;
    }
    /* cells of about 1/32 of the mean extent, not finer than 1/1024 of either */
    box3 b;
    ax3_box_of_list(view, &b, surfs, n);
    double dx = b.xmax - b.xmin, dy = b.ymax - b.ymin;
    // An extent of 64 by 16 gives 32 / 32 = 1. For a thin 1024 by 0.01 the mean gives only 0.1,
    // and 1024 / 1024 = 1 takes over.
    double cell = std::max({std::sqrt(std::fabs(dx * dy)) / 32, dx / 1024, dy / 1024});
    // Empty or degenerate extents would give a zero or non-finite cell.
    if (!(cell > 0) || !std::isfinite(cell))
        cell = 1.0;
    bucket_set_cell(g, cell, cell);
    double keep_tol = ssi_tol_get();
    ssi_tol_set(tol);
    mscut_cur = &ctx;
    mscut_curve_count = 0;
    mscut_fill_grid(g, view, surfs, n, &ctx, zero.radius);
    out->pair_width = ctx.pair_width;
    mscut_list list{};
    vec3 pt = *point;
    int any = 0, unloadable = 0;
    /* how far the trace may go past the box in the step direction */
    vec3 sv;
    view_dir_world_to_local(step, &sv, view);
    for (;;) {
        vec3 tr[2], e;
        int had = 0;
        // Called for each plane before its crossings and loops are handled.
        mscut_plane_begin();
        if (mscut_plane_trace(&ctx, view, &pt, dir, tr, &e))
            had = mscut_plane_crossings(&list, g, tr, e, view, &pt, &z, tol, &unloadable);
        if (had) {
            out->crossings += list.count;
            // Zero from mscut_regions and a negative loop count both end the run as escaped; the
            // plane is still counted.
            if (mscut_regions(&list, &pt, dir, &z, tol) == 0) {
                out->planes++;
                out->escaped = 1;
                break;
            }
        }
        /* loops inside a surface cross no outline */
        int loops = mscut_plane_loops(surfs, n, &pt, &z, tol);
        if (loops < 0) {
            out->planes++;
            out->escaped = 1;
            break;
        }
        had = had || loops > 0;
        if (had) {
            any = 1;
            out->planes++;
        } else if (any) {
            break;
        } else {
            /* before the first meeting: stop once the planes are past the box */
            vec3 q;
            view_world_to_local(&pt, &q, view);
            double ahead = 0;
            const double xs[2] = {ctx.box_min.x, ctx.box_max.x}, ys[2] = {ctx.box_min.y, ctx.box_max.y};
            // Compares the plane's point with the farthest box corner along the step. For a step
            // along +x and a box from 0 to 100, a plane at 101 is 1 past it and the run stops.
            double at = sv.x * q.x + sv.y * q.y, most = -HUGE_VAL;
            for (double x : xs)
                for (double y : ys)
                    most = std::max(most, sv.x * x + sv.y * y);
            ahead = at - most;
            // A step with no part in the view plane can never bring the trace nearer to the box,
            // so it stops too.
            if (ahead > 0 || !(sv.x != 0 || sv.y != 0)) {
                out->passed = 1;
                msg_flash(MSCUT_MSG_PASSED);
                break;
            }
        }
        if (check_abort()) {
            out->escaped = 1;
            break;
        }
        pt = {pt.x + step->x, pt.y + step->y, pt.z + step->z};
    }
    if (unloadable)
        msg_error(0, MSCUT_MSG_UNLOADABLE);
    out->curves = mscut_curve_count;
    mscut_list_free(&list);
    mscut_cur = nullptr;
    // The caller's tolerance is put back; leaving the loop on an escape also comes through here,
    // and still returns 0 with out->escaped set.
    ssi_tol_set(keep_tol);
    bucket_free(g);
    ssi_store_close();
    return 0;
}

int mscut_run()
{
    // The collector appends to a shared list, so it is emptied before picking and again after the
    // run.
    mscut_selected.clear();
    pick_for_selected(mscut_collect, nullptr);
    if (mscut_selected.empty())
        return 0;
    double tol = 0;
    // The form comes before the line pick, which scales its step by the value just entered.
    // Cancelling either returns 0 and nothing is cut.
    if (mscut_form(&tol) != 0)
        return 0;
    vec3 point, dir, step;
    view_rec view;
    if (!mscut_ask_planes(&point, &dir, &step, &view))
        return 0;
    mscut_result res;
    mscut_planes(mscut_selected.data(), (uint32_t)mscut_selected.size(), &point, &dir, &step, &view,
                 tol, &res);
    mscut_selected.clear();
    return 1;
}

int mscut_cmd()
{
    msg_prompt(MSCUT_PROMPT);
    // The type mask is global to selection; it is widened for this command and restored on the way
    // out, whatever pick_select returned.
    uint32_t mask = sel_get_type_mask();
    sel_set_type_mask(SEL_SPLINE_TYPES | surf_pick_mask());
    warn_once_begin();
    int r = pick_select(mscut_run);
    if (r == 31)
        msg_prompt_text("%s", "");
    warn_once_end();
    sel_set_type_mask(mask);
    if (r == 32)
        menu_escape();
    return 0;
}
