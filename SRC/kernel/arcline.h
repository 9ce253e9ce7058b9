/*
** arcline.h -- arc angles and lines in space.
** Small 3-D operations that construction, trimming and path code share:
** the angle of a point on an arc in the arc's sense (with the tolerance rule
** that decides whether the start counts as 0 or as a full turn), a
** construction view in an arc's plane, line records from entities, segments
** and picked points, feet and distances. No allocation, no state.
*/
#pragma once
#include <cstdint>

#include "kernel/plane.h"
#include "kernel/vec.h"

/* The stored type-7 arc: the point at angle a is
** c + r cos(a) s + r sin(a) (n x s). */
struct arc_rec {
    vec3   c;       /* centre */
    vec3   n;       /* unit normal */
    vec3   s;       /* unit start direction */
    double sweep;   /* radians, counter-clockwise about n */
    double r;
};
static_assert(sizeof(arc_rec) == 88);

/* Angles in [0, 2 pi]; tol > 0 measures a point at the start as a full turn,
** tol < 0 as 0. */
double arc_angle_vec(const arc_rec *arc, const vec3 *u, const vec3 *v, double tol);
double arc_angle_at(const arc_rec *arc, const vec3 *p, double tol);
double arc_angle_between(const arc_rec *arc, const vec3 *p1, const vec3 *p2, double tol);
void   arc_set_end(arc_rec *arc, const vec3 *p, double tol);
void   arc_plane_view(view_rec *view, const arc_rec *arc);

/* Lines. A point reference >= 0 is the store offset of a record whose data
** starts with a point; -1 and -2 are the world points of the top pick buffer. */
void   line_of_ent(ray *l, uint32_t offset);
int    line_from_seg(ray *l, const vec3 seg[2]);   /* 0 for a zero-length segment */
void   pt_ref_get(vec3 *out, int32_t ref);
int    line_foot_in_view(vec3 *out, const vec3 *p, uint32_t offset, const view_rec *view);
double v3_seg_param(const vec3 *p, const vec3 seg[2]);   /* 2.0 for a zero segment */
double line_dist_pt_b(const vec3 *p, const ray *l);
void   v3_project_plane_vec(vec3 *out, const vec3 *n, const vec3 *v);
