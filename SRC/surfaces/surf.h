/*
** surf.h -- the surface evaluator object.
** Every surface is evaluated through one object whatever its storage (a
** grid surface or a NURBS surface in the entity store, a NURBS record in
** memory, a derived surface over another object); callers load it, open
** it, ask for points, partials and normals at (u, v) and close it. From
** open to close the object owns its cache, work area, span tables, sample
** lists and sample grid; the caller owns the record, usually on the stack.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "database/ent.h"
#include "kernel/vec.h"

struct ipt;
struct nurbs_surf;
struct view_rec;

enum SURF_KIND : uint32_t {
    SURF_GRID = 5,              /* the entity types */
    SURF_NURBS = 13,
    SURF_MEM = 32700,           /* a nurbs_surf in memory, not owned */
    SURF_DERIVED = 32701,       /* an inner object with crease gaps */
};

enum SURF_FLAG : uint32_t {
    SURF_OPEN = 1,
    SURF_OFFSET = 2,
    SURF_GRID_CACHED = 4,       /* the sample grid is built */
    SURF_BATCH_V = 8,           /* batch mode 2: a point query fills Sv, Svv */
    SURF_BATCH_NONE = 16,       /* batch mode 0: the point alone */
    SURF_BATCH_MASK = 24,
    SURF_EVAL_ALL = 32,         /* composites come from the evaluator itself */
};

enum SURF_QTY : int {
    SURF_Q_POINT = 0,
    SURF_Q_NORMAL = 1,
    SURF_Q_DU = 2,
    SURF_Q_DUU = 3,
    SURF_Q_DV = 4,
    SURF_Q_DVV = 5,
    SURF_Q_CROSS = 6,
    SURF_Q_PREPARE = 15,
    SURF_Q_BASE = 0x10,         /* the base surface even when an offset is set */
    SURF_Q_LEFT = 0x20,         /* left-hand limit in the quantity's own direction */
    SURF_Q_LEFT_U = 0x40,
    SURF_Q_LEFT_V = 0x80,
};

constexpr double SURF_KEY_EMPTY = 3.4028234663852886e38;
constexpr double SURF_GAP = 0.0625;         /* derived width of a crease */

/* Edges of a parameter range (surf_clamp_uv, surf_uv_at_edge, clipping). */
enum SURF_EDGE : int { SURF_U_MIN = 1, SURF_U_MAX = 2, SURF_V_MIN = 4, SURF_V_MAX = 8 };

#pragma pack(push, 1)
/* The 60-byte header of a stored NURBS surface (type 13). */
struct surf_nurbs_hdr {
    uint16_t ku, kv, nu, nv;
    double   u0, u1, v0, v1;
    uint16_t flags;             /* NURBS_FLAG */
    uint16_t res42, res44;
    uint16_t attr;              /* bit 0 reversed normal */
    uint16_t u_lines, v_lines;
    uint32_t res52;
    uint32_t owner;
};
#pragma pack(pop)
static_assert(sizeof(surf_nurbs_hdr) == 60 && offsetof(surf_nurbs_hdr, flags) == 40 &&
              offsetof(surf_nurbs_hdr, attr) == 46 && offsetof(surf_nurbs_hdr, owner) == 56);

struct surf_obj;
typedef int (*surf_eval_fn)(surf_obj *obj, int flags, const vec2 *uv, vec3 *out);
typedef int (*surf_hook_fn)(surf_obj *obj, const vec2 *uv);

/* Evaluation cache keyed on (u, v) and the left-hand flags. status keeps
** each cached result's return code, so a quantity that failed fails again. */
struct surf_cache {
    double   u, v;
    uint32_t span_u, span_v;    /* knot span index, or grid column and row */
    uint32_t key_flags;         /* SURF_Q_LEFT_U, SURF_Q_LEFT_V */
    uint8_t  valid[8];          /* 0x80 base, 0x40 offset */
    int8_t   status[8][2];      /* [quantity][base, offset] */
    uint8_t  hooked;            /* the evaluation hook ran for this key */
    vec3     base[8];
    vec3     off[8];
    uint8_t  kvalid[2];         /* normal curvature along u, v */
    double   kbase[2];
    double   koff[2];
};

/* A span boundary. index - 1 is the knot span index of the span that starts
** here (NURBS) or the boundary's number (grid). */
struct surf_span_entry {
    double   param;
    uint32_t index;
};

struct surf_span_table {
    surf_span_entry *e;
    uint32_t n;                 /* entries of the whole table */
    uint32_t first;             /* first entry inside the parameter range */
    uint32_t count;             /* entries inside the range, both ends counted */
};

/* Parameter map of a derived surface: in a held cell the inner parameter
** stands still at value. */
struct surf_map_entry {
    double  key;                /* derived parameter where the cell starts */
    double  value;              /* inner parameter at key */
    uint8_t flags;              /* bit 0 held */
};

struct surf_derived {
    surf_obj       *inner;
    surf_map_entry *umap;
    uint32_t        nu;
    surf_map_entry *vmap;
    uint32_t        nv;
    double          range[4];   /* derived u min, v min, u max, v max */
    uint32_t        attr;       /* bit 0 reversed normal */
    uint32_t        own;        /* bit 0 closing closes and frees the inner object */
};

struct surf_obj {
    uint32_t kind;              /* SURF_KIND */
    uint32_t flags;             /* SURF_FLAG */
    int32_t  closed;            /* bit 0 u, bit 1 v; -1 not yet computed */
    double   closed_tol;
    uint32_t entity;            /* record offset, 0 in memory */
    double   off_d, off_r1, off_r2;

    /* sample lists */
    uint32_t smp_nu, smp_nv;
    double  *smp_u, *smp_v;

    union {
        grid_hdr       grid;   /* node offset set */
        surf_nurbs_hdr nrec;
        nurbs_surf    *mem;
        surf_derived   der;
    } k;

    surf_eval_fn eval;
    surf_hook_fn hook;
    surf_cache  *cache;
    void        *work;          /* grid_eval_pos, or two NURBS result areas */

    /* sample grid */
    vec3    *grid_pts;
    uint32_t grid_per_row, grid_rows, grid_use;

    surf_span_table span[2];    /* u, v */
};
/* Not a file record. Shading loads one into a 16 KB block of its own. */
static_assert(sizeof(surf_obj) == 264 && std::is_trivially_copyable_v<surf_obj>);

/* What surf_describe reports, in order. */
struct surf_desc {
    uint32_t kind;
    uint32_t rational_u, rational_v;
    uint32_t one_u, one_v;
    uint32_t degree_u, degree_v;
    uint32_t order_u, order_v;
    uint32_t count_u, count_v;
    uint32_t u_lines, v_lines;
    uint32_t rec_flags;
    uint16_t attr;
};

/* Turns a polyline of inner parameters into derived ones across the gaps. */
struct surf_seg_iter {
    uint32_t state;             /* 0 fresh, 1 first point, 2 second point, 3 crossing, 4 wait */
    int32_t  a_ucell, a_vcell;
    int32_t  b_ucell, b_vcell;
    int32_t  ustep, vstep;
    double   au, av;
    double   bu, bv;
    double   range[4];
};

/* ---- the object (evaluation) ---- */
int surf_open(surf_obj *obj);
int surf_close(surf_obj *obj);
int surf_eval(surf_obj *obj, int flags, const vec2 *uv, vec3 *out);   /* 0, -1 */
int surf_set_eval_hook(surf_obj *obj, surf_hook_fn hook);
int surf_set_offset(surf_obj *obj, double d, double r1, double r2);
int surf_get_offset(surf_obj *obj, double *d, double *r1, double *r2);
int surf_set_batch(surf_obj *obj, int mode);
int surf_get_batch(surf_obj *obj, int *mode);
int surf_qty_dir(int q);                    /* 0, 1 u, 2 v */
/* dirflags bit 0: 0 u, 1 v; SURF_Q_BASE the base surface. Negative where the
** surface bends away from the normal. */
double surf_normal_curvature(surf_obj *obj, int dirflags, const vec2 *uv);
/* Curvature of the offset surface from the base value kb. */
double surf_offset_curvature(double d, double kb);
/* A surface object of its own block for records that keep one by pointer. */
surf_obj *surf_obj_new();
void      surf_obj_free(surf_obj *obj);

/* Unit normal and unit first partial (q 2 or 4 with its high flag bits),
** the base surface; -1 when none was found. Both leave the cache as it was. */
int surf_unit_normal(surf_obj *obj, int q, const vec2 *uv, vec3 *out);
int surf_unit_tangent(surf_obj *obj, int q, const vec2 *uv, vec3 *out);
/* The searches at degenerate points behind them. */
int surf_normal_near_degenerate(surf_obj *obj, int q, const vec2 *uv, vec3 *out);
int surf_tangent_near_degenerate(surf_obj *obj, int q, const vec2 *uv, vec3 *out);

/* ---- span tables and parameter ranges (flags bit 0: the whole table) ---- */
int surf_spans_build(surf_obj *obj);
int surf_spans_build_dir(surf_obj *obj, surf_span_table *table, int dir);   /* dir 1 u, 2 v */
int surf_spans_trim(surf_obj *obj, surf_span_table *table, int dir);
int surf_span_find(surf_obj *obj, double t, int flags, int dir, uint32_t *k);
/* The whole table's entry the search gives for t (d 0 u, 1 v): *hint when
** t lies in its span (the only entry whose span holds t, so the search's
** answer), else searched and kept in *hint. Samples that keep to one span
** for a while skip the search. */
inline uint32_t surf_span_at(surf_obj *obj, int d, double t, uint32_t *hint)
{
    const surf_span_table &tab = obj->span[d];
    uint32_t               i   = *hint;
    if (!(tab.n >= 2 && i <= tab.n - 2 && tab.e[i].param <= t && t < tab.e[i + 1].param)) {
        i = 0;
        surf_span_find(obj, t, 1, d + 1, &i);
        *hint = i;
    }
    return i;
}
int surf_span_param(surf_obj *obj, uint32_t k, int flags, int dir, double *t);
int surf_span_mult(surf_obj *obj, uint32_t k, int flags, int dir, int *m);
int surf_span_count(surf_obj *obj, int flags, int dir, uint32_t *n);
int surf_span_range_at(surf_obj *obj, const vec2 *uv, int flags, int dir, double *lo,
                       double *hi);
/* The sine of the fold between the tangent planes of the two sides of the
** knot line of direction dir (1 u, 2 v) that at lies on; -1 where either
** side's normal vanishes. */
double surf_crease_sine(surf_obj *obj, const vec2 *at, int dir);
int surf_corner_params(surf_obj *obj, double out[4]);
int surf_param_range(surf_obj *obj, double out[4]);     /* u min, v min, u max, v max */
int surf_put_param_range(surf_obj *obj, const double in[4]);
int surf_clamp_uv(surf_obj *obj, vec2 *uv);             /* SURF_EDGE bits */
int surf_uv_at_edge(surf_obj *obj, const vec2 *uv);
/* Clips the step start -> end to the span cell of start widened by tol:
** 0 when end lies inside, else the SURF_EDGE bit of the border end was
** moved onto; -1 when the whole step lies outside. */
int surf_clip_uv_seg(surf_obj *obj, vec2 *start, vec2 *end);
int surf_clip_uv_seg_tol(surf_obj *obj, vec2 *start, vec2 *end, double tol);
/* (du, dv) with du Su + dv Sv the tangent-plane part of d; n = Su x Sv.
** 0, or -1 with (0, 0) when |n|^2 < 1e-16. */
int surf_uv_step(const vec3 *su, const vec3 *sv, const vec3 *n, const vec3 *d, vec2 *duv);

/* ---- loaders and accessors ---- */
void     surf_clear(surf_obj *obj);
int      surf_load_by_index(surf_obj *obj, int32_t handle);
int      surf_load_at(surf_obj *obj, uint32_t offset);   /* 0, -1 */
int      surf_init_from_record(surf_obj *obj, uint32_t kind, void *record);
int      surf_is_type(uint32_t type);
int      surf_type_enabled(uint32_t type);
uint32_t surf_pick_mask();
uint32_t surf_pick_mask_all();
uint32_t surf_kind(const surf_obj *obj);
uint32_t surf_entity(const surf_obj *obj);
int      surf_flags(surf_obj *obj, uint32_t *w);         /* attribute word */
int      surf_set_flags(surf_obj *obj, uint32_t w);
int      surf_rec_flags(surf_obj *obj, uint32_t *w);     /* NURBS_FLAG word */
uint32_t surf_attr(surf_obj *obj);                       /* owner key (by offset: surf_attr.h) */
int      surf_has_attr(surf_obj *obj);
int      surf_describe(surf_obj *obj, surf_desc *desc);
int      surf_top_point(surf_obj *obj, vec3 *point, const view_rec *view);
/* The surface the pick list's head names, loaded and opened into obj
** (cleared first); 1 with its highest point over view's plane in top, 0
** without it, -1 when it cannot be opened. */
int      surf_open_picked(surf_obj *obj, vec3 *top, const view_rec *view);
/* Tangent length of an iso-parameter line along dir (1 u, 2 v) at uv
** through node column or row index; deflen for NURBS kinds. */
int      surf_iso_tangent_scale(surf_obj *obj, int dir, const vec2 *uv, uint32_t index,
                                int flags, double *len, double deflen);
int      surf_set_closed_tol(surf_obj *obj, double tol);
int      surf_closed_flags(surf_obj *obj);
int      surf_closed_test(surf_obj *obj, double tol);

/* ---- derived surfaces ---- */
/* The map of one direction (1 u, 2 v) and the derived span table, a gap
** wherever a boundary's index step reaches mindeg. */
int surf_map_build(surf_obj *inner, surf_map_entry **map, uint32_t *count,
                   surf_span_table *spans, int dir, int mindeg);
int surf_map_to_inner(surf_obj *obj, const vec2 *uv, vec2 *inner);
int surf_map_from_inner(surf_obj *obj, int ucell, int vcell, const vec2 *inner, vec2 *uv);
int surf_map_find_key(const surf_map_entry *map, uint32_t count, double t);
int surf_map_find_value(const surf_map_entry *map, uint32_t count, double t);
int surf_gap_dir(surf_obj *inner, const surf_map_entry *entry, const vec2 *uv,
                 const vec2 *inneruv, int q, int dir, vec3 *out);
void surf_seg_iter_init(surf_seg_iter *it);
int  surf_seg_iter_add(surf_seg_iter *it, surf_obj *obj, const vec2 *inneruv);
int  surf_seg_iter_next(surf_seg_iter *it, surf_obj *obj, vec2 *uv);

/* Triangulates an open surface into the shading mesh; 0 when it works. The
** progress callback is called once per row. */
int  surf_triangulate(surf_obj *obj, int mesh, double tol, int (*progress)(int));
