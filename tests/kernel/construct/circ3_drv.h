/* The three-element command, as far as the solvers need it, standing in for
** the Create group's command until the construction issues build it: fill
** the table, find the plane, project, run the case solver of the
** combination code, and show message 710 for an empty list. */
#pragma once
#include <vector>

#include "kernel/circ3.h"

circ3_arg drv_pt(double x, double y, double z = 0);
circ3_arg drv_line(double x0, double y0, double x1, double y1);
circ3_arg drv_arc(double x, double y, double r);
circ3_arg drv_line3(const vec3 *a, const vec3 *b);
circ3_arg drv_arc3(const vec3 *c, const vec3 *n, double r);

struct drv_result {
    int                    rc;      /* 0, or -1 after a message of the command */
    int                    code;    /* combination code */
    std::vector<circ3_sol> cands;   /* the list, first candidate first */
};

/* picks: the world points where the three elements were picked (null: no
** pick record, so keys are 0 and candidates keep their offering order). */
drv_result drv_run(const circ3_arg args[3], const vec3 picks[3], int circle_mode = 1);
