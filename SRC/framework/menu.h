/*
** menu.h -- the menu file and the menu engine.
** Every menu, form field and choice list is a numbered record of the binary
** menu file; nothing of their text is built in. The engine shows a menu in
** the menu panel and waits for the user's choice, turning the menu's back
** and escape items into the codes 31 and 32 that every interactive function
** returns.
*/
#pragma once
#include <cstddef>
#include <cstdint>

struct event;
struct form_item;
struct form_field;

constexpr int MENU_ITEMS = 30;       /* items read of a menu record */
constexpr int MENU_TEXT = 30;        /* a title or item slot, terminator included */
constexpr int MENU_BACK_DEFAULT = 12;
constexpr int MENU_ESCAPE_DEFAULT = 13;

/* The menu-file header and the start of a text that marks a menu's back
** and escape items. */
constexpr uint16_t MNU_VERSION = 102;
constexpr uint16_t MNU_TYPE = 2;
constexpr char     MENU_BACK_CHAR = 8;
constexpr char     MENU_ESCAPE_CHAR = 27;

/* A loaded menu. */
struct menu_buf {
    uint32_t count;                        /* 0..30 */
    char     title[MENU_TEXT];
    char     items[MENU_ITEMS][MENU_TEXT];
};

/* Picture flags of a field (the input flags of form_field). */
enum FLD_FLAG : uint32_t {
    FLD_CHOICE = 0x1,
    FLD_TEXT = 0x2,
    FLD_DECIMAL = 0x4,
    FLD_INTEGER = 0x8,
    FLD_SHOW = 0x200,         /* the value is drawn; otherwise it starts blank */
    FLD_NO_FOCUS = 0x800,     /* not focused when the dialog opens */
    FLD_BUTTON = 0x1000,
    FLD_DISABLED = 0x2000,    /* set by the form calls, never by a picture */
};

/* A field record as the file holds it. A text of length byte 0 is absent
** (has_*), which for the prompt means the field has no label. */
constexpr int FLD_REC_TEXT = 256;
struct fld_rec {
    int32_t has_prompt;
    char    prompt[FLD_REC_TEXT];
    int32_t row, column;
    char    inch[FLD_REC_TEXT];
    char    metric[FLD_REC_TEXT];
    char    picture[FLD_REC_TEXT];       /* empty: no picture */
};

/* ---- The file ----------------------------------------------------------- */

[[nodiscard]] int mnu_open();
int  mnu_close(event *e);
void mnu_rewind();
int  mnu_record_count();               /* N of the header, 0 when closed */
int  mnu_read_menu(int n, menu_buf *out);
int  mnu_read_choices(int n, char *buf, size_t size);
int  fld_read(int n, fld_rec *out);
void menu_clear(menu_buf *m);

/* Field records: defaults by the units setting, positions, picture flags. */
int      fld_default_text(int n, char *buf, size_t size);
int      fld_default_value(int n, double *out);
int      fld_default(form_item *d);
int      fld_defaults(form_item *list);
int      fld_geometry(const form_item *d, int *column, int *row);
int      fld_value_pos(const form_item *d, int *column, int *row);
int      fld_value_unset(const void *value, uint32_t size);
/* Lengths of registered form lists follow a switch of units; a value its
** owner converts itself is skipped. */
void     fld_units_register(form_item *list);
void     fld_units_skip(const void *value);
int      fld_units_follow(int metric);
uint32_t fld_picture_flags(const char *picture);
void     fld_parse_picture(form_field *f);

/* ---- The engine --------------------------------------------------------- */

enum MENU_FLAG : int {
    MENU_GRAPHICS_CLICK = 1,   /* a click in the graphics area ends the menu with -1 */
    MENU_CLICK_FN = 2,         /* a click callback follows */
    MENU_DRAG_FN = 8,          /* a drag callback follows */
    MENU_KEEP_CURSOR = 16,     /* leave the cursor mode alone */
    MENU_REPLAY = 32,          /* the next menu call returns this result at once */
    MENU_OUTER_ON_EXIT = 64,   /* redraw the outer menu only after its back or escape item */
};

typedef int  (*menu_click_fn)(int x, int y);
typedef void (*menu_drag_fn)(int rect[4]);

/* Results: an item 0..29, 31 back, 32 escape, a forced result, -1 a click in
** the graphics area, -2 the menu cannot be read. */
int  menu(int n, int flags, int mask, ...);
void menu_back();
void menu_escape();
void menu_set_text(int i, const char *text);
void menu_set_text_msg(int i, int m);
void menu_override_save();
void menu_override_restore();
int  menu_redisplay(event *e);
int  menu_reset(event *e);
void menu_set_current(int n);
void menu_announce();
int  menu_on_form_done(event *e);
void menu_find_back_escape(const menu_buf *m, int *back, int *escape);
int  menu_current_number();            /* the help context */
/* While set, menu n announces help topic t instead of its own number (a
** shared menu explained for one command); menu_help_alias(0, 0) ends it.
** Returns the alias it replaces, as n * 65536 + t. */
int  menu_help_alias(int n, int t);
int  menu_waiting();                   /* menu calls waiting for input */

/* Levels: every menu shown starts one. Forms, dialogs and pick lists note
** the level they were opened in and are released when it is left. */
uint32_t menu_level();
