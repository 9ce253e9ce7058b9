/*
** poly.h -- closed 2-D polygons over an element source.
** The loops belong to whoever installs the source (eight callbacks); this
** unit answers where a scan line crosses them (as start/end spans), which
** way a loop turns, the nearest position and side of a point, and the first
** point of a loop in a coordinate order. It owns no polygon data.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

typedef int     (*poly_select_fn)(void *src, int32_t i);                 /* 0, -1 */
typedef int32_t (*poly_count_fn)(void *src);
typedef int     (*poly_point_fn)(vec2 *out, void *src, int32_t k);     /* 0, -1 */
typedef int     (*poly_sense_fn)(void *src);                           /* 1 interior left */
typedef int     (*poly_flip_fn)(void *src);                            /* 0 or 1 */
typedef int32_t (*poly_loops_fn)(void *src);
typedef int     (*poly_box_fn)(void *src, double out[4]);  /* xmin, ymin, xmax, ymax; 0 */

/* The installed element source, slots in order. */
struct poly_source {
    poly_select_fn select;
    poly_count_fn  count;
    poly_point_fn  point;
    poly_sense_fn  sense;
    poly_flip_fn   flip;
    poly_loops_fn  loops;
    poly_box_fn    box;
    poly_box_fn    loop_box;
};

/* One crossing of a loop with a scan line, in the boundary list's scan area. */
struct scan_hit {
    uint16_t reserved;
    uint16_t flags;        /* SCAN_HIT_FLAG */
    double   coord;        /* position along the line */
    uint32_t segment;      /* index of the segment's first point */
    double   t;            /* along that segment, 0 at its first point */
};

enum SCAN_HIT_FLAG : uint16_t {
    SCAN_END = 1,          /* a span ends here; clear: one starts */
    SCAN_CANCELLED = 2,
    SCAN_SYNTHETIC = 0x100,   /* put at the source box */
};

/* Nearest-position kinds. */
enum POLY_NEAR : int { POLY_NEAR_SEG = 1, POLY_NEAR_VERTEX = 6 };

void   poly_set_source(poly_select_fn select, poly_count_fn count, poly_point_fn point,
                       poly_sense_fn sense, poly_flip_fn flip, poly_loops_fn loops,
                       poly_box_fn box, poly_box_fn loop_box);
double poly_box_coord(void *src, int axis, int which);
int    poly_box_spans(void *src, double value, int coord, int which_box);

/* Scans: axis 1 is the line Y = value ordered along X, any other the line
** X = value ordered along Y. The result is a count of hits from *out on,
** alternating start, end. */
int    poly_scan_all(scan_hit **out, void *src, double value, int axis, int descending);
int    poly_scan_loop(scan_hit **out, int32_t loop, void *src, double value, int axis,
                      int descending);
int    poly_scan_collect(scan_hit *hits, void *src, int32_t loop, double value, int axis,
                         int descending);
int    poly_scan_pair(scan_hit **out, int count, void *src, int axis, int descending);
/* 1 when the last scan met more crossings than the area holds and was cut. */
int    poly_scan_was_cut();
int    poly_seg_cross(const vec2 *a, const vec2 *b, void *src, double value, int c,
                      int descending, int *sense_out, double *coord_out, double *t_out);

int    poly_nearest(const vec2 *p, void *src, int32_t loop, int32_t *index_out,
                    double *dist_out, int *kind_out);
int    poly_side(const vec2 *p, void *src, int32_t loop, int *side_out);
int    poly_side_at(const vec2 *p, void *src, int32_t loop, int32_t index, int kind);
int    poly_vertex_dir(vec2 *out, void *src, int backward, int32_t k);
int    poly_vertex_dir_any(vec2 *out, void *src, int32_t k);
int    poly_vertex_normal(vec2 *out, void *src, int32_t k, const vec2 *p);
int    poly_orientation(void *src, int32_t loop, int *flag);
int    poly_corner_pt(void *src, int32_t loop, vec2 *pt_out, int32_t *a, int32_t *b, int32_t *c);
int    poly_corner_test(void *src, int32_t loop, vec2 *pt_out, int *code_out);
int    poly_winding(void *src, int32_t loop, const vec2 *pt, int *code_out);
void   poly_scan_cmp_set(int axis, int desc1, int desc2);
int    poly_scan_cmp(const void *a, const void *b);
int    poly_extreme_pt(void *src, int32_t loop, int axis, int desc1, int desc2, vec2 *pt_out);
