/*
** pt_in.h -- point entry: the one engine every command asks for a 3-D
** point through (point menu 30, the nested base-point menu 31), the last
** point given, and the snap points of picked entities (end points, points
** of lists and grids, grid-surface nodes, midpoints, quadrant points).
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct arc_rec;
struct event;
struct form_item;
struct view_rec;

/* The last point given and whether it holds one. */
extern vec3 pt_in_last;
extern int  pt_in_valid;
/* The last point vector an external program sent while a request was open. */
extern vec3 pt_in_last2;
extern int  pt_in_valid2;

/* The ways of giving a point: the item numbers of menus 30 and 31. */
enum PT_MODE : int {
    PT_CURSOR = 0,
    PT_ENTITY = 1,
    PT_END = 2,
    PT_MID = 3,
    PT_INTERSECT = 4,
    PT_RELATIVE = 5,
    PT_KEYIN = 6,
    PT_QUADRANT = 7,
    PT_DIGITIZER = 8,
};
extern int pt_in_mode;              /* kept from one request to the next */
extern int pt_in_digitizer_on;      /* the digitizer has been told "ON" */

/* Request flags; the callbacks may change them for the next cycle. */
enum PT_FLAG : uint32_t {
    PT_ITEM9 = 1,          /* item 9 shows the candidate number */
    PT_ITEM11 = 2,         /* item 11 shows "done" */
    PT_TAKE = 4,           /* a valid point is accepted at once */
    PT_KEEP_CURSOR = 8,
    PT_ITEM10 = 16,        /* item 10 shows "done" */
    PT_NESTED = 32,        /* the base point of a relative point */
    PT_OUTER_ON_EXIT = 64,
};

/* Results of a request. */
enum PT_RESULT : int { PT_GIVEN = 1, PT_ESCAPE = 2, PT_BACK = 3, PT_ITEM10_CHOSEN = 6 };

typedef int  (*pt_accept_fn)(uint32_t *flags, vec3 *p);   /* nonzero accepts */
typedef void (*pt_item_fn)(uint32_t *flags);
typedef int  (*pt_click_fn)(int x, int y);

int   pt_in_get_ex(int msg, uint32_t flags, vec3 *out, pt_accept_fn accept, pt_item_fn item9,
                   pt_item_fn item11, int *mode_in, int *mode_out);
int   pt_in_get3(int msg, uint32_t flags, vec3 *out, int *mode_in, int *mode_out);
int   pt_in_get2(int msg, uint32_t flags, vec3 *out);
/* One point with prompt title msg: the last-point buffer, or null after
** back or item 10 (escape returns to the main menu). */
vec3 *pt_in_get(int msg);
/* The two-pick loop of the intersection mode: -3000 when a point was
** accepted, else the menu result that ended it. */
int   pt_in_pick_loop(int menu_no, int msg, int mode, int prompt_msg, uint32_t *flags, pt_accept_fn accept,
                      pt_item_fn item9, pt_item_fn item11);
void  pt_in_set_mode(int mode, pt_click_fn *click_out);
/* Coordinates typed in the coordinate form: 1 (the point in pt_in_last), or
** 0 after Esc. flags 1: an offset; 2: world coordinates whatever the mode. */
int   pt_in_key_xyz(int msg, int flags);
void  pt_in_show_xyz(const vec3 *p);
/* The coordinate form and its texts (13 characters each). */
constexpr int PT_XYZ_TEXT = 13;
extern form_item pt_in_xyz_form[5];
extern char      pt_in_xyz_text[3][PT_XYZ_TEXT + 1];
void  pt_in_link_init();
void  pt_in_link_exit();
int   pt_in_on_point(event *e);     /* 60 */
int   pt_in_on_point2(event *e);    /* 61 */

/* The characteristic point of an entity (offset 0: the picked one) by its
** element number; 1. */
int dsn_point(uint32_t offset, uint32_t which);
int pt_in_cursor_point(int x, int y);
int pt_in_entity_origin();
int pt_in_mid_point();
int pt_in_quadrants(const arc_rec *arc, const view_rec *view, vec3 out[4]);
int pt_in_quadrant_nearest();
