/*
** bnd_pick.cpp -- adding picked curves to the boundary list, and the
** orientation and closing of a finished chain.
*/
#include "toolpath/bnd_pick.h"

#include <cmath>

#include "database/ent.h"
#include "database/grp.h"
#include "framework/msg.h"
#include "surfaces/surf_proj.h"
#include "toolpath/bnd_link.h"
#include "toolpath/bnd_query.h"
#include "toolpath/gen_bnd.h"

int bnd_add_curve(int mode, surf_obj *, uint32_t curve, int reversed, int join, int last, uint32_t group)
{
    uint32_t owner;
    if (mode == 1 && grp_find_owner(curve, &owner) == 0 && owner != 0 && owner != group) {
        msg_error(0, 567);
        return -1;
    }
    uint32_t t = ent_curve_link(curve);
    if (!t) {
        msg_error(0, 118);
        return -1;
    }
    uint32_t key = mode == 1 ? curve : t;
    for (uint32_t i = 0; i < bnd_count(); i++) {
        uint32_t k;
        bnd_get(i, &k, nullptr);
        if (k == key)
            return -1;
    }
    int side = bnd_owner_side(t, bnd_owner());
    if (side < 0) {
        msg_error(0, 119);
        return -1;
    }
    if (bnd_count() >= BND_MAX) {
        msg_error(0, 120);
        return -1;
    }
    if (join && bnd_count() > 0) {
        uint32_t k, f;
        bnd_get(bnd_count() - 1, &k, &f);
        bnd_set_flags(bnd_count() - 1, f & ~(uint32_t)BND_CHAIN_END);
    }
    uint32_t flags = (side == 1 ? (uint32_t)BND_SIDE2 : 0u) | (last ? (uint32_t)BND_CHAIN_END : 0u) |
                     (reversed ? (uint32_t)BND_REVERSED : 0u);
    return bnd_append(key, flags);
}

int bnd_chain_orient_at(uint32_t c, const vec2 *uv)
{
    if (bnd_chain_set_end_flags(c, 0) != 0)
        return -1;
    uint32_t index;
    int kind;
    double d;
    if (bnd_chain_nearest(uv, c, &index, &kind, &d) != 0)
        return -1;
    return bnd_side_of(uv, c, index, kind);
}

int bnd_chain_orient(surf_obj *s, uint32_t c)
{
    vec2 uv;
    if (surf_pick_uv_cursor(s, &uv) != 0)
        return -1;
    return bnd_chain_orient_at(c, &uv);
}

/* The first and last point of chain c as its end flags make them. */
static int chain_ends(uint32_t c, vec2 *first, vec2 *last)
{
    bnd_walker w;
    if (bnd_walker_init(&w, c) != 0 || bnd_walker_total(&w) == 0)
        return -1;
    if (bnd_point(first, &w, 0) != 0 || bnd_point(last, &w, bnd_walker_total(&w) - 1) != 0)
        return -1;
    return 0;
}

int bnd_chain_close_or_extend(surf_obj *, uint32_t c)
{
    vec2 p0, pn, e0, en;
    if (bnd_chain_set_end_flags(c, 0) != 0 || chain_ends(c, &p0, &pn) != 0)
        return -1;
    double g = std::hypot(p0.x - pn.x, p0.y - pn.y);
    bnd_chain_set_end_flags(c, BND_EXTEND);
    if (chain_ends(c, &e0, &en) != 0)
        return -1;
    double d0 = std::hypot(e0.x - p0.x, e0.y - p0.y), d1 = std::hypot(en.x - pn.x, en.y - pn.y);
    if ((d0 + d1) / 2 > g)
        bnd_chain_set_end_flags(c, BND_CLOSED);
    return 0;
}
