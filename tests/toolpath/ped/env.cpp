// The path editor's doubles: menus, dialogs, point entry, forms and the
// save question are scripted; prompts, markers and drawing are logged.
#include "env.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/msg.h"
#include "../../store_env.h"
#include "display/view.h"
#include "framework/file.h"
#include "framework/form.h"
#include "kernel/arcline.h"
#include "toolpath/tool_form.h"

// Replaces the editor's interactive services with scripted doubles, so a test can drive it without
// a user. A test queues answers for menus, dialogs, points, forms and yes/no questions, runs the
// editor, then reads what was asked from one shared log in call order. Answers are taken from the
// front of each queue, so they must be queued in the order the editor will ask. An exhausted queue
// gives a fixed answer instead of blocking. The form runners gather their fields into one list and
// share a single routine that writes the scripted values.
std::vector<std::string> call_log;
std::deque<int> menu_answers;
std::deque<std::string> dlg_answers;
std::deque<vec3> points;        /* point entry: given points; a z of 1e30 escapes, 2e30 goes back */
std::deque<std::string> form_answers;   /* "" cancels */
std::deque<int> yes_no_answers;
int viewcoords, machine_choice = -1;
std::vector<vec3> marks;

// Leaves viewcoords, machine_choice and draws as they are, so a test that changes them must put
// them back itself.
void log_reset()
{
    call_log.clear();
    menu_answers.clear();
    dlg_answers.clear();
    points.clear();
    form_answers.clear();
    yes_no_answers.clear();
    marks.clear();
}

// Matches by prefix, so "menu 1" also counts "menu 12".
int log_count(const std::string &prefix)
{
    int n = 0;
    for (const std::string &s : call_log)
        n += s.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::string last_prompt()
{
    // The test comes before the decrement, so index 0 is still visited and an empty log never
    // enters the loop, although i is unsigned. A bare "prompt 0" is passed over, but one logged
    // with arguments is returned.
    for (size_t i = call_log.size(); i-- > 0;)
        if (call_log[i].compare(0, 7, "prompt ") == 0 && call_log[i] != "prompt 0")
            return call_log[i];
    return "";
}

int msg_init() { return 0; }
int msg_close(event *) { return 0; }
int msg_count() { return 2000; }
int msg_copy(int n, char *buf, int size)
{
    std::snprintf(buf, (size_t)size, "#%d", n);
    // The length includes the terminator: message 12 gives "#12" and returns 4.
    return (int)std::strlen(buf) + 1;
}
int msg_error_text(int kind, const char *format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    call_log.push_back(std::string("error-text ") + buf);
    return kind == 0 ? 1 : 0;
}
int msg_error_args(int kind, int n, const msg_arg *, int)
{
    call_log.push_back("error " + std::to_string(n));
    return kind == 0 ? 1 : 0;
}
void msg_open_failed(const char *) {}
void msg_flash_text(int, int, const char *t, unsigned) { call_log.push_back(std::string("flash ") + t); }
void msg_flash(int n) { call_log.push_back("flash " + std::to_string(n)); }
int msg_show_at_args(int, int, int, const msg_arg *, int) { return 0; }

const char *msg_get(int n)
{
    // Five buffers are used in turn, so a returned text stays intact through the next four calls
    // and is overwritten by the fifth.
    static char text[5][32];
    static int slot;
    slot = (slot + 1) % 5;
    std::snprintf(text[slot], sizeof text[slot], "#%d", n);
    return text[slot];
}

/* Prompts keep their numbers and arguments. */
void msg_prompt_args(int n, const msg_arg *a, int count)
{
    std::string s = "prompt " + std::to_string(n);
    for (int i = 0; i < count; i++) {
        char b[64];
        if (a[i].kind == 'f')
            std::snprintf(b, sizeof b, " %.4g", a[i].f);
        else if (a[i].kind == 'i')
            std::snprintf(b, sizeof b, " %lld", a[i].i);
        else
            std::snprintf(b, sizeof b, " '%s'", a[i].s ? a[i].s : "");
        s += b;
    }
    call_log.push_back(s);
}
void msg_prompt2_args(int, const msg_arg *, int) {}
void msg_prompt_push() {}
void msg_prompt_pop() {}
// Logged in the same form as msg_error_args, so log_count finds either one by its number.
void msg_is_device(const char *) { call_log.push_back("error 628"); }
int msg_yes_no(int n, int)
{
    call_log.push_back("ask " + std::to_string(n));
    if (yes_no_answers.empty())
        return 27;
    int a = yes_no_answers.front();
    yes_no_answers.pop_front();
    return a;
}

int menu(int n, int, int, ...)
{
    call_log.push_back("menu " + std::to_string(n));
    if (menu_answers.empty())
        return 31;
    int r = menu_answers.front();
    menu_answers.pop_front();
    return r;
}
void menu_back() { call_log.push_back("back"); }
void menu_escape() { call_log.push_back("escape"); }
int nc_choose_machine(int *type)
{
    // The choice is a standing setting, not a queue entry. While it is negative the call fails and
    // *type is left untouched.
    if (machine_choice < 0)
        return -1;
    *type = machine_choice;
    return 0;
}

int file_dlg_ask(int slot, int save)
{
    call_log.push_back(std::string("dialog") + (save ? " save" : ""));
    // An empty queue and a queued "" both cancel, but only the queued one is used up, so a cancel
    // can be placed between two paths.
    if (dlg_answers.empty() || dlg_answers.front().empty()) {
        if (!dlg_answers.empty())
            dlg_answers.pop_front();
        return -1;
    }
    std::snprintf(path_slot_get(slot)->path, sizeof path_slot_get(slot)->path, "%s", dlg_answers.front().c_str());
    dlg_answers.pop_front();
    return 0;
}

int pt_in_get2(int msg, uint32_t, vec3 *out)
{
    call_log.push_back("point " + std::to_string(msg));
    // The limits lie between the marker values, so no exact floating-point comparison is needed:
    // 2e30 passes 1.5e30 and returns 3, while 1e30 passes only 0.5e30 and returns 2. An empty
    // queue also returns 3. *out is written only for a real point.
    if (points.empty() || points.front().z > 1.5e30) {
        if (!points.empty())
            points.pop_front();
        return 3;
    }
    vec3 p = points.front();
    points.pop_front();
    if (p.z > 0.5e30)
        return 2;
    *out = p;
    return 1;
}
void pt_in_show_xyz(const vec3 *) {}

/* A form's answer: "" cancels; "rec=value;rec=value" sets fields by their
** record (a choice takes a number); anything else is the first field's text. */
static int form_answer(const std::vector<form_item *> &items)
{
    form_item *shown = nullptr;
    // The first field with a size above 1 is the text field that gets logged and takes a plain
    // answer; size 1 marks a one-byte choice.
    for (form_item *f : items)
        if (f->value && f->size > 1) {
            shown = f;
            break;
        }
    // Logged before any answer is applied, so the entry holds the text the form was opened with.
    std::string log = "form " + std::to_string(items.empty() ? 0 : items[0]->record);
    if (shown)
        log += " '" + std::string(static_cast<char *>(shown->value)) + "'";
    call_log.push_back(log);
    if (form_answers.empty() || form_answers.front().empty()) {
        if (!form_answers.empty())
            form_answers.pop_front();
        return 27;
    }
    std::string a = form_answers.front();
    form_answers.pop_front();
    if (a.find('=') == std::string::npos) {
        // size leaves out the terminator, so the field's buffer must have room for size + 1 bytes.
        if (shown)
            std::snprintf(static_cast<char *>(shown->value), shown->size + 1, "%s", a.c_str());
        return 10;
    }
    size_t at = 0;
    // For "12=3;14=ab" the first pass takes "12=3" and moves to 5, the second takes "14=ab" and
    // moves to 11, past the end. A value may contain '=' but not ';'.
    while (at < a.size()) {
        size_t end = a.find(';', at);
        if (end == std::string::npos)
            end = a.size();
        std::string part = a.substr(at, end - at);
        size_t eq = part.find('=');
        uint32_t rec = (uint32_t)std::stoul(part.substr(0, eq));
        std::string v = part.substr(eq + 1);
        bool found = false;
        // There is no break, so every field sharing the record gets the value.
        for (form_item *f : items)
            if (f->record == rec && f->value) {
                if (f->size == 1)
                    *static_cast<int8_t *>(f->value) = (int8_t)std::stoi(v);
                else
                    std::snprintf(static_cast<char *>(f->value), f->size + 1, "%s", v.c_str());
                found = true;
            }
        // An unknown record fails the test, yet the remaining parts are still applied and the form
        // still counts as accepted.
        EXPECT_TRUE(found) << "no field " << rec;
        at = end + 1;
    }
    return 10;
}

int form_run(form_item *list, int)
{
    std::vector<form_item *> items;
    // An item with record 0 ends the list.
    for (form_item *f = list; f->record; f++)
        items.push_back(f);
    return form_answer(items);
}

int form_run_lists(int, form_item *list, ...)
{
    std::vector<form_item *> items;
    va_list ap;
    va_start(ap, list);
    // The walk stops at the first null list, so callers must end the arguments with nullptr.
    for (form_item *l = list; l; l = va_arg(ap, form_item *))
        for (form_item *f = l; f->record; f++)
            items.push_back(f);
    va_end(ap);
    return form_answer(items);
}

/* The tool and feed forms: the lists they show, the values taken as the
** real forms take them. */
int tool_form_run(int kind, int mode, form_item *first, form_item *second)
{
    char b[64];
    std::snprintf(b, sizeof b, "toolform %d 0x%x %u", kind, (unsigned)mode, (first ? first : second)[0].record);
    call_log.push_back(b);
    // A null first list would end form_run_lists at once and hide the second, so that case goes
    // through form_run. Any result but 10 returns before tool_apply_form, leaving the values
    // unapplied.
    if ((first ? form_run_lists(33, first, second, nullptr) : form_run(second, 33)) != 10)
        return -1;
    tool_apply_form(kind);
    return 0;
}

int feed_form_run(int mode)
{
    call_log.push_back("feedform 0x" + [&] {
        char b[16];
        std::snprintf(b, sizeof b, "%x", (unsigned)mode);
        return std::string(b);
    }());
    return form_run(feed_form_list(mode), 33) == 10 ? 0 : -1;
}

int stat_get_viewcoords() { return viewcoords; }
void mark_add(const vec3 *p) { marks.push_back(*p); }
void mark_clear() { marks.clear(); }
uint32_t view_redraw(view_rec *, int) { return 0; }
void view_axes_out(vec3 *) {}
// Counts moves, arcs and cycles together.
long draws;
void tool_dsp_move(const vec3 *, const vec3 *, int) { draws++; }
void tool_dsp_arc(const arc_rec *, int, double) { draws++; }
int tool_dsp_cycle(const vec3 *, const vec3 *, int, double) { draws++; return 0; }
void tool_dsp_cycle_set(const uint8_t *) {}
void tool_dsp_cycle_clear() {}
struct tool_rec;
void tool_dsp_begin(const tool_rec *) {}
void tool_dsp_set_nodelay(int) {}

namespace {
// Registered during static initialisation, before the tests run; googletest takes ownership of the
// object and deletes it.
const ::testing::Environment *const env_reg = ::testing::AddGlobalTestEnvironment(new StoreEnv(256, 256));
}
