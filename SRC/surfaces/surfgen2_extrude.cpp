/*
** surfgen2_extrude.cpp -- the extrusion command (surface menu item 8).
** The profiles' rational arcs stay exact: the rational-geometry mode is 1
** for the whole command and put back on every way out.
*/
#include "surfaces/surfgen2_extrude.h"

#include <cstdlib>
#include <cstring>

#include "curves/n_chain.h"
#include "curves/n_derat.h"
#include "display/draw.h"
#include "display/mark.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/chain.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/prim_surf.h"
#include "surfaces/ruled.h"
#include "surfaces/surf_disp.h"
#include "surfaces/surf_menu.h"
#include "surfaces/surfgen2.h"
#include "surfaces/surfgen2_flat.h"

namespace {

// Sweeps chained profiles along one vector into ruled surfaces, with optional flat caps. The
// command takes a direction, then length and caps from a form, and repeats a chaining loop until
// the user backs out, escapes or the chaining cannot go on. In each pass the chains become an
// array of curves, each curve is ruled to a moved copy, and the caps are built from the same
// chaining, which therefore has to stay open until they are done.
constexpr int EX_PROMPT = 1038, EX_FORM_PROMPT = 1039, EX_CHAIN_TITLE = 3860, EX_NO_CHAIN = 1160;
constexpr int EX_ZERO_DIR = 741;
constexpr uint32_t EX_CHAIN_OPTS = 65;   /* several chains, grown chains offered */
constexpr int EX_JOIN_FLAGS = NURBS_CHAIN_SCALE | NURBS_CHAIN_REMOVE;

/* the form's values, kept from one run to the next */
char   ex_length[8];
// Negative until the first run, which makes ex_form load the form's defaults.
int8_t ex_caps = -1;

// The member initializer reads the old mode before the constructor body sets 1.
struct ex_rational_scope {
    int saved = rational_mode_get();
    ex_rational_scope() { rational_mode_set(1); }
    ~ex_rational_scope() { rational_mode_set(saved); }
};

void ex_move(nurbs_curve *c, const vec3 *v)
{
    for (uint32_t i = 0; i < c->n; i++) {
        // Homogeneous points hold x already multiplied by w, so the shift is weighted too: x 2
        // with w 0.5 stands for 4, and a move of 10 gives 7, which stands for 14.
        double w = (c->state & NURBS_HOMOGENEOUS) ? c->cps[i].w : 1.0;
        c->cps[i].x += v->x * w;
        c->cps[i].y += v->y * w;
        c->cps[i].z += v->z * w;
    }
}

/* 0 accepted, -1 cancelled. */
int ex_form()
{
    form_item f[] = {
        {872, nullptr, nullptr, 0},
        {871, nullptr, ex_length, 7},
        {1000, nullptr, &ex_caps, 1},
        {0, nullptr, nullptr, 0},
    };
    if (ex_caps < 0)
        fld_defaults(f);
    return form_run(f, 1) == FORM_CANCELLED ? -1 : 0;
}

} // namespace

void surf_extrude_vector(const vec3 *dir, double length, vec3 *out)
{
    // Floors only this by-value copy; the caller's length is unchanged.
    value_min_magnitude(&length);
    *out = {dir->x * length, dir->y * length, dir->z * length};
}

int surf_chains_to_curves(nurbs_curve **out, uint32_t count, int join_flags)
{
    *out = nullptr;
    if (count == 0)
        return -1;
    nurbs_curve *c = (nurbs_curve *)emalloc(count * sizeof(nurbs_curve));
    if (!c)
        return -1;
    for (uint32_t i = 0; i < count; i++) {
        nurbs_curve_init(&c[i]);
        // A failed join is reset to an empty record, so index i still matches chain i and the
        // whole array can be freed. The result is 0 even then.
        if (nurbs_from_chain(i, &c[i], nullptr, nullptr, join_flags) != 0) {
            nurbs_curve_free(&c[i]);
            nurbs_curve_init(&c[i]);
        }
    }
    *out = c;
    return 0;
}

void surf_extrude_curves(const nurbs_curve *curves, uint32_t count, const vec3 *vector)
{
    for (uint32_t i = 0; i < count; i++) {
        // Passes over the empty records left by chains that could not be joined.
        if (curves[i].n < 2)
            continue;
        nurbs_curve pair[2];
        nurbs_curve_init(&pair[0]);
        nurbs_curve_init(&pair[1]);
        nurbs_curve_copy(&pair[0], &curves[i]);
        nurbs_curve_copy(&pair[1], &curves[i]);
        // Only the second copy moves; the caller's curve stays as it was.
        ex_move(&pair[1], vector);
        nurbs_surf s;
        nurbs_surf_init(&s);
        if (ruled_build(pair, &s) == 0) {
            s.u_lines = (uint16_t)surf_disp_lines_u();
            s.v_lines = (uint16_t)surf_disp_lines_v();
            s.flags |= (uint16_t)surf_disp_lines_flags();
            (void)nurbs_surf_store(&s, 1, nullptr, nullptr);
            nurbs_surf_free(&s);
        }
        nurbs_curve_free(&pair[0]);
        nurbs_curve_free(&pair[1]);
    }
}

void surf_extrude_caps(int caps, const vec3 *vector, double)
{
    // EXTRUDE_CAP_NONE (3) stops here too; 0 to 2 are the values surf_flat_region tests.
    if (caps < EXTRUDE_CAP_START || caps > EXTRUDE_CAP_BOTH)
        return;
    (void)surf_flat_chains_caps(caps, vector);
}

int surf_extrude_cmd()
{
    ex_rational_scope rational;
    msg_prompt(EX_PROMPT);
    vec3 dir, point;
    int r = surf_axis_input(&dir, &point, EX_PROMPT);
    // Marks and prompt are cleared before r is tested, so a cancelled input leaves neither behind.
    mark_clear();
    msg_prompt_text("%s", "");
    if (r != 0)
        return r;
    if (v3_len(&dir) < 1e-8 || !v3_unit(&dir)) {
        msg_error(0, EX_ZERO_DIR);
        return -1;
    }
    msg_prompt2(EX_FORM_PROMPT);
    if (ex_form() != 0) {
        msg_prompt2(0);
        return 0;
    }
    double length = std::atof(ex_length);
    vec3 vector;
    surf_extrude_vector(&dir, length, &vector);
    value_min_magnitude(&length);
    int caps = ex_caps;
    for (;;) {
        // On failure r is never 31 or 32, since either would have ended the loop earlier, so no
        // menu call follows.
        if (chain_begin(1000, 0, 2, chain_params_b()) != 0)
            break;
        chain_mark_candidates(0xffffffffu);
        int count = 0;
        r = chain_interactive(EX_CHAIN_TITLE, nullptr, 0, EX_CHAIN_OPTS, &count, nullptr);
        hilite_clear_all();
        // 31 is back and 32 escape; both drop the chains of this pass.
        if (r != 31 && r != 32) {
            nurbs_curve *curves = nullptr;
            uint32_t n = chain_count();
            if (n == 0)
                msg_error(0, EX_NO_CHAIN);
            else if (surf_chains_to_curves(&curves, n, EX_JOIN_FLAGS) == 0) {
                surf_extrude_curves(curves, n, &vector);
                nurbs_curves_free(n, curves);
                efree_any(curves);
                if (caps != EXTRUDE_CAP_NONE)
                    surf_extrude_caps(caps, &vector, length);
            }
        }
        chain_end();
        /* a chaining menu that cannot be shown ends the command too */
        if (r == 31 || r == 32 || r < -1)
            break;
    }
    msg_prompt_text("%s", "");
    msg_prompt2(0);
    // Dispatched only after the chaining is closed and the prompts are cleared.
    if (r == 32)
        menu_escape();
    else if (r == 31)
        menu_back();
    return 0;
}
