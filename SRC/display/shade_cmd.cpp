/*
** shade_cmd.cpp -- the shading command: the user chooses surfaces, they are
** tessellated into the shading mesh and shown shaded in the current view;
** the command keeps its own menu so the user can shade again after changing
** the view or the options, and keeps the picture on every repaint.
*/
#include <cstring>
#include <vector>

#include "database/dl.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/shade.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/bset.h"
#include "framework/cur.h"
#include "framework/dd_pal.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "platform/plat.h"
#include "surfaces/surf.h"

namespace {
constexpr int SHADE_MENU = 547;
// Both selection routes install this mask through shade_pick_prepare and put the caller's mask
// back afterwards.
constexpr uint32_t SHADE_SURF_MASK = 8224;   /* grid and NURBS surfaces */
constexpr int SHADE_MAX_COLOURS = 16;
}

// Filled by shade_add_colour during tessellation and handed to shade_show. Only the first
// shade_colour_n entries count; resetting that number to 0 is what empties the list.
static int      shade_colour_list[SHADE_MAX_COLOURS];
static int      shade_colour_n;
// Kept between calls because shade_on_repaint shows the picture again without knowing which menu
// choice drew it.
static int      shade_two_sided;
// 1 while shade_tessellate is filling the mesh, so that a repaint arriving then does not draw a
// partly filled one.
static int      shade_tessellating;
// The tolerance text as of the last shading or selection; shade_cmd compares the option with it to
// tell whether the mesh is out of date.
static char     shade_t0[10];
static uint32_t shade_tess_ms;
// Makes the next progress call report at once instead of waiting out the half second.
static int      shade_tess_forced;

/* The options form: its records in field order. */
static form_item shade_form[] = {
    {548, nullptr, nullptr, 0},
    {549, nullptr, nullptr, 1},
    {584, nullptr, nullptr, 1},
    {550, nullptr, nullptr, 1},
    {551, nullptr, nullptr, 1},
    {552, nullptr, nullptr, 9},
    {553, nullptr, nullptr, 9},
    {554, nullptr, nullptr, 9},
    {555, nullptr, nullptr, 9},
    {556, nullptr, nullptr, 9},
    {557, nullptr, nullptr, 9},
    {558, nullptr, nullptr, 4},
    {745, nullptr, nullptr, 0},
    {746, nullptr, nullptr, 1},
    {747, nullptr, nullptr, 1},
    {0, nullptr, nullptr, 0},
};

// Values are matched to form records purely by position, so a record added to or moved in
// shade_form needs the same change here. Entries 0 and 12 carry no value and stay null.
static void shade_form_bind()
{
    shade_opts *o = shade_opts_get();
    void *values[] = {nullptr, &o->depth, &o->target, &o->colouring, &o->one_colour, o->ambient, o->shininess,
                      o->light[0], o->light[1], o->light[2], o->tolerance, o->mesh, nullptr, &o->back_colour,
                      &o->front_colour};
    // Fifteen values for sixteen records: the closing all-zero record is left alone.
    for (int i = 0; i < 15; i++)
        shade_form[i].value = values[i];
}

void shade_form_init()
{
    // The fields have to be bound before fld_defaults, which is given only the form and so reaches
    // the options through its value pointers.
    shade_opts *o = shade_opts_get();
    o->depth = o->target = o->colouring = o->one_colour = o->back_colour = o->front_colour = -1;
    shade_form_bind();
    fld_defaults(shade_form);
    shade_setup();
}

/* ---- colours ----------------------------------------------------------- */

static void shade_add_colour(int c)
{
    // Colours are compared by group, so two colours of one group share a single slot and the first
    // one met is kept.
    for (int i = 0; i < shade_colour_n; i++)
        if (dd_color_group(shade_colour_list[i]) == dd_color_group(c))
            return;
    // The caller masks colours to 0..15, so sixteen slots are enough for every distinct value.
    if (shade_colour_n < SHADE_MAX_COLOURS)
        shade_colour_list[shade_colour_n++] = c;
}

int shade_colours_get(int out[16])
{
    // Copies all sixteen slots whatever the count, so out must have room for 16; entries from the
    // returned count on are leftovers.
    std::memcpy(out, shade_colour_list, sizeof shade_colour_list);
    return shade_colour_n;
}

/* ---- tessellation ------------------------------------------------------ */

static int shade_tess_progress(int)
{
    uint32_t now = plat_tick_ms();
    // The unsigned difference survives the tick counter's wrap: a last report at 4294967196 and a
    // present tick of 404 give 504, which is due.
    if (shade_tess_forced || now - shade_tess_ms >= 500) {
        shade_tess_forced = 0;
        shade_tess_ms = now;
        msg_prompt(802, (int)shade_tri_count(), (int)shade_vert_count());
    }
    return 0;
}

/* The surfaces of the shaded picture, in the view it was drawn in: the
** picture stays on the screen after the command until a redraw, and a click
** inside it picks the surface drawn there. */
static std::vector<int32_t> shade_meshed, shade_drawn;
static float shade_drawn_proj[16];
static int   shade_drawn_on;

static void shade_drawn_mark()
{
    // A copy, so that clearing shade_meshed for a new mesh does not change what is known of the
    // picture on the screen. An empty list counts as no picture.
    shade_drawn = shade_meshed;
    shade_drawn_on = !shade_drawn.empty();
    std::memcpy(shade_drawn_proj, view_current()->proj, sizeof shade_drawn_proj);
}

void shade_drawn_forget() { shade_drawn_on = 0; }

const int32_t *shade_drawn_surfaces(uint32_t *n)
{
    *n = 0;
    // The projections are compared byte for byte, so the slightest change of view makes the list
    // unavailable; returning to exactly the same projection makes it available again.
    if (!shade_drawn_on || std::memcmp(shade_drawn_proj, view_current()->proj, sizeof shade_drawn_proj) != 0)
        return nullptr;
    *n = (uint32_t)shade_drawn.size();
    // The pointer leads into shade_drawn and holds only until the next successful
    // shade_show_picture replaces the list.
    return shade_drawn.data();
}

/* The object a stored surface is loaded into for its triangulation. */
alignas(16) static unsigned char shade_surf_mem[1 << 14];
static_assert(sizeof(surf_obj) <= sizeof shade_surf_mem);

// Adds every surface in sel_set to the mesh without emptying the mesh first; callers wanting a
// fresh one call shade_free and shade_init beforehand. Returns -1 only when the selection copy
// cannot be allocated, before anything has changed.
int shade_tessellate()
{
    bset keep = {};
    // The selection is carried across hilite_clear_all in a copy and put back before the loop
    // reads it. A limit of 0 is raised to 1 so the allocation is never asked for nothing.
    if (bset_alloc(&keep, sel_set.limit ? sel_set.limit : 1, 0) != 0)
        return -1;
    bset_copy(&keep, &sel_set, 1);
    hilite_clear_all();
    bset_copy(&sel_set, &keep, 1);
    bset_free(&keep);
    int cursor;
    cur_get_mode(&cursor);
    cur_set_mode(CUR_WAIT);
    shade_tessellating = 1;
    surf_obj *obj = reinterpret_cast<surf_obj *>(shade_surf_mem);
    bset_seek(&sel_set, 0);
    for (int h = bset_next(&sel_set); h >= 0; h = bset_next(&sel_set)) {
        // A handle past the display list ends the walk, while a record that is not a head is
        // merely skipped.
        if ((uint32_t)h >= dl_count())
            break;
        const disp_rec *r = dl_rec((uint32_t)h);
        if (!r || !(r->flags & DL_HEAD))
            continue;
        // Checked once per surface: surfaces already done stay in the mesh, and the function still
        // returns 0.
        if (check_abort())
            break;
        int colour = r->colour & 15;
        if (surf_load_at(obj, r->off) != 0 || surf_open(obj) != 0)
            continue;
        surf_triangulate(obj, shade_tess_mesh(), shade_tess_tol(), shade_tess_progress);
        surf_close(obj);
        shade_add_colour(colour);
        shade_meshed.push_back(h);
    }
    shade_tessellating = 0;
    cur_set_mode(cursor);
    return 0;
}

// The caller must put back both saved values when its selection is over. Any earlier selection is
// emptied so that only surfaces chosen under the new mask are tessellated.
static void shade_pick_prepare(uint32_t *mask_keep, int *flag_keep)
{
    *mask_keep = sel_get_type_mask();
    *flag_keep = pick_flag_get();
    sel_set_type_mask(SHADE_SURF_MASK);
    pick_flag_set(0);
    if (sel_set.bits)
        bset_clear(&sel_set);
}

static int shade_select_action()
{
    shade_tessellate();
    if (sel_set.bits)
        bset_clear(&sel_set);
    return 0;
}

int shade_select()
{
    uint32_t mask;
    int flag;
    shade_pick_prepare(&mask, &flag);
    msg_prompt(803);
    int r = pick_select_flags(shade_select_action, 0, nullptr);
    sel_set_type_mask(mask);
    pick_flag_set(flag);
    return r;
}

int shade_select_all()
{
    uint32_t mask;
    int flag;
    shade_pick_prepare(&mask, &flag);
    sel_select_all_filtered(1);
    shade_tessellate();
    sel_set_type_mask(mask);
    pick_flag_set(flag);
    return 0;
}

int shade_show_picture()
{
    // When shade_show refuses because a drawing is already running, the record of the drawn
    // surfaces is left as it was.
    int r = shade_show(shade_colour_n, shade_colour_list, shade_two_sided);
    if (r == 0)
        shade_drawn_mark();
    return r;
}

/* ---- handlers ---------------------------------------------------------- */

static int shade_on_leave(event *);

static int shade_on_repaint(event *)
{
    if (shade_tessellating != 1)
        shade_show_picture();
    return 0;
}

// Each removal must name the same event, number and handler as its addition.
static void shade_hooks(int on)
{
    if (on) {
        hook_add(EVT_REPAINT, 0, shade_on_repaint);
        hook_add(EVT_MAIN_MENU, 0, shade_on_leave);
        hook_add(EVT_EXIT, 0, shade_on_leave);
    } else {
        hook_remove(EVT_REPAINT, 0, shade_on_repaint);
        hook_remove(EVT_MAIN_MENU, 0, shade_on_leave);
        hook_remove(EVT_EXIT, 0, shade_on_leave);
    }
}

static int shade_on_leave(event *)
{
    shade_free(1);
    shade_hooks(0);
    return 0;
}

/* ---- options ----------------------------------------------------------- */

static void shade_options_refresh()
{
    shade_opts *o = shade_opts_get();
    // At most two entries are filled, so a -1 always closes the list: few colours with entity
    // colouring give 2, 4, -1. The numbers are the positions of target and one_colour in
    // shade_form.
    int list[3] = {-1, -1, -1}, k = 0;
    if (shade_colour_caps() == 2) {
        o->target = 0;
        list[k++] = 2;
    }
    if (o->colouring != 0)
        list[k++] = 4;
    form_disable_fields(list);
}

int shade_options()
{
    shade_opts *o = shade_opts_get();
    uint32_t f = shade_flags_get();
    // One colour wins over outline when both flags are set: flags 6 give 0, 4 gives 2, and 8 gives
    // 1.
    o->colouring = (int8_t)((f & SHADE_ONE_COLOUR) ? 0 : (f & SHADE_OUTLINE) ? 2 : 1);
    o->depth = (int8_t)((f & SHADE_DEPTH) ? 1 : 0);
    shade_form_bind();
    form_on_refresh_reset();
    form_on_refresh_set(3, shade_options_refresh);
    int r = form_run(shade_form, 0);
    // The refresh handler is taken off before the result is looked at, so it does not outlive the
    // form on either path.
    form_on_refresh_reset();
    if (r != FORM_ACCEPTED)
        return 0;
    shade_setup();
    shade_force_redo();
    return 0;
}

/* ---- the command ------------------------------------------------------- */

int shade_cmd()
{
    uint32_t attrs[3];
    draw_attr_save(attrs);
    msg_prompt_text("%s", "");
    shade_init(1);
    std::memcpy(shade_t0, shade_opts_get()->tolerance, sizeof shade_t0);
    shade_colour_n = 0;
    shade_meshed.clear();
    // Hooked only after shade_init, so a repaint finds a mesh set up, even if still empty.
    shade_hooks(1);
    int r;
    for (;;) {
        r = menu(SHADE_MENU, 0, 0);
        if (r == 31 || r == 32 || r < 0)
            break;
        shade_opts *o = shade_opts_get();
        switch (r) {
        case 0:
            shade_free(1);
            shade_init(1);
            // The colour and surface lists are emptied along with the mesh; otherwise they would
            // go on naming surfaces it no longer holds.
            shade_colour_n = 0;
            shade_meshed.clear();
            shade_tess_forced = 1;
            shade_select();
            std::memcpy(shade_t0, o->tolerance, sizeof shade_t0);
            break;
        case 1:
        case 2:
            if (shade_tri_count() > 0) {
                // The texts are compared, not the numbers, so 0.01 changed to 0.010 also counts as
                // a new tolerance.
                if (std::strncmp(o->tolerance, shade_t0, sizeof shade_t0) != 0) {
                    shade_free(1);
                    shade_init(1);
                    shade_colour_n = 0;
                    shade_meshed.clear();
                    shade_tessellate();
                }
            } else {
                shade_select_all();
            }
            std::memcpy(shade_t0, o->tolerance, sizeof shade_t0);
            // Choices 1 and 2 differ only here: 1 shades one-sided, 2 two-sided.
            shade_two_sided = r == 2;
            shade_show_picture();
            break;
        case 10:
            shade_options();
            break;
        default:
            break;
        }
    }
    // Only the mesh goes; shade_drawn keeps its own list, so the surfaces of the last picture can
    // still be asked for after the command ends.
    shade_free(1);
    draw_attr_restore(attrs);
    shade_hooks(0);
    view_mark_stale();
    // Only 31 goes back one menu; 32 and negative results both escape.
    if (r == 31)
        menu_back();
    else
        menu_escape();
    return 0;
}
