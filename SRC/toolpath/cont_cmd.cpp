/*
** cont_cmd.cpp -- the pocket, contour and chain-cut commands: the chaining,
** the parameter dialog, the nesting of the chains and the region pick, the
** boundaries and islands a level machines, and the motion file.
**
** The nesting is worked out on the chains' own loops in the tool plane (a
** loop's depth is the number of closed loops around it), so it holds for
** every kind of chain the loader walks.
*/
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/draw.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/stack.h"
#include "database/ent.h"
#include "database/pick.h"
#include "kernel/box.h"
#include "kernel/chain.h"
#include "kernel/plane.h"
#include "toolpath/cont.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lead.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_form.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

char cont_entry_summary[16], cont_exit_summary[16], cont_ramp_summary[16];

/* A chain made from a point is a pocket's island when it crosses the tool's
** profile curve an odd number of times. No tool record holds a profile
** curve, so there is nothing to cross and such a chain stays a boundary. */
int cont_profile_crossings(uint32_t) { return 0; }

namespace {

constexpr int MSG_NOTHING_TO_CUT = 1780;
constexpr int MSG_NO_REGION = 1000;
constexpr int MSG_OPEN_POCKET = 2021;
constexpr int MSG_STOPPED_EMPTY = 2024;
constexpr int MSG_PASS_LOST = 2025;

form_item tool_list[] = {
    {256, nullptr, nullptr, 0},
    {342, nullptr, cut_params.tool_number, 6},
    {257, nullptr, cut_params.corner_radius, 9},
    {258, nullptr, cut_params.radius, 9},
    {294, nullptr, &cut_params.prog_point, 1},
    {0, nullptr, nullptr, 0},
};

constexpr int OP_SIDE = 0, OP_TOTAL_WIDTH = 13;
form_item op_list[] = {
    {62, nullptr, &cont_dlg.side, 1},
    {63, nullptr, cut_params.tolerance, 9},
    {66, nullptr, cut_params.clearance, 7},
    {323, nullptr, cont_dlg.feed_height, 7},
    {293, nullptr, &cont_dlg.depth_ref, 1},
    {65, nullptr, cont_dlg.ref_typed, 9},
    {352, nullptr, cont_dlg.taper, 7},
    {319, nullptr, cont_entry_summary, 15},
    {320, nullptr, cont_exit_summary, 15},
    {669, nullptr, cont_ramp_summary, 15},
    {321, nullptr, &cont_dlg.approach_mode, 1},
    {322, nullptr, cont_dlg.approach_dist, 5},
    {64, nullptr, nullptr, 0},
    {242, nullptr, cont_dlg.total_width, 7},
    {243, nullptr, cont_dlg.side_rough, 7},
    {244, nullptr, cont_dlg.side_nfinish, 7},
    {245, nullptr, cont_dlg.side_finish, 7},
    {246, nullptr, cut_params.dim4, 7},
    {247, nullptr, cont_dlg.total_depth, 7},
    {248, nullptr, cont_dlg.depth_rough, 7},
    {249, nullptr, cont_dlg.depth_nfinish, 7},
    {250, nullptr, cont_dlg.depth_finish, 7},
    {251, nullptr, cont_dlg.depth_stock, 7},
    {0, nullptr, nullptr, 0},
};
static_assert(sizeof op_list / sizeof *op_list == 24);

form_item wire_tool_list[] = {
    {256, nullptr, nullptr, 0},
    {342, nullptr, cut_params.tool_number, 6},
    {910, nullptr, cut_params.radius, 9},
    {0, nullptr, nullptr, 0},
};
form_item wire_list[] = {
    {911, nullptr, &cont_dlg.side, 1},
    {912, nullptr, cut_params.tolerance, 9},
    {913, nullptr, cont_entry_summary, 15},
    {914, nullptr, cont_exit_summary, 15},
    {915, nullptr, &cont_dlg.approach_mode, 1},
    {916, nullptr, cont_dlg.approach_dist, 5},
    {917, nullptr, cont_dlg.side_nfinish, 7},
    {918, nullptr, cont_dlg.side_finish, 7},
    {919, nullptr, cut_params.dim4, 7},
    {0, nullptr, nullptr, 0},
};

form_item chain_list[] = {
    {267, nullptr, &cont_toolpos, 1},
    {1005, nullptr, cut_params.dim4, 9},
    {1003, nullptr, cut_params.tolerance, 9},
    {1004, nullptr, cut_params.clearance, 9},
    {67, nullptr, cut_params.ref_height, 9},
    {719, nullptr, cut_params.feed_dist, 9},
    {712, nullptr, cut_params.lead_text[0], 13},
    {713, nullptr, cut_params.lead_text[1], 13},
    {716, nullptr, cut_params.lead_text[2], 13},
    {720, nullptr, &cont_walk_side, 1},
    {0, nullptr, nullptr, 0},
};

/* ---- the loops of the chains, their nesting and their heights ---- */

struct wall {
    uint32_t       chain;
    int            depth;        /* 1 outermost; open chains 1 */
    int            from_point;   /* made by the chaining from a point and a direction */
    double         height;       /* start point in the tool plane + corner radius */
    cont_pass_loop loop;
};

/* The midpoint of an element. */
vec3 elem_mid(const cont_elem &e)
{
    if (!e.arc)
        return {(e.p.x + e.q.x) / 2, (e.p.y + e.q.y) / 2, 0};
    vec3 m;
    arc_point_at_angle(&m, nullptr, &e.a, e.a.sweep / 2);
    return {m.x, m.y, 0};
}

/* Whether loop L lies inside the polygon P of another closed loop. It is
** judged at the first element midpoint of L clear of P's edges: an island
** sharing an edge or a corner with its boundary has midpoints on that
** boundary, where inside or outside is a matter of rounding. A loop with no
** midpoint clear of P runs along P and is not inside it. */
bool loop_inside(const cont_pass_loop &L, const std::vector<vec3> &P)
{
    if (P.size() < 3)
        return false;
    double lo[2] = {P[0].x, P[0].y}, hi[2] = {P[0].x, P[0].y};
    for (const vec3 &v : P) {
        lo[0] = std::min(lo[0], v.x), hi[0] = std::max(hi[0], v.x);
        lo[1] = std::min(lo[1], v.y), hi[1] = std::max(hi[1], v.y);
    }
    double clear = 1e-7 * std::max(hi[0] - lo[0], hi[1] - lo[1]);
    for (const cont_elem &e : L.e) {
        vec3 m = elem_mid(e);
        double d2 = DBL_MAX;
        for (size_t k = 0; k < P.size(); k++) {
            const vec3 &a = P[k], &b = P[(k + 1) % P.size()];
            double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
            double t = l2 > 0 ? std::clamp(((m.x - a.x) * dx + (m.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
            double ex = a.x + t * dx - m.x, ey = a.y + t * dy - m.y;
            d2 = std::min(d2, ex * ex + ey * ey);
        }
        if (d2 > clear * clear)
            return cont_polygon_holds(P, m.x, m.y);
    }
    return false;
}

/* Chains whose start points differ in height by no more than a tenth of
** the machining tolerance (0.0001 at the usual 0.001) are at one height. */
double same_height() { return 0.1 * cont_tolerance(); }

/* The number of closed loops round a point; with a height given, only
** loops at that height count (height mode 2 nests a chain in one at its
** own height only). */
int depth_of_point(const std::vector<wall> &w, const std::vector<std::vector<vec3>> &polys, double x,
                   double y, size_t skip, const double *at = nullptr)
{
    int d = 0;
    for (size_t i = 0; i < w.size(); i++)
        if (i != skip && w[i].loop.closed && polys[i].size() > 2 &&
            (!at || std::fabs(w[i].height - *at) <= same_height()) && cont_polygon_holds(polys[i], x, y))
            d++;
    return d;
}

/* ---- the region pick ---- */

ipt region_click;
int on_click(int x, int y)
{
    region_click = {x, y};
    return 0;
}

struct level_set {
    int first, last, outside;     /* last 0: no limit */
};

int levels_below()
{
    if (cont_settings.kind[9] == 0 || cont_settings.kind[9] == 255)
        return 0;
    return std::max(1, (int)std::strtol(cont_settings.text[9], nullptr, 10));
}

/* The levels of the click placed at the height of `ref`, counting the
** loops at that height only when `at` is given: 0, 1 ask again (the click
** does not place, or a pocket's click is outside every boundary), 2 none
** (a pocket's click outside, with `at`: no error, the region is left out). */
int levels_of_click(const std::vector<wall> &w, const std::vector<std::vector<vec3>> &polys,
                    const view_rec *plane, int pocket, const ipt &click, uint32_t ref, const double *at,
                    level_set *out)
{
    vec3 start, world, local;
    chain_end_pt(&start, ref, 0);
    if (cplane_screen_pt_in(view_active(), &start, &click, &world) == 0)
        return 1;
    view_world_to_local(&world, &local, plane);
    int d = depth_of_point(w, polys, local.x, local.y, (size_t)-1, at);
    out->outside = 0;
    if (d == 0) {
        if (pocket) {
            if (at)
                return 2;
            msg_error(0, MSG_NO_REGION);
            return 1;
        }
        out->outside = 1;
    }
    out->first = d;
    int n = levels_below();
    out->last = n ? d + 2 * n - 1 : 0;
    return 0;
}

/* The level sets of the clicked point: one for the first root, or in
** height mode 2 (`roots` given) one per root, each found at its root's
** height; `has` tells which roots got one. 0, 1 ask again, -1 abandoned. */
int pick_region(const std::vector<wall> &w, const std::vector<std::vector<vec3>> &polys,
                const view_rec *plane, int pocket, level_set *out, const std::vector<size_t> *roots,
                std::vector<level_set> *sets, std::vector<char> *has)
{
    msg_prompt(pocket ? 999 : 1143);
    ipt click;
    int rc = cont_side_prompt(pocket ? 559 : 42, &click);
    msg_prompt(0);
    if (rc != 0)
        return -1;
    if (!roots)
        return levels_of_click(w, polys, plane, pocket, click, w.front().chain, nullptr, out);
    sets->assign(roots->size(), level_set{1, 0, 0});
    has->assign(roots->size(), 0);
    for (size_t r = 0; r < roots->size(); r++) {
        const wall &root = w[(*roots)[r]];
        size_t same = 0;
        while (same < r && std::fabs(w[(*roots)[same]].height - root.height) >= same_height())
            same++;
        if (same < r) {
            (*sets)[r] = (*sets)[same];
            (*has)[r] = (*has)[same];
            continue;
        }
        int k = levels_of_click(w, polys, plane, pocket, click, root.chain, &root.height, &(*sets)[r]);
        if (k == 1)
            return 1;
        (*has)[r] = k == 0;
    }
    return 0;
}

/* Boundaries 0, islands 1, left out -1. */
int classify(const wall &w, const level_set &ls, int pocket)
{
    if (!w.loop.closed)
        return 0;
    if (w.from_point)
        return pocket ? cont_profile_crossings(w.chain) % 2 : 0;
    bool in = w.depth >= ls.first && (ls.last == 0 || w.depth <= ls.last);
    if (in)
        return (w.depth - ls.first) % 2 ? 1 : 0;
    return w.depth == 1 && ls.outside ? 1 : -1;
}

/* Boundaries turn counter-clockwise and islands clockwise for a left side,
** the other way round for a right one, so that the side is the material. */
void orient(cont_pass_loop *L, int island, int side)
{
    if (!L->closed || side == 0)
        return;
    bool ccw = cont_loop_area(L) > 0;
    bool want = (side == 2) != (island != 0);
    if (ccw != want)
        cont_loop_reverse(L);
}

/* A chain the chaining closed (its ends within the chaining tolerance)
** whose loop comes back open is closed by a line over the gap. */
void close_within_tolerance(cont_pass_loop *L, uint32_t chain)
{
    if (L->closed || L->e.empty() || !chain_is_closed(chain))
        return;
    const vec3 a = L->e.back().q, b = L->e.front().p;
    if (std::hypot(a.x - b.x, a.y - b.y) > (double)chain_tol)
        return;
    cont_elem gap{};
    gap.p = a;
    gap.q = b;
    L->e.push_back(gap);
    L->closed = 1;
}

/* The gap between the ends of a loop. */
double loop_gap(const cont_pass_loop &L)
{
    const vec3 &a = L.e.back().q, &b = L.e.front().p;
    return std::hypot(a.x - b.x, a.y - b.y);
}

/* Half the diagonal of the loops' box: no offset inside them reaches
** farther. */
double loops_reach(const std::vector<cont_pass_loop> &loops)
{
    double lo[2], hi[2];
    return cont_walls_box(loops, lo, hi) ? 0.5 * std::hypot(hi[0] - lo[0], hi[1] - lo[1]) : 0.0;
}

/* ---- the dialog ---- */

double first_chain_height;

void set_text(char *buf, size_t size, double v)
{
    std::snprintf(buf, size, "%1.*f", cont_decimals(v), v);
}

void end_chaining()
{
    hilite_clear_all();
    chain_end();
}

/* The summary fields of the dialog open the lead and ramp forms. */
void open_entry_form() { cont_entry_form(); }
void open_exit_form() { cont_exit_form(); }
void open_ramp_form() { cont_ramp_form(); }
void open_lead_in() { lead_in_form(); }
void open_lead_out() { lead_out_form(); }
void open_lead_ramp()
{
    lead_ramp_label_mode_set(0);
    lead_ramp_form();
    lead_ramp_label_mode_set(1);
}

const tf_hook mill_hooks[] = {{12, open_entry_form, nullptr}, {13, open_exit_form, nullptr},
                              {14, open_ramp_form, nullptr}, {-1, nullptr, nullptr}};
const tf_hook wire_hooks[] = {{5, open_entry_form, nullptr}, {6, open_exit_form, nullptr},
                              {-1, nullptr, nullptr}};
const tf_hook chain_hooks[] = {{5, nullptr, cont_chain_form_refresh},
                               {11, open_lead_in, cont_chain_form_refresh},
                               {12, open_lead_out, cont_chain_form_refresh},
                               {13, open_lead_ramp, cont_chain_form_refresh},
                               {-1, nullptr, nullptr}};

/* Heights of the chains in the tool plane. */
double chain_height(uint32_t chain, const view_rec *plane)
{
    vec3 p, q;
    chain_end_pt(&p, chain, 0);
    view_world_to_local(&p, &q, plane);
    return q.z;
}

/* How a command's motion file ends, by the generation's result: written
** whole (0), it is committed (-1 when that fails); with no move at all the
** command is refused with a message and the file dropped, so no empty
** program passes for a finished one; stopped or failed (any other result),
** it keeps what was written behind the incomplete mark, and says so. */
int close_output(int rc)
{
    if (rc == 0)
        return mfile_close() == 0 ? 0 : -1;
    if (rc == CONT_EMPTY) {
        msg_error(0, MSG_NOTHING_TO_CUT);
        mfile_discard();
        return -1;
    }
    if (rc == CONT_LOST)
        return mfile_close_incomplete(MSG_PASS_LOST);
    return mfile_close_incomplete();
}

/* The classified chains' loops, turned so that the side is the material,
** with their keys; 0, or -1 when there is none. */
int cont_load_boundaries(std::vector<wall> &walls, const std::vector<int> &kind, int side, cont_bounds *out)
{
    for (size_t i = 0; i < walls.size(); i++) {
        int k = kind[i];
        if (k < 0)
            continue;
        cont_pass_loop &L = walls[i].loop;
        L.island = k;
        L.pass = -1;
        orient(&L, k, side);
        out->loop[k].push_back(L);
        out->key[k].push_back(walls[i].height);
    }
    for (int k = 0; k < 2; k++)
        out->done[k].assign(out->loop[k].size(), 0);
    return out->loop[0].empty() && out->loop[1].empty() ? -1 : 0;
}

}  // namespace

int cont_loop_level_state(double key, int island, const cont_ctx *ctx)
{
    /* A chain within a fiftieth of the machining tolerance (2e-5 at the
    ** usual 0.001) of a level is at it. There a boundary takes part and an
    ** island does not (the level is its top: it is cut round only below),
    ** except in height mode 2, whose levels are the chains' own heights: an
    ** island at the height of its boundary is part of that level, or the
    ** pocket would be cleared through it. */
    const double at_level = 0.02 * cont_tolerance();
    int zmode = cont_z_mode();
    double level = ctx->cur_depth;
    if (zmode == 0 || key > level + at_level)
        return 3;
    if (key >= level - at_level)
        return zmode == 2 || !island ? 2 : 1;
    return 0;
}

int cont_select_level_loops(const cont_bounds *b, const cont_ctx *ctx, std::vector<cont_pass_loop> *out,
                            std::vector<size_t> which[2])
{
    /* the loops are not kept in key order: every one is asked */
    out->clear();
    int n = 0;
    for (int k = 0; k < 2; k++)
        for (size_t i = 0; i < b->loop[k].size(); i++)
            if (!b->done[k][i] && cont_loop_level_state(b->key[k][i], k, ctx) >= 2) {
                out->push_back(b->loop[k][i]);
                which[k].push_back(i);
                n++;
            }
    return n;
}

void cont_dialog_defaults()
{
    op_list[OP_TOTAL_WIDTH].value = cont_dlg.total_width;
    fld_defaults(op_list);
    fld_defaults(wire_list);
    fld_defaults(chain_list);
    for (form_item *l : {op_list, wire_list, chain_list})
        fld_units_register(l);
}

int cont_side_prompt(int title, ipt *pos)
{
    menu_set_text_msg(-1, title);
    menu_set_text_msg(0, 595);
    int r = menu(3, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 0, on_click);
    if (r != -1)
        return -1;
    *pos = region_click;
    return 0;
}

int cont_select_chains(int prompt, uint32_t chain_flags, lst *points, int mode)
{
    if (mode == 1)
        chain_begin(1000, 0, 2, chain_params_b());
    else
        chain_begin(1000, 0, 1, chain_params_a());
    chain_mark_candidates(sel_all_types());
    int count = 0;
    int r = chain_interactive(prompt, nullptr, 0, chain_flags, &count, points);
    if (r == -1 || (r == -2 && chain_count() > 0))
        return 0;
    end_chaining();
    return r == 32 ? 32 : -1;
}

void cont_params_on_tool()
{
    double r = tool_cur.radius;
    if (nc_cut_menu_index() != 0) {
        set_text(cont_dlg.side_rough, sizeof cont_dlg.side_rough, cont_setting(4, r, 0));
        set_text(cont_dlg.side_finish, sizeof cont_dlg.side_finish, cont_setting(5, r, 0));
        set_text(cont_dlg.depth_rough, sizeof cont_dlg.depth_rough, cont_setting(6, r, 0));
        set_text(cont_dlg.depth_finish, sizeof cont_dlg.depth_finish, cont_setting(7, r, 0));
        set_text(cut_params.clearance, sizeof cut_params.clearance, cont_setting(8, r, 0) + first_chain_height);
    }
    set_text(cont_dlg.approach_dist, sizeof cont_dlg.approach_dist, cont_setting(3, r, 0));
}

int cont_params_form(form_item *tools, form_item *ops, uint32_t mode_word)
{
    int wire = (mode_word & 0xF000) == 0x6000;
    const tf_hook *hooks = wire ? wire_hooks : (mode_word & 0xF000) == 0x3000 ? chain_hooks : mill_hooks;
    for (int ask_file = 1;;) {
        if (ask_file && file_dlg_ask(SLOT_INC, 1) != 0) {
            end_chaining();
            return -1;
        }
        cont_opt_from_texts();
        if (tool_form_run_hooks(wire ? TLIB_WIRE_EDM : TLIB_MILL, (int)mode_word, tools, ops,
                                cont_params_on_tool, hooks) != 0) {
            ask_file = 1;
            continue;
        }
        /* a side step the passes cannot clear with goes back to the dialog
        ** with everything as entered */
        double v1, v2;
        int bad = (mode_word & 0xF000) == 0x2000 ? cont_step_check(cont_op_mode() == 1, tool_cur.radius, &v1, &v2) : 0;
        if (bad == 0)
            break;
        if (bad == CONT_MSG_STEP_NONE)
            msg_error(0, bad, v1);
        else
            msg_error(0, bad, v1, v2);
        ask_file = 0;
    }
    return 0;
}

int cont_generate(int pocket)
{
    view_rec *plane = mfile_tool_plane();
    lst *pts = lst_create();
    int r = cont_select_chains(pocket ? 559 : 42, pocket ? 243 : 227, pts, 0);
    if (r != 0) {
        lst_destroy(pts);
        if (r == 32)
            menu_escape();
        else
            menu_back();
        return -1;
    }
    first_chain_height = chain_height(0, plane);
    op_list[OP_TOTAL_WIDTH].value = pocket ? nullptr : cont_dlg.total_width;
    cont_op_mode_set(pocket);
    cont_ramp_bind();
    if (cont_z_mode() != 0)
        cont_dlg.depth_ref = 0;
    int wire = nc_cut_menu_index() == 0;
    int fold;
    int rc;
    if (wire) {
        rc = cont_params_form(wire_tool_list, wire_list, 0x6000);
        fold = cont_wire_settings.fold != 0 && cont_wire_settings.fold != 255;
    } else {
        op_list[OP_SIDE].record = pocket ? 982 : 62;
        if (pocket && cont_dlg.side > 0)
            cont_dlg.side--;
        rc = cont_params_form(tool_list, op_list, 0x2000);
        if (pocket)
            cont_dlg.side++;
        fold = pocket || cont_choice(CONT_C_FOLD);
    }
    (void)fold;   /* the passes are cleaned loops: nothing retraces */
    if (cont_z_mode() != 0)
        cont_dlg.depth_ref = 0;
    if (rc != 0) {
        lst_destroy(pts);
        return -1;
    }
    return cont_generate_run(pocket, plane, pts);
}

int cont_generate_run(int pocket, view_rec *plane, lst *pts)
{
    int wire = nc_cut_menu_index() == 0;
    if (wire)
        tool_cur.corner_radius = 0;
    {
        /* the record is packed: no references into it */
        double r = tool_cur.radius, cr = tool_cur.corner_radius;
        tool_cur.radius = r < cr ? cr : r;
    }
    int side = cont_side();
    int zmode = cont_z_mode();

    /* the chains' loops and their nesting */
    std::vector<wall> walls;
    uint32_t n = chain_count();
    for (uint32_t c = 0; c < n; c++) {
        wall w{};
        w.chain = c;
        const chain_tab_rec *t = chain_rec_at(c);
        w.from_point = t && (t->flags & CHAIN_FROM_POINT);
        w.height = chain_height(c, plane) + tool_cur.corner_radius;
        if (cont_load_chain(c, plane, &w.loop) != 0)
            continue;
        close_within_tolerance(&w.loop, c);
        w.loop.owner = (int)c;
        if (!pocket && side == 0)
            w.loop.closed = 0;      /* one pass along each chain, nothing nests */
        walls.push_back(std::move(w));
        if (check_abort()) {
            evt_take_esc();
            msg_error(0, MSG_STOPPED_EMPTY);
            end_chaining();
            lst_destroy(pts);
            return -1;
        }
    }
    std::vector<std::vector<vec3>> polys;
    int closed = 0;
    for (const wall &w : walls)
        polys.push_back(w.loop.closed ? cont_loop_polygon(w.loop) : std::vector<vec3>{});
    for (size_t i = 0; i < walls.size(); i++) {
        if (!walls[i].loop.closed) {
            walls[i].depth = 1;
            continue;
        }
        closed++;
        walls[i].depth = 1;
        for (size_t j = 0; j < walls.size(); j++)
            if (j != i && walls[j].loop.closed &&
                (zmode != 2 || std::fabs(walls[j].height - walls[i].height) <= same_height()) &&
                loop_inside(walls[i].loop, polys[j]))
                walls[i].depth++;
    }
    int roots = (int)std::count_if(walls.begin(), walls.end(),
                                   [](const wall &w) { return w.loop.closed && w.depth == 1; });
    level_set ls{1, 0, 0};
    /* height mode 2: every root is a region with its own level set, and a
    ** closed chain belongs to the root at its height round it */
    std::vector<size_t> root_of(walls.size(), SIZE_MAX), root_walls;
    std::vector<level_set> root_sets;
    std::vector<char> root_has;
    bool per_root = false;
    if (closed > 0 && !(!pocket && side == 0) && !(pocket && roots < 2)) {
        per_root = zmode == 2;
        if (per_root) {
            for (size_t i = 0; i < walls.size(); i++)
                if (walls[i].loop.closed && walls[i].depth == 1)
                    root_walls.push_back(i);
            for (size_t i = 0; i < walls.size(); i++) {
                if (!walls[i].loop.closed || walls[i].from_point)
                    continue;
                for (size_t r = 0; r < root_walls.size(); r++) {
                    size_t j = root_walls[r];
                    if (j == i || (std::fabs(walls[j].height - walls[i].height) <= same_height() &&
                                   loop_inside(walls[i].loop, polys[j]))) {
                        root_of[i] = r;
                        break;
                    }
                }
            }
        }
        for (;;) {
            int p = pick_region(walls, polys, plane, pocket, &ls, per_root ? &root_walls : nullptr,
                                &root_sets, &root_has);
            if (p == 0)
                break;
            if (p < 0) {
                end_chaining();
                lst_destroy(pts);
                return -1;
            }
        }
    }
    std::vector<int> kind(walls.size());
    for (size_t i = 0; i < walls.size(); i++)
        if (per_root && root_of[i] != SIZE_MAX)
            kind[i] = root_has[root_of[i]] ? classify(walls[i], root_sets[root_of[i]], pocket) : -1;
        else
            kind[i] = classify(walls[i], ls, pocket);
    cont_bounds bd;
    if (cont_load_boundaries(walls, kind, side, &bd) != 0) {
        msg_error(0, MSG_NOTHING_TO_CUT);
        end_chaining();
        lst_destroy(pts);
        return -1;
    }
    const std::vector<cont_pass_loop> &bound = bd.loop[0], &isl = bd.loop[1];
    const std::vector<double> &bound_h = bd.key[0], &isl_h = bd.key[1];
    /* A pocket's passes step inward until no loop is left: round an open
    ** boundary they never run out. */
    if (pocket && side != 0)
        for (const cont_pass_loop &L : bound)
            if (!L.closed) {
                msg_error(0, MSG_OPEN_POCKET, loop_gap(L));
                end_chaining();
                lst_destroy(pts);
                return -1;
            }
    const std::vector<double> &hs = bound_h.empty() ? isl_h : bound_h;
    double zlo = *std::min_element(hs.begin(), hs.end()) - tool_cur.corner_radius;
    double zhi = *std::max_element(hs.begin(), hs.end()) - tool_cur.corner_radius;

    cont_ctx ctx{};
    ctx.plane = plane;
    ctx.tool = tool_cur;
    ctx.pocket = pocket;
    cont_step_block sb{}, db{};
    cont_depth_params(&ctx, &sb, &db, zlo, zhi);
    if (pocket) {
        std::vector<cont_pass_loop> all = bound;
        all.insert(all.end(), isl.begin(), isl.end());
        sb.n_rough = cont_rough_bound(loops_reach(all), &sb);
    }

    if (mfile_open_out(path_slot_get(SLOT_INC)->path, 0) == 0) {
        end_chaining();
        lst_destroy(pts);
        return -1;
    }
    double tol;
    tp_stream *s = tp_open_default(2, &tol);
    if (!s) {
        mfile_close_incomplete();
        end_chaining();
        lst_destroy(pts);
        return -1;
    }
    tp_setup_from_params(s, 0);
    tp_set_tolerance(s, 0.01 * (s->tol > 0 ? s->tol : cont_tolerance()));
    /* a link distance in side steps counts the rough step (the finish step
    ** without rough passes); read against no step it would be none */
    tp_set_link_distance(s, cont_setting(0, ctx.tool.radius, sb.rough_step != 0 ? sb.rough_step : sb.finish_step));
    double feed_height = cut_text_value(cont_dlg.feed_height);
    tp_set_feed_distance(s, feed_height);
    if (cont_choice(CONT_C_COMP))
        s->comp_code = side == 1 ? 42 : 41;
    tp_set_move_kinds(s, cont_ramp_feed(), cont_choice(CONT_C_LINK_FEED), cont_entry_feed(), cont_exit_feed());
    for (uint32_t sz, *p = (uint32_t *)lst_first(pts, &sz); p; p = (uint32_t *)lst_next(p, &sz))
        if (sz == sizeof(vec3))
            tp_attach_point(s, reinterpret_cast<const vec3 *>(p));
    lst_destroy(pts);

    if (tool_info_write(&ctx.tool) != 0) {
        /* refused with its message: no move may follow without its tool */
        tp_close(s);
        end_chaining();
        return mfile_close_incomplete();
    }
    hilite_clear_all();     /* now: redrawn later, the chain would cover a path along it */
    tool_dsp_begin(&tool_cur);
    if (side == 0) {
        ctx.pocket = 0;
        sb.n_finish = sb.n_rough = 0;
        sb.stock = sb.rough_step = 0;
    }
    msg_prompt(568);

    if (zmode == 2) {
        double h = *std::max_element(bound_h.empty() ? isl_h.begin() : bound_h.begin(),
                                     bound_h.empty() ? isl_h.end() : bound_h.end());
        ctx.first_depth = ctx.top = ctx.bottom = ctx.ref_height = ctx.cur_depth = h;
    }
    int stopped = 0, lost = 0;
    std::vector<cont_pass_loop> act, loops;
    std::vector<size_t> sel[2];
    const std::vector<size_t> &bi = sel[0];
    cont_select_level_loops(&bd, &ctx, &act, sel);
    bool single = !ctx.taper && zmode != 2 && act.size() == bound.size() + isl.size();
    if (single) {
        int made = cont_offset_level(&act, &sb, ctx.pocket, &loops);
        lost = cont_pass_lost;
        /* a failed level leaves a file that must not pass for finished */
        if (made < 0)
            stopped = 1;
        else if (cont_output_passes(s, loops, &ctx, &sb, &db, 0, ctx.pocket) == CONT_STOPPED)
            stopped = 1;
    } else {
        double sdist = ctx.top - ctx.first_depth;
        double e = (cont_dlg.depth_ref == 1 || cont_dlg.depth_ref == 3) ? ctx.bottom - ctx.first_depth : sdist;
        int npass = db.n_finish + db.n_rough - 1;
        cont_step_block one{0, 1, 0, 0, 0, 0, DBL_MAX};
        for (int k = 0;; k++) {
            tp_set_feed_distance(s, feed_height + sdist);
            sb.first_override = cont_taper_offset(0, e, &ctx, sb.stock);
            if (!act.empty() && !(ctx.pocket && bi.empty())) {
                loops.clear();
                int made = cont_offset_level(&act, &sb, ctx.pocket, &loops);
                lost |= cont_pass_lost;
                if (made < 0) {
                    stopped = 1;
                    break;
                }
                if (made == 0)
                    break;
                ctx.first_depth = ctx.cur_depth;
                if (cont_output_passes(s, loops, &ctx, &sb, &one, 1, ctx.pocket) == CONT_STOPPED) {
                    stopped = 1;
                    break;
                }
                ctx.prev_level = ctx.cur_depth;
            }
            if (zmode == 2) {
                for (int c = 0; c < 2; c++)
                    for (size_t i : sel[c])
                        bd.done[c][i] = 1;
                double next = -DBL_MAX;
                for (size_t i = 0; i < bound.size(); i++)
                    if (!bd.done[0][i])
                        next = std::max(next, bound_h[i]);
                if (next == -DBL_MAX)
                    break;
                sdist = ctx.cur_depth - next;
                ctx.cur_depth = next;
            } else {
                if (k >= npass)
                    break;
                double step;
                cont_pass_offset(&step, npass - k, &db);
                sdist = step;
                e += step;
                ctx.cur_depth -= step;
            }
            sel[0].clear();
            sel[1].clear();
            cont_select_level_loops(&bd, &ctx, &act, sel);
            /* no loop left at this level: the levels below have none either */
            if (act.empty())
                break;
        }
    }
    int close_rc = tp_close(s);
    tool_dsp_reset();
    chain_end();
    msg_prompt(0);
    hilite_clear_all();
    /* a lost pass is said even where it leaves nothing written */
    return close_output(stopped ? -1 : lost ? CONT_LOST : close_rc < 0 ? CONT_EMPTY : 0);
}

int cont_pocket_cmd() { return cont_generate(1); }
int cont_contour_cmd() { return cont_generate(0); }

int cont_cmd()
{
    int r = cont_select_chains(481, 0, nullptr, 1);
    if (r == 32)
        menu_escape();
    if (r != 0) {
        if (r != 32)
            menu_back();
        return -1;
    }
    cont_op_mode_set(2);
    cont_ramp_bind();
    if (cont_params_form(tool_list, chain_list, 0x3000) != 0)
        return -1;
    if (mfile_open_out(path_slot_get(SLOT_INC)->path, 1) == 0) {
        end_chaining();
        return -1;
    }
    cont_chain_ramp_rec = *lead_ramp_rec();
    int rc = tool_info_write(&tool_cur);
    hilite_clear_all();     /* now: redrawn later, the chain would cover a path along it */
    tool_dsp_begin(&tool_cur);
    if (rc == 0)
        rc = cont_chain_cut(&tool_cur, 0, DBL_MAX);
    chain_end();
    tool_dsp_reset();
    if (check_abort())
        rc = CONT_STOPPED;
    hilite_clear_all();
    return close_output(rc);
}
