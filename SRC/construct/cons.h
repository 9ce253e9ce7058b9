/*
** cons.h -- state and builders of the construction commands that other
** subsystems reach: the arc menu's flag and the note display builder.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

/* -1 while the arc menu runs; a new arc entity sets it to 0. */
extern int arc_menu_flag;

/* Type-14 display builder: one head record; the offset past the record. */
uint32_t dl_build_note(uint32_t offset, int build, uint32_t first);

/* Set while a construction command waits for its second pick; the pick
** buffer clears it when the second pick is stored. */
extern int cons_two_pick_state;
void cons_two_pick_clear();
/* The edit commands' list of intersection records. */
struct isect_rec {
    vec3   p;               /* world */
    double keep[3];         /* not written by the collector */
    double ta, tb;          /* parameters on the first and second curve */
};
struct isect_list_rec {
    uint32_t   capacity;
    uint32_t   count;
    isect_rec *recs;
};
isect_list_rec *isect_list();

/* The point the two picks of the top pick buffer define (their
** intersection, the candidate number choosing among several) into the
** last-point buffer: 1, or 0 after telling the user the pair cannot be
** intersected. */
int snap_two_picks();
