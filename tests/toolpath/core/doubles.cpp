/*
** doubles.cpp -- stand-ins for the modules the tool-path code calls.
*/
#include "doubles.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_dsp.h"

std::vector<dbl_msg> dbl_msgs;
int dbl_ma_kind, dbl_rotary, dbl_viewcoords;
view_rec dbl_view;
long dbl_drawn_moves, dbl_drawn_arcs;

void dbl_reset()
{
    dbl_msgs.clear();
    dbl_ma_kind = dbl_rotary = dbl_viewcoords = 0;
    dbl_drawn_moves = dbl_drawn_arcs = 0;
    dbl_draws.clear();
}

int dbl_count(int n)
{
    int c = 0;
    for (const dbl_msg &m : dbl_msgs)
        c += m.n == n;
    return c;
}

namespace {
class tp_env : public ::testing::Environment {
public:
    void SetUp() override
    {
        mem_init();
        hook_init();
    }
};
const ::testing::Environment *const tp_env_reg = ::testing::AddGlobalTestEnvironment(new tp_env);
}  // namespace

/* ---- messages ---- */
int msg_init() { return 0; }
int msg_close(event *) { return 0; }
int msg_count() { return 2000; }
const char *msg_get(int n)
{
    static char text[5][32];
    static int slot;
    slot = (slot + 1) % 5;
    std::snprintf(text[slot], sizeof text[slot], "#%d", n);
    return text[slot];
}
int msg_copy(int n, char *buf, int size)
{
    std::snprintf(buf, (size_t)size, "#%d", n);
    return (int)std::strlen(buf) + 1;
}
int msg_error_text(int kind, const char *format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    dbl_msgs.push_back({'e', -1, kind, buf});
    return kind == 0 ? 1 : 0;
}
int msg_error_args(int kind, int n, const msg_arg *a, int count)
{
    /* The arguments of the messages used here: a name first, or a number. */
    char buf[512] = "";
    if (count > 0 && a[0].kind == 'i')
        std::snprintf(buf, sizeof buf, "%lld", a[0].i);
    else if (count > 0 && a[0].kind == 's')
        std::snprintf(buf, sizeof buf, "%s", a[0].s ? a[0].s : "");
    if ((n == 1290 || n == 2102) && count > 1)
        std::snprintf(buf + std::strlen(buf), sizeof buf - std::strlen(buf), "@%lld",
                      a[1].kind == 'f' ? (long long)a[1].f : a[1].i);
    dbl_msgs.push_back({'e', n, kind, buf});
    return kind == 0 ? 1 : 0;
}
void msg_open_failed(const char *name) { dbl_msgs.push_back({'e', 45, 0, name}); }
void msg_is_device(const char *name) { dbl_msgs.push_back({'e', 628, 0, name}); }
void msg_flash_text(int, int, const char *text, unsigned ms)
{
    int n = text && text[0] == '#' ? std::atoi(text + 1) : -1;
    dbl_msgs.push_back({'f', n, (int)ms, {}});
}
void msg_flash(int n) { dbl_msgs.push_back({'f', n, 0, {}}); }
int msg_show_at_args(int, int, int n, const msg_arg *, int)
{
    dbl_msgs.push_back({'s', n, 0, {}});
    return 0;
}

/* ---- multi-axis state, views, tool display ---- */
/* The writers read the multi-axis state through a link-time wrap
** (tests/tests.cmake), so a test sets it without the cut menus. */
void dbl_axis_mode_get(int *kind, int *rotary) asm("__wrap__Z16nc_axis_mode_getPiS_");
void dbl_axis_mode_get(int *kind, int *rotary)
{
    *kind = dbl_ma_kind;
    *rotary = dbl_rotary;
}
/* The stream reads the construction view through a link-time wrap
** (tests/tests.cmake), so a test can tilt it without the view module's state. */
view_rec *dbl_view_active() asm("__wrap__Z11view_activev");
view_rec *dbl_view_active() { return &dbl_view; }
int stat_get_viewcoords() { return dbl_viewcoords; }
std::vector<dbl_draw> dbl_draws;
void tool_dsp_move(const vec3 *p, const vec3 *axis, int code)
{
    dbl_drawn_moves++;
    dbl_draws.push_back({code, *p, axis ? *axis : vec3{0, 0, 0}, 0, 0});
}
void tool_dsp_arc(const arc_rec *a, int, double rise)
{
    dbl_drawn_arcs++;
    dbl_draws.push_back({-1, a->c, a->n, a->sweep, rise});
}
/* A hole drawn as one cycle, whether or not a cycle record was set. */
int tool_dsp_cycle(const vec3 *p, const vec3 *axis, int code, double)
{
    dbl_draws.push_back({code, *p, axis ? *axis : vec3{0, 0, 0}, 0, 0});
    return 0;
}
void tool_dsp_cycle_set(const uint8_t *) {}
void tool_dsp_cycle_clear() {}
