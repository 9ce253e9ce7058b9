/*
** env.cpp -- the pools of the fitting and skinning tests, and the Esc
** stand-in their rows poll.
*/
#include "curves/pool_env.cpp"

#include "surfaces/skin/fix.h"

int esc_at, esc_polls;

/* Esc pressed at poll esc_at (counting from 1), never when 0. */
int check_abort()
{
    return esc_at > 0 && ++esc_polls >= esc_at;
}

#include "framework/form.h"

int fld_choice;

/* The menu file's defaults stand-in: every choice takes fld_choice. */
int fld_defaults(form_item *list)
{
    for (form_item *f = list; f->record; f++)
        if (f->value && f->size == 1)
            *(int8_t *)f->value = (int8_t)fld_choice;
    return 0;
}
