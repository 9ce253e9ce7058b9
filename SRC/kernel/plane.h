/*
** plane.h -- construction planes, pick rays and line-plane geometry.
** Ties the screen, the views and the world together: the plane and line
** records of the kernel, the construction-plane point under a screen
** position, conversions of points, lines and arcs into a view's 2-D
** coordinates, the crossing of two 3-D lines as seen in a plane or a view,
** and the one routine that shows the construction error codes -1 to -8.
*/
#pragma once
#include <cstdint>

#include "kernel/prim2.h"
#include "kernel/vec.h"

struct view_rec;
struct ipt;

/* The points p with n.p + d = 0; n need not be unit. */
struct plane {
    vec3   n;
    double d;
};
/* The kernel's line: P + t D; D is not normalised unless a builder says so. */
struct ray {
    vec3 p;
    vec3 d;
};
static_assert(sizeof(plane) == 32 && sizeof(ray) == 48);

/* Plane and line records. */
void   plane_from_pt_normal(plane *pl, const vec3 *pt, const vec3 *n);
double plane_dist(const plane *pl, const vec3 *p);
void   plane_project_pt(vec3 *out, const plane *pl, const vec3 *p);
void   plane_project_line(ray *out, const plane *pl, const ray *l);
int    line_x_plane(vec3 *out, const plane *pl, const ray *l);   /* 1, 0 parallel */
void   line_make(ray *l, const vec3 *pt, const vec3 *dir);
void   line_from_2pts(ray *l, const vec3 *p0, const vec3 *p1);
void   line_point_at(vec3 *out, const ray *l, double t);
double line_dist_pt(const ray *l, const vec3 *p);

/* Views and construction planes. Screen positions are read in the current
** display view; the plane is that of the view given. */
void cplane_view_z(vec3 *out, const view_rec *view);
void cplane_view_line(ray *l, const vec3 *pt, const view_rec *view);
int  cplane_x_line(vec3 *out, const view_rec *view, const ray *l);          /* 1, 0 */
int  cplane_screen_pt(vec3 *out, const ipt *screen, const view_rec *view);  /* 1, 0 */
int  cplane_screen_pt_in(const view_rec *view, const vec3 *pt, const ipt *screen,
                         vec3 *out);
int  cplane_project_pt(vec3 *out, const vec3 *pt, const view_rec *from_view,
                       const view_rec *to_view);
void cplane_view_pt(vec3 *out, const vec2 *xy, const view_rec *view);
int  cplane_pt_to_view(vec2 *out, const vec3 *pt, const view_rec *view);   /* 0, -5 */
int  cplane_arc_to_view(circ2 *out, uint32_t offset, const view_rec *view);
int  cplane_ent_line_to_view(line2 *out, uint32_t offset, const view_rec *view);
int  cplane_ref_pt_to_view(vec2 *out, int32_t ref, const view_rec *view);
void line_to_view(ray *out, const ray *l, const view_rec *view);

/* Two 3-D lines: 0 no crossing, 1 met, 2 met only in projection. */
int cplane_line_x_line(vec3 *out, const view_rec *view, const ray *a, const ray *b,
                       int report);
int cplane_xsect_lines(vec3 *out, const ray *a, const ray *b, int allow_view,
                       int *projected_out, int report);
int cplane_line_x_line2(vec3 *out, const ray *a, const ray *b, int allow_view,
                        int *projected_out);
int cplane_xsect_lines_q(vec3 *out, const ray *a, const ray *b, int allow_view);

/* Cursor tests on the construction-plane point under a screen position. */
int cplane_pick_outside_circ(const ipt *screen, const circ2 *c, const view_rec *view);
int cplane_pick_below_line(const ipt *screen, const line2 *l, const view_rec *view);
int line2_ahead(const vec2 *p, const vec2 *q, const line2 *l);
int cplane_pick_ahead(const ipt *screen, const vec2 *q, const line2 *l,
                      const view_rec *view);

/* Shows message 205 with the message of a negative construction code (79 +
** |code|) unless a candidate is being shown; 1 for a negative code, else 0. */
int cplane_err_msg(int code);
