/*
** dn_wraps.cpp -- the scripted menus, forms, points and messages of the
** division and node-editing tests, and their fixtures.
*/
#include <cstdarg>
#include <cstring>

#include "curves/curve.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view_cmd.h"
#include "dn_script.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"

// Stands in for the program's interactive calls under the linker's wrap names, so commands run
// without a user. Tests fill the answer queues, then call a command; the menu, form and point
// wrappers take answers from the front, while the message wrappers log numbers for the test to
// compare. dn_reset empties both sides between cases. The fixtures store a curve and fit the view,
// because picks and clicks are world points projected to pixels through that view.
std::deque<dn_step>                  dn_menu;
std::deque<std::vector<std::string>> dn_forms;
std::deque<vec3>                     dn_points;
std::vector<int>                     dn_errors, dn_shown;
std::vector<double>                  dn_shown_args;
std::vector<uint32_t>                dn_form_records;

/* A click runs the menu's click callback; the menu ends with -1 only when
** it asked for graphics clicks, else the next answer is taken. */
extern "C" int __wrap__Z4menuiiiz(int, int flags, int mask, ...)
{
    // The callback is a variadic argument, present only when the flag says so; reading it without
    // the flag would be undefined.
    menu_click_fn cb = nullptr;
    if (flags & MENU_CLICK_FN) {
        va_list ap;
        va_start(ap, mask);
        cb = va_arg(ap, menu_click_fn);
        va_end(ap);
    }
    for (;;) {
        // A script that has run out answers 31, which the tests also use to leave a menu, so a
        // command's menu loop is not left waiting.
        if (dn_menu.empty())
            return 31;
        // Copied and popped before check runs, so check sees only the answers still to come and
        // may refill the queues itself.
        dn_step s = dn_menu.front();
        dn_menu.pop_front();
        if (s.check)
            s.check();
        if (s.result != -1)
            return s.result;
        double px[2];
        view_oracle(s.at, px);
        // Rounded to whole pixels, so a click can land up to half a pixel off the point on each
        // axis.
        if (cb)
            cb((int)std::lround(px[0]), (int)std::lround(px[1]));
        if (flags & MENU_GRAPHICS_CLICK)
            return -1;
    }
}

extern "C" int __wrap__Z8form_runP9form_itemi(form_item *items, int)
{
    dn_form_records.clear();
    for (form_item *i = items; i->record; i++)
        dn_form_records.push_back(i->record);
    std::vector<std::string> a;
    if (!dn_forms.empty()) {
        a = dn_forms.front();
        dn_forms.pop_front();
    }
    // An exhausted queue and a scripted {} both end here, with the items' values untouched.
    if (a.empty())
        return FORM_CANCELLED;
    size_t k = 0;
    for (form_item *i = items; i->record && k < a.size(); i++) {
        // Items without a value use up no answer, so k counts fillable items only; if answers run
        // short, the remaining items keep their values.
        if (!i->value)
            continue;
        if (i->size == 1)
            *(int8_t *)i->value = (int8_t)std::atoi(a[k].c_str());
        else
            std::snprintf((char *)i->value, i->size + 1, "%s", a[k].c_str());
        k++;
    }
    return FORM_ACCEPTED;
}

extern "C" vec3 *__wrap__Z9pt_in_geti(int)
{
    // Static because the caller gets a pointer to it; the next point overwrites it.
    static vec3 given;
    if (dn_points.empty())
        return nullptr;
    given = dn_points.front();
    dn_points.pop_front();
    mark_add(&given);
    return &given;
}

extern "C" int __wrap__Z14msg_error_argsiiPK7msg_argi(int kind, int n, const msg_arg *, int)
{
    dn_errors.push_back(n);
    return kind == 0 ? 1 : 0;
}

extern "C" int __real__Z16msg_show_at_argsiiiPK7msg_argi(int, int, int, const msg_arg *, int);
extern "C" int __wrap__Z16msg_show_at_argsiiiPK7msg_argi(int row, int column, int n, const msg_arg *args,
                                                         int count)
{
    dn_shown.push_back(n);
    dn_shown_args.clear();
    // Integers are widened to double, so one list holds every number in argument order.
    for (int i = 0; i < count; i++)
        dn_shown_args.push_back(args[i].kind == 'f' ? args[i].f : (double)args[i].i);
    return __real__Z16msg_show_at_argsiiiPK7msg_argi(row, column, n, args, count);
}

extern "C" int __wrap__Z17wait_key_or_clickj(uint32_t) { return ' '; }

void dn_reset()
{
    fresh_store();
    dn_menu.clear();
    dn_forms.clear();
    dn_points.clear();
    dn_errors.clear();
    dn_shown.clear();
    dn_shown_args.clear();
    dn_form_records.clear();
    mark_clear();
    sel_allow_all_types();
}

void dn_pick(const vec3 &at)
{
    double px[2];
    view_oracle(at, px);
    pick_entity_cb((int)std::lround(px[0]), (int)std::lround(px[1]));
}

int32_t dn_handle(uint32_t off)
{
    for (uint32_t i = 0; i < dl_count(); i++) {
        // Freed records are skipped, so an erased and redrawn entity is found at its live head.
        const disp_rec *r = dl_rec(i);
        if (r && (r->flags & DL_HEAD) && r->type != DL_FREED && r->off == off)
            return (int32_t)i;
    }
    return -1;
}

uint32_t dn_spline(double s, int m, double x0, double t0, double t1)
{
    std::vector<spl_node_rec> n((size_t)m);
    auto P = [&](double u) { return vec3{s * (x0 + 1.7 * u + 0.15 * u * u), s * std::sin(1.1 * u), s * 0.3 * u}; };
    // The derivative of P, made unit length below.
    auto D = [&](double u) { return vec3{s * (1.7 + 0.3 * u), s * 1.1 * std::cos(1.1 * u), s * 0.3}; };
    for (int i = 0; i < m; i++) {
        // For five nodes u is 0, 1.35, 2, 3.35, 4.
        double u = i + 0.35 * (i % 2);    /* uneven spacing */
        vec3   p = P(u), d = D(u);
        v3_unit(&d);
        n[(size_t)i] = {{p.x, p.y, p.z}, {d.x, d.y, d.z}, 1.0};
    }
    // Each scale is the distance to the next node; the last node has none and keeps 1.0 at every
    // size.
    for (int i = 0; i + 1 < m; i++) {
        vec3 a{n[i].p[0], n[i].p[1], n[i].p[2]}, b{n[i + 1].p[0], n[i + 1].p[1], n[i + 1].p[2]};
        n[(size_t)i].h = v3_dist(&a, &b);
    }
    spl_header h;
    spl_header_init(&h, (uint32_t)m, 0);
    // A negative limit keeps the header's own, so 0 can still be given as a real limit.
    if (t0 >= 0)
        h.t0 = t0;
    if (t1 >= 0)
        h.t1 = t1;
    uint32_t ent = 0;
    int32_t  hd = -1;
    EXPECT_EQ(spl_store(&h, n.data(), 1, &ent, &hd), 0);
    zoom_fit_cmd();
    return ent;
}

std::vector<spl_node_rec> dn_nodes(uint32_t off)
{
    spl_header h;
    EXPECT_TRUE(spl_get_header(&h, off));
    std::vector<spl_node_rec> n(h.n);
    ent_get(n.data(), h.node, (uint32_t)(n.size() * SPL_NODE_SIZE));
    return n;
}

uint32_t dn_nurbs(double s, double x0)
{
    nurbs_curve c{};
    // Six points of order 4 need 6 + 4 = 10 knots.
    EXPECT_EQ(nurbs_curve_alloc_chk(&c, 6, 4), 0);
    c.order = 4;
    c.n = 6;
    const double k[10] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    std::memcpy(c.knots, k, sizeof k);
    const double P[6][2] = {{0, 0}, {1, 1.5}, {2, -1}, {3, 1.5}, {4, -1}, {5, 0}};
    for (int i = 0; i < 6; i++)
        c.cps[i] = {(x0 + P[i][0]) * s, P[i][1] * s, 0.1 * i * s, 1.0};
    c.t0 = 0;
    c.t1 = 3;
    uint32_t ent = 0;
    int32_t  h = -1;
    EXPECT_EQ(nurbs_curve_store(&c, 1, &ent, &h), 0);
    nurbs_curve_free(&c);
    zoom_fit_cmd();
    return ent;
}

vec3 dn_curve_at(uint32_t off, double f)
{
    curve_obj obj{};
    EXPECT_EQ(curve_load_at(&obj, off), 0);
    EXPECT_EQ(curve_open(&obj), 0);
    double r[2];
    EXPECT_EQ(curve_param_range(&obj, r), 0);
    curve_close(&obj);
    // On a range of 0.4 to 2.2, f = 0.5 gives parameter 1.3.
    return dn_curve_point(off, r[0] + f * (r[1] - r[0]));
}
