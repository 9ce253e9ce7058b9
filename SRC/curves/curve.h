/*
** curve.h -- the curve object: one evaluator for every kind of curve.
** Callers fill an object with a loader, open it, evaluate and close it.
** From open to close the object owns its cache, its span table (the knot
** intervals, segments or the one span of a line or arc), its arc-length
** table, its sample tables and its walks' span polynomials (read, like the
** cache, from a stored curve not edited while it is open); the caller owns
** the record itself, usually on the stack, and any inner object it points to.
*/
#pragma once
#include <cstdint>

#include "curves/spl.h"
#include "framework/parr.h"
#include "kernel/arcline.h"
#include "kernel/vec.h"
#include "surfaces/surf.h"

struct cstep_poly;
struct nurbs_curve;
struct nurbs_cp;
struct view_rec;

enum CURVE_KIND : uint32_t {
    CURVE_LINE = 2,             /* the entity types */
    CURVE_POINT_LIST = 3,
    CURVE_ARC = 7,
    CURVE_SPLINE = 8,
    CURVE_NURBS_REC = 12,
    CURVE_ON_SURF = 100,        /* iso-parameter curve of a surface object */
    CURVE_MEM_NURBS = 32769,
    CURVE_PIECEWISE = 32770,
    CURVE_UV_ON_SURF = 32771,
};

enum CURVE_FLAG : uint32_t {
    CURVE_OPEN = 1,
    CURVE_OFFSET = 2,
    CURVE_ARCLEN = 4,
};

enum CURVE_QTY : int {
    CURVE_Q_POINT = 0,
    CURVE_Q_OFFSET_DIR = 1,
    CURVE_Q_D1 = 2,
    CURVE_Q_D2 = 3,
    CURVE_Q_PREPARE = 15,
    CURVE_Q_BASE = 0x10,        /* the base curve even when an offset is set */
    CURVE_Q_LEFT = 0x20,        /* left-hand limit at a span boundary */
};

constexpr double CURVE_KEY_EMPTY = 3.4028234663852886e38;
constexpr double CURVE_BRIDGE = 0.0625;     /* outer length of a corner bridge */
constexpr uint32_t CURVE_SAMPLE_NONE = 4;

struct curve_obj;
typedef int (*curve_eval_fn)(curve_obj *obj, int flags, double *t, vec3 *out);
typedef int (*curve_close_fn)(curve_obj *obj);

/* Evaluation cache, keyed on t. status keeps each cached result's return
** code, so a quantity that failed fails again when asked again. */
struct curve_cache {
    double   t;
    uint32_t hint;              /* span hint of the prepared key */
    uint32_t key_flags;         /* CURVE_Q_LEFT */
    uint8_t  valid[4];          /* bit 0 base, bit 1 offset */
    int8_t   status[4][2];      /* [quantity][base, offset] */
    vec3     base[4];
    vec3     off[4];
    uint8_t  kvalid[2];
    double   kbase[2];
    double   koff[2];
    double   w[3];              /* a stored NURBS record's fourth coordinate with the base set */
};

/* Taylor terms at both ends of a curve extended beyond them. */
struct curve_ext_block {
    double   t0, t1;            /* range before the extension */
    double   e0, e1;            /* extended range */
    uint32_t level;
    vec3     c[2][3];           /* [start, end][point, D1, D2 / 2] */
};

/* One piece of a piecewise view; the last entry closes the table. */
struct curve_piece {
    double   outer;
    double   inner;
    uint32_t flags;             /* bit 0: a bridge of CURVE_BRIDGE */
};

struct curve_span_ent {
    double   knot;
    uint32_t index;             /* one past the last knot the boundary stands for */
};

/* One entry of the shared sample table. */
struct curve_sample {
    vec3 p;
    vec3 d1_left;
    vec3 d1;
};

/* What curve_describe reports, five u32 in order. */
struct curve_desc {
    uint32_t kind;
    uint32_t rational;
    uint32_t continuity;        /* 0 only for arcs */
    uint32_t degree;
    uint32_t count;
};

/* The 36-byte body head of a stored NURBS curve. */
struct curve_nurbs_hdr {
    uint32_t order, count;
    double   t0, t1;
    uint16_t flags;
    uint8_t  raw[36];
};

struct curve_obj {
    uint32_t kind;              /* CURVE_KIND */
    uint32_t flags;             /* CURVE_FLAG */
    uint32_t entity;            /* record offset of a stored curve, 0 in memory */
    double   off_d;
    vec3     off_axis;

    /* sample tables */
    uint32_t smp_use;
    uint32_t smp_count;
    uint32_t smp_mode;
    uint32_t smp_asked;         /* the count asked for when the table was made */
    double   smp_angle;
    double  *smp_params;
    vec3    *smp_pts;           /* the points at smp_params when the step walk kept them */
    curve_sample *smp_table;

    /* per-kind data; t0, t1 is the range in use of every kind that keeps one */
    vec3     p1, p2;            /* line */
    double   length;            /* line length, point-list total */
    uint32_t npts;              /* point list */
    arc_rec  arc;
    spl_header spl;
    curve_nurbs_hdr nrec;
    nurbs_curve *mem;
    curve_obj   *inner;         /* piecewise; the (u, v) curve of a curve on a surface */
    curve_piece *pieces;
    uint32_t     npieces;
    double   t0, t1;
    surf_obj  iso_surf;         /* iso-parameter curve: a whole copy of the surface object */
    vec2      iso_uv;           /* the curve parameter replaces the varying one */
    uint32_t  iso_dir;          /* 1 u varies, otherwise v */
    surf_obj *uv_surf;          /* curve on a surface: the surface, not owned */

    curve_eval_fn  eval;
    curve_close_fn close_cb[4];
    curve_cache   *cache;
    spl_pos       *spos;
    curve_ext_block *ext;

    curve_span_ent *spans;
    uint32_t span_m, span_f, span_mt;
    uint32_t span_last;         /* the span found last, in the whole table: tried first */
    cstep_poly *span_poly;      /* a stored cubic's spans as polynomials, one a span of the
                                ** whole table, each made when a walk first asks for it (the
                                ** knot rule's answers at their ends follow); null until then */
    uint32_t span_poly_n;

    parr     arclen;            /* f64 entries */
    uint32_t arclen_n;
    uint32_t arclen_k;          /* samples per span */
};

/* ---- loaders and initialisers: they leave the object closed ---- */
int      curve_load_by_index(curve_obj *obj, int32_t handle);
int      curve_load_at(curve_obj *obj, uint32_t offset);
/* data: line {p1, p2, length, t0, t1}; point list {u32 count, f64 total,
** t0, t1}; arc {arc_rec, t0, t1}; spline {spl_header}; stored NURBS {the
** 36-byte body head}; 32769 a nurbs_curve *; 32770 the inner curve_obj *. */
int      curve_init_from_data(curve_obj *obj, uint32_t kind, const void *data);
/* An iso-parameter curve on a copy of surf (kind 100), and the curve
** through surf at the (u, v) given by inner's x and y (kind 32771). */
void     curve_init_iso(curve_obj *obj, const surf_obj *surf);
void     curve_init_uv_on_surf(curve_obj *obj, curve_obj *inner, surf_obj *surf);
/* Kind 100: the varying direction (1 u, 2 v) and the fixed parameter *p. */
int      curve_set_iso(curve_obj *obj, const double *p, uint32_t dir);
uint32_t curve_entity(curve_obj *obj);
int      curve_type_ok(uint32_t kind);
uint32_t curve_pick_mask();

/* ---- the object ---- */
int    curve_open(curve_obj *obj);
int    curve_close(curve_obj *obj);
int    curve_eval(curve_obj *obj, int flags, double *t, vec3 *out);
/* Point, first and second derivative at t as curve_eval gives them. */
void   curve_eval_d2(curve_obj *obj, double t, vec3 *P, vec3 *D1, vec3 *D2);
/* The point at t as curve_eval gives it, past the cache where the kind allows. */
int    curve_eval_point(curve_obj *obj, double t, vec3 *out);
int    curve_set_offset(curve_obj *obj, double d, const vec3 *axis);
double curve_curvature(curve_obj *obj, int flags, double t);
int    curve_set_extension(curve_obj *obj, double dt0, double dt1, int level);
int    curve_extend_by_length(curve_obj *obj, double d0, double d1, int level);
/* Frees an owned in-memory NURBS record: a close callback for its creator. */
int    curve_free_owned_nurbs(curve_obj *obj);

/* ---- spans and ranges ---- */
int  curve_span_table_build(curve_obj *obj);
/* The span groups of knots t_(order-1) .. t_n into out (n - order + 2
** entries at most); returns their count. */
uint32_t curve_span_from_knots(curve_span_ent *out, const double *knots, uint32_t order, uint32_t n);
void curve_trim_spans(curve_obj *obj);
int  curve_find_span(curve_obj *obj, double t, int full, uint32_t *out);
int  curve_span_param(curve_obj *obj, uint32_t i, int full, double *out);
int  curve_span_count(curve_obj *obj, int full, uint32_t *out);
int  curve_span_mult(curve_obj *obj, uint32_t i, int full, int *out);
int  curve_span_bounds(curve_obj *obj, double t, int flags, double *a, double *b);
int  curve_span_length(curve_obj *obj, uint32_t i, int full, double *scale, double *h);
int  curve_param_range(curve_obj *obj, double out[2]);
int  curve_set_param_range(curve_obj *obj, double range[2]);
int  curve_natural_range(curve_obj *obj, double out[2]);
int  curve_range_reset(curve_obj *obj, int flags);
int  curve_clamp_param(curve_obj *obj, double *t);
int  curve_clamp_to_range(double *t, double a, double b);
int  curve_param_step(curve_obj *obj, double d, double t, double *out);
int  curve_step_clip(curve_obj *obj, double t, double *t_new);
int  curve_step_cross(curve_obj *obj, double t, double t_new, double *out_in, double *out_out);
int  curve_continuity(curve_obj *obj, double ta, double tb, double tol, int order, int *out);
int  curve_knot_level(const vec3 P[2], const vec3 D[2], const vec3 S[2], const double h[2],
                      double tol, int order);
int  curve_describe(curve_obj *obj, curve_desc *out);
int  curve_is_closed(curve_obj *obj, double tol);
int  curve_nurbs_knots(curve_obj *obj, uint32_t *offset, uint32_t *count);
int  curve_nurbs_cp(curve_obj *obj, uint32_t i, vec3 *out);
int  curve_nurbs_count(curve_obj *obj, uint32_t *n);
int  curve_param_at_length(curve_obj *obj, double L, double *t);

/* ---- arc length ---- */
int  curve_arclen_build(curve_obj *obj, uint32_t n, double *total);
int  curve_arclen_at(curve_obj *obj, double t, double *s);
int  curve_param_at_arclen(curve_obj *obj, double s, double *t);
int  curve_arclen_free(curve_obj *obj);
int  curve_seg_arclen(curve_obj *obj, double a, double b, double h, double *out);
int  curve_arclen_param(curve_obj *obj, uint32_t j, int full, double *t);

/* ---- sampling and the nearest point ---- */
int  curve_sample_count(curve_obj *obj, uint32_t mode, double a, uint32_t min, double density,
                        uint32_t *n);
int  curve_sample_params(curve_obj *obj, uint32_t mode, double a, uint32_t min, double density,
                         uint32_t *n);
int  curve_sample_params_step(curve_obj *obj);
int  curve_sample_param(curve_obj *obj, uint32_t i, double *t);
int  curve_sample_point(curve_obj *obj, uint32_t i, vec3 *out);
int  curve_sample_deriv(curve_obj *obj, uint32_t i, int flags, vec3 *out);
int  curve_table_acquire(curve_obj *obj, uint32_t mode, double a, uint32_t min, double density,
                         uint32_t *n);
int  curve_table_release(curve_obj *obj);
/* The parameters where a walk of several curves sharing one parameter stops
** at a turning angle; *list from the per-command pool. */
int  curve_sample_walk(curve_obj **curves, int count, double angle, double **list,
                       uint32_t *n);
int  curve_nearest_point(curve_obj *obj, const vec3 *P, const view_rec *view, int q, double *t,
                         vec3 *out, const vec3 *w, double tol);
int  curve_nearest_point_near(curve_obj *obj, const vec3 *P, const view_rec *view, int q,
                              double *t, vec3 *out, double tol);
int  curve_nearest_refine(curve_obj *obj, const vec3 *P, const view_rec *view, int q, double *t,
                          vec3 *out);
int  curve_nearest_along(curve_obj *obj, const vec3 *P, const vec3 *dir, int q, double *t,
                         vec3 *out, const vec3 *w);
int  curve_nearest_global(curve_obj *obj, const vec3 *P, const vec3 *dir, double *t, vec3 *out,
                          const vec3 *w);
int  curve_pick_point(curve_obj *obj, const int32_t xy[2], double *t);

/* Which end of a curve a point means, by the arc length at the curve point
** nearest to it: 1 the end, 0 the start. A point at half the length is the
** end for curve_end_near_point, the start for a pick (searched along the
** current view). The entity form loads the curve by its display index;
** -1 when it cannot. */
int curve_end_near_point(curve_obj *obj, const vec3 *P);
int curve_pick_end(curve_obj *obj, const vec3 *point);
int curve_pick_end_of_entity(int32_t index, const vec3 *point);

/* ---- trimming and extending: ranges written back into the entity ---- */
int     curve_set_range(curve_obj *c, int flags, const double range[2]);
int     curve_write_back(curve_obj *c);
int     curve_set_natural_range(curve_obj *c, int flags);
int     curve_walk_len(curve_obj *c, double *t, double d);
int     curve_walk_step(curve_obj *c, double *t, double *d);
int     curve_ent_extend_len(int32_t handle, int which, double len, curve_obj *c);
int32_t curve_ent_set_end(curve_obj *c, const double *t, int which, int32_t handle);
int     curve_ctrl_pts_shown(const curve_obj *c);
/* The plane a curve lies in, within tol: 1 planar (unit normal out), 2
** straight (unit direction out), 3 a point, 0 not planar. curve_plane also
** gives the chord direction in out2 (may be null). */
int curve_plane_normal(curve_obj *obj, double tol, vec3 *out);
int curve_plane(curve_obj *obj, double tol, vec3 *out, vec3 *out2);
/* The same codes for n points, divided by their weights when wpoints and
** rational are given; straight only when every triple is. */
int plane_of_points(const vec3 *points, const nurbs_cp *wpoints, uint32_t n, vec3 *out,
                    double tol, int rational);
/* Flag bit 0 widens the natural range, else the current one: by the
** parameter of length L at each end (a quarter turn for an arc), set as the
** range in use and written to out. */
int curve_extend_range(curve_obj *obj, int flags, double L, double out[2]);
/* The geometry itself extended by dt0 before its start and dt1 after its
** end (its own parameter; level at most 1): lines and arcs by their
** extension, splines and stored NURBS curves become an in-memory NURBS
** curve the object owns. 0, or -1 with the object unchanged. */
int curve_extend(curve_obj *obj, double dt0, double dt1, int level);
/* The unit principal normal at the first sample where it can be formed and
** is longer than limit (out untouched where none is): 0; -1 for lines and
** polylines. */
int curve_first_sharp(curve_obj *obj, double limit, vec3 *out);
/* t (and P) moved to the nearer boundary of its span when the curve point
** there lies within tol of P. */
void curve_snap_to_boundary(curve_obj *obj, double *t, vec3 *P, double tol);
/* The turning of the cubic from P0 to P1 with end derivatives D0, D1. */
double hermite_turn_angle(const vec3 *P0, const vec3 *D0, const vec3 *P1, const vec3 *D1);

/* One in-memory NURBS object for a chain's entities joined in chain order
** (closed with a straight gap when close is set): 0, or -1 and not opened. */
int curve_open_chain(uint32_t chain, curve_obj *obj, int close);
