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

/* Records begin behind the design header; no record has offset 0. */
constexpr uint32_t DSN_HEADER_SIZE = 94;
constexpr uint32_t ENT_HDR = 8;             /* data offset within a record */

#pragma pack(push, 1)
struct ent_header {
    uint8_t  type;          /* ENT_TYPE */
    uint8_t  flags;
    uint8_t  level;         /* a stored view keeps its u16 number in level and colour */
    uint8_t  colour;
    uint32_t link;          /* next record of a chained list, 0 ends it */
};
#pragma pack(pop)
static_assert(sizeof(ent_header) == 8);

/* ---- the store, read side ---- */
const void *ent_data_at(uint32_t offset);       /* offset + 8, addressed directly */
void        ent_get(void *dst, uint32_t offset, uint32_t length);
void        ent_header_get(ent_header *out, uint32_t offset);
