/*
** bevel.h -- bevel boxes and the drop-down arrow glyph.
** Every framed piece of the screen (buttons, dialog frames, lists, text
** windows, swatches) is one bevel box, raised or pressed. Colours here are
** palette indexes; callers look their logical colours up.
*/
#pragma once

#include "kernel/box.h"

int  bevel_width();         /* border: 2 pixels */
int  bevel_margin();        /* outline: 1 pixel */
void bevel_box(const irect *r, int face, int light, int dark, int outline);
void bevel_box_ex(const irect *r, int face, int light, int dark, int outline, int width);
void bevel_box_pressed(const irect *r, int face, int light, int dark, int outline);
void bevel_fill(const irect *r, int colour);
/* A one-pixel frame on r's edges: left and top in one colour, right and
** bottom (with the two corners they share) in the other. */
void bevel_edge(const irect *r, int left_top, int right_bottom);
/* Text from the pixel at, in colour fg on cells of colour bg. */
void bevel_text(const ipt *at, const char *text, int fg, int bg);
void bevel_text_pos(const irect *r, int pressed, ipt *out);
void bevel_arrow(const irect *r, int colour);
