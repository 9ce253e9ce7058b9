/*
** screen.cpp -- the screen tests' fixture.
*/
#include "screen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "framework/app.h"
#include "framework/bevel.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/dd_pal.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/prompt.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "platform/plat.h"

// Gives the screen tests their start and end and a few repeatable inputs. The layer comes up
// before the modules, and a failure of either comes back nonzero, which stops the test in SetUp.
// Scenes go through the dd drawing calls, while events go straight to evt_dispatch, so their
// effects are there when the helper returns.
int screen_up(const char *script)
{
    if (screen_layer_up(SCR_W, SCR_H, script) != 0)
        return -1;
    return screen_modules_up();
}

void screen_down() { screen_layer_down(); }

void draw_scene()
{
    for (int i = 0; i < 60; i++) {
        dd_set_color(i % 16);
        dd_line((i * 37) % SCR_W, (i * 53) % SCR_H, (i * 91) % SCR_W, (i * 29 + 7) % SCR_H);
        // The moduli keep the rectangle on the screen: x0 is at most 759 and the width at most 39,
        // so x1 stays at or below 798; likewise y1 stays at or below 593.
        irect r = {(i * 61) % (SCR_W - 40), (i * 17) % (SCR_H - 30), 0, 0};
        r.x1 = r.x0 + 10 + i % 30;
        r.y1 = r.y0 + 5 + i % 20;
        dd_set_color((i * 7) % 16);
        dd_fill_rect(&r);
    }
    dd_flush();
}

void send_event(uint32_t type, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    event e = {type, {p0, p1, p2, p3, 0, 0}};
    evt_dispatch(&e);
}

void tick_timers()
{
    for (uint32_t id = 4; id <= 9; id++)
        if (timer_slot_get(id) && (timer_slot_get(id)->flags & 1))
            send_event(id);
}

std::string scratch_file(const std::string &name, const std::string &bytes)
{
    /* a directory of the test's own: ctest runs the tests side by side */
    return scratch_write(std::string("screen_") + ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                         name, bytes);
}

std::string capture_stderr(void (*fn)())
{
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}
