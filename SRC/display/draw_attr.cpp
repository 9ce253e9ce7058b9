/*
** draw_attr.cpp -- the three graphics attributes of the display driver
** (foreground, background, line style), saved and put back around drawing
** and restored on every return to the main menu.
*/
#include "display/draw.h"
#include "framework/dd.h"
#include "framework/evt.h"


static uint32_t attr_kept[3];

void draw_attr_save(uint32_t out[3])
{
    out[0] = (uint32_t)dd_get_color();
    out[1] = (uint32_t)dd_get_bkcolor();
    out[2] = (uint32_t)dd_get_linestyle();
}

void draw_attr_restore(const uint32_t in[3])
{
    dd_set_color((int)in[0]);
    dd_set_bkcolor((int)in[1]);
    dd_set_linestyle((int)in[2]);
}

static int attr_on_main_menu(event *)
{
    draw_attr_restore(attr_kept);
    return 0;
}

static int attr_on_exit(event *)
{
    hook_remove_mask(2, attr_on_main_menu);
    hook_remove_mask(4, attr_on_exit);
    return 0;
}

int draw_attr_keep()
{
    draw_attr_save(attr_kept);
    hook_add_mask(2, attr_on_main_menu);
    hook_add_mask(4, attr_on_exit);
    return 0;
}
