/*
** nc_project.h -- laying a flat motion file onto surfaces. The input file
** (path slot 6) is read record by record and a new one (slot 5) written:
** cutting moves are cut into steps and every step point is brought down
** onto the surfaces along the tool axis, rapids are lifted to the
** clearance, and a tool change asks for the settings again. The exact
** variant projects onto one surface object; the mesh variant drops points
** onto a triangle mesh of all the selected surfaces.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct surf_obj;
struct tool_rec;
struct view_rec;
struct tess_mesh;

/* The settings, edited in the tool-change form and kept for the run. */
struct nc_proj_settings {
    char   step[10];        /* step length (exact variant) */
    char   arc_tol[10];     /* chord error of arcs */
    char   miss[8];         /* height of a point off the surfaces */
    char   mesh_tol[10];    /* mesh tolerance (mesh variant) */
    int8_t add_height;      /* 1: raise each point by its source height */
};
extern nc_proj_settings nc_proj_set;

/* The form's records and the texts of the projection. */
enum NC_PROJ_NUM : int {
    NC_PROJ_TITLE = 203, NC_PROJ_STEP = 204, NC_PROJ_ARC = 205, NC_PROJ_OPTION = 210,
    NC_PROJ_CLEAR = 269, NC_PROJ_MESH_TOL = 981, NC_PROJ_MISS = 1002,
    NC_PROJ_MSG_SAME = 254, NC_PROJ_MSG_SELECT = 257, NC_PROJ_MSG_INPUT = 456,
    NC_PROJ_MSG_OUTPUT = 457, NC_PROJ_MSG_TOOL = 1148,
    NC_PROJ_MSG_BAD = 2540,         /* a setting not above 0 */
    NC_PROJ_MSG_NO_SURF = 2541,     /* nothing to project onto was selected */
};

/* Cut-menu commands: 3-axis slot 1 (the mesh variant over the selection),
** 4- and 5-axis slot 1 (the exact variant on the clicked surface). */
int nc_project_cmd();
int nc_project_4axis();
int nc_project_5axis();
int nc_project_clicked();
int nc_project_selected();

/* Input and output: 1 with both open, 0 when the user gave up. */
int nc_ask_files(const char *name);
/* 1 when two motion-file names lead to one file (the extension added as the
** dialogs add it; a link or "./" spelling is the same file). */
int nc_same_file(const char *a, const char *b);
int nc_surface_offset_for_tool(surf_obj *surf, const tool_rec *tool);
/* Lays the file named (or asked for) onto surf: 1, or 0 when no input and
** output were given. The surface is offset for the tool by the caller. */
int nc_project_files_loop(const char *name, surf_obj *surf, tool_rec *tool);
/* 0 at the end of the input, 1 stopped by Esc, -1 ended by a refused tool
** change or a damaged input. */
int nc_project_one(surf_obj *surf, tool_rec *tool);

/* The mesh variant's context. */
struct nc_mesh_ctx {
    uint32_t  *list;            /* selected surfaces (record offsets) */
    uint32_t   count;
    tess_mesh *mesh;
    double     shape[3];        /* corner radius, radius, dimension 4 of the mesh */
    double     tol;             /* chordal tolerance it was built with */
    int        built;           /* a tool change has run */
    int        option;
    double     miss;
};
/* 0 at the end of the input, 1 stopped by Esc, -1 ended (a refused tool
** change, a mesh that could not be built, a damaged input). */
int nc_project_mesh(nc_mesh_ctx *ctx, tool_rec *tool);
/* Builds the mesh for the tool's shape, or keeps it when neither the shape
** nor the tolerance changed: 0, -1 when it cannot be built. */
int nc_mesh_update(nc_mesh_ctx *ctx, const tool_rec *tool);
int nc_tool_change(surf_obj *surf, tool_rec *tool, uint8_t *tool_payload, int tool_bytes,
                   uint8_t *info, nc_mesh_ctx *mesh);

/* What both variants read alike. */
float nc_rec_f32(const uint8_t *d, int off);
vec3  nc_rec_v3(const uint8_t *d, int off);
/* An arc record from the point it starts at, cut into equal angle steps
** of at most the chord error tol: n steps, point k of them at nc_arc_at. */
struct nc_arc_steps {
    vec3   c, s, v, n, end;
    double rad, sweep, h0, rise;
    int    count;
};
void nc_arc_begin(uint8_t code, const uint8_t *data, const vec3 *from, double tol, nc_arc_steps *a);
void nc_arc_at(const nc_arc_steps *a, int k, vec3 *p);
/* The tool-information record read for a tool change: its payload copied
** to info (510 bytes), the kept tool record made from tool when there was
** none. 0 when the projection ends there (a lathe tool, a short record). */
int  nc_info_take(const uint8_t *data, int words, uint8_t *tool7, int *tool7_n, const tool_rec *tool,
                  uint8_t *info);

/* Seams to the surface machining: the triangle mesh of surfaces offset for
** a tool, its drop along an axis (the highest point at p's place across
** it) and its section under a segment (every piece over a facet). The
** projection passes tool-plane points and the plane's Z axis. */
typedef void (*tess_piece_fn)(uint32_t data, const vec3 *p, const vec3 *q, void *ctx);
int  tess_selection_mesh(const tool_rec *tool, const view_rec *plane, double tol, uint32_t flags,
                         const uint32_t *list, uint32_t count, void *box_out, tess_mesh **mesh_out);
int  tess_mesh_drop(tess_mesh *mesh, const vec3 *p, const vec3 *axis, vec3 *point_out,
                    vec3 *normal_out);
int  tess_mesh_section(tess_mesh *mesh, const vec3 *a, const vec3 *b, tess_piece_fn cb, void *ctx);
void tess_mesh_free(tess_mesh *mesh);
