/*
** pending.cpp -- weak stand-ins for calls into modules not built yet, so
** that the product links and starts meanwhile. The real module's strong
** definition replaces each one; whoever builds it deletes the stand-in here.
*/
#include <cstdio>
#include <cstring>

#include "construct/cons.h"
#include "construct/menus.h"
#include "curves/curve.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/lvl.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/shade.h"
#include "display/surf_wire.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimutil.h"
#include "drafting/vio_text.h"
#include "exchange/dde.h"
#include "exchange/xchg.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/lvl_filter.h"
#include "framework/menu.h"
#include "framework/menu_panel.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/pt_in.h"
#include "framework/prompt.h"
#include "framework/stat.h"
#include "framework/tbar.h"
#include "framework/units.h"
#include "framework/vin.h"
#include "framework/wnd.h"
#include "kernel/chain.h"
#include "kernel/box.h"
#include "kernel/chain_int.h"
#include "machining/hog.h"
#include "platform/plat.h"
#include "surfaces/cand.h"
#include "surfaces/interp.h"
#include "surfaces/surf.h"
#include "surfaces/surf_pick.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lead.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"

/* A command group not built yet says so and returns to the main menu. */
static int pending_group()
{
    msg_flash(1259);
    return 1;
}

/* placeholder: status panel not built yet */
[[gnu::weak]] int stat_init() { return 0; }
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_set_color(int) {}
/* placeholder: status panel not built yet */
[[gnu::weak]] int stat_panel_init() { return 0; }
/* placeholder: status panel not built yet; takes none of the column */
[[gnu::weak]] void stat_panel_layout(irect *) {}
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_panel_repaint(const irect *) {}
/* placeholder: font chooser not built yet */
[[gnu::weak]] int font_choose(font_rec *) { return 0; }

/* placeholder: view axes not built yet */
[[gnu::weak]] int view_axes_init() { return 0; }
/* placeholder: dynamic view not built yet */
[[gnu::weak]] int view_dyn_cmd() { return pending_group(); }
/* placeholder: coordinate-axis sets not built yet; none is active */
[[gnu::weak]] int view_axes_first_set() { return 0; }
/* placeholder: coordinate-axis sets not built yet; no second set is active */
[[gnu::weak]] int view_axes_second_set() { return 0; }
/* placeholder: coordinate-axis sets not built yet; points stay as they are */
[[gnu::weak]] void view_axes_out(vec3 *) {}
/* placeholder: coordinate-axis sets not built yet */
[[gnu::weak]] void view_axes_in(vec3 *) {}
/* placeholder: coordinate-axis sets not built yet; no label */
[[gnu::weak]] const char *view_axes_label(int) { return ""; }
/* placeholder: coordinate-axis sets not built yet; none can be chosen */
[[gnu::weak]] void view_axes_select_first(int) {}
/* placeholder: coordinate-axis sets not built yet */
[[gnu::weak]] void view_axes_select_second(int) {}
/* placeholder: tool display not built yet; keeps the clamped level */
[[gnu::weak]] void view_set_tool_wait(int level)
{
    cfg_rec *c = cfg_settings();
    c->tool_wait_level = cfg_clamp_level(level);
    c->tool_wait_ms = c->tool_wait_level * 50;
}
/* A view command of the tool bar not built yet says so. */
static int pending_view_cmd()
{
    msg_flash(1400);
    return 0;
}
/* placeholder: zoom commands not built yet */
[[gnu::weak]] int zoom_fit_cmd() { return pending_view_cmd(); }
/* placeholder: zoom commands not built yet */
[[gnu::weak]] int zoom_dyn_rotate_cmd() { return pending_view_cmd(); }
/* placeholder: zoom commands not built yet */
[[gnu::weak]] int zoom_window() { return pending_view_cmd(); }
/* placeholder: zoom commands not built yet */
[[gnu::weak]] int zoom_step() { return pending_view_cmd(); }
/* placeholder: zoom commands not built yet */
[[gnu::weak]] int zoom_dyn_pan_cmd() { return pending_view_cmd(); }
/* placeholder: zoom commands not built yet */
[[gnu::weak]] int zoom_prev_cmd() { return pending_view_cmd(); }
/* placeholder: zoom commands not built yet */
[[gnu::weak]] int zoom_next_cmd() { return pending_view_cmd(); }
/* placeholder: zoom commands not built yet */
[[gnu::weak]] int view_redraw_full() { return pending_view_cmd(); }
/* placeholder: shaded display not built yet */
[[gnu::weak]] void shade_form_init() {}

/* placeholder: lathe operations not built yet */
[[gnu::weak]] void lathe_form_defaults() {}
/* placeholder: 2-axis contour not built yet */
[[gnu::weak]] void cont_form_defaults() {}
/* placeholder: dimensions not built yet */
[[gnu::weak]] void dim_form_defaults() {}
/* placeholder: drafting styles not built yet; no style exists */
[[gnu::weak]] uint32_t dim_style_first() { return 0; }
/* placeholder: drafting styles not built yet */
[[gnu::weak]] uint32_t dim_style_last() { return 0; }
/* placeholder: drafting styles not built yet */
[[gnu::weak]] void dim_style_pick_fill(uint32_t, int, void *) {}
/* placeholder: tool display not built yet; moves are not drawn */
[[gnu::weak]] void tool_dsp_move(const vec3 *, const vec3 *, int) {}
/* placeholder: tool display not built yet */
[[gnu::weak]] void tool_dsp_arc(const arc_rec *, int, double) {}
/* placeholder: tool display not built yet */
[[gnu::weak]] void tool_dsp_cycle(const vec3 *, const vec3 *, int) {}
/* placeholder: tool display not built yet */
[[gnu::weak]] void tool_dsp_set_xform(const xform *) {}
/* placeholder: tool display not built yet */
[[gnu::weak]] void tool_dsp_reset() {}
/* placeholder: tool display not built yet; nothing is traced */
[[gnu::weak]] void tool_dsp_trace_pos(uint32_t *index, int *first)
{
    *index = 0xFFFFFFFFu;
    *first = 1;
}
/* placeholder: tool display not built yet; no cutter is drawn */
[[gnu::weak]] void tool_dsp_tool(const tool_rec *) {}
/* placeholder: tool display not built yet; no cutter is drawn */
[[gnu::weak]] void tool_dsp_tool_at(const vec3 *, int) {}
/* placeholder: tool display not built yet; no cutter is drawn */
[[gnu::weak]] void tool_dsp_move_axis(const vec3 *, const vec3 *, int) {}
/* placeholder: tool display not built yet; no cutter is drawn */
[[gnu::weak]] void tool_dsp_stop() {}
/* placeholder: tool display not built yet; the tip points down the Z axis */
[[gnu::weak]] void tool_dsp_tip_dir(vec3 *out) { *out = {0, 0, 1}; }
/* placeholder: lead form not built yet; no leads, plunge feed in, feed out */
[[gnu::weak]] void lead_form_get(lead_settings *out)
{
    *out = {};
    out->kind_lead_in = 1;
    out->kind_lead_out = 1;
}
/* placeholder: lead form not built yet */
[[gnu::weak]] void lead_form_defaults() {}
/* placeholder: lathe operations not built yet; no lathe settings are open */
[[gnu::weak]] lathe_settings *lathe_settings_open() { return nullptr; }
/* placeholder: status panel not built yet; coordinates are world coordinates */
[[gnu::weak]] int stat_get_viewcoords() { return 0; }
/* placeholder: network surfaces not built yet */
[[gnu::weak]] void net_surf_form_defaults() {}
/* placeholder: surface roughing not built yet */
[[gnu::weak]] void hog_form_defaults() {}

/* placeholder: CADL exchange not built yet */
[[gnu::weak]] int cadl_command() { return pending_group(); }
/* placeholder: DXF exchange not built yet */
[[gnu::weak]] int dxf_command() { return pending_group(); }
/* placeholder: plotting not built yet */
[[gnu::weak]] int plot_cmd() { return pending_group(); }
/* placeholder: motion-file merge not built yet */
[[gnu::weak]] int mfile_merge_cmd() { return pending_group(); }
/* placeholder: point-data import not built yet */
[[gnu::weak]] int xyz_import_cmd() { return pending_group(); }
/* placeholder: STL export not built yet */
[[gnu::weak]] int stl_export_cmd() { return pending_group(); }
/* placeholder: Create command group not built yet */
[[gnu::weak]] int create_menu() { return pending_group(); }
/* placeholder: Edit command group not built yet */
[[gnu::weak]] int edit_menu() { return pending_group(); }
/* placeholder: Transform command group not built yet */
[[gnu::weak]] int xform_menu() { return pending_group(); }
/* placeholder: Analyze command group not built yet */
[[gnu::weak]] int analyze_menu() { return pending_group(); }

/* placeholder: DDE server not built yet */
[[gnu::weak]] int dde_init() { return 0; }
/* placeholder: DDE server not built yet */
[[gnu::weak]] void dde_exit() {}
/* placeholder: incremental back-plot not built yet */
[[gnu::weak]] void dde_backplot_session() {}
/* placeholder: printing not built yet */
[[gnu::weak]] int prn_init(int) { return 0; }
/* placeholder: printing not built yet */
[[gnu::weak]] void prn_picture() {}
/* placeholder: printing not built yet */
[[gnu::weak]] void prn_setup() {}
/* placeholder: clipboard not built yet */
[[gnu::weak]] void clip_copy_ddb() {}
/* placeholder: clipboard not built yet */
[[gnu::weak]] void clip_copy_dib() {}
/* placeholder: clipboard not built yet */
[[gnu::weak]] void clip_metafile() {}

/* placeholder: status panel not built yet */
static double pending_scale = 1.0;
/* placeholder: status panel not built yet */
[[gnu::weak]] double stat_get_scale() { return pending_scale; }
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_set_scale(double s) { pending_scale = s; }


/* placeholder: printing not built yet */
[[gnu::weak]] void prn_settings_to_mm() {}
/* placeholder: printing not built yet */
[[gnu::weak]] void prn_settings_to_inch() {}

/* placeholder: status panel not built yet; keeps the current colour and
   level it is given */
static int pending_colour = 15, pending_level = 0;
/* placeholder: status panel not built yet */
[[gnu::weak]] int stat_get_color() { return pending_colour; }
/* placeholder: status panel not built yet */
[[gnu::weak]] int stat_get_level() { return pending_level; }
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_put_color(int c) { pending_colour = c; }
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_set_level(int n) { pending_level = n; }
/* placeholder: status panel not built yet; the filter switch is kept */
static int pending_filter;
/* placeholder: status panel not built yet */
[[gnu::weak]] int stat_get_filter() { return pending_filter; }
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_set_filter(int on) { pending_filter = on != 0; }
/* placeholder: status panel not built yet */
static int pending_view, pending_cview;
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_put_view(int n) { pending_view = n; }
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_put_cview(int n) { pending_cview = n; }
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_put_level(int v) { pending_level = v; }
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_put_scale(double) {}
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_request_redraw() {}
/* placeholder: status panel not built yet */
[[gnu::weak]] int stat_get_view() { return pending_view; }
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_set_view(int n) { pending_view = n; }
/* placeholder: status panel not built yet; no construction view is set */
[[gnu::weak]] int stat_get_cview() { return pending_cview; }
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_set_depth(double) {}




/* placeholder: notes not built yet; they have no display records */
[[gnu::weak]] int draw_rec_note(view_rec *, disp_rec *, uint32_t, draw_cb) { return 0; }
/* placeholder: drafting not built yet; it has no display records */
[[gnu::weak]] int draw_rec_drafting(view_rec *, disp_rec *, uint32_t, draw_cb) { return 0; }

/* placeholder: surface wireframes not built yet; stored, no display records */
[[gnu::weak]] uint32_t dl_build_surface(uint32_t offset, int, uint32_t) { return offset; }
/* placeholder: notes not built yet; stored, no display records */
[[gnu::weak]] uint32_t dl_build_note(uint32_t offset, int, uint32_t) { return offset; }
/* placeholder: construction commands not built yet */
[[gnu::weak]] int arc_menu_flag;

/* placeholder: drafting not built yet; stored, no display records */
[[gnu::weak]] uint32_t dl_build_drafting(uint32_t offset, int, uint32_t) { return offset; }
/* placeholder: drafting styles not built yet */
[[gnu::weak]] int dim_style_exists(int) { return 0; }
/* placeholder: drafting styles not built yet */
[[gnu::weak]] void dim_style_first_set(uint32_t) {}
/* placeholder: drafting styles not built yet */
[[gnu::weak]] void dim_style_last_set(uint32_t) {}
/* placeholder: drafting styles not built yet */
[[gnu::weak]] void dim_style_chain_clear() {}
/* placeholder: drafting styles not built yet */
[[gnu::weak]] void dim_attr_reset(int) {}
/* placeholder: drafting styles not built yet */
[[gnu::weak]] int dim_style_select(int) { return -1; }
/* placeholder: text store not built yet */
[[gnu::weak]] int text_init() { return 0; }
/* placeholder: text store not built yet */
[[gnu::weak]] void text_shutdown() {}
/* placeholder: text fonts not built yet */
[[gnu::weak]] void text_fonts_reset() {}

/* placeholder: surface object not built yet; no surface evaluates */
[[gnu::weak]] int surf_eval(surf_obj *, int, const vec2 *, vec3 *) { return -1; }
/* placeholder: surface object not built yet */
[[gnu::weak]] int surf_clip_uv_seg(surf_obj *, vec2 *, vec2 *) { return 0; }
/* placeholder: surface object not built yet; no step in the tangent plane */
[[gnu::weak]] int surf_uv_step(const vec3 *, const vec3 *, const vec3 *, const vec3 *, vec2 *duv)
{
    *duv = vec2{0.0, 0.0};
    return -1;
}

/* placeholder: curve end picks not built yet; the end nearer on screen */
[[gnu::weak]] int curve_pick_end(curve_obj *obj, const vec3 *point)
{
    int was_open = obj->flags & CURVE_OPEN;
    double range[2];
    vec3 e[2];
    int bad = curve_open(obj) != 0 || curve_param_range(obj, range) != 0 ||
              curve_eval(obj, CURVE_Q_POINT, &range[0], &e[0]) != 0 ||
              curve_eval(obj, CURVE_Q_POINT, &range[1], &e[1]) != 0;
    if (!was_open)
        curve_close(obj);
    if (bad)
        return 0;
    float m[16], s[3][2];
    std::memcpy(m, view_current()->proj, sizeof m);
    view_project_2d(&e[0], s[0], m);
    view_project_2d(&e[1], s[1], m);
    view_project_2d(point, s[2], m);
    float d0 = (s[0][0] - s[2][0]) * (s[0][0] - s[2][0]) + (s[0][1] - s[2][1]) * (s[0][1] - s[2][1]);
    float d1 = (s[1][0] - s[2][0]) * (s[1][0] - s[2][0]) + (s[1][1] - s[2][1]) * (s[1][1] - s[2][1]);
    return d1 < d0 ? 1 : 0;
}
/* placeholder: surface meshes not built yet; no node */
[[gnu::weak]] int mesh_nearest_node(uint32_t, const disp_rec *, const vec3 *, vec3 *, vec3 *) { return -1; }
/* placeholder: construction commands not built yet */
[[gnu::weak]] int cons_two_pick_state;
/* placeholder: construction commands not built yet */
[[gnu::weak]] void cons_two_pick_clear() { cons_two_pick_state = 0; }
/* placeholder: curve planes not built yet; the plane option keeps every candidate */
[[gnu::weak]] int curve_plane_normal(curve_obj *, double, vec3 *out) { *out = vec3{0, 0, 0}; return 3; }
/* placeholder: machining boundaries not built yet; no owner */
[[gnu::weak]] uint32_t bnd_owner() { return 0; }
/* placeholder: edit commands not built yet; the list has no room */
[[gnu::weak]] isect_list_rec *isect_list()
{
    static isect_list_rec none{0, 0, nullptr};
    return &none;
}
/* placeholder: construction candidates not built yet; none is shown */
[[gnu::weak]] int32_t cand_count = 0;
/* placeholder: construction candidates not built yet */
[[gnu::weak]] int32_t cand_index = 0;

/* A cut-menu operation not built yet says so and returns to its cut menu. */
static int pending_op()
{
    msg_flash(1372);
    return -1;
}
/* placeholder: pocket, contour and chain cut not built yet */
[[gnu::weak]] int cont_pocket_cmd() { return pending_op(); }
/* placeholder: pocket, contour and chain cut not built yet */
[[gnu::weak]] int cont_contour_cmd() { return pending_op(); }
/* placeholder: pocket, contour and chain cut not built yet */
[[gnu::weak]] int cont_cmd() { return pending_op(); }
/* placeholder: pocket, contour and chain cut not built yet */
[[gnu::weak]] int cont_settings_form() { return pending_op(); }
/* placeholder: pocket, contour and chain cut not built yet */
[[gnu::weak]] int cont_wire_settings_form() { return pending_op(); }
/* placeholder: turning and drilling not built yet */
[[gnu::weak]] int lathe_cmd_mode0() { return pending_op(); }
/* placeholder: turning and drilling not built yet */
[[gnu::weak]] int lathe_cmd_mode1() { return pending_op(); }
/* placeholder: turning and drilling not built yet */
[[gnu::weak]] int lathe_cmd_mode2() { return pending_op(); }
/* placeholder: turning and drilling not built yet */
[[gnu::weak]] int lathe_thread_cmd() { return pending_op(); }
/* placeholder: turning and drilling not built yet */
[[gnu::weak]] int lathe_drill_cmd() { return pending_op(); }
/* placeholder: turning and drilling not built yet */
[[gnu::weak]] int drill_cmd() { return pending_op(); }
/* placeholder: projection onto surfaces not built yet */
[[gnu::weak]] int nc_project_cmd() { return pending_op(); }
/* placeholder: projection onto surfaces not built yet */
[[gnu::weak]] int nc_project_4axis() { return pending_op(); }
/* placeholder: projection onto surfaces not built yet */
[[gnu::weak]] int nc_project_5axis() { return pending_op(); }
/* placeholder: surface machining not built yet */
[[gnu::weak]] int hog_cmd() { msg_flash(1373); return -1; }
/* placeholder: surface machining not built yet */
[[gnu::weak]] int ax3_cmd() { msg_flash(1373); return -1; }
/* placeholder: surface machining not built yet */
[[gnu::weak]] int ma_chain_cut(int) { msg_flash(1373); return -1; }
/* placeholder: surface machining not built yet; no flow cut runs */
[[gnu::weak]] int nc_flow_on_picked(const void *) { msg_flash(1373); return -1; }
/* placeholder: surfaces not built yet; types 5 and 13 */
[[gnu::weak]] uint32_t surf_pick_mask() { return 0x2020u; }
/* placeholder: construction commands not built yet; no pair intersects */
[[gnu::weak]] int snap_two_picks()
{
    msg_error(0, 218);
    return 0;
}
/* placeholder: chain-start vectors not built yet */
[[gnu::weak]] int vin_chain_item(uint32_t *, ray *r, vin_accept_fn, vin_item_fn)
{
    *r = ray{};
    msg_flash(1412);
    return -1;
}
/* placeholder: DDE server not built yet; the digitizer is never advised */
[[gnu::weak]] void dde_advise_on() {}
/* placeholder: DDE server not built yet */
[[gnu::weak]] void dde_advise_off() {}
/* placeholder: framework periphery not built yet */
[[gnu::weak]] void view_set_tool_wait_ms(int) {}
