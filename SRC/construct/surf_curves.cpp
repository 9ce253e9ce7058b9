/*
** surf_curves.cpp -- iso-parameter curves of picked surfaces. A curve on a
** grid surface is stepped span by span into a spline; a curve on a NURBS
** surface is exact: the control columns (or rows) evaluated at the fixed
** parameter are its control points.
*/
#include "construct/surf_curves.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "curves/cstep.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "kernel/warn.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"
#include "surfaces/surf_sample.h"

namespace {
constexpr int SC_PROMPT_PICK = 676, SC_PROMPT_POINT = 962;
constexpr uint32_t SC_F_OPTION = 765, SC_F_SIDE = 439, SC_F_DIST = 438, SC_F_COUNT = 766,
                   SC_F_PROJECT = 767, SC_F_END = 440;
constexpr int SC_PICK_ITEM = 5;

/* Iso-curves of a grid surface: one spline node per step sample. */
int sc_store_grid(surf_obj *obj, const double *p, int d)
{
    curve_obj iso{};
    curve_init_iso(&iso, obj);
    // The iso setup may already leave the curve open, so CURVE_OPEN is tested first and curve_open
    // is called only when it is still needed.
    if (curve_set_iso(&iso, p, (uint32_t)d) != 0 || (!(iso.flags & CURVE_OPEN) && curve_open(&iso) != 0))
        return -1;
    // The list's entity type is a setting that outlives this call: the nodes are to become a
    // spline, so it is set before the list begins and put back to ENT_POINT_LIST below, after a
    // failure as well.
    int rc = ent_ptlist_set_type(ENT_SPLINE) == 0 &&
                     ent_ptlist_begin((uint8_t)stat_get_color(), (uint8_t)stat_get_level()) == 0
                 ? 0
                 : -1;
    if (rc == 0) {
        cstep_span st;
        cstep_span_begin(&st, &iso, 0);
        for (;;) {
            double t = 0.0, step = 0.0;
            vec3   pt{}, tan{};
            int    kind = cstep_span_next(&st, &iso, nullptr, &t, &pt, &tan, &step);
            if (kind == CSTEP_NONE || kind == CSTEP_DONE)
                break;
            // A node that cannot be added marks the result as failed, but the stepping goes on, so
            // the span walk and the list are still ended in order.
            if (ent_ptlist_add(&pt, &tan, step) != 0)
                rc = -1;
        }
        cstep_span_end(&st);
        if (ent_ptlist_end() < 0)
            rc = -1;
    }
    ent_ptlist_set_type(ENT_POINT_LIST);
    curve_close(&iso);
    return rc;
}

/* The homogeneous point at t of one control line of order k (de Boor). */
nurbs_cp sc_deboor(const double *knots, int span, int k, double t, const nurbs_cp *line)
{
    // Room for NURBS_MAX_ORDER points only; sc_store_nurbs checks the order before it calls.
    nurbs_cp d[NURBS_MAX_ORDER];
    // The net holds plain coordinates beside the weight. Blending is linear only in the
    // homogeneous form, so x, y and z are multiplied by w here and the caller divides the result
    // by its w.
    for (int j = 0; j < k; j++)
        d[j] = {line[j].x * line[j].w, line[j].y * line[j].w, line[j].z * line[j].w, line[j].w};
    int p = k - 1;
    // The rounds work in place. j runs downwards so that d[j - 1] still holds the value of the
    // round before when d[j] is formed.
    for (int r = 1; r <= p; r++)
        for (int j = p; j >= r; j--) {
            // With order 3 (p = 2), span 4, r = 1 and j = 2, i is 4 and the blend runs over
            // knots[4] to knots[6]; in round r = 2 it narrows to knots[4] to knots[5].
            int    i = span - p + j;
            double den = knots[i + p - r + 1] - knots[i];
            // Repeated knots can make the interval empty; a = 0 then takes d[j - 1] unchanged
            // instead of dividing by zero.
            double a = den != 0.0 ? (t - knots[i]) / den : 0.0;
            d[j] = {(1 - a) * d[j - 1].x + a * d[j].x, (1 - a) * d[j - 1].y + a * d[j].y,
                    (1 - a) * d[j - 1].z + a * d[j].z, (1 - a) * d[j - 1].w + a * d[j].w};
        }
    return d[p];
}

/* Iso-curves of a stored NURBS surface, exact. */
int sc_store_nurbs(surf_obj *obj, double p, int d)
{
    nurbs_surf s{};
    if (nurbs_surf_from_rec(obj->entity, &s) != 0)
        return -1;
    /* d 1: along u, the v columns evaluated at v = p; d 2 the other way */
    const int     ka = d == 1 ? (int)s.order_u : (int)s.order_v, na = d == 1 ? (int)s.n_u : (int)s.n_v;
    // The suffix _a stands for the direction the curve runs along, _f for the one held fixed at p.
    // All that follows is written in these terms, so one body serves both directions.
    const int     kf = d == 1 ? (int)s.order_v : (int)s.order_u, nf = d == 1 ? (int)s.n_v : (int)s.n_u;
    const double *kn_a = d == 1 ? s.knots_u : s.knots_v, *kn_f = d == 1 ? s.knots_v : s.knots_u;
    const double *range = d == 1 ? s.u_range : s.v_range;
    int           rc = -1;
    // The fixed parameter must lie in the knot domain: with order 4 and 6 control points that is
    // knots[3] to knots[6]. Outside it nothing is stored and the result stays -1.
    if (p >= kn_f[kf - 1] && p <= kn_f[nf] && kf <= (int)NURBS_MAX_ORDER) {
        int span = nurbs_find_span(nf - 1, kf - 1, p, kn_f);
        nurbs_curve c{};
        // The bounds on span keep the index f below within 0 to nf - 1.
        if (span >= kf - 1 && span < nf && nurbs_curve_alloc_chk(&c, (uint32_t)na, (uint32_t)ka) == 0) {
            c.order = (uint32_t)ka;
            c.n = (uint32_t)na;
            c.t0 = range[0];
            c.t1 = range[1];
            c.flags = s.flags;
            std::memcpy(c.knots, kn_a, sizeof(double) * (size_t)(ka + na));
            int rational = (s.flags & NURBS_RATIONAL) != 0;
            std::vector<nurbs_cp> line((size_t)kf);
            for (int a = 0; a < na; a++) {
                for (int j = 0; j < kf; j++) {
                    // The kf control points that act on this span: order 4 and span 5 give f = 2,
                    // 3, 4, 5. The net lies row by row with n_u points to a row, hence v * n_u + u
                    // in both cases.
                    int f = span - kf + 1 + j;
                    line[(size_t)j] = d == 1 ? s.net[f * s.n_u + a] : s.net[a * s.n_u + f];
                    // sc_deboor multiplies by the weight, so for a surface without the rational
                    // flag it is set to 1 whatever the net holds.
                    if (!rational)
                        line[(size_t)j].w = 1.0;
                }
                nurbs_cp h = sc_deboor(kn_f, span, kf, p, line.data());
                c.cps[a] = {h.x / h.w, h.y / h.w, h.z / h.w, rational ? h.w : 1.0};
            }
            uint32_t ent = 0;
            int32_t  handle = 0;
            rc = nurbs_curve_store(&c, 1, &ent, &handle);
        }
        nurbs_curve_free(&c);
    }
    nurbs_surf_free(&s);
    return rc;
}

/* The direction of the side's curves: 1 along u, 2 along v. */
int sc_direction(surf_obj *obj, int side)
{
    uint32_t w = 0;
    surf_flags(obj, &w);
    // Bit 1 of the surface's flags exchanges the sides. With the bit clear, side 1 gives direction
    // 1 and side 0 gives 2; with it set, side 1 gives 2 and side 0 gives 1.
    return (((w >> 1) & 1) != (side == 1)) ? 1 : 2;
}

/* The other direction's range for curves in direction d. */
void sc_across(const double r[4], int d, double *lo, double *hi)
{
    *lo = d == 1 ? r[1] : r[0];
    *hi = d == 1 ? r[3] : r[2];
}

// The first curve lies on the low edge; surf_iso_advance then moves p on in place by dist, and the
// walk ends as soon as it returns anything but 0.
void sc_dist(surf_obj *obj, const double r[4], int d, double dist)
{
    double p, hi;
    sc_across(r, d, &p, &hi);
    surf_iso_store(obj, &p, d);
    while (surf_iso_advance(obj, &p, 1, d, dist) == 0)
        surf_iso_store(obj, &p, d);
}

// n curves with both edges included: n = 5 over 0 to 1 gives 0, 0.25, 0.5 and 0.75, then hi. The
// last uses hi itself, since a rounded sum could fall just outside the range, where sc_store_nurbs
// stores nothing.
void sc_even(surf_obj *obj, const double r[4], int d, int n)
{
    double lo, hi;
    sc_across(r, d, &lo, &hi);
    for (int k = 0; k < n - 1; k++) {
        double p = lo + k * (hi - lo) / (n - 1);
        surf_iso_store(obj, &p, d);
    }
    surf_iso_store(obj, &hi, d);
}

/* Curves in the other direction at the span boundaries of direction d. */
void sc_spans(surf_obj *obj, const double r[4], int d)
{
    // A probe curve along d on the low edge supplies the boundaries; it is closed before any curve
    // is stored.
    curve_obj c{};
    curve_init_iso(&c, obj);
    double lo, hi;
    sc_across(r, d, &lo, &hi);
    uint32_t n = 0;
    if (curve_set_iso(&c, &lo, (uint32_t)d) != 0 || (!(c.flags & CURVE_OPEN) && curve_open(&c) != 0))
        return;
    std::vector<double> at;
    // n spans have n + 1 boundaries, hence i <= n. A boundary whose parameter cannot be had is
    // left out.
    if (curve_span_count(&c, 0, &n) == 0)
        for (uint32_t i = 0; i <= n; i++) {
            double t;
            if (curve_span_param(&c, i, 0, &t) == 0)
                at.push_back(t);
        }
    curve_close(&c);
    // 3 - d turns 1 into 2 and 2 into 1.
    for (double t : at)
        surf_iso_store(obj, &t, 3 - d);
}

// An empty or unreadable field reads as 0 and so becomes 2, the two edges.
int sc_count(const surf_curves_opts *o)
{
    int n = std::atoi(o->count);
    return n < 2 ? 2 : n;
}

double sc_distance(const surf_curves_opts *o)
{
    double v = std::strtod(o->dist, nullptr);
    return v < 0 ? 0 : v;
}

// The result for a single surface is dropped and 0 is returned to the job for each one.
int sc_job_each(int32_t handle, void *arg)
{
    surf_curves_one(handle, static_cast<const surf_curves_opts *>(arg));
    return 0;
}

/* Curves through points given on one picked surface. */
int sc_at_points(const surf_curves_opts *o, int item)
{
    int32_t handle = -1;
    for (;;) {
        int r = menu(0, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << item, pick_entity_cb);
        if (r == 32)
            menu_escape();
        // Only -1 leads on to the picked element; other results leave the command, 32 after
        // menu_escape has been called here. A pick without a valid handle asks again.
        if (r != -1)
            return r;
        handle = pick_head_index();
        if (handle >= 0)
            break;
    }
    surf_obj obj{};
    if (surf_load_by_index(&obj, handle) != 0 || surf_open(&obj) != 0)
        return -1;
    int    d = sc_direction(&obj, o->side);
    vec3   w{}, *hd = nullptr;
    view_rec *view = o->project ? view_active() : nullptr;
    // Without a usable view direction the view is dropped, and points are projected as if the
    // option were off.
    if (view && proj_view_dir(view, &w) == 0)
        view = nullptr;
    msg_prompt(SC_PROMPT_POINT);
    for (;;) {
        vec3 *pt = pt_in_get(SC_PROMPT_POINT);
        mark_clear();
        if (!pt)
            break;
        vec2 uv{};
        vec3 foot{};
        if (surf_project_point(&obj, pt, view, 0, &uv, &foot, tol_world, hd) != 0)
            continue;   /* no foot on the surface: the point is skipped */
        // A curve along u is fixed by its v value and the other way round, so direction 1 takes
        // uv.y and direction 2 takes uv.x.
        if (o->side == 2) {
            surf_iso_store(&obj, &uv.y, 1);
            surf_iso_store(&obj, &uv.x, 2);
        } else {
            surf_iso_store(&obj, d == 1 ? &uv.y : &uv.x, d);
        }
    }
    surf_close(&obj);
    return 0;
}

void sc_disable_unused()
{
    // Indexes into the form's items, ended by -1, one list per option: option 1 turns off 3 and 4
    // (count and project) and leaves the distance open. An option out of range uses the first
    // list.
    static const int lists[5][4] = {{2, 3, -1}, {3, 4, -1}, {2, 4, -1}, {2, 3, 4, -1}, {2, 3, 4, -1}};
    int o = surf_curves_options.option;
    form_disable_fields(lists[o >= 0 && o < 5 ? o : 0]);
}
}  // namespace

/* the distance starts empty: the form offers the default of the units in force */
surf_curves_opts surf_curves_options = {2, 0, "", "5", 0};

int surf_iso_store(surf_obj *obj, const double *p, int d)
{
    if (obj->kind == SURF_GRID)
        return sc_store_grid(obj, p, d);
    if (obj->kind == SURF_NURBS)
        return sc_store_nurbs(obj, *p, d);
    return -1;
}

int surf_curves_one(int32_t handle, const surf_curves_opts *o)
{
    if (check_abort())
        return -1;
    surf_obj obj{};
    if (surf_load_by_index(&obj, handle) != 0 || surf_open(&obj) != 0)
        return -1;
    // Filled as low u, low v, high u, high v, the order sc_across relies on.
    double r[4];
    if (surf_param_range(&obj, r) != 0) {
        surf_close(&obj);
        return -1;
    }
    int dirs[2] = {sc_direction(&obj, o->side), 0}, nd = 1;
    if (o->side == 2) {
        dirs[0] = 1;
        dirs[1] = 2;
        nd = 2;
    }
    int rc = 0;
    for (int i = 0; i < nd; i++) {
        int d = dirs[i];
        switch (o->option) {
        case 1: sc_dist(&obj, r, d, sc_distance(o)); break;
        case 2: sc_even(&obj, r, d, sc_count(o)); break;
        case 3: sc_even(&obj, r, d, 2); break;
        case 4: sc_spans(&obj, r, d); break;
        // Option 0 ends here too: it needs picked points, which surf_curves_cmd gets through
        // sc_at_points.
        default: rc = -1; break;
        }
    }
    surf_close(&obj);
    return rc;
}

int surf_curves_cmd()
{
    // The selection mask is shared with other commands, so it is saved here and put back at the
    // single exit, also when the form is left.
    uint32_t mask = sel_get_type_mask();
    sel_set_type_mask(surf_pick_mask());
    msg_prompt(SC_PROMPT_PICK);
    surf_curves_opts *o = &surf_curves_options;
    /* kept between uses, so a switch of units converts the distance */
    static form_item form[] = {
        {SC_F_OPTION, nullptr, &surf_curves_options.option, 1},
        {SC_F_SIDE, nullptr, &surf_curves_options.side, 1},
        {SC_F_DIST, nullptr, surf_curves_options.dist, sizeof surf_curves_options.dist - 1},
        {SC_F_COUNT, nullptr, surf_curves_options.count, sizeof surf_curves_options.count - 1},
        {SC_F_PROJECT, nullptr, &surf_curves_options.project, 1},
        {SC_F_END, nullptr, nullptr, 0},
        {0, nullptr, nullptr, 0},
    };
    fld_units_register(form);
    fld_defaults(form);
    form_on_refresh_set(0, sc_disable_unused);
    int fr = form_run(form, 0);
    form_on_refresh_reset();
    int rc = 0;
    if (fr == FORM_ACCEPTED) {
        if (o->option == 0) {
            // sc_at_points has already called menu_escape when it returns 32; the job branch below
            // has to do it itself.
            rc = sc_at_points(o, SC_PICK_ITEM) == 32 ? 32 : 0;
        } else if (pick_job_new(nullptr, nullptr, sc_job_each, nullptr, o, 0, 0) == 0) {
            warn_once_begin();
            int r = pick_job_run(0);
            warn_once_end();
            pick_job_free();
            if (r == 32) {
                menu_escape();
                rc = 32;
            }
        }
    }
    msg_prompt_text("%s", "");
    sel_set_type_mask(mask);
    return rc == 32 ? 32 : 0;
}
