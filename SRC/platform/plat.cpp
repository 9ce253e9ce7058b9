/*
** plat.cpp -- the wrappers of the platform layer: backend choice, message
** delivery, pumps, timers and paint requests, and the services that need no
** window (paths, time, libraries, processes, virtual memory, fault signals).
**
** Invariants:
**  1. Every message reaches the handler through plat_dispatch or plat_send,
**     never from inside a backend.
**  2. Message order in one fetch: posted messages, then input that is ready,
**     then one paint of the united invalid area, then due timer ticks, and
**     only then a blocking wait for input bounded by the next timer.
**  3. At most one tick per timer id waits in the posted queue.
*/
#include "platform/plat_int.h"
#include "platform/plat_vm.h"

#include <cctype>
#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <spawn.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the program's one window over whichever backend plat_init picks, reached through a table of
// function slots, and wraps the system services that need no window. Posted messages, input,
// merged paints and timer ticks meet in plat_fetch; plat_wait_message and plat_poll_message hand
// its result to plat_dispatch, which calls the program's handler. Backend, handler, queue, timers
// and paint area are shared variables without locks, so the order of calls matters: plat_init
// first, then plat_window_create, since posting, timers and fetching are refused until the window
// exists.
extern char **environ;

namespace {

// due is a reading of the wrapping 32-bit millisecond clock, so it is compared by signed
// difference and never with a plain less-than: with due 0xFFFFFFFB and now 5 the difference is 10,
// and the timer has passed.
struct plat_timer { uint32_t id, ms, due; };

// Null while the layer is down; the wrappers test it as the "is up" flag before they call a slot.
const plat_slots        *plat_be;
// PLAT_AUTO while no backend runs, so the tests for PLAT_HEADLESS also refuse script calls before
// plat_init.
PLAT_BACKEND             plat_kind = PLAT_AUTO;
plat_handler             plat_proc;
plat_file_hook           plat_file_fn;
std::string              plat_shot;
// Oldest message at the front. Timer ticks are queued here too, which is why stopping a timer has
// to search it.
std::deque<plat_msg>     plat_posted;
std::vector<plat_timer>  plat_timers;
int                      plat_live;            /* the window exists */
// Tells whether plat_paint_area holds anything; while it is 0 the rectangle is stale and gets
// overwritten, not merged.
int                      plat_paint_due;
// Corners are inclusive, and plat_invalidate has clipped them to the framebuffer: a 640 by 480
// surface is 0,0 to 639,479.
plat_rect                plat_paint_area;

}  // namespace

/* ---- Options and start -------------------------------------------------- */

static int plat_tracing;
int plat_trace_events() { return plat_tracing; }

// The result points into arg itself, so nothing is copied: "--size=64x64" after "--size=" gives
// "64x64", and an option without a value gives an empty string, not null.
static const char *plat_after(const char *arg, const char *sw)
{
    size_t n = strlen(sw);
    return strncmp(arg, sw, n) == 0 ? arg + n : nullptr;
}

// Returns 1 for a switch taken, 0 for a word that is not one of this layer's switches and -1 for a
// known switch with a bad value. The script and screenshot pointers refer to the argument's own
// text, which has to outlive their use. A repeated switch replaces the earlier value.
int plat_option(const char *arg, plat_options *opt)
{
    const char *v;
    if (strncmp(arg, "--", 2) != 0)
        return 0;
    if (strcmp(arg, "--headless") == 0) { opt->backend = PLAT_HEADLESS; return 1; }
    if (strcmp(arg, "--window") == 0)   { opt->backend = PLAT_WINDOW; return 1; }
    if ((v = plat_after(arg, "--script=")) != nullptr) {
        if (!*v) return -1;
        opt->script = v;
        return 1;
    }
    if ((v = plat_after(arg, "--screenshot=")) != nullptr) {
        if (!*v) return -1;
        opt->screenshot = v;
        return 1;
    }
    if (strcmp(arg, "--trace-events") == 0) { plat_tracing = 1; return 1; }
    if ((v = plat_after(arg, "--clients-limit=")) != nullptr) {
        int s = 0, used = 0;
        // %n stores how many characters were read, and the one after them must be the terminator:
        // "30s" converts to 30 with used 2, finds 's' there and is refused.
        if (sscanf(v, "%d%n", &s, &used) != 1 || v[used] != '\0' || s < 1 || s > 86400)
            return -1;
        opt->clients_limit_s = s;
        return 1;
    }
    if ((v = plat_after(arg, "--size=")) != nullptr) {
        int w = 0, h = 0, used = 0;
        // Both numbers and the end of the text are required: "800x600" converts two values with
        // used 7, while "800" converts one and "800x600x" leaves a character over.
        if (sscanf(v, "%dx%d%n", &w, &h, &used) != 2 || v[used] != '\0' ||
            w < 64 || h < 64 || w > 16384 || h > 16384)
            return -1;
        opt->width = w;
        opt->height = h;
        return 1;
    }
    return 0;
}

// Brings up one backend. A display that cannot be opened is no failure: the layer falls back to
// headless with a note on standard error, and -1 comes only from the headless backend's own start
// or from its script.
int plat_init(const plat_options *opt)
{
    plat_fp_hold hold;
    plat_options o = *opt;
    // A second start first takes the running layer down, window included, so the handler may get
    // its destroy message from here.
    if (plat_be)
        plat_shutdown();
    // Kept as a copy of the text; an empty string stands for no screenshot requested.
    plat_shot = o.screenshot ? o.screenshot : "";
    const plat_slots *be = &plat_mem_slots;
    PLAT_BACKEND kind = PLAT_HEADLESS;
#ifdef QX_HAVE_SDL2
    // Both the automatic choice and an explicit window request try the display; only an explicit
    // headless request skips it. One of the two environment variables must be non-empty before the
    // window backend's init is tried.
    if (o.backend != PLAT_HEADLESS) {
        const char *d = getenv("DISPLAY"), *wd = getenv("WAYLAND_DISPLAY");
        int shown = (d && *d) || (wd && *wd);
        if (shown && plat_sdl_slots.init(&o) == 0) {
            be = &plat_sdl_slots;
            kind = PLAT_WINDOW;
        } else {
            fprintf(stderr, "quirmex: no display can be opened; running headless\n");
        }
    }
#else
    if (o.backend == PLAT_WINDOW)
        fprintf(stderr, "quirmex: built without a window backend; running headless\n");
#endif
    // The window backend was already initialised in the test that chose it, so only the headless
    // one is started here.
    if (kind == PLAT_HEADLESS && be->init(&o) != 0)
        return -1;
    // Set only after init has succeeded, and before the script is read, because plat_script_file
    // works through these two variables.
    plat_be = be;
    plat_kind = kind;
    if (kind == PLAT_HEADLESS && o.script && plat_script_file(o.script) != 0) {
        plat_shutdown();
        return -1;
    }
    return 0;
}

// Does nothing when the layer is down, so repeated calls do no harm. The window goes first, since
// destroying it still needs the backend; the font and framebuffer are released last, after the
// backend has shut down.
void plat_shutdown()
{
    if (!plat_be)
        return;
    plat_fp_hold hold;
    if (plat_live)
        plat_window_destroy();
    plat_be->shutdown();
    plat_be = nullptr;
    plat_kind = PLAT_AUTO;
    plat_posted.clear();
    plat_timers.clear();
    plat_paint_due = 0;
    plat_fb_font_release();
    plat_fb_release();
}

PLAT_BACKEND plat_backend() { return plat_kind; }

namespace { int plat_shots_lost; }
// The count is not reset by plat_shutdown or plat_init: main reads it after the shutdown to choose
// the exit status.
void plat_shot_failed() { plat_shots_lost++; }
int plat_shot_failures() { return plat_shots_lost; }
// The pointer belongs to plat_shot and holds only until the next plat_init assigns a new path.
const char *plat_screenshot_path() { return plat_shot.empty() ? nullptr : plat_shot.c_str(); }

/* ---- Messages ----------------------------------------------------------- */

void plat_set_handler(plat_handler fn) { plat_proc = fn; }

// Calls the handler at once, past the queue, and returns its answer, or 0 when no handler is set.
int plat_send(const plat_msg *m)
{
    return plat_proc ? plat_proc(m) : 0;
}

static void plat_invalidate_all()
{
    plat_surface s;
    if (plat_framebuffer(&s) == 0) {
        plat_rect r = {0, 0, s.width - 1, s.height - 1};
        plat_invalidate(&r);
    }
}

// The area is invalidated before the handler sees the new size, but the paint itself comes from a
// later fetch, after the handler has adapted. A minimized window is left out.
static void plat_dispatch(const plat_msg *m)
{
    /* The window class redraws all of the client on every resize. */
    if (m->type == PLAT_MSG_SIZE && m->code != PLAT_SIZE_MINIMIZED)
        plat_invalidate_all();
    plat_send(m);
}

// The structure is copied into the queue. Without a window it is refused with -1, and
// plat_window_destroy empties the queue, so no posted message outlives its window.
int plat_post(const plat_msg *m)
{
    if (!plat_be || !plat_live)
        return -1;
    plat_posted.push_back(*m);
    return 0;
}

static int plat_tick_waits(uint32_t id)
{
    for (const plat_msg &m : plat_posted)
        if (m.type == PLAT_MSG_TIMER && m.code == id)
            return 1;
    return 0;
}

// Turns each timer that has come due into a queued tick and sets its next time. It calls no
// handler, so the timer list cannot change under the loop.
static void plat_timers_fire()
{
    uint32_t now = plat_be->clock(0);
    for (plat_timer &t : plat_timers) {
        // Negative while due still lies ahead, also across the wrap of the clock.
        if (static_cast<int32_t>(now - t.due) < 0)
            continue;
        if (!plat_tick_waits(t.id)) {
            plat_msg m = {};
            m.type = PLAT_MSG_TIMER;
            m.code = t.id;
            plat_posted.push_back(m);
        }
        // Counting on from the old due time, not from now, keeps the rhythm: with a period of 100,
        // due 1000 and now 1030 the next tick is at 1100. At now 1250 that would already be past,
        // so the next line moves it to 1350.
        t.due += t.ms;
        if (static_cast<int32_t>(now - t.due) >= 0)   /* far behind: no burst of ticks */
            t.due = now + t.ms;
    }
}

// Milliseconds until the earliest timer: 0 when one is overdue, PLAT_FOREVER when there are none,
// so the blocking wait then has no time limit.
static uint32_t plat_next_due()
{
    uint32_t now = plat_be->clock(0), best = PLAT_FOREVER;
    for (const plat_timer &t : plat_timers) {
        int32_t left = static_cast<int32_t>(t.due - now);
        uint32_t w = left < 0 ? 0 : static_cast<uint32_t>(left);
        if (w < best)
            best = w;
    }
    return best;
}

/* One message by the order of invariant 2: 1, 0 when none (poll), -1 ended. */
static int plat_fetch(plat_msg *m, int block)
{
    // Besides 1, 0 and -1 the result can be 2: no message was stored, but a watched peer is ready.
    // Both callers must handle it before they look at m.
    plat_fp_hold hold;
    // Goes round again in two cases: ticks were just queued, or a blocking wait ended without
    // input, normally because a timer came due.
    for (;;) {
        if (!plat_posted.empty()) {
            *m = plat_posted.front();
            plat_posted.pop_front();
            return 1;
        }
        // Asked with a wait of 0, so this only collects input that is ready; a negative answer
        // means the end and is passed on as it is.
        int r = plat_be->next_input(m, 0);
        if (r != 0)
            return r;
        // Reached only with an empty queue and no ready input, so any number of invalidations made
        // in a busy stretch end in one paint.
        if (plat_paint_due) {
            *m = {};
            m->type = PLAT_MSG_PAINT;
            m->rect = plat_paint_area;
            // Cleared before the handler paints: an invalidation made during the paint then starts
            // a new area and is not lost.
            plat_paint_due = 0;
            return 1;
        }
        plat_timers_fire();
        if (!plat_posted.empty())
            continue;
        /* window input, paints and timers first: a busy peer never starves them */
        if (plat_watch_ready() > 0)
            return 2;                   /* the caller serves them, outside this hold */
        if (!block)
            return 0;
        // Present before a wait that may be long, or finished drawing could stay unseen until the
        // next event.
        plat_be->present(nullptr);
        r = plat_be->next_input(m, plat_next_due());
        if (r != 0)
            return r;
    }
}

/* Children started without waiting; reaped by pid so that children of other
   parts of the process are never taken from them. */
static std::vector<pid_t> plat_children;

// One step of the main loop: 0 after a message was handled or watched peers were served, -1 when
// there is no window or the input has ended. The caller stops on -1.
int plat_wait_message()
{
    plat_msg m;
    if (!plat_children.empty())
        plat_reap();
    if (!plat_be || !plat_live)
        return -1;
    int r = plat_fetch(&m, 1);
    if (r == 2) {
        plat_watch_run();
        return 0;
    }
    if (r != 1)
        return -1;
    plat_dispatch(&m);
    return 0;
}

// Returns 1 only when a message was dispatched. Serving watched peers, the end of input and a
// missing window all give 0, which is what stops plat_pump_all.
int plat_poll_message()
{
    plat_msg m;
    if (!plat_children.empty())
        plat_reap();
    if (!plat_be || !plat_live)
        return 0;
    int r = plat_fetch(&m, 0);
    if (r == 2)
        plat_watch_run();
    if (r != 1)
        return 0;
    plat_dispatch(&m);
    return 1;
}

// Returns the number of messages handled. Those posted by handlers on the way are handled too, so
// a handler that posts a new message each time would keep this loop running.
int plat_pump_all()
{
    int n = 0;
    while (plat_poll_message())
        n++;
    return n;
}

int plat_timer_start(uint32_t id, uint32_t ms)
{
    if (!plat_be || !plat_live)
        return -1;
    // A period of 0 would leave the timer due at every look, and plat_fetch would produce ticks
    // without ever reaching its blocking wait.
    if (ms == 0)
        ms = 1;
    uint32_t due = plat_be->clock(0) + ms;
    // Ids are unique: starting a running timer again changes its period and due time in place. A
    // tick already queued for it stays.
    for (plat_timer &t : plat_timers)
        if (t.id == id) {
            t.ms = ms;
            t.due = due;
            return 0;
        }
    plat_timers.push_back({id, ms, due});
    return 0;
}

// Returns -1 for an id that is not running. After a stop the handler gets no further tick of that
// id unless the timer is started again.
int plat_timer_stop(uint32_t id)
{
    for (size_t i = 0; i < plat_timers.size(); i++)
        if (plat_timers[i].id == id) {
            plat_timers.erase(plat_timers.begin() + static_cast<long>(i));
            /* a tick already waiting is dropped with its timer */
            for (auto it = plat_posted.begin(); it != plat_posted.end();)
                it = (it->type == PLAT_MSG_TIMER && it->code == id) ? plat_posted.erase(it) : it + 1;
            return 0;
        }
    return -1;
}

/* With no layer up (before start-up, after shut-down) the clock still moves
** as a virtual one does, so that no delay or busy wait can wait for ever. */
static uint32_t plat_idle_ms;

uint32_t plat_tick_ms() { return plat_be ? plat_be->clock(1) : plat_idle_ms++; }

void plat_yield()
{
    if (plat_be)
        plat_be->yield();
    else
        plat_idle_ms++;
}

/* ---- The window --------------------------------------------------------- */

int plat_window_create(const char *title, int32_t x, int32_t y, int32_t w, int32_t h)
{
    {
        // The inner block ends the hold before the create message is sent, so the handler does not
        // run under it.
        plat_fp_hold hold;
        if (!plat_be || plat_live || plat_be->window_create(title, x, y, w, h) != 0)
            return -1;
    }
    // Set before the create message, so that the handler may already post, start timers and
    // invalidate, all of which are refused without a window.
    plat_live = 1;
    plat_msg m = {};
    m.type = PLAT_MSG_CREATE;
    plat_send(&m);
    return 0;
}

// Reports the resulting size itself, taken from the framebuffer, and sends it through
// plat_dispatch so that the whole client area is invalidated as well.
int plat_window_show_maximized()
{
    plat_surface s;
    {
        plat_fp_hold hold;
        if (!plat_live || plat_be->window_show_maximized() != 0 || plat_framebuffer(&s) != 0)
            return -1;
    }
    plat_msg m = {};
    m.type = PLAT_MSG_SIZE;
    // Any state other than maximized is reported as restored.
    m.code = plat_be->window_state() == PLAT_SIZE_MAXIMIZED ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED;
    m.w = s.width;
    m.h = s.height;
    plat_dispatch(&m);
    return 0;
}

// The handler gets the destroy message while the window still exists, so it can still query it.
// Queue, timers and paint are cleared afterwards, which also drops whatever the handler posted in
// its answer.
void plat_window_destroy()
{
    if (!plat_live)
        return;
    plat_msg m = {};
    m.type = PLAT_MSG_DESTROY;
    plat_send(&m);
    plat_fp_hold hold;
    plat_be->window_destroy();
    plat_live = 0;
    plat_posted.clear();
    plat_timers.clear();
    plat_paint_due = 0;
}

int plat_window_exists() { return plat_live; }

int plat_window_title_set(const char *title)
{
    plat_fp_hold hold;
    return plat_live ? plat_be->title_set(title) : -1;
}

namespace { std::string plat_title_now; }

int plat_window_title_get(char *buf, size_t size)
{
    if (!plat_live || size == 0)
        return -1;
    snprintf(buf, size, "%s", plat_title_now.c_str());
    // -1 also when the title did not fit; buf then holds the part that did, terminated. A title of
    // 10 characters needs a size of 11.
    return plat_title_now.size() < size ? 0 : -1;
}

/* Backends report title changes here so that both answer alike. */
void plat_title_note(const char *title) { plat_title_now = title ? title : ""; }

int plat_window_rect(plat_rect *out)
{
    plat_fp_hold hold;
    return plat_live ? plat_be->window_rect(out) : -1;
}

int plat_window_state()
{
    plat_fp_hold hold;
    return plat_live ? plat_be->window_state() : static_cast<int>(PLAT_SIZE_RESTORED);
}

// The position is set to 0,0 first, so a caller that ignores the result without a window still
// reads defined values.
int plat_client_origin(int32_t *x, int32_t *y)
{
    *x = *y = 0;
    plat_fp_hold hold;
    return plat_live ? plat_be->client_origin(x, y) : -1;
}

void plat_screen_size(int32_t *w, int32_t *h)
{
    *w = *h = 0;
    plat_fp_hold hold;
    if (plat_be)
        plat_be->screen_size(w, h);
}

// Null means the whole surface. The rectangle is clipped and then merged into one bounding box, so
// the paint may cover more than was asked: 0,0 to 9,9 and 50,50 to 59,59 give 0,0 to 59,59.
void plat_invalidate(const plat_rect *r)
{
    plat_surface s;
    if (!plat_live || plat_framebuffer(&s) != 0)
        return;
    plat_rect a = r ? *r : plat_rect{0, 0, s.width - 1, s.height - 1};
    if (a.x0 < 0) a.x0 = 0;
    if (a.y0 < 0) a.y0 = 0;
    if (a.x1 > s.width - 1) a.x1 = s.width - 1;
    if (a.y1 > s.height - 1) a.y1 = s.height - 1;
    // Empty after clipping, or wholly outside the surface: no paint is requested.
    if (a.x0 > a.x1 || a.y0 > a.y1)
        return;
    if (!plat_paint_due) {
        plat_paint_area = a;
        plat_paint_due = 1;
        return;
    }
    plat_rect &p = plat_paint_area;
    if (a.x0 < p.x0) p.x0 = a.x0;
    if (a.y0 < p.y0) p.y0 = a.y0;
    if (a.x1 > p.x1) p.x1 = a.x1;
    if (a.y1 > p.y1) p.y1 = a.y1;
}

int plat_pointer_pos(int32_t *x, int32_t *y)
{
    *x = *y = 0;
    plat_fp_hold hold;
    return plat_live ? plat_be->pointer_pos(x, y) : 0;
}

void plat_cursor(int32_t shape)
{
    plat_fp_hold hold;
    if (plat_live)
        plat_be->cursor(shape);
}

void plat_present(const plat_rect *r)
{
    plat_fp_hold hold;
    if (plat_live)
        plat_be->present(r);
}

/* ---- Boxes and dialogs -------------------------------------------------- */

int plat_message_box(const char *title, const char *text, int32_t buttons, int32_t def)
{
    if (!plat_be) {
        /* before the layer runs, standard error is the only way out */
        int32_t ids[3];
        // Nobody can answer here, so the default button is taken as the answer: with yes and no, n
        // is 2 and def 1 gives PLAT_ID_NO. A def out of range gives the first button.
        int n = plat_mb_buttons(buttons, ids);
        fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
        return ids[def >= 0 && def < n ? def : 0];
    }
    plat_fp_hold hold;
    return plat_be->message_box(title ? title : "", text ? text : "", buttons, def);
}

// Fills all three slots, with 0 in those not used, and returns how many buttons there are. An
// unknown kind is treated as a lone OK, so the count is at least 1.
int plat_mb_buttons(int32_t kind, int32_t ids[3])
{
    static const int32_t sets[6][3] = {
        {PLAT_ID_OK, 0, 0}, {PLAT_ID_OK, PLAT_ID_CANCEL, 0},
        {PLAT_ID_ABORT, PLAT_ID_RETRY, PLAT_ID_IGNORE}, {PLAT_ID_YES, PLAT_ID_NO, PLAT_ID_CANCEL},
        {PLAT_ID_YES, PLAT_ID_NO, 0}, {PLAT_ID_RETRY, PLAT_ID_CANCEL, 0},
    };
    if (kind < 0 || kind > 5)
        kind = PLAT_MB_OK;
    int n = 0;
    for (int i = 0; i < 3; i++)
        if ((ids[i] = sets[kind][i]) != 0)
            n++;
    return n;
}

// Splits at newlines and wraps longer lines at blanks, counting bytes. Empty text gives one empty
// line, and a newline at the end gives an empty last line.
std::vector<std::string> plat_box_lines(const char *text, size_t cols)
{
    // With a width of 0 the hard cut below would remove nothing and the loop would not end.
    if (cols < 1)
        cols = 1;
    std::vector<std::string> lines;
    for (const char *p = text;;) {
        const char *e = strchr(p, '\n');
        std::string l(p, e ? static_cast<size_t>(e - p) : strlen(p));
        while (l.size() > cols) {
            // The search starts at index cols, since a blank just past the limit is a good break:
            // "hello world" with cols 5 breaks at 5 into "hello" and "world". The blank itself is
            // dropped.
            size_t cut = l.rfind(' ', cols);
            // No usable blank: the word is cut at the width, so "abcdefgh" with cols 3 gives
            // "abc", "def", "gh". A blank at 0 counts as none, or an empty line would come out.
            if (cut == std::string::npos || cut == 0) {
                lines.push_back(l.substr(0, cols));
                l.erase(0, cols);
            } else {
                lines.push_back(l.substr(0, cut));
                l.erase(0, cut + 1);
            }
        }
        lines.push_back(l);
        if (!e)
            break;
        p = e + 1;
    }
    return lines;
}

const char *plat_mb_caption(int32_t id)
{
    static const char *const names[] = {"", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
    // Ids 1 to 7 index the table directly; others, such as the 0 of an unused slot, give an empty
    // caption.
    return id >= 1 && id <= 7 ? names[id] : "";
}

void plat_beep() { if (plat_be) plat_be->beep(); }

void plat_set_file_dialog(plat_file_hook hook) { plat_file_fn = hook; }

// Headless runs take the answer from the backend, others from the hook set by
// plat_set_file_dialog; without a hook the result is 0. A request without room for the path is
// refused with -1.
int plat_file_dialog(plat_file_req *req)
{
    if (!req->out || req->size == 0)
        return -1;
    if (plat_kind == PLAT_HEADLESS)
        return plat_be->file_dialog(req);
    return plat_file_fn ? plat_file_fn(req) : 0;
}

int plat_script_text(const char *text)
{
    if (plat_kind != PLAT_HEADLESS)
        return -1;
    return plat_be->script(text, "script");
}

// Reads the whole file before the backend sees any of it. The path goes along as the label, where
// plat_script_text passes a fixed word.
int plat_script_file(const char *path)
{
    if (plat_kind != PLAT_HEADLESS)
        return -1;
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "quirmex: cannot open script %s: %s\n", path, strerror(errno));
        return -1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    return plat_be->script(text.c_str(), path);
}

/* ---- Keyboard ----------------------------------------------------------- */

int plat_key_from_name(const char *name, uint32_t *vk)
{
    static const struct { const char *name; uint32_t vk; } keys[] = {
        {"esc", 27}, {"escape", 27}, {"enter", 13}, {"return", 13}, {"tab", 9},
        {"backspace", 8}, {"back", 8}, {"space", 32}, {"left", 37}, {"up", 38},
        {"right", 39}, {"down", 40}, {"pgup", 33}, {"prior", 33}, {"pgdn", 34},
        {"next", 34}, {"end", 35}, {"home", 36}, {"ins", 45}, {"insert", 45},
        {"del", 46}, {"delete", 46}, {"shift", 16}, {"ctrl", 17}, {"control", 17},
        {"alt", 18}, {"menu", 18}, {"pause", 19},
    };
    size_t n = strlen(name);
    // Tested first, so a single character is the key itself: "7" is the digit key with code 55,
    // not code 7, and "f" is the letter.
    if (n == 1 && isalnum(static_cast<unsigned char>(name[0]))) {
        *vk = static_cast<uint32_t>(toupper(static_cast<unsigned char>(name[0])));
        return 0;
    }
    // F1 to F16: "f12" gives PLAT_VK_F1 + 11. "f17" and "f1x" are refused here at once, as no name
    // in the table has a digit after its f.
    if ((name[0] == 'f' || name[0] == 'F') && n >= 2 && n <= 3 && isdigit(static_cast<unsigned char>(name[1]))) {
        int k = atoi(name + 1);
        if (k >= 1 && k <= 16 && (n == 2 || isdigit(static_cast<unsigned char>(name[2])))) {
            *vk = PLAT_VK_F1 + static_cast<uint32_t>(k - 1);
            return 0;
        }
        return -1;
    }
    // Two or more digits are a raw key code from 1 to 254, so "27" is escape and "300" is refused.
    if (n >= 2 && strspn(name, "0123456789") == n) {
        long v = strtol(name, nullptr, 10);
        if (v < 1 || v > 254)
            return -1;
        *vk = static_cast<uint32_t>(v);
        return 0;
    }
    for (const auto &k : keys)
        if (strcasecmp(name, k.name) == 0) {
            *vk = k.vk;
            return 0;
        }
    return -1;
}

// The character a key press yields under the given modifiers, or 0 for none, as with arrows and
// function keys.
uint8_t plat_key_char(uint32_t vk, uint32_t mods)
{
    static const char shifted_digits[] = ")!@#$%^&*(";
    if (vk >= 'A' && vk <= 'Z') {
        // Control with a letter gives the codes 1 to 26: C is 67 - 65 + 1 = 3. Shift makes no
        // difference then.
        if (mods & PLAT_MOD_CTRL)
            return static_cast<uint8_t>(vk - 'A' + 1);
        return static_cast<uint8_t>((mods & PLAT_MOD_SHIFT) ? vk : vk - 'A' + 'a');
    }
    // Past the letters, control suppresses every character except escape.
    if (mods & PLAT_MOD_CTRL)
        return vk == PLAT_VK_ESCAPE ? 27 : 0;
    // The shifted signs are indexed by digit, starting with the one over 0: shift with 1 takes
    // index 1, '!'.
    if (vk >= '0' && vk <= '9')
        return static_cast<uint8_t>((mods & PLAT_MOD_SHIFT) ? shifted_digits[vk - '0'] : vk);
    switch (vk) {
    case PLAT_VK_BACK: case PLAT_VK_TAB: case PLAT_VK_RETURN:
    case PLAT_VK_ESCAPE: case PLAT_VK_SPACE:
        return static_cast<uint8_t>(vk);
    default:
        return 0;
    }
}

/* ---- System ------------------------------------------------------------- */

int plat_program_path(char *buf, size_t size)
{
    if (size == 0)
        return -1;
    ssize_t n = readlink("/proc/self/exe", buf, size - 1);
    // readlink neither terminates the text nor reports that it was cut, so a result that fills the
    // space is treated as too long. On failure buf is an empty string.
    if (n < 0 || static_cast<size_t>(n) >= size - 1) {
        buf[0] = '\0';
        return -1;
    }
    buf[n] = '\0';
    return 0;
}

const char *plat_getenv(const char *name) { return getenv(name); }

// 0 when stat fails, 2 for a directory, 1 for anything else that exists. Links are followed, so a
// link to a directory gives 2.
int plat_path_kind(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

// Calls fn for each entry in the order the system lists them, unsorted. The name passed is
// readdir's own storage, so fn has to copy it to keep it. A null err is allowed.
int plat_dir_list(const char *dir, plat_dir_fn fn, void *arg, int *err)
{
    DIR *d = opendir(dir);
    if (!d) {
        if (err)
            *err = errno;
        return -1;
    }
    std::string base = dir;
    if (base.empty() || base.back() != '/')
        base += '/';
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        std::string full = base + e->d_name;
        // Entries that cannot be examined, such as a link whose target is gone, are left out
        // without ending the listing.
        if (stat(full.c_str(), &st) != 0)
            continue;
        fn(e->d_name, S_ISDIR(st.st_mode) ? 2 : 1, static_cast<uint64_t>(st.st_size), arg);
    }
    closedir(d);
    return 0;
}

// Works on the text alone: the path need not exist and links are not resolved, so "link/.." simply
// drops the link's name. From /home/a, "../b//c/./" becomes "/home/b/c/", with the closing slash
// kept.
int plat_full_path(const char *in, char *out, size_t size)
{
    std::string path;
    if (in[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd))
            return -1;
        path = cwd;
        path += '/';
    }
    path += in;
    /* fold "." and ".." and repeated separators, keeping the leading '/' */
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string p = path.substr(i, j - i);
        if (p == "..") {
            // A ".." at the root has nothing to remove and is ignored, so "/../x" is "/x".
            if (!parts.empty())
                parts.pop_back();
        } else if (!p.empty() && p != ".") {
            parts.push_back(p);
        }
        i = j + 1;
    }
    std::string r;
    for (const std::string &p : parts)
        r += "/" + p;
    if (r.empty())
        r.push_back('/');     /* not r = "/": a false -Wrestrict of the string copy */
    if (!path.empty() && path.back() == '/' && r != "/")
        r += '/';
    // The terminator needs its byte too; when the result does not fit, out is left untouched.
    if (r.size() + 1 > size)
        return -1;
    memcpy(out, r.c_str(), r.size() + 1);
    return 0;
}

static struct tm plat_fixed_tm;
static bool      plat_tm_fixed;

// The value is copied, and plat_local_tm answers with it until a null pointer brings the system
// clock back.
void plat_fix_local_tm(const struct tm *fixed)
{
    plat_tm_fixed = fixed != nullptr;
    if (fixed)
        plat_fixed_tm = *fixed;
}

int plat_local_tm(struct tm *out)
{
    if (plat_tm_fixed) {
        *out = plat_fixed_tm;
        return 0;
    }
    time_t now = time(nullptr);
    return localtime_r(&now, out) ? 0 : -1;
}

// The text is asctime's fixed form and ends in a newline: 25 characters for a four-digit year, so
// buf needs 26 bytes.
int plat_local_time_text(char *buf, size_t size)
{
    time_t now = time(nullptr);
    struct tm tm;
    char tmp[64];
    if (!localtime_r(&now, &tm) || !asctime_r(&tm, tmp))
        return -1;
    if (strlen(tmp) + 1 > size)
        return -1;
    memcpy(buf, tmp, strlen(tmp) + 1);
    return 0;
}

void plat_tz_bias(int32_t *now_s, int32_t *std_s)
{
    // Sets the global timezone that is read below.
    tzset();
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    // Both results count seconds west of UTC, while tm_gmtoff counts east, hence the sign: an hour
    // east gives -3600. The timezone global already counts west and leaves daylight saving out.
    if (now_s)
        *now_s = static_cast<int32_t>(-tm.tm_gmtoff);
    if (std_s)
        *std_s = static_cast<int32_t>(timezone);
}

int plat_error_text(int code, char *buf, size_t size)
{
    if (size == 0)
        return -1;
    char tmp[256];
    // This form of strerror_r returns the text, which may lie elsewhere than in tmp, so only t is
    // read. A text cut to fit still lands in buf, with -1 as the result.
    const char *t = strerror_r(code, tmp, sizeof tmp);
    size_t n = strlen(t);
    snprintf(buf, size, "%s", t);
    return n < size ? 0 : -1;
}

// RTLD_NOW resolves the library's symbols at once, so a missing function fails here and not at its
// first call; RTLD_LOCAL keeps its names from libraries loaded later.
void *plat_lib_open(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void *plat_lib_symbol(void *lib, const char *name) { return lib ? dlsym(lib, name) : nullptr; }
void  plat_lib_close(void *lib) { if (lib) dlclose(lib); }

const char *plat_lib_error()
{
    // dlerror clears the error as it reports it, so a second call gives an empty string.
    const char *e = dlerror();
    return e ? e : "";
}

// Splits at blanks; single quotes protect blanks and are removed, and parts that touch join: a'b
// c'd is the one word "ab cd", and '' is an empty word. Double quotes and backslashes are ordinary
// characters. An unclosed quote gives -1, with the words before it left in out.
int plat_split_words(const char *line, std::vector<std::string> *out)
{
    out->clear();
    const char *p = line ? line : "";
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            p++;
        if (!*p)
            return 0;
        std::string w;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            if (*p == '\'') {
                const char *q = strchr(p + 1, '\'');
                if (!q)
                    return -1;
                w.append(p + 1, static_cast<size_t>(q - p - 1));
                p = q + 1;
            } else {
                w += *p++;
            }
        }
        out->push_back(w);
    }
}


// Asks after each remembered child without waiting and returns how many were dropped from the
// list.
int plat_reap()
{
    int n = 0;
    for (size_t i = 0; i < plat_children.size();) {
        int status;
        pid_t w = waitpid(plat_children[i], &status, WNOHANG);
        // ECHILD means the child can no longer be waited for, so its entry goes too, or it would
        // stay for good. After an erase i stays put, as the next entry has moved into its place.
        if (w == plat_children[i] || (w < 0 && errno == ECHILD)) {
            plat_children.erase(plat_children.begin() + static_cast<long>(i));
            n++;
        } else {
            i++;
        }
    }
    return n;
}

/* The program to start: a name with a slash as it stands, a bare name beside
   the running program when it is there, else found on PATH. */
static std::string plat_find_program(const std::string &name, int *err)
{
    // Not checked for existence here; a wrong path shows up as the error of posix_spawn.
    if (name.find('/') != std::string::npos)
        return name;
    char self[4096];
    if (plat_program_path(self, sizeof self) == 0) {
        std::string beside = self;
        // Cuts after the last slash and keeps it: "/opt/x/prog" becomes "/opt/x/".
        beside.erase(beside.rfind('/') + 1);
        beside += name;
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    const char *path = getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t at = 0;
    // The limit is inclusive so that a colon at the end of the list still yields its empty last
    // element, which stands for the current directory.
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string d = dirs.substr(at, end - at);
        std::string full = (d.empty() ? std::string(".") : d) + "/" + name;
        struct stat st;
        // The regular-file test is needed because a directory usually passes the X_OK check as
        // well.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
            return full;
        at = end + 1;
    }
    *err = ENOENT;
    return std::string();
}

// The result tells only whether the program was started: -1 with an errno value in err if not,
// else 0. How it ended is in status, which stays 0 when wait is 0. err, status and pump may be
// null.
int plat_run_argv(const std::vector<std::string> &args, int wait, void (*pump)(), int *err,
                  int *status)
{
    int e = 0;
    if (status)
        *status = 0;
    plat_reap();
    if (args.empty() || args[0].empty())
        e = ENOENT;
    std::string prog = e ? std::string() : plat_find_program(args[0], &e);
    if (e) {
        if (err)
            *err = e;
        return -1;
    }
    // argv needs writable strings, so it points into this copy, which must neither change nor go
    // away before the spawn.
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawn returns the error number itself and does not report it through errno. The
    // child's argv[0] stays the name as given, not the path found.
    int rc = posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (err)
            *err = rc;
        return -1;
    }
    if (!wait) {
        plat_children.push_back(pid);
        return 0;
    }
    for (;;) {
        int st;
        // Polled, not blocking, so that pump can keep the caller's window alive, about ten times a
        // second.
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid) {
            // An exit gives its own code; a death by signal gives PLAT_RUN_SIGNAL plus the signal
            // number.
            if (status)
                *status = WIFSIGNALED(st) ? PLAT_RUN_SIGNAL + WTERMSIG(st) : WEXITSTATUS(st);
            return 0;
        }
        // The child's end can no longer be learned, for instance because its status was collected
        // elsewhere. It did start, so the result is still 0, with PLAT_RUN_SIGNAL and no signal
        // number as status.
        if (w < 0 && errno != EINTR) {
            if (status)
                *status = PLAT_RUN_SIGNAL;
            return 0;
        }
        struct timespec ts = {0, 100 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        if (pump)
            pump();
    }
}

// The line goes through plat_split_words, not a shell, so wildcards, pipes and variables are
// passed on as plain text. An unclosed quote gives EINVAL.
int plat_run(const char *cmdline, int wait, void (*pump)(), int *err)
{
    std::vector<std::string> words;
    if (plat_split_words(cmdline, &words) != 0) {
        if (err)
            *err = EINVAL;
        return -1;
    }
    return plat_run_argv(words, wait, pump, err, nullptr);
}

size_t plat_vm_page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

void *plat_vm_reserve(size_t size)
{
    // Takes address space only: touching it faults until plat_vm_commit opens the pages, and
    // MAP_NORESERVE keeps a large reservation from counting against swap.
    void *p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    /* large tables filled in one go: large pages spare a fault and a
    ** translation miss per small page (a hint; refused, nothing changes) */
    if (size >= PLAT_VM_LARGE)
        madvise(p, size, MADV_HUGEPAGE);
    return p;
}

// Only changes the protection; the system supplies zeroed pages at first touch. addr has to lie on
// a page boundary.
int plat_vm_commit(void *addr, size_t size)
{
    return mprotect(addr, size, PROT_READ | PROT_WRITE) == 0 ? 0 : -1;
}

// Gives the memory back but keeps the addresses reserved. The contents are lost: after a new
// commit the pages read as zero.
int plat_vm_decommit(void *addr, size_t size)
{
    if (madvise(addr, size, MADV_DONTNEED) != 0)
        return -1;
    return mprotect(addr, size, PROT_NONE) == 0 ? 0 : -1;
}

int plat_vm_release(void *addr, size_t size)
{
    return munmap(addr, size) == 0 ? 0 : -1;
}

int plat_fp_traps(int on)
{
    // Flags left by earlier arithmetic are cleared first, since enabling a trap while its flag is
    // set can raise the signal for an old operation. Invalid operations are not among the traps.
    feclearexcept(FE_ALL_EXCEPT);
    int r = on ? feenableexcept(FE_DIVBYZERO | FE_OVERFLOW)
               : fedisableexcept(FE_DIVBYZERO | FE_OVERFLOW);
    // Both calls return the previous set of traps, or -1 on failure, so any value from 0 up is
    // success.
    return r < 0 ? -1 : 0;
}

namespace { plat_fault_fn plat_on_fpe, plat_on_segv; }

static void plat_fault_trampoline(int sig, siginfo_t *si, void *)
{
    // Bus errors share the segmentation handler; fn tells them apart by the signal number it is
    // given.
    plat_fault_fn fn = sig == SIGFPE ? plat_on_fpe : plat_on_segv;
    if (fn)
        fn(sig, si ? si->si_code : 0);
}

// A null fn puts the system's default action back.
static int plat_fault_install(int sig, plat_fault_fn fn)
{
    struct sigaction sa = {};
    if (fn) {
        sa.sa_sigaction = plat_fault_trampoline;
        /* the handler may leave by siglongjmp: do not keep the signal blocked */
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    } else {
        sa.sa_handler = SIG_DFL;
    }
    sigemptyset(&sa.sa_mask);
    return sigaction(sig, &sa, nullptr) == 0 ? 0 : -1;
}

int plat_fault_handlers(plat_fault_fn fpe, plat_fault_fn segv)
{
    // Stored before the signals are installed, so that a fault right after the installation
    // already finds its function.
    plat_on_fpe = fpe;
    plat_on_segv = segv;
    int r = plat_fault_install(SIGFPE, fpe);
    // Tried even when the first installation failed; -1 means at least one of the signals was not
    // set.
    if (plat_fault_install(SIGSEGV, segv) != 0 || plat_fault_install(SIGBUS, segv) != 0)
        r = -1;
    return r;
}
