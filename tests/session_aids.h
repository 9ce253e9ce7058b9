// What the scripted-session tests share beside the running program: the
// view fitted to a box before the clicks, the clicks on the menu panel, and
// the prompt lines recorded while the script runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "database/dsn.h"
#include "database/ent.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/evt.h"
#include "kernel/vec.h"

// The current view fitted to the box lo..hi and drawn: two points stored to
// fit to and taken back again, so the design holds only what the test made.
inline void program_view_box(vec3 lo, vec3 hi)
{
    ent_new_point(&lo);
    ent_new_point(&hi);
    view_extents(view_current());
    ent_undo_last();
    ent_undo_last();
    view_mark_stale();
    view_redraw(view_current(), 0);
}

// A script's click on item i of the menu panel, where the panel shows it
// (the items stand one under another from row 65), then a wait of ms.
inline std::string panel_item(int i, int ms = 100)
{
    return "click 40 " + std::to_string(65 + 22 * i) + "\nwait " + std::to_string(ms) + "\n";
}

// Each live entity of the design, in store order.
template <class Fn> void each_live(Fn &&fn)
{
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_size_at(off, db_end());
        if (!size)
            break;
        ent_header h;
        ent_header_get(&h, off);
        if (!(h.flags & ENT_DELETED))
            fn(off, h);
        off += size;
    }
}

// How many live records of a type the design holds.
inline int live_records(uint8_t type)
{
    int n = 0;
    each_live([&](uint32_t, const ent_header &h) { n += h.type == type; });
    return n;
}

// The prompt lines the program shows, in order, while this hook is on
// EVT_PROMPT_TEXT.
inline std::vector<std::string> program_prompts;
inline int program_prompt_record(event *e)
{
    const char *t = static_cast<const char *>(evt_ptr_get(e, 0));
    program_prompts.push_back(t ? t : "");
    return 0;
}
