/*
** pending.cpp -- weak stand-ins for calls into modules not built yet, so
** that the product links and starts meanwhile. The real module's strong
** definition replaces each one; whoever builds it deletes the stand-in here.
*/
#include <cstdarg>
#include <cstdio>

#include "construct/menus.h"
#include "database/dsn.h"
#include "display/draw.h"
#include "display/shade.h"
#include "display/view_cmd.h"
#include "drafting/dimutil.h"
#include "exchange/dde.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/menu.h"
#include "framework/menu_panel.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/prompt.h"
#include "framework/stat.h"
#include "framework/tbar.h"
#include "framework/wnd.h"
#include "kernel/chain.h"
#include "machining/hog.h"
#include "platform/plat.h"
#include "surfaces/interp.h"
#include "toolpath/cut_menu.h"


/* placeholder: configuration file not built yet */
[[gnu::weak]] int cfg_read() { return 0; }
/* placeholder: configuration file not built yet */
[[gnu::weak]] int cfg_read_winpos(int32_t *) { return -1; }
/* placeholder: configuration file not built yet */
[[gnu::weak]] int cfg_apply_ncdefmode() { nc_defmode_set(1); return 0; }
/* placeholder: configuration file not built yet */
[[gnu::weak]] int cfg_put_line(const char *, int, int) { return 0; }
/* placeholder: configuration file not built yet */
[[gnu::weak]] cfg_rec *cfg_settings() { static cfg_rec r = {15}; return &r; }

/* placeholder: file search not built yet */
[[gnu::weak]] void file_set_exe_dir(const char *) {}
/* placeholder: window placement not built yet */
[[gnu::weak]] int winpos_save() { return 0; }
/* placeholder: log file not built yet */
[[gnu::weak]] void log_printf(const char *, ...) {}

/* placeholder: message file not built yet */
[[gnu::weak]] int msg_init() { return 0; }
/* placeholder: prompt stack not built yet */
[[gnu::weak]] int msg_prompt_init() { return 0; }
/* placeholder: message file not built yet */
[[gnu::weak]] const char *msg_get(int n)
{
    static char text[32];
    snprintf(text, sizeof text, "message %d", n);
    return text;
}
/* placeholder: prompt line not built yet */
[[gnu::weak]] void msg_prompt(int, ...) {}
/* placeholder: message display not built yet */
[[gnu::weak]] int msg_error(int kind, int n, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, n);
    vsnprintf(text, sizeof text, msg_get(n), ap);
    va_end(ap);
    return msg_error_text(kind, "%s", text);
}
/* placeholder: message display not built yet; shows the text in a box and
   keeps the error kind's return to the main menu */
[[gnu::weak]] int msg_error_text(int kind, const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    plat_message_box("QUIRMEX", text, PLAT_MB_OK, 0);
    if (kind == 0)
        return 1;
    if (kind == 1) {
        event e = {EVT_MAIN_MENU, {0, 0, 0, 0, 0, 0}};
        evt_dispatch(&e);
    }
    return 0;
}
/* placeholder: yes/no form not built yet; answers the default */
[[gnu::weak]] int msg_yes_no(int, int def) { return def ? 1 : 0; }

/* placeholder: menu file not built yet */
[[gnu::weak]] int mnu_open() { return 0; }
/* placeholder: menu engine not built yet; waits for events until Esc */
[[gnu::weak]] int menu(int, int, int, ...)
{
    event e;
    for (;;)
        if (evt_wait(&e) == EVT_KEY && evt_is_esc(&e))
            return 32;
}

/* placeholder: colour file not built yet */
[[gnu::weak]] int col_load() { return 0; }
/* placeholder: colour file not built yet */
[[gnu::weak]] int col_get(int) { return 0; }
/* placeholder: cursors not built yet */
[[gnu::weak]] int cur_init() { return 0; }
/* placeholder: cursors not built yet */
[[gnu::weak]] void cur_set_mode(int) {}
/* placeholder: cursors not built yet */
[[gnu::weak]] void cur_get_mode(int *out) { *out = 1; }
/* placeholder: tool bar not built yet */
[[gnu::weak]] int tbar_init() { return 0; }
/* placeholder: menu panel not built yet */
[[gnu::weak]] int menu_panel_init() { return 0; }
/* placeholder: prompt panel not built yet */
[[gnu::weak]] int prompt_panel_init() { return 0; }
/* placeholder: form view not built yet */
[[gnu::weak]] int form_view_init() { return 0; }
/* placeholder: popups not built yet */
[[gnu::weak]] int popup_init() { return 0; }
/* placeholder: status panel not built yet */
[[gnu::weak]] int stat_init() { return 0; }
/* placeholder: status panel not built yet */
[[gnu::weak]] void stat_set_color(int) {}
/* placeholder: help not built yet */
[[gnu::weak]] int help_init() { return 0; }
/* placeholder: help not built yet */
[[gnu::weak]] int help_show(int, int) { return -1; }
/* placeholder: help not built yet */
[[gnu::weak]] void help_quit() {}
/* placeholder: system settings not built yet */
[[gnu::weak]] void settings_form_defaults() {}
/* placeholder: system settings not built yet */
[[gnu::weak]] int settings_menu() { return 1; }
/* placeholder: font chooser not built yet */
[[gnu::weak]] int font_choose(font_rec *) { return 0; }

/* placeholder: view axes not built yet */
[[gnu::weak]] int view_axes_init() { return 0; }
/* placeholder: graphics area not built yet */
[[gnu::weak]] int view_init_graphics() { return 0; }
/* placeholder: graphics area not built yet; the whole client area */
[[gnu::weak]] void view_get_rect(int rect[4]) { wnd_graphics_rect(rect); }
/* placeholder: dynamic view not built yet */
[[gnu::weak]] int view_dyn_cmd() { return 0; }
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
[[gnu::weak]] int nc_cut_menu_loop() { return 0; }
/* placeholder: NC cut menus not built yet */
[[gnu::weak]] void nc_defmode_set(int) {}
/* placeholder: dimensions not built yet */
[[gnu::weak]] void dim_form_defaults() {}
/* placeholder: chaining not built yet */
[[gnu::weak]] void chain_init() {}
/* placeholder: network surfaces not built yet */
[[gnu::weak]] void net_surf_form_defaults() {}
/* placeholder: surface roughing not built yet */
[[gnu::weak]] void hog_form_defaults() {}

/* placeholder: design database not built yet */
[[gnu::weak]] int db_open() { return 0; }
/* placeholder: selection not built yet */
[[gnu::weak]] int sel_init() { return 0; }
/* placeholder: entity store not built yet */
[[gnu::weak]] int ent_hooks_init() { return 0; }
/* placeholder: autosave not built yet */
[[gnu::weak]] int autosave_open() { return 0; }
/* placeholder: design files not built yet */
[[gnu::weak]] void dsn_open_named(const char *, int, int, int) {}
/* placeholder: design files not built yet */
[[gnu::weak]] int dsn_modified_note() { return 0; }
/* placeholder: design files not built yet */
[[gnu::weak]] void dsn_modified_note_end() {}
/* placeholder: Delete command group not built yet */
[[gnu::weak]] int ent_delete_menu() { return 0; }
/* placeholder: File command group not built yet */
[[gnu::weak]] int dsn_file_menu() { return 0; }
/* placeholder: Levels command group not built yet */
[[gnu::weak]] int lvl_menu() { return 0; }
/* placeholder: Create command group not built yet */
[[gnu::weak]] int create_menu() { return 1; }
/* placeholder: Edit command group not built yet */
[[gnu::weak]] int edit_menu() { return 1; }
/* placeholder: Transform command group not built yet */
[[gnu::weak]] int xform_menu() { return 1; }
/* placeholder: Analyze command group not built yet */
[[gnu::weak]] int analyze_menu() { return 1; }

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

