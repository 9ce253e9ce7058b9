/*
** ent_eval.h -- point and tangent on a stored curve entity or a chain.
** Lines, point lists and arcs are evaluated straight from their records;
** splines through the spline services with a remembered length walk, so
** that stepping along one costs a segment per call; NURBS curves through
** the curve object.
*/
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/vec.h"

struct event;

struct ent_eval_rec {
    vec3   pt;
    vec3   tan;
    double keep[6];         /* the caller's; never written here */
    double one[2];          /* set to 1.0 */
};
static_assert(sizeof(ent_eval_rec) == 112 && offsetof(ent_eval_rec, tan) == 24 &&
              offsetof(ent_eval_rec, keep) == 48 && offsetof(ent_eval_rec, one) == 96);

int    pepe(ent_eval_rec *out, uint32_t ref, double scale, double t);
void   edp(uint32_t ref, double s, double len, double *param_out);
int    ent_pt_dir_at(ent_eval_rec *out, uint32_t ref, double scale, double s, double len);
void   edp_reset();
int    edp_on_reset(event *e);
double chain_total_len(uint32_t i);
double chain_len_at(double u, uint32_t i);
int    chain_pt_dir_at(ent_eval_rec *out, uint32_t i, double t, double d, int flags);
void   dbl_clamp(double *v, double lo, double hi);
int32_t find_ppel(uint32_t offset);
int32_t pl_count_long_segs(int32_t *count, uint32_t points_offset, double tol);
double arc_elem_density(double radius);
