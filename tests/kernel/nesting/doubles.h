/*
** doubles.h -- stand-ins for the chain curves, the chain table, curve
** intersection, the tool plane, the prompt line and the clock, so that the
** nesting runs over shapes the tests describe directly.
*/
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/vec.h"

struct shape {
    int kind;                   /* 0 polygon, 1 circle */
    std::vector<vec3> pts;      /* polygon corners, not repeated at the end */
    vec3 c;                     /* circle */
    double r;
    int ccw;                    /* turning sense seen from +z */
    int closed;                 /* 0: the polygon's last side is left out */
    int pointed;                /* started from a point with a direction */
};

/* The chains of the table: chain i is shapes[i]. */
extern std::vector<shape> shapes;
/* Prompt-line messages shown (number, first floating argument). */
struct prompt_rec {
    int n;
    double f;
};
extern std::vector<prompt_rec> prompts;
extern uint32_t fake_tick;     /* the platform clock, ms */

shape square(double cx, double cy, double h, int ccw, double z = 0);
shape circle(double cx, double cy, double r, int ccw, double z = 0);
/* 1 when p lies inside the shape (brute force, no curve object). */
int shape_contains(const shape &s, const vec3 &p);
double shape_area(const shape &s);
