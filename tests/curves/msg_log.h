// Message doubles of the curve test programs: every prompt, error and flash
// is written to the program's call_log, never shown. Included once by each
// program's env.cpp, which keeps its own msg_get.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/msg.h"

struct event;
extern std::vector<std::string> call_log;

int msg_init() { return 0; }
int msg_close(event *) { return 0; }
int msg_count() { return 2000; }

int msg_copy(int n, char *buf, int size)
{
    std::snprintf(buf, (size_t)size, "#%d", n);
    return (int)std::strlen(buf) + 1;
}

void msg_prompt_args(int n, const msg_arg *, int) { call_log.push_back("prompt " + std::to_string(n)); }

int msg_error_text(int kind, const char *format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    call_log.push_back(std::string("error-text ") + buf);
    return kind == 0 ? 1 : 0;
}

/* Each error's arguments, '|' between them, in the order of call_log's
** "error N" lines. */
std::vector<std::string> error_args;

int msg_error_args(int kind, int n, const msg_arg *args, int count)
{
    call_log.push_back("error " + std::to_string(n));
    std::string a;
    for (int i = 0; i < count; i++) {
        char b[64];
        if (args[i].kind == 's')
            a += args[i].s ? args[i].s : "";
        else if (args[i].kind == 'f')
            std::snprintf(b, sizeof b, "%g", args[i].f), a += b;
        else
            a += std::to_string(args[i].i);
        if (i + 1 < count)
            a += '|';
    }
    error_args.push_back(a);
    return kind == 0 ? 1 : 0;
}

void msg_open_failed(const char *) {}
void msg_flash_text(int, int, const char *, unsigned) {}
void msg_flash(int n) { call_log.push_back("flash " + std::to_string(n)); }
int msg_show_at_args(int, int, int, const msg_arg *, int) { return 0; }
