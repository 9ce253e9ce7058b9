/*
** spl.cpp -- Hermite splines: headers, node access, location, segment
** evaluation and lengths.
**
** Invariants:
**  1. The global parameter advances one unit per segment: node i lies at
**     t = i, so segment derivatives are derivatives with respect to t.
**  2. Node indices past the end are clamped to the last node; a one-node
**     spline evaluates with node 0 at both ends of its segment, a spline
**     without nodes (a record may say 0) with a zero node.
**  3. Nodes are found in memory only when the header says so (SPL_IN_MEMORY)
**     and carries the nodes' address beside its 44 stored bytes; a header
**     read from the store never has either, so the node word is always a
**     store offset, never an address.
*/
#include "curves/spl.h"

#include <cmath>
#include <cstring>

#include "database/db_int.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "framework/mem.h"
#include "framework/parr.h"

/* ---- headers and in-memory splines ---- */

void spl_header_init(spl_header *hdr, uint32_t n, uint16_t flags)
{
    std::memset(hdr, 0, sizeof *hdr);
    hdr->n = (uint16_t)n;
    hdr->flags = flags;
    hdr->t0 = 0.0;
    hdr->t1 = n > 0 ? (double)(n - 1) : 0.0;
}

int spl_header_init_at(uint32_t offset, uint32_t n, uint16_t flags)
{
    spl_header h;
    spl_header_init(&h, n, flags);
    uint8_t *p = db_bytes_rw(offset + ENT_HDR, SPL_HEADER_SIZE);
    if (!p)
        return -1;
    std::memcpy(p, &h, SPL_HEADER_SIZE);
    return 0;
}

int spl_alloc(spl_header **out, uint32_t n)
{
    *out = nullptr;
    if (n > 0xFFFF)
        return -1;
    uint8_t *b = (uint8_t *)emalloc((uint32_t)(sizeof(spl_header) + SPL_NODE_SIZE * (size_t)n));
    if (!b)
        return -1;
    spl_header *h = (spl_header *)b;
    spl_header_init(h, n, SPL_IN_MEMORY);
    std::memset(b + sizeof(spl_header), 0, SPL_NODE_SIZE * (size_t)n);
    h->mem = (spl_node_rec *)(b + sizeof(spl_header));
    *out = h;
    return 0;
}

void spl_free(spl_header *p)
{
    if (p)
        efree(p);
}

/* ---- nodes ---- */

static int32_t spl_clamp_index(int32_t i, const spl_header *hdr)
{
    int32_t last = (int32_t)hdr->n - 1;
    if (i > last)
        i = last;
    return i < 0 ? 0 : i;
}

/* What a spline without nodes evaluates to: nothing is read past its
** header. */
static const spl_node_rec spl_no_node = {};

const spl_node_rec *spl_node(int32_t i, const spl_header *hdr)
{
    if (hdr->n == 0)
        return &spl_no_node;
    i = spl_clamp_index(i, hdr);
    if ((hdr->flags & SPL_IN_MEMORY) && hdr->mem)
        return hdr->mem + i;
    return (const spl_node_rec *)(db_base() + hdr->node + SPL_NODE_SIZE * (uint32_t)i);
}

spl_node_rec *spl_node_wr(int32_t i, const spl_header *hdr)
{
    if (hdr->n == 0)
        return nullptr;
    i = spl_clamp_index(i, hdr);
    if ((hdr->flags & SPL_IN_MEMORY) && hdr->mem)
        return hdr->mem + i;
    return (spl_node_rec *)db_bytes_rw(hdr->node + SPL_NODE_SIZE * (uint32_t)i, SPL_NODE_SIZE);
}

/* ---- location and evaluation ---- */

int spl_locate(spl_pos *pos, const spl_header *hdr)
{
    int clamped = 0;
    if (pos->t <= hdr->t0 - 1e-8) {
        pos->t = hdr->t0 - 1e-8;
        clamped = 1;
    } else if (pos->t >= hdr->t1 + 1e-8) {
        pos->t = hdr->t1 + 1e-8;
        clamped = 1;
    }
    double f = std::floor(pos->t);
    int32_t seg = f > 65535.0 ? 65535 : f < -1.0 ? -1 : (int32_t)f;
    if (seg >= (int32_t)hdr->n - 1)
        seg = (int32_t)hdr->n - 2;
    if (seg < 0)
        seg = 0;
    pos->seg = seg;
    pos->s = pos->t - seg;
    return clamped;
}

/* The segment's four coefficients in the Hermite basis. */
struct spl_seg {
    const spl_node_rec *a, *b;
    double h;
};

static spl_seg spl_seg_of(const spl_header *hdr, const spl_pos *pos)
{
    spl_seg g;
    g.a = spl_node(pos->seg, hdr);
    g.b = spl_node(pos->seg + 1, hdr);
    g.h = std::fabs(g.a->h);
    return g;
}

static void spl_combine(vec3 *out, const spl_seg &g, const double w[4])
{
    double r[3];
    for (int k = 0; k < 3; k++)
        r[k] = g.a->p[k] * w[0] + g.b->p[k] * w[1] + g.h * g.a->t[k] * w[2] +
               g.h * g.b->t[k] * w[3];
    *out = vec3{r[0], r[1], r[2]};
}

void spl_seg_point(vec3 *out, const spl_header *hdr, const spl_pos *pos)
{
    double s = pos->s, s2 = s * s, s3 = s2 * s;
    const double w[4] = {2 * s3 - 3 * s2 + 1, 3 * s2 - 2 * s3, s3 - 2 * s2 + s, s3 - s2};
    spl_combine(out, spl_seg_of(hdr, pos), w);
}

void spl_seg_deriv1(vec3 *out, const spl_header *hdr, const spl_pos *pos)
{
    double s = pos->s, s2 = s * s;
    const double w[4] = {6 * s2 - 6 * s, 6 * s - 6 * s2, 3 * s2 - 4 * s + 1, 3 * s2 - 2 * s};
    spl_combine(out, spl_seg_of(hdr, pos), w);
}

void spl_seg_deriv2(vec3 *out, const spl_header *hdr, const spl_pos *pos)
{
    double s = pos->s;
    const double w[4] = {12 * s - 6, 6 - 12 * s, 6 * s - 4, 6 * s - 2};
    spl_combine(out, spl_seg_of(hdr, pos), w);
}

/* ---- lengths ---- */

static double spl_abs_h(int32_t i, const spl_header *hdr) { return std::fabs(spl_node(i, hdr)->h); }

double spl_chord(int32_t i, const spl_header *hdr)
{
    int32_t last = (int32_t)hdr->n - 2;
    if (i > last)
        i = last;
    if (i < 0)
        i = 0;
    const spl_node_rec *a = spl_node(i, hdr), *b = spl_node(i + 1, hdr);
    double dx = b->p[0] - a->p[0], dy = b->p[1] - a->p[1], dz = b->p[2] - a->p[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

/* Length from a to b (a <= b, both located on hdr) with per-segment
** lengths from seg_len. */
static double spl_walk(const spl_header *hdr, const spl_pos &a, const spl_pos &b,
                       double (*seg_len)(int32_t, const spl_header *))
{
    if (a.seg == b.seg)
        return (b.s - a.s) * seg_len(a.seg, hdr);
    double L = (1.0 - a.s) * seg_len(a.seg, hdr) + b.s * seg_len(b.seg, hdr);
    for (int32_t i = a.seg + 1; i < b.seg; i++)
        L += seg_len(i, hdr);
    return L;
}

double spl_length_between(double a, double b, const spl_header *hdr)
{
    if (a > b) {
        double t = a;
        a = b;
        b = t;
    }
    /* a trimmed spline still measures from the given parameters */
    spl_header w = *hdr;
    double last = hdr->n > 0 ? (double)(hdr->n - 1) : 0.0;
    if (w.t0 > 0.0)
        w.t0 = 0.0;
    if (w.t1 < last)
        w.t1 = last;
    spl_pos pa{a, 0, 0}, pb{b, 0, 0};
    spl_locate(&pa, &w);
    spl_locate(&pb, &w);
    return spl_walk(&w, pa, pb, spl_abs_h);
}

double spl_chord_length_from(const spl_header *hdr, const spl_pos *pos, double dt)
{
    double a = pos->t, b = pos->t + dt, sign = 1.0;
    if (dt < 0) {
        double t = a;
        a = b;
        b = t;
        sign = -1.0;
    }
    spl_pos pa{a, 0, 0}, pb{b, 0, 0};
    spl_locate(&pa, hdr);
    spl_locate(&pb, hdr);
    return sign * spl_walk(hdr, pa, pb, spl_chord);
}

void spl_chord_length_between(const spl_header *hdr, double a, double b, double *out)
{
    spl_pos p{a, 0, 0};
    *out = spl_chord_length_from(hdr, &p, b - a);
}

/* The cursor of the length search: segment k and the length before it. */
static struct {
    int32_t k;
    double  A;
} spl_cursor;

void spl_length_cursor_reset()
{
    spl_cursor.k = 0;
    spl_cursor.A = 0.0;
}

int spl_param_at_length(const spl_header *hdr, double L, double *out)
{
    int32_t n = hdr->n;
    if (spl_cursor.k >= n - 1)
        return -1;
    double h = spl_abs_h(spl_cursor.k, hdr);
    while (spl_cursor.A + h <= L && spl_cursor.k < n - 2) {
        spl_cursor.A += h;
        spl_cursor.k++;
        h = spl_abs_h(spl_cursor.k, hdr);
    }
    double t = spl_cursor.k;
    if (h > 1e-8)
        t += (L - spl_cursor.A) / h;
    *out = t;
    return 0;
}

int spl_param_at_length_first(const spl_header *hdr, double L, double *out)
{
    spl_length_cursor_reset();
    return spl_param_at_length(hdr, L, out);
}

/* ---- segments of a trimmed spline ---- */

void spl_node_range_of(int32_t *i0, int32_t *i1, double t0, double t1, int32_t n)
{
    double a = std::floor(t0 + 0.001), b = std::ceil(t1 - 0.001);
    if (a < -1.0)
        a = -1.0;
    if (a > n - 1.0)
        a = n - 1.0;
    if (b < 0.0)
        b = 0.0;
    if (b > (double)n)
        b = (double)n;
    *i0 = (int32_t)a;
    *i1 = (int32_t)b;
}

void spl_node_range(int32_t *i0, int32_t *i1, const spl_header *hdr)
{
    spl_node_range_of(i0, i1, hdr->t0, hdr->t1, hdr->n);
}

double spl_seg_fraction(int32_t i, const int32_t range[2], const spl_header *hdr)
{
    if (i == range[0])
        return std::fmin(hdr->t1, i + 1.0) - hdr->t0;
    if (range[1] - i == 1)
        return hdr->t1 - std::fmax(hdr->t0, (double)i);
    return 1.0;
}

double spl_seg_length(int32_t i, const int32_t range[2], const spl_header *hdr)
{
    return spl_chord(i, hdr) * spl_seg_fraction(i, range, hdr);
}

double spl_seg_start_param(int32_t i, const int32_t range[2], const spl_header *hdr)
{
    if (i == range[0])
        return hdr->t0;
    if (range[1] - i == 1)
        return std::fmax((double)i, hdr->t0);
    return i;
}

void spl_param_map_range(const spl_header *hdr, int32_t i0, int32_t i1, double t, double *out)
{
    if (t <= i0 + 1.0)
        *out = hdr->t0 + (i0 + 1.0 - hdr->t0) * (t - i0);
    else if (t > i1 - 1.0)
        *out = (i1 - 1.0) + (hdr->t1 - (i1 - 1.0)) * (t - (i1 - 1.0));
    else
        *out = t;
}

/* ---- nearest point on a cubic ---- */

double spl_cubic_nearest_dist2(const vec3 *P, const double coef[12], double *t)
{
    const double p[3] = {P->x, P->y, P->z};
    double d2 = 0.0;
    for (int it = 0; it < 5; it++) {
        double u = *t, C[3], D[3];
        for (int k = 0; k < 3; k++) {
            const double *c = coef + 4 * k;
            C[k] = ((c[3] * u + c[2]) * u + c[1]) * u + c[0];
            D[k] = (3 * c[3] * u + 2 * c[2]) * u + c[1];
        }
        double num = 0, den = 0;
        d2 = 0;
        for (int k = 0; k < 3; k++) {
            double e = p[k] - C[k];
            d2 += e * e;
            num += e * D[k];
            den += D[k] * D[k];
        }
        if (d2 < 1.6e-7 || den <= 0.0)
            break;
        double dt = num / den;
        if (std::fabs(dt) < 1e-6)
            break;
        *t += dt;
    }
    return d2;
}
