/*
** dimcmds.cpp -- the dimension entries of the drafting menu: edit the
** current style (its dimensions redrawn), move the placement point of a
** dimension or a note, give picked dimensions a style, edit one
** dimension's attributes (kept as tags over its named style).
*/
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/view.h"
#include "drafting/dim_int.h"
#include "drafting/dimcreate.h"
#include "drafting/dimdrag.h"
#include "drafting/dimmenu.h"
#include "drafting/note.h"
#include "framework/col.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"

namespace {

// Bytes of a note's body that come before its text: move_note finds the text at ENT_HDR +
// NOTE_HEAD and refuses a shorter record.
constexpr uint32_t NOTE_HEAD = 260;
constexpr uint32_t TYPE_DRAFTING = 1u << ENT_DRAFTING;

int chosen_style = 0;   /* set by the style entries, read by the assignment pick */

/* The entity's display record built again at its own index and drawn
** (its old one erased and freed first, when still there). */
void redisplay_at(int32_t handle, uint32_t off)
{
    // The caller must pass an offset that still belongs to the handle. When dl_build returns a
    // negative value nothing is drawn, and the entity stays off the screen.
    dl_erase_entity(handle);
    if (dl_build(off, DL_ONE | DL_AT, (uint32_t)handle) >= 0)
        draw_entity(handle);
}

void redisplay(int32_t handle)
{
    uint8_t type = 0;
    // An offset of 0 means there is no record for the handle, and the call then does nothing.
    if (uint32_t off = ent_offset(handle, 0, &type))
        redisplay_at(handle, off);
}

std::vector<uint8_t> record_of(uint32_t off)
{
    // The copy may be empty or short, so callers compare its size with the header and body they
    // need before reading fields.
    std::vector<uint8_t> r(ent_rec_size(off));
    if (!r.empty())
        ent_get(r.data(), off, (uint32_t)r.size());
    return r;
}

bool is_selected(uint32_t i)
{
    // One bit per display index, 32 to a word: index 70 is bit 6 of word 2. With no bit array, or
    // an index past its last word, the entity counts as not selected.
    return sel_set.bits && i / 32 < sel_set.words && (sel_set.bits[i / 32] >> (i % 32) & 1);
}

/* The drafting heads of the display list, all or only the selected. */
std::vector<int32_t> drafting_heads(bool selected_only)
{
    // The handles are collected into a list of their own, so callers can erase and rebuild display
    // records while going through it.
    std::vector<int32_t> out;
    for (uint32_t i = 0, n = dl_count(); i < n; i++) {
        const disp_rec *r = dl_rec(i);
        if (r && (r->flags & DL_HEAD) && r->type == ENT_DRAFTING && (!selected_only || is_selected(i)))
            out.push_back((int32_t)i);
    }
    return out;
}

int style_of(int32_t handle)
{
    uint8_t type;
    uint32_t at = ent_data_offset(handle, ENT_DRAFTING, &type);
    uint16_t n = 0;
    // A handle without drafting data gives style 0.
    if (at)
        ent_get(&n, at + DIM_STYLE_NO, 2);
    return n;
}

/* The points a kind's rebuild takes, from a stored body, and the slot the
** move gives; -1 for a kind that has none. */
int move_points(const uint8_t *rec, std::vector<vec3> *pts, dim_rebuild_fn *fn)
{
    // The index lists mirror what the rebuild callbacks write: entry k of a list is the body point
    // that the callback fills from points[k]. For a linear dimension {5, 6, 1} means slot 2 goes
    // to body point 1, the placement. A change in a callback's order must be made here too.
    const uint8_t *b = rec + ENT_HDR;
    auto at = [&](std::initializer_list<int> idx) {
        pts->clear();
        for (int i : idx)
            pts->push_back(dim_pt(b, i));
    };
    switch (dim_rd<uint16_t>(b, DIM_KIND_AT)) {
    case DIM_VERTICAL:
    case DIM_HORIZONTAL:
    case DIM_ALIGNED: at({5, 6, 1}), *fn = dim_rebuild_linear; return 2;
    case DIM_RADIUS:
    case DIM_DIAMETER: at({6, 3, 4, 0, 1}), *fn = dim_rebuild_radial; return 4;
    case DIM_ANGLE_LINES: at({5, 3, 4, 1, 6, 2}), *fn = dim_rebuild_angular; return 3;
    // An arc's angle uses only the first four slots; the two trailing 5s bring the array to the
    // same six entries as the two-line case.
    case DIM_ANGLE_ARC: at({5, 6, 2, 1, 5, 5}), *fn = dim_rebuild_angular; return 3;
    case DIM_LEADER: {
        pts->clear();
        int n = dim_point_count(b);
        for (int i = 0; i < n; i++) {
            vec3 p;
            if (dim_point_get(b, i, &p) == 0)
                pts->push_back(p);
        }
        *fn = dim_rebuild_leader;
        // The moved slot is 1, so a leader with fewer than two readable vertices can't be moved.
        return pts->size() > 1 ? 1 : -1;
    }
    default: return -1;
    }
}

int move_note(int32_t handle, uint32_t off, const ent_header &h)
{
    // Header and text are taken from this copy, which stays valid after ent_remove. The strnlen
    // bound keeps the text inside the record even when no zero byte ends it.
    std::vector<uint8_t> rec = record_of(off);
    if (rec.size() < ENT_HDR + NOTE_HEAD)
        return -1;
    std::string text((const char *)rec.data() + ENT_HDR + NOTE_HEAD,
                     strnlen((const char *)rec.data() + ENT_HDR + NOTE_HEAD, rec.size() - ENT_HDR - NOTE_HEAD));
    /* the old record goes: the note comes back where it is placed, or
    ** where it was */
    ent_remove(handle, 2);
    return note_place(rec.data() + ENT_HDR, text.c_str(), &h, 1);
}

}  // namespace

int dim_style_apply(const dim_form_block *values, int number)
{
    // The dimensions of the style are listed and shown in another colour before the style is
    // stored; the redisplay at the end rebuilds them from the new values. That redisplay runs even
    // when the style isn't found, so the colour doesn't stay behind.
    std::vector<int32_t> set;
    for (int32_t h : drafting_heads(false))
        if (style_of(h) == number) {
            draw_entity_colour(h, col_get(2));
            set.push_back(h);
        }
    /* fields the form shows unchanged keep their exact stored values */
    uint8_t data[DIM_STYLE_SIZE];
    dim_style_get(number, data);
    dim_style_from_form(values, data);
    if (uint32_t at = dim_style_find(number)) {
        ent_put(at, data, DIM_STYLE_SIZE);
        db_set_modified();
    }
    for (int32_t h : set)
        redisplay(h);
    return 0;
}

int dim_style_edit_cmd()
{
    if (dim_style_count() == 0) {
        msg_error(0, 997);
        return -1;
    }
    msg_prompt_text("%s", "");
    chosen_style = dim_style_current();
    uint8_t style[DIM_STYLE_SIZE];
    dim_style_get(chosen_style, style);
    dim_form_block values;
    dim_form_clear(&values);
    dim_style_to_form(style, &values);
    // Leaving the dialog with a non-zero result changes nothing and still returns 0.
    if (dim_style_dialog(&values, 1) != 0)
        return 0;
    // The form's number field may fill its whole width without a zero byte, so it is copied into a
    // buffer one byte longer before atoi reads it.
    char num[sizeof values.number + 1] = {};
    std::memcpy(num, values.number, sizeof values.number);
    return dim_style_apply(&values, std::atoi(num));
}

int dim_style_assign_cb()
{
    // Runs from pick_select once dimensions are selected. Only those whose assignment returned 0
    // are redrawn.
    for (int32_t h : drafting_heads(true)) {
        if (dim_style_assign(h, chosen_style, 1) == 0)
            redisplay(h);
    }
    return 0;
}

int dim_style_assign_cmd()
{
    if (dim_style_count() == 0) {
        msg_error(0, 997);
        return -1;
    }
    msg_prompt_text("%s", "");
    // chosen_style must be set before pick_select runs, because the callback takes the style from
    // it.
    if (dim_style_choose(6, 35, &chosen_style) != 0)
        return -1;
    msg_prompt(1046);
    // The selection filter is shared with other commands, so it is narrowed to drafting entities
    // only for this pick and then put back.
    uint32_t mask = sel_get_type_mask();
    sel_set_type_mask(TYPE_DRAFTING);
    int r = pick_select(dim_style_assign_cb);
    sel_set_type_mask(mask);
    return r;
}

int dim_command()
{
    int32_t handle = pick_head_index();
    uint8_t type = 0;
    uint32_t off = handle >= 0 ? ent_offset(handle, 0, &type) : 0;
    if (!off || (type != ENT_NOTE && type != ENT_DRAFTING))
        return 0;
    ent_header h;
    ent_header_get(&h, off);
    int r;
    if (type == ENT_NOTE) {
        r = move_note(handle, off, h);
    } else {
        std::vector<uint8_t> rec = record_of(off);
        std::vector<vec3> pts;
        dim_rebuild_fn fn = nullptr;
        // The size check comes before move_points, which reads the body's fixed fields. A negative
        // slot leaves before anything is erased.
        int slot = rec.size() >= ENT_HDR + DIM_BODY ? move_points(rec.data(), &pts, &fn) : -1;
        if (slot < 0)
            return -1;
        uint8_t *body = rec.data() + ENT_HDR;
        int kind = dim_rd<uint16_t>(body, DIM_KIND_AT);
        // A radius or diameter takes the entered point as it is, without dim_place_on_plane, so
        // its normal (body point 0) must be parallel to the view's z axis. The test stands before
        // the erase, so a refused dimension remains displayed.
        if (kind == DIM_RADIUS || kind == DIM_DIAMETER) {
            double rot[9];
            std::memcpy(rot, view_active()->rot, sizeof rot);
            vec3 z, n = dim_pt(body, 0);
            view_get_axis(&z, rot, 2);
            if (!v3_parallel(&n, &z, 1e-8)) {
                msg_error(0, 1010);
                return -1;
            }
        }
        // From here on the dimension is off the screen and the current style is changed, so there
        // must be no early return: the end of this block redraws the entity and restores the
        // settings.
        dl_erase_entity(handle);
        int keep_style = dim_style_current(), keep_auto = dim_auto_text();
        int style = dim_rd<int16_t>(body, DIM_STYLE_NO);
        /* the moved dimension keeps the user's placement */
        dim_auto_text_set(0);
        dim_style_select(style);
        // Both lengths are passed on unchanged because the text and tags behind the body are kept
        // as they are.
        uint32_t length = dim_rd<uint16_t>(body, DIM_LENGTH), tl = dim_rd<uint16_t>(body, DIM_TEXT_LENGTH);
        dim_drag_begin(kind, style, &pts, fn, length + ENT_HDR);
        vec3 p;
        r = pt_in_get3(0, PT_TAKE | PT_KEEP_CURSOR, &p, dim_entry_mode(), dim_entry_mode());
        dim_drag_hide();
        if (r == PT_GIVEN) {
            mark_clear();
            if (kind == DIM_LEADER) {
                dim_place_on_plane(pts, &p);
                pts[1] = p;
                // The leader callback clears the body it is given, so it works on a scratch body
                // and only point 1 is carried over.
                uint8_t nb[DIM_BODY];
                fn(&pts, kind, length, style, nb, tl);
                /* the body's frame and the rest stay; the text's point moves */
                dim_pt_set(body, 1, dim_pt(nb, 1));
                std::vector<uint8_t> plist;
                if (const uint8_t *pl = dim_point_list(body)) {
                    int n = dim_point_count(body);
                    // The vertex list is 4 bytes of head followed by 24 bytes per point, so the
                    // second vertex starts at byte 28. For two points 52 bytes are copied.
                    plist.assign(pl, pl + 4 + 24 * (size_t)std::max(n, 0));
                    if (n > 1)
                        std::memcpy(plist.data() + 4 + 24, &p, sizeof p);
                }
                // named is the plain style, eff the same style with this dimension's tags applied.
                // Both are handed on so that the new record keeps its own attributes.
                uint8_t named[DIM_STYLE_SIZE], eff[DIM_STYLE_SIZE];
                dim_style_get(style, named);
                std::memcpy(eff, named, sizeof eff);
                dim_tags_apply(dim_rec_tags(body), 0, (uint32_t)length, eff);
                ent_mark_deleted(off, 0);
                ent_new_drafting(body, (const char *)body + DIM_BODY, named, eff, plist.empty() ? nullptr : plist.data(),
                                 &h);
            } else {
                if (kind == DIM_RADIUS || kind == DIM_DIAMETER) {
                    pts[(size_t)slot] = p;
                } else {
                    dim_place_on_plane(pts, &p);
                    pts[(size_t)slot] = p;
                }
                fn(&pts, kind, length, style, body, tl);
                // Only the fixed body is written back in place; the record keeps its length, and
                // what follows the body is untouched.
                ent_put(off + ENT_HDR, body, DIM_BODY);
                db_set_modified();
            }
        }
        // A leader that was moved now lives in a new record and its old one is marked deleted, so
        // the old one must not be drawn again. A cancelled move redraws from the unchanged record.
        if (!(r == PT_GIVEN && kind == DIM_LEADER))
            redisplay_at(handle, off);
        dim_style_select(keep_style);
        dim_auto_text_set(keep_auto);
        dim_drag_end();
    }
    if (r == PT_ESCAPE)
        menu_escape();
    return r == PT_GIVEN ? 0 : -1;
}

int dim_attr_edit_cmd()
{
    int32_t handle = pick_head_index();
    uint8_t type = 0;
    uint32_t off = handle >= 0 ? ent_offset(handle, 0, &type) : 0;
    if (!off || type != ENT_DRAFTING)
        return 0;
    ent_header h;
    ent_header_get(&h, off);
    std::vector<uint8_t> rec = record_of(off);
    if (rec.size() < ENT_HDR + DIM_BODY)
        return 0;
    uint8_t *body = rec.data() + ENT_HDR;
    uint32_t length = dim_rd<uint16_t>(body, DIM_LENGTH);
    /* the text outlives the old record */
    std::string text((const char *)body + DIM_BODY, strnlen((const char *)body + DIM_BODY, rec.size() - ENT_HDR - DIM_BODY));
    chosen_style = dim_rd<int16_t>(body, DIM_STYLE_NO);
    uint8_t named[DIM_STYLE_SIZE], eff[DIM_STYLE_SIZE];
    dim_style_get(chosen_style, named);
    std::memcpy(eff, named, sizeof eff);
    // The form starts from the effective values, the style plus this dimension's tags.
    dim_tags_apply(dim_rec_tags(body), 0, length, eff);
    dim_form_block values;
    dim_form_clear(&values);
    dim_style_to_form(eff, &values);
    // Cancelling returns before ent_remove, so the stored dimension is untouched.
    if (dim_style_dialog(&values, 2) != 0)
        return 0;
    std::vector<uint8_t> plist;
    if (dim_rd<uint16_t>(body, DIM_KIND_AT) == DIM_LEADER)
        if (const uint8_t *pl = dim_point_list(body)) {
            int n = dim_point_count(body);
            plist.assign(pl, pl + 4 + 24 * (size_t)std::max(n, 0));
        }
    ent_remove(handle, 2);
    // The number is asked for after the dialog and may differ from the style the dimension had;
    // the body and the reference values both follow it.
    int number = dim_edit_number();
    dim_wr<int16_t>(body, DIM_STYLE_NO, (int16_t)number);
    uint8_t reference[DIM_STYLE_SIZE], edited[DIM_STYLE_SIZE];
    dim_style_get(number, reference);
    // edited starts from the old effective values, not from the reference, and the form's entries
    // go on top.
    std::memcpy(edited, eff, sizeof edited);
    dim_style_from_form(&values, edited);
    ent_new_drafting(body, text.c_str(), reference, edited, plist.empty() ? nullptr : plist.data(), &h);
    return 0;
}
