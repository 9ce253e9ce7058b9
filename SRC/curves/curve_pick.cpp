/*
** curve_pick.cpp -- the point of a curve under a screen point: the screen
** point taken back into the world through the current view, then the
** nearest point searched along the viewing direction.
*/
#include "curves/curve.h"
#include "display/math_consts.h"
#include "display/view.h"

int curve_pick_point(curve_obj *obj, const int32_t xy[2], double *t)
{
    const float *inv = view_inverse_ensure();
    float s[3] = {(float)xy[0], (float)xy[1], 0.0f}, w[3];
    view_project_f(s, w, inv);
    vec3 P{w[0], w[1], w[2]};
    return curve_nearest_point(obj, &P, view_current(), CURVE_Q_POINT, t, nullptr, nullptr,
                               tol_world);
}
