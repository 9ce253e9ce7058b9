/* Test doubles; see doubles.h. */
#include "doubles.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "construct/circ3cmd.h"
#include "construct/cons.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "database/pick.h"
#include "display/mark.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "machining/circ3_pick.h"
#include "surfaces/cand.h"

// Answers the geometry's service calls from file-level state that a test prepares beforehand and
// inspects afterwards. Message, flash, marker and three-point-circle calls leave records or
// counts, while view, store and pick-buffer calls read what the setters put there. This state
// outlives a test, so dbl_reset_all has to run before each one. It leaves the store's bytes and
// the old flash numbers in place, so only entries below dbl_flash_count are current.
std::vector<dbl_msg> dbl_msgs;
int dbl_flashes[8];
int dbl_flash_count;
int dbl_mark_clears;
int dbl_thru3_calls;
vec3 dbl_thru3_pts[3];

/* ---- messages ---- */

static std::string dbl_text(int n)
{
    // The only text with a %s, so a caller can nest another message in it: filled with M84 it
    // reads "Construction error: M84".
    if (n == 205)
        return "Construction error: %s";
    std::string t = "M";      /* appended, not "M" + ...: a false -Wrestrict of the string concatenation */
    t += std::to_string(n);
    return t;
}

const char *msg_get(int n)
{
    // One buffer serves all calls, so a returned pointer holds its text only until the next
    // msg_get.
    static std::string slot;
    slot = dbl_text(n);
    return slot.c_str();
}

int msg_copy(int n, char *buffer, int size)
{
    std::string t = dbl_text(n);
    std::snprintf(buffer, (size_t)size, "%s", t.c_str());
    // Counts the terminating zero after any truncation: "M84" gives 4, or 3 when size is 3 and
    // only "M8" fits. size must be at least 1.
    return (int)std::strlen(buffer) + 1;
}

int msg_error_text(int kind, const char *format, ...)
{
    char buf[600];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    dbl_msgs.push_back({kind, 0, buf});
    return kind == 0 ? 1 : 0;
}

int msg_error_args(int kind, int n, const msg_arg *, int)
{
    // The arguments are ignored, so the recorded text keeps its unfilled form.
    dbl_msgs.push_back({kind, n, dbl_text(n)});
    return kind == 0 ? 1 : 0;
}

void msg_flash(int n)
{
    // Flashes after the eighth are dropped and the count stays at 8.
    if (dbl_flash_count < 8)
        dbl_flashes[dbl_flash_count++] = n;
}

void mark_clear()
{
    dbl_mark_clears++;
}

/* ---- views ---- */

static view_rec dbl_display, dbl_active;
static float dbl_inv[16];

void dbl_top_view(view_rec *v, double depth)
{
    *v = view_rec{};
    v->rot[0] = v->rot[4] = v->rot[8] = 1.0;
    v->depth = depth;
    v->zoom = 1.0f;
}

void dbl_views_reset()
{
    dbl_top_view(&dbl_display, 0.0);
    dbl_top_view(&dbl_active, 0.0);
    static const float inv[16] = {0.01f, 0, 0, 0, 0, -0.01f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(dbl_inv, inv, sizeof inv);
}

void dbl_set_inverse(const float m[16])
{
    std::memcpy(dbl_inv, m, sizeof dbl_inv);
}

view_rec *dbl_active_view()
{
    return &dbl_active;
}

view_rec *view_current()
{
    return &dbl_display;
}

void view_units_scale(double) {}

view_rec *view_active()
{
    return &dbl_active;
}

void view_get_axis(vec3 *out, const double rot[9], int i)
{
    *out = {rot[i], rot[3 + i], rot[6 + i]};
}

void view_dir_world_to_local(const vec3 *d, vec3 *out, const view_rec *v)
{
    // The view axes are the columns of rot, so each local component is a dot product with one
    // axis. Building the result in r lets out be the same vector as d.
    vec3 r = {v->rot[0] * d->x + v->rot[3] * d->y + v->rot[6] * d->z,
              v->rot[1] * d->x + v->rot[4] * d->y + v->rot[7] * d->z,
              v->rot[2] * d->x + v->rot[5] * d->y + v->rot[8] * d->z};
    *out = r;
}

void view_dir_local_to_world(const vec3 *d, vec3 *out, const view_rec *v)
{
    vec3 r = {v->rot[0] * d->x + v->rot[1] * d->y + v->rot[2] * d->z,
              v->rot[3] * d->x + v->rot[4] * d->y + v->rot[5] * d->z,
              v->rot[6] * d->x + v->rot[7] * d->y + v->rot[8] * d->z};
    *out = r;
}

void view_world_to_local(const vec3 *p, vec3 *out, const view_rec *v)
{
    vec3 r;
    view_dir_world_to_local(p, &r, v);
    // trans is held in local axes: it comes off after the rotation here and goes on before it in
    // view_local_to_world.
    out->x = r.x - v->trans[0];
    out->y = r.y - v->trans[1];
    out->z = r.z - v->trans[2];
}

void view_local_to_world(const vec3 *p, vec3 *out, const view_rec *v)
{
    vec3 q = {p->x + v->trans[0], p->y + v->trans[1], p->z + v->trans[2]};
    view_dir_local_to_world(&q, out, v);
}

static void dbl_set_axes(view_rec *v, const vec3 *x, const vec3 *y, const vec3 *z)
{
    const vec3 *ax[3] = {x, y, z};
    for (int i = 0; i < 3; i++) {
        v->rot[i] = ax[i]->x;
        v->rot[3 + i] = ax[i]->y;
        v->rot[6 + i] = ax[i]->z;
    }
    v->trans[0] = v->trans[1] = v->trans[2] = 0.0;
    v->depth = 0.0;
}

int view_from_dirs(view_rec *view, const vec3 *x, const vec3 *y)
{
    vec3 xx = *x, yy = *y;
    if (!v3_unit(&xx) || !v3_unit(&yy) || v3_line_angle(&xx, &yy) < tol_angle)
        return 0;
    vec3 z, yv;
    v3_cross(&z, &xx, &yy);
    v3_unit(&z);
    // y is rebuilt square to x and z, so the given y only has to differ in direction: x (1,0,0)
    // with y (1,1,0) yields y (0,1,0).
    v3_cross(&yv, &z, &xx);
    dbl_set_axes(view, &xx, &yv, &z);
    return 1;
}

int view_from_x_normal(vec3 *x, const vec3 *n, const vec3 *origin, view_rec *view)
{
    v3_reject(x, n);
    vec3 y;
    v3_cross(&y, n, x);
    if (!view_from_dirs(view, x, &y))
        return -1;
    // Must follow view_from_dirs, which zeroes trans. With the origin's local coordinates as
    // trans, view_world_to_local maps that origin to zero.
    vec3 t;
    view_dir_world_to_local(origin, &t, view);
    view->trans[0] = t.x;
    view->trans[1] = t.y;
    view->trans[2] = t.z;
    return 0;
}

const float *view_inverse_ensure()
{
    return dbl_inv;
}

void view_project_f(const float in[3], float out[3], const float m[16])
{
    // Points are row vectors, with the translation in m[12] to m[14]. The default inverse takes
    // (100, -250, 0) to (1, 2.5, 0).
    for (int j = 0; j < 3; j++)
        out[j] = in[0] * m[j] + in[1] * m[4 + j] + in[2] * m[8 + j] + m[12 + j];
}

void dbl_screen_of(int32_t out[2], const vec3 *world)
{
    // Undoes the default inverse only; a matrix given to dbl_set_inverse is not consulted.
    out[0] = (int32_t)std::lround(world->x * 100.0);
    out[1] = (int32_t)std::lround(-world->y * 100.0);
}

/* ---- entity store and pick buffer ---- */

static uint8_t dbl_store[4096];

void dbl_store_put(uint32_t offset, const void *data, uint32_t size)
{
    // Copying bytes allows unaligned offsets. offset + 8 + size must stay within 4096.
    std::memcpy(dbl_store + offset + 8, data, size);
}

const void *ent_data_at(uint32_t offset)
{
    return dbl_store + offset + 8;
}

static pick_buf dbl_pb;
static int dbl_pb_on;

void dbl_pick_buf_set(const vec3 *p1, const vec3 *p2)
{
    dbl_pb = pick_buf{};
    dbl_pb.world[0] = *p1;
    dbl_pb.world[1] = *p2;
    dbl_pb.count = 2;
    dbl_pb_on = 1;
}

void dbl_pick_buf_clear()
{
    dbl_pb_on = 0;
}

const pick_buf *pick_buf_top()
{
    return dbl_pb_on ? &dbl_pb : nullptr;
}

int arc_thru_3pts(const vec3 pts[3])
{
    dbl_thru3_calls++;
    for (int i = 0; i < 3; i++)
        dbl_thru3_pts[i] = pts[i];
    return 0;
}

void dbl_reset_all()
{
    // The static initialiser runs mem_init once per process, however many tests reset.
    static int pools = mem_init();   /* the candidate list lives in the long-lived pool */
    (void)pools;
    dbl_msgs.clear();
    dbl_flash_count = 0;
    dbl_mark_clears = 0;
    dbl_thru3_calls = 0;
    // A cand_index left at 2 would silence cplane_err_msg in the next test.
    cand_count = cand_index = 0;
    dbl_views_reset();
    dbl_pick_buf_clear();
    while (circ3_pick_pos_pop() == 0) {
    }
}
