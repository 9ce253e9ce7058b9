/*
** script.h -- what the scripted picking dialogue is told and what it shows.
*/
#pragma once
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "../bnd/fixture.h"

/* One run of the chaining: -1 with the chain's curves (entity offset,
** reversed), or -2 (done without a chain), 31, 32. */
struct chain_answer {
    int result;
    std::vector<std::pair<uint32_t, int>> elems;
};
/* One answer of the side menu: an item, or -1, a click at uv. */
struct side_answer {
    int  item;
    vec2 click;
};

extern std::deque<chain_answer> chain_script;
extern std::deque<side_answer> side_script;
/* "prompt N", "tail N", "item I M", "menu N flags F", "chain N owner",
** "error N", in order. */
extern std::vector<std::string> ui_log;
