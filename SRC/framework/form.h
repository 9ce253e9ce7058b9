/*
** form.h -- the form engine and the form view.
** A form is how a command asks for values: descriptors name each field's
** record in the menu file and the caller's value buffer. The engine builds
** runtime fields, hands them to the form view by event, waits, and gives
** the values back (restored when the form is cancelled or abandoned). The
** view shows the form as a dialog panel. The two meet only by events.
*/
#pragma once
#include <cstdint>

struct event;
struct dialog;

/* A field descriptor: the field record of the menu file and the caller's
** value buffer. Arrays of them end with a descriptor of record 0. */
struct form_item {
    uint32_t    record;
    const char *label;   /* prompt override, null: the record's prompt */
    void       *value;   /* null: a field without a value */
    uint32_t    size;    /* 1: a choice, its option index in one signed byte;
                            else the longest text (the buffer holds one more) */
};

typedef int      (*form_click_fn)(int x, int y);     /* nonzero ends the dialog */
typedef uint32_t (*form_key_fn)(uint32_t vk);        /* the key to handle, 0 consumed */
typedef int      (*form_move_fn)(int x, int y);
typedef void     (*form_cb)();

/* A runtime field; the fields of a form lie in one array ended by a field
** of record 0. */
struct form_field {
    uint32_t      record;
    int32_t       column, row;       /* of the label, in text cells */
    char         *label;             /* owned; null: none */
    uint32_t      label_len;
    uint32_t      label_width;       /* visible characters ('&' marks not counted) */
    void         *value;             /* the caller's buffer */
    void         *saved;             /* owned copy taken when the field was built */
    uint32_t      size;
    uint32_t      flags;             /* FLD_FLAG */
    char         *picture;           /* owned; null when empty */
    form_click_fn click_hook;        /* field 0 only */
    form_key_fn   key_hook;          /* field 0 only */
    form_move_fn  move_hook;         /* field 0 only */
    form_cb       on_change;
    form_cb       on_refresh;
    uint32_t      checksum;          /* when last drawn */
};

/* Results of a form. */
enum FORM_RESULT : int { FORM_ACCEPTED = 10, FORM_CANCELLED = 27, FORM_CLICKED = -1 };

/* Run flags: attach the hook slots below to field 0. */
enum FORM_RUN : int { FORM_CLICK_HOOK = 4, FORM_MOVE_HOOK = 8, FORM_KEY_HOOK = 16 };

int  form_run(form_item *list, int flags);
int  form_run_lists(int flags, form_item *list, ...);
int  form_on_change_set(int i, form_cb fn);
int  form_on_refresh_set(int i, form_cb fn);
void form_on_change_reset();
void form_on_refresh_reset();
int  form_open_count();
/* After the jump of a floating-point fault, which unwinds no frame: the
** forms and dialogs it left open are released and their screens restored,
** without a write to the callers' value buffers (their frames are gone). */
void form_drop_all();
void form_view_drop_all();

extern form_click_fn form_click_hook;
extern form_move_fn  form_move_hook;
extern form_key_fn   form_key_hook;

/* Fields. */
/* The number a numeric field's text gives: an expression, or the exponent
** form the fields write themselves. 0 with *out; 1 when the text is blank;
** -1 when it is no number; -2 when it is larger in size than a field takes
** (EXPR_SIZE_MAX). fld_number_read tells the user why for -1 and -2. */
int  fld_number_value(const char *text, double *out);
int  fld_number_read(const char *text, double *out);
int  fld_load(const form_item *d, form_field *f);
void fld_free(form_field *f, int result);
uint32_t form_field_count(const form_field *fields);

/* The form view: open dialogs, oldest first. */
int     form_view_init();
int     form_view_exit(event *e);
int     form_view_open(event *e);
int     form_view_on_repaint(event *e);
int     form_view_on_font(event *e);
int     form_view_free_all(event *e);
int     form_view_block(event *e);
dialog *form_view_at(int d);
int     form_view_count();
void    form_disable_fields(const int *list);
void    form_disable_fields_ex(const int *list, int reset);
void    form_set_label(const char *text, int i, int len, int d);
int     form_reload_field(int n, int i, int d);
void    form_view_cell(int d, int *row, int *column);

/* Field utilities of forms whose choices and labels depend on a unit code. */
int  fld_choice_load(char *slots, int width, int count, int n);
void fld_choice_copy(const int8_t *index, const char *slots, int width, char *out);
int  fld_choice_index(const char *text, const char *slots, int width, int count);
void fld_desc_set_record(form_item *list, int i, uint32_t n);
void fld_pair_get(char *first, char *second, char *buf, int size, int selector);
void fld_pair_put(char *first, char *second, const char *buf, int size, int selector);
double fld_unit_factor(int code, double (*fn)());
struct fld_unit_pair {
    char    number[7];       /* six characters and a terminator */
    uint8_t code;
};
constexpr int FLD_ANGLE_TEXT = 32;      /* out holds this many bytes */
void fld_angle_text(char *out, const fld_unit_pair pair[2], int mode, double (*fn)());
void fld_select_apply(int code, void (*fn)(const int *, int), const int *a, const int *b, const int *c);
void fld_select_reload(int code, int ra, int rb);
void fld_select_records(const int8_t *code, form_item *list, uint32_t ra, uint32_t rb, uint32_t rc, uint32_t rd);
