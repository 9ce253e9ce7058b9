/*
** cmd.h -- the main command loop and its recovery.
** The program lives in cmd_loop between start-up and teardown. Leaving a
** command early (Esc, allocation failure, error message, floating-point
** fault, assertion) is always event 32; leaving the program is event 3.
*/
#pragma once
#include <cstdint>

struct event;

/* Per-command state words of the drawing code, cleared with the creation
   commands' counts (created_count and the candidate ring's preview
   counts) before every main menu. */
extern uint32_t cmd_state_words[3];

int      cmd_loop(int argc, char **argv);
void     cmd_finish();
void     cmd_state_reset();
void     cmdline_open_file(int argc, char **argv);
int      app_post_quit();
uint32_t app_exit_now(uint32_t code);
int      app_on_close(event *e);
int      app_on_main_menu(event *e);
void     app_jump_main_menu();
int      app_on_exit_jump(event *e);
int      cmd_menu_point_set();
void     fpe_install();
void     gpf_install();
void     fpe_handler(int sig, int subcode);
void     gpf_handler(int sig);
void     assert_fail(const char *expr, const char *file, int line);
