/*
** doubles.h -- recording stand-ins for the messages, the tool display and
** the multi-axis and view state that the tool-path modules call.
*/
#pragma once
#include <string>
#include <vector>

#include "display/view.h"

struct dbl_msg {
    char        what;    /* 'e' error, 'f' flash */
    int         n;       /* message number */
    int         kind;    /* error kind, or flash time */
    std::string text;    /* the formatted arguments */
};
extern std::vector<dbl_msg> dbl_msgs;
extern int dbl_ma_kind, dbl_rotary;
extern int dbl_viewcoords;
extern view_rec dbl_view;
extern long dbl_drawn_moves, dbl_drawn_arcs;
/* What the tool display was asked to draw: code -1 is an arc (centre,
** normal, sweep, rise). */
struct dbl_draw {
    int    code;
    vec3   p, axis;
    double sweep, rise;
};
extern std::vector<dbl_draw> dbl_draws;
void dbl_reset();
int  dbl_count(int n);
