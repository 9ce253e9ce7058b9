/*
** chain_cmd.cpp -- the chaining command: one menu offering single entities,
** chains followed between two picks, chains from points with direction,
** chains grown from picked entities and typed points, with the options form.
** It runs inside an open chain table whose candidates the caller marked.
*/
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/curve.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/view.h"
#include "database/db_v.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/size_ary.h"
#include "framework/stack.h"
#include "kernel/chain.h"
#include "kernel/chain_int.h"
#include "kernel/ent_eval.h"
#include "toolpath/mfile.h"

// Turns picks made in a menu loop into records of the open chain table. The pick action leaves the
// picked entity, its nearer end and that end's point in the static cc_pick, and chain_interactive
// reads it back to add one entity or to follow a chain between two picks. The point-vector and
// picked-entity methods run a selection of their own, whose callbacks look up candidates at a
// point and follow from them. Both save the table state first and put it back unless the selection
// returns 10. The chain being built is the record at index chain_count(); chain_new_record(1)
// finishes it, so flags and elements must be in place before that call.
static constexpr uint32_t CURVE_TYPES = 0x118cu;     /* types 2, 3, 7, 8, 12 */

/* A stop pick that cannot end the chain followed from the first pick. */
static constexpr int MSG_STOP_OFF_CHAIN = 2020;

/* Kept from one call to the next: 0 single entities, 1 follow a chain. */
static int chain_mode_sel = 1;

/* The last pick the command's action saw. */
static struct {
    // Set only when a pick landed on a display record. The menu loop clears it before each menu,
    // so a click on nothing is told apart from a new pick.
    int      flag;
    int32_t  index;
    // 0 for the start, 1 for the end. It is passed on as the reversed argument, so a chain leaves
    // from the picked end: a pick near the end runs the entity backwards.
    int      end;
    // World point of that end; chain_follow_from_pick narrows it to float and uses it as the stop
    // point.
    vec3     pt;
} cc_pick = {0, -1, 0, {0, 0, 0}};

/* Kept masks of the running methods. */
static uint32_t cc_type_mask, cc_colour_mask;

int chain_cmd_mode() { return chain_mode_sel; }
// Any nonzero mode is stored as 1, because chain_interactive uses the value as a two-way switch
// and flips it with an exclusive or.
void chain_cmd_mode_set(int mode) { chain_mode_sel = mode ? 1 : 0; }

/* The start (0) or end (1) point and unit first derivative of a curve
** entity's parameter range. */
static void cc_ent_end(uint32_t offset, int end, vec3 *pt, vec3 *d1)
{
    // The masked offset drops the reversed bit, so the parameter range is read in the entity's own
    // sense: parameter 0.0 is its start and 1.0 its end, whichever way a chain takes it.
    ent_eval_rec e{};
    ent_pt_dir_at(&e, offset & CHAIN_OFF_MASK, 1.0, end ? 1.0 : 0.0, 1.0);
    if (pt)
        *pt = e.pt;
    if (d1) {
        *d1 = e.tan;
        // A derivative of length 1e-12 or less is left unscaled, which avoids dividing by zero;
        // callers then get a vector that is not of unit length.
        double l = v3_len(d1);
        if (l > 1e-12)
            v3_scale(d1, 1.0 / l);
    }
}

/* The pick action: the picked record, the end of its entity nearest to the
** point the user meant, and that end's world point. */
static int chain_end_pick_action()
{
    int32_t h = pick_head_index();
    const disp_rec *r = h >= 0 ? dl_rec((uint32_t)h) : nullptr;
    if (!r)
        return 0;
    // end_p_action reports through pt_in_last and pt_in_valid, which other input code shares. Both
    // are saved here and put back once the meant point has been copied out.
    int valid = pt_in_valid;
    vec3 keep = pt_in_last;
    vec3 meant{};
    int have = end_p_action() && pt_in_valid;
    if (have)
        meant = pt_in_last;
    pt_in_last = keep;
    pt_in_valid = valid;
    // For a type outside CURVE_TYPES both ends stay equal to the meant point, so the strict
    // comparison below gives end 0. The type < 32 test keeps the shift within the width of the
    // mask.
    vec3 a = meant, b = meant;
    if (r->type < 32 && ((CURVE_TYPES >> r->type) & 1u)) {
        cc_ent_end(r->off, 0, &a, nullptr);
        cc_ent_end(r->off, 1, &b, nullptr);
    }
    // The end wins only when strictly nearer. Equal distances, as on a closed curve whose ends
    // coincide, and picks without a valid point give the start.
    int end = have && v3_dist(&meant, &b) < v3_dist(&meant, &a) ? 1 : 0;
    cc_pick.index = h;
    cc_pick.end = end;
    cc_pick.pt = end ? b : a;
    cc_pick.flag = 1;
    return 1;
}

// Undoes what chain_interactive set up: the pick context, marks, prompts, selection mask and
// options. With flip nonzero the kept mode is toggled, 0 to 1 or 1 to 0.
void chain_interactive_finish(uint32_t type_mask, int flip)
{
    pick_ctx_pop();
    mark_clear();
    msg_prompt(0);
    msg_prompt2(0);
    sel_set_type_mask(type_mask);
    chain_opt_set(0);
    if (flip)
        chain_mode_sel ^= 1;
}

// Follows from the given end towards the point in cc_pick, which must therefore be set beforehand.
// Returns -1 on abort with the count untouched. Otherwise it counts the chain even if the stop
// point was not reached; the caller tests chain_stop_reached and takes the count back. The record
// is left open, for the caller to finish or undo.
int chain_follow_from_pick(uint32_t index, int end, int *count)
{
    msg_prompt(35);
    uint32_t opt = chain_opt();
    // Closed-only chaining is switched off for the follow, since a chain between two picks may be
    // open, and is restored afterwards even on abort.
    chain_opt_set(opt & ~(uint32_t)CHAIN_OPT_CLOSED);
    vec3f stop{(float)cc_pick.pt.x, (float)cc_pick.pt.y, (float)cc_pick.pt.z};
    int abort = 0;
    chain_from_entity(index, end, &stop, 1, &abort);
    chain_opt_set(opt);
    if (abort)
        return -1;
    ++*count;
    return 0;
}

/* ---- options ---- */

void chain_options_refresh()
{
    // The caller's own form wins over the default form of the kind; chain_options_form makes the
    // same choice, so the refresh acts on the form being shown.
    form_item *f = chain_m.params && chain_m.params->form ? chain_m.params->form
                                                          : chain_default_form(chain_m.kind);
    int angle = 0;
    // The one-byte field may hold a digit character or a small number. '1' (49) gives 1, '0' gives
    // 0, 255 counts as 0, and other bytes are taken as signed.
    if (f[2].value && f[2].size == 1) {
        uint8_t b = *(const uint8_t *)f[2].value;
        angle = b >= '0' && b <= '9' ? b - '0' : b == 255 ? 0 : (int8_t)b;
    }
    // Field 3 is disabled while the angle choice is 0. Otherwise the list starts with its -1
    // terminator and disables nothing.
    int list[2] = {angle == 0 ? 3 : -1, -1};
    form_disable_fields(list);
}

int chain_options_form()
{
    form_item *f = chain_m.params && chain_m.params->form ? chain_m.params->form
                                                          : chain_default_form(chain_m.kind);
    // The refresh is hooked to field 2, the one it reads, before the form runs.
    form_on_refresh_set(2, chain_options_refresh);
    return form_run(f, 1);
}

void chain_options()
{
    // Cancelling skips the reload, so the options in force stay as they were.
    if (chain_options_form() == FORM_CANCELLED)
        return;
    chain_params_load();
}

/* ---- typed points ---- */

int chain_enter_points(lst *list)
{
    // Fills list with points in tool-plane coordinates until the input ends. Returns 2 on escape,
    // 3 on back and 6 otherwise. On 2 the list has already been destroyed and the caller must not
    // touch it again; on 3 it is emptied but still the caller's to destroy.
    msg_prompt(675);
    // The plane is copied once, so every point of one run is expressed in the same plane.
    view_rec plane = *mfile_tool_plane();
    for (;;) {
        vec3 p{};
        int r = pt_in_get2(0, 20, &p);
        if (r == 1) {
            vec3 v;
            view_world_to_local(&p, &v, &plane);
            lst_append(list, &v, sizeof v);
            continue;
        }
        if (r == 3) {
            menu_back();
            lst_clear(list);
        } else if (r == 2) {
            mark_clear();
            lst_destroy(list);
            menu_escape();
            return 2;
        }
        mark_clear();
        msg_prompt(0);
        return r == 3 ? 3 : 6;
    }
}

/* ---- chains from points with direction ---- */

void chain_drop_parallel(size_ary *list, const vec3 *dir)
{
    // Removes candidates whose tangent runs along dir either way, packing the kept ones in place
    // and in order. dir must be of unit length, or the dot product is no cosine.
    chain_cand *c = (chain_cand *)list->data;
    uint32_t w = 0;
    for (uint32_t k = 0; k < list->count; k++) {
        vec3 t;
        cc_ent_end(dl_rec(c[k].index)->off, (int)c[k].end, nullptr, &t);
        // 1 - cos(a) < 1e-8 means a below about 0.00014 radians, or 0.008 degrees. The inner fabs
        // makes opposite directions count as parallel too.
        if (std::fabs(1.0 - std::fabs(v3_dot(dir, &t))) < 1e-8)
            continue;
        c[w++] = c[k];
    }
    list->count = w;
}

// Returns the list position of the candidate with the largest angle from dir, measured
// counter-clockwise about the tool plane's z axis. An empty list also gives 0, so callers check
// the count first. Ties keep the earlier candidate.
uint32_t chain_pick_by_angle(const size_ary *list, const vec3 *dir)
{
    const view_rec *plane = mfile_tool_plane();
    vec3 z{plane->rot[2], plane->rot[5], plane->rot[8]};
    // On side 1 the axis is turned over, which reverses the sense of the angles and so prefers the
    // branch on the other hand.
    if (cont_side() == 1)
        v3_scale(&z, -1.0);
    const chain_cand *c = (const chain_cand *)list->data;
    uint32_t best = 0;
    double best_a = 0.0;
    for (uint32_t k = 0; k < list->count; k++) {
        vec3 t, x;
        cc_ent_end(dl_rec(c[k].index)->off, (int)c[k].end, nullptr, &t);
        // A candidate touching with its end has a tangent pointing into the point; turning it
        // round makes all compared directions lead away from it.
        if (c[k].end)
            v3_scale(&t, -1.0);
        v3_cross(&x, dir, &t);
        double a = std::atan2(v3_dot(&x, &z), v3_dot(dir, &t));
        // Moves the angle into 0 to 2 pi. With dir +x and z up, a branch along +y gives 90 degrees
        // and one along -y gives -90, hence 270, so -y is chosen.
        if (a < 0.0)
            a += 2.0 * M_PI;
        if (a > best_a) {
            best_a = a;
            best = k;
        }
    }
    return best;
}

// Chains finished by the running method's callbacks, which take no arguments and so count through
// this static. It must be zeroed before each selection.
static int cc_method_count;

static int cc_collect(int32_t handle, void *arg)
{
    static_cast<std::vector<uint32_t> *>(arg)->push_back((uint32_t)handle);
    return 0;
}

/* The selected heads, taken before chaining changes the selection set. */
static std::vector<uint32_t> cc_selected_heads()
{
    std::vector<uint32_t> out;
    pick_for_selected(cc_collect, &out);
    return out;
}

int chain_point_vector_cb()
{
    // The selection currently admits only point vectors. The masks kept by
    // chain_from_point_vectors are put in force while chaining, so that the curves can be found,
    // and the selection's own masks return on each way out.
    uint32_t own_t = sel_type_mask(), own_c = sel_colour_mask();
    std::vector<uint32_t> heads = cc_selected_heads();
    sel_set_type_mask(cc_type_mask);
    sel_set_colour_mask(cc_colour_mask);
    size_ary list{};
    if (sary_init(&list, sizeof(chain_cand), 8, 8) != 0) {
        sel_set_type_mask(own_t);
        sel_set_colour_mask(own_c);
        return 0;
    }
    for (uint32_t h : heads) {
        const disp_rec *r = dl_rec(h);
        if (!r || r->type != ENT_POINT_VECTOR)
            continue;
        ent_point_vector_rec pv;
        ent_get(&pv, r->off, sizeof pv);
        // The entity's direction goes into the record as stored; only the copy in dir is scaled to
        // unit length for the angle tests.
        vec3 data[2] = {{pv.p[0], pv.p[1], pv.p[2]}, {pv.d[0], pv.d[1], pv.d[2]}};
        vec3 dir = data[1];
        double l = v3_len(&dir);
        if (l > 1e-12)
            v3_scale(&dir, 1.0 / l);
        vec3f p{(float)data[0].x, (float)data[0].y, (float)data[0].z};
        int abort = 0;
        list.count = 0;
        chain_find_next(&p, &list, 1, &abort);
        if (abort)
            break;
        chain_drop_parallel(&list, &dir);
        if (list.count == 0)
            continue;
        uint32_t k = list.count == 1 ? 0 : chain_pick_by_angle(&list, &dir);
        const chain_cand c = ((const chain_cand *)list.data)[k];
        // The starting point is also the stop point, so a chain that comes back round to it ends
        // there.
        chain_from_entity(c.index, (int)c.end, &p, 1, &abort);
        if (abort)
            break;
        chain_set_data(CHAIN_FROM_POINT, data);
        chain_new_record(1);
        cc_method_count++;
    }
    sary_free(&list, 0);
    sel_set_type_mask(own_t);
    sel_set_colour_mask(own_c);
    return 0;
}

// Lets the user select point vectors and chains from each. Result 10 keeps the chains and adds
// them to count; any other result puts the table state back as it was. The result is returned, and
// 32 makes the menu loop leave.
int chain_from_point_vectors(int *count)
{
    msg_prompt(993);
    cc_type_mask = sel_get_type_mask();
    cc_colour_mask = sel_colour_mask();
    sel_set_type_mask(1u << ENT_POINT_VECTOR);
    cc_method_count = 0;
    chain_state s;
    chain_state_save(&s);
    uint32_t opt = chain_opt();
    // The chains start at a free point and may be open, so the closed-only option is off during
    // the selection.
    chain_opt_set(opt & ~(uint32_t)CHAIN_OPT_CLOSED);
    int r = pick_select_flags(chain_point_vector_cb, 0, nullptr);
    chain_opt_set(opt);
    sel_set_type_mask(cc_type_mask);
    if (r == 10)
        *count += cc_method_count;
    else
        chain_state_restore(&s);
    return r;
}

/* ---- chains grown from picked entities ---- */

void chain_cand_to_front(size_ary *list, uint32_t index, uint32_t end)
{
    // Moves the matching candidate to the front and keeps the order of the others: A, B, C with C
    // matched becomes C, A, B. Without a match the list is unchanged.
    chain_cand *c = (chain_cand *)list->data;
    for (uint32_t k = 0; k < list->count; k++)
        if (c[k].index == index && c[k].end == end) {
            chain_cand keep = c[k];
            std::memmove(c + 1, c, k * sizeof *c);
            c[0] = keep;
            return;
        }
}

// Follows every candidate still free at the point as a chain of its own, then joins the results.
// Returns the index of the first chain finished, or -1 if none was. The list order matters, since
// earlier branches get first claim on the entities.
int chain_branches_at_point(size_ary *list, const vec3f *p, int *abort_out)
{
    *abort_out = 0;
    int32_t first = -1;
    const chain_cand *c = (const chain_cand *)list->data;
    for (uint32_t k = 0; k < list->count; k++) {
        // An earlier branch may have come round and used up this candidate, so the mark is tested
        // at each turn and not once beforehand.
        if (!chain_is_marked(c[k].index))
            continue;
        int r = chain_from_entity(c[k].index, (int)c[k].end, p, 1, abort_out);
        if (*abort_out)
            break;
        chain_tab_rec *rec = chain_rec_at(chain_count());
        // A refused follow is discarded: the element count goes back to the record's first element
        // and the record is started afresh at the same index.
        if (r == -1) {
            chain_set_elem_count(rec->first);
            chain_new_record(0);
            continue;
        }
        // The index is taken before chain_new_record(1), which moves chain_count() on to the next
        // record.
        uint32_t made = chain_count();
        chain_set_data(CHAIN_BRANCHES, nullptr);
        chain_new_record(1);
        cc_method_count++;
        if (first < 0)
            first = (int32_t)made;
        // A closed chain has returned to the point, so no further branch is tried.
        if (chain_is_closed(made))
            break;
    }
    // Joining needs at least two candidates at the point and is skipped on abort. It starts from
    // the first chain made, which is the picked entity's own when chain_cand_to_front put it
    // first.
    if (list->count >= 2 && !*abort_out && first >= 0)
        chain_join_open((uint32_t)first);
    return first;
}

int chain_pick_cb()
{
    std::vector<uint32_t> heads = cc_selected_heads();
    size_ary list{};
    if (sary_init(&list, sizeof(chain_cand), 8, 8) != 0)
        return 0;
    for (uint32_t e : heads) {
        vec3 p, d;
        int end = 0;
        // An entity for which no end and direction can be found is skipped; the rest of the
        // selection is still chained.
        if (vin_curve_end_dir((int32_t)e, 0, &p, &d, &end) != 0)
            continue;
        vec3f pf{(float)p.x, (float)p.y, (float)p.z};
        int abort = 0;
        list.count = 0;
        chain_find_next(&pf, &list, 1, &abort);
        if (abort)
            break;
        if (list.count && chain_opt_plane())
            chain_filter_plane(&list, e);
        // The filter wants the picked entity as it arrives at the point. Arriving at its start
        // (end 0) means running it backwards, hence reversed is 1 when end is 0.
        if (list.count && chain_opt_angle())
            chain_filter_angle(&list, e, end == 0);
        // Done after the filters, so the picked entity leads if it is still in the list and
        // becomes the first branch followed.
        chain_cand_to_front(&list, e, (uint32_t)end);
        chain_branches_at_point(&list, &pf, &abort);
        if (abort)
            break;
    }
    sary_free(&list, 0);
    return 0;
}

/* The pick the selection loop's clicks report, for the nearer end. */
static int chain_pick_note()
{
    cc_pick.index = pick_head_index();
    return 1;
}

int chain_pick_chains(int *count)
{
    msg_prompt(994);
    cc_type_mask = sel_get_type_mask();
    sel_set_type_mask(CURVE_TYPES);
    cc_method_count = 0;
    chain_state s;
    chain_state_save(&s);
    chain_set_filter(nullptr, nullptr);
    cc_pick.index = -1;
    // The context's action is swapped for one that only notes the picked index, then restored so
    // that the menu loop's picks find the nearer end again.
    pick_ctx *top = pick_ctx_top();
    pick_action keep = top ? top->action : nullptr;
    if (top)
        top->action = chain_pick_note;
    int r = pick_select_loop(chain_pick_cb, 0, 1, nullptr);
    if (top)
        top->action = keep;
    sel_set_type_mask(cc_type_mask);
    /* joined branches leave one chain where two were finished: count what
    ** the table holds */
    if (r == 10)
        *count += (int)(chain_count() - s.cur);
    else
        chain_state_restore(&s);
    return r;
}

/* ---- the menu loop ---- */

/* The candidate and selection bits before a follow, so that a follow the
** stop pick cannot end is given back whole. */
struct follow_keep {
    bset cand{}, sel{};
    int  have = 0;
};

// Copies both bit sets before a follow changes them. If either allocation fails, nothing is held
// and have stays 0. A size of at least one bit is asked for even when a set is empty.
static void follow_keep_take(follow_keep *k)
{
    k->have = bset_alloc(&k->cand, chain_m.cand.bits_alloc ? chain_m.cand.bits_alloc : 1, BSET_PER_COMMAND) == 0;
    if (k->have && bset_alloc(&k->sel, sel_set.bits_alloc ? sel_set.bits_alloc : 1, BSET_PER_COMMAND) != 0) {
        bset_free(&k->cand);
        k->have = 0;
    }
    if (!k->have)
        return;
    bset_copy(&k->cand, &chain_m.cand, 1);
    bset_copy(&k->sel, &sel_set, 1);
}

static void follow_keep_free(follow_keep *k)
{
    if (!k->have)
        return;
    bset_free(&k->cand);
    bset_free(&k->sel);
    k->have = 0;
}

/* Gives the current chain's entities back: unhighlighted, candidates
** again, the record empty. */
static void follow_undo(follow_keep *k)
{
    // Works only while the followed chain is still the open record, so it must come before
    // chain_new_record(1). Without kept bits only the record and its elements are given back.
    chain_tab_rec *r = chain_rec_at(chain_count());
    if (r) {
        chain_set_elem_count(r->first);
        r->count = 0;
    }
    if (!k->have)
        return;
    for (uint32_t w = 0; w < k->cand.words && w < chain_m.cand.words; w++) {
        // Bits set before and clear now are the entities the follow took: 1110 before and 0100 now
        // leaves 1010, entities 1 and 3. This must be worked out before the sets are copied back,
        // or the difference is gone.
        uint32_t taken = k->cand.bits[w] & ~chain_m.cand.bits[w];
        // Each turn clears the lowest set bit. Bit 5 of word 2 is display index 69.
        for (; taken; taken &= taken - 1) {
            uint32_t i = w * 32 + (uint32_t)__builtin_ctz(taken);
            const disp_rec *d = dl_rec(i);
            if (d && (d->flags & DL_HEAD))
                hilite_entity_off((int32_t)i);
        }
    }
    bset_copy(&chain_m.cand, &k->cand, 1);
    bset_copy(&sel_set, &k->sel, 1);
}

/* A pick on an entity that lies on another (an island's edge on the wall)
** takes the one still free to chain. */
static int cc_free_to_chain(int32_t head) { return head >= 0 && chain_is_marked((uint32_t)head); }

// Returns -1 when chaining is done, -2 for Done with no chain counted, 31 for back or an aborted
// follow, and 32 for escape. Level 0 waits for a first pick and level 1 for the stop pick. The
// context pushed here is a local, so the loop is left by break and not by return: the code after
// it must pop the context and restore the pick preference and masks.
int chain_interactive(int title, chain_filter_fn filter, int menu_no, uint32_t options, int *count,
                      lst *points)
{
    static const int prompt_of[2] = {31, 32}, done_of[2] = {595, 596};
    chain_opt_set(options);
    int level = 0, flip = 0;
    int32_t first_index = -1;
    int first_end = 0;
    vec3 first_pt{};
    pick_ctx ctx{};
    pick_ctx_push(&ctx, 2, chain_end_pick_action);
    chain_set_filter(filter, &ctx);
    pick_filter prefer_was = pick_prefer_get();
    pick_prefer_set(cc_free_to_chain);
    uint32_t type_mask = sel_get_type_mask();
    // When several chains are wanted the command starts in follow mode, whatever mode was kept.
    if (options & 1)
        chain_mode_sel = 1;
    lst *own_points = nullptr;
    int result = 32;
    for (;;) {
        msg_prompt(prompt_of[level]);
        cc_pick.flag = 0;
        if ((options & 1) && chain_mode_sel != 1)
            flip = 1;
        menu_set_text_msg(9, 1075);
        if (!(options == 0 && level == 0))
            menu_set_text_msg(10, done_of[level]);
        // The mode entries are offered before a first pick. With a single chain wanted they also
        // stay while single-entity mode is on.
        if ((!(options & 1) && (chain_mode_sel == 0 || level == 0)) || ((options & 1) && level == 0)) {
            menu_set_text_msg(0, 1052);
            menu_set_text_msg(1, 1053);
        }
        if (options & 32)
            menu_set_text_msg(2, 949);
        if (options & 64)
            menu_set_text_msg(3, 969);
        if (options & 128)
            menu_set_text_msg(4, 979);
        if (title)
            menu_set_text_msg(-1, title);
        /* a click ends the menu once the pick has run */
        int m = menu(menu_no ? menu_no : 3, MENU_GRAPHICS_CLICK | MENU_CLICK_FN, 0, pick_entity_cb);
        if (m == -1) {
            if (!cc_pick.flag)
                continue;
            cc_pick.flag = 0;
            // Refuses entities that are no candidates, including those a chain has already taken.
            if (!chain_is_marked((uint32_t)cc_pick.index)) {
                msg_error(0, 34);
                continue;
            }
            // Single-entity mode needs no stop pick: the entity alone goes into the record and is
            // measured, and is finished here only if several chains are wanted.
            if (chain_mode_sel == 0) {
                vec3f pt;
                chain_add_entity(&pt, (uint32_t)cc_pick.index, cc_pick.end != 0);
                chain_measure(chain_count());
                if (options & 1) {
                    chain_new_record(1);
                    ++*count;
                    continue;
                }
                result = -1;
                break;
            }
            mark_add(&cc_pick.pt);
            if (level == 0) {
                first_index = cc_pick.index;
                first_end = cc_pick.end;
                first_pt = cc_pick.pt;
                level = 1;
                continue;
            }
            mark_clear();
            // Taken just before the follow, so the kept bits differ from the later ones only by
            // what this follow took.
            follow_keep keep;
            follow_keep_take(&keep);
            if (chain_follow_from_pick((uint32_t)first_index, first_end, count) != 0) {
                follow_keep_free(&keep);
                msg_prompt(0);
                result = 31;
                break;
            }
            /* A stop pick off the chain is never swallowed: a chain that
            ** closed on itself without it is kept and the pick starts the
            ** next one; any other is given back and the pick refused. */
            if (!chain_stop_reached()) {
                // The element count is tested first, so that chain_is_closed is not asked about an
                // empty record. Level stays 1, as the refused stop pick now serves as the next
                // chain's first pick.
                if ((options & 1) && chain_rec_at(chain_count())->count > 0 && chain_is_closed(chain_count())) {
                    follow_keep_free(&keep);
                    chain_new_record(1);
                    first_index = cc_pick.index;
                    first_end = cc_pick.end;
                    first_pt = cc_pick.pt;
                    mark_add(&first_pt);
                    continue;
                }
                follow_undo(&keep);
                follow_keep_free(&keep);
                // Takes back the one that chain_follow_from_pick counted.
                --*count;
                msg_error(0, MSG_STOP_OFF_CHAIN);
                cc_pick.pt = first_pt;      /* Done follows from the first pick again */
                mark_add(&first_pt);
                continue;
            }
            follow_keep_free(&keep);
            if (options & 1) {
                level = 0;
                chain_new_record(1);
                continue;
            }
            result = -1;
            break;
        }
        if (m == 0 || m == 1) {
            chain_mode_sel = m;
            continue;
        }
        if (m == 2) {
            level = 0;
            mark_clear();
            msg_prompt2(0);
            // Result 32 leaves the loop with result still at its initial 32; anything else returns
            // to the menu at level 0.
            if (chain_from_point_vectors(count) == 32)
                break;
            continue;
        }
        if (m == 3) {
            level = 0;
            mark_clear();
            if (chain_pick_chains(count) == 32)
                break;
            continue;
        }
        if (m == 4) {
            level = 0;
            mark_clear();
            lst *fresh = lst_create();
            if (!fresh)
                continue;
            // On 2 the list is already destroyed, so leaving without freeing it is right. After
            // back it is empty and the loop below moves nothing.
            if (chain_enter_points(fresh) == 2)
                break;
            if (!points)
                points = own_points = lst_create();
            // Each entry is appended to points before it is popped, because p0 still refers to it.
            for (uint32_t n, *p0 = nullptr; (p0 = (uint32_t *)lst_first(fresh, &n)) != nullptr;) {
                lst_append(points, p0, n);
                lst_pop(fresh);
            }
            lst_destroy(fresh);
            continue;
        }
        if (m == 9) {
            chain_options();
            continue;
        }
        if (m == 10) {
            if (level == 0) {
                result = *count > 0 ? -1 : -2;
                break;
            }
            mark_clear();
            // Done after one pick follows without a stop pick. chain_stop_reached is not asked
            // here, so the chain is accepted wherever it ended.
            if (chain_follow_from_pick((uint32_t)first_index, first_end, count) != 0) {
                msg_prompt(0);
                result = 31;
                break;
            }
            if (options & 1) {
                level = 0;
                chain_new_record(1);
                continue;
            }
            result = -1;
            break;
        }
        if (m == 31) {
            // Back at level 1 only gives up the first pick; at level 0 it leaves the command.
            if (level == 1) {
                sel_set_type_mask(type_mask);
                level = 0;
                mark_clear();
                continue;
            }
            result = 31;
            break;
        }
        if (m == 32 || m == -2) {   /* a menu that cannot be read ends as an escape */
            result = 32;
            break;
        }
    }
    // Only a list created here is destroyed; one passed in stays the caller's.
    if (own_points)
        lst_destroy(own_points);
    pick_prefer_set(prefer_was);
    chain_interactive_finish(type_mask, flip);
    return result;
}

int chain_run_ex(int title, chain_filter_fn filter, int menu_no, uint32_t options)
{
    // Empties the open record and points it at the next free element, so leftovers of an earlier
    // attempt do not become part of the new chain.
    chain_tab_rec *r = chain_rec_at(chain_count());
    if (r) {
        r->first = (uint16_t)chain_elem_count();
        r->count = 0;
    }
    int count = 0;
    return chain_interactive(title, filter, menu_no, options, &count, nullptr);
}

// With no options the command ends after one chain and shows no Done entry before the first pick.
int chain_run(int title, chain_filter_fn filter, int menu_no) { return chain_run_ex(title, filter, menu_no, 0); }
