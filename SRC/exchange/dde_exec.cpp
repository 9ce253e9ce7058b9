/*
** dde_exec.cpp -- execute strings: bracketed commands that queue events for
** whatever waits for input, or set the status panel, the view, the markers
** and the back-plot at once.
*/
#include "exchange/dde.h"

#include <cctype>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/ent.h"
#include "display/mark.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/stat.h"
#include "platform/plat.h"
#include "platform/plat_watch.h"

namespace {

// Turns a text of bracketed commands into queued events or direct calls. dde_execute takes a
// lower-cased copy, cuts out one command at a time, finds its name in dde_table, converts the
// arguments by the row's format and acts on the row's code. The values travel in one dde_cmd:
// doubles in f, whole numbers in i, a file name in name. Input such as points and menu hits is
// queued for later, while panel, view, marker and back-plot commands act at once, so a later
// command of a text may take effect before an earlier queued one is handled.
enum DDE_FMT : int32_t {
    FMT_NONE, FMT_F3, FMT_F6, FMT_F10, FMT_F1, FMT_L1, FMT_D1, FMT_D2, FMT_FILE,
};

// The code ties a row to the range checks and to the switch in dde_exec_command, so a new command
// needs both a row here and a case there.
struct dde_row {
    const char *name;
    int32_t     code;
    int32_t     fmt;
};

/* Looked up in this order. */
const dde_row dde_table[] = {
    {"point", 2, FMT_F3},         {"pointvector", 3, FMT_F6},    {"menumain", 4, FMT_NONE},
    {"menubackup", 5, FMT_NONE},  {"menuhit", 6, FMT_L1},        {"gmenuhit", 7, FMT_L1},
    {"gmenuscale", 8, FMT_F1},    {"gmenudepth", 9, FMT_F1},     {"gmenuview", 10, FMT_L1},
    {"gmenucview", 11, FMT_L1},   {"gmenucolor", 12, FMT_L1},    {"gmenulayer", 13, FMT_L1},
    {"toolbarhit", 14, FMT_D2},   {"toolref", 15, FMT_D2},       {"toolpoint", 16, FMT_F3},
    {"toolpointvector", 17, FMT_F6}, {"IncBackplot", 18, FMT_D1}, {"IncFilename", 19, FMT_FILE},
    {"IncToolRef", 20, FMT_D2},   {"IncLine", 21, FMT_F3},       {"IncRapid", 22, FMT_F3},
    {"IncPlunge", 23, FMT_F3},    {"IncArcCW", 24, FMT_F10},     {"IncArcCCW", 25, FMT_F10},
    {"PushBlip", 26, FMT_F3},     {"PopBlip", 27, FMT_NONE},     {"PopallBlip", 28, FMT_NONE},
};

/* The number of values a format converts, and the scan of it. */
int dde_scan_values_raw(int32_t fmt, const char *p, dde_cmd *cmd)
{
    // Only the formats of doubles return a count, because the caller then checks that many entries
    // of f. The others return 0 on success, and -1 means too few values were converted. A blank in
    // a pattern matches any run of white space, including none.
    double *f = cmd->f;
    long    l = 0;
    int     n = 0;
    switch (fmt) {
    case FMT_F3:
        return sscanf(p, "(%lf %lf %lf)", &f[0], &f[1], &f[2]) == 3 ? 3 : -1;
    case FMT_F6:
        return sscanf(p, "(%lf %lf %lf %lf %lf %lf)", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) == 6 ? 6 : -1;
    case FMT_F10:
        n = sscanf(p, "(%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf)", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6],
                   &f[7], &f[8], &f[9]);
        return n == 10 ? 10 : -1;
    case FMT_F1:
        return sscanf(p, "(%lf)", &f[0]) == 1 ? 1 : -1;
    case FMT_L1:
        // Read as a long and narrowed only after the check: where long has 64 bits, 2147483648 is
        // refused instead of wrapping to a negative number.
        if (sscanf(p, "(%ld)", &l) != 1 || l < INT32_MIN || l > INT32_MAX)
            return -1;
        cmd->i[0] = static_cast<int32_t>(l);
        return 0;
    case FMT_D1:
        return sscanf(p, "(%d)", &cmd->i[0]) == 1 ? 0 : -1;
    case FMT_D2:
        return sscanf(p, "(%d %d)", &cmd->i[0], &cmd->i[1]) == 2 ? 0 : -1;
    case FMT_FILE:
        /* width-bounded: the name never runs past its buffer */
        return sscanf(p, "(\"%124[a-z0-9_:.\\]\")", cmd->name) == 1 ? 0 : -1;
    default:
        return 0;
    }
}

/* A peer's "1e999" overflows while it is read: the program's floating-point
   traps are held meanwhile and the flags it raises forgotten (the value is
   refused as not finite after). */
int dde_scan_values(int32_t fmt, const char *p, dde_cmd *cmd)
{
    fenv_t env;
    feholdexcept(&env);
    int n = dde_scan_values_raw(fmt, p, cmd);
    // fesetenv puts back the saved flags and traps without raising what the scan raised;
    // feupdateenv would raise it again and could trap.
    fesetenv(&env);
    return n;
}

/* Values the status panel or the level table cannot hold are refused. */
bool dde_in_range(const dde_cmd *cmd)
{
    if (cmd->code == 12) {
        // With a count of zero or less the limit is 16, so 0 to 15 pass.
        int n = col_get(COL_CHOOSER_N);
        return cmd->i[0] >= 0 && cmd->i[0] < (n > 0 ? n : 16);
    }
    if (cmd->code == 13)
        return cmd->i[0] >= 0 && cmd->i[0] <= 255;
    return true;
}

// Words beyond n stay zero in the event. The caller keeps n within the event's p array; six is the
// largest count used here.
void dde_queue(uint32_t type, const uint32_t *words, int n)
{
    event e = {};
    e.type = type;
    std::memcpy(e.p, words, sizeof(uint32_t) * static_cast<size_t>(n));
    if (plat_trace_events())
        fprintf(stderr, "quirmex: event %u: %08x %08x %08x %08x %08x %08x\n", e.type, e.p[0], e.p[1], e.p[2], e.p[3],
                e.p[4], e.p[5]);
    qenter(&e);
}

// Three doubles fill exactly six 32-bit words. They are copied bit for bit, so a reader has to
// copy them back into doubles rather than convert word by word.
void dde_queue_f3(uint32_t type, const double *v)
{
    uint32_t w[6];
    std::memcpy(w, v, sizeof w);
    dde_queue(type, w, 6);
}

// With n of 1 only a is sent and b is ignored.
void dde_queue_i(uint32_t type, int32_t a, int32_t b, int n)
{
    uint32_t w[2] = {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
    dde_queue(type, w, n);
}

// Move 1 takes its two whole numbers from i. The others take a point from f[0..2], and arcs (5 and
// 6) add the axis from f[3..5], the end point from f[6..8] and the radius from f[9]. Fields a move
// does not use stay zero.
int dde_backplot_move(const dde_cmd *c, int32_t move)
{
    backplot_req r = {};
    r.kind = 1;
    r.move = move;
    if (move == 1) {
        r.section = c->i[0];
        r.number = c->i[1];
    } else {
        std::memcpy(r.point, c->f, sizeof r.point);
        if (move >= 5) {
            std::memcpy(r.axis, c->f + 3, sizeof r.axis);
            std::memcpy(r.end, c->f + 6, sizeof r.end);
            r.radius = c->f[9];
        }
    }
    return dde_inc_backplot(&r);
}

}  // namespace

int dde_copy_command(const char *text, dde_work *work)
{
    // Looking one byte past the limit is enough to tell 124 characters, which fit, from a longer
    // text, which is refused before anything is copied.
    size_t n = strnlen(text, DDE_TEXT_MAX + 1);
    work->position = 0;
    work->length = static_cast<int32_t>(n);
    if (n > static_cast<size_t>(DDE_TEXT_MAX))
        return -1;
    // Runs to n inclusive so that the terminating NUL is copied too.
    for (size_t i = 0; i <= n; i++)
        work->text[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
    return 0;
}

// Text outside brackets is skipped. From "[menumain()][point(1 2 3)]" the first call yields
// "menumain()" and leaves position at 12, the next yields "point(1 2 3)". A missing "]" lets the
// command run to the end of the text, and an inner "[" is dropped. The command buffer is as large
// as the text, so it cannot overflow.
int dde_next_command(dde_work *work)
{
    int32_t p = work->position, n = 0;
    while (p < work->length && work->text[p] != '[')
        p++;
    if (p < work->length) {
        p++;
        while (p < work->length && work->text[p] != ']') {
            if (work->text[p] != '[')
                work->command[n++] = work->text[p];
            p++;
        }
        if (p < work->length)
            p++;                          /* past the "]" */
    }
    work->command[n] = '\0';
    work->position = p;
    return n > 0 ? 0 : -1;
}

int dde_scan_command(const dde_work *work, dde_cmd *cmd)
{
    std::memset(cmd, 0, sizeof *cmd);
    const char *open = std::strchr(work->command, '(');
    if (!open)
        return 3;
    size_t len = static_cast<size_t>(open - work->command);
    const dde_row *row = nullptr;
    // The lengths must match as well, or "point" would also be found in "pointvector". Case is
    // ignored because the table has capitals while the command is already lower-cased.
    for (const dde_row &r : dde_table)
        if (std::strlen(r.name) == len && strncasecmp(r.name, work->command, len) == 0) {
            row = &r;
            break;
        }
    if (!row)
        return 1;
    // Set before the checks because they depend on it. Each failure below sets it back to 0, so a
    // nonzero code means a fully accepted command.
    cmd->code = row->code;
    int n = dde_scan_values(row->fmt, open, cmd);
    if (n < 0) {
        cmd->code = 0;
        return 2;
    }
    /* coordinates the design would not keep are refused (a zoom scale is none) */
    for (int i = 0; i < n; i++)
        if (!std::isfinite(cmd->f[i]) || (cmd->code != 8 && !ent_value_ok(cmd->f[i]))) {
            cmd->code = 0;
            return 2;
        }
    if (!dde_in_range(cmd)) {
        cmd->code = 0;
        return 2;
    }
    return 0;
}

int dde_parse_command(dde_work *work, dde_cmd *cmd)
{
    int r = dde_scan_command(work, cmd);
    if (r == 1) {
        error_box(0, "Unknown DDE command");
        // The command comes from the peer, so it is passed as an argument: a "%" in it must not be
        // read as a format.
        error_box(0, "%s", work->command);
    } else if (r == 2) {
        error_box(0, "Unable to convert DDE parameters");
    }
    // Result 3, a command without "(", also gives -1 but opens no box.
    return r == 0 ? 0 : -1;
}

int dde_exec_command(const dde_cmd *c)
{
    switch (c->code) {
    case 2:
        dde_queue_f3(EVT_POINT, c->f);
        return 0;
    case 3:
        dde_queue_f3(EVT_VECTOR, c->f + 3);      /* the vector first: the point's handler finds it */
        dde_queue_f3(EVT_POINT, c->f);
        return 0;
    case 4:
        // In dde_backplot_session a result of 32 ends the mode through menu_escape, and 31 ends it
        // through menu_back.
        dde_queue_i(EVT_MENU_RESULT, 32, 0, 1);
        return 0;
    case 5:
        dde_queue_i(EVT_MENU_RESULT, 31, 0, 1);
        return 0;
    case 6:
        dde_queue_i(EVT_MENU_ITEM, c->i[0], 0, 1);
        return 0;
    case 7:
        dde_queue_i(EVT_GMENU_ITEM, c->i[0], 0, 1);
        return 0;
    case 8:
        zoom_set_scale(c->f[0] < 1e-8 ? 1e-8 : c->f[0]);   /* -1 only when unchanged */
        return 0;
    case 9: {
        stat_set_depth(c->f[0]);
        view_rec *v = view_active();
        if (v)
            v->depth = c->f[0];
        return 0;
    }
    case 10: {
        // A view that cannot be selected fails the command before any repaint is queued.
        if (!view_select(c->i[0], view_current(), 1))
            return -1;
        uint32_t zero[4] = {};
        dde_queue(EVT_REPAINT, zero, 4);
        return 0;
    }
    case 11: {
        int n = c->i[0];
        // 0 selects no construction view, so the depth then comes from the current view.
        if (n != 0 && !view_select(n, view_construction(), 0))
            return -1;
        stat_set_cview(n);
        stat_set_depth(n != 0 ? view_construction()->depth : view_current()->depth);
        return 0;
    }
    case 12:
        stat_set_color(c->i[0]);
        return 0;
    case 13:
        stat_set_level(c->i[0]);
        return 0;
    case 14:
        dde_queue_i(EVT_TOOLBAR, c->i[0], c->i[1], 2);
        return 0;
    case 15:
        dde_queue_i(EVT_TOOL_REF, c->i[0], c->i[1], 2);
        return 0;
    case 16:
        dde_queue_f3(EVT_TOOL_POINT, c->f);
        return 0;
    case 17:
        // Vector before point, the same order as for code 3.
        dde_queue_f3(EVT_TOOL_VECTOR, c->f + 3);
        dde_queue_f3(EVT_TOOL_POINT, c->f);
        return 0;
    case 18:
        if (c->i[0] == 1) {
            dde_queue_i(EVT_MENU_RESULT, 100, 0, 1);
            return 0;
        } else {
            // Any value but 1 stops the back-plot. The file is closed here at once, then the
            // queued 32 lets the session's menu loop return; its own bp_end finds state 0 and
            // closes nothing twice. The 32 is queued even when no back-plot was active, though the
            // command then counts as failed.
            backplot_req r = {};
            r.kind = 2;
            int taken = dde_inc_backplot(&r);
            dde_queue_i(EVT_MENU_RESULT, 32, 0, 1);
            return taken;
        }
    case 19: {
        backplot_req r = {};
        r.kind = 0;
        std::memcpy(r.name, c->name, sizeof r.name);
        // Taken only in state 1, before a motion file is open; a second name is refused.
        return dde_inc_backplot(&r);
    }
    // Moves are refused until a file name has been accepted.
    case 20: return dde_backplot_move(c, 1);
    case 21: return dde_backplot_move(c, 2);
    case 22: return dde_backplot_move(c, 3);
    case 23: return dde_backplot_move(c, 4);
    case 24: return dde_backplot_move(c, 5);
    case 25: return dde_backplot_move(c, 6);
    case 26: {
        vec3 p = {c->f[0], c->f[1], c->f[2]};
        mark_add(&p);
        return 0;
    }
    case 27:
        mark_remove_last();
        return 0;
    case 28:
        mark_clear();
        return 0;
    default:
        return -1;
    }
}

// A failed command does not stop the ones after it: "[popblip()][foo(1)][menumain]" gives 1 ran
// and 2 failed, the last for want of "(". A text that is too long counts as one failure and runs
// nothing.
dde_tally dde_execute(const char *text)
{
    dde_tally t = {0, 0};
    static dde_work work;      /* texts never nest: the server runs one at a time */
    if (dde_copy_command(text, &work) != 0) {
        t.failed = 1;
        return t;
    }
    while (dde_next_command(&work) == 0) {
        dde_cmd cmd;
        if (dde_parse_command(&work, &cmd) == 0 && dde_exec_command(&cmd) == 0)
            t.ran++;
        else
            t.failed++;
    }
    /* the waiting code may go on waiting without drawing: what the commands
       drew (moves, markers, the status panel) is shown now */
    dd_flush();
    return t;
}

dde_tally dde_exec_hook(const char *text)
{
    if (!dde_enabled())
        return dde_tally{0, 0};
    return dde_execute(text);
}
