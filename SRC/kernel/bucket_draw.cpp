/*
** bucket_draw.cpp -- a loop of the spatial hash drawn on the screen as
** temporary lines and arcs, for looking at offset clean-up as it happens.
** Kept apart so that the spatial code links without the display.
*/
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/dd.h"
#include "kernel/bucket.h"
#include "toolpath/mfile.h"

/* Colour of a drawn loop. */
static constexpr int BUCKET_DRAW_COLOUR = 4;

void bucket_loop_draw(const bucket_loop *loop)
{
    if (!loop)
        return;
    const view_rec *plane = mfile_tool_plane();
    for (const bucket_node *n = loop->first; n && n->next; n = n->next) {
        if (n->flags & BKN_ARC) {
            arc_rec a = n->arc;
            view_local_to_world(&n->arc.c, &a.c, plane);
            view_dir_local_to_world(&n->arc.n, &a.n, plane);
            view_dir_local_to_world(&n->arc.s, &a.s, plane);
            draw_arc_temp(&a, BUCKET_DRAW_COLOUR);
        } else {
            vec3 p, q;
            view_local_to_world(&n->p, &p, plane);
            view_local_to_world(&n->next->p, &q, plane);
            draw_line_3d(&p, &q, BUCKET_DRAW_COLOUR);
        }
    }
    /* temporary strokes are gone only after a redraw that clears */
    view_draw_state_set(VIEW_TOOL_DRAWN);
    dd_flush();
}
