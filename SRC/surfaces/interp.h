/*
** interp.h -- surfaces through networks of curves: the Boolean sum of the
** skins through two crossing families and the interpolant of their
** crossings, after the families have been brought onto common parameters;
** and the options of the network command (its form defaults at start-up).
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

struct curve_obj;
struct tangent_break;

/* Messages of the network build. */
enum NETSURF_MSG {
    NETSURF_NO_CROSSING   = 992,    /* curves %d and %d do not meet */
    NETSURF_REPEATED_PT   = 1074,   /* control points %d and %d coincide */
    NETSURF_PROMPT_GRID   = 1081,
    NETSURF_PROMPT_ALIGN  = 1082,
    NETSURF_PROMPT_SUM    = 1083,
    NETSURF_PROMPT_REMOVE = 1087,   /* step %d, %d percent */
    NETSURF_NO_SEAM       = 3640,
    NETSURF_DEGENERATE    = 3641,
    NETSURF_ORDER         = 3642,
    NETSURF_COMPAT        = 3643,
    NETSURF_SKIN          = 3644,
    NETSURF_PREPARE       = 3645,
};

/* The network surface through family1 (n1 curves, u along them) and family2
** (n2 curves across them); tol: the intersection tolerance. 0 with the
** surface in *out, or -1 (message shown unless the user pressed Esc) with
** out untouched. The curves' arrays are released either way, except that
** a family under one curve returns -1 at once and releases nothing. */
[[nodiscard]] int netsurf_build(nurbs_curve *family1, uint32_t n1, nurbs_curve *family2,
                                uint32_t n2, nurbs_surf *out, double tol);

/* The services of the build, on one family of n curves. */
void netsurf_orient_family(nurbs_curve *family, uint32_t n);
int  netsurf_family_closed(nurbs_curve *family, double tol, uint32_t n);
[[nodiscard]] int netsurf_open_curves(nurbs_curve *family, uint32_t n, curve_obj *objs,
                                      int closed);
[[nodiscard]] int netsurf_trim_family(nurbs_curve *family, uint32_t n_this, uint32_t n_other,
                                      double *params);
/* Curve i of the family crosses the other family's curves at its own
** parameters crossings[i * n_other ..]; afterwards it passes them at
** common[0 .. n_other - 1]. -1 when the crossings do not run forward. */
[[nodiscard]] int netsurf_align_family(uint32_t n_other, uint32_t n_this, nurbs_curve *family,
                                       const double *common, double *crossings);
/* Every interior knot of direction dir (0 u, 1 v) to multiplicity
** order - 1: -1 when one stands above it or the insertion fails. */
[[nodiscard]] int nurbs_surf_bezier_dir(nurbs_surf *surf, int dir);
[[nodiscard]] int netsurf_remove_knots(nurbs_surf *surf);
/* The share of direction u when nu and nv interior knots are removed:
** 1 when neither has any. */
double netsurf_share_u(uint32_t nu, uint32_t nv);

/* ---- the network command (item 1 of the surface menu) ---- */

/* The record kept for every picked curve: the curve joined from its
** chain, the parameters where its members meet (count + 1, or null), a
** word set to 1 and the member count. */
struct pick_rec {
    nurbs_curve curve;
    double     *joints;
    uint32_t    word;
    uint32_t    members;
};

/* The loft through a family of picked curves (the surface menu's). */
int nurbs_surf_skin(pick_rec *sections, nurbs_curve *curves, uint32_t count,
                    uint32_t has_params, uint32_t spare, uint32_t m, uint32_t mode);

int    netsurf_cmd();
/* Start-up: the options form's defaults; 2. */
int    netsurf_defaults();
int    netsurf_options();                /* 0, -1 when cancelled */
void   netsurf_form_refresh();
void   netsurf_chain_settings();
double netsurf_tolerance();              /* field 946 */
/* 0 surface built in *out, 1 no two families, -1 failure or Esc. The
** curves' arrays go to the build when it runs (records cleared). */
int    netsurf_auto_split(nurbs_curve *curves, uint32_t n, nurbs_surf *out);
