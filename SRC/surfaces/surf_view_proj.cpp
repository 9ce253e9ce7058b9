/*
** surf_view_proj.cpp -- projection of a curve onto a surface along the
** view. The curve is first moved along the view to just before the
** surface's near side, so that a curve lying anywhere in depth sweeps the
** same way: from a margin before the surface to a margin past it.
*/
#include "surfaces/surf_view_proj.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "curves/curve.h"
#include "curves/n_arc.h"
#include "curves/n_util.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/evt.h"
#include "surfaces/ruled.h"
#include "surfaces/ssi.h"
#include "surfaces/surf.h"
#include "surfaces/surf_shape.h"

/* Every control point moved by d (a homogeneous net by its weights). */
static void svp_move(nurbs_curve *c, const vec3 *d)
{
    for (uint32_t i = 0; i < c->n; i++) {
        double w = (c->state & 1) ? c->cps[i].w : 1.0;
        c->cps[i].x += w * d->x;
        c->cps[i].y += w * d->y;
        c->cps[i].z += w * d->z;
    }
}

/* Depth range of the curve's control polygon, which holds the curve. */
static void svp_depth(const nurbs_curve *c, const view_rec *view, double *lo, double *hi)
{
    *lo = DBL_MAX;
    *hi = -DBL_MAX;
    for (uint32_t i = 0; i < c->n; i++) {
        double w = (c->state & 1) && c->cps[i].w != 0 ? c->cps[i].w : 1.0;
        vec3 p{c->cps[i].x / w, c->cps[i].y / w, c->cps[i].z / w}, q;
        view_world_to_local(&p, &q, view);
        *lo = std::min(*lo, q.z);
        *hi = std::max(*hi, q.z);
    }
}

int surf_extrude_curve(nurbs_curve *c, nurbs_surf *out, const vec3 *dir, double length)
{
    vec3 v = *dir;
    v3_unit(&v);
    v3_scale(&v, length);
    nurbs_curve pair[2];
    pair[0] = *c;
    nurbs_curve_copy(&pair[1], c);
    svp_move(&pair[1], &v);
    int rc = ruled_build(pair, out);
    *c = pair[0];
    nurbs_curve_free(&pair[1]);
    return rc;
}

int surf_project_curve_view(surf_obj *target, curve_obj *curve, const view_rec *view)
{
    if (check_abort())
        return 0;
    double m = 10.0 * ssi_tol;
    vec3 smin, smax;
    if (surf_ctrl_box(target, &smin, &smax, view) != 0)
        return -1;
    nurbs_curve copy;
    nurbs_curve_init(&copy);
    if (curve->kind == CURVE_MEM_NURBS && curve->mem)
        nurbs_curve_copy(&copy, curve->mem);
    else if (nurbs_curve_from_record(curve_entity(curve), &copy, 0) != 0 || !copy.cps)
        return -1;
    double cmin, cmax;
    svp_depth(&copy, view, &cmin, &cmax);
    /* the record is packed: its rotation is read through a copy */
    double rot[9];
    std::memcpy(rot, view->rot, sizeof rot);
    vec3 dir;
    view_get_axis(&dir, rot, 2);
    v3_unit(&dir);
    double s = smin.z - cmax;
    s = std::fabs(s) > m ? s - m : -m;
    vec3 d = dir;
    v3_scale(&d, s);
    svp_move(&copy, &d);
    nurbs_surf ext;
    nurbs_surf_init(&ext);
    int rc = surf_extrude_curve(&copy, &ext, &dir, 2.0 * m + (smax.z - smin.z) + (cmax - cmin));
    if (rc == 0) {
        surf_obj eobj;
        surf_clear(&eobj);
        if (surf_init_from_record(&eobj, SURF_MEM, &ext) == 0 && surf_open(&eobj) == 0) {
            ssi_mode_set(SSI_PLAIN);
            ssi_run(target, &eobj);
        } else {
            rc = -1;
        }
        surf_close(&eobj);
    }
    if (ext.net)
        nurbs_surf_free(&ext);
    nurbs_curve_free(&copy);
    return rc == 0 ? 0 : -1;
}
