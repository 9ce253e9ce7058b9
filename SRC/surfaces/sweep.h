/*
** sweep.h -- a NURBS surface swept from section curves along a spine. Every
** section is carried into the spine's frame at its own parameter, the
** sections are skinned there (a straightened space in which the section at
** spine parameter t lies in the plane z = -(t - t0)), and the skin is mapped
** back along the spine's moving frame and re-interpolated piecewise.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"
#include "kernel/mx.h"

struct curve_obj;
struct size_ary;

/* One section: its curve (own arrays), the point that places it on the
** spine, the spine parameter there, its reference point (when sections
** carry them) and a drop mark. */
struct section_rec {
    nurbs_curve curve;
    vec3        pos;
    double      t;
    vec3        ref;
    uint32_t    drop;
};

/* How the second curve is followed: at the spine's own parameter, or at
** its point nearest to the spine point. */
constexpr int SWEEP_RAIL_SAME    = 5;
constexpr int SWEEP_RAIL_NEAREST = 6;

/* The options the surface settings form gives the sweep. */
struct sweep_opts {
    int refs;        /* sections carry reference points */
    int rail_mode;   /* SWEEP_RAIL_SAME or SWEEP_RAIL_NEAREST */
    int tangents;    /* tangent constraints at congruent sections */
};

/* The menu entry: always -1 for the surface menu. */
int sweep_cmd();

/* Surface settings and the rail form, then the surface stored: 0, or -1
** with nothing stored. rail may be null; *count receives the number of
** curves lofted (the copies at the ends included). */
int sweep_build(nurbs_curve *spine, nurbs_curve *rail, section_rec *sections, uint32_t *count);
/* The swept surface itself (a new record in *out): 0, or -1 with a message
** (a point spine, fewer than one section, a loft that fails). The sections
** are sorted and their parameters set; the spine is refined and, when its
** ends meet, marked closed; sections dropped as repeats have their curves
** freed. */
int sweep_surface(nurbs_curve *spine, nurbs_curve *rail, section_rec *sections, uint32_t *count,
                  const sweep_opts *opts, nurbs_surf *out);

/* The steps, for the build and its tests. */
/* Spans that turn by more than about 30 degrees split into equal pieces. */
int spine_refine(nurbs_curve *spine);
/* The up vector of the spine: its plane kind (1 planar, 2 straight, 0
** neither; 3, a point, leaves up unset). */
int sweep_up_vector(curve_obj *spine, vec3 *up, const section_rec *sections, const sweep_opts *opts);
/* The frame at spine parameter t: world coordinates of the local axes and
** origin. ref null: the spine's moving frame through the second curve. */
void sweep_frame(const vec3 *ref, const nurbs_curve *spine, double t, curve_obj *rail,
                 double *rail_t, double z, xform *frame, int mode);
/* The second curve made from the spine when none was picked: a new record. */
int sweep_default_rail(const nurbs_curve *spine, const vec3 *up, nurbs_curve *rail);
/* Sections sorted by their spine parameters, repeats dropped: the count left. */
uint32_t sweep_sort_sections(curve_obj *spine, section_rec *sections, uint32_t count);
void sweep_place_section(nurbs_curve *curve, const xform *frame, int refs);
/* A copy of curve moved by dz along z: a new record. */
void sweep_end_copy(const nurbs_curve *curve, double dz, nurbs_curve *out);
