/*
** xyz_import.h -- measured points from a file: the layout recognised from
** its first bytes (XYZ rows, NC code, a binary height grid, A-records), a
** reader turning it into rows of points, and a builder turning the rows
** into points, lines, lists, one grid, splines, NURBS curves or a surface.
*/
#pragma once
#include <cstdint>
#include <cstdio>

#include "kernel/vec.h"

enum XYZ_LAYOUT : int { XYZ_ASCII = 1, XYZ_NC = 2, XYZ_GRID = 3, XYZ_AREC = 4 };

/* Builder kinds; 17 and 18 are kinds of this module only, every other one
** is the type of the entity it builds. */
enum PTS_KIND : int {
    PTS_POINTS = 1, PTS_LINES = 2, PTS_LIST = 3, PTS_GRID = 4, PTS_SPLINE = 8,
    PTS_CURVE_INTERP = 12, PTS_SURF_INTERP = 13, PTS_SURF_CTRL = 17, PTS_CURVE_CTRL = 18,
};

/* Limits of the builders. */
constexpr uint32_t PTS_ROW_MAX = 32767;          /* grid rows, grid and list points */
constexpr uint32_t PTS_CURVE_MAX = 1u << 20;     /* points of one row for a NURBS curve */
constexpr uint32_t PTS_SURF_MAX = 1u << 23;      /* points in all for a NURBS surface */

/* Longest lines of the text layouts. */
constexpr int XYZ_LINE_MAX = 254;
constexpr int XYZ_NC_LINE_MAX = 132;

/* Option field of the builder choice and the messages of the import. */
constexpr int XYZ_FIELD_BUILDER = 613;
constexpr int XYZ_MSG_READING = 25;
constexpr int XYZ_MSG_BAD_LINE = 26;
constexpr int XYZ_MSG_ORDER = 364;
constexpr int XYZ_MSG_NO_ARRAY = 374;
constexpr int XYZ_MSG_UNEQUAL = 738;
constexpr int XYZ_MSG_FEW_ROWS = 807;
constexpr int XYZ_MSG_GRID_SIZE = 808;
constexpr int XYZ_MSG_FEW_SURF = 826;
constexpr int XYZ_MSG_TOO_MANY = 827;
constexpr int XYZ_MSG_ASCII_NAME = 1128;
constexpr int XYZ_MSG_AREC_NAME = 1131;
constexpr int XYZ_MSG_GRID_BAD = 2700;
constexpr int XYZ_MSG_NO_SURF = 2701;
constexpr int XYZ_MSG_RANGE = 4794;       /* rows whose curve a design would not keep */

/* A point source: 1 with the next point of the row in *p, 0 when the row
** ended (xyz_at_end tells the end of the file apart). Points holding a
** number that is not finite or past the range of stored values are never
** given. */
typedef int (*xyz_source)(FILE *f, vec3 *p);

/* File item 7: the open dialog of the point path until a file is read or
** the user leaves; 1. */
int xyz_import_cmd();
/* 1 read (also after a reported error in it), 0 not opened or not a
** regular file (reported), -1 options form cancelled. */
int xyz_import(const char *name);
/* The import of an open stream with a builder kind, no form: the layout
** recognised and its reader run. The reader's result. */
int xyz_import_stream(FILE *f, int kind);

int xyz_sniff_format(FILE *f);
/* 0 when the bytes occur within the first 8192 read from the start. */
int file_find_bytes(FILE *f, const char *bytes, int n);
int xyz_kind_of_option(int choice);
/* Line counter, NC state and end flag of a new import. */
void xyz_line_reset();
int  xyz_at_end(FILE *f);
/* The first line that could not be read, 0 none. */
long xyz_first_error_line();

/* Readers: 0, or -1 after reporting error lines or a damaged file. */
int xyz_read_ascii(FILE *f, int kind);
int xyz_read_nc(FILE *f, int kind);
int xyz_read_grid(FILE *f, int kind);
int xyz_read_arec(FILE *f, int kind);

/* Point sources. */
int xyz_parse_line(FILE *f, vec3 *p);
int xyz_nc_point(FILE *f, vec3 *p);
int grid_next_point(FILE *f, vec3 *p);
int xyz_arec_point(FILE *f, vec3 *p);
/* The words of one NC line move the position and set the motion state
** (1 feed, 0 rapid). */
void xyz_nc_line(const char *line, vec3 *pos, int *feed);

/* Binary grid words, little-endian f32; a short read gives 0. */
int    grid_read_word(FILE *f, uint32_t *w);
double grid_read_f32(FILE *f);
/* The word truncated to an integer; 0 with *ok cleared when it is not a
** finite number in the range of an int. */
long   grid_read_int(FILE *f, int *ok);
int    grid_seek_word(FILE *f, long word);
int    grid_seek_end(FILE *f);

/* 0 go on with the next row, -1 failure (reported). */
int pts_build(FILE *f, xyz_source src, int kind);
int pts_build_points(FILE *f, xyz_source src);
int pts_build_lines(FILE *f, xyz_source src);
int pts_build_list(FILE *f, xyz_source src);
int pts_build_grid(FILE *f, xyz_source src);
int pts_build_spline(FILE *f, xyz_source src);
int pts_build_curve_interp(FILE *f, xyz_source src);
int pts_build_curve_ctrl(FILE *f, xyz_source src);
int pts_build_surf_interp(FILE *f, xyz_source src);
int pts_build_surf_ctrl(FILE *f, xyz_source src);

/* A record written straight into the entity store while points come: its
** offset, the room for head bytes of counts after the entity header left.
** 0 when the store cannot take even the head (reported). */
uint32_t pts_rec_begin(uint8_t type, uint32_t head);
/* 0, or -1 when the store is full (reported). */
int      pts_rec_put(const vec3 *p);
/* Counts written, store end moved, display records built and drawn. */
int32_t  pts_rec_end(const uint16_t *counts, int n_counts);
/* The points put since pts_rec_begin. */
uint32_t pts_rec_count();

int pts_spline_source(vec3 *out);

/* The options forms: 0 accepted, -1 cancelled. The check of the form
** values: 0, or the message of the fault. */
int pts_curve_form();
int pts_curve_form_check();
int pts_surf_form();
int pts_surf_form_check();
/* The next builder asks its options form again. */
void pts_forms_reset();

struct parr;
/* Temporary arrays of points (vec3 elements): 0, or -1 after message 374. */
int  pts_parr_open(parr *a);
int  pts_parr_open_big(parr *a, uint32_t count);
void pts_parr_close(parr *a);

uint8_t *array2d_at(uint8_t *base, uint32_t column, uint32_t columns, uint32_t row, uint32_t elem);
