/*
** plat_watch.h -- descriptors the pumps watch beside the window input (the
** command server's sockets), and what tests of a served program need: the
** switch --trace-events and the script line
**   clients N|gone   real time passes, serving the watched descriptors, until
**                    N executes have run in all, or until a peer has come and
**                    all peers have gone.
** Watched descriptors are served from inside plat_wait_message and
** plat_poll_message on the one thread; a wait that served descriptors but
** dispatched no message still returns 0, so that a waiting caller looks at
** its own queue again.
*/
#pragma once
#include <cstdint>

/* fn is called with poll's revents when fd is ready: only what it watches
** for now, and never with what a function served before it in the same turn
** has made stale (the number closed and registered anew, or served from a
** pump inside); what is still ready comes again at the next poll. */
typedef void (*plat_watch_fn)(int fd, int revents, void *arg);
int  plat_watch_add(int fd, int events, plat_watch_fn fn, void *arg);   /* 0 or -1 */
void plat_watch_remove(int fd);
void plat_watch_events(int fd, int events);    /* what to watch for; 0 pauses it */
/* fn of fd is called once with PLAT_WATCH_TIME in revents when ms real
** milliseconds have passed, whatever it watches for; a later call replaces
** the earlier one, PLAT_WATCH_NEVER cancels it. */
constexpr int      PLAT_WATCH_TIME = 0x10000;
constexpr uint32_t PLAT_WATCH_NEVER = UINT32_MAX;
void plat_watch_wake(int fd, uint32_t ms);
/* Real milliseconds from an arbitrary start (the clock of plat_watch_wake). */
int64_t plat_watch_now();
/* Calls fn of every descriptor ready now, without waiting: how many. */
int  plat_watch_serve();
/* Waits up to ms real milliseconds (PLAT_WATCH_FOREVER: no limit) until a
** watched descriptor or extra (-1: none) is ready: 1 ready, 0 not. */
constexpr uint32_t PLAT_WATCH_FOREVER = UINT32_MAX;
int  plat_watch_block(int extra, uint32_t ms);
int  plat_watch_count();
/* The serving side's counts for the script line "clients": executes run so
** far and peers connected now. */
void plat_clients_note(uint32_t executes, int32_t peers);
/* 1 when queued events are to be traced (--trace-events: type and the six
** payload words on standard error). */
int  plat_trace_events();
