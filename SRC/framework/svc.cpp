/*
** svc.cpp -- screen-rectangle records, the panel checksum and panel cells.
*/
#include "framework/svc.h"

#include <cstdlib>

#include "display/view_cmd.h"
#include "framework/dd.h"

// Holds two screen rectangles with a switch for the current one, computes a running checksum, and
// converts between pixels and text cells counted from the graphics area. The cell conversions
// share one stored origin, so panel_origin_update must run before them and again after the area
// moves.
static frect  svc_main_rect;
static frect  svc_alt_rect;
static frect *svc_cur = &svc_main_rect;
static ipt    svc_origin;           /* cell of the graphics area's top-left pixel */

void frect_set(frect *f, const irect *r)
{
    f->ileft = static_cast<int16_t>(r->x0);
    f->itop = static_cast<int16_t>(r->y0);
    f->iright = static_cast<int16_t>(r->x1);
    f->ibottom = static_cast<int16_t>(r->y1);
    f->left = static_cast<float>(r->x0);
    f->right = static_cast<float>(r->x1);
    f->top = static_cast<float>(r->y0);
    f->bottom = static_cast<float>(r->y1);
    // Sizes are edge differences, not pixel counts: edges 0 and 639 give width 639 and centre
    // 319.5.
    f->width = f->right - f->left;
    f->height = std::abs(f->bottom - f->top);
    f->cx = f->left + f->width / 2.0f;
    f->cy = f->top + f->height / 2.0f;
}

void   frect_use_main() { svc_cur = &svc_main_rect; }
void   frect_use_alt()  { svc_cur = &svc_alt_rect; }
frect *frect_main()     { return &svc_main_rect; }
frect *frect_alt()      { return &svc_alt_rect; }
frect *frect_current()  { return svc_cur; }

uint32_t fletcher32(uint32_t sum, const void *buf, size_t len)
{
    uint32_t lo = sum & 0xFFFF, hi = sum >> 16;
    const unsigned char *p = static_cast<const unsigned char *>(buf);
    for (size_t i = 0; i < len; i++) {
        lo += p[i];
        // One subtraction is enough: from a reduced sum, lo reaches at most 65534 + 255 and hi at
        // most 65534 + 65534, both below twice 65535. From 0, the bytes 97 and 98 give lo 195 and
        // hi 292.
        if (lo >= 65535)
            lo -= 65535;
        hi += lo;
        if (hi >= 65535)
            hi -= 65535;
    }
    return hi << 16 | lo;
}

uint32_t fletcher32_str(uint32_t sum, const char *text)
{
    size_t n = 0;
    // Null text counts as empty, and a reduced sum then comes back unchanged.
    if (text)
        while (text[n])
            n++;
    return fletcher32(sum, text, n);
}

void panel_origin_update()
{
    int r[4];
    view_get_rect(r);
    ipt p = {r[0], r[1]};
    dd_pixel_to_cell(&p, &svc_origin.x, &svc_origin.y);
}

void panel_cell_to_pixel(const ipt *cell, ipt *pixel)
{
    dd_cell_to_pixel(cell->x + svc_origin.x, cell->y + svc_origin.y, pixel);
}

void panel_pixel_to_cell(const ipt *pixel, ipt *cell)
{
    ipt origin, p;
    dd_cell_to_pixel(svc_origin.x, svc_origin.y, &origin);
    // The origin is subtracted in pixels before the conversion, which makes the resulting cell
    // relative to the graphics area.
    ipt_sub(pixel, &origin, &p);
    dd_pixel_to_cell(&p, &cell->x, &cell->y);
}

int panel_set_text_pos(const ipt *cell)
{
    ipt p;
    panel_cell_to_pixel(cell, &p);
    dd_set_text_pos(&p);
    return 0;
}
