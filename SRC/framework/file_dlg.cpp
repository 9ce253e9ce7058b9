/*
** file_dlg.cpp -- the open and save dialogs: a form (heading, directory,
** file name, file type) over a pick list of the directory's entries.
** Clicking a directory opens it, clicking a file chooses it; a typed name
** may be a file, a directory or a pattern with * and ?. The file type
** button steps through the filter pairs of the path slot's filter text,
** whose last character separates its descriptions and patterns. The
** listing lies below the dialog's frame. From the name field the keys
** reach it: Up, Down, PageUp and PageDown move its highlight, and Enter
** takes the highlighted entry as a click would, unless a name was typed
** since.
*/
#include "framework/file_dlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <vector>

#include "framework/col.h"
#include "framework/dd.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/gp.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pick.h"
#include "framework/svc.h"
#include "platform/plat.h"

constexpr int FD_NAME = 56;          /* characters of the name field at most */
constexpr int FD_TYPE = 40;          /* of the file-type button */
constexpr int FD_DIR = 60;           /* of the directory shown at most */
constexpr int FD_COLUMN = 3;         /* the fields' column */
constexpr int FD_LIST_COL = 2;       /* where the listing starts, in cells */

struct fd_entry {
    std::string name;
    int         kind;          /* 2 directory */
    uint64_t    size;
};

struct fd_filter {
    std::string desc, pattern;
};

static std::vector<fd_entry>  fd_entries;
static std::vector<fd_filter> fd_filters;
static size_t                 fd_filter_i;
static std::string            fd_pattern;     /* typed pattern, else the filter's */
static std::string            fd_dir;
static char                   fd_caption[FD_TYPE + 1];
static int                    fd_clicked;
static int                    fd_hi;            /* the entry the keys highlighted */
static std::string            fd_hi_name;       /* the name field when they did */
static bool                   fd_keyed;         /* the keys moved the highlight */
static int                    fd_list_row = -1; /* the listing's top row; -1 not placed */
static bool                   fd_list_up;       /* the listing is open */
static char                  *fd_name;          /* the name field's buffer */
static int                    fd_name_w = FD_NAME, fd_dir_w = FD_DIR;   /* as the screen's width allows */

static const uint32_t fd_columns[] = {44, 10, 0};
static const uint32_t fd_help[] = {FDLG_MSG_HELP_NAME, FDLG_MSG_HELP_SIZE};

/* Pairs of description and pattern from a filter text. */
static void fd_parse_filters(const char *text)
{
    fd_filters.clear();
    std::string t = text && *text ? text : msg_get(779);
    if (t.empty())
        t = "*|*|";
    char sep = t.back();
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < t.size()) {
        size_t e = t.find(sep, at);
        if (e == std::string::npos)
            e = t.size();
        parts.push_back(t.substr(at, e - at));
        at = e + 1;
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        fd_filters.push_back({parts[i], parts[i + 1]});
    if (fd_filters.empty())
        fd_filters.push_back({"*", "*"});
    fd_filter_i = 0;
}

static const std::string &fd_current_pattern()
{
    return fd_pattern.empty() ? fd_filters[fd_filter_i].pattern : fd_pattern;
}

static bool fd_matches(const std::string &name)
{
    const std::string &pats = fd_current_pattern();
    size_t at = 0;
    while (at <= pats.size()) {
        size_t e = pats.find(';', at);
        if (e == std::string::npos)
            e = pats.size();
        std::string p = pats.substr(at, e - at);
        if (!p.empty() && fnmatch(p.c_str(), name.c_str(), 0) == 0)
            return true;
        at = e + 1;
    }
    return false;
}

/* The extension the dialog's caller appends to a name without one. */
static std::string fd_default_ext()
{
    const std::string &p = fd_filters[fd_filter_i].pattern;
    size_t dot = p.find('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = p.substr(dot + 1, p.find(';', dot) - dot - 1);
    return ext.find_first_of("*?") == std::string::npos ? ext : std::string();
}

static void fd_on_entry(const char *name, int kind, uint64_t size, void *)
{
    if (kind == 2 || fd_matches(name))
        fd_entries.push_back({name, kind, size});
}

/* The entries of the directory: "..", directories, then files. */
static int fd_list_build()
{
    fd_entries.clear();
    int err = 0;
    if (plat_dir_list(fd_dir.c_str(), fd_on_entry, nullptr, &err) != 0) {
        char why[128];
        plat_error_text(err, why, sizeof why);
        msg_error(0, FDLG_MSG_UNREADABLE, fd_dir.c_str(), why);
        return -1;
    }
    std::sort(fd_entries.begin(), fd_entries.end(), [](const fd_entry &a, const fd_entry &b) {
        if (a.kind != b.kind)
            return a.kind > b.kind;
        return a.name < b.name;
    });
    if (fd_dir != "/")
        fd_entries.insert(fd_entries.begin(), {"..", 2, 0});
    fd_hi = 0;
    fd_keyed = false;
    return 0;
}

static int fd_row(int item)
{
    if (item < 0 || item >= static_cast<int>(fd_entries.size()))
        return 0;
    const fd_entry &e = fd_entries[item];
    char size[24], t[96];
    if (e.kind == 2)
        msg_copy(FDLG_MSG_DIR_MARK, size, sizeof size);
    else
        snprintf(size, sizeof size, "%llu", static_cast<unsigned long long>(e.size));
    std::string name = e.kind == 2 && e.name != ".." ? e.name + "/" : e.name;
    snprintf(t, sizeof t, "%-44.44s %10.10s", name.c_str(), size);
    dd_draw_text(t);
    return 1;
}

static int fd_on_click(int x, int y)
{
    int row, col, first;
    pick_list_hit(x, y);                /* the click is where the mouse is */
    if (pick_list_query(&row, &col, &first) != 1)
        return 0;
    fd_clicked = first + row;
    return 1;
}

static void fd_set_caption()
{
    const std::string &c = fd_pattern.empty() ? fd_filters[fd_filter_i].desc : fd_pattern;
    snprintf(fd_caption, sizeof fd_caption, "%s", c.c_str());
}

/* The listing below the dialog, as many rows as fit (and it holds). */
static int fd_list_open()
{
    if (fd_list_row < 0)
        return 0;
    if (pick_list_open(fd_list_row, FD_LIST_COL, -1, col_get(COL_LIST_BG), col_get(COL_LIST_TEXT),
                       col_get(COL_LIST_LIGHT), PICK_LIST_RESTORE, static_cast<int>(fd_entries.size()), 0, fd_help,
                       fd_columns, fd_row) != 0)
        return -1;
    fd_list_up = true;
    pick_list_draw();
    return 0;
}

static void fd_list_close()
{
    if (fd_list_up)
        pick_list_close(nullptr);
    fd_list_up = false;
}

/* The innermost dialog: the file dialog while its form runs. */
static dialog *fd_dialog() { return form_view_at(form_view_count()); }

/* Once the dialog is laid out: the listing on the first whole row below its
** frame, so that neither hides the other. */
static void fd_place_list()
{
    dialog *d = fd_dialog();
    if (!d || fd_list_up)
        return;
    ipt below = {d->frame.x0, d->frame.y1 + 1}, cell;
    panel_pixel_to_cell(&below, &cell);
    ipt back;
    panel_cell_to_pixel(&cell, &back);
    fd_list_row = cell.y + (back.y < below.y ? 1 : 0);
    fd_list_open();
}

/* A new listing: the list opened again, its height may change. */
static void fd_list_show()
{
    if (!fd_list_up)
        return;
    fd_list_close();
    fd_list_open();
}

/* The listing's highlight on entry i, scrolled into sight. */
static void fd_highlight(int i)
{
    pick_list *l = pick_list_top();
    int n = static_cast<int>(fd_entries.size());
    if (!l || n == 0)
        return;
    fd_hi = std::clamp(i, 0, n - 1);
    int rows = l->bottom - l->top;
    if (fd_hi < l->first)
        pick_list_scroll(fd_hi - l->first);
    else if (fd_hi >= l->first + rows)
        pick_list_scroll(fd_hi - (l->first + rows - 1));
    ipt c = {l->left, l->top + fd_hi - l->first}, p;
    panel_cell_to_pixel(&c, &p);
    pick_list_track(p.x + dd_cell_width() / 2, p.y + dd_char_height() / 2);
    fd_keyed = true;
    fd_hi_name = fd_name;
}

/* The entry Enter takes: the one the keys highlighted, while the highlight
** is still shown on it and no name was typed since; else -1. */
static int fd_key_choice()
{
    pick_list *l = pick_list_top();
    if (!fd_keyed || !fd_list_up || !l || l->hi_row < 0 || l->first + l->hi_row != fd_hi || fd_hi_name != fd_name)
        return -1;
    return fd_hi;
}

/* The mouse over the listing moves the highlight, and the keys go on from
** where it is. */
static int fd_move(int x, int y)
{
    pick_list_track(x, y);
    pick_list *l = pick_list_top();
    if (fd_list_up && l && l->hi_row >= 0 && l->first + l->hi_row < static_cast<int>(fd_entries.size()))
        fd_hi = l->first + l->hi_row;
    return 0;
}

/* Keys of the name field: the arrows and page keys step through the
** listing (the first press shows the highlight where it is). */
static uint32_t fd_key(uint32_t vk)
{
    pick_list *l = pick_list_top();
    if (!fd_list_up || !l)
        return vk;
    int rows = l->bottom - l->top;
    int step = vk == PLAT_VK_UP ? -1 : vk == PLAT_VK_DOWN ? 1 : vk == PLAT_VK_PRIOR ? -rows
             : vk == PLAT_VK_NEXT ? rows : 0;
    if (step == 0)
        return vk;
    bool shown = l->hi_row >= 0 && l->first + l->hi_row == fd_hi;
    fd_highlight(shown ? fd_hi + step : fd_hi);
    return 0;
}

/* The file-type button: the next filter pair. */
static void fd_next_type()
{
    fd_pattern.clear();
    fd_filter_i = (fd_filter_i + 1) % fd_filters.size();
    fd_set_caption();
    if (fd_list_build() == 0)
        fd_list_show();
}

static std::string fd_join(const std::string &dir, const std::string &name)
{
    std::string p = name[0] == '/' ? name : (dir == "/" ? "/" : dir + "/") + name;
    char full[4096];
    std::string r = plat_full_path(p.c_str(), full, sizeof full) == 0 ? std::string(full) : p;
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r;
}

static std::string fd_parent(const std::string &path)
{
    size_t s = path.find_last_of('/');
    return s == std::string::npos || s == 0 ? std::string("/") : path.substr(0, s);
}

/* 0 when the candidate may be chosen, -1 after telling why not. */
static int fd_check(const plat_file_req *req, const std::string &path)
{
    std::string check = path;
    std::string ext = fd_default_ext();
    size_t slash = path.find_last_of('/');
    if (!ext.empty() && path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        check += "." + ext;
    if (check.size() >= req->size) {
        msg_error(0, 927);
        return -1;
    }
    if (!req->save) {
        if (plat_path_kind(check.c_str()) != 1) {
            msg_error(0, FDLG_MSG_MISSING, check.c_str());
            return -1;
        }
        return 0;
    }
    if (plat_path_kind(fd_parent(check).c_str()) != 2) {
        msg_error(0, FDLG_MSG_NO_DIR, check.c_str());
        return -1;
    }
    /* before any question of replacing it */
    if (file_is_support(check.c_str())) {
        msg_error(0, FDLG_MSG_SUPPORT, check.c_str());
        return -1;
    }
    if (plat_path_kind(check.c_str()) == 1) {
        char q[512];
        msg_format_n(q, sizeof q, FDLG_MSG_REPLACE, check.c_str());
        if (msg_yes_no_text(q, 0) != 1)
            return -1;
    }
    return 0;
}

int file_dlg_panel(plat_file_req *req)
{
    if (!req || !req->out || req->size == 0)
        return 0;
    fd_parse_filters(req->filter);
    fd_pattern.clear();
    fd_list_up = false;        /* a list left by an abandoned command is gone */
    /* the name and the directory as wide as the screen lets the frame be */
    irect scr;
    dd_screen_rect(&scr);
    panel_origin_update();
    ipt right = {scr.x1, scr.y0}, last;
    panel_pixel_to_cell(&right, &last);
    fld_rec name_rec;
    int label = fld_read(FDLG_FIELD_NAME, &name_rec) == 0 ? dd_label_len(name_rec.prompt) : 11;
    fd_name_w = std::clamp(last.x - FD_COLUMN - label - 1, FD_TYPE, FD_NAME);
    fd_dir_w = std::clamp(last.x - FD_COLUMN - label - 1, FD_TYPE, FD_DIR);
    char name[FD_NAME + 1] = "";
    std::string start = req->initial && *req->initial ? fd_join(".", req->initial) : fd_join(".", ".");
    if (plat_path_kind(start.c_str()) == 2) {
        fd_dir = start;
    } else {
        fd_dir = fd_parent(start);
        snprintf(name, static_cast<size_t>(fd_name_w) + 1, "%s", start.substr(start.find_last_of('/') + 1).c_str());
        if (plat_path_kind(fd_dir.c_str()) != 2)
            fd_dir = fd_join(".", ".");
    }
    fd_set_caption();
    if (fd_list_build() != 0) {
        fd_dir = fd_join(".", ".");
        fd_list_build();
    }

    char heading[MENU_TEXT * 4];
    snprintf(heading, sizeof heading, "\x06%s",
             req->title && *req->title ? req->title : msg_get(req->save ? FDLG_MSG_SAVE : FDLG_MSG_OPEN));
    fld_rec dir_rec;
    if (fld_read(FDLG_FIELD_DIR, &dir_rec) != 0)
        dir_rec.prompt[0] = '\0';
    fd_name = name;
    for (;;) {
        char dir_label[FLD_REC_TEXT + FD_DIR + 4];
        std::string shown = fd_dir;
        if (shown.size() > static_cast<size_t>(fd_dir_w))
            shown = "..." + shown.substr(shown.size() - (fd_dir_w - 3));
        snprintf(dir_label, sizeof dir_label, "%s%s", dir_rec.prompt, shown.c_str());
        form_item items[] = {
            {FDLG_FIELD_TITLE, heading, nullptr, 0},
            {FDLG_FIELD_DIR, dir_label, nullptr, 0},
            {FDLG_FIELD_NAME, nullptr, name, static_cast<uint32_t>(fd_name_w)},
            {FDLG_FIELD_TYPE, nullptr, fd_caption, FD_TYPE},
            {0, nullptr, nullptr, 0},
        };
        fd_list_row = -1;
        fd_clicked = -1;
        form_click_hook = fd_on_click;
        form_move_hook = fd_move;
        form_key_hook = fd_key;
        form_on_refresh_set(0, fd_place_list);
        form_on_change_set(3, fd_next_type);
        int r = form_run(items, FORM_CLICK_HOOK | FORM_MOVE_HOOK | FORM_KEY_HOOK);
        if (r == FORM_ACCEPTED)
            fd_clicked = fd_key_choice();
        fd_list_close();
        if (r == FORM_CANCELLED)
            return 0;
        if (fd_list_row < 0)
            return 0;               /* the dialog could not be shown */
        std::string candidate;
        if (r == FORM_CLICKED || fd_clicked >= 0) {
            if (fd_clicked < 0 || fd_clicked >= static_cast<int>(fd_entries.size()))
                continue;
            const fd_entry e = fd_entries[fd_clicked];
            if (e.kind == 2) {
                std::string prev = fd_dir;
                fd_dir = fd_join(fd_dir, e.name);
                if (fd_list_build() != 0) {
                    fd_dir = prev;
                    fd_list_build();
                }
                continue;
            }
            candidate = fd_join(fd_dir, e.name);
        } else {
            std::string typed = name;
            typed.erase(0, typed.find_first_not_of(' '));
            typed.erase(typed.find_last_not_of(' ') + 1);
            if (typed.empty())
                continue;
            if (typed.find_first_of("*?") != std::string::npos) {
                fd_pattern = typed;
                name[0] = '\0';
                fd_set_caption();
                fd_list_build();
                continue;
            }
            candidate = fd_join(fd_dir, typed);
            if (plat_path_kind(candidate.c_str()) == 2) {
                std::string prev = fd_dir;
                fd_dir = candidate;
                name[0] = '\0';
                if (fd_list_build() != 0) {
                    fd_dir = prev;
                    fd_list_build();
                }
                continue;
            }
        }
        if (fd_check(req, candidate) != 0)
            continue;
        snprintf(req->out, req->size, "%s", candidate.c_str());
        return 1;
    }
}
