/*
 * Answers the menus, forms, point prompts, messages and builders that the arc commands call, from
 * scripts a test fills, and records the calls for the test to check. Each scripted call takes the
 * front step of its queue; an empty queue gives a refusal, so a command waiting for input can end.
 * A menu step may also be a pick, which sets the picked record and runs the action of the top pick
 * context. The scripts, records and the one construction view are globals, and Arcs::SetUp resets
 * them with the design before each test.
 */
#include "env.h"
#include "program_view.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "construct/circ3cmd.h"
#include "construct/cons.h"
#include "construct/corner.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/pick.h"
#include "display/mark.h"
#include "framework/cfg.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "machining/circ3_pick.h"
#include "surfaces/cand.h"

std::vector<menu_step> menu_script;
std::vector<menu_call> menu_calls;
std::vector<form_step> form_script;
std::vector<std::vector<std::string>> forms_shown;
std::vector<std::optional<vec3>> point_script;
std::vector<int> point_prompts;
std::vector<int> errors_shown;
std::vector<int> texts_shown;
std::vector<int> flashes;
std::vector<int> prompts;
int backs, escapes;
int fillet_builds, fillet_first_builds, chamfer_builds, chamfer_first_builds, circ3_runs, circ3_nexts;
int offsets, cand_clears;
uint32_t circ3_handles[3];
int fillet_result;
int32_t fillet_cands;
int circ3_result;
double settings_at_start[6];

static constexpr double PI_2 = 1.5707963267948966;
static view_rec test_view;
// The record of the last scripted pick, or -1 before one. A menu step sets it; pick_head_index and
// circ3_pick_pos_store read it.
static int32_t pick_hit = -1;
// Menu texts waiting for the next menu call, by item number, with -1 for the title.
static std::map<int, std::string> overrides;

/* ---- the construction view ---- */

static void set_view(const vec3 &x, const vec3 &y, const vec3 &t)
{
    // The z axis is the plain cross product, so x and y must be perpendicular unit vectors or the
    // matrix is no rotation.
    vec3 z;
    v3_cross(&z, &x, &y);
    // The axes are the columns: x is at entries 0, 3 and 6. axis() reads them back in the same
    // layout, so the two must change together.
    double rot[9] = {x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z};
    std::memcpy(test_view.rot, rot, sizeof rot);
    double tr[3] = {t.x, t.y, t.z};
    std::memcpy(test_view.trans, tr, sizeof tr);
}

void use_top_view() { set_view({1, 0, 0}, {0, 1, 0}, {0, 0, 0}); }

void use_tilted_view()
{
    /* X and Y turned about a skew axis, with an origin away from the world's */
    vec3 x = {std::cos(0.3), std::sin(0.3), 0.2};
    v3_unit(&x);
    vec3 y0 = {-0.4, 0.5, 0.9}, y = y0;
    // Takes out of y0 its part along x, which leaves a vector perpendicular to x. The dot product
    // is the right amount only because x has been made a unit vector first.
    v3_add_scaled(&y, &y0, &x, -v3_dot(&y0, &x));
    v3_unit(&y);
    set_view(x, y, {1.5, -2, 0.75});
}

static vec3 axis(int i)
{
    double rot[9];
    std::memcpy(rot, test_view.rot, sizeof rot);
    return vec3{rot[i], rot[3 + i], rot[6 + i]};
}
vec3 view_x() { return axis(0); }
vec3 view_y() { return axis(1); }
vec3 view_z() { return axis(2); }

// Turns view coordinates into world ones. In the top view the point comes back unchanged; in the
// tilted view (0, 0, 0) becomes 1.5 x - 2 y + 0.75 z of the view's axes.
vec3 in_view(double x, double y, double z)
{
    /* R (v + t), from the record's fields */
    double t[3];
    std::memcpy(t, test_view.trans, sizeof t);
    vec3 a = view_x(), b = view_y(), c = view_z();
    double u = x + t[0], v = y + t[1], w = z + t[2];
    return vec3{a.x * u + b.x * v + c.x * w, a.y * u + b.y * v + c.y * w, a.z * u + b.z * v + c.z * w};
}

view_rec *view_active() { return &test_view; }

/* ---- menus, forms, points and messages ---- */

void menu_set_text(int i, const char *text)
{
    // A null or empty text takes the override away, so the recorded call has no entry for that
    // item.
    if (!text || !text[0])
        overrides.erase(i);
    else
        overrides[i] = text;
}

int menu(int n, int flags, int mask, ...)
{
    menu_call c{n, flags, mask, {}, {}};
    if (overrides.count(-1))
        c.title = overrides[-1];
    for (int i = 0; i < 12; i++)
        if (overrides.count(i))
            c.items[i] = overrides[i];
    // The texts hold for one menu only; they are dropped once copied into the record, even if the
    // script has run out.
    overrides.clear();
    menu_calls.push_back(c);
    // The call is recorded before this test. The limit of 200 ends a command that keeps reopening
    // its menu, even with steps left.
    if (menu_script.empty() || menu_calls.size() > 200)
        return 32;
    menu_step s = menu_script.front();
    menu_script.erase(menu_script.begin());
    // A result of -1 stands for a pick. The hit is set before the action runs because the action
    // may ask for it, as circ3_pick_pos_store does.
    if (s.result == -1) {
        pick_hit = s.pick_hit;
        if (pick_ctx_top() && pick_ctx_top()->action)
            pick_ctx_top()->action();
    }
    return s.result;
}

void menu_back() { backs++; }
void menu_escape() { escapes++; }
int32_t pick_head_index() { return pick_hit; }

int form_run(form_item *list, int)
{
    std::vector<std::string> shown;
    // The list ends at the item without a record. Items larger than one byte are taken as text,
    // those of exactly one byte as choices.
    for (form_item *d = list; d->record; d++)
        if (d->value && d->size > 1)
            shown.push_back(static_cast<const char *>(d->value));
    // The texts are kept before the script changes them, so a test sees what the form offered and
    // not what was typed.
    forms_shown.push_back(shown);
    if (form_script.empty())
        return FORM_CANCELLED;
    form_step s = form_script.front();
    form_script.erase(form_script.begin());
    // The buffer needs size + 1 bytes, for size characters and the terminator; longer text is cut.
    // A step whose record is not in this form changes nothing.
    for (auto &[rec, text] : s.texts)
        for (form_item *d = list; d->record; d++)
            if (d->record == rec && d->value)
                std::snprintf(static_cast<char *>(d->value), d->size + 1, "%s", text.c_str());
    // A negative choice leaves the form's choices as they are; any other is written to each
    // one-byte item of the list.
    if (s.choice >= 0)
        for (form_item *d = list; d->record; d++)
            if (d->size == 1 && d->value)
                *static_cast<int8_t *>(d->value) = (int8_t)s.choice;
    return s.result;
}

vec3 *pt_in_get(int msg)
{
    point_prompts.push_back(msg);
    if (point_script.empty())
        return nullptr;
    // An empty entry is a scripted refusal: it uses up its step and returns null, so a test can
    // refuse one point and give the next.
    std::optional<vec3> p = point_script.front();
    point_script.erase(point_script.begin());
    if (!p)
        return nullptr;
    pt_in_last = *p;
    pt_in_valid = 1;
    // The result points at the shared last point, so the next point given overwrites it.
    return &pt_in_last;
}

int msg_error_args(int, int n, const msg_arg *, int)
{
    errors_shown.push_back(n);
    return 1;
}

int msg_error_text(int, const char *format, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    /* the texts shown are message texts: record their numbers */
    texts_shown.push_back(std::strcmp(buf, msg_get(104)) == 0 ? 104 : -1);
    return 1;
}

void msg_flash(int n) { flashes.push_back(n); }
void msg_prompt_args(int n, const msg_arg *, int) { prompts.push_back(n); }

/* ---- the constructions built elsewhere ---- */

/* A first build succeeds with four solutions; rebuilds give what the test
** asks. */
static int corner_build(int first)
{
    // The first build really adds a quarter arc of radius 1 to the design, so stored_arcs can find
    // it.
    if (first) {
        arc_rec a{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, PI_2, 1};
        ent_new_arc(&a);
        cand_count = 4;
        return 1;
    }
    cand_count = fillet_cands;
    return fillet_result;
}

int fillet_build(uint32_t, int first)
{
    fillet_builds++;
    fillet_first_builds += first;
    return corner_build(first);
}

int chamfer_build()
{
    // With no argument to tell, the first call after SetUp counts as the first build.
    int first = chamfer_builds++ == 0;
    chamfer_first_builds += first;
    return corner_build(first);
}

int circ3_run(const uint32_t h[3])
{
    circ3_runs++;
    // The size is taken from the global array, 12 bytes for three handles; h is only a pointer
    // here.
    std::memcpy(circ3_handles, h, sizeof circ3_handles);
    return circ3_result;
}

void circ3_next() { circ3_nexts++; }

int offset_parallel_lines(uint32_t)
{
    offsets++;
    return 1;
}

int cand_clear(int)
{
    cand_clears++;
    return 0;
}

static circ3_pick_pos *picks_top;

// The stack is linked through the callers' own records, so a record must stay alive until it is
// popped.
void circ3_pick_pos_push(circ3_pick_pos *rec)
{
    rec->count = 0;
    rec->prev = picks_top;
    picks_top = rec;
}

int circ3_pick_pos_pop()
{
    if (!picks_top)
        return -1;
    picks_top = picks_top->prev;
    return 0;
}

int circ3_pick_pos_store()
{
    // A fourth pick is ignored, yet the result is still 1. The index is kept in 16 bits, so a hit
    // of -1 would be stored as 65535.
    if (picks_top && picks_top->count < 3)
        picks_top->word[picks_top->count++] = (uint16_t)pick_hit;
    return 1;
}

const circ3_pick_pos *circ3_pick_pos_top() { return picks_top; }

/* ---- the design ---- */

std::vector<arc_rec> stored_arcs()
{
    std::vector<arc_rec> out;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        // A size of 0 would never move the offset on, so the walk stops there instead of looping
        // forever.
        if (size == 0)
            break;
        ent_header h;
        ent_header_get(&h, off);
        if (h.type == ENT_ARC && !(h.flags & ENT_DELETED)) {
            arc_rec a;
            ent_get(&a, off + ENT_HDR, sizeof a);
            out.push_back(a);
        }
        off += size;
    }
    return out;
}

uint32_t stored_count()
{
    uint32_t n = 0;
    for (uint32_t off = DSN_HEADER_SIZE; off < db_end();) {
        uint32_t size = ent_rec_size(off);
        if (size == 0)
            break;
        ent_header h;
        ent_header_get(&h, off);
        // Counts records of whatever type as long as they are not marked deleted, unlike
        // stored_arcs, which also asks for an arc.
        n += !(h.flags & ENT_DELETED);
        off += size;
    }
    return n;
}

bool near3(const vec3 &a, const vec3 &b, double tol)
{
    // The tolerance applies to each axis by itself and includes its limit; a NaN coordinate makes
    // the result false.
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

void Arcs::SetUpTestSuite()
{
    use_top_view();
    static int up = program_up(800, 600);
    ASSERT_EQ(up, 0);
    // The settings are copied once, after start-up and before a test can change them, so tests can
    // compare against the initial values.
    static int once = [] {
        settings_at_start[0] = fillet_radius;
        settings_at_start[1] = chamfer_dist[0];
        settings_at_start[2] = chamfer_dist[1];
        settings_at_start[3] = cfg_settings()->fillet;
        settings_at_start[4] = cfg_settings()->chamfer[0];
        settings_at_start[5] = cfg_settings()->chamfer[1];
        return 0;
    }();
    (void)once;
}

void Arcs::TearDownTestSuite()
{
    app_shutdown();
    plat_shutdown();
}

void Arcs::SetUp()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
    mark_clear();
    use_top_view();
    menu_script.clear();
    menu_calls.clear();
    form_script.clear();
    forms_shown.clear();
    point_script.clear();
    point_prompts.clear();
    errors_shown.clear();
    texts_shown.clear();
    flashes.clear();
    prompts.clear();
    overrides.clear();
    backs = escapes = 0;
    fillet_builds = fillet_first_builds = chamfer_builds = chamfer_first_builds = circ3_runs = circ3_nexts = 0;
    offsets = cand_clears = 0;
    // With these zeros, a rebuild of a fillet or chamfer returns 0 with no candidates unless the
    // test sets something else.
    fillet_result = 0;
    fillet_cands = 0;
    circ3_result = 0;
    cand_count = cand_index = 0;
    circle_mode = 0;
    pick_hit = -1;
}
