/*
** cadl_out.h -- writing selected entities to a CADL file. One file is open
** at a time, from cadl_out_begin to cadl_out_end; while it is open a return
** to the main menu or an exit still ends and closes it.
*/
#pragma once
#include <cstdint>
#include <cstdio>

#include "kernel/arcline.h"

struct curve_obj;
struct ent_header;

/* Entity types a CADL export takes: points, lines, point lists, grid
** surfaces, arcs, splines, NURBS curves and NURBS surfaces. */
constexpr uint32_t CADL_OUT_TYPES = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 7) | (1u << 8) |
                                    (1u << 12) | (1u << 13);

/* The command: 1 when the file was written whole, 0 when writing failed
** (told); the stream is closed on every way out. */
int cadl_export_menu(FILE *stream);

/* 0, -1 for no stream. */
int cadl_out_begin(FILE *stream);
/* Closes the stream; 0, or -1 after telling the user the file could not be
** written. Nothing happens when no file is open. */
int cadl_out_end();
/* Writes the selection set and empties it. */
int cadl_write_sel();

/* Rows of standard view n (1..8) as written; null for another n. */
const double *cadl_standard_view(int n);

/* Record writers. */
void cadl_write_polyline(FILE *f, uint32_t entity);
int  cadl_write_spline(FILE *f, curve_obj *curve, const ent_header *h);
void cadl_write_surface(FILE *f, uint32_t entity, const ent_header *h);
void cadl_write_arc(FILE *f, uint32_t view, const double rot[9], const arc_rec *arc, const ent_header *h);
