/*
** timer.h -- timer slots and timed waits.
** Six slots hand out timer ids 4 to 9; each id is also the event type queued
** on every tick, so an owner simply hooks or waits for that type. On top of
** them: the wait for a key or a click, and the same wait with a time limit.
*/
#pragma once
#include <cstdint>

struct event;

#define TIMER_SLOTS 6
#define WAIT_TYPES 20

struct timer_slot {
    int32_t  os_id;       /* the window timer's id, -1 when none */
    uint32_t flags;       /* 1 in use, 2 a window timer runs */
    uint32_t ms;
};

void timer_init();
int  timer_find_free();
int  timer_new(uint32_t ms);
int  timer_free(uint32_t id);
int  timer_free_all();
const timer_slot *timer_slot_get(uint32_t id);
int  hook_null(event *e);
void wait_types_from_mask(uint32_t list[WAIT_TYPES], uint32_t mask);
void wait_hooks_add(const uint32_t list[WAIT_TYPES]);
void wait_hooks_remove(const uint32_t list[WAIT_TYPES]);
int  wait_key_or_click(uint32_t mask);
int  wait_timer_start(uint32_t ms);
void wait_timer_stop();
int  wait_timer_is(uint32_t type);
int  wait_key_timeout(uint32_t ms, int allow_key);
