/*
** o2d.h -- planar offsets of loops of lines and arcs.
** An element is one line or arc of a segment-grid loop held with its
** offset; the generator walks a loop element by element, trims the offset
** elements at concave corners and joins them at convex ones (sharp
** extension, corner arc or chamfer), and writes the raw offset loop into
** the current loop of another grid. The result may cross itself: the
** clean-up (ofs.h) cuts it into pieces.
*/
#pragma once
#include <cstdint>

#include "kernel/arcline.h"
#include "kernel/bucket.h"
#include "kernel/vec.h"

enum O2D_FLAG : uint32_t {
    O2D_SIDE = 0x1,
    O2D_LINE = 0x2,
    O2D_ARC = 0x4,
    O2D_FIRST = 0x10,
    O2D_CLOSING = 0x20,
    O2D_COLLAPSED = 0x40,
    O2D_NODE_MASK = 0x36000E,
};

/* Node bit of the generator's joins: a point added only to connect two
** offset elements (with 0x40), never part of either. The clean-up judges a
** crossing at a join's ends by the element the join meets there. */
constexpr uint32_t O2D_JOIN = 0x400;

/* Source-loop flags read by the generator. */
enum O2D_SRC : uint32_t {
    O2D_SRC_UTURN = 0x2,
    O2D_SRC_TOOL_GAP = 0x100000,
    O2D_SRC_BEGIN_AT_SWEEP = 0x04000000,
    O2D_SRC_KEEP_SWEEP = 0x08000000,
};

struct o2d_elem {
    uint32_t flags;
    vec3     start, end;
    vec3     src_start, src_end;
    vec3     t0, t1;            /* unit tangents at the ends */
    vec3     n0, n1;            /* unit normals toward the offset side */
    vec3     lp, ld;            /* line: offset start, end - start */
    arc_rec  arc;               /* arc: with its offset radius */
    double   len;
};

extern int o2d_side;            /* 1 when the offset is to the right */

/* The level offset d of a loop; its word asks for plain joins. */
double o2d_loop_offset(const bucket_loop *loop);
void   o2d_loop_set_offset(bucket_loop *loop, double d);

int  o2d_first(bucket_loop *loop, o2d_elem *e, double z);
int  o2d_next(o2d_elem *e, double d, double z);
int  o2d_line_prep(o2d_elem *e, double d);
int  o2d_arc_prep(o2d_elem *e, double d);
int  o2d_line_remake(o2d_elem *e);
int  o2d_arc_remake(o2d_elem *e);
void o2d_emit(bucket_ctx *grid, o2d_elem *e);
int  o2d_point_dist(double *frac, const vec3 *p, const o2d_elem *e);

int o2d_offset_loop(bucket_ctx *out, bucket_ctx *copy, bucket_loop *src, double z, int side,
                    int corner_mode, double a, double b);
/* 1 when the last o2d_offset_loop ended on Esc: the loop written is then
** cut short (closed or open by its end points, as ever). */
int o2d_stopped();

/* ---- turning: the path of the insert's reference point ---- */

/* One vertex of the insert's outline, seen from the profile: a contact point
** at p puts the reference point at p + pos. The vertex touches elements whose
** normal toward the tool lies in the sweep from a to b (counter-clockwise). */
struct o2d_vertex {
    uint32_t radiused;          /* bit 0 */
    double   radius;
    vec3     pos;
    vec3     a, b;
};
struct o2d_insert {
    uint32_t   flags;           /* the tool's */
    uint32_t   count;           /* 3 or 4 */
    uint32_t   cur;             /* current vertex */
    o2d_vertex v[4];
};

double o2d_deg_norm(double deg);
/* Whether a four-corner insert of this orientation code is programmed at
** its second corner for the operation's mode and direction choice. */
int    o2d_second_corner(uint32_t mode, uint32_t choice, int orient_code);
int    o2d_tool_shape(o2d_insert *sh);
int    o2d_tool_contact(const o2d_elem *e, const o2d_insert *sh, int end);
void   o2d_tool_emit(bucket_ctx *grid, o2d_elem *e, o2d_insert *sh, int mode);
int    o2d_tool_alt_vertex(const o2d_insert *sh, int v);
int    o2d_tool_rebuild(bucket_ctx *out, bucket_loop *src, int side);
