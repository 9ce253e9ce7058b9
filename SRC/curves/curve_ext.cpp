/*
** curve_ext.cpp -- ranges and geometry reaching beyond a curve's ends.
*/
#include <algorithm>

#include "curves/curve.h"

int curve_extend_range(curve_obj *obj, int flags, double L, double out[2])
{
    if (!out)
        return -1;
    double r[2];
    if (((flags & 1) ? curve_natural_range(obj, r) : curve_param_range(obj, r)) != 0)
        return -1;
    double dt0, dt1;
    if (obj->kind == CURVE_ARC) {
        dt0 = dt1 = 0.5 * 3.14159265358979323846;
    } else {
        vec3 d0, d1;
        double a = r[0], b = r[1];
        curve_eval(obj, CURVE_Q_D1, &a, &d0);
        curve_eval(obj, CURVE_Q_D1 | CURVE_Q_LEFT, &b, &d1);
        dt0 = L / std::max(v3_len(&d0), 1e-8);
        dt1 = L / std::max(v3_len(&d1), 1e-8);
    }
    out[0] = r[0] - dt0;
    out[1] = r[1] + dt1;
    return curve_set_param_range(obj, out);
}
