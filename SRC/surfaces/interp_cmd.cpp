/*
** interp_cmd.cpp -- the network command: curves picked as chains, either
** all at once and split into two families by whether they cross the first
** curve, or one by one, family by family; a loft through one family or the
** network surface through two, stored as a surface entity. Its options
** form (tolerance, tangent breaks, two chaining sets) keeps its values
** from one run to the next.
*/
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "curves/cci.h"
#include "curves/curve.h"
#include "curves/knot_rem.h"
#include "curves/knot_util.h"
#include "curves/n_chain.h"
#include "curves/n_derat.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/math_consts.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/size_ary.h"
#include "kernel/box.h"
#include "kernel/chain.h"
#include "surfaces/interp.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/skin.h"

namespace {

// Runs a menu loop around settings that live at file level: the form writes its text and choice
// storage, netsurf_chain_settings turns that into two chaining sets, and all-at-once picking reads
// them. Every chain that joins becomes a pick_rec holding its curve and joints, and the finished
// records go to a loft or to netsurf_build. Curves reach the build as plain struct copies, after
// which the originals are cleared with nurbs_curve_init, so the later release of the records does
// not free the same arrays twice. Any change to the form storage must be followed by
// netsurf_chain_settings before picking starts.
enum : int {
    NS_MENU         = 938,
    NS_PROMPT       = 1084,
    NS_PROMPT_SPLIT = 1085,
    NS_FAMILY_A     = 988,
    NS_FAMILY_B     = 989,
    NS_CHAIN_TITLE  = 990,
    NS_MODE_ALL     = 3,
    NS_MODE_ONE     = 4,
    NS_ITEM_OPTIONS = 10,
    NS_CHAIN_JOIN   = NURBS_CHAIN_SCALE | NURBS_CHAIN_PARAMS,
};

/* the options form, in its field order */
char   ns_tol[10];
// Ten bytes hold the nine characters given as the field length plus the terminator. Index 0 serves
// fields 943 to 945, index 1 fields 959 to 961.
char   ns_value[2][10];
int8_t ns_opt_a[2], ns_opt_b[2];
// Holds the menu item number of the chosen mode, which is also the bit handed to the menu: 3 gives
// the mask 8, 4 gives 16.
int    ns_mode = NS_MODE_ALL;

// Set 0 is used for the loft and set 1 for the network when all curves are picked at once. Each
// keeps a pointer into ns_chain_form, so both arrays need static storage.
chain_params ns_chain[2];
form_item    ns_chain_form[2][5];

// Fills the caller's array, which needs room for NS_FORM_FIELDS entries. The rows point straight
// at the static storage, so what the form writes outlives the local list. Row order matters:
// netsurf_form_refresh names rows by position.
form_item *ns_form_list(form_item *list)
{
    const form_item items[] = {
        {940, nullptr, nullptr, 0},
        {941, nullptr, settings_surf_choice_byte(941), 1},
        {946, nullptr, ns_tol, 9},
        {942, nullptr, nullptr, 0},
        {943, nullptr, &ns_opt_a[0], 1},
        {944, nullptr, &ns_opt_b[0], 1},
        {945, nullptr, ns_value[0], 9},
        {962, nullptr, nullptr, 0},
        {959, nullptr, &ns_opt_a[1], 1},
        {960, nullptr, &ns_opt_b[1], 1},
        {961, nullptr, ns_value[1], 9},
        {0, nullptr, nullptr, 0},
    };
    std::memcpy(list, items, sizeof items);
    return list;
}
// Eleven rows and the zero row that ends the list. A row added to ns_form_list must be counted
// here, or the memcpy overruns the callers' arrays.
constexpr int NS_FORM_FIELDS = 12;

/* One family of picks (pick_rec elements). */
struct ns_family {
    size_ary recs{};
    int      finished       = 0;
    // Member count of the family's first curve; later curves are compared with it to keep
    // all_same.
    uint32_t first_members  = 0;
    int      all_same       = 1;
};

pick_rec *ns_recs(ns_family *f)
{
    return (pick_rec *)f->recs.data;
}

// Releases what one record owns. Also fits a record whose curve went to the build: the curve has
// been cleared by then, but the joints are still the record's.
void ns_rec_free(pick_rec *r)
{
    nurbs_curve_free(&r->curve);
    efree_any(r->joints);
    r->joints = nullptr;
}

void ns_family_free(ns_family *f)
{
    for (uint32_t k = 0; k < f->recs.count; k++)
        ns_rec_free(&ns_recs(f)[k]);
    sary_free(&f->recs, 0);
    // Back to the empty state, so a second call finds a count of zero and frees no record again.
    f->recs = size_ary{};
}

int ns_family_init(ns_family *f)
{
    *f = ns_family{};
    return sary_init(&f->recs, sizeof(pick_rec), 50, 50);
}

/* The chaining restarted with the settings given, every curve a candidate. */
void ns_chain_restart(chain_params *params)
{
    // Ends the chaining that is already running, since netsurf_cmd begins one before the menu
    // appears.
    chain_end();
    chain_begin(1000, 0, 2, params);
    chain_mark_candidates(0xffffffffu);
}

/* A list of parameters mapped linearly, its first value to 0, its last to 1. */
void params_map_unit(uint32_t n, double *list)
{
    // Fewer than two values, or a last value not above the first, leaves the list as it is; this
    // also keeps the division below from a zero span.
    if (n < 2 || !(list[n - 1] > list[0]))
        return;
    // Both ends are read before the loop overwrites them. The end values are then set outright
    // rather than computed, so they are exactly 0 and 1: 2, 3, 5, 6 becomes 0, 0.25, 0.75, 1.
    double a = list[0], b = list[n - 1];
    for (uint32_t k = 0; k < n; k++)
        list[k] = k == 0 ? 0.0 : k + 1 == n ? 1.0 : (list[k] - a) / (b - a);
}

/* The loft through one family's records. */
void ns_loft(pick_rec *recs, uint32_t n, uint32_t all_same, uint32_t members, uint32_t order_first)
{
    // The skin wants the curves as one contiguous array, so the structs are copied out of the
    // records; the copies share the records' arrays.
    std::vector<nurbs_curve> curves(n);
    for (uint32_t k = 0; k < n; k++)
        curves[k] = recs[k].curve;
    nurbs_surf_skin(recs, curves.data(), n, all_same, 0, members, order_first);
}

} // namespace

int netsurf_defaults()
{
    form_item list[NS_FORM_FIELDS];
    fld_defaults(ns_form_list(list));
    // Must come after fld_defaults, because it parses the texts and copies the choices that call
    // has just set.
    netsurf_chain_settings();
    return 2;
}

double netsurf_tolerance()
{
    return std::atof(ns_tol);
}

void netsurf_chain_settings()
{
    static const int fields[2][3] = {{943, 944, 945}, {959, 960, 961}};
    for (int s = 0; s < 2; s++) {
        chain_params &p = ns_chain[s];
        // Only the first set can carry the flag, and only while its second choice is 0; the second
        // set's flags are 0 in every case.
        p.flags         = s == 0 && ns_opt_b[0] == 0 ? 1u : 0u;
        p.kind          = 2;
        p.plane         = ns_opt_a[s];
        p.angle         = ns_opt_b[s];
        p.limit         = std::atof(ns_value[s]);
        // Each set gets its own short form over the same storage as the options form, so a value
        // edited in either place is the same value. The numbers in the set itself are copies and
        // change only when this function runs again.
        form_item *f    = ns_chain_form[s];
        f[0]            = {927, nullptr, nullptr, 0};
        f[1]            = {(uint32_t)fields[s][0], nullptr, &ns_opt_a[s], 1};
        f[2]            = {(uint32_t)fields[s][1], nullptr, &ns_opt_b[s], 1};
        f[3]            = {(uint32_t)fields[s][2], nullptr, ns_value[s], 9};
        f[4]            = {0, nullptr, nullptr, 0};
        p.form          = f;
    }
}

void netsurf_form_refresh()
{
    // Zero-based rows of ns_form_list: 6 is field 945 and 10 is field 961, the value texts of the
    // two sets. The -1 ends each list.
    static const int none[] = {-1}, value1[] = {6, -1}, value2[] = {10, -1};
    if (ns_opt_b[0] == 0)
        form_disable_fields(value1);
    else if (ns_opt_b[1] == 0)
        form_disable_fields(value2);
    else
        form_disable_fields(none);
}

int netsurf_options()
{
    form_item list[NS_FORM_FIELDS];
    ns_form_list(list);
    form_on_refresh_set(5, netsurf_form_refresh);
    int r = form_run(list, 1);
    // The refresh hook is removed before the result is looked at, so a cancelled form does not
    // leave it installed either.
    form_on_refresh_reset();
    return r == FORM_CANCELLED ? -1 : 0;
}

/* Box of a curve's control points: the curve lies inside. */
static void ns_curve_box(const nurbs_curve *c, box3 *b)
{
    // Starting from the empty box lets the first control point set both the minimum and the
    // maximum.
    box3_empty(b);
    for (uint32_t k = 0; k < c->n; k++) {
        b->xmin = std::min(b->xmin, c->cps[k].x);
        b->ymin = std::min(b->ymin, c->cps[k].y);
        b->zmin = std::min(b->zmin, c->cps[k].z);
        b->xmax = std::max(b->xmax, c->cps[k].x);
        b->ymax = std::max(b->ymax, c->cps[k].y);
        b->zmax = std::max(b->zmax, c->cps[k].z);
    }
}

static void ns_box_grow(box3 *b, double d)
{
    b->xmin -= d;
    b->ymin -= d;
    b->zmin -= d;
    b->xmax += d;
    b->ymax += d;
    b->zmax += d;
}

int netsurf_auto_split(nurbs_curve *curves, uint32_t n, nurbs_surf *out)
{
    // Two families of at least two curves need four curves in all.
    if (n < 4)
        return 1;
    // This and the ordering work on the caller's array in place, so curves may change position.
    // The caller must read the whole array back afterwards, whatever the result.
    netsurf_orient_family(curves, n);
    if (skin_order_curves(curves, n) != 0)
        return -1;
    /* repeats go behind the others and are left out of both families */
    nurbs_curves_drop_repeats(curves, &n);
    msg_prompt(NS_PROMPT_SPLIT);
    double tol = netsurf_tolerance();
    box3   first;
    ns_curve_box(&curves[0], &first);
    // Both boxes grow by the tolerance, so the overlap test passes curves whose boxes lie up to
    // twice that apart on an axis: with 0.01, a gap of up to 0.02. It only spares the costly
    // intersection and does not decide a crossing.
    ns_box_grow(&first, tol);
    /* the objects read copies: the curves stay as they are for a loft */
    std::vector<nurbs_curve> work(n);
    std::vector<curve_obj>   objs(n);
    for (uint32_t k = 0; k < n; k++)
        nurbs_curve_copy(&work[k], &curves[k]);
    int rc = netsurf_open_curves(work.data(), n, objs.data(), 0);
    // Curve 0 starts B, and each curve that meets it goes to A. With curves 0 to 2 running one way
    // and 3 to 5 crossing them, A is 3, 4, 5 and B is 0, 1, 2. Crossings between other pairs are
    // not examined here.
    std::vector<uint32_t> A, B = {0};
    for (uint32_t k = 1; k < n && rc == 0; k++) {
        if (check_abort()) {
            rc = -1;
            break;
        }
        box3 b;
        ns_curve_box(&curves[k], &b);
        ns_box_grow(&b, tol);
        int32_t  count = 0;
        cci_rec *list  = nullptr;
        if (box3_overlap(&first, &b))
            cci_intersect(&objs[0], &objs[k], nullptr, &list, &count, 4, tol);
        cci_free(list);
        (count > 0 ? A : B).push_back(k);
    }
    for (curve_obj &o : objs)
        curve_close(&o);   /* frees the copies of those that opened */
    nurbs_curves_free(n, work.data());
    if (rc != 0)
        return -1;
    // Decided before any curve is handed over, so on a return of 1 the caller still owns all of
    // them and can loft them.
    if (A.size() < 2 || B.size() < 2)
        return 1;
    std::vector<nurbs_curve> f1, f2;
    for (uint32_t k : A)
        f1.push_back(curves[k]);
    for (uint32_t k : B)
        f2.push_back(curves[k]);
    /* the build takes the arrays */
    for (uint32_t k : A)
        nurbs_curve_init(&curves[k]);
    // Repeats dropped earlier are in neither list, so they are not cleared and stay with the
    // caller to be freed.
    for (uint32_t k : B)
        nurbs_curve_init(&curves[k]);
    return netsurf_build(f1.data(), (uint32_t)f1.size(), f2.data(), (uint32_t)f2.size(), out, tol);
}

/* One chain joined into a record: 0, 1 the user finished the family, 31
** back, 32 escape (the chaining ended), or the join's failure. */
static int netsurf_chain_curve(int title, pick_rec *rec, uint32_t *members, uint32_t options)
{
    int r = chain_run_ex(title, nullptr, 0, options);
    if (r == 32) {
        chain_end();
        return 32;
    }
    // Of the chaining's results, -2 means the family is finished and -1 that a chain is ready to
    // join; anything else except 32 is taken as back.
    if (r == -2)
        return 1;
    if (r != -1)
        return 31;
    *rec = pick_rec{};
    nurbs_curve_init(&rec->curve);
    // The chain just picked sits at index chain_count(). The new record is opened right after the
    // join and before its result is checked, so a chain that fails to join is also left behind.
    int j = nurbs_from_chain(chain_count(), &rec->curve, members, &rec->joints, NS_CHAIN_JOIN);
    chain_new_record(1);
    if (j != 0)
        return j;
    rec->word    = 1;
    rec->members = *members;
    return 0;
}

/* One curve picked into family f: 0, 1 finished, 31 back, 32 escape. */
static int netsurf_pick_curve(int family_msg, int title, ns_family *f, uint32_t *members)
{
    // Shows the number of the curve about to be picked: with two kept so far, it is 3. A failed
    // join leaves the count alone, so the same number is asked for again.
    msg_prompt2(family_msg, (int)f->recs.count + 1);
    pick_rec rec{};
    int      r = netsurf_chain_curve(title, &rec, members, 4);
    msg_prompt2_text("%s", "");
    if (r == 1) {
        f->finished = 1;
        return 1;
    }
    if (r == 31 || r == 32)
        return r;
    if (r != 0)
        return 0;   /* a chain that cannot be joined is not kept */
    if (f->recs.count == 0)
        f->first_members = *members;
    else if (*members != f->first_members)
        f->all_same = 0;
    // On success the family owns the record's arrays; only a failed append leaves them to be freed
    // here.
    if (sary_append(&f->recs, &rec) != 0)
        ns_rec_free(&rec);
    return 0;
}

/* All curves at once: item 0 a loft, 1 a network (a loft when no two
** families show). The item, or 32 on escape. */
static int netsurf_pick_all(int item)
{
    int count = 0;
    // Chains picked from here on have the indices from first up to, but not including, the new
    // chain_count().
    int first = (int)chain_count();
    if (chain_pick_chains(&count) == 32)
        return 32;
    hilite_clear_all();
    std::vector<pick_rec> recs;
    for (int k = first; k < (int)chain_count(); k++) {
        pick_rec r{};
        nurbs_curve_init(&r.curve);
        if (nurbs_from_chain((uint32_t)k, &r.curve, &r.members, &r.joints, NS_CHAIN_JOIN) == 0) {
            r.word = 1;
            recs.push_back(r);
        }
    }
    uint32_t n    = (uint32_t)recs.size();
    int      loft = item == 0;
    if (item == 1 && n > 0) {
        std::vector<nurbs_curve> curves(n);
        for (uint32_t k = 0; k < n; k++)
            curves[k] = recs[k].curve;
        nurbs_surf s;
        // The split gets copies of the curve structs and may reorder or clear them. Writing all n
        // back keeps the records from holding arrays that the build has already released.
        nurbs_surf_init(&s);
        int rc = netsurf_auto_split(curves.data(), n, &s);
        /* what the split left to the records (repeats may have moved) */
        for (uint32_t k = 0; k < n; k++)
            recs[k].curve = curves[k];
        if (rc == 0) {
            nurbs_surf_store(&s, 1, nullptr, nullptr);
            nurbs_surf_free(&s);
        }
        // Only 1, no two families, falls back to a loft. After -1, a failure or Esc, nothing is
        // built.
        loft = rc == 1;
    }
    if (loft && n > 0) {
        uint32_t all_same = 1;
        for (uint32_t k = 0; k < n; k++) {
            pick_rec &r = recs[k];
            // A record has one joint more than it has members. Joints and curve are both brought
            // to the range 0 to 1, so the joints still mark the places where the members meet.
            if (r.joints)
                params_map_unit(r.members + 1, r.joints);
            if (nurbs_reparam(&r.curve, 0.0, 1.0) == 0) {
                r.curve.t0 = 0.0;
                r.curve.t1 = 1.0;
            }
            // Comparing neighbours is enough: the flag survives only if every count equals the one
            // before it, and so the first.
            if (k > 0 && r.members != recs[k - 1].members)
                all_same = 0;
        }
        // Curves of a single member have no inner joints to line up, so equal counts of 1 are not
        // reported as matching.
        if (std::all_of(recs.begin(), recs.end(), [](const pick_rec &r) { return r.members == 1; }))
            all_same = 0;
        ns_loft(recs.data(), n, all_same, recs[0].members, 1);
    }
    for (pick_rec &r : recs)
        ns_rec_free(&r);
    return item;
}

/* Both families finished in one-by-one mode: the loft or the network. */
static void netsurf_one_by_one_build(ns_family *fa, ns_family *fb, uint32_t last_members)
{
    hilite_clear_all();
    uint32_t na = fa->recs.count, nb = fb->recs.count;
    if (na == 0 && nb == 0)
        return;
    // One empty family means a loft through the other. Past this test both have at least one
    // curve, which netsurf_build needs in order to take over and release the arrays.
    if (na == 0 || nb == 0) {
        ns_family *f = na ? fa : fb;
        ns_loft(ns_recs(f), f->recs.count, (uint32_t)f->all_same, last_members, 0);
        return;
    }
    std::vector<nurbs_curve> a(na), b(nb);
    for (uint32_t k = 0; k < na; k++) {
        (void)nurbs_remove_knots(&ns_recs(fa)[k].curve, 0);
        a[k] = ns_recs(fa)[k].curve;
        // The array now belongs to the build, so the record's curve is cleared; its joints remain
        // for ns_family_free.
        nurbs_curve_init(&ns_recs(fa)[k].curve);
    }
    for (uint32_t k = 0; k < nb; k++) {
        (void)nurbs_remove_knots(&ns_recs(fb)[k].curve, 0);
        b[k] = ns_recs(fb)[k].curve;
        nurbs_curve_init(&ns_recs(fb)[k].curve);
    }
    nurbs_surf s;
    nurbs_surf_init(&s);
    if (netsurf_build(a.data(), na, b.data(), nb, &s, netsurf_tolerance()) == 0) {
        nurbs_surf_store(&s, 1, nullptr, nullptr);
        nurbs_surf_free(&s);
    }
}

/* One-by-one mode: 0 done, 31 back, 32 escape. */
static int netsurf_one_by_one(int item)
{
    ns_family fam[2];
    if (ns_family_init(&fam[0]) != 0 || ns_family_init(&fam[1]) != 0)
        return 0;
    // A loft needs one family only, so the second counts as finished from the start and the loop
    // ends with the first.
    fam[1].finished = item == 0;
    uint32_t members = 0;
    int      r       = 0;
    while (!(fam[0].finished && fam[1].finished)) {
        // While nothing has been kept, each pass restarts the chaining with the settings from
        // chain_params_b(), also after a chain that failed to join. Once a curve is kept, the
        // chaining runs on across both families.
        if (fam[0].recs.count == 0 && fam[1].recs.count == 0)
            ns_chain_restart(chain_params_b());
        // The finished flag doubles as the index: 0 picks into the first family, 1 into the
        // second.
        int        second = fam[0].finished;
        ns_family *f      = &fam[second];
        r = netsurf_pick_curve(second ? NS_FAMILY_B : NS_FAMILY_A, NS_CHAIN_TITLE, f, &members);
        if (r == 31 || r == 32)
            break;
    }
    // Back and escape skip the build and drop the curves picked so far; the clean-up below runs in
    // every case.
    if (r != 31 && r != 32)
        netsurf_one_by_one_build(&fam[0], &fam[1], members);
    hilite_clear_all();
    ns_family_free(&fam[0]);
    ns_family_free(&fam[1]);
    return r == 31 || r == 32 ? r : 0;
}

int netsurf_cmd()
{
    // The caller's selection mask is saved here and put back after the loop. Every way out of the
    // loop is a break, so that restoring code is reached.
    uint32_t keep_mask = sel_get_type_mask();
    sel_set_type_mask(curve_pick_mask());
    pick_ctx ctx{};
    pick_ctx_push(&ctx, 0, nullptr);
    netsurf_chain_settings();
    chain_begin(1000, 0, 2, &ns_chain[0]);
    chain_mark_candidates(0xffffffffu);
    int escaped = 0;
    for (;;) {
        msg_prompt(NS_PROMPT);
        int item = menu(NS_MENU, 0, 1 << ns_mode);
        if ((item == 0 || item == 1) && ns_mode == NS_MODE_ALL) {
            // Item 0 or 1 is also the index of the chaining set. After the pick the loop returns
            // to the menu, whereas one-by-one mode leaves the command after one run.
            ns_chain_restart(&ns_chain[item]);
            if (netsurf_pick_all(item) == 32) {
                escaped = 1;
                break;
            }
        } else if (item == 0 || item == 1) {
            int r   = netsurf_one_by_one(item);
            escaped = r == 32;
            break;
        } else if (item == NS_MODE_ALL || item == NS_MODE_ONE) {
            ns_mode = item;
        } else if (item == NS_ITEM_OPTIONS) {
            netsurf_options();
            // The sets hold parsed copies of the form's values, so they are rebuilt before the
            // next pick.
            netsurf_chain_settings();
        } else if (item == 31) {
            break;
        } else if (item == 32 || item == -2) {
            escaped = 1;
            break;
        }
    }
    hilite_clear_all();
    pick_ctx_pop();
    chain_end();
    sel_set_type_mask(keep_mask);
    msg_prompt_text("%s", "");
    // Escape is passed on only after the pick context, the chaining and the mask have been put
    // back.
    if (escaped)
        menu_escape();
    return -1;
}
