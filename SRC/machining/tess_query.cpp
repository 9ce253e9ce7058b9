/*
** tess_query.cpp -- sections and drops over a mesh of tool reference
** points. Both read only the facets of the index cells a segment or a
** point lies in. Closeness tests scale with the facet they concern, so a
** mesh answers alike at any size.
*/
#include "machining/tess_query.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include <xmmintrin.h>

#include "kernel/grid.h"
#include "kernel/pnorm.h"
#include "platform/plat.h"
#include "surfaces/tess_mesh.h"

namespace {

constexpr double EPS = 1e-8;        /* parametric and angular */

vec3 pt(const tess_point *p) { return {p->x, p->y, p->z}; }
vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double cross2(const vec3 &a, const vec3 &b) { return a.x * b.y - a.y * b.x; }
double dot2(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y; }
double len2d(const vec3 &a) { return std::sqrt(dot2(a, a)); }
vec3 cross(const vec3 &a, const vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double len(const vec3 &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
/* Plain comparisons: the library's fmin and fmax are calls, and the
** coordinates of a facet are never NaN. */
double min3(double a, double b, double c) { return std::min(a, std::min(b, c)); }
double max3(double a, double b, double c) { return std::max(a, std::max(b, c)); }

/* The unit normal of a facet's plane: 0, -1 when its edges are (nearly)
** parallel or of no length. */
int facet_unit_normal(const vec3 &p0, const vec3 &p1, const vec3 &p2, vec3 *n)
{
    vec3 e0 = sub(p1, p0), e1 = sub(p2, p1);
    *n = cross(e0, e1);
    double l = len(*n), scale = len(e0) * len(e1);
    if (!(scale > 0) || l <= 1e-12 * scale)
        return -1;
    n->x /= l;
    n->y /= l;
    n->z /= l;
    return 0;
}

struct cut_pt {
    vec3 p;
    int  code;
};

/* Three points, the segment having passed a vertex twice: the first and
** the farther of the others. */
void reduce(cut_pt *c, int *n)
{
    if (*n != 3)
        return;
    double d1 = v3_dist(&c[0].p, &c[1].p), d2 = v3_dist(&c[0].p, &c[2].p);
    if (d2 > d1)
        c[1] = c[2];
    *n = 2;
}

/* tess_edge_cut with the segment's length in plan given: a section cuts
** every edge with the same segment. */
int edge_cut(const tess_seg *segment, double dlen, const tess_seg *edge, int *code, vec3 *point)
{
    const vec3 &P = segment->p, &D = segment->d, &Q = edge->p, &E = edge->d;
    double c = cross2(E, D);
    /* |E| <= |E.x| + |E.y|: a clear crossing needs no square root */
    if (!(std::fabs(c) > 2 * EPS * (std::fabs(E.x) + std::fabs(E.y)) * dlen) && !(std::fabs(c) > EPS * len2d(E) * dlen))
        return -1;
    vec3 w = sub(Q, P);
    double s = cross2(E, w) / c, t = cross2(D, w) / c;
    if (!(s >= -EPS && s <= 1 + EPS && t >= -EPS && t <= 1 + EPS))
        return -1;
    *code = t < EPS ? 0 : t > 1 - EPS ? 1 : -1;
    *point = {Q.x + t * E.x, Q.y + t * E.y, Q.z + t * E.z};
    return 0;
}
}  // namespace

int tess_edge_cut(const tess_seg *segment, const tess_seg *edge, int *code, vec3 *point)
{
    return edge_cut(segment, len2d(segment->d), edge, code, point);
}

int tess_facet_point_below(const vec3 *p, const tess_facet *facet, vec3 *out)
{
    vec3 p0 = pt(facet->a), n;
    if (facet_unit_normal(p0, pt(facet->b), pt(facet->c), &n) != 0)
        return -1;
    vec3 v = sub(*p, p0);
    if (std::fabs(n.z) >= EPS)
        v.z -= (v.x * n.x + v.y * n.y + v.z * n.z) / n.z;
    *out = {v.x + p0.x, v.y + p0.y, v.z + p0.z};
    return 0;
}

double tess_edge_angle_xy(const vec3 *e, const vec3 *pa, const vec3 *pb, const vec3 *p, int *on)
{
    vec3 a = sub(*pa, *p), b = sub(*pb, *p);
    double le = len2d(*e), tol = EPS * le;
    if (le > 0) {
        double foot = -dot2(a, *e) / le;
        if (foot >= -tol && foot <= le + tol && std::fabs(cross2(a, *e)) / le <= tol)
            *on = 1;
    }
    double x = cross2(a, b), y = dot2(a, b);
    if (std::fabs(x) <= tol * tol && std::fabs(y) <= tol * tol)
        return 0;
    return std::atan2(x, y);
}

int tess_facet_contains_xy(const vec3 *p, const tess_facet *facet)
{
    vec3 v[3] = {pt(facet->a), pt(facet->b), pt(facet->c)};
    int on = 0;
    double sum = 0;
    for (int i = 0; i < 3; i++) {
        vec3 e = sub(v[(i + 1) % 3], v[i]);
        sum += tess_edge_angle_xy(&e, &v[i], &v[(i + 1) % 3], p, &on);
    }
    return on || std::fabs(sum) > 4.712389 ? 1 : 0;
}

int tess_facet_weights(const tess_facet *facet, const vec3 *p, double w[3])
{
    vec3 p0 = pt(facet->a), p1 = pt(facet->b), p2 = pt(facet->c), n;
    if (facet_unit_normal(p0, p1, p2, &n) != 0) {
        w[0] = w[1] = w[2] = 1.0 / 3;
        return -1;
    }
    vec3 e0 = sub(p1, p0), e1 = sub(p2, p1), e2 = sub(p0, p2);
    vec3 m0 = cross(e1, n), m1 = cross(e2, n);
    auto dot = [](const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    w[0] = 1 + dot(m0, sub(*p, p0)) / dot(m0, e2);
    w[1] = 1 + dot(m1, sub(*p, p1)) / dot(m1, e0);
    w[2] = 1 - w[0] - w[1];
    return 0;
}

/* A normal that cannot be made unit falls back on the facet's own, turned
** to the side of its vertex normals (the leads must never get a zero
** vector); a facet of no area gives the axis. */
int tess_facet_normal_at(const tess_drop_query *q, vec3 *normal)
{
    const tess_facet *f = q->facet;
    double w[3];
    tess_facet_weights(f, &q->best, w);
    vec3 nv[3];
    v3_unpack_unit(f->a->normal, &nv[0]);
    v3_unpack_unit(f->b->normal, &nv[1]);
    v3_unpack_unit(f->c->normal, &nv[2]);
    vec3 n = {0, 0, 0}, sum = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        n = {n.x + w[i] * nv[i].x, n.y + w[i] * nv[i].y, n.z + w[i] * nv[i].z};
        sum = {sum.x + nv[i].x, sum.y + nv[i].y, sum.z + nv[i].z};
    }
    double l = len(n);
    if (l > 1e-6) {
        *normal = {n.x / l, n.y / l, n.z / l};
        return 0;
    }
    vec3 fn;
    if (facet_unit_normal(pt(f->a), pt(f->b), pt(f->c), &fn) != 0) {
        *normal = q->axis;
        return -1;
    }
    const vec3 &ref = len(sum) > 1e-6 ? sum : q->axis;
    if (fn.x * ref.x + fn.y * ref.y + fn.z * ref.z < 0)
        fn = {-fn.x, -fn.y, -fn.z};
    *normal = fn;
    return -1;
}

namespace {
/* The facet records by number, straight from their store: a query reads
** only facets below nfacets. */
struct facet_reader {
    const uint8_t *base;
    uint32_t       stride;
    explicit facet_reader(const tess_mesh *m) : base(m->facets.base), stride(m->facets.stride) {}
    const tess_facet *operator[](uint32_t i) const
    {
        return reinterpret_cast<const tess_facet *>(base + (size_t)i * stride);
    }
};

/* A double rounded down (lo) or up to a float: a bound kept as a bound. */
float float_out(double v, bool lo)
{
    float f = (float)v;
    if (lo ? (double)f > v : (double)f < v)
        f = std::nextafter(f, lo ? -HUGE_VALF : HUGE_VALF);
    return f;
}

/* The segment as the plan-box pass sees it. The box test rejects only facets
** whose own vertices the exact tests below would reject: a float box holds
** its facet, the mesh's widest box bounds every facet's extent and so the
** tolerances, and the rounding of the side values is far below the slack
** added. One bound for all facets keeps the test to a few operations.
** The test runs on the box's four floats at once, in float arithmetic: its
** bounds are rounded outwards, and the side values' rounding (a few float
** units of the largest product) is added to the slack, so it still rejects
** only what the exact tests would. One branch on its answer is left of
** the several a cell's facets, falling either way in no order a predictor
** learns, had it guess. */
struct seg_filter {
    __m128 lim;             /* xmin, ymin, -xmax, -ymax above these: apart in plan */
    __m128 c_lo, c_hi;      /* the side value at the box corner where it is least, most */
    __m128 above, below;    /* bounds of those beyond which the box lies wholly on a side */
    __m128 lx0, ly0, lx1, ly1, vx, vy, above4, below4;   /* the same, for near4 */
    bool   hi_x, hi_y;      /* the side is least at xmax, ymax */

    seg_filter(const tess_mesh *m, const vec3 *a, const vec3 *b, double dlen)
    {
        const double px = a->x, py = a->y, dx = b->x - a->x, dy = b->y - a->y;
        const double apart = 1e-7 * (m->plan_ext + dlen);
        const double x0 = std::fmin(a->x, b->x) - apart, x1 = std::fmax(a->x, b->x) + apart;
        const double y0 = std::fmin(a->y, b->y) - apart, y1 = std::fmax(a->y, b->y) + apart;
        lim = _mm_setr_ps(float_out(x1, false), float_out(y1, false), float_out(-x0, false), float_out(-y0, false));
        /* side = dx (y - py) - dy (x - px) = dx y - dy x - k is linear: its
        ** extremes over the box lie at corners */
        const double margin = 1e-7 * dlen * (m->plan_ext + dlen) +
                              1e-13 * (std::fabs(dx) + std::fabs(dy)) * (m->plan_big + std::fabs(px) + std::fabs(py));
        /* relative float rounding, and an absolute part for values below
        ** the float range's normal numbers */
        const double slack = 8 * 0x1p-24 * (std::fabs(dx) + std::fabs(dy)) * (m->plan_big + std::fabs(px) + std::fabs(py)) +
                             0x1p-140 * (1 + m->plan_big);
        const double k = dx * py - dy * px;
        const float fx = (float)-dy, fy = (float)dx;
        const bool ylo_max = !(dx >= 0), xlo_max = dy >= 0;
        c_lo = _mm_setr_ps(xlo_max ? 0 : fx, ylo_max ? 0 : fy, xlo_max ? fx : 0, ylo_max ? fy : 0);
        c_hi = _mm_setr_ps(xlo_max ? fx : 0, ylo_max ? fy : 0, xlo_max ? 0 : fx, ylo_max ? 0 : fy);
        above = _mm_setr_ps(float_out(k + margin + slack, false), HUGE_VALF, HUGE_VALF, HUGE_VALF);
        below = _mm_setr_ps(-HUGE_VALF, float_out(k - margin - slack, true), -HUGE_VALF, -HUGE_VALF);
        /* the same bounds and products for four boxes at once, a box a lane */
        float l[4];
        _mm_storeu_ps(l, lim);
        lx1 = _mm_set1_ps(l[0]);
        ly1 = _mm_set1_ps(l[1]);
        lx0 = _mm_set1_ps(-l[2]);
        ly0 = _mm_set1_ps(-l[3]);
        vx = _mm_set1_ps(fx);
        vy = _mm_set1_ps(fy);
        hi_x = xlo_max;
        hi_y = ylo_max;
        above4 = _mm_set1_ps(_mm_cvtss_f32(above));
        below4 = _mm_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(below, below, 1)));
    }
    /* Bit i set when box i is not beside, as beside() answers: the side
    ** values are the same float sums of the same products. */
    unsigned near4(const tess_plan_box *b0, const tess_plan_box *b1, const tess_plan_box *b2,
                   const tess_plan_box *b3) const
    {
        __m128 xmin = _mm_loadu_ps(&b0->xmin), ymin = _mm_loadu_ps(&b1->xmin);
        __m128 xmax = _mm_loadu_ps(&b2->xmin), ymax = _mm_loadu_ps(&b3->xmin);
        _MM_TRANSPOSE4_PS(xmin, ymin, xmax, ymax);
        __m128 out = _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(xmin, lx1), _mm_cmpgt_ps(ymin, ly1)),
                               _mm_or_ps(_mm_cmplt_ps(xmax, lx0), _mm_cmplt_ps(ymax, ly0)));
        const __m128 xl = hi_x ? xmax : xmin, xh = hi_x ? xmin : xmax;
        const __m128 yl = hi_y ? ymax : ymin, yh = hi_y ? ymin : ymax;
        const __m128 lo = _mm_add_ps(_mm_mul_ps(xl, vx), _mm_mul_ps(yl, vy));
        const __m128 hi = _mm_add_ps(_mm_mul_ps(xh, vx), _mm_mul_ps(yh, vy));
        out = _mm_or_ps(out, _mm_or_ps(_mm_cmpgt_ps(lo, above4), _mm_cmplt_ps(hi, below4)));
        return ~(unsigned)_mm_movemask_ps(out) & 15u;
    }
    bool beside(const tess_plan_box &box) const
    {
        const __m128 bx = _mm_loadu_ps(&box.xmin);
        __m128 out = _mm_cmpgt_ps(_mm_xor_ps(bx, _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f)), lim);
        /* each product has one x and one y term, the others are 0 */
        const __m128 plo = _mm_mul_ps(bx, c_lo), phi = _mm_mul_ps(bx, c_hi);
        const __m128 pair = _mm_add_ps(_mm_unpacklo_ps(plo, phi), _mm_unpackhi_ps(plo, phi));
        const __m128 side = _mm_add_ps(pair, _mm_movehl_ps(pair, pair));
        out = _mm_or_ps(out, _mm_or_ps(_mm_cmpgt_ps(side, above), _mm_cmplt_ps(side, below)));
        return _mm_movemask_ps(out) != 0;
    }
};
}  // namespace

namespace {
/* grid_query_next inline: the ids met in increasing order, read through
** the words of the set that hold one. */
struct met_ids {
    const grid_idx *g;
    uint32_t        sum = 0, sum_rest = 0, word = 0, rest = 0;
    explicit met_ids(const grid_idx *grid) : g(grid) {}
    int next()
    {
        for (;;) {
            if (rest) {
                const uint32_t id = word * 32 + (uint32_t)__builtin_ctz(rest);
                rest &= rest - 1;
                return id < g->seen.limit ? (int)id : -1;
            }
            if (sum_rest) {
                word = (sum - 1) * 32 + (uint32_t)__builtin_ctz(sum_rest);
                sum_rest &= sum_rest - 1;
                rest = g->seen.bits[word];
                continue;
            }
            if (sum >= g->seen_words.words)
                return -1;
            sum_rest = g->seen_words.bits[sum++];
        }
    }
};

/* The cell lists of a block index over facets 0 .. nf - 1: each cell's ids
** below nf, its count raised to a multiple of four by repeating its last
** entry, so the filter takes whole groups. -1 when no memory is had. */
int lists_build(const grid_idx *g, const tess_plan_box *boxes, uint32_t nf, tess_cell_lists *out)
{
    const uint32_t ncells = g->nx * g->ny;
    auto block = [&](uint32_t b) { return (const grid_block *)(g->store.base + (size_t)(b - 1) * g->store.stride); };
    auto each = [&](uint32_t c, auto fn) {
        uint32_t count = g->cells[c].count;
        for (uint32_t b = g->cells[c].first; b; count = GRID_BLOCK_IDS) {
            const grid_block *blk = block(b);
            b = blk->prev;
            for (uint32_t i = 0; i < count; i++)
                if (blk->id[i] < nf)
                    fn(blk->id[i]);
        }
    };
    size_t total = 0;
    for (uint32_t c = 0; c < ncells; c++) {
        size_t n = 0;
        each(c, [&](uint32_t) { n++; });
        total += (n + 3) & ~(size_t)3;
    }
    if (total > UINT32_MAX)
        return -1;
    const size_t at_box = ((size_t)(ncells + 1) * 4 + 63) & ~(size_t)63;
    const size_t at_id = at_box + total * sizeof(tess_plan_box);
    const size_t page = plat_vm_page_size();
    const size_t bytes = (at_id + total * 4 + page - 1) / page * page;
    auto *base = (uint8_t *)plat_vm_reserve(bytes);
    if (!base)
        return -1;
    if (plat_vm_commit(base, bytes) != 0) {
        plat_vm_release(base, bytes);
        return -1;
    }
    out->start = (uint32_t *)base;
    out->box = (tess_plan_box *)(base + at_box);
    out->id = (uint32_t *)(base + at_id);
    out->bytes = bytes;
    uint32_t k = 0;
    for (uint32_t c = 0; c < ncells; c++) {
        out->start[c] = k;
        each(c, [&](uint32_t id) {
            out->box[k] = boxes[id];
            out->id[k++] = id;
        });
        for (; k & 3; k++) {
            out->box[k] = out->box[k - 1];
            out->id[k] = out->id[k - 1];
        }
    }
    out->start[ncells] = k;
    return 0;
}

/* section_mark over the cell lists: a cell's boxes are read in a row, four
** at a time, its entries asked for some cells before. */
int section_mark_lists(grid_idx *g, const vec2 *p, const vec2 *q, const tess_cell_lists &l, const seg_filter &near)
{
    if (grid_query_begin(g) != 0)
        return -1;
    grid_sweep w;
    grid_sweep_init(g, p, q, &w);
    constexpr uint32_t AHEAD = 8, ENTRIES = 4;
    uint32_t ring[AHEAD];
    uint32_t head = 0, n = 0;
    bool walking = true;
    for (;;) {
        while (walking && n < AHEAD) {
            int32_t cell[2];
            if (grid_sweep_next(g, &w, cell) != 0) {
                walking = false;
                break;
            }
            const uint32_t c = g->nx * (uint32_t)cell[1] + (uint32_t)cell[0];
            __builtin_prefetch(&l.start[c]);
            ring[(head + n++) % AHEAD] = c;
        }
        if (!n)
            return 0;
        if (n > ENTRIES) {
            const uint32_t c = ring[(head + ENTRIES) % AHEAD];
            const uint32_t s = l.start[c], e = l.start[c + 1];
            if (s < e) {
                for (const uint8_t *a = (const uint8_t *)&l.box[s]; a < (const uint8_t *)&l.box[e]; a += 64)
                    __builtin_prefetch(a);
                __builtin_prefetch(&l.box[e - 1]);
                __builtin_prefetch(&l.id[s]);
                __builtin_prefetch(&l.id[e - 1]);
            }
        }
        const uint32_t c = ring[head];
        head = (head + 1) % AHEAD;
        n--;
        const uint32_t e = l.start[c + 1];
        for (uint32_t i = l.start[c]; i < e; i += 4)
            for (unsigned m = near.near4(&l.box[i], &l.box[i + 1], &l.box[i + 2], &l.box[i + 3]); m; m &= m - 1)
                grid_seen_set(g, l.id[i + __builtin_ctz(m)]);
    }
}

/* The ids a section must look at, marked: through the cell lists where a
** large mesh has them, else by the grid's own segment query. */
int section_mark(grid_idx *g, const vec2 *p, const vec2 *q, const tess_plan_box *boxes, uint32_t nf,
                 const seg_filter &near, const tess_cell_lists *lists)
{
    if (lists)
        return section_mark_lists(g, p, q, *lists, near);
    auto keep = [&](uint32_t id) { return id < nf && !near.beside(boxes[id]); };
    return grid_query_seg_if(g, p, q, keep, [&](uint32_t id) {
        if (id < nf)
            __builtin_prefetch(&boxes[id]);
    });
}

}  // namespace

int tess_mesh_section(tess_mesh *mesh, const vec3 *a, const vec3 *b, tess_piece_fn cb, void *ctx)
{
    grid_idx *g = mesh ? mesh->index : nullptr;
    if (!g)
        return -1;
    const tess_seg seg{*a, sub(*b, *a)};
    static const int remap[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    const double sx0 = std::fmin(a->x, b->x), sx1 = std::fmax(a->x, b->x);
    const double sy0 = std::fmin(a->y, b->y), sy1 = std::fmax(a->y, b->y);
    const double dlen = len2d(seg.d);
    const seg_filter near(mesh, a, b, dlen);
    const tess_plan_box *boxes = tess_mesh_plan_boxes(mesh);
    const facet_reader facets(mesh);
    const uint32_t nf = mesh->nfacets;
    vec2 pa{a->x, a->y}, pb{b->x, b->y};
    /* the lists pay where the boxes are too many to stay in the caches */
    const bool big = g->mode == GRID_BLOCKS && (size_t)nf * sizeof(tess_plan_box) > (1u << 21);
    if (big && !mesh->lists.start && lists_build(g, boxes, nf, &mesh->lists) != 0)
        mesh->lists = tess_cell_lists{};
    if (section_mark(g, &pa, &pb, boxes, nf, near, big && mesh->lists.start ? &mesh->lists : nullptr) != 0)
        return -1;
    /* The facets met go through a ring: each record is asked for when its
    ** id comes in, a ring ahead of its cut, and its corner points once
    ** the record is there, a few facets ahead, so the cuts wait less on
    ** memory. */
    met_ids met(g);
    constexpr uint32_t RING = 32, POINTS_AHEAD = 8;
    uint32_t ring[RING];
    uint32_t got = 0, done = 0;
    bool more = true;
    for (;;) {
        for (int id; more && got - done < RING; ring[got++ % RING] = (uint32_t)id) {
            if ((id = met.next()) < 0) {
                more = false;
                break;
            }
            __builtin_prefetch(facets[(uint32_t)id]);
        }
        if (done == got)
            break;
        if (done + POINTS_AHEAD < got) {
            const tess_facet *ahead = facets[ring[(done + POINTS_AHEAD) % RING]];
            __builtin_prefetch(ahead->a);
            __builtin_prefetch(ahead->b);
            __builtin_prefetch(ahead->c);
        }
        const uint32_t id = ring[done++ % RING];
        const tess_facet *f = facets[id];
        vec3 v[3] = {pt(f->a), pt(f->b), pt(f->c)};
        /* most facets of the cells crossed lie beside the segment: apart in
        ** plan, or wholly on one side of its line by more than the cuts'
        ** tolerances could bridge */
        const double xmin = min3(v[0].x, v[1].x, v[2].x), xmax = max3(v[0].x, v[1].x, v[2].x);
        const double ymin = min3(v[0].y, v[1].y, v[2].y), ymax = max3(v[0].y, v[1].y, v[2].y);
        const double ext = std::max(std::max(std::fabs(v[1].x - v[0].x), std::fabs(v[2].x - v[0].x)),
                                    std::max(std::fabs(v[1].y - v[0].y), std::fabs(v[2].y - v[0].y)));
        const double apart = 1e-7 * (ext + dlen);
        if (xmax < sx0 - apart || xmin > sx1 + apart || ymax < sy0 - apart || ymin > sy1 + apart)
            continue;
        double side[3];
        for (int i = 0; i < 3; i++)
            side[i] = cross2(seg.d, sub(v[i], seg.p));
        const double margin = 1e-7 * dlen * (ext + dlen);
        if ((side[0] > margin && side[1] > margin && side[2] > margin) ||
            (side[0] < -margin && side[1] < -margin && side[2] < -margin))
            continue;
        /* an edge along the segment's line (a sliver at a seam, the border
        ** of two patches) is a piece of the section itself: the cuts below
        ** take its ends for parallel, and the facets beside it may stop a
        ** rounding short of the line, a crack the section would fall into */
        const double on_line = 1e-9 * dlen * (ext + dlen);
        for (int i = 0; i < 3; i++) {
            const int j = (i + 1) % 3;
            if (!(std::fabs(side[i]) <= on_line && std::fabs(side[j]) <= on_line))
                continue;
            double t0 = dot2(sub(v[i], seg.p), seg.d) / (dlen * dlen), t1 = dot2(sub(v[j], seg.p), seg.d) / (dlen * dlen);
            if (!(std::fabs(t1 - t0) > EPS))
                continue;
            const double lo = std::max(std::min(t0, t1), 0.0), hi = std::min(std::max(t0, t1), 1.0);
            if (!(hi > lo))
                continue;
            vec3 q[2];
            for (int k = 0; k < 2; k++) {
                const double f = ((k ? hi : lo) - t0) / (t1 - t0);
                q[k] = {v[i].x + f * (v[j].x - v[i].x), v[i].y + f * (v[j].y - v[i].y), v[i].z + f * (v[j].z - v[i].z)};
            }
            cb(f->data, &q[0], &q[1], ctx);
        }
        cut_pt c[5];
        int n = 0;
        for (int i = 0; i < 3; i++) {
            tess_seg e{v[i], sub(v[(i + 1) % 3], v[i])};
            int code;
            if (edge_cut(&seg, dlen, &e, &code, &c[n].p) == 0) {
                c[n].code = code < 0 ? -1 : remap[i][code];
                n++;
            }
        }
        reduce(c, &n);
        if (n == 2) {
            if (c[0].code != c[1].code || c[0].code == -1) {
                cb(f->data, &c[0].p, &c[1].p, ctx);
                continue;
            }
            n = 1;
        }
        double grow = EPS * std::max(xmax - xmin, ymax - ymin);
        for (const vec3 *e : {a, b}) {
            if (e->x < xmin - grow || e->x > xmax + grow || e->y < ymin - grow || e->y > ymax + grow)
                continue;
            if (tess_facet_contains_xy(e, f) && tess_facet_point_below(e, f, &c[n].p) == 0)
                c[n++].code = -1;
        }
        reduce(c, &n);
        if (n >= 2 && v3_dist(&c[0].p, &c[1].p) > 0)
            cb(f->data, &c[0].p, &c[1].p, ctx);
    }
    return 0;
}

int tess_mesh_probe(tess_mesh *mesh, const vec3 *p, tess_probe_fn cb, void *ctx)
{
    grid_idx *g = mesh ? mesh->index : nullptr;
    if (!g)
        return -1;
    const tess_plan_box *boxes = tess_mesh_plan_boxes(mesh);
    const uint32_t nf = mesh->nfacets;
    /* the float box holds the facet's and is no smaller: a point it leaves
    ** lies outside the facet's box grown as below */
    auto near = [&](uint32_t id) {
        if (id >= nf)
            return false;
        const tess_plan_box &bx = boxes[id];
        const double grow = EPS * std::max((double)bx.xmax - bx.xmin, (double)bx.ymax - bx.ymin);
        return !(p->x < bx.xmin - grow || p->x > bx.xmax + grow || p->y < bx.ymin - grow || p->y > bx.ymax + grow);
    };
    vec2 q{p->x, p->y};
    if (grid_query_seg_if(g, &q, &q, near) != 0)
        return -1;
    for (int id; (id = grid_query_next(g)) >= 0;) {
        tess_facet *f = tess_mesh_facet(mesh, (uint32_t)id);
        vec3 v[3] = {pt(f->a), pt(f->b), pt(f->c)};
        double xmin = min3(v[0].x, v[1].x, v[2].x), xmax = max3(v[0].x, v[1].x, v[2].x);
        double ymin = min3(v[0].y, v[1].y, v[2].y), ymax = max3(v[0].y, v[1].y, v[2].y);
        double grow = EPS * std::max(xmax - xmin, ymax - ymin);
        if (p->x < xmin - grow || p->x > xmax + grow || p->y < ymin - grow || p->y > ymax + grow)
            continue;
        vec3 on;
        if (tess_facet_contains_xy(p, f) && tess_facet_point_below(p, f, &on) == 0)
            cb(&on, f, ctx);
    }
    return 0;
}

void tess_drop_init(tess_drop_query *q, const vec3 *axis)
{
    q->axis = *axis;
    q->best = {0, 0, 0};
    q->height = -DBL_MAX;
    q->facet = nullptr;
}

void tess_drop_keep_highest(const vec3 *point, tess_facet *facet, void *query)
{
    tess_drop_query *q = static_cast<tess_drop_query *>(query);
    double h = point->x * q->axis.x + point->y * q->axis.y + point->z * q->axis.z;
    if (h > q->height) {
        q->height = h;
        q->best = *point;
        q->facet = facet;
    }
}

int tess_drop_result(vec3 *point_out, vec3 *normal_out, const tess_drop_query *q)
{
    if (q->height == -DBL_MAX)
        return -1;
    if (point_out)
        *point_out = q->best;
    if (normal_out)
        tess_facet_normal_at(q, normal_out);
    return 0;
}

int tess_mesh_drop(tess_mesh *mesh, const vec3 *p, const vec3 *axis, vec3 *point_out, vec3 *normal_out)
{
    tess_drop_query q;
    tess_drop_init(&q, axis);
    tess_mesh_probe(mesh, p, tess_drop_keep_highest, &q);
    return tess_drop_result(point_out, normal_out, &q);
}

namespace {
struct above_test {
    vec3   a, d;        /* the segment */
    double l2;          /* its squared length in XY */
    double tol;
    int    above;
};

void above_piece(uint32_t, const vec3 *p, const vec3 *q, void *ctx)
{
    above_test *t = static_cast<above_test *>(ctx);
    for (const vec3 *e : {p, q}) {
        double s = t->l2 > 0 ? ((e->x - t->a.x) * t->d.x + (e->y - t->a.y) * t->d.y) / t->l2 : 0;
        s = std::fmax(0.0, std::fmin(1.0, s));
        if (e->z > t->a.z + s * t->d.z + t->tol)
            t->above = 1;
    }
}
}  // namespace

/* The pieces are straight over the segment's line in plan, so their ends
** tell whether one rises above it. */
int mesh_segment_test(tess_mesh *mesh, const vec3 *a, const vec3 *b)
{
    above_test t{*a, sub(*b, *a), 0, 0, 0};
    t.l2 = t.d.x * t.d.x + t.d.y * t.d.y;
    t.tol = 1e-9 * (len(t.d) + std::fabs(a->z) + std::fabs(b->z));
    if (tess_mesh_section(mesh, a, b, above_piece, &t) != 0)
        return -1;
    return t.above ? 0 : 1;
}
