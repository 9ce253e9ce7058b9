/*
** nurbs_create.cpp -- NURBS curves through or on typed points: the creation
** form and its settings, the point loop, one curve a round until back.
*/
#include "construct/nurbs_create.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "curves/knot_place.h"
#include "curves/n_chain.h"
#include "curves/n_util.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "kernel/chain.h"
#include "surfaces/nurbs_ent.h"

namespace {
// Makes NURBS curves from typed points, from point-list entities and from a chain of picked
// curves. The form's values are checked and copied into shared spl_ settings, and the point and
// point-list paths then read those settings to choose between interpolating the points and using
// them as the control polygon. Both paths end by storing the curve and freeing the local copy,
// whereas the chain command hands its curve to the caller. The form must therefore be run before
// points are collected.
constexpr uint32_t NC_F_TITLE = 362, NC_F_METHOD = 1021, NC_F_KNOTS = 365, NC_F_DEGREE = 364,
                   NC_F_POLYGON = 363;
constexpr int NC_ORDER_TOO_HIGH = 364, NC_ORDER_TOO_LOW = 888, NC_PROMPT = 371;
constexpr int NC_SPAN_TOO_MANY = 372, NC_TOO_FEW = 373, NC_NO_ARRAY = 374;
constexpr int NC_PTLIST_PROMPT = 1059;
constexpr uint32_t NC_PTLIST_TYPES = 1u << ENT_POINT_LIST;
constexpr int NC_MAX_ORDER = 21;
constexpr size_t NC_MAX_POINTS = 1048576;
constexpr int NC_END_CODE = 3;
constexpr uint32_t NC_PT_FLAGS = PT_TAKE | PT_ITEM10;

spl_create_form nc_form;

// Field indexes count from the title at 0, so 2 is the knots and 3 the degree. Interpolation
// disables both; a single Bezier span disables the degree, since its order comes from the number
// of points. The last slot stays -1 to end the list.
void nc_form_refresh()
{
    int list[3] = {-1, -1, -1};
    if (nc_form.method == 0) {
        list[0] = 2;
        list[1] = 3;
    } else if (nc_form.knots == 1) {
        list[0] = 3;
    }
    form_disable_fields(list);
}

/* The form's values from the settings as they stand. */
void nc_form_from_settings()
{
    nc_form.method = (int8_t)(spl_create_on_points ? 1 : 0);
    // Form and setting number the knot methods differently: 1 and 2 change places here, and
    // spl_create_form_read changes them back.
    nc_form.knots = (int8_t)(spl_knot_method == 2 ? 1 : spl_knot_method == 1 ? 2 : 0);
    /* the order is 1 to 21 */
    std::snprintf(nc_form.degree, sizeof nc_form.degree, "%d", std::clamp(spl_order - 1, 0, 99));
    nc_form.polygon = (int8_t)(spl_show_polygon ? 1 : 0);
}

/* 0 accepted and read, 1 cancelled, -1 refused with a message. */
int nc_form_run()
{
    // Refilling from the settings each time drops whatever a cancelled or refused form left in
    // nc_form.
    nc_form_from_settings();
    form_item form[] = {
        {NC_F_TITLE, nullptr, nullptr, 0},
        {NC_F_METHOD, nullptr, &nc_form.method, 1},
        {NC_F_KNOTS, nullptr, &nc_form.knots, 1},
        {NC_F_DEGREE, nullptr, nc_form.degree, sizeof nc_form.degree - 1},
        {NC_F_POLYGON, nullptr, &nc_form.polygon, 1},
        {0, nullptr, nullptr, 0},
    };
    form_on_refresh_set(1, nc_form_refresh);
    form_on_refresh_set(2, nc_form_refresh);
    int r = form_run(form, 0);
    form_on_refresh_reset();
    if (r != FORM_ACCEPTED)
        return 1;
    return spl_create_form_read(&nc_form);
}

/* One round of typed points: 1 when a curve may follow, 0 back or nothing
** typed, 32 escape. */
int nc_points_round()
{
    std::vector<vec3> pts;
    try {
        // Reserving early reports a lack of memory before the user has typed anything; the 32
        // returned then ends the command's loop.
        pts.reserve(64);
    } catch (const std::bad_alloc &) {
        msg_error(0, NC_NO_ARRAY, "out of memory");
        return 32;
    }
    msg_prompt(NC_PROMPT);
    int result = 1;
    for (;;) {
        vec3 p{};
        int  r = pt_in_get2(0, NC_PT_FLAGS, &p);
        if (r == PT_ESCAPE || r == PT_BACK) {
            mark_clear();
            msg_prompt_text("%s", "");
            if (r == PT_ESCAPE)
                menu_escape();
            return r == PT_ESCAPE ? 32 : 0;
        }
        if (r != PT_GIVEN)
            break;   /* done */
        try {
            pts.push_back(p);
        } catch (const std::bad_alloc &) {
            // A failed push_back leaves the earlier points intact, so the curve is made from those
            // already taken.
            break;
        }
        // For knot method 2 the round ends by itself at the 21st point, as 21 > 20; that is the
        // largest count a single span accepts.
        if (pts.size() >= NC_MAX_POINTS || (spl_knot_method == 2 && pts.size() > NC_MAX_ORDER - 1))
            break;
    }
    if (pts.empty())
        result = 0;
    else
        nurbs_create_from_points(pts.data(), (int)pts.size());
    // The result of the creation is not passed on: after a refused point set the round still
    // returns 1 and the user can type a new one.
    mark_clear();
    msg_prompt_text("%s", "");
    return result;
}
}  // namespace

int spl_create_on_points = 0;

// Both limits are tested before any setting is written, so a refusal changes none of them. Degree
// 20 gives order 21 and passes; 0, or text that atoi reads as 0, gives order 1 and is refused.
int spl_create_form_read(const spl_create_form *f)
{
    int order = std::atoi(f->degree) + 1;
    if (order > NC_MAX_ORDER) {
        msg_error(0, NC_ORDER_TOO_HIGH, NC_MAX_ORDER - 1);
        return -1;
    }
    if (order < 2) {
        msg_error(0, NC_ORDER_TOO_LOW, 1);
        return -1;
    }
    spl_order = order;
    spl_create_on_points = f->method == 1;
    spl_knot_method = f->knots == 1 ? 2 : f->knots == 2 ? 1 : 0;
    spl_show_polygon = f->polygon != 0;
    return 0;
}

/* A new curve stored and drawn, then freed. */
static int nc_store(nurbs_curve *c)
{
    // Takes over the curve: it is freed whether or not the store succeeds, so callers must not use
    // or free it afterwards.
    uint32_t ent = 0;
    int32_t  handle = 0;
    int      r = nurbs_curve_store(c, 1, &ent, &handle);
    nurbs_curve_free(c);
    return r;
}

/* The curve through (or on) n points into c; 0, or -1 with nothing allocated. */
static int nc_build(const vec3 *pts, int n, nurbs_curve *c)
{
    if (!spl_create_on_points) {
        if (nurbs_interp_points(pts, n, NC_END_CODE, c) != 0)
            return -1;
        if (spl_show_polygon)
            c->flags |= NURBS_SHOW_NET;
        return 0;
    }
    // The order is lowered to the point count when there are too few points: 3 points under order
    // 4 give order 3. Typed points do not reach this case, because nurbs_create_from_points
    // refuses them first.
    if (nurbs_curve_alloc_chk(c, (uint32_t)n, (uint32_t)std::min(spl_order, n)) != 0) {
        nurbs_curve_free(c);
        return -1;
    }
    nurbs_curve_on_points(c, n, pts);
    return 0;
}

int nurbs_from_ptlist(uint32_t offset)
{
    ent_plist_rec head;
    ent_get(&head, offset, sizeof head);
    if (head.h.type != ENT_POINT_LIST || head.n < 2)
        return -1;
    std::vector<vec3> pts(head.n);
    // The points lie directly behind the fixed record, head.n of them in a row.
    ent_get(pts.data(), offset + sizeof head, (uint32_t)(sizeof(vec3) * head.n));
    nurbs_curve c{};
    if (nc_build(pts.data(), (int)pts.size(), &c) != 0)
        return -1;
    return nc_store(&c);
}

int nurbs_from_ptlist_cmd()
{
    // Only a refused form stops here; a cancelled one returns 1 and the command goes on with the
    // present settings.
    if (nc_form_run() < 0)
        return 0;   /* a cancelled form keeps the settings */
    uint32_t mask = sel_get_type_mask();
    int      result = 0;
    for (;;) {
        if (chain_begin(1000, 0, 1, chain_params_a()) != 0)
            break;
        chain_mark_candidates(NC_PTLIST_TYPES);
        sel_set_type_mask(NC_PTLIST_TYPES);
        int count = 0;
        int r = chain_interactive(NC_PTLIST_PROMPT, nullptr, 0, 0, &count, nullptr);
        if (r == 32) {
            hilite_clear_all();
            chain_end();
            menu_escape();
            result = 32;
            break;
        }
        if (r != -1) {
            hilite_clear_all();
            chain_end();
            break;
        }
        hilite_clear_all();
        // The element reference has to be read before chain_end. Only the first element of the
        // first chain is converted, and the mask reduces its reference to the entity offset.
        if (chain_rec_at(0) && chain_rec_at(0)->count > 0)
            nurbs_from_ptlist(chain_elem_ref(0, 0) & CHAIN_OFF_MASK);
        chain_end();
    }
    // Every way out of the loop, escape included, passes here, so the caller's type mask is put
    // back.
    sel_set_type_mask(mask);
    return result;
}

int nurbs_from_chain_cmd(int prompt, nurbs_curve *curve, void *, int flags)
{
    if (chain_begin(1, 1, 1, chain_params_a()) != 0)
        return 31;
    chain_mark_candidates(sel_get_type_mask());
    int count = 0;
    int r = chain_interactive(prompt, nullptr, 0, 0, &count, nullptr);
    hilite_clear_all();
    if (r != -1) {
        chain_end();
        return 31;
    }
    // The join works on the open chain, so chain_end must wait until it has returned.
    r = nurbs_from_chain(0, curve, nullptr, nullptr, flags);
    chain_end();
    return r;
}

int nurbs_create_from_points(const vec3 *pts, int n)
{
    nurbs_curve c{};
    if (spl_create_on_points && spl_knot_method == 2) {
        if (n > NC_MAX_ORDER) {
            msg_error(0, NC_SPAN_TOO_MANY, NC_MAX_ORDER);
            return -1;
        }
        /* one span: the order is the count */
        if (nurbs_curve_alloc_chk(&c, (uint32_t)n, (uint32_t)n) != 0) {
            nurbs_curve_free(&c);
            return -1;
        }
        nurbs_curve_on_points(&c, n, pts);
        // The order and knots are set after nurbs_curve_on_points so that the single span is what
        // stands. The range runs between the two middle knots: with 4 points, order 4 and 8 knots,
        // from knots[3] to knots[4].
        c.order = (uint32_t)n;
        knot_bezier_span(c.knots, n, n);
        c.t0 = c.knots[n - 1];
        c.t1 = c.knots[n];
    } else {
        if (spl_create_on_points && n < spl_order) {
            msg_error(0, NC_TOO_FEW, spl_order);
            return -1;
        }
        if (nc_build(pts, n, &c) != 0)
            return -1;
    }
    return nc_store(&c);
}

int nurbs_create_points_cmd()
{
    if (nc_form_run() != 0)
        return 0;
    int r;
    // Repeats while rounds return 1; back or an empty round ends with 0, and 32 is passed on to
    // the menu.
    while ((r = nc_points_round()) == 1) {
    }
    return r == 32 ? 32 : 0;
}
