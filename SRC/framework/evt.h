/*
** evt.h -- events, the event queue and the event hooks.
** Every input and every internal notice travels as a 28-byte event. The
** window procedure queues them; modules dispatch them to the hooks of their
** type. Every wait for input is a loop on evt_wait; long computations call
** check_abort once per step.
*/
#pragma once
#include <cstdint>

struct lst;

struct event {
    uint32_t type;       /* EVT_TYPE, 0 = no event */
    uint32_t p[6];       /* meaning depends on the type */
};
static_assert(sizeof(event) == 28);

enum EVT_TYPE : uint32_t {
    EVT_NONE = 0,
    EVT_CREATE = 1,
    EVT_REPAINT = 2,
    EVT_EXIT = 3,
    EVT_TIMER_4 = 4, EVT_TIMER_5, EVT_TIMER_6, EVT_TIMER_7, EVT_TIMER_8, EVT_TIMER_9,
    EVT_MOUSE_MOVE = 10,
    EVT_RBUTTON_DOWN = 11, EVT_MBUTTON_DOWN = 12, EVT_LBUTTON_DOWN = 13,
    EVT_RBUTTON_UP = 14, EVT_MBUTTON_UP = 15, EVT_LBUTTON_UP = 16,
    EVT_KEY = 17,
    EVT_MOUSE_ENTER = 18,
    EVT_RESIZE = 19,
    EVT_MOUSE_LEAVE = 20,
    EVT_CLOSE = 21,
    EVT_REPAINT_DONE = 22,
    EVT_MOVE = 23,
    EVT_MENU_ITEM = 28,
    EVT_PROMPT_TEXT = 29,
    EVT_HOOK_ADDED = 30, EVT_HOOK_REMOVED = 31,
    EVT_MAIN_MENU = 32,
    EVT_MENU_BACK = 33,
    EVT_FORM_FIELDS = 34, EVT_FORM_DONE = 35,
    EVT_POPUP_OPEN = 36, EVT_POPUP_CLOSE = 37, EVT_POPUP_CLOSE_ALL = 41,
    EVT_MENU_REDRAW = 42,
    EVT_STATUS_CHANGED = 46, EVT_GMENU_ITEM = 47,
    EVT_FONT = 48,
    EVT_TOOLBAR = 49,
    EVT_HELP_CONTEXT = 51, EVT_HELP_KEY = 52,
    EVT_PROMPT_PUSH = 53, EVT_PROMPT_POP = 54, EVT_PROMPT_RESET = 55,
    EVT_MENU_RESULT = 56,
    EVT_ABOUT = 57,
    EVT_FORM_OPEN = 58, EVT_FORM_CLOSE = 59,
    EVT_POINT = 60, EVT_VECTOR = 61,
    EVT_TOOL_REF = 62, EVT_TOOL_POINT = 63, EVT_TOOL_VECTOR = 64,
    EVT_TOOLBAR_DONE = 65,
    EVT_PALETTE_OPEN = 67, EVT_PALETTE_CLOSE = 68,
    EVT_TWIN_OPEN = 69, EVT_TWIN_CLOSE = 70,
    EVT_TYPE_COUNT = 73,
};

/* The key event packs, from the first parameter byte on: u8 character,
   u8 second byte of a double-byte character, u32 virtual key, u32 modifier
   bits (1 Shift, 2 Alt, 4 Ctrl). */
void     evt_key_set(event *e, uint8_t ch, uint8_t ch2, uint32_t vk, uint32_t mods);
uint8_t  evt_key_char(const event *e);
uint8_t  evt_key_char2(const event *e);
uint32_t evt_key_vk(const event *e);
uint32_t evt_key_mods(const event *e);

/* A pointer carried by an event fills two parameter words (low word first)
   from index i on: the words are 32 bits, pointers 64. */
void  evt_ptr_set(event *e, int i, const void *ptr);
void *evt_ptr_get(const event *e, int i);

enum HOOK_FLAG : uint32_t {
    HOOK_EXCLUSIVE = 1,    /* later handlers run only with HOOK_ALWAYS */
    HOOK_CONSUME = 2,      /* evt_wait goes on waiting */
    HOOK_ALWAYS = 16,      /* runs even after an exclusive handler */
    HOOK_MODULE = 32,      /* module reset or exit handler */
    HOOK_FIRST = 64,       /* kept in the leading group */
    HOOK_LAST = 128,       /* kept in the trailing group */
};

typedef int (*hook_fn)(event *e);    /* nonzero ends the dispatch walk */

struct hook_node {
    uint32_t flags;
    hook_fn  handler;
};

struct hook_slot {
    uint32_t flags;      /* 1: wanted by polling readers */
    lst     *list;       /* of hook_node, null when no handler */
};

/* Queue: a ring of 255 events. */
#define EVT_QUEUE_SIZE 255
void     qinit();
void     qenter(const event *e);
uint32_t qread(event *e);
uint32_t qpeek(event *e);
uint32_t qtest();
void     qhead_cut(const event *e);
void     qreset();
uint32_t qcount();
int      qfind_type(uint32_t type);
int      evt_is_coalesced(uint32_t type);

/* Hooks. */
int  hook_init();
int  hook_add(uint32_t type, uint32_t flags, hook_fn handler);
int  hook_remove(uint32_t type, uint32_t flags, hook_fn handler);
int  hook_find(uint32_t type, hook_fn handler);
int  hook_add_mask(uint32_t mask, hook_fn handler);
int  hook_remove_mask(uint32_t mask, hook_fn handler);
void hook_flag_set(uint32_t type);
void hook_flag_clear(uint32_t type);
int  hook_flag_test(uint32_t type);
void hook_flags_save(uint32_t flags[EVT_TYPE_COUNT]);
void hook_flags_restore(const uint32_t flags[EVT_TYPE_COUNT]);
void hook_flags_clear();
void hook_free_all();
const hook_slot *hook_slot_get(uint32_t type);
/* Forgets the dispatch walks begun since the mark: for the one return
   that leaves frames without unwinding them (a floating-point fault). */
void *hook_walks_mark();
void  hook_walks_reset(void *mark);

/* Dispatch and waiting. */
uint32_t evt_dispatch(event *e);
uint32_t evt_wait(event *e);
uint32_t evt_poll();
void     evt_poll_init();
void     evt_poll_set_interval(uint32_t ms);
uint32_t evt_next_flagged();
int      evt_drain();
uint32_t evt_peek_polled(event *e);
int      evt_is_esc(const event *e);
void     evt_take_esc();
int      check_abort();
int      evt_repaint_hits_view(const event *e);
