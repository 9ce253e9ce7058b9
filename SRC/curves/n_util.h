/*
** n_util.h -- in-memory NURBS curves and surfaces and the shape-keeping
** algorithms on them: evaluation, knot insertion and refinement, splitting,
** degree elevation, reparametrisation, reversal and copies.
** Every curve and surface algorithm of the system works on these records;
** the stored entity forms are read into them and written back from them.
*/
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/vec.h"

/* Orders, and derivative orders plus one, are bounded by the 21-wide tables. */
constexpr int NURBS_MAX_ORDER = 21;

/* The flags word shared by the stored and in-memory records. */
enum NURBS_FLAG : uint16_t {
    NURBS_SHOW_NET     = 1,
    NURBS_RATIONAL     = 4,
    NURBS_V_SPAN_LINES = 8,    /* lines of constant v at the v span boundaries */
    NURBS_U_SPAN_LINES = 16,   /* lines of constant u at the u span boundaries */
};

/* state bit 0: control points held as (x*w, y*w, z*w, w). */
constexpr uint16_t NURBS_HOMOGENEOUS = 1;

/* A control point: plain (x, y, z, weight) or homogeneous per the state word. */
struct nurbs_cp {
    double x, y, z, w;
};

struct nurbs_curve {
    uint32_t  order;        /* degree + 1, at most NURBS_MAX_ORDER */
    uint32_t  n;            /* control points */
    double    t0, t1;       /* parameter range in use */
    uint16_t  flags;        /* NURBS_FLAG */
    uint16_t  attr_w[3];
    uint32_t  attr_d[2];
    uint16_t  state;
    double   *knots;        /* order + n, non-decreasing */
    nurbs_cp *cps;          /* n */
};

/* A curve and a second polygon on the same knots (an edge and its inner row). */
struct nurbs_curve_pair {
    uint32_t  order;
    uint32_t  n;
    double    t0, t1;
    uint16_t  flags;
    uint16_t  attr_w[3];
    uint32_t  attr_d[2];
    uint16_t  state;
    double   *knots;
    nurbs_cp *cps;
    nurbs_cp *cps2;
};

struct nurbs_surf {
    uint32_t  order_u, order_v;
    uint32_t  n_u, n_v;     /* points per row, rows */
    double    u_range[2];
    double    v_range[2];
    uint16_t  flags;
    uint16_t  attr_w[3];
    uint16_t  u_lines, v_lines;
    uint32_t  attr_d[2];
    uint16_t  state;
    double   *knots_u;      /* order_u + n_u */
    double   *knots_v;      /* order_v + n_v */
    nurbs_cp *net;          /* n_u * n_v, u fastest: (i, j) at j*n_u + i */
};

/* ---- records: initialisation, arrays, homogeneous form ---- */
void      nurbs_curve_init(nurbs_curve *c);
void      nurbs_surf_init(nurbs_surf *s);
void      nurbs_curve_alloc(nurbs_curve *c, uint32_t n, uint32_t order);
[[nodiscard]] int nurbs_curve_alloc_chk(nurbs_curve *c, uint32_t n, uint32_t order);
void      nurbs_curve_pair_alloc(nurbs_curve_pair *p, uint32_t n, uint32_t order);
nurbs_cp *nurbs_surf_alloc(nurbs_surf *s, uint32_t n_u, uint32_t n_v, uint32_t order_u,
                           uint32_t order_v);
void      nurbs_curve_free(nurbs_curve *c);
void      nurbs_curve_pair_free(nurbs_curve_pair *p);
void      nurbs_curve_destroy(nurbs_curve *c);
void      nurbs_surf_free(nurbs_surf *s);

int nurbs_homogenise(nurbs_curve *c);
int nurbs_dehomogenise(nurbs_curve *c);            /* -1: a weight not above 1e-8 */
int nurbs_surf_homogenise(nurbs_surf *s);
int nurbs_surf_dehomogenise(nurbs_surf *s);        /* -1: a weight not above 1e-8 */

double nurbs_pt_dist(const nurbs_cp *a, const nurbs_cp *b);     /* x, y, z */
double nurbs_cp_dist4(const nurbs_cp *a, const nurbs_cp *b);    /* all four */
double nurbs_hpt_dist(const nurbs_cp *a, const nurbs_cp *b);    /* homogeneous points */
size_t nurbs_net_index(size_t i, size_t j, size_t n, size_t s);

void nurbs_curve_pair_split(const nurbs_curve_pair *p, nurbs_curve *c1, nurbs_curve *c2);
void nurbs_curve_pair_join(nurbs_curve_pair *p, const nurbs_curve *c1, const nurbs_curve *c2);
void nurbs_curve_pair_set(nurbs_curve_pair *p, const nurbs_curve *c1, const nurbs_curve *c2,
                          int free_old);

/* Deep copies; the destination's old arrays are not freed. */
void nurbs_curve_copy(nurbs_curve *dst, const nurbs_curve *src);
void nurbs_curve_pair_copy(nurbs_curve_pair *dst, const nurbs_curve_pair *src);
void nurbs_surf_copy(nurbs_surf *dst, const nurbs_surf *src);   /* copy's state is 0 */
void nurbs_surf_free_rec(nurbs_surf *s);

/* ---- evaluation ----
** Basis tables are NURBS_MAX_ORDER wide: row k holds the k-th derivatives.
** A surface result holds (d+1)^2 entries, k*(d+1)+l = d^(k+l)S/du^k dv^l.
** No call allocates. */

int  nurbs_find_span(int n, int p, double t, const double *knots);
void nurbs_basis_funs(int span, double t, int p, const double *knots, double *N);
void nurbs_basis_derivs(int span, double t, int p, int d, const double *knots,
                        double (*ders)[NURBS_MAX_ORDER]);
void nurbs_curve_derivs4_span(int n, int p, const double *knots, const nurbs_cp *cps, double t,
                              int span, int d, nurbs_cp *out, int weight_flag);
void nurbs_curve_derivs4_arrays(int n, int p, const double *knots, const nurbs_cp *cps,
                                double t, int d, nurbs_cp *out, int weight_flag);
void nurbs_curve_derivs4(const nurbs_curve *c, double t, int d, nurbs_cp *out, int weight_flag);
void nurbs_rat_curve_derivs(const vec3 *A, const double *W, int d, vec3 *out);
int  nurbs_curve_eval_core(const nurbs_curve *c, double t, int span, int d, vec3 *out);
int  nurbs_curve_eval(const nurbs_curve *c, double t, int d, vec3 *out);
int  nurbs_curve_eval4(const nurbs_curve *c, double t, int d, nurbs_cp *out);
void nurbs_surf_derivs4_core(int n_u1, int p, const double *knots_u, int n_v1, int q,
                             const double *knots_v, const nurbs_cp *net, double u, double v,
                             int d, nurbs_cp *out, int weight_flag);
void nurbs_surf_derivs4(const nurbs_surf *s, double u, double v, int d, nurbs_cp *out,
                        int weight_flag);
void nurbs_rat_surf_derivs(const vec3 *A, const double *W, int d, vec3 *out);
int  nurbs_surf_eval_derivs(const nurbs_surf *s, double u, double v, int d, vec3 *out);
int  nurbs_surf_eval_derivs_alt(const nurbs_surf *s, double u, double v, int d, vec3 *out);

/* ---- knot multiplicity, insertion, refinement, merging ---- */
/* A parameter tolerance at the size of a knot range lo..hi: tol itself for
** ranges of 1 and above, tol times the range below, so that on a short range
** distinct knots are never taken for one another. Snapping to an existing
** knot scales only the system's absolute default so (nurbs_insert_knot): the
** tolerance a caller passes to nurbs_knot_mult_snap, nurbs_insert_knot_tol,
** nurbs_curve_split and nurbs_surf_split holds as given, as it may be
** relative already. Refinement and merging take their tol at the range's
** size, as a pair: the lists a merge makes are what the refinement inserts. */
double nurbs_knot_tol(double lo, double hi, double tol);
int nurbs_knot_mult_tol(int *count, int span, int order, double t, const double *knots,
                        double *matched, double tol, int nknots);
int nurbs_knot_mult(int *count, const nurbs_curve *c, double t);
int nurbs_knot_mult_at(int *count, int span, int order, double t, const double *knots,
                       int nknots);
int nurbs_knot_mult_snap(int *count, const nurbs_curve *c, double t, double *matched, double tol);
/* Inserts count values (in order) by refinement; a rational curve is refined
** in homogeneous form on a copy, and a refusal leaves the curve as it was. */
[[nodiscard]] int nurbs_curve_refine(nurbs_curve *c, const double *values, int count, double tol);
[[nodiscard]] int nurbs_insert_knot(const double *values, int target, int *inserted,
                                    nurbs_curve *c);
[[nodiscard]] int nurbs_insert_knot_tol(const double *values, int target, int *inserted,
                                        nurbs_curve *c, double tol);
[[nodiscard]] int nurbs_refine(const nurbs_cp *P, int n, const double *U, int m, const double *X,
                               int r, int p, nurbs_cp **Q, double **Ubar, double tol);
[[nodiscard]] int nurbs_refine_core(const nurbs_cp *P, int n, const double *U, int m,
                                    const double *X, int r, int p, nurbs_cp **Q, double **Ubar,
                                    double tol);
[[nodiscard]] int knot_merge(const double *A, int count_a, const double *B, int count_b, int e,
                             double tol, double **merged, int *merged_count, double **list_a,
                             int *count_a_out, double **list_b, int *count_b_out);

/* ---- splitting ---- */
[[nodiscard]] int nurbs_curve_split(double t, const nurbs_curve *c, nurbs_curve *left,
                                    nurbs_curve *right, double tol);
[[nodiscard]] int nurbs_surf_split(double t, int dir, const nurbs_surf *s, nurbs_surf *first,
                                   nurbs_surf *second, double tol);
void nurbs_surf_u_curve_hdr(const nurbs_surf *s, nurbs_curve *c);
void nurbs_surf_v_curve_hdr(const nurbs_surf *s, nurbs_curve *c);
void nurbs_surf_get_row(const nurbs_surf *s, uint32_t j, nurbs_curve *c);
void nurbs_surf_get_col(const nurbs_surf *s, uint32_t i, nurbs_curve *c);
void nurbs_surf_copy_v_part(const nurbs_surf *s, nurbs_surf *out);
void nurbs_surf_copy_u_part(const nurbs_surf *s, nurbs_surf *out);
void nurbs_surf_set_u_from_curve(nurbs_surf *out, const nurbs_curve *piece);
void nurbs_surf_set_v_from_curve(nurbs_surf *out, const nurbs_curve *piece);
void nurbs_surf_put_row(nurbs_surf *out, uint32_t j, const nurbs_curve *piece);
void nurbs_surf_put_col(nurbs_surf *out, uint32_t i, const nurbs_curve *piece);

/* ---- degree elevation, reparametrisation, reversal ---- */
[[nodiscard]] int nurbs_elevate1(nurbs_curve *c);
[[nodiscard]] int nurbs_elevate1_core(const nurbs_cp *P, int n, int p, const double *U, int m,
                                      nurbs_cp **Q, int *nq, double **Ubar, int *mbar);
int knot_count_distinct_interior(const double *knots, int m, int p);
[[nodiscard]] int nurbs_reparam(nurbs_curve *c, double a, double b);
/* The same curve, its range kept, reparametrised by a linear fraction so
** that its first and last weights are 1 (interior weights stay positive).
** -1 for an unclamped knot vector or an end weight not above 0. */
[[nodiscard]] int nurbs_unit_end_weights(nurbs_curve *c);
int nurbs_curve_reverse(nurbs_curve *c);
