/*
** view_xf.cpp -- view transforms: the exact double-precision map between
** world and view-local coordinates, and the single-precision projection
** from world to screen pixels with its cached inverse.
**
** Invariants:
**  1. P's last column is (0, 0, 0, 1): P is affine, so a screen point maps
**     back through the inverse with the same row-vector product.
**  2. P is never built from a zoom scale below VIEW_ZOOM_MIN, and the inverse
**     of a matrix without a usable pivot is refused, never divided by zero.
*/
#include <cmath>
#include <cstring>

#include "display/math_consts.h"
#include "display/view.h"
#include "framework/dd.h"
#include "kernel/vec.h"

/* ---- view-local and world ---------------------------------------------- */

static void vx_rot(const view_rec *view, double r[9])
{
    std::memcpy(r, view->rot, sizeof(double) * 9);
}

// Axis i of the view is column i of the row-major matrix, given in world coordinates.
void view_get_axis(vec3 *out, const double rot[9], int i)
{
    *out = {rot[i], rot[3 + i], rot[6 + i]};
}

void view_set_axis(const vec3 *v, double rot[9], int i)
{
    rot[i] = v->x;
    rot[3 + i] = v->y;
    rot[6 + i] = v->z;
}

void view_set_axes(view_rec *view, const vec3 axes[3])
{
    double r[9];
    vx_rot(view, r);
    for (int i = 0; i < 3; i++)
        view_set_axis(&axes[i], r, i);
    std::memcpy(view->rot, r, sizeof r);
}

// Each local component is the dot product of d with one axis. The result is built in o first, so d
// and out may be the same vector.
void view_dir_world_to_local(const vec3 *d, vec3 *out, const view_rec *view)
{
    double r[9];
    vx_rot(view, r);
    vec3 o = {r[0] * d->x + r[3] * d->y + r[6] * d->z, r[1] * d->x + r[4] * d->y + r[7] * d->z,
              r[2] * d->x + r[5] * d->y + r[8] * d->z};
    *out = o;
}

// Multiplies by the matrix where view_dir_world_to_local uses its transpose. The two undo each
// other only while the axes are unit length and perpendicular.
void view_dir_local_to_world(const vec3 *d, vec3 *out, const view_rec *view)
{
    double r[9];
    vx_rot(view, r);
    vec3 o = {r[0] * d->x + r[1] * d->y + r[2] * d->z, r[3] * d->x + r[4] * d->y + r[5] * d->z,
              r[6] * d->x + r[7] * d->y + r[8] * d->z};
    *out = o;
}

void view_world_to_local(const vec3 *p, vec3 *out, const view_rec *view)
{
    vec3 o;
    view_dir_world_to_local(p, &o, view);
    double t[3];
    std::memcpy(t, view->trans, sizeof t);
    *out = {o.x - t[0], o.y - t[1], o.z - t[2]};
}

// Reverses view_world_to_local step by step: trans is added while the point is still local, and
// the turn comes last.
void view_local_to_world(const vec3 *p, vec3 *out, const view_rec *view)
{
    double t[3];
    std::memcpy(t, view->trans, sizeof t);
    vec3 q = {p->x + t[0], p->y + t[1], p->z + t[2]};
    view_dir_local_to_world(&q, out, view);
}

void mx3_mul(const double a[9], const double b[9], double c[9])
{
    // A separate result lets c be a or b, which view_rot_about_axis relies on.
    double r[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    std::memcpy(c, r, sizeof r);
}

// The angle is in radians. The turn is multiplied on the right, so it goes about the view's own
// axis, not a world axis. For axis 2 and a quarter turn, c is 0 and s is 1: the new x is the old y
// and the new y is the old x negated. An axis other than 0 or 1 is taken as 2.
void view_rot_about_axis(double rot[9], int axis, double a)
{
    double c = std::cos(a), s = std::sin(a);
    double m[9];
    switch (axis) {
    case 0: { double t[9] = {1, 0, 0, 0, c, -s, 0, s, c}; std::memcpy(m, t, sizeof m); break; }
    case 1: { double t[9] = {c, 0, s, 0, 1, 0, -s, 0, c}; std::memcpy(m, t, sizeof m); break; }
    default: { double t[9] = {c, -s, 0, s, c, 0, 0, 0, 1}; std::memcpy(m, t, sizeof m); break; }
    }
    mx3_mul(rot, m, rot);
}

// Returns 1, or 0 with the view unchanged when a direction has no length or the two lie within
// tol_angle.
int view_from_dirs(view_rec *view, const vec3 *x, const vec3 *y)
{
    vec3 ux = *x, uy = *y;
    if (!v3_unit(&ux) || !v3_unit(&uy) || v3_line_angle(&ux, &uy) < tol_angle)
        return 0;
    vec3 axes[3];
    axes[0] = ux;
    v3_cross(&axes[2], &ux, &uy);
    if (!v3_unit(&axes[2]))
        return 0;
    // y is rebuilt from z and x: x keeps the direction given, while the y passed in merely fixes
    // the plane and the side.
    v3_cross(&axes[1], &axes[2], &axes[0]);
    view_set_axes(view, axes);
    view_reset(view);
    return 1;
}

// Changes the caller's x, removing its part along n, even when the call then fails. Since y is n
// cross x, the third axis comes out along n. An x parallel to n leaves nothing to work with and
// gives -1.
int view_from_x_normal(vec3 *x, const vec3 *n, const vec3 *origin, view_rec *view)
{
    v3_reject(x, n);
    vec3 y;
    v3_cross(&y, n, x);
    if (!view_from_dirs(view, x, &y))
        return -1;
    vec3 t;
    // Needs the new axes, so it has to follow view_from_dirs.
    view_dir_world_to_local(origin, &t, view);
    double tt[3] = {t.x, t.y, t.z};
    std::memcpy(view->trans, tt, sizeof tt);
    return 0;
}

void view_from_normal(view_rec *view, const vec3 *n)
{
    vec3 axes[3];
    axes[2] = *n;
    v3_unit(&axes[2]);
    // The normal leaves the turn about itself open; this call settles it from the normal alone.
    v3_arbitrary_axis(&axes[0], &axes[2]);
    v3_cross(&axes[1], &axes[2], &axes[0]);
    view_set_axes(view, axes);
    view_reset(view);
}

int view_rotation_differs(const view_rec *a, const view_rec *b)
{
    double ra[9], rb[9];
    vx_rot(a, ra);
    vx_rot(b, rb);
    double sum = 0.0;
    for (int i = 0; i < 3; i++) {
        vec3 u = {ra[3 * i], ra[3 * i + 1], ra[3 * i + 2]};
        vec3 v = {rb[3 * i], rb[3 * i + 1], rb[3 * i + 2]};
        sum += v3_angle(&u, &v);
    }
    return sum < rad_per_deg * 0.1 ? 0 : 1;
}

/* ---- single-precision helpers ------------------------------------------ */

void v3f_to_v3(const float in[3], vec3 *out) { *out = {in[0], in[1], in[2]}; }

void v3_to_v3f(const vec3 *in, float out[3])
{
    out[0] = (float)in->x;
    out[1] = (float)in->y;
    out[2] = (float)in->z;
}

void v3f_scale_by(float v[3], double s)
{
    for (int i = 0; i < 3; i++)
        v[i] = (float)(v[i] * s);
}

void v3f_add(const float a[3], const float b[3], float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] + b[i];
}

// The squared distance, so a limit compared with it must be squared as well.
double v3f_dist2(const float a[3], const float b[3])
{
    double d = 0.0;
    for (int i = 0; i < 3; i++)
        d += (double)(a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

void mx4f_identity(float out[16])
{
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

void mx4f_mul(const float a[16], const float b[16], float c[16])
{
    float r[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float s = 0.0f;
            for (int k = 0; k < 4; k++)
                s += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = s;
        }
    // Forces the last column to (0, 0, 0, 1), so rounding cannot disturb it; the function
    // therefore suits affine matrices alone.
    r[3] = r[7] = r[11] = 0.0f;
    r[15] = 1.0f;
    std::memcpy(c, r, sizeof r);
}

void mx4f_from_rot(const double rot[9], float out[16])
{
    mx4f_identity(out);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[4 * i + j] = (float)rot[3 * i + j];
}

/* Gauss-Jordan with row pivoting. A pivot of at most 1e-8 is used as it
** is, without dividing by it; an exactly zero pivot (or a zero diagonal at
** the end) means the matrix is singular and nothing is written. */
int mx4f_invert(const float in[16], float out[16])
{
    float a[16], r[16];
    std::memcpy(a, in, sizeof a);
    mx4f_identity(r);
    for (int c = 0; c < 4; c++) {
        int best = c;
        // Taking the largest entry left in the column as pivot limits the growth of rounding
        // errors. The swap is made in r too, to keep both sides in step.
        for (int k = c + 1; k < 4; k++)
            if (std::fabs(a[4 * k + c]) > std::fabs(a[4 * best + c]))
                best = k;
        if (best != c)
            for (int j = 0; j < 4; j++) {
                std::swap(a[4 * c + j], a[4 * best + j]);
                std::swap(r[4 * c + j], r[4 * best + j]);
            }
        float piv = a[4 * c + c];
        if (piv == 0.0f || !std::isfinite(piv))
            return -1;
        // Rows above the pivot are reduced as well as those below, which is why no back
        // substitution follows.
        for (int k = 0; k < 4; k++) {
            if (k == c)
                continue;
            float f = std::fabs(piv) > 1e-8f ? a[4 * k + c] / piv : a[4 * k + c];
            if (f == 0.0f)
                continue;
            for (int j = 0; j < 4; j++) {
                a[4 * k + j] -= f * a[4 * c + j];
                r[4 * k + j] -= f * r[4 * c + j];
            }
        }
    }
    for (int i = 0; i < 4; i++)
        if (a[4 * i + i] == 0.0f)
            return -1;
    for (int i = 0; i < 4; i++) {
        float d = 1.0f / a[4 * i + i];
        for (int j = 0; j < 4; j++)
            out[4 * i + j] = r[4 * i + j] * d;
    }
    return 0;
}

/* ---- the projection ---------------------------------------------------- */

void view_counts_stale();

/* P = T Q S, written out: row i < 3 is R's row i times the diagonal of S;
** the translation row takes the centre out and the offsets in. */
void view_build_projection(view_rec *view, double fx, double fy)
{
    // Written as a negated test so that a NaN zoom is also replaced by the minimum.
    if (!(view->zoom >= VIEW_ZOOM_MIN))
        view->zoom = VIEW_ZOOM_MIN;
    double r[9];
    vx_rot(view, r);
    float cf[3];
    std::memcpy(cf, view->centre, sizeof cf);
    double c[3] = {cf[0], cf[1], cf[2]};
    double s = view->zoom;
    // Screen y grows downwards, hence the minus sign; depth is not scaled.
    double d[3] = {s * fx, -s * fy, 1.0};
    // The screen position of the centre itself. With scale 2, both factors 1, centre (10, 5, 0)
    // and offsets 100 and 300, the centre lands at (120, 290).
    double st[3] = {s * fx * c[0] + view->off_x, -s * fy * c[1] + view->off_y, c[2]};
    float p[16];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            p[4 * i + j] = (float)(r[3 * i + j] * d[j]);
        p[4 * i + 3] = 0.0f;
    }
    for (int j = 0; j < 3; j++) {
        double cr = c[0] * r[j] + c[1] * r[3 + j] + c[2] * r[6 + j];
        p[12 + j] = (float)(-cr * d[j] + st[j]);
    }
    p[15] = 1.0f;
    std::memcpy(view->proj, p, sizeof p);
    // Both caches belong to the current view; building the projection of a copy, as view_create
    // does, must leave them alone.
    if (view == view_current()) {
        view_counts_stale();
        view_inverse_invalidate();
    }
}

void view_update(view_rec *view)
{
    double fx = dd_aspect_x(), fy = dd_aspect_y();
    // The negated tests catch NaN as well as zero and negative factors.
    if (!(fx > 0.0))
        fx = 1.0;
    if (!(fy > 0.0))
        fy = 1.0;
    view_build_projection(view, fx, fy);
}

void view_project_d(const vec3 *p, double out[3], const float m[16])
{
    for (int j = 0; j < 3; j++)
        out[j] = p->x * m[j] + p->y * m[4 + j] + p->z * m[8 + j] + m[12 + j];
}

void view_project(const vec3 *p, float out[3], const float m[16])
{
    double d[3];
    view_project_d(p, d, m);
    for (int j = 0; j < 3; j++)
        out[j] = (float)d[j];
}

void view_project_2d(const vec3 *p, float out[2], const float m[16])
{
    double d[3];
    view_project_d(p, d, m);
    out[0] = (float)d[0];
    out[1] = (float)d[1];
}

// Works in float throughout, unlike view_project_d. The temporary lets in and out be the same
// array.
void view_project_f(const float in[3], float out[3], const float m[16])
{
    float o[3];
    for (int j = 0; j < 3; j++)
        o[j] = in[0] * m[j] + in[1] * m[4 + j] + in[2] * m[8 + j] + m[12 + j];
    std::memcpy(out, o, sizeof o);
}

static float vx_inv[16];
static int   vx_inv_valid;

void view_inverse_invalidate() { vx_inv_valid = 0; }

// The pointer leads to the shared cache, whose contents change at the next rebuild after an
// invalidation.
const float *view_inverse_ensure()
{
    if (!vx_inv_valid) {
        float p[16];
        std::memcpy(p, view_current()->proj, sizeof p);
        // A refused inversion writes nothing, so without the identity the inverse of an earlier
        // view would stay. The result is marked valid either way, and a singular matrix is not
        // tried again on each call.
        if (mx4f_invert(p, vx_inv) != 0)
            mx4f_identity(vx_inv);
        vx_inv_valid = 1;
    }
    return vx_inv;
}

// A pixel stands for a whole line along the view's third axis; this returns the point of it at
// projected depth 0.
vec3 view_screen_world(const int32_t screen[2])
{
    float s[3] = {(float)screen[0], (float)screen[1], 0.0f}, w[3];
    view_project_f(s, w, view_inverse_ensure());
    return vec3{w[0], w[1], w[2]};
}
