/*
** settings.cpp -- the System settings group of the main menu (menu 35) and
** the settings forms: display settings, tolerances, units, display axes,
** surface tolerances, and the surface display form of the surface menus.
**
** Invariants:
** 1. A form's value buffers are formatted from the settings when it opens
**    and converted back only when it is accepted; a cancelled form changes
**    nothing.
** 2. Every value converted back passes the configuration reader's clamps
**    (cfg_clamp_*), so a setting typed into a form obeys the same rule as
**    one read from the file.
*/
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/db_v.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/vio_text.h"
#include "framework/cfg.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/parr.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/units.h"
#include "surfaces/surf_disp.h"

static int    set_rational;
static int8_t set_draw_choice;      /* field 907 */
static int    set_tool_colour = 14; /* field 184 */

void rational_mode_set(int value) { set_rational = value; }
int  rational_mode_get() { return set_rational; }
int  settings_draw_choice() { return set_draw_choice; }
int  settings_tool_colour() { return set_tool_colour; }

/* ---- CUTDISPLAY and the display form's choices ---- */

enum : int32_t { CUT_1 = 1, CUT_2 = 2, CUT_4 = 4, CUT_8 = 8, CUT_16 = 16, CUT_32 = 32, CUT_64 = 64, CUT_128 = 128 };

void settings_cut_choices(int32_t b, int8_t ch[5])
{
    ch[0] = !(b & CUT_8) ? 0 : (b & CUT_16) ? 2 : (b & CUT_128) ? 3 : 1;
    ch[1] = (b & CUT_4) ? 2 : (b & CUT_2) ? 1 : 0;        /* bit 4 wins */
    ch[2] = (b & CUT_1) ? 1 : 0;
    ch[3] = (b & CUT_32) ? 1 : 0;
    ch[4] = (b & CUT_64) ? 0 : 1;                          /* inverted */
}

int32_t settings_cut_bits(const int8_t ch[5])
{
    static const int32_t tool[4] = {0, CUT_8, CUT_8 | CUT_16, CUT_8 | CUT_128};
    static const int32_t trace[3] = {0, CUT_2, CUT_4};
    int32_t b = 0;
    if (ch[0] >= 0 && ch[0] < 4)
        b |= tool[(int)ch[0]];
    if (ch[1] >= 0 && ch[1] < 3)
        b |= trace[(int)ch[1]];
    if (ch[2] == 1)
        b |= CUT_1;
    if (ch[3] == 1)
        b |= CUT_32;
    if (ch[4] == 0)
        b |= CUT_64;
    return b;
}

/* ---- the display settings form ---- */

int settings_display_form()
{
    cfg_rec *c = cfg_settings();
    int8_t ch[5], walk = (int8_t)(view_surface_pick() ? 1 : 0), redraw = (int8_t)(view_show_redraw_time() ? 1 : 0);
    int8_t draw = set_draw_choice;
    char colour[3], level[2], arrow0[9], arrow1[9], count[3], wait[10], rwait[10];
    settings_cut_choices(c->cut_display, ch);
    snprintf(colour, sizeof colour, "%d", set_tool_colour);
    snprintf(level, sizeof level, "%d", cfg_clamp_level(c->tool_wait_level));
    snprintf(arrow0, sizeof arrow0, "%.4f", (double)c->arrow_size[0]);
    snprintf(arrow1, sizeof arrow1, "%.4f", (double)c->arrow_size[1]);
    snprintf(count, sizeof count, "%d", c->arrow_count < 0 ? 0 : c->arrow_count > 99 ? 99 : c->arrow_count);
    snprintf(wait, sizeof wait, "%.4f", ms_to_sec(c->wait_ms));
    snprintf(rwait, sizeof rwait, "%.4f", ms_to_sec(c->rotation_wait_ms));
    form_item f[] = {
        {193, nullptr, nullptr, 0},
        {183, nullptr, &ch[0], 1},
        {184, nullptr, colour, 2},
        {186, nullptr, &ch[1], 1},
        {185, nullptr, &ch[2], 1},
        {366, nullptr, &ch[3], 1},
        {367, nullptr, &ch[4], 1},
        {546, nullptr, level, 1},
        {368, nullptr, nullptr, 0},
        {188, nullptr, arrow0, 8},
        {189, nullptr, arrow1, 8},
        {187, nullptr, count, 2},
        {190, nullptr, nullptr, 0},
        {191, nullptr, wait, 9},
        {192, nullptr, rwait, 9},
        {273, nullptr, &walk, 1},
        {291, nullptr, &redraw, 1},
        {907, nullptr, &draw, 1},
        {0, nullptr, nullptr, 0},
    };
    int r = form_run(f, 1);
    if (r == FORM_CANCELLED)
        return r;
    set_tool_colour = cfg_clamp_colour(atoi(colour));
    view_set_tool_wait(cfg_clamp_level(atoi(level)));
    c->arrow_size[0] = (float)atof(arrow0);
    c->arrow_size[1] = (float)atof(arrow1);
    int n = atoi(count);
    c->arrow_count = n < 0 ? 0 : n;
    c->wait_ms = cfg_clamp_ms(atof(wait));
    c->rotation_wait_ms = cfg_clamp_ms(atof(rwait));
    view_set_surface_pick(walk == 1);
    view_set_show_redraw_time(redraw == 1);
    set_draw_choice = draw;
    c->cut_display = settings_cut_bits(ch);
    view_redraw(view_current(), 0);
    return r;
}

/* ---- tolerances ---- */

int settings_tol_form()
{
    char chain[10], tol[10], view[10];
    snprintf(chain, sizeof chain, "%.7f", (double)chain_tol);
    snprintf(tol, sizeof tol, "%.7f", tol_world);
    snprintf(view, sizeof view, "%.7f", tol_angle / rad_per_deg);
    form_item f[] = {
        {198, nullptr, nullptr, 0},
        {194, nullptr, chain, 9},
        {195, nullptr, tol, 9},
        {196, nullptr, view, 9},
        {199, nullptr, nullptr, 0},
        {0, nullptr, nullptr, 0},
    };
    int r = form_run(f, 1);
    if (r == FORM_CANCELLED)
        return r;
    chain_tol = (float)cfg_clamp_tol(atof(chain));
    tol_world = cfg_clamp_tol(atof(tol));
    tol_angle = cfg_clamp_tol(atof(view) * rad_per_deg);
    view_redraw(view_current(), 1);
    return r;
}

int settings_surf_tol_form()
{
    char inter[10], step[10];
    int8_t rational = (int8_t)set_rational;
    snprintf(inter, sizeof inter, "%.5f", ssi_tol_get());
    snprintf(step, sizeof step, "%.5f", surf_max_step);
    form_item f[] = {
        {894, nullptr, nullptr, 0},
        {197, nullptr, inter, 9},
        {241, nullptr, step, 9},
        {939, nullptr, &rational, 1},
        {0, nullptr, nullptr, 0},
    };
    int r = form_run(f, 1);
    if (r == FORM_CANCELLED) {
        popup_pop_all();
        return r;
    }
    ssi_tol_set(cfg_clamp_tol(atof(inter)));
    surf_max_step = cfg_clamp_tol(atof(step));
    rational_mode_set(rational == 1);
    return r;
}

/* Fields 432, 433, 772 and 941: choices of the surface construction
** commands, kept here from start-up on. */
static int8_t    set_surf_choice[4];
static const int set_surf_fields[4] = {432, 433, 772, 941};

int8_t *settings_surf_choice_byte(int field)
{
    for (int i = 0; i < 4; i++)
        if (set_surf_fields[i] == field)
            return &set_surf_choice[i];
    return nullptr;
}

int settings_surf_choice(int field)
{
    const int8_t *b = settings_surf_choice_byte(field);
    return b ? (uint8_t)*b : -1;
}

int surf_display_form()
{
    char u[3], v[3], ptol[10];
    snprintf(u, sizeof u, "%-2d", cfg_clamp_lines(surf_disp_lines_u()));
    snprintf(v, sizeof v, "%-2d", cfg_clamp_lines(surf_disp_lines_v()));
    snprintf(ptol, sizeof ptol, "%.5f", surf_param_tol);
    form_item f[] = {
        {518, nullptr, nullptr, 0},
        {132, nullptr, u, 2},
        {181, nullptr, v, 2},
        {430, nullptr, nullptr, 0},
        {397, nullptr, ptol, 9},
        {431, nullptr, nullptr, 0},
        {432, nullptr, &set_surf_choice[0], 1},
        {433, nullptr, &set_surf_choice[1], 1},
        {772, nullptr, &set_surf_choice[2], 1},
        {0, nullptr, nullptr, 0},
    };
    int r = form_run(f, 1);
    if (r == FORM_CANCELLED) {
        popup_pop_all();
        return 0;
    }
    surf_disp_lines_set(cfg_clamp_lines(atoi(u)), cfg_clamp_lines(atoi(v)));
    surf_param_tol = cfg_clamp_tol(atof(ptol));
    return -1;
}

void settings_form_defaults()
{
    form_item f[] = {
        {432, nullptr, &set_surf_choice[0], 1},
        {433, nullptr, &set_surf_choice[1], 1},
        {772, nullptr, &set_surf_choice[2], 1},
        {941, nullptr, &set_surf_choice[3], 1},
        {0, nullptr, nullptr, 0},
    };
    fld_defaults(f);
}

/* ---- units and axes ---- */

/* The session's units: the text store starts again (its glyphs are sized in
** the old unit), the tolerances, views and screen size follow, the lengths
** the forms offer are converted, and the design's header names the units. */
void settings_units_set(int metric)
{
    if ((metric != 0) == (units_is_metric() != 0))
        return;
    text_shutdown();
    text_init();
    if (metric)
        units_set_metric(1);
    else
        units_set_inch(1);
    fld_units_follow(units_is_metric());
    if (db_store() && db_store()->base)
        dsn_header_session_put();
}

void settings_units_toggle() { settings_units_set(!units_is_metric()); }

/* A units choice made here is the next start's too: the configuration's
** UNITS line is rewritten, and the prompt says where it is kept. */
enum : int { SET_MSG_KEPT_INCH = 4415, SET_MSG_KEPT_MM = 4416 };

/* With the design converted the note says so first. */
enum : int {
    SET_MSG_CONV_KEPT_MM = 4629, SET_MSG_CONV_KEPT_INCH = 4630, SET_MSG_CONV_MM = 4631,
    SET_MSG_CONV_INCH = 4632, SET_MSG_NOT_TO_MM = 4633, SET_MSG_NOT_TO_INCH = 4634,
};

static void settings_units_keep(int converted)
{
    int mm = units_is_metric();
    if (cfg_put_value("UNITS", mm ? "M" : "I", 1) == 0) {
        if (converted)
            msg_prompt2(mm ? SET_MSG_CONV_KEPT_MM : SET_MSG_CONV_KEPT_INCH, cfg_file_name());
        else
            msg_prompt2(mm ? SET_MSG_KEPT_MM : SET_MSG_KEPT_INCH, cfg_file_name());
    } else if (converted) {
        msg_prompt2(mm ? SET_MSG_CONV_MM : SET_MSG_CONV_INCH);
    }
}

void settings_axes_cycle()
{
    view_rec *v = view_current();
    view_draw_axes(v, 1);
    int next = view_axes_first_set() + 1;
    view_axes_select_first(next);
    view_axes_select_second(next);
    view_draw_axes(v, 0);
}

/* ---- the menu ---- */

static int settings_run_display() { return settings_display_form(); }
static int settings_run_tol() { return settings_tol_form(); }
/* With a design open its lengths are converted with the units, so that the
** part keeps its size; a record the conversion would break keeps both the
** design and the units as they were. */
/* Records other than the lists (level names, views, styles) make a design
** whose lengths mean something. */
static int settings_design_has_records()
{
    if (!db_store() || !db_store()->base)
        return 0;
    for (uint32_t off = DSN_HEADER_SIZE, end = db_end(); off < end;) {
        uint32_t size = ent_size_at(off, end);
        if (!size)
            return 0;
        uint8_t t = ent_type_at(off);
        if (t != ENT_VIEW && t != ENT_LEVEL_NAME && t != ENT_DIM_STYLE)
            return 1;
        off += size;
    }
    return 0;
}

static int settings_run_units()
{
    int metric = !units_is_metric();
    double f = metric ? UNITS_MM_PER_INCH : 1.0 / UNITS_MM_PER_INCH;
    int convert = settings_design_has_records();
    if (convert && dsn_units_convert(f) != 0) {
        /* the record and its value were told; the prompt says what stayed */
        msg_prompt2(metric ? SET_MSG_NOT_TO_MM : SET_MSG_NOT_TO_INCH);
        return 0;
    }
    settings_units_toggle();
    if (convert) {
        view_units_convert(f);
        dsn_units_rebuild();
        db_set_modified();
        view_redraw_full();
    }
    settings_units_keep(convert);
    return 0;
}
static int settings_run_axes() { settings_axes_cycle(); return 0; }
static int settings_run_surf() { return settings_surf_tol_form(); }

static int (*const settings_tab[7])() = {
    settings_run_display, settings_run_tol, settings_run_units, settings_run_axes,
    nullptr, nullptr, settings_run_surf,
};

int settings_menu()
{
    for (;;) {
        menu_set_text_msg(2, units_is_metric() ? 253 : 252);
        int set = view_axes_first_set();
        menu_set_text_msg(3, set == 1 ? 691 : set == 2 ? 770 : 690);
        msg_prompt(854);
        msg_prompt2(0);     /* a note of the last item was shown with it once */
        int r = menu(35, 0, 0);
        if (r == 31) {
            menu_back();
            return 1;
        }
        if (r == 32) {
            menu_escape();
            return 1;
        }
        if (r < 0)      /* the menu cannot be read: nothing to repeat */
            return 1;
        msg_prompt(0);
        if (r < 7 && settings_tab[r])
            settings_tab[r]();
    }
}
