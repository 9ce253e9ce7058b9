/*
** msg_show.cpp -- messages in popups: the error popup, popups at a screen
** position and flashed messages.
** Texts are formatted once, with a bound.
*/
#include "framework/msg.h"

#include <cstdio>
#include <cstring>

#include "framework/cfg.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/popup.h"
#include "framework/timer.h"
#include "framework/wnd.h"

constexpr size_t MSG_TEXT = 256;          /* a formatted message: 255 characters */
constexpr size_t MSG_ERROR_MAX = 267;     /* error text with message 138 appended */
constexpr int    MSG_ERROR_ROW = 4, MSG_ERROR_COLUMN = 20;
constexpr int    MSG_FLASH_ROW = 12, MSG_FLASH_COLUMN = 35;

/* The error text, with message 138 appended whole: the text is cut so that
** both fit the bound. */
static int msg_error_show(int kind, const char *text)
{
    char tail[MSG_TEXT], buf[MSG_ERROR_MAX + 1];
    msg_copy(138, tail, sizeof tail);
    size_t room = MSG_ERROR_MAX - strlen(tail);
    snprintf(buf, sizeof buf, "%.*s%s", static_cast<int>(room), text, tail);
    popup_push(MSG_ERROR_ROW, MSG_ERROR_COLUMN, buf);
    wait_key_or_click(7);
    popup_pop();
    if (kind == 0)
        return 1;
    if (kind == 1) {
        event e = {EVT_MAIN_MENU, {0, 0, 0, 0, 0, 0}};
        evt_dispatch(&e);
    }
    return 0;
}

int msg_error_text(int kind, const char *format, ...)
{
    char text[MSG_ERROR_MAX + 1];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return msg_error_show(kind, text);
}

int msg_show_at_args(int row, int column, int n, const msg_arg *args, int count)
{
    char text[MSG_TEXT];
    msg_format(text, sizeof text, msg_get(n), args, count);
    return popup_push(row, column, text);
}

void msg_flash_text(int row, int column, const char *text, unsigned ms)
{
    int mode;
    cur_get_mode(&mode);
    cur_set_mode(CUR_ARROW);
    popup_push(row, column, text);
    delay_ms(ms);
    popup_pop();
    cur_set_mode(mode);
}

void msg_flash(int n)
{
    char text[MSG_TEXT];
    msg_copy(n, text, sizeof text);
    msg_flash_text(MSG_FLASH_ROW, MSG_FLASH_COLUMN, text, static_cast<unsigned>(cfg_settings()->wait_ms));
}
