/*
** ldrill.cpp -- drilling one hole on the lathe axis.
** The hole is approached along the axis: the rapid moves before and after
** the cycle keep the hole's Z and put X at the clearance, the value the
** post reads back in single precision.
*/
#include <cstring>

#include "database/dl.h"
#include "display/draw.h"
#include "display/mark.h"
#include "framework/file.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/stack.h"
#include "platform/plat.h"
#include "toolpath/cut_menu.h"
#include "toolpath/drill.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_axis.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"

// Takes one hole position, then goes through four stages (output file name, opening it, drill
// form, home point) before a cycle is written. ldrill_write sends the same cycle bytes to the
// tool-path file and to the display, and the menu loop can call it again for a further tool at the
// same hole. The hole list, the open file and the static home point serve all these passes. Ending
// the command goes home and closes the file, and two of the menu choices then delete it.
vec3 *pt_in_get(int msg);

static vec3 ldrill_home;

/* The rapid beside the hole: X at the clearance, as the file holds it. */
static void ldrill_rapid_beside(const vec3 *p)
{
    vec3 o;
    mfile_pt_to_out(p, &o);
    // Set after the conversion, so X is the clearance itself and not a converted coordinate; 0.1
    // goes out as 0.10000000149.
    o.x = (double)(float)cut_text_value(drill_vals.clearance);
    mfile_put_point(MREC_RAPID, &o);
}

static void ldrill_write(lst *points, int first)
{
    tool_info_write(&tool_cur);
    if (first) {
        tool_dsp_begin(&tool_cur);
        mfile_move_to(MREC_RAPID, &ldrill_home);
    } else {
        // A later tool gets no move to home: the pass before it ended beside the hole.
        tool_dsp_tool(&tool_cur);
    }
    vec3 *p = static_cast<vec3 *>(lst_first(points, nullptr));
    if (!p)
        return;
    ldrill_rapid_beside(p);
    uint8_t rec[DRILL_CYCLE_BYTES];
    drill_cycle_bytes(rec);
    mfile_put_rec(MREC_CYCLE, rec, DRILL_CYCLE_BYTES);
    tool_dsp_cycle_set(rec);
    for (vec3 *h = p; h; h = static_cast<vec3 *>(lst_next(h, nullptr)))
        mfile_move_to_hole(MREC_HOLE, h, cut_text_value(drill_vals.depth));
    mfile_put_rec(MREC_CYCLE_END, nullptr, 0);
    tool_dsp_cycle_clear();
    vec3 *lastp = static_cast<vec3 *>(lst_last(points, nullptr));
    ldrill_rapid_beside(lastp);
}

static int ldrill_form(int mode) { return tool_form_run(TLIB_LATHE_DRILL, mode, drill_hole_page, drill_cycle_page); }

int lathe_drill_cmd()
{
    lst *points = lst_create();
    if (!points) {
        msg_error_text(1, "assertion failed: ldrill %d", 388);
        return -1;
    }
    vec3 *hp = pt_in_get(677);
    msg_prompt(0);
    mark_clear();
    if (!hp) {
        lst_destroy(points);
        return -1;
    }
    vec3 hole = *hp;
    lst_append(points, &hole, sizeof hole);
    int stage = 0;
    while (stage < 4) {
        int ok = 0;
        switch (stage) {
        case 0: ok = file_dlg_ask(SLOT_INC, 1) == 0; break;
        case 1: ok = mfile_open_out(path_slot_get(SLOT_INC)->path, 1) != 0; break;
        case 2:
            ok = ldrill_form(0xA000) == 0;
            // Closed here because the way back leads to stage 0, after which stage 1 opens a file
            // again.
            if (!ok)
                mfile_close();
            break;
        default:
            home_point_ask(&ldrill_home);
            msg_prompt(0);
            ok = 1;
            break;
        }
        if (ok) {
            stage++;
            continue;
        }
        if (stage == 0) {
            lst_destroy(points);
            return -1;
        }
        // A refused form (2) returns to the file name, since stage 1 asks nothing itself; a failed
        // open (1) gives 0 as well.
        stage = stage == 2 ? 0 : stage - 1;
    }
    // Read before the first write, so it marks where this command's drawing starts for the erase
    // below.
    uint32_t dl_start = dl_count();
    std::memcpy(cut_params.clearance, drill_vals.clearance, sizeof cut_params.clearance);
    ldrill_write(points, 1);
    for (;;) {
        msg_prompt(678);
        int item = menu(453, 0, 0);
        if (item == 0) {
            if (ldrill_form(0x8000) == 0)
                ldrill_write(points, 0);
            continue;
        }
        if (item != 1 && item != 31 && item != 32)
            continue;
        mfile_move_to(MREC_RAPID, &ldrill_home);
        msg_prompt(0);
        lst_destroy(points);
        mfile_close();
        tool_dsp_reset();
        if (item == 1)
            return 0;
        // Only items 31 and 32 get here. The file is already closed, as some systems refuse to
        // delete an open one.
        plat_unlink(path_slot_get(SLOT_INC)->path);
        dl_erase_entity((int32_t)dl_start);
        if (item == 32)
            menu_escape();
        return -1;
    }
}
