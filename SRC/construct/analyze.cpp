/*
** analyze.cpp -- the Analyze command group: the menu loop with its pick
** modes, and the measurements shown in popups (distance, coordinates,
** line angle, storage, clock) with the display-coordinate conversion that
** every analysis shares.
*/
#include "construct/analyze.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "construct/analyze_geo.h"
#include "curves/curve.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cur.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/parr.h"
#include "framework/popup.h"
#include "framework/pt_in.h"
#include "framework/stat.h"
#include "framework/timer.h"
#include "kernel/warn.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

namespace {
// Runs the analysis menu and the simple measurements behind it. The loop keeps one current mode:
// for a mode in the table it sets prompt, type mask and pick action on every pass, and starts the
// analysis once enough picks are there. The other entries run at once, after which the loop falls
// back to reporting picked entities. The point measurements convert to display coordinates, format
// a message into a popup and hold it until a key or click. The pick context and pick buffer are
// pushed before the loop and popped in reverse order on the way out.
constexpr int AN_MENU = 1;
constexpr int AN_TEXT = 512;                 /* a formatted popup text */
constexpr int AN_CONV_ROW = 5, AN_CONV_COL = 15;
constexpr int AN_COORD_ROW = 21, AN_COORD_COL = 60;
constexpr int AN_STORE_ROW = 14, AN_STORE_COL = 25;
constexpr uint32_t AN_LINE_MASK = 1u << ENT_LINE;

enum AN_MODE : uint32_t {
    AN_ANGLE = 0, AN_DISTANCE = 1, AN_DEVIATION = 2, AN_REPORT = 3, AN_POINT = 4, AN_CLOCK = 5,
    AN_STORAGE = 6, AN_CONTINUITY = 8, AN_POINTS = 9, AN_CURVATURE = 10,
};

/* Mode, prompts (first and second pick) and the types a mode picks. */
struct an_mode_rec {
    uint32_t mode;
    // The second prompt shows while the buffer already holds a pick. Modes that work on a single
    // pick repeat the same number, so a count left over from a pair mode does not change their
    // prompt.
    int      prompt[2];
    int      kind;        /* 0 lines, 1 surfaces and curves, 2 surfaces */
};
// A mode missing from this table is treated by the menu loop as the report mode, which is how the
// one-shot measurements return to it.
constexpr an_mode_rec an_modes[] = {
    {AN_ANGLE, {5, 6}, 0},       {AN_DEVIATION, {840, 841}, 1}, {AN_CONTINUITY, {836, 837}, 1},
    {AN_POINTS, {868, 868}, 2},  {AN_CURVATURE, {923, 923}, 1},
};

/* The end of a measurement: a key or click, every popup closed. */
int an_wait_close()
{
    int key = wait_key_or_click(3);
    popup_pop_all();
    return key;
}

// Angle between two world directions as they appear in a view: both are turned into view axes and
// flattened by dropping z. With view directions (1,0,1) and (0,1,1) the angle in space is 60
// degrees, but the one returned here is 90 degrees, in radians.
double an_angle_in(const vec3 *d1, const vec3 *d2, const view_rec *view)
{
    vec3 a, b;
    view_dir_world_to_local(d1, &a, view);
    view_dir_world_to_local(d2, &b, view);
    a.z = b.z = 0;
    return v3_angle(&a, &b);
}

/* The store figures of message 855: used, free, reserved of each store. */
void an_storage_figures(uint32_t out[6])
{
    const parr *e = db_store(), *d = dl_store();
    uint32_t recs = dl_count();
    out[0] = db_end();
    out[1] = db_capacity() - db_end();
    out[2] = e->page_count * e->page_size;
    // The display list counts records, so its used and free figures are multiplied by the record
    // size to give bytes.
    out[3] = recs * (uint32_t)sizeof(disp_rec);
    out[4] = (dl_capacity() - recs) * (uint32_t)sizeof(disp_rec);
    out[5] = d->page_count * d->page_size;
}
}  // namespace

/* ---- coordinates for display ---------------------------------------------- */

int analyze_to_display_coords(vec3 *v, int mode)
{
    if (!(mode & 2)) {
        if (mode & 1) {
            // A direction must not pick up a shift of the axes, so the origin is mapped too and
            // the difference of the two results is kept; any translation cancels.
            vec3 o{0, 0, 0};
            view_axes_out(&o);
            view_axes_out(v);
            v3_sub(v, &o, v);
        } else {
            view_axes_out(v);
        }
    }
    if (stat_get_viewcoords() == 0)
        return 0;
    // The notice goes up on each converted call, so a pair of points raises it twice. Callers
    // therefore close with popup_pop_all rather than a single pop.
    msg_show_at(AN_CONV_ROW, AN_CONV_COL, 20);
    const view_rec *cv = view_active();
    // The conversion reads from a copy because v is also the output.
    vec3 w = *v;
    if (mode & 1)
        view_dir_world_to_local(&w, v, cv);
    else
        view_world_to_local(&w, v, cv);
    return 1;
}

void analyze_popup(int row, int column, char *text)
{
    // Relabelling edits the caller's buffer in place, so text has to be writable.
    view_axes_relabel(text);
    popup_push(row, column, text);
}

double analyze_pair_dist(vec3 pair[2], vec3 *delta)
{
    // The distance is taken before the conversion overwrites both points; delta, by contrast,
    // belongs to the converted ones.
    double d = v3_dist(&pair[0], &pair[1]);
    analyze_to_display_coords(&pair[0], 0);
    analyze_to_display_coords(&pair[1], 0);
    v3_sub(delta, &pair[0], &pair[1]);
    return d;
}

int analyze_show_pair(const char *title, vec3 pair[2])
{
    // Works on a copy, since analyze_pair_dist changes its points and the caller's pair has to
    // stay in world coordinates.
    vec3 p[2] = {pair[0], pair[1]}, d;
    double dist = analyze_pair_dist(p, &d);
    char text[AN_TEXT];
    msg_format_n(text, sizeof text, 19, title, p[0].x, p[0].y, p[0].z, p[1].x, p[1].y, p[1].z, d.x, d.y, d.z,
                 dist);
    analyze_popup(AN_PAIR_ROW, AN_PAIR_COL, text);
    return 0;
}


/* ---- pick validation -------------------------------------------------------- */

int analyze_pair_check(const pick_buf *buf, int kind)
{
    int32_t h0 = (int32_t)buf->handle[0], h1 = (int32_t)buf->handle[1];
    if (kind == 0) {
        // Deviation only needs two different entities; where they were picked does not matter.
        if (h0 != h1)
            return 0;
        msg_error(0, 842);
        return -1;
    }
    int at[2];
    const disp_rec *r0 = dl_rec((uint32_t)h0), *r1 = dl_rec((uint32_t)h1);
    // For two surfaces the picked edges count, so one surface may be paired with itself as long as
    // the picks fall on different edges. A pick with no edge under it refuses the pair.
    if (r0 && r1 && surf_is_type(r0->type) && surf_is_type(r1->type)) {
        for (int i = 0; i < 2; i++) {
            ipt s{buf->screen[i][0], buf->screen[i][1]};
            if (surf_edge_at_point((int32_t)buf->handle[i], &s, &at[i]) != 0)
                return -1;
        }
        if (h0 == h1 && at[0] == at[1]) {
            msg_error(0, 870);
            return -1;
        }
        return 0;
    }
    // In the remaining cases the nearer end of each entity is looked up from the screen pick. The
    // ends are compared only when both handles are equal, so a curve may be checked against its
    // own other end.
    for (int i = 0; i < 2; i++) {
        vec3 w = view_screen_world(buf->screen[i]);
        at[i] = curve_pick_end_of_entity((int32_t)buf->handle[i], &w);
    }
    if (h0 == h1 && at[0] == at[1]) {
        msg_error(0, 871);
        return -1;
    }
    return 0;
}

/* ---- measurements ----------------------------------------------------------- */

int analyze_distance()
{
    // Repeats until either point is declined with a null result; a first point without a second is
    // dropped.
    for (;;) {
        vec3 pair[2];
        msg_prompt(2);
        const vec3 *p = pt_in_get(2);
        if (!p)
            break;
        // The point is copied out at once, so the second request cannot disturb it if both share
        // storage.
        pair[0] = *p;
        msg_prompt(3);
        p = pt_in_get(3);
        if (!p)
            break;
        pair[1] = *p;
        analyze_show_pair(msg_get(8), pair);
        an_wait_close();
        mark_clear();
    }
    msg_prompt(0);
    return 0;
}

int analyze_point()
{
    for (;;) {
        msg_prompt(1);
        const vec3 *p = pt_in_get(1);
        if (!p)
            break;
        // Converted in a copy, because the returned point is const and belongs to the point input.
        vec3 v = *p;
        analyze_to_display_coords(&v, 0);
        char text[AN_TEXT];
        msg_format_n(text, sizeof text, 21, v.x, v.y, v.z);
        analyze_popup(AN_COORD_ROW, AN_COORD_COL, text);
        an_wait_close();
        mark_clear();
    }
    msg_prompt(0);
    return 0;
}

int analyze_line_angle(const pick_buf *buf)
{
    const void *l[2];
    // Both handles have to resolve to lines; otherwise nothing is shown and 0 is returned.
    for (int i = 0; i < 2; i++)
        if (!(l[i] = ent_ptr((int32_t)buf->handle[i], ENT_LINE, nullptr)))
            return 0;
    vec3 d[2];
    for (int i = 0; i < 2; i++) {
        double xyz[6];
        // The line data begins with six doubles, start point then end point. Copying them out
        // avoids relying on the alignment of the stored record.
        std::memcpy(xyz, l[i], sizeof xyz);
        d[i] = {xyz[3] - xyz[0], xyz[4] - xyz[1], xyz[5] - xyz[2]};
    }
    double a = v3_angle(&d[0], &d[1]) * deg_per_rad;
    double av = an_angle_in(&d[0], &d[1], view_current()) * deg_per_rad;
    double ac = an_angle_in(&d[0], &d[1], view_active()) * deg_per_rad;
    // Each angle is shown with its supplement, since the direction of a line depends on which end
    // was stored first: 30 is paired with 150. The order is space, active view, current view.
    msg_show_at(AN_WIDE_ROW, AN_WIDE_COL, 17, a, 180 - a, ac, 180 - ac, av, 180 - av);
    an_wait_close();
    msg_prompt(0);
    return -1;
}

int analyze_storage()
{
    uint32_t f[6];
    an_storage_figures(f);
    msg_show_at(AN_STORE_ROW, AN_STORE_COL, 855, msg_get(18), f[0], f[1], f[2], f[3], f[4], f[5]);
    wait_key_or_click(3);
    // Only this popup is removed, unlike the measurements that may have stacked a conversion
    // notice under theirs.
    popup_pop();
    return 0;
}

int analyze_clock()
{
    for (;;) {
        struct tm t;
        if (plat_local_tm(&t) != 0)
            return -1;
        int word = 22;
        // Hours from 12 on are reduced by 12 and use the other half-day word: 15:20 becomes 03:20
        // with message 23.
        if (t.tm_hour >= 12) {
            t.tm_hour -= 12;
            word = 23;
        }
        char stamp[64], half[64];
        if (!asctime_r(&t, stamp))
            return -1;
        msg_copy(word, half, sizeof half);
        msg_show_at(AN_WIDE_ROW, AN_WIDE_COL, 24, (const char *)stamp, (const char *)half);
        // The wait lasts 1000 ms; a zero result removes the popup and the next pass draws it again
        // with a fresh time, so the clock ticks until there is input.
        int key = wait_key_timeout(1000, 1);
        if (key != 0) {
            popup_pop_all();
            return 0;
        }
        popup_pop();
    }
}

/* ---- the menu loop ---------------------------------------------------------- */

int analyze_menu()
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 2, analyze_entity_report);
    pick_buf buf;
    pick_buf_push(&buf, 0);
    uint32_t mode = AN_REPORT;
    int def = AN_REPORT;
    for (;;) {
        warn_once_begin();
        // Pick settings are rebuilt from the mode on every pass, so changes made by a measurement
        // or an analysis do not linger.
        const an_mode_rec *m = nullptr;
        for (const an_mode_rec &r : an_modes)
            if (r.mode == mode)
                m = &r;
        if (m) {
            msg_prompt(m->prompt[buf.count ? 1 : 0]);
            if (m->kind == 0)
                sel_set_type_mask(AN_LINE_MASK);
            else if (m->kind == 1)
                sel_set_type_mask(surf_pick_mask() | curve_pick_mask());
            else
                sel_set_type_mask(surf_pick_mask());
            // Pair modes store their picks in buf. The single-pick modes need no action, as the
            // entity is read from the pick head after the menu returns.
            ctx.action = m->kind == 0 || mode == AN_DEVIATION || mode == AN_CONTINUITY ? pick_buf_store_cb
                                                                                        : nullptr;
        } else {
            msg_prompt(7);
            sel_allow_all_types();
            ctx.action = analyze_entity_report;
            mode = AN_REPORT;
            def = AN_REPORT;
        }
        // The current entry is passed as a bit, so mode 10 gives 1 << 10.
        int r = menu(AN_MENU, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 1 << def, pick_entity_cb);
        // Here -1 stands for a pick in the graphics area, not an exit; it has to be handled before
        // the test for negative results below.
        if (r == -1) {
            int32_t picked = pick_head_index();
            switch (mode) {
            case AN_ANGLE:
                if (buf.count >= 2) {
                    analyze_line_angle(&buf);
                    buf.count = 0;
                }
                break;
            case AN_DEVIATION:
            case AN_CONTINUITY:
                if (buf.count >= 2) {
                    // The comparison yields the kind the check expects: 0 for deviation, 1 for
                    // continuity.
                    if (analyze_pair_check(&buf, mode == AN_CONTINUITY) == 0) {
                        int saved;
                        cur_get_mode(&saved);
                        cur_set_mode(CUR_WAIT);
                        if (mode == AN_CONTINUITY)
                            analyze_continuity(&buf);
                        else
                            analyze_deviation(&buf);
                        cur_set_mode(saved);
                    }
                    // Cleared even when the pair was refused, so the next pick starts a new pair.
                    buf.count = 0;
                }
                break;
            case AN_POINTS:
            case AN_CURVATURE:
                if (picked != -1) {
                    int saved;
                    cur_get_mode(&saved);
                    cur_set_mode(CUR_WAIT);
                    if (mode == AN_POINTS)
                        analyze_points_to_surf(picked);
                    else
                        analyze_curvature(picked);
                    cur_set_mode(saved);
                }
                break;
            default:
                break;
            }
            continue;
        }
        // Result 31 leaves quietly, while 32 and the other negative results also call menu_escape.
        // Both routes first undo the pushes, the type mask and the prompt.
        if (r == 31 || r == 32 || r < 0) {
            warn_once_end();
            pick_buf_pop();
            pick_ctx_pop();
            sel_allow_all_types();
            msg_prompt(0);
            if (r == 31)
                return 0;
            menu_escape();
            return 0;
        }
        switch (r) {
        case AN_ANGLE:
        case AN_DEVIATION:
        case AN_CONTINUITY:
            ctx.action = pick_buf_store_cb;
            // Picks left from an earlier pair mode must not count towards the new one.
            buf.count = 0;
            break;
        case AN_REPORT:
            ctx.action = analyze_entity_report;
            break;
        case AN_DISTANCE:
            analyze_distance();
            break;
        case AN_POINT:
            analyze_point();
            break;
        case AN_CLOCK:
            analyze_clock();
            break;
        case AN_STORAGE:
            analyze_storage();
            break;
        default:
            break;
        }
        // After a measurement such as the clock (5) the mode is not in the table, so the next pass
        // resets both mode and def to the report.
        mode = (uint32_t)r;
        def = r;
    }
}
