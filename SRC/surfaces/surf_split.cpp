/*
** surf_split.cpp -- breaking and trimming a surface at an entered point.
** A break converts the surface to NURBS form, cuts it at the parameter of
** the point's iso-line and stores both pieces in place of the surface; a
** trim only moves one bound of the surface's shown range.
*/
#include "surfaces/surf_split.h"

#include <cmath>

#include "curves/n_map.h"
#include "curves/n_surfdir.h"
#include "curves/n_util.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/cur.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"
#include "surfaces/surf_proj.h"

enum SPLIT_TEXT : int {
    SPLIT_PROMPT_BREAK = 897,
    SPLIT_PROMPT_TRIM = 898,
    SPLIT_F_TITLE = 628,
    SPLIT_F_TOGGLE = 629,
    SPLIT_F_NO_VIEW = 630,
    SPLIT_MSG_TOO_NARROW = 3560,
    SPLIT_MSG_AT_EDGE = 3561,
};

/* The form's choices, kept between runs; 255 until the form sets them. */
static int8_t split_toggle = -1, split_no_view = -1;

int split_form()
{
    form_item list[] = {
        {SPLIT_F_TITLE, nullptr, nullptr, 0},
        {SPLIT_F_TOGGLE, nullptr, &split_toggle, 1},
        {SPLIT_F_NO_VIEW, nullptr, &split_no_view, 1},
        {0, nullptr, nullptr, 0},
    };
    fld_defaults(list);
    return form_run(list, 1) == FORM_CANCELLED ? -1 : 0;
}

void split_options_read(int *toggle, int *no_view)
{
    *toggle = split_toggle > 0;
    *no_view = split_no_view > 0;
}

/* The form run on an open surface: the cut direction (0 at a u value, 1 at
** a v value) and the point's (u, v); -1 on Esc. */
static int split_point_uv(surf_obj *obj, const vec3 *p, int *dir, vec2 *uv)
{
    uint32_t w = 0;
    surf_flags(obj, &w);
    int rc = split_form();
    mark_clear();
    if (rc != 0)
        return -1;
    int toggle, no_view;
    split_options_read(&toggle, &no_view);
    *dir = (int)((w >> 1) & 1) ^ toggle;
    vec3 foot;
    *uv = vec2{0, 0};
    surf_project_point(obj, p, no_view ? nullptr : view_active(), SURF_Q_POINT, uv, &foot, tol_world,
                       nullptr);
    return 0;
}

int surf_split_at_point(int32_t handle, nurbs_surf *source, nurbs_surf *piece1, nurbs_surf *piece2)
{
    nurbs_surf_init(piece1);
    nurbs_surf_init(piece2);
    vec3 *p = pt_in_get(0);
    if (!p)
        return -1;
    vec3 at = *p;
    surf_obj obj;
    surf_clear(&obj);
    if (surf_load_by_index(&obj, handle) != 0 || surf_open(&obj) != 0) {
        surf_close(&obj);
        return -1;
    }
    int dir = 0;
    vec2 uv;
    if (split_point_uv(&obj, &at, &dir, &uv) != 0) {
        surf_close(&obj);
        return -1;
    }
    double t = dir ? uv.y : uv.x;
    if (surf_kind(&obj) == SURF_GRID)
        nurbs_surf_map_param(&obj, source, t, dir, &t);
    /* the edge tolerance is a length, measured in parameter units */
    const double *kn = dir ? source->knots_v : source->knots_u;
    uint32_t order = dir ? source->order_v : source->order_u, cnt = dir ? source->n_v : source->n_u;
    double range = kn && cnt >= order && order > 0 ? kn[cnt] - kn[order - 1] : 0.0;
    double tol = 20.0 * tol_world, L = 0.0;
    if (nurbs_surf_max_row_arclen(source, &L, dir) == 0 && L > tol_zero && range > 0)
        tol *= range / L;
    int rc = nurbs_surf_split(t, dir, source, piece1, piece2, tol);
    surf_close(&obj);
    if (rc != 0) {
        nurbs_surf_free(piece1);
        nurbs_surf_free(piece2);
        msg_error(0, SPLIT_MSG_AT_EDGE);
        return -1;
    }
    return 0;
}

int surf_trim_at_point(const pick_buf *pick, int32_t handle)
{
    vec3 *p = pt_in_get(0);
    if (!p)
        return -1;
    vec3 at = *p;
    mark_clear();
    surf_obj obj;
    surf_clear(&obj);
    double R[4];
    if (surf_load_by_index(&obj, handle) != 0 || surf_open(&obj) != 0 || surf_param_range(&obj, R) != 0) {
        surf_close(&obj);
        return -1;
    }
    int dir = 0;
    vec2 uv, puv{0, 0};
    if (split_point_uv(&obj, &at, &dir, &uv) != 0) {
        surf_close(&obj);
        return -1;
    }
    if (pick)
        surf_pick_uv(&obj, pick->screen[0], &puv);
    double t = dir ? uv.y : uv.x, picked = dir ? puv.y : puv.x;
    /* the line stays inside the shown range: a trim never widens it */
    t = std::fmin(std::fmax(t, R[dir]), R[dir + 2]);
    if (picked < t - 1e-8)
        R[dir + 2] = t;
    else
        R[dir] = t;
    /* a range narrower than any edge move leaves may give: refused */
    if (!(R[dir + 2] - R[dir] >= SURF_MIN_WIDTH)) {
        surf_close(&obj);
        msg_error(0, SPLIT_MSG_TOO_NARROW);
        return -1;
    }
    surf_set_param_range(&obj, 1, R);
    uint32_t entity = surf_entity(&obj);
    surf_close(&obj);
    surf_redraw(handle, entity);
    return 0;
}

int surf_break_or_trim(int32_t handle, const pick_buf *pick, int mode)
{
    int cursor = 0;
    cur_get_mode(&cursor);
    cur_set_mode(CUR_WAIT);
    if (mode == 1) {
        nurbs_surf src;
        nurbs_surf_init(&src);
        uint32_t entity = 0;
        if (nurbs_surf_from_entity(&src, &entity, nullptr, handle) == 0 && entity) {
            ent_header h;
            ent_header_get(&h, entity);
            msg_prompt(SPLIT_PROMPT_BREAK);
            nurbs_surf a, b;
            if (surf_split_at_point(handle, &src, &a, &b) == 0) {
                /* both pieces stored before the surface goes: a full store
                ** keeps the surface whole rather than losing it */
                int32_t ha = -1, hb = -1;
                int ra = nurbs_surf_store_attr(&a, &h, 1, nullptr, &ha);
                /* the new piece is told apart by the current colour */
                h.colour = (uint8_t)stat_get_color();
                int rb = ra == 0 ? nurbs_surf_store_attr(&b, &h, 1, nullptr, &hb) : -1;
                if (ra == 0 && rb == 0) {
                    /* storing may have renumbered the handles */
                    int32_t cur = handle;
                    ent_index_find(entity, &cur);
                    ent_delete_grouped(cur);
                } else if (ra == 0) {
                    ent_delete_handle(ha);
                }
                nurbs_surf_free(&a);
                nurbs_surf_free(&b);
            }
        }
        nurbs_surf_free(&src);
    } else {
        msg_prompt(SPLIT_PROMPT_TRIM);
        surf_trim_at_point(pick, handle);
    }
    cur_set_mode(cursor);
    return 0;
}
