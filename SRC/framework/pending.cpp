/*
** pending.cpp -- weak stand-ins for calls into modules not built yet, so
** that the product links and starts meanwhile. The real module's strong
** definition replaces each one; whoever builds it deletes the stand-in here.
*/
#include <cstdio>
#include <cstring>

#include "construct/cons.h"
#include "construct/menus.h"
#include "curves/cstep.h"
#include "curves/curve.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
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
#include "framework/prompt.h"
#include "framework/stat.h"
#include "framework/tbar.h"
#include "framework/units.h"
#include "framework/wnd.h"
#include "kernel/chain.h"
#include "machining/hog.h"
#include "platform/plat.h"
#include "surfaces/interp.h"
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

/* placeholder: tool bar not built yet */
[[gnu::weak]] int tbar_init() { return 0; }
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
/* placeholder: help not built yet */
[[gnu::weak]] int help_init() { return 0; }
/* placeholder: help not built yet */
[[gnu::weak]] int help_show(int, int) { return -1; }
/* placeholder: help not built yet */
[[gnu::weak]] void help_quit() {}
/* placeholder: system settings not built yet */
[[gnu::weak]] void settings_form_defaults() {}
/* placeholder: system settings not built yet */
[[gnu::weak]] int settings_menu() { return pending_group(); }
/* placeholder: font chooser not built yet */
[[gnu::weak]] int font_choose(font_rec *) { return 0; }

/* placeholder: view axes not built yet */
[[gnu::weak]] int view_axes_init() { return 0; }
/* placeholder: dynamic view not built yet */
[[gnu::weak]] int view_dyn_cmd() { return pending_group(); }
/* placeholder: coordinate-axis sets not built yet; none is active */
[[gnu::weak]] int view_axes_first_set() { return 0; }
/* placeholder: rubber-band boxes not built yet; no box can be started */
[[gnu::weak]] int rband_box_start(rband_box *) { return -1; }
/* placeholder: rubber-band boxes not built yet */
[[gnu::weak]] int rband_box_update(rband_box *, const int *) { return 1; }
/* placeholder: rubber-band boxes not built yet */
[[gnu::weak]] int rband_box_track(rband_box *, const int *) { return -1; }
/* placeholder: rubber-band boxes not built yet */
[[gnu::weak]] int rband_box_end(rband_box *, int *) { return -1; }
/* placeholder: rubber-band boxes not built yet */
[[gnu::weak]] int rband_box_stop(rband_box *) { return -1; }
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
/* placeholder: chaining not built yet */
[[gnu::weak]] void chain_init() {}
/* placeholder: network surfaces not built yet */
[[gnu::weak]] void net_surf_form_defaults() {}
/* placeholder: surface roughing not built yet */
[[gnu::weak]] void hog_form_defaults() {}

/* placeholder: levels not built yet; no level named, none hidden */
[[gnu::weak]] uint8_t level_flags[256];
/* placeholder: levels not built yet; no level is named */
[[gnu::weak]] uint32_t lvl_chain_first() { return 0; }
/* placeholder: levels not built yet */
[[gnu::weak]] uint32_t lvl_chain_last() { return 0; }

/* placeholder: selection not built yet */
[[gnu::weak]] int sel_init() { return 0; }
/* placeholder: autosave not built yet */
[[gnu::weak]] int autosave_open() { return 0; }
/* placeholder: design files not built yet */
[[gnu::weak]] void dsn_open_named(const char *, int, int, int) {}
/* placeholder: design files not built yet */
[[gnu::weak]] int dsn_modified_note() { return 0; }
/* placeholder: design files not built yet */
[[gnu::weak]] void dsn_modified_note_end() {}
/* placeholder: Delete command group not built yet */
[[gnu::weak]] int ent_delete_menu() { return pending_group(); }
/* placeholder: File command group not built yet */
[[gnu::weak]] int dsn_file_menu() { return pending_group(); }
/* placeholder: Levels command group not built yet */
[[gnu::weak]] int lvl_menu() { return pending_group(); }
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

/* placeholder: selection filter not built yet; every type may be picked */
[[gnu::weak]] uint32_t sel_type_mask() { return 0xFFFFFFFFu; }
/* placeholder: selection filter not built yet; every colour may be picked */
[[gnu::weak]] uint32_t sel_colour_mask() { return 0xFFFFFFFFu; }
/* placeholder: pick contexts not built yet; the mode word of none is 0 */
[[gnu::weak]] uint32_t pick_ctx_mode() { return 0; }

/* placeholder: levels not built yet */
[[gnu::weak]] uint32_t lvl_name_rec_load(uint32_t offset, int) { return offset + sizeof(ent_level_name_rec); }
/* placeholder: level names not built yet; the level is marked named, no
   name record is stored */
[[gnu::weak]] int lvl_name_add(int level, const char *)
{
    if (level < 0 || level > 255 || (level_flags[level] & LVL_NAMED))
        return 0;
    level_flags[level] |= LVL_NAMED;
    return 1;
}
/* placeholder: levels not built yet */
[[gnu::weak]] void lvl_clear_all() { std::memset(level_flags, 0, sizeof level_flags); }


/* placeholder: notes not built yet; they have no display records */
[[gnu::weak]] int draw_rec_note(view_rec *, disp_rec *, uint32_t, draw_cb) { return 0; }
/* placeholder: drafting not built yet; it has no display records */
[[gnu::weak]] int draw_rec_drafting(view_rec *, disp_rec *, uint32_t, draw_cb) { return 0; }
/* placeholder: point markers not built yet */
[[gnu::weak]] void mark_clear() {}

/* placeholder: surface wireframes not built yet; stored, no display records */
[[gnu::weak]] uint32_t dl_build_surface(uint32_t offset, int, uint32_t) { return offset; }
/* placeholder: surface wireframes not built yet; stored, no display records */
[[gnu::weak]] uint32_t dl_build_nurbs(uint32_t offset, int, uint32_t) { return offset; }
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
/* placeholder: text store not built yet */
[[gnu::weak]] int text_init() { return 0; }
/* placeholder: text store not built yet */
[[gnu::weak]] void text_shutdown() {}
/* placeholder: text fonts not built yet */
[[gnu::weak]] void text_fonts_reset() {}

/* placeholder: curve objects not built yet; no curve loads */
[[gnu::weak]] int curve_load_at(curve_obj *, uint32_t) { return -1; }
/* placeholder: curve objects not built yet */
[[gnu::weak]] int curve_open(curve_obj *) { return -1; }
/* placeholder: curve objects not built yet */
[[gnu::weak]] int curve_close(curve_obj *) { return -1; }
/* placeholder: curve objects not built yet */
[[gnu::weak]] int curve_describe(curve_obj *, curve_desc *) { return -1; }
/* placeholder: curve objects not built yet */
[[gnu::weak]] uint32_t curve_entity(curve_obj *obj) { return obj->entity; }
/* placeholder: curve objects not built yet */
[[gnu::weak]] int curve_eval(curve_obj *, int, double *, vec3 *) { return -1; }
/* placeholder: curve spans not built yet */
[[gnu::weak]] int curve_span_count(curve_obj *, int, uint32_t *out) { *out = 0; return -1; }
/* placeholder: curve spans not built yet */
[[gnu::weak]] int curve_span_param(curve_obj *, uint32_t, int, double *) { return -1; }
/* placeholder: curve stepping not built yet */
[[gnu::weak]] int cstep_span_begin(cstep_span *st, curve_obj *, uint32_t) { st->state = 0; return 0; }
/* placeholder: curve stepping not built yet */
[[gnu::weak]] int cstep_span_next(cstep_span *, curve_obj *, uint32_t *, double *, vec3 *, vec3 *, double *) { return 0; }
/* placeholder: curve stepping not built yet */
[[gnu::weak]] int cstep_span_end(cstep_span *st) { st->state = 0; return 0; }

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
/* placeholder: post tasks and path editor not built yet */
[[gnu::weak]] int ped_edit() { return pending_op(); }
/* placeholder: post tasks and path editor not built yet */
[[gnu::weak]] int pst_menu() { return pending_op(); }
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
/* placeholder: selection engine not built yet; nothing is picked */
[[gnu::weak]] int32_t pick_head_index = -1;
/* placeholder: selection engine not built yet */
[[gnu::weak]] int pick_ctx_push(void *, int, void *) { return 0; }
/* placeholder: selection engine not built yet */
[[gnu::weak]] int pick_ctx_pop() { return 0; }
/* placeholder: selection engine not built yet; a click picks nothing */
[[gnu::weak]] int pick_entity_cb(int, int) { pick_head_index = -1; return 1; }
/* placeholder: selection filter not built yet */
[[gnu::weak]] void sel_set_type_mask(uint32_t) {}
/* placeholder: surfaces not built yet; types 5 and 13 */
[[gnu::weak]] uint32_t surf_pick_mask() { return 0x2020u; }
/* placeholder: point markers not built yet */
[[gnu::weak]] void mark_remove_last() {}
/* placeholder: point entry not built yet; no point is given */
[[gnu::weak]] vec3 *pt_in_get(int) { return nullptr; }
/* placeholder: framework periphery not built yet */
[[gnu::weak]] void view_set_tool_wait(int) {}
/* placeholder: framework periphery not built yet */
[[gnu::weak]] void view_set_tool_wait_ms(int) {}
