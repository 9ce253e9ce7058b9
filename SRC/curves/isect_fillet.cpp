/*
** isect_fillet.cpp -- a rolling-ball spine as a grid surface and two
** contact splines.
**
** Invariants:
**  1. The three sections advance together: node i of one section is node i
**     of the others, so every contact spline has as many nodes as the grid
**     has rows.
**  2. Each grid row runs from the contact point taken first to the other,
**     counter-clockwise about the spine; a contact spline's links carry the
**     grid's u at the side its section was actually given.
**  3. Nothing is written past the record store: a spine too long for its
**     two contact sections is refused.
*/
#include "curves/isect_fillet.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "curves/curve.h"
#include "curves/grid_fit.h"
#include "curves/isect_curve.h"
#include "curves/spl.h"
#include "curves/spl1d.h"
#include "database/db_v.h"
#include "database/ent_index.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "framework/msg.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/ssi.h"
#include "surfaces/ssi_var.h"
#include "surfaces/surf.h"

static constexpr double FL_INCH_TOL = 0.0004;   /* SURFINTTOL's inch default */

static uint32_t fl_n;         /* records of one section */
static int      fl_flipped;   /* the grid takes the second surface's section first */

void fillet_section_len_set(uint32_t n) { fl_n = n; }

static ssi_rec *rec(uint32_t i) { return ssi_rec_at(i); }
static vec3     rec_tan(const ssi_rec *r) { return {r->tangent[0], r->tangent[1], r->tangent[2]}; }
static void     rec_tan_set(ssi_rec *r, const vec3 &t)
{
    r->tangent[0] = (float)t.x;
    r->tangent[1] = (float)t.y;
    r->tangent[2] = (float)t.z;
}
static vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

/* Unit vector and angle with no length threshold: a fillet of a few
** thousandths is as good as one of a few hundred. */
static int unit(vec3 *v)
{
    double l = v3_len(v);
    if (!(l > 0.0))
        return 0;
    v3_scale(v, 1.0 / l);
    return 1;
}

static double angle(const vec3 *a, const vec3 *b)
{
    vec3 x;
    v3_cross(&x, a, b);
    return std::atan2(v3_len(&x), v3_dot(a, b));
}

/* ---- tangents ---- */

/* A closed section (its ends meet) has its spline run on over a few nodes
** from its other end: free ends at the seam would bend the tangents there
** off the curve. */
static constexpr int FL_WRAP = 4;

void isect_tangents_spline(uint32_t start, int)
{
    uint32_t              n = fl_n;
    std::vector<uint32_t> nodes;
    for (uint32_t i = 0; i < n; i++)
        if (i == 0 || rec(start + i)->step != 0.0f)
            nodes.push_back(start + i);
    int m = (int)nodes.size();
    int wrap = m > 2 * FL_WRAP &&
               v3_dist(&rec(start)->point, &rec(start + n - 1)->point) < ssi_tol
                   ? FL_WRAP
                   : 0;
    /* the node list with the wrap: the last nodes before the first, the
       first ones after the last (the end repeats the start) */
    std::vector<uint32_t> w;
    for (int j = m - 1 - wrap; j < m - 1; j++)
        w.push_back(nodes[j]);
    w.insert(w.end(), nodes.begin(), nodes.end());
    for (int j = 1; j <= wrap; j++)
        w.push_back(nodes[j]);
    int               mw = (int)w.size();
    std::vector<vec3> slope(m, vec3{0, 0, 0});
    if (m >= 2) {
        spl1d_alloc(mw);
        for (int k = 0; k < 3; k++) {
            for (int j = 0; j < mw; j++) {
                const vec3 &p = rec(w[j])->point;
                spl1d.Y[j] = k == 0 ? p.x : k == 1 ? p.y : p.z;
                spl1d.D[j] = 0.0;
                spl1d.K[j] = SPL1D_INNER;
                spl1d.H[j] = 0.0;
                if (j + 1 < mw) {
                    /* the wrapped step into the start is the step after it */
                    uint32_t nx = w[j + 1];
                    spl1d.H[j] = nx == start ? v3_dist(&rec(w[j])->point, &rec(nx)->point)
                                             : rec(nx)->step;
                }
            }
            spl1d.K[0] = spl1d.K[mw - 1] = SPL1D_FREE;
            spl1d_solve(mw - 1);
            for (int j = 0; j < m; j++)
                (k == 0 ? slope[j].x : k == 1 ? slope[j].y : slope[j].z) = spl1d.D[j + wrap];
        }
        spl1d_free();
    }
    int j = 0;
    for (uint32_t i = 0; i < n; i++) {
        ssi_rec *r = rec(start + i);
        if (j < m && nodes[j] == start + i)
            rec_tan_set(r, slope[j++]);
        else if (i > 0)
            std::memcpy(r->tangent, rec(start + i - 1)->tangent, sizeof r->tangent);
        r->flags = 0;
    }
}

void isect_tangents_perp(uint32_t spine_start, uint32_t section_start)
{
    for (uint32_t i = 0; i < fl_n; i++) {
        ssi_rec *s = rec(section_start + i);
        vec3     r = sub(s->point, rec(spine_start + i)->point), t = rec_tan(s);
        if (unit(&r) == 0)
            continue;
        v3_reject(&t, &r);
        rec_tan_set(s, t);
    }
}

double isect_step_near(uint32_t offset, uint32_t i)
{
    uint32_t n = fl_n;
    if (n == 0)
        return 0.0;
    for (uint32_t k = i + 1 < n ? i + 1 : n - 1; k < n; k++)
        if (rec(offset + k)->step > ssi_tol)
            return rec(offset + k)->step;
    for (uint32_t k = i < n ? i + 1 : n; k-- > 0;)
        if (rec(offset + k)->step > ssi_tol)
            return rec(offset + k)->step;
    return 0.0;
}

/* ---- common nodes ---- */

/* Power form of the Hermite piece from record a to record b over [0, 1],
** about a's point and in units of u. */
static void hermite_coef(const ssi_rec *a, const ssi_rec *b, double h, double u, double coef[12])
{
    const double pb[3] = {(b->point.x - a->point.x) / u, (b->point.y - a->point.y) / u,
                          (b->point.z - a->point.z) / u};
    for (int k = 0; k < 3; k++) {
        double ta = h * a->tangent[k] / u, tb = h * b->tangent[k] / u;
        coef[4 * k] = 0.0;
        coef[4 * k + 1] = ta;
        coef[4 * k + 2] = 3 * pb[k] - 2 * ta - tb;
        coef[4 * k + 3] = -2 * pb[k] + ta + tb;
    }
}

/* The distances are measured in units of the tolerance's inch value, so
** that the nearest-point search stops alike at every size. */
static int piece_fits(uint32_t cur, uint32_t first, uint32_t cand)
{
    double len = 0.0;
    for (uint32_t k = cur + 1; k <= cand; k++)
        len += rec(k)->step;
    if (len <= 0.0)
        return 1;
    double u = ssi_tol / FL_INCH_TOL, coef[12];
    const vec3 &o = rec(cur)->point;
    hermite_coef(rec(cur), rec(cand), len, u, coef);
    double at = 0.0;
    for (uint32_t k = cur + 1; k < cand; k++) {
        at += rec(k)->step;
        if (k < first)
            continue;
        double t = at / len;
        const vec3 &p = rec(k)->point;
        vec3        q{(p.x - o.x) / u, (p.y - o.y) / u, (p.z - o.z) / u};
        if (spl_cubic_nearest_dist2(&q, coef, &t) * u * u > ssi_tol_sq)
            return 0;
    }
    return 1;
}

uint32_t isect_nodes_common(uint32_t m, const uint32_t *starts, uint32_t n)
{
    if (m == 0 || n == 0)
        return 0;
    std::vector<uint32_t> cur(starts, starts + m), cand(m), first(m);
    std::vector<double>   len(m);
    for (uint32_t s = 0; s < m; s++)
        for (uint32_t i = 0; i < n; i++)
            rec(starts[s] + i)->flags &= ~(uint32_t)ISECT_NODE;
    auto mark = [&](const std::vector<uint32_t> &at) {
        for (uint32_t s = 0; s < m; s++)
            rec(at[s])->flags |= ISECT_NODE;
    };
    mark(cur);
    uint32_t count = 1, end = starts[0] + n;
    while (cur[0] + 2 < end) {
        for (uint32_t s = 0; s < m; s++) {
            cand[s] = cur[s] + 1;
            len[s] = rec(cand[s])->step;
        }
        for (;;) {
            int short_step = 0;
            for (uint32_t s = 0; s < m; s++)
                short_step |= len[s] < ssi_tol;
            if (!short_step || cand[0] + 1 >= end)
                break;
            for (uint32_t s = 0; s < m; s++)
                len[s] += rec(++cand[s])->step;
        }
        first = cand;
        for (uint32_t s = 0; s < m; s++)
            cand[s]++;
        while (cand[0] < end) {
            int fits = 1;
            for (uint32_t s = 0; s < m && fits; s++)
                fits = piece_fits(cur[s], first[s], cand[s]);
            if (!fits)
                break;
            for (uint32_t s = 0; s < m; s++)
                cand[s]++;
        }
        for (uint32_t s = 0; s < m; s++)
            cur[s] = cand[s] - 1;
        mark(cur);
        count++;
    }
    if (cur[0] + 2 == end) {
        int ok = 1;
        for (uint32_t s = 0; s < m; s++)
            ok &= rec(cur[s] + 1)->step >= 1e-8;
        if (ok) {
            for (uint32_t s = 0; s < m; s++)
                cur[s]++;
            mark(cur);
            count++;
        }
    }
    if (!(rec(end - 1)->flags & ISECT_NODE)) {
        for (uint32_t s = 0; s < m; s++)
            rec(starts[s] + n - 1)->flags |= ISECT_NODE;
        count++;
    }
    return count;
}

/* ---- cross-sections ---- */

void arc_through_centre(const vec3 *c, const vec3 *a, const vec3 *b, int recentre, arc_rec *arc)
{
    vec3   va = sub(*a, *c), vb = sub(*b, *c), n;
    double r = (v3_len(&va) + v3_len(&vb)) / 2;
    v3_cross(&n, &va, &vb);
    if (unit(&n) == 0)
        v3_arbitrary_axis(&n, &va);   /* a straight section: any normal across it */
    vec3 centre = *c;
    if (recentre) {
        vec3 ab = sub(*b, *a), d = ab, m;
        v3_scale(&d, 0.5);
        v3_cross(&m, &n, &ab);
        unit(&m);
        double h2 = r * r - v3_len2(&d);
        double h = h2 > 0.0 ? std::sqrt(h2) : 0.0;
        centre = {a->x + d.x + h * m.x, a->y + d.y + h * m.y, a->z + d.z + h * m.z};
        va = sub(*a, centre);
        vb = sub(*b, centre);
    }
    arc->c = centre;
    arc->n = n;
    arc->s = va;
    unit(&arc->s);
    arc->sweep = angle(&va, &vb);
    arc->r = r;
}

int fillet_section_flipped(uint32_t i, uint32_t a, uint32_t b)
{
    vec3 pa = sub(rec(a)->point, rec(i)->point), pb = sub(rec(b)->point, rec(i)->point), x;
    v3_cross(&x, &pa, &pb);
    vec3 t = rec_tan(rec(i));
    return v3_dot(&t, &x) < 0.0;
}

void fillet_section_arcs(uint32_t i, uint32_t a, uint32_t b, double, arc_rec *arc1, arc_rec *arc2)
{
    const ssi_rec *ri = rec(i), *ra = rec(a), *rb = rec(b);
    arc_through_centre(&ri->point, &ra->point, &rb->point, 1, arc1);
    double mean = (isect_step_near(0, i) + isect_step_near(fl_n, a - fl_n) +
                   isect_step_near(2 * fl_n, b - 2 * fl_n)) / 3;
    /* 0.001 / mean in inches, in the units of the tolerance in use (u the
       unit's SURFINTTOL over the inch value) so the section moves alike at
       any size; a spine of nothing but tiny steps moves by the tolerance,
       never by 1/0 */
    double u = ssi_tol / FL_INCH_TOL;
    double f = mean > 0.0 ? 0.001 * u * u / mean : ssi_tol;
    vec3   q[3];
    const ssi_rec *r3[3] = {ri, ra, rb};
    for (int k = 0; k < 3; k++) {
        vec3 t = rec_tan(r3[k]);
        v3_add_scaled(&q[k], &r3[k]->point, &t, f);
    }
    arc_through_centre(&q[0], &q[1], &q[2], 1, arc2);
}

double fillet_max_angle(const uint32_t starts[3])
{
    double best = 0.0;
    for (uint32_t i = 0; i < fl_n; i++) {
        if (!(rec(starts[0] + i)->flags & ISECT_NODE))
            continue;
        vec3 pa = sub(rec(starts[1] + i)->point, rec(starts[0] + i)->point);
        vec3 pb = sub(rec(starts[2] + i)->point, rec(starts[0] + i)->point);
        double a = angle(&pa, &pb);
        if (a > best)
            best = a;
    }
    return best;
}

int grid_row_from_arcs(const arc_rec *arc1, const arc_rec *arc2, uint32_t n, int reverse,
                       uint32_t pool_offset)
{
    if (n < 2)
        return -1;
    double phi1 = arc1->sweep / (n - 1), phi2 = arc2->sweep / (n - 1);
    double L = 4 * arc1->r * std::sin(phi1 / 2) / (1 + std::cos(phi1 / 2));
    for (uint32_t j = 0; j < n; j++) {
        double a1 = reverse ? arc1->sweep - j * phi1 : j * phi1;
        double a2 = reverse ? arc2->sweep - j * phi2 : j * phi2;
        vec3   P, T, Q;
        arc_point_at_angle(&P, &T, arc1, a1);
        arc_point_at_angle(&Q, nullptr, arc2, a2);
        if (reverse)
            v3_scale(&T, -1.0);
        grid_node nd;
        nd.P = P;
        nd.Pu = T;
        unit(&nd.Pu);
        nd.Pv = sub(Q, P);
        unit(&nd.Pv);
        nd.Puv = {0, 0, 0};
        nd.su = L;
        nd.sv = 1.0;
        ent_put(pool_offset + j * (uint32_t)sizeof(grid_node), &nd, sizeof nd);
    }
    return 0;
}

void grid_rows_h_fix(uint32_t data_offset, uint32_t rows, uint32_t n)
{
    auto at = [&](uint32_t i, uint32_t j) {
        return data_offset + (i * n + j) * (uint32_t)sizeof(grid_node);
    };
    for (uint32_t j = 0; j < n; j++) {
        double last = 0.0;
        for (uint32_t i = 0; i < rows; i++) {
            grid_node a, b;
            ent_get(&a, at(i, j), sizeof a);
            if (i + 1 < rows) {
                /* the chord grown to the length of a circle's Hermite tangent
                   (4 R tan(theta/4)): the bare chord lets a bent column sag
                   three times further off the ball between its rows */
                ent_get(&b, at(i + 1, j), sizeof b);
                double c = std::cos(angle(&a.Pv, &b.Pv) / 4);
                last = -v3_dist(&a.P, &b.P) / (c * c);
            }
            a.sv = last;
            ent_put(at(i, j), &a, sizeof a);
        }
    }
}

uint32_t fillet_grid_surface(surf_obj *, surf_obj *, uint32_t rows, const uint32_t starts[3],
                             double radius)
{
    uint32_t n = (uint32_t)std::trunc(1.75 * fillet_max_angle(starts)) + 2;
    uint64_t size = sizeof(grid_surf_rec) + (uint64_t)rows * n * sizeof(grid_node);
    if (rows < 2 || rows > 0xFFFF || ent_room(size))
        return 0;
    uint32_t off = ent_new_cur(ENT_GRID_SURF);
    grid_hdr h;
    std::memset(&h, 0, sizeof h);
    h.rows = (uint16_t)rows;
    h.cols = (uint16_t)n;
    h.fit_flags = 0;
    h.surf_flags = 1;
    ent_put(off + ENT_HDR, &h, sizeof h);
    uint32_t data = off + (uint32_t)sizeof(grid_surf_rec);
    /* the nodes are written below; the surface is judged when they are */
    db_set_end_raw(off + (uint32_t)size);
    set_surf_h(off, 0);
    fl_flipped = fillet_section_flipped(starts[0], starts[1], starts[2]);
    uint32_t first = fl_flipped ? starts[2] : starts[1], second = fl_flipped ? starts[1] : starts[2];
    uint32_t row = 0;
    for (uint32_t i = 0; i < fl_n && row < rows; i++) {
        if (!(rec(starts[0] + i)->flags & ISECT_NODE))
            continue;
        arc_rec a1, a2;
        fillet_section_arcs(starts[0] + i, first + i, second + i, radius, &a1, &a2);
        grid_row_from_arcs(&a1, &a2, n, 0, data + row * n * (uint32_t)sizeof(grid_node));
        row++;
    }
    grid_rows_h_fix(data, rows, n);
    grid_surf_fit(off, 1);
    if (ent_store_refuse(off, off + (uint32_t)size, ENT_STORE_NEW) != 0) {
        ent_index_truncate(off);
        db_reset_end(off);
        return 0;
    }
    int32_t hd = dl_build(off, DL_ONE, 0);
    if (hd >= 0)
        draw_entity(hd);
    return off;
}

void fillet_contact_set_side(uint32_t grid_ent, int side, uint32_t start, uint32_t n)
{
    surf_obj g;
    std::memset(&g, 0, sizeof g);
    double range[4] = {0, 0, 0, 0};
    if (surf_load_at(&g, grid_ent) == 0)
        surf_param_range(&g, range);
    for (uint32_t i = 0; i < n; i++) {
        ssi_rec *r = rec(start + i);
        r->uv1[0] = (float)(side ? range[2] : range[0]);
        r->uv1[1] = 0.0f;
    }
}

/* ---- the contact splines ---- */

int isect_spline_entity(uint32_t ent1, uint32_t ent2, uint32_t start, uint32_t nodes,
                        uint16_t options)
{
    if (nodes < 2)
        return 0;
    std::vector<spl_node_rec> nd;
    const ssi_rec            *p = rec(start);
    double                    sum = 0.0;
    auto                      node_of = [](const ssi_rec *r, double h) {
        spl_node_rec k;
        k.p[0] = r->point.x;
        k.p[1] = r->point.y;
        k.p[2] = r->point.z;
        for (int c = 0; c < 3; c++)
            k.t[c] = r->tangent[c];
        k.h = h;
        return k;
    };
    for (uint32_t i = 1; i < fl_n && nd.size() + 1 < nodes; i++) {
        const ssi_rec *r = rec(start + i);
        sum += r->step;
        if (r->flags != ISECT_NODE)
            continue;
        nd.push_back(node_of(p, sum));
        p = r;
        sum = 0.0;
    }
    nd.push_back(node_of(p, nd.empty() ? 0.0 : nd.back().h));
    spl_header hdr;
    std::memset(&hdr, 0, sizeof hdr);
    hdr.n = (uint16_t)nd.size();
    hdr.t0 = 0.0;
    hdr.t1 = (double)(nd.size() - 1);
    uint32_t off = 0;
    if (spl_store(&hdr, nd.data(), 0, &off, nullptr) != 0)
        return -1;
    int rc = 0;
    if (ent1 || ent2) {
        hdr.flags = SPL_IN_MEMORY;
        hdr.mem = nd.data();
        /* the links run over this section alone */
        uint32_t keep = ssi_rec_count();
        ssi_rec_count_set(start + fl_n);
        spl_length_cursor_reset();
        rc = curve_link_write(&hdr, 8, ent1, ent2, start, options, nullptr);
        ssi_rec_count_set(keep);
        if (rc == 0) {
            ent_header eh;
            ent_get(&eh, off, sizeof eh);
            eh.flags |= ENT_HAS_LINK;
            ent_put(off, &eh, sizeof eh);
        }
    }
    int32_t h = dl_build(off, DL_ONE, 0);
    if (h >= 0)
        draw_entity(h);
    return rc;
}

/* ---- the whole fillet ---- */

int fillet_to_entities(surf_obj *s1, surf_obj *s2, double radius, int flag)
{
    uint32_t N = ssi_rec_count();
    if (N < 2)
        return -1;
    if ((uint64_t)3 * N > SSI_STORE_MAX) {
        ssi_store_warn_full();
        return -1;
    }
    fl_n = N;
    curve_isect_mark_steps(0);
    surf_obj *s[2] = {s1, s2};
    for (uint32_t k = 0; k < 2; k++)
        for (uint32_t i = 0; i < N; i++) {
            const ssi_rec *sp = rec(i);
            vec2           uv{k ? sp->uv2[0] : sp->uv1[0], k ? sp->uv2[1] : sp->uv1[1]};
            vec3           P{0, 0, 0};
            surf_eval(s[k], SURF_Q_BASE | SURF_Q_POINT, &uv, &P);
            if (surf_kind(s[k]) == SURF_DERIVED) {
                vec2 in;
                if (surf_map_to_inner(s[k], &uv, &in) == 0)
                    uv = in;
            }
            ssi_rec *r = rec((k + 1) * N + i);
            std::memset(r, 0, sizeof *r);
            r->point = P;
            r->uv2[0] = (float)uv.x;
            r->uv2[1] = (float)uv.y;
        }
    ssi_rec_count_set(2 * N);
    int c1 = curve_isect_mark_steps(N);
    ssi_rec_count_set(3 * N);
    int c2 = curve_isect_mark_steps(2 * N);
    if (c1 == 0 && c2 == 0) {
        ssi_rec_count_set(N);
        return -1;
    }
    for (uint32_t k = 1; k <= 2; k++) {
        isect_tangents_spline(k * N, flag);
        isect_tangents_perp(0, k * N);
    }
    const uint32_t starts[3] = {0, N, 2 * N};
    uint32_t       rows = isect_nodes_common(3, starts, N);
    if (radius != 0.0) {
        ssi_rec_count_set(N);
        curve_isect_draw();
        ssi_rec_count_set(3 * N);
    }
    uint32_t grid = fillet_grid_surface(s1, s2, rows, starts, radius);
    if (!grid) {
        ssi_rec_count_set(N);
        return -1;
    }
    /* each section gets the side of the grid it was laid on */
    fillet_contact_set_side(grid, fl_flipped ? 1 : 0, N, N);
    fillet_contact_set_side(grid, fl_flipped ? 0 : 1, 2 * N, N);
    int rc = isect_spline_entity(grid, surf_entity(s1), N, rows, CURVE_LINK_V0);
    if (rc == 0)
        rc = isect_spline_entity(grid, surf_entity(s2), 2 * N, rows, CURVE_LINK_V0);
    ssi_rec_count_set(N);
    return rc;
}

/* ---- varying radius ---- */

int curve_isect_arclen(double t, double *length)
{
    ssi_fillet_ctx *c = ssi_var_ctx;
    double          s = 0.0;
    if (!c || curve_arclen_at(&c->rail, t, &s) != 0)
        return -1;
    *length = s - c->s0;
    return 0;
}

int fillet_radius_at(const vec3 *point, double *t_start, double *radius)
{
    ssi_fillet_ctx *c = ssi_var_ctx;
    if (!c)
        return -1;
    double t = *t_start, s = 0.0, lt = 0.0;
    vec3   foot;
    curve_nearest_refine(&c->rail, point, nullptr, CURVE_Q_POINT, &t, &foot);
    *t_start = t;
    if (curve_isect_arclen(t, &s) != 0 || curve_param_at_length(&c->law, s, &lt) != 0)
        return -1;
    vec3 p;
    if (curve_eval(&c->law, CURVE_Q_POINT, &lt, &p) != 0)
        return -1;
    *radius = p.x;
    return 0;
}
