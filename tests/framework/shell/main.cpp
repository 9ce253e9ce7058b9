/*
** main.cpp -- the shell tests: doubles of modules not built yet, and a
** headless layer for every test.
*/
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "doubles.h"
#include "exchange/dde.h"
#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/cmd.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pool.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "construct/menus.h"
#include "database/dsn.h"
#include "platform/plat.h"
#include "toolpath/cut_menu.h"

shell_record rec;

void rec_reset()
{
    rec = shell_record{};
}

int rec_count(const std::string &s)
{
    int n = 0;
    for (const auto &l : rec.log)
        n += l == s;
    return n;
}

int rec_index(const std::string &s)
{
    for (size_t i = 0; i < rec.log.size(); i++)
        if (rec.log[i] == s)
            return (int)i;
    return -1;
}

static void rec_add_va(const char *prefix, const char *fmt, va_list ap)
{
    char buf[1024];
    vsnprintf(buf, sizeof buf, fmt, ap);
    rec.log.push_back(std::string(prefix) + buf);
}

static void rec_add(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    rec_add_va("", fmt, ap);
    va_end(ap);
}

void shell_layer_up(const char *script)
{
    plat_shutdown();
    plat_options opt = {};
    opt.backend = PLAT_HEADLESS;
    ASSERT_EQ(plat_init(&opt), 0);
    if (script) {
        ASSERT_EQ(plat_script_text(script), 0);
    }
    timer_init();
    hook_init();
    hook_flag_set(EVT_KEY);
    mem_init();
    ASSERT_EQ(wnd_register_class(), 1);
    ASSERT_EQ(wnd_create_main(), 1);
    evt_set_immediate(0);
    qreset();
}

/* ---- Doubles ----------------------------------------------------------- */

static int shell_on_menu(event *e);

int dde_init()
{
    /* the hooks were cleared by the program routine; menus are recorded from here on */
    hook_add(EVT_HELP_CONTEXT, 0, shell_on_menu);
    rec_add("dde_init stage %d", app_stage());
    return 0;
}

void dde_exit()
{
    /* The About hook is undone after the server is stopped. */
    rec_add("dde_exit about %d", hook_find(EVT_ABOUT, app_on_about));
}

int prn_init(int)
{
    rec_add("prn_init stage %d", app_stage());
    return rec.fail_prn ? -1 : 0;
}

int autosave_open()
{
    rec_add("autosave_open");
    return 0;
}

int dsn_open_named(const char *name, int has_dir, int, int)
{
    rec_add("open %s %d", name, has_dir);
    return 0;
}

int dsn_file_menu()
{
    rec_add("dsn_file_menu");
    return 32;
}

int ent_delete_menu()
{
    rec_add("ent_delete_menu");
    return 32;
}

int dsn_modified_note()
{
    return rec.modified;
}

void dsn_modified_note_end()
{
}

int msg_error_text(int kind, const char *format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    rec.errors.push_back(buf);
    if (kind == 0)
        return 1;
    if (kind == 1) {
        event e = {EVT_MAIN_MENU, {0, 0, 0, 0, 0, 0}};
        evt_dispatch(&e);
    }
    return 0;
}

int msg_yes_no_text(const char *, int def)
{
    return def ? 1 : 0;
}

void msg_flash(int n)
{
    rec_add("flash %d", n);
}

/* The rest of the error and flash piece: the entity store's reports. */
int msg_show_at_args(int row, int column, int n, const msg_arg *, int)
{
    rec_add("show %d at %d %d", n, row, column);
    return 0;
}

void msg_flash_text(int row, int column, const char *text, unsigned ms)
{
    rec_add("flash %s at %d %d for %u", text, row, column, ms);
}

int msg_yes_no(int n, int def)
{
    rec_add("yes_no %d default %d", n, def);
    if (rec.answers.empty())
        return def ? 1 : 0;
    int a = rec.answers.front();
    rec.answers.erase(rec.answers.begin());
    return a;
}

static int main_pool_blocks()
{
    pool_walk_entry w = {};
    int n = 0;
    while (pool_walk_next(mem_main_pool(), &w) == 1)
        n += w.in_use == 1;
    return n;
}

/* The real menu engine runs; main menu 45 takes its result from the
   script: the help context it announces while it waits is answered with a
   forced result (event 56). MENU_WAIT leaves the menu waiting until Esc. */
static int shell_on_esc(event *e)
{
    if (!evt_is_esc(e))
        return 0;
    hook_remove(EVT_KEY, 0, shell_on_esc);
    event r = {EVT_MENU_RESULT, {32, 0, 0, 0, 0, 0}};
    qenter(&r);
    return 0;
}

static int shell_on_menu(event *e)
{
    if (e->p[0] != 45 || !menu_waiting())
        return 0;
    rec_add("menu %d", 45);
    rec.main_blocks.push_back(main_pool_blocks());
    int r = 11;                                 /* Quit */
    if (!rec.menu_script.empty()) {
        r = rec.menu_script.front();
        rec.menu_script.erase(rec.menu_script.begin());
    }
    if (r == MENU_WAIT) {
        hook_add(EVT_KEY, 0, shell_on_esc);
        return 0;
    }
    event f = {EVT_MENU_RESULT, {static_cast<uint32_t>(r), 0, 0, 0, 0, 0}};
    qenter(&f);
    return 0;
}

int create_menu()
{
    rec_add("create_menu");
    if (rec.command)
        rec.command();
    return 1;
}

/* The layer is taken down once at the end, as the process entry does. */
class shell_env : public ::testing::Environment {
    void TearDown() override { plat_shutdown(); }
};

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    /* The start-up file search finds the display driver beside the program. */
    if (const char *bin = getenv("QX_BIN_DIR"))
        setenv("quirmex", bin, 1);
    ::testing::AddGlobalTestEnvironment(new shell_env);
    return RUN_ALL_TESTS();
}
