/*
** ctree.h -- closed chains nested by containment as seen in a view.
** Each chain becomes a chain_rec (its composite curve, box and turning
** sense in the view); the records go into a tnode forest so that a
** pocket's boundary holds its islands and an island the pockets inside it.
** The point tests the nesting rests on (side of a point, crossing parity)
** are offered here too.
*/
#pragma once
#include <cstdint>

#include "curves/curve.h"
#include "framework/tnode.h"
#include "kernel/box.h"
#include "kernel/vec.h"

struct view_rec;

struct chain_rec {
    curve_obj curve;
    double    xmin, xmax, ymin, ymax;   /* view box of the control points */
    uint16_t  chain;
    uint16_t  flags;                    /* CTREE_FLAG */
};

enum CTREE_FLAG : uint16_t {
    CTREE_ORIENT = 3,        /* 1 not closed, 2 or 3 turning sense in the view */
    CTREE_OPEN = 4,          /* treated as open */
    CTREE_POINTED = 8,       /* started from a point with a direction */
};

enum CTREE_BUILD : uint32_t {
    CTREE_SAME_DEPTH = 1,    /* no nesting across view depths */
    CTREE_NEST_OPEN = 2,     /* open chains nest too; curves simplified */
    CTREE_ALL_OPEN = 4,      /* nothing nests */
};

/* Side codes of a point against a chain. */
enum CTREE_SIDE : int { CTREE_ON = 1, CTREE_SIDE_A = 2, CTREE_SIDE_B = 3 };

inline uint32_t ctree_rec_kind(const chain_rec *r) { return (r->flags >> 2) & 3u; }
inline uint32_t ctree_rec_code(const chain_rec *r) { return r->flags & CTREE_ORIENT; }

int  ctree_build(view_rec *view, const uint32_t *chains, uint32_t n, uint32_t flags,
                 tnode_forest *tree, uint32_t *open_out, uint32_t *pointed_out,
                 uint32_t *nested_out);
int  ctree_build_simple(view_rec *view, const uint32_t *chains, uint32_t n, uint32_t flags,
                        tnode_forest *tree);
void ctree_free(tnode_forest *tree);

int  ctree_rec_fill(uint32_t chain, const view_rec *view, uint32_t flags, uint32_t kind,
                    chain_rec *rec);
int  ctree_rec_cmp(const chain_rec *a, const chain_rec *b);
void ctree_rec_box(box2 *out, const chain_rec *rec);
int  ctree_rec_start(vec3 *pt_out, vec3 *dir_out, chain_rec *rec);
int  ctree_rec_end(vec3 *pt_out, vec3 *dir_out, chain_rec *rec);
int  ctree_rec_eval(vec3 *pt_out, vec3 *dir_out, chain_rec *rec, double fraction);
int  ctree_rec_line(chain_rec *rec, const vec3 *a, const vec3 *b);
int  ctree_rec_bounds2(chain_rec *rec, double *xmax, double *xmin, double *ymax, double *ymin,
                       const view_rec *view);
int  ctree_rec_bounds3(chain_rec *rec, double *xmax, double *xmin, double *ymax, double *ymin,
                       double *zmax, double *zmin, const view_rec *view);
/* The record's box in the view: the control points, else its samples. */
int  ctree_rec_view_box(chain_rec *rec, const view_rec *view, box2 *out);
int  ctree_rec_orient(chain_rec *rec, const view_rec *view, double tol);

int  ctree_closest(chain_rec *rec, const vec3 *p, const view_rec *view, vec3 *turn_out);
void ctree_closest_frame(chain_rec *rec, double t, const vec3 *z, const vec3 *to_point,
                         vec3 *tangent);
int  ctree_pt_side(chain_rec *rec, const vec3 *p, const view_rec *view);
int  ctree_pt_side_is(chain_rec *rec, int code, const vec3 *p, const view_rec *view);
int  ctree_pt_inside(const vec3 *p, const view_rec *tool, chain_rec *rec);
int  ctree_cannot_nest(chain_rec *a, chain_rec *b, const view_rec *view, uint32_t flags);
int  ctree_contains(chain_rec *a, chain_rec *b, const view_rec *view, uint32_t flags);
int  ctree_depth_differs(chain_rec *a, chain_rec *b, const view_rec *view);
int  v3_depth_differs(const vec3 *p, const vec3 *q, const view_rec *view);
int  box2_has_pt(const vec2 *p, const box2 *b);
int  box2_touch(const box2 *a, const box2 *b);
void ctree_progress(uint32_t done, uint32_t total);

/* Orientation of a closed chain record in a view: 1 when a test line from
** its start, into the corner there, crosses it an even number of times. */
int  chain_dir_test(chain_rec *rec, const view_rec *view);

/* The straight test line from p along d to the edge of c's box in the tool
** plane, as out's curve with its sample table: 0, or -1. */
int  tplane_test_line(chain_rec *out, const vec3 *p, const vec3 *d, chain_rec *c,
                      const view_rec *tool, int line_only);
