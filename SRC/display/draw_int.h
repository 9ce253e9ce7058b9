/*
** draw_int.h -- the drawing state shared by the drawing routines and the
** state calls.
*/
#pragma once
#include <cstdint>

struct view_rec;

struct draw_state_rec {
    int32_t  ap_x = 3, ap_y = 3;        /* point cross and pick box half sizes */
    double   chord = 2.0, chord2 = 4.0; /* pixels, and its square */
    double   aspect = 1.0;              /* pixel aspect */
    uint32_t pen_next = 0xFFFFFFFFu;    /* the pen: where the last curve span ended */
    uint32_t pen_tan_ok = 0;
    float    pen_end[2] = {0, 0};
    float    pen_tan[2] = {0, 0};
    double   last[3] = {0, 0, 0};       /* last point of the primitive sink */
    double   curve_start[3] = {0, 0, 0};
    double   curve_ctrl[3] = {0, 0, 0};
};
extern draw_state_rec draw_st;

/* The projection of the view a walk draws through, copied out once per walk
** (null between walks). */
extern const view_rec *draw_walk_view;
extern float draw_walk_m[16];
