/*
** view.h -- the view record.
** A view says how the model is seen and how view coordinates map to world
** coordinates. The same 232 bytes are the body of a stored view entity, so
** the layout is fixed and packed.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernel/vec.h"

#pragma pack(push, 1)
struct view_rec {
    char     name[30];
    uint16_t number;      /* 1 to 9999, 0 none */
    uint32_t stored;      /* data offset of the stored copy, 0 not stored */
    double   rot[9];      /* row-major; column i = world direction of view axis i */
    double   depth;       /* construction depth */
    double   trans[3];    /* view-local to world is R (v + t) */
    float    proj[16];    /* world to screen, row-vector convention */
    float    centre[3];
    float    off_x;
    float    off_y;
    float    reserved;
    float    zoom;
};
#pragma pack(pop)

static_assert(sizeof(view_rec) == 232 && std::is_trivially_copyable_v<view_rec>);
static_assert(offsetof(view_rec, rot) == 36 && offsetof(view_rec, depth) == 108 &&
              offsetof(view_rec, trans) == 116 && offsetof(view_rec, proj) == 140 &&
              offsetof(view_rec, centre) == 204 && offsetof(view_rec, zoom) == 228);

/* The views of the session and their transforms (double precision). View
** coordinates of a world point p are R^T p - t; the world point of view
** coordinates v is R (v + t). In and out may be the same. */
view_rec *view_current();          /* the display view */
void      view_redraw(view_rec *view, int mode);
/* The chain of stored views: offsets of its first and last record. */
uint32_t  view_chain_first();
uint32_t  view_chain_last();
view_rec *view_active();           /* the construction view while one is set */
void view_get_axis(vec3 *out, const double rot[9], int i);   /* column i of R */
/* rot of a view_rec is packed: copy it out before passing it here. */
void view_world_to_local(const vec3 *p, vec3 *out, const view_rec *view);
void view_local_to_world(const vec3 *p, vec3 *out, const view_rec *view);
void view_dir_world_to_local(const vec3 *d, vec3 *out, const view_rec *view);
void view_dir_local_to_world(const vec3 *d, vec3 *out, const view_rec *view);
/* X = unit(x), Z = unit(X x unit(y)), Y = Z x X, then the view is reset;
** 1, or 0 (view unchanged) when x and y are within 0.1 degree of parallel. */
int  view_from_dirs(view_rec *view, const vec3 *x, const vec3 *y);
/* x loses its component along the unit normal n; the view is built from x
** and n x x and its local origin is the world point origin; 0, or -1. */
int  view_from_x_normal(vec3 *x, const vec3 *n, const vec3 *origin, view_rec *view);
/* The current view's inverse projection (screen to world), brought up to
** date when stale; view_project_f maps a point through such a matrix. */
const float *view_inverse_ensure();
void view_project_f(const float in[3], float out[3], const float m[16]);

void view_set_aspect(double aspect);    /* pixel aspect of the drawing routines */
void view_units_scale(double factor);   /* rescale stored and in-memory views */
void      view_clear_all();
int       view_extents(view_rec *view);     /* fit to the drawn records */
void      view_mark_stale();                /* the next redraw clears the area first */
void      view_init_standard();             /* store the 8 standard views, view 1 current */
void      view_store_current();             /* current and construction views stored back */
void      view_forget(int number);          /* a stored view number was deleted */
uint32_t  view_rec_load(uint32_t offset, int chain);   /* the next record's offset */
void      view_load_end();      /* a display build ended: the loader's number set goes */
