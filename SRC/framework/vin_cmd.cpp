/*
** vin_cmd.cpp -- the vector command and the chain-start vectors.
**
** The side of the chain-start vectors is chosen once, by one click: the
** chain nearest the click and whether the click lies inside it give a side
** selector, and each chain's nesting depth turns that selector into "inside"
** or "outside" for that chain, so outer contours and islands agree.
*/
#include "framework/vin_cmd.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "curves/curve.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/cmd.h"
#include "framework/col.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/tnode.h"
#include "kernel/box.h"
#include "kernel/chain.h"
#include "kernel/ctree.h"
#include "toolpath/mfile.h"
#include "surfaces/cand.h"
#include "construct/cons.h"

/* Calls into the contour unit's side prompt. */
int cont_side_prompt(int title, ipt *pos);

static vin_accept_fn vin_accept;   /* for the length of one vin_chain_starts */
static uint32_t *vin_flags;        /* the request's flags, which the callback may set */
static int vin_side = 1;

int vin_side_selector() { return vin_side; }

int vin_cmd_accept(uint32_t *flags, ray *r)
{
    *flags |= 2;   /* item 8 now offers to finish */
    vec3 p[2] = {r->p, r->d};
    ent_new_point_vector(p);
    created_count = 1;
    cand_shown = 1;
    return 0;
}

int vin_cmd_item8(uint32_t *flags)
{
    *flags &= ~2u;
    cand_clear(1);
    return 1;
}

int vin_command()
{
    int r = vin_get_ex(966, 4, nullptr, vin_cmd_accept, vin_cmd_item8);
    if (r == 2)
        menu_escape();
    return 0;
}

int vin_chain_item(uint32_t *flags, ray *r, vin_accept_fn accept_cb, vin_item_fn)
{
    std::memset(r, 0, sizeof *r);
    return vin_chain_starts(flags, accept_cb);
}

/* ---- one vector per chain ---- */

int vin_chain_start_cb(void *record, void *, uint32_t, uint32_t depth)
{
    auto *rec = static_cast<chain_rec *>(record);
    vec3 P, t0, t1;
    if (ctree_rec_start(&P, &t0, rec) != 0 || ctree_rec_end(nullptr, &t1, rec) != 0)
        return 0;
    v3_scale(&t1, -1.0);
    v3_unit(&t0);
    v3_unit(&t1);
    vec3 b;
    v3_add(&b, &t0, &t1);   /* the bisector of the corner at the start */
    view_rec *tool = mfile_tool_plane();
    int o = chain_dir_test(rec, tool);
    int s = vin_side == 1 ? static_cast<int>(depth % 2) : static_cast<int>((depth + 1) % 2);
    double rot[9];
    std::memcpy(rot, tool->rot, sizeof rot);
    vec3 Z;
    view_get_axis(&Z, rot, 2);
    double a = v3_angle_axis(&t0, &t1, &Z);
    if (std::fabs(std::fabs(a) - m_pi) < 1e-8) {
        v3_cross(&b, &Z, &t0);   /* no corner: across the tangent */
        if (s != o)
            v3_scale(&b, -1.0);
    } else {
        int code = 4 * (a > 1e-8) + 2 * o + s;
        if (code == 0 || code == 3 || code == 5 || code == 6)
            v3_scale(&b, -1.0);
    }
    v3_unit(&b);
    ray r = {P, b};
    if (vin_accept)
        vin_accept(vin_flags, &r);
    return 0;
}

struct vin_near {
    vec3 c;
    double best;
    chain_rec *rec;
    uint32_t depth;
};

/* The chain whose curve comes nearest the click, by squared distance. */
static int vin_near_test(void *data, void *arg, uint32_t, uint32_t depth)
{
    auto *n = static_cast<vin_near *>(arg);
    auto *rec = static_cast<chain_rec *>(data);
    double r[2];
    vec3 q;
    if (curve_param_range(&rec->curve, r) != 0)
        return 0;
    double t = r[0];
    if (curve_nearest_point(&rec->curve, &n->c, nullptr, CURVE_Q_POINT, &t, &q, nullptr,
                            tol_world) != 0 &&
        curve_eval(&rec->curve, CURVE_Q_POINT, &t, &q) != 0)
        return 0;
    double d = v3_dist2(&n->c, &q);
    if (d < n->best) {
        n->best = d;
        n->rec = rec;
        n->depth = depth;
    }
    return 0;
}

int vin_chain_starts(uint32_t *flags, vin_accept_fn accept_cb)
{
    chain_begin(1000, 0, 1, chain_params_a());
    chain_mark_candidates(sel_all_types());
    msg_prompt(985);
    int count = 0;
    chain_pick_chains(&count);
    tnode_forest *tree = tnode_forest_new(0);
    uint32_t n = chain_count();
    auto *idx = static_cast<uint32_t *>(emalloc(4 * (n ? n : 1)));
    if (!tree || !idx) {
        if (idx)
            efree(idx);
        tnode_forest_free(tree);
        chain_end();
        hilite_clear_all();
        return -1;
    }
    for (uint32_t i = 0; i < n; i++)
        idx[i] = i;
    int rc = ctree_build_simple(mfile_tool_plane(), idx, n, 0, tree);
    efree(idx);
    if (rc == 0) {
        vin_accept = accept_cb;
        vin_flags = flags;
        msg_prompt(986);
        rc = -1;
        ipt click;
        vec3 start;
        vin_near nr = {{0, 0, 0}, DBL_MAX, nullptr, 0};
        auto *first = static_cast<chain_rec *>(tnode_first_root(tree));
        if (first && cont_side_prompt(559, &click) == 0 &&
            ctree_rec_start(&start, nullptr, first) == 0 &&
            cplane_screen_pt_in(view_active(), &start, &click, &nr.c) != 0) {
            tnode_walk_forest(tree, 0, &nr, vin_near_test);
            if (nr.rec) {
                int k = static_cast<int>(nr.depth);
                if (ctree_pt_inside(&nr.c, mfile_tool_plane(), nr.rec) != 0) {
                    if (k == 1)
                        k = 3;
                    k -= 1;
                }
                vin_side = k % 2 ? 1 : 2;
                tnode_walk_forest(tree, 0, nullptr, vin_chain_start_cb);
                rc = 0;
            }
        } else if (!first) {
            rc = 0;   /* no closed chain: nothing to make */
        }
        vin_accept = nullptr;
        vin_flags = nullptr;
    }
    ctree_free(tree);
    hilite_clear_all();
    chain_end();
    return rc;
}

/* ---- reversing a picked vector ---- */

int vin_flip_picked()
{
    int32_t i = pick_rec_index();
    disp_rec *d = i >= 0 ? dl_rec(static_cast<uint32_t>(i)) : nullptr;
    if (d && !(d->flags & DL_HEAD)) {   /* a later record of the entity: go to its head */
        i = static_cast<int32_t>(d->off);
        d = dl_rec(d->off);
    }
    if (!d || d->type != ENT_POINT_VECTOR)
        return 0;   /* only a point-vector entity has a direction to reverse */
    uint32_t off = d->off;
    const void *data = ent_data_at(off);   /* point, direction; packed, unaligned */
    if (!data)
        return 0;
    double v[6];
    std::memcpy(v, data, sizeof v);
    draw_entity_colour(i, col_get(2));   /* erase it */
    double dir[3] = {-v[3], -v[4], -v[5]};
    ent_put(off + ENT_HDR + 24, dir, sizeof dir);
    dl_build_point_vector(off, 1, static_cast<uint32_t>(i));
    draw_entity(i);
    return 0;
}
