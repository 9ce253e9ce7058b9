/*
** pick_loop.cpp -- the selection loop that every command on existing
** geometry runs (menu 16: nearest, window, crossing, all displayed, the
** accumulate switch and done), the walks over what was selected, and the
** selection jobs built on the loop.
**
** Invariants:
**  1. The loop pushes one context and pops it on every way out, the group
**     flag and the job flags put back as they were.
**  2. Accumulation and the last method are remembered per style for the
**     whole run; style 1 never accumulates.
**  3. Leaving the loop while accumulating leaves no highlight behind.
**  4. After every step (a pick, a window, all shown, done) the prompt says
**     how many entities the step left selected, each counted once, or what
**     the action said it holds instead; the loop's own prompt comes back
**     when it ends.
*/
#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "database/dl.h"
#include "database/ent_index.h"
#include "database/pick.h"
#include "database/pick_int.h"
#include "display/draw.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"

// Indexed by the style number, which is 1 to 3, so entry 0 stays unused.
static int pl_method[4];          /* per style: 0 nearest, 1 window, 2 crossing */
static int pl_accum[4];           /* per style: accumulation on */

// pl_drag receives nothing but the rectangle, so the loop leaves the method here just before it
// calls menu.
static int pl_drag_method;

/* ---- what the loop says after a step (invariant 4) ------------------------ */

constexpr int PL_MSG_SELECTED = 4780, PL_MSG_TAIL = 4783;

static pick_ctx   *pl_telling;            /* the innermost loop's context */
static std::string pl_line, pl_tail;      /* its prompt when it began */
// Good for one step: pick_tell_step clears it whether or not it prints, so a message set under
// some other context cannot turn up after a later step.
static int         pl_told_msg;           /* what the action said, 0 none */
static uint32_t    pl_told[2];

void pick_tell_set(int msg, uint32_t a, uint32_t b)
{
    pl_told_msg = msg;
    pl_told[0] = a;
    pl_told[1] = b;
}

static std::vector<uint32_t> pl_heads(const bset *set);

// Several heads can carry the same offset, so offsets are counted rather than heads. Heads 10 and
// 14 with offset 500 and head 20 with offset 900 make 2. Freed records are left out.
uint32_t pick_selected_count()
{
    std::unordered_set<uint32_t> seen;
    for (uint32_t h : pl_heads(&sel_set))
        if (dl_rec(h)->type != DL_FREED)
            seen.insert(dl_rec(h)->off);
    return (uint32_t)seen.size();
}

int pick_ctx_telling(const pick_ctx *ctx) { return ctx && ctx == pl_telling; }

void pick_tell_step(const pick_ctx *ctx, uint32_t n)
{
    if (!pick_ctx_telling(ctx)) {
        pl_told_msg = 0;
        return;
    }
    if (n == UINT32_MAX)
        n = pick_selected_count();
    char text[256];
    if (pl_told_msg)
        msg_format_n(text, sizeof text, pl_told_msg, pl_told[0], pl_told[1]);
    else
        msg_format_n(text, sizeof text, PL_MSG_SELECTED, n);
    pl_told_msg = 0;
    /* a command without a prompt line of its own: the count is the line */
    if (pl_line.empty()) {
        msg_prompt_text("%s", text);
        return;
    }
    char tail[256];
    msg_format_n(tail, sizeof tail, PL_MSG_TAIL, text);
    // Built from the tail saved when the loop began, not from the one on show, so each step
    // replaces the last count instead of adding to it.
    msg_prompt2_text("%s%s", pl_tail.c_str(), tail);
    msg_prompt_text("%s", pl_line.c_str());
}

static void pl_drag(int rect[4])
{
    if (pl_drag_method == 2)
        pick_crossing_run(rect);
    else
        pick_window_run(rect);
}

static int pl_any_selected()
{
    uint32_t n = dl_count();
    for (uint32_t w = 0; w < sel_set.words && w * 32 < n; w++)
        if (sel_set.bits[w])
            return 1;
    return 0;
}

namespace {
// Undoes the loop's changes on every way out, exceptions included. It also saves the enclosing
// loop's telling context and lines, so a loop run from inside another loop's action hands the
// prompt back to the outer one.
struct pl_scope {
    pick_ctx    ctx;
    int         group_keep;
    int         style;
    int         accum_at_end = 0;
    pick_ctx   *telling_keep = pl_telling;
    // These initializers run before the constructor's body, so they catch the outer loop's lines
    // before the body overwrites pl_line and pl_tail.
    std::string line_keep = pl_line, tail_keep = pl_tail;
    pl_scope()
    {
        pl_line = msg_prompt_line();
        pl_tail = msg_prompt_tail();
        pl_told_msg = 0;
    }
    ~pl_scope()
    {
        /* the prompt as the loop found it, once a step has told a count
        ** (a jump to the main menu clears it there) */
        if (std::uncaught_exceptions() == 0 &&
            (pl_line != msg_prompt_line() || pl_tail != msg_prompt_tail())) {
            msg_prompt2_text("%s", pl_tail.c_str());
            msg_prompt_text("%s", pl_line.c_str());
        }
        pl_telling = telling_keep;
        pl_line = line_keep;
        pl_tail = tail_keep;
        // After a return to the main menu the stack is already empty, and this pop does nothing.
        pick_ctx_pop();
        pick_flag_set(group_keep);
        pick_job_flags_set(0);
        pick_filter_set(nullptr);
        if (accum_at_end)
            hilite_clear_all();
    }
};
}

// Runs menu 16 until done, a cancel or an error. Returns 10 when the user ends with done, 31 or 32
// as the menu gave them, and 32 as well for a missing action or a negative menu result. Whatever
// was selected before is cleared at the start, but the last selection is left in sel_set for the
// caller to read.
int pick_select_loop(pick_action action, int group, uint32_t flags, pick_filter filter)
{
    if (!action) {
        msg_error(1, 230);
        return 32;
    }
    // PICK_STYLE2 wins when both style bits are set; with neither the style is 3.
    int style = (flags & PICK_STYLE2) ? 2 : (flags & PICK_STYLE1) ? 1 : 3;
    pl_scope s;
    s.style = style;
    pick_ctx_push(&s.ctx, 0, action);
    pl_telling = &s.ctx;
    s.group_keep = pick_flag_get();
    pick_flag_set(group);
    pick_job_flags_set(flags);
    pick_filter_set(filter);
    int method = pl_method[style];
    if (method > 2)
        method = 0;
    if (sel_set.bits)
        bset_clear(&sel_set);
    int accum = style == 1 ? 0 : pl_accum[style];
    int result = 31;
    for (;;) {
        if (style != 3 || accum)
            menu_set_text_msg(10, 595);
        else
            menu_set_text(10, "");
        menu_set_text_msg(5, (style == 1 || accum) ? 1090 : 1091);
        // Set again on each pass because choice 5 may have switched accumulation.
        // pick_accumulating reads the context's copy, and the scope reads accum_at_end to decide
        // whether highlights must go.
        s.ctx.accum = (style != 1 && accum) ? PICK_ACCUM : 0;
        s.accum_at_end = s.ctx.accum != 0;
        int r;
        if (method == 0) {
            r = menu(PICK_MENU, MENU_CLICK_FN, 1 << method, pick_nearest);
        } else {
            pl_drag_method = method;
            r = menu(PICK_MENU, MENU_DRAG_FN, 1 << method, pl_drag);
        }
        result = r;
        // Choosing a method only goes round again, so that the next menu call gets the handler
        // belonging to it.
        if (r == 0 || r == 1 || r == 2) {
            method = r;
            continue;
        }
        // Style 1 ignores the switch. For the others the selection and its highlight go first, so
        // that nothing picked in one mode is acted on in the other; the step therefore tells 0.
        if (r == 5) {
            if (style != 1) {
                if (sel_set.bits)
                    bset_clear(&sel_set);
                hilite_clear_all();
                pick_tell_step(&s.ctx, 0);
                accum = !accum;
                pl_accum[style] = accum;
            }
            continue;
        }
        if (r == 3) {
            if (sel_set.bits)
                bset_clear(&sel_set);
            hilite_sel(filter, 1);
            // While accumulating, or with PICK_NO_ACTION, the action is held back until done, and
            // only the count is told. UINT32_MAX has pick_tell_step count the selection itself.
            if (!(style != 1 && accum) && !(flags & PICK_NO_ACTION))
                pick_run_action(&s.ctx);
            else
                pick_tell_step(&s.ctx, UINT32_MAX);
            continue;
        }
        if (r == 10) {
            if (style == 1) {
                // With PICK_NO_ACTION choice 3 did not run the action, so done runs it here before
                // leaving.
                if (flags & PICK_NO_ACTION)
                    pick_run_action(&s.ctx);
                break;
            }
            if (!accum)
                break;
            // Done while accumulating first hands the whole batch to the action, empties the
            // selection and returns to nearest picks. It leaves the loop only when nothing is
            // selected, so after a batch a second done is needed to get out.
            hilite_clear_all();
            if (!pl_any_selected())
                break;
            pick_run_action(&s.ctx);
            if (sel_set.bits)
                bset_clear(&sel_set);
            method = 0;
            continue;
        }
        if (r == 31 || r == 32)
            break;
        if (r < 0) {
            result = 32;
            break;
        }
    }
    // Stored on the way out, unlike the accumulate switch, which is stored as soon as it changes.
    // After an accumulated batch the method remembered is 0 unless the user chose another since.
    pl_method[style] = method;
    return result;
}

int pick_select(pick_action action) { return pick_select_loop(action, 1, 0, nullptr); }
int pick_select_opt(pick_action action, int group) { return pick_select_loop(action, group, 0, nullptr); }
int pick_select_flags(pick_action action, uint32_t flags, pick_filter filter)
{
    return pick_select_loop(action, 1, flags, filter);
}

/* ---- walks over the selection -------------------------------------------- */

static std::vector<uint32_t> pl_heads(const bset *set)
{
    // The heads are copied out in ascending order, so a callback may change the set while its
    // caller walks the result. The indices themselves hold only until the table is compacted.
    std::vector<uint32_t> out;
    if (!set->bits)
        return out;
    uint32_t n = dl_count();
    for (uint32_t w = 0; w < set->words && w * 32 < n; w++) {
        uint32_t bits = set->bits[w];
        while (bits) {
            uint32_t i = w * 32 + (uint32_t)__builtin_ctz(bits);
            // Clears the lowest set bit, the one just read. Word 1 with bits 0 and 3 set gives
            // records 32 and 35, then the word is zero and the inner loop ends.
            bits &= bits - 1;
            if (i < n && (dl_rec(i)->flags & DL_HEAD))
                out.push_back(i);
        }
    }
    return out;
}

// Calls fn for every selected head whatever it returns; the result is that of the last call, or 0
// when nothing is selected.
int pick_for_selected(int (*fn)(int32_t handle, void *arg), void *arg)
{
    int r = 0;
    for (uint32_t h : pl_heads(&sel_set))
        r = fn((int32_t)h, arg);
    return r;
}

static int pl_masked(int32_t handle)
{
    const disp_rec *r = dl_rec((uint32_t)handle);
    if (!r)
        return 0;
    // The colour tested is the one hilite_own_colour gives, not r->colour as it stands. Type and
    // colour must both be in their masks, each number taken modulo 32.
    int own = hilite_own_colour((uint32_t)handle, r->colour);
    return ((sel_type_mask() >> (r->type & 31)) & 1) && ((sel_colour_mask() >> (own & 31)) & 1);
}

static int pl_append(sel_list *l, uint32_t v)
{
    // Grows by doubling from 64, so the 65th value makes room for 128. When the allocation fails
    // the list's fields are left as they were and -1 is returned.
    if (l->count == l->capacity) {
        uint32_t cap = l->capacity ? l->capacity * 2 : 64;
        void *p = erealloc_any(l->items, cap * (uint32_t)sizeof(uint32_t));
        if (!p)
            return -1;
        l->items = static_cast<uint32_t *>(p);
        l->capacity = cap;
    }
    l->items[l->count++] = v;
    return 0;
}

int sel_count_cb(int32_t handle, void *arg)
{
    if (pl_masked(handle))
        ++*static_cast<uint32_t *>(arg);
    return 0;
}

int sel_collect_cb(int32_t handle, void *arg)
{
    if (!pl_masked(handle))
        return 0;
    const disp_rec *r = dl_rec((uint32_t)handle);
    // A handle that passes the masks but is no head still gets an entry, 0xFFFFFFFF, so the list
    // stays as long as the number sel_count_cb counts.
    return pl_append(static_cast<sel_list *>(arg), (r->flags & DL_HEAD) ? r->off : 0xFFFFFFFFu);
}

int sel_count_all_cb(int32_t, void *arg)
{
    ++*static_cast<uint32_t *>(arg);
    return 0;
}

int sel_collect_all_cb(int32_t handle, void *arg)
{
    return pl_append(static_cast<sel_list *>(arg), dl_rec((uint32_t)handle)->off);
}

// A type_mask of 0 takes every type, while 8 takes only types whose low five bits are 3. An empty
// result returns 0 with *out null; otherwise the array comes from emalloc and is the caller's to
// free. Offsets shared by several heads are repeated.
int sel_set_to_list(bset *set, uint32_t type_mask, uint32_t **out, uint32_t *count)
{
    *out = nullptr;
    *count = 0;
    std::vector<uint32_t> offs;
    for (uint32_t h : pl_heads(set)) {
        const disp_rec *r = dl_rec(h);
        if (type_mask && !((type_mask >> (r->type & 31)) & 1))
            continue;
        offs.push_back(r->off);
    }
    if (offs.empty())
        return 0;
    uint32_t *a = static_cast<uint32_t *>(emalloc((uint32_t)(offs.size() * sizeof(uint32_t))));
    if (!a)
        return -1;
    std::memcpy(a, offs.data(), offs.size() * sizeof(uint32_t));
    *out = a;
    *count = (uint32_t)offs.size();
    return 0;
}

/* Handles of head records by record offset, for the offsets the index does
** not keep. */
static std::unordered_map<uint32_t, int32_t> pl_offset_map()
{
    std::unordered_map<uint32_t, int32_t> m;
    uint32_t n = dl_count();
    for (uint32_t i = 0; i < n; i++) {
        const disp_rec *r = dl_rec(i);
        // emplace keeps the first entry, so of several heads with the same offset the lowest index
        // is found.
        if ((r->flags & DL_HEAD) && r->type != DL_FREED)
            m.emplace(r->off, (int32_t)i);
    }
    return m;
}

static int32_t pl_find(const std::unordered_map<uint32_t, int32_t> &m, uint32_t offset)
{
    int32_t h;
    // The entity index is asked first and the map serves only what it lacks. The map holds record
    // indices, so it must be rebuilt after the table is compacted.
    if (ent_index_find(offset, &h) == 0)
        return h;
    auto it = m.find(offset);
    return it == m.end() ? -1 : it->second;
}

// One byte per record index, 1 for a head the list holds. It is static because a pick_action takes
// no arguments.
static std::vector<uint8_t> pl_pre;      /* preselection of pick_select_from_list, by head */

static int pl_from_list_action()
{
    for (uint32_t h : pl_heads(&sel_set)) {
        // Records may have been created since the array was sized. Picks only add to the list;
        // picking a held entity again changes nothing.
        if (h >= pl_pre.size())
            pl_pre.resize(h + 1, 0);
        if (!pl_pre[h]) {
            pl_pre[h] = 1;
            hilite_entity((int32_t)h);
        }
    }
    /* what the list holds now, not the one just picked */
    std::unordered_set<uint32_t> held;
    for (uint32_t h = 0; h < pl_pre.size(); h++)
        if (pl_pre[h])
            held.insert(dl_rec(h)->off);
    pick_tell_set(PL_MSG_SELECTED, (uint32_t)held.size(), 0);
    return 1;
}

int pick_select_from_list(uint32_t **out, uint32_t *count, const uint32_t *offsets, uint32_t n,
                          uint32_t type_mask, int prompt)
{
    *out = nullptr;
    *count = 0;
    // The prompt has to be in place before the loop starts, because the loop saves the line it
    // finds and builds its counts on it.
    msg_prompt(prompt);
    sel_set_type_mask(type_mask);
    pl_pre.assign(dl_count(), 0);
    auto m = pl_offset_map();
    for (uint32_t i = 0; i < n; i++) {
        int32_t h = pl_find(m, offsets[i]);
        // Offsets without a display record are skipped, and one listed twice is highlighted once.
        if (h >= 0 && (uint32_t)h < pl_pre.size() && !pl_pre[h]) {
            pl_pre[h] = 1;
            hilite_entity(h);
        }
    }
    int r = pick_select_loop(pl_from_list_action, 0, PICK_STYLE1, nullptr);
    hilite_clear_all();
    if (r == 31 || r == 32) {
        pl_pre.clear();
        return r;
    }
    if (sel_set.bits) {
        // sel_set holds only the latest pick, so it is refilled with everything the list gathered
        // before the offsets are read from it. Head 70 becomes bit 6 of word 2.
        bset_clear(&sel_set);
        for (uint32_t h = 0; h < pl_pre.size(); h++)
            if (pl_pre[h])
                sel_set.bits[h >> 5] |= 1u << (h & 31);
    }
    pl_pre.clear();
    return sel_set_to_list(&sel_set, 0, out, count);
}

/* ---- selection jobs ------------------------------------------------------ */

struct pick_job {
    // pre runs once before the loop and post once after it, while first runs at each action of
    // pl_job_action, ahead of each. A nonzero result from any of these three stops what follows
    // it.
    pick_job_fn   pre, first, post;
    pick_job_each each;
    void         *arg;
    int           group;
    uint32_t      flags;
};

// The current job, static because the actions take no arguments. Once pick_job_free has set it to
// null, a run returns -1.
static pick_job *pl_job;

int pick_job_new(pick_job_fn pre, pick_job_fn first, pick_job_each each, pick_job_fn post, void *arg,
                 int group, uint32_t flags)
{
    pick_job *j = static_cast<pick_job *>(emalloc(sizeof(pick_job)));
    if (!j)
        return -1;
    *j = {pre, first, post, each, arg, group, flags};
    pl_job = j;
    return 0;
}

void pick_job_free()
{
    efree_any(pl_job);
    pl_job = nullptr;
}

static int pl_job_action()
{
    pick_job *j = pl_job;
    if (j->first && j->first(j->arg) != 0)
        return -1;
    if (j->each)
        for (uint32_t h : pl_heads(&sel_set))
            j->each((int32_t)h, j->arg);
    return 1;
}

static int pl_job_list_action()
{
    pick_job *j = pl_job;
    std::vector<uint32_t> offs;
    // Offsets are gathered up front because compacting the table renumbers its records, which
    // would leave stored head indices pointing at other entities.
    for (uint32_t h : pl_heads(&sel_set))
        offs.push_back(dl_rec(h)->off);
    auto m = pl_offset_map();
    for (uint32_t off : offs) {
        if ((j->flags & PICK_JOB_POLL) && check_abort())
            break;
        // Done before the lookup, so the handle given to each belongs to the table as it now
        // stands. The map is rebuilt for the same reason.
        if ((j->flags & PICK_JOB_COMPACT) && dl_freed()) {
            dl_compact();
            m = pl_offset_map();
        }
        int32_t h = pl_find(m, off);
        // An entity that no longer has a head, for instance because an earlier call deleted it, is
        // passed over.
        if (h < 0)
            continue;
        if (j->each)
            j->each(h, j->arg);
    }
    return 1;
}

static int pl_job_go(uint32_t flags, pick_action action)
{
    pick_job *j = pl_job;
    if (!j)
        return -1;
    if (j->pre && j->pre(j->arg) != 0)
        return -1;
    // The flags argument steers the loop; the flags stored in the job are read by
    // pl_job_list_action. Result 32 returns without post, while every other result, 31 included,
    // goes on to it.
    int r = pick_select_loop(action, j->group, flags, nullptr);
    if (r == 32)
        return 32;
    if (j->post && j->post(j->arg) != 0)
        return -1;
    return 0;
}

int pick_job_run(uint32_t flags) { return pl_job_go(flags, pl_job_action); }
int pick_job_run_list() { return pl_job_go(0, pl_job_list_action); }
