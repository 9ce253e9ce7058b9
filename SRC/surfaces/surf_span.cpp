/*
** surf_span.cpp -- span tables of the surface object and its parameter
** range: building the tables from the knots or the grid nodes, trimming
** them to the range, the searches over them, clamping a parameter pair and
** clipping a parameter step to a span cell.
**
** Invariants:
**  1. A table holds the distinct boundaries of its direction in ascending
**     order; span k lies between entries k and k + 1.
**  2. first and count name the entries inside the parameter range; a range
**     end within 1e-8 of a boundary never leaves a sliver span.
**  3. Searches never allocate: they run on every new evaluation key.
*/
#include <algorithm>
#include <cstring>

#include "curves/n_util.h"
#include "curves/nurbs_rec.h"
#include "database/ent.h"
#include "framework/mem.h"
#include "kernel/grid.h"
#include "surfaces/surf.h"
#include "surfaces/surf_int.h"

/* ---- building ---- */

/* The distinct knots from knot[p - 1] to knot[m - p], each with the
** position just after its run. */
static int surf_spans_from_knots(const double *knots, uint32_t p, uint32_t n,
                                 surf_span_table *table)
{
    // The table takes the p + n knots and reads boundaries at positions p - 1 to n. With p = 4, n
    // = 5 and knots 0 0 0 0 1 2 2 2 2, it gets the entries {0, 4}, {1, 5} and {2, 9}. At most n -
    // p + 2 entries can arise, so n + 2 slots are enough.
    uint32_t m = p + n;
    auto *e = (surf_span_entry *)emalloc((n + 2) * (uint32_t)sizeof(surf_span_entry));
    if (!e)
        return -1;
    uint32_t cnt = 0;
    for (uint32_t k = p - 1; k < m - p + 1;) {
        double x = knots[k];
        // The run is followed to the end of the knot vector, beyond the loop's own limit, so the
        // last entry counts the full end run; surf_span_mult relies on that. Equality is exact:
        // knots that differ by rounding give separate entries.
        while (k + 1 < m && knots[k + 1] == x)
            k++;
        k++;
        e[cnt++] = surf_span_entry{x, k};
    }
    table->e = e;
    table->n = cnt;
    table->first = 0;
    table->count = cnt;
    return 0;
}

// Fills one direction's table, 1 for u and any other value for v, with first and count covering
// all entries; surf_spans_build trims them afterwards. The table is overwritten without freeing,
// so the caller must release an old entry array first.
int surf_spans_build_dir(surf_obj *obj, surf_span_table *table, int dir)
{
    *table = surf_span_table{};
    switch (obj->kind) {
    case SURF_GRID: {
        uint32_t n = dir == 1 ? obj->k.grid.cols : obj->k.grid.rows;
        auto *e = (surf_span_entry *)emalloc((n ? n : 1) * (uint32_t)sizeof(surf_span_entry));
        if (!e)
            return -1;
        // Grid nodes have the whole numbers 0 to n - 1 as parameters, so span k is the patch
        // between nodes k and k + 1.
        for (uint32_t i = 0; i < n; i++)
            e[i] = surf_span_entry{(double)i, i + 1};
        *table = surf_span_table{e, n, 0, n};
        return 0;
    }
    case SURF_NURBS: {
        const surf_nurbs_hdr &h = obj->k.nrec;
        uint32_t p = dir == 1 ? h.ku : h.kv, n = dir == 1 ? h.nu : h.nv;
        const uint8_t *rec = (const uint8_t *)ent_data_at(obj->entity) + NREC_SURF_HDR;
        // The v knots follow the ku + nu u knots in the record, 8 bytes each.
        if (dir != 1)
            rec += 8 * (size_t)(h.ku + h.nu);
        /* the store's records start at even offsets: copy the knots out */
        double *knots = (double *)emalloc((p + n) * (uint32_t)sizeof(double));
        std::memcpy(knots, rec, 8 * (size_t)(p + n));
        int rc = surf_spans_from_knots(knots, p, n, table);
        efree(knots);
        return rc;
    }
    case SURF_MEM: {
        const nurbs_surf *s = obj->k.mem;
        return dir == 1 ? surf_spans_from_knots(s->knots_u, s->order_u, s->n_u, table)
                        : surf_spans_from_knots(s->knots_v, s->order_v, s->n_v, table);
    }
    case SURF_DERIVED: {
        surf_desc d;
        surf_obj *inner = obj->k.der.inner;
        // The inner surface's degree in this direction is needed to build the map between its
        // parameters and the derived ones.
        if (surf_describe(inner, &d) != 0)
            return -1;
        surf_derived &der = obj->k.der;
        surf_map_entry **map = dir == 1 ? &der.umap : &der.vmap;
        uint32_t *cnt = dir == 1 ? &der.nu : &der.nv;
        surf_free_ptr((void **)map);
        int rc = surf_map_build(inner, map, cnt, table, dir, (int)(dir == 1 ? d.degree_u : d.degree_v));
        if (rc != 0)
            return rc;
        /* the inner range ends as derived parameters */
        double r[4];
        surf_param_range(inner, r);
        for (int end = 0; end < 2; end++) {
            double t = r[(dir - 1) + 2 * end];
            int k = surf_map_find_value(*map, *cnt, t);
            // The offset from the map entry's inner value carries over to its key: an entry with
            // value 2 and key 5 takes t = 2.3 to 5.3. The slots follow the range order u min, v
            // min, u max, v max, so direction 2 fills 1 and 3.
            der.range[(dir - 1) + 2 * end] = t - (*map)[k].value + (*map)[k].key;
        }
        return 0;
    }
    default: return -1;
    }
}

// Rebuilds both tables from nothing. The order matters: for a derived surface, building the tables
// also sets the range, and trimming needs both the tables and the final range. A failure in the
// second direction leaves the first table built but untrimmed.
int surf_spans_build(surf_obj *obj)
{
    // Both old tables go before either is built, so an early return leaves no pointer to freed
    // entries.
    for (surf_span_table &t : obj->span) {
        surf_free_ptr((void **)&t.e);
        t = surf_span_table{};
    }
    for (int dir = 1; dir <= 2; dir++) {
        int rc = surf_spans_build_dir(obj, &obj->span[dir - 1], dir);
        if (rc != 0)
            return rc;
    }
    double r[4];
    if (surf_param_range(obj, r) != 0)
        return -1;
    // A range whose end lies before its start shrinks to zero width at the start; trimming still
    // leaves such a range one span.
    r[2] = std::max(r[2], r[0]);
    r[3] = std::max(r[3], r[1]);
    surf_put_param_range(obj, r);
    surf_spans_trim(obj, &obj->span[0], 1);
    surf_spans_trim(obj, &obj->span[1], 2);
    return 0;
}

/* ---- searches ---- */

/* The span of t among e[0 .. n - 1] (last = n - 2). */
static int surf_span_search(const surf_span_entry *e, uint32_t n, double t, int left,
                            uint32_t *out)
{
    // The index is set on the failing paths too: a value off either end gets the nearest span, and
    // a table with fewer than two entries gives 0. Callers such as surf_spans_trim and
    // surf_span_range_at use the index and ignore the status.
    int last = (int)n - 2;
    if (last < 0 || t < e[0].param) {
        *out = 0;
        return -1;
    }
    if (t > e[last].param) {
        *out = (uint32_t)last;
        return -1;
    }
    /* evenly spaced breakpoints (a grid's, uniform knots) give the span
    ** from where t lies between the ends; the search finds the same one */
    const double w = e[n - 1].param - e[0].param;
    if (w > 0 && t >= e[0].param) {
        // With boundaries 0 to 4 (n = 5), t = 2.5 gives 2.5 / 4 * 4, so span 2. The limit to last
        // keeps e[g + 1] inside the table, and the test below rejects a wrong guess on uneven
        // boundaries, which then go to the bisection.
        int g = std::min(last, (int)((t - e[0].param) / w * (double)(n - 1)));
        if (e[g].param <= t && t < e[g + 1].param) {
            // A boundary belongs to the span that starts there, unless the left side is asked for:
            // t = 2 gives span 2, or span 1 from the left. The first boundary has no span to its
            // left and stays in span 0.
            if (left && g >= 1 && e[g].param == t)
                g--;
            *out = (uint32_t)g;
            return 0;
        }
    }
    // The bisection keeps e[lo] <= t, so the branch that lowers hi is never taken with mid at lo
    // and k cannot become negative. k follows the bound just moved, which makes it right when the
    // loop ends without the break.
    int lo = 0, hi = last, k = 0;
    while (hi > lo) {
        int mid = (lo + hi) / 2;
        if (t < e[mid].param) {
            hi = mid - 1;
            k = mid - 1;
        } else if (t < e[mid + 1].param) {
            k = mid;
            break;
        } else {
            lo = mid + 1;
            k = mid + 1;
        }
    }
    if (left && k >= 1 && e[k].param == t)
        k--;
    *out = (uint32_t)k;
    return 0;
}

static const surf_span_table *surf_table(const surf_obj *obj, int dir)
{
    return &obj->span[dir == 2 ? 1 : 0];
}

// Without flag bit 0 the index counts from the first entry inside the range: with first = 2, a
// value in table span 3 gives 1. Pass the same bit to surf_span_param or surf_span_mult, which add
// first back.
int surf_span_find(surf_obj *obj, double t, int flags, int dir, uint32_t *k)
{
    const surf_span_table *tab = surf_table(obj, dir);
    if (!tab->e) {
        *k = 0;
        return -1;
    }
    if (flags & 1)
        return surf_span_search(tab->e, tab->n, t, flags & SURF_Q_LEFT, k);
    return surf_span_search(tab->e + tab->first, tab->count, t, flags & SURF_Q_LEFT, k);
}

// Sets first and count to the entries that enclose the current range; the entries themselves stay.
// On boundaries 0 to 5 the range 1.2 to 3 gives first = 1 and count = 3, that is entries 1, 2 and
// 3. Run it again whenever the range changes.
int surf_spans_trim(surf_obj *obj, surf_span_table *table, int dir)
{
    if (!table->e || table->n < 2) {
        table->first = 0;
        table->count = table->n;
        return 0;
    }
    double r[4];
    surf_param_range(obj, r);
    double lo = r[dir == 1 ? 0 : 1], hi = r[dir == 1 ? 2 : 3];
    uint32_t i = 0, j = 0;
    surf_span_search(table->e, table->n, lo, 0, &i);
    surf_span_search(table->e, table->n, hi, 0, &j);
    // A range starting just below a boundary starts at that boundary instead; the limit leaves at
    // least one span after it.
    if (i < table->n - 2 && table->e[i + 1].param - lo < 1e-8)
        i++;
    // j turns from the span holding hi into the entry that closes it. When hi sits on the span's
    // lower boundary, the step back drops a span of no width.
    j++;
    if (j > 1 && hi - table->e[j - 1].param < 1e-8)
        j--;
    // A range of zero or tiny width still keeps one span, so count is at least 2 here.
    if (j <= i)
        j = i + 1;
    table->first = i;
    table->count = j - i + 1;
    return 0;
}

/* Entry k of the whole table (flags bit 0) or of those inside the range,
** limited to the last one; -1 when limited. */
static int surf_span_entry_at(const surf_span_table *tab, uint32_t k, int flags, uint32_t *out)
{
    uint32_t first = flags & 1 ? 0 : tab->first;
    uint32_t last = flags & 1 ? tab->n - 1 : tab->first + tab->count - 1;
    uint32_t i = first + k;
    int rc = 0;
    // Comparing k with the distance to the last entry, rather than first + k with last, keeps a
    // huge k from wrapping round.
    if (k > last - first) {
        i = last;
        rc = -1;
    }
    *out = i;
    return rc;
}

// Inside the range, the enclosing entries are pulled in to the range ends: with the range 1.2 to
// 3, entry 0 is boundary 1 but gives 1.2. The outermost entries of the table give the range ends
// even where the range reaches past the table.
int surf_span_param(surf_obj *obj, uint32_t k, int flags, int dir, double *t)
{
    const surf_span_table *tab = surf_table(obj, dir);
    if (!tab->e || tab->n == 0) {
        *t = 0;
        return -1;
    }
    uint32_t i;
    int rc = surf_span_entry_at(tab, k, flags, &i);
    *t = tab->e[i].param;
    if (!(flags & 1)) {
        double r[4];
        surf_param_range(obj, r);
        double lo = r[dir == 1 ? 0 : 1], hi = r[dir == 1 ? 2 : 3];
        if (*t < lo || i == 0)
            *t = lo;
        if (*t > hi || i == tab->n - 1)
            *t = hi;
    }
    return rc;
}

// Evaluates the cross vector on both sides of the parameter line and returns the sine of the angle
// between the two, so 30 degrees gives 0.5. Opposite vectors give 0 just as equal ones do. A zero
// vector on either side gives -1, which no sine from this formula can be.
double surf_crease_sine(surf_obj *obj, const vec2 *at, int dir)
{
    vec3 nr, nl, x;
    surf_eval(obj, SURF_Q_CROSS, at, &nr);
    surf_eval(obj, SURF_Q_CROSS | (dir == 1 ? SURF_Q_LEFT_U : SURF_Q_LEFT_V), at, &nl);
    v3_cross(&x, &nr, &nl);
    const double m = v3_len(&nr) * v3_len(&nl);
    return m > 0.0 ? v3_len(&x) / m : -1.0;
}

// The multiplicity is the difference of neighbouring run ends: indices 4, 5 and 9 give 4, 1 and 4.
// The predecessor comes from the whole table, so the first entry inside a trimmed range is counted
// correctly too. Grid indices rise by one, hence the fixed 2 for that kind.
int surf_span_mult(surf_obj *obj, uint32_t k, int flags, int dir, int *m)
{
    const surf_span_table *tab = surf_table(obj, dir);
    if (!tab->e || tab->n == 0) {
        *m = 0;
        return -1;
    }
    uint32_t i;
    int rc = surf_span_entry_at(tab, k, flags, &i);
    if (obj->kind == SURF_GRID)
        *m = 2;
    else
        *m = (int)tab->e[i].index - (i ? (int)tab->e[i - 1].index : 0);
    return rc;
}

// Counts boundaries, not spans: the number of spans is one less.
int surf_span_count(surf_obj *obj, int flags, int dir, uint32_t *n)
{
    const surf_span_table *tab = surf_table(obj, dir);
    *n = flags & 1 ? tab->n : tab->count;
    return 0;
}

// Bounds of the span holding uv in one direction. A uv off the table gets the nearest end span,
// and a missing table gives 0 for both bounds.
int surf_span_range_at(surf_obj *obj, const vec2 *uv, int flags, int dir, double *lo,
                       double *hi)
{
    uint32_t k = 0;
    surf_span_find(obj, dir == 1 ? uv->x : uv->y, flags, dir, &k);
    surf_span_param(obj, k, flags, dir, lo);
    surf_span_param(obj, k + 1, flags, dir, hi);
    return 0;
}

// Takes the ends of the whole tables, not of the trimmed range, in the order u min, v min, u max,
// v max.
int surf_corner_params(surf_obj *obj, double out[4])
{
    for (int d = 0; d < 2; d++) {
        const surf_span_table &t = obj->span[d];
        out[d] = t.n ? t.e[0].param : 0;
        out[d + 2] = t.n ? t.e[t.n - 1].param : 0;
    }
    return 0;
}

/* ---- the parameter range ---- */

int surf_param_range(surf_obj *obj, double out[4])
{
    // The order u min, v min, u max, v max is relied on throughout: direction d, counted from 0,
    // has its ends at d and d + 2.
    switch (obj->kind) {
    case SURF_GRID: {
        const grid_hdr &g = obj->k.grid;
        out[0] = g.u_min;
        out[1] = g.v_min;
        out[2] = g.u_max;
        out[3] = g.v_max;
        return 0;
    }
    case SURF_NURBS: {
        const surf_nurbs_hdr &h = obj->k.nrec;
        out[0] = h.u0;
        out[1] = h.v0;
        out[2] = h.u1;
        out[3] = h.v1;
        return 0;
    }
    case SURF_MEM: {
        const nurbs_surf *s = obj->k.mem;
        out[0] = s->u_range[0];
        out[1] = s->v_range[0];
        out[2] = s->u_range[1];
        out[3] = s->v_range[1];
        return 0;
    }
    case SURF_DERIVED: std::memcpy(out, obj->k.der.range, sizeof obj->k.der.range); return 0;
    default: out[0] = out[1] = out[2] = out[3] = 0; return -1;
    }
}

// Changes the range but not the span tables, so surf_spans_trim must follow for both directions.
// For a memory surface this writes into the surface the object points to; for a derived one the
// inner surface keeps its range.
int surf_put_param_range(surf_obj *obj, const double in[4])
{
    switch (obj->kind) {
    case SURF_GRID: {
        grid_hdr &g = obj->k.grid;
        g.u_min = in[0];
        g.v_min = in[1];
        g.u_max = in[2];
        g.v_max = in[3];
        return 0;
    }
    case SURF_NURBS: {
        surf_nurbs_hdr &h = obj->k.nrec;
        h.u0 = in[0];
        h.v0 = in[1];
        h.u1 = in[2];
        h.v1 = in[3];
        return 0;
    }
    case SURF_MEM: {
        nurbs_surf *s = obj->k.mem;
        s->u_range[0] = in[0];
        s->v_range[0] = in[1];
        s->u_range[1] = in[2];
        s->v_range[1] = in[3];
        return 0;
    }
    case SURF_DERIVED: std::memcpy(obj->k.der.range, in, sizeof obj->k.der.range); return 0;
    default: return -1;
    }
}

/* Bits of uv at or within 1e-8 of the range's ends; snapped when asked. */
static int surf_edge_bits(surf_obj *obj, vec2 *uv, int snap)
{
    double r[4];
    surf_param_range(obj, r);
    int bits = 0;
    double *t[2] = {&uv->x, &uv->y};
    for (int d = 0; d < 2; d++) {
        // Ordering the ends here makes the test work for a reversed range as well.
        double lo = std::min(r[d], r[d + 2]), hi = std::max(r[d], r[d + 2]);
        int bit_lo = d ? SURF_V_MIN : SURF_U_MIN, bit_hi = d ? SURF_V_MAX : SURF_U_MAX;
        // Values beyond an end count as on it: with the range 0 to 5, u = 5.2 sets SURF_U_MAX and
        // snaps to 5. The upper end is tested first, so a range of no width reports its maximum. A
        // corner sets one bit for each direction.
        if (*t[d] >= hi - 1e-8) {
            if (snap)
                *t[d] = hi;
            bits |= bit_hi;
        } else if (*t[d] <= lo + 1e-8) {
            if (snap)
                *t[d] = lo;
            bits |= bit_lo;
        }
    }
    return bits;
}

int surf_clamp_uv(surf_obj *obj, vec2 *uv) { return surf_edge_bits(obj, uv, 1); }

int surf_uv_at_edge(surf_obj *obj, const vec2 *uv)
{
    // Works on a copy, since the caller's pair must stay as it is.
    vec2 w = *uv;
    return surf_edge_bits(obj, &w, 0);
}

/* ---- steps in the parameter plane ---- */

int surf_clip_uv_seg_tol(surf_obj *obj, vec2 *start, vec2 *end, double tol)
{
    double ulo, uhi, vlo, vhi;
    // The window is the span cell of the start, cut to the parameter range. A start on a boundary
    // gets the cell above it, even for a step towards lower parameters: u = 2 on a grid gives 2 to
    // 3.
    surf_span_range_at(obj, start, 0, 1, &ulo, &uhi);
    surf_span_range_at(obj, start, 0, 2, &vlo, &vhi);
    clip_win win;
    // Widening by tol keeps a start that rounding has put just outside its cell within the window.
    // The start's coordinates are then passed by value, so only the end can move.
    clip_window_get(ulo - tol, uhi + tol, vlo - tol, vhi + tol, &win);
    return clip_segment_win(start->x, start->y, &end->x, &end->y, &win);
}

int surf_clip_uv_seg(surf_obj *obj, vec2 *start, vec2 *end)
{
    return surf_clip_uv_seg_tol(obj, start, end, 1e-8);
}
