/*
** cons.h -- state and builders of the construction commands that other
** subsystems reach: the arc menu's flag and the note display builder.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

/* What the creation commands share: entities appended since the count was
** last set to 0, and how many of them are still shown as candidates. */
extern uint32_t created_count;
extern uint32_t cand_shown;
/* 1 while circles rather than arcs are built; also chooses how offsets,
** fillets and three-element circles close their result. */
extern uint32_t circle_mode;
/* -1 while the arc menu runs; a new arc entity sets it to 0. */
extern int arc_menu_flag;

/* Type-14 display builder: one head record; the offset past the record. */
uint32_t dl_build_note(uint32_t offset, int build, uint32_t first);

/* A new pair of picks: the first candidate, no intersection list. */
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

/* The arc, circle, fillet and chamfer commands of the Create menu. */
int arc_menu_cmd();
int circle_menu_cmd();
int fillet_cmd();
int chamfer_cmd();
/* Item 5 of the arc and circle menus: fillets that trim nothing, made
** without the fitted curve; 0. */
int tangent_arc_cmd();

/* Settings of the arc, fillet and chamfer constructions, kept for the run. */
extern double   fillet_radius;      /* fillets and tangent arcs */
extern double   chamfer_dist[2];    /* first and second picked element */
extern uint32_t trim_mode;          /* 0 none, 1 the first picked element, 2 both */
extern uint32_t arc_choice;         /* arc mode: 0 the short fillet arc, 1 the long one */
extern uint8_t  fillet_kind;        /* 0 fillet curve, 1 arc, 2 both */
extern uint32_t fillet_blend;       /* 1: the fillet curve may fit the elements at its ends */
extern uint32_t curve_count;        /* fillet arcs and curves of the general curve fillets */
extern uint32_t keep_pieces;        /* 1: a trim keeps the cut-off piece as an entity */
/* Takes the fillet radius and the chamfer distances of the configuration. */
int cons_settings_init();

/* Offsets of the picked elements of the types in type_mask, always as
** copies; 1. */
int offset_parallel_lines(uint32_t type_mask);
