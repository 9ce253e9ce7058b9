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
#include "exchange/xchg.h"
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
/* placeholder: graphics area not built yet; it takes what the panels leave
   of the window */
static int pending_area[4] = {0, 0, -1, -1};
static int pending_area_layout(event *e)
{
    for (int i = 0; i < 4; i++)
        pending_area[i] = (int)e->p[i];
    return 0;
}
/* placeholder: graphics area not built yet */
[[gnu::weak]] int view_init_graphics() { return hook_add(EVT_RESIZE, 0, pending_area_layout); }
/* placeholder: graphics area not built yet; before the first layout the
   whole client area */
[[gnu::weak]] void view_get_rect(int rect[4])
{
    if (pending_area[2] < pending_area[0]) {
        wnd_graphics_rect(rect);
        return;
    }
    for (int i = 0; i < 4; i++)
        rect[i] = pending_area[i];
}
/* placeholder: dynamic view not built yet */
[[gnu::weak]] int view_dyn_cmd() { return pending_group(); }
/* placeholder: views not built yet; one view that is never drawn */
[[gnu::weak]] view_rec *view_current()
{
    static view_rec v;
    return &v;
}
/* placeholder: views not built yet */
[[gnu::weak]] void view_redraw(view_rec *, int) {}
/* placeholder: views not built yet */
[[gnu::weak]] int view_extents(view_rec *) { return 1; }
/* placeholder: views not built yet */
[[gnu::weak]] void view_mark_stale() {}
/* placeholder: stored views not built yet; none is stored */
[[gnu::weak]] void view_init_standard() {}
/* placeholder: stored views not built yet */
[[gnu::weak]] void view_store_current() {}
/* placeholder: stored views not built yet */
[[gnu::weak]] void view_forget(int) {}
/* placeholder: stored views not built yet; no view is stored */
[[gnu::weak]] uint32_t view_chain_first() { return 0; }
/* placeholder: stored views not built yet */
[[gnu::weak]] uint32_t view_chain_last() { return 0; }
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
/* placeholder: graphics attributes not built yet */
[[gnu::weak]] int draw_attr_keep() { return 0; }

/* placeholder: lathe operations not built yet */
[[gnu::weak]] void lathe_form_defaults() {}
/* placeholder: 2-axis contour not built yet */
[[gnu::weak]] void cont_form_defaults() {}
/* placeholder: NC cut menus not built yet */
[[gnu::weak]] void nc_cut_form_defaults() {}
/* placeholder: NC cut menus not built yet */
[[gnu::weak]] int nc_cut_menu_loop() { return pending_group(); }
/* placeholder: NC cut menus not built yet */
[[gnu::weak]] void nc_defmode_set(int) {}
/* placeholder: dimensions not built yet */
[[gnu::weak]] void dim_form_defaults() {}
/* placeholder: drafting styles not built yet; no style exists */
[[gnu::weak]] uint32_t dim_style_first() { return 0; }
/* placeholder: drafting styles not built yet */
[[gnu::weak]] uint32_t dim_style_last() { return 0; }
/* placeholder: drafting styles not built yet */
[[gnu::weak]] void dim_style_pick_fill(uint32_t, int, void *) {}
/* placeholder: tool library not built yet; no tool is chosen */
[[gnu::weak]] char tool_size_text[16];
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
/* placeholder: level deletion list not built yet */
[[gnu::weak]] int lvl_delete_cmd() { return pending_group(); }
/* placeholder: selection engine not built yet; nothing is on the stack */
[[gnu::weak]] void pick_ctx_push(pick_ctx *, uint32_t, pick_action) {}
/* placeholder: selection engine not built yet */
[[gnu::weak]] int pick_ctx_pop() { return -1; }
/* placeholder: selection engine not built yet */
static int pending_group_pick;
/* placeholder: selection engine not built yet */
[[gnu::weak]] void pick_flag_set(int on) { pending_group_pick = on; }
/* placeholder: selection engine not built yet */
[[gnu::weak]] int pick_flag_get() { return pending_group_pick; }
/* placeholder: selection engine not built yet; nothing can be picked */
[[gnu::weak]] int pick_select(pick_action) { return pending_group(); }
/* placeholder: selection engine not built yet; nothing is selected */
[[gnu::weak]] void hilite_sel(int (*)(int32_t), int) {}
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

/* placeholder: views not built yet */
[[gnu::weak]] void view_set_aspect(double) {}
/* placeholder: views not built yet */
[[gnu::weak]] void view_units_scale(double) {}

/* placeholder: printing not built yet */
[[gnu::weak]] void prn_settings_to_mm() {}
/* placeholder: printing not built yet */
[[gnu::weak]] void prn_settings_to_inch() {}

/* placeholder: status panel not built yet */
[[gnu::weak]] int stat_get_color() { return 15; }
/* placeholder: status panel not built yet */
[[gnu::weak]] int stat_get_level() { return 0; }
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_put_view(int) {}
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_put_cview(int) {}
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_put_level(int) {}
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_put_scale(double) {}
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_request_redraw() {}

/* placeholder: levels not built yet */
[[gnu::weak]] uint32_t lvl_name_rec_load(uint32_t offset, int) { return offset + sizeof(ent_level_name_rec); }
/* placeholder: levels not built yet */
[[gnu::weak]] void lvl_clear_all() { std::memset(level_flags, 0, sizeof level_flags); }

/* placeholder: views not built yet */
[[gnu::weak]] void view_clear_all() {}
/* placeholder: views not built yet */
[[gnu::weak]] uint32_t view_rec_load(uint32_t offset, int) { return offset + sizeof(ent_view_rec); }
/* placeholder: views not built yet */
[[gnu::weak]] void view_load_end() {}

/* placeholder: display-list drawing not built yet */
[[gnu::weak]] int32_t draw_rec(int32_t index) { return index; }
/* placeholder: display-list drawing not built yet */
[[gnu::weak]] void draw_entity(int32_t) {}
/* placeholder: display-list drawing not built yet */
[[gnu::weak]] void dl_erase_entity(int32_t) {}
/* placeholder: drawing not built yet */
[[gnu::weak]] int draw_rec_segment(uint32_t, view_rec *, disp_rec *, disp_rec *, uint32_t, draw_cb) { return 0; }
/* placeholder: drawing not built yet */
[[gnu::weak]] int draw_rec_arc(view_rec *, disp_rec *, disp_rec *, uint32_t, draw_cb) { return 0; }
/* placeholder: drawing not built yet */
[[gnu::weak]] int draw_vector_cb(draw_seg *) { return 0; }
/* placeholder: highlighting not built yet */
[[gnu::weak]] void hilite_entity(int32_t) {}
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
/* placeholder: drafting styles not built yet */
[[gnu::weak]] int dim_style_select(int) { return -1; }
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
/* placeholder: splines not built yet */
[[gnu::weak]] int spl_header_init_at(uint32_t, uint32_t) { return 0; }
