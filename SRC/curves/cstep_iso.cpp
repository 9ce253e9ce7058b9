/*
** cstep_iso.cpp -- the longest iso-curve of a surface over a parameter box:
** the length a step along the other direction must cover.
*/
#include "curves/cstep.h"
#include "curves/curve.h"
#include "surfaces/surf.h"
#include "surfaces/surf_sample.h"

/* The longest iso-curve of direction dir (1 along u) over the parameter
** box rect (two (u, v) corners), sampled across at the turning-angle step;
** the surface's range is lent to the box and given back. */
int surf_iso_max_len(surf_obj *surf, const double rect[4], int dir, double *out)
{
    *out = 0.0;
    double box[4], keep[4];
    double us[2] = {rect[0], rect[2]}, vs[2] = {rect[1], rect[3]};
    param_pair_sort(us);
    param_pair_sort(vs);
    box[0] = us[0];
    box[1] = vs[0];
    box[2] = us[1];
    box[3] = vs[1];
    double ab[2] = {dir == 1 ? box[0] : box[1], dir == 1 ? box[2] : box[3]};
    if (surf_param_range(surf, keep) != 0 || surf_put_param_range(surf, box) != 0)
        return 0;
    surf_spans_build(surf);
    uint32_t n = 0;
    int rc = dir == 1 ? surf_sample_v_set(surf, 5, 0, 2, 1.0, &n)
                      : surf_sample_u_set(surf, 5, 0, 2, 1.0, &n);
    if (rc == 0) {
        curve_obj iso{};
        curve_init_iso(&iso, surf);
        for (uint32_t i = 0; i < n; i++) {
            vec2 uv;
            surf_sample_at(surf, dir == 1 ? 0 : i, dir == 1 ? i : 0, &uv);
            double fixed = dir == 1 ? uv.y : uv.x, len = 0.0, r[2] = {ab[0], ab[1]};
            if (curve_set_iso(&iso, &fixed, (uint32_t)dir) != 0)
                break;
            if (!(iso.flags & CURVE_OPEN) && curve_open(&iso) != 0)
                break;
            curve_set_param_range(&iso, r);
            if (curve_arclen_build(&iso, 3, &len) == 0 && len > *out)
                *out = len;
            curve_arclen_free(&iso);
        }
        if (iso.flags & CURVE_OPEN)
            curve_close(&iso);
    }
    surf_put_param_range(surf, keep);
    surf_spans_build(surf);
    return 0;
}
