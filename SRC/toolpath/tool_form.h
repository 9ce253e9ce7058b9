/*
** tool_form.h -- the tool and feed dialog of the operations, and the
** material list.
*/
#pragma once
#include "framework/form.h"

/* Extra refresh handlers of the turning forms, ended by field -1. */
struct tf_lathe_refresh {
    int     field;
    form_cb handler;
};

/* Mode word: 0xF000 the form mode; 1 open the motion output afterwards;
** 2 the feed form without feeds; 4 first page only; 8 recompute speed and
** feeds; 16 keep the tool number text; 32 keep the material number; 64 a
** negative dimension 4 is refused. Results 0 accepted, -1 cancelled. */
int tool_form_run(int kind, int mode, form_item *first, form_item *second);
int tool_form_run_cb(int kind, int mode, form_item *first, form_item *second, void (*tool_cb)(),
                     void (*mat_cb)());
/* Callbacks an operation binds to fields of its lists, ended by field -1. */
struct tf_hook {
    int     field;
    form_cb change;
    form_cb refresh;
};
int tool_form_run_hooks(int kind, int mode, form_item *first, form_item *second, void (*tool_cb)(),
                        const tf_hook *hooks);
int tool_form_run_lathe(int kind, int mode, form_item *first, form_item *second, const void *refresh);
int feed_form_run(int mode);
form_item *feed_form_list(int mode);
void tool_apply_form(int kind);
/* Chooses the current material from the library: 0, or -1 when left. */
int mat_list_form();
