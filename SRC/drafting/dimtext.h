/*
** dimtext.h -- where a dimension's text goes and how it is drawn, and where
** a leader's text attaches to its leader.
** The text block of a constructed body is w wide and h high, centred on
** body point 1; it reads along the body's direction D, its up direction is
** Y = unit(N x D).
*/
#pragma once
#include <cstddef>
#include <cstdint>

#include "drafting/dimutil.h"
#include "kernel/vec.h"

/* Kinds 0 and 1: sets style flag 1 (outside) when the arrows, their gaps
** and the text's extent along the line do not fit in the measured value,
** clears it otherwise. Other kinds leave the style as it is. */
void dim_outside_check(uint8_t *style, const uint8_t *body, double height, double width);

/* The baseline origins of the lines before the value line, of the value
** line and of the lines after it (each laid out downward by the pitch). */
void dim_text_origins(const uint8_t *body, const uint8_t *style, double w, double h, const char *text,
                      double pitch, vec3 *before_out, vec3 *value_out, vec3 *after_out);

/* The tolerance texts of the value line (0, 1 or 2 of them) and their
** origins: pos_out[0] for text1 (the upper, or the only one), pos_out[1]
** for text2 (the lower). value_width and value_height are the value
** line's width and its height with the tolerances; origin its origin. */
int  dim_tol_layout(int kind, const uint8_t *style, double value_width, double value_height,
                    const uint8_t *body, const vec3 &origin, char *text1_out, char *text2_out, size_t size,
                    vec3 pos_out[2]);

/* The value line's origin moved up so that it stands against its
** tolerances as the tolerance placement asks; block_height is the value
** line's height with its tolerances. */
void dim_tol_value_offset(const uint8_t *style, int kind, const char *value_line, const uint8_t *body,
                          double block_height, const vec3 &origin, vec3 *out);

/* A text laid out character by character from origin in the plane of rec
** (its first axis the reading direction, its second the up direction):
** -1 when a glyph cannot be laid out, else the OR of the drawing results. */
int  dim_text_render(view_rec *view, disp_rec *rec, uint32_t index, draw_cb cb, int font, const vec3 &origin,
                     const char *text, double size, uint16_t spacing, double gap);

/* Every text of a constructed body drawn with its effective style: the
** lines before and after the value line, the value line with the measured
** value and its tolerances. w and h are the block's sizes. */
int  dim_text_draw(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                   const uint8_t *style, const char *text, double w, double h);

/* ---- leaders ----
** A leader constructed: its text position (point 1) beside list point 1,
** half the text and its gap away (and the outside line for horizontal
** text), its reading direction along the last segment, never right to left. */
void dim_build_leader(const uint8_t *tags, const char *text, const view_rec *frame, const uint8_t *stored,
                      uint8_t constructed[DIM_BODY]);
/* Records are bodies followed by their text, point list and tags, as they
** lie in the store. */
/* The last segment of a leader: out[0] its start p, out[1] list point 1. */
int  dim_leader_last_pair(const uint8_t *record, vec3 out[2]);
/* Its direction s - p (not made unit). */
int  dim_leader_last_dir(const uint8_t *record, vec3 *out);
/* Mode 0: the leader's end pulled back from the text centre (list point
** index, -1 the last) by half the text and its gap; mode 1: the text
** centre half the text and its gap beyond the leader's end. -1 when the
** record is no leader or the point is not in its list. */
int  dim_leader_attach(const uint8_t *record, int index, int mode, int side, vec3 *out);
int  dim_leader_attach_point(const uint8_t *record, int index, vec3 *out);
int  dim_leader_attach_dir(const uint8_t *record, int index, int side, vec3 *out);
/* A leader given a new body, text and tags keeps its stored point list:
** out is the new body with its text position (point 1) worked out again.
** The stored record at store_offset had a text area of old_text_length. */
int  dim_leader_rebuild(uint32_t store_offset, uint32_t old_text_length, uint32_t tags_length, const char *text,
                        int side, const uint8_t *tags, const uint8_t *body, uint8_t out[DIM_BODY]);
