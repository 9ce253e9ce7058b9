/*
** view_cmd.h -- the graphics area, view axes and the view commands.
*/
#pragma once
#include <cstdint>

struct event;
struct view_rec;
struct vec3;
struct xform;

int  view_axes_init();
int  view_init_graphics();
void view_get_rect(int rect[4]);
void view_set_rect(const int rect[4]);
int  view_dyn_cmd();
/* Coordinate-axis sets: the active first set (0 none) and its transform. */
int  view_axes_first_set();
/* Activate set n (1 or 2) of the first and second axes tables; any other
** number deactivates. */
void view_axes_select_first(int n);
void view_axes_select_second(int n);
int  view_axes_second_set();
int  view_axes_code_of(int c);                 /* an axis letter or digit: 0..5 */
/* The active second set maps shown and typed coordinates in place. */
void view_axes_out(vec3 *p);
void view_axes_in(vec3 *p);
const char *view_axes_label(int i);            /* "" without a set or a label */
void view_axes_relabel(char *text);
int  view_axes_first_code(int i);
int  view_axes_first_xform(xform *out, int inverse);   /* 0, or -1 no set */
/* The tool display's wait level (0..9). */
void view_set_tool_wait(int level);
/* The view commands of the tool bar. */
int  zoom_fit_cmd();
int  zoom_dyn_rotate_cmd();
int  zoom_window();
int  zoom_step();
int  zoom_dyn_pan_cmd();
int  zoom_prev_cmd();
int  zoom_next_cmd();
int  view_redraw_full();
/* Zoom, pan and dynamic rotation of the current view. */
enum ZOOM_MODE : int { ZOOM_NONE = 0, ZOOM_WINDOW = 1, ZOOM_PAN = 2, ZOOM_ROTATE = 3 };
int  zoom_set_scale(double s);                 /* 0, or -1 unchanged */
int  zoom_window_rect(const int rect[4]);      /* 0, or -1 unchanged */
int  view_centre_at_vertex(view_rec *view);    /* 0, or -1 no vertex */
int  view_dyn_menu(int flags);                 /* 31 or 32 */
int  zoom_dyn_cmd();
void zoom_mode_enter(int mode);
void zoom_mode_leave();
int  zoom_current_mode();
/* The tool-reference display follows point entry while a request is open. */
void view_toolref_link();
void view_toolref_unlink();
/* Views made from geometry, the stored-view list and its deletion list. */
int  view_create_menu();
int  view_create(const vec3 *p0, const vec3 *p1, const vec3 *p2, const vec3 *o);   /* 1, or 0 */
int  view_number_form();                       /* 1..9999, or 0 cancelled */
int  view_from_3pts_cmd();
int  view_from_line_cmd();
int  view_from_eye_cmd();
int  view_from_current_cmd();
int  view_list_cmd();
int  view_rename(uint32_t offset);
int  view_delete_cmd();

/* The graphics area: repaint and resize, the triad, fitting. */
enum VIEW_DRAW_STATE : uint32_t {
    VIEW_COUNTS_VALID = 16,     /* curve sub-chord counts cached for the drawn view */
    VIEW_TOOL_DRAWN = 32,       /* the tool display drew since the last redraw */
    VIEW_CLEARED = 64,          /* the last redraw cleared the area */
    VIEW_TOOL_REF = 128,        /* an external program's tool reference is shown */
};
uint32_t view_draw_state();
void     view_draw_state_set(uint32_t bits);
void     view_draw_state_clear(uint32_t bits);
void     view_draw_state_zero();
void     view_counts_stale();
int      view_on_repaint(event *e);
int      view_on_first_resize(event *e);
int      view_extents(view_rec *view);
void     view_draw_axes(view_rec *view, int erase);
void     view_mark_stale();
int      view_pt_on_screen(const double p[3]);
int      view_rect_overlaps(const int rect[4]);
double   view_pick_area();
/* Measured times (milliseconds) that choose between clearing and erasing. */
uint32_t view_clear_time();
uint32_t view_redraw_time();
void     view_set_times(uint32_t clear_ms, uint32_t redraw_ms);
/* Display settings (off at start): surface pick, redraw time shown. */
void     view_set_surface_pick(int on);
int      view_surface_pick();
void     view_set_show_redraw_time(int on);
int      view_show_redraw_time();
