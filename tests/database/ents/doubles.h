/*
** doubles.h -- stand-ins for the modules the entity store calls that are
** not built yet: messages, status fields, levels, views, drawing, point
** markers, and curve stepping over a scripted curve. Each one records what
** it was asked, so that tests can check what the store shows and draws.
*/
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/vec.h"

struct curve_obj;

/* Messages shown, by number, in order (prompt, error, flash, popup). */
struct dbl_msg {
    char kind;      /* 'p' prompt, 'e' error, 'f' flash, 's' popup at a position */
    int  n;         /* message number; for flashes the number whose text was shown */
    int  row, col, ms;      /* for errors: ms holds the kind */
    std::string text;       /* errors: the text shown */
};
extern std::vector<dbl_msg> dbl_msgs;
extern std::vector<int32_t> dbl_drawn;          /* draw_rec indices */
extern std::vector<int32_t> dbl_drawn_entities; /* draw_entity handles */
extern int dbl_temp_draws;                      /* unstored segments drawn */
extern int dbl_mark_clears;
extern int dbl_status_colour, dbl_status_level;
extern int dbl_surface_builds;                  /* calls of the surface builder */
extern int dbl_note_builds;

/* A scripted curve for curve_obj objects not loaded from the store:
** spans of unit parameter width, a given degree, rational or not, and the
** boundaries at which it breaks (tangent discontinuity). */
struct dbl_curve {
    uint32_t kind = 32769;
    uint32_t degree = 3;
    int      rational = 0;
    uint32_t spans = 3;
    std::vector<uint32_t> breaks;
};
void dbl_curve_attach(curve_obj *obj, const dbl_curve &c);

/* The point of the scripted curve at t: (t, t*t, 0). */
vec3 dbl_curve_point(double t);

void dbl_reset();
int  dbl_count(char kind, int n);   /* messages of that kind and number */
