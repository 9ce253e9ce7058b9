/*
** grid_convert.cpp -- conversion of picked surfaces into new grid surfaces.
**
** Invariants:
**  1. A patch's corner data are derivatives over its own cell (0..1) until
**     its edge scales change; every scale change keeps Pu x su, Pv x sv and
**     Puv x su x sv, so the patch's shape never moves.
**  2. Nodes are written row of patches after row, left to right: a node is
**     created by the first patch that reaches it and matched and merged by
**     the later ones, whose tangents are first made as long as the node's.
**  3. Nothing is stored for a grid whose counts do not fit the record's
**     16-bit fields or whose bytes do not fit the store: the counts are
**     checked before the record is begun.
*/
#include "surfaces/grid_convert.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "construct/xform.h"
#include "curves/grid_fit.h"
#include "database/db_v.h"
#include "database/pick.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "surfaces/grid_surf.h"
#include "surfaces/surf.h"
#include "toolpath/tool_axis.h"

namespace {

constexpr int      GC_PROMPT = 612;                 /* pick the surfaces */
constexpr int      GC_TOO_MANY = 3920;              /* rows, cols: refused */
constexpr int      GC_BAD_OFFSET = 3921;            /* the offset is no number */
constexpr uint32_t GC_F_OFFSET = 225, GC_F_REVERSE = 226, GC_F_TITLE = 227;
constexpr uint32_t GC_MAX_COUNT = 0xFFFF;           /* the header's u16 counts */
/* Below this fraction of its patch's extent an edge or tangent is
** degenerate (a pole): its scale is kept instead of divided by. Offset
** points at a pole scatter by some 1e-9 of the size (the normal there is
** searched for), so the bound stays well above that. */
constexpr double   GC_ZERO_PART = 1e-6;

/* The form's values, kept from one use of the command to the next. */
char   gc_offset_text[12] = "";
int8_t gc_reverse = -1;

/* The degenerate length of the patch grid_surf_patch_hermite made last. */
double gc_zero = 0;

inline const vec3 &gc_s(const vec3 samples[16], int k, int l) { return samples[4 * l + k]; }

/* c0: the derivative at the near end of the cubic through four equally
** spaced samples over 0..1; c1 at the far end. */
constexpr double GC_C[2][4] = {{-5.5, 9, -4.5, 1}, {-1, 4.5, -9, 5.5}};

void gc_node_get(grid_node *out, int32_t i, int32_t j, const grid_hdr *h)
{
    std::memcpy(out, grid_surf_node_w(i, j, h), sizeof *out);
}

void gc_node_put(const grid_node *n, int32_t i, int32_t j, const grid_hdr *h)
{
    std::memcpy(grid_surf_node_w(i, j, h), n, sizeof *n);
}

/* Node (i, j) from corner (a, b) when the node exists: merged with it. */
void gc_corner_merge(const grid_patch *p, const grid_node *old, uint32_t a, uint32_t b, int32_t i, int32_t j,
                     const grid_hdr *h)
{
    grid_node fresh;
    grid_surf_patch_corner(&fresh, p, a, b);
    grid_surf_node_merge(old, &fresh);
    gc_node_put(&fresh, i, j, h);
}

void gc_corner_new(const grid_patch *p, uint32_t a, uint32_t b, int32_t i, int32_t j, const grid_hdr *h)
{
    grid_node n;
    grid_surf_patch_corner(&n, p, a, b);
    gc_node_put(&n, i, j, h);
}

/* A degenerate edge (a pole) takes the scale of the patch's opposite edge.
** Kept at 1, it would be a length of one unit beside chord lengths, and
** the scale the grid blends across the patch from both edges would bend
** the patch by an amount that depends on the surface's size. */
void gc_patch_degenerate(grid_patch *p, const vec3 s[16])
{
    double cu[2] = {v3_dist(&s[0], &s[3]), v3_dist(&s[12], &s[15])};
    double cv[2] = {v3_dist(&s[0], &s[12]), v3_dist(&s[3], &s[15])};
    for (uint32_t e = 0; e < 2; e++) {
        if (!(cu[e] > gc_zero) && cu[1 - e] > gc_zero)
            grid_surf_patch_scale_u(p->scale[2 * (1 - e)], p, e);
        if (!(cv[e] > gc_zero) && cv[1 - e] > gc_zero)
            grid_surf_patch_scale_v(p->scale[2 * (1 - e) + 1], p, e);
    }
}

/* Patch (i, j) into its four nodes (invariant 2). All its scales are set
** before any corner is written: chords for edges that start new nodes,
** matches to the nodes that exist; no corner depends on a scale change
** made for a later one, so this is the order of writing corner by corner. */
void gc_patch_put(grid_patch *p, const vec3 s[16], int32_t i, int32_t j, const grid_hdr *h)
{
    grid_node n00, n10, n01;
    if (i == 0 && j == 0) {
        grid_surf_patch_scale_u(v3_dist(&s[0], &s[3]), p, 0);
        grid_surf_patch_scale_v(v3_dist(&s[0], &s[12]), p, 0);
    } else {
        gc_node_get(&n00, i, j, h);
        grid_surf_patch_match(&n00, p, 0, 0);
    }
    if (i == 0) {
        grid_surf_patch_scale_v(v3_dist(&s[3], &s[15]), p, 1);
    } else {
        gc_node_get(&n10, i, j + 1, h);
        grid_surf_patch_match(&n10, p, 1, 0);
    }
    if (j == 0) {
        grid_surf_patch_scale_u(v3_dist(&s[12], &s[15]), p, 1);
    } else {
        gc_node_get(&n01, i + 1, j, h);
        grid_surf_patch_match(&n01, p, 0, 1);
    }
    gc_patch_degenerate(p, s);
    if (i == 0 && j == 0)
        gc_corner_new(p, 0, 0, i, j, h);
    else
        gc_corner_merge(p, &n00, 0, 0, i, j, h);
    if (i == 0)
        gc_corner_new(p, 1, 0, i, j + 1, h);
    else
        gc_corner_merge(p, &n10, 1, 0, i, j + 1, h);
    if (j == 0)
        gc_corner_new(p, 0, 1, i + 1, j, h);
    else
        gc_corner_merge(p, &n01, 0, 1, i + 1, j, h);
    gc_corner_new(p, 1, 1, i + 1, j + 1, h);
}

int gc_form_step(void *arg) { return grid_surf_convert_form(static_cast<grid_conv_args *>(arg)); }

int gc_each(int32_t handle, void *arg)
{
    return grid_surf_convert_one(handle, static_cast<const grid_conv_args *>(arg));
}

/* The offset text as a number: 0 for an empty text; -1 when it is none. */
int gc_offset_value(const char *text, double *d)
{
    const char *p = text;
    while (*p == ' ')
        p++;
    if (!*p) {
        *d = 0;
        return 0;
    }
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(p, &end);
    while (end && *end == ' ')
        end++;
    if (end == p || (end && *end) || errno == ERANGE || !std::isfinite(v))
        return -1;
    *d = v;
    return 0;
}

}  // namespace

/* ---- the command ---- */

int grid_surf_convert_cmd()
{
    uint32_t mask = sel_get_type_mask();
    sel_set_type_mask(surf_pick_mask());
    msg_prompt(GC_PROMPT);
    grid_conv_args args{};
    if (pick_job_new(nullptr, gc_form_step, gc_each, nullptr, &args, 0, 0) != 0) {
        sel_set_type_mask(mask);
        return -1;
    }
    int r = pick_job_run(0);
    pick_job_free();
    sel_set_type_mask(mask);
    msg_prompt_text("%s", "");
    if (r == 32)
        menu_escape();
    return 0;
}

int grid_surf_convert_form(grid_conv_args *args)
{
    form_item form[] = {
        {GC_F_OFFSET, nullptr, gc_offset_text, sizeof gc_offset_text - 1},
        {GC_F_REVERSE, nullptr, &gc_reverse, 1},
        {GC_F_TITLE, nullptr, nullptr, 0},
        {0, nullptr, nullptr, 0},
    };
    double d = 0;
    for (;;) {
        if (form_run(form, 0) != FORM_ACCEPTED)
            return -1;
        if (gc_offset_value(gc_offset_text, &d) == 0)
            break;
        msg_error(0, GC_BAD_OFFSET, gc_offset_text);
    }
    if (xform_copy_form() != 0)
        return -1;
    offset_quad(args->quad, d, 0, 0);
    args->reverse = gc_reverse;
    return 0;
}

int grid_surf_convert_one(int32_t handle, const grid_conv_args *args)
{
    uint8_t  type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    if (!off || !surf_type_enabled(type))
        return -1;
    ent_header eh;
    ent_header_get(&eh, off);
    uint8_t level = eh.level, colour = eh.colour;
    xform_copy_attrs(&level, &colour);
    surf_obj obj{};
    if (surf_load_by_index(&obj, handle) != 0 || surf_open(&obj) != 0) {
        surf_close(&obj);
        return -1;
    }
    grid_surf_convert_prep(&obj, args);
    uint32_t made = grid_surf_convert_obj(&obj, colour, level);
    surf_close(&obj);
    if (!made)
        return -1;
    ent_show(made);
    return 0;
}

void grid_surf_convert_prep(surf_obj *obj, const grid_conv_args *args)
{
    /* r2 = r1: the sideways part of a tool offset (r2 - r1) has no place in
    ** a surface offset; with r2 = max(d, 0) a negative distance would also
    ** push every point sideways off the offset surface */
    surf_set_offset(obj, args->quad[3], args->quad[0], args->quad[0]);
    if (args->reverse) {
        uint32_t w = 0;
        surf_flags(obj, &w);
        surf_set_flags(obj, w ^ 1u);
    }
}

uint32_t grid_surf_convert_obj(surf_obj *obj, uint8_t colour, uint8_t level)
{
    uint32_t cols = 0, rows = 0, per_u = 1, per_v = 1;
    grid_surf_convert_counts(obj, &cols, &rows, &per_u, &per_v);
    uint64_t size = sizeof(grid_surf_rec) + (uint64_t)rows * cols * sizeof(grid_node);
    if (cols > GC_MAX_COUNT || rows > GC_MAX_COUNT || rows < 2 || cols < 2 ||
        (uint64_t)db_end() + size > db_capacity()) {
        msg_error(0, GC_TOO_MANY, (unsigned)rows, (unsigned)cols);
        return 0;
    }
    uint32_t w = 0;
    surf_flags(obj, &w);
    uint32_t off = ent_new(ENT_GRID_SURF, colour, level, 0, 0);
    grid_hdr h{};
    h.rows = (uint16_t)rows;
    h.cols = (uint16_t)cols;
    h.surf_flags = (int16_t)w;
    ent_put(off + ENT_HDR, &h, sizeof h);
    set_surf_h(off, 0);
    /* the program copy by hand: the record lies past the store's end until
    ** its nodes are in, where the checked readers do not look */
    ent_get(&h, off + ENT_HDR, sizeof h);
    h.node_offset = off + (uint32_t)sizeof(grid_surf_rec);
    grid_surf_fill_nodes(obj, per_u, per_v, &h);
    if (db_set_end(off + (uint32_t)size) != 0)
        return 0;
    return off;
}

/* ---- counts ---- */

uint32_t grid_surf_subdiv(int32_t degree, int32_t rational)
{
    uint32_t n = degree <= 3 ? 1u : (uint32_t)degree;
    return rational ? n + 2 : n;
}

void grid_surf_convert_counts(surf_obj *obj, uint32_t *cols, uint32_t *rows, uint32_t *per_u,
                              uint32_t *per_v)
{
    surf_desc d;
    surf_describe(obj, &d);
    *per_u = grid_surf_subdiv((int32_t)d.degree_u, (int32_t)d.rational_u);
    *per_v = grid_surf_subdiv((int32_t)d.degree_v, (int32_t)d.rational_v);
    uint32_t nu = 0, nv = 0;
    surf_span_count(obj, 0, 1, &nu);
    surf_span_count(obj, 0, 2, &nv);
    /* 64-bit products: a count past the header's fields is refused, never
    ** wrapped into a small one */
    uint64_t c = (uint64_t)*per_u * (nu > 0 ? nu - 1 : 0) + 1;
    uint64_t r = (uint64_t)*per_v * (nv > 0 ? nv - 1 : 0) + 1;
    *cols = (uint32_t)std::min<uint64_t>(c, UINT32_MAX);
    *rows = (uint32_t)std::min<uint64_t>(r, UINT32_MAX);
}

/* ---- one patch ---- */

void grid_surf_uv_lerp(const double a[2], const double b[2], double f, double out[2])
{
    out[0] = a[0] + (b[0] - a[0]) * f;
    out[1] = a[1] + (b[1] - a[1]) * f;
}

/* The points from index `from` on of grid_surf_sample4's four. */
static void gc_sample_from(surf_obj *obj, const double uv0[2], const double uv1[2], vec3 out[4], int from)
{
    for (int m = from; m < 4; m++) {
        double t[2];
        if (m == 0)
            t[0] = uv0[0], t[1] = uv0[1];
        else if (m == 3)
            t[0] = uv1[0], t[1] = uv1[1];
        else
            grid_surf_uv_lerp(uv0, uv1, m / 3.0, t);
        vec2 uv{t[0], t[1]};
        surf_eval(obj, SURF_Q_POINT, &uv, &out[m]);
    }
}

void grid_surf_sample4(surf_obj *obj, const double uv0[2], const double uv1[2], vec3 out[4])
{
    gc_sample_from(obj, uv0, uv1, out, 0);
}

/* Weighted sum of four points, written out: it runs 10 times a patch. */
static inline vec3 gc_sum4(const double c[4], const vec3 &a, const vec3 &b, const vec3 &d, const vec3 &e)
{
    return vec3{c[0] * a.x + c[1] * b.x + c[2] * d.x + c[3] * e.x, c[0] * a.y + c[1] * b.y + c[2] * d.y + c[3] * e.y,
                c[0] * a.z + c[1] * b.z + c[2] * d.z + c[3] * e.z};
}

void grid_surf_patch_hermite(const vec3 samples[16], grid_patch *p)
{
    vec3 lo = samples[0], hi = samples[0];
    for (int k = 1; k < 16; k++) {
        lo = {std::min(lo.x, samples[k].x), std::min(lo.y, samples[k].y), std::min(lo.z, samples[k].z)};
        hi = {std::max(hi.x, samples[k].x), std::max(hi.y, samples[k].y), std::max(hi.z, samples[k].z)};
    }
    gc_zero = GC_ZERO_PART * v3_dist(&lo, &hi);
    /* the v derivative at either end of every column k; the twist is the
    ** u derivative of those */
    vec3 dv[2][4];
    for (int b = 0; b < 2; b++)
        for (int k = 0; k < 4; k++)
            dv[b][k] = gc_sum4(GC_C[b], gc_s(samples, k, 0), gc_s(samples, k, 1), gc_s(samples, k, 2),
                               gc_s(samples, k, 3));
    for (int a = 0; a < 2; a++)
        for (int b = 0; b < 2; b++) {
            grid_patch::corner &c = p->c[2 * a + b];
            const int row = 3 * b;
            c.P = gc_s(samples, 3 * a, row);
            c.Pu = gc_sum4(GC_C[a], gc_s(samples, 0, row), gc_s(samples, 1, row), gc_s(samples, 2, row),
                           gc_s(samples, 3, row));
            c.Pv = dv[b][3 * a];
            c.Puv = gc_sum4(GC_C[a], dv[b][0], dv[b][1], dv[b][2], dv[b][3]);
        }
    for (double &sc : p->scale)
        sc = 1;
}

void grid_surf_patch_scale_u(double length, grid_patch *p, uint32_t b)
{
    if (!(length > gc_zero))
        return;
    double f = p->scale[2 * b] / length;
    for (uint32_t c : {b, b + 2}) {
        v3_scale(&p->c[c].Pu, f);
        v3_scale(&p->c[c].Puv, f);
    }
    p->scale[2 * b] = length;
}

void grid_surf_patch_scale_v(double length, grid_patch *p, uint32_t a)
{
    if (!(length > gc_zero))
        return;
    double f = p->scale[2 * a + 1] / length;
    for (uint32_t c : {2 * a, 2 * a + 1}) {
        v3_scale(&p->c[c].Pv, f);
        v3_scale(&p->c[c].Puv, f);
    }
    p->scale[2 * a + 1] = length;
}

/* A node tangent counts as degenerate by its length in the node's own
** patch (tangent times scale), so the test means the same at any size. */
void grid_surf_patch_match(const grid_node *node, grid_patch *p, uint32_t a, uint32_t b)
{
    double nu = v3_len(&node->Pu), nv = v3_len(&node->Pv);
    if (a == 0 && nu * std::fabs(node->su) > gc_zero)
        grid_surf_patch_scale_u(p->scale[2 * b] * v3_len(&p->c[b].Pu) / nu, p, b);
    if (b == 0 && nv * std::fabs(node->sv) > gc_zero)
        grid_surf_patch_scale_v(p->scale[2 * a + 1] * v3_len(&p->c[2 * a].Pv) / nv, p, a);
}

void grid_surf_patch_corner(grid_node *out, const grid_patch *p, uint32_t a, uint32_t b)
{
    const grid_patch::corner &c = p->c[2 * a + b];
    out->P = c.P;
    out->Pu = c.Pu;
    out->Pv = c.Pv;
    out->Puv = c.Puv;
    out->su = p->scale[2 * b];
    out->sv = p->scale[2 * a + 1];
}

void grid_surf_node_merge(const grid_node *existing, grid_node *fresh)
{
    v3_lincomb(&fresh->Pu, &fresh->Pu, 0.5, &existing->Pu, 0.5);
    v3_lincomb(&fresh->Pv, &fresh->Pv, 0.5, &existing->Pv, 0.5);
    v3_lincomb(&fresh->Puv, &fresh->Puv, 0.5, &existing->Puv, 0.5);
}

/* ---- the nodes ---- */

/* Where the patches of one direction start: span by span, the step a
** span's width over its patches, the patches of a span a step apart. */
struct gc_steps {
    double   at, step, next;     /* this patch's start, its width, the span's end */
    uint32_t span;               /* index of the next span boundary */
};

static void gc_step(surf_obj *obj, gc_steps *st, int32_t patch, uint32_t per, int dir)
{
    if (patch % (int32_t)per == 0) {
        st->at = st->next;
        surf_span_param(obj, st->span++, 0, dir, &st->next);
        st->step = (st->next - st->at) / per;
    } else {
        st->at += st->step;
    }
}

void grid_surf_fill_nodes(surf_obj *obj, uint32_t per_u, uint32_t per_v, const grid_hdr *h)
{
    struct work {
        double     uv[8][2];   /* corners 00, 10, 01, 11; 1/3, 2/3 below; 1/3, 2/3 above */
        vec3       s[16];
        grid_patch p;
    };
    /* a small work area: on the stack, so there is no failure to undo */
    work w{}, *wk = &w;
    double r[4];
    surf_param_range(obj, r);
    const int32_t rows = h->rows, cols = h->cols;
    /* the upper rows of the last row of patches; without it every patch
    ** samples its lower row anew */
    vec3 *below = rows > 2 ? static_cast<vec3 *>(emalloc(3 * (uint32_t)cols * (uint32_t)sizeof(vec3))) : nullptr;
    gc_steps sv{r[1], 0, r[1], 1};
    for (int32_t i = 0; i + 1 < rows; i++) {
        gc_step(obj, &sv, i, per_v, 2);
        const double v_a = sv.at, dv = sv.step;
        gc_steps su{r[0], 0, r[0], 1};
        for (int32_t j = 0; j + 1 < cols; j++) {
            gc_step(obj, &su, j, per_u, 1);
            const double u_a = su.at, du = su.step;
            double(*uv)[2] = wk->uv;
            const double cu[4] = {u_a, u_a + du, u_a, u_a + du};
            const double cv[4] = {v_a, v_a, v_a + dv, v_a + dv};
            for (int c = 0; c < 4; c++) {
                vec2 t{cu[c], cv[c]};
                surf_clamp_uv(obj, &t);
                uv[c][0] = t.x;
                uv[c][1] = t.y;
            }
            for (int k = 1; k < 3; k++) {
                grid_surf_uv_lerp(uv[0], uv[1], k / 3.0, uv[3 + k]);
                grid_surf_uv_lerp(uv[2], uv[3], k / 3.0, uv[5 + k]);
            }
            /* the left column is the right one of the patch before, the
            ** lower row the upper row of the patch below: 9 new samples */
            if (j > 0)
                for (int l = 0; l < 4; l++)
                    wk->s[4 * l] = wk->s[4 * l + 3];
            const int from = i > 0 && below ? 1 : 0;
            vec3 col[4];
            for (int k = j == 0 ? 0 : 1; k < 4; k++) {
                if (from)
                    col[0] = below[3 * j + k];
                if (k == 0)
                    gc_sample_from(obj, uv[0], uv[2], col, from);
                else if (k < 3)
                    gc_sample_from(obj, uv[3 + k], uv[5 + k], col, from);
                else
                    gc_sample_from(obj, uv[1], uv[3], col, from);
                for (int l = 0; l < 4; l++)
                    wk->s[4 * l + k] = col[l];
            }
            grid_surf_patch_hermite(wk->s, &wk->p);
            gc_patch_put(&wk->p, wk->s, i, j, h);
            if (below)
                for (int k = 0; k < 4; k++)
                    below[3 * j + k] = wk->s[12 + k];
        }
    }
    efree_any(below);
}
