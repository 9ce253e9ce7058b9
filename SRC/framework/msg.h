/*
** msg.h -- the message file and the message display.
** No prompt, warning or error text of the system is built in: every one is
** a numbered message of the message file, read through a small cache. The
** prompt line with its tail and its save stack, the error popup that can
** return to the main menu, popups at a position, flashed messages and the
** yes/no question are shown from here.
*/
#pragma once
#include <cstddef>
#include <cstdarg>

struct event;

/* The message file. Message 0 means no message and reads empty. */
[[nodiscard]] int msg_init();
int         msg_close(event *e);
const char *msg_get(int n);
int         msg_copy(int n, char *buf, int size);      /* length copied + 1 */
int         msg_count();

/* The prompt line (message n formatted; 0 or a null format clears it) and
** its tail, shown after the line. */
void msg_prompt(int n, ...);
void msg_prompt_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
void msg_prompt_va(const char *format, va_list ap);
void msg_prompt2(int n, ...);
void msg_prompt2_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
void msg_prompt2_va(const char *format, va_list ap);
void msg_prompt_show();
const char *msg_prompt_line();
const char *msg_prompt_tail();

/* The prompt stack. */
void msg_prompt_push();
void msg_prompt_push_clear();
void msg_prompt_pop();
void msg_prompt_pop_quiet();
int  msg_prompt_init();
int  msg_prompt_exit(event *e);
int  msg_prompt_depth();          /* saved pairs */

/* Errors: kind 0 goes on (result 1), kind 1 returns to the main menu. */
int  msg_error_text(int kind, const char *format, ...) __attribute__((format(printf, 2, 3)));
int  msg_error(int kind, int n, ...);
void msg_open_failed(const char *name);
void msg_is_device(const char *name);
int  msg_show_at(int row, int column, int n, ...);
void msg_flash_text(int row, int column, const char *text, unsigned ms);
void msg_flash(int n);
int  msg_yes_no_text(const char *question, int def);   /* 0 no, 1 yes, 27 Esc */
int  msg_yes_no(int n, int def);
