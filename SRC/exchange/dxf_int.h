/*
** dxf_int.h -- internals shared by the DXF reader's units: the group
** reader, matrices, layer and block tables, placing and storing entities.
*/
#pragma once
#include <cstdint>
#include <span>

#include "exchange/dxf.h"
#include "kernel/arcline.h"
#include "kernel/vec.h"

constexpr int DXF_NOT_CODE = 32767;
constexpr uint32_t DXF_LINE = 512;          /* 511 characters kept */

/* ---- group reader (dxf_scan.cpp) ---- */
int         dxf_group();            /* code; 32767 not a code; 0 at the end */
double      dxf_real();             /* 0 for no number; non-finite marks the entity bad */
int32_t     dxf_int();              /* clamped to 32 bits; 0 for no number */
const char *dxf_string();           /* valid until the next line is read */
const char *dxf_name();             /* a name line, blanks trimmed */
void        dxf_skip();
int         dxf_at_end();
uint32_t    dxf_line_no();
struct dxf_pos {
    int64_t  at;
    uint32_t line;
};
dxf_pos dxf_tell();
void    dxf_seek(const dxf_pos *p);

/* An entity reader marks its entity bad when a value is not finite. */
extern int dxf_bad;

/* The end of the import by Esc, the end of the file or a refusal. */
int  dxf_stopping();
/* Esc and progress, once per entity and insert cell; 1 when stopping. */
int  dxf_poll();
void dxf_problem(int msg);          /* at the current line */
void dxf_problem_at(int msg, uint32_t line);
void dxf_left_out(const char *name);
void dxf_paper_left();
void dxf_made(DXF_MADE kind);

/* Problem messages. */
enum DXF_MSG : int {
    DXF_MSG_PROGRESS = 141,
    DXF_MSG_ZERO_LINE = 739,
    DXF_MSG_REPORT = 1340,          /* made */
    DXF_MSG_LEFT = 1341,
    DXF_MSG_LINE = 1342,
    DXF_MSG_MORE = 1343,
    DXF_MSG_STOPPED = 1344,
    DXF_MSG_NOTHING = 1345,
    DXF_MSG_KIND0 = 1346,           /* 1346..1352: counts per DXF_MADE */
    DXF_MSG_CUT = 1353,
    DXF_MSG_NOT_FINITE = 1354,
    DXF_MSG_RADIUS = 1355,
    DXF_MSG_MESH_COUNT = 1356,
    DXF_MSG_CELLS = 1357,
    DXF_MSG_ZERO = 1358,
    DXF_MSG_BINARY = 1359,
    DXF_MSG_NO_ROOM = 1360,
    DXF_MSG_ELLIPSE = 1361,
    DXF_MSG_NO_BLOCK = 1362,
    DXF_MSG_PAPER = 2120,
    DXF_MSG_NOT_DXF = 2121,
    DXF_MSG_NOT_DXF_DATA = 2122,
    DXF_MSG_RANGE = 3963,
};

/* ---- matrices (dxf_ent.cpp) ---- */
struct dxf_matrix {
    double m[4][4];
};
void dxf_mx_identity(dxf_matrix *a);
void dxf_mx_point(vec3 *out, const dxf_matrix *a, const vec3 *p);
void dxf_mx_dir(vec3 *out, const dxf_matrix *a, const vec3 *d);
void dxf_mx_mul(dxf_matrix *out, const dxf_matrix *a, const dxf_matrix *b);   /* b first */
/* v as a unit vector, scaled by its largest part first so that no square
** overflows or vanishes: 0, or -1 for a zero or not finite v (kept). */
int  dxf_unit_scaled(vec3 *v);
void dxf_ocs_matrix(dxf_matrix *out, const vec3 *n);

/* ---- layers and colours ---- */
struct dxf_attrs {
    char    layer[DXF_LINE];
    int32_t colour;                 /* DXF number as read; inherited and resolved: program colour */
};
void dxf_layer_add(const char *name, int32_t colour);
void dxf_layer_find(const char *name, uint32_t *level, uint32_t *colour);
void dxf_layers_free();

/* The frame one entity is read in: the block matrix (null at the top level)
** and the attributes inherited from the enclosing insert (null at the top
** level). */
struct dxf_ctx {
    const dxf_matrix *m;
    const dxf_attrs  *inh;
};

/* The groups 8 and 62 of one entity as read. */
struct dxf_ent_attr {
    dxf_attrs a;
    int       has_layer;
    int       has_colour;
    int       paper;                /* group 67 = 1: drawn in paper space */
};
void dxf_attr_init(dxf_ent_attr *e);
/* Group 8, 62 or 67 into e; 0 when the group is none of them. */
int  dxf_attr_group(dxf_ent_attr *e, int code);
/* 1 (and counted for the report) when the entity lies in paper space: the
** sheet's frame and views, not the model, are never read. */
int  dxf_paper_space(const dxf_ent_attr *e);
/* The current colour and level for an entity: the top level's rule for
** the simple entities, the block rule otherwise (ellipse: always). */
void dxf_place(const dxf_ctx *ctx, const dxf_ent_attr *e, int block_rule);
void dxf_attr_resolve(dxf_attrs *out, const dxf_attrs *inh, const dxf_ent_attr *e);
void dxf_attr_level(const dxf_attrs *resolved);

/* ---- storing (dxf_ent.cpp): each built and drawn at once ---- */
void dxf_store_point(const vec3 *p);
void dxf_store_line(const vec3 *p0, const vec3 *p1, int report_zero);
void dxf_store_arc(const arc_rec *arc, const dxf_matrix *spline_map);
void dxf_store_plist(std::span<const vec3> pts);
/* -1 for a chord of no length, -2 for an arc beyond every number. */
int  dxf_bulge_arc(arc_rec *out, const vec3 *p0, const vec3 *p1, double b, const vec3 *n);
uint32_t dxf_show(uint32_t offset);

/* ---- entity readers ---- */
void dxf_read_point(const dxf_ctx *ctx);
void dxf_read_line(const dxf_ctx *ctx);
void dxf_read_arc(const dxf_ctx *ctx);
void dxf_read_face(const dxf_ctx *ctx);
void dxf_read_ellipse(const dxf_ctx *ctx);
void dxf_read_layer(const dxf_ctx *ctx);
void dxf_read_polyline(const dxf_ctx *ctx);     /* dxf_pline.cpp */
void dxf_read_block_def(const dxf_ctx *ctx);    /* dxf_blk.cpp */
void dxf_read_insert(const dxf_ctx *ctx);
void dxf_blocks_free();
void dxf_polyface_free();

/* A name the polyline reader met after its vertices, for the scanner. */
void        dxf_hold_name(const char *name);
const char *dxf_held_name();        /* null when none; taking it clears it */

/* Scanning a block's entities from the current position to ENDBLK. */
void dxf_scan_block(const dxf_ctx *ctx);
