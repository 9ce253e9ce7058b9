/*
 * Drives point entry without a user, by queueing events and answering forms from a script. A test
 * first queues its choices, clicks and form steps, then makes a request, which takes them in that
 * order. Wrapped functions stand between the program and its forms, errors and prompts: they use
 * up form_script and fill the logs that the test reads afterwards. The design and the view are
 * built once for the suite and shared, while SetUp clears the queue, marks, script, logs and point
 * mode.
 */
#include "entry.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/ent.h"
#include "database/lvl.h"
#include "display/mark.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/vin.h"
#include "kernel/arcline.h"
#include "program_view.h"

// Used from the front, so steps must be pushed in the order their forms will open.
std::vector<form_step> form_script;
std::vector<int>       errors_shown;
std::vector<int>       prompts_shown;
int advised_on, advised_off;

// These names follow the linker's wrap option: calls to form_run arrive at the __wrap_ name, and
// the __real_ name reaches the wrapped function. The strings hold the mangled signature, so a
// change to form_run's parameters must be made in them too.
int real_form_run(form_item *list, int flags) asm("__real__Z8form_runP9form_itemi");
int dbl_form_run(form_item *list, int flags) asm("__wrap__Z8form_runP9form_itemi");
int dbl_form_run(form_item *list, int flags)
{
    // Only the front step is compared. A form that is not next in the script runs for real, and
    // the step stays queued.
    if (form_script.empty() || form_script.front().form != list)
        return real_form_run(list, flags);
    form_step s = form_script.front();
    form_script.erase(form_script.begin());
    // A form that is not accepted leaves its fields untouched.
    if (s.result != FORM_ACCEPTED)
        return s.result;
    if (list == vin_axis_form) {
        /* the form opens: its refresh fills the texts of an axis choice */
        vin_axis_choice = static_cast<int8_t>(s.choice);
        // The refresh works from vin_axis_choice, so the choice has to be set first. Only choice 3
        // goes on to take the scripted texts; the others keep what the refresh wrote.
        vin_axis_refresh();
        if (s.choice != 3)
            return s.result;
    }
    const char *v[3] = {s.a, s.b, s.c};
    for (int i = 0; list[i].record != 0 && i < 4; i++) {
        // The axis form's texts start at its second item: item 0 gives k = -1 and is skipped,
        // items 1 to 3 take a, b and c. Other forms start at item 0.
        int k = list == vin_axis_form ? i - 1 : i;
        // The size does not count the terminator, so the buffer must hold size + 1 bytes; longer
        // texts are cut.
        if (k >= 0 && k < 3 && list[i].value && list[i].size > 1)
            std::snprintf(static_cast<char *>(list[i].value), list[i].size + 1, "%s", v[k]);
    }
    return s.result;
}

int dbl_msg_error(int, int n, const msg_arg *, int) asm("__wrap__Z14msg_error_argsiiPK7msg_argi");
int dbl_msg_error(int, int n, const msg_arg *, int)
{
    errors_shown.push_back(n);
    return 1;
}

void real_msg_prompt(int n, const msg_arg *a, int c) asm("__real__Z15msg_prompt_argsiPK7msg_argi");
void dbl_msg_prompt(int n, const msg_arg *a, int c) asm("__wrap__Z15msg_prompt_argsiPK7msg_argi");
void dbl_msg_prompt(int n, const msg_arg *a, int c)
{
    // The prompt is passed on as well as logged, because the intersection test reads the prompt
    // line itself.
    prompts_shown.push_back(n);
    real_msg_prompt(n, a, c);
}

void dde_advise_on() { advised_on++; }
void dde_advise_off() { advised_off++; }
// The tool-reference display that point entry links is a module of its own
// (it tells the digitizer "OFF" as well when unlinked): not part of these tests.
void view_toolref_link() {}
void view_toolref_unlink() {}

void choose(int item)
{
    event e = {EVT_MENU_ITEM, {static_cast<uint32_t>(item), 0, 0, 0, 0, 0}};
    qenter(&e);
}

void click_at(int x, int y)
{
    event e = {EVT_LBUTTON_DOWN, {static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0, 0, 0}};
    qenter(&e);
}

void click(const vec3 &p, int dx, int dy)
{
    // The offset is added after rounding, so dx and dy are whole pixels from the pixel nearest to
    // p.
    double s[2];
    view_oracle(p, s);
    click_at(static_cast<int>(std::lround(s[0])) + dx, static_cast<int>(std::lround(s[1])) + dy);
}

void send_point(const vec3 &p)
{
    event e = {EVT_POINT, {}};
    double d[3] = {p.x, p.y, p.z};
    // Three doubles fill 24 bytes, the six 32-bit words of the event.
    std::memcpy(&e.p[0], d, sizeof d);
    qenter(&e);
}

static std::vector<std::string> texts;   /* keeps the typed texts alive */

void keyed(double x, double y, double z)
{
    choose(PT_KEYIN);
    char b[3][32];
    std::snprintf(b[0], sizeof b[0], "%.17g", x);
    std::snprintf(b[1], sizeof b[1], "%.17g", y);
    std::snprintf(b[2], sizeof b[2], "%.17g", z);
    for (auto &t : b)
        texts.emplace_back(t);
    size_t n = texts.size();
    // The step keeps bare pointers into texts, so the strings must not move. The 4096 places
    // reserved in SetUpTestSuite allow 1365 calls, three strings each, over the whole run.
    form_script.push_back({pt_in_xyz_form, FORM_ACCEPTED, texts[n - 3].c_str(), texts[n - 2].c_str(),
                           texts[n - 1].c_str(), 0});
}

bool input_used() { return qfind_type(EVT_MENU_ITEM) == 0 && qfind_type(EVT_LBUTTON_DOWN) == 0; }

bool near3(const vec3 &a, const vec3 &b, double tol)
{
    // Compares axis by axis, not by distance; a NaN coordinate fails every comparison and gives
    // false.
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

void Program::SetUpTestSuite()
{
    texts.reserve(4096);
    ASSERT_EQ(program_up(1024, 768), 0);
    cfg_settings()->flash_ms = 0;
    // The result is ignored, so a directory left by an earlier run does no harm; the accept test
    // writes its screenshot there.
    mkdir("point_entry", 0755);
    vec3 a{0, 0, 0}, b{10, 0, 0}, c{5, 5, 0}, d{5, 9, 0}, e{0, 2, 0}, f{10, 2, 0};
    ent_new_line(&a, &b);
    ent_new_line(&c, &d);
    ent_new_line(&e, &f);
    arc_rec arc{};
    arc.c = {15, 5, 0};
    arc.n = {0, 0, 1};
    arc.s = {1, 0, 0};
    arc.sweep = 2 * M_PI;
    arc.r = 2;
    ent_new_arc(&arc);
    vec3 pt{2, 7, 0};
    ent_new_point(&pt);
    vec3 g{20, 5, 0}, h{20, 8, 2};
    ent_new_line(&g, &h);
    lvl_name_add(7, "Holes");
    ASSERT_EQ(view_select(1, view_current(), 1), 1);
    // Fitting the view comes after the entities are added, so that it covers them all.
    view_extents(view_current());
    view_mark_stale();
    view_redraw(view_current(), 0);
}

void Program::TearDownTestSuite()
{
    app_shutdown();
    plat_shutdown();
}

void Program::SetUp()
{
    // Tests with case tables also call SetUp between cases, so events or a mode left by one case
    // cannot reach the next.
    qreset();
    mark_clear();
    form_script.clear();
    errors_shown.clear();
    prompts_shown.clear();
    advised_on = advised_off = 0;
    pt_in_mode = PT_END;
}
