/*
** twin.cpp -- text windows.
**
** Invariants:
**  1. twin_tab[0 .. twin_n - 1] are the open windows in the order they were
**     opened; a closed window leaves no gap.
**  2. Each kept row is a NUL-terminated text of at most the window's width;
**     it is what the row shows, so a redraw repeats the window exactly.
**  3. The repaint, font and reset handlers are registered from the first
**     opening until twin_close_all. Windows are released by their owner's
**     twin_close, by the return to the main menu and at exit -- never by a
**     back-one-level event, because the code that opened a window may still
**     hold it after leaving an inner menu.
*/
#include "framework/twin.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/bevel.h"
#include "framework/col.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/timer.h"

constexpr int TWIN_MAX = 10;
constexpr int TWIN_FORMAT = 512;      /* longest formatted text; longer is cut */

static twin *twin_tab[TWIN_MAX];
static int   twin_n;
static int   twin_hooked;

static void twin_frame(const twin *w, irect *f)
{
    int k = bevel_margin() + bevel_width();
    ipt a, b;
    dd_cell_to_pixel(w->col0, w->row0, &a);
    dd_cell_to_pixel(w->col1 + 1, w->row1 + 1, &b);
    *f = {a.x - k, a.y - k, b.x + k - 1, b.y + k - 1};
}

static void twin_draw_frame(const twin *w)
{
    bevel_box(&w->save.rect, col_get(COL_LIST_BG), col_get(COL_LIST_LIGHT), col_get(COL_LIST_DARK),
              col_get(COL_LIST_LINE));
}

static void twin_draw_at(int col, int row, const char *text)
{
    ipt at;
    dd_cell_to_pixel(col, row, &at);
    bevel_text(&at, text, col_get(COL_LIST_TEXT), col_get(COL_LIST_BG));
}

static char *twin_row_text(const twin *w, int row) { return w->kept + (row - w->row0) * w->pitch; }

/* Stores n characters at the output position, draws them and advances. */
static void twin_write(twin *w, const char *s, int n)
{
    int room = w->col1 - w->col + 1;
    if (n > room)
        n = room;
    if (n <= 0)
        return;
    char *line = twin_row_text(w, w->row);
    int c = w->col - w->col0, len = static_cast<int>(strlen(line));
    for (int i = len; i < c; i++)
        line[i] = ' ';
    memcpy(line + c, s, static_cast<size_t>(n));
    if (c + n > len)
        line[c + n] = '\0';
    char buf[TWIN_FORMAT + 1];
    memcpy(buf, s, static_cast<size_t>(n));
    buf[n] = '\0';
    twin_draw_at(w->col, w->row, buf);
    w->col += n;
}

static int twin_index(const twin *w)
{
    for (int i = 0; i < twin_n; i++)
        if (twin_tab[i] == w)
            return i;
    return -1;
}

static void twin_hooks(int on)
{
    if (on && !twin_hooked) {
        hook_add(EVT_REPAINT, 0, twin_on_repaint);
        hook_add(EVT_FONT, 0, twin_on_font);
        hook_add_mask(6, twin_close_all);
    } else if (!on && twin_hooked) {
        hook_remove(EVT_REPAINT, 0, twin_on_repaint);
        hook_remove(EVT_FONT, 0, twin_on_font);
        hook_remove_mask(6, twin_close_all);
    }
    twin_hooked = on;
}

static void twin_queue(uint32_t type)
{
    event e = {type, {0, 0, 0, 0, 0, 0}};
    qenter(&e);
}

twin *twin_open(int col0, int row0, int col1, int row1, uint32_t flags)
{
    if (twin_n >= TWIN_MAX || col1 < col0 || row1 < row0)
        return nullptr;
    twin *w = static_cast<twin *>(emalloc(sizeof(twin)));
    if (!w || w == EMEM_EMPTY)
        return nullptr;
    *w = {};
    w->col0 = col0;
    w->row0 = row0;
    w->col1 = col1;
    w->row1 = row1;
    w->flags = flags;
    w->pitch = col1 - col0 + 2;
    uint32_t bytes = static_cast<uint32_t>(w->pitch * (row1 - row0 + 1));
    w->kept = static_cast<char *>(emalloc(bytes));
    if (!w->kept) {
        efree(w);
        return nullptr;
    }
    memset(w->kept, 0, bytes);
    twin_tab[twin_n++] = w;
    twin_hooks(1);
    w->col = col0;
    w->row = row0;
    irect f;
    twin_frame(w, &f);
    if (scr_save(&w->save, &f) != 0)
        w->save.saved = {};
    twin_draw_frame(w);
    /* announced once it is open: a failed open is never closed, and what it
       suspends (a rubber band) would stay held */
    twin_queue(EVT_TWIN_OPEN);
    return w;
}

static void twin_release(twin *w)
{
    scr_free(&w->save);
    efree(w->kept);
    efree(w);
}

int twin_close(twin *w)
{
    int i = twin_index(w);
    if (i < 0)
        return -1;
    twin_queue(EVT_TWIN_CLOSE);
    scr_restore(&w->save);
    twin_release(w);
    for (; i + 1 < twin_n; i++)
        twin_tab[i] = twin_tab[i + 1];
    twin_tab[--twin_n] = nullptr;
    return 0;
}

/* The command that held the windows is gone: release them without putting
** the screen back (what comes next repaints). */
int twin_close_all(event *)
{
    while (twin_n > 0) {
        twin_release(twin_tab[twin_n - 1]);
        twin_tab[--twin_n] = nullptr;
    }
    twin_hooks(0);
    return 0;
}

int twin_goto(twin *w, int dx, int dy)
{
    int c = w->col0 + dx, r = w->row0 + dy;
    int cc = c < w->col0 ? w->col0 : c > w->col1 ? w->col1 : c;
    int rr = r < w->row0 ? w->row0 : r > w->row1 ? w->row1 : r;
    w->col = cc;
    w->row = rr;
    return cc == c && rr == r ? 0 : -1;
}

int twin_clear(twin *w)
{
    if (twin_index(w) < 0)
        return -1;
    twin_draw_frame(w);
    w->col = w->col0;
    w->row = w->row0;
    memset(w->kept, 0, static_cast<size_t>(w->pitch * (w->row1 - w->row0 + 1)));
    return 0;
}

int twin_text_empty(const twin *w) { return w->kept[0] == '\0'; }

int twin_wait_key(twin *w) { return w ? wait_key_or_click(0) : -1; }

int twin_next_line(twin *w)
{
    if (w->row >= w->row1)
        return -1;
    w->row++;
    w->col = w->col0;
    return 0;
}

int twin_newline(twin *w)
{
    if (!w)
        return -1;
    if (twin_next_line(w) == 0)
        return 0;
    int key = w->flags & TWIN_PAUSE ? wait_key_or_click(3) : 0;
    twin_clear(w);
    return key;
}

int twin_put(twin *w, const char *text)
{
    twin_write(w, text, static_cast<int>(strlen(text)));
    return 0;
}

int twin_puts(twin *w, const char *text)
{
    int len = static_cast<int>(strlen(text));
    if (len == 0)
        return 0;
    int room = w->col1 - w->col + 1;
    if ((w->flags & TWIN_CUT) && len > room)
        len = room;
    int n = len < room ? len : room;
    twin_write(w, text, n);
    while (n < len) {
        if (twin_newline(w) < 0)
            return -1;
        int m = w->col1 - w->col + 1;
        if (m > len - n)
            m = len - n;
        twin_write(w, text + n, m);
        n += m;
    }
    return 0;
}

/* Writers of a formatted text, one per way of laying it out. */
static int twin_out_lines(twin *w, char *buf)
{
    for (char *s = buf;;) {
        char *nl = strchr(s, '\n');
        if (nl)
            *nl = '\0';
        if (twin_puts(w, s) < 0)
            return -1;
        if (!nl)
            return 0;
        if (twin_newline(w) < 0)
            return -1;
        s = nl + 1;
    }
}

static int twin_out_center(twin *w, char *buf)
{
    int blanks = (w->col1 - w->col + 1 - static_cast<int>(strlen(buf))) / 2;
    for (int i = 0; i < blanks; i++)
        twin_write(w, " ", 1);
    return twin_puts(w, buf);
}

static int twin_out_wrap(twin *w, char *buf)
{
    const char *s = buf;
    while (*s) {
        if (*s == '\n') {
            if (twin_newline(w) < 0)
                return -1;
            s++;
            continue;
        }
        if (*s == ' ' || *s == '\t') {
            s++;
            continue;
        }
        int n = static_cast<int>(strcspn(s, " \t\n"));
        if (w->col == w->col0)
            twin_write(w, " ", 1);
        else if (w->col + n - 1 > w->col1) {
            if (twin_newline(w) < 0)
                return -1;
            twin_write(w, " ", 1);
        }
        char word[TWIN_FORMAT + 1];
        memcpy(word, s, static_cast<size_t>(n));
        word[n] = '\0';
        if (twin_puts(w, word) < 0)
            return -1;
        if (w->col <= w->col1)
            twin_write(w, " ", 1);
        s += n;
    }
    return 0;
}

/* Formats (TWIN_FORMAT characters at most; longer text is cut) and writes. */
static int twin_vout(twin *w, int (*out)(twin *, char *), const char *format, va_list ap)
{
    char buf[TWIN_FORMAT + 1];
    vsnprintf(buf, sizeof buf, format, ap);
    return out(w, buf);
}

int twin_printf(twin *w, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = twin_vout(w, twin_out_lines, format, ap);
    va_end(ap);
    return r;
}

int twin_printf_center(twin *w, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = twin_vout(w, twin_out_center, format, ap);
    va_end(ap);
    return r;
}

int twin_printf_wrap(twin *w, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = twin_vout(w, twin_out_wrap, format, ap);
    va_end(ap);
    return r;
}

void twin_redraw(twin *w, int resave)
{
    irect f;
    twin_frame(w, &f);
    if (resave) {
        scr_free(&w->save);
        if (scr_save(&w->save, &f) != 0)
            w->save.saved = {};
    }
    w->save.rect = f;
    twin_draw_frame(w);
    for (int r = w->row0; r <= w->row1; r++)
        if (*twin_row_text(w, r))
            twin_draw_at(w->col0, r, twin_row_text(w, r));
}

int twin_on_repaint(event *e)
{
    int resave = evt_repaint_hits_view(e);
    for (int i = 0; i < twin_n; i++)
        twin_redraw(twin_tab[i], resave);
    return 0;
}

/* Cells change size with the font: the screen goes back newest first, then
** each window is saved and drawn again in its new frame, oldest first. */
int twin_on_font(event *)
{
    for (int i = twin_n - 1; i >= 0; i--)
        scr_restore(&twin_tab[i]->save);
    for (int i = 0; i < twin_n; i++)
        twin_redraw(twin_tab[i], 1);
    return 0;
}

int twin_count() { return twin_n; }
