/*
** note_edit.h -- the note text editor: a form of four 59-character lines
** paged four at a time, with the note's font, height, angle, spacing mode
** and gap (the dimension-text variant carries the lines only).
*/
#pragma once
#include <cstdint>

#include "drafting/vio_text.h"

struct vec3;

enum NOTE_EDIT_FLAG : uint32_t {
    NOTE_NO_ANGLE = 2,      /* the angle field is disabled */
    NOTE_PLACE = 4,         /* the origin is set from the placement point */
    NOTE_EMPTY_OK = 8,      /* an empty text is allowed */
    NOTE_DIM_TEXT = 16,     /* the dimension-text variant */
};

constexpr int NOTE_LINE = 60;       /* a line's bytes, its terminator included */

font_spec *note_font_spec();        /* the current note font specification */

int  note_text_edit(uint32_t flags, const vec3 *placement, int is_new, uint8_t header[260], char **text);
int  note_form_set_values(double height, double angle, uint8_t spacing, double gap);
char **note_split_lines(char **slots, const char *text);
char **note_lines_empty(char **slots);
void note_window_scroll(int delta);
void note_page_up();
void note_page_down();
void note_window_store();
void note_window_load();
uint32_t note_lines_size();
void note_lines_join(char *out);
void note_lines_free();
void note_window_label();
void note_label_field_set(int field);
void note_font_button();
void note_form_refresh();
void note_form_refresh_edit();
uint32_t note_line_count();
const char *note_line_at(uint32_t i);
uint32_t note_window_start();
char *note_slot(int i);
char *note_field_text(int which);   /* 0 height, 1 angle, 2 gap */
uint8_t *note_spacing_byte();
const char *note_label_text();
