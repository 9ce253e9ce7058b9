/*
** lvl_list.cpp -- the level list, in which levels are shown, hidden,
** locked, made current and renamed, and the level deletion list. Changes
** are pending marks in level_flags until the user confirms them; done
** applies them in one pass over the display list, back and escape revert.
**
** Invariants:
**  1. A pending change toggles a state bit and its mark together, so a
**     second toggle of the same pair undoes it exactly.
**  2. Marks exist only while a list is open; lvl_marks_clear runs when it
**     closes, whatever the way out.
**  3. Only listed levels (named, or marked for deletion) ever get marks.
*/
#include <cstdio>
#include <cstring>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/dsn.h"
#include "database/grp.h"
#include "database/lvl.h"
#include "database/lvl_int.h"
#include "display/draw.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pick.h"
#include "framework/stat.h"

// Lets the user change level states in a list, then commits or drops the changes together. Clicks
// and range forms flip the state bits in level_flags at once, and the mark flipped with each bit
// records that it differs from the state before. Confirming uses the marks to find the name
// records and display records to update; leaving otherwise uses them to flip the bits back. The
// marks must therefore last until that step is done, and lvl_list_scope clears them only
// afterwards. Renaming and choosing the current level use no marks and are not reverted.
static int lvl_listed(int level)
{
    return (level_flags[level] & (LVL_NAMED | LVL_NAME_MARK)) != 0;
}

// Flips back each bit whose mark is set, together with the mark. A named level just hidden holds 1
// + 2 + 128 = 131, and 131 ^ 130 gives 1 again.
void lvl_marks_revert()
{
    for (int l = 0; l < 256; l++) {
        uint8_t &f = level_flags[l];
        if (f & LVL_HIDE_MARK)
            f ^= LVL_HIDDEN | LVL_HIDE_MARK;
        if (f & LVL_LOCK_MARK)
            f ^= LVL_LOCKED | LVL_LOCK_MARK;
        if (f & LVL_NAME_MARK)
            f ^= LVL_NAMED | LVL_NAME_MARK;
    }
}

// Drops the marks but keeps the state bits, so it must follow the apply or revert; run earlier, it
// would make pending changes look settled.
void lvl_marks_clear()
{
    for (uint8_t &f : level_flags)
        f &= (uint8_t)~(LVL_HIDE_MARK | LVL_LOCK_MARK | LVL_NAME_MARK);
}

void lvl_range_toggle(int lo, int hi, uint8_t bit, uint8_t mark, int set)
{
    // Ends given in reverse are accepted: 20 to 10 acts on 10 to 20.
    if (lo > hi)
        std::swap(lo, hi);
    lo = std::max(lo, 0);
    hi = std::min(hi, 255);
    for (int l = lo; l <= hi; l++) {
        if (!lvl_listed(l))
            continue;
        int on = (level_flags[l] & bit) != 0;
        // With the hidden pair and set mode, a level at 3 (named, hidden) becomes 129 and is
        // shown, while one at 1 is left alone.
        if (set ? on : !on)
            level_flags[l] ^= (uint8_t)(bit | mark);
    }
}

int lvl_range_form(int prompt, uint8_t bit, uint8_t mark, int set)
{
    // The defaults cover every level, and the typed text survives a refused entry because the
    // buffers outlive the loop.
    char from[8] = "0", to[8] = "255";
    form_item items[] = {
        {LVL_FLD_FROM, nullptr, from, 3},
        {LVL_FLD_TO, nullptr, to, 3},
        {0, nullptr, nullptr, 0},
    };
    msg_prompt(prompt);
    for (;;) {
        if (form_run(items, 0) != FORM_ACCEPTED)
            return -1;
        int lo = lvl_parse(from), hi = lvl_parse(to);
        /* negative numbers are refused like those above 255 */
        if (lo < 0 || lo > 255 || hi < 0 || hi > 255) {
            msg_error(0, 639);
            continue;
        }
        lvl_range_toggle(lo, hi, bit, mark, set);
        return 0;
    }
}

/* Frees every display record other than traces on the levels the test
** picks; the caller compacts. */
static void lvl_free_records(uint8_t need, uint8_t want)
{
    // The walk goes by index, so compaction has to wait until it ends.
    uint32_t n = dl_count();
    for (uint32_t i = 0; i < n; i++) {
        const disp_rec *r = dl_rec(i);
        if (r->type == DL_FREED || r->type == DL_TRACE)
            continue;
        // need chooses the bits to look at and want their value. With both set to 130, a level
        // hidden just now matches, but one hidden earlier gives 2 and is skipped.
        if ((level_flags[r->level] & need) != want)
            continue;
        // The entity index refers to an entity by its head record, so only heads are dropped from
        // it.
        if (r->flags & DL_HEAD)
            ent_index_drop_handle((int32_t)i);
        hilite_forget(i);
        dl_free_rec(i);
    }
}

void lvl_apply_changes()
{
    int mode = 0;
    cur_get_mode(&mode);
    cur_set_mode(CUR_WAIT);
    int shown_again = 0, hidden_now = 0;
    for (int l = 0; l < 256; l++) {
        uint8_t f = level_flags[l];
        if (!(f & LVL_NAMED) || !(f & (LVL_HIDE_MARK | LVL_LOCK_MARK)))
            continue;
        lvl_name_rec_sync(l);
        // With the mark set, the hidden bit tells the direction: 131 is a level now hidden, 129
        // one shown again. A change of lock alone sets neither flag and needs only the name
        // record.
        if ((f & (LVL_HIDDEN | LVL_HIDE_MARK)) == (LVL_HIDDEN | LVL_HIDE_MARK))
            hidden_now = 1;
        if ((f & (LVL_HIDDEN | LVL_HIDE_MARK)) == LVL_HIDE_MARK)
            shown_again = 1;
    }
    // Records of newly hidden levels are freed and compacted away before the rebuild adds those of
    // levels shown again.
    if (hidden_now)
        lvl_free_records(LVL_HIDDEN | LVL_HIDE_MARK, LVL_HIDDEN | LVL_HIDE_MARK);
    if (hidden_now || shown_again)
        dl_compact();
    if (shown_again)
        dl_build(DSN_HEADER_SIZE, DL_SHOWN, 0);
    cur_set_mode(mode);
}

/* Unlinks a name record from the chain of level names. */
static void lvl_unlink(uint32_t off)
{
    uint32_t first = lvl_chain_first(), last = lvl_chain_last(), prev = 0, cur = first;
    for (uint32_t guard = 0; cur && guard < 4096; guard++) {
        ent_header h;
        ent_header_get(&h, cur);
        if (cur == off) {
            // With no previous record the one removed was the first, so the chain's start moves on
            // instead of a link.
            if (prev) {
                ent_header p;
                ent_header_get(&p, prev);
                p.link = h.link;
                ent_header_put(prev, &p);
            } else {
                first = h.link;
            }
            // Removing the end makes the previous record the last; for a chain of one, prev is 0
            // and the chain becomes empty.
            if (last == off)
                last = prev;
            if (!first)
                last = 0;
            h.link = 0;
            ent_header_put(cur, &h);
            lvl_chain_set(first, last);
            return;
        }
        // The record was not on the chain, and nothing has been changed.
        if (cur == last)
            return;
        prev = cur;
        cur = h.link;
    }
}

// Works in three steps that all read LVL_NAME_MARK: the entities, then their display records, then
// the name records. The flags of a level are zeroed only in the last step, since the earlier ones
// would no longer find it.
void lvl_delete_marked()
{
    int any = 0;
    for (uint8_t f : level_flags)
        any |= (f & LVL_NAME_MARK) != 0;
    if (any) {
        for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
            uint32_t size = ent_rec_size(off);
            // A size of 0 would keep the scan on the same record for ever.
            if (!size)
                break;
            ent_header h;
            ent_header_get(&h, off);
            // Views and dimension styles are kept whatever level they carry; name records are left
            // for the last loop, which must unlink them first.
            if (!(h.flags & ENT_DELETED) && h.type != ENT_LEVEL_NAME && h.type != ENT_VIEW &&
                h.type != ENT_DIM_STYLE && (level_flags[h.level] & LVL_NAME_MARK)) {
                // The member list serves only to test for a group. One member on a marked level
                // takes the whole group with it, including members on other levels.
                if (grp_members_list(off) == 0) {
                    grp_members_free();
                    grp_delete_whole(off);
                } else {
                    ent_delete(off);
                }
            }
            // The size was read before the deletion, and deleted records stay in place, so the
            // step lands on the next record.
            off += size;
        }
        lvl_free_records(LVL_NAME_MARK, LVL_NAME_MARK);
        dl_compact();
        for (int l = 0; l < 256; l++) {
            if (!(level_flags[l] & LVL_NAME_MARK))
                continue;
            uint32_t off = 0;
            /* the record is found by walking the chain, so find before unlinking */
            uint8_t keep = level_flags[l];
            level_flags[l] = LVL_NAMED;
            off = lvl_name_rec(l);
            level_flags[l] = keep;
            if (off) {
                /* off the name chain first: deleting reuses the link word */
                lvl_unlink(off);
                ent_delete(off);
            }
            // Clears the hidden and locked bits along with the name, so the number can be named
            // afresh.
            level_flags[l] = 0;
        }
    }
    // Checked even when nothing was marked: a current level without a name falls back to level 0.
    int cur = stat_get_level();
    if (cur < 0 || cur > 255 || !(level_flags[cur] & LVL_NAMED))
        stat_set_level(0);
}

/* ---- the lists ----------------------------------------------------------- */

/* Only the list's own keys are taken: a character event carries no key
** code, and must reach the menu panel's hot keys. */
static int lvl_list_key(event *e)
{
    uint32_t vk = evt_key_vk(e);
    if (!pick_list_top() || vk == 0)
        return 0;
    return pick_list_key(vk) == 0 ? 1 : 0;
}

static int lvl_list_move(event *e)
{
    // The list stops following the mouse while a form is open.
    if (pick_list_top() && !form_open_count())
        pick_list_track((int32_t)e->p[0], (int32_t)e->p[1]);
    return 0;
}

// Returns the column under the cursor, or -1 when there is no entry there; *level is set only on
// success. Rows count from the first one visible, so row 3 of a list scrolled to 10 is entry 13.
static int lvl_row_level(int *level)
{
    int row, col, first;
    if (pick_list_query(&row, &col, &first) != 1)
        return -1;
    if (first + row >= pick_table_count())
        return -1;
    *level = (int)pick_table()[first + row].key;
    return col;
}

static int lvl_rename(int level)
{
    uint32_t off = lvl_name_rec(level);
    if (!off)
        return -1;
    char name[LVL_NAME_LEN + 1] = {};
    ent_get(name, off + ENT_HDR, LVL_NAME_LEN);
    form_item items[] = {{LVL_FLD_NAME, nullptr, name, LVL_NAME_LEN}, {0, nullptr, nullptr, 0}};
    if (form_run(items, 0) != FORM_ACCEPTED)
        return -1;
    // The whole zero-filled field is written, so a shorter name leaves no tail of the old one.
    char buf[34] = {};
    std::memcpy(buf, name, strnlen(name, LVL_NAME_LEN));
    ent_put(off + ENT_HDR, buf, sizeof buf);
    db_set_modified();
    return 0;
}

static int lvl_list_click(int x, int y)
{
    if (form_open_count())
        return 0;
    pick_list_hit(x, y);
    int level, col = lvl_row_level(&level);
    // A miss gives column -1 and ends in the default case, where level, still unset, is not read.
    switch (col) {
    case 0: level_flags[level] ^= LVL_HIDDEN | LVL_HIDE_MARK; break;
    case 1: level_flags[level] ^= LVL_LOCKED | LVL_LOCK_MARK; break;
    case 2: stat_set_level(level); break;
    case 3: lvl_rename(level); break;
    default: return 0;
    }
    pick_list_draw();
    return 1;
}

static int lvl_del_click(int x, int y)
{
    if (form_open_count())
        return 0;
    pick_list_hit(x, y);
    int level;
    if (lvl_row_level(&level) < 0)
        return 0;
    // Any column toggles the row. The level loses LVL_NAMED but gains the mark (1 becomes 32), so
    // lvl_listed still accepts it and a second click restores it.
    level_flags[level] ^= LVL_NAMED | LVL_NAME_MARK;
    pick_list_draw();
    return 1;
}

// pair must be a state bit with its own mark, or revert could not undo the toggle.
static void lvl_toggle_all(uint8_t pair)
{
    for (int l = 0; l < 256; l++)
        if (lvl_listed(l))
            level_flags[l] ^= pair;
}

namespace {
/* Hooks of an open list and the marks, put back however the list is left. */
struct lvl_list_scope {
    lvl_list_scope()
    {
        hook_add(EVT_KEY, HOOK_FIRST, lvl_list_key);
        hook_add(EVT_MOUSE_MOVE, 0, lvl_list_move);
    }
    // The hooks go before the list they serve is freed, and the marks are cleared last.
    ~lvl_list_scope()
    {
        hook_remove(EVT_KEY, HOOK_FIRST, lvl_list_key);
        hook_remove(EVT_MOUSE_MOVE, 0, lvl_list_move);
        pick_list_free(nullptr);
        lvl_marks_clear();
    }
};
}

static void lvl_list_end(int r)
{
    view_redraw(view_current(), 1);
    if (r == 31)
        menu_back();
    else if (r == 32)
        menu_escape();
}

static const uint32_t lvl_list_columns[] = {1, 1, 3, 29, 0};
static const uint32_t lvl_del_columns[] = {1, 3, 29, 0};
static const uint32_t lvl_del_help[] = {0, 0, 0};

int lvl_list_cmd()
{
    int r;
    {
        // Opened before the scope exists, so a failure returns with no hooks added.
        if (pick_list_levels_open(nullptr, 0, lvl_list_columns, nullptr) < 0)
            return -1;
        lvl_list_scope scope;
        for (;;) {
            r = menu(LVL_LIST_MENU, MENU_CLICK_FN, 0, lvl_list_click);
            switch (r) {
            // Set mode picks hidden levels and shows them; the next case picks shown levels and
            // hides them.
            case 0: lvl_range_form(238, LVL_HIDDEN, LVL_HIDE_MARK, 1); break;
            case 1: lvl_range_form(239, LVL_HIDDEN, LVL_HIDE_MARK, 0); break;
            case 2: lvl_toggle_all(LVL_HIDDEN | LVL_HIDE_MARK); break;
            case 3: lvl_range_form(419, LVL_LOCKED, LVL_LOCK_MARK, 1); break;
            case 4: lvl_range_form(420, LVL_LOCKED, LVL_LOCK_MARK, 0); break;
            case 5: lvl_toggle_all(LVL_LOCKED | LVL_LOCK_MARK); break;
            case 6: lvl_apply_changes(); break;
            default: lvl_marks_revert(); break;
            }
            if (r == 6 || r == 31 || r == 32 || r < 0)
                break;
            if (pick_list_top())
                pick_list_draw();
        }
    }
    view_mark_stale();
    // The scope has closed by now, so the redraw runs with the list freed and the marks gone.
    lvl_list_end(r);
    return 0;
}

/* Rows of the deletion list: the mark, the number and the name. */
static int lvl_row_delete(int item)
{
    if (item < 0 || item >= pick_table_count())
        return 0;
    const pick_entry *e = &pick_table()[item];
    dd_attrs keep;
    // Saved and restored so that drawing the mark does not change how the text after it looks.
    dd_attrs_save(&keep);
    pick_row_mark_named((int)e->key);
    dd_attrs_restore(&keep);
    char name[LVL_NAME_LEN + 1] = {}, t[64];
    // Only the first 28 of the 33 characters are shown; with the number and a blank the row is 32
    // characters wide.
    ent_get(name, e->offset + ENT_HDR, 28);
    name[28] = '\0';
    std::snprintf(t, sizeof t, "%3d %-28.28s", (int)e->key, name);
    dd_draw_text(t);
    return 1;
}

int lvl_delete_cmd()
{
    int r;
    {
        if (pick_list_levels_open(lvl_del_help, 0, lvl_del_columns, lvl_row_delete) < 0)
            return -1;
        lvl_list_scope scope;
        for (;;) {
            r = menu(LVL_DEL_MENU, MENU_CLICK_FN, 0, lvl_del_click);
            switch (r) {
            case 0: lvl_range_form(635, LVL_NAMED, LVL_NAME_MARK, 1); break;
            // Bit and mark change places here, so the form picks levels already marked and unmarks
            // them: 32 becomes 1.
            case 1: lvl_range_form(636, LVL_NAME_MARK, LVL_NAMED, 1); break;
            case 2: lvl_toggle_all(LVL_NAMED | LVL_NAME_MARK); break;
            case 6: lvl_delete_marked(); break;
            default:
                if (r == 31 || r == 32 || r < 0)
                    lvl_marks_revert();
                break;
            }
            if (r == 6 || r == 31 || r == 32 || r < 0)
                break;
            if (pick_list_top())
                pick_list_draw();
        }
    }
    lvl_list_end(r);
    return 0;
}
