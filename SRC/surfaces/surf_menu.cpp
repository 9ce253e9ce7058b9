/*
** surf_menu.cpp -- the surface menu and NURBS surfaces on or through grids
** of points: typed row by row, or copied from picked point-grid entities.
** A surface on the points has the grid as its control net; one through
** them is the bicubic interpolant with free end conditions.
*/
#include "surfaces/surf_menu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "construct/grp_build.h"
#include "construct/ssi_cmd.h"
#include "curves/knot_place.h"
#include "curves/n_interp.h"
#include "curves/n_util.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "surfaces/interp.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_boundary.h"
#include "surfaces/surf_disp.h"

namespace {
constexpr int SM_MENU = 371, SM_POINTS_MENU = 868, SM_PROMPT = 1156, SM_GRID_PROMPT = 273,
              SM_POINT_PROMPT = 1040;
constexpr uint32_t SM_F_TITLE = 874, SM_F_GRID_TITLE = 875, SM_F_INTERP = 869,
                   SM_F_GRID_INTERP = 873, SM_F_ROWS = 876, SM_F_PER_ROW = 877,
                   SM_F_KNOTS_U = 360, SM_F_KNOTS_V = 361, SM_F_DEGREE_U = 358,
                   SM_F_DEGREE_V = 359;
constexpr int SM_BEZIER_U = 1042, SM_BEZIER_V = 1043, SM_DEGREE_HIGH = 1045,
              SM_FEW_PER_ROW = 1049, SM_FEW_ROWS = 1050, SM_DEGREE_LOW = 888;
constexpr int SM_ROW_SHORT = 3210, SM_GRID_SMALL = 3211, SM_NO_INTERP = 3212, SM_NO_MEMORY = 3213;
constexpr int SM_MAX_DEGREE = 20, SM_BEZIER_MAX = 21;
constexpr int SM_KNOTS_BEZIER = 1, SM_KNOTS_AVERAGED = 2;
constexpr int SM_ITEMS = 12;
constexpr int SM_ENDED = 100;

/* Choices unset (-1) and texts empty take the field records' defaults the
** first time; later runs start from the last entries. */
constexpr surf_points_form SM_FORM_UNSET{-1, "", "", -1, -1, "", ""};
surf_points_form sm_typed = SM_FORM_UNSET;
surf_points_form sm_grid = SM_FORM_UNSET;
surf_points_form *sm_shown = &sm_typed;
int sm_shown_grid = 0;

/* Field positions of the typed-points form; the grid form has no counts. */
int sm_pos(int typed_pos) { return sm_shown_grid && typed_pos > 3 ? typed_pos - 2 : typed_pos; }

void sm_form_refresh()
{
    int list[5] = {-1, -1, -1, -1, -1}, n = 0;
    const surf_points_form *f = sm_shown;
    if (f->interp == 1) {
        for (int p : {4, 5, 6, 7})
            list[n++] = sm_pos(p);
    } else {
        if (f->knots_u == SM_KNOTS_BEZIER)
            list[n++] = sm_pos(6);
        if (f->knots_v == SM_KNOTS_BEZIER)
            list[n++] = sm_pos(7);
    }
    form_disable_fields(list);
}

/* Runs one of the two forms; 0 accepted and read into o, -1 cancelled. */
int sm_form_run(int grid, surf_points_opts *o)
{
    surf_points_form *f = grid ? &sm_grid : &sm_typed;
    sm_shown = f;
    sm_shown_grid = grid;
    form_item typed[] = {
        {SM_F_TITLE, nullptr, nullptr, 0},
        {SM_F_INTERP, nullptr, &f->interp, 1},
        {SM_F_ROWS, nullptr, f->rows, sizeof f->rows - 1},
        {SM_F_PER_ROW, nullptr, f->per_row, sizeof f->per_row - 1},
        {SM_F_KNOTS_U, nullptr, &f->knots_u, 1},
        {SM_F_KNOTS_V, nullptr, &f->knots_v, 1},
        {SM_F_DEGREE_U, nullptr, f->degree_u, sizeof f->degree_u - 1},
        {SM_F_DEGREE_V, nullptr, f->degree_v, sizeof f->degree_v - 1},
        {0, nullptr, nullptr, 0},
    };
    form_item points[] = {
        {SM_F_GRID_TITLE, nullptr, nullptr, 0},
        {SM_F_GRID_INTERP, nullptr, &f->interp, 1},
        {SM_F_KNOTS_U, nullptr, &f->knots_u, 1},
        {SM_F_KNOTS_V, nullptr, &f->knots_v, 1},
        {SM_F_DEGREE_U, nullptr, f->degree_u, sizeof f->degree_u - 1},
        {SM_F_DEGREE_V, nullptr, f->degree_v, sizeof f->degree_v - 1},
        {0, nullptr, nullptr, 0},
    };
    for (int p : {1, 4, 5})
        form_on_refresh_set(sm_pos(p), sm_form_refresh);
    int r = form_run(grid ? points : typed, 0);
    form_on_refresh_reset();
    if (r != FORM_ACCEPTED)
        return -1;
    surf_points_form_read(f, o);
    if (grid)
        o->rows = o->per_row = 0;
    return 0;
}

/* The degrees of Bezier knots follow the counts; more than 21 points in a
** single span are refused. 0, or the message shown. */
int sm_bezier_degrees(surf_points_opts *o, int rows, int per_row)
{
    if (o->interp)
        return 0;
    if (o->knots_u == SM_KNOTS_BEZIER) {
        if (per_row > SM_BEZIER_MAX) {
            msg_error(0, SM_BEZIER_U);
            return SM_BEZIER_U;
        }
        o->degree_u = per_row - 1;
    }
    if (o->knots_v == SM_KNOTS_BEZIER) {
        if (rows > SM_BEZIER_MAX) {
            msg_error(0, SM_BEZIER_V);
            return SM_BEZIER_V;
        }
        o->degree_v = rows - 1;
    }
    return 0;
}

/* The surface of one grid by the settings; frees the points. */
int sm_build(vec3 *pts, const surf_points_opts *o, int rows, int per_row)
{
    surf_pts_knots_u = o->knots_u;
    surf_pts_knots_v = o->knots_v;
    return o->interp ? nurbs_surf_interp_points(pts, rows, per_row)
                     : nurbs_surf_on_points(pts, o->degree_u, o->degree_v, rows, per_row);
}

/* Typed points of a grid, row by row: 0 all given, 31 back, 32 escape
** (the caller frees the points before it escapes: the escape ends the
** command pool),
** SM_ROW_SHORT a row ended before its last point (refused: the grid would
** hold points never given). */
int surf_points_enter(vec3 *pts, int rows, int per_row)
{
    for (int j = 1; j <= rows; j++)
        for (int i = 1; i <= per_row; i++) {
            msg_prompt(SM_POINT_PROMPT, i, j);
            vec3 p{};
            int  r = pt_in_get2(0, PT_TAKE, &p);
            if (r == PT_ESCAPE || r == PT_BACK) {
                mark_clear();
                msg_prompt_text("%s", "");
                return r == PT_ESCAPE ? 32 : 31;
            }
            if (r != PT_GIVEN) {
                mark_clear();
                msg_error(0, SM_ROW_SHORT, j, i - 1, per_row);
                return SM_ROW_SHORT;
            }
            pts[(size_t)(j - 1) * per_row + (i - 1)] = p;
        }
    mark_clear();
    msg_prompt_text("%s", "");
    return 0;
}

/* The point-grid pick: 0 with the entity's offset, 31 back, 32 escape,
** SM_ENDED an item of the menu shown. */
int surf_grid_pick(int item, uint32_t *offset)
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, nullptr);
    uint32_t mask = sel_get_type_mask();
    sel_set_type_mask(1u << ENT_POINT_GRID);
    int result;
    for (;;) {
        msg_prompt(SM_GRID_PROMPT);
        int r = menu(0, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << item, pick_entity_cb);
        if (r == 31) {
            result = 31;
            break;
        }
        if (r == 32 || r == -2) {
            menu_escape();
            result = 32;
            break;
        }
        if (r >= 0) {
            result = SM_ENDED;
            break;
        }
        int32_t         head = pick_head_index();
        const disp_rec *d = head >= 0 ? dl_rec((uint32_t)head) : nullptr;
        if (!d)
            continue;   /* nothing picked */
        ent_header h;
        ent_get(&h, d->off, sizeof h);
        if (h.type != ENT_POINT_GRID)
            continue;
        *offset = d->off;
        result = 0;
        break;
    }
    sel_set_type_mask(mask);
    pick_ctx_pop();
    msg_prompt_text("%s", "");
    return result;
}

int sm_points_item(int) { return surf_points_menu(); }
int sm_settings_item(int) { return surf_display_form(); }
int sm_network_item(int)
{
    netsurf_cmd();
    return 0;
}
int sm_boundary_item(int) { return surf_boundary_cmd(); }
int sm_fillet_item(int item)
{
    ssi_cmd_fillet(item);
    return 0;
}

int sm_sweep_item(int) { return sweep_cmd(); }
int sm_convert_item(int) { return grid_surf_convert_cmd(); }
int sm_prim_item(int) { return prim_surf_menu(); }
int sm_revolve_item(int) { return surf_revolve_cmd(); }
int sm_extrude_item(int) { return surf_extrude_cmd(); }
int sm_flat_item(int) { return surf_flat_cmd(); }
int sm_group_item(int) { return grp_build_cmd(); }

/* Item 0 the points sub-menu, 1 network surfaces and lofts, 2 sweeps, 3
** conversion into grid surfaces, 4 fillets between surfaces, 5 groups of
** trimmed surfaces, 6 primitives, 7 revolution, 8 extrusion, 9 the surface
** over picked boundaries, 10 flat surfaces, 11 the display settings. */
int (*const sm_items[SM_ITEMS])(int) = {
    sm_points_item, sm_network_item, sm_sweep_item,   sm_convert_item, sm_fillet_item, sm_group_item,
    sm_prim_item,   sm_revolve_item, sm_extrude_item, sm_boundary_item, sm_flat_item,  sm_settings_item,
};

int sm_typed_item(int) { return surf_through_points_cmd(); }
int (*const sm_points_items[2])(int) = {sm_typed_item, surf_through_grid_cmd};

/* A menu of commands called with their item numbers until back or escape. */
void sm_menu_loop(int n, int (*const items[])(int), int count, int prompt)
{
    for (;;) {
        if (prompt)
            msg_prompt(prompt);
        else
            msg_prompt_text("%s", "");
        int r = menu(n, 0, 0);
        if (r == 31) {
            menu_back();
            return;
        }
        if (r == 32 || r < 0) {
            menu_escape();
            return;
        }
        if (r < count && items[r])
            items[r](r);
    }
}
}  // namespace

int surf_pts_knots_u = 0, surf_pts_knots_v = 0;

int surf_points_form_defaults()
{
    sm_typed = SM_FORM_UNSET;
    sm_grid = SM_FORM_UNSET;
    sm_shown = &sm_typed;
    sm_shown_grid = 0;
    return 0;
}

int surf_menu()
{
    sm_menu_loop(SM_MENU, sm_items, SM_ITEMS, SM_PROMPT);
    msg_prompt_text("%s", "");
    return 1;
}

int surf_points_menu()
{
    sm_menu_loop(SM_POINTS_MENU, sm_points_items, 2, 0);
    return 1;
}

void surf_points_form_read(const surf_points_form *f, surf_points_opts *o)
{
    o->interp = f->interp == 1;
    o->knots_u = f->knots_u;
    o->knots_v = f->knots_v;
    o->degree_u = std::atoi(f->degree_u);
    o->degree_v = std::atoi(f->degree_v);
    if (o->degree_u < 0)
        o->degree_u = 1;
    if (o->degree_v < 0)
        o->degree_v = 1;
    o->rows = std::atoi(f->rows);
    o->per_row = std::atoi(f->per_row);
}

int surf_points_check(const surf_points_opts *o, int rows, int per_row)
{
    int n = 0, arg = 0;
    bool bez_u = o->knots_u == SM_KNOTS_BEZIER, bez_v = o->knots_v == SM_KNOTS_BEZIER;
    if (rows < 2 || per_row < 2)
        n = SM_GRID_SMALL;
    else if ((!bez_u && o->degree_u > SM_MAX_DEGREE) || (!bez_v && o->degree_v > SM_MAX_DEGREE))
        n = SM_DEGREE_HIGH, arg = SM_MAX_DEGREE;
    else if (o->interp)
        return 0;
    else if ((!bez_u && o->degree_u < 1) || (!bez_v && o->degree_v < 1))
        n = SM_DEGREE_LOW, arg = 1;
    else if (!bez_u && per_row <= o->degree_u)
        n = SM_FEW_PER_ROW;
    else if (!bez_v && rows <= o->degree_v)
        n = SM_FEW_ROWS;
    if (n)
        msg_error(0, n, arg);
    return n;
}

int surf_through_points_cmd()
{
    surf_points_opts o{};
    do {
        if (sm_form_run(0, &o) != 0)
            return -1;
    } while (surf_points_check(&o, o.rows, o.per_row) != 0);
    for (;;) {
        surf_points_opts set = o;
        if (sm_bezier_degrees(&set, o.rows, o.per_row) != 0)
            break;
        vec3 *pts = (vec3 *)emalloc((uint32_t)(sizeof(vec3) * (size_t)o.rows * (size_t)o.per_row));
        if (!pts) {
            msg_error(0, SM_NO_MEMORY);
            break;
        }
        int r = surf_points_enter(pts, o.rows, o.per_row);
        if (r == 0) {
            sm_build(pts, &set, o.rows, o.per_row);   /* frees the points */
            continue;
        }
        efree(pts);
        if (r == 32)
            menu_escape();
        if (r == 31 || r == 32)
            break;
    }
    return 0;
}

int surf_through_grid_cmd(int item)
{
    surf_points_opts o{};
    if (sm_form_run(1, &o) != 0)
        return -1;
    bool first = true;
    for (;;) {
        uint32_t off = 0;
        int      r = surf_grid_pick(item, &off);
        if (r == 31 || r == SM_ENDED)
            return r;
        if (r != 0)
            return 0;
        ent_pgrid_rec g;
        ent_get(&g, off, sizeof g);
        int rows = g.rows, per_row = g.cols;
        if (rows < 2 || per_row < 2) {
            msg_error(0, SM_GRID_SMALL, 0);   /* no settings make a surface of it */
            continue;
        }
        /* the settings are tried on the first grid; the form comes back
        ** until they suit it */
        while (first && surf_points_check(&o, rows, per_row) != 0)
            if (sm_form_run(1, &o) != 0)
                return -1;
        first = false;
        surf_points_opts set = o;
        if (sm_bezier_degrees(&set, rows, per_row) != 0)
            return -1;
        size_t n = (size_t)rows * per_row;
        vec3  *pts = (vec3 *)emalloc((uint32_t)(sizeof(vec3) * n));
        if (!pts) {
            msg_error(0, SM_NO_MEMORY);
            return -1;
        }
        ent_get(pts, off + sizeof g, (uint32_t)(sizeof(vec3) * n));
        sm_build(pts, &set, rows, per_row);
    }
}

int nurbs_surf_on_points(vec3 *points, int u_degree, int v_degree, int rows, int per_row)
{
    int        ku = std::min(u_degree + 1, per_row), kv = std::min(v_degree + 1, rows);
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, (uint32_t)per_row, (uint32_t)rows, (uint32_t)ku, (uint32_t)kv);
    s.order_u = (uint32_t)ku;
    s.order_v = (uint32_t)kv;
    s.n_u = (uint32_t)per_row;
    s.n_v = (uint32_t)rows;
    /* the grid is u fastest as the net is: read as v fastest with the
    ** directions swapped, its rows are the lines along u */
    if (surf_pts_knots_u == SM_KNOTS_AVERAGED)
        knot_averaged_net(s.knots_u, ku, per_row, points, 0, per_row, rows);
    else
        knot_uniform(s.knots_u, ku, per_row);
    if (surf_pts_knots_v == SM_KNOTS_AVERAGED)
        knot_averaged_net(s.knots_v, kv, rows, points, 1, per_row, rows);
    else
        knot_uniform(s.knots_v, kv, rows);
    s.u_range[0] = s.knots_u[ku - 1];
    s.u_range[1] = s.knots_u[per_row];
    s.v_range[0] = s.knots_v[kv - 1];
    s.v_range[1] = s.knots_v[rows];
    s.u_lines = (uint16_t)surf_disp_lines_u();
    s.v_lines = (uint16_t)surf_disp_lines_v();
    s.flags = 0;
    s.attr_w[0] = s.attr_w[1] = s.attr_w[2] = 0;
    s.attr_d[0] = s.attr_d[1] = 0;
    s.state = 0;
    for (size_t e = 0; e < (size_t)rows * per_row; e++)
        s.net[e] = {points[e].x, points[e].y, points[e].z, 1.0};
    int r = nurbs_surf_store(&s, 1, nullptr, nullptr);
    nurbs_surf_free(&s);
    efree(points);
    return r == 0 ? 0 : -1;
}

/* Row r of n goes to padded row 0, r + 1 or n + 1: the second and the
** last but one stay empty for the end conditions. */
static int interp_pad_index(int r, int n) { return r == 0 ? 0 : r == n - 1 ? n + 1 : r + 1; }

/* The padded (rows + 2) x (per_row + 2) grid, zeroed but for the points;
** frees the given grid. Null when it cannot be held. */
static vec3 *interp_grid_pad(vec3 *points, int rows, int per_row)
{
    int    m = rows + 2, n = per_row + 2;
    vec3  *pad = (vec3 *)emalloc((uint32_t)(sizeof(vec3) * (size_t)m * n));
    if (pad) {
        std::fill(pad, pad + (size_t)m * n, vec3{0, 0, 0});
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < per_row; c++)
                pad[(size_t)interp_pad_index(r, rows) * n + interp_pad_index(c, per_row)] =
                    points[(size_t)r * per_row + c];
    }
    efree(points);
    return pad;
}

int nurbs_surf_interp_points(vec3 *points, int rows, int per_row)
{
    vec3 *grid = interp_grid_pad(points, rows, per_row);
    if (!grid) {
        msg_error(0, SM_NO_MEMORY);
        return -1;
    }
    int        m = rows + 2, n = per_row + 2;
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, (uint32_t)m, (uint32_t)n, 4, 4);
    s.n_u = (uint32_t)m;
    s.n_v = (uint32_t)n;
    s.order_u = s.order_v = 4;
    int r = -1;
    if (interp_surface_grid(grid, m, n, &s, nullptr, nullptr, nullptr, nullptr) != 0)
        msg_error(0, SM_NO_INTERP);
    else
        r = nurbs_surf_store_vrows(&s, 1, nullptr, nullptr) == 0 ? 0 : -1;
    nurbs_surf_free(&s);
    efree(grid);
    return r;
}
