/*
** form.cpp -- the form engine: runtime fields from descriptors, the stack of
** open forms, and the registrations for the next form.
**
** Invariants:
**  1. A form lives from its form_run_lists call to that call's return
**     (ordinary or by the jump to the main menu); only that call releases
**     its record and field array, so nothing is released twice or while an
**     editor still runs.
**  2. Abandoning restores the caller's buffers (every field freed with 27)
**     and marks the field array's end marker dead, which ends the dialog.
**     Event 32 and exit abandon every form; event 33 only those opened in
**     the menu level being left (a form whose field callback shows a menu
**     of its own and backs out of it stays open).
**  3. A form waits for the event 35 of its own field array, so a nested
**     form's result never ends the form around it.
*/
#include "framework/form.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/gp.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "toolpath/toolinfo.h"

constexpr int FORM_REGS = 20;

struct form_reg {
    int     i;
    form_cb fn;
};

struct form_rec {
    form_field *fields;
    uint32_t    count;
    uint32_t    level;
    form_rec   *next;
};

static form_rec *form_stack;
static form_reg  form_change_regs[FORM_REGS];
static form_reg  form_refresh_regs[FORM_REGS];
static int       form_change_n, form_refresh_n;

form_click_fn form_click_hook;
form_move_fn  form_move_hook;
form_key_fn   form_key_hook;

static int form_on_abort(event *e);

/* ---- Registrations -------------------------------------------------------- */

int form_on_change_set(int i, form_cb fn)
{
    if (form_change_n == FORM_REGS)
        return -1;
    form_change_regs[form_change_n++] = {i, fn};
    return 0;
}

int form_on_refresh_set(int i, form_cb fn)
{
    if (form_refresh_n == FORM_REGS)
        return -1;
    form_refresh_regs[form_refresh_n++] = {i, fn};
    return 0;
}

void form_on_change_reset() { form_change_n = 0; }
void form_on_refresh_reset() { form_refresh_n = 0; }

int form_open_count()
{
    int n = 0;
    for (form_rec *r = form_stack; r; r = r->next)
        n++;
    return n;
}

/* ---- Fields ----------------------------------------------------------------- */

static char *form_strdup_keep(const char *s)
{
    size_t n = strlen(s);
    char *p = static_cast<char *>(emalloc_keep(static_cast<uint32_t>(n + 1)));
    if (p)
        memcpy(p, s, n + 1);
    return p;
}

uint32_t form_field_count(const form_field *fields)
{
    uint32_t n = 0;
    while (fields[n].record != 0)
        n++;
    return n;
}

int fld_load(const form_item *d, form_field *f)
{
    if (d->record == 0)
        return -1;
    f->record = d->record;
    fld_rec r;
    if (fld_read(static_cast<int>(d->record), &r) != 0)
        return -1;
    const char *label = d->label ? d->label : r.has_prompt ? r.prompt : nullptr;
    if (label) {
        f->label = form_strdup_keep(label);
        f->label_len = f->label ? static_cast<uint32_t>(strlen(f->label)) : 0;
        f->label_width = f->label ? static_cast<uint32_t>(dd_label_len(f->label)) : 0;
    }
    /* a prompt and its field keep a cell apart, also when the prompt (a
       question, a caller's label) does not end in a blank */
    if (f->label && f->label_len && d->value && static_cast<unsigned char>(f->label[0]) >= 16 &&
        f->label[f->label_len - 1] != ' ')
        f->label_width++;
    f->row = r.row;
    f->column = r.column;
    if (d->value) {
        f->value = d->value;
        f->size = d->size;
        if (fld_value_unset(d->value, d->size)) {
            form_item copy = *d;
            fld_default(&copy);
        }
        f->saved = emalloc_keep(d->size + 1);
        if (f->saved) {
            memcpy(f->saved, d->value, d->size);
            static_cast<char *>(f->saved)[d->size] = '\0';
        }
    }
    if (r.picture[0])
        f->picture = form_strdup_keep(r.picture);
    fld_parse_picture(f);
    return 0;
}

void fld_free(form_field *f, int result)
{
    if (f->saved && result == FORM_CANCELLED && f->value)
        memcpy(f->value, f->saved, f->size);
    efree_any(f->saved);
    efree_any(f->label);
    efree_any(f->picture);
    f->saved = nullptr;
    f->label = nullptr;
    f->picture = nullptr;
}

/* ---- Running a form ------------------------------------------------------------ */

static void form_release(form_rec *r)
{
    for (uint32_t i = 0; i < r->count; i++)
        fld_free(&r->fields[i], FORM_ACCEPTED);
    form_rec **pp = &form_stack;
    while (*pp && *pp != r)
        pp = &(*pp)->next;
    if (*pp)
        *pp = r->next;
    efree_any(r->fields);
    efree_any(r);
    if (!form_stack)
        hook_remove_mask(7, form_on_abort);
}

/* Frees the fields with 27 (buffers restored) and marks the form dead. */
static void form_abandon(form_rec *r)
{
    for (uint32_t i = 0; i < r->count; i++)
        fld_free(&r->fields[i], FORM_CANCELLED);
    r->fields[r->count].flags |= FORM_FIELDS_DEAD;
}

static int form_on_abort(event *e)
{
    for (form_rec *r = form_stack; r; r = r->next)
        if (e->type != EVT_MENU_BACK || r->level == menu_level())
            form_abandon(r);
    return 0;
}

void form_drop_all()
{
    form_view_drop_all();
    while (form_stack)
        form_release(form_stack);   /* freed as accepted: nothing written back */
}

namespace {
/* Releases the form however form_run_lists is left. */
struct form_scope {
    form_rec *r = nullptr;
    ~form_scope()
    {
        if (r)
            form_release(r);
    }
};
}

int form_run_lists(int flags, form_item *list, ...)
{
    /* no heap here: a floating-point fault leaves by a jump that runs no
       destructor, and form_drop_all frees only the form's own record */
    va_list ap;
    va_start(ap, list);
    uint32_t count = 0;
    for (form_item *l = list; l; l = va_arg(ap, form_item *))
        for (form_item *d = l; d->record != 0; d++)
            count++;
    va_end(ap);

    form_scope scope;
    form_rec *r = static_cast<form_rec *>(emalloc_keep(sizeof(form_rec)));
    form_field *fields = r ? static_cast<form_field *>(emalloc_keep((count + 1) * sizeof(form_field))) : nullptr;
    if (!fields) {
        efree_any(r);
        return FORM_CANCELLED;
    }
    memset(fields, 0, (count + 1) * sizeof(form_field));
    *r = {fields, count, menu_level(), form_stack};
    if (!form_stack)
        hook_add_mask(7, form_on_abort);
    form_stack = r;
    scope.r = r;
    uint32_t k = 0;
    va_start(ap, list);
    for (form_item *l = list; l; l = va_arg(ap, form_item *))
        for (form_item *d = l; d->record != 0; d++, k++)
            if (fld_load(d, &fields[k]) != 0) {
                fld_free(&fields[k], FORM_ACCEPTED);
                fields[k] = {};
                fields[k].record = d->record;
            }
    va_end(ap);

    if (count > 0) {
        if (flags & FORM_CLICK_HOOK)
            fields[0].click_hook = form_click_hook;
        if (flags & FORM_MOVE_HOOK)
            fields[0].move_hook = form_move_hook;
        if (flags & FORM_KEY_HOOK)
            fields[0].key_hook = form_key_hook;
    }
    form_click_hook = nullptr;
    form_move_hook = nullptr;
    form_key_hook = nullptr;
    for (int i = 0; i < form_change_n; i++)
        if (form_change_regs[i].i >= 0 && static_cast<uint32_t>(form_change_regs[i].i) < count)
            fields[form_change_regs[i].i].on_change = form_change_regs[i].fn;
    for (int i = 0; i < form_refresh_n; i++)
        if (form_refresh_regs[i].i >= 0 && static_cast<uint32_t>(form_refresh_regs[i].i) < count)
            fields[form_refresh_regs[i].i].on_refresh = form_refresh_regs[i].fn;
    form_change_n = 0;
    form_refresh_n = 0;

    event e = {EVT_FORM_OPEN, {0, 0, 0, 0, 0, 0}};
    qenter(&e);
    e = {EVT_FORM_FIELDS, {0, 0, 0, 0, 0, 0}};
    evt_ptr_set(&e, 0, fields);
    qenter(&e);
    int result = FORM_CANCELLED;
    for (;;) {
        /* Without a form view nothing can answer: cancelled. */
        if (!hook_slot_get(EVT_FORM_FIELDS)->list && qfind_type(EVT_FORM_FIELDS))
            break;
        evt_wait(&e);
        if (e.type == EVT_FORM_DONE && evt_ptr_get(&e, 1) == fields) {
            result = static_cast<int32_t>(e.p[0]);
            break;
        }
    }
    if (fields[count].flags & FORM_FIELDS_DEAD)
        result = FORM_CANCELLED;
    for (uint32_t i = 0; i < count; i++)
        fld_free(&fields[i], result);
    scope.r = nullptr;
    form_release(r);
    e = {EVT_FORM_CLOSE, {static_cast<uint32_t>(result), 0, 0, 0, 0, 0}};
    qenter(&e);
    evt_drain();
    return result;
}

int form_run(form_item *list, int flags)
{
    return form_run_lists(flags, list, static_cast<form_item *>(nullptr));
}

/* ---- Field utilities --------------------------------------------------------------- */

int fld_choice_load(char *slots, int width, int count, int n)
{
    char list[100];
    if (width < 1 || mnu_read_choices(n, list, sizeof list) != 0)
        return -1;
    const char *p = strchr(list, '\'');
    if (!p)
        return 0;
    p++;
    int k = 0;
    while (k < count) {
        int len = 0;
        while (p[len] && p[len] != '|' && p[len] != '\'')
            len++;
        int take = len < width - 1 ? len : width - 1;
        memcpy(slots + k * width, p, static_cast<size_t>(take));
        slots[k * width + take] = '\0';
        k++;
        if (p[len] != '|')
            break;
        p += len + 1;
    }
    return k;
}

void fld_choice_copy(const int8_t *index, const char *slots, int width, char *out)
{
    snprintf(out, static_cast<size_t>(width), "%s", slots + *index * width);
}

int fld_choice_index(const char *text, const char *slots, int width, int count)
{
    for (int i = 0; i < count; i++)
        if (strcmp(text, slots + i * width) == 0)
            return i;
    return count;
}

void fld_desc_set_record(form_item *list, int i, uint32_t n) { list[i].record = n; }

void fld_pair_get(char *first, char *second, char *buf, int size, int selector)
{
    if (size < 1 || selector < 0 || selector > 2)
        return;
    snprintf(buf, static_cast<size_t>(size), "%s", selector == 2 ? second : first);
}

void fld_pair_put(char *first, char *second, const char *buf, int size, int selector)
{
    if (size < 1 || selector < 0 || selector > 2)
        return;
    snprintf(selector == 2 ? second : first, static_cast<size_t>(size), "%s", buf);
}

double fld_unit_factor(int code, double (*fn)())
{
    if (code == 1)
        return atof(tool_size_text);
    if (code == 2 && fn)
        return fn();
    return 1.0;
}

void fld_angle_text(char *out, const fld_unit_pair pair[2], int mode, double (*fn)())
{
    double a = atof(pair[1].number) * fld_unit_factor(pair[1].code, fn);
    double b = atof(pair[0].number) * fld_unit_factor(pair[0].code, fn);
    if (mode == 2)
        b *= 2.0 * M_PI;
    double angle = std::fabs(a) < 1e-8 && std::fabs(b) < 1e-8 ? 0.0 : std::atan2(a, b) * 180.0 / M_PI;
    char t[FLD_ANGLE_TEXT];
    msg_format_n(t, sizeof t, 911, angle);
    memcpy(out, t, sizeof t);
}

void fld_select_apply(int code, void (*fn)(const int *, int), const int *a, const int *b, const int *c)
{
    if (code == 0)
        fn(a, 1);
    else if (code == 1)
        fn(c, 1);
    else if (code == 2)
        fn(b, 1);
}

void fld_select_reload(int code, int ra, int rb)
{
    if (code == 1)
        form_reload_field(rb, 4, 1);
    else if (code == 2)
        form_reload_field(ra, 4, 1);
}

void fld_select_records(const int8_t *code, form_item *list, uint32_t ra, uint32_t rb, uint32_t rc, uint32_t rd)
{
    bool two = *code == 2;
    list[4].record = two ? ra : rc;
    list[6].record = two ? rb : rd;
}
