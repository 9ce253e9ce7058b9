/*
** sweep_cmd.cpp -- the sweep command of the surface menu: the spine, the
** second curve when the surface settings ask for one, then the sections,
** each chained and placed by a point on the spine; Done builds the sweep.
** Whatever way the command ends (Done, back, Esc at a prompt or in the
** chaining), its curves, highlights, markers and chaining go with it.
*/
#include <cstring>
#include <exception>

#include "curves/curve.h"
#include "curves/n_chain.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "framework/cur.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/size_ary.h"
#include "kernel/chain.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_menu.h"
#include "surfaces/sweep.h"

namespace {

enum : int {
    SWEEP_PROMPT_SPINE = 950,
    SWEEP_PROMPT_RAIL  = 951,
    SWEEP_PROMPT_NEXT  = 952,
    SWEEP_PROMPT_FIRST = 1055,
    SWEEP_CHAIN_TITLE  = 1054,
    SWEEP_REF_POINT    = 293,
    SWEEP_POS_POINT    = 294,
    SWEEP_CHAIN_JOIN   = NURBS_CHAIN_SCALE | NURBS_CHAIN_REMOVE,
    SWEEP_FORM         = 223,
    SWEEP_FIELD_RAIL   = 224,
};

int8_t sweep_rail_choice = -1;   /* 255 until the menu file's default fills it */

/* What the command holds, released on every way out. An Esc at a point
** prompt leaves through the main-menu jump, whose event has already renewed
** the per-command pool and reset the pick, chaining, selection and marker
** modules: then there is nothing left to release. */
struct sweep_cmd_state {
    nurbs_curve spine{}, rail{};
    int         has_spine = 0, has_rail = 0;
    size_ary    sections{};
    int         chaining = 0, picking = 0;
    uint32_t    keep_mask = 0;
    pick_ctx    ctx{};

    section_rec *recs() { return (section_rec *)sections.data; }

    ~sweep_cmd_state()
    {
        if (std::uncaught_exceptions() > 0)
            return;
        hilite_clear_all();
        mark_clear();
        if (has_spine)
            nurbs_curve_free(&spine);
        if (has_rail)
            nurbs_curve_free(&rail);
        for (uint32_t k = 0; k < sections.count; k++)
            nurbs_curve_free(&recs()[k].curve);
        if (sections.data)
            sary_free(&sections, 0);
        if (picking)
            pick_ctx_pop();
        if (chaining)
            chain_end();
        sel_set_type_mask(keep_mask);
        msg_prompt2_text("%s", "");
    }
};

/* How to follow the second curve: a mode, or -1 after Esc. */
int sweep_rail_mode_form()
{
    form_item list[] = {{SWEEP_FORM, nullptr, nullptr, 0},
                        {SWEEP_FIELD_RAIL, nullptr, &sweep_rail_choice, 1},
                        {0, nullptr, nullptr, 0}};
    fld_defaults(list);
    if (form_run(list, 1) == FORM_CANCELLED)
        return -1;
    return sweep_rail_choice == 1 ? SWEEP_RAIL_SAME : SWEEP_RAIL_NEAREST;
}

/* One chain joined into curve: 0, 1 finished (or nothing chained), 31
** back, 32 escape, 2 a chain that cannot be joined (asked again). */
int sweep_chain_curve(nurbs_curve *curve, uint32_t options)
{
    int r = chain_run_ex(SWEEP_CHAIN_TITLE, nullptr, 0, options);
    if (r == 32)
        return 32;
    if (r == -2)
        return 1;
    if (r != -1)
        return 31;
    nurbs_curve_init(curve);
    int j = nurbs_from_chain(chain_count(), curve, nullptr, nullptr, SWEEP_CHAIN_JOIN);
    chain_new_record(1);
    return j == 0 ? 0 : j == 1 ? 1 : 2;
}

/* The command's steps: 32 after Esc in the chaining, else 0. */
int sweep_run()
{
    sweep_cmd_state st;
    st.keep_mask = sel_get_type_mask();
    sel_set_type_mask(curve_pick_mask());
    pick_ctx_push(&st.ctx, 0, nullptr);
    st.picking = 1;
    if (sary_init(&st.sections, sizeof(section_rec), 50, 50) != 0)
        return 0;
    chain_begin(1, 0, 2, chain_params_b());
    st.chaining = 1;
    chain_mark_candidates(sel_all_types());
    int refs = settings_surf_choice(432) == 1, with_rail = settings_surf_choice(433) == 1;
    int step = 0, escaped = 0;
    for (;;) {
        uint32_t n = st.sections.count;
        if (step == 0)
            msg_prompt2(SWEEP_PROMPT_SPINE);
        else if (step == 1)
            msg_prompt2(SWEEP_PROMPT_RAIL);
        else
            msg_prompt2(n == 0 ? SWEEP_PROMPT_FIRST : SWEEP_PROMPT_NEXT, (int)n + 1);
        nurbs_curve c;
        int         r = sweep_chain_curve(&c, step == 2 && n > 0 ? 4 : 0);
        if (r == 32) {
            escaped = 1;
            break;
        }
        if (r == 31)
            break;
        if (r == 2)
            continue;
        if (r == 1) {
            if (step == 1)
                continue;   /* the second curve is needed */
            hilite_clear_all();
            if (st.has_spine && n > 0) {
                uint32_t count = n;
                (void)sweep_build(&st.spine, st.has_rail ? &st.rail : nullptr, st.recs(), &count);
            }
            break;
        }
        if (step == 0) {
            st.spine     = c;
            st.has_spine = 1;
            step         = with_rail ? 1 : 2;
            continue;
        }
        if (step == 1) {
            st.rail     = c;
            st.has_rail = 1;
            step        = 2;
            continue;
        }
        section_rec rec{};
        rec.curve = c;
        if (sary_append(&st.sections, &rec) != 0) {
            nurbs_curve_free(&c);
            continue;
        }
        section_rec &last = st.recs()[st.sections.count - 1];
        const vec3  *p    = nullptr;
        if (refs) {
            if (!(p = pt_in_get(SWEEP_REF_POINT)))
                break;
            last.ref = *p;
        }
        if (!(p = pt_in_get(SWEEP_POS_POINT)))
            break;
        last.pos = *p;
    }
    return escaped ? 32 : 0;
}

} // namespace

int sweep_build(nurbs_curve *spine, nurbs_curve *rail, section_rec *sections, uint32_t *count)
{
    int        t772 = settings_surf_choice(772);
    sweep_opts o{settings_surf_choice(432) == 1, SWEEP_RAIL_NEAREST, t772 > 0 && t772 != 255};
    if (rail) {
        o.rail_mode = sweep_rail_mode_form();
        if (o.rail_mode < 0)
            return -1;
    }
    int keep = CUR_ARROW;
    cur_get_mode(&keep);
    cur_set_mode(CUR_WAIT);
    nurbs_surf S;
    int        rc = sweep_surface(spine, rail, sections, count, &o, &S);
    if (rc == 0) {
        rc = nurbs_surf_store(&S, 1, nullptr, nullptr) == 0 ? 0 : -1;
        nurbs_surf_free(&S);
    }
    cur_set_mode(keep);
    return rc;
}

int sweep_cmd()
{
    if (sweep_run() == 32)
        menu_escape();
    return -1;
}
