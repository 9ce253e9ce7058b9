/*
** mat.h -- the material library and the feed calculation.
** A material gives a surface speed and a feed per tooth per tool class; the
** current tool's class (its material column, counted from 1) picks the pair.
*/
#pragma once
#include <cstdint>

constexpr int MAT_SLOTS = 255;
constexpr int MAT_PAIRS = 10;
constexpr int MAT_LINE = 256;       /* a line of at most 254 characters */

void mat_file_set(const char *name);     /* the MATERIAL configuration line */
int  mat_load(int *count);
void mat_close();
int  mat_read_line(char *line, int max, int slot);
int  mat_slot_number(int slot, int *number);
int  mat_find_number(int n, int *slot);
int  mat_parse(const char *line, int *number, char *name, double *speed, double *feed);
int  mat_pair_of(const double pairs[][2], int count, int column, double *speed, double *feed);
int  mat_current();
int  mat_num();
void mat_clear();
void mat_default_set(int n);
int  mat_default_get();
int  mat_select(int n);
int  mat_load_entry(int n);
void mat_feeds(int what);
/* A speed clamped to what the tool record holds is told once until this. */
void mat_feeds_told_reset();
void mat_take_feeds();
const char *mat_calc_line(int i);        /* the seven calculation lines, 0..6 */
double mat_calc_value(int i);            /* their values: diameter, chip load, teeth, speed,
                                            feed per tooth, rpm, feed (clamped) */
double mat_spindle_get();
double mat_feed_get();
double mat_plunge_get();
