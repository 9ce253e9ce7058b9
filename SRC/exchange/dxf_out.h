/*
** dxf_out.h -- writing selected entities to an ASCII DXF drawing, and the
** file skeleton, layer names and colours that plotting to DXF shares.
** One file is open at a time, from dxf_begin to dxf_end; while it is open
** a return to the main menu or an exit still ends and closes it.
*/
#pragma once
#include <cstdint>
#include <cstdio>

#include "kernel/vec.h"

/* Entity types a DXF export takes. */
constexpr uint32_t DXF_OUT_TYPES = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) |
                                   (1u << 7) | (1u << 8) | (1u << 12) | (1u << 13);
constexpr int DXF_OUT_MENU = 18;
constexpr uint32_t DXF_LAYER_LEN = 32;      /* a layer-name slot, its end included */

enum DXF_OUT_MSG : int {
    DXF_MSG_WRITING = 143,
    DXF_MSG_FACES = 934,                    /* faces, vertices written */
    DXF_MSG_WRITE_FAILED = 2680,            /* the reason */
};

/* The options form's values: surface mode (1 polyface, else mesh),
** tolerance and mesh parameter as typed; kept from one export to the next. */
struct dxf_out_opts {
    int8_t surf_mode;
    char   tol[10];
    char   mesh[3];
};
dxf_out_opts *dxf_out_opts_get();

/* The command: 1 when the file was written whole, -1 when the options form
** was cancelled, 0 when writing failed (told); the stream is closed on
** every way out. */
int dxf_export(FILE *stream);

/* Everything up to the ENTITIES header, the layer names and the hook that
** ends the file when the command is abandoned; 0, -1 when nothing could be
** prepared (the stream is left open). */
int dxf_begin(FILE *stream);
/* Ends the drawing and closes the stream; 0, or -1 after telling the user
** the file could not be written. Nothing happens when no file is open. */
int dxf_end();
int dxf_is_open();

/* The layer-name slot of a level while a file is open. */
const char *dxf_layer_name(int level);
/* DXF colour number of a program colour. */
int dxf_colour_out(int colour);
/* A number as the shortest text that reads back the same double (one of a
** few rotating buffers: enough for the numbers of one line of output). */
const char *dxf_num(double v);

/* Entity writers: the entity at its store offset. */
void dxf_point(FILE *f, uint32_t entity);
void dxf_line(FILE *f, uint32_t entity);
void dxf_arc(FILE *f, uint32_t entity);
void dxf_polyline(FILE *f, uint32_t entity);
int  dxf_spline_polyline(FILE *f, uint32_t entity);     /* 0, -1 not written */
int  dxf_nurbs_polyline(FILE *f, uint32_t entity);
void dxf_mesh(FILE *f, uint32_t entity);
void dxf_surface_mesh(FILE *f, uint32_t entity);
void dxf_surface_polyface(FILE *f, uint32_t entity);
/* By type; 0 written, -1 a type that is passed over. */
int  dxf_entity(FILE *f, uint32_t entity);

void dxf_vertex(const vec3 *p, int flags);
void dxf_face(long i1, long i2, long i3, int colour, int flags);
void dxf_seqend();
