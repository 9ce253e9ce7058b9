/*
** arc_pts.h -- arcs and circles from typed or picked points and from a
** centre with a radius or diameter, built in the plane of the construction
** view; items 0 to 4 of the arc and circle menus.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct arc_rec;
struct view_rec;

/* Appends a type-7 record with the given header fields and no display
** records; its store offset, or 0 when the store is full (after the
** message). */
uint32_t arc_ent_store(const arc_rec *arc, uint8_t colour, uint8_t level, uint8_t flags,
                       uint32_t link);
/* An arc given in a view's coordinates to world; radius and sweep of out
** are left as they are. in and out may be the same. */
void arc_from_view(const arc_rec *in, arc_rec *out, const view_rec *view);
/* b moved along the view's Z axis into the plane through a normal to it. */
void pt_onto_view_plane(const vec3 *a, vec3 *b, const view_rec *view);
/* The arc about c normal to the view from the direction of p (a full
** circle starts at the view's X axis); 0, or -1 when radius times sweep is
** too short to make. */
int  arc_make_in_view(const vec3 *c, const vec3 *p, const view_rec *view, double r, double sweep);
/* An angle in degrees brought by whole turns into -0.0001 .. 2 pi + 0.0001
** radians, in one step whatever its size; radians. A non-finite angle comes
** back unchanged. */
double arc_deg_in_turn(double a);

/* The commands; each returns 0 when the user leaves it. */
int arc_3pt_cmd();
int arc_centre_cmd(int diameter);
int arc_centre_rad_cmd();
int arc_centre_diam_cmd();
int arc_half_2pt_cmd();
int arc_centre_2pt_cmd();
int circle_centre_pt_cmd();
int circle_2pt_cmd();
