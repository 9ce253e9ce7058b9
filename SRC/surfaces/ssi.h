/*
** ssi.h -- where two surfaces meet.
** One engine finds the curves along which two open surface objects meet:
** plain intersections, tool-centre curves and fillet spines (both surfaces
** offset). A search of one surface's sample grid finds seeds, then a finer
** grid of either surface those off the traced branches; each seed is
** traced both ways by the march, whose points become records of one store;
** every finished branch is handed to the conversion set in ssi_conv.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct surf_obj;

enum SSI_MODE : uint32_t { SSI_PLAIN = 0, SSI_TOOL = 1, SSI_FILLET = 2, SSI_FILLET_VAR = 3 };

struct ssi_params {
    uint32_t mode;              /* SSI_MODE */
    double   r1, r2, d;
};
extern ssi_params ssi_par;

/* One traced point. */
struct ssi_rec {
    vec3     point;
    float    tangent[3];
    float    step;
    float    uv1[2];
    float    uv2[2];
    float    radius;
    uint32_t flags;
    double   arclen;
};

enum SSI_SEED_FLAG : uint32_t { SSI_SEED_TRACED = 1, SSI_SEED_ON_V = 2, SSI_SEED_START = 4 };
constexpr uint32_t SSI_LIST_LINES = 2;

struct ssi_seed {
    float    point[3];
    double   uv1[2];
    double   uv2[2];
    uint32_t flags;             /* SSI_SEED_FLAG */
};

struct ssi_seed_list {
    uint32_t  count;
    ssi_seed *seeds;
    uint32_t  nu, nv;
    double   *us, *vs;
    uint32_t  flags;            /* bit 0: the march's first closure check is to come;
                                   SSI_LIST_LINES: us, vs set by the caller */
    uint32_t  cap;              /* seeds the array holds; it grows past 1000 */
};

/* Conversions of a finished branch (records 0 .. count-1); null: none.
** Curves become NURBS curve entities unless replaced. */
struct ssi_conv {
    int (*curves)(surf_obj *a, surf_obj *b);
    int (*fillet)(surf_obj *a, surf_obj *b, double r, int closed);
};
extern ssi_conv ssi_conv_fns;

constexpr uint32_t SSI_STORE_MAX = 8191;
constexpr uint32_t SSI_SEED_BLOCK = 1000;

void ssi_mode_set(uint32_t mode);
int  ssi_store_open();
void ssi_store_close();
uint32_t ssi_rec_count();
void     ssi_rec_count_set(uint32_t n);
ssi_rec *ssi_rec_at(uint32_t i);        /* null past the store */
/* 1 once a branch of the run was cut at the store's end. */
int  ssi_store_full();
void ssi_store_warn_full();

int  ssi_run(surf_obj *a, surf_obj *b);
int  ssi_search_trace(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, ssi_seed_list *list);
int  ssi_seed_search(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, ssi_seed_list *list);
int  ssi_line_solve(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, int kind, vec3 *p);
int  ssi_seed_list_init(ssi_seed_list *list, uint32_t nu, uint32_t nv);
void ssi_seed_list_free(ssi_seed_list *list);
int  ssi_seed_add_unique(ssi_seed_list *list, const vec2 *uva, const vec2 *uvb, const vec3 *p,
                         uint32_t kindbit);
/* uva given: a seed as near whose parameters lie half a range off (the
** other side of a seam) is not the same. */
int  ssi_seed_is_dup(const ssi_seed_list *list, const vec3 *p, uint32_t kindbit,
                     const vec2 *uva = nullptr);
int  ssi_seed_add(ssi_seed_list *list, const vec2 *uva, const vec2 *uvb, const vec3 *p,
                  uint32_t kindbit);
int  ssi_trace_seeds(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, ssi_seed_list *list);
int  ssi_trace_branch(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, ssi_seed_list *list);
/* w made unit with its former length in len; -1 (w kept) below tol. */
int  ssi_dir_unit(vec3 *w, double *len, double tol);

/* ---- the march ---- */
enum SSI_STEP { SSI_ACCEPT = 0, SSI_REJECT = 1, SSI_CLOSED = 2, SSI_STOP = 3, SSI_BACKUP = 4 };

int  ssi_march(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb, ssi_seed_list *list,
               int backward);
int  ssi_step_accept(const vec3 *p, surf_obj *a, vec2 *uva, surf_obj *b, vec2 *uvb,
                     ssi_seed_list *list, double *step, const vec3 *t, double l);
/* 1 when p joins a branch traced before, in a run's refined search. */
int  ssi_joins_done(const vec3 *p);
/* The march's last chord direction; -1 before its first step. */
int  ssi_march_last_dir(vec3 *t);
void ssi_march_finish(surf_obj *a, surf_obj *b, int backward, ssi_seed_list *list);
void ssi_rec_write(const vec3 *t, double l);
int  ssi_seed_cross(surf_obj *a, surf_obj *b, ssi_seed_list *list);
int  ssi_seed_cross_u(surf_obj *a, surf_obj *b, uint32_t k, ssi_seed_list *list);
int  ssi_seed_cross_v(surf_obj *a, surf_obj *b, uint32_t k, ssi_seed_list *list);
int  ssi_sample_range(double x0, double x1, const double *s, uint32_t n, uint32_t *lo,
                      uint32_t *hi);
int  ssi_sample_index(double x, const double *s, uint32_t n, uint32_t *i);
int  ssi_interval_cmp(double x, const double *s, uint32_t k);
int  ssi_curv_radius3(const vec3 *d_last, const vec3 *p_last, const vec3 *v, double *r);
int  ssi_circle3_radius(const vec3 *p0, const vec3 *p1, const vec3 *p2, double *r);
int  ssi_circle3_centre(const vec3 *p0, const vec3 *p1, const vec3 *p2, vec3 *c);
int  ssi_det_pick(const double det[4]);
int  ssi_point_solve(surf_obj *a, surf_obj *b, vec2 *uva, vec2 *uvb);
