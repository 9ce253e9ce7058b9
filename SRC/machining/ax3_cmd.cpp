/*
** ax3_cmd.cpp -- the 3-axis surface operation's command: the selection of
** the surfaces, the motion file, the operation form, the check surfaces,
** the cut-line pattern (parallel lines from two points and a side click, or
** the iso-lines of a picked flow surface), the optional boundary, and the
** run of the generation with the stream, the segment grid and the file
** closed on every way out.
*/
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "curves/curve.h"
#include "database/dl.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pick.h"
#include "framework/pt_in.h"
#include "kernel/bucket.h"
#include "kernel/chain.h"
#include "kernel/plane.h"
#include "machining/2dz.h"
#include "machining/ax3_job.h"
#include "machining/tess_query.h"
#include "surfaces/surf.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lead.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_axis.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_form.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"
#include "toolpath/tp.h"

namespace {
constexpr int AX3_MSG_SELECT = 1154;
constexpr int AX3_PROMPT_FIRST = 258, AX3_PROMPT_SECOND = 259, AX3_PROMPT_SIDE = 260;
constexpr int AX3_PROMPT_FLOW = 1065, AX3_PROMPT_BOUNDARY = 1069, AX3_PROMPT_CHECKS = 1112;
constexpr int AX3_MSG_SAME_POINTS = 741, AX3_MSG_OPEN_BOUNDARY = 1093;
constexpr int AX3_MSG_NONE = 1157, AX3_MSG_ALL_CHECKS = 1158;
constexpr int AX3_PICK_MENU = 36;
// Positions count across both form lists: the six rows of ax3_tool_list come first, then ax3_list
// from 0. The check choice is row 5 of ax3_list, so 6 + 5 = 11, and the slope is row 12, so 18.
// Adding or moving a row above these fields shifts the numbers.
constexpr int AX3_POS_CHECK_PICK = 11, AX3_POS_CHECK_ALLOW = 12, AX3_POS_TRIM_STEEP = 17, AX3_POS_SLOPE = 18;
}  // namespace

// The form lists hold pointers into this object, so the form writes its answers straight here and
// ax3_params reads them after it closes. A choice still at -1 is read as 0 by choice().
ax3_form ax3_form_values = {"", -1, "", -1, -1, -1, -1, -1, ""};

namespace {

form_item ax3_tool_list[] = {
    {59, nullptr, nullptr, 0},
    {344, nullptr, cut_params.tool_number, 6},
    {60, nullptr, cut_params.corner_radius, 9},
    {61, nullptr, cut_params.radius, 9},
    {117, nullptr, cut_params.dim4, 9},
    {80, nullptr, &cut_params.prog_point, 1},
    {0, nullptr, nullptr, 0},
};

ax3_form &F = ax3_form_values;
form_item ax3_list[] = {
    {212, nullptr, nullptr, 0},
    {213, nullptr, cut_params.clearance, 9},
    {424, nullptr, cut_params.ref_height, 9},
    {214, nullptr, cut_params.tolerance, 9},
    {211, nullptr, F.step_over, 9},
    {1017, nullptr, &F.check_pick, 1},
    {1018, nullptr, F.check_allowance, 9},
    {215, nullptr, &F.pattern, 1},
    {266, nullptr, &F.boundary, 1},
    {216, nullptr, &F.zigzag, 1},
    {994, nullptr, &F.check_ends, 1},
    {998, nullptr, &F.trim_steep, 1},
    {517, nullptr, F.slope, 9},
    {908, nullptr, cut_params.feed_dist, 9},
    {710, nullptr, cut_params.lead_text[0], 13},
    {711, nullptr, cut_params.lead_text[1], 13},
    {0, nullptr, nullptr, 0},
};

/* The check allowance only with check surfaces, the slope only when steep
** ends are trimmed. */
void ax3_form_change()
{
    // Room for both positions and the -1 that ends the list; with nothing to disable the list is
    // just the -1. A choice still at -1 disables its dependent field too.
    int list[3], n = 0;
    if (F.check_pick != 1)
        list[n++] = AX3_POS_CHECK_ALLOW;
    if (F.trim_steep <= 0)
        list[n++] = AX3_POS_SLOPE;
    list[n] = -1;
    form_disable_fields_ex(list, 1);
}

const tf_hook ax3_hooks[] = {
    {AX3_POS_CHECK_PICK, ax3_form_change, ax3_form_change},
    {AX3_POS_TRIM_STEEP, ax3_form_change, ax3_form_change},
    {-1, nullptr, nullptr},
};

uint8_t choice(int8_t v) { return v < 0 ? 0 : (uint8_t)v; }

/* The size of a box in the tool plane: its diagonal across. */
double box_size(const vec3 &lo, const vec3 &hi) { return std::hypot(hi.x - lo.x, hi.y - lo.y); }

// Fills the job's box from the drive surfaces, in tool plane coordinates, slightly enlarged
// across. The boundary step comes last because a picked boundary overwrites the box with its own
// bounds.
int ax3_box_to_job(ax3_job *job)
{
    box3 b;
    ax3_selection_box(&job->tool_plane, &tool_cur, &b, job->drive_list, job->drive_count);
    vec3 lo = {b.xmin, b.ymin, b.zmin}, hi = {b.xmax, b.ymax, b.zmax};
    box3_grow_xy(&b, ax3_len(1e-4, box_size(lo, hi)));
    job->box_min = {b.xmin, b.ymin, b.zmin};
    job->box_max = {b.xmax, b.ymax, b.zmax};
    return ax3_boundary_opt(job);
}

}  // namespace

// Removes the first match only and keeps the order of the rest: taking 7 out of {4, 7, 9} moves
// one element down and leaves a count of 2. Returns 0 when something was removed, -1 when the
// value is not there, which is what ends the loop in ax3_list_remove_all.
int ax3_list_remove(uint32_t *list, uint32_t *count, uint32_t value)
{
    for (uint32_t i = 0; i < *count; i++)
        if (list[i] == value) {
            std::memmove(list + i, list + i + 1, (*count - i - 1) * sizeof *list);
            (*count)--;
            return 0;
        }
    return -1;
}

// Each value is removed until no match is left, so duplicates in the list go as well.
void ax3_list_remove_all(uint32_t *list, uint32_t *count, const uint32_t *remove, const uint32_t *remove_count)
{
    for (uint32_t i = 0; i < *remove_count; i++)
        while (ax3_list_remove(list, count, remove[i]) == 0) {
        }
}

// An empty text leaves the stream's own height alone; atof would turn it into a height of 0.
void ax3_ref_height(tp_stream *stream)
{
    if (!cut_text_empty(cut_params.ref_height))
        tp_set_ref_height(stream, std::atof(cut_params.ref_height));
}

// Finds the side of the line the cursor is on and returns the unit step toward it. Unlike most
// functions here it returns 1 on success and 0 on failure. The cursor must still be where the side
// click left it, so call it straight after ax3_line_pick.
int ax3_step_side(const vec3 pts[2], const view_rec *plane, vec3 *step)
{
    vec3 d = {pts[1].x - pts[0].x, pts[1].y - pts[0].y, pts[1].z - pts[0].z}, z, left;
    pass2d_view_axis(&z, plane, 2);
    v3_cross(&left, &z, &d);
    view_rec v = *plane;
    if (!view_from_dirs(&v, &d, &left))
        return 0;
    float c[2];
    pick_cursor(c);
    ipt scr = {(int32_t)std::lround(c[0]), (int32_t)std::lround(c[1])};
    vec3 w;
    if (!cplane_screen_pt_in(plane, &pts[0], &scr, &w))
        return 0;
    vec3 rel = {w.x - pts[0].x, w.y - pts[0].y, w.z - pts[0].z}, local;
    view_dir_world_to_local(&rel, &local, &v);
    // With d = (1,0,0) and z = (0,0,1), left is (0,1,0) and d x z is (0,-1,0), the right side. A
    // click on the left therefore flips z so that the product points left; a click exactly on the
    // line counts as right.
    if (local.y > 0)
        v3_scale(&z, -1);
    v3_cross(step, &d, &z);
    return v3_unit(step) ? 1 : 0;
}

int ax3_line_pick(vec3 pts[2], vec3 *d)
{
    const int prompts[2] = {AX3_PROMPT_FIRST, AX3_PROMPT_SECOND};
    for (int i = 0; i < 2; i++) {
        msg_prompt(prompts[i]);
        vec3 *p = pt_in_get(prompts[i]);
        if (!p) {
            mark_clear();
            return -1;
        }
        pts[i] = *p;
    }
    *d = {pts[1].x - pts[0].x, pts[1].y - pts[0].y, pts[1].z - pts[0].z};
    // The limit grows with the distance from the origin, where coordinates lose precision: two
    // points about 1000 out must be more than 2e-6 apart. Two points at the origin fail as well,
    // since 0 <= 0. The v3_unit call also leaves d at unit length for the caller.
    if (v3_len(d) <= 1e-9 * (v3_len(&pts[0]) + v3_len(&pts[1])) || !v3_unit(d)) {
        msg_error(0, AX3_MSG_SAME_POINTS);
        mark_clear();
        return -1;
    }
    msg_prompt(AX3_PROMPT_SIDE);
    int r = menu(AX3_PICK_MENU, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 0, pick_aperture_cb);
    msg_prompt(0);
    mark_clear();
    // Here -1 is the answer for a graphics click, so it is the good case; 32 is passed on as an
    // escape from the menus.
    if (r != -1) {
        if (r == 32)
            menu_escape();
        return -1;
    }
    return 0;
}

// Turns the picked line and side into a point, a cut direction and a step direction in tool plane
// coordinates. The world values are kept until the side is known, because ax3_step_side works in
// world space.
int ax3_pick_direction(vec3 *point, vec3 *dir, vec3 *step, view_rec *plane)
{
    vec3 pts[2], d;
    if (ax3_line_pick(pts, &d) != 0)
        return -1;
    *plane = *mfile_tool_plane();
    vec3 z;
    pass2d_view_axis(&z, plane, 2);
    // Drops the part of the line along the plane's z so that the cuts lie in the tool plane. A
    // line picked straight along z has nothing left and is refused by the next test.
    v3_reject(&d, &z);
    if (!v3_unit(&d))
        return -1;
    const vec3 line[2] = {pts[0], {pts[0].x + d.x, pts[0].y + d.y, pts[0].z + d.z}};
    vec3 s;
    if (ax3_step_side(line, plane, &s) == 0)
        return -1;
    view_world_to_local(&pts[0], point, plane);
    view_dir_world_to_local(&d, dir, plane);
    view_dir_world_to_local(&s, step, plane);
    return 0;
}

int ax3_boundary_opt(ax3_job *job)
{
    if (job->boundary_option)
        return ax3_chain_boundary(job);
    job->boundary_state = 0;
    return 0;
}

// Picks a chain, makes it the job's boundary curve and takes its box. Each path after a successful
// chain_begin runs chain_end, and the curve is built before that call.
int ax3_chain_boundary(ax3_job *job)
{
    if (chain_begin(1, 1, 1, chain_params_a()) != 0)
        return -1;
    chain_mark_candidates(SEL_ALL_TYPES);
    int r = chain_run(AX3_PROMPT_BOUNDARY, nullptr, 0);
    if (r != -1) {
        chain_end();
        if (r == 32)
            menu_escape();
        return -1;
    }
    r = curve_open_chain(0, &job->boundary.curve, 0);
    chain_end();
    if (r != 0)
        return -1;
    // Only the results 2 and 3 are accepted, and the value is kept in the job; the rest are
    // reported as an open boundary.
    int sense = ctree_rec_orient(&job->boundary, &job->tool_plane, 1e-4);
    if (sense != 2 && sense != 3) {
        msg_error(0, AX3_MSG_OPEN_BOUNDARY);
        return -1;
    }
    job->boundary_sense = (uint32_t)sense;
    double b[6];
    // The bounds come as maximum then minimum for each axis, hence the odd indexes for box_min. If
    // they can't be had, the box of the drive surfaces stays in force.
    if (ctree_rec_bounds3(&job->boundary, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &job->tool_plane) == 0) {
        job->box_min = {b[1], b[3], b[5]};
        job->box_max = {b[0], b[2], b[4]};
    }
    job->boundary_state = 1;
    return 0;
}

// The order matters: the pick sets the tool plane the box is measured in, and the first line is
// searched for against that box.
int ax3_setup_parallel(ax3_job *job)
{
    if (ax3_pick_direction(&job->line_point, &job->cut_dir, &job->step_dir, &job->tool_plane) != 0)
        return -1;
    if (ax3_box_to_job(job) != 0)
        return -1;
    return ax3_parallel_first_line(job);
}

// Moves the start point to a line that yields a segment, stepping toward the box centre if the
// picked one yields none. Returns -1 when no such line is found or the user aborts.
int ax3_parallel_first_line(ax3_job *job)
{
    /* an empty box has no centre to step toward: the search would not end */
    if (!(job->box_min.x <= job->box_max.x && job->box_min.y <= job->box_max.y))
        return -1;
    const vec3 c = {(job->box_min.x + job->box_max.x) / 2, (job->box_min.y + job->box_max.y) / 2,
                    (job->box_min.z + job->box_max.z) / 2};
    vec3 &p = job->line_point;
    const vec3 &d = job->cut_dir;
    vec3 cp = {c.x - p.x, c.y - p.y, c.z - p.z};
    // Slides the point along the cut direction until it is level with the box centre: from (0,0)
    // with direction (1,0) and centre (50,20) it goes to (50,0). The offset left to the centre is
    // then square to the cuts.
    v3_add_scaled(&p, &p, &d, v3_dot(&cp, &d));
    vec3 s = job->step_dir;
    v3_scale(&s, job->step_over);
    vec3 a, b;
    job->source_state = 0;
    // A result of 2 means the line gave no segment. The source state is cleared before each try so
    // that the search starts afresh on the moved line.
    if (ax3_next_parallel_segment(job, &a, &b) == 2) {
        job->source_state = 0;
        cp = {c.x - p.x, c.y - p.y, c.z - p.z};
        // Only this local copy is turned toward the centre; step_dir keeps the side the user
        // clicked.
        if (v3_dot(&cp, &s) < 0)
            v3_scale(&s, -1);
        for (;;) {
            v3_add(&p, &p, &s);
            job->source_state = 0;
            if (ax3_next_parallel_segment(job, &a, &b) != 2)
                break;
            cp = {c.x - p.x, c.y - p.y, c.z - p.z};
            // Ends the search once the line has passed the centre without a hit. With the centre
            // 20 away and a step of 8, the lines at 8, 16 and 24 are tried and the last one gives
            // up. Written as a negated test so that a NaN ends it too.
            if (!(v3_dot(&cp, &s) >= 0) || check_abort())
                return -1;
        }
    }
    // The trial used up a segment, so the state is cleared again for the generation to begin with
    // this line.
    job->source_state = 0;
    return 0;
}

int ax3_setup_flow(ax3_job *job)
{
    pick_ctx ctx = {};
    pick_ctx_push(&ctx, 2, nullptr);
    sel_set_type_mask(surf_pick_mask());
    msg_prompt(AX3_PROMPT_FLOW);
    int r;
    // A click that hits no entity asks again; any other menu answer leaves the loop.
    do
        r = menu(AX3_PICK_MENU, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 0, pick_entity_cb);
    while (r == -1 && pick_head_index() == -1);
    int32_t head = pick_head_index();
    pick_ctx_pop();
    msg_prompt(0);
    if (r != -1) {
        if (r == 32)
            menu_escape();
        return -1;
    }
    if (surf_load_by_index(&job->flow_surface, head) != 0)
        return -1;
    job->source_state = 0;
    job->tool_plane = *mfile_tool_plane();
    const disp_rec *d = dl_rec((uint32_t)head);
    if (d) {
        // The flow surface guides the cuts and is taken off the drive list, unless it is the only
        // entry, which would leave nothing to machine. The box is taken afterwards, from what
        // remains.
        if (job->drive_count > 1)
            ax3_list_remove(job->drive_list, &job->drive_count, d->off);
        ax3_list_remove(job->check_list, &job->check_count, d->off);
    }
    return ax3_box_to_job(job);
}

// Fills the job from the selection, the form and the picks. On success the caller owns the job and
// must free it; on failure it has been freed here already.
int ax3_params(ax3_job *job)
{
    // Cleared first so that ax3_job_free can run from each early exit, whatever has been filled by
    // then.
    std::memset(static_cast<void *>(job), 0, sizeof *job);
    job->tool_plane = *mfile_tool_plane();
    sel_set_to_list(&sel_set, surf_pick_mask(), &job->drive_list, &job->drive_count);
    if (job->drive_count == 0) {
        msg_error(0, AX3_MSG_NONE);
        ax3_job_free(job);
        return -1;
    }
    box3 box;
    ax3_box_of_list(&job->tool_plane, &box, job->drive_list, job->drive_count);
    const double size = std::hypot(box.xmax - box.xmin, box.ymax - box.ymin);
    // Done before the form opens, since the clearance is one of the fields it shows.
    clearance_raise(box.zmax);
    fld_defaults(ax3_list);
    if (tool_form_run_hooks(TLIB_MILL, 0x5040, ax3_tool_list, ax3_list, nullptr, ax3_hooks) != 0) {
        ax3_job_free(job);
        return -1;
    }
    lead_from_texts();
    // The sign is dropped, as the side comes from the click, and a lower limit is applied. An
    // empty text reads as 0, and with a zero step the search in ax3_parallel_first_line would stay
    // on the same line.
    job->step_over = std::fmax(std::fabs(std::atof(F.step_over)), ax3_len(1e-4, size));
    job->tolerance = std::fmax(std::fabs(std::atof(cut_params.tolerance)), ax3_len(1e-4, size));
    // The end check choice takes the two low bits and steep trimming adds 8: choice 2 with
    // trimming on gives 10.
    job->trim_flags = (choice(F.check_ends) & 3u) | (F.trim_steep > 0 ? 8u : 0u);
    job->zigzag = F.zigzag > 0 ? 1 : 0;
    job->pattern = choice(F.pattern);
    job->boundary_option = choice(F.boundary);
    if (F.check_pick == 1) {
        job->check_allowance = std::atof(F.check_allowance);
        int r = pick_select_from_list(&job->check_list, &job->check_count, nullptr, 0, surf_pick_mask(),
                                      AX3_PROMPT_CHECKS);
        if (r != 0) {
            if (r == 32)
                menu_escape();
            ax3_job_free(job);
            return -1;
        }
        // A surface picked as both is treated as a check surface only, which can empty the drive
        // list.
        ax3_list_remove_all(job->drive_list, &job->drive_count, job->check_list, &job->check_count);
        if (job->drive_count == 0) {
            msg_error(0, AX3_MSG_ALL_CHECKS);
            ax3_job_free(job);
            return -1;
        }
    }
    if ((job->pattern == 0 ? ax3_setup_parallel(job) : ax3_setup_flow(job)) != 0) {
        ax3_job_free(job);
        return -1;
    }
    // Taken after the setup, because a boundary may have replaced the box.
    job->extent = {job->box_max.x - job->box_min.x, job->box_max.y - job->box_min.y, job->box_max.z - job->box_min.z};
    return 0;
}

// Opens the file, the segment grid and the stream, generates, and closes them again. Returns -2 if
// one of them could not be opened, otherwise the generation's result, or -1 if the tool record
// could not be written.
int ax3_run_job(ax3_job *job)
{
    if (!mfile_open_out(path_slot_get(SLOT_INC)->path, 1))
        return -2;
    job->segments = bucket_create(1e-8 * v3_len(&job->extent));
    if (!job->segments) {
        mfile_discard();
        return -2;
    }
    // The cell is a thousandth of the box's diagonal across: a 300 by 400 box gives 0.5.
    bucket_set_cell(job->segments, 0.001 * std::hypot(job->extent.x, job->extent.y), FLT_MAX);
    job->stream = tp_open_default(job->zigzag ? 0xC202 : 0xC204, nullptr);
    if (!job->stream) {
        /* refused with its message */
        bucket_free(job->segments);
        job->segments = nullptr;
        mfile_discard();
        return -2;
    }
    tp_setup_from_params(job->stream, 1);
    tp_set_tolerance(job->stream, job->tolerance * 0.25);
    ax3_ref_height(job->stream);
    /* the clearance is typed for the programmed point: the tip is a corner
    ** radius below the reference point the path is made of */
    job->stream->clear_abs =
        std::atof(cut_params.clearance) + (tool_cur.prog_point == 0 ? tool_cur.corner_radius : 0);
    tool_axis_set(nullptr, nullptr);
    // Stays -1 if the tool record can't be written, so the file is then discarded below.
    int rc = -1;
    int mode = 0;
    cur_get_mode(&mode);
    if (tool_info_write(&tool_cur) == 0) {
        cur_set_mode(4);
        tool_dsp_begin(&tool_cur);
        rc = ax3_generate(&tool_cur, job);
    }
    // The stream and the grid are released on success and failure alike, before the file is
    // settled by the result: 0 finishes it, a positive value closes it as incomplete.
    tp_close(job->stream);
    job->stream = nullptr;
    bucket_free(job->segments);
    job->segments = nullptr;
    tool_dsp_reset();
    check_abort();
    if (rc == 0)
        mfile_finish();
    else if (rc > 0)
        mfile_close_incomplete();
    else
        mfile_discard();    /* nothing written: a file of that name stays as it was */
    cur_set_mode(mode);
    return rc;
}

int ax3_run()
{
    if (file_dlg_ask(SLOT_INC, 1) != 0)
        return 0;
    ax3_job job;
    if (ax3_params(&job) != 0)
        return 0;
    int rc = ax3_run_job(&job);
    ax3_job_free(&job);
    // Returns 0 when no generation was reached, and 1 once the run got past its opening steps,
    // even if it then failed.
    return rc == -2 ? 0 : 1;
}

int ax3_cmd()
{
    msg_prompt(AX3_MSG_SELECT);
    // The mask lets splines be selected along with surfaces, but ax3_params takes only the surface
    // types into the drive list.
    sel_set_type_mask(SEL_SPLINE_TYPES | surf_pick_mask());
    if (pick_select(ax3_run) == 32)
        menu_escape();
    return 0;
}
