/*
** plot_cmd.cpp -- File item 5: the current view plotted as a DXF drawing
** at scale 1 or in the configured plotter's commands, fitted to the paper.
**
** 1. Both writers take the screen segments the display-list walker makes
**    through a copy of the current view, drawn with the plot's own
**    smoothness and chord tolerance and square pixels.
** 2. The plotter's bytes collect in a buffer and reach the file at its end,
**    so a file is there whole (its end written also after escape or exit)
**    or, when the setup fails or is cancelled, not at all: an old file of
**    the name stays as it was.
** 3. Esc while the entities are being written stops the plot: the part
**    written is dropped, as for a cancelled setup.
*/
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "exchange/dxf_out.h"
#include "exchange/plot_desc.h"
#include "exchange/plot_out.h"
#include "exchange/xchg.h"
#include "framework/bset.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "framework/svc.h"

constexpr int PLOT_MENU = 28;
constexpr int PLOT_MENU_SOURCE = 29;
constexpr int PLOT_MSG_CREATE = 195;      /* the name */
constexpr int PLOT_MSG_SOURCE = 953;
constexpr int PLOT_MSG_STOPPED = 3003;
constexpr double PLOT_DXF_SMOOTH = 1e-4;

namespace {
struct plot_file_state {
    FILE        *f;
    std::string  bytes;
    plt_rec     *rec;
    int          open;
};
}
static view_rec        plot_view;
static FILE           *plot_dxf_f;
static plot_file_state pf;
static int             plot_escaped;       /* a sub-command left by escape */
static int             plot_stopped;       /* Esc during a walk: the file is dropped */
static draw_cb         plot_inner;
static double          plot_smooth;        /* the plotter's, from its page form */

static int plot_on_abandon(event *);

void plot_screen_to_view(int x, int y, float out[2])
{
    float s[3] = {(float)x, (float)y, 0.0f}, w[3], v[3];
    view_project_f(s, w, view_inverse_ensure());
    view_rec unit = *view_current();
    unit.zoom = 1.0f;
    unit.off_x = unit.off_y = unit.reserved = 0.0f;
    view_build_projection(&unit, 1.0, -1.0);
    view_project_f(w, v, unit.proj);
    out[0] = v[0];
    out[1] = v[1];
}

/* The plot view's scale and offsets for the paper row; H the usable width
** in plotter units. -1 when the graphics area has no extent. */
static int plot_page_fit(view_rec *pv, const plt_rec *r, int paper, float *H)
{
    *pv = *view_current();
    const frect *fr = frect_main();
    float a[2], b[2];
    plot_screen_to_view((int)fr->left, (int)fr->bottom, a);
    plot_screen_to_view((int)fr->right, (int)fr->top, b);
    double f = paper <= 4 ? 25.4 : 1.0, W, Hp;
    plt_paper_mm(paper, &W, &Hp);
    double ex = (double)b[0] - a[0], ey = (double)b[1] - a[1];
    if (!(ex > 0) || !(ey > 0))
        return -1;
    double s1 = (Hp * f - r->lb - r->lt) / (ex * r->rs);
    double s2 = (W * f - r->ll - r->lr) / (ey * r->rs);
    double s = s1 < s2 ? s1 : s2;
    pv->zoom = (float)s;
    stat_set_scale(r->rs * s);
    if (r->cn) {
        pv->off_x = (float)(-(a[0] + b[0]) * s / 2);
        pv->off_y = (float)(-(a[1] + b[1]) * s / 2);
    } else {
        pv->off_x = (float)(-a[0] * s);
        pv->off_y = (float)(-a[1] * s);
    }
    pv->reserved = 0.0f;
    *H = (float)((W * f - r->ll - r->lr) / r->rs);
    return 0;
}

/* The entities drawn into the file, by their head's display index
** (invariant 4): those of the passes before, and those of the pass under
** way. */
static std::unordered_set<uint32_t> plot_drawn, plot_drawing;

/* Each segment first looks for an Esc. */
static int plot_walk_segment(draw_seg *seg)
{
    if (plot_stopped || check_abort()) {
        plot_stopped = 1;
        return 0;
    }
    if (const disp_rec *head = ent_head_rec((int32_t)seg->index)) {
        uint32_t h = (uint32_t)(head - dl_rec(0));
        if (plot_drawn.count(h))
            return 0;
        plot_drawing.insert(h);
    }
    return plot_inner(seg);
}

/* The walk with the plot's drawing settings, put back afterwards. */
static void plot_traverse(draw_cb writer, uint32_t source, double smooth)
{
    plot_inner = writer;
    writer = plot_walk_segment;
    view_visible_settle();      /* what is shown, though the last redraw stopped early */
    float keep_smooth = smoothness;
    double keep_chord = view_chord_tol(), keep_aspect = view_aspect();
    smoothness = (float)smooth;
    view_set_chord_tol(1e-4);
    view_set_aspect(1.0);
    view_build_projection(&plot_view, 1.0, -1.0);
    dl_traverse(&plot_view, source, 0, writer);
    plot_drawn.insert(plot_drawing.begin(), plot_drawing.end());
    plot_drawing.clear();
    smoothness = keep_smooth;
    view_set_chord_tol(keep_chord);
    view_set_aspect(keep_aspect);
}

/* What to plot, from menu 29 until its end or back item (its result) or an
** escape, also during picking (32). */
static draw_cb plot_pick_writer;
static double  plot_pick_smooth;

static int plot_pick_write()
{
    plot_traverse(plot_pick_writer, DL_SRC_SELECTED, plot_pick_smooth);
    bset_clear(&sel_set);
    return 0;
}

static int plot_source_menu(draw_cb writer, double smooth, int prompt)
{
    plot_drawn.clear();
    plot_pick_writer = writer;
    plot_pick_smooth = smooth;
    for (;;) {
        if (plot_stopped) {
            evt_take_esc();
            msg_error(0, PLOT_MSG_STOPPED);
            return 32;
        }
        if (prompt)
            msg_prompt(prompt);
        int r = menu(PLOT_MENU_SOURCE, 0, 0);
        if (prompt)
            msg_prompt(0);
        if (r == 0) {
            bset_clear(&sel_set);
            if (pick_select(plot_pick_write) == 32 && !plot_stopped)
                return 32;
        } else if (r == 1) {
            plot_traverse(writer, DL_SRC_VISIBLE, smooth);
        } else if (r == 2 || r == 31 || r == 32 || r < -1) {
            return r;
        }
    }
}

/* ---- DXF ---- */

static int plot_dxf_line(draw_seg *seg)
{
    if (seg->part < 0 || !seg->record)
        return 0;
    std::fprintf(plot_dxf_f, "  0\nLINE\n  8\n%s\n", dxf_layer_name(seg->record->level));
    std::fprintf(plot_dxf_f, " 62\n%3d\n", dxf_colour_out(seg->record->colour & 15));
    std::fprintf(plot_dxf_f, " 10\n%s\n 20\n%s\n 11\n%s\n 21\n%s\n 38\n0.0\n", dxf_num(seg->x0),
                 dxf_num(seg->y0), dxf_num(seg->x1), dxf_num(seg->y1));
    return 1;
}

static int plot_dxf_write(FILE *f)
{
    if (dxf_begin(f) != 0) {
        std::fclose(f);
        return 0;
    }
    plot_dxf_f = f;
    plot_view = *view_current();
    plot_view.zoom = 1.0f;
    plot_view.off_x = plot_view.off_y = plot_view.reserved = 0.0f;
    int r = plot_source_menu(plot_dxf_line, PLOT_DXF_SMOOTH, 0);
    plot_dxf_f = nullptr;
    int ok = dxf_end() == 0 && !plot_stopped;
    if (r == 32) {
        plot_escaped = 1;
        menu_escape();
    }
    return ok ? 1 : 0;
}

/* ---- plotter file ---- */

static int plot_writer(draw_seg *seg)
{
    if (seg->part < 0 || !seg->record)
        return 0;
    return plot_segment(seg->x0, seg->y0, seg->x1, seg->y1, seg->record->colour & 15) == 0;
}

/* The end, the bytes and the stream: once, on whichever way out comes
** first. 0, or -1 after telling the user. */
static int plot_file_finish()
{
    if (!pf.open)
        return 0;
    pf.open = 0;
    hook_remove_mask(6, plot_on_abandon);
    plot_out_end();
    if (plot_stopped)
        pf.bytes.clear();       /* the file is dropped: nothing to write */
    int bad = std::fwrite(pf.bytes.data(), 1, pf.bytes.size(), pf.f) != pf.bytes.size();
    bad |= std::fflush(pf.f) != 0;
    bad |= std::fclose(pf.f) != 0;
    pf.f = nullptr;
    pf.bytes.clear();
    pf.bytes.shrink_to_fit();
    std::free(pf.rec);
    pf.rec = nullptr;
    xchg_write_finished(!bad && !plot_stopped);
    msg_prompt(0);
    if (plot_stopped)
        return -1;
    if (bad) {
        msg_error(0, DXF_MSG_WRITE_FAILED, std::strerror(errno ? errno : EIO));
        return -1;
    }
    return 0;
}

static int plot_on_abandon(event *)
{
    plot_file_finish();
    return 0;
}

static int plot_file_write(FILE *f)
{
    plt_rec *rec = (plt_rec *)std::calloc(1, sizeof(plt_rec));
    int32_t pens[16];
    int penset = 0, paper = PLT_PAPER_A4;
    float H = 0;
    if (rec)
        plot_settings_default(rec);
    if (!rec || plt_load(rec, pens, &penset, &paper, &plot_smooth) != 0 ||
        plot_page_fit(&plot_view, rec, paper, &H) != 0) {
        std::free(rec);
        std::fclose(f);
        return 0;
    }
    pf.f = f;
    pf.rec = rec;
    pf.bytes.clear();
    plot_out_begin(rec, pens, H, &pf.bytes);
    pf.open = 1;
    hook_add_mask(6, plot_on_abandon);
    int r = plot_source_menu(plot_writer, plot_smooth, PLOT_MSG_SOURCE);
    int ok = plot_file_finish() == 0;
    if (r == 32) {
        plot_escaped = 1;
        menu_escape();
    }
    return ok ? 1 : 0;
}

/* The save dialog of the slot again while the file cannot be made. */
static int plot_to_file(int slot, int (*write)(FILE *))
{
    plot_stopped = 0;
    for (;;) {
        if (file_dlg_ask(slot, 1) != 0)
            return 0;
        const char *name = path_slot_get(slot)->path;
        int not_file;
        if (xchg_write(name, write, &not_file) == 0)
            return 1;
        if (not_file)
            msg_is_device(name);
        else
            msg_error(0, PLOT_MSG_CREATE, name);
    }
}

int plot_dxf_cmd() { return plot_to_file(SLOT_DXF, plot_dxf_write); }
int plot_file_cmd() { return plot_to_file(SLOT_PLT, plot_file_write); }

int plot_cmd()
{
    plot_escaped = 0;
    for (;;) {
        int r = menu(PLOT_MENU, 0, 0);
        if (r == 0)
            plot_dxf_cmd();
        else if (r == 1)
            plot_file_cmd();
        else if (r == 31) {
            menu_back();
            break;
        } else if (r == 32) {
            menu_escape();
            break;
        }
        if (plot_escaped)
            break;
    }
    return 1;
}
