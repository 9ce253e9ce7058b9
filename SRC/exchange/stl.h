/*
** stl.h -- writing surfaces as STL triangle meshes, binary or ASCII.
** One export at a time: stl_open starts a file beside its target, the
** facets go straight from the shading arrays to it, and stl_end finishes
** it and puts it in place (or leaves the old file as it was).
*/
#pragma once
#include <cstdint>

#include "display/shade.h"

constexpr int STL_MENU = 724;
constexpr int STL_FORM_TITLE = 725;
constexpr int STL_BIN_HEADER = 80;
constexpr int STL_BIN_FACET = 50;

enum STL_MSG : int {
    STL_MSG_PICK = 928,
    STL_MSG_HEADER = 929,          /* the default header and solid name */
    STL_MSG_PROGRESS = 933,        /* facets written */
    STL_MSG_WRITE_FAILED = 2860,   /* the reason */
    STL_MSG_BAD_TOL = 2861,
};

/* The options form's values as typed; kept from one export to the next. */
struct stl_opts {
    char   header[41];
    int8_t format;         /* 1 ASCII, else binary */
    char   precision[3];
    char   tol[10];
    char   mesh[3];
};
stl_opts *stl_opts_get();

int stl_export_cmd();

/* format 0 binary, 1 ASCII; text the header or solid name. 0, or -1 after
** telling the user the file cannot be created. */
int  stl_open(const char *name, int format, const char *text);
/* The triangulation used by the writers; the precision of ASCII numbers. */
void stl_set_params(int mesh, double tol, int precision);
/* Finishes and commits the file: 0, or -1 after telling the user it could
** not be written (the target stays as it was). Nothing when none is open. */
int  stl_end();
/* Drops an open file without touching the target. */
void stl_close();
int  stl_is_open();
uint32_t stl_facet_count();

/* One triangle with its corner normals: 0 written, -1 degenerate. */
int  stl_triangle(uint32_t i0, uint32_t i1, uint32_t i2, const mesh_vertex *v0, const mesh_vertex *v1,
                  const mesh_vertex *v2, int colour);
void stl_write_facet(const double n[3], const double *p1, const double *p2, const double *p3, int colour);
int  stl_write_selected();
int  stl_pick_cmd();
int  stl_all_cmd();
int  stl_options_form();
int  stl_progress(int force);
