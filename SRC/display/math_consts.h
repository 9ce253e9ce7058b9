/*
** math_consts.h -- the numeric constants every piece of geometry compares with.
** One block: the multiples of pi and the angle factors, the built-in zero
** tolerances, and the configured tolerances that the configuration reader
** fills and the inch/metric switch scales. The values given are inch values.
**
** Unit-scaled, in this order: tol_world, tol_1e4, tol_2e5, tol_1e6, ssi_tol,
** surf_max_step, tol_1e2, tol_1e1, surf_param_tol (f64) and tol_f_1e4,
** tol_f_2e5, chain_tol (f32). After scaling, the five squares below are
** recomputed from their bases.
*/
#pragma once

/* Computed by math_consts_init. */
extern double m_pi;           /* pi */
extern double m_2pi;          /* 2 pi */
extern double m_pi_2;         /* pi / 2 */
extern double rad_per_deg;    /* pi / 180 */
extern double deg_per_rad;    /* 180 / pi */
extern double tol_angle;      /* 0.1 degree in radians; VIEWTOL replaces it */

/* Built in. */
extern double tol_zero;       /* 1e-8: lengths; configured tolerances are at least this */
extern double tol_zero2;      /* 1e-16: squared lengths */
extern float  tol_f;          /* 1e-4: single precision, acos and sqrt clamping */
extern float  tol_f_zero;     /* 1e-8 */

/* Configured and unit-scaled. */
extern float  smoothness;     /* SMOOTHNESS: screen deviation of drawn curves (not scaled) */
extern double tol_world;      /* TOLERANCE */
extern double tol_1e4;
extern double tol_2e5;
extern double tol_1e6;
extern double ssi_tol;        /* SURFINTTOL: set through ssi_tol_set */
extern double surf_max_step;  /* SURFMAXSTEP */
extern double tol_1e2;
extern double tol_1e1;
extern double surf_param_tol; /* SURFPARAMTOL */
extern float  tol_f_1e4;
extern float  tol_f_2e5;
extern float  chain_tol;      /* CHAINTOL */

/* Derived squares. */
extern double tol_2e5_sq;     /* tol_2e5^2 */
extern double tol_1e6_sq;     /* tol_1e6^2 */
extern double ssi_tol_sq;     /* ssi_tol^2 */
extern double ssi_tol2_sq;    /* (2 ssi_tol)^2 */
extern float  tol_f_2e5_sq;   /* tol_f_2e5^2 */

void   math_consts_init();    /* first thing main does */
void   ssi_tol_set(double t); /* ssi_tol and both of its squares */
double ssi_tol_get();
