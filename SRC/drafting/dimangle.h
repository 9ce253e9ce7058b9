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
