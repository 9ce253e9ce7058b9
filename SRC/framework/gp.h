/*
** gp.h -- dialog panels and their field editors: the visible side of a
** form. A dialog lays the fields of an open form out on the text grid of
** the graphics area, draws them in bevelled frames, saves and restores the
** screen under itself, moves the focus and hands the focused field to its
** editor (line, choice or push button) until Enter, Esc, a box or the
** form's click hook ends it.
*/
#pragma once
#include <cstdint>

#include "framework/cur.h"
#include "framework/popup.h"
#include "kernel/box.h"

struct event;
struct form_field;

enum DLG_STATE : uint32_t { DLG_ACCEPT_DOWN = 1, DLG_CANCEL_DOWN = 2, DLG_FOCUS = 4 };
enum DLG_END : uint32_t { DLG_RUNNING = 0, DLG_ACCEPTED = 1, DLG_CANCELLED = 2, DLG_CLICKED = 3 };

/* Style bits of a label's first character (below 16). */
enum DLG_LABEL : uint8_t { DLG_LABEL_SUNKEN = 1, DLG_LABEL_RAISED = 2, DLG_LABEL_CENTRE = 4, DLG_LABEL_HILITE = 8 };

/* One open dialog; the form view owns it, the panel fills it. */
struct dialog {
    uint32_t    state;         /* DLG_STATE */
    uint32_t    end;           /* DLG_END */
    irect       frame;
    irect       accept, cancel;
    int32_t     caret_col, caret_row;   /* the editing cell */
    scr_rec     save;          /* the screen under the frame */
    cur_obj     caret;
    form_field *fields;        /* not owned */
    int32_t     count;         /* fields before the end marker */
    int32_t     focus;         /* focused field, -1 none */
    int32_t     caret_open;
};

/* The end marker of a field array (record 0) carries this flag once its
** form has been abandoned: the dialog and its editors then stop at once. */
constexpr uint32_t FORM_FIELDS_DEAD = 0x80000000u;
int  dlg_dead(const dialog *d);

int  dlg_init(dialog *d, form_field *fields, uint32_t flags);
int  dlg_run(dialog *d);                   /* 10 accepted, 27 cancelled, -1 click hook */
void dlg_free(dialog *d);
void dlg_relayout(dialog *d);
void dlg_redraw(dialog *d, int resave);
void dlg_refresh_all(dialog *d);
void dlg_announce_field(uint32_t n);
uint32_t dlg_field_checksum(const form_field *f);
void dlg_redraw_changed(dialog *d);

/* The steps of the panel. */
void dlg_layout(dialog *d);
void dlg_draw(dialog *d);
int  dlg_loop(dialog *d);
int  dlg_field_active(const form_field *f);
int  dlg_next_field(dialog *d, int wrap);
int  dlg_prev_field(dialog *d, int wrap);
void dlg_value_pos(const dialog *d, const form_field *f, int *column, int *row);
void dlg_value_rect(const dialog *d, const form_field *f, irect *out);
void dlg_button_rect(const dialog *d, const form_field *f, irect *out);
/* A value's text in the rectangle v, cut to the value's cells, in the
** colour of the field's state (clear: the rectangle is cleared first). */
void dlg_value_text(const form_field *f, const irect *v, const char *text, int clear);
int  dlg_value_width(const form_field *f);
int  dlg_hit_accept(const dialog *d, int x, int y);
int  dlg_hit_cancel(const dialog *d, int x, int y);
void dlg_press_accept(dialog *d);
void dlg_release_accept(dialog *d);
void dlg_press_cancel(dialog *d);
void dlg_release_cancel(dialog *d);
int  dlg_save_screen(dialog *d);
void dlg_restore_screen(dialog *d);
void dlg_cell_rect(int column, int row, int cells, irect *out);

/* Choice fields: the options of a field's picture. */
int  dlg_option_count(const form_field *f);
int  dlg_option_text(const form_field *f, int i, char *out, int size);
int  dlg_choice_index(const form_field *f);

/* Field editors. */
int  dlg_edit_field(dialog *d, form_field *f, event *e);
int  dlg_edit_line(dialog *d, form_field *f, char *buf, event *e);
int  dlg_edit_untouched(void);
int  dlg_edit_choice(dialog *d, form_field *f, event *e);
int  dlg_choice_popup(dialog *d, form_field *f, event *e);
int  dlg_press_button(dialog *d, form_field *f, event *e);
int  dlg_number_fix(dialog *d, form_field *f);

/* The line editor's state, read by the caret. */
const cur_edit *dlg_edit_state();

/* A copy of the line editor's state. The editor is one per program, but a
** field's callback may run a form of its own inside the editor; that
** form's dialog keeps the state it found and puts it back when it ends, so
** the interrupted editor goes on with its own text, cells and caret. */
struct dlg_edit_saved {
    char              buf[81];
    int32_t           index, scroll;
    irect             value;
    int32_t           insert, fresh, first, last, size, dirty;
    const form_field *resume;
};
void dlg_edit_save(dlg_edit_saved *out);
void dlg_edit_restore(const dlg_edit_saved *in);
/* No field is left to resume (its dialog was dropped). */
void dlg_edit_forget();
