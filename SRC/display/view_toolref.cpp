/*
** view_toolref.cpp -- the cutter of another program: while point entry is
** linked, a tool reference (event 62) selects a tool of the library and
** draws it, tool points (63) and vectors (64) place it. The user's own tool
** and display options come back when the link ends or at the main menu.
*/
#include <cstring>

#include "display/view_cmd.h"
#include "exchange/dde.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "kernel/vec.h"
#include "toolpath/toolinfo.h"

/* The tool display's cutter calls. */
void tool_dsp_tool(const tool_rec *t);
void tool_dsp_tool_at(const vec3 *point, int code);
void tool_dsp_move_axis(const vec3 *point, const vec3 *axis, int code);
void tool_dsp_stop();

// Section, number and point outlive the link, so that view_toolref_link can replay them; a section
// of -1 means that no reference has come yet.
static int      tr_section = -1, tr_number;
static vec3     tr_point, tr_vector;
static int      tr_point_known, tr_vector_pending;
static int      tr_active;
static tool_rec tr_saved_tool;
static int      tr_saved;
static uint8_t  tr_saved_opts;

static int tr_on_ref(event *e);
static int tr_on_point(event *e);
static int tr_on_vector(event *e);
static int tr_on_main(event *e);

// Does nothing unless a tool is shown, so tr_on_ref and view_toolref_unlink can call it freely.
static void tr_leave()
{
    if (!tr_active)
        return;
    tool_dsp_stop();
    if (tr_saved) {
        tool_cur = tr_saved_tool;
        tr_saved = 0;
    }
    cfg_rec *c = cfg_settings();
    // Puts back the low byte alone, so changes made meanwhile to the higher bits survive. 0x112 is
    // saved as 0x12, becomes 0x10A while the tool is shown, and returns to 0x112.
    c->cut_display = (c->cut_display & ~0xFF) | tr_saved_opts;
    view_draw_state_clear(VIEW_TOOL_REF);
    hook_remove(EVT_TOOL_POINT, 0, tr_on_point);
    hook_remove(EVT_TOOL_VECTOR, 0, tr_on_vector);
    tr_active = 0;
}

static void tr_vec_of(const event *e, vec3 *v)
{
    double d[3];
    // Three doubles fill the six 32-bit words of the event.
    std::memcpy(d, &e->p[0], sizeof d);
    *v = {d[0], d[1], d[2]};
}

static int tr_on_ref(event *e)
{
    int m = (int)e->p[0], n = (int)e->p[1];
    if (m > TLIB_DIGITIZE)
        m = TLIB_DIGITIZE;
    // Ends the previous reference first, so what is saved below is the user's tool and options,
    // not those of the last reference.
    tr_leave();
    tr_section = m;
    tr_number = n;
    // Section 0 with number 0 means no tool; the remembered point and vector are dropped too.
    if (m == 0 && n == 0) {
        tr_point_known = 0;
        tr_vector_pending = 0;
        return 0;
    }
    if (!tr_saved) {
        tr_saved_tool = tool_cur;
        tr_saved = 1;
    }
    // Changes tool_cur, so the copy has to be taken before.
    tlib_select(m, n);
    cfg_rec *c = cfg_settings();
    tr_saved_opts = (uint8_t)(c->cut_display & 0xFF);
    c->cut_display = (c->cut_display | 8) & ~16;
    view_draw_state_set(VIEW_TOOL_REF);
    tool_dsp_tool(&tool_cur);
    hook_add(EVT_TOOL_POINT, 0, tr_on_point);
    hook_add(EVT_TOOL_VECTOR, 0, tr_on_vector);
    tr_active = 1;
    return 0;
}

static int tr_on_point(event *e)
{
    tr_vec_of(e, &tr_point);
    // A vector serves one point: the next point without a new vector takes the other branch.
    if (tr_vector_pending) {
        tool_dsp_move_axis(&tr_point, &tr_vector, 0);
        tr_vector_pending = 0;
    } else {
        tool_dsp_tool_at(&tr_point, 0);
    }
    tr_point_known = 1;
    return 0;
}

// Draws nothing by itself; the vector waits for the next point.
static int tr_on_vector(event *e)
{
    tr_vec_of(e, &tr_vector);
    tr_vector_pending = 1;
    return 0;
}

static int tr_on_main(event *)
{
    view_toolref_unlink();
    return 0;
}

void view_toolref_link()
{
    // Removing before adding keeps a repeated link from hooking the handlers twice.
    hook_remove(EVT_TOOL_REF, 0, tr_on_ref);
    hook_remove(EVT_MAIN_MENU, HOOK_MODULE, tr_on_main);
    hook_add(EVT_TOOL_REF, 0, tr_on_ref);
    hook_add(EVT_MAIN_MENU, HOOK_MODULE, tr_on_main);
    if (tr_section >= 0 && !(tr_section == 0 && tr_number == 0)) {
        event r = {EVT_TOOL_REF, {(uint32_t)tr_section, (uint32_t)tr_number, 0, 0, 0, 0}};
        qenter(&r);
    }
    // Queued after the reference, because tr_on_ref is what hooks the point handler.
    if (tr_point_known) {
        event p = {EVT_TOOL_POINT, {}};
        double d[3] = {tr_point.x, tr_point.y, tr_point.z};
        std::memcpy(&p.p[0], d, sizeof d);
        qenter(&p);
    }
}

void view_toolref_unlink()
{
    tr_leave();
    hook_remove(EVT_TOOL_REF, 0, tr_on_ref);
    hook_remove(EVT_MAIN_MENU, HOOK_MODULE, tr_on_main);
    dde_advise_off();
}
