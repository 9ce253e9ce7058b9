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

/* Which end the user meant: the one nearer, by arc length, to the curve
** point nearest to the picked point (a point exactly half way is the start). */
int curve_pick_end(curve_obj *obj, const vec3 *point)
{
    int opened = !(obj->flags & CURVE_OPEN);
    if (opened && curve_open(obj) != 0)
        return 0;
    int which = 0;
    double total = 0.0, t = 0.0, s = 0.0;
    if (curve_arclen_build(obj, 1, &total) == 0) {
        if (curve_nearest_point(obj, point, view_current(), CURVE_Q_POINT, &t, nullptr, nullptr,
                                tol_world) == 0 &&
            curve_arclen_at(obj, t, &s) == 0)
            which = s > 0.5 * total ? 1 : 0;
        curve_arclen_free(obj);
    }
    if (opened)
        curve_close(obj);
    return which;
}
