/*
** corner.h -- fillets, chamfers and the trims of their picked elements:
** what the corner commands of the Create menu call.
*/
#pragma once
#include <cstdint>

#include "kernel/box.h"
#include "kernel/vec.h"

/* What a corner step did to one picked element, so that it can be undone
** or its kept side switched. */
#pragma pack(push, 1)
struct trim_rec {
    uint32_t handle;        /* the element (its first display record) */
    uint32_t piece;         /* cut-off piece kept as an entity, -1 none */
    uint32_t moved_end;     /* 0 the start was moved to the cut, 1 the end */
    uint8_t  cut[24];       /* cut point, or a curve's cut parameter */
    uint8_t  old[48];       /* the element's former geometry */
    uint32_t replaced;      /* store offset of a replaced entity, 0 none */
    uint32_t replaced2;
    uint32_t handle2;
    uint32_t made;          /* handle of the entity a replacement made */
};
#pragma pack(pop)
static_assert(sizeof(trim_rec) == 100);

extern trim_rec trim_tab[2];
extern uint32_t trim_count;   /* records in use, 0 to 2 */

/* One of the two stored picks of a corner command: the picked element's
** type and record offset (a free point: kind 1 and its reference), its
** handle and where the cursor was. */
struct corner_pick {
    uint32_t kind;
    uint32_t data;
    int32_t  handle;
    ipt      screen;
};
void corner_pick_load(corner_pick *p, int i);    /* pick i of the top pick buffer */
vec3 corner_pick_point(const corner_pick *p);    /* a point pick's position */

/* The fillet or chamfer of the two stored picks of the pick buffer; 1, or
** 0 after the message. Both set cand_count. */
int fillet_build(uint32_t arc_choice, int first_build);
int chamfer_build();

struct ray;
struct line2;
struct view_rec;
/* Points of a chamfer: at a distance from a line's start (flag 0) or end
** (flag 1); on a line from a kept end to a corner, the distance back from
** the corner (flag 0) or beyond it (flag 1); 0, or -1 after message -6 for
** a line without length. */
int line_pt_from_start(const ray *line, int flag, double dist, vec3 *out);
int line_pt_from_corner(const ray *line, int flag, double dist, vec3 *out);
/* The points of two lines under their crossing in the view; -1 when they
** are parallel there. */
int lines_cross_in_view(const ray *a, const ray *b, const view_rec *view, vec3 *on_a,
                        vec3 *on_b);
/* The chamfer point on a line at the distance from the corner, on the side
** of the other line (in the view's coordinates) that side gives;
** kept_end 1 when the line's end part stays (its start moves there). */
int chamfer_line_pt(const ray *line, const line2 *other, const view_rec *view, int side,
                    double dist, const vec3 *corner, int *kept_end, vec3 *out);

/* Click actions of the fillet menu: switch the kept side of a picked
** element (the fillet arc: of all of them), and turn a picked arc into its
** complement. */
int fillet_side_pick_cb();
int arc_complement_cb();
