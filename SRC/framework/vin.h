/*
** vin.h -- vector input: vector menu 748, giving a point and a unit
** direction by typed components or an axis, two points, the tangent at a
** curve end, an angle in the construction plane, or a curve's normal
** toward a clicked side.
*/
#pragma once
#include <cstdint>

#include "kernel/plane.h"
#include "kernel/vec.h"

struct form_item;

/* Request flags. */
enum VIN_FLAG : uint32_t {
    VIN_ITEM8 = 2,      /* item 8 shows the caller's caption */
    VIN_REPEAT = 4,     /* every vector goes to the accept callback until back or escape */
};

/* Callbacks answer an int the menu does not read (0 accepted, 1 item 8 done). */
typedef int (*vin_accept_fn)(uint32_t *flags, ray *r);
typedef int (*vin_item_fn)(uint32_t *flags);

/* 1 a vector given (into out), 2 escape, 3 back. */
int  vin_get_ex(int msg, uint32_t flags, ray *out, vin_accept_fn accept, vin_item_fn item8);
int  vin_get(int msg, ray *out);

/* The items: 0 done (or -1 nothing given) for the one-shot items; the
** curve items return the item the user turned to instead, or VIN_DONE. */
constexpr int VIN_DONE = -100;
int  vin_typed(uint32_t *flags, ray *r, vin_accept_fn accept, vin_item_fn item8);
int  vin_two_points(uint32_t *flags, ray *r, vin_accept_fn accept, vin_item_fn item8);
int  vin_curve_end(uint32_t *flags, ray *r, vin_accept_fn accept, vin_item_fn item8);
int  vin_by_angle(uint32_t *flags, ray *r, vin_accept_fn accept, vin_item_fn item8);
int  vin_curve_normal(uint32_t *flags, ray *r, vin_accept_fn accept, vin_item_fn item8);
/* Item 0 in repeat mode: vectors at the starts of closed chains. */
int  vin_chain_item(uint32_t *flags, ray *r, vin_accept_fn accept, vin_item_fn item8);

/* The point and unit direction at the picked end of a curve (the start of
** one that is not the picked entity), or of a point-vector entity: 0, or -1
** when the entity is not a curve. end_out: 1 the end of the range. */
int  vin_curve_end_dir(int32_t handle, int mark, vec3 *p_out, vec3 *d_out, int *end_out);
int  vin_picked_end_dir(vec3 *p_out, vec3 *d_out, int *end_out);
/* Side of the last click from the picked curve seen along the view: 1
** right, 0 left; -1 when the picked entity is not a curve. */
int  vin_click_side(int *side_out);
void vin_set_type_mask(int item);
void vin_item0_text(uint32_t flags);
void vin_finish(int pop);

/* The forms: the axis choice (255 unset) and components, the angle. */
constexpr int VIN_TEXT = 13;
constexpr int VIN_ANGLE_TEXT = 9;
extern form_item vin_axis_form[5];
extern form_item vin_angle_form[2];
extern int8_t    vin_axis_choice;
extern char      vin_axis_text[3][VIN_TEXT + 1];
extern char      vin_angle_text[VIN_ANGLE_TEXT + 1];
void vin_axis_refresh();
