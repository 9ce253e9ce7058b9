/*
** grp_build.h -- building type-11 groups of trimmed surfaces: a group is
** opened (its whole record reserved at once), each surface goes into a slot
** with the boundary list that trims it, whose curves are linked to the
** surface and the group, and finishing shrinks the record to its members.
** One group is built at a time; it is module state. The surface menu's
** command builds one interactively: pick a surface, then its boundary.
*/
#pragma once
#include <cstdint>

#include "database/ent.h"

struct surf_obj;

constexpr uint32_t GRP_BUILD_SLOTS = 1000;   /* capacity while a group is built */
constexpr uint32_t GRP_SPARE_SLOTS = 20;     /* kept free when it is finished */

/* The group being built (record offset, 0 none). */
uint32_t grp_current();
/* Makes an existing type-11 record the current group, or with offset 0
** creates one (current colour and level, no member, 1000 slots reserved
** whole): 1, or 0 when the offset is no group or the store has no room. */
int      grp_rec_use(uint32_t offset);
/* Store offset of slot index of the group whose record (header included)
** is rec and which lies at group; 0 when index >= its capacity. */
uint32_t grp_slot(const ent_group_rec *rec, uint32_t group, uint32_t index);
/* A new group with the surface in slot 0 and the given curve entities in
** the boundary list, each a closed chain of its own (turned over when its
** trailer marks it reversed). 0, or -1 with error 41. */
[[nodiscard]] int grp_build_from(surf_obj *s, const uint32_t *curves, uint32_t count);
/* The boundary list into the group's next slot: the surface's attribute
** word and the curves' links, its parameter range from its boundary, its
** display rebuilt (the old picture erased when asked). 0; -1 with error 41
** when the group has no free slot or no surface waits in it. */
int      grp_store_boundaries(int erase_previous);
/* Finishes the current group: surfaces its curves name are added, the
** record shrinks to its members plus 20 free slots; an empty group is
** removed. No current group afterwards. */
void     grp_finish();

/* The surface menu's command: surfaces picked one after another, each with
** the boundary chains that trim it, until the finish item; back takes the
** last surface out again. 0 (back and escape leave through their events). */
int      grp_build_cmd();
/* Pick action of the command: starts or continues the group with the
** picked surface and runs the boundary picker on it. 0. */
int      grp_build_pick();
