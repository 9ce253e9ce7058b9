/*
** nc_defaults.cpp -- start-up of the NC settings: the menu-file defaults of
** the cut-parameter forms and the NC lines of the configuration. Kept apart
** from the cut-parameter block, which the forms and the tool library use
** without the rotary axes and the motion writer.
*/
#include "framework/cfg.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mat.h"
#include "toolpath/nc_axis.h"
#include "toolpath/toolinfo.h"

void lead_form_defaults();
void view_set_tool_wait_ms(int ms);

/* The rotary axes, the tool-display delay and the material kept from the
** configuration reach their owners. */
static void nc_settings_apply(const cfg_rec *c)
{
    nc_rot4_mode_set(c->axis4_kind);
    if (c->axis4_set) {
        vec3 p = {c->axis4[0], c->axis4[1], c->axis4[2]}, d = {c->axis4[3], c->axis4[4], c->axis4[5]};
        nc_axis_point_dir_set(&p, &d);
    }
    nc_rot5_mode_set(c->axis5_count);
    if (c->axis5_count > 0) {
        vec3 p[2], d[2];
        for (int i = 0; i < 2; i++) {
            p[i] = {c->axis5[i][0], c->axis5[i][1], c->axis5[i][2]};
            d[i] = {c->axis5[i][3], c->axis5[i][4], c->axis5[i][5]};
        }
        nc_axis_pair_set(&p[0], &d[0], &p[1], &d[1]);
    }
    view_set_tool_wait_ms(c->tool_wait_ms);
    if (c->material_file[0])
        mat_file_set(c->material_file);
    mat_default_set(c->material_num);
}

int nc_form_defaults()
{
    /* The tool form and the cut-parameter form take their menu-file defaults
    ** too: the library fills the tool texts only when a tool is chosen. */
    fld_defaults(cut_tool_list);
    fld_defaults(cut_param_list);
    fld_defaults(cut_lathe_list);
    fld_defaults(cut_ax3_list);
    fld_defaults(cut_ax4_list);
    fld_defaults(cut_ax5_list);
    /* lengths follow a switch of units; the tool's own texts follow the
    ** tool (the library reads it again, or converts a tool typed by hand) */
    for (form_item *l : {cut_param_list, cut_lathe_list, cut_ax3_list, cut_ax4_list, cut_ax5_list})
        fld_units_register(l);
    cut_param_block &t = cut_params;
    for (const void *v : {(const void *)t.corner_radius, (const void *)t.radius, (const void *)t.tolerance,
                          (const void *)t.dim4, (const void *)t.alt_value, (const void *)t.drill_diameter})
        fld_units_skip(v);
    /* The TOOL line of the configuration names the library and the
    ** current tool of each section. */
    cfg_rec *c = cfg_settings();
    if (c && c->tool_file[0]) {
        tlib_file_set(c->tool_file);
        for (int k = 0; k < 6; k++)
            tlib_cur_set(k, c->tool_num[k]);
    }
    if (c)
        nc_settings_apply(c);
    lead_form_defaults();
    cont_form_defaults();
    return 0;
}

