/*
** mx.h -- 3x4 transformations.
** Every rigid or affine change of coordinates is an xform; its layout, the
** direction it maps, the composition order of mx_mul and the two inverses
** are fixed here once. Plain functions over caller-owned records.
**
** A point p maps to p.x*X + p.y*Y + p.z*Z + T (row vector (x, y, z, 1) times
** the 4x3 matrix whose rows are X, Y, Z, T); a direction omits T.
*/
#pragma once
#include <type_traits>

#include "kernel/vec.h"

struct view_rec;

struct xform {
    vec3 x;   /* image of the X axis (elements 0 to 2) */
    vec3 y;   /* image of the Y axis (3 to 5) */
    vec3 z;   /* image of the Z axis (6 to 8) */
    vec3 t;   /* translation (9 to 11) */
};
/* Widened form: row g is triple g of the xform with 0 (axes) or 1 (translation). */
struct mx4 {
    double m[4][4];
};
static_assert(sizeof(xform) == 96 && std::is_trivially_copyable_v<xform>);
static_assert(sizeof(mx4) == 128);

enum MX_FLAG : int {
    MX_DIR = 1,   /* map a direction: the translation is left out */
};

void mx_identity(xform *m);
void mx4_identity(mx4 *m);
/* A null M means identity. dst may be src. */
void mx_apply(const vec3 *src, vec3 *dst, const xform *m, int flags);
void mx_apply_inv(const vec3 *src, vec3 *dst, const xform *m, int flags);   /* rigid M */
void mx_apply_inv_xy(const vec2 *src, vec2 *dst, const xform *m, int flags);
void mx_transpose(const xform *src, xform *dst);          /* 3x3 part; translation 0 */
void mx_invert(const xform *src, xform *dst);             /* rigid only */
[[nodiscard]] int mx_invert_general(const xform *src, xform *dst);   /* 0, -1 singular */
void mx_to_mx4(const xform *src, mx4 *dst);
void mx4_to_mx(const mx4 *src, xform *dst);
/* c = b after a (a applied first). */
int  mx_mul(const xform *a, const xform *b, xform *c);
int  mx_rot_z_between(const xform *a, const xform *b, double angle, xform *c);
[[nodiscard]] int mx_axis_to_z(const vec3 *dir, const vec3 *point, xform *to_z, xform *from_z);
[[nodiscard]] int mx_rotate_axis(const vec3 *dir, const vec3 *point, double angle, xform *m);
[[nodiscard]] int mx_frame_3pts(xform *m, const vec3 *px, const vec3 *origin, const vec3 *py);
void mx_from_view(const view_rec *view, xform *m);   /* view to world */
void mx_to_view(const xform *m, view_rec *view);
