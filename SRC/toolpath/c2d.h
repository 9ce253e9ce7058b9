/*
** c2d.h -- two-dimensional contour utilities shared by the offset code,
** the clean-up of offset loops and the turning passes: distances of a point
** to a segment or an arc with the nearest point and its fraction, the sweep
** test of an arc, and the angular step of an arc written as points.
** All in X and Y; heights are carried along.
*/
#pragma once

#include "kernel/arcline.h"
#include "kernel/plane.h"
#include "kernel/vec.h"

struct view_rec;
struct bucket_ctx;

/* The length under which the planar offset code (elements, generator,
** clean-up, walker and pocket loops) takes two points as one; every other
** length it judges by is a multiple of it. 2e-5 until a caller sets it for
** the geometry at hand (c2d_eps_for), so that results scale with the part. */
extern double c2d_eps;
/* The one for geometry of extent `size` machined to `tol`: a fifth of the
** tolerance, and no more than 2e-6 of the size (2e-5 on a part of 10 at
** 1e-4). Either argument 0 or less leaves it out; both: 2e-5. */
double c2d_eps_for(double size, double tol);
/* Marks the grid's current loop closed when its ends lie within c2d_eps
** (a millionth of it over, for the rounding of ends that the grid's point
** tolerance of c2d_eps left that far apart). */
void c2d_mark_closed(bucket_ctx *g);

/* 1 when the squared distance of p to the segment (line l = start and
** direction end - start) is at most tol squared; outputs where given. */
int c2d_pt_seg_dist(double *d2, double *frac, vec3 *nearest, const vec3 *p, const ray *l,
                    const vec3 *start, const vec3 *end, double tol);
/* The same for an arc from start to end. */
int c2d_pt_arc_dist(double *d2, double *frac, vec3 *nearest, const vec3 *p, const arc_rec *arc,
                    const vec3 *start, const vec3 *end, double tol);
/* The fraction of the arc from start to end at p, a point within its
** sweep: a point at the end that reads as just past the start, or just
** past the end, is put at the end. */
double c2d_arc_frac(const arc_rec *arc, const vec3 *p, const vec3 *start, const vec3 *end);
/* 1 when p lies within the arc's sweep from its start to e (counter-clockwise
** about +Z, or from e to the start when the normal points down; angular
** tolerance c2d_eps / r); with a given, p within c2d_eps of a or e counts; 0 at
** the centre. */
int c2d_in_sweep(const arc_rec *arc, const vec3 *a, const vec3 *e, const vec3 *p);
/* The parts of that test (without a) that depend on the arc and e alone,
** for asking it of many points: the same answers, bit for bit. */
struct c2d_sweep {
    vec3 from, to;   /* unit end directions, counter-clockwise */
    double tol;
    double span;     /* the sweep as an ordered measure of angle (4: a whole turn) */
    int full, ok;
};
void c2d_sweep_make(c2d_sweep *out, const arc_rec *arc, const vec3 *e);
int c2d_sweep_has(const c2d_sweep *sw, const arc_rec *arc, const vec3 *p);
/* The angle about the arc's normal from its start direction to p, in
** [0, 2 pi], as arc_angle_at reads it (a point behind the start by less
** than -tol along the arc reads as just ahead), but from the sine and
** cosine together: on a large radius a short piece is a tiny angle, which
** an arc cosine resolves only to about 1.5e-8. */
double c2d_arc_angle(const arc_rec *arc, const vec3 *p, double tol);
/* The same from p1's radial direction to p2's; 2 pi when either lies on
** the axis. */
double c2d_arc_angle_between(const arc_rec *arc, const vec3 *p1, const vec3 *p2, double tol);
/* 1 when p lies in the sweep from a to b and the piece from a to p (which
** set) or from p to b (which clear) is longer than 5 c2d_eps. */
int c2d_arc_piece_ok(const arc_rec *arc, const vec3 *a, const vec3 *b, const vec3 *p, int which);
/* Into the view's local frame when a view is given; z replaced unless DBL_MAX. */
void c2d_map_point(vec3 *out, const vec3 *in, const view_rec *view, double z);
/* Points (segments) an arc of radius r and sweep is written with at chord
** tolerance tol: at least one, also when r is below tol / 2. */
int c2d_arc_steps(double r, double sweep, double tol);

struct tp_stream;
struct tp_pass_info;
/* Turns a point on the geometry, with the direction of travel there, into a
** tool position: 0 with one, -1 without (the point is then skipped). */
typedef int (*c2d_pos_fn)(vec3 *out, const vec3 *p, const vec3 *dir);
/* Writes the elements of chain i as moves: points through the view and z
** (DBL_MAX keeps heights), through the callback when given; side 1 puts the
** side vector of the tool axis to the right. With esc set, Esc ends the walk
** after the current element or curve step and the result is 1. */
int c2d_walk_elems(tp_stream *s, uint32_t i, const view_rec *view, double z, c2d_pos_fn pos,
                   int side, int esc);
/* The same, then the pass is ended; its statistics where asked for. */
int c2d_walk_chain(tp_stream *s, uint32_t i, const view_rec *view, double z, c2d_pos_fn pos,
                   int side, tp_pass_info *stats, int esc);
