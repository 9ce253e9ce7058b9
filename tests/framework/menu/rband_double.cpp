/*
** rband_double.cpp -- a rubber-band box without drawing, standing in for
** the views and display subsystem: two clicks inside the graphics area
** span a box.
*/
#include <climits>

#include "display/draw.h"
#include "display/view_cmd.h"

// Keeps a box as a fixed corner c1 and a moving corner c2, with INT32_MAX in c1[0] meaning that no
// corner is set. Start copies the graphics area into clip, the first update inside it sets both
// corners, track moves c2, and end hands out the rectangle and clears the mark.
int rband_box_start(rband_box *box)
{
    if (!box)
        return -1;
    view_get_rect(box->clip);
    box->c1[0] = INT32_MAX;
    box->flags = 0;
    return 0;
}

static bool rb_inside(const rband_box *b, const int p[2])
{
    return p[0] >= b->clip[0] && p[0] <= b->clip[2] && p[1] >= b->clip[1] && p[1] <= b->clip[3];
}

int rband_box_update(rband_box *box, const int p[2])
{
    if (!box)
        return 1;
    // A point outside drops the first corner too, so the next point inside begins a new box.
    if (!rb_inside(box, p)) {
        box->c1[0] = INT32_MAX;
        return 3;
    }
    if (box->c1[0] == INT32_MAX) {
        box->c1[0] = box->c2[0] = p[0];
        box->c1[1] = box->c2[1] = p[1];
        return 0;
    }
    box->c2[0] = p[0];
    box->c2[1] = p[1];
    return 2;
}

int rband_box_track(rband_box *box, const int p[2])
{
    if (!box)
        return -1;
    if (box->c1[0] != INT32_MAX && rb_inside(box, p)) {
        box->c2[0] = p[0];
        box->c2[1] = p[1];
    }
    return 0;
}

int rband_box_end(rband_box *box, int rect[4])
{
    if (!box || box->c1[0] == INT32_MAX)
        return -1;
    // Sorts the corners: c1 (50, 10) and c2 (20, 40) give 20, 10, 50, 40.
    rect[0] = box->c1[0] < box->c2[0] ? box->c1[0] : box->c2[0];
    rect[1] = box->c1[1] < box->c2[1] ? box->c1[1] : box->c2[1];
    rect[2] = box->c1[0] < box->c2[0] ? box->c2[0] : box->c1[0];
    rect[3] = box->c1[1] < box->c2[1] ? box->c2[1] : box->c1[1];
    box->c1[0] = INT32_MAX;
    return 0;
}

int rband_box_stop(rband_box *box)
{
    if (!box)
        return -1;
    box->c1[0] = INT32_MAX;
    return 0;
}
