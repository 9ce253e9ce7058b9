/*
** plane.cpp -- construction planes, pick rays and line-plane geometry.
**
** Invariants:
**  1. View coordinates of a world point p are R^T p - t; the construction
**     plane of a view is view z = construction depth, in world terms the
**     plane n = Z axis, d = -(depth + t.z).
**  2. Pick rays are built in the current display view (its cached inverse
**     projection) and met with the plane of the view the caller names, so a
**     click in one view can land on another view's construction plane.
**  3. Only cplane_line_x_line (when asked to report) and cplane_err_msg show
**     messages; every other routine reports by its result.
*/
#include "kernel/plane.h"

#include <cmath>
#include <cstring>

#include "database/ent.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/msg.h"
#include "kernel/arcline.h"
#include "kernel/box.h"
#include "surfaces/cand.h"

static constexpr double PL_ZERO = 1e-8;

/* ---- plane and line records ---- */

void plane_from_pt_normal(plane *pl, const vec3 *pt, const vec3 *n)
{
    pl->n = *n;
    pl->d = -v3_dot(pt, n);
}

double plane_dist(const plane *pl, const vec3 *p)
{
    return v3_dot(&pl->n, p) + pl->d;
}

void plane_project_pt(vec3 *out, const plane *pl, const vec3 *p)
{
    /* a zero normal is outside the domain: every plane built here has one */
    double k = plane_dist(pl, p) / v3_len2(&pl->n);
    vec3 r = {p->x - k * pl->n.x, p->y - k * pl->n.y, p->z - k * pl->n.z};
    *out = r;
}

void plane_project_line(ray *out, const plane *pl, const ray *l)
{
    vec3 d;
    v3_project_plane_vec(&d, &pl->n, &l->d);
    plane_project_pt(&out->p, pl, &l->p);
    out->d = d;
}

int line_x_plane(vec3 *out, const plane *pl, const ray *l)
{
    double nd = v3_dot(&pl->n, &l->d);
    if (std::fabs(nd) < PL_ZERO) {
        *out = l->p;
        return 0;
    }
    vec3 p = l->p;
    v3_add_scaled(out, &p, &l->d, -plane_dist(pl, &p) / nd);
    return 1;
}

void line_make(ray *l, const vec3 *pt, const vec3 *dir)
{
    l->p = *pt;
    l->d = *dir;
}

void line_from_2pts(ray *l, const vec3 *p0, const vec3 *p1)
{
    vec3 d;
    v3_sub(&d, p0, p1);
    l->p = *p0;
    l->d = d;
}

void line_point_at(vec3 *out, const ray *l, double t)
{
    vec3 p = l->p;
    v3_add_scaled(out, &p, &l->d, t);
}

double line_dist_pt(const ray *l, const vec3 *p)
{
    vec3 w, a, b;
    v3_sub(&w, &l->p, p);
    double dd = v3_len2(&l->d);
    if (dd < PL_ZERO)
        return v3_len(&w);
    v3_cross(&a, &l->d, &w);
    v3_cross(&b, &l->d, &a);
    return v3_len(&b) / dd;
}

/* ---- views and construction planes ---- */

/* Column i of the view's rotation: its axis i in world coordinates. The
** record is packed, so the rotation is read by value. */
static void pl_axis(vec3 *out, const view_rec *view, int i)
{
    *out = {view->rot[i], view->rot[3 + i], view->rot[6 + i]};
}

static void pl_cplane(plane *pl, const view_rec *view)
{
    pl_axis(&pl->n, view, 2);
    pl->d = -(view->depth + view->trans[2]);
}

void cplane_view_z(vec3 *out, const view_rec *view)
{
    pl_axis(out, view, 2);
}

void cplane_view_line(ray *l, const vec3 *pt, const view_rec *view)
{
    vec3 z;
    cplane_view_z(&z, view);
    line_make(l, pt, &z);
}

int cplane_x_line(vec3 *out, const view_rec *view, const ray *l)
{
    plane pl;
    pl_cplane(&pl, view);
    return line_x_plane(out, &pl, l);
}

int cplane_screen_pt(vec3 *out, const ipt *screen, const view_rec *view)
{
    const float *inv = view_inverse_ensure();
    float s0[3] = {(float)screen->x, (float)screen->y, 0.0f};
    float s1[3] = {(float)screen->x, (float)screen->y, 10.0f};
    float w0[3], w1[3];
    view_project_f(s0, w0, inv);
    view_project_f(s1, w1, inv);
    vec3 a = {w0[0], w0[1], w0[2]}, b = {w1[0], w1[1], w1[2]};
    ray l;
    line_from_2pts(&l, &a, &b);
    return cplane_x_line(out, view, &l);
}

int cplane_screen_pt_in(const view_rec *view, const vec3 *pt, const ipt *screen, vec3 *out)
{
    view_rec at = *view;
    view_world_to_local(pt, out, view);
    at.depth = out->z;   /* the plane through pt parallel to the view's own */
    return cplane_screen_pt(out, screen, &at);
}

int cplane_project_pt(vec3 *out, const vec3 *pt, const view_rec *from_view,
                      const view_rec *to_view)
{
    ray l;
    cplane_view_line(&l, pt, from_view);
    int r = cplane_x_line(out, to_view, &l);
    if (r == 0) {
        cplane_view_line(&l, pt, to_view);
        r = cplane_x_line(out, to_view, &l);
    }
    return r;
}

void cplane_view_pt(vec3 *out, const vec2 *xy, const view_rec *view)
{
    vec3 v = {xy->x, xy->y, view->depth};
    view_local_to_world(&v, out, view);
}

int cplane_pt_to_view(vec2 *out, const vec3 *pt, const view_rec *view)
{
    vec3 v;
    view_world_to_local(pt, &v, view);
    out->x = v.x;
    out->y = v.y;
    return std::fabs(v.z - view->depth) > tol_world ? -5 : 0;
}

int cplane_arc_to_view(circ2 *out, uint32_t offset, const view_rec *view)
{
    arc_rec arc;
    std::memcpy(&arc, ent_data_at(offset), sizeof arc);
    vec2 c;
    int code = cplane_pt_to_view(&c, &arc.c, view);
    out->x = c.x;
    out->y = c.y;
    out->r = arc.r;
    return code;
}

int cplane_ent_line_to_view(line2 *out, uint32_t offset, const view_rec *view)
{
    vec3 seg[2];
    std::memcpy(seg, ent_data_at(offset), sizeof seg);
    vec2 a, b;
    cplane_pt_to_view(&a, &seg[0], view);   /* depth codes are not used */
    cplane_pt_to_view(&b, &seg[1], view);
    return line2_from_2pts(out, &a, &b);
}

int cplane_ref_pt_to_view(vec2 *out, int32_t ref, const view_rec *view)
{
    vec3 p;
    pt_ref_get(&p, ref);
    return cplane_pt_to_view(out, &p, view);
}

void line_to_view(ray *out, const ray *l, const view_rec *view)
{
    vec3 p, d;
    view_world_to_local(&l->p, &p, view);
    view_dir_world_to_local(&l->d, &d, view);
    out->p = p;
    out->d = d;
}

/* ---- two lines in space ---- */

int cplane_line_x_line(vec3 *out, const view_rec *view, const ray *a, const ray *b,
                       int report)
{
    ray la, lb;
    line_to_view(&la, a, view);
    line_to_view(&lb, b, view);
    v3_unit_xy(&la.d);   /* X-Y part unit, 3-D direction kept */
    v3_unit_xy(&lb.d);
    double det = lb.d.x * la.d.y - lb.d.y * la.d.x;
    if (std::fabs(det) < PL_ZERO) {
        if (report)
            msg_error(0, 206);
        return 0;
    }
    double dx = lb.p.x - la.p.x, dy = lb.p.y - la.p.y;
    double ta = (lb.d.x * dy - lb.d.y * dx) / det;
    double tb = (la.d.x * dy - la.d.y * dx) / det;
    vec3 pa, pb;
    v3_add_scaled(&pa, &la.p, &la.d, ta);
    v3_add_scaled(&pb, &lb.p, &lb.d, tb);
    view_local_to_world(&pa, out, view);
    if (std::fabs(pb.z - pa.z) <= tol_world)
        return 1;
    if (report)
        msg_flash(204);
    return 2;
}

int cplane_xsect_lines(vec3 *out, const ray *a, const ray *b, int allow_view,
                       int *projected_out, int report)
{
    *projected_out = 1;
    view_rec frame{};
    if (!view_from_dirs(&frame, &a->d, &b->d))
        return 0;   /* within 0.1 degree of parallel */
    /* in the plane of both directions the lines meet unless they are skew */
    int r = cplane_line_x_line(out, &frame, a, b, 0);
    if (r == 1) {
        *projected_out = 0;
        return 1;
    }
    if (allow_view)
        r = cplane_line_x_line(out, view_active(), a, b, report);
    return r;
}

int cplane_line_x_line2(vec3 *out, const ray *a, const ray *b, int allow_view,
                        int *projected_out)
{
    return cplane_xsect_lines(out, a, b, allow_view, projected_out, 1);
}

int cplane_xsect_lines_q(vec3 *out, const ray *a, const ray *b, int allow_view)
{
    int projected;
    return cplane_line_x_line2(out, a, b, allow_view, &projected);
}

/* ---- cursor tests ---- */

static void pl_pick_2d(vec2 *out, const ipt *screen, const view_rec *view)
{
    vec3 w, v;
    cplane_screen_pt(&w, screen, view);
    view_world_to_local(&w, &v, view);
    out->x = v.x;
    out->y = v.y;
}

int cplane_pick_outside_circ(const ipt *screen, const circ2 *c, const view_rec *view)
{
    vec2 p;
    pl_pick_2d(&p, screen, view);
    return circ2_side(c, &p) > 0.0 ? 1 : 0;
}

int cplane_pick_below_line(const ipt *screen, const line2 *l, const view_rec *view)
{
    vec2 p;
    pl_pick_2d(&p, screen, view);
    return line2_side_le(&p, l);
}

int line2_ahead(const vec2 *p, const vec2 *q, const line2 *l)
{
    return (p->x - q->x) * l->dx + (p->y - q->y) * l->dy > 0.0 ? 1 : 0;
}

int cplane_pick_ahead(const ipt *screen, const vec2 *q, const line2 *l,
                      const view_rec *view)
{
    vec2 p;
    pl_pick_2d(&p, screen, view);
    return line2_ahead(&p, q, l);
}

/* ---- error messages ---- */

int cplane_err_msg(int code)
{
    if (code >= 0)
        return 0;
    if (cand_index == 0) {
        /* both texts are copied: a message look-up may reuse the other's slot */
        char frame[512], text[512];
        msg_copy(205, frame, sizeof frame);
        msg_copy(79 - code, text, sizeof text);
        msg_error_text(0, frame, text);
    }
    return 1;
}
