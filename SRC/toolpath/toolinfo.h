/*
** toolinfo.h -- the current tool and the tool library.
** One tool record serves the whole program: the library fills it when the
** user picks a tool, the forms edit it through the shared cut-parameter
** texts, the motion file carries it. The library file is only read, and
** opened afresh for every look-up so that it may be edited meanwhile.
*/
#pragma once
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct form_item;

enum TLIB_SECTION : int {
    TLIB_MILL = 0, TLIB_DRILL = 1, TLIB_LATHE = 2, TLIB_LATHE_DRILL = 3,
    TLIB_DIGITIZE = 4, TLIB_WIRE_EDM = 5,
};

#pragma pack(push, 1)
struct tool_shape {
    char    file[82];
    int32_t value;
};
/* Two layouts over one storage: `kind` TLIB_LATHE selects the lathe one.
** The members both layouts share sit at the same offsets. */
struct tool_rec {
    int32_t flags;
    double  corner_radius;
    double  radius;
    union {
        double flat_radius;   /* mill */
        double dim3;          /* lathe */
    };
    double dim4;
    union {
        struct {
            double  param[5];
            int32_t teeth;
            int32_t alt_mode;
            double  alt_value;
        };
        struct {
            double  dim5;
            int32_t orient_code;
            int32_t orient;
            int32_t lathe_int;
            int32_t lathe_toggle;
            int32_t lathe_code;
            double  lathe_real[2];
            double  lathe_real3;
        };
    };
    char       name[41];
    int32_t    shape_count;
    tool_shape shapes[5];
    int32_t    code1;
    int32_t    selector;
    int32_t    prog_point;
    double     tolerance;
    double     dim4_rel;
    double     chip_factor;
    int32_t    code2;
    int32_t    code3;
    int32_t    mat_column;
    int32_t    kind;
    int32_t    number;
    uint8_t    reserved;
};
#pragma pack(pop)
static_assert(sizeof(tool_rec) == 624 && std::is_trivially_copyable_v<tool_rec>);
static_assert(offsetof(tool_rec, dim4) == 28 && offsetof(tool_rec, teeth) == 76 &&
              offsetof(tool_rec, lathe_real3) == 80 && offsetof(tool_rec, name) == 92 &&
              offsetof(tool_rec, shapes) == 137 && offsetof(tool_rec, number) == 619);

extern tool_rec tool_cur;

/* The numeric text of the current tool's size (the larger of radius and
** dimension 4), refreshed whenever an entry is applied. */
extern char tool_size_text[];

/* Library access; each look-up opens and closes the file. */
constexpr int TLIB_SLOTS = 1024;
constexpr int TLIB_LINE = 256;          /* a line of at most 254 characters */
/* The next line of a library file (tools, materials) without its end (any
** line-end convention, read_line): 1, or 0 at the end of the file. Lines over 254 characters are
** skipped whole, never read as two. */
int tlib_line_get(FILE *f, char *line, int max);
/* Splits a library entry at its commas, in place, each field without its
** leading blanks; at most max fields. */
int tlib_split_fields(char *line, char **f, int max);
extern const char *const tlib_section_names[6];

int  tlib_load_section(int *count, const char *section);
void tlib_close();
int  tlib_read_slot(char *line, int max, int slot);
int  tlib_slot_number(int slot, int *number);
int  tlib_read_number(int n, char *line, int max);
int  tlib_find_tool(int n, int count, int kind);
int  tlib_parse_tool(char *line, tool_rec *t, int kind, int apply);
int  tlib_parse_lathe_tool(char *line, tool_rec *t, int kind, int apply);
int  tlib_count_get();
int  tlib_index_get(int slot, int32_t *offset, int32_t *number);

/* The current tool. */
int  tlib_select(int kind, int n);
int  tlib_apply_entry(int kind, int n);
int  tlib_current_tool(int kind);
int  tlib_cur_mill();
int  tlib_cur_drill();
int  tlib_cur_lathe();
int  tlib_cur_lathe_drill();
int  tlib_cur_wire();
int  tlib_num_mill();
int  tlib_num_drill();
int  tlib_num_lathe();
int  tlib_num_lathe_drill();
int  tlib_num_wire();
void tlib_cur_set(int kind, int n);
int  tlib_cur_get(int kind);           /* the kind's number, without loading */
void tlib_mark_loaded(int kind, int n);
void tlib_forget();                    /* nothing loaded: the next select reads */
void tool_detach(int kind);
void tool_set_geometry(double corner, double radius, double dim4, int prog_point);
int  lathe_angle_texts(int force);
void tlib_file_set(const char *name);   /* the TOOL configuration line */
/* A library's file in the units in force: in millimetres the name with
** "_mm" before its extension (quirmex_mm.tol beside quirmex.tol), whose
** lengths are millimetres and speeds metres per minute. */
void  tlib_units_name(const char *name, char *out, size_t size);
/* Opens that file for reading (a regular file only); the name opened goes
** to used. nullptr after message msg_missing (inch) or the message naming
** both libraries (millimetres). */
FILE *tlib_lib_open(const char *name, char *used, size_t size, int msg_missing);

/* Choosing from the list. */
int tlib_choose(int kind);
int tlib_choose_mill();
int tlib_choose_drill();
int tlib_choose_lathe();
int tlib_choose_lathe_drill();
int tlib_choose_wire();
int tlib_list_form(int kind, int count);
/* The mill tool's page: title, tool number, corner radius, radius and the
** normal distance added to the corner radius. */
extern form_item tool_mill_page[];
int tool_mill_form();

/* Seams to modules built elsewhere. */
void mat_choice_clear();                 /* the current material is no longer chosen */
struct lathe_settings {
    int32_t layout;                      /* machine layout 0..3 */
    int32_t orient;                      /* the orientation stored with them */
};
lathe_settings *lathe_settings_open();   /* the open lathe operation's settings, or null */
