/*
** surfgen2_flat.cpp -- flat surfaces and the command of menu 948.
**
** Invariants:
**  1. A flat surface is stored whole or not at all: the plane and its trim
**     curves are stored undisplayed and are deleted again when anything
**     after them fails; they are drawn only once their group holds them.
**  2. Chains go into one plane group only when they lie in one plane: the
**     same normal and the same offset along it, within 2 TOLERANCE; chains
**     of parallel planes never share a group.
**  3. The loops' in-memory curves are moved for a far cap and always moved
**     back, their evaluation caches and samples with them.
*/
#include "surfaces/surfgen2_flat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "construct/grp_build.h"
#include "curves/curve.h"
#include "curves/isect_curve.h"
#include "curves/cstep_surf.h"
#include "curves/n_edge.h"
#include "curves/n_gap.h"
#include "curves/n_map.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/size_ary.h"
#include "framework/tnode.h"
#include "kernel/chain.h"
#include "kernel/ctree.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/prim_surf.h"
#include "surfaces/surf.h"
#include "surfaces/surf_disp.h"
#include "toolpath/gen_bnd.h"

namespace {

constexpr int FLAT_MENU = 948;
constexpr int FLAT_ITEM_CHAIN = 1, FLAT_ITEM_CHAINS = 2, FLAT_ITEM_OPTIONS = 10;
constexpr int FLAT_PROMPT = 1095, FLAT_CHAIN_PROMPT = 1096, FLAT_CHAIN_TITLE = 1117;
constexpr int FLAT_NOT_CLOSED = 1097, FLAT_NOT_PLANAR = 1094;
constexpr int FLAT_STOPPED = 4661, FLAT_PROGRESS = 4662;
constexpr uint16_t FLAT_TRIM_MARK = 16;   /* trailer byte 26: a trim loop of its own */
constexpr uint32_t FLAT_TREE_USER = 3;

/* the options form, in its field order */
int8_t       fl_opt_plane = -1, fl_opt_angle = -1;
char         fl_opt_value[10];
chain_params fl_chain_params;
form_item    fl_form[5];

/* A chain of the grouping: its normal, the corners of its box in its own
** plane's frame taken to the world, its tilt from the Z axis. */
struct flat_chain {
    vec3     normal;
    uint32_t chain;
    double   tilt;
    int      used;
    vec3     lo, hi;
};

int32_t fl_hit = -1;
int32_t fl_hit_xy[2];

int fl_pick_action()
{
    fl_hit = pick_head_index();
    pick_cursor_int(fl_hit_xy);
    return 1;
}

/* Distance of p from the plane through q with unit normal n. */
double fl_plane_gap(const vec3 *n, const vec3 *p, const vec3 *q)
{
    vec3 d;
    v3_sub(&d, p, q);
    return std::fabs(v3_dot(n, &d));
}

/* The in-memory curve under a loop object moved by v, caches and samples with it. */
void fl_loop_shift(curve_obj *c, const vec3 *v)
{
    if (c->kind != CURVE_MEM_NURBS || !c->mem)
        return;
    nurbs_curve *m = c->mem;
    for (uint32_t i = 0; i < m->n; i++) {
        double w = (m->state & NURBS_HOMOGENEOUS) ? m->cps[i].w : 1.0;
        m->cps[i].x += v->x * w;
        m->cps[i].y += v->y * w;
        m->cps[i].z += v->z * w;
    }
    if (c->cache)
        c->cache->t = CURVE_KEY_EMPTY;
    for (uint32_t i = 0; c->smp_table && i < c->smp_count; i++)
        v3_add(&c->smp_table[i].p, &c->smp_table[i].p, v);
    for (uint32_t i = 0; c->smp_pts && i < c->smp_count; i++)
        v3_add(&c->smp_pts[i], &c->smp_pts[i], v);
}

/* The loop's box in the view, from its control points. */
int fl_loop_box(curve_obj *c, const view_rec *view, double b[6])
{
    chain_rec r{};
    r.curve = *c;   /* read only: its control points */
    return ctree_rec_bounds3(&r, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], view);
}

/* Store entities made for a surface that could not be finished, deleted. */
void fl_unstore(const std::vector<uint32_t> &offsets)
{
    for (uint32_t off : offsets)
        ent_mark_deleted(off, 0);
}

/* The records of the surface being built: a full store's error returns to
** the main menu past fl_build, and this hook takes them out on the way. */
std::vector<uint32_t> *fl_building;

int fl_abandon_hook(event *)
{
    if (fl_building)
        fl_unstore(*fl_building);
    fl_building = nullptr;
    hook_remove_mask(2, fl_abandon_hook);
    return 0;
}

struct fl_build_scope {
    explicit fl_build_scope(std::vector<uint32_t> *stored)
    {
        fl_building = stored;
        hook_add_mask(2, fl_abandon_hook);
    }
    ~fl_build_scope()
    {
        fl_building = nullptr;
        hook_remove_mask(2, fl_abandon_hook);
    }
};

/* The plane: the outer loop's box in the view, 10 SURFINTTOL larger on
** each side, spanned along the view's X and Y axes. */
int fl_plane(curve_obj *outer, const view_rec *view, nurbs_surf *out)
{
    double b[6];
    if (fl_loop_box(outer, view, b) != 0)
        return -1;
    double m = 10 * ssi_tol;
    vec3 lo{b[1] - m, b[3] - m, 0.5 * (b[4] + b[5])}, P, X, Y;
    view_local_to_world(&lo, &P, view);
    double rot[9];
    std::memcpy(rot, view->rot, sizeof rot);   /* the record is packed */
    view_get_axis(&X, rot, 0);
    view_get_axis(&Y, rot, 1);
    if (nurbs_surf_plane(&P, &X, &Y, b[0] - b[1] + 2 * m, b[2] - b[3] + 2 * m, out) != 0)
        return -1;
    out->u_lines = (uint16_t)surf_disp_lines_u();
    out->v_lines = (uint16_t)surf_disp_lines_v();
    out->flags |= (uint16_t)surf_disp_lines_flags();
    return 0;
}

/* A trim record stored as an undisplayed curve entity with its trailer. */
int fl_trim_store(curve_on_surf *t, uint32_t *out)
{
    uint32_t off = 0;
    if (nurbs_curve_store(&t->curve, 0, &off, nullptr) != 0)
        return -1;
    *out = off;
    uint32_t bytes = (uint32_t)sizeof t->link + t->link.n * (uint32_t)sizeof(curve_link_entry);
    if (ent_room(bytes) != 0)
        return -1;
    uint32_t at = db_end();
    ent_put(at, &t->link, sizeof t->link);
    ent_put(at + (uint32_t)sizeof t->link, t->entries, bytes - (uint32_t)sizeof t->link);
    db_set_end_raw(at + bytes);
    ent_header h;
    ent_header_get(&h, off);
    h.flags |= ENT_HAS_LINK;
    ent_header_put(off, &h);
    return 0;
}

/* Twice the signed area of a trim table's (u, v) polygon. */
double fl_uv_area(const curve_on_surf *t)
{
    double a = 0;
    for (uint32_t i = 0; i + 1 < t->link.n; i++)
        a += (double)t->entries[i].uv1[0] * t->entries[i + 1].uv1[1] -
             (double)t->entries[i + 1].uv1[0] * t->entries[i].uv1[1];
    return a;
}

/* A trim record run the other way: its curve, and its table with the curve
** parameters mirrored alike. */
void fl_trim_reverse(curve_on_surf *t)
{
    nurbs_curve *c = &t->curve;
    double k0 = c->knots[c->order - 1], k1 = c->knots[c->n];
    nurbs_curve_reverse(c);
    std::reverse(t->entries, t->entries + t->link.n);
    for (uint32_t i = 0; i < t->link.n; i++)
        t->entries[i].t = (float)(k0 + k1 - t->entries[i].t);
}

/* The share of the loops stepped onto the plane, shown every half second:
** a long loop at a fine tolerance takes seconds. */
uint32_t fl_shown = 0, fl_loop = 0, fl_loops = 1;

void fl_progress(double share)
{
    uint32_t now = plat_tick_ms();
    if (now - fl_shown < 500)
        return;
    fl_shown = now;
    msg_prompt(FLAT_PROGRESS, 100.0 * (fl_loop + share) / fl_loops);
}

/* Plane stored, loops stepped onto it, marked, stored and grouped. */
int fl_build(curve_obj *loops, uint32_t count, const view_rec *view)
{
    nurbs_surf ps;
    nurbs_surf_init(&ps);
    if (fl_plane(&loops[0], view, &ps) != 0)
        return -1;
    uint32_t plane = 0;
    int rc = nurbs_surf_store(&ps, 0, &plane, nullptr);
    nurbs_surf_free(&ps);
    if (rc != 0)
        return -1;
    std::vector<uint32_t> stored{plane};
    fl_build_scope scope(&stored);
    surf_obj s;
    surf_clear(&s);
    if (surf_load_at(&s, plane) != 0 || surf_open(&s) != 0) {
        fl_unstore(stored);
        return -1;
    }
    size_ary recs{};
    uint32_t n = 0;
    if (sary_init(&recs, sizeof(curve_on_surf), count, 4) != 0) {
        surf_close(&s);
        fl_unstore(stored);
        return -1;
    }
    std::vector<uint32_t> owner_loop;   /* the loop of each record */
    int stopped = 0;
    fl_shown = plat_tick_ms();
    fl_loops = count;
    for (uint32_t i = 0; i < count && rc == 0 && !stopped; i++) {
        uint32_t before = n;
        fl_loop = i;
        fl_progress(0.0);
        cstep_surf_progress = fl_progress;
        int got = cstep_curve_on_surf(&loops[i], &s, ssi_tol, nullptr, &recs, &n, 1);
        cstep_surf_progress = nullptr;
        if (got != 0 && n == before)
            continue;
        curve_on_surf *r = static_cast<curve_on_surf *>(recs.data);
        /* a loop that falls into pieces on the plane trims nothing */
        if (n - before != 1) {
            for (uint32_t k = before; k < n; k++)
                curve_on_surf_free(&r[k]);
            n = before;
            recs.count = n;
            continue;
        }
        owner_loop.push_back(i);
        /* the stepping stops on Esc, leaving a loop part made: nothing of
        ** it is kept */
        stopped = check_abort();
    }
    curve_on_surf *r = static_cast<curve_on_surf *>(recs.data);
    if (stopped || check_abort()) {
        stopped = 1;
        rc = -1;
    }
    for (uint32_t k = 0; k < n && rc == 0; k++) {
        chain_rec cr{};
        cr.curve = loops[owner_loop[k]];
        int o = ctree_rec_orient(&cr, view, tol_world);
        loops[owner_loop[k]] = cr.curve;   /* whatever tables it made stay with the loop */
        if (o == 1) {
            rc = -1;
            break;
        }
        /* The boundary's inside is the left of each loop as walked in the
        ** plane's (u, v): the outer loop must turn counter-clockwise there,
        ** a hole clockwise. The table's own turning decides, and a loop
        ** that turns the other way is stored reversed: the trimmed display
        ** follows the walking order alone, the machining queries the order
        ** with its turn mark, so only a loop that runs the wanted way reads
        ** alike in both. */
        int outer = owner_loop[k] == 0;
        r[k].link.code |= FLAT_TRIM_MARK;
        double area = fl_uv_area(&r[k]);
        if ((outer && area < 0) || (!outer && area > 0))
            fl_trim_reverse(&r[k]);
    }
    std::vector<uint32_t> curves;
    for (uint32_t k = 0; k < n && rc == 0; k++) {
        uint32_t off = 0;
        rc = fl_trim_store(&r[k], &off);
        if (off)
            stored.push_back(off);
        if (rc == 0)
            curves.push_back(off);
    }
    for (uint32_t k = 0; k < n; k++)
        curve_on_surf_free(&r[k]);
    sary_free(&recs, 0);
    if (rc == 0 && curves.empty())
        rc = -1;
    if (rc == 0) {
        bnd_alloc();
        rc = grp_build_from(&s, curves.data(), (uint32_t)curves.size());
        if (rc == 0)
            rc = grp_store_boundaries(0);
        grp_finish();
        bnd_free();
    }
    surf_close(&s);
    if (rc != 0) {
        fl_unstore(stored);
        if (stopped) {
            evt_take_esc();
            msg_error(0, FLAT_STOPPED);
        }
        return -1;
    }
    for (uint32_t c : curves)
        ent_show(c);
    return 0;
}

int fl_cmp_tilt(const flat_chain &a, const flat_chain &b) { return a.tilt > b.tilt; }

/* The chains of one plane group nested in the group's view, walked. */
int fl_group_caps(const flat_group *g, int caps, const vec3 *vector)
{
    view_rec view{};
    view_from_normal(&view, &g->normal);
    tnode_forest *tree = tnode_forest_new(FLAT_TREE_USER);
    if (!tree || ctree_build_simple(&view, g->chains, g->count, 0, tree) != 0) {
        ctree_free(tree);
        return -1;
    }
    surf_flat_walk_tree(tnode_first_root(tree), caps, vector);
    ctree_free(tree);
    return 0;
}

} // namespace

/* ---- one flat surface ---- */

int surf_flat_from_curves(curve_obj *loops, uint32_t count, uint32_t flags)
{
    if (!curve_is_closed(&loops[0], chain_tol)) {
        msg_error(0, FLAT_NOT_CLOSED);
        return -1;
    }
    vec3 normal;
    if (curve_plane(&loops[0], chain_tol, &normal, nullptr) != 1) {
        if (flags & FLAT_SAY_NOT_PLANAR)
            msg_error(0, FLAT_NOT_PLANAR);
        return -1;
    }
    for (uint32_t i = 1; i < count; i++) {
        vec3 hn;
        if (!curve_is_closed(&loops[i], chain_tol) || curve_plane(&loops[i], chain_tol, &hn, nullptr) != 1 ||
            std::fabs(v3_dot(&hn, &normal)) < 1e-8)
            return -1;
    }
    view_rec view{};
    view_from_normal(&view, &normal);
    return fl_build(loops, count, &view);
}

/* ---- nesting and caps ---- */

void surf_flat_region(void *outer, void **holes, uint32_t hole_count, int caps, const vec3 *vector)
{
    std::vector<curve_obj> loops;
    loops.push_back(static_cast<chain_rec *>(outer)->curve);
    for (uint32_t i = 0; i < hole_count; i++)
        loops.push_back(static_cast<chain_rec *>(holes[i])->curve);
    uint32_t n = (uint32_t)loops.size();
    if (caps == 0 || caps == 2)
        (void)surf_flat_from_curves(loops.data(), n, 0);
    if ((caps == 1 || caps == 2) && vector) {
        vec3 back{-vector->x, -vector->y, -vector->z};
        for (curve_obj &c : loops)
            fl_loop_shift(&c, vector);
        (void)surf_flat_from_curves(loops.data(), n, 0);
        for (curve_obj &c : loops)
            fl_loop_shift(&c, &back);
    }
    static_cast<chain_rec *>(outer)->curve = loops[0];
    for (uint32_t i = 0; i < hole_count; i++)
        static_cast<chain_rec *>(holes[i])->curve = loops[i + 1];
}

void surf_flat_walk_tree(void *node, int caps, const vec3 *vector)
{
    for (void *at = node; at; at = tnode_next(at)) {
        std::vector<void *> holes;
        for (void *c = tnode_first_child(at); c; c = tnode_next(c))
            holes.push_back(c);
        surf_flat_region(at, holes.data(), (uint32_t)holes.size(), caps, vector);
        /* islands inside a hole are outer loops of their own */
        for (void *h : holes)
            surf_flat_walk_tree(tnode_first_child(h), caps, vector);
    }
}

/* ---- plane groups ---- */

int surf_flat_group_chains(flat_group **groups, uint32_t *count)
{
    *groups = nullptr;
    *count = 0;
    std::vector<flat_chain> recs;
    const vec3 Z{0, 0, 1};
    for (uint32_t i = 0; i < chain_count(); i++) {
        curve_obj c{};
        if (curve_open_chain(i, &c, 0) != 0)
            continue;
        vec3 n;
        if (curve_plane_normal(&c, tol_world, &n) == 1) {
            view_rec view{};
            view_from_normal(&view, &n);
            double b[6];
            if (fl_loop_box(&c, &view, b) == 0) {
                flat_chain r{};
                r.normal = n;
                r.chain = i;
                r.tilt = std::fabs(v3_dot(&Z, &n));
                vec3 lo{b[1], b[3], b[5]}, hi{b[0], b[2], b[4]};
                view_local_to_world(&lo, &r.lo, &view);
                view_local_to_world(&hi, &r.hi, &view);
                recs.push_back(r);
            }
        }
        curve_close(&c);
    }
    if (recs.empty())
        return -1;
    std::stable_sort(recs.begin(), recs.end(), fl_cmp_tilt);
    std::vector<flat_group> out;
    const double band = 5 * m_pi / 180;
    for (size_t first = 0; first < recs.size();) {
        size_t end = first;
        while (end < recs.size() && std::fabs(recs[end].tilt - recs[first].tilt) <= band)
            end++;
        for (;;) {
            size_t ref = first;
            while (ref < end && recs[ref].used)
                ref++;
            if (ref == end)
                break;
            const flat_chain &R = recs[ref];
            std::vector<uint32_t> idx;
            /* one plane: both box corners of the chain within 2 TOLERANCE of
            ** the reference plane (same normal and offset) */
            for (size_t j = ref; j < end; j++) {
                flat_chain &J = recs[j];
                if (J.used || fl_plane_gap(&R.normal, &J.lo, &R.lo) >= 2 * tol_world ||
                    fl_plane_gap(&R.normal, &J.hi, &R.lo) >= 2 * tol_world)
                    continue;
                J.used = 1;
                idx.push_back(J.chain);
            }
            flat_group g{};
            g.count = (uint32_t)idx.size();
            g.normal = R.normal;
            g.chains = (uint32_t *)emalloc(g.count * sizeof(uint32_t));
            if (!g.chains) {
                surf_flat_groups_free(out.data(), (uint32_t)out.size());
                return -1;
            }
            std::memcpy(g.chains, idx.data(), g.count * sizeof(uint32_t));
            out.push_back(g);
        }
        first = end;
    }
    *groups = (flat_group *)emalloc(out.size() * sizeof(flat_group));
    if (!*groups) {
        surf_flat_groups_free(out.data(), (uint32_t)out.size());
        return -1;
    }
    std::memcpy(*groups, out.data(), out.size() * sizeof(flat_group));
    *count = (uint32_t)out.size();
    return 0;
}

void surf_flat_groups_free(flat_group *groups, uint32_t count)
{
    for (uint32_t i = 0; groups && i < count; i++)
        efree_any(groups[i].chains);
    efree_any(groups);
}

int surf_flat_chains_caps(int caps, const vec3 *vector)
{
    flat_group *groups = nullptr;
    uint32_t n = 0;
    if (surf_flat_group_chains(&groups, &n) != 0)
        return 0;
    int rc = 0;
    for (uint32_t i = 0; i < n && rc == 0; i++)
        if (fl_group_caps(&groups[i], caps, vector) != 0) {
            chain_end();
            hilite_clear_all();
            rc = -1;
        }
    surf_flat_groups_free(groups, n);
    return rc;
}

void surf_flat_from_chains() { (void)surf_flat_chains_caps(0, nullptr); }

/* ---- options ---- */

void surf_flat_set_chain_opts()
{
    fl_form[0] = {927, nullptr, nullptr, 0};
    fl_form[1] = {972, nullptr, &fl_opt_plane, 1};
    fl_form[2] = {973, nullptr, &fl_opt_angle, 1};
    fl_form[3] = {974, nullptr, fl_opt_value, 9};
    fl_form[4] = {0, nullptr, nullptr, 0};
    if (fl_opt_plane < 0 || fl_opt_angle < 0)
        fld_defaults(fl_form);
    fl_chain_params.flags = fl_opt_angle == 0 ? 1u : 0u;
    fl_chain_params.kind = 2;
    fl_chain_params.plane = fl_opt_plane;
    fl_chain_params.angle = fl_opt_angle;
    fl_chain_params.limit = std::atof(fl_opt_value);
    fl_chain_params.form = fl_form;
}

static void fl_form_refresh()
{
    static const int none[] = {-1}, value[] = {3, -1};
    form_disable_fields(fl_opt_angle == 0 ? value : none);
}

int surf_flat_opts_form()
{
    surf_flat_set_chain_opts();
    form_on_refresh_set(2, fl_form_refresh);
    int r = form_run(fl_form, 1);
    form_on_refresh_reset();
    return r == FORM_CANCELLED ? -1 : 0;
}

/* ---- sources of loops ---- */

void surf_flat_pick(int32_t h)
{
    uint8_t type = ent_type(h);
    nurbs_curve nc;
    nurbs_curve_init(&nc);
    int rc = -1;
    if (type == ENT_GRID_SURF || type == ENT_NURBS_SURF) {
        nurbs_surf ns;
        nurbs_surf_init(&ns);
        uint32_t off = 0, mask = 0, code = 0;
        if (nurbs_surf_from_entity(&ns, &off, &mask, h) == 0 && mask) {
            nurbs_edge_code(mask, &code);
            rc = nurbs_surf_edge_curve(code, &nc, &ns);
        }
        nurbs_surf_free(&ns);
    } else {
        uint32_t off = 0;
        rc = nurbs_curve_from_entity(&nc, &off, h, 0);
    }
    if (rc == 0)
        rc = nurbs_curve_close_gap(&nc);
    hilite_clear_all();
    nurbs_curve *mem = &nc;
    curve_obj c{};
    if (rc == 0 && curve_init_from_data(&c, CURVE_MEM_NURBS, &mem) == 0 && curve_open(&c) == 0) {
        (void)surf_flat_from_curves(&c, 1, FLAT_SAY_NOT_PLANAR);
        curve_close(&c);
    }
    nurbs_curve_free(&nc);
}

static void fl_chain()
{
    surf_flat_set_chain_opts();
    if (chain_begin(1, 0, 2, &fl_chain_params) != 0)
        return;
    chain_mark_candidates(0xffffffffu);
    msg_prompt2(FLAT_CHAIN_PROMPT);
    int r = chain_run_ex(FLAT_CHAIN_TITLE, nullptr, 0, 5);
    if (r == 32) {
        chain_end();
        menu_escape();
        return;
    }
    if (r == 31) {
        chain_end();
        menu_back();
        return;
    }
    msg_prompt2(0);
    hilite_clear_all();
    surf_flat_from_chains();
    chain_end();
}

static void fl_pick_chains()
{
    chain_params *p = chain_params_b();
    if (chain_begin(1000, 0, 2, p) != 0)
        return;
    chain_mark_candidates(0xffffffffu);
    int32_t keep = p->plane;
    p->plane = 1;
    int count = 0;
    int r = chain_pick_chains(&count);
    p->plane = keep;
    if (r == 32) {
        chain_end();
        menu_escape();
        return;
    }
    hilite_clear_all();
    if (count > 0)
        surf_flat_from_chains();
    chain_end();
}

int surf_flat_cmd()
{
    pick_ctx ctx{};
    pick_ctx_push(&ctx, 2, fl_pick_action);
    uint32_t mask_before = sel_get_type_mask();
    sel_set_type_mask(surf_pick_mask() | curve_pick_mask());
    int def = FLAT_ITEM_CHAIN;
    for (;;) {
        msg_prompt2(0);
        msg_prompt(FLAT_PROMPT);
        fl_hit = -1;
        int r = menu(FLAT_MENU, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << def, pick_entity_cb);
        if (r == -1 && fl_hit >= 0) {
            surf_flat_pick(fl_hit);
        } else if (r == FLAT_ITEM_CHAIN) {
            fl_chain();
            def = 0;
        } else if (r == FLAT_ITEM_CHAINS) {
            fl_pick_chains();
            def = 0;
        } else if (r == FLAT_ITEM_OPTIONS) {
            if (surf_flat_opts_form() == 0)
                surf_flat_set_chain_opts();
        } else if (r == 31 || r == -2) {
            break;
        } else if (r == 32) {
            pick_ctx_pop();
            sel_set_type_mask(mask_before);
            menu_escape();
            return 0;
        } else if (r >= 0) {
            def = r;
        }
    }
    pick_ctx_pop();
    sel_set_type_mask(mask_before);
    msg_prompt_text("%s", "");
    return 0;
}
