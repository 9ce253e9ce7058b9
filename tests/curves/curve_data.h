/*
** curve_data.h -- the data blocks curve_init_from_data reads for a line and
** an arc, as the tests fill them.
*/
#pragma once
#include "curves/curve.h"

struct line_data {
    vec3   p1, p2;
    double length, t0, t1;
};

struct arc_data {
    arc_rec arc;
    double  t0, t1;
};
