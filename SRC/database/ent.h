/*
** ent.h -- entity records of the entity store.
** Every entity of the open design is one record in a byte-addressed store:
** an 8-byte header, then the data of its type. Records start at any even
** offset: read their fields with memcpy, never through a typed pointer.
*/
#pragma once
#include <cstdint>

enum ENT_TYPE : uint8_t {
    ENT_POINT = 1,
    ENT_LINE = 2,
    ENT_POINT_LIST = 3,
    ENT_POINT_GRID = 4,
    ENT_GRID_SURF = 5,
    ENT_LEVEL_NAME = 6,
    ENT_ARC = 7,
    ENT_SPLINE = 8,
    ENT_VIEW = 9,
    ENT_GROUP = 11,
    ENT_NURBS_CURVE = 12,
    ENT_NURBS_SURF = 13,
    ENT_NOTE = 14,
    ENT_POINT_VECTOR = 15,
    ENT_DIM_STYLE = 16,
    ENT_DRAFTING = 17,
    ENT_BLOB = 18,
};

/* ---- the store, read side ---- */
const void *ent_data_at(uint32_t offset);       /* offset + 8, addressed directly */
