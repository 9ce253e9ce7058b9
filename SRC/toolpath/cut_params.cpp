/*
** cut_params.cpp -- the shared cut-parameter block and its field lists.
** Every field exists once; the records named beside it in cut_menu.h are the
** forms that show it. Defaults come from the menu file at start-up.
*/
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/form.h"
#include "framework/menu.h"
#include "framework/units.h"
#include "toolpath/cut_menu.h"
#include "toolpath/toolinfo.h"

// The initializers must keep the order of the members in the header. Choices at -1 wait for a
// default, while the options, the direction flags, css and wire_choice start with real values. An
// empty text reads as 0 through cut_text_value.
cut_param_block cut_params = {
    .tool_number = "1", .corner_radius = "", .radius = "", .dim4 = "", .prog_point = -1,
    .code1 = "", .code2 = "", .code3 = "", .lathe_code = "", .selector = -1, .alt_mode = -1,
    .alt_value = "", .drill_diameter = "", .point_angle = "", .lathe_text = {}, .lathe_toggle = -1,
    .lathe_orient = -1, .lathe_angle = {}, .c81 = -1, .stepover_mode = -1, .stepover = "",
    .tolerance = "", .c87 = -1, .clearance = "", .feed_dist = "", .retract_dist = "",
    .ref_height = "", .lead_text = {}, .c963 = -1, .t1019 = "", .lathe_in_kind = -1,
    .lathe_out_kind = -1, .link_lift = "", .link_dist = "", .link_in_radii = -1, .link_kind = -1,
    .lead_choice = -1, .opt_a3 = -1, .opt_b3 = -1, .surf_choice = -1, .c947 = -1, .rot4_mode = -1,
    .c217 = -1, .c218 = -1, .opt_a4 = -1, .opt_b4 = -1, .rot5_mode = -1, .opt_a5 = -1, .opt_b5 = -1,
    .comment = {}, .tool_option = 0, .lathe_tool_option = 1, .code_a = "", .code_b = "",
    .code_c = "", .code_d = "", .spindle = "", .dir_mill = 0, .dir_lathe = 0, .dir_lathe_drill = 0,
    .css = 0, .feed = "", .plunge = "", .material = "", .wire = {}, .wire_choice = 0,
    .wire_code = "",
};

// The width leaves out the closing zero, so it must be one less than the member's array: 6 for
// tool_number[7], 15 for a lead_text of 16.
#define CP_TEXT(rec, member, width) {rec, nullptr, cut_params.member, width}
#define CP_CHOICE(rec, member) {rec, nullptr, &cut_params.member, 1}

/* The title comes first: the tool form writes a chosen tool's number into
** the list's second item and hangs the library's list on it. */
form_item cut_tool_list[] = {
    {59, nullptr, nullptr, 0}, CP_TEXT(344, tool_number, 6), CP_TEXT(60, corner_radius, 9), CP_TEXT(61, radius, 9),
    CP_TEXT(117, dim4, 9), CP_CHOICE(80, prog_point), {0, nullptr, nullptr, 0},
};

// Record 88 has no storage in the block but still takes a place in the list.
form_item cut_param_list[] = {
    CP_CHOICE(81, c81), CP_CHOICE(84, stepover_mode), CP_TEXT(85, stepover, 9),
    CP_TEXT(86, tolerance, 9), CP_CHOICE(87, c87), {88, nullptr, nullptr, 0},
    CP_TEXT(89, clearance, 9), CP_TEXT(98, feed_dist, 9), CP_TEXT(99, retract_dist, 9),
    CP_TEXT(94, ref_height, 9), CP_TEXT(673, lead_text[0], 15), CP_TEXT(674, lead_text[1], 15),
    CP_TEXT(675, lead_text[2], 15), CP_CHOICE(963, c963), CP_TEXT(1019, t1019, 9),
    {0, nullptr, nullptr, 0},
};

// Record 447 edits the same feed_dist as record 98 of the list above, so a change in either form
// shows in both.
form_item cut_lathe_list[] = {
    CP_TEXT(447, feed_dist, 9), CP_TEXT(448, lathe_angle[0], 9), CP_CHOICE(449, lathe_orient),
    CP_TEXT(450, lathe_angle[1], 9), CP_CHOICE(451, lathe_in_kind), CP_CHOICE(452, lathe_out_kind),
    CP_CHOICE(417, lathe_toggle), {0, nullptr, nullptr, 0},
};

// The refresh code in cut_menu.cpp addresses these items by place: lead_choice 4, opt_a3 5, opt_b3
// 6.
form_item cut_ax3_list[] = {
    CP_TEXT(100, link_lift, 9), CP_TEXT(101, link_dist, 9), CP_CHOICE(136, link_in_radii),
    CP_CHOICE(565, link_kind), CP_CHOICE(533, lead_choice), CP_CHOICE(578, opt_a3),
    CP_CHOICE(976, opt_b3), CP_CHOICE(964, surf_choice), CP_CHOICE(947, c947),
    {0, nullptr, nullptr, 0},
};

// The rotary mode in front shifts the shared items by one against the 3-axis list: lead_choice is
// at 5, opt_a4 at 8 and opt_b4 at 9.
form_item cut_ax4_list[] = {
    CP_CHOICE(395, rot4_mode), CP_TEXT(100, link_lift, 9), CP_TEXT(101, link_dist, 9),
    CP_CHOICE(136, link_in_radii), CP_CHOICE(565, link_kind), CP_CHOICE(533, lead_choice),
    CP_CHOICE(217, c217), CP_CHOICE(218, c218), CP_CHOICE(11, opt_a4), CP_CHOICE(977, opt_b4),
    CP_CHOICE(965, surf_choice), {0, nullptr, nullptr, 0},
};

// Keeps the places of the 4-axis list, since the 5-axis form hooks and disables the same numbers
// 5, 8 and 9.
form_item cut_ax5_list[] = {
    CP_CHOICE(336, rot5_mode), CP_TEXT(100, link_lift, 9), CP_TEXT(101, link_dist, 9),
    CP_CHOICE(136, link_in_radii), CP_CHOICE(565, link_kind), CP_CHOICE(533, lead_choice),
    CP_CHOICE(217, c217), CP_CHOICE(218, c218), CP_CHOICE(19, opt_a5), CP_CHOICE(978, opt_b5),
    CP_CHOICE(966, surf_choice), {0, nullptr, nullptr, 0},
};

// Text after the number is ignored, so "0.5x" gives 0.5. A typed 0 and a text without a number
// look alike here; cut_text_empty tells a blank field apart.
double cut_text_value(const char *text)
{
    /* Leading blanks skipped, the longest leading number read, 0 without. */
    return std::strtod(text, nullptr);
}

// A text that isn't blank wins even when its value is 0 or less, so a caller that needs a positive
// tolerance must test for it, as cont_tolerance does.
double cut_tolerance()
{
    if (!cut_text_empty(cut_params.tolerance))
        return cut_text_value(cut_params.tolerance);
    double t = 0.0;
    // Written as a negated comparison so that a NaN default is refused along with 0 and negative
    // ones. The fallback is 0.001 inch, which is 0.0254 in metric units.
    if (fld_default_value(63, &t) != 0 || !(t > 0.0))
        t = units_is_metric() ? 0.001 * UNITS_MM_PER_INCH : 0.001;
    return t;
}

// Only blanks and tabs count as empty; "abc" is not empty although its value is 0.
int cut_text_empty(const char *text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    return *text == '\0';
}

// In any mode but 0, the unset -1 included, the text is the stepover itself. In mode 0 it is a
// height h on a circle of the tool radius r, and the result is the chord at that height, 2 *
// sqrt(2rh - h * h). With r 0.5 and h 0.1 the root is of 0.09, which gives 0.6.
double nc_stepover()
{
    double h = cut_text_value(cut_params.stepover);
    if (cut_params.stepover_mode != 0)
        return h;
    double r = cut_text_value(cut_params.radius);
    // A height above the radius is cut back to it, which gives the full diameter; beyond that the
    // chord would shrink again.
    if (h - r > 1e-8)
        h = r;
    double w = 2.0 * r * h - h * h;
    // A negative height makes w negative; the result is then 0 instead of a NaN.
    return 2.0 * std::sqrt(w > 0.0 ? w : 0.0);
}

int nc_tool_option()
{
    // The lathe drill counts with the other kinds here, although it has its own spindle flag.
    return tool_cur.kind == TLIB_LATHE ? cut_params.lathe_tool_option : cut_params.tool_option;
}

/* One unsigned text for every kind; mill and drill share a sign flag, the
** lathe and the lathe drill have their own, the others have none. */
static int8_t *spindle_flag(int kind)
{
    switch (kind) {
    case TLIB_MILL:
    case TLIB_DRILL: return &cut_params.dir_mill;
    case TLIB_LATHE: return &cut_params.dir_lathe;
    case TLIB_LATHE_DRILL: return &cut_params.dir_lathe_drill;
    default: return nullptr;
    }
}

// Joins the shared text with the kind's flag: "1200" gives -1200 when the flag is above 0, and
// 1200 for a kind without one.
long tool_spindle(int kind)
{
    long v = std::strtol(cut_params.spindle, nullptr, 10);
    int8_t *f = spindle_flag(kind);
    return f && *f > 0 ? -v : v;
}

// Changes the speed every kind reads, but the direction only of the kinds sharing this flag. For a
// kind without a flag the sign is lost.
void tool_spindle_set(int kind, long value)
{
    long a = value < 0 ? -value : value;
    // Five digits are what the text holds beside its closing zero: -120000 is stored as "99999"
    // with the flag at 1 and reads back as -99999.
    if (a > 99999)
        a = 99999;
    std::snprintf(cut_params.spindle, sizeof cut_params.spindle, "%ld", a);
    if (int8_t *f = spindle_flag(kind))
        *f = value < 0 ? 1 : 0;
}
