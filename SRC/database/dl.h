/*
** dl.h -- display records and handles.
** Every visible entity is represented again, in single precision, by one or
** more 32-byte display records in one table; drawing and picking read only
** these. An entity's handle is the index of its head record and its records
** are contiguous. Records are built per entity type, emitted through one
** vertex state machine shared with the tool display, freed when an entity
** is erased and compacted now and then, which renumbers handles.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "framework/bset.h"
#include "kernel/vec.h"

struct arc_rec;
struct curve_obj;
struct ent_header;
struct event;

struct disp_rec {
    uint8_t  type;          /* display type: entity type, DL_TRACE, DL_CONT, DL_FREED */
    uint8_t  flags;         /* DL_FLAG */
    uint8_t  level;
    uint8_t  colour;        /* above 15 while highlighted */
    uint32_t off;           /* head: record offset; continuation: head index */
    float    a[3];          /* point A */
    float    b[3];          /* point B */
};
static_assert(sizeof(disp_rec) == 32 && offsetof(disp_rec, a) == 8 &&
              offsetof(disp_rec, b) == 20 && std::is_trivially_copyable_v<disp_rec>);

enum DL_TYPE : uint8_t {
    DL_FREED = 0,
    DL_TRACE = 10,          /* tool-display traces */
    DL_CONT = 32,           /* continuation without a drawn segment of its own */
};

enum DL_FLAG : uint8_t {
    DL_SEG_A = 1,           /* A to B drawn; colour variant in bits 3 and 4 */
    DL_SEG_B = 2,           /* B to the next record's A drawn; variant in bits 5 and 6 */
    DL_ARC_PAIR = 4,        /* types 3, 4, 10: this record and the next are an arc */
    DL_POLYGON = 32,        /* types 8 and 12: a control-polygon record */
    DL_SPAN_END = 64,       /* types 8 and 12: the sample that ends a span */
    DL_HEAD = 128,
};

/* dl_build modes */
enum DL_MODE : uint32_t {
    DL_ONE = 1,             /* one record only */
    DL_SHOWN = 2,           /* only entities on levels shown again */
    DL_AT = 4,              /* first index given */
    DL_LOAD = 8,            /* a bad record cuts the store */
};

/* dl_add_point options */
enum DL_OPT : uint32_t {
    DL_NODRAW = 2,
    DL_DRAWONLY = 4,
    DL_VAR2 = 32,           /* colour variant + 2 */
    DL_VAR1_JOIN = 128,     /* colour variant + 1 on joining segments */
};

/* Emission states. */
enum DL_STATE : uint32_t {
    DL_IDLE = 0, DL_FIRST = 1, DL_TWO = 2, DL_ONE_PT = 3,
    DL_UP = 4, DL_UP_ONE = 5, DL_AFTER_ARC = 6,
};

/* The visible set and the selection set: one bit per display record. */
extern bset dl_visible;
extern bset sel_set;

/* Count of records and of records freed since the last compaction. */
uint32_t  dl_count();
int       dl_set_count(uint32_t n);
uint32_t  dl_freed();
disp_rec *dl_rec(uint32_t index);           /* null at or beyond the count */
disp_rec *dl_rec_put(uint32_t index);       /* marks, commits, raises the count */

/* 24-bit floats: an f32 without its low mantissa byte, little-endian. */
void f24_pack(uint8_t out[3], double v);
void f24_pack3(uint8_t out[9], const vec3 *v);
void f24_unpack(const uint8_t in[3], double *out);
void f24_unpack3(const uint8_t in[9], vec3 *out);

/* Building. */
int32_t dl_build(uint32_t offset, uint32_t mode, uint32_t first);
typedef uint32_t (*dl_builder)(uint32_t offset, int build, uint32_t first);
uint32_t dl_build_point(uint32_t offset, int build, uint32_t first);
uint32_t dl_build_line(uint32_t offset, int build, uint32_t first);
uint32_t dl_build_plist(uint32_t offset, int build, uint32_t first);
uint32_t dl_build_pgrid(uint32_t offset, int build, uint32_t first);
uint32_t dl_build_arc(uint32_t offset, int build, uint32_t first);
uint32_t dl_build_spline(uint32_t offset, int build, uint32_t first);
uint32_t dl_build_group(uint32_t offset, int build, uint32_t first);
uint32_t dl_build_point_vector(uint32_t offset, int build, uint32_t first);
uint32_t dl_build_blob(uint32_t offset, int build, uint32_t first);
uint32_t dim_style_rec_load(uint32_t offset, int chain);
int32_t  dl_build_curve(curve_obj *curve, int build, uint32_t first);
int32_t  dl_build_curve_obj(curve_obj *curve, const ent_header *header, uint32_t first);

/* Curve samples of one entity, under the emission's header: k samples per
** span by order (1 for 3 and 4, order - 1 above, none for 1 and 2: a
** polyline through the span ends), 2 more when rational. */
int32_t dl_curve_samples(curve_obj *curve, const ent_header *header, uint32_t offset,
                         uint32_t first, uint32_t order, int rational);
uint32_t dl_samples_per_span(uint32_t order, int rational);

/* Record fillers. */
void dl_point_rec(disp_rec *r, uint32_t offset, const ent_header *h, const vec3 *p);
void dl_line_rec(disp_rec *r, uint32_t offset, const ent_header *h, const vec3 *p0,
                 const vec3 *p1);
void dl_point_vector_rec(disp_rec *r, uint32_t offset, const ent_header *h, const vec3 *p,
                         const vec3 *d);
void dl_arc_rec_pair(uint32_t offset, const ent_header *h, const arc_rec *arc,
                     disp_rec *head, disp_rec *second);
void dl_arc_recs(const vec3 *centre, const vec3 *s, const vec3 *normal, double sweep,
                 double radius, uint8_t colour, disp_rec *head, disp_rec *second);
void arc_from_dl_recs(arc_rec *arc, const disp_rec *head, const disp_rec *second);
int  dl_arc_ends(vec3f out[2], int32_t handle);
int  dl_is_arc_first(const disp_rec *r);            /* an arc head or pair start */
/* The second record of an arc pair keeps the centre in bytes 4..15. */
void dl_arc_second_get(const disp_rec *r, vec3f *centre, float *radius, float *sweep,
                       float *rise);

/* Emission. */
void     dl_begin(uint8_t type, uint8_t flags, uint8_t level, uint8_t colour,
                  uint32_t offset, uint32_t first);
int      dl_add_point(const vec3 *p, uint32_t options);
void     dl_flush_vertex();
uint32_t dl_end();
int      dl_resume();
void     dl_jump(uint32_t index);
void     dl_pen_break();
int      dl_add_trace_point(const vec3 *p);
int      dl_add_trace_arc(const arc_rec *arc, uint32_t options, double d);
uint32_t dl_state();
uint32_t dl_next_index();
uint32_t dl_head_index();

/* Freeing and compaction. */
void dl_free_rec(uint32_t index);
void dl_free_end(int32_t handle, uint32_t next);   /* records [handle, next) freed */
uint32_t dl_entity_end(int32_t handle);             /* index past an entity's records */
/* A surface's marker head: its iso-lines follow under a head of their own
** that draws segments; DL_POLYGON on the marker hides its arrow. */
int  dl_surf_marker(const disp_rec *r);
void dl_compact();
int  ent_hooks_init();
int  dl_on_main_menu(event *e);
int  dl_on_exit(event *e);
