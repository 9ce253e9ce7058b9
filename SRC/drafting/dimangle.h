/*
** dimangle.h -- angular dimensions: the angle between two lines and the
** angle of an arc, built in the dimension frame.
*/
#pragma once
#include <cstdint>

#include "drafting/dimutil.h"
#include "kernel/vec.h"

struct view_rec;

void dim_build_angular(const uint8_t *tags, const char *text, const view_rec *frame, const uint8_t *stored,
                       uint8_t constructed[DIM_BODY]);
/* 1 when the text box meets either side line from V (kind 5: the whole
** line; kind 6: the segment len long, crossing strictly inside). */
int dim_arrows_hit_text(int kind, const vec3 &V, double len, const vec3 dirs[2], const vec3 box[4]);
/* 1 for text above or below the dimension arc at dir, 0 for beside it. */
int dim_text_arrangement(double h, double w, double gap, double rr, const vec3 &dir, const vec3 &Z, int code);
/* The radius of the dimension arc for text centred on c. */
double dim_arc_radius_for_text(const uint8_t *body, const uint8_t *style, const vec3 &n, const vec3 &right,
                               const vec3 &c, double w, double h);

/* ---- line work of angles (the circle of the dimension arc about the vertex) ---- */
int  dim_point_in_box(const vec3 &p, const vec3 box[4]);
/* Where the circle crosses the box's sides, side by side: their count (at most 8). */
int  dim_circle_box_points(const vec3 box[4], const vec3 &centre, double r, vec3 out[8]);
/* The ends of the dimension arc on the two sides and its point toward the text. */
void dim_arc_points(const uint8_t *body, const uint8_t *style, vec3 out[3]);
/* The point of the circle an arrow's length along the tangent from radial. */
vec3 dim_arc_arrow_base(double length, double r, const vec3 &radial, const vec3 &centre, const vec3 &tangent);
int  dim_ext_lines_angular(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                           const uint8_t *style, int colour);
int  dim_dim_lines_angular(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                           const uint8_t *style, double w, double h, int colour);
int  dim_arrows_angular(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                        const uint8_t *style, double w, double h, int colour);
