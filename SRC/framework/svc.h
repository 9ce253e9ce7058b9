/*
** svc.h -- small services the panels and the display builders share: the
** float screen-rectangle records, the checksum by which panels redraw only
** what changed, and the conversion between panel text cells and pixels
** relative to the graphics area.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernel/box.h"

/* Screen rectangle: float edges, centre and size, then the integer edges. */
struct frect {
    float   left, right, bottom, top;
    float   cx, cy;
    float   width, height;
    int16_t ileft, iright, itop, ibottom;
};
static_assert(sizeof(frect) == 40 && std::is_trivially_copyable_v<frect>);

/* r is {left, top, right, bottom}. */
void   frect_set(frect *f, const irect *r);
void   frect_use_main();
void   frect_use_alt();
frect *frect_main();        /* the graphics area (and the printed page) */
frect *frect_alt();         /* filled by the pick code */
frect *frect_current();

/* Fletcher-style checksum mod 65535, chained from 0. */
uint32_t fletcher32(uint32_t sum, const void *buf, size_t len);
uint32_t fletcher32_str(uint32_t sum, const char *text);

/* Panel cells: text cells counted from the graphics area's top-left cell. */
void panel_origin_update();
void panel_cell_to_pixel(const ipt *cell, ipt *pixel);
void panel_pixel_to_cell(const ipt *pixel, ipt *cell);
int  panel_set_text_pos(const ipt *cell);
