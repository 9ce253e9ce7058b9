/*
** warn.cpp -- once-per-command warnings and coordinate-axis label numbers.
**
** Invariants:
**  1. Outside a bracket both warnings are in always-show mode: every
**     occurrence shows its message.
**  2. The reset hook is registered exactly while the armed flag is set.
*/
#include "kernel/warn.h"

#include <cstdint>

#include "framework/evt.h"
#include "framework/msg.h"

/* Index 0: warning 478, index 1: warning 623. */
static const int warn_msg[2] = {478, 623};
static int32_t warn_count[2];
static int warn_always[2] = {1, 1};
static int warn_armed;

static constexpr uint32_t WARN_HOOK_MASK = 7;   /* events 32, 33 and 3 */

void warn_once_begin()
{
    for (int i = 0; i < 2; i++) {
        warn_count[i] = 0;
        warn_always[i] = 0;
    }
    if (!warn_armed) {
        hook_add_mask(WARN_HOOK_MASK, warn_once_end_hook);
        warn_armed = 1;
    }
}

void warn_once_end()
{
    warn_once_end_hook(nullptr);
}

int warn_once_end_hook(event *)
{
    for (int i = 0; i < 2; i++) {
        warn_count[i] = 0;
        warn_always[i] = 1;
    }
    if (warn_armed) {
        hook_remove_mask(WARN_HOOK_MASK, warn_once_end_hook);
        warn_armed = 0;
    }
    return 0;
}

void warn_once(int which)
{
    int i = which ? 1 : 0;
    if (warn_always[i] || warn_count[i] == 0)
        msg_error(0, warn_msg[i]);   /* kind 0: shown, the command goes on */
    warn_count[i]++;
}

int axis_label_msg(int axis_code)
{
    switch (axis_code) {
    case 1: return 686;
    case 2: return 687;
    case 3: return 688;
    case 4: return 769;
    case 5: return 806;
    default: return 0;
    }
}
