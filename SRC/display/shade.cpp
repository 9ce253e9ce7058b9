/*
** shade.cpp -- the shading mesh, the light and the drawing pass.
** The mesh lives in two paged stores; a draw carries it into the current
** view, orders it and fills every triangle through the display driver or
** into a bitmap copied to the screen at the end.
**
** Invariants:
**  1. While shade_in_view is 1 every vertex is in the view coordinates of
**     shade_view_key, and once shade_tris_ready has run every triangle's box
**     and plane match them (only the ordering and the sort read them).
**  2. Counts above shade_nvert0 / shade_ntri0 are pieces of the depth
**     ordering; a new transform cuts them off.
**  3. shade_drawing counts the draws under way; a nested draw is refused.
*/
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "display/shade.h"
#include "display/shade_int.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/dd_pal.h"
#include "framework/evt.h"
#include "framework/isort.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/svc.h"
#include "platform/plat.h"
#include "toolpath/mfile.h"

namespace {
constexpr uint32_t SHADE_PAGE_RECS = 2000;
constexpr double   SHADE_STEP = 0.001001001001001001;
constexpr int      SHADE_TAB = 1000;
constexpr uint32_t SHADE_POLL_WORK = 64;     /* units of shade_tri_draw between looks at the events */
}

/* The vector arithmetic of the pixel loops, inline: the same operations in
** the same order as the kernel's, so the pixels do not change. */
static inline double sh_dot(const vec3 &a, const vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

/* The same, two normals at once in the queue's passes: lanes whose length
** is too small keep their normal, and divide by 1 so that no fault is
** raised in a lane whose result is not taken. */
typedef double  sh_v2 __attribute__((vector_size(16)));
typedef int64_t sh_m2 __attribute__((vector_size(16)));

static inline sh_v2 sh_sqrt2(sh_v2 a)
{
#ifdef __SSE2__
    return (sh_v2)_mm_sqrt_pd((__m128d)a);
#else
    return sh_v2{std::sqrt(a[0]), std::sqrt(a[1])};
#endif
}

static inline void sh_unit2(sh_v2 &x, sh_v2 &y, sh_v2 &z)
{
    const sh_v2 one = {1.0, 1.0}, tiny = {1e-8, 1e-8};
    sh_v2 l = sh_sqrt2(x * x + y * y + z * z);
    sh_m2 small = l < tiny;
    sh_v2 s = one / (small ? one : l);
    x = small ? x : x * s;
    y = small ? y : y * s;
    z = small ? z : z * s;
}

static parr     shade_verts, shade_tris;
/* The corners and colour of every triangle beside its record, all a drawing
** in store order reads: a sixth of the record. Not used once an entry could
** not be had. */
namespace {
struct shade_tv {
    uint32_t vtx[3];
    uint32_t colour;
};
}
static std::vector<shade_tv> shade_tvs;
static int                   shade_tvs_ok = 1;
static int      shade_created;
static uint32_t shade_nvert, shade_ntri;
static int      shade_vert_warn = 1;
static int      shade_in_view;
static int      shade_prepared;     /* boxes and planes made for the transform */
static double   shade_view_key[12];
static int      shade_redo = 1;
static uint32_t shade_nvert0, shade_ntri0;
static int      shade_ordered;
static int32_t  shade_order_head = -1;
static int      shade_drawing;
static uint32_t shade_transforms;     /* transforms made, counted */

/* the light */
static vec3   light_dir = {0, 0, 1}, half_dir = {0, 0, 1};
static double ambient = 0.2, k_diffuse = 1.0, k_spec = 0.0, spec_exp = 1.0, ramp_top = 1.0;
static double spec_x0;
static float  spec_tab[SHADE_TAB][2];

/* the options */
static shade_opts shade_o = {0, 0, 1, 1, "0.2", "0.5", {"1", "1", "1"}, "0.01", "4", 9, 10};
static uint32_t shade_flags = SHADE_ALWAYS;
static int      shade_mode;
static int      shade_colour = 1;
static int      two_colours[2] = {10, 9};
static int      shade_mesh_param = 4;
static double   shade_tol = 0.01;

/* the current ramp */
static int    ramp_colour = -1;
static double ramp_base, ramp_span;

/* two-sided colouring */
static vec3 shade_axis = {0, 0, 1};

/* the bitmap */
static std::vector<uint8_t> shade_bits;
static std::vector<float>   shade_depth;
static std::vector<uint8_t> shade_rgb;     /* palette pixels as 24-bit rows */
static int shade_bw, shade_bh, shade_bpp, shade_stride, shade_bx, shade_by;
static int shade_caps;
static int shade_bg_index;

/* Screen points and normals of every vertex, made once per drawing (a
** vertex is shared by several triangles): by the transform when the drawing
** makes one, in the same pass over the mesh. The first shade_scr_n entries
** hold; the array keeps its room between drawings. */
struct shade_vscr {
    double s[3], n[3];
};
static std::vector<shade_vscr> shade_scr;
static uint32_t                shade_scr_n;
static const float            *shade_scr_proj;     /* the drawing's projection while it prepares */

shade_opts *shade_opts_get() { return &shade_o; }
uint32_t shade_flags_get() { return shade_flags; }
int      shade_mode_get() { return shade_mode; }
int      shade_tess_mesh() { return shade_mesh_param; }
double   shade_tess_tol() { return shade_tol; }
void     shade_force_redo() { shade_redo = 1; }
uint32_t shade_transform_count() { return shade_transforms; }
int32_t  shade_order_first() { return shade_order_head; }

void shade_light_get(shade_light *out)
{
    *out = {light_dir, half_dir, ambient, k_diffuse, k_spec, spec_exp, ramp_top};
}

int shade_colour_caps()
{
    int mode = 0, count = 0;
    dd_color_caps(&mode, &count);
    if (mode == 0)
        return 0;
    return mode == 1 && count >= 256 ? 1 : 2;
}

/* ---- the mesh ---------------------------------------------------------- */

mesh_tri *shade_tri_at(uint32_t i)
{
    return static_cast<mesh_tri *>(parr_elem(&shade_tris, i));
}

mesh_vertex *shade_vert_at(uint32_t i)
{
    return static_cast<mesh_vertex *>(parr_elem(&shade_verts, i));
}

int shade_init(int lighting)
{
    if (!shade_created) {
        if (parr_create(&shade_verts, SHADE_MAX_RECS, SHADE_PAGE_RECS, sizeof(mesh_vertex), PARR_ELEMS, 0) != 0)
            return -1;
        if (parr_create(&shade_tris, SHADE_MAX_RECS, SHADE_PAGE_RECS, sizeof(mesh_tri), PARR_ELEMS, 0) != 0) {
            parr_free(&shade_verts);
            return -1;
        }
        shade_created = 1;
    }
    shade_nvert = shade_ntri = 0;
    shade_nvert0 = shade_ntri0 = 0;
    shade_tvs.clear();
    shade_tvs_ok = 1;
    shade_vert_warn = 1;
    shade_in_view = 0;
    shade_redo = 1;
    shade_ordered = 0;
    shade_order_head = -1;
    if (lighting)
        shade_setup();
    return 0;
}

void shade_free(int)
{
    if (!shade_created)
        return;
    parr_free(&shade_verts);
    parr_free(&shade_tris);
    shade_created = 0;
    shade_nvert = shade_ntri = 0;
    shade_tvs.clear();
    shade_tvs.shrink_to_fit();
    shade_tvs_ok = 1;
    shade_in_view = 0;
    shade_bits.clear();
    shade_bits.shrink_to_fit();
    shade_depth.clear();
    shade_depth.shrink_to_fit();
    shade_rgb.clear();
    shade_rgb.shrink_to_fit();
    shade_scr.clear();
    shade_scr.shrink_to_fit();
    shade_scr_n = 0;
}

void shade_reset()
{
    shade_nvert = shade_ntri = 0;
    shade_in_view = 0;
    shade_redo = 1;
}

uint32_t shade_vert_count() { return shade_created ? shade_nvert : 0; }
uint32_t shade_tri_count() { return shade_created ? shade_ntri : 0; }

/* Every failure gives the same value, which no triangle accepts, so that a
** caller stops at the first lost vertex instead of emitting triangles
** against an index that a later vertex might take. */
uint32_t shade_vert_add(const vec3 *p, const vec3 *n)
{
    mesh_vertex *v = nullptr;
    if (shade_created && shade_nvert < SHADE_MAX_RECS)
        v = shade_vert_at(shade_nvert);
    if (!v) {
        if (shade_vert_warn) {
            shade_vert_warn = 0;
            msg_prompt(804);
        }
        return SHADE_NO_VERT;
    }
    *v = {{p->x, p->y, p->z}, {n->x, n->y, n->z}};
    return shade_nvert++;
}

static void shade_pt(const mesh_vertex *v, vec3 *out) { *out = {v->pt[0], v->pt[1], v->pt[2]}; }

int shade_tri_add(int colour, int flags, uint32_t i0, uint32_t i1, uint32_t i2)
{
    if (!shade_created || i0 >= shade_nvert || i1 >= shade_nvert || i2 >= shade_nvert)
        return -2;
    vec3 p0, p1, p2;
    shade_pt(shade_vert_at(i0), &p0);
    shade_pt(shade_vert_at(i1), &p1);
    shade_pt(shade_vert_at(i2), &p2);
    vec3 a = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, b = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z}, c;
    v3_cross(&c, &a, &b);
    /* no area against its longest side, so that small parts keep their triangles */
    vec3 d = {a.x + b.x, a.y + b.y, a.z + b.z};
    double longest = std::max({v3_dot(&a, &a), v3_dot(&b, &b), v3_dot(&d, &d)});
    if (!(std::sqrt(v3_dot(&c, &c)) > 1e-12 * longest))
        return -1;
    mesh_tri *t = shade_ntri < SHADE_MAX_RECS ? shade_tri_at(shade_ntri) : nullptr;
    if (!t)
        return -2;
    std::memset(t, 0, sizeof *t);
    t->vtx[0] = i0;
    t->vtx[1] = i1;
    t->vtx[2] = i2;
    t->prev = t->next = -1;
    t->colour = (uint16_t)colour;
    t->tflags = (uint16_t)flags;
    t->mark = -1;
    if (shade_in_view)
        shade_tri_prepare(t);
    if (shade_tvs_ok) {
        shade_tv e = {{i0, i1, i2}, (uint32_t)colour & 0xFFFF};
        try {
            if (shade_ntri < shade_tvs.size())
                shade_tvs[shade_ntri] = e;
            else
                shade_tvs.push_back(e);
        } catch (const std::bad_alloc &) {
            shade_tvs_ok = 0;
        }
    }
    shade_ntri++;
    return 0;
}

int shade_each_vert(shade_vert_fn fn)
{
    int r = 0;
    for (uint32_t i = 0; i < shade_vert_count(); i++)
        r |= fn(i, shade_vert_at(i));
    return r;
}

int shade_each_tri(shade_tri_fn fn)
{
    int r = 0;
    for (uint32_t i = 0; i < shade_tri_count(); i++) {
        const mesh_tri *t = shade_tri_at(i);
        r |= fn(t->vtx[0], t->vtx[1], t->vtx[2], shade_vert_at(t->vtx[0]), shade_vert_at(t->vtx[1]),
                shade_vert_at(t->vtx[2]), t->colour);
    }
    return r;
}

void shade_tri_prepare(mesh_tri *t)
{
    vec3 p[3];
    for (int k = 0; k < 3; k++)
        shade_pt(shade_vert_at(t->vtx[k]), &p[k]);
    for (int j = 0; j < 3; j++) {
        double lo = (&p[0].x)[j], hi = lo;
        for (int k = 1; k < 3; k++) {
            lo = std::min(lo, (&p[k].x)[j]);
            hi = std::max(hi, (&p[k].x)[j]);
        }
        t->box[j] = (float)lo;
        t->box[3 + j] = (float)hi;
    }
    vec3 a = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
    vec3 b = {p[2].x - p[1].x, p[2].y - p[1].y, p[2].z - p[1].z};
    vec3 n = {a.y * b.z - b.y * a.z, b.x * a.z - a.x * b.z, a.x * b.y - b.x * a.y};
    v3_unit(&n);
    if (n.z < 0)
        n = {-n.x, -n.y, -n.z};
    double pl[4] = {n.x, n.y, n.z, -sh_dot(n, p[0])};
    std::memcpy(t->plane, pl, sizeof pl);
}

/* ---- the light --------------------------------------------------------- */

static double shade_atof(const char *s, double dflt)
{
    char *end = nullptr;
    double v = std::strtod(s, &end);
    return end == s || !std::isfinite(v) ? dflt : v;
}

static void shade_light_parts(const vec3 *n, double *d, double *s)
{
    *d = std::fabs(v3_dot(n, &light_dir)) * k_diffuse;
    double c = v3_dot(n, &half_dir);
    *s = c > spec_x0 ? std::pow(c, spec_exp) * k_spec : 0.0;
}

static double shade_spec(double c)
{
    double x = std::fabs(c);
    int i = (int)(x * 1000.0);
    if (i > SHADE_TAB - 1)
        i = SHADE_TAB - 1;
    return spec_tab[i][0] + (x - i * SHADE_STEP) * spec_tab[i][1];
}

void shade_setup()
{
    /* the options: flags, target, colours, tessellation */
    shade_flags = SHADE_ALWAYS;
    if (shade_o.colouring == 0)
        shade_flags |= SHADE_ONE_COLOUR;
    else if (shade_o.colouring == 2)
        shade_flags |= SHADE_OUTLINE;
    if (shade_o.depth == 1)
        shade_flags |= SHADE_DEPTH;
    if (shade_o.target == 0 || shade_o.target == 1)
        shade_mode = shade_o.target;
    if (shade_colour_caps() == 2)
        shade_mode = 0;
    two_colours[0] = shade_o.front_colour >= 0 ? shade_o.front_colour : 10;
    two_colours[1] = shade_o.back_colour >= 0 ? shade_o.back_colour : 9;
    shade_colour = shade_o.one_colour >= 0 ? shade_o.one_colour : 1;
    shade_mesh_param = (int)shade_atof(shade_o.mesh, 4);
    shade_tol = shade_atof(shade_o.tolerance, 0.01);

    vec3 l = {shade_atof(shade_o.light[0], 0), shade_atof(shade_o.light[1], 0), shade_atof(shade_o.light[2], 1)};
    if (!v3_unit(&l))
        l = {0, 0, 1};
    light_dir = l;
    half_dir = {l.x, l.y, l.z + 1.0};
    if (!v3_unit(&half_dir))
        half_dir = {0, 0, 1};
    ambient = std::min(shade_atof(shade_o.ambient, 0.2), 0.5);
    if (ambient < 0)
        ambient = 0;
    double a = 1.0 - ambient;
    double s = std::clamp(shade_atof(shade_o.shininess, 0.5), 0.0, 1.0);
    if (s >= 0.25) {
        spec_exp = std::max(s * s * s * s * 1000.0, 1.0);
        k_spec = 1.0;
        k_diffuse = 1.0 - ((1.25 - s) * (1.25 - s) * 0.4 + ambient);
        ramp_top = k_diffuse + ambient;
        spec_x0 = std::pow(1e-8, 1.0 / spec_exp);
        double d, sp;
        shade_light_parts(&half_dir, &d, &sp);
        if (sp > 1e-8)
            k_spec = (a - d) / sp;
    } else {
        k_diffuse = a;
        spec_exp = 1.0;
        k_spec = 0.0;
        ramp_top = 1.0 - s * 4.0 * 0.4;
    }
    spec_x0 = std::pow(1e-8, 1.0 / spec_exp);
    double best = -1.0, bd = 0.0, bs = 0.0;
    for (int i = 0; i < SHADE_TAB; i++) {
        vec3 n = {light_dir.x + (half_dir.x - light_dir.x) * i * SHADE_STEP,
                  light_dir.y + (half_dir.y - light_dir.y) * i * SHADE_STEP,
                  light_dir.z + (half_dir.z - light_dir.z) * i * SHADE_STEP};
        if (!v3_unit(&n))
            continue;
        double d, sp;
        shade_light_parts(&n, &d, &sp);
        if (d + sp > best) {
            best = d + sp;
            bd = d;
            bs = sp;
        }
    }
    if (bs > 1e-8)
        k_spec = k_spec * (a - bd) / bs;
    if (a > 0) {
        k_diffuse /= a;
        k_spec /= a;
    }
    double prev = 0.0;
    for (int i = 0; i < SHADE_TAB; i++) {
        double x = (i + 1) * SHADE_STEP;
        double v = x >= spec_x0 ? std::pow(x, spec_exp) : 0.0;
        spec_tab[i][0] = (float)prev;
        spec_tab[i][1] = (float)((v - prev) * 999.0);
        prev = v;
    }
    shade_redo = 1;
}

static void shade_px_flush();

void shade_set_ramp(int colour)
{
    shade_px_flush();       /* the pixels queued so far take the ramp they were shaded in */
    ramp_colour = colour;
    int r = dd_ramp_of_color(colour);
    ramp_base = dd_ramp_first(r);
    ramp_span = dd_ramp_length(r) - 1;
}

/* Held inside the ramp: the table's interpolation can overshoot the peak
** by a little, and a position past the ramp's end is another ramp's colour. */
struct sh_light {
    vec3   l, h;
    double kd, ks, base, span;
};

static inline double sh_intensity_in(const vec3 &n, const sh_light &lt)
{
    double v = std::fabs(sh_dot(n, lt.l)) * lt.kd + shade_spec(sh_dot(n, lt.h)) * lt.ks;
    v = std::clamp(v, 0.0, 1.0);
    return v * lt.span + lt.base;
}

static inline double sh_intensity(const vec3 &n)
{
    return sh_intensity_in(n, {light_dir, half_dir, k_diffuse, k_spec, ramp_base, ramp_span});
}

double shade_intensity(const vec3 *n) { return sh_intensity(*n); }

/* A point in view coordinates v through the view's inverse (R (v + t),
** back to world) and the projection. */
static inline void shade_screen_of(const double v[3], const double inv[12], const float proj[16], double s[3])
{
    const double *r = inv, *tr = inv + 9;
    double q[3] = {v[0] + tr[0], v[1] + tr[1], v[2] + tr[2]};
    vec3 w = {r[0] * q[0] + r[1] * q[1] + r[2] * q[2], r[3] * q[0] + r[4] * q[1] + r[5] * q[2],
              r[6] * q[0] + r[7] * q[1] + r[8] * q[2]};
    for (int j = 0; j < 3; j++)
        s[j] = w.x * proj[j] + w.y * proj[4 + j] + w.z * proj[8 + j] + proj[12 + j];
}

/* Room for n screen points; null when it could not be had. */
static shade_vscr *shade_scr_room(uint32_t n)
{
    try {
        if (shade_scr.size() < n)
            shade_scr.resize(n);
    } catch (const std::bad_alloc &) {
        shade_scr.clear();
        shade_scr_n = 0;
        return nullptr;
    }
    return shade_scr.data();
}

/* ---- the view transform ------------------------------------------------ */

static void shade_key_of(const view_rec *v, double key[12])
{
    std::memcpy(key, v->rot, 9 * sizeof(double));
    std::memcpy(key + 9, v->trans, 3 * sizeof(double));
}

/* View coordinates of a world point: R^T p - t. */
static void shade_transform(const double key[12])
{
    double m[9], off[3];
    const double *r = key, *t = key + 9;
    if (shade_in_view) {
        /* back to world through the old key, then into the new view */
        const double *ro = shade_view_key, *to = shade_view_key + 9;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                m[3 * i + j] = r[i] * ro[j] + r[3 + i] * ro[3 + j] + r[6 + i] * ro[6 + j];
        for (int i = 0; i < 3; i++)
            off[i] = m[3 * i] * to[0] + m[3 * i + 1] * to[1] + m[3 * i + 2] * to[2] - t[i];
    } else {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                m[3 * i + j] = r[3 * j + i];
        for (int i = 0; i < 3; i++)
            off[i] = -t[i];
    }
    /* a drawing under way takes its screen points from the same pass: the
    ** mesh is read once */
    const float *proj = shade_scr_proj;
    shade_vscr *scr = proj ? shade_scr_room(shade_nvert) : nullptr;
    shade_scr_n = 0;
    for (uint32_t k = 0; k < shade_nvert; k++) {
        mesh_vertex *v = shade_vert_at(k);
        double p[3], n[3];
        for (int i = 0; i < 3; i++) {
            p[i] = m[3 * i] * v->pt[0] + m[3 * i + 1] * v->pt[1] + m[3 * i + 2] * v->pt[2] + off[i];
            n[i] = m[3 * i] * v->normal[0] + m[3 * i + 1] * v->normal[1] + m[3 * i + 2] * v->normal[2];
        }
        std::memcpy(v->pt, p, sizeof p);
        std::memcpy(v->normal, n, sizeof n);
        if (scr) {
            shade_screen_of(p, key, proj, scr[k].s);
            std::memcpy(scr[k].n, n, sizeof n);
        }
    }
    if (scr)
        shade_scr_n = shade_nvert;
    std::memcpy(shade_view_key, key, sizeof shade_view_key);
    shade_in_view = 1;
    shade_transforms++;
    shade_prepared = 0;
}

void shade_tris_ready()
{
    if (!shade_in_view || shade_prepared)
        return;
    for (uint32_t k = 0; k < shade_ntri; k++)
        shade_tri_prepare(shade_tri_at(k));
    shade_prepared = 1;
}

/* ---- the sort by nearest depth ----------------------------------------- */

/* Ties on the minimum depth go by the other box corners, so that a flat
** mesh facing the viewer does not hand the quick sort a run of equal keys. */
static int shade_cmp(int32_t i, int32_t j)
{
    const mesh_tri *a = shade_tri_at((uint32_t)i), *b = shade_tri_at((uint32_t)j);
    static const int order[6] = {2, 5, 0, 1, 3, 4};
    for (int k : order) {
        if (a->box[k] < b->box[k])
            return -1;
        if (a->box[k] > b->box[k])
            return 1;
    }
    return 0;
}

static void shade_swap(int32_t i, int32_t j)
{
    mesh_tri t;
    std::memcpy(&t, shade_tri_at((uint32_t)i), sizeof t);
    std::memcpy(shade_tri_at((uint32_t)i), shade_tri_at((uint32_t)j), sizeof t);
    std::memcpy(shade_tri_at((uint32_t)j), &t, sizeof t);
    if (shade_tvs_ok)
        std::swap(shade_tvs[(size_t)i], shade_tvs[(size_t)j]);
}

/* ---- the screen -------------------------------------------------------- */

struct shade_spt {
    double x, y, z;
    vec3   n;
};

static double shade_inv[12];    /* view coordinates back to world: R (v + t) */

/* The screen points of the vertices the transform did not make: all of
** them when the view was not transformed again, the pieces of the depth
** ordering otherwise. */
static void shade_screen_rest(const float proj[16])
{
    shade_vscr *scr = shade_scr_room(shade_nvert);
    if (!scr)
        return;
    for (uint32_t k = shade_scr_n; k < shade_nvert; k++) {
        const mesh_vertex *v = shade_vert_at(k);
        shade_screen_of(v->pt, shade_inv, proj, scr[k].s);
        std::memcpy(scr[k].n, v->normal, sizeof v->normal);
    }
    shade_scr_n = shade_nvert;
}

static void shade_screen_pts(const uint32_t vtx[3], const float proj[16], shade_spt out[3])
{
    for (int k = 0; k < 3; k++) {
        uint32_t i = vtx[k];
        if (i < shade_scr_n) {
            const shade_vscr &e = shade_scr[i];
            out[k] = {e.s[0], e.s[1], e.s[2], {e.n[0], e.n[1], e.n[2]}};
            continue;
        }
        const mesh_vertex *v = shade_vert_at(i);
        double s[3];
        shade_screen_of(v->pt, shade_inv, proj, s);
        out[k] = {s[0], s[1], s[2], {v->normal[0], v->normal[1], v->normal[2]}};
    }
}

static int shade_same_int(const shade_spt p[3])
{
    for (int i = 0; i < 3; i++) {
        const shade_spt &a = p[i], &b = p[(i + 1) % 3];
        if ((int)a.x == (int)b.x && (int)a.y == (int)b.y)
            return 1;
    }
    return 0;
}

static void shade_choose_ramp(const vec3 *n)
{
    int c = sh_dot(*n, shade_axis) >= 0.0 ? two_colours[0] : two_colours[1];
    if (c != ramp_colour)
        shade_set_ramp(c);
}

static void shade_fill_outline(int colour, const shade_spt p[3])
{
    if (shade_same_int(p))
        return;
    dd_set_color(col_get(2));
    dd_poly_begin();
    for (int k = 0; k < 3; k++)
        dd_poly_vertex((int32_t)p[k].x, (int32_t)p[k].y);
    dd_poly_end();
    dd_set_color(colour);
    for (int k = 0; k < 3; k++)
        dd_line((int32_t)p[k].x, (int32_t)p[k].y, (int32_t)p[(k + 1) % 3].x, (int32_t)p[(k + 1) % 3].y);
}

static void shade_fill_average(const shade_spt p[3])
{
    if (shade_same_int(p))
        return;
    double m = 0;
    for (int k = 0; k < 3; k++)
        m += shade_intensity(&p[k].n);
    dd_set_color((int)(m / 3.0 + 0.5));
    dd_poly_begin();
    for (int k = 0; k < 3; k++)
        dd_poly_vertex((int32_t)p[k].x, (int32_t)p[k].y);
    dd_poly_end();
    for (int k = 0; k < 3; k++)
        dd_line((int32_t)p[k].x, (int32_t)p[k].y, (int32_t)p[(k + 1) % 3].x, (int32_t)p[(k + 1) % 3].y);
}

/* The graphics rectangle, left, top, right, bottom, taken once per drawing. */
static double shade_clip[4];

/* The screen box of corners spanning ext (least x, y, greatest x, y) cut by
** the graphics rectangle; 0 when empty. */
static int shade_box(const double ext[4], double b[4])
{
    b[0] = std::max(ext[0], shade_clip[0]);
    b[1] = std::max(ext[1], shade_clip[1]);
    b[2] = std::min(ext[2], shade_clip[2]);
    b[3] = std::min(ext[3], shade_clip[3]);
    return b[0] <= b[2] && b[1] <= b[3];
}

static void shade_fill_flat(const shade_spt p[3], const double ext[4])
{
    double b[4];
    if (!shade_box(ext, b))
        return;
    double d2[3];
    for (int k = 0; k < 3; k++) {
        double dx = p[(k + 1) % 3].x - p[k].x, dy = p[(k + 1) % 3].y - p[k].y;
        d2[k] = dx * dx + dy * dy;
    }
    int k = d2[1] <= d2[0] ? 1 : 0;
    if (d2[2] <= d2[k])
        k = 2;
    const vec3 &n0 = p[k].n, &n1 = p[(k + 1) % 3].n, &n2 = p[(k + 2) % 3].n;
    vec3 n = {0.25 * n0.x + 0.25 * n1.x + 0.5 * n2.x, 0.25 * n0.y + 0.25 * n1.y + 0.5 * n2.y,
              0.25 * n0.z + 0.25 * n1.z + 0.5 * n2.z};
    if (std::sqrt(v3_dot(&n, &n)) > 1e-8)
        v3_unit(&n);
    if (shade_flags & SHADE_TWO_SIDED)
        shade_choose_ramp(&n);
    double v = shade_intensity(&n);
    if (shade_caps == 0)
        dd_set_color_frac(v);
    else
        dd_set_color((int)v);
    for (int y = (int)(b[1] + 0.5); y <= (int)(b[3] + 0.5); y++) {
        double lo = INFINITY, hi = -INFINITY;
        for (int e = 0; e < 3; e++) {
            const shade_spt &a = p[e], &c = p[(e + 1) % 3];
            double dy = c.y - a.y;
            if (std::fabs(dy) < 1e-8)
                continue;
            double t = (y - a.y) / dy;
            if (t < -1e-8 || t > 1.00000001)
                continue;
            double x = a.x + t * (c.x - a.x);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        lo = std::max(lo, b[0]);
        hi = std::min(hi, b[2]);
        if (lo < hi)
            dd_line((int32_t)(lo + 0.5), y, (int32_t)(hi + 0.5) + 1, y);
    }
}

/* Pixels that passed the depth test wait here, with the ends of their spans,
** and are shaded in passes over the lot: no pass has a dependence from one
** pixel to the next. Written in the order they came, so a pixel drawn twice
** ends as it would. */
namespace {
constexpr size_t SHADE_PXQ = 512;     /* even: the passes take two at a time */
struct shade_pxq_rec {
    /* spans: the end normals, left and right, not yet unit; then the left
    ** one made unit and the difference to the right one */
    double   lx[SHADE_PXQ], ly[SHADE_PXQ], lz[SHADE_PXQ];
    double   rx[SHADE_PXQ], ry[SHADE_PXQ], rz[SHADE_PXQ];
    /* pixels: where, the span, the position along it; then the normal and
    ** the ramp position */
    uint8_t *at[SHADE_PXQ];
    uint32_t span[SHADE_PXQ];
    double   t[SHADE_PXQ];
    double   nx[SHADE_PXQ], ny[SHADE_PXQ], nz[SHADE_PXQ], v[SHADE_PXQ];
};
static_assert(SHADE_PXQ % 2 == 0);
}
static shade_pxq_rec shade_q;
static size_t        shade_pxn, shade_spn;

static const dd_interp *shade_ramp_tab;     /* the driver's, taken when the bitmap begins */

static inline sh_v2 sh_ld2(const double *a) { return sh_v2{a[0], a[1]}; }
static inline sh_v2 sh_abs2(sh_v2 a) { return (sh_v2)((sh_m2)a & (sh_m2){INT64_MAX, INT64_MAX}); }     /* as std::fabs */
static inline void  sh_st2(double *a, sh_v2 v) { a[0] = v[0], a[1] = v[1]; }

static void shade_px_flush()
{
    size_t n = shade_pxn, ns = shade_spn;
    shade_pxn = shade_spn = 0;      /* a ramp chosen below flushes nothing */
    shade_pxq_rec &q = shade_q;
    /* an odd last lane shades a harmless normal, not taken */
    if (ns & 1)
        q.lx[ns] = q.ly[ns] = q.lz[ns] = q.rx[ns] = q.ry[ns] = q.rz[ns] = 1.0;
    for (size_t k = 0; k < ns; k += 2) {
        sh_v2 lx = sh_ld2(q.lx + k), ly = sh_ld2(q.ly + k), lz = sh_ld2(q.lz + k);
        sh_v2 rx = sh_ld2(q.rx + k), ry = sh_ld2(q.ry + k), rz = sh_ld2(q.rz + k);
        sh_unit2(rx, ry, rz);
        sh_unit2(lx, ly, lz);
        sh_st2(q.lx + k, lx), sh_st2(q.ly + k, ly), sh_st2(q.lz + k, lz);
        sh_st2(q.rx + k, rx - lx), sh_st2(q.ry + k, ry - ly), sh_st2(q.rz + k, rz - lz);
    }
    if (n & 1) {
        q.span[n] = 0;
        q.t[n] = 0.0;
    }
    for (size_t i = 0; i < n; i += 2) {
        uint32_t a = q.span[i], b = q.span[i + 1];
        sh_v2 t = sh_ld2(q.t + i);
        sh_v2 x = sh_v2{q.lx[a], q.lx[b]} + t * sh_v2{q.rx[a], q.rx[b]};
        sh_v2 y = sh_v2{q.ly[a], q.ly[b]} + t * sh_v2{q.ry[a], q.ry[b]};
        sh_v2 z = sh_v2{q.lz[a], q.lz[b]} + t * sh_v2{q.rz[a], q.rz[b]};
        sh_unit2(x, y, z);
        sh_st2(q.nx + i, x), sh_st2(q.ny + i, y), sh_st2(q.nz + i, z);
    }
    if (shade_flags & SHADE_TWO_SIDED) {
        for (size_t i = 0; i < n; i++) {
            vec3 v = {q.nx[i], q.ny[i], q.nz[i]};
            shade_choose_ramp(&v);
            q.v[i] = sh_intensity(v);
        }
    } else {
        /* sh_intensity_in two at a time, lane for lane the same operations;
        ** an odd last lane is the harmless normal above, not taken */
        const sh_v2 lx = {light_dir.x, light_dir.x}, ly = {light_dir.y, light_dir.y}, lz = {light_dir.z, light_dir.z};
        const sh_v2 hx = {half_dir.x, half_dir.x}, hy = {half_dir.y, half_dir.y}, hz = {half_dir.z, half_dir.z};
        const sh_v2 kd = {k_diffuse, k_diffuse}, ks = {k_spec, k_spec}, zero = {0.0, 0.0}, one = {1.0, 1.0};
        const sh_v2 span = {ramp_span, ramp_span}, base = {ramp_base, ramp_base};
        for (size_t i = 0; i < n; i += 2) {
            sh_v2 x = sh_ld2(q.nx + i), y = sh_ld2(q.ny + i), z = sh_ld2(q.nz + i);
            sh_v2 d = sh_abs2(x * lx + y * ly + z * lz) * kd;
            sh_v2 c = sh_abs2(x * hx + y * hy + z * hz);
            int i0 = std::min((int)(c[0] * 1000.0), SHADE_TAB - 1), i1 = std::min((int)(c[1] * 1000.0), SHADE_TAB - 1);
            sh_v2 sp = sh_v2{spec_tab[i0][0], spec_tab[i1][0]} +
                       (c - sh_v2{i0 * SHADE_STEP, i1 * SHADE_STEP}) * sh_v2{spec_tab[i0][1], spec_tab[i1][1]};
            sh_v2 v = d + sp * ks;
            v = v < zero ? zero : v;        /* std::clamp: a NaN passes through */
            v = one < v ? one : v;
            sh_st2(q.v + i, v * span + base);
        }
    }
    if (shade_bpp == 3) {
        const dd_interp *tab = shade_ramp_tab;
        for (size_t i = 0; i < n; i++)
            dd_ramp_rgb_in(tab, q.v[i], q.at[i]);
    } else {
        for (size_t i = 0; i < n; i++)
            *q.at[i] = (uint8_t)q.v[i];
    }
}

static void shade_fill_pixels(const shade_spt p[3], const double ext[4], int depth)
{
    double b[4];
    if (!shade_box(ext, b))
        return;
    /* pixels off the bitmap are never drawn: its rows alone are walked */
    const int ylo = std::max((int)b[1] + 1, shade_by), yhi = std::min((int)b[3], shade_by + shade_bh - 1);
    if (ylo > yhi)
        return;
    /* the edges: start, and the differences to their ends; the normals at
    ** their ends are read only for a span with a pixel to draw */
    struct edge {
        double x, y, z, dx, dy, dz;
        const vec3 *n0, *n1;
    } ed[3];
    int ne = 0;
    for (int e = 0; e < 3; e++) {
        const shade_spt &a = p[e], &c = p[(e + 1) % 3];
        double dy = c.y - a.y;
        if (std::fabs(dy) < 1e-8)
            continue;
        ed[ne++] = {a.x, a.y, a.z, c.x - a.x, dy, c.z - a.z, &a.n, &c.n};
    }
    const int cmax = shade_bw - 1 + shade_bx;
    for (int y = ylo; y <= yhi; y++) {
        double xl = INFINITY, xr = -INFINITY, zl = 0, zr = 0, tl = 0, tr = 0;
        int el = 0, er = 0;
        /* the first edge wins a tie at either end; an edge that does not
        ** reach the row takes no part. Chosen without jumps, which a triangle
        ** of a pixel would mispredict. */
        for (int e = 0; e < ne; e++) {
            const edge &a = ed[e];
            double t = (y - a.y) / a.dy;
            bool in = !(t < -1e-8) & !(t > 1.00000001);
            double x = a.x + t * a.dx, z = a.z + t * a.dz;
            bool l = in & (x < xl), r = in & (x > xr);
            xl = l ? x : xl;
            zl = l ? z : zl;
            tl = l ? t : tl;
            el = l ? e : el;
            xr = r ? x : xr;
            zr = r ? z : zr;
            tr = r ? t : tr;
            er = r ? e : er;
        }
        if (!(xl <= xr))
            continue;
        int x0 = (int)(std::max(xl, b[0]) + 0.5), x1 = (int)(std::min(xr, b[2]) + 0.5);
        int row = y - shade_by;
        x0 = std::max(x0, shade_bx);
        x1 = std::min(x1, cmax);
        if (x0 > x1)
            continue;
        float *drow = depth ? &shade_depth[(size_t)row * (size_t)shade_bw] : nullptr;
        uint8_t *prow = &shade_bits[(size_t)(shade_bh - 1 - row) * (size_t)shade_stride];
        /* the normals at the ends only for a span with a pixel to draw */
        uint32_t span = 0;
        int ends = 0;
        double w = xr - xl, dz = zr - zl;
        for (int x = x0; x <= x1; x++) {
            double t = w > 0 ? std::clamp((x - xl) / w, 0.0, 1.0) : 0.0;
            double z = zl + t * dz;
            if (depth) {
                float &d = drow[x - shade_bx];
                if (!(z >= d))
                    continue;
                d = (float)z;
            }
            shade_pxq_rec &q = shade_q;
            if (!ends) {
                const vec3 &a0 = *ed[el].n0, &a1 = *ed[el].n1, &c0 = *ed[er].n0, &c1 = *ed[er].n1;
                span = (uint32_t)shade_spn++;
                q.lx[span] = a0.x + tl * (a1.x - a0.x);
                q.ly[span] = a0.y + tl * (a1.y - a0.y);
                q.lz[span] = a0.z + tl * (a1.z - a0.z);
                q.rx[span] = c0.x + tr * (c1.x - c0.x);
                q.ry[span] = c0.y + tr * (c1.y - c0.y);
                q.rz[span] = c0.z + tr * (c1.z - c0.z);
                ends = 1;
            }
            size_t k = shade_pxn++;
            q.at[k] = prow + (size_t)(x - shade_bx) * (size_t)shade_bpp;
            q.span[k] = span;
            q.t[k] = t;
            if (shade_pxn == SHADE_PXQ) {
                shade_px_flush();
                ends = 0;
            }
        }
    }
}

/* Draws one triangle; the work it was, about a unit for a triangle of a
** pixel, growing with its rows and its area. */
static uint32_t shade_tri_draw(const uint32_t vtx[3], int colour, const float proj[16], int outline)
{
    shade_spt p[3];
    shade_screen_pts(vtx, proj, p);
    const double ext[4] = {std::min({p[0].x, p[1].x, p[2].x}), std::min({p[0].y, p[1].y, p[2].y}),
                           std::max({p[0].x, p[1].x, p[2].x}), std::max({p[0].y, p[1].y, p[2].y})};
    double w = ext[2] - ext[0];
    double h = ext[3] - ext[1];
    double work = 1.0 + 0.25 * h + w * h / 16.0;
    uint32_t units = work < 1e6 ? (uint32_t)work : 1000000u;
    if (outline) {
        shade_fill_outline(colour, p);
        return units;
    }
    if (!(shade_flags & SHADE_TWO_SIDED) && colour != ramp_colour && !(shade_flags & SHADE_ONE_COLOUR))
        shade_set_ramp(colour);
    if (shade_mode == 0) {
        if (shade_caps == 2)
            shade_fill_average(p);
        else
            shade_fill_flat(p, ext);
    } else {
        shade_fill_pixels(p, ext, (shade_flags & SHADE_DEPTH) != 0);
    }
    return units;
}

/* ---- the bitmap -------------------------------------------------------- */

static int shade_bitmap_begin()
{
    const frect *fr = frect_main();
    shade_bx = fr->ileft;
    shade_by = fr->itop;
    shade_bw = fr->iright - fr->ileft + 1;
    shade_bh = fr->ibottom - fr->itop + 1;
    if (shade_mode != 1 || shade_bw < 1 || shade_bh < 1)
        return 0;
    dd_dib_init();
    shade_ramp_tab = dd_ramp_table();
    shade_bpp = shade_caps == 0 ? 3 : 1;
    shade_stride = (shade_bw * shade_bpp + 3) & ~3;
    /* the buffers of the last drawing are kept and filled again */
    try {
        shade_bits.resize((size_t)shade_stride * (size_t)shade_bh);
        if (shade_flags & SHADE_DEPTH)
            shade_depth.assign((size_t)shade_bw * (size_t)shade_bh, -3.4028235e38f);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    shade_bg_index = col_get(2);
    uint8_t bg[3] = {0, 0, 0};
    if (shade_bpp == 3 && shade_bg_index != 0)
        dd_ramp_rgb(shade_bg_index, bg);
    /* the first row in the background, its padding 0; the others copies */
    uint8_t *row0 = shade_bits.data();
    std::memset(row0, 0, (size_t)shade_stride);
    for (int c = 0; c < shade_bw; c++) {
        if (shade_bpp == 3)
            std::memcpy(row0 + (size_t)c * 3, bg, 3);
        else
            row0[c] = (uint8_t)shade_bg_index;
    }
    for (int r = 1; r < shade_bh; r++)
        std::memcpy(row0 + (size_t)r * (size_t)shade_stride, row0, (size_t)shade_stride);
    return 0;
}

/* The blit takes 24-bit rows: palette indices go through the colour table. */
static void shade_bitmap_copy()
{
    ipt at = {shade_bx, shade_by}, size = {shade_bw, shade_bh};
    if (shade_bpp == 3) {
        dd_dib_draw(&at, &size, shade_bits.data());
        return;
    }
    uint32_t tab[256];
    for (int i = 0; i < 256; i++)
        tab[i] = dd_color_rgb(i);
    int stride24 = (shade_bw * 3 + 3) & ~3;
    std::vector<uint8_t> &rgb = shade_rgb;
    try {
        rgb.assign((size_t)stride24 * (size_t)shade_bh, 0);
    } catch (const std::bad_alloc &) {
        return;
    }
    for (int r = 0; r < shade_bh; r++)
        for (int c = 0; c < shade_bw; c++) {
            uint32_t e = tab[shade_bits[(size_t)r * (size_t)shade_stride + (size_t)c]];
            uint8_t *px = &rgb[(size_t)r * (size_t)stride24 + (size_t)c * 3];
            px[0] = (uint8_t)(e >> 16);
            px[1] = (uint8_t)(e >> 8);
            px[2] = (uint8_t)e;
        }
    int mode = 0, count = 0;
    dd_color_caps(&mode, &count);
    dd_flush();
    plat_blit_bgr24(at.x, at.y, size.x, size.y, rgb.data());
}

static void shade_bitmap_free()
{
    shade_bits.clear();
    shade_depth.clear();
}

/* ---- drawing ----------------------------------------------------------- */

static uint32_t shade_progress_ms;


static void shade_progress(uint32_t done, uint32_t total)
{
    uint32_t now = plat_tick_ms();
    if (now - shade_progress_ms < 500)
        return;
    shade_progress_ms = now;
    msg_prompt(801, total ? (int)((uint64_t)done * 100 / total) : 100);
}

/* The mesh in the current view's coordinates, sorted when the drawing
** needs it; 1 when it was transformed again. */
int shade_view_prepare()
{
    if (!shade_in_view) {
        shade_nvert0 = shade_nvert;
        shade_ntri0 = shade_ntri;
        shade_ordered = 0;
    }
    int sorting = shade_mode == 0 || !(shade_flags & SHADE_DEPTH);
    double key[12];
    shade_key_of(view_current(), key);
    if (std::memcmp(key, shade_view_key, sizeof key) == 0 && !shade_redo && shade_in_view)
        return 0;
    shade_nvert = shade_nvert0;
    shade_ntri = shade_ntri0;
    shade_transform(key);
    if (sorting) {
        shade_tris_ready();
        msg_prompt(799, (int)shade_ntri);
        isort((int32_t)shade_ntri, 0, shade_swap, shade_cmp);
    }
    shade_ordered = 0;
    shade_redo = 0;
    return 1;
}

int shade_draw(int outline)
{
    shade_caps = shade_colour_caps();
    if (shade_caps == 2)
        shade_mode = 0;
    if (!shade_created || shade_nvert < 3 || shade_ntri == 0)
        return 0;
    int ordering = shade_mode == 0 && (shade_flags & SHADE_DEPTH);
    view_rec *view = view_current();
    float proj[16];
    std::memcpy(proj, view->proj, sizeof proj);
    shade_scr_n = 0;
    shade_scr_proj = proj;
    shade_view_prepare();
    shade_scr_proj = nullptr;
    if (evt_poll())
        return 1;
    if (ordering && !shade_ordered) {
        shade_order o = {-1};
        if (depth_order(&o) != 0)
            return 1;
        shade_order_head = o.head;
        shade_ordered = 1;
        if (evt_poll())
            return 1;
    }
    /* screen points come back to world through R (v + t) */
    std::memcpy(shade_inv, shade_view_key, sizeof shade_inv);
    shade_screen_rest(proj);
    const frect *fr = frect_main();
    irect clip = {fr->ileft, fr->itop, fr->iright, fr->ibottom};
    shade_clip[0] = fr->left;
    shade_clip[1] = fr->top;
    shade_clip[2] = fr->right;
    shade_clip[3] = fr->bottom;
    if (shade_mode == 0 && shade_caps == 2)
        dd_clip_set(&clip);
    if (shade_bitmap_begin() != 0) {
        shade_scr_n = 0;
        dd_clip_reset();
        return 0;
    }
    ramp_colour = -1;
    if (shade_flags & SHADE_ONE_COLOUR)
        shade_set_ramp(shade_colour);
    int stopped = 0;
    uint32_t done = 0, total = shade_ntri, work = 0;
    shade_progress_ms = plat_tick_ms();
    /* the clock and the events are looked at after a share of work, not
    ** after every triangle: a triangle of a pixel costs less than a look */
    auto drawn = [&](const uint32_t vtx[3], int colour) {
        done++;
        work += shade_tri_draw(vtx, colour, proj, outline);
        if (work < SHADE_POLL_WORK)
            return;
        work = 0;
        shade_progress(done, total);
        stopped = evt_poll() != 0;
    };
    if (ordering) {
        for (int32_t i = shade_order_head; i >= 0 && !stopped; i = shade_tri_at((uint32_t)i)->next) {
            const mesh_tri *t = shade_tri_at((uint32_t)i);
            drawn(t->vtx, t->colour);
        }
    } else if (shade_tvs_ok && shade_tvs.size() >= shade_ntri) {
        for (uint32_t i = 0; i < shade_ntri && !stopped; i++)
            drawn(shade_tvs[i].vtx, (int)shade_tvs[i].colour);
    } else {
        for (uint32_t i = 0; i < shade_ntri && !stopped; i++) {
            const mesh_tri *t = shade_tri_at(i);
            drawn(t->vtx, t->colour);
        }
    }
    if (stopped)
        shade_pxn = shade_spn = 0;
    else
        shade_px_flush();
    if (shade_mode == 1 && !stopped && !shade_bits.empty())
        shade_bitmap_copy();
    dd_flush();
    shade_bitmap_free();
    shade_scr_n = 0;
    dd_clip_reset();
    msg_prompt_text("%s", "");
    return stopped;
}

/* An interrupted draw leaves the event that stopped it at the head of the
** queue, whatever it is: a repaint draws again, and a click or key still
** reaches the command that waits for it. */
int shade_show(int n, const int *colours, int two_sided)
{
    if (shade_drawing)
        return -1;
    shade_drawing++;
    int had_flag = hook_flag_test(EVT_REPAINT);
    hook_flag_set(EVT_REPAINT);
    int cursor;
    cur_get_mode(&cursor);
    cur_set_mode(CUR_OWN);
    shade_flags &= ~(uint32_t)SHADE_TWO_SIDED;
    int codes[16];
    int k = 0;
    if (two_sided) {
        codes[k++] = two_colours[0];
        codes[k++] = two_colours[1];
        shade_flags |= SHADE_TWO_SIDED;
        vec3 axis;
        mfile_tool_axis(&axis);
        view_dir_world_to_local(&axis, &shade_axis, view_current());
    } else if (shade_flags & SHADE_ONE_COLOUR) {
        codes[k++] = shade_colour;
    } else {
        for (int i = 0; i < n && k < 16; i++)
            codes[k++] = colours[i];
        if (k == 0)
            codes[k++] = shade_colour;
    }
    /* a lightness pivot of 1 has no ramp above it */
    double pivot = std::clamp(ramp_top, 1e-3, 0.999);
    double low = std::clamp(ambient, 0.0, pivot);
    if (dd_shade_palette(shade_flags & SHADE_ALWAYS, k, codes, low, pivot) == 0 && shade_mode == 0)
        dd_realize_palette();
    int stopped = shade_draw((shade_flags & SHADE_OUTLINE) != 0);
    dd_release_palette(1);
    cur_set_mode(cursor);
    view_mark_stale();
    if (!had_flag)
        hook_flag_clear(EVT_REPAINT);
    shade_drawing--;
    (void)stopped;
    return 0;
}
