/*
** view_new.cpp -- views made from geometry (three points, a line and a
** point, eye points, the current view's axes), the list in which stored
** views are renamed, and the list in which they are deleted. A view made
** here is a construction plane as well, stored as a type-9 record.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "construct/cons.h"
#include "database/db_v.h"
#include "database/del_list.h"
#include "database/dsn.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pick.h"
#include "framework/stat.h"

// Makes new views from points, a picked line, eye points or the current axes, and lists stored
// views for renaming and deletion. The creating commands reduce their input to a base point, a
// point along x and a point on the y side, and view_create_finish adds an origin before it calls
// view_create. That function asks for a number, stores the view and can then make it the current
// one. Renaming and deletion start from list rows, whose offset leads to the record and whose key
// is the view number.
vec3 *pt_in_get(int msg);

namespace {
constexpr int VN_MENU = 48;
constexpr int VN_LIST_MENU = 49;
constexpr int VN_DEL_MENU = 402;
constexpr int VN_FLD_SHOW = 232;
constexpr int VN_FLD_NUMBER = 1651;
constexpr int VN_FLD_NAME = 1652;
constexpr int VN_FLD_FROM = 1653;
constexpr int VN_FLD_TO = 1654;
constexpr int VN_NAME = 29;
}

/* ---- creating ---------------------------------------------------------- */

static int vn_number_in_use(int n) { return view_stored_ptr(n) != nullptr; }

/* The number of a new view: 1..9999 and not stored yet; 0 when cancelled. */
int view_number_form()
{
    // Declared outside the loop and not cleared between rounds, so a refused entry is not wiped
    // before the form runs again.
    char text[8] = "";
    form_item items[] = {{VN_FLD_NUMBER, nullptr, text, 4}, {0, nullptr, nullptr, 0}};
    for (;;) {
        if (form_run(items, 0) != FORM_ACCEPTED)
            return 0;
        char *end = nullptr;
        long n = std::strtol(text, &end, 10);
        while (end && *end == ' ')
            end++;
        // "12 " gives 12, while "12a" stops at the a and is refused. Text of blanks alone moves
        // end past the start, but its n of 0 still fails the range test.
        if (end == text || (end && *end) || n < 1 || n > 9999) {
            msg_error(0, 320);
            continue;
        }
        if (vn_number_in_use((int)n)) {
            msg_error(0, 319, (int)n);
            continue;
        }
        return (int)n;
    }
}

// Returns 1 once the view is stored, whether or not it is then shown, and 0 on bad directions, a
// cancelled number or a failed store. With points (0,0,0), (2,0,0) and (1,1,0) the axes become x
// (1,0,0), y (0,1,0) and z (0,0,1): the third point gives the side of y, not its exact direction.
int view_create(const vec3 *p0, const vec3 *p1, const vec3 *p2, const vec3 *o)
{
    // A copy, so the current view stays untouched if the command ends early.
    view_rec v = *view_current();
    vec3 x = {p1->x - p0->x, p1->y - p0->y, p1->z - p0->z};
    vec3 y = {p2->x - p0->x, p2->y - p0->y, p2->z - p0->z};
    // Tested before the number form opens, so coincident or collinear points are refused at once.
    if (!view_from_dirs(&v, &x, &y)) {
        msg_error(0, 548);
        return 0;
    }
    int n = view_number_form();
    if (n == 0)
        return 0;
    // The copy still carries the current view's name, number and record offset; all three must go,
    // or the new view would pass for the old one.
    std::memset(v.name, 0, sizeof v.name);
    v.number = (uint16_t)n;
    v.stored = 0;
    vec3 t;
    // trans is held in the view's own axes, because view_world_to_local turns a point first and
    // subtracts trans afterwards. With this value the origin o gets local coordinates (0,0,0).
    view_dir_world_to_local(o, &t, &v);
    double tt[3] = {t.x, t.y, t.z};
    std::memcpy(v.trans, tt, sizeof tt);
    view_update(&v);
    if (view_store(&v) != 0)
        return 0;
    db_set_modified();
    // 0 is the choice that shows the view, so accepting the form unchanged displays it.
    int8_t show = 0;
    form_item items[] = {{VN_FLD_SHOW, nullptr, &show, 1}, {0, nullptr, nullptr, 0}};
    if (form_run(items, 0) == FORM_ACCEPTED && show == 0) {
        // Must come before the assignment, while the current view is still the previous one.
        view_history_push();
        *view_current() = v;
        view_extents(view_current());
        stat_set_view(n);
        view_activate();
        view_mark_stale();
        view_redraw(view_current(), 0);
    }
    return 1;
}

static int view_create_finish(const vec3 *p0, const vec3 *p1, const vec3 *p2)
{
    msg_prompt(318);
    vec3 *o = pt_in_get(318);
    if (!o)
        return 0;
    // Copied so that the origin does not depend on the returned pointer while view_create runs its
    // forms.
    vec3 origin = *o;
    return view_create(p0, p1, p2, &origin);
}

int view_from_3pts_cmd()
{
    vec3 p[3];
    static const int prompts[3] = {315, 316, 317};
    for (int i = 0; i < 3; i++) {
        msg_prompt(prompts[i]);
        vec3 *q = pt_in_get(prompts[i]);
        if (!q)
            return 0;
        p[i] = *q;
    }
    return view_create_finish(&p[0], &p[1], &p[2]);
}

/* ---- a picked line ---- */

static int32_t vn_line_head;

// Refuses a handle without a display record as well as one of another type.
static int vn_line_filter(int32_t handle)
{
    const disp_rec *r = dl_rec((uint32_t)handle);
    return r && r->type == ENT_LINE;
}

// Keeps the picked index for view_from_line_cmd and queues menu result 10, which differs from the
// 32 that the command treats as an escape.
static int vn_line_picked()
{
    vn_line_head = pick_head_index();
    event e = {EVT_MENU_RESULT, {10, 0, 0, 0, 0, 0}};
    qenter(&e);
    return 0;
}

int view_from_line_cmd()
{
    uint32_t mask = sel_get_type_mask();
    sel_set_type_mask(1u << ENT_LINE);
    msg_prompt(313);
    vn_line_head = -1;
    int r = pick_select_flags(vn_line_picked, PICK_STYLE1, vn_line_filter);
    // The caller's type mask is put back before the first return, so no way out leaves picking
    // limited to lines.
    sel_set_type_mask(mask);
    hilite_clear_all();
    if (r == 32) {
        menu_escape();
        return 0;
    }
    const disp_rec *h = vn_line_head >= 0 ? dl_rec((uint32_t)vn_line_head) : nullptr;
    if (!h || h->type != ENT_LINE)
        return 0;
    ent_line_rec line;
    ent_get(&line, h->off, sizeof line);
    vec3 p0 = {line.p0[0], line.p0[1], line.p0[2]}, p1 = {line.p1[0], line.p1[1], line.p1[2]};
    msg_prompt(314);
    vec3 *q = pt_in_get(314);
    if (!q)
        return 0;
    vec3 p2 = *q;
    return view_create_finish(&p0, &p1, &p2);
}

// The third axis of the view runs from the second point to the first, and the third point gives
// the side of x. Points (0,0,5), (0,0,0) and (1,0,5) give u (0,0,1), w (1,0,0), y (0,1,0) and x
// (1,0,0).
int view_from_eye_cmd()
{
    vec3 p[3];
    static const int prompts[3] = {640, 641, 642};
    for (int i = 0; i < 3; i++) {
        msg_prompt(prompts[i]);
        vec3 *q = pt_in_get(prompts[i]);
        if (!q)
            return 0;
        p[i] = *q;
    }
    vec3 u = {p[0].x - p[1].x, p[0].y - p[1].y, p[0].z - p[1].z};
    vec3 w = {p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
    vec3 x, y;
    if (!v3_unit(&u) || !v3_unit(&w)) {
        msg_error(0, 548);
        return 0;
    }
    v3_cross(&y, &u, &w);
    v3_cross(&x, &y, &u);
    // view_create subtracts the base again, so the directions are passed as points offset from it.
    // If w is parallel to u both are zero, and view_create reports the error.
    vec3 p1 = {p[0].x + x.x, p[0].y + x.y, p[0].z + x.z}, p2 = {p[0].x + y.x, p[0].y + y.y, p[0].z + y.z};
    return view_create_finish(&p[0], &p1, &p2);
}

// Keeps the orientation of the current view; the new view gets its own number and origin.
int view_from_current_cmd()
{
    double r[9];
    std::memcpy(r, view_current()->rot, sizeof r);
    vec3 p0 = {0, 0, 0}, p1, p2;
    view_get_axis(&p1, r, 0);
    view_get_axis(&p2, r, 1);
    return view_create_finish(&p0, &p1, &p2);
}

/* ---- the list of stored views ------------------------------------------ */

static const pick_entry *vn_row_entry(int *col)
{
    int row, first;
    *col = -1;
    // The row counts from the first visible one: with first 20 and row 3 the entry is 23. A click
    // below the last entry gives null.
    if (pick_list_query(&row, col, &first) != 1 || first + row >= pick_table_count())
        return nullptr;
    return &pick_table()[first + row];
}

/* A rename is an edit of the design like any other: it marks it modified. */
int view_rename(uint32_t offset)
{
    char name[VN_NAME + 1] = {};
    ent_get(name, offset + ENT_HDR, VN_NAME);
    name[VN_NAME] = 0;
    form_item items[] = {{VN_FLD_NAME, nullptr, name, VN_NAME}, {0, nullptr, nullptr, 0}};
    if (form_run(items, 0) != FORM_ACCEPTED)
        return -1;
    char buf[30] = {};
    // Copying up to the terminator into a zeroed buffer keeps the tail of a longer old name out of
    // the record.
    std::memcpy(buf, name, strnlen(name, VN_NAME));
    ent_put(offset + ENT_HDR, buf, sizeof buf);
    /* the views in memory that show this record keep its name too */
    view_rec *cur = view_current();
    if (cur->stored == offset + ENT_HDR)
        std::memcpy(cur->name, buf, sizeof buf);
    db_set_modified();
    return 0;
}

static int vn_list_click(int x, int y)
{
    // A click that arrives while a form is open must not start a second rename.
    if (form_open_count())
        return 0;
    pick_list_hit(x, y);
    int col;
    const pick_entry *e = vn_row_entry(&col);
    if (!e || col != 1)
        return 0;
    view_rename(e->offset);
    pick_list_draw();
    return 1;
}

static const uint32_t vn_list_columns[] = {4, 29, 0};

int view_list_cmd()
{
    int r;
    {
        // On failure this returns before the scope exists; otherwise the scope ends with the
        // block, ahead of the redraw.
        if (pick_list_views_open(nullptr, 0, vn_list_columns, nullptr) < 0)
            return -1;
        del_list_scope scope;
        r = menu(VN_LIST_MENU, MENU_CLICK_FN, 0, vn_list_click);
    }
    view_redraw(view_current(), 1);
    if (r == 31)
        menu_back();
    else if (r == 32)
        menu_escape();
    return r;
}

/* ---- menu 48 ----------------------------------------------------------- */

int view_create_menu()
{
    for (;;) {
        int r = menu(VN_MENU, 0, 0);
        switch (r) {
        case 0: view_from_3pts_cmd(); break;
        case 1: view_from_line_cmd(); break;
        case 2: view_from_eye_cmd(); break;
        case 3: view_from_current_cmd(); break;
        case 4: view_list_cmd(); break;
        default: break;
        }
        if (r == 31 || r == 32 || r < 0) {
            cand_shown = 0;
            created_count = 0;
            if (r == 31)
                menu_back();
            else
                menu_escape();
            return 1;
        }
        msg_prompt_text("%s", "");
    }
}

/* ---- the deletion list ------------------------------------------------- */

static void vn_row_text(const pick_entry *e, char *out, size_t size)
{
    char name[VN_NAME + 1] = {};
    ent_get(name, e->offset + ENT_HDR, 28);
    name[28] = 0;
    std::snprintf(out, size, " %4d %-28.28s", (int)e->key, name);
}

// The views are forgotten by number in a pass of their own, before the first record is deleted.
static void vn_remove(const std::vector<pick_entry> &marked)
{
    for (const pick_entry &e : marked)
        view_forget((int)e.key);
    for (const pick_entry &e : marked) {
        /* off the view chain first: deleting reuses the link word */
        view_chain_unlink(e.offset);
        ent_delete(e.offset);
    }
}

static const uint32_t vn_del_columns[] = {1, 4, 29, 0};

int view_delete_cmd()
{
    // 9999 is also the highest number view_number_form accepts.
    static const del_list_desc desc = {VN_DEL_MENU, VN_FLD_FROM, VN_FLD_TO, 4, 637, 638, 9999, 231,
                                       pick_list_views_open, vn_del_columns, vn_row_text, vn_remove};
    return del_list_run(&desc);
}
