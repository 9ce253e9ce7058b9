/*
** analyze_geo.h -- the geometric checks of the Analyze menu: how smoothly
** two curves or surfaces join, how far one lies from another, how far
** points lie from a surface, and the radii of curvature of one entity.
** Each reports in an error text and may leave points or lines behind.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct pick_buf;
struct surf_obj;
struct nurbs_surf;
struct msg_arg;
struct form_item;

/* ---- continuity at a meeting place ---- */
void analyze_swap_picks(pick_buf *buf);
int  analyze_continuity(pick_buf *buf);
int  analyze_curve_curve_angle(pick_buf *buf);
int  analyze_curve_surf_angle(pick_buf *buf);
int  analyze_surf_surf_edge(pick_buf *buf);
int  analyze_edge_normals(int n, double tol, pick_buf *buf, uint32_t offsets[2]);
/* Edge 1, 2, 4 or 8 of range halved: that edge's parameter moved to the middle. */
void analyze_half_range(double range[4], int edge);

/* The edge-continuity form's values, kept between uses. */
struct analyze_edge_opts {
    int8_t choice;
    char   count[6];
    char   tol[6];
};
extern analyze_edge_opts analyze_edge_form;

/* ---- deviation between curves and surfaces ---- */
struct analyze_dev_params {
    int32_t count1, count2;
    double  tol;
    int32_t choice;
};
/* The extremes of a sampling; samples 0 when nothing was measured. */
struct analyze_dev_result {
    double   dmax, dmin;
    vec3     pmax, qmax, pmin, qmin;
    uint32_t samples;
};
struct analyze_dev_opts {
    int8_t choice;
    char   count1[6], count2[6];
    char   tol[9];
};
extern analyze_dev_opts analyze_dev_form_vals;

int analyze_deviation(pick_buf *buf);
int analyze_dev_form(int kind);
int analyze_curve_deviation(pick_buf *buf, const analyze_dev_params *p, int kind);
int analyze_surf_pair(pick_buf *buf, const analyze_dev_params *p);
/* Samples S0 (s[0]) against S1; 0 done, -1 stopped by Esc. */
int analyze_surf_deviation(surf_obj *s[2], double tol, int count1, int count2,
                           const uint8_t colours[2], int choice, analyze_dev_result *out);
/* Message 844 for a finished sampling, or the nothing-measured text. */
void analyze_dev_report(const analyze_dev_result *r);

/* ---- deviation of points from a surface ---- */
struct analyze_pts_params {
    int16_t display, projection;
    double  tol;
    int16_t col_within, col_above, col_below;
    double  offset;
};
/* One side's largest deviation; count 0 when no point fell on the side. */
struct analyze_pts_side {
    double   dev;
    vec3     P, R, Q;
    uint32_t count;
};
struct analyze_pts_extremes {
    analyze_pts_side above, below;
};
struct analyze_pts_opts {
    int8_t display, projection;
    char   tol[9], offset[9];
    int8_t col_within, col_above, col_below;
};
extern analyze_pts_opts analyze_pts_form_vals;

int  analyze_points_to_surf(int32_t handle);
int  analyze_pts_form();
int  analyze_pts_select();
int  analyze_pts_eval();
void analyze_pt_deviation(const vec3 *P, const vec3 *Q, const vec3 *N,
                          const analyze_pts_params *params, analyze_pts_extremes *largest,
                          analyze_pts_extremes *smallest);
/* The parameters the form holds, and the surface the selection runs on. */
void analyze_pts_set(const analyze_pts_params *params, int32_t handle);

/* ---- curvature ---- */
struct analyze_curv_params {
    int16_t  choice;
    double   tol;
    uint32_t count1, count2;
    double   kmax, kmin;
    vec3     pmax, pmin;
    uint32_t samples;
};
struct analyze_curv_opts {
    int8_t choice;
    char   count1[6], count2[6];
    char   tol[9];
};
extern analyze_curv_opts analyze_curv_form_vals;

int analyze_curvature(int32_t handle);
int analyze_curv_form(int surface);
int analyze_curve_curvature(int32_t handle, analyze_curv_params *p);
int analyze_surf_curvature(int32_t handle, analyze_curv_params *p);
int surf_principal_curvatures(const nurbs_surf *ns, const vec2 *uv, double *kmin, double *kmax);
/* Message 922 from the extremes found. */
void analyze_curv_report(const analyze_curv_params *p);

/* ---- shared by the checks ---- */
/* Progress: prompt msg with p when p has passed *last by more than 1. */
void analyze_progress(int msg, int p, int *last);
/* A point entity at P in colour c0 and one at Q in colour c1. */
void analyze_leave_pair(const vec3 *P, const vec3 *Q, int c0, int c1);
/* A message formatted with its arguments, shown as an error text. */
void analyze_report(int n, const msg_arg *args, int count);
/* A form with its refresh rule: 0 accepted, -1 not. */
int analyze_form_run(form_item *form, void (*refresh)());
/* Fields 4 (a second count) and 5 (a tolerance) of the deviation and
** curvature forms, disabled unless they apply. */
void analyze_disable_count_tol(bool second, bool tol);
/* The colour byte of a stored entity. */
int analyze_ent_colour(uint32_t offset);
