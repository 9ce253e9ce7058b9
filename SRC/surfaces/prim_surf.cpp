/*
** prim_surf.cpp -- the primitive builders. Each shape is a generator (a
** line, a polyline or a rational circle arc) turned by nurbs_surf_revolve,
** or a bilinear net, so every point lies exactly on its implicit surface up
** to rounding.
*/
#include "surfaces/prim_surf.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "curves/knot_util.h"
#include "curves/n_arc.h"
#include "curves/n_revolve.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/vin.h"
#include "kernel/arcline.h"
#include "kernel/mx.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_disp.h"
#include "surfaces/surfgen2.h"

/* A bilinear net of n_u x n_v points, orders 2 and 2: 0, or -1 with nothing
** left allocated. */
static int prim_net_alloc(nurbs_surf *s, uint32_t n_u, uint32_t n_v)
{
    nurbs_surf_init(s);
    s->order_u = s->order_v = 2;
    s->n_u = n_u;
    s->n_v = n_v;
    if (!nurbs_surf_alloc(s, n_u, n_v, 2, 2) || !s->knots_u || !s->knots_v) {
        nurbs_surf_free(s);
        return -1;
    }
    return 0;
}

void value_min_magnitude(double *x)
{
    if (std::fabs(*x) < 1e-8)
        *x = *x > 0.0 ? 1e-8 : -1e-8;
}

int nurbs_surf_plane(const vec3 *P, const vec3 *U, const vec3 *V, double a, double b,
                     nurbs_surf *surf)
{
    value_min_magnitude(&a);
    value_min_magnitude(&b);
    vec3 u = *U, w, v;
    v3_cross(&w, U, V);
    v3_cross(&v, &w, U);   /* V made perpendicular to U, on V's side */
    if (!v3_unit(&u) || !v3_unit(&v))
        return -1;
    v3_scale(&u, a);
    v3_scale(&v, b);
    nurbs_surf s;
    if (prim_net_alloc(&s, 2, 2) != 0)
        return -1;
    vec3 corner[4];
    corner[0] = *P;
    v3_add(&corner[1], P, &u);
    v3_add(&corner[2], P, &v);
    v3_add(&corner[3], &corner[2], &u);
    for (int k = 0; k < 4; k++)
        s.net[k] = {corner[k].x, corner[k].y, corner[k].z, 1.0};
    double la = std::fabs(a), lb = std::fabs(b);
    const double ku[4] = {0.0, 0.0, la, la}, kv[4] = {0.0, 0.0, lb, lb};
    for (int k = 0; k < 4; k++)
        s.knots_u[k] = ku[k], s.knots_v[k] = kv[k];
    s.u_range[0] = 0.0, s.u_range[1] = la;
    s.v_range[0] = 0.0, s.v_range[1] = lb;
    *surf = s;
    return 0;
}

/* ---- builders ------------------------------------------------------------ */

/* B made perpendicular to A and reversed; with the commands' reversed
** second axis, the second axis made perpendicular to A. A is normalised. */
static int prim_perp_axes(vec3 *A, vec3 *B)
{
    vec3 c, b;
    if (!v3_unit(A))
        return -1;
    v3_cross(&c, A, B);
    v3_cross(&b, A, &c);
    if (!v3_unit(&b))
        return -1;
    *B = b;
    return 0;
}

/* The primitive's normals turned out of the solid it bounds: the
** attribute word's reversed-normal bit is set where Su x Sv at the middle
** of the ranges points towards the inside point that inside() gives for
** the surface point there. The net and its parameters stay as built. */
static void prim_face_out(nurbs_surf *s, vec3 (*inside)(const vec3 *M, const vec3 *P, const vec3 *A, double R),
                          const vec3 *P, const vec3 *A, double R)
{
    double u = 0.5 * (s->u_range[0] + s->u_range[1]), v = 0.5 * (s->v_range[0] + s->v_range[1]);
    vec3 d[4];   /* S, Sv, Su, Suv */
    if (nurbs_surf_eval_derivs(s, u, v, 1, d) != 0)
        return;
    vec3 n, in = inside(&d[0], P, A, R), out;
    v3_cross(&n, &d[2], &d[1]);
    v3_sub(&out, &in, &d[0]);   /* from the inside point out to the surface */
    if (v3_dot(&n, &out) < 0.0)
        s->attr_w[2] = (uint16_t)(s->attr_w[2] | 1u);
    else
        s->attr_w[2] = (uint16_t)(s->attr_w[2] & ~1u);
}

/* Inside points: the foot on the axis through P along unit A; the centre
** P; the tube's centre circle of radius R about that axis. */
static vec3 prim_in_axis(const vec3 *M, const vec3 *P, const vec3 *A, double)
{
    vec3 w, f;
    v3_sub(&w, P, M);
    v3_add_scaled(&f, P, A, v3_dot(&w, A));
    return f;
}
static vec3 prim_in_centre(const vec3 *, const vec3 *P, const vec3 *, double) { return *P; }
static vec3 prim_in_tube(const vec3 *M, const vec3 *P, const vec3 *A, double R)
{
    vec3 f = prim_in_axis(M, P, A, 0.0), r, c;
    v3_sub(&r, &f, M);
    if (!v3_unit(&r))
        return f;
    v3_add_scaled(&c, &f, &r, std::fabs(R));
    return c;
}

int prim_line_revolve(const vec3 *P, const vec3 *A, const vec3 *B, double r1, double r2,
                      double a0, double a1, double h, nurbs_surf *surf)
{
    value_min_magnitude(&h);
    if (r2 < tol_world)
        r2 = tol_world;   /* a cone keeps a tiny top circle, no apex */
    vec3 a = *A, u = *B;
    if (prim_perp_axes(&a, &u) != 0)
        return -1;
    vec3 p0, p1;
    v3_add_scaled(&p0, P, &u, r1);
    v3_add_scaled(&p1, P, &a, h);
    v3_add_scaled(&p1, &p1, &u, r2);
    nurbs_curve gen;
    nurbs_curve_init(&gen);
    nurbs_from_line(&p0, &p1, &gen);
    if (!gen.knots || !gen.cps) {
        nurbs_curve_free(&gen);
        return -1;
    }
    vec3 axis = a;
    v3_scale(&axis, h);
    v3_unit(&axis);   /* a negative height turns the other way */
    int r = nurbs_surf_revolve(&gen, P, &axis, a0, a1, surf);
    nurbs_curve_free(&gen);
    if (r == 0)
        prim_face_out(surf, prim_in_axis, P, &a, 0.0);
    return r;
}

int prim_capped_cylinder(const vec3 *P, const vec3 *A, const vec3 *B, double a0, double a1,
                         double r, double h, nurbs_surf *surf)
{
    value_min_magnitude(&h);
    if (r < 1e-8)
        r = 1e-8;
    vec3 a = *A, u = *B;
    if (prim_perp_axes(&a, &u) != 0)
        return -1;
    nurbs_curve prof;
    nurbs_curve_init(&prof);
    if (nurbs_curve_alloc_chk(&prof, 4, 2) != 0) {
        nurbs_curve_free(&prof);
        return -1;
    }
    prof.order = 2;
    prof.n = 4;
    vec3 q[4];
    v3_add_scaled(&q[0], P, &u, tol_world);   /* next to the axis, not on it */
    v3_add_scaled(&q[1], P, &u, r);
    v3_add_scaled(&q[2], &q[1], &a, h);
    v3_add_scaled(&q[3], &q[0], &a, h);
    for (int i = 0; i < 4; i++)
        prof.cps[i] = {q[i].x, q[i].y, q[i].z, 1.0};
    double ah = std::fabs(h);
    const double knots[6] = {0.0, 0.0, r, r + ah, 2.0 * r + ah, 2.0 * r + ah};
    std::memcpy(prof.knots, knots, sizeof knots);
    prof.t0 = 0.0;
    prof.t1 = knots[5];
    int res = nurbs_surf_revolve(&prof, P, &a, a0, a1, surf);
    nurbs_curve_free(&prof);
    if (res == 0)
        prim_face_out(surf, prim_in_axis, P, &a, 0.0);
    return res;
}

void prim_latitude_clamp(double *lat0, double *lat1, double eps)
{
    const double pi = M_PI;
    if (*lat1 - *lat0 > pi)
        *lat1 = *lat0 + pi;
    /* the south pole at 0 */
    *lat0 += 0.5 * pi;
    *lat1 += 0.5 * pi;
    if (*lat0 >= 2.0 * pi && *lat1 > 2.0 * pi) {
        *lat0 -= 2.0 * pi;
        *lat1 -= 2.0 * pi;
    }
    double mid = 0.5 * (*lat0 + *lat1), lo = eps, hi = pi - eps;
    if (mid < 0.0 || mid > pi) {
        /* the far half of the meridian circle */
        lo = pi + eps;
        hi = 2.0 * pi - eps;
    }
    if (*lat1 > hi)
        *lat1 = hi;
    if (*lat0 < lo)
        *lat0 = lo;
    *lat0 -= 0.5 * pi;
    *lat1 -= 0.5 * pi;
}

/* The arc of centre C and radius r starting along s (unit, in the plane of
** normal n), swept by sweep radians, as rational quadratic pieces, one per
** started quarter turn. */
static int prim_arc_curve(const vec3 *C, const vec3 *n, const vec3 *s, double r, double sweep,
                          nurbs_curve *curve)
{
    if (!(sweep > 1e-8))
        return -1;
    if (sweep > 2.0 * M_PI)
        sweep = 2.0 * M_PI;
    arc_rec arc{};
    arc.c = *C;
    arc.n = *n;
    arc.s = *s;
    arc.r = r;
    arc.sweep = sweep;
    int k = (int)std::ceil(sweep / (0.5 * M_PI) - 1e-9);
    if (k < 1)
        k = 1;
    nurbs_curve_init(curve);
    if (nurbs_arc_quad_pieces(&arc, k, curve) != 0 || !curve->knots || !curve->cps) {
        nurbs_curve_free(curve);
        return -1;
    }
    return 0;
}

/* s turned by t about n toward n x s (both unit, perpendicular). */
static void prim_turn(vec3 *out, const vec3 *s, const vec3 *n, double t)
{
    vec3 ns;
    v3_cross(&ns, n, s);
    v3_lincomb(out, s, std::cos(t), &ns, std::sin(t));
}

/* The arc of centre C and radius r in the plane of normal n from t0 to t1
** (angles from s toward n x s) turned about the axis from a0 to a1. */
static int prim_arc_revolve(const vec3 *C, const vec3 *n, const vec3 *s, double r, double t0,
                            double t1, const vec3 *axis_pt, const vec3 *axis_dir, double a0,
                            double a1, nurbs_surf *surf)
{
    vec3 start;
    prim_turn(&start, s, n, t0);
    nurbs_curve arc;
    if (prim_arc_curve(C, n, &start, r, t1 - t0, &arc) != 0)
        return -1;
    int res = nurbs_surf_revolve(&arc, axis_pt, axis_dir, a0, a1, surf);
    nurbs_curve_free(&arc);
    return res;
}

int prim_sphere(const vec3 *P, const vec3 *A, const vec3 *B, double r, double lat0, double lat1,
                double lon0, double lon1, nurbs_surf *surf)
{
    if (!(r >= 1e-8))
        return -1;
    angle_range_normalise(&lat0, &lat1);
    /* off the poles by an angle, so the gap keeps to the sphere's size: a
    ** fixed length was a hole of its own on a small sphere */
    prim_latitude_clamp(&lat0, &lat1, PRIM_POLE_GAP);
    vec3 a = *A, c, b, n;
    if (!v3_unit(&a))
        return -1;
    v3_cross(&c, &a, B);
    v3_cross(&b, &c, &a);
    if (!v3_unit(&b))
        return -1;
    n = c;
    v3_scale(&n, -1.0);
    v3_unit(&n);
    vec3 on_axis;
    v3_add_scaled(&on_axis, P, &a, -r);
    if (prim_arc_revolve(P, &n, &b, r, lat0, lat1, &on_axis, &a, lon0, lon1, surf) != 0)
        return -1;
    prim_face_out(surf, prim_in_centre, P, &a, 0.0);
    return 0;
}

int prim_torus(const vec3 *P, const vec3 *U, const vec3 *V, double R, double r, double tube0,
               double tube1, double rev0, double rev1, nurbs_surf *surf)
{
    if (!(std::fabs(R) >= 1e-8) || !(r >= 1e-8))
        return -1;
    angle_range_normalise(&tube0, &tube1);
    vec3 v = *V, u = *U, w;
    if (!v3_unit(&v))
        return -1;
    v3_cross(&w, &v, &u);
    v3_cross(&u, &w, &v);
    if (!v3_unit(&u))
        return -1;
    vec3 C, n;
    v3_add_scaled(&C, P, &u, R);
    v3_cross(&n, &v, &u);
    v3_scale(&n, -1.0);
    vec3 on_axis;
    v3_add_scaled(&on_axis, P, &v, -R);
    if (prim_arc_revolve(&C, &n, &u, r, tube0, tube1, &on_axis, &v, rev0, rev1, surf) != 0)
        return -1;
    prim_face_out(surf, prim_in_tube, P, &v, R);
    return 0;
}

int prim_box(const vec3 *P, const vec3 *X, const vec3 *Z, double a, double b, double c,
             double angle, nurbs_surf *surf)
{
    value_min_magnitude(&a);
    value_min_magnitude(&b);
    value_min_magnitude(&c);
    vec3 x = *X, z = *Z, w;
    v3_cross(&w, &z, &x);
    v3_cross(&x, &w, &z);
    if (!v3_unit(&x) || !v3_unit(&w) || !v3_unit(&z))
        return -1;
    xform m;
    if (mx_rotate_axis(&z, P, angle, &m) != 0)
        return -1;
    mx_apply(&x, &x, &m, MX_DIR);
    mx_apply(&w, &w, &m, MX_DIR);
    v3_scale(&x, a);
    v3_scale(&w, -b);
    v3_scale(&z, c);
    nurbs_surf s;
    if (prim_net_alloc(&s, 5, 2) != 0)
        return -1;
    vec3 row[5];
    row[0] = *P;
    v3_add(&row[1], P, &x);
    v3_add(&row[2], &row[1], &z);
    v3_add(&row[3], P, &z);
    row[4] = *P;
    for (int i = 0; i < 5; i++) {
        vec3 q;
        v3_add(&q, &row[i], &w);
        s.net[i] = {row[i].x, row[i].y, row[i].z, 1.0};
        s.net[5 + i] = {q.x, q.y, q.z, 1.0};
    }
    double la = std::fabs(a), lb = std::fabs(b), lc = std::fabs(c);
    const double ku[7] = {0.0, 0.0, la, la + lc, 2.0 * la + lc, 2.0 * la + 2.0 * lc,
                          2.0 * la + 2.0 * lc};
    const double kv[4] = {0.0, 0.0, lb, lb};
    std::memcpy(s.knots_u, ku, sizeof ku);
    std::memcpy(s.knots_v, kv, sizeof kv);
    s.u_range[0] = ku[1], s.u_range[1] = ku[5];
    s.v_range[0] = kv[1], s.v_range[1] = kv[2];
    vec3 mid;
    v3_add_scaled(&mid, P, &x, 0.5);
    v3_add_scaled(&mid, &mid, &z, 0.5);
    v3_add_scaled(&mid, &mid, &w, 0.5);
    prim_face_out(&s, prim_in_centre, &mid, &z, 0.0);
    *surf = s;
    return 0;
}

/* ---- the forms --------------------------------------------------------- */

/* Form records 757 .. 804: each six-character text by its record; the
** axes choice shared by fields 796 and 797, the plane's own by 803. */
static constexpr int PRIM_FIRST = 757, PRIM_LAST = 804, PRIM_TEXT = 6;
static char   prim_text[PRIM_LAST - PRIM_FIRST + 1][PRIM_TEXT + 1];
static int8_t prim_axes_opt = -1, prim_plane_opt = -1;

/* Each kind's form: its title record, then its fields. */
static const int prim_forms[7][9] = {
    {778, 796, 779, 780, 781, 782, 0},
    {777, 796, 774, 759, 760, 757, 758, 0},
    {784, 797, 785, 786, 787, 788, 789, 0},
    {783, 797, 794, 795, 761, 762, 763, 764, 0},
    {798, 796, 799, 800, 801, 802, 0},
    {790, 796, 804, 768, 769, 770, 0},
    {791, 803, 804, 792, 793, 0},
};
static const int prim_titles[7] = {778, 777, 784, 783, 798, 790, 791};

static double prim_value(int record) { return std::atof(prim_text[record - PRIM_FIRST]); }
static double prim_angle(int record) { return prim_value(record) * M_PI / 180.0; }

/* 0 when the form was accepted. */
static int prim_form(int kind)
{
    form_item list[10] = {};
    int       k = 0;
    for (; prim_forms[kind][k]; k++) {
        int rec = prim_forms[kind][k];
        form_item &it = list[k];
        it.record = (uint32_t)rec;
        if (rec == prim_titles[kind]) {
            it.value = nullptr;
            it.size = 0;
        } else if (rec == 796 || rec == 797 || rec == 803) {
            it.value = rec == 803 ? &prim_plane_opt : &prim_axes_opt;
            it.size = 1;
        } else {
            it.value = prim_text[rec - PRIM_FIRST];
            it.size = PRIM_TEXT;
        }
    }
    list[k] = {0, nullptr, nullptr, 0};
    fld_defaults(list);
    return form_run(list, 0) == FORM_ACCEPTED ? 0 : -1;
}

int prim_axes(int option, vec3 *A, vec3 *B)
{
    if (option >= 0 && option <= 2) {
        double rot[9];
        std::memcpy(rot, view_active()->rot, sizeof rot);
        static const int pick[3][2] = {{0, 1}, {1, 2}, {2, 0}};
        view_get_axis(A, rot, pick[option][0]);
        view_get_axis(B, rot, pick[option][1]);
        return 0;
    }
    if (option != 3)
        return -1;
    const int prompts[2] = {963, 965};
    vec3     *out[2] = {A, B};
    for (int i = 0; i < 2; i++) {
        ray r{};
        int k = vin_get(prompts[i], &r);
        if (k == 2)
            menu_escape();
        if (k != 1)
            return -1;
        *out[i] = r.d;
    }
    return 0;
}

typedef int (*prim_build_fn)(nurbs_surf *surf, int kind, const vec3 *P, const vec3 *A,
                             const vec3 *B);

static int prim_build_revolved(nurbs_surf *surf, int kind, const vec3 *P, const vec3 *A,
                               const vec3 *B)
{
    vec3 nb = *B;
    v3_scale(&nb, -1.0);
    if (kind == 0)
        return prim_line_revolve(P, A, &nb, prim_value(780), prim_value(780), prim_angle(781),
                                 prim_angle(782), prim_value(779), surf);
    if (kind == 1)
        return prim_line_revolve(P, A, &nb, prim_value(759), prim_value(760), prim_angle(757),
                                 prim_angle(758), prim_value(774), surf);
    return prim_capped_cylinder(P, A, &nb, prim_angle(801), prim_angle(802), prim_value(800),
                                prim_value(799), surf);
}

static int prim_build_curved(nurbs_surf *surf, int kind, const vec3 *P, const vec3 *A,
                             const vec3 *B)
{
    if (kind == 2)
        return prim_sphere(P, A, B, prim_value(785), prim_angle(788), prim_angle(789),
                           prim_angle(786), prim_angle(787), surf);
    return prim_torus(P, B, A, prim_value(794), prim_value(795), prim_angle(763),
                      prim_angle(764), prim_angle(761), prim_angle(762), surf);
}

static int prim_build_flat(nurbs_surf *surf, int kind, const vec3 *P, const vec3 *A,
                           const vec3 *B)
{
    vec3 n;
    v3_cross(&n, A, B);
    if (kind == 5)
        return prim_box(P, B, &n, prim_value(768), prim_value(770), prim_value(769),
                        prim_angle(804), surf);
    vec3  a = *A, b = *B;
    xform m;
    if (!v3_unit(&n) || mx_rotate_axis(&n, P, prim_angle(804), &m) != 0)
        return -1;
    mx_apply(&a, &a, &m, MX_DIR);
    mx_apply(&b, &b, &m, MX_DIR);
    if (prim_plane_opt == 2) {
        vec3 t = a;
        a = b;
        b = t;
    }
    return nurbs_surf_plane(P, &a, &b, prim_value(792), prim_value(793), surf);
}

/* The loop every kind's command runs: its form, then one surface per
** point until the point prompt is left. */
static int prim_kind_run(nurbs_surf *surf, int kind, prim_build_fn build)
{
    if (prim_form(kind) != 0)
        return 1;
    for (;;) {
        vec3 P;
        /* the prompt line, not the point menu's title: that shows a word */
        msg_prompt(kind >= 5 ? 956 : 957);
        if (pt_in_get2(0, PT_TAKE, &P) != PT_GIVEN) {
            msg_prompt(0);
            return 1;
        }
        mark_clear();
        vec3 A, B;
        int  r = prim_axes(kind == 6 ? prim_plane_opt : prim_axes_opt, &A, &B);
        if (r != 0)
            return r;
        nurbs_surf_init(surf);
        if (build(surf, kind, &P, &A, &B) != 0)
            continue;   /* nothing for this point: the next one */
        if (kind == 6) {
            nurbs_surf_set_disp_counts(surf);
        } else {
            surf->u_lines = (uint16_t)surf_disp_lines_u();
            surf->v_lines = (uint16_t)surf_disp_lines_v();
            surf->flags |= NURBS_V_SPAN_LINES | NURBS_U_SPAN_LINES;
        }
        (void)nurbs_surf_store(surf, 1, nullptr, nullptr);
        nurbs_surf_free(surf);
    }
}

int prim_revolved_cmd(nurbs_surf *surf, int kind)
{
    return prim_kind_run(surf, kind, prim_build_revolved);
}
int prim_curved_cmd(nurbs_surf *surf, int kind)
{
    return prim_kind_run(surf, kind, prim_build_curved);
}
int prim_flat_cmd(nurbs_surf *surf, int kind) { return prim_kind_run(surf, kind, prim_build_flat); }

/* ---- menu 773 ------------------------------------------------------------ */

static int (*const prim_entries[7])(nurbs_surf *, int) = {
    prim_revolved_cmd, prim_revolved_cmd, prim_curved_cmd, prim_curved_cmd,
    prim_revolved_cmd, prim_flat_cmd,     prim_flat_cmd,
};

int prim_surf_menu()
{
    surf_rational_scope rational;   /* exact circles while the menu is open */
    for (;;) {
        int m = menu(773, 0, 0);
        if (m == 31)
            break;
        if (m == 32 || m < 0) {
            menu_escape();
            return 1;
        }
        if (m >= 7)
            continue;
        msg_prompt(0);
        nurbs_surf work;
        nurbs_surf_init(&work);
        prim_entries[m](&work, m);
        mark_clear();
    }
    menu_back();
    return 1;
}
