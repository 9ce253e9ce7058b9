/*
** note.cpp -- notes and the drafting menu: changing the text or the font of
** a note or a dimension, exploding notes into geometry, entering and
** placing new notes.
*/
#include "drafting/note.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/view.h"
#include "drafting/dimdrag.h"
#include "drafting/dimutil.h"
#include "drafting/note_edit.h"
#include "framework/bset.h"
#include "framework/col.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "surfaces/nurbs_ent.h"

namespace {

// NOTE_HEAD is the size of the fixed part that precedes a note's text; the other three are byte
// offsets inside it. The text length is a 16-bit value at offset 158.
constexpr uint32_t NOTE_HEAD = 260, NOTE_GAP = 120, NOTE_HEIGHT = 128, NOTE_SPACING = 156;
// Together with the 20 characters of DIM_VALUE_MAX this makes up the 512 of DIM_TEXT_BUF.
constexpr uint32_t DIM_TEXT_MAX = 492;      /* characters of a dimension's text */
constexpr uint32_t NOTE_TYPES = 1u << ENT_NOTE, DRAFT_TYPES = 1u << ENT_DRAFTING;

// Indexes note_table, and keeps its value between visits to the menu.
int note_mode;      /* the drafting menu's current item */

int note_no_cmd() { return 0; }

struct note_item {
    int (*cmd)();
    int prompt;
};
// Indexed by the menu's item number, so the order must follow the menu. A prompt of 0 clears the
// prompt line.
const note_item note_table[8] = {
    {note_modify_text_cmd, 947}, {note_modify_font_cmd, 948}, {note_explode_cmd, 1103}, {note_no_cmd, 0},
    {dim_style_edit_cmd, 0},     {dim_command, 1155},         {dim_style_assign_cmd, 1046},
    {dim_attr_edit_cmd, 1047},
};

// Copies bytes instead of casting the pointer, so a field may lie at any offset whatever its
// alignment.
template <class T> T rd(const uint8_t *p, uint32_t at)
{
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}
template <class T> void wr(uint8_t *p, uint32_t at, T v) { std::memcpy(p + at, &v, sizeof v); }

void prompt_of(int mode)
{
    if (note_table[mode].prompt)
        msg_prompt(note_table[mode].prompt);
    else
        msg_prompt_text("%s", "");
}

/* A note's text ends at its 0 or at the end of its area. */
std::string note_text_of(uint32_t off, uint8_t head[NOTE_HEAD])
{
    const char *t = note_read(off, head);
    if (!t)
        return std::string();
    uint16_t len = rd<uint16_t>(head, 158);
    return std::string(t, strnlen(t, len));
}

/* Gives a text in per-command memory to the note form. */
char *pool_copy(const std::string &s)
{
    // The extra byte takes the terminating 0. The caller owns the block and releases it with
    // efree_any.
    char *p = static_cast<char *>(emalloc((uint32_t)s.size() + 1));
    if (p)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

/* The text in per-command memory, the font chosen first when the font is
** to change: null when there is no memory or the chooser was cancelled. */
char *text_for_change(const std::string &text, int mode)
{
    char *buf = pool_copy(text);
    // The chooser starts from note_font_spec and writes its answer there, so the caller must load
    // the entity's font into it first.
    if (buf && mode == 0 && font_choose(note_font_spec(), 1, 1119) != 0) {
        efree_any(buf);
        return nullptr;
    }
    return buf;
}

// Replaces the note with a new one instead of changing it in place. Mode 0 changes the font, other
// modes the text. Returns 1 when replaced, 0 when nothing was done and -1 when the text form did
// not succeed.
int note_modify_note(int32_t handle, uint32_t off, int mode)
{
    uint8_t head[NOTE_HEAD];
    std::string text = note_text_of(off, head);
    font_spec_get_note(head, note_font_spec());
    char *buf = text_for_change(text, mode);
    if (!buf)
        return 0;
    if (mode == 0) {
        font_spec_put_note(note_font_spec(), head);
    } else {
        vec3 X = rd<vec3>(head, 72), D = rd<vec3>(head, 48), N = rd<vec3>(head, 24);
        // The form takes the slope as degrees from the X direction to the text direction about the
        // normal; a quarter turn gives 90.
        double angle = v3_angle_axis_2pi(&X, &D, &N) * 180 / M_PI;
        note_form_set_values(rd<double>(head, NOTE_HEIGHT), angle, (uint8_t)rd<uint16_t>(head, NOTE_SPACING),
                             rd<double>(head, NOTE_GAP));
        if (note_text_edit(NOTE_PLACE, nullptr, 0, head, &buf) != 0) {
            efree_any(buf);
            return -1;
        }
    }
    ent_header h;
    // The entity header is saved before the removal, because the new note is created from it.
    ent_get(&h, off, sizeof h);
    /* erased while its record is still there to be drawn */
    draw_entity_colour(handle, col_get(2));
    ent_remove(handle, 2);
    // The stored length counts the terminating 0: "ABC" gives 4.
    size_t n = std::strlen(buf) + 1;
    uint16_t tl = (uint16_t)n;
    wr(head, 158, tl);
    ent_note_new(head, buf, tl, &h);
    efree_any(buf);
    return 1;
}

// Like note_modify_note, but the font and text sizes belong to a style, so the changes go into an
// effective style passed along with the new entity.
int note_modify_drafting(int32_t handle, uint32_t off, int mode)
{
    std::vector<uint8_t> rec;
    if (dim_rec_read(off, &rec) != 0)
        return 0;
    ent_header h;
    std::memcpy(&h, rec.data(), sizeof h);
    // Only this copy is altered. The record in rec stays as read, so stored remains valid for the
    // old text, tags and points.
    std::vector<uint8_t> body(rec.begin() + ENT_HDR, rec.begin() + ENT_HDR + DIM_BODY);
    const uint8_t *stored = rec.data() + ENT_HDR;
    char text[DIM_TEXT_BUF];
    dim_rec_text(rec, text);
    uint8_t named[DIM_STYLE_SIZE], eff[DIM_STYLE_SIZE];
    /* a style the design lacks: the one the entity is drawn with */
    dim_style_get(rd<uint16_t>(stored, DIM_STYLE_NO), named);
    if (rd<int16_t>(named, DS_NUMBER) == -1) {
        if (dim_style_first_number())
            dim_style_get(dim_style_first_number(), named);
        else
            dim_style_effective(stored, nullptr, named);
    }
    // From here named stays the plain style while eff takes the entity's tags and the user's
    // changes. Both are needed to create the new entity.
    std::memcpy(eff, named, sizeof eff);
    dim_tags_apply(dim_rec_tags(stored), 0, rd<uint16_t>(stored, DIM_LENGTH), eff);
    font_spec_get_style(eff, note_font_spec());
    uint16_t kind = rd<uint16_t>(stored, DIM_KIND_AT);
    /* a leader keeps its point list */
    std::vector<uint8_t> points;
    if (kind == DIM_LEADER && dim_point_list(stored)) {
        int n = dim_point_count(stored);
        if (n >= 0) {
            const uint8_t *pl = dim_point_list(stored);
            // A 4-byte header and 24 bytes a point: three points take 76 bytes.
            points.assign(pl, pl + 4 + 24 * (size_t)n);
        }
    }
    char *buf = text_for_change(text, mode);
    if (!buf)
        return 0;
    std::string t = buf;
    if (mode == 1) {
        uint8_t head[NOTE_HEAD] = {};
        note_form_set_values(rd<double>(eff, DS_HEIGHT), 0, (uint8_t)rd<uint16_t>(eff, DS_SPACE_MODE),
                             rd<double>(eff, DS_SPACING));
        // Empty text is accepted here because note_dim_text then supplies "<>" for kinds other
        // than a leader. head is only scratch space through which the form returns its values.
        if (note_text_edit(NOTE_NO_ANGLE | NOTE_PLACE | NOTE_EMPTY_OK, nullptr, 0, head, &buf) != 0) {
            efree_any(buf);
            return -1;
        }
        t = note_dim_text(buf, kind);
        wr(eff, DS_SPACING, rd<double>(head, NOTE_GAP));
        wr(eff, DS_HEIGHT, rd<double>(head, NOTE_HEIGHT));
        wr(eff, DS_SPACE_MODE, rd<uint16_t>(head, NOTE_SPACING));
    }
    efree_any(buf);
    std::memcpy(eff + DS_FONT, note_font_spec(), sizeof(font_spec));
    /* the text area: the text, its 0 and a pad byte to an even length; the
    ** record's length changes by as much as the area does */
    std::vector<char> area(t.size() + 2, 0);
    std::memcpy(area.data(), t.data(), t.size());
    uint16_t old_tl = rd<uint16_t>(body.data(), DIM_TEXT_LENGTH);
    // Rounds to an even size with room for the 0: "ABC" takes 4 bytes, "AB" also 4, the last being
    // padding.
    uint16_t new_tl = (uint16_t)((t.size() + 2) & ~(size_t)1);
    wr<uint16_t>(body.data(), DIM_TEXT_LENGTH, new_tl);
    uint32_t old_len = rd<uint16_t>(body.data(), DIM_LENGTH);
    // Points and tags keep their share of the length: 400 with a text area of 10 becomes 394 with
    // one of 4. A length too short for body and old text is rebuilt from the body and new text
    // alone.
    uint32_t len = old_len >= DIM_BODY + old_tl ? old_len - old_tl + new_tl : DIM_BODY + new_tl;
    wr<uint16_t>(body.data(), DIM_LENGTH, (uint16_t)std::min<uint32_t>(len, 0xFFFF));
    /* erased while its record is still there to be drawn */
    draw_entity_colour(handle, col_get(2));
    ent_remove(handle, 2);
    ent_new_drafting(body.data(), area.data(), named, eff, points.empty() ? nullptr : points.data(), &h);
    return 1;
}

}  // namespace

int note_menu_mode() { return note_mode; }

std::string note_dim_text(const char *text, int kind)
{
    std::string t(text, strnlen(text, DIM_TEXT_MAX));
    if (t.empty() && kind != DIM_LEADER)
        t = "<>";
    return t;
}

void note_font_default()
{
    font_spec *s = note_font_spec();
    // A font already named is kept, so an earlier choice survives.
    if (!s->name[0])
        font_spec_default(s, 1119);
}

// Loops until the user goes back (31) or escapes (32). The chosen item's command is stored as the
// pick action, so picking an entity runs it.
int note_menu()
{
    if (note_mode == 2)
        note_mode = 0;
    pick_ctx ctx{};
    pick_ctx_push(&ctx, 2, note_table[note_mode].cmd);
    for (;;) {
        prompt_of(note_mode);
        // Limits picking to the types the current command handles; item 3 leaves the mask as it
        // was.
        if (note_mode == 0 || note_mode == 1 || note_mode == 5)
            sel_set_type_mask(NOTE_TYPES | DRAFT_TYPES);
        else if (note_mode == 2)
            sel_set_type_mask(NOTE_TYPES);
        else if (note_mode == 7)
            sel_set_type_mask(DRAFT_TYPES);
        int r = note_mode == 2 ? menu(751, 0, 1 << note_mode)
                               : menu(751, MENU_CLICK_FN, 1 << note_mode, pick_entity_cb);
        if (r == 31 || r == 32) {
            if (r == 31)
                menu_back();
            else
                menu_escape();
            msg_prompt_text("%s", "");
            pick_ctx_pop();
            return 0;
        }
        if (r < 0 || r > 7)
            continue;
        // These three run at once and fall back to item 0. Other items stay current and wait for
        // picks.
        if (r == 2 || r == 4 || r == 6) {
            note_table[r].cmd();
            note_mode = 0;
        } else {
            note_mode = r;
        }
        ctx.action = note_table[note_mode].cmd;
    }
}

// Works on the entity picked last. No pick, no stored record or another entity type gives 0 and
// changes nothing.
int note_modify(int mode)
{
    int32_t handle = pick_head_index();
    if (handle < 0)
        return 0;
    uint8_t type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    if (!off)
        return 0;
    if (type == ENT_NOTE)
        return note_modify_note(handle, off, mode);
    if (type == ENT_DRAFTING)
        return note_modify_drafting(handle, off, mode);
    return 0;
}

int note_modify_text_cmd() { return note_modify(1); }
int note_modify_font_cmd() { return note_modify(0); }

/* ---- explosion ---- */

void note_outline_cb(int kind, const void *elem, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *cur,
                     void *ctrl, void *, void *)
{
    // cur is the pen position and ctrl a pending control point. Both belong to the caller and
    // carry over from one call to the next, so elements must arrive in drawing order.
    vec3 *c = static_cast<vec3 *>(cur), *k = static_cast<vec3 *>(ctrl);
    switch (kind) {
    case GE_MOVE: *c = *static_cast<const vec3 *>(elem); break;
    case GE_LINE: {
        const vec3 *p = static_cast<const vec3 *>(elem);
        ent_new_line(c, p);
        *c = *p;
        break;
    }
    // Creates nothing by itself; the next GE_QEND uses the point.
    case GE_QCTRL: *k = *static_cast<const vec3 *>(elem); break;
    case GE_QEND: {
        /* the quadratic span as one cubic Hermite span: exact */
        const vec3 *p = static_cast<const vec3 *>(elem);
        spl_header sh{};
        sh.n = 2;
        sh.t1 = 1.0;
        // End tangents are twice the control-leg vectors. From (0,0) over (1,2) to (2,0) they are
        // (2,4) and (2,-4), and both forms pass through (1,1) halfway.
        spl_node_rec nodes[2] = {
            {{c->x, c->y, c->z}, {2 * (k->x - c->x), 2 * (k->y - c->y), 2 * (k->z - c->z)}, 1.0},
            {{p->x, p->y, p->z}, {2 * (p->x - k->x), 2 * (p->y - k->y), 2 * (p->z - k->z)}, 1.0},
        };
        ent_header attr{ENT_SPLINE, 0, (uint8_t)stat_get_level(), (uint8_t)stat_get_color(), 0};
        spl_store_attr(&sh, nodes, &attr, 1, nullptr, nullptr);
        *c = *p;
        break;
    }
    case GE_ARC: {
        const arc_rec *a = static_cast<const arc_rec *>(elem);
        ent_new_arc(a);
        // Moves the pen to the arc's end, so a following line starts there.
        arc_end_point(c, a, 1);
        break;
    }
    default: break;
    }
}

/* The same, a block of points at a time. */
static void note_outline_block(const text_block *blk, view_rec *a, draw_seg *d, int *result, draw_cb c,
                               disp_rec *xf, void *cur, void *ctrl, void *aux, void *user)
{
    // Each element is passed on as a single point, so a block may hold only point kinds; GE_ARC
    // would need an arc_rec.
    for (uint32_t i = 0; i < blk->n; i++) {
        const vec3 p = {blk->x[i], blk->y[i], blk->z[i]};
        note_outline_cb(blk->kinds[i], &p, a, d, result, c, xf, cur, ctrl, aux, user);
    }
}

int note_explode_selected()
{
    // Registers the block form of the callback before any note is drawn with it.
    text_sink_pair(note_outline_cb, note_outline_block);
    uint32_t n = dl_count();
    // Handles are gathered before anything is exploded, because the loop below adds and removes
    // entities.
    std::vector<int32_t> heads;
    for (uint32_t i = 0; i < n; i++) {
        const disp_rec *r = dl_rec(i);
        // One bit per record, 32 to a word: record 37 is bit 5 of word 1. Records beyond the set
        // count as unselected.
        bool selected = sel_set.bits && i / 32 < sel_set.words && (sel_set.bits[i / 32] >> (i % 32) & 1);
        if (r && (r->flags & DL_HEAD) && r->type == ENT_NOTE && selected)
            heads.push_back((int32_t)i);
    }
    int colour = stat_get_color(), level = stat_get_level();
    for (int32_t h : heads) {
        const disp_rec *r = dl_rec((uint32_t)h);
        if (!r || r->type != ENT_NOTE)
            continue;
        // Works from a copy, so colour and level stay readable whatever the new entities do to the
        // display list.
        disp_rec xf = *r;
        draw_entity_colour(h, col_get(2));
        // New geometry takes the current colour and level, so they are set to the note's own for
        // the drawing and restored after the loop.
        stat_set_color(xf.colour & 15);
        stat_set_level(xf.level);
        int result = 0;
        note_draw(&xf, nullptr, 0, &result, nullptr, nullptr, note_outline_cb);
        // Removal comes last, as the note has to exist while its outline is being drawn.
        ent_remove(h, 2);
    }
    stat_set_color(colour);
    stat_set_level(level);
    return 1;
}

int note_explode_cmd()
{
    uint32_t mask = sel_get_type_mask();
    // Narrows picking to notes for this command only; the earlier mask is put back however the
    // selection ends.
    sel_set_type_mask(NOTE_TYPES);
    msg_prompt(1103);
    int r = pick_select(note_explode_selected);
    sel_set_type_mask(mask);
    if (r == 32)
        menu_escape();
    return 1;
}

/* ---- new notes ---- */

int note_place(const uint8_t header[260], const char *text, const ent_header *old, int keep)
{
    // Works on a copy, so header still holds the original position for the keep case, where the
    // note is stored although no point was given.
    uint8_t head[NOTE_HEAD];
    std::memcpy(head, header, sizeof head);
    msg_prompt(955);
    uint16_t tl = (uint16_t)(std::strlen(text) + 1);
    wr(head, 158, tl);
    /* the note follows the cursor while a point is asked for */
    dim_drag_begin(DRAG_NOTE, 0, nullptr, nullptr, ENT_HDR + NOTE_HEAD + tl);
    uint8_t *buf = dim_drag_buffer();
    ent_header h = old ? *old : ent_header{ENT_NOTE, 0, (uint8_t)stat_get_level(), (uint8_t)stat_get_color(), 0};
    std::memcpy(buf, &h, ENT_HDR);
    std::memcpy(buf + ENT_HDR, head, NOTE_HEAD);
    std::memcpy(buf + ENT_HDR + NOTE_HEAD, text, tl);
    font_spec font;
    font_spec_get_note(head, &font);
    // Tries the font before asking for a point, so one that cannot be used ends the command with a
    // message. The drag is closed on this path too.
    if (text_to_geometry(&font, text, font.name) != 0) {
        dim_drag_end();
        msg_error(0, 1115);
        return -1;
    }
    vec3 p;
    int r = pt_in_get3(955, 12, &p, nullptr, nullptr);
    dim_drag_hide();
    if (r == PT_GIVEN) {
        // The position is the first field of the header, so the picked point goes to offset 0.
        wr(head, 0, p);
        ent_note_new(head, text, tl, old);
    } else if (keep) {
        ent_note_new(header, text, tl, nullptr);
    }
    dim_drag_end();
    return r;
}

// Places copies of one text until the user stops giving points. The text is freed once, after the
// last placement. Returns -1 when the form did not succeed, otherwise 100.
int note_enter_cmd()
{
    uint8_t head[NOTE_HEAD] = {};
    note_font_default();
    char *text = nullptr;
    if (note_text_edit(0, nullptr, 1, head, &text) != 0)
        return -1;
    int r;
    while ((r = note_place(head, text, nullptr, 0)) == PT_GIVEN)
        ;
    efree_any(text);
    if (r == PT_ESCAPE)
        menu_escape();
    return 100;
}
