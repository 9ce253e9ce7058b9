/*
** helix.cpp -- tapered helices, flat spirals and cylindrical helices as
** Hermite splines, 24 segments a turn, built in the construction view
** around its Z axis. Each segment's two end tangent lengths are solved so
** that it passes through the true midpoint of its piece of spiral; the
** rise is linear in the angle, so the height takes one derivative for the
** whole curve and stays exact at the nodes and midpoints at any radius.
*/
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "construct/curve_free.h"
#include "database/ent.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"

namespace {
constexpr int HX_NO_RISE = 705, HX_NO_STEP = 704, HX_PROMPT = 737;
constexpr uint32_t HX_MAX_SEGMENTS = 0xFFFE;   /* a spline holds 65535 nodes */
constexpr double HX_PER_TURN = 24.0;

struct hx_values {
    int8_t kind = -1;       /* 0 tapered helix, 1 flat spiral, 2 cylindrical helix */
    char   r0[12] = "", a0[12] = "", r1[12] = "", dr[12] = "", pitch[12] = "", height[12] = "";
    int8_t down = -1, mirror = -1;
} hx_v;

form_item hx_form[] = {
    {486, nullptr, &hx_v.kind, 1},    {512, nullptr, hx_v.r0, 11},   {513, nullptr, hx_v.a0, 11},
    {514, nullptr, hx_v.r1, 11},      {483, nullptr, hx_v.dr, 11},   {484, nullptr, hx_v.pitch, 11},
    {485, nullptr, hx_v.height, 11},  {487, nullptr, &hx_v.down, 1}, {488, nullptr, &hx_v.mirror, 1},
    {490, nullptr, nullptr, 0},       {0, nullptr, nullptr, 0},
};

void hx_disable()
{
    static const int none[] = {-1}, spiral[] = {5, 6, 7, -1}, cylinder[] = {3, 4, -1};
    form_disable_fields(hx_v.kind == 1 ? spiral : hx_v.kind == 2 ? cylinder : none);
}

/* The curve's plan: segments, steps and rates. */
struct hx_plan {
    int    kind;
    double r0, th0;
    double rho;         /* radius change per radian */
    double dth, dz;     /* per segment; dz signed by the rise direction */
    uint32_t n;
    double mir[2][2];   /* the plan's reflection, identity without mirror */
};

double hx_num(const char *t) { return std::strtod(t, nullptr); }

/* 0, or the message that refuses the values. */
int hx_plan_from_form(hx_plan *p)
{
    const double pi = std::numbers::pi;
    int    K = hx_v.kind;
    double r0 = hx_num(hx_v.r0), r1 = hx_num(hx_v.r1), dr = hx_num(hx_v.dr);
    double pitch = hx_num(hx_v.pitch), H = hx_num(hx_v.height);
    double th0 = std::fmod(hx_num(hx_v.a0) * pi / 180.0, 2 * pi);
    if (th0 < 0)
        th0 += 2 * pi;
    double T;
    if (K == 1) {
        /* no radius change, or none per turn, gives no segment: refused
        ** rather than dividing by a count of 0 */
        T = dr > 0 ? HX_PER_TURN * std::fabs(r1 - r0) / dr : 0;
        double n = std::ceil(T);
        if (!(n >= 1 && n <= HX_MAX_SEGMENTS) || !(std::fabs(r1 - r0) / n > tol_1e4))
            return HX_NO_STEP;
        p->n = (uint32_t)n;
        p->dz = 0;
        pitch = 0;
    } else {
        T = pitch > 0 ? HX_PER_TURN * H / pitch : 0;
        double n = std::ceil(T);
        if (!(n >= 1 && n <= HX_MAX_SEGMENTS) || !(H / n > 0))
            return HX_NO_RISE;
        p->n = (uint32_t)n;
        p->dz = H / n;
        if (K == 2)
            dr = r1 = 0;
    }
    p->kind = K;
    p->r0 = r0;
    p->th0 = th0;
    p->dth = T * pi / 12.0 / p->n;
    p->rho = dr / (2 * pi);
    if (r1 < r0)
        p->rho = -p->rho;
    if (K != 1 && hx_v.down != 0)
        p->dz = -p->dz;
    double c = std::cos(2 * th0), s = std::sin(2 * th0);
    if (hx_v.mirror != 0 && hx_v.mirror != -1) {
        p->mir[0][0] = c;
        p->mir[0][1] = s;
        p->mir[1][0] = s;
        p->mir[1][1] = -c;
    } else {
        p->mir[0][0] = p->mir[1][1] = 1;
        p->mir[0][1] = p->mir[1][0] = 0;
    }
    return 0;
}

/* The planar point and unit tangent direction at the angle phi from the start. */
void hx_at(const hx_plan *p, double phi, vec2 *q, vec2 *u)
{
    double th = p->th0 + phi, r = p->r0 + p->rho * phi;
    double c = std::cos(th), s = std::sin(th);
    *q = {r * c, r * s};
    double ux = p->rho * c - r * s, uy = p->rho * s + r * c, l = std::hypot(ux, uy);
    *u = l > 0 ? vec2{ux / l, uy / l} : vec2{-s, c};
}

vec2 hx_mirror(const hx_plan *p, const vec2 &v)
{
    return {p->mir[0][0] * v.x + p->mir[0][1] * v.y, p->mir[1][0] * v.x + p->mir[1][1] * v.y};
}

/* One curve about the centre c (view coordinates). */
int hx_build(const hx_plan *p, const vec3 *c, const view_rec *view)
{
    if (ent_ptlist_set_type(ENT_SPLINE) != 0 ||
        ent_ptlist_begin((uint8_t)stat_get_color(), (uint8_t)stat_get_level()) != 0) {
        ent_ptlist_set_type(ENT_POINT_LIST);
        return -1;
    }
    int    bad = 0;
    double k = 0;
    for (uint32_t i = 0; i <= p->n; i++) {
        double phi = i * p->dth;
        vec2   P0, P1, Pm, T0, T1, Tm;
        hx_at(p, phi, &P0, &T0);
        hx_at(p, phi + p->dth, &P1, &T1);
        hx_at(p, phi + 0.5 * p->dth, &Pm, &Tm);
        /* a T0 - b T1 = 8 (Pm - (P0 + P1) / 2) */
        double Dx = 8 * (Pm.x - 0.5 * (P0.x + P1.x)), Dy = 8 * (Pm.y - 0.5 * (P0.y + P1.y));
        double det = -T0.x * T1.y + T1.x * T0.y;
        double a = (-Dx * T1.y + T1.x * Dy) / det, b = (T0.x * Dy - Dx * T0.y) / det;
        if (i == 0)
            k = a;
        double h = a / k;
        vec2 q = hx_mirror(p, P0), u = hx_mirror(p, T0);
        vec3 pt{q.x + c->x, q.y + c->y, i * p->dz + c->z}, tan{k * u.x, k * u.y, p->dz};
        vec3 wp, wt;
        view_local_to_world(&pt, &wp, view);
        view_dir_local_to_world(&tan, &wt, view);
        bad |= ent_ptlist_add(&wp, &wt, h);
        k = b / h;
    }
    mark_clear();
    int32_t handle = ent_ptlist_end();
    ent_ptlist_set_type(ENT_POINT_LIST);
    return bad || handle < 0 ? -1 : 0;
}
}  // namespace

int helix_cmd()
{
    hx_plan plan{};
    for (;;) {
        fld_defaults(hx_form);
        form_on_refresh_set(0, hx_disable);
        int fr = form_run(hx_form, 0);
        form_on_refresh_reset();
        if (fr != FORM_ACCEPTED)
            return -1;
        int bad = hx_plan_from_form(&plan);
        if (!bad)
            break;
        msg_error(0, bad);
    }
    for (;;) {
        vec3 *at = pt_in_get(HX_PROMPT);
        if (!at)
            break;
        const view_rec *view = view_active();
        vec3 c;
        view_world_to_local(at, &c, view);
        hx_build(&plan, &c, view);
    }
    mark_clear();
    msg_prompt_text("%s", "");
    return -1;
}
