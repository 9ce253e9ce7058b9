/*
** ma_check.h -- check surfaces of the 3-axis flowline cut: the mesh of the
** drive and check surfaces, every position projected over it into the
** position buffer, and each pass written where it is clear, with leads and
** links that ride over the mesh.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct surf_obj;
struct tool_rec;
struct tp_stream;
struct ma_flow_job;
struct tess_mesh;
struct bucket_ctx;
struct pass2d_ctx;
struct view_rec;

/* The mesh, the segment grid and the pass builder of a run over the drive
** surface and the check surfaces (entity offsets): 0, -1 (message shown). */
int  ma_flow_check_mesh(surf_obj *surface, ma_flow_job *job, const tool_rec *tool, const uint32_t *checks,
                        uint32_t count);
/* Check surfaces on for a job: the stream of the envelopes, the position
** lists and the mesh over the drive and the given check surfaces. */
int  ma_flow_check_begin(surf_obj *surface, ma_flow_job *job, const uint32_t *checks, uint32_t count);
void ma_flow_check_free(ma_flow_job *job);

/* One position of a pass (world point, unit surface normal, (u, v)) after
** the last one, projected and committed: 0, 1 on Esc, -1 when a list is
** full (reported). */
int  ma_check_position(ma_flow_job *job, const vec3 *p, const vec3 *n, const double uv[2]);
/* The move from a to b (coordinates of the mesh's plane) sectioned over the
** mesh: the upper envelope of its pieces, and of the move itself with floor
** set, written through aux (whose point writer is ma_pos_writer) into the
** pending positions, the move's end after it. The frames are set by the
** caller. 0, or 1 when Esc stopped it (polled with poll set). */
int  ma_check_section(tess_mesh *mesh, bucket_ctx *grid, pass2d_ctx *builder, tp_stream *aux, const vec3 *a,
                      const vec3 *b, const view_rec *section, view_rec *combined, int floor, int poll);
int  ma_check_move(ma_flow_job *job, const vec3 *p, const double uv[2]);
int  ma_check_move_split(ma_flow_job *job, const vec3 *p, const vec3 *n, const double uv[2]);
int  ma_check_point(ma_flow_job *job, const vec3 *p, const double uv[2]);
void ma_check_forget_last(ma_flow_job *job);
/* A separator between the intervals of a pass. */
void ma_check_separator(const double uv[2]);

/* A move from a to b written over the mesh (b last). */
int  ma_check_link(ma_flow_job *job, tp_stream *stream, const vec3 *a, const vec3 *b);
/* The committed records i..j: cuts where clear, links over the mesh
** between clear stretches. 0, 1 on Esc, -1. */
int  ma_check_emit_pass(ma_flow_job *job, tp_stream *stream, uint32_t i, uint32_t j);
/* The committed pass with its approach and the previous pass's leave;
** nothing when no position of it is clear. */
int  ma_check_pass_out(ma_flow_job *job, tp_stream *stream, int region_first);
/* The last pass's leave. */
int  ma_check_region_end(ma_flow_job *job, tp_stream *stream);
int  ma_check_stopped();
