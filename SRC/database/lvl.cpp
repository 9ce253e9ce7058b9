/*
** lvl.cpp -- the Levels command group: naming a level, choosing the current
** level and moving entities to another level; the name records they write.
** The level list and the deletion list are in lvl_list.cpp.
*/
#include <cstdlib>
#include <cstring>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "database/lvl_int.h"
#include "database/pick.h"
#include "display/draw.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pick.h"
#include "framework/popup.h"
#include "framework/stat.h"

// Carries out the commands that name a level, make one current and move selected entities to
// another level. A level's name lives in a record chained through the link word of its header,
// while level_flags holds the state in memory, so a change of name or state has to reach both.
// Numbers typed as text go through strtol, so text without digits counts as level 0. The move
// hands its target to the per-entity callback through lvl_move_to, which must be set before the
// selection loop starts.
int lvl_parse(const char *text)
{
    return (int)std::strtol(text, nullptr, 10);
}

uint32_t lvl_name_rec(int level)
{
    uint32_t off = lvl_chain_first();
    // The walk ends at a zero link, at the last record or after 4096 steps, so a damaged chain
    // that loops cannot hang it.
    for (uint32_t guard = 0; off && guard < 4096; guard++) {
        ent_header h;
        ent_header_get(&h, off);
        if (h.level == level && !(h.flags & ENT_DELETED))
            return off;
        if (off == lvl_chain_last())
            break;
        off = h.link;
    }
    return 0;
}

int lvl_name_rec_sync(int level)
{
    uint32_t off = lvl_name_rec(level);
    if (!off)
        return -1;
    ent_header h;
    ent_header_get(&h, off);
    uint8_t f = level_flags[level];
    // The record keeps hidden as bit 0 and locked as bit 1, unlike LVL_HIDDEN (2) and LVL_LOCKED
    // (4); lvl_name_rec_load reads them back the same way. A named, hidden level (3) whose record
    // holds 2 gets 1.
    uint8_t want = (uint8_t)((h.flags & ~3u) | ((f & LVL_HIDDEN) ? 1 : 0) | ((f & LVL_LOCKED) ? 2 : 0));
    if (want != h.flags) {
        h.flags = want;
        ent_header_put(off, &h);
        /* an edit of the design like any other: saved, autosaved, asked about */
        db_set_modified();
    }
    return 0;
}

int lvl_name_add(int level, const char *name)
{
    if (level < 0 || level > 255)
        return -1;
    if (level_flags[level] & LVL_NAMED)
        return 0;
    uint32_t off = ent_new(ENT_LEVEL_NAME, (uint8_t)stat_get_color(), (uint8_t)level, 0, 0);
    // Zero-filled and one byte longer than the 33 characters copied, so the stored name is always
    // terminated.
    char buf[34] = {};
    std::strncpy(buf, name ? name : "", sizeof buf - 1);
    ent_put(off + ENT_HDR, buf, sizeof buf);
    db_set_end(off + (uint32_t)sizeof(ent_level_name_rec));
    uint32_t first = lvl_chain_first(), last = lvl_chain_last();
    // An empty chain starts with this record; otherwise the old last record is linked to it.
    if (!first) {
        first = off;
    } else {
        ent_header l;
        ent_header_get(&l, last);
        l.link = off;
        ent_header_put(last, &l);
    }
    lvl_chain_set(first, off);
    // Plain assignment, so a newly named level starts shown and unlocked.
    level_flags[level] = LVL_NAMED;
    return 1;
}

int lvl_name_cmd()
{
    char number[8] = "", name[LVL_NAME_LEN + 1] = "";
    int8_t current = 0;
    form_item items[] = {
        {LVL_FLD_NUMBER, nullptr, number, 3},
        {LVL_FLD_NAME, nullptr, name, LVL_NAME_LEN},
        {LVL_FLD_CURRENT, nullptr, &current, 1},
        {0, nullptr, nullptr, 0},
    };
    // The buffers live outside the loop, so a refused entry comes back with the text still in the
    // form.
    for (;;) {
        if (form_run(items, 0) != FORM_ACCEPTED) {
            popup_pop_all();
            return 0;
        }
        int level = lvl_parse(number);
        /* a negative number is no level either */
        if (level < 0 || level > 255) {
            msg_error(0, 231);
            continue;
        }
        if (level_flags[level] & LVL_NAMED) {
            msg_error(0, 232);
            continue;
        }
        lvl_name_add(level, name);
        if (current == 0)
            stat_set_level(level);
        return 0;
    }
}

int lvl_pick_current()
{
    msg_prompt(832);
    char number[8] = "";
    form_item items[] = {{LVL_FLD_NUMBER, nullptr, number, 3}, {0, nullptr, nullptr, 0}};
    int level = pick_level(items, number, PICK_ASK_AGAIN | PICK_SAVE_SCREEN, pick_level_validate);
    if (level >= 0 && level <= 255)
        stat_set_level(level);
    return 0;
}

/* ---- moving entities --------------------------------------------------- */

static int lvl_move_to;

// Checks the range only, so entities may be moved to a level that has no name.
static int lvl_valid_any(int level)
{
    if (level < 0 || level > 255) {
        msg_error(0, 231);
        return -1;
    }
    return 0;
}

static int lvl_move_one(int32_t head, void *)
{
    disp_rec *h = dl_rec((uint32_t)head);
    if (!h || h->type == DL_FREED)
        return 0;
    uint32_t off = h->off;
    ent_header eh;
    ent_header_get(&eh, off);
    eh.level = (uint8_t)lvl_move_to;
    ent_header_put(off, &eh);
    // Hidden levels keep no display records, so the entity's are erased, after its highlight is
    // turned off.
    if (level_flags[lvl_move_to] & LVL_HIDDEN) {
        hilite_entity_off(head);
        dl_erase_entity(head);
    } else {
        // An entity's records run from its head up to end, and each carries its own level, which
        // lvl_free_records tests later.
        uint32_t end = dl_entity_end(head);
        for (uint32_t i = (uint32_t)head; i < end; i++) {
            disp_rec *r = dl_rec_put(i);
            r->level = (uint8_t)lvl_move_to;
        }
    }
    db_set_modified();
    return 0;
}

static int lvl_move_action()
{
    {
        // The inner block releases the hold before the selection is cleared.
        dl_erase_held hold;
        pick_for_selected(lvl_move_one, nullptr);
    }
    if (sel_set.bits)
        bset_clear(&sel_set);
    return 1;
}

int lvl_move_cmd()
{
    char number[8] = "";
    form_item items[] = {{LVL_FLD_NUMBER, nullptr, number, 3}, {0, nullptr, nullptr, 0}};
    int level = pick_level(items, number, PICK_ASK_AGAIN | PICK_SAVE_SCREEN, lvl_valid_any);
    if (level < 0 || level > 255)
        return 0;
    lvl_move_to = level;
    // Traces are masked out of the selection, so they are never moved.
    sel_set_type_mask(SEL_ALL_TYPES & ~(1u << DL_TRACE));
    int r = pick_select_loop(lvl_move_action, 1, 0, nullptr);
    if (r == 32)
        menu_escape();
    return 0;
}

/* ---- the command group --------------------------------------------------- */

int lvl_menu()
{
    for (;;) {
        msg_prompt(852);
        int r = menu(LVL_MENU, 0, 0);
        switch (r) {
        case 0: lvl_name_cmd(); break;
        case 1: lvl_pick_current(); break;
        case 2: lvl_list_cmd(); break;
        case 3: lvl_move_cmd(); break;
        case 31:
            msg_prompt(0);
            menu_back();
            return 0;
        case 32:
        // Both 32 and -2 leave through menu_escape, while 31 goes back one menu; other codes show
        // the menu again.
        case -2:
            msg_prompt(0);
            menu_escape();
            return 0;
        default: break;
        }
    }
}
