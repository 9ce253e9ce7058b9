/*
** app.h -- program entry, staged start-up and teardown.
** Every run walks the same skeleton: the entry, the program routine, the run
** routine that waits for the main window and then brings the stages up one
** by one, and the teardown that undoes exactly the stages reached. The basic
** failure boxes live here too.
*/
#pragma once
#include <cstdint>

struct event;

/* The jump points of the program. A jump is this exception, thrown by the
   last handler of events 32 and 3 and caught only at its point, so that
   the destructors of the frames it leaves run. */
enum APP_POINT : int32_t {
    APP_RUN_POINT = 1,
    CMD_EXIT_POINT = 2,
    CMD_MENU_POINT = 3,
};
struct app_jump {
    APP_POINT point;
    uint32_t  code;
};

#define APP_ARG_LEN 260       /* buffer of each argument, terminator included */

/* app_main's result, the process's exit status: a start that did not reach
** the command loop (window, display, software stage) is a failure; a
** headless run whose input script ended while the program waited ends
** with APP_EXIT_SCRIPT_WAIT, one whose "clients" line outlasted its limit
** with the platform's PLAT_EXIT_CLIENTS_WAIT. */
constexpr int APP_EXIT_OK = 0, APP_EXIT_START_FAILED = 1, APP_EXIT_SCRIPT_WAIT = 3;

int  app_main(int argc, char **argv);
void app_run(int argc, char **argv);
int  app_startup(const char *program_path);
void app_shutdown();
int  app_stage();                 /* the stage counter */
int  app_is_started();
int  app_is_software_ready();

[[gnu::format(printf, 2, 3)]]
int  error_box(int ignored, const char *format, ...);
int  sys_error_box(int ignored, const char *text, int code, int extra);
int  errdll_load();
void errdll_unload();
void errdll_get_string(int code, char *buffer, int size, int extra);
int  win_version();

int  w32s_load();
void w32s_unload();
int  app_stage_display();
void app_display_exit();
int  app_stage_tz();
int  tz_init();
int32_t tz_bias();
int  app_stage_software();
void app_software_unhook();
int  app_init_group();
int  app_stage_about();
void app_about_unhook();
int  app_stage_software2();
int  app_on_about(event *e);
int  app_on_repaint(event *e);
int  app_post_repaint_done(event *e);

/* What can be saved is written out before a fatal fault ends the program;
   the module that keeps the design's safety copy sets the routine. */
void app_set_crash_flush(void (*fn)());
void app_crash_flush();
