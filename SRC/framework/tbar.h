/*
** tbar.h -- the tool bar: a strip of picture buttons at the top of the
** window for the view commands and the entity filter. Pictures and tips
** come from the picture library "quirmex.bmp"; a click becomes event 49,
** whose handler here runs the button's command. Without a library there is
** no strip and the rest of the window keeps the whole client area.
*/
#pragma once
#include <cstdint>

#include "kernel/box.h"

struct event;

constexpr int TBAR_MAX = 40;

enum TBAR_FLAG : uint32_t {
    TBAR_PRESSED = 1,     /* drawn pressed */
    TBAR_TOGGLE = 2,      /* a toggle button */
    TBAR_ON = 4,          /* toggled on */
};

struct tbar_button {
    uint32_t image, mask;     /* bitmap numbers in the library */
    irect    r;
    uint32_t flags;           /* TBAR_FLAG */
};

typedef void (*tbar_click_fn)(int bar, int button);

int  tbar_init();
int  tbar_exit(event *e);
int  tbar_load();
int  tbar_button_create(int bar, int background, int edge1, int edge2, int line, tbar_click_fn cb);
void tbar_toggle_defaults();
int  tbar_count();
void tbar_place(int bar, irect *client);
void tbar_layout(int bar);
void tbar_draw_all(int bar);
void tbar_draw_buttons(int first, int count, tbar_button *recs, const int colours[4], int pressed);
void tbar_set_pressed(int bar, int button, int pressed);
void tbar_set_flags(int bar, int button, uint32_t flags);
void tbar_set_toggled(int bar, int button, int on);
void tbar_lock();
void tbar_unlock();
void tbar_show_tip(int id);
void tbar_restore_prompt();
int  tbar_hit_strip(const ipt *p, int *bar);
int  tbar_hit_button(const ipt *p, int bar, int *button);
void tbar_post_hit(int bar, int button);

int tbar_on_mouse_move(event *e);
int tbar_on_lbutton_down(event *e);
int tbar_on_lbutton_up(event *e);
int tbar_on_repaint(event *e);
int tbar_on_resize(event *e);
int tbar_on_button(event *e);
int tbar_on_hook_added(event *e);
int tbar_on_hook_removed(event *e);

/* What the strip shows: 1 when a library is loaded; its rectangle, the
** buttons and the tip of the button pressed last. */
int                tbar_loaded();
void               tbar_strip(irect *out);
int                tbar_button_count();
const tbar_button *tbar_button_at(int k);
const char        *tbar_tip();
