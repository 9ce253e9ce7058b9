/*
** mnu.cpp -- the menu file: its reader, the override block for the next
** menu loaded, and the field-record queries.
**
** File layout (little-endian): u16 version 102, u16 type 2, i16 count N,
** then N index entries of 6 bytes (u16 not read, u32 offset of record n at
** 6 + 6n). A text is a u8 length L counting its terminator (0: no text),
** then L bytes. Menu record: title, u8 item count, per item its text and
** one byte not read. Field record: prompt, i8 row, i8 column, inch default,
** metric default, picture.
**
** Invariants:
**  1. Every offset, count and length is checked against the file before it
**     is used: a record that does not lie wholly behind the index and inside
**     the file reads as a bad record number (-1), never as other bytes.
**  2. A text longer than its slot is cut to the slot and terminated there;
**     its remaining bytes are skipped, so the reader stays on the record.
**  3. The override texts beyond their first character survive a load, so
**     that menu_override_restore can bring them back.
*/
#include "framework/menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/supfile.h"
#include "framework/units.h"

static FILE    *mnu_file;
static long     mnu_size;             /* bytes of the open file */
static int      mnu_n;                /* record count N */
static menu_buf mnu_over;             /* overrides for the next menu loaded */
static char     mnu_over_saved[MENU_ITEMS];

/* ---- Reading ------------------------------------------------------------ */

static int mnu_read_at(long at, void *buf, size_t n)
{
    if (!mnu_file || at < 0 || at + static_cast<long>(n) > mnu_size || fseek(mnu_file, at, SEEK_SET) != 0)
        return -1;
    return fread(buf, 1, n, mnu_file) == n ? 0 : -1;
}


/* The file offset of record n: 0, or -1 for a number outside 1..N-1 or an
** offset that does not lie behind the index inside the file. */
static int mnu_record_at(int n, long *at)
{
    unsigned char e[6];
    if (n < 1 || n >= mnu_n || mnu_read_at(6L * (n + 1), e, 6) != 0)
        return -1;
    long off = static_cast<long>(e[2] | e[3] << 8 | e[4] << 16 | static_cast<uint32_t>(e[5]) << 24);
    if (off < 6 + 6L * mnu_n || off >= mnu_size)
        return -1;
    *at = off;
    return 0;
}

/* A text at *at into a slot of cap bytes (cut and terminated). Result: the
** length byte L (0: no text), or -1 when the record runs past the file. */
static int mnu_text(long *at, char *slot, size_t cap)
{
    unsigned char l;
    if (mnu_read_at(*at, &l, 1) != 0)
        return -1;
    char tmp[256];
    if (l > 0 && mnu_read_at(*at + 1, tmp, l) != 0)
        return -1;
    *at += 1 + l;
    if (slot && cap > 0) {
        size_t n = l > 0 ? static_cast<size_t>(l) - 1 : 0;
        if (n > cap - 1)
            n = cap - 1;
        memcpy(slot, tmp, n);
        slot[n] = '\0';
    }
    return l;
}

static int mnu_byte(long *at, unsigned char *out)
{
    if (mnu_read_at(*at, out, 1) != 0)
        return -1;
    *at += 1;
    return 0;
}

/* ---- Opening and closing ------------------------------------------------ */

int mnu_open()
{
    static const supfile_kind kind = {"FATAL: Can not open menu file %s", "FATAL: Reserved DOS file name %s",
                                      "FATAL: %s is not in the correct .MNU format", MNU_VERSION, MNU_TYPE, 6};
    long size;
    int n;
    FILE *f = supfile_open(cfg_settings()->menu_file, &kind, &size, &n);
    if (!f)
        return -1;
    mnu_file = f;
    mnu_size = size;
    mnu_n = n;
    mnu_rewind();
    menu_clear(&mnu_over);
    memset(mnu_over_saved, 0, sizeof mnu_over_saved);
    hook_add_mask(4, mnu_close);
    hook_add_mask(2, menu_reset);
    hook_add(EVT_MENU_REDRAW, 0, menu_redisplay);
    hook_add(EVT_FORM_DONE, 0, menu_on_form_done);
    return 0;
}

int mnu_close(event *)
{
    if (mnu_file)
        fclose_tracked(mnu_file);
    mnu_file = nullptr;
    mnu_size = 0;
    mnu_n = 0;
    hook_remove_mask(4, mnu_close);
    hook_remove_mask(2, menu_reset);
    hook_remove(EVT_MENU_REDRAW, 0, menu_redisplay);
    hook_remove(EVT_FORM_DONE, 0, menu_on_form_done);
    return 0;
}

void mnu_rewind()
{
    if (mnu_file)
        rewind(mnu_file);
}

int mnu_record_count() { return mnu_n; }

/* ---- Menus and overrides ------------------------------------------------ */

void menu_clear(menu_buf *m)
{
    m->count = 0;
    m->title[0] = '\0';
    for (auto &it : m->items)
        it[0] = '\0';
}

int mnu_read_menu(int n, menu_buf *out)
{
    menu_clear(out);
    long at;
    unsigned char count, extra;
    if (mnu_record_at(n, &at) != 0 || mnu_text(&at, out->title, MENU_TEXT) < 0 || mnu_byte(&at, &count) != 0) {
        menu_clear(out);
        return -1;
    }
    uint32_t take = count < MENU_ITEMS ? count : MENU_ITEMS;
    for (uint32_t i = 0; i < take; i++) {
        if (mnu_text(&at, out->items[i], MENU_TEXT) < 0 || mnu_byte(&at, &extra) != 0) {
            menu_clear(out);
            return -1;
        }
    }
    out->count = take;
    if (mnu_over.title[0])
        memcpy(out->title, mnu_over.title, MENU_TEXT);
    for (int i = 0; i < MENU_ITEMS; i++)
        if (mnu_over.items[i][0])
            memcpy(out->items[i], mnu_over.items[i], MENU_TEXT);
    mnu_over.count = 0;
    mnu_over.title[0] = '\0';
    for (auto &it : mnu_over.items)
        it[0] = '\0';
    return 0;
}

void menu_set_text(int i, const char *text)
{
    if (i < -1 || i >= MENU_ITEMS)
        return;
    char *slot = i < 0 ? mnu_over.title : mnu_over.items[i];
    if (!text) {
        slot[0] = '\0';
        return;
    }
    snprintf(slot, MENU_TEXT, "%s", text);
}

void menu_override_save()
{
    for (int i = 0; i < MENU_ITEMS; i++)
        mnu_over_saved[i] = mnu_over.items[i][0];
}

void menu_override_restore()
{
    for (int i = 0; i < MENU_ITEMS; i++)
        mnu_over.items[i][0] = mnu_over_saved[i];
}

int mnu_read_choices(int n, char *buf, size_t size)
{
    fld_rec r;
    if (size > 0)
        buf[0] = '\0';
    if (fld_read(n, &r) != 0)
        return -1;
    if (size > 0)
        snprintf(buf, size, "%s", r.inch);
    return 0;
}

/* ---- Field records ------------------------------------------------------ */

int fld_read(int n, fld_rec *out)
{
    long at;
    unsigned char row, col;
    if (mnu_record_at(n, &at) != 0)
        return -1;
    int lp = mnu_text(&at, out->prompt, sizeof out->prompt);
    if (lp < 0 || mnu_byte(&at, &row) != 0 || mnu_byte(&at, &col) != 0 ||
        mnu_text(&at, out->inch, sizeof out->inch) < 0 || mnu_text(&at, out->metric, sizeof out->metric) < 0 ||
        mnu_text(&at, out->picture, sizeof out->picture) < 0)
        return -1;
    out->has_prompt = lp > 0;
    out->row = static_cast<int8_t>(row);
    out->column = static_cast<int8_t>(col);
    return 0;
}

static const char *fld_rec_default(const fld_rec *r)
{
    return units_is_metric() ? r->metric : r->inch;
}

int fld_default_text(int n, char *buf, size_t size)
{
    if (size > 0)
        buf[0] = '\0';
    fld_rec r;
    if (fld_read(n, &r) != 0)
        return -1;
    if (size > 0)
        snprintf(buf, size, "%s", fld_rec_default(&r));
    return 0;
}

int fld_default_value(int n, double *out)
{
    char text[FLD_REC_TEXT];
    *out = 0.0;
    if (fld_default_text(n, text, sizeof text) != 0)
        return -1;
    *out = atof(text);
    return 0;
}

int fld_value_unset(const void *value, uint32_t size)
{
    if (!value || size == 0)
        return 0;
    const unsigned char *v = static_cast<const unsigned char *>(value);
    return size == 1 ? v[0] == 255 : v[0] == '\0';
}

int fld_default(form_item *d)
{
    fld_rec r;
    if (fld_read(static_cast<int>(d->record), &r) != 0)
        return -1;
    if (!fld_value_unset(d->value, d->size))
        return 0;
    const char *def = fld_rec_default(&r);
    char *v = static_cast<char *>(d->value);
    if (d->size == 1)
        v[0] = def[0];        /* a choice's default is its option index */
    else
        snprintf(v, d->size + 1, "%s", def);
    return 0;
}

/* ---- Values that follow the units ------------------------------------ */

/* The form lists whose lengths follow a switch of units, and the values
** their owners convert themselves. */
static form_item *fld_units_lists[32];
static int fld_units_nlists;
static const void *fld_units_own[16];
static int fld_units_nown;

void fld_units_register(form_item *list)
{
    for (int i = 0; i < fld_units_nlists; i++)
        if (fld_units_lists[i] == list)
            return;
    if (fld_units_nlists < (int)(sizeof fld_units_lists / sizeof fld_units_lists[0]))
        fld_units_lists[fld_units_nlists++] = list;
}

void fld_units_skip(const void *value)
{
    /* once each: a module that sets its forms up again must not fill the list */
    for (int i = 0; i < fld_units_nown; i++)
        if (fld_units_own[i] == value)
            return;
    if (fld_units_nown < (int)(sizeof fld_units_own / sizeof fld_units_own[0]))
        fld_units_own[fld_units_nown++] = value;
}

/* A whole number text, or false. */
static bool fld_number(const char *t, double *v)
{
    char *end;
    *v = strtod(t, &end);
    if (end == t)
        return false;
    while (*end == ' ')
        end++;
    return *end == '\0' && std::isfinite(*v);
}

/* A text field is a length when its inch and metric defaults are numbers
** that differ. Its value becomes the new units' default when it still is
** the old units' one, and is converted otherwise, so that a length typed in
** inches is never read as millimetres. */
int fld_units_follow(int metric)
{
    const double f = metric ? UNITS_MM_PER_INCH : 1.0 / UNITS_MM_PER_INCH;
    std::vector<const void *> done(fld_units_own, fld_units_own + fld_units_nown);
    int changed = 0;
    for (int l = 0; l < fld_units_nlists; l++)
        for (form_item *d = fld_units_lists[l]; d->record != 0; d++) {
            if (!d->value || d->size <= 1 || std::find(done.begin(), done.end(), d->value) != done.end())
                continue;
            fld_rec r;
            double in, mm, v;
            if (fld_read(static_cast<int>(d->record), &r) != 0 || !fld_number(r.inch, &in) ||
                !fld_number(r.metric, &mm) || in == mm)
                continue;
            done.push_back(d->value);
            char *text = static_cast<char *>(d->value);
            const char *from = metric ? r.inch : r.metric, *to = metric ? r.metric : r.inch;
            char t[FLD_REC_TEXT];
            if (strcmp(text, from) == 0) {
                snprintf(t, sizeof t, "%s", to);
            } else if (fld_number(text, &v)) {
                /* as many digits as the field holds */
                for (int digits = 6; digits > 0; digits--)
                    if (snprintf(t, sizeof t, "%.*g", digits, v * f) <= (int)d->size)
                        break;
            } else {
                continue;
            }
            snprintf(text, d->size + 1, "%s", t);
            changed++;
        }
    return changed;
}

int fld_defaults(form_item *list)
{
    int r = 0;
    for (form_item *d = list; d->record != 0; d++)
        if (fld_default(d) != 0)
            r = -1;
    return r;
}

int fld_geometry(const form_item *d, int *column, int *row)
{
    fld_rec r;
    if (fld_read(static_cast<int>(d->record), &r) != 0)
        return -1;
    if (column)
        *column = r.column;
    if (row)
        *row = r.row;
    return 0;
}

int fld_value_pos(const form_item *d, int *column, int *row)
{
    fld_rec r;
    if ((!column && !row) || fld_read(static_cast<int>(d->record), &r) != 0)
        return -1;
    if (column)
        *column = r.column + static_cast<int>(strlen(r.prompt)) + static_cast<int>(d->size);
    if (row)
        *row = r.row;
    return 0;
}

/* ---- Picture letters ---------------------------------------------------- */

uint32_t fld_picture_flags(const char *pic)
{
    if (!pic || !*pic)
        return 0;
    uint32_t flags = 0;
    bool hash = false;
    const char *p = pic;
    /* the letters end at the number picture ('+') or at the options'
       apostrophe: a letter of an option text is no picture letter */
    for (; *p && *p != '+' && *p != '\''; p++) {
        switch (*p) {
        case 'm': flags |= FLD_CHOICE; break;
        case 'a': flags |= FLD_TEXT; break;
        case 'd': flags |= FLD_SHOW; break;
        case 'S': flags |= FLD_NO_FOCUS; break;
        case '=': flags |= FLD_BUTTON; break;
        case '#': hash = true; break;
        default: break;
        }
    }
    if (*p == '+') {
        bool dot = false;
        p++;
        if (*p)
            p++;                        /* the opening apostrophe */
        for (; *p && *p != '\''; p++)
            dot |= *p == '.';
        if (dot)
            flags |= FLD_DECIMAL;
        else if (hash)
            flags |= FLD_INTEGER;
    }
    if (!(flags & (FLD_CHOICE | FLD_DECIMAL | FLD_INTEGER | FLD_BUTTON)))
        flags |= hash ? FLD_INTEGER : FLD_TEXT;
    return flags;
}

void fld_parse_picture(form_field *f)
{
    f->flags = fld_picture_flags(f->picture);
}
