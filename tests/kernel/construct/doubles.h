/* Test doubles of the services the construction geometry calls in
** subsystems not built yet: views, messages, markers, the entity store, the
** pick buffer and pick recorder, the candidate ring, surfaces and the circle
** through three points of the Create group. */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "display/view.h"
#include "kernel/vec.h"

/* Messages shown, in order: kind, number (0 for a literal text) and text. */
struct dbl_msg {
    int         kind;
    int         number;
    std::string text;
};
extern std::vector<dbl_msg> dbl_msgs;
extern int dbl_flashes[8];   /* numbers flashed, last first is not kept: in order */
extern int dbl_flash_count;
extern int dbl_mark_clears;

/* The display view (its inverse projection maps screen (x, y, z) to world
** (x / 100, -y / 100, z) unless a test sets another) and the active view. */
void      dbl_views_reset();
view_rec *dbl_active_view();
void      dbl_set_inverse(const float m[16]);
void      dbl_top_view(view_rec *v, double depth);   /* identity rotation, t = 0 */

/* A byte store for record offsets; records can sit at any offset. */
void dbl_store_put(uint32_t offset, const void *data, uint32_t size);   /* data at +8 */

/* The top pick buffer's world points. */
void dbl_pick_buf_set(const vec3 *p1, const vec3 *p2);
void dbl_pick_buf_clear();

/* Screen position of a world point in the display view of the doubles. */
void dbl_screen_of(int32_t out[2], const vec3 *world);

/* Calls of the circle through three points. */
extern int  dbl_thru3_calls;
extern vec3 dbl_thru3_pts[3];

void dbl_reset_all();
