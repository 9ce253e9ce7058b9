/*
** grp_build.cpp -- the builder of trimmed-surface groups.
**
** Invariants:
**  1. A group created here owns its whole record from the start: header and
**     GRP_BUILD_SLOTS slots are written (zeroed) and the store's end moved
**     past them, so whatever is stored while the group is built (boundary
**     curves, a pick's work, autosave) lands behind it, never in its slots.
**  2. Finishing shrinks the record only while nothing lies behind it; else
**     the record keeps its reserved slots and stays valid as it is.
**  3. A group left unfinished by a return to the main menu is finished
**     there, so no built group keeps its 1000 reserved slots by accident.
*/
#include "construct/grp_build.h"

#include <cstring>
#include <vector>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/draw.h"
#include "framework/evt.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"
#include "toolpath/bnd_link.h"
#include "toolpath/bnd_pick.h"
#include "toolpath/bnd_query.h"
#include "toolpath/gen_bnd.h"

static uint32_t grp_cur;          /* the group being built, 0 none */
static int32_t  grp_shown = -1;   /* handle of the surface drawn last */
static int      grp_hooked;
static int      grp_escaped;      /* the boundary picker was left with escape */

constexpr int GRP_MENU = 6, GRP_PROMPT = 40, GRP_FULL = 41, GRP_TAKEN = 598, GRP_GO_ON = 599;

static uint32_t grp_rd32(uint32_t at)
{
    uint32_t v;
    ent_get(&v, at, 4);
    return v;
}

static void grp_wr32(uint32_t at, uint32_t v) { ent_put(at, &v, 4); }

static void grp_rec_get(ent_group_rec *rec, uint32_t g) { ent_get(rec, g, sizeof *rec); }

static uint32_t grp_rec_end(const ent_group_rec *rec, uint32_t g)
{
    return g + (uint32_t)sizeof *rec + 8 * (uint32_t)rec->capacity;
}

static int grp_reset_hook(event *)
{
    grp_finish();
    grp_shown = -1;
    hook_remove_mask(2, grp_reset_hook);
    grp_hooked = 0;
    return 0;
}

uint32_t grp_current() { return grp_cur; }

uint32_t grp_slot(const ent_group_rec *rec, uint32_t group, uint32_t index)
{
    if (index >= rec->capacity)
        return 0;
    return group + (uint32_t)sizeof *rec + 8 * index;
}

int grp_rec_use(uint32_t offset)
{
    if (offset) {
        ent_header h;
        if (ent_type_checked(offset) != ENT_GROUP || ent_size_at(offset, db_end()) == 0)
            return 0;
        ent_header_get(&h, offset);
        if (h.flags & ENT_DELETED)
            return 0;
        grp_cur = offset;
    } else {
        uint32_t size = (uint32_t)sizeof(ent_group_rec) + 8 * GRP_BUILD_SLOTS;
        if (ent_room(size) != 0)
            return 0;
        uint32_t g = ent_new_cur(ENT_GROUP);
        ent_group_rec rec;
        grp_rec_get(&rec, g);
        rec.count = 0;
        rec.capacity = (uint16_t)GRP_BUILD_SLOTS;
        std::memset(rec.pad, 0, sizeof rec.pad);
        ent_put(g, &rec, sizeof rec);
        std::vector<uint8_t> zero(8 * GRP_BUILD_SLOTS, 0);
        ent_put(g + (uint32_t)sizeof rec, zero.data(), (uint32_t)zero.size());
        db_set_end(g + size);
        grp_cur = g;
    }
    if (!grp_hooked) {
        hook_add_mask(2, grp_reset_hook);
        grp_hooked = 1;
    }
    return 1;
}

int grp_build_from(surf_obj *s, const uint32_t *curves, uint32_t count)
{
    uint32_t surface = surf_entity(s);
    bnd_alloc();
    if (!bnd_is_allocated() || grp_rec_use(0) != 1) {
        msg_error(0, 41);
        return -1;
    }
    bnd_owner_set(surface);
    bnd_box_from_surface(s);
    bnd_set_entity_keys();
    ent_group_rec rec;
    grp_rec_get(&rec, grp_cur);
    grp_wr32(grp_slot(&rec, grp_cur, 0), surface);
    /* Each curve is a closed loop by itself: the callers hand over whole
    ** trim loops, and the chaining the caller may be running stays open. */
    for (uint32_t i = 0; i < count; i++) {
        uint32_t before = bnd_count();
        if (bnd_add_curve(1, s, curves[i], 0, 0, 1, grp_cur) != 0 || bnd_count() == before)
            continue;
        uint32_t c = bnd_chain_count() - 1;
        uint32_t t = ent_curve_link(curves[i]);
        uint8_t code = 0;
        ent_get(&code, t + offsetof(curve_link_head, code), 1);
        if (code & BND_FLIPPED)
            bnd_chain_flip(c);
        bnd_chain_set_end_flags(c, BND_CLOSED);
    }
    return 0;
}

/* The links of one boundary entry: link code and next curve on its side,
** the group. */
static void grp_link_entry(uint32_t key, uint32_t flags, uint32_t next)
{
    uint32_t t = ent_curve_link(key);
    if (!t)
        return;
    int side = (flags & BND_SIDE2) ? 1 : 0;
    uint16_t code;
    ent_get(&code, t + offsetof(curve_link_head, code), 2);
    uint32_t shift = 6u * (uint32_t)side;
    code = (uint16_t)((code & ~(63u << shift)) | ((flags & 63u) << shift));
    ent_put(t + offsetof(curve_link_head, code), &code, 2);
    grp_wr32(t + offsetof(curve_link_head, next) + 4 * (uint32_t)side, next);
    grp_wr32(t + offsetof(curve_link_head, group), grp_cur);
}

/* The surface's display records built anew and drawn. */
static void grp_redraw(uint32_t surface, int erase)
{
    int32_t h;
    if (ent_index_find(surface, &h) == 0 && h >= 0) {
        if (erase)
            dl_erase_entity(h);
        uint32_t end = dl_entity_end(h);
        for (uint32_t i = (uint32_t)h; i < end; i++)
            dl_free_rec(i);
    }
    grp_shown = dl_build(surface, DL_ONE, 0);
    if (grp_shown >= 0)
        draw_entity(grp_shown);
}

int grp_store_boundaries(int erase_previous)
{
    if (!grp_cur || !bnd_is_nonempty())
        return 0;
    ent_group_rec rec;
    grp_rec_get(&rec, grp_cur);
    uint32_t slot = grp_slot(&rec, grp_cur, rec.count);
    uint32_t surface = slot ? grp_rd32(slot) : 0;
    if (!slot || !ent_is_surface_at(surface)) {
        msg_error(0, 41);
        return -1;
    }
    rec.count++;
    ent_put(grp_cur, &rec, sizeof rec);
    /* the list's keys are curve entities (both builders set them so) */
    std::vector<uint32_t> keys(bnd_count()), flags(bnd_count());
    for (uint32_t i = 0; i < bnd_count(); i++)
        bnd_get(i, &keys[i], &flags[i]);
    grp_wr32(slot + 4, keys[0]);
    surf_attr_set(surface, keys[0]);
    for (uint32_t i = (uint32_t)keys.size(); i-- > 0;)
        grp_link_entry(keys[i], flags[i], i + 1 < keys.size() ? keys[i + 1] : 0);

    surf_obj s;
    surf_clear(&s);
    if (surf_load_at(&s, surface) == 0 && surf_open(&s) == 0) {
        double box[4];
        if (bnd_trimmed_box(&s, box) == 0 && box[0] < box[2] && box[1] < box[3])
            surf_set_param_range(&s, 1, box);
        surf_close(&s);
    }
    grp_redraw(surface, erase_previous);
    db_set_modified();
    return 0;
}

/* Surfaces the group's curves name (trailer byte 27 bit 7: the first owner
** is a surface the curve was made on) that are not in the group yet. */
static void grp_add_named_surfaces()
{
    if (grp_members_list(grp_cur) != 0)
        return;
    std::vector<uint32_t> curves;
    for (int i = 0; i < grp_members_count(); i++) {
        const grp_member *m = grp_members_at(i);
        if (ent_is_spline_at(m->offset))
            curves.push_back(m->offset);
    }
    grp_members_free();
    int told = 0;
    for (uint32_t c : curves) {
        uint32_t t = ent_curve_link(c);
        uint8_t hi = 0;
        if (!t)
            continue;
        ent_get(&hi, t + LINK_CODE_HI, 1);
        if (!(hi & 0x80))
            continue;
        uint32_t surface = grp_rd32(t + offsetof(curve_link_head, owner));
        ent_header h;
        if (!ent_is_surface_at(surface))
            continue;
        ent_header_get(&h, surface);
        if ((h.flags & ENT_DELETED) || grp_contains(grp_cur, surface))
            continue;
        ent_group_rec rec;
        grp_rec_get(&rec, grp_cur);
        uint32_t slot = grp_slot(&rec, grp_cur, rec.count);
        if (!slot) {
            if (!told)
                msg_error(0, 41);
            told = 1;
            continue;
        }
        grp_wr32(slot, surface);
        grp_wr32(slot + 4, c);
        rec.count++;
        ent_put(grp_cur, &rec, sizeof rec);
        if (surf_attr_of_entity(surface) == 0)
            surf_attr_set(surface, c);
    }
}

void grp_finish()
{
    if (!grp_cur)
        return;
    uint32_t g = grp_cur;
    ent_group_rec rec;
    grp_rec_get(&rec, g);
    if (rec.count > 0)
        grp_add_named_surfaces();
    grp_rec_get(&rec, g);
    if (db_end() == grp_rec_end(&rec, g)) {
        uint32_t cap = (uint32_t)rec.count + GRP_SPARE_SLOTS;
        if (cap < rec.capacity) {
            std::vector<uint8_t> zero(8 * (cap - rec.count), 0);
            ent_put(g + (uint32_t)sizeof rec + 8 * rec.count, zero.data(), (uint32_t)zero.size());
            rec.capacity = (uint16_t)cap;
            ent_put(g, &rec, sizeof rec);
            db_reset_end(grp_rec_end(&rec, g));
        }
    }
    if (rec.count == 0) {
        ent_header h;
        ent_header_get(&h, g);
        h.flags |= ENT_DELETED;
        ent_header_put(g, &h);
    }
    grp_cur = 0;
    db_set_modified();
}

/* ---- the interactive build ---- */

int grp_build_pick()
{
    int32_t h = pick_head_index();
    uint32_t surface = h >= 0 ? ent_offset(h, 0, nullptr) : 0;
    if (!ent_is_surface_at(surface))
        return 0;
    uint32_t owner = 0;
    int grouped = grp_find_owner(surface, &owner) == 0;
    if (grp_cur && grouped) {
        msg_error(0, GRP_TAKEN);
        return 0;
    }
    int started = 0;
    if (!grp_cur) {
        if (grouped) {
            if (msg_yes_no(GRP_GO_ON, 1) == 1)
                grp_rec_use(owner);
            return 0;
        }
        if (grp_rec_use(0) != 1)
            return 0;
        started = 1;
    }
    grp_shown = h;
    ent_group_rec rec;
    grp_rec_get(&rec, grp_cur);
    uint32_t slot = grp_slot(&rec, grp_cur, rec.count);
    if (!slot) {
        msg_error(0, GRP_FULL);
        return 0;
    }
    grp_wr32(slot, surface);
    bnd_reset();
    surf_obj s;
    surf_clear(&s);
    int r = 31;
    if (surf_load_at(&s, surface) == 0 && surf_open(&s) == 0) {
        r = bnd_pick(&s, 1, grp_cur);
        surf_close(&s);
    }
    if (r != -1) {
        /* the surface takes no slot without a boundary */
        grp_wr32(slot, 0);
        bnd_reset();
        if (started)
            grp_finish();
        if (r == 32)
            grp_escaped = 1;
    }
    return 0;
}

int grp_build_cmd()
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, grp_build_pick);
    uint32_t mask = sel_get_type_mask();
    grp_finish();    /* a group another command left open is finished first */
    grp_escaped = 0;
    int r;
    for (;;) {
        dl_compact();
        bnd_alloc();
        msg_prompt2_text("%s", "");
        msg_prompt(GRP_PROMPT);
        sel_set_type_mask(surf_pick_mask());
        r = menu(GRP_MENU, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1, pick_entity_cb);
        if (grp_escaped || r == 0 || r == 32 || r == -2)
            break;
        if (r == 31) {
            if (grp_cur)
                grp_dissolve(grp_cur, 2);
            break;
        }
        if (r == -1 && grp_cur) {
            grp_store_boundaries(1);
            /* a surface the boundary did not follow keeps no word in the
            ** free slot it was given */
            ent_group_rec rec;
            grp_rec_get(&rec, grp_cur);
            if (uint32_t slot = grp_slot(&rec, grp_cur, rec.count))
                grp_wr32(slot, 0);
        }
    }
    bnd_free();
    grp_finish();
    msg_prompt_text("%s", "");
    sel_set_type_mask(mask);
    pick_ctx_pop();
    if (grp_escaped || r == 32 || r == -2)
        menu_escape();
    else if (r == 31)
        menu_back();
    return 0;
}
