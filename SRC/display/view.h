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
view_rec *view_active();           /* the construction view while one is set */
view_rec *view_construction();     /* the fixed construction-view record */
view_rec *view_tool_plane();       /* the fixed tool-plane record */
/* The chain of stored views: offsets of its first and last record. */
uint32_t  view_chain_first();
uint32_t  view_chain_last();
void      view_chain_unlink(uint32_t offset);

void view_get_axis(vec3 *out, const double rot[9], int i);   /* column i of R */
void view_set_axis(const vec3 *v, double rot[9], int i);
void view_set_axes(view_rec *view, const vec3 axes[3]);
/* R := R M, M the rotation by a about the view's own axis 0, 1 or 2. */
void view_rot_about_axis(double rot[9], int axis, double a);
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
void view_from_normal(view_rec *view, const vec3 *n);
int  view_rotation_differs(const view_rec *a, const view_rec *b);

/* The single-precision projection: screen = (p, 1) P, y growing downward.
** The zoom scale never goes below VIEW_ZOOM_MIN, so P is never singular. */
constexpr float VIEW_ZOOM_MIN = 1e-7f;
void view_build_projection(view_rec *view, double fx, double fy);
void view_update(view_rec *view);            /* with the display's aspect values */
void view_project(const vec3 *p, float out[3], const float m[16]);
void view_project_d(const vec3 *p, double out[3], const float m[16]);
void view_project_2d(const vec3 *p, float out[2], const float m[16]);
void view_project_f(const float in[3], float out[3], const float m[16]);
/* Inline: the redraw projects two points a line, a million lines a redraw. */
inline void view_project_f2d(const float in[3], float out[2], const float m[16])
{
    float x = m[0] * in[0] + m[4] * in[1] + m[8] * in[2] + m[12];
    float y = m[1] * in[0] + m[5] * in[1] + m[9] * in[2] + m[13];
    out[0] = x;
    out[1] = y;
}
/* The current view's inverse projection (screen to world), brought up to
** date when stale (identity while the projection cannot be inverted). */
const float *view_inverse_ensure();
void view_inverse_invalidate();
/* The world point under a whole-pixel screen position, at the screen's depth 0. */
vec3 view_screen_world(const int32_t screen[2]);

/* Small single-precision helpers the drawing code shares. */
void   v3f_to_v3(const float in[3], vec3 *out);
void   v3_to_v3f(const vec3 *in, float out[3]);
void   v3f_scale_by(float v[3], double s);
void   v3f_add(const float a[3], const float b[3], float out[3]);
double v3f_dist2(const float a[3], const float b[3]);
void   mx4f_mul(const float a[16], const float b[16], float c[16]);
void   mx4f_from_rot(const double rot[9], float out[16]);
void   mx4f_identity(float out[16]);
int    mx4f_invert(const float in[16], float out[16]);   /* 0, or -1 singular */
void   mx3_mul(const double a[9], const double b[9], double c[9]);

/* Records, standard views, history. */
void view_reset(view_rec *view);
void view_set_standard(view_rec *view, int n);
void view_standard_rot(int n, double rot[9]);        /* n 1..8 */
int  view_store(view_rec *view);
void view_store_update(view_rec *view);
void view_store_current();
int  view_init_standard();
int  view_select(int n, view_rec *view, int redraw);  /* 1, or 0 */
view_rec *view_stored_ptr(int n);
int  view_open_stored(int n);   /* a loaded design's view n made current: 0, or -1 none */
int  view_open_unnamed();       /* view 1's direction, numbered 0: 0, or -1 none */
void view_forget(int n);
void view_clear_all();
void view_history_push();
int  view_history_next();
int  view_history_prev();
void view_activate();
int  view_history_count();
void view_units_scale(double factor);   /* rescale stored and in-memory views */
/* After the design's lengths took the factor: every view shows what it
** showed before (its world offsets scaled, the rescaled zoom given back). */
void view_units_convert(double factor);
uint32_t view_rec_load(uint32_t offset, int chain);   /* the next record's offset */
void     view_load_end();      /* a display build ended: the loader's number set goes */

/* Redrawing a view (the graphics area): 0 complete, 1 stopped by input. */
uint32_t view_redraw(view_rec *view, int first_pass_only);
uint32_t view_redraw_mode(view_rec *view, int first_pass_only, uint32_t flags);
/* The visible set made whole for the last view drawn, after a redraw that
** stopped before it reached every record; the selection calls it first. */
void     view_visible_settle();

/* Drawing state kept for the screen and put back around printing: the
** point-cross and pick-box half sizes, the chord tolerance (pixels), the
** pixel aspect and the pen of the curve routine. */
struct view_state {
    int32_t  aperture_y, aperture_x;
    double   aspect;
    double   chord_tol;
    uint32_t pen_next;
    uint32_t pen_tan_valid;
    float    pen_end[2];
    float    pen_tan[2];
};
static_assert(sizeof(view_state) == 48);
void    view_set_aperture_x(int32_t a);
void    view_set_aperture_y(int32_t a);
int32_t view_aperture_x();
int32_t view_aperture_y();
void    view_set_chord_tol(double t);
double  view_chord_tol();
void    view_set_aspect(double aspect);    /* pixel aspect of the drawing routines */
double  view_aspect();
void    view_state_save(view_state *out);
void    view_state_restore(const view_state *in);
int32_t view_text_width(const char *text);   /* pixels in the screen font */
