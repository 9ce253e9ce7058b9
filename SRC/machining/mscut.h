/*
** mscut.h -- sections of several surfaces by a family of parallel planes.
** The command samples the outlines of the picked surfaces (parameter edges
** inside the trimming and the trim chains) into a segment grid once, then
** finds and refines, plane after plane, where the plane crosses them; the
** tracer walks every piece of the section over its surface from one
** crossing to the next and stores each piece as a spline entity.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct view_rec;

enum MSCUT_FLAG : uint32_t {
    MSCUT_TRIM = 0x1,           /* crossing of a trim chain */
    MSCUT_U_EDGE = 0x2,         /* crossing of an edge of constant u */
    MSCUT_REVERSED = 0x4,       /* found: the surface lies right of the outline's sample order;
                                ** refined: the walk into it runs along n x Z */
    MSCUT_USED = 0x10,
    MSCUT_LINKED = 0x20,
    MSCUT_RISING = 0x40,
};

/* One crossing of the plane with a surface outline. */
struct mscut_rec {
    float    surf_pt[3];        /* the surface point on the plane (without offsets) */
    float    cross[3];          /* the linear crossing, after refinement on the surface */
    float    dir[3];            /* (du, dv, 0) of the outline segment, then the section tangent */
    float    normal[3];
    float    u, v;
    uint32_t surface;           /* entity offset */
    uint32_t flags;             /* MSCUT_FLAG */
    int32_t  partner;           /* linked crossing of a neighbouring surface, -1 none */
};
static_assert(sizeof(mscut_rec) == 68);

/* The crossings of one plane; the buffer grows as a plane needs. */
struct mscut_list {
    int32_t    count, capacity;
    mscut_rec *recs;
    float     *seg_t;           /* per record: where it lies on its outline segment */
};

struct mscut_ctx {
    vec3     box_min, box_max;  /* outline points, view coordinates */
    vec3     last;              /* the last section point drawn */
    double   pair_width;        /* crossings of two surfaces nearer than this are linked */
    uint32_t flags;             /* bit 0: a last point exists */
};

/* The plane loop's outcome. */
struct mscut_result {
    int planes;                 /* planes with crossings */
    int curves;                 /* regions handed to the conversion */
    int passed;                 /* 1 when the planes ran past the outlines without meeting them */
    int escaped;
    double pair_width;          /* the linking distance the outlines gave */
    long   crossings;           /* refined crossings over all planes */
};

constexpr int MSCUT_CAPACITY = 800;

extern double mscut_step;               /* the plane step, kept between runs */
extern char   mscut_step_text[10];
extern char   mscut_tol_text[10];

int mscut_cmd();
int mscut_run();
/* The planes through point (+ k step) containing dir and the view's axis 2
** over the surfaces (entity offsets of types 5 and 13): -1 when nothing
** could be set up. */
int mscut_planes(const uint32_t *surfs, uint32_t n, const vec3 *point, const vec3 *dir,
                 const vec3 *step, const view_rec *view, double tol, mscut_result *out);
/* Traces one plane's crossings (plane through line_pt with normal z):
** 1, or 0 on Esc. */
int mscut_regions(mscut_list *list, const vec3 *line_pt, const vec3 *line_dir, const vec3 *z,
                  double tol);
/* Forgets the pieces traced so far: a new plane begins. */
void mscut_plane_begin();
/* The plane's loops that cross no outline, seeded from a grid of its sign
** over each surface and refined where the surface could reach the plane
** unseen; pieces already traced on the plane are not traced again. The
** number of loops, or -1 on Esc. */
int mscut_plane_loops(const uint32_t *surfs, uint32_t n, const vec3 *pt, const vec3 *z, double tol);
int mscut_list_reserve(mscut_list *list, int32_t need);
void mscut_list_free(mscut_list *list);
/* The plane's step along a curvature k (sag h, surface offset d), between
** the smallest and the largest step. */
double mscut_step_len(double offset, double k, double sag, double min_step, double max_step);
extern mscut_ctx *mscut_cur;
extern int        mscut_curve_count;   /* regions stored since the count was cleared */
