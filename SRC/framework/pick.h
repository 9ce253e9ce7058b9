/*
** pick.h -- pick lists: framed lists of rows and columns on the text grid,
** laid over the screen beside a form, so that the user can type a number
** into the form or point at a row. The core keeps a stack of lists; on top
** of it the named-item pick chooses a level, a stored view or a drafting
** style from the sorted names that exist.
*/
#pragma once
#include <cstdint>

#include "framework/popup.h"
#include "kernel/box.h"

struct event;
struct form_item;

typedef int (*pick_row_fn)(int item);    /* draws item at the text cell; 0 stops */

/* PICK_LIST_MORE: when the entries outnumber the rows, a row under them
** says that more follow (below, above or both) and which key shows them. */
enum PICK_LIST_FLAG : uint32_t { PICK_LIST_RESTORE = 1, PICK_LIST_MORE = 2 };

struct pick_list {
    const uint32_t *help;            /* message per column, 0 none */
    int32_t         top, left;       /* cells */
    int32_t         bottom, right;   /* bottom exclusive, right inclusive */
    scr_rec         save;
    irect           frame;
    ipt             mouse;
    int32_t         bg, text, hilite;       /* palette indexes */
    int32_t         first, count;
    int32_t         hit_row, hit_c0, hit_c1, hit_col;
    int32_t         hi_row, hi_c0, hi_c1;   /* the highlight drawn, row -1 none */
    uint32_t        flags;           /* PICK_LIST_FLAG */
    const uint32_t *columns;         /* low 7 bits: width in cells; 0 ends */
    pick_row_fn     row_fn;
    int32_t         cursor_mode;     /* the caller's, put back on closing */
    uint32_t        level;           /* the menu level it was opened in */
    pick_list      *next;
};

int         pick_list_open(int row, int col, int rows, int bg, int text, int hilite, uint32_t flags, int count,
                           int first, const uint32_t *help, const uint32_t *columns, pick_row_fn row_fn);
void        pick_list_close(int *first);
int         pick_list_close_all(event *e);
pick_list  *pick_list_top();
int         pick_list_count();
void        pick_list_draw();
void        pick_list_draw_row(int i);
void        pick_list_scroll(int n);
uint32_t    pick_list_key(uint32_t vk);
int         pick_list_hit(int x, int y);
int         pick_list_track(int x, int y);
int         pick_list_query(int *row, int *col, int *first);
int         pick_list_on_repaint(event *e);
int         pick_list_rows();             /* visible rows of the top list */

/* Named-item pick: levels, stored views, drafting styles. */
struct pick_entry {
    uint32_t offset;       /* record offset of the named entity */
    uint32_t key;          /* its number */
    uint32_t flags;
};

typedef void (*ent_walk_fn)(uint32_t offset, int index, void *arg);
int ent_chain_walk(uint32_t first, uint32_t last, int call, void *arg, ent_walk_fn fn);

int  pick_list_levels_open(const uint32_t *help, uint32_t flags, const uint32_t *columns, pick_row_fn row_fn);
int  pick_list_views_open(const uint32_t *help, uint32_t flags, const uint32_t *columns, pick_row_fn row_fn);
int  pick_list_styles_open(int row, int col, const uint32_t *help, uint32_t flags, const uint32_t *columns,
                           pick_row_fn row_fn);
int  pick_list_styles_open_std(const uint32_t *help, uint32_t flags, const uint32_t *columns, pick_row_fn row_fn);
int  pick_list_run(form_item *form, char *value, uint32_t flags, int (*validate)(int));
int  pick_list_free(event *e);
int  pick_list_on_click(int x, int y);
int  pick_entry_find(const void *number, const void *entry);     /* search comparator */
int  pick_entry_cmp(const void *a, const void *b);               /* sort comparator */
const pick_entry *pick_table();
int  pick_table_count();

int  pick_level(form_item *form, char *value, uint32_t flags, int (*validate)(int));
int  pick_view(form_item *form, char *value, uint32_t flags);
int  pick_level_validate(int level);

/* Row texts of the built-in lists and the marks of the level list. */
int  pick_row_level(int item);
int  pick_row_view(int item);
void pick_row_mark_vis(int level);
void pick_row_mark_lock(int level);
void pick_row_mark_named(int level);
void pick_row_mark_view(const pick_entry *e);
void pick_row_mark_view2(const pick_entry *e);

enum PICK_FLAG : uint32_t { PICK_ASK_AGAIN = 1, PICK_REDRAW_VIEW = 2, PICK_SAVE_SCREEN = 4 };
