/*
** form.h -- the form engine and the form view.
*/
#pragma once
#include <cstdint>

/* A field descriptor: the field record of the menu file and the caller's
** value buffer. Arrays of them end with a descriptor of record 0. */
struct form_item {
    uint32_t    record;
    const char *label;   /* prompt override, null: the record's prompt */
    void       *value;   /* null: a field without a value */
    uint32_t    size;    /* 1: a choice, its option index in one signed byte;
                            else the longest text (the buffer holds one more) */
};

int form_view_init();
int form_run(form_item *list, int flags);    /* 10 accepted, 27 cancelled, -1 */
