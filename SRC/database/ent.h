/*
** ent.h -- entity records of the entity store.
** Every entity of the open design is one record in a byte-addressed store:
** an 8-byte header, then the data of its type. The store is also the image
** of the design file, so every layout here is a file format and is pinned
** byte for byte. Records start at any even offset: read their fields with
** memcpy (ent_get), never through a typed pointer into the store.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "kernel/vec.h"

struct arc_rec;
struct disp_rec;
struct spl_header;

enum ENT_TYPE : uint8_t {
    ENT_POINT = 1,
    ENT_LINE = 2,
    ENT_POINT_LIST = 3,
    ENT_POINT_GRID = 4,
    ENT_GRID_SURF = 5,
    ENT_LEVEL_NAME = 6,
    ENT_ARC = 7,
    ENT_SPLINE = 8,
    ENT_VIEW = 9,
    ENT_GROUP = 11,
    ENT_NURBS_CURVE = 12,
    ENT_NURBS_SURF = 13,
    ENT_NOTE = 14,
    ENT_POINT_VECTOR = 15,
    ENT_DIM_STYLE = 16,
    ENT_DRAFTING = 17,
    ENT_BLOB = 18,
};

enum ENT_FLAG : uint8_t {
    ENT_HAS_LINK = 4,       /* a curve_link trailer follows (types 8 and 12) */
    ENT_DELETED = 128,
};

/* Records begin behind the design header; no record has offset 0. */
constexpr uint32_t DSN_HEADER_SIZE = 94;
constexpr uint32_t ENT_HDR = 8;             /* data offset within a record */

#pragma pack(push, 1)
struct ent_header {
    uint8_t  type;          /* ENT_TYPE */
    uint8_t  flags;         /* ENT_FLAG */
    uint8_t  level;         /* a stored view keeps its u16 number in level and colour */
    uint8_t  colour;
    uint32_t link;          /* next record of a chained list, 0 ends it */
};

/* Fixed parts of the records, header included. Counts come first in the
** data; the variable parts follow as the comments say. */
struct ent_point_rec { ent_header h; double p[3]; };
struct ent_line_rec { ent_header h; double p0[3], p1[3]; };
struct ent_plist_rec { ent_header h; uint16_t n; };                /* n points */
struct ent_pgrid_rec { ent_header h; uint16_t rows, cols; };       /* rows x cols points */
struct ent_level_name_rec { ent_header h; char name[34]; };
struct ent_arc_rec { ent_header h; double c[3], n[3], s[3], sweep, r; };
struct ent_spline_rec { ent_header h; uint16_t n; uint8_t rest[42]; }; /* n nodes of 56, trailer */
struct ent_view_rec { ent_header h; uint8_t view[232]; };
struct ent_group_rec { ent_header h; uint16_t count, capacity; uint8_t pad[4]; }; /* slots of 8 */
struct ent_ncurve_rec { ent_header h; uint16_t k, n; uint8_t rest[32]; }; /* knots, points, weights */
struct ent_nsurf_rec { ent_header h; uint16_t ku, kv, nu, nv; uint8_t rest[52]; };
struct ent_note_rec { ent_header h; uint8_t block[260]; };        /* text, pad to even */
struct ent_point_vector_rec { ent_header h; double p[3], d[3]; };
struct ent_dim_style_rec { ent_header h; uint8_t style[324]; };
struct ent_drafting_rec { ent_header h; uint8_t body[280]; };     /* text, points, tags */
struct ent_blob_rec { ent_header h; uint32_t len; };               /* len bytes in all */

/* Grid surface (type 5): the 80-byte grid header after the entity header,
** then rows x cols nodes of 112 bytes, row after row (node (i, j) at record
** + 88 + (cols i + j) 112, i the row along v, j the column along u). Its
** parameters are node indices: u in [0, cols - 1], v in [0, rows - 1]. A
** program copy of the header carries in node_offset the store offset of
** node (0, 0), set by whoever copies it; the stored word is never read. */
struct grid_hdr {
    uint16_t rows;          /* node rows, along v; at least 2 */
    uint16_t cols;          /* nodes per row, along u; at least 2 */
    uint16_t fit_flags;     /* GRID_FIT_FLAG */
    int16_t  surf_flags;    /* bit 0 normal reversed; bits 1-3 cut directions */
    double   u_min, v_min;  /* active parameter range */
    double   reserved0[2];
    double   u_max, v_max;
    uint16_t iso_u, iso_v;  /* iso-lines drawn */
    uint16_t disp_flags;    /* bit 3 fewer than 2 v lines, bit 4 fewer than 2 u lines */
    uint16_t reserved1;
    uint32_t reserved2[2];
    uint32_t node_offset;
    uint32_t attr;          /* first curve of the trimming boundary, 0 none */
};
struct grid_surf_rec { ent_header h; grid_hdr hdr; };
/* Bicubic Hermite node: point, tangents per unit of their scales, twist per
** unit of both; su scales Pu in the patch to the right of the node, sv scales
** Pv in the patch above it. Only their magnitudes count (a negative scale is
** a mark of the fitting). */
struct grid_node {
    vec3   P, Pu, Pv, Puv;
    double su, sv;
};

/* Trailer of a curve lying on surfaces (types 8 and 12, header flag 4). */
struct curve_link_head {
    uint16_t n;             /* table entries of 16 (or 20) bytes after the head */
    uint32_t owner[2];
    uint32_t next[2];
    float    a, b;
    uint16_t code;          /* bit 12: 20-byte entries */
    uint32_t group;
    uint16_t s0;
    float    f0;
    uint16_t s1;
    float    f1;
};
#pragma pack(pop)

static_assert(sizeof(ent_header) == 8 && offsetof(ent_header, link) == 4);
static_assert(sizeof(ent_point_rec) == 32 && sizeof(ent_line_rec) == 56);
static_assert(sizeof(ent_plist_rec) == 10 && sizeof(ent_pgrid_rec) == 12);
static_assert(sizeof(grid_hdr) == 80 && sizeof(grid_surf_rec) == 88 && sizeof(grid_node) == 112);
static_assert(offsetof(grid_surf_rec, hdr.cols) == 10 && offsetof(grid_surf_rec, hdr.surf_flags) == 14 &&
              offsetof(grid_surf_rec, hdr.u_min) == 16 && offsetof(grid_surf_rec, hdr.u_max) == 48 &&
              offsetof(grid_surf_rec, hdr.iso_u) == 64 && offsetof(grid_surf_rec, hdr.disp_flags) == 68 &&
              offsetof(grid_surf_rec, hdr.node_offset) == 80 && offsetof(grid_surf_rec, hdr.attr) == 84);
static_assert(offsetof(grid_node, Puv) == 72 && offsetof(grid_node, su) == 96 &&
              offsetof(grid_node, sv) == 104);
static_assert(sizeof(ent_level_name_rec) == 42);
static_assert(sizeof(ent_arc_rec) == 96 && sizeof(ent_spline_rec) == 52);
static_assert(sizeof(ent_view_rec) == 240 && sizeof(ent_group_rec) == 16);
static_assert(sizeof(ent_ncurve_rec) == 44 && sizeof(ent_nsurf_rec) == 68);
static_assert(sizeof(ent_note_rec) == 268 && sizeof(ent_point_vector_rec) == 56);
static_assert(sizeof(ent_dim_style_rec) == 332 && sizeof(ent_drafting_rec) == 288);
static_assert(sizeof(ent_blob_rec) == 12 && sizeof(curve_link_head) == 44);
static_assert(offsetof(curve_link_head, code) == 26 && offsetof(curve_link_head, group) == 28 &&
              offsetof(curve_link_head, f1) == 40);
static_assert(std::is_trivially_copyable_v<ent_header>);

enum GRID_FIT_FLAG : uint16_t {
    GRID_RULED_V = 1,       /* linear between its two rows (twist mode 1) */
    GRID_UNIFORM = 2,       /* fitting: node scales 1 instead of chords */
    GRID_TWIST_MASK = 12,   /* fitting: twist mode in bits 2-3 */
};

/* Offsets inside type data that sizes and creators read. */
constexpr uint32_t NOTE_TEXT_LEN = 158;     /* u16 in the 260-byte layout block */
constexpr uint32_t DRAFT_DATA_LEN = 88;     /* u16 in the 280-byte body: D */
constexpr uint32_t DRAFT_TEXT_LEN = 90;     /* u16 in the body */
constexpr uint32_t STYLE_NUMBER = 258;      /* u16 in the 324-byte style */
constexpr uint32_t DRAFT_POINTS_MAX = 1000; /* leader points: the length stays in 16 bits */
constexpr uint32_t NCURVE_FLAGS = 20;       /* u16 in the 36-byte NURBS-curve header */
constexpr uint32_t LINK_CODE_HI = 27;       /* trailer byte whose bit 4 means 20-byte entries */

/* The attribute tags of a drafting entity, in the order they are written:
** tag, offset in the style-layout records, kind; and the bytes a kind's
** data take (tag 0: at most that many). */
enum DRAFT_KIND : uint8_t { DK_TEXT8, DK_F64, DK_U16, DK_U32, DK_BLOCK };
struct draft_tag {
    uint16_t tag;
    uint16_t at;
    uint8_t  kind;
};
std::span<const draft_tag> draft_tag_table();
uint32_t draft_len(uint8_t kind);

/* ---- the store, read side ---- */
const void *ent_data_at(uint32_t offset);       /* offset + 8, addressed directly */
void        ent_get(void *dst, uint32_t offset, uint32_t length);
void        ent_put(uint32_t offset, const void *src, uint32_t length);
void        ent_header_get(ent_header *out, uint32_t offset);
void        ent_header_put(uint32_t offset, const ent_header *h);

/* Size of the record at offset by its type and counts; pure arithmetic,
** checked against the store end (ent_size_in: in the bytes of a design
** store other than the design's own, such as a tool shape file). 0 when the record is not valid there. */
uint32_t ent_size_in(const uint8_t *base, uint32_t offset, uint32_t end);
uint32_t ent_size_at(uint32_t offset, uint32_t end);

/* The numbers of a stored record read from a file: 1 when every value the
** layout of its type fixes is finite and in range (knots ascending, weights
** positive, ...), else 0. The record's size must be known good. */
constexpr double ENT_VALUE_MAX = 1e12;
int      ent_value_ok(double v);           /* 1 finite and within ENT_VALUE_MAX */
int      ent_values_ok(const uint8_t *record);
/* What a record breaks: the first fault found and the value showing it. */
enum ENT_FAULT_KIND : int {
    ENT_FAULT_NONE, ENT_FAULT_NAN, ENT_FAULT_RANGE, ENT_FAULT_KNOTS, ENT_FAULT_WEIGHT,
    ENT_FAULT_RADIUS, ENT_FAULT_SWEEP, ENT_FAULT_RANGE_PARAM,
};
struct ent_fault {
    int    kind;            /* ENT_FAULT_KIND */
    double value;
};
/* 0 when ent_values_ok, else -1 with the fault (fault may be null). */
int      ent_values_check(const uint8_t *record, ent_fault *fault);
/* The same rules where every record joins the store or is changed in it:
** the records in [from, to) are judged when they read as whole records
** ending at `to` (a curve's trailer does not); the first that breaks them
** is told to the user (what and why) and -1, else 0. */
enum ENT_STORE_KIND : int { ENT_STORE_NEW, ENT_STORE_CHANGED };
int      ent_store_refuse(uint32_t from, uint32_t to, int kind);
/* New records refused since the last call (the importer guarding its lines
** asks after each); from the first call until the command ends (main menu,
** back) those refusals are counted for it and not told one by one. */
int      ent_store_refused_take();
void     ent_store_quiet_reset();
/* One record's bytes judged so, wherever they are: 0, or -1 after telling. */
int      ent_values_tell(const uint8_t *record, int kind);
/* A record changed in place: kept when it passes, else told, its size
** bytes from before put back, and -1. */
int      ent_store_replace(uint32_t offset, const uint8_t *before, uint32_t size);
/* The first live record at or after offset (records up to end of base)
** whose values are not; end when none. */
uint32_t ent_values_next_bad(const uint8_t *base, uint32_t offset, uint32_t end);
/* The records made from offset to the store end (by one line of an imported
** file or command) that the design file would drop on its next open are
** removed, from the screen too; the number removed, with the new records
** the store refused since the last call (ent_store_refused_take). */
int      ent_values_refuse_new(uint32_t from);
/* The same for a walk: an invalid record shows message 179 and counts as
** the rest of the store, so a walk stops there. */
uint32_t ent_rec_size(uint32_t offset);

/* ---- creating records ---- */
/* 0 when a record of size bytes fits in the store; -1 after telling the
** user it is full (nothing written). */
int      ent_room(uint64_t size);
uint32_t ent_new(uint8_t type, uint8_t colour, uint8_t level, uint8_t flags, uint32_t link);
uint32_t ent_new_cur(uint8_t type);
/* Builds the display records of a record written by hand and draws it; its
** handle, or -1 when it has none. */
int32_t  ent_show(uint32_t offset);

/* Creators: the new handle, or -1 when nothing was displayed (hidden level,
** refused input). */
int32_t ent_new_point(const vec3 *p);
int32_t ent_new_line(const vec3 *p0, const vec3 *p1);
int32_t ent_new_arc(const arc_rec *arc);
int32_t ent_new_polyline(std::span<const vec3> points, uint8_t colour);
int32_t ent_note_new(const uint8_t block[260], const char *text, uint32_t length,
                     const ent_header *header);
int32_t ent_new_drafting(const uint8_t body[280], const char *text, const uint8_t *style,
                         const uint8_t *entity, const uint8_t *points,
                         const ent_header *header);
int32_t ent_new_point_vector(const vec3 p[2]);

/* Digitized point string. */
int  ent_plist_add(const vec3 *p);
int  ent_plist_end();               /* 1 committed, 0 not */
void ent_plist_cancel();

/* Point lists and spline nodes from a caller. */
int     ent_ptlist_set_type(uint8_t type);
int     ent_ptlist_begin(uint8_t colour, uint8_t level);
int     ent_ptlist_add(const vec3 *p, const vec3 *t, double s);
int32_t ent_ptlist_end();
int     ent_ptlist_restart(uint8_t colour, uint8_t level);

/* ---- access by handle and by offset ---- */
uint32_t   ent_offset(int32_t handle, uint8_t type, uint8_t *out_type);
uint32_t   ent_data_offset(int32_t handle, uint8_t type, uint8_t *out_type);
const void *ent_ptr(int32_t handle, uint8_t type, uint8_t *out_type);
uint8_t    ent_type(int32_t handle);
disp_rec  *ent_head_rec(int32_t handle);
uint8_t    ent_type_at(uint32_t offset);
uint8_t    ent_type_checked(uint32_t offset);
int        ent_is_spline_type(uint8_t t);
int        ent_is_surface_type(uint8_t t);
int        ent_is_spline_at(uint32_t offset);
int        ent_is_surface_at(uint32_t offset);
uint32_t   ent_curve_link(uint32_t offset);
/* The program copy of a grid surface's header, its node offset set; 0 when
** the record is no grid surface or has fewer than 2 rows or columns (its
** patch location would fall outside the nodes), else 1. */
int        grid_surf_header(grid_hdr *out, uint32_t offset);
int        spl_get_header(spl_header *out, uint32_t offset);
int        ent_spline_header(spl_header *out, int32_t handle);

/* ---- arc records (v = normal x start) ---- */
void arc_point_at_angle(vec3 *point, vec3 *tangent, const arc_rec *arc, double a);
void arc_point_at_angle_at(vec3 *point, vec3 *tangent, uint32_t data_offset, double a);
void arc_end_pt_tan(vec3 *point, vec3 *tangent, const arc_rec *arc, int end);
void arc_point_from_end(vec3 *point, const arc_rec *arc, int end, double d);
void arc_end_point(vec3 *point, const arc_rec *arc, int end);
void arc_offset_along_axis(vec3 *point, const arc_rec *arc, double d);
void arc_reverse(arc_rec *arc);
int  line_pt_between(const vec3 *p, const vec3 seg[2]);
