/*
** dim_pick.cpp -- choosing a dimension style from the list of the design's
** styles, and the Delete menu's list that deletes styles with the
** dimensions drawn with them.
*/
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "database/del_list.h"
#include "drafting/dimutil.h"
#include "framework/dd.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/pick.h"

constexpr int DP_FLD_NUMBER = 855;      /* the pick list's entry field */
constexpr int DP_DEL_MENU = 968;
constexpr int DP_FLD_FROM = 2560, DP_FLD_TO = 2561;

static char dp_number[8];               /* the chosen number as text */

static int dp_row(int item)
{
    if (item < 0 || item >= pick_table_count())
        return 0;
    char t[64];
    dim_style_pick_line(&pick_table()[item], t, sizeof t);
    dd_draw_text(t);
    return 1;
}

static int dp_validate(int number)
{
    if (dim_style_exists(number))
        return 0;
    msg_error(0, 998);
    return -1;
}

static const uint32_t dp_columns[] = {5, 28, 0};

int dim_pick_list(int row, int col, char *text_out, size_t size)
{
    char number[8] = "";
    form_item items[] = {{DP_FLD_NUMBER, nullptr, number, 5}, {0, nullptr, nullptr, 0}};
    if (pick_list_styles_open(row, col, nullptr, PICK_SAVE_SCREEN, dp_columns, dp_row) < 0)
        return -1;
    int n = pick_list_run(items, number, PICK_SAVE_SCREEN, dp_validate);
    if (n == -1)
        return -1;
    std::snprintf(text_out, size, "%d", n);
    return n;
}

int dim_style_choose(int row, int col, int *out_number)
{
    int n = dim_pick_list(row, col, dp_number, sizeof dp_number);
    if (n == -1)
        return -1;
    *out_number = n;
    return 0;
}

int dim_style_choose_cur()
{
    int n;
    if (dim_style_choose(6, 35, &n) != 0)
        return -1;
    return dim_style_select(n);
}

/* ---- the deletion list of the Delete menu ---- */

static void dp_row_text(const pick_entry *e, char *out, size_t size)
{
    char line[64];
    dim_style_pick_line(e, line, sizeof line);
    /* the number, then two blanks before the name */
    std::snprintf(out, size, "%.4s %s", line, line + 4);
}

static void dp_remove(const std::vector<pick_entry> &marked)
{
    for (const pick_entry &e : marked)
        dim_style_delete((int)(int32_t)e.key);
}

static int dp_open(const uint32_t *help, uint32_t flags, const uint32_t *columns, pick_row_fn row)
{
    return pick_list_styles_open(5, 27, help, flags, columns, row);
}

static const uint32_t dp_del_columns[] = {1, 5, 29, 0};

int dim_style_delete_list()
{
    if (dim_style_any() != 0) {
        msg_error(0, 997);
        return -1;
    }
    static const del_list_desc desc = {DP_DEL_MENU, DP_FLD_FROM, DP_FLD_TO, 6, 637, 638, 0, 0,
                                       dp_open, dp_del_columns, dp_row_text, dp_remove};
    return del_list_run(&desc);
}
