/*
** msg_err.cpp -- errors by message number: the message formatted with its
** arguments, then shown by the error popup as it is, so that a '%' in a file
** name stays a '%'.
*/
#include "framework/msg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

constexpr size_t MSG_TEXT = 256;          /* a formatted message: 255 characters */

int msg_error_args(int kind, int n, const msg_arg *args, int count)
{
    char text[MSG_TEXT];
    msg_format(text, sizeof text, msg_get(n), args, count);
    return msg_error_text(kind, "%s", text);
}

void msg_open_failed(const char *name)
{
    int err = errno;
    msg_error(0, 45, name, strerror(err));
}

void msg_is_device(const char *name) { msg_error(0, 628, name); }
