/*
** curve_plane.cpp -- the plane a curve lies in.
*/
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/curve.h"
#include "database/db_int.h"
#include "database/ent.h"
#include "framework/mem.h"
#include "kernel/v2d.h"
#include "kernel/plane.h"
#include "surfaces/nurbs_ent.h"

/* Normals shorter than this share of the two edge lengths' product are a
** straight triple, whatever the size. */
constexpr double PLANE_SIN = 1e-9;

// The cross product's length is the product of the two edge lengths times the sine of the angle at
// b, so the test judges the angle and not the size. With both edges 1000 long the bound is 1e-9 *
// 1e6 = 1e-3, and a shorter normal counts as straight.
static int tri_normal_ok(vec3 *n, const vec3 &a, const vec3 &b, const vec3 &c)
{
    vec3 u, v;
    v3_sub(&u, &b, &a);
    v3_sub(&v, &b, &c);
    v3_cross(n, &u, &v);
    double l = v3_len(n);
    // Coincident points make both sides of the second test zero, so l > 0 is what refuses them.
    return l > 0 && l >= PLANE_SIN * v3_len(&u) * v3_len(&v);
}

/* A curved triple anywhere gives the normal: the points are straight only
** when every triple is. */
int plane_of_points(const vec3 *points, const nurbs_cp *wpoints, uint32_t n, vec3 *out, double tol,
                    int rational)
{
    // The result is 0 for points off any one plane, 1 for a plane with its unit normal in out, 2
    // for a straight run with its direction in out, and 3 when neither can be told.
    std::vector<vec3> p(n);
    for (uint32_t i = 0; i < n; i++) {
        if (wpoints) {
            const nurbs_cp &q = wpoints[i];
            // Homogeneous points are divided back to plain ones, so (2, 4, 6) with weight 2
            // becomes (1, 2, 3). A zero weight is replaced by 1 to avoid the division by zero.
            double w = rational && q.w != 0 ? q.w : 1.0;
            p[i] = vec3{q.x / w, q.y / w, q.z / w};
        } else {
            p[i] = points[i];
        }
    }
    *out = vec3{0, 0, 0};
    if (n <= 1)
        return 3;
    if (n == 2) {
        v3_sub(out, &p[0], &p[1]);
        return v3_normalize_chk(out) == 0 ? 2 : 3;
    }
    // Three points that bend lie in one plane by themselves, so tol plays no part here.
    if (n == 3) {
        if (!tri_normal_ok(out, p[0], p[1], p[2])) {
            *out = vec3{0, 0, 0};
            return 3;
        }
        v3_normalize_chk(out);
        return 1;
    }
    uint32_t k = 1;
    int found = 0;
    for (; k + 1 < n; k++)
        if (tri_normal_ok(out, p[k - 1], p[k], p[k + 1])) {
            found = 1;
            break;
        }
    if (!found) {
        /* straight: the direction of the farthest point from the first */
        uint32_t far = 0;
        // The strict comparison against 0 leaves far at 0 when every point coincides with the
        // first, which then reports 3.
        double best = 0;
        for (uint32_t i = 1; i < n; i++)
            if (v3_dist(&p[0], &p[i]) > best) {
                best = v3_dist(&p[0], &p[i]);
                far = i;
            }
        if (far == 0)
            return 3;
        // The farthest point is used rather than the last, since a run that doubles back may end
        // where it began and give no direction.
        v3_sub(out, &p[0], &p[far]);
        v3_normalize_chk(out);
        return 2;
    }
    v3_normalize_chk(out);
    // The plane is hung on the first point. When some point lies farther than tol from it the
    // result is 0, yet out still holds the normal of the first bent triple.
    plane pl;
    plane_from_pt_normal(&pl, &p[0], out);
    for (uint32_t i = 0; i < n; i++)
        if (std::fabs(plane_dist(&pl, &p[i])) > tol)
            return 0;
    return 1;
}

// Gives the vector from the first sample to the one farthest from it. It keeps its full length, so
// the caller normalises it, and it stays zero when there is no table or all samples coincide.
static int chord_of(curve_obj *obj, vec3 *c)
{
    *c = vec3{0, 0, 0};
    uint32_t n = 0;
    if (curve_table_acquire(obj, 2, 0, 0, 3.0, &n) != 0)
        return -1;
    vec3 s0{};
    curve_sample_point(obj, 0, &s0);
    double best = 0;
    for (uint32_t i = 1; i < n; i++) {
        vec3 s;
        curve_sample_point(obj, i, &s);
        if (v3_dist(&s0, &s) > best) {
            best = v3_dist(&s0, &s);
            v3_sub(c, &s0, &s);
        }
    }
    // Every successful acquire needs this release; the early return above has acquired nothing.
    curve_table_release(obj);
    return 0;
}

static int samples_plane(curve_obj *obj, double tol, vec3 *out)
{
    uint32_t n = 0;
    if (curve_table_acquire(obj, 2, 0, 0, 3.0, &n) != 0) {
        *out = vec3{0, 0, 0};
        return 3;
    }
    std::vector<vec3> p(n);
    for (uint32_t i = 0; i < n; i++)
        curve_sample_point(obj, i, &p[i]);
    // The samples have been copied into p, so the table can go before the points are judged.
    curve_table_release(obj);
    return plane_of_points(p.data(), nullptr, n, out, tol, 0);
}

int curve_plane(curve_obj *obj, double tol, vec3 *out, vec3 *out2)
{
    int rc = 3;
    switch (obj->kind) {
    case CURVE_LINE:
        v3_sub(out, &obj->p1, &obj->p2);
        // The shortest usable line is set against its ends' distance from the origin: with both
        // ends 1e6 away the bound is 2e-6. The test against 0 is for two ends at the origin, where
        // the bound itself is 0.
        rc = v3_len(out) < 1e-12 * (v3_len(&obj->p1) + v3_len(&obj->p2)) || v3_len(out) == 0 ? 3 : 2;
        break;
    case CURVE_POINT_LIST: {
        uint16_t cnt = 0;
        std::memcpy(&cnt, db_base() + obj->entity + ENT_HDR, 2);
        std::vector<vec3> p(cnt);
        // An empty list skips the copy and comes back from plane_of_points as 3.
        if (cnt)
            std::memcpy(p.data(), db_base() + obj->entity + ENT_HDR + 2, 24 * (size_t)cnt);
        rc = plane_of_points(p.data(), nullptr, cnt, out, tol, 0);
        break;
    }
    case CURVE_ARC:
        *out = obj->arc.n;
        rc = 1;
        break;
    case CURVE_SPLINE: {
        /* the Bezier points of every segment, one table */
        std::vector<vec3> p;
        // A cubic Bezier segment stays inside the hull of its four points, so points in one plane
        // prove that the curve lies in it.
        for (int32_t k = 1; k < (int32_t)obj->spl.n; k++) {
            spl_node_rec two[2] = {*spl_node(k - 1, &obj->spl), *spl_node(k, &obj->spl)};
            vec3 b[4];
            spl_seg_to_bezier(two, b);
            // Neighbouring segments share their joint, so every segment after the first skips its
            // point 0. Four nodes give 4 + 3 + 3 = 10 points.
            for (int j = (k == 1 ? 0 : 1); j < 4; j++)
                p.push_back(b[j]);
        }
        rc = plane_of_points(p.data(), nullptr, (uint32_t)p.size(), out, tol, 0);
        break;
    }
    case CURVE_NURBS_REC: {
        uint32_t n = 0;
        curve_nurbs_count(obj, &n);
        std::vector<vec3> p(n);
        for (uint32_t i = 0; i < n; i++)
            curve_nurbs_cp(obj, i, &p[i]);
        rc = plane_of_points(p.data(), nullptr, n, out, tol, 0);
        break;
    }
    case CURVE_MEM_NURBS:
        if (obj->mem) {
            // The weights are divided out only when the curve is both rational and stored in
            // homogeneous form; otherwise x, y and z are taken as they stand.
            rc = plane_of_points(nullptr, obj->mem->cps, obj->mem->n, out, tol,
                                 (obj->mem->flags & NURBS_RATIONAL) &&
                                     (obj->mem->state & NURBS_HOMOGENEOUS));
            break;
        }
        // Without a curve in memory there are no control points to read, so the samples decide.
        [[fallthrough]];
    default:
        rc = samples_plane(obj, tol, out);
        break;
    }
    // The line case leaves out at the line's full length, so it is brought to unit length here.
    v3_normalize_chk(out);
    if (out2) {
        // out2 receives a direction along the curve. For a straight one that is out itself, for
        // the others the chord to the farthest sample.
        if (rc == 2)
            *out2 = *out;
        else {
            chord_of(obj, out2);
            v3_normalize_chk(out2);
        }
    }
    return rc;
}

int curve_plane_normal(curve_obj *obj, double tol, vec3 *out)
{
    return curve_plane(obj, tol, out, nullptr);
}

int curve_first_sharp(curve_obj *obj, double limit, vec3 *out)
{
    // Straight pieces have no second derivative to give a direction, so they are refused before
    // anything is sampled.
    if (obj->kind == CURVE_LINE || obj->kind == CURVE_POINT_LIST)
        return -1;
    uint32_t n = 0;
    if (curve_sample_params(obj, 2, 0, 0, 3.0, &n) != 0)
        return -1;
    for (uint32_t i = 0; i < n; i++) {
        double t;
        if (curve_sample_param(obj, i, &t) != 0)
            break;
        vec3 P, d1, d2;
        curve_eval_d2(obj, t, &P, &d1, &d2);
        /* the part of d2 across d1, as a unit vector: none where it vanishes
        ** against the derivatives' own size */
        double l2 = v3_len2(&d1);
        // Written as a negated test so that a NaN is skipped along with a zero speed, ahead of the
        // division by l2.
        if (!(l2 > 0))
            continue;
        vec3 nrm;
        // Removes from d2 its share along d1. With d1 = (2, 0, 0) and d2 = (3, 4, 0) the factor is
        // -6 / 4 = -1.5, which leaves (0, 4, 0).
        v3_add_scaled(&nrm, &d2, &d1, -v3_dot(&d1, &d2) / l2);
        if (!(v3_len(&nrm) > 1e-8 * v3_len(&d2)) || v3_normalize_chk(&nrm) != 0)
            continue;
        if (v3_len(&nrm) > limit) {
            *out = nrm;
            break;
        }
    }
    return 0;
}
