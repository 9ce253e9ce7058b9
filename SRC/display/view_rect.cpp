/*
** view_rect.cpp -- the rectangle of the graphics area, which the panels,
** the cursor and the event code ask for without needing the drawing.
*/
#include "display/view_cmd.h"
#include "framework/wnd.h"
#include "kernel/box.h"

static irect vr_rect = {0, 0, -1, -1};

/* Before the first layout the area is the whole client area. */
void view_get_rect(int rect[4])
{
    if (vr_rect.x1 < vr_rect.x0) {
        wnd_graphics_rect(rect);
        return;
    }
    rect[0] = vr_rect.x0;
    rect[1] = vr_rect.y0;
    rect[2] = vr_rect.x1;
    rect[3] = vr_rect.y1;
}

void view_set_rect(const int rect[4]) { vr_rect = {rect[0], rect[1], rect[2], rect[3]}; }

int view_rect_overlaps(const int rect[4])
{
    irect r = {rect[0], rect[1], rect[2], rect[3]};
    return irect_overlap(&r, &vr_rect);
}
