/*
** msg_prompt.cpp -- the prompt line, its tail and the prompt stack.
** The text shown is the line followed by the tail, cut to 255 characters;
** every change is dispatched at once (event 29), so the prompt panel is up
** to date when a call returns.
*/
#include "framework/msg.h"

#include <cstdio>
#include <cstring>

#include "framework/evt.h"
#include "framework/stack.h"

constexpr size_t MSG_LINE = 256;

static char msg_line[MSG_LINE];
static char msg_tail[MSG_LINE];
static char msg_shown[MSG_LINE];
static lst *msg_stack;              /* line, tail, line, tail ... newest first */

static int msg_on_push(event *e);
static int msg_on_pop(event *e);
static int msg_on_pop_all(event *e);
static int msg_prompt_reset(event *e);

static void msg_send_prompt()
{
    event e = {EVT_PROMPT_TEXT, {0, 0, 0, 0, 0, 0}};
    if (msg_line[0]) {
        size_t n = strlen(msg_line);
        memcpy(msg_shown, msg_line, n);
        snprintf(msg_shown + n, sizeof msg_shown - n, "%s", msg_tail);
        evt_ptr_set(&e, 0, msg_shown);
    } else {
        evt_ptr_set(&e, 0, nullptr);
    }
    evt_dispatch(&e);
}

/* The text formatted into buf, or buf emptied for a null format. */
static void msg_set(char *buf, const char *format, va_list ap)
{
    if (format)
        vsnprintf(buf, MSG_LINE, format, ap);
    else
        buf[0] = '\0';
}

void msg_prompt_va(const char *format, va_list ap)
{
    msg_set(msg_line, format, ap);
    msg_send_prompt();
}

void msg_prompt_text(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    msg_prompt_va(format, ap);
    va_end(ap);
}

/* A message text is filled over its caller's arguments, never used as a
** format (msg.h). */
static void msg_set_n(char *buf, int n, const msg_arg *args, int count)
{
    if (n)
        msg_format(buf, MSG_LINE, msg_get(n), args, count);
    else
        buf[0] = '\0';
}

void msg_prompt_args(int n, const msg_arg *args, int count)
{
    msg_set_n(msg_line, n, args, count);
    msg_send_prompt();
}

void msg_prompt2_va(const char *format, va_list ap) { msg_set(msg_tail, format, ap); }

void msg_prompt2_text(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    msg_prompt2_va(format, ap);
    va_end(ap);
}

void msg_prompt2_args(int n, const msg_arg *args, int count) { msg_set_n(msg_tail, n, args, count); }

void msg_prompt_show() { msg_send_prompt(); }

const char *msg_prompt_line() { return msg_line; }
const char *msg_prompt_tail() { return msg_tail; }

static void msg_send_stack(uint32_t type, uint32_t p1)
{
    event e = {type, {p1, 0, 0, 0, 0, 0}};
    evt_dispatch(&e);
}

void msg_prompt_push()       { msg_send_stack(EVT_PROMPT_PUSH, 0); }
void msg_prompt_push_clear() { msg_send_stack(EVT_PROMPT_PUSH, 1); }
void msg_prompt_pop()        { msg_send_stack(EVT_PROMPT_POP, 1); }
void msg_prompt_pop_quiet()  { msg_send_stack(EVT_PROMPT_POP, 0); }

int msg_prompt_init()
{
    hook_add(EVT_PROMPT_PUSH, 0, msg_on_push);
    hook_add(EVT_PROMPT_POP, 0, msg_on_pop);
    hook_add(EVT_PROMPT_RESET, 0, msg_on_pop_all);
    hook_add_mask(2, msg_prompt_reset);
    hook_add_mask(4, msg_prompt_exit);
    return 0;
}

int msg_prompt_exit(event *)
{
    lst_destroy(msg_stack);
    msg_stack = nullptr;
    hook_remove(EVT_PROMPT_PUSH, 0, msg_on_push);
    hook_remove(EVT_PROMPT_POP, 0, msg_on_pop);
    hook_remove(EVT_PROMPT_RESET, 0, msg_on_pop_all);
    hook_remove_mask(2, msg_prompt_reset);
    hook_remove_mask(4, msg_prompt_exit);
    return 0;
}

int msg_prompt_depth() { return msg_stack ? static_cast<int>(lst_count(msg_stack)) / 2 : 0; }

static int msg_on_push(event *e)
{
    if (!msg_stack && !(msg_stack = lst_create()))
        return 0;
    lst_push(msg_stack, msg_line, static_cast<uint32_t>(strlen(msg_line) + 1));
    lst_push(msg_stack, msg_tail, static_cast<uint32_t>(strlen(msg_tail) + 1));
    if (e->p[0])
        msg_tail[0] = '\0';
    return 0;
}

/* Pops one saved text into buf; the stack goes when it is empty. */
static void msg_pop_into(char *buf)
{
    uint32_t size = MSG_LINE - 1;
    if (lst_copy_first(msg_stack, buf, &size) != 0)
        size = 0;
    buf[size < MSG_LINE ? size : MSG_LINE - 1] = '\0';
    lst_pop(msg_stack);
}

static void msg_pop_pair()
{
    msg_pop_into(msg_tail);
    msg_pop_into(msg_line);
    if (lst_is_empty(msg_stack)) {
        lst_destroy(msg_stack);
        msg_stack = nullptr;
    }
}

static int msg_on_pop(event *e)
{
    if (!msg_stack)
        return 0;
    msg_pop_pair();
    if (e->p[0])
        msg_send_prompt();
    return 0;
}

static int msg_on_pop_all(event *)
{
    while (msg_stack)
        msg_pop_pair();
    msg_send_prompt();
    return 0;
}

static int msg_prompt_reset(event *)
{
    lst_destroy(msg_stack);
    msg_stack = nullptr;
    msg_line[0] = msg_tail[0] = '\0';
    msg_send_prompt();
    return 0;
}
