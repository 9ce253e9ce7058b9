/*
** tess.h -- trimmed surfaces into facets of the tool reference surface.
** The trimmed region becomes a planar mesh of its parameter domain, cut
** along parameter lines, triangulated and refined until every facet keeps
** within the tolerance in chord height and normal angle; each triangle is
** then emitted on the side or sides the tool can reach, and the free edges
** are closed by the tool rolling over them.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"
#include "surfaces/psolid.h"

struct surf_obj;
struct tess_mesh;
struct tess_point;
struct tool_rec;
struct view_rec;

enum TESS_NODE_FLAG : uint32_t {
    TESS_AWAY = 1,          /* the normal points away from the tool axis */
    TESS_EMIT = 8,          /* front and back are valid */
    TESS_FOLD = 16,         /* next to a fold: new nodes at 3-D midpoints */
    TESS_NO_NORMAL = 32,    /* the tool axis stands in for the normal */
    TESS_FLIP = 64,         /* the edge chains reverse this node's derived direction */
};

/* Payloads behind the domain mesh's own records. */
struct tess_node {
    vec3        point;
    vec3        normal;
    uint32_t    flags;
    float       su, sv;     /* |Su|, |Sv| */
    float       ku, kv;     /* iso-line curvatures, capped */
    tess_point *front, *back;
};

struct tess_edge_m {
    float a, b, c;          /* a = -FLT_MAX: not measured; then in the angle
                            ** pass c is 0, or 1 + the limits it keeps within */
    float len = 0;          /* chord pass: hypot(b, c), the length in the metric */
};

/* Work-list links are face numbers + 1 (0 none); prev all ones: done. */
struct tess_face_m {
    uint32_t prev, next;
    uint32_t depth;
    float    centre;        /* chord height at the centroid; 0: not measured */
};

struct tess_list {
    uint32_t head, tail;
};

struct tess_ctx {
    surf_obj   *surface;
    const vec3 *axis;
    double      cap;        /* curvature cap, 2 / tol */
    double      offset;     /* the tool's normal plus horizontal offset */
    vec3        pend_point; /* the angle pass's next node */
    vec3        pend_normal;
    uint32_t    pend_flags;
    surf_obj   *inner;      /* the surface a gapless derived one wraps, or NULL */
    int         stored;     /* inner is a stored bicubic, read straight */
    int         bounded;    /* m2, dom, rel and slack hold for the stored bicubic */
    double      m2[3];      /* |Suu|, |Suv|, |Svv| at most over its domain */
    double      dom[4];     /* its domain: u min, v min, u max, v max */
    double      rel;        /* relative rounding allowance of an evaluation */
    double      slack;      /* a point's: rel times its net's size */
    int         one_cell;   /* inner's maps hold one cell each, read from cell */
    double      cell[4];    /* its u key, u value, v key, v value */
};

/* The bounds of ctx (bounded, m2, dom, rel, slack) for the stored bicubic in,
** which let the chord pass leave a centroid's stepped point unasked. 0; -1
** (bounded 0) for another record, weights not all 1, or a knot repeated so
** often that a second partial is undefined. */
int tess_stored_bounds(const surf_obj *in, tess_ctx *ctx);

/* Inline: the passes read them at every turn. */
inline tess_node *tess_node_of(const psolid_vertex *v) { return (tess_node *)(v + 1); }
inline tess_edge_m *tess_edge_of(const psolid_edge *e) { return (tess_edge_m *)(e + 1); }
inline tess_face_m *tess_face_of(const psolid_face *f) { return (tess_face_m *)(f + 1); }

/* 0; non-zero on failure or Esc (facets already emitted stay). */
int tess_surface(tess_mesh *mesh, const surf_obj *source, const tool_rec *tool,
                 const view_rec *tool_plane, const vec3 *axis, double tol, uint32_t data,
                 uint32_t reserved);

/* Patches of a surface: n = nu nv / 5000 + 1, and the lines kept in u
** and v for patches of about m x m lines. */
uint32_t tess_patch_count(uint32_t nu, uint32_t nv);
void tess_patch_lines(uint32_t nu, uint32_t nv, uint32_t *pu, uint32_t *pv);

/* The passes, exposed for the edge chains and the tests. */
void tess_node_eval(psolid_vertex *v, void *ctx, int on_loop);
void tess_edge_init(psolid_edge *e, void *ctx);
void tess_face_depth(psolid_face *parent, psolid_face *child, void *ctx);
void tess_list_build(psolid_mesh *dom, tess_list *list, int relink);
int  tess_refine_chord(psolid_mesh *dom, tess_ctx *ctx, double tol, tess_list *list);
int  tess_graph_pass(psolid_mesh *dom, double a1, double a2, double tol, tess_ctx *ctx,
                     tess_list *list);
int  tess_emit_all(tess_mesh *mesh, psolid_mesh *dom, const tool_rec *tool, const view_rec *plane,
                   uint32_t data, double tol);
void tess_angle_limits(double *e1, double *e2, const tool_rec *tool, double tol);
double tess_normal_angle_across(const tess_node *a, const tess_node *b, const vec3 *axis);

/* Edge chains: the facets of the tool swept along the domain's free edges. */
int edge_chains_emit(tess_mesh *mesh, psolid_mesh *dom, const tool_rec *tool,
                     const view_rec *plane, const vec3 *axis, double limit_a, double limit_b, double tol);
/* One profile of a node at P with normal N whose loop runs along dir, for
** the tests: the number of its entries (-1 when the store refuses one),
** the first max of their contact angles and points. */
int edge_profile_entries(tess_mesh *mesh, const tool_rec *tool, const view_rec *plane, const vec3 *T, double s,
                         const vec3 *P, const vec3 *N, const vec3 *dir, double *angles, vec3 *points, int max);
double tool_horizontal_radius(const tool_rec *tool, const vec3 *axis, const vec3 *n, vec3 *out);
int line_meet_in_plane(vec3 *out, const vec3 *p1, const vec3 *d1, const vec3 *p2,
                       const vec3 *d2, const vec3 *n);
