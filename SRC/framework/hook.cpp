/*
** hook.cpp -- the hook table and the dispatch walk.
**
** Invariants:
**  1. Per event type an ordered list of hook_node: a leading group of
**     HOOK_FIRST nodes, then exclusive and module handlers (newest first),
**     then plain handlers in registration order, then a trailing group of
**     HOOK_LAST nodes.
**  2. A slot's list exists only while it holds a handler.
**  3. Handlers may add and remove hooks during a dispatch, and dispatches
**     nest. Each active walk is on the hook_walks chain; hook_remove tells
**     every walk of that type about the node it takes out, so a walk never
**     touches a freed node and no handler runs twice in one dispatch.
*/
#include "framework/evt.h"

#include <cstring>

#include "framework/stack.h"

static hook_slot hook_tab[EVT_TYPE_COUNT];

struct hook_walk {
    hook_walk *up;
    uint32_t   type;
    hook_node *cur;           /* node whose handler runs now */
    hook_node *follow;        /* node after cur when cur was removed */
    bool       cur_removed;
    bool       gone;          /* the type's list was destroyed */
};
static hook_walk *hook_walks;   /* innermost active dispatch */

int hook_init()
{
    qinit();
    memset(hook_tab, 0, sizeof hook_tab);
    evt_poll_init();
    return 0;
}

const hook_slot *hook_slot_get(uint32_t type)
{
    return type < EVT_TYPE_COUNT ? &hook_tab[type] : nullptr;
}

static hook_node *hook_node_find(uint32_t type, hook_fn handler)
{
    lst *l = hook_tab[type].list;
    for (hook_node *n = (hook_node *)lst_first(l, nullptr); n;
         n = (hook_node *)lst_next(n, nullptr))
        if (n->handler == handler)
            return n;
    return nullptr;
}

int hook_find(uint32_t type, hook_fn handler)
{
    return type < EVT_TYPE_COUNT && hook_node_find(type, handler) ? 1 : 0;
}

int hook_add(uint32_t type, uint32_t flags, hook_fn handler)
{
    if (type >= EVT_TYPE_COUNT || hook_node_find(type, handler))
        return -1;
    hook_slot *s = &hook_tab[type];
    if (!s->list && !(s->list = lst_create()))
        return -1;
    hook_node node = {flags, handler};
    void *after = nullptr;
    if (flags & (HOOK_EXCLUSIVE | HOOK_MODULE | HOOK_FIRST)) {
        for (hook_node *n = (hook_node *)lst_first(s->list, nullptr);
             n && (n->flags & HOOK_FIRST); n = (hook_node *)lst_next(n, nullptr))
            after = n;
    } else {
        after = lst_last(s->list, nullptr);
        while (after && (((hook_node *)after)->flags & HOOK_LAST))
            after = lst_prev(after, nullptr);
    }
    if (!lst_insert_after(s->list, after, &node, sizeof node)) {
        if (lst_is_empty(s->list)) {
            lst_destroy(s->list);
            s->list = nullptr;
        }
        return -1;
    }
    if (flags & HOOK_EXCLUSIVE) {
        event e = {EVT_HOOK_ADDED, {type, 0, 0, 0, 0, 0}};
        evt_dispatch(&e);
    }
    return 0;
}

/* Tells the active walks of this type that node n leaves the list. */
static void hook_walks_note_remove(uint32_t type, hook_node *n)
{
    for (hook_walk *w = hook_walks; w; w = w->up) {
        if (w->type != type)
            continue;
        if (w->cur == n) {
            w->cur_removed = true;
            w->follow = (hook_node *)lst_next(n, nullptr);
        } else if (w->cur_removed && w->follow == n) {
            w->follow = (hook_node *)lst_next(n, nullptr);
        }
    }
}

static void hook_walks_note_gone(uint32_t type)
{
    for (hook_walk *w = hook_walks; w; w = w->up)
        if (w->type == type || type >= EVT_TYPE_COUNT)
            w->gone = true;
}

int hook_remove(uint32_t type, uint32_t flags, hook_fn handler)
{
    if (type >= EVT_TYPE_COUNT)
        return -1;
    hook_node *n = hook_node_find(type, handler);
    if (!n)
        return 0;
    hook_slot *s = &hook_tab[type];
    hook_walks_note_remove(type, n);
    lst_remove(s->list, n);
    if (lst_is_empty(s->list)) {
        lst_destroy(s->list);
        s->list = nullptr;
        hook_walks_note_gone(type);
    }
    if (flags & HOOK_EXCLUSIVE) {
        event e = {EVT_HOOK_REMOVED, {type, 0, 0, 0, 0, 0}};
        qenter(&e);
    }
    return 0;
}

/* Mask bit 2: event 32, bit 1: event 33, bit 4: event 3. */
int hook_add_mask(uint32_t mask, hook_fn handler)
{
    int r = 0;
    if (mask & 2)
        r |= hook_add(EVT_MAIN_MENU, HOOK_MODULE, handler);
    if (mask & 1)
        r |= hook_add(EVT_MENU_BACK, HOOK_MODULE, handler);
    if (mask & 4)
        r |= hook_add(EVT_EXIT, HOOK_MODULE, handler);
    return r;
}

int hook_remove_mask(uint32_t mask, hook_fn handler)
{
    int r = 0;
    if (mask & 2)
        r |= hook_remove(EVT_MAIN_MENU, HOOK_MODULE, handler);
    if (mask & 1)
        r |= hook_remove(EVT_MENU_BACK, HOOK_MODULE, handler);
    if (mask & 4)
        r |= hook_remove(EVT_EXIT, HOOK_MODULE, handler);
    return r;
}

void hook_flag_set(uint32_t type)
{
    if (type < EVT_TYPE_COUNT)
        hook_tab[type].flags |= 1;
}

void hook_flag_clear(uint32_t type)
{
    if (type < EVT_TYPE_COUNT)
        hook_tab[type].flags &= ~1u;
}

int hook_flag_test(uint32_t type)
{
    return type < EVT_TYPE_COUNT ? (int)(hook_tab[type].flags & 1) : 0;
}

void hook_flags_save(uint32_t flags[EVT_TYPE_COUNT])
{
    for (uint32_t t = 0; t < EVT_TYPE_COUNT; t++)
        flags[t] = hook_tab[t].flags;
}

void hook_flags_restore(const uint32_t flags[EVT_TYPE_COUNT])
{
    for (uint32_t t = 0; t < EVT_TYPE_COUNT; t++)
        hook_tab[t].flags = flags[t];
}

void hook_flags_clear()
{
    for (uint32_t t = 0; t < EVT_TYPE_COUNT; t++)
        hook_tab[t].flags &= ~1u;
}

void hook_free_all()
{
    for (uint32_t t = 0; t < EVT_TYPE_COUNT; t++) {
        lst_destroy(hook_tab[t].list);
        hook_tab[t] = hook_slot{};
    }
    hook_walks_note_gone(EVT_TYPE_COUNT);
}

void *hook_walks_mark()
{
    return hook_walks;
}

void hook_walks_reset(void *mark)
{
    hook_walks = (hook_walk *)mark;
}

namespace {
/* Keeps the walk chain right when a handler leaves by the main-menu or
   exit jump (an exception) in the middle of a dispatch. */
struct hook_walk_scope {
    hook_walk *w;
    explicit hook_walk_scope(hook_walk *walk) : w(walk) { hook_walks = walk; }
    ~hook_walk_scope() { hook_walks = w->up; }
};
}

uint32_t evt_dispatch(event *e)
{
    uint32_t type = e->type;
    if (type >= EVT_TYPE_COUNT || !hook_tab[type].list)
        return 0;
    hook_walk w = {hook_walks, type, (hook_node *)lst_first(hook_tab[type].list, nullptr),
                   nullptr, false, false};
    hook_walk_scope scope(&w);
    bool permit = true;
    uint32_t result = 0;
    while (w.cur) {
        hook_node node = *w.cur;          /* the handler may free its node */
        if ((node.flags & HOOK_ALWAYS) || permit) {
            if (node.flags & HOOK_EXCLUSIVE)
                permit = false;
            result |= node.flags & HOOK_CONSUME;
            w.cur_removed = false;
            if (node.handler(e) != 0)
                break;
            if (w.gone || !hook_tab[type].list)
                break;
            if (w.cur_removed) {
                w.cur = w.follow;
                continue;
            }
        }
        w.cur = (hook_node *)lst_next(w.cur, nullptr);
    }
    return result;
}
