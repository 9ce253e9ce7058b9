/*
** ctrl_edit.cpp -- control-point editing of curves and surfaces, and the
** NURBS curve modification commands.
**
** Invariants:
**  1. The picked entity is only marked deleted while its working copy is
**     edited; until the first move, back and escape cut the copy off the
**     store end and undelete the picked entity, so the store is as it was
**     byte for byte (stored NURBS records keep their knots, trailer and
**     attribute words). After a move the edited copy stays in its place.
**  2. Entities that belong to a group are refused: deleting one would take
**     the whole group with it.
*/
#include "construct/ctrl_edit.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "construct/xform.h"
#include "curves/cstep.h"
#include "curves/curve.h"
#include "curves/n_map.h"
#include "curves/n_util.h"
#include "curves/nurbs_rec.h"
#include "database/db_int.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/view.h"
#include "framework/bset.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "kernel/warn.h"
#include "surfaces/nurbs_ent.h"

namespace {
constexpr int CE_PROMPT_PICK = 1037, CE_PROMPT_SELECT = 385, CE_PROMPT_FROM = 386,
              CE_MSG_FROM = 387, CE_PROMPT_TO = 388, CE_MSG_TO = 389;
constexpr int CE_GROUPED = 1139, CE_KNOT_REFUSED = 383;
constexpr int CE_SELECT_MENU = 55;
constexpr uint32_t CE_PT_FLAGS = PT_TAKE;
constexpr uint32_t CE_F_KNOT = 182, CE_F_PTLIST = 385, CE_F_EXTRA = 340;
/* working copies of surfaces show two lines each way while edited */
constexpr uint16_t CE_EDIT_LINES = 2;
// Byte positions behind ENT_HDR of words that are changed directly in the stored records, so they
// have to agree with the record layout.
constexpr uint32_t CE_NREC_FLAGS = 20, CE_NSREC_FLAGS = 40, CE_NSREC_LINES = 48;

// The one edit in progress, shared by the functions here, so edits cannot be nested. ce_run
// converts, hides the picked entity and stores the working copy, ce_select collects control points
// into sel, and ce_move shifts them in the store. ctrl_edit_undo can take all of it back as long
// as moved and undone are both 0.
struct ce_state {
    uint8_t     type;           /* of the working copy: 12 or 13 */
    uint16_t    flags;          /* the record's flags word before editing */
    uint16_t    u_lines, v_lines;
    nurbs_curve curve;
    nurbs_surf  surf;
    uint32_t    mark;           /* store end before the working copy */
    uint32_t    work;           /* the working copy's offset */
    int32_t     handle;         /* its display handle */
    // Indexes of the chosen control points in the order of picking, without duplicates.
    uint32_t   *sel;
    uint32_t    sel_n, sel_cap;
    int         moved;          /* a move was made: no undo */
    int         undone;
} ce;

// ce_run returns 1 for a finished edit and for an escaped one alike, so ctrl_edit_cmd needs this
// flag to know when to leave its loop.
int ce_escaped;                 /* the edit ended by escape */

// A surface's control points share one running index: a net of 4 by 5 has indexes 0 to 19.
uint32_t ce_count() { return ce.type == ENT_NURBS_CURVE ? ce.curve.n : ce.surf.n_u * ce.surf.n_v; }

/* Stored offset of control point i of the working copy. */
uint32_t ce_point_off(uint32_t i)
{
    const void *p = nurbs_rec_ctrl_point(ce.work, i, ce.type);
    return (uint32_t)((const uint8_t *)p - db_base());
}

/* Surfaces are drawn as several heads of one record: all are erased. */
void ce_erase(uint32_t off)
{
    for (uint32_t i = 0; i < dl_count(); i++) {
        const disp_rec *r = dl_rec(i);
        if (r && (r->flags & DL_HEAD) && r->type != DL_FREED && r->off == off)
            dl_erase_entity((int32_t)i);
    }
}

// The display is rebuilt from the stored record, so it shows points that were just written there.
// After an undo that record has been cut off, and there is nothing left to draw.
void ce_redraw()
{
    if (ce.undone)
        return;
    ce_erase(ce.work);
    ce.handle = dl_build(ce.work, DL_ONE, 0);
    if (ce.handle >= 0)
        draw_entity(ce.handle);
}

// Releases the converted geometry and the selection in memory; the working copy in the store is
// not touched.
void ce_free()
{
    nurbs_curve_free(&ce.curve);
    nurbs_surf_free(&ce.surf);
    ctrl_sel_free();
}

// Chooses the control point nearest to the click as seen on the screen, however far away it is.
// Returns 0 only when all points are chosen already; a click on a chosen point returns 1 and
// changes nothing.
int ce_pick(int x, int y)
{
    uint32_t n = ce_count();
    // This test also keeps sel_n within the array, which ce_run allocates with one entry per
    // control point.
    if (ce.sel_n >= n)
        return 0;
    float m[16];
    std::memcpy(m, view_current()->proj, sizeof m);
    double   best = std::numeric_limits<double>::infinity();
    uint32_t hit = 0;
    vec3     at{};
    for (uint32_t i = 0; i < n; i++) {
        vec3 p;
        ent_get(&p, ce_point_off(i), sizeof p);
        float s[3];
        view_project(&p, s, m);
        double dx = s[0] - x, dy = s[1] - y, d = dx * dx + dy * dy;
        // The strict comparison lets the lowest index win among points that coincide on the
        // screen.
        if (d < best) {
            best = d;
            hit = i;
            at = p;
        }
    }
    // A second entry for the same point would make ce_move add the displacement to it twice.
    for (uint32_t k = 0; k < ce.sel_n; k++)
        if (ce.sel[k] == hit)
            return 1;
    mark_add(&at);
    ce.sel[ce.sel_n++] = hit;
    return 1;
}

/* 0 accepted, 31 back, 32 escape; back and escape undo. */
int ce_select()
{
    pick_ctx ctx{};
    pick_ctx_push(&ctx, 0, nullptr);
    msg_prompt(CE_PROMPT_SELECT);
    // The callback adds the clicked points to ce.sel while the menu is up, so the loop below
    // merely waits for one of the three ending codes.
    menu_click_fn cb = ce.type == ENT_NURBS_CURVE ? ctrl_pick_curve_cb : ctrl_pick_surf_cb;
    int r;
    for (;;) {
        r = menu(CE_SELECT_MENU, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 0, cb);
        if (r == 0 || r == 31 || r == 32)
            break;
    }
    // Within ce_run no move can have come before this, so leaving here does take the edit back.
    if (r == 0)
        ce_redraw();
    else
        ctrl_edit_undo();
    pick_ctx_pop();
    return r == 0 ? 0 : r;
}

/* 0 when moved or ended after a from-point, 31 back, 32 escape. */
int ce_move()
{
    msg_prompt(CE_PROMPT_FROM);
    vec3 from{};
    int  r = pt_in_get2(CE_MSG_FROM, CE_PT_FLAGS, &from);
    // Nothing has moved yet, so any end of the entry at this stage undoes the edit, not just back
    // and escape.
    if (r != PT_GIVEN) {
        ctrl_edit_undo();
        return r == PT_ESCAPE ? 32 : 31;
    }
    msg_prompt(CE_PROMPT_TO);
    for (;;) {
        vec3 to{};
        r = pt_in_get2(CE_MSG_TO, CE_PT_FLAGS, &to);
        if (r != PT_GIVEN)
            break;
        const double d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
        for (uint32_t k = 0; k < ce.sel_n; k++) {
            uint32_t off = ce_point_off(ce.sel[k]);
            double   p[3];
            ent_get(p, off, sizeof p);
            for (int j = 0; j < 3; j++)
                p[j] += d[j];
            ent_put(off, p, sizeof p);
        }
        // From here on ctrl_edit_undo refuses. A later back or escape still ends the edit with 31
        // or 32, but the moved points stay.
        ce.moved = 1;
        db_set_modified();
        mark_clear();
        ce_redraw();
        // Displacements follow on from each other: from (0,0,0), a point at (1,0,0) moves the
        // selection by 1 and a next one at (3,0,0) by another 2, ending 3 from the start.
        from = to;
    }
    if (r == PT_ESCAPE || r == PT_BACK) {
        ctrl_edit_undo();
        return r == PT_ESCAPE ? 32 : 31;
    }
    return 0;
}

/* The edit of a record already converted into ce.curve or ce.surf. */
int ce_run(uint8_t type, int32_t handle, uint32_t picked)
{
    ce_escaped = 0;
    if (grp_has_owner(picked)) {
        msg_error(0, CE_GROUPED);
        ce_free();
        return 0;
    }
    const ent_header *h = ent_header_ptr(handle);
    if (!h || ctrl_sel_alloc(type == ENT_NURBS_CURVE ? ce.curve.n : ce.surf.n_u * ce.surf.n_v)) {
        ce_free();
        return 0;
    }
    // Copied before the picked entity is deleted, so the working copy gets the attributes it had
    // until then.
    ent_header attr = *h;
    attr.type = type;
    ce.type = type;
    ce.moved = ce.undone = 0;
    // Has to be read before the working copy is stored, because undo cuts the store back to this
    // position.
    ce.mark = db_end();
    ce.handle = -1;
    ent_delete_handle(handle);
    ce_erase(picked);
    int stored;
    if (type == ENT_NURBS_CURVE) {
        // The original flags are set aside before the control net is switched on for display.
        // nurbs_rec_restore_attrs writes them into the kept copy at the end, so the net does not
        // stay on by accident.
        ce.flags = ce.curve.flags;
        ce.curve.flags |= NURBS_SHOW_NET;
        stored = nurbs_curve_store_attr(&ce.curve, &attr, 1, &ce.work, &ce.handle);
    } else {
        ce.flags = ce.surf.flags;
        ce.u_lines = ce.surf.u_lines;
        ce.v_lines = ce.surf.v_lines;
        ce.surf.flags |= NURBS_SHOW_NET;
        ce.surf.u_lines = ce.surf.v_lines = CE_EDIT_LINES;
        stored = nurbs_surf_store_attr(&ce.surf, &attr, 1, &ce.work, &ce.handle);
    }
    // There is no working copy to cut off here, so the picked entity is undeleted directly and not
    // through ctrl_edit_undo, which also erases ce.work.
    if (stored != 0) {
        ce.handle = -1;
        ce.work = 0;
        ent_undelete_one_cmd();
        ce_free();
        return 0;
    }
    msg_prompt_push();
    int r = ce_select();
    mark_clear();
    if (r == 0)
        r = ce_move();
    mark_clear();
    // After an undo ce.work lies beyond the end of the store and must not be written to.
    if (!ce.undone) {
        nurbs_rec_restore_attrs(ce.work, type);
        ce_redraw();
    }
    msg_prompt_pop();
    ce_free();
    // Back ends just this edit and counts as handled; escape is also passed on to the menus, once
    // the prompt and the memory have been put in order.
    if (r == 32) {
        ce_escaped = 1;
        menu_escape();
    }
    return 1;
}
}  // namespace

// nm_ptlist_form writes straight into this, so the choices last from one run to the next. extra is
// held as text and read with atoi where it is used.
nurbs_ptlist_opts nurbs_ptlist_options = {0, "0"};

// Returns 1 on failure and 0 on success. An earlier selection is dropped first, and at least one
// entry is requested because malloc may answer a size of 0 with null.
int ctrl_sel_alloc(uint32_t n)
{
    ctrl_sel_free();
    ce.sel = (uint32_t *)std::malloc(sizeof(uint32_t) * (n ? n : 1));
    if (!ce.sel)
        return 1;
    ce.sel_cap = n;
    return 0;
}

void ctrl_sel_free()
{
    std::free(ce.sel);
    ce.sel = nullptr;
    ce.sel_n = ce.sel_cap = 0;
}

// Returns -1 after a move or an earlier undo. The index and the display are cleared of the working
// copy while it still exists, then the store end goes back. ent_undelete_one_cmd is given no
// handle, so no other entity may be deleted between ce_run and this call.
int ctrl_edit_undo()
{
    if (ce.moved || ce.undone)
        return -1;
    ent_index_truncate(ce.mark);
    ce_erase(ce.work);
    db_reset_end(ce.mark);
    ent_undelete_one_cmd();
    mark_clear();
    ce.handle = -1;
    ce.undone = 1;
    return 0;
}

// Writes back what ce_run saved in ce, so it makes sense only for the working copy of the current
// edit. Types other than the two NURBS ones are left alone.
void nurbs_rec_restore_attrs(uint32_t entity, uint8_t type)
{
    uint32_t r = entity + ENT_HDR;
    if (type == ENT_NURBS_CURVE) {
        ent_put(r + CE_NREC_FLAGS, &ce.flags, 2);
    } else if (type == ENT_NURBS_SURF) {
        ent_put(r + CE_NSREC_FLAGS, &ce.flags, 2);
        const uint16_t lines[2] = {ce.u_lines, ce.v_lines};
        ent_put(r + CE_NSREC_LINES, lines, sizeof lines);
    }
}

// The argument is ignored; it is the working copy in ce that gets redrawn.
void ctrl_redraw_curve(int) { ce_redraw(); }
void ctrl_redraw_surf(int) { ce_redraw(); }
int  ctrl_pick_curve_cb(int x, int y) { return ce_pick(x, y); }
int  ctrl_pick_surf_cb(int x, int y) { return ce_pick(x, y); }
// Back and escape both come out as 31 here, so a caller that has to tell them apart cannot use
// this form.
int  ctrl_select_curve() { return ce_select() == 0 ? 0 : 31; }
int  ctrl_select_surf() { return ce_select() == 0 ? 0 : 31; }
int  ctrl_move_curve() { return ce_move() == 0 ? 0 : -1; }
int  ctrl_move_surf() { return ce_move() == 0 ? 0 : -1; }

// The entity is converted in memory first, so a line, arc or spline whose edit is kept is replaced
// by a NURBS curve.
int ctrl_edit_curve(int32_t handle)
{
    uint32_t off = 0;
    ce.curve = nurbs_curve{};
    if (nurbs_curve_from_entity(&ce.curve, &off, handle, 2) != 0)
        return 0;
    return ce_run(ENT_NURBS_CURVE, handle, off);
}

int ctrl_edit_surf(int32_t handle)
{
    uint32_t off = 0;
    ce.surf = nurbs_surf{};
    uint8_t type = ent_type(handle);
    if ((type != ENT_GRID_SURF && type != ENT_NURBS_SURF) ||
        nurbs_surf_from_entity(&ce.surf, &off, nullptr, handle) != 0) {
        // A failed conversion may leave ce.surf partly filled, so it is freed here; on the other
        // path ce_run does it.
        nurbs_surf_free(&ce.surf);
        return 0;
    }
    return ce_run(ENT_NURBS_SURF, handle, off);
}

// Repeats picking and editing until the menu returns something other than -1 or an edit ends by
// escape. The type mask and the pick context are put back on both ways out.
int ctrl_edit_cmd(int item, int menu_n)
{
    pick_ctx ctx{};
    pick_ctx_push(&ctx, 0, nullptr);
    uint32_t mask = sel_get_type_mask();
    sel_set_type_mask((1u << ENT_LINE) | (1u << ENT_POINT_LIST) | (1u << ENT_ARC) |
                      (1u << ENT_SPLINE) | (1u << ENT_NURBS_CURVE) | (1u << ENT_GRID_SURF) |
                      (1u << ENT_NURBS_SURF));
    int r;
    for (;;) {
        msg_prompt(CE_PROMPT_PICK);
        r = menu(menu_n, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << item, pick_entity_cb);
        if (r != -1)
            break;
        int32_t handle = pick_head_index();
        if (handle < 0)
            continue;
        // The cases cover the same types as the selection mask above; a type added to one needs
        // the other as well.
        switch (ent_type(handle)) {
        case ENT_LINE:
        case ENT_POINT_LIST:
        case ENT_ARC:
        case ENT_SPLINE:
        case ENT_NURBS_CURVE: ctrl_edit_curve(handle); break;
        case ENT_GRID_SURF:
        case ENT_NURBS_SURF: ctrl_edit_surf(handle); break;
        default: break;
        }
        if (ce_escaped) {
            r = 32;
            break;
        }
    }
    sel_set_type_mask(mask);
    pick_ctx_pop();
    msg_prompt_text("%s", "");
    return r;
}

/* ---- menu 373 ---- */

namespace {
/* The current pick as a stored NURBS curve; 0 when none. */
uint32_t nm_picked()
{
    int32_t  handle = pick_head_index();
    uint8_t  type = 0;
    uint32_t off = handle >= 0 ? ent_offset(handle, 0, &type) : 0;
    return off && type == ENT_NURBS_CURVE ? off : 0;
}
}  // namespace

// Changes the flag in the store only, and a second call restores it. nurbs_rec_modify does the
// erasing and redrawing around it.
void nurbs_rec_toggle_net(uint32_t entity)
{
    uint16_t f;
    ent_get(&f, entity + ENT_HDR + CE_NREC_FLAGS, 2);
    f ^= NURBS_SHOW_NET;
    ent_put(entity + ENT_HDR + CE_NREC_FLAGS, &f, 2);
}

// The old picture is erased before the record changes and rebuilt from the same offset afterwards,
// so change has to work in place. Returns 0 if the pick is not a NURBS curve, else 1.
int nurbs_rec_modify(nurbs_rec_change change)
{
    uint32_t off = nm_picked();
    if (!off)
        return 0;
    ce_erase(off);
    change(off);
    db_set_modified();
    int32_t h = dl_build(off, DL_ONE, 0);
    if (h >= 0)
        draw_entity(h);
    return 1;
}

int nurbs_toggle_net_cmd() { return nurbs_rec_modify(nurbs_rec_toggle_net); }

int nurbs_rec_insert_knot_cmd()
{
    uint32_t off = nm_picked();
    if (!off)
        return 0;
    char      text[11] = "";
    form_item form[] = {{CE_F_KNOT, nullptr, text, sizeof text - 1}, {0, nullptr, nullptr, 0}};
    if (form_run(form, 0) != FORM_ACCEPTED)
        return 0;
    char  *end = nullptr;
    double t = std::strtod(text, &end);
    // strtod leaves end at text when there is no number, and it accepts inf and nan, which
    // isfinite stops. Only a finite value reaches the check against the curve's knots.
    if (end == text || !std::isfinite(t) || !nurbs_rec_knot_insert_check(off, 1, &t)) {
        msg_error(0, CE_KNOT_REFUSED);
        return 1;
    }
    uint32_t made = nurbs_rec_insert_knots(off, 1, &t);
    if (!made)
        return 1;
    bset_clear(&sel_set);
    // Built from the offset that the insertion returned, not from the picked one.
    int32_t h = dl_build(made, DL_ONE, 0);
    if (h >= 0)
        draw_entity(h);
    return 1;
}

int nurbs_to_ptlist(int32_t handle, int)
{
    uint8_t  type = 0;
    uint32_t off = ent_offset(handle, 0, &type);
    if (!off || type != ENT_NURBS_CURVE)
        return 0;
    ent_header h;
    ent_header_get(&h, off);
    uint8_t level = h.level, colour = h.colour;
    // Passed by address, so the copy choices can replace the level and colour taken from the
    // curve.
    xform_copy_attrs(&level, &colour);
    curve_obj obj{};
    if (curve_load_at(&obj, off) != 0 || curve_open(&obj) != 0)
        return 0;
    uint16_t order, flags;
    ent_get(&order, off + ENT_HDR, 2);
    ent_get(&flags, off + ENT_HDR + CE_NREC_FLAGS, 2);
    const bool rational = (flags & NURBS_RATIONAL) != 0;
    const int  extra = std::atoi(nurbs_ptlist_options.extra);
    // Steps per span. A plain curve up to order 4 is at most cubic and gets 1. A plain order 6
    // with extra 3 gets 5 + 3 = 8, and a rational order 3 with extra 0 gets 1 + 2 = 3. A negative
    // extra counts as 0.
    int        s = order < 5 ? 1 : order - 1;
    if (rational && order >= 3)
        s += 2;
    if (order >= 5 || (rational && order >= 3) || nurbs_ptlist_options.make_ptlist == 1)
        s += extra > 0 ? extra : 0;
    // A curve of order 2 consists of straight pieces, so it becomes a point list whatever the
    // option says.
    const bool plist = order == 2 || nurbs_ptlist_options.make_ptlist == 1;
    ent_ptlist_set_type(plist ? ENT_POINT_LIST : ENT_SPLINE);
    if (ent_ptlist_begin(colour, level) == 0) {
        cstep_span st;
        cstep_span_begin(&st, &obj, (uint32_t)s);
        for (;;) {
            double t = 0, step = 0;
            vec3   pt{}, tan{};
            int    kind = cstep_span_next(&st, &obj, nullptr, &t, &pt, &tan, &step);
            if (kind == CSTEP_NONE || kind == CSTEP_DONE)
                break;
            // A point list runs on through the break and leaves this point out. A spline ends
            // here, and a new one with the same colour and level begins at this point, so the
            // corner is not rounded off.
            if (kind == CSTEP_AFTER_BREAK) {
                if (plist)
                    continue;
                ent_ptlist_end();
                ent_ptlist_begin(colour, level);
            }
            ent_ptlist_add(&pt, &tan, step);
        }
        cstep_span_end(&st);
        ent_ptlist_end();
    }
    // The type setting outlasts this entity, so it goes back to point lists even when nothing
    // could be begun.
    ent_ptlist_set_type(ENT_POINT_LIST);
    curve_close(&obj);
    return 0;
}

namespace {
constexpr int NM_PTLIST_PROMPT = 627;

int nm_ptlist_each(int32_t handle, void *) { return nurbs_to_ptlist(handle, 0); }

/* The second step of the selection: what is made, then the copy choices. */
int nm_ptlist_form(void *)
{
    // The form edits the stored options directly, so the values are already in place when
    // nm_ptlist_each is called for the selected curves.
    nurbs_ptlist_opts *o = &nurbs_ptlist_options;
    form_item form[] = {{CE_F_PTLIST, nullptr, &o->make_ptlist, 1},
                        {CE_F_EXTRA, nullptr, o->extra, sizeof o->extra - 1},
                        {0, nullptr, nullptr, 0}};
    if (form_run(form, 0) != FORM_ACCEPTED)
        return -1;
    return xform_copy_form() == 0 ? 0 : -1;
}
}  // namespace

// Limits selection to NURBS curves for the duration of the job and restores the mask even if the
// job cannot be set up. Only the escape code 32 is passed on; other results come out as 0.
int nurbs_to_ptlist_cmd()
{
    uint32_t mask = sel_get_type_mask();
    sel_set_type_mask(1u << ENT_NURBS_CURVE);
    msg_prompt(NM_PTLIST_PROMPT);
    int r = 0;
    if (pick_job_new(nullptr, nm_ptlist_form, nm_ptlist_each, nullptr, nullptr, 0, 0) == 0) {
        warn_once_begin();
        r = pick_job_run(0);
        warn_once_end();
        pick_job_free();
    }
    msg_prompt_text("%s", "");
    sel_set_type_mask(mask);
    return r == 32 ? 32 : 0;
}
