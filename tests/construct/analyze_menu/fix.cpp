/*
 * Replaces the program's input and popup calls with scripted ones, so that the Analyze menu runs
 * without a user. A test calls fresh or reset, fills the queues and starts a command; the doubles
 * take answers from the front of each queue and append popups, listing lines and errors to vectors
 * the test then compares. An exhausted queue gives a fixed answer, which for menus, points and
 * timed waits means leaving.
 */
#include "fix.h"

#include <cstdarg>
#include <cstring>

#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view.h"
#include "framework/popup.h"
#include "framework/stat.h"
#include "framework/twin.h"
#include "program_view.h"
#include "surfaces/nurbs_ent.h"

namespace fx {
std::vector<popup>       popups;
std::vector<std::string> lines;
std::vector<int>         errors;
std::vector<std::string> error_texts;
std::deque<int>          keys;
std::deque<int>          ticks;
std::deque<vec3>         points;
std::deque<menu_answer>  answers;
pick                     picked;

// The database and display list are left alone, so a test can run a second script on entities it
// has already stored; fresh empties those too.
void reset()
{
    popups.clear();
    lines.clear();
    errors.clear();
    error_texts.clear();
    keys.clear();
    ticks.clear();
    points.clear();
    answers.clear();
    picked = pick{};
    mark_clear();
}

void fresh()
{
    reset();
    db_clear();
    db_reset_end(DSN_HEADER_SIZE);
    dl_set_count(0);
    stat_put_cview(0);
    stat_set_viewcoords(0);
}

pick pick_rec(int32_t h, int32_t rec, int second)
{
    pick p;
    p.head = h;
    p.rec = rec;
    p.second = second;
    return p;
}

// The cursor is projected when the pick is built, not when it is used, so the view must be set up
// beforehand.
pick pick_at(int32_t h, int32_t rec, const vec3 &cursor)
{
    pick p = pick_rec(h, rec);
    double s[2];
    view_oracle(cursor, s);
    p.screen[0] = (float)s[0];
    p.screen[1] = (float)s[1];
    return p;
}

int32_t nurbs_bezier(const std::vector<vec3> &cps, uint32_t *off)
{
    uint32_t n = (uint32_t)cps.size();
    nurbs_curve c;
    nurbs_curve_init(&c);
    nurbs_curve_alloc(&c, n, n);
    c.order = c.n = n;
    // n zeros followed by n ones make a single Bezier span; four points give 0, 0, 0, 0, 1, 1, 1,
    // 1.
    for (uint32_t i = 0; i < 2 * n; i++)
        c.knots[i] = i < n ? 0 : 1;
    for (uint32_t i = 0; i < n; i++)
        c.cps[i] = {cps[i].x, cps[i].y, cps[i].z, 1};
    c.t1 = 1;
    int32_t h = -1;
    nurbs_curve_store(&c, 1, off, &h);
    nurbs_curve_free(&c);
    return h;
}

}  // namespace fx

/* ---- the doubles ---------------------------------------------------------- */

int popup_push(int row, int column, const char *text)
{
    fx::popups.push_back({row, column, text});
    return 0;
}

int wait_key_or_click(uint32_t)
{
    if (fx::keys.empty())
        return 0;
    int k = fx::keys.front();
    fx::keys.pop_front();
    return k;
}

int wait_key_timeout(uint32_t, int)
{
    // Running dry gives Esc, because 0 means a time-out and a loop that refreshes on time-outs
    // would not end.
    if (fx::ticks.empty())
        return 27;
    int k = fx::ticks.front();
    fx::ticks.pop_front();
    return k;
}

vec3 *pt_in_get(int)
{
    // The returned pointer refers to this one static, which the next call overwrites; a caller
    // wanting two points must copy the first.
    static vec3 last;
    if (fx::points.empty())
        return nullptr;
    last = fx::points.front();
    fx::points.pop_front();
    return &last;
}

int msg_error_args(int, int n, const msg_arg *args, int count)
{
    char buf[512];
    // The text is formatted at once, while the pointers in args are still valid.
    msg_format(buf, sizeof buf, msg_get(n), args, count);
    fx::errors.push_back(n);
    fx::error_texts.push_back(buf);
    return 1;
}

int twin_puts(twin *w, const char *text)
{
    fx::lines.push_back(text);
    return twin_put(w, text);
}

int32_t pick_head_index() { return fx::picked.head; }
int32_t pick_rec_index() { return fx::picked.rec; }
int     pick_second_seg() { return fx::picked.second; }
void    pick_cursor(float out[2])
{
    out[0] = fx::picked.screen[0];
    out[1] = fx::picked.screen[1];
}

/* A menu answered from the script: a click sets the pick and runs the
** context's action as the selection engine would; no answer left is Back. */
int menu(int, int, int, ...)
{
    if (fx::answers.empty())
        return 31;
    fx::menu_answer a = fx::answers.front();
    fx::answers.pop_front();
    if (a.result == -1) {
        // The pick must be in place before the action runs, since pick_head_index and its
        // companions read picked at that moment. A negative head is a click on nothing: picked
        // changes, but no action runs.
        fx::picked = a.p;
        pick_ctx *c = pick_ctx_top();
        if (c && c->action && a.p.head >= 0)
            c->action();
    }
    return a.result;
}
