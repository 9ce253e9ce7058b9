/*
** fake_fw.h -- stand-ins for every framework service the NURBS kernel
** calls (per-command pool, Esc poll, assertions, messages), with counters
** the tests read. Doubling all of them keeps the real modules out of this
** program, so the doubles never meet their originals at link time.
*/
#pragma once
#include <string>
#include <vector>

struct fake_msg {
    int         kind;
    std::string text;
};

extern std::vector<fake_msg> fake_msgs;      /* every error text shown */
extern int                   fake_asserts;   /* assert_fail calls */
extern long                  fake_alloc_calls;   /* emalloc calls since start */

long fake_live_blocks();                     /* per-command blocks not freed */
void fake_reset();                           /* clears counters and messages */
