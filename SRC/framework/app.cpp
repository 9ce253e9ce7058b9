/*
** app.cpp -- program entry, staged start-up and teardown.
**
** Invariants:
**  1. The stage counter is set to k before stage k runs and is one past the
**     last stage after a full start-up; a stage counts as completed when the
**     counter is above its number. 0: no stage reached.
**  2. app_shutdown undoes the completed stages, the last first, and leaves
**     the counter at 0, so a second call does nothing.
**  3. The software initialisation is one table run in its fixed order; the
**     first entry that fails ends it (after the exit event).
**  4. Jumps to the run point are caught only in app_run.
*/
#include "framework/app.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "construct/cons.h"
#include "database/dsn.h"
#include "display/draw.h"
#include "display/shade.h"
#include "display/view_cmd.h"
#include "drafting/dimutil.h"
#include "exchange/dde.h"
#include "framework/cfg.h"
#include "framework/cmd.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/dd_pal.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/menu_panel.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/prompt.h"
#include "framework/stat.h"
#include "framework/tbar.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "kernel/chain.h"
#include "display/math_consts.h"
#include "machining/hog.h"
#include "platform/plat.h"
#include "surfaces/interp.h"
#include "surfaces/surf_menu.h"
#include "toolpath/cut_menu.h"

static int32_t app_stage_n;
static int32_t app_started;
static int32_t app_software_ready;
static int32_t app_status;          /* the exit status of this run */
static int32_t app_tz_bias_s;       /* the program's bias, now */
static int32_t app_tz_rt_s;         /* the run-time library's offset */

int app_stage() { return app_stage_n; }
int app_is_started() { return app_started; }
int app_is_software_ready() { return app_software_ready; }

int win_version()
{
    return 0;       /* counts as the NT kind: no support library to load */
}

/* ---- Entry and the program routine ------------------------------------- */

/* The program routine: shared services up, run, services down. */
static int app_program(int argc, char **argv)
{
    math_consts_init();
    timer_init();
    hook_init();
    hook_flag_set(EVT_KEY);
    int r = mem_init();
    if (r != 0)
        return r;
    app_run(argc, argv);
    hook_free_all();
    return timer_free_all();
}

int app_main(int argc, char **argv)
{
    static char arg0[APP_ARG_LEN], arg1[APP_ARG_LEN];
    static char *vec[3] = {arg0, arg1, nullptr};

    /* The state of one run of the program. */
    app_stage_n = 0;
    app_started = 0;
    app_software_ready = 0;
    app_status = APP_EXIT_START_FAILED;     /* until start-up has gone through */
    if (!wnd_register_class())
        return app_status;
    if (plat_program_path(arg0, sizeof arg0) != 0)
        snprintf(arg0, sizeof arg0, "%s", argc > 0 && argv[0] ? argv[0] : "");
    /* The words of the command line joined by single blanks: one argument,
       cut to the buffer with room for its terminator. */
    size_t n = 0;
    arg1[0] = 0;
    for (int i = 1; i < argc && n < APP_ARG_LEN - 1; i++) {
        if (n && n < APP_ARG_LEN - 1)
            arg1[n++] = ' ';
        for (const char *s = argv[i]; *s && n < APP_ARG_LEN - 1; s++)
            arg1[n++] = *s;
    }
    arg1[n] = 0;
    int count = n ? 2 : 1;
    vec[1] = n ? arg1 : nullptr;

    char dir[APP_ARG_LEN];
    snprintf(dir, sizeof dir, "%s", arg0);
    char *slash = strrchr(dir, '/');
    if (slash)
        slash[1] = 0;
    else
        dir[0] = 0;
    file_set_exe_dir(dir);

    if (!wnd_create_main())
        return app_status;
    wnd_timer_start(WND_TIMER_MOUSE, 500);
    app_program(count, vec);      /* a start that failed left app_status as it is */
    return app_status;
}

/* ---- Run, start-up and teardown ---------------------------------------- */

void app_run(int argc, char **argv)
{
    try {
        event e;
        for (;;) {
            uint32_t t = evt_wait(&e);
            if (t == EVT_CREATE) {
                app_startup(argv[0]);
                break;
            }
            if (t == EVT_EXIT)
                break;
            if (t == EVT_NONE && qcount() == 0 && !plat_window_exists())
                break;                          /* nothing will ever come */
        }
        if (app_started)
            cmd_loop(argc, argv);
    } catch (const app_jump &) {
        /* The run point: the exit event after the software stage, or a
           jump whose own point is no longer there. */
    }
    qreset();
    app_shutdown();
}

struct app_stage_rec {
    int (*run)();
    const char *fail;                /* error_box text, null: none */
};

static const app_stage_rec app_stages[] = {
    {w32s_load, nullptr},
    {app_stage_display, "Hardware initialization failed."},
    {app_stage_tz, nullptr},
    {app_stage_software, "Software initialization failed."},
    {app_stage_about, nullptr},
    {dde_init, nullptr},
    {app_stage_software2, nullptr},
};
static_assert(std::size(app_stages) == 7);

/* The input script ended while the program waits, or a "clients" line
** outlasted its limit: the run ends with the status through the exit event,
** so every module's exit handler and the teardown run as at any exit. */
static void app_script_ended(int status)
{
    app_status = status;
    app_exit_now(static_cast<uint32_t>(status));
}

int app_startup(const char *)
{
    for (int k = 1; k <= (int)std::size(app_stages); k++) {
        app_stage_n = k;
        if (app_stages[k - 1].run() != 0) {
            if (app_stages[k - 1].fail)
                error_box(0, "%s", app_stages[k - 1].fail);
            app_shutdown();
            return -1;
        }
    }
    app_stage_n = (int)std::size(app_stages) + 1;
    app_started = 1;
    app_status = APP_EXIT_OK;
    plat_set_script_end(app_script_ended);
    return 0;
}

void app_shutdown()
{
    if (app_stage_n > 6)
        dde_exit();
    if (app_stage_n > 5)
        app_about_unhook();
    if (app_stage_n > 4)
        app_software_unhook();
    if (app_stage_n > 2)
        app_display_exit();
    if (app_stage_n > 1)
        w32s_unload();
    app_stage_n = 0;
    app_started = 0;
    plat_set_script_end(nullptr);
}

int w32s_load()
{
    return 0;
}

void w32s_unload()
{
    if (plat_window_exists())
        plat_window_destroy();
}

int app_stage_display()
{
    return dd_open() == 0 ? 0 : -1;
}

void app_display_exit()
{
    dd_close();
}

int tz_init()
{
    int32_t now = 0, std_s = 0;
    plat_tz_bias(&now, &std_s);
    app_tz_bias_s = now;
    app_tz_rt_s = std_s;
    return 0;
}

int32_t tz_bias()
{
    return app_tz_bias_s;
}

int app_stage_tz()
{
    return tz_init();
}

/* ---- The software initialisation --------------------------------------- */

static int app_init_status() { return stat_qs_init(); }

int app_init_group()
{
    lathe_forms_init();
    cont_form_defaults();
    nc_form_defaults();
    settings_form_defaults();
    shade_form_init();
    dim_form_defaults();
    chain_init();
    netsurf_defaults();
    surf_points_form_defaults();
    hog_form_defaults();
    cons_settings_init();
    return 0;
}

struct app_init_rec {
    const char *name;
    int (*init)();
};

/* The module initialisations, in their fixed order. */
static const app_init_rec app_inits[] = {
    {"configuration file", cfg_read},
    {"colour file", col_load},
    {"cursors", cur_init},
    {"tool bar", tbar_init},
    {"menu panel", menu_panel_init},
    {"prompt panel", prompt_panel_init},
    {"form view", form_view_init},
    {"popups", popup_init},
    {"menu file", mnu_open},
    {"message file", msg_init},
    {"prompt stack", msg_prompt_init},
    {"mouse tracking", mouse_init},
    {"status panel", app_init_status},
    {"form defaults", app_init_group},
    {"screen font", font_init},
    {"help", help_init},
    {"coordinate axes", view_axes_init},
    {"selection filter", sel_init},
    {"display records", ent_hooks_init},
    {"graphics area", view_init_graphics},
    {"design database", db_open},
    {"graphics attributes", draw_attr_keep},
};
static_assert(std::size(app_inits) == 22);

int app_stage_software()
{
    hook_add(EVT_EXIT, HOOK_LAST, app_on_exit_jump);
    hook_add(EVT_CLOSE, HOOK_FIRST, app_on_close);
    hook_add(EVT_REPAINT, HOOK_FIRST, app_on_repaint);
    hook_add(EVT_REPAINT, HOOK_LAST, app_post_repaint_done);
    hook_add(EVT_MAIN_MENU, HOOK_LAST, app_on_main_menu);
    for (const app_init_rec &i : app_inits) {
        if (i.init() != 0) {
            app_exit_now(1);
            return -1;
        }
    }
    evt_set_immediate(1);
    app_software_ready = 1;
    log_printf("run");
    return 0;
}

void app_software_unhook()
{
    hook_remove(EVT_EXIT, 0, app_on_exit_jump);
    hook_remove(EVT_CLOSE, 0, app_on_close);
    hook_remove(EVT_REPAINT, 0, app_on_repaint);
    hook_remove(EVT_REPAINT, 0, app_post_repaint_done);
    hook_remove(EVT_MAIN_MENU, 0, app_on_main_menu);
}

int app_on_repaint(event *e)
{
    int old = dd_get_bkcolor();
    dd_set_bkcolor(col_get(2));
    irect r = {(int32_t)e->p[0], (int32_t)e->p[1], (int32_t)e->p[2], (int32_t)e->p[3]};
    dd_clear_rect(&r);
    dd_set_bkcolor(old);
    return 0;
}

int app_post_repaint_done(event *)
{
    event done = {EVT_REPAINT_DONE, {0, 0, 0, 0, 0, 0}};
    qenter(&done);
    return 0;
}

int app_stage_about()
{
    return hook_add(EVT_ABOUT, 0, app_on_about) == 0 ? 0 : -1;
}

void app_about_unhook()
{
    hook_remove(EVT_ABOUT, 0, app_on_about);
}

int app_on_about(event *)
{
    plat_message_box("About QUIRMEX",
                     "QUIRMEX\nInteractive computer-aided manufacturing\n"
                     "Version 1.0", PLAT_MB_OK, 0);
    return 0;
}

int app_stage_software2()
{
    if (prn_init(0) != 0 || cfg_apply_ncdefmode() != 0) {
        app_exit_now(1);                 /* leaves by the run point */
        return -1;
    }
    return 0;
}
