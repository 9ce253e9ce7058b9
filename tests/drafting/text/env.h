// Shared fixtures of the text engine tests: a headless run with an open
// design (which starts the text store), the test faces and a box sink.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "database/dl.h"
#include "drafting/vio_text.h"

/* A TrueType specification of a face at a weight, roman or italic. */
font_spec tt_spec(const char *face, int weight = 400, int italic = 0);
/* Loads the face with the glyphs of text; -1 (and the test skips) when the
** face is not installed. */
int tt_font(const font_spec &spec, const char *text);
/* A text plane of display type t with X and Y directions. */
disp_rec plane(uint8_t t, const double X[3], const double Y[3]);

/* Box of every point and arc handed to the sink (user: a box3). */
box3 box_empty();
/* Lays out text character by character, line feeds included; returns the
** last layout result and leaves the pen. */
int lay_text(disp_rec *xf, const vec3 &origin, int font, const std::string &text, double size,
             uint16_t spacing, double gap, double pen[2], box3 *box);
