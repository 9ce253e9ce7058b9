/*
** form_view.cpp -- the form view: shows every form announced by event 34 as
** a dialog panel, keeps the list of open dialogs (innermost last) and, while
** any is open, keeps the tool bar, the status panel and the menu panel's hot
** keys away from the input.
**
** Invariants:
**  1. A dialog record lives inside the handler of its event 34 and is
**     released there, on the ordinary way out or by the jump to the main
**     menu; the last dialog to go removes the hooks the first one added.
**  2. Events 32 and 33 only mark the dialogs they end (through their field
**     arrays); the running loops notice and return, so no dialog is freed
**     under an editor that still uses it.
*/
#include "framework/form.h"

#include <algorithm>
#include <cstring>

#include "framework/evt.h"
#include "framework/file_dlg.h"
#include "framework/gp.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/svc.h"
#include "platform/plat.h"

struct fv_node {
    dialog  *d;
    uint32_t level;
    fv_node *next;
};

static fv_node *fv_list;
static int      fv_font_changed;

int form_view_block(event *) { return 0; }

/* The hooks of a list of open dialogs: repaints, font changes, and the
** tool bar, the status panel and the menu panel's hot keys kept away. */
static const struct {
    uint32_t type, flags;
    hook_fn  fn;
} fv_hooks[] = {
    {EVT_REPAINT, 0, form_view_on_repaint},
    {EVT_FONT, 0, form_view_on_font},
    {EVT_TOOLBAR, HOOK_EXCLUSIVE, form_view_block},
    {EVT_GMENU_ITEM, HOOK_EXCLUSIVE, form_view_block},
    {EVT_KEY, HOOK_EXCLUSIVE, form_view_block},
};

static void fv_hooks_add()
{
    for (const auto &h : fv_hooks)
        hook_add(h.type, h.flags, h.fn);
    hook_add_mask(3, form_view_free_all);
}

static void fv_hooks_remove()
{
    for (const auto &h : fv_hooks)
        hook_remove(h.type, h.flags, h.fn);
    hook_remove_mask(3, form_view_free_all);
}

namespace {
/* Frees the dialog and its node however the handler is left. */
struct fv_scope {
    fv_node *n = nullptr;
    bool     saved = false;
    ~fv_scope()
    {
        if (!n)
            return;
        if (saved)
            dlg_free(n->d);
        fv_node **pp = &fv_list;
        while (*pp && *pp != n)
            pp = &(*pp)->next;
        if (*pp)
            *pp = n->next;
        if (!fv_list)
            fv_hooks_remove();
        efree_any(n->d);
        efree_any(n);
    }
};
}

int form_view_open(event *e)
{
    form_field *fields = static_cast<form_field *>(evt_ptr_get(e, 0));
    int result = FORM_CLICKED;
    {
        fv_scope scope;
        dialog *d = static_cast<dialog *>(emalloc_keep(sizeof(dialog)));
        fv_node *n = d ? static_cast<fv_node *>(emalloc_keep(sizeof(fv_node))) : nullptr;
        if (n) {
            memset(d, 0, sizeof *d);
            *n = {d, menu_level(), nullptr};
            if (!fv_list)
                fv_hooks_add();
            fv_node **pp = &fv_list;
            while (*pp)
                pp = &(*pp)->next;
            *pp = n;
            scope.n = n;
            if (dlg_init(d, fields, 0) == 0) {
                dlg_refresh_all(d);
                scope.saved = true;
                result = dlg_run(d);
            }
        } else {
            efree_any(d);
        }
    }
    event done = {EVT_FORM_DONE, {static_cast<uint32_t>(result), 0, 0, 0, 0, 0}};
    evt_ptr_set(&done, 1, fields);
    qenter(&done);
    return 0;
}

int form_view_on_repaint(event *e)
{
    int resave = fv_font_changed || evt_repaint_hits_view(e);
    if (fv_font_changed) {
        for (fv_node *n = fv_list; n; n = n->next)
            dlg_relayout(n->d);
        fv_font_changed = 0;
    }
    for (fv_node *n = fv_list; n; n = n->next)
        if (!dlg_dead(n->d))
            dlg_redraw(n->d, resave);
    return 0;
}

int form_view_on_font(event *)
{
    fv_font_changed = 1;
    return 0;
}

int form_view_free_all(event *e)
{
    for (fv_node *n = fv_list; n; n = n->next)
        if (n->d->fields && (e->type != EVT_MENU_BACK || n->level == menu_level()))
            n->d->fields[n->d->count].flags |= FORM_FIELDS_DEAD;
    return 0;
}

void form_view_drop_all()
{
    while (fv_list) {
        fv_node **pp = &fv_list;   /* innermost first: each restores what it covered */
        while ((*pp)->next)
            pp = &(*pp)->next;
        fv_node *n = *pp;
        *pp = nullptr;
        dialog *d = n->d;
        if (d->caret_open) {
            cur_obj_close(&d->caret);
            d->caret_open = 0;
        }
        dlg_restore_screen(d);
        dlg_free(d);
        efree_any(d);
        efree_any(n);
        if (!fv_list)
            fv_hooks_remove();
    }
    dlg_edit_forget();
}

int form_view_exit(event *e)
{
    form_view_free_all(e);
    hook_remove(EVT_FORM_FIELDS, 0, form_view_open);
    hook_remove_mask(4, form_view_exit);
    plat_set_file_dialog(nullptr);
    return 0;
}

int form_view_init()
{
    hook_add(EVT_FORM_FIELDS, 0, form_view_open);
    hook_add_mask(4, form_view_exit);
    plat_set_file_dialog(file_dlg_panel);
    return 0;
}

int form_view_count()
{
    int k = 0;
    for (fv_node *n = fv_list; n; n = n->next)
        k++;
    return k;
}

dialog *form_view_at(int d)
{
    fv_node *n = fv_list;
    for (int k = 1; n && k < d; k++)
        n = n->next;
    return n ? n->d : nullptr;
}

static dialog *fv_innermost()
{
    fv_node *n = fv_list;
    while (n && n->next)
        n = n->next;
    return n ? n->d : nullptr;
}

void form_disable_fields_ex(const int *list, int reset)
{
    dialog *d = fv_innermost();
    if (!d || dlg_dead(d))
        return;
    if (reset == 1)
        for (int i = 0; i < d->count; i++)
            d->fields[i].flags &= ~FLD_DISABLED;
    for (const int *p = list; p && *p != -1; p++)
        if (*p >= 0 && *p < d->count)
            d->fields[*p].flags |= FLD_DISABLED;
}

void form_disable_fields(const int *list) { form_disable_fields_ex(list, 1); }

void form_set_label(const char *text, int i, int len, int dn)
{
    dialog *d = form_view_at(dn);
    if (!d || dlg_dead(d) || i < 0 || i >= d->count || !text)
        return;
    form_field *f = &d->fields[i];
    size_t n = strlen(text);
    char *copy = static_cast<char *>(emalloc_keep(static_cast<uint32_t>(n + 1)));
    if (!copy)
        return;
    memcpy(copy, text, n + 1);
    efree_any(f->label);
    f->label = copy;
    f->label_len = static_cast<uint32_t>(std::max(len, 0));
    f->label_width = f->label_len;
}

int form_reload_field(int n, int i, int dn)
{
    dialog *d = form_view_at(dn);
    if (!d || dlg_dead(d) || i < 0 || i >= d->count)
        return -1;
    form_field *f = &d->fields[i];
    form_field keep = *f;
    form_item desc = {static_cast<uint32_t>(n), nullptr, f->value, f->size};
    form_field fresh = {};
    if (fld_load(&desc, &fresh) != 0) {
        fld_free(&fresh, FORM_ACCEPTED);
        return -1;
    }
    fld_free(f, FORM_ACCEPTED);
    fresh.click_hook = keep.click_hook;
    fresh.key_hook = keep.key_hook;
    fresh.move_hook = keep.move_hook;
    fresh.on_change = keep.on_change;
    fresh.on_refresh = keep.on_refresh;
    fresh.checksum = ~keep.checksum;
    *f = fresh;
    return 0;
}

void form_view_cell(int dn, int *row, int *column)
{
    dialog *d = form_view_at(dn);
    if (!d)
        return;
    ipt p = {d->frame.x1, d->frame.y1}, c;
    panel_pixel_to_cell(&p, &c);
    if (row)
        *row = c.y;
    if (column)
        *column = c.x;
}
