/*
** ent_del.cpp -- delete and undelete, and the Delete command group.
**
** Invariants:
**  1. Deleting never removes bytes from the middle of the store: the record
**     is marked (flags bit 7) and pushed on the deleted chain, which lives
**     beside the store, so no header link word serves two chains.
**  2. Only a record that ends at the store end is cut off for good; the
**     index and the deleted chain are cut with it.
**  3. Members of a group are deleted and undeleted with the whole group.
*/
#include "database/dsn.h"

#include <vector>

#include "database/db_int.h"

#include "database/ent.h"
#include "database/ent_index.h"
#include "database/grp.h"
#include "database/lvl.h"
#include "database/pick.h"
#include "display/draw.h"
#include "framework/bset.h"
#include "framework/dd.h"
#include "display/view_cmd.h"
#include "drafting/dimutil.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/warn.h"

static bool is_deleted(uint32_t off)
{
    ent_header h;
    ent_header_get(&h, off);
    return (h.flags & ENT_DELETED) != 0;
}

// Returns 1 only when this call sets the bit. A record already marked gives 0 before the push, so
// one deletion never puts it on the deleted chain twice. With push 0 the record is marked but
// stays off the chain that undelete pops.
int ent_mark_deleted(uint32_t off, int push)
{
    if (ent_size_at(off, db_end()) == 0 || is_deleted(off))
        return 0;
    ent_header h;
    ent_header_get(&h, off);
    // A stored view keeps its number in level and colour, so its level byte must not index
    // level_flags.
    if (h.type != ENT_VIEW && h.type != ENT_DIM_STYLE && (level_flags[h.level] & 2))
        warn_once(1);
    h.flags |= ENT_DELETED;
    ent_header_put(off, &h);
    if (push)
        db_deleted_push(off);
    db_set_modified();
    return 1;
}

int ent_delete(uint32_t off) { return ent_mark_deleted(off, 1); }

static void dl_free_entity(int32_t h, int erase)
{
    if (erase)
        dl_erase_entity(h);
    uint32_t end = dl_entity_end(h);
    for (uint32_t i = (uint32_t)h; i < end; i++)
        dl_free_rec(i);
}

// Takes the handle of an entity's first display record; the index of a later record of the same
// entity gives 0. The offset is read from the display record before that record is freed.
int ent_delete_handle(int32_t h)
{
    const disp_rec *r = ent_head_rec(h);
    if (!r || r->type == DL_FREED || (uint32_t)h != (uint32_t)(r - dl_rec(0)))
        return 0;
    uint32_t off = r->off;
    if (ent_index_is_type(r->type))
        ent_index_drop(off, r->type, h);
    ent_delete(off);
    dl_free_entity(h, 1);
    return 1;
}

// The first test matters when several members of one group are selected: deleting the first marks
// them all, and a later call finds its record deleted and returns 0.
int grp_delete_whole(uint32_t off)
{
    if (is_deleted(off))
        return 0;
    if (grp_members_list(off) != 0)
        return ent_delete(off);
    grp_members_to_handles();
    // Members leave the selection here, so the loop in ent_delete_selected does not come to them
    // again after the whole group is gone.
    grp_members_unselect(&sel_set);
    int n = grp_members_count();
    {
        dl_erase_held hold;
        for (int i = 0; i < n; i++) {
            grp_member m = *grp_members_at(i);
            // A member without a display record has a negative handle and is marked through its
            // store offset alone.
            if (m.handle >= 0)
                ent_delete_handle(m.handle);
            else
                ent_delete(m.offset);
        }
    }
    grp_members_free();
    return 1;
}

int ent_delete_grouped(int32_t h)
{
    uint32_t off = ent_offset(h, 0, nullptr);
    if (off && grp_has_owner(off))
        return grp_delete_whole(off);
    return ent_delete_handle(h);
}

int ent_delete_selected()
{
    uint32_t n = dl_count();
    {
        dl_erase_held hold;     /* what lay beneath redrawn once */
        for (uint32_t i = 0; i < n; i++) {
            // One bit per display index, 32 to a word: index 37 is bit 5 of word 1.
            if (!((sel_set.bits[i >> 5] >> (i & 31)) & 1))
                continue;
            const disp_rec *r = dl_rec(i);
            if (r && (r->flags & DL_HEAD) && r->type != DL_FREED)
                ent_delete_grouped((int32_t)i);
        }
    }
    // Compaction waits until the loop is done, because i and the selection bits are display
    // indices. Bits left over would then refer to moved records, so the selection is cleared after
    // it.
    dl_compact();
    bset_clear(&sel_set);
    return 0;
}

// With options 1 a record that does not end the store is left alone and the result is 0; otherwise
// such a record is marked, without a push, so undelete cannot bring it back. With options 2 the
// display records are freed without erasing the picture.
int ent_remove(int32_t h, int options)
{
    const disp_rec *r = ent_head_rec(h);
    if (!r || r->type == DL_FREED || r->off < DSN_HEADER_SIZE)
        return 0;
    uint32_t off = r->off;
    uint8_t type = r->type;
    uint32_t size = ent_size_at(off, db_end());
    // A point record of 32 bytes at 1000 is cut off when the store ends at 1032; if anything
    // follows it, it can only be marked.
    if (size && off + size == db_end()) {
        ent_index_truncate(off);
        db_reset_end(off);
        db_deleted_cut(off);
        db_set_modified();
    } else if (options == 1) {
        return 0;
    } else {
        if (ent_index_is_type(type))
            ent_index_drop(off, type, h);
        ent_mark_deleted(off, 0);
    }
    dl_free_entity(h, options != 2);
    uint32_t end = dl_entity_end(h);
    // Display records are trimmed only when the entity reaches the end of the list; elsewhere the
    // freed slots stay, so other handles keep their values.
    if (end >= dl_count())
        dl_free_end(h, end);
    return 1;
}

// Offsets are gathered first, since removal moves the store end the scan runs to. With displayed
// bad records of 32 bytes at 1000 and 1032 and the end at 1064, removing 1032 first leaves 1000 at
// the end, and both are cut off.
int ent_values_refuse_new(uint32_t from)
{
    int refused = ent_store_refused_take();
    std::vector<uint32_t> bad;
    for (uint32_t off = ent_values_next_bad(db_base(), from, db_end()); off < db_end();) {
        bad.push_back(off);
        uint32_t size = ent_size_at(off, db_end());
        // Without a size there is no next offset, so the scan ends with this record still on the
        // list.
        if (!size)
            break;
        off = ent_values_next_bad(db_base(), off + size, db_end());
    }
    /* newest first, so each one at the store end is cut off for good */
    for (size_t i = bad.size(); i-- > 0;) {
        int32_t h = -1;
        for (uint32_t k = dl_count(); k-- > 0;) {
            const disp_rec *r = dl_rec(k);
            if ((r->flags & DL_HEAD) && r->type != DL_FREED && r->off == bad[i]) {
                h = (int32_t)k;
                break;
            }
            // The search runs back from the newest display record and gives up at the first live
            // entity older than from.
            if ((r->flags & DL_HEAD) && r->type != DL_FREED && r->off < from)
                break;
        }
        // A record with no display entry is still marked, so it does not stay live in the store.
        if (h < 0 || !ent_remove(h, 0))
            ent_mark_deleted(bad[i], 0);
    }
    return (int)bad.size() + refused;
}

int32_t ent_last_handle()
{
    uint32_t n = dl_count();
    // Trailing continuation and freed records are skipped, so after a removal the entity before it
    // counts as last.
    while (n > 0) {
        const disp_rec *r = dl_rec(n - 1);
        if (r->type != DL_CONT && r->type != DL_FREED)
            break;
        n--;
    }
    if (n == 0)
        return -1;
    const disp_rec *head = ent_head_rec((int32_t)(n - 1));
    if (!head)
        return -1;
    return (int32_t)(head - dl_rec(0));
}

// Option 1 limits undo to a record that ends the store; any other is left unchanged and gives 0.
int ent_undo_last()
{
    int32_t h = ent_last_handle();
    return h < 0 ? 0 : ent_remove(h, 1);
}

/* Pops the newest deleted record and shows it again: 1, or 0 when the
** entry was undeleted meanwhile. */
static int undelete_pop(int flush)
{
    // The entry leaves the chain before it is tested, so a stale one is used up even though the
    // result is 0.
    uint32_t off = db_deleted_pop();
    if (!off || ent_size_at(off, db_end()) == 0 || !is_deleted(off))
        return 0;
    ent_header h;
    ent_header_get(&h, off);
    h.flags &= (uint8_t)~ENT_DELETED;
    ent_header_put(off, &h);
    bset_clear(&sel_set);
    int32_t hd = dl_build(off, DL_ONE, 0);
    if (hd >= 0 && dl_rec((uint32_t)hd) && dl_rec((uint32_t)hd)->off == off) {
        draw_entity(hd);
        uint32_t end = dl_entity_end(hd);
        for (uint32_t i = (uint32_t)hd; i < end; i++)
            sel_set.bits[i >> 5] &= ~(1u << (i & 31));
    }
    if (flush)
        dd_flush();
    return 1;
}

// Deleting a group pushes its members one after another, so they are popped while the chain head
// is still a member. With C, B, A, X on the chain, newest first, and a group of A, B and C, three
// are restored and X stays.
int ent_undelete_group(int flush)
{
    uint32_t top = db_deleted_head();
    if (grp_members_list(top) != 0)
        return undelete_pop(flush);
    int r = 1;
    for (;;) {
        uint32_t next = db_deleted_head();
        bool member = false;
        int n = grp_members_count();
        for (int i = 0; i < n && !member; i++)
            member = grp_members_at(i)->offset == next;
        if (!next || !member)
            break;
        if (!undelete_pop(0)) {
            r = 0;
            break;
        }
    }
    grp_members_free();
    if (flush)
        dd_flush();
    return r;
}

int ent_undelete_last(int flush)
{
    uint32_t top = db_deleted_head();
    if (!top)
        return 0;
    if (grp_has_owner(top))
        return ent_undelete_group(flush);
    return undelete_pop(flush);
}

int ent_undelete_one_cmd() { return ent_undelete_last(1); }

int ent_undelete_all_cmd()
{
    while (ent_undelete_last(0))
        ;
    dd_flush();
    return 0;
}

/* ---- the Delete menu ---- */

static int del_method;      /* the pick method used last */

int ent_delete_menu()
{
    pick_ctx ctx{};
    pick_ctx_push(&ctx, 0, ent_delete_selected);
    int group_flag = pick_flag_get();
    pick_flag_set(1);
    int item;
    for (;;) {
        warn_once_begin();
        msg_prompt(850);
        item = menu(34, 0, 0);
        switch (item) {
        case 0:
        case 1:
        case 2:
            del_method = item;
            pick_select(ent_delete_selected);
            break;
        case 3:
            if (msg_yes_no(1104, 0) == 1) {
                bset_clear(&sel_set);
                hilite_sel(nullptr, 0);
                ent_delete_selected();
            }
            break;
        case 5: view_delete_cmd(); break;
        case 7: dim_style_delete_list(); break;
        case 6: lvl_delete_cmd(); break;
        case 9: ent_undelete_one_cmd(); break;
        case 10:
            if (msg_yes_no(240, 0) == 1)
                ent_undelete_all_cmd();
            break;
        default: break;
        }
        if (item == 31 || item == 32)
            break;
        warn_once_end();
    }
    // Leaving the loop skips the call at its foot, so the last warn_once_begin is closed here.
    warn_once_end();
    pick_ctx_pop();
    pick_flag_set(group_flag);
    if (item == 31)
        menu_back();
    else
        menu_escape();
    return item;
}
