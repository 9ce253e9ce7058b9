/*
** fake_fw.h -- stand-ins for the framework services the NURBS kernel
** calls (per-command pool, Esc poll, assertions, messages, the parameter
** tolerance), with counters the tests read.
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
extern int                   fake_abort_at;  /* check_abort answers 1 from this call on (-1 never) */
extern int                   fake_abort_calls;
extern long                  fake_alloc_calls;   /* emalloc calls since start */

long fake_live_blocks();                     /* per-command blocks not freed */
void fake_reset();                           /* clears counters and messages */
