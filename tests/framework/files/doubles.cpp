/*
** doubles.cpp -- the error popup, which waits for a key, stands in here as
** a line on standard error: "popup <kind>: <text>". The error kind still
** returns to the main menu through event 32.
*/
#include <cstdarg>
#include <cstdio>

#include "framework/evt.h"
#include "framework/msg.h"

int msg_error_text(int kind, const char *format, ...)
{
    char text[600];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    fprintf(stderr, "popup %d: %s\n", kind, text);
    if (kind == 1) {
        event e = {EVT_MAIN_MENU, {0, 0, 0, 0, 0, 0}};
        evt_dispatch(&e);
    }
    return kind == 0 ? 1 : 0;
}

int msg_error(int kind, int n, ...)
{
    return msg_error_text(kind, "message %d", n);
}
