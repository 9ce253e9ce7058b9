/*
** del_list.h -- the deletion lists of the Delete menu: the named items of a
** chain (stored views, dimension styles) in a pick list whose rows the user
** marks by clicking or by a range of numbers, then deletes together.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/pick.h"

struct event;

/* Event hooks of a pick list beside a menu: the list's own keys, and the
** mouse tracked over its rows. */
int del_list_key(event *e);
int del_list_move(event *e);

struct del_list_desc {
    int menu;                   /* items 0 mark range, 1 unmark range, 2 toggle, 6 delete */
    int fld_from, fld_to;       /* the range form */
    uint32_t digits;            /* of its numbers */
    int prompt_mark, prompt_unmark;
    long max_number;            /* a range above it is refused with too_big (0: no limit) */
    int too_big;
    /* opens the pick list of the items, each row drawn by row */
    int (*open)(const uint32_t *help, uint32_t flags, const uint32_t *columns, pick_row_fn row);
    const uint32_t *columns;
    /* the text of a row after its mark */
    void (*row_text)(const pick_entry *e, char *out, size_t size);
    /* deletes the marked items: their entries of the pick table */
    void (*remove)(const std::vector<pick_entry> &marked);
};

/* Runs the list until the delete item or the end, then redraws the view
** and passes the back or escape item on; -1 when the list could not be
** opened, else 0. */
int del_list_run(const del_list_desc *desc);

/* The list's key and mouse hooks for as long as it lives, freed with it. */
struct del_list_scope {
    del_list_scope();
    ~del_list_scope();
};
