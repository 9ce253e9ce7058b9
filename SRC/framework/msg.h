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
#include <type_traits>

struct event;

/* A message text comes from a file the user can edit, so it is never handed
** to printf as a format: the calls by message number keep each argument
** with its kind, and msg_format fills in only the conversions that have an
** argument of their kind. A conversion without one, or one the system does
** not use (%n, %*d, a '$'), is shown as it is written. */
struct msg_arg {
    char        kind;      /* 'i' whole number, 'f' floating, 's' text */
    long long   i;
    double      f;
    const char *s;
};

template <class T> constexpr msg_arg msg_arg_of(T v)
{
    msg_arg a = {};
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        a.kind = 'i';
        a.i = static_cast<long long>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        a.kind = 'f';
        a.f = static_cast<double>(v);
    } else {
        static_assert(std::is_convertible_v<T, const char *>, "a message argument is a number or a text");
        a.kind = 's';
        a.s = v;
    }
    return a;
}

/* The text of format with its conversions filled from args (count of them),
** cut to size: the length written. */
int msg_format(char *buf, size_t size, const char *format, const msg_arg *args, int count);

/* The message file. Message 0 means no message and reads empty. */
[[nodiscard]] int msg_init();
int         msg_close(event *e);
const char *msg_get(int n);
int         msg_copy(int n, char *buf, int size);      /* length copied + 1 */
int         msg_count();

/* Message n formatted over the arguments into buf. */
template <class... A> int msg_format_n(char *buf, size_t size, int n, A... a);

/* The prompt line (message n formatted; 0 or a null format clears it) and
** its tail, shown after the line. */
void msg_prompt_args(int n, const msg_arg *args, int count);
template <class... A> void msg_prompt(int n, A... a);
void msg_prompt_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
void msg_prompt_va(const char *format, va_list ap);
void msg_prompt2_args(int n, const msg_arg *args, int count);
template <class... A> void msg_prompt2(int n, A... a);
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
int  msg_error_args(int kind, int n, const msg_arg *args, int count);
template <class... A> int msg_error(int kind, int n, A... a);
void msg_open_failed(const char *name);
void msg_is_device(const char *name);
int  msg_show_at_args(int row, int column, int n, const msg_arg *args, int count);
template <class... A> int msg_show_at(int row, int column, int n, A... a);
void msg_flash_text(int row, int column, const char *text, unsigned ms);
void msg_flash(int n);
int  msg_yes_no_text(const char *question, int def);   /* 0 no, 1 yes, 27 Esc */
int  msg_yes_no(int n, int def);

/* The calls by message number: the arguments with their kinds (one spare
** element keeps the array whole when there are none). */
template <class... A> int msg_format_n(char *buf, size_t size, int n, A... a)
{
    const msg_arg v[] = {msg_arg_of(a)..., msg_arg{}};
    return msg_format(buf, size, msg_get(n), v, static_cast<int>(sizeof...(A)));
}

template <class... A> void msg_prompt(int n, A... a)
{
    const msg_arg v[] = {msg_arg_of(a)..., msg_arg{}};
    msg_prompt_args(n, v, static_cast<int>(sizeof...(A)));
}

template <class... A> void msg_prompt2(int n, A... a)
{
    const msg_arg v[] = {msg_arg_of(a)..., msg_arg{}};
    msg_prompt2_args(n, v, static_cast<int>(sizeof...(A)));
}

template <class... A> int msg_error(int kind, int n, A... a)
{
    const msg_arg v[] = {msg_arg_of(a)..., msg_arg{}};
    return msg_error_args(kind, n, v, static_cast<int>(sizeof...(A)));
}

template <class... A> int msg_show_at(int row, int column, int n, A... a)
{
    const msg_arg v[] = {msg_arg_of(a)..., msg_arg{}};
    return msg_show_at_args(row, column, n, v, static_cast<int>(sizeof...(A)));
}
