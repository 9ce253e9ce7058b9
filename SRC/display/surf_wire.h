/*
** surf_wire.h -- wireframes of surfaces and NURBS curves.
** Grid and NURBS surfaces get a marker pair, a control net and iso-lines;
** NURBS curves get samples or their polygon.
*/
#pragma once
#include <cstdint>

/* Display builders: the offset past the record. */
uint32_t dl_build_surface(uint32_t offset, int build, uint32_t first);
uint32_t dl_build_nurbs(uint32_t offset, int build, uint32_t first);

struct surf_obj;
struct ent_header;
/* The same records from an open surface object; the next free index. */
uint32_t dl_build_surface_trim(surf_obj *s, const ent_header *h, uint32_t first);
/* The marker pair at head (and head + 1), written through the display
** store: recomputed from the object, its arrow hidden or shown, its normal
** turned over. 0, -1 when head is no record. */
int surf_marker_rebuild(surf_obj *s, uint32_t head);
int surf_marker_toggle(surf_obj *s, uint32_t head);
int surf_marker_flip(surf_obj *s, uint32_t head);
