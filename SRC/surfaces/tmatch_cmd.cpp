/*
** tmatch_cmd.cpp -- the tangent-match command: two picks (curve ends,
** surface edges or a curve end and a surface), the forms and the option
** menu, and the replacement of the picked entities by the matched ones.
**
** Invariants:
** 1. A pair of picks is handled whole before the next pair is taken: the
**    work records are per-command memory, freed before the next pair.
** 2. The store changes only after a form was accepted and the match
**    succeeded; a refusal or Esc leaves it byte for byte as it was.
** 3. Menu 744 takes back only what this command stored and brings back only
**    the curve it deleted: the handles are kept, nothing is undone by
**    "the last entity".
*/
#include "surfaces/tmatch_cmd.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "curves/curve.h"
#include "curves/knot_rem.h"
#include "curves/n_blend.h"
#include "curves/n_edge.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "framework/cur.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/box.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_proj.h"

namespace {
constexpr int MT_PROMPT_FIRST = 866, MT_PROMPT_SECOND = 867, MT_PROMPT_BUSY = 869;
constexpr int MT_SAME_EDGE = 870, MT_SAME_END = 871, MT_UNEVEN = 892, MT_GROUPED = 893;
constexpr int MT_NEXT_TEXT = 99, MT_NOT_LOADED = 3361;
constexpr int MT_OPTION_MENU = 744;
constexpr uint32_t MT_CURVE_TITLE = 621, MT_BOTH = 622, MT_SURF_TITLE = 623, MT_METHOD = 625,
                   MT_ANGLE = 626, MT_TRIM = 648;
constexpr uint32_t MT_ANGLE_TEXT = 6;
constexpr int      MT_MENU_FLAGS = 35;
/* The split of the trim option, on the surface's own parameters. */
constexpr double MT_SPLIT_TOL = 0.001;
}  // namespace

/* Option bytes of fields 622, 625 and 648 and the angle text of 626: 255
** (no value) until a form fills them, kept between commands. */
uint8_t match_opt_both = 255, match_opt_method = 255, match_opt_trim = 255;
char    match_opt_angle[7];

static uint32_t          mt_counter;        /* option of the curve-and-surface case, 0..3 */
static const nurbs_surf *mt_surfs;          /* for the refresh callback */
static const uint32_t   *mt_codes;
static int               mt_escaped;        /* menu 744 was left by its escape item */
/* The picked end of the curve of the curve-and-surface case, found before
** the picked entity is deleted by the first result; -1 when unknown. */
static int mt_meet_end = -1;

/* ---- picks -------------------------------------------------------------- */

/* Picked end of a curve entity: 0 start, 1 end, -1 when it cannot be loaded. */
static int mt_curve_end(int32_t handle, const int32_t pick[2])
{
    vec3 w = view_screen_world(pick);
    return curve_pick_end_of_entity(handle, &w);
}

static int mt_is_curve(uint8_t t)
{
    return t == ENT_LINE || t == ENT_POINT_LIST || t == ENT_ARC || t == ENT_SPLINE ||
           t == ENT_NURBS_CURVE;
}

static int mt_is_surf(uint8_t t) { return t == ENT_GRID_SURF || t == ENT_NURBS_SURF; }

static uint8_t mt_type(int32_t handle)
{
    uint8_t t = 0;
    return ent_offset(handle, 0, &t) ? t : 0;
}

static int mt_grouped(int32_t handle)
{
    uint32_t off = ent_offset(handle, 0, nullptr);
    return off && grp_has_owner(off);
}

int match_check_picks(const int32_t *handles, const uint32_t *codes, const pick_buf *buf)
{
    uint8_t t0 = mt_type(handles[0]), t1 = mt_type(handles[1]);
    if (mt_is_curve(t0) && mt_is_curve(t1)) {
        int e0 = mt_curve_end(handles[0], buf->screen[0]);
        int e1 = mt_curve_end(handles[1], buf->screen[1]);
        if (e0 < 0 || e1 < 0)
            return -1;
        if (handles[0] == handles[1] && e0 == e1) {
            msg_error(0, MT_SAME_END);
            return -1;
        }
        return 0;
    }
    if (mt_is_surf(t0) && mt_is_surf(t1) && handles[0] == handles[1] && codes[0] == codes[1]) {
        msg_error(0, MT_SAME_EDGE);
        return -1;
    }
    return 0;
}

/* ---- forms -------------------------------------------------------------- */

void match_form_refresh()
{
    int list[3] = {-1, -1, -1};
    int trim = match_opt_trim != 0 && match_opt_trim != 255;
    int mean = match_opt_method != 0;
    if (trim && mean) {
        list[0] = 1;
        list[1] = 4;
    } else if (trim) {
        list[0] = 1;
    } else if (mean) {
        list[0] = 4;
        if (mt_surfs && surf_edge_spacing_test(mt_surfs, mt_codes) == 1)
            msg_error(0, MT_UNEVEN);
    }
    form_disable_fields(list);
}

int match_form()
{
    form_item list[] = {
        {MT_SURF_TITLE, nullptr, nullptr, 0},
        {MT_BOTH, nullptr, &match_opt_both, 1},
        {MT_METHOD, nullptr, &match_opt_method, 1},
        {MT_TRIM, nullptr, &match_opt_trim, 1},
        {MT_ANGLE, nullptr, match_opt_angle, MT_ANGLE_TEXT},
        {0, nullptr, nullptr, 0},
    };
    form_on_refresh_reset();
    for (int f = 1; f <= 3; f++)
        form_on_refresh_set(f, match_form_refresh);
    int r = form_run(list, 1);
    form_on_refresh_reset();
    return r == FORM_ACCEPTED ? 0 : -1;
}

void match_form_read(match_params *p)
{
    p->method = match_opt_method == 0 ? 1 : 0;
    p->both   = match_opt_both != 0;
    p->trim   = match_opt_trim != 0;
    p->angle  = std::fabs(std::strtod(match_opt_angle, nullptr)) * std::numbers::pi / 180.0;
}

void match_default_method(const nurbs_surf *surfs, const uint32_t *codes)
{
    match_opt_method = surf_edge_spacing_test(surfs, codes) == 1 ? 0 : 1;
}

int match_curve_form()
{
    form_item list[] = {
        {MT_CURVE_TITLE, nullptr, nullptr, 0},
        {MT_BOTH, nullptr, &match_opt_both, 1},
        {0, nullptr, nullptr, 0},
    };
    return form_run(list, 0) == FORM_ACCEPTED ? 0 : -1;
}

/* ---- two curves --------------------------------------------------------- */

int match_curves(nurbs_curve *curves, const pick_buf *buf)
{
    if (match_curve_form() != 0)
        return -1;
    uint32_t both = match_opt_both != 0;
    int      ends[2];
    for (int k = 0; k < 2; k++) {
        ends[k] = mt_curve_end((int32_t)buf->handle[k], buf->screen[k]);
        if (ends[k] < 0) {
            msg_error(0, MT_NOT_LOADED);
            return -1;
        }
    }
    uint32_t same = buf->handle[0] == buf->handle[1];
    return nurbs_curve_make_tangent((uint32_t)ends[0], (uint32_t)ends[1], &curves[0], &curves[1],
                                    both, same);
}

/* ---- a curve and a surface ---------------------------------------------- */

/* |a| scaled to one: the angle routine takes short vectors for none. */
static void mt_unit(vec3 *a)
{
    double l = v3_len(a);
    if (l > 0.0)
        v3_scale(a, 1.0 / l);
}

int curve_meet_surface(nurbs_curve *c, const pick_buf *buf, uint32_t which)
{
    int32_t  hc = (int32_t)buf->handle[which], hs = (int32_t)buf->handle[1 - which];
    int      end = mt_meet_end >= 0 ? mt_meet_end : mt_curve_end(hc, buf->screen[which]);
    surf_obj so;
    surf_clear(&so);
    if (end < 0 || c->n < 2 || surf_load_by_index(&so, hs) != 0 || surf_open(&so) != 0) {
        surf_close(&so);
        return -1;
    }
    uint32_t ie = end ? c->n - 1 : 0, in = end ? c->n - 2 : 1;
    vec3     P = {c->cps[ie].x, c->cps[ie].y, c->cps[ie].z};
    vec3     D = {c->cps[in].x - P.x, c->cps[in].y - P.y, c->cps[in].z - P.z};
    vec2     uv{};
    vec3     F, Su, Sv, N;
    int      bad = surf_project_point(&so, &P, nullptr, SURF_Q_POINT, &uv, &F, tol_world, nullptr) != 0 ||
              surf_eval(&so, SURF_Q_DU, &uv, &Su) != 0 || surf_eval(&so, SURF_Q_DV, &uv, &Sv) != 0 ||
              surf_eval(&so, SURF_Q_NORMAL, &uv, &N) != 0;
    surf_close(&so);
    if (bad)
        return -1;
    mt_unit(&N);
    v3_add_scaled(&D, &D, &N, -v3_dot(&D, &N));   /* into the tangent plane */
    double len = v3_len(&D);
    vec3   d = D, su = Su, sv = Sv;
    mt_unit(&d);
    mt_unit(&su);
    mt_unit(&sv);
    double au = v3_line_angle(&d, &su), av = v3_line_angle(&d, &sv);
    if (mt_counter & 1) {
        au = -au;   /* the other direction */
        av = -av;
    }
    vec3 T = av < au ? sv : su;
    v3_scale(&T, len);
    if (v3_dot(&D, &T) < 0.0)
        v3_scale(&T, -1.0);
    c->cps[ie].x = F.x;
    c->cps[ie].y = F.y;
    c->cps[ie].z = F.z;
    c->cps[in].x = F.x + T.x;
    c->cps[in].y = F.y + T.y;
    c->cps[in].z = F.z + T.z;
    return 0;
}

/* The result stored in place of the picked curve; -1 handle when none. */
static int mt_store_curve(const nurbs_curve *c, const ent_header *attr, int32_t *handle)
{
    ent_header a = *attr;
    a.flags      = 0;
    uint32_t e   = 0;
    return nurbs_curve_store_attr(c, &a, 1, &e, handle);
}

/* Takes back what this command stored: cut off at the store end, marked
** otherwise (never on the deleted chain, so undelete cannot bring it). */
static void mt_take_back(int32_t handle)
{
    if (handle >= 0 && !ent_remove(handle, 1))
        (void)ent_remove(handle, 0);
}

int match_curve_surface(nurbs_curve *c, const pick_buf *buf, uint32_t which, const ent_header *attr)
{
    int32_t  picked = (int32_t)buf->handle[which];
    uint32_t picked_off = ent_offset(picked, 0, nullptr);
    int      deleted = 0;
    int32_t  stored  = -1;
    int      rc      = -1;
    mt_meet_end      = mt_curve_end(picked, buf->screen[which]);
    for (;;) {
        nurbs_curve w;
        nurbs_curve_copy(&w, c);
        rc = curve_meet_surface(&w, buf, which);
        if (rc == 0) {
            if (!deleted)
                deleted = ent_delete_grouped(picked) != 0;
            else
                mt_take_back(stored);
            stored = -1;
            if (mt_store_curve(&w, attr, &stored) != 0)
                stored = -1;
        } else {
            msg_error(0, MT_NOT_LOADED);
        }
        nurbs_curve_free(&w);
        char text[64];
        msg_format_n(text, sizeof text, MT_NEXT_TEXT, (int)mt_counter);
        menu_set_text(0, text);
        int item = menu(MT_OPTION_MENU, 0, 0);
        if (item == 0) {
            mt_counter = (mt_counter + 1) & 3;
            continue;
        }
        if (item == 1) {
            mt_take_back(stored);
            /* only the curve this command deleted, and only while it is
            ** the newest deleted record */
            if (deleted && db_deleted_head() == picked_off)
                (void)ent_undelete_one_cmd();
            menu_back();
            break;
        }
        if (item == 32) {
            mt_escaped = 1;
            menu_escape();
            break;
        }
        menu_back();   /* back: the result stays */
        break;
    }
    mt_meet_end = -1;
    return rc;
}

/* ---- two surfaces ------------------------------------------------------- */

int surf_trim_to_edge(const nurbs_curve_pair *pairs, nurbs_surf *surfs, const uint32_t *codes,
                      const int32_t *handles, match_params *p)
{
    match_opt_both = 0;
    p->both        = 0;
    surf_obj so;
    surf_clear(&so);
    if (surf_init_from_record(&so, SURF_MEM, &surfs[0]) != 0 || surf_open(&so) != 0) {
        surf_close(&so);
        return -1;
    }
    const nurbs_curve_pair *B = &pairs[1];
    int                     along_v = edge_is_u_end(codes[0]);
    double                  t[2];
    int                     bad = 0;
    for (int k = 0; k < 2 && !bad; k++) {
        const nurbs_cp &q  = B->cps[k ? B->n - 1 : 0];
        vec3            pt = {q.x, q.y, q.z}, out;
        vec2            uv = {NAN, NAN};
        /* a foot held at the first surface's edge counts: the second
        ** surface's edge usually lies off it, beyond that edge */
        (void)surf_project_point(&so, &pt, nullptr, SURF_Q_POINT, &uv, &out, tol_world, nullptr);
        t[k] = along_v ? uv.y : uv.x;
        bad  = !std::isfinite(t[k]);
    }
    surf_close(&so);
    if (bad)
        return -1;
    /* keep the part between the two: each successful split replaces the
    ** first surface by the piece towards the other parameter */
    int dir = along_v ? 1 : 0;
    for (int k = 0; k < 2; k++) {
        nurbs_surf lo, hi;
        nurbs_surf_init(&lo);
        nurbs_surf_init(&hi);
        if (nurbs_surf_split(t[k], dir, &surfs[0], &lo, &hi, MT_SPLIT_TOL) != 0)
            continue;
        int keep_hi = t[1 - k] > t[k];
        nurbs_surf_free(&surfs[0]);
        surfs[0] = keep_hi ? hi : lo;
        nurbs_surf_free(keep_hi ? &lo : &hi);
    }
    return nurbs_surf_make_tangent(0, surfs, codes, 0, p->method, p->angle, handles);
}

int match_surfaces(const nurbs_curve_pair *pairs, nurbs_surf *surfs, const uint32_t *codes,
                   const int32_t *handles, match_params *p)
{
    mt_surfs = surfs;
    mt_codes = codes;
    match_default_method(surfs, codes);
    int r = match_form();
    mt_surfs = nullptr;
    mt_codes = nullptr;
    if (r != 0)
        return -1;
    match_form_read(p);
    if (p->trim)
        return surf_trim_to_edge(pairs, surfs, codes, handles, p);
    return nurbs_surf_make_tangent(0, surfs, codes, p->both, p->method, p->angle, handles);
}

/* ---- the command -------------------------------------------------------- */

/* One pick loaded as a curve or a surface with its edge. */
struct mt_pick {
    int32_t          handle;
    uint8_t          type;
    uint32_t         code;   /* surfaces: edge 10..13 */
    ent_header       attr;
    nurbs_curve      c;
    nurbs_surf       s;
    nurbs_curve_pair pair;
};

static void mt_pick_free(mt_pick *p)
{
    nurbs_curve_free(&p->c);
    nurbs_surf_free(&p->s);
    nurbs_curve_pair_free(&p->pair);
}

static void mt_pick_init(mt_pick *p)
{
    nurbs_curve_init(&p->c);
    nurbs_surf_init(&p->s);
    memset(&p->pair, 0, sizeof p->pair);
}

static int mt_pick_load(mt_pick *p, const int32_t screen[2])
{
    const ent_header *h = ent_header_ptr(p->handle);
    if (!h)
        return -1;
    p->attr = *h;
    uint32_t ent = 0;
    int      mask = 0;
    switch (p->type) {
    case ENT_GRID_SURF: {
        int edge = 0;
        ipt at   = {screen[0], screen[1]};
        if (nurbs_surf_from_grid_ent(p->handle, &edge, &ent, &p->s) != 0 ||
            surf_edge_at_point(p->handle, &at, &mask) != 0)
            return -1;
        nurbs_edge_code((uint32_t)mask, &p->code);
        return nurbs_surf_edge_pair(p->code, &p->pair, &p->s);
    }
    case ENT_NURBS_SURF:
        if (nurbs_edge_pair_pick(p->handle, &mask, screen, &ent, &p->pair, 0) != 0 ||
            nurbs_surf_from_nurbs_ent(p->handle, &ent, &p->s) != 0)
            return -1;
        nurbs_edge_code((uint32_t)mask, &p->code);
        return 0;
    case ENT_NURBS_CURVE:
        if (nurbs_curve_from_nurbs_ent(p->handle, &ent, &p->c) != 0)
            return -1;
        break;
    default:
        if (nurbs_curve_from_geom_ent(p->handle, &ent, &p->c) != 0)
            return -1;
        break;
    }
    return p->c.order < 4 ? nurbs_elevate(&p->c, (int)(4 - p->c.order)) : 0;
}

/* A matched curve in place of its entity: a spline stays a spline. */
static void mt_replace_curve(const mt_pick *p)
{
    (void)ent_delete_grouped(p->handle);
    uint32_t e = 0;
    int32_t  h = -1;
    if (p->type == ENT_SPLINE) {
        spl_header    hdr;
        spl_node_rec *nodes = nullptr;
        if (spl_from_nurbs(&p->c, &hdr, &nodes) == 0) {
            (void)spl_store_attr(&hdr, nodes, &p->attr, 1, &e, &h);
            efree_any(nodes);
            return;
        }
    }
    (void)mt_store_curve(&p->c, &p->attr, &h);
}

static void mt_replace_surf(const mt_pick *p)
{
    (void)ent_delete_grouped(p->handle);
    uint32_t e = 0;
    int32_t  h = -1;
    (void)nurbs_surf_store_attr(&p->s, &p->attr, 1, &e, &h);
}

/* The work of one pair of picks (both loaded). */
static void mt_pair(mt_pick *pk, const pick_buf *buf)
{
    int      c0 = mt_is_curve(pk[0].type), c1 = mt_is_curve(pk[1].type);
    int      same = pk[0].handle == pk[1].handle;
    int32_t  handles[2] = {pk[0].handle, pk[1].handle};
    uint32_t codes[2] = {pk[0].code, pk[1].code};
    if (c0 && c1) {
        nurbs_curve two[2] = {pk[0].c, pk[1].c};
        int         rc     = match_curves(two, buf);
        pk[0].c = two[0];
        pk[1].c = two[1];
        if (rc != 0)
            return;
        int both = match_opt_both != 0;
        if (!(same && both))
            mt_replace_curve(&pk[1]);
        if (both)
            mt_replace_curve(&pk[0]);
        return;
    }
    if (c0 || c1) {
        uint32_t which = c0 ? 0 : 1;
        (void)match_curve_surface(&pk[which].c, buf, which, &pk[which].attr);
        return;
    }
    nurbs_surf       two[2]   = {pk[0].s, pk[1].s};
    nurbs_curve_pair pairs[2] = {pk[0].pair, pk[1].pair};
    match_params     p{};
    int              rc = match_surfaces(pairs, two, codes, handles, &p);
    pk[0].s = two[0];
    pk[1].s = two[1];
    if (rc != 0)
        return;
    if (!(same && p.both))
        mt_replace_surf(&pk[1]);
    if (p.both && !p.trim)
        mt_replace_surf(&pk[0]);
}

int match_cmd(uint32_t item, uint32_t menu_n)
{
    pick_ctx ctx;
    pick_buf buf{};
    pick_ctx_push(&ctx, 2, pick_buf_store_cb);
    pick_buf_push(&buf, 0);
    uint32_t mask_before = sel_get_type_mask();
    sel_set_type_mask(curve_pick_mask() | surf_pick_mask());
    mt_escaped = 0;
    uint32_t seen = 0;
    int      result;
    for (;;) {
        msg_prompt(buf.count == 0 ? MT_PROMPT_FIRST : MT_PROMPT_SECOND);
        int r = menu((int)menu_n, MT_MENU_FLAGS, 1 << item, pick_entity_cb);
        if (r >= 0 || r == -2) {
            result = r;
            break;
        }
        if (buf.count == seen)
            continue;   /* nothing hit */
        int32_t last = (int32_t)buf.handle[buf.count - 1];
        if (mt_grouped(last)) {
            msg_error(0, MT_GROUPED);
            buf.count--;
            seen = buf.count;
            continue;
        }
        seen = buf.count;
        if (buf.count < 2)
            continue;
        mt_pick pk[2];
        int     ok = 1;
        for (int k = 0; k < 2; k++) {
            mt_pick_init(&pk[k]);
            pk[k].handle = (int32_t)buf.handle[k];
            pk[k].type   = mt_type(pk[k].handle);
            ok           = ok && (mt_is_curve(pk[k].type) || mt_is_surf(pk[k].type));
        }
        for (int k = 0; k < 2 && ok; k++)
            ok = mt_pick_load(&pk[k], buf.screen[k]) == 0;
        if (!ok)
            msg_error(0, MT_NOT_LOADED);
        int32_t  handles[2] = {pk[0].handle, pk[1].handle};
        uint32_t codes[2]   = {ok ? pk[0].code : 0, ok ? pk[1].code : 0};
        if (ok && match_check_picks(handles, codes, &buf) == 0) {
            int mode = CUR_ARROW;
            cur_get_mode(&mode);
            cur_set_mode(CUR_WAIT);
            msg_prompt(MT_PROMPT_BUSY);
            mt_pair(pk, &buf);
            cur_set_mode(mode);
        }
        for (int k = 0; k < 2; k++)
            mt_pick_free(&pk[k]);
        buf.count = seen = 0;
        if (mt_escaped) {
            result = 32;
            break;
        }
    }
    pick_buf_pop();
    pick_ctx_pop();
    sel_set_type_mask(mask_before);
    msg_prompt_text("%s", "");
    return result;
}
