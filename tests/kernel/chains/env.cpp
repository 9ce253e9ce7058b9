/*
 * Sets up the ground for the chain tests: the stores and the chain module start once per run, each
 * design begins empty, and picks, menus, error messages and curve functions are answered here.
 * Scripted answers sit in global vectors used up from the front, while other globals log what was
 * asked for the tests to compare. The add functions write entity records and the curve functions
 * read them back by offset. Call fresh_design first, then add geometry and fill the scripts,
 * because it clears most of them.
 */
#include "env.h"
#include "store_env.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/cstep.h"
#include "curves/curve.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/pick.h"
#include "framework/bset.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/lvl_filter.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "platform/plat.h"

/* Small stores with the chain module started. */
class DbEnv : public StoreEnv {
public:
    DbEnv() : StoreEnv(8192, 4096) {}
    void SetUp() override
    {
        StoreEnv::SetUp();
        chain_init();
    }
    void TearDown() override
    {
        chain_end();
        StoreEnv::TearDown();
    }
};
// Registration happens during static initialisation, before any test runs, and GoogleTest takes
// ownership of the object and deletes it.
static ::testing::Environment *const db_env = ::testing::AddGlobalTestEnvironment(new DbEnv);

std::vector<int> menu_script;
int menu_calls;
int (*menu_hook)(int n);
std::vector<int32_t> pick_script;
std::vector<int> errors_shown;
vec3 meant_pt;
int32_t rec_hit = -1;
int second_seg;

int32_t pick_rec_index() { return rec_hit; }
int pick_second_seg() { return second_seg; }

void fresh_design()
{
    // Chain elements refer to entities by offset, so the chain is ended before the database
    // beneath it is emptied. The globals steps, prompts, chain_menus, meant_pt, rec_hit and
    // second_seg are not reset here and carry over until a test sets them.
    chain_end();
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
    level_filter_off();
    menu_script.clear();
    menu_calls = 0;
    menu_hook = nullptr;
    pick_script.clear();
    errors_shown.clear();
}

/* ---- the branch menu and the error messages ---- */

int __wrap__Z4menuiiiz(int n, int, int, ...) asm("__wrap__Z4menuiiiz");
// The asm label gives this function the exact symbol that the linker's wrap option substitutes for
// menu(int, int, int, ...); with ordinary C++ mangling the calls would not arrive here.
int __wrap__Z4menuiiiz(int n, int, int, ...)
{
    menu_calls++;
    // Menu 5 never reaches the hook. With menu_script {2, 1} it answers 2, then 1, then 0 from
    // there on.
    if (n != 5 && menu_hook)
        return menu_hook(n);
    if (n != 5 || menu_script.empty())
        return 0;
    int r = menu_script.front();
    menu_script.erase(menu_script.begin());
    return r;
}

int dbl_msg_error(int, int n, const msg_arg *, int) asm("__wrap__Z14msg_error_argsiiPK7msg_argi");
int dbl_msg_error(int, int n, const msg_arg *, int)
{
    errors_shown.push_back(n);
    return 1;
}

int32_t pick_head_index()
{
    if (pick_script.empty())
        return -1;
    int32_t h = pick_script.front();
    pick_script.erase(pick_script.begin());
    return h;
}

/* ---- the chaining menu ---- */

std::vector<step> steps;
std::vector<int> prompts;
int chain_menus;

static int prompt_number()
{
    // The number is found by comparing texts, so a prompt line that differs at all from both
    // messages gives 0.
    for (int n : {31, 32})
        if (std::strcmp(msg_prompt_line(), msg_get(n)) == 0)
            return n;
    return 0;
}

int chain_menu(int n)
{
    // These early answers are not logged, yet menu_calls has counted them, so menu_calls equals
    // chain_menus only if every menu was a scripted chaining menu.
    if (n != 3 || steps.empty())
        return 32;
    chain_menus++;
    prompts.push_back(prompt_number());
    step s = steps.front();
    steps.erase(steps.begin());
    if (s.item != -1)
        return s.item;
    // Two reads of pick_head_index during one click both get the entity, and a third gets -1.
    // Assigning rather than appending drops what an earlier click left unread.
    pick_script = {s.handle, s.handle};
    meant_pt = s.meant;
    // The action runs inside this call, so the pick and meant_pt must already be in place.
    if (pick_ctx *c = pick_ctx_top(); c && c->action)
        c->action();
    return -1;
}

/* ---- entities ---- */

int32_t add_line(vec3 a, vec3 b) { return ent_new_line(&a, &b); }
int32_t add_arc(const arc_rec &a) { return ent_new_arc(&a); }

// The centre lies d to the left of the chord, on its perpendicular bisector. From (0,0) to (2,0)
// with sweep pi/2, c is 2, r is 1.414 and d is 1, giving centre (1,1). Past pi the cosine turns d
// negative and the centre changes sides. The points must differ in x or y, and sweep must lie
// strictly between 0 and 2 pi; b.z is ignored.
arc_rec arc_between(vec3 a, vec3 b, double sweep)
{
    double dx = b.x - a.x, dy = b.y - a.y, c = std::hypot(dx, dy);
    double r = c / (2 * std::sin(sweep / 2)), d = r * std::cos(sweep / 2);
    vec3 m{(a.x + b.x) / 2 - dy / c * d, (a.y + b.y) / 2 + dx / c * d, a.z};
    arc_rec arc{};
    arc.c = m;
    arc.n = vec3{0, 0, 1};
    arc.s = vec3{(a.x - m.x) / r, (a.y - m.y) / r, 0};
    arc.sweep = sweep;
    arc.r = r;
    return arc;
}

int32_t add_spline(const std::vector<vec3> &p, const std::vector<vec3> &t)
{
    ent_ptlist_set_type(ENT_SPLINE);
    ent_ptlist_begin(3, 0);
    for (size_t i = 0; i < p.size(); i++) {
        double h = 0;
        // Each node carries the chord to the next, and the last keeps 0. There must be a tangent
        // in t for every point in p.
        if (i + 1 < p.size())
            h = std::sqrt((p[i + 1].x - p[i].x) * (p[i + 1].x - p[i].x) +
                          (p[i + 1].y - p[i].y) * (p[i + 1].y - p[i].y) +
                          (p[i + 1].z - p[i].z) * (p[i + 1].z - p[i].z));
        ent_ptlist_add(&p[i], &t[i], h);
    }
    int32_t h = ent_ptlist_end();
    // The list type is shared state, so it is put back to the plain point list after the spline is
    // finished.
    ent_ptlist_set_type(ENT_POINT_LIST);
    return h;
}

int32_t add_plist(const std::vector<vec3> &p)
{
    ent_ptlist_set_type(ENT_POINT_LIST);
    ent_ptlist_begin(3, 0);
    for (const vec3 &q : p)
        ent_ptlist_add(&q, nullptr, 0);
    return ent_ptlist_end();
}

// Expects the handle of a head record; in other records off holds the index of the head, as
// curve_load_by_index shows.
uint32_t offset_of(int32_t handle) { return dl_rec((uint32_t)handle)->off; }

std::vector<piece> make_profile(std::mt19937 &rng, int n, int closed, vec3 centre, double radius,
                                int kinds)
{
    std::uniform_real_distribution<double> u(0, 1);
    int nv = closed ? n : n + 1;
    std::vector<vec3> v(nv);
    for (int i = 0; i < nv; i++) {
        // Each vertex stays within the middle 60 percent of its own angular slot, so the angles
        // strictly increase and neighbours never coincide. With n = 4 and closed, vertex 0 falls
        // between 18 and 72 degrees.
        double ang = 2 * M_PI * (i + 0.2 + 0.6 * u(rng)) / (closed ? n : n + 1);
        double r = radius * (0.6 + 0.4 * u(rng));
        v[i] = vec3{centre.x + r * std::cos(ang), centre.y + r * std::sin(ang), centre.z};
    }
    std::vector<piece> ps(n);
    for (int i = 0; i < n; i++) {
        piece &p = ps[i];
        p.a = v[i];
        p.b = v[(i + 1) % nv];
        int k = (int)(u(rng) * kinds);
        p.kind = k == 0 ? 2 : k == 1 ? 7 : 8;
        p.stored_reversed = u(rng) < 0.5;
    }
    std::vector<int> order(n);
    for (int i = 0; i < n; i++)
        order[i] = i;
    // Only the storing order is shuffled; ps itself stays in profile order, which is what the
    // tests compare the chain with.
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
        piece &p = ps[i];
        vec3 a = p.stored_reversed ? p.b : p.a, b = p.stored_reversed ? p.a : p.b;
        double chord = std::hypot(b.x - a.x, b.y - a.y);
        if (p.kind == 2) {
            p.handle = add_line(a, b);
            p.length = chord;
        } else if (p.kind == 7) {
            // At most 1.8 radians, below pi, so the arc is always the shorter way round.
            double w = 0.3 + 1.5 * u(rng);
            arc_rec arc = arc_between(a, b, w);
            p.handle = add_arc(arc);
            p.length = arc.r * w;
        } else {
            /* tangents bent off the chord, both ways */
            double dx = (b.x - a.x) / chord, dy = (b.y - a.y) / chord, s = 0.4 * (u(rng) - 0.5);
            vec3 t0{dx - s * dy, dy + s * dx, 0}, t1{dx + s * dy, dy - s * dx, 0};
            p.handle = add_spline({a, b}, {t0, t1});
            // The chain measures a spline by the chords between its nodes, not by its true arc
            // length.
            p.length = chord;
        }
    }
    return ps;
}

/* ---- a curve object over stored lines, arcs and splines ---- */

struct dbl_curve {
    uint32_t kind, flags, entity;
};

static int load(curve_obj *o, uint32_t off)
{
    uint8_t t = ent_type_at(off);
    // An unsupported type leaves the object untouched. Point lists load, but have no parameter
    // range and cannot be evaluated.
    if (t != ENT_LINE && t != ENT_ARC && t != ENT_SPLINE && t != ENT_POINT_LIST)
        return -1;
    o->kind = t;
    o->flags = 0;
    o->entity = off;
    return 0;
}

int curve_load_at(curve_obj *o, uint32_t off) { return load(o, off); }
int curve_load_by_index(curve_obj *o, uint32_t h)
{
    const disp_rec *r = dl_rec(h);
    if (!r)
        return -1;
    // A record that is not a head stores the index of its head in off, so one more lookup reaches
    // the entity.
    return load(o, (r->flags & DL_HEAD) ? r->off : dl_rec(r->off)->off);
}
int curve_open(curve_obj *o) { return o->kind ? 0 : -1; }
int curve_close(curve_obj *) { return 0; }
uint32_t curve_entity(curve_obj *o) { return o->entity; }
int curve_describe(curve_obj *o, curve_desc *d)
{
    *d = curve_desc{o->kind, 0, 0, 3, 0};
    return 0;
}

// The ranges match curve_eval: length along a line, angle in radians on an arc, and the header's
// own limits for a spline.
int curve_param_range(curve_obj *o, double out[2])
{
    switch (o->kind) {
    case ENT_LINE: {
        ent_line_rec l;
        ent_get(&l, o->entity, sizeof l);
        out[0] = 0;
        out[1] = std::sqrt((l.p1[0] - l.p0[0]) * (l.p1[0] - l.p0[0]) + (l.p1[1] - l.p0[1]) * (l.p1[1] - l.p0[1]) +
                           (l.p1[2] - l.p0[2]) * (l.p1[2] - l.p0[2]));
        return 0;
    }
    case ENT_ARC: {
        ent_arc_rec a;
        ent_get(&a, o->entity, sizeof a);
        out[0] = 0;
        out[1] = a.sweep;
        return 0;
    }
    case ENT_SPLINE: {
        spl_header h;
        spl_get_header(&h, o->entity);
        out[0] = h.t0;
        out[1] = h.t1;
        return 0;
    }
    default:
        return -1;
    }
}

int curve_eval(curve_obj *o, int q, double *tp, vec3 *out)
{
    double t = *tp;
    switch (o->kind) {
    case ENT_LINE: {
        ent_line_rec l;
        ent_get(&l, o->entity, sizeof l);
        vec3 d{l.p1[0] - l.p0[0], l.p1[1] - l.p0[1], l.p1[2] - l.p0[2]};
        v3_unit(&d);
        *out = q == CURVE_Q_D1 ? d : vec3{l.p0[0] + t * d.x, l.p0[1] + t * d.y, l.p0[2] + t * d.z};
        return 0;
    }
    case ENT_ARC: {
        ent_arc_rec a;
        ent_get(&a, o->entity, sizeof a);
        vec3 n{a.n[0], a.n[1], a.n[2]}, s{a.s[0], a.s[1], a.s[2]}, ns;
        // The normal crossed with the start direction gives the second axis of the arc's plane.
        // With n = (0,0,1) and s = (1,0,0), t = pi/2 lands at the centre plus (0,r,0). The first
        // derivative is per radian, so its length is r.
        v3_cross(&ns, &n, &s);
        double c = std::cos(t), si = std::sin(t);
        if (q == CURVE_Q_D1)
            *out = vec3{a.r * (-si * s.x + c * ns.x), a.r * (-si * s.y + c * ns.y), a.r * (-si * s.z + c * ns.z)};
        else
            *out = vec3{a.c[0] + a.r * (c * s.x + si * ns.x), a.c[1] + a.r * (c * s.y + si * ns.y),
                        a.c[2] + a.r * (c * s.z + si * ns.z)};
        return 0;
    }
    case ENT_SPLINE: {
        spl_header h;
        spl_get_header(&h, o->entity);
        spl_pos p{t, 0, 0};
        spl_locate(&p, &h);
        if (q == CURVE_Q_D1)
            spl_seg_deriv1(out, &h, &p);
        else
            spl_seg_point(out, &h, &p);
        return 0;
    }
    default:
        return -1;
    }
}

int curve_plane_normal(curve_obj *o, double, vec3 *out)
{
    if (o->kind == ENT_LINE) {
        double t = 0;
        // For a line, out receives its direction and not a normal, which the result 2 tells apart
        // from the true normal returned with 1.
        return curve_eval(o, CURVE_Q_D1, &t, out) == 0 ? 2 : 3;
    }
    if (o->kind == ENT_ARC) {
        ent_arc_rec a;
        ent_get(&a, o->entity, sizeof a);
        *out = vec3{a.n[0], a.n[1], a.n[2]};
        return 1;
    }
    *out = vec3{0, 0, 0};
    return 3;
}

/* Span sampling of a spline: its start, then every node, the last one
** ending the curve. */
int cstep_span_begin(cstep_span *st, curve_obj *o, uint32_t)
{
    double r[2] = {0, 0};
    curve_param_range(o, r);
    st->state = 1;
    st->t = r[0];
    // Here dt holds the end parameter, not a step, and i counts the samples already given.
    st->dt = r[1];
    st->i = 0;
    return 0;
}

int cstep_span_next(cstep_span *st, curve_obj *o, uint32_t *flags, double *t, vec3 *p, vec3 *d,
                    double *step)
{
    if (st->state != 1)
        return CSTEP_DONE;
    // A range from 0.5 to 2.2 is sampled at 0.5, 1, 2 and 2.2.
    double tt = st->i == 0 ? st->t : std::min(std::floor(st->t) + st->i, st->dt);
    *flags = 0;
    int kind = st->i == 0 ? CSTEP_FIRST : CSTEP_INNER;
    // Landing within 1e-12 of the end snaps to it exactly, and state 2 makes the next call answer
    // CSTEP_DONE. An empty range gives its single sample as the end.
    if (tt >= st->dt - 1e-12) {
        tt = st->dt;
        *flags = CSTEP_SPAN_END;
        kind = CSTEP_END;
        st->state = 2;
    }
    *t = tt;
    curve_eval(o, CURVE_Q_POINT, &tt, p);
    curve_eval(o, CURVE_Q_D1, &tt, d);
    *step = 1.0;
    st->i++;
    return kind;
}

int cstep_span_end(cstep_span *st)
{
    st->state = 0;
    return 0;
}
