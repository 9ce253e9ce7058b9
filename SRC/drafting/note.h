/*
** note.h -- notes: the drafting menu, changing a note's or a dimension's
** text and font, exploding notes into lines, splines and arcs, entering
** and placing new notes.
*/
#pragma once
#include <cstdint>
#include <string>

#include "drafting/vio_text.h"

struct ent_header;

int  note_menu();
int  note_modify(int mode);             /* 1 text, 0 font */
int  note_modify_text_cmd();
int  note_modify_font_cmd();
int  note_explode_cmd();
int  note_explode_selected();
void note_outline_cb(int kind, const void *elem, view_rec *a, draw_seg *d, int *result, draw_cb c,
                     disp_rec *xf, void *cur, void *ctrl, void *aux, void *user);
int  note_enter_cmd();
/* Places a note of layout header and text: 1 when a point was given, the
** point entry's other result, -1 when the note cannot be drawn. With an
** old entity's header the note keeps its colour and level; with keep, a
** note given no point comes back where the header says. */
int  note_place(const uint8_t header[260], const char *text, const ent_header *old, int keep);
void note_font_default();
/* A dimension's text as the note form gives it: cut to 492 characters; an
** empty one becomes the value marker "<>" unless the entity is a leader. */
std::string note_dim_text(const char *text, int kind);
/* The drafting menu's current item. */
int  note_menu_mode();

/* The dimension entries of the drafting menu. */
int  dim_style_edit_cmd();
int  dim_command();
int  dim_style_assign_cmd();
int  dim_attr_edit_cmd();
