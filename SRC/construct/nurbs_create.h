/*
** nurbs_create.h -- NURBS curves through or on points the user types, and
** from point-list entities, with the creation form's settings.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct nurbs_curve;

extern int spl_create_on_points;   /* 1: the points are the control polygon */

/* The creation form's values, in the order of its fields. */
struct spl_create_form {
    int8_t method;      /* 0 through the points, 1 on the points */
    int8_t knots;       /* 0 uniform, 1 Bezier, 2 averaged */
    char   degree[3];
    int8_t polygon;
};
/* The settings from the form's values; 0, or -1 with message 364 or 888
** for a degree outside 1 .. 20 (the settings then stay). */
int spl_create_form_read(const spl_create_form *f);
/* The curve of n typed points by the settings, stored and drawn; 0, or -1
** with message 372 or 373 when the points cannot make one. */
int nurbs_create_from_points(const vec3 *pts, int n);

int nurbs_create_points_cmd();
/* The curve through or on the points of the point list at an entity
** offset, by the settings, stored and drawn; 0 or -1. */
int nurbs_from_ptlist(uint32_t offset);
int nurbs_from_ptlist_cmd();
/* Chains curves with the prompt and joins the chain into curve: 31 for
** back or escape, else the result of the join (0, or 1 for no curve). */
int nurbs_from_chain_cmd(int prompt, nurbs_curve *curve, void *spare, int flags);
