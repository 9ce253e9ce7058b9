/*
** drill.h -- drilling cycles: holes picked as points and full circles,
** ordered by nearest neighbour and written as one cycle record with one
** hole record per hole; the lathe variant drills one hole on the axis.
** The cycle record, its code table and the two parameter pages are shared.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct form_item;
struct lst;

/* A hole entry. The first f64 is the ordering's distance slot. */
struct drill_hole {
    double   nn_dist;
    uint32_t ent;               /* record offset of the point or circle */
    vec3     dir;               /* into the material; zero when not known */
    uint32_t flip;              /* the direction has been negated */
};

constexpr int DRILL_CYCLE_BYTES = 34;

/* The two pages of the tool form (ended by record 0) and their values. */
extern form_item drill_hole_page[];
extern form_item drill_cycle_page[];
/* The diameter (261) and point angle (1015) are the drill's own
** cut-parameter texts, which choosing a tool from the library rewrites and
** leaving the page takes into the tool. */
struct drill_values {
    int8_t depth_source;        /* 1006: 0 from a line at the hole, 1 typed */
    char   depth[10];           /* 262 */
    int8_t circle_filter;       /* 1007: 0 only the filter diameter, 1 all */
    char   filter_dia[10];      /* 1008 */
    int8_t tip;                 /* 1014: 0 add the drill point, 1 not */
    char   extra[10];           /* 1016 */
    int8_t cycle;               /* 263 */
    char   value1[10];          /* 264 */
    char   clearance[10];       /* 326 */
    char   retract[10];         /* 325 */
    char   value2[10];          /* 328 */
    char   value3[10];          /* 330 */
};
extern drill_values drill_vals;

int  drill_cmd();
int  drill_cycle_code(int choice);
int  drill_cycle_choice(int code);
int  drill_hole_point(const void *entry, vec3 *out);
void drill_hole_point_cb(const void *entry, vec3 *out);
int  drill_hole_add(uint32_t ent, const vec3 *dir, lst *list);
int  drill_pick_ok(int32_t handle);
double drill_tip_length(double diameter, double point_angle);
/* The 34 payload bytes of the cycle record from the pages. */
void drill_cycle_bytes(uint8_t out[DRILL_CYCLE_BYTES]);
/* Holes higher than the clearance in the tool plane leave the list; the
** number dropped (message 824 when any). */
int  drill_drop_high(lst *list);

int lathe_drill_cmd();

/* The two-page tool form; 0 accepted, -1 cancelled. */
int tool_form_run(int kind, int mode, form_item *first, form_item *second);
int tool_form_run_lathe(int kind, int mode, form_item *first, form_item *second, const void *refresh);
