/*
** app_box.cpp -- the failure boxes of the program, the system's error texts,
** the assertion report and what is written out before a fatal fault. Apart from the start-up so
** that every module can report through them without bringing the whole
** start-up along.
*/
#include "framework/app.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/cmd.h"
#include "framework/msg.h"
#include "platform/plat.h"

static void (*app_flush_fn)();

int error_box(int, const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);     /* cut, never overrun */
    va_end(ap);
    return plat_message_box("ERROR", text, PLAT_MB_OK, 0);
}

int sys_error_box(int, const char *text, int code, int extra)
{
    char buf[512];
    snprintf(buf, sizeof buf, "%s", text ? text : "");
    size_t len = strlen(buf);
    /* Room is what is left of the buffer, never less than the terminator. */
    errdll_get_string(code, buf + len, (int)(sizeof buf - len), extra);
    return plat_message_box("SYSTEM ERROR", buf, PLAT_MB_OK, 0);
}

int errdll_load()
{
    return 0;
}

void errdll_unload()
{
}

void errdll_get_string(int code, char *buffer, int size, int)
{
    if (!buffer || size <= 0)
        return;
    buffer[0] = 0;
    if (plat_error_text(code, buffer, (size_t)size) < 0)
        buffer[size - 1] = 0;
}

void app_set_crash_flush(void (*fn)())
{
    app_flush_fn = fn;
}

void app_crash_flush()
{
    void (*fn)() = app_flush_fn;
    app_flush_fn = nullptr;          /* never twice, even if it faults */
    if (fn)
        fn();
}

void assert_fail(const char *expr, const char *file, int line)
{
    if (expr)
        msg_error_text(1, "assertion failed\n%s\n%s(%d)", expr, file, line);
    else
        msg_error_text(1, "assertion failed\n%s(%d)", file, line);
}
