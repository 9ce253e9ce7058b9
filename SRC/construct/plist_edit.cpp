/*
** plist_edit.cpp -- menu 270 of the Edit group: point lists edited. Moving
** writes the chosen points in place; replacing and deleting build a new
** list with the point-list builder and mark the old record deleted, so an
** escape in between leaves the picked list as it was.
*/
#include "construct/plist_edit.h"

#include <algorithm>
#include <vector>

#include "construct/cons.h"
#include "construct/edit_menu.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "framework/bset.h"
#include "framework/col.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "kernel/warn.h"

// Edits a picked point list through a menu whose current item decides what a pick does. The menu
// installs pl_action as pick action, which runs the command at plist_edit_item; that command reads
// the picked list into memory. Moving, replacing and deleting then let the user choose points on a
// nested menu, where the pick callback hands over an index through pl_chosen. Replacing and
// deleting feed the builder and retire the old record after it succeeds, while moving overwrites
// coordinates in the record and its display records.
uint32_t plist_edit_item = 0;

namespace {
constexpr int PL_MENU = 270, PL_CHOOSE_MENU = 55, PL_PROMPT = 464;
constexpr int PL_MOVE_PROMPT = 459, PL_REF_PROMPT = 460, PL_REF_TITLE = 461, PL_TARGET_PROMPT = 462,
              PL_TARGET_TITLE = 463, PL_REPLACE_PROMPT = 465, PL_NEW_PROMPT = 466, PL_NEW_TITLE = 467,
              PL_TWICE = 468, PL_DELETE_PROMPT = 469;
constexpr int PL_ITEMS = 4;

/* A picked list: its handle, record and points. */
struct pl_list {
    int32_t           handle;
    uint32_t          off;
    std::vector<vec3> pts;
};

// Refuses a negative handle, a missing record or another type with -1, leaving out untouched. The
// record holds a 2-byte count after its header, then the points packed at 24 bytes each, so point
// 3 starts 72 bytes after the count.
int pl_read(int32_t h, pl_list *out)
{
    uint8_t type = 0;
    uint32_t off = h >= 0 ? ent_offset(h, 0, &type) : 0;
    if (!off || type != ENT_POINT_LIST)
        return -1;
    uint16_t n = 0;
    ent_get(&n, off + ENT_HDR, 2);
    out->handle = h;
    out->off = off;
    out->pts.resize(n);
    for (uint32_t i = 0; i < n; i++)
        ent_get(&out->pts[i], off + ENT_HDR + 2 + 24 * i, 24);
    return 0;
}

/* ---- choosing points ---- */

int32_t pl_choose_handle = -1;
int32_t pl_chosen = -1;    /* the point index the last pick gave, -1 none */

// Reports through pl_chosen, not its return value, which is 0 on every path. The ri < h test must
// come before the unsigned subtraction below, which would otherwise wrap.
int pl_choose_action()
{
    pl_chosen = -1;
    int32_t h = pick_head_index(), ri = pick_rec_index();
    if (h != pl_choose_handle || ri < h || !end_p_action() || !pt_in_valid)
        return 0;
    /* the element lies at either end of the picked segment: the one the
    ** end choice read back */
    uint32_t base = 2 * (uint32_t)(ri - h) + (uint32_t)pick_second_seg();
    pl_list l;
    if (pl_read(h, &l) != 0)
        return 0;
    // Display records carry two points each, so record 3 of the list with the second segment
    // picked gives base 7 and leaves points 7 and 8 to compare. Where both coincide, the lower
    // index wins.
    for (uint32_t i = base; i < base + 2 && i < l.pts.size(); i++)
        if (l.pts[i].x == pt_in_last.x && l.pts[i].y == pt_in_last.y && l.pts[i].z == pt_in_last.z) {
            pl_chosen = (int32_t)i;
            break;
        }
    return 0;
}

// Sets or clears the selection bits of the list's display records, 32 to a word: record 70 is bit
// 6 of word 2. Records at or past sel_set.limit are skipped.
void pl_select(int32_t h, int on)
{
    uint32_t end = dl_entity_end(h);
    for (uint32_t j = (uint32_t)h; j < end && j < sel_set.limit; j++) {
        if (on)
            sel_set.bits[j >> 5] |= 1u << (j & 31);
        else
            sel_set.bits[j >> 5] &= ~(1u << (j & 31));
    }
}

/* ---- the new list in place of the old ---- */

/* The new list's first display record is first_rec; the old one goes. */
void pl_replace_shown(const pl_list &old, uint32_t first_rec)
{
    ent_mark_deleted(old.off, 1);
    dl_erase_entity(old.handle);
    uint32_t end = dl_entity_end(old.handle);
    for (uint32_t i = (uint32_t)old.handle; i < end; i++)
        dl_free_rec(i);
    draw_entity((int32_t)first_rec);
    db_set_modified();
}

int pl_picked(pl_list *l) { return pl_read(pick_head_index(), l) == 0; }
}  // namespace

// The indices array needs room for maximum entries, and they arrive in pick order without
// duplicates. Menu result 0 ends the choice with what was picked so far; reaching maximum ends it
// at once. Both ways out after the push clear the selection, pop the pick context and reset
// pl_choose_handle.
int plist_choose_points(int menu_no, int32_t handle, uint32_t maximum, uint32_t *count, uint32_t *indices)
{
    *count = 0;
    if (maximum == 0)
        return 0;
    pick_ctx ctx;
    pick_ctx_push(&ctx, 1, pl_choose_action);
    pl_choose_handle = handle;
    pl_select(handle, 1);
    int result = 0;
    for (;;) {
        // Cleared before each menu call, so a click that hits no point cannot add the previous one
        // again.
        pl_chosen = -1;
        int r = menu(menu_no, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 0, pick_entity_cb);
        if (r == 0)
            break;
        if (r == 31 || r == 32 || r == -2) {
            *count = 0;
            result = 1;
            // Back (31) just returns to the caller, whereas the other two also escape the menus,
            // after the cleanup.
            if (r != 31) {
                pl_select(handle, 0);
                pick_ctx_pop();
                pl_choose_handle = -1;
                menu_escape();
                return 1;
            }
            break;
        }
        if (r != -1 || pl_chosen < 0)
            continue;
        if (std::find(indices, indices + *count, (uint32_t)pl_chosen) != indices + *count) {
            msg_error(0, PL_TWICE);
            continue;
        }
        indices[(*count)++] = (uint32_t)pl_chosen;
        if (*count >= maximum)
            break;
    }
    pl_select(handle, 0);
    pick_ctx_pop();
    pl_choose_handle = -1;
    return result;
}

int plist_move_cmd()
{
    pl_list l;
    if (!pl_picked(&l))
        return 0;
    msg_prompt_push();
    msg_prompt(PL_MOVE_PROMPT);
    std::vector<uint32_t> idx(l.pts.size());
    uint32_t n = 0;
    plist_choose_points(PL_CHOOSE_MENU, l.handle, (uint32_t)idx.size(), &n, idx.data());
    vec3 ref, to;
    if (n > 0) {
        msg_prompt(PL_REF_PROMPT);
        if (pt_in_get2(PL_REF_TITLE, 0, &ref) == PT_GIVEN) {
            msg_prompt(PL_TARGET_PROMPT);
            while (pt_in_get2(PL_TARGET_TITLE, 0, &to) == PT_GIVEN) {
                mark_clear();
                // The old picture is painted over in the background colour while the display
                // records still hold the old coordinates.
                draw_entity_colour(l.handle, col_get(COL_BG));
                vec3 d{to.x - ref.x, to.y - ref.y, to.z - ref.z};
                for (uint32_t k = 0; k < n; k++) {
                    uint32_t i = idx[k];
                    vec3 &p = l.pts[i];
                    p = vec3{p.x + d.x, p.y + d.y, p.z + d.z};
                    ent_put(l.off + ENT_HDR + 2 + 24 * i, &p, 24);
                    // Even points are end a and odd ones end b of a record, so point 5 is end b of
                    // the third record. Display coordinates are floats; the record keeps the
                    // doubles.
                    if (disp_rec *r = dl_rec_put((uint32_t)l.handle + i / 2)) {
                        float *f = (i & 1) ? r->b : r->a;
                        f[0] = (float)p.x;
                        f[1] = (float)p.y;
                        f[2] = (float)p.z;
                    }
                }
                draw_entity(l.handle);
                db_set_modified();
                // The points have already moved, so the next shift counts from here: reference x 0
                // with targets 5 and then 8 shifts by 5 and 3, 8 in all.
                ref = to;
            }
        }
        mark_clear();
    }
    msg_prompt_pop();
    return 1;
}

int plist_replace_cmd()
{
    pl_list l;
    if (!pl_picked(&l))
        return 0;
    msg_prompt(PL_REPLACE_PROMPT);
    uint32_t idx[2], n = 0;
    if (plist_choose_points(PL_CHOOSE_MENU, l.handle, 2, &n, idx) != 0 || n == 0)
        return 1;
    // One chosen point drops nothing: new points go in directly after it. With two, in either
    // order, those strictly between go: picks 6 and 2 keep 0 to 2 and 6 onwards, losing 3 to 5.
    uint32_t i = idx[0], j = i + 1;
    if (n == 2 && idx[1] != idx[0]) {
        i = std::min(idx[0], idx[1]);
        j = std::max(idx[0], idx[1]);
    }
    // Both ends are noted before the builder gets a point, since escape rolls the database and
    // display list back to them.
    uint32_t first_rec = dl_count(), end = db_end();
    ent_plist_cancel();
    for (uint32_t k = 0; k <= i; k++)
        ent_plist_add(&l.pts[k]);
    created_count = 0;
    cand_shown = 0;
    msg_prompt(PL_NEW_PROMPT);
    vec3 p;
    int r;
    while ((r = pt_in_get2(PL_NEW_TITLE, PT_TAKE, &p)) == PT_GIVEN)
        ent_plist_add(&p);
    mark_clear();
    if (r == PT_ESCAPE) {
        /* the new list goes with its display records; the old one stays */
        ent_plist_cancel();
        db_reset_end(end);
        dl_set_count(first_rec);
        menu_escape();
        return 1;
    }
    for (uint32_t k = j; k < l.pts.size(); k++)
        ent_plist_add(&l.pts[k]);
    if (ent_plist_end() == 1)
        pl_replace_shown(l, first_rec);
    return 1;
}

int plist_delete_cmd()
{
    pl_list l;
    if (!pl_picked(&l))
        return 0;
    // Two points must remain, and this test also keeps the unsigned size() - 2 below from
    // wrapping. A list of 5 allows at most 3 picks.
    if (l.pts.size() <= 2)
        return 1;
    msg_prompt(PL_DELETE_PROMPT);
    std::vector<uint32_t> idx(l.pts.size() - 2);
    uint32_t n = 0;
    if (plist_choose_points(PL_CHOOSE_MENU, l.handle, (uint32_t)idx.size(), &n, idx.data()) != 0 || n == 0)
        return 1;
    // Flags by index make the order of the picks irrelevant.
    std::vector<char> gone(l.pts.size(), 0);
    for (uint32_t k = 0; k < n; k++)
        gone[idx[k]] = 1;
    uint32_t first_rec = dl_count();
    ent_plist_cancel();
    for (uint32_t k = 0; k < l.pts.size(); k++)
        if (!gone[k])
            ent_plist_add(&l.pts[k]);
    if (ent_plist_end() == 1)
        pl_replace_shown(l, first_rec);
    return 1;
}

int plist_to_lines_cmd()
{
    pl_list l;
    if (!pl_picked(&l))
        return 0;
    // The record can go first because the lines are built from the copy in l.pts.
    ent_delete_handle(l.handle);
    warn_once_begin();
    // Written as k + 1 < size() because size() - 1 would wrap on an empty list; 4 points give 3
    // lines.
    for (size_t k = 0; k + 1 < l.pts.size(); k++)
        ent_new_line(&l.pts[k], &l.pts[k + 1]);
    warn_once_end();
    db_set_modified();
    return 1;
}

namespace {
// The order is that of the menu items, as plist_edit_item indexes this table directly.
int (*const pl_actions[PL_ITEMS])() = {plist_move_cmd, plist_replace_cmd, plist_delete_cmd, plist_to_lines_cmd};

int pl_action() { return plist_edit_item < PL_ITEMS ? pl_actions[plist_edit_item]() : 0; }
}  // namespace

int plist_edit_menu(int, int)
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, pl_action);
    uint32_t mask = sel_get_type_mask();
    int r;
    for (;;) {
        msg_prompt(PL_PROMPT);
        sel_set_type_mask(1u << ENT_POINT_LIST);
        r = menu(PL_MENU, MENU_CLICK_FN, 1 << plist_edit_item, pick_entity_cb);
        msg_prompt_text("%s", "");
        if (r == 31 || r == 32 || r == -2)
            break;
        if (r >= 0 && r < PL_ITEMS)
            plist_edit_item = (uint32_t)r;
    }
    // The caller's type mask comes back on every way out, since the loop narrows picking to point
    // lists.
    sel_set_type_mask(mask);
    pick_ctx_pop();
    if (r == 31)
        menu_back();
    else
        menu_escape();
    return 1;
}
