/*
** view.h -- the view record.
** A view says how the model is seen and how view coordinates map to world
** coordinates. The same 232 bytes are the body of a stored view entity, so
** the layout is fixed and packed.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#pragma pack(push, 1)
struct view_rec {
    char     name[30];
    uint16_t number;      /* 1 to 9999, 0 none */
    uint32_t stored;      /* data offset of the stored copy, 0 not stored */
    double   rot[9];      /* row-major; column i = world direction of view axis i */
    double   depth;       /* construction depth */
    double   trans[3];    /* view-local to world is R (v + t) */
    float    proj[16];    /* world to screen, row-vector convention */
    float    centre[3];
    float    off_x;
    float    off_y;
    float    reserved;
    float    zoom;
};
#pragma pack(pop)

static_assert(sizeof(view_rec) == 232 && std::is_trivially_copyable_v<view_rec>);
static_assert(offsetof(view_rec, rot) == 36 && offsetof(view_rec, depth) == 108 &&
              offsetof(view_rec, trans) == 116 && offsetof(view_rec, proj) == 140 &&
              offsetof(view_rec, centre) == 204 && offsetof(view_rec, zoom) == 228);
