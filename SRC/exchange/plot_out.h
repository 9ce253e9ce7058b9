/*
** plot_out.h -- the plot-file writer: 2-D segments in plotter units turned
** into the configured plotter's commands (pens by colour, chained strokes,
** absolute text or the compact relative code). The bytes collect in a
** buffer that the plot command writes out whole.
*/
#pragma once
#include <cstdint>
#include <string>

#include "exchange/plot_desc.h"

constexpr float PLOT_LARGEST_STEP = 32767.0f;
constexpr float PLOT_MEET = 1e-4f;        /* plotter units: points that meet */

/* Starts a plot into out: kind-3 setup, "in", the first pen. H is the
** paper's usable width in plotter units. */
void plot_out_begin(plt_rec *rec, const int32_t pens[16], float H, std::string *out);
/* One segment in plotter units, in the colour given. */
int  plot_segment(float x1, float y1, float x2, float y2, int colour);
/* Back to the origin (kind 3) and "tm". */
void plot_out_end();

/* Pieces, for the writer and its tests. */
void plot_kind3_setup(plt_rec *rec);
void plot_select_pen(int pen);
void plot_rel_move(float x, float y);
void plot_abs_coord(float x, float y);

/* A screen point of the current view in view coordinates at scale 1
** without offsets (model units). */
void plot_screen_to_view(int x, int y, float out[2]);
