/*
** cmd.cpp -- the main command loop and its recovery.
**
** Invariants:
**  1. The exit and main-menu points exist only while cmd_loop runs; the last
**     handlers of events 3 and 32 jump (throw app_jump) only to a point
**     that exists, else they return to their sender.
**  2. A floating-point fault cannot throw from its signal handler: it
**     siglongjmps to the menu point, where it is reported in ordinary code
**     and the usual road (event 32) follows. The forms the jump left open
**     are dropped first: their buffers lay in frames that no longer exist,
**     so event 32 must not restore through them. Math-library domain errors trap
**     as invalid operations, so a computation never goes on with a made-up
**     result.
**  3. A protection fault is not recovered from: memory may be corrupt. What
**     can be saved is flushed and the program ends.
*/
#include "framework/cmd.h"

#include <cfenv>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "construct/cons.h"
#include "construct/menus.h"
#include "database/dsn.h"
#include "display/view_cmd.h"
#include "exchange/dde.h"
#include "framework/app.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "platform/plat.h"
#include "surfaces/cand.h"
#include "toolpath/cut_menu.h"

uint32_t cmd_state_words[3];

static bool       cmd_exit_set;
static bool       cmd_menu_set;
static sigjmp_buf cmd_sig_point;
static volatile sig_atomic_t cmd_sig_armed;
static volatile sig_atomic_t cmd_sig_subcode;
static void      *cmd_walk_mark;

/* The system's name in the main-menu prompt (at most 31 characters). */
static const char cmd_title[] = "QUIRMEX";

typedef int (*cmd_fn)();

/* Main menu 45: the command group of each item; null: no command. */
static const cmd_fn cmd_table[14] = {
    create_menu,        /* 0 Create */
    edit_menu,          /* 1 Edit */
    view_dyn_cmd,       /* 2 View */
    xform_menu,         /* 3 Transform */
    ent_delete_menu,    /* 4 Delete */
    dsn_file_menu,      /* 5 File */
    lvl_menu,           /* 6 Levels */
    nc_cut_menu_loop,   /* 7 NC */
    analyze_menu,       /* 8 Analyze */
    settings_menu,      /* 9 System settings */
    nullptr,            /* 10 */
    app_post_quit,      /* 11 Quit */
    nullptr,            /* 12 */
    nullptr,            /* 13 */
};

int cmd_menu_point_set()
{
    return cmd_menu_set ? 1 : 0;
}

void cmd_state_reset()
{
    memset(cmd_state_words, 0, sizeof cmd_state_words);
    created_count = 0;
    cand_shown = 0;
    /* a command left mid-preview must not have the next clear take back
    ** or delete entities that are no longer its own */
    cand_tail_count = 0;
    cand_delete_flag = 0;
}

void cmd_finish()
{
    evt_drain();
    event e = {EVT_MAIN_MENU, {0, 0, 0, 0, 0, 0}};
    qenter(&e);
    evt_drain();
}

void cmdline_open_file(int argc, char **argv)
{
    if (argc < 2 || !argv[1])
        return;
    evt_drain();
    dsn_open_named(argv[1], strchr(argv[1], '/') != nullptr, 1, 0);
}

int app_post_quit()
{
    event e = {EVT_CLOSE, {0, 0, 0, 0, 0, 0}};
    qenter(&e);
    return 0;
}

uint32_t app_exit_now(uint32_t code)
{
    event e = {EVT_EXIT, {code, 0, 0, 0, 0, 0}};
    return evt_dispatch(&e);
}

int app_on_close(event *e)
{
    int modified = dsn_modified_note();
    int confirmed = 1;
    /* The Quit item always asks; the close box only for unsaved changes. */
    if (e->p[0] == 0 || modified)
        confirmed = msg_yes_no(279, modified ? 0 : 1) == 1;
    dsn_modified_note_end();
    if (confirmed) {
        evt_drain();
        winpos_save();
        app_exit_now(1);
    }
    return 0;
}

void app_jump_main_menu()
{
    throw app_jump{CMD_MENU_POINT, 1};
}

int app_on_main_menu(event *)
{
    if (cmd_menu_set)
        app_jump_main_menu();
    return 0;
}

int app_on_exit_jump(event *e)
{
    hook_remove(EVT_EXIT, 0, app_on_exit_jump);
    if (app_is_started() && cmd_exit_set)
        throw app_jump{CMD_EXIT_POINT, e->p[0]};
    if (app_is_software_ready())
        throw app_jump{APP_RUN_POINT, e->p[0]};
    return 0;
}

/* ---- Faults ------------------------------------------------------------ */

/* Subcodes of the report, by the kind of floating-point fault. */
static int cmd_fpe_subcode(int code)
{
    switch (code) {
    case FPE_FLTINV: return 0x81;
    case FPE_FLTDIV: case FPE_INTDIV: return 0x83;
    case FPE_FLTOVF: case FPE_INTOVF: return 0x84;
    case FPE_FLTUND: return 0x85;
    case FPE_FLTRES: return 0x86;
    default: return 0x8C;
    }
}

void fpe_handler(int, int code)
{
    if (!cmd_sig_armed) {
        static const char msg[] = "Floating point error outside the command loop\n";
        (void)!write(2, msg, sizeof msg - 1);
        app_crash_flush();
        _exit(3);
    }
    cmd_sig_subcode = cmd_fpe_subcode(code);
    siglongjmp(cmd_sig_point, 1);
}

void gpf_handler(int sig)
{
    static const char msg[] = "GP Fault\n";
    (void)!write(2, msg, sizeof msg - 1);
    app_crash_flush();
    /* Ends the program with the fault's own signal. */
    signal(sig, SIG_DFL);
    raise(sig);
}

static void cmd_gpf_entry(int sig, int)
{
    gpf_handler(sig);
}

void fpe_install()
{
    plat_fp_traps(1);
    /* Domain errors of the math library raise the invalid-operation flag;
       trapping it abandons the computation instead of going on with a
       meaningless result. */
    feenableexcept(FE_INVALID);
    plat_fault_handlers(fpe_handler, cmd_gpf_entry);
}

void gpf_install()
{
    plat_fault_handlers(fpe_handler, cmd_gpf_entry);
}

static void cmd_faults_remove()
{
    cmd_sig_armed = 0;
    fedisableexcept(FE_INVALID);
    plat_fp_traps(0);
    feclearexcept(FE_ALL_EXCEPT);
    plat_fault_handlers(nullptr, nullptr);
}

/* ---- The loop ---------------------------------------------------------- */

namespace {
/* Clears the points and the fault handlers however cmd_loop is left. */
struct cmd_loop_scope {
    ~cmd_loop_scope()
    {
        cmd_faults_remove();
        cmd_menu_set = false;
        cmd_exit_set = false;
    }
};
}

static void cmd_run_item(int item)
{
    if (item == 100) {
        dde_backplot_session();
    } else if (item >= 0 && item <= 13 && cmd_table[item]) {
        cmd_table[item]();
    }
}

int cmd_loop(int argc, char **argv)
{
    cmd_loop_scope scope;
    try {
        cmd_exit_set = true;
        if (autosave_open() != 1)
            cmdline_open_file(argc, argv);
        fpe_install();
        gpf_install();
        for (;;) {
            try {
                cmd_menu_set = true;
                cmd_walk_mark = hook_walks_mark();
                if (sigsetjmp(cmd_sig_point, 1) != 0) {
                    /* Back from a floating-point fault: the fault left the
                       unit's state and the event walks behind. */
                    cmd_sig_armed = 0;
                    hook_walks_reset(cmd_walk_mark);
                    form_drop_all();
                    feclearexcept(FE_ALL_EXCEPT);
                    fpe_install();
                    msg_error_text(1, "Floating point error subcode:%x", (unsigned)cmd_sig_subcode);
                }
                cmd_sig_armed = 1;
                for (;;) {
                    cmd_state_reset();
                    msg_prompt(830, cmd_title);
                    cmd_run_item(menu(45, 0, 0));
                    cmd_finish();
                }
            } catch (const app_jump &j) {
                cmd_sig_armed = 0;
                if (j.point != CMD_MENU_POINT)
                    throw;
            }
        }
    } catch (const app_jump &j) {
        if (j.point != CMD_EXIT_POINT)
            throw;
        return (int)j.code;
    }
}
