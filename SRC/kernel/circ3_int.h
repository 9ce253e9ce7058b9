/*
** circ3_int.h -- the candidate families the case solvers share.
** A solver reduces its elements to a plane frame and calls these families;
** each offers its circles through circ3_solve.
*/
#pragma once
#include "database/ent.h"
#include "kernel/circ3.h"
#include "kernel/prim2.h"

/* Tolerances of the family. The solvers work on the table scaled to the
** configuration's size (circ3_run_begin), so each length tolerance is
** relative to that size. C3_EPS decides whether a relation (touching,
** on a line, apart) holds exactly: the families that assume it offer
** circles that miss the elements by up to it, so it lies far below the
** accuracy the circles are offered with. C3_KEY separates pick distances,
** centres and radii of listed candidates. C3_TAU is the single-precision
** 1e-4 band (9.9999997e-05 as a double) of the square root. */
static constexpr double C3_EPS = 1e-11;
static constexpr double C3_KEY = 1e-8;
static constexpr double C3_TAU = (double)1e-4f;
static constexpr double C3_UNUSABLE = 111111.0;
/* Shorter than C3_UNIT a vector has no direction (the vector library's
** limit); a frame's X axis is taken from two feet only when they lie
** C3_DIR apart, else from the line. */
static constexpr double C3_UNIT = 1e-8;
static constexpr double C3_DIR = 1e-6;

/* Line and two circles (a point is a circle of radius 0), in the frame where
** the line is the X axis and circle 0's centre has x = 0. */
struct circ3_pair {
    circ2 c[2];
};

/* A run of a case solver works on the table divided by the configuration's
** size (circ3_size) about its centre, so that every length tolerance of the
** family is relative to that size; circ3_add_solution scales each circle
** back. Runs nest: only the outermost one scales. */
int    circ3_run_begin();   /* 1 for the outermost run */
void   circ3_run_end();
double circ3_size();
/* Real roots of a t^2 + b t + c with tolerances relative to the
** coefficients (solve_quadratic's are absolute); same results and order. */
[[nodiscard]] int circ3_quad(double a, double b, double c, double roots[2]);

int  circ3_sign(double y);
/* 1 when a and b lie strictly on opposite sides of the line (two points),
** however close to it: the side of a point near a line decides a sector. */
int  circ3_opp_sides(const vec3 *a, const vec3 *b, const vec3 line[2]);
int  circ3_fail(int msg);   /* shows a solver's own failure message; -1 */   /* e(y): +1 for y >= 0, else -1 */
void circ3_lcc_solve(const circ3_pair *pr, int s0, int s1, int idx, int flip);
void circ3_lcc_both_sides(const circ3_pair *pr, int s0, int s1, int idx, int flip);
int  circ3_lcc_at_touch(const circ3_pair *pr, int i, int s, int side);
int  circ3_lcc_classify(const circ3_pair *pr);
void circ3_lcc_crossing(const circ3_pair *pr);
void circ3_lcc_touching(const circ3_pair *pr);
void circ3_lcc_touch_cross(int flags, const circ3_pair *pr);
int  circ3_lcc_cross_sides(int flags, const circ3_pair *pr);
void circ3_lcc_complete(const circ3_pair *pr);

/* Point, line and arc. */
int  circ3_pla_precheck(const vec3 *p, const arc_rec *arc, const vec3 *fa, const vec3 *fp);
void circ3_pla_crossing(const circ3_pair *pr);
int  circ3_pla_touching(const circ3_pair *pr);
void circ3_pla_at_origin(const circ3_pair *pr);

/* Three lines: a and b parallel, t the transversal, each (point, unit
** direction) in plane coordinates. */
void circ3_2par_line(const vec3 a[2], const vec3 b[2], const vec3 t[2]);

/* Two lines. Lines come as (point, unit direction) and as (start, end). */
int  circ3_bisector_circles(double phi, double alpha, double d, int k, const vec3 bis[2],
                            int n, double rho);
void circ3_2l_touch_at(const vec3 *p, const vec3 lines[2][2], int i, int s, int m,
                       const vec3 lines2[2][2], double d, int k);
void circ3_2l_tangent_at(const vec3 pair[2], const vec3 *p, double d, int k);
void circ3_2l_sector(vec3 pair_out[2], const vec3 *p, const vec3 lines[2][2],
                     const vec3 lines2[2][2], vec3 *vertex_out);

/* Two lines and an arc. */
int  circ3_120_classify(int *kind_out);
void circ3_120_reduce(const vec3 *p, int s, double r);
int  circ3_120_one_cross(const vec3 lines2[2][2], const vec3 lines[2][2], const vec3 *c,
                         const vec3 *axis, double r, int cross);
int  circ3_120_both_cross(const vec3 lines2[2][2], const vec3 lines[2][2], const vec3 *c,
                          const vec3 *axis, double r);
int  circ3_2l_circ_inner(const vec3 pair[2], const vec3 *c, vec3 *w, double roots[2],
                         double r, int flag);
void circ3_120_touching(const vec3 lines[2][2], const vec3 *c, double r,
                        const vec3 lines2[2][2]);
int  circ3_120_touch_line(const vec3 lines[2][2], const vec3 *c, double r);
void circ3_sector_across(const vec3 lines[2][2], int j, vec3 *p, const vec3 lines2[2][2]);

/* Arcs and points: a reference of radius r0 at the origin and two circles
** (a point has radius 0), in the plane frame. */
void circ3_pt_2circ(int s0, double r0, int sa, int sb, const circ2 *c1, const circ2 *c2);
void circ3_small(double r0, int sa, int sb, const circ2 *c1, const circ2 *c2);
int  circ3_count_3arcs(double r0, const circ2 *c1, const circ2 *c2);
int  circ3_feasible(const circ2 *c1, const circ2 *c2);
int  circ3_pt_2touching(const circ2 *c1, const circ2 *c2);

/* Plane coordinates of a world point with z dropped, and back. */
void circ3_to_plane(vec3 *out, const vec3 *p);
void circ3_read_lines(vec3 lines[2][2], vec3 lines2[2][2], int *other);
