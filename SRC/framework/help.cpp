/*
** help.cpp -- help topics in a text window.
**
** The help file is text: a topic starts with a line "=N Title" (N a menu or
** field record), "=contents Title" or "=help Title"; its body is every line
** up to the next topic line. '#' at a line's start before the first topic
** is a comment. The file is read anew for every request: it is small and
** the user may edit it while the system runs.
**
** Invariants:
** 1. The text window is modal: help_show returns only after it was closed
**    and the screen under it put back.
** 2. The help context is the number last announced by event 51; 0 means
**    none and shows the contents.
*/
#include "framework/help.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/timer.h"
#include "framework/twin.h"
#include "framework/wnd.h"

static uint32_t help_ctx;
static int      help_found;        /* the file was opened once */

uint32_t help_context() { return help_ctx; }

int help_set_context(event *e)
{
    help_ctx = e->p[0];
    return 0;
}

int help_on_request(event *)
{
    help_show(HELP_CONTEXT, (int)help_ctx);
    return 0;
}

int help_exit(event *)
{
    hook_remove_mask(4, help_exit);
    hook_remove(EVT_HELP_CONTEXT, 0, help_set_context);
    hook_remove(EVT_HELP_KEY, 0, help_on_request);
    return 0;
}

int help_init()
{
    help_ctx = 0;
    hook_add_mask(4, help_exit);
    hook_add(EVT_HELP_CONTEXT, 0, help_set_context);
    hook_add(EVT_HELP_KEY, 0, help_on_request);
    return 0;
}

/* The whole file, or -1 after the box. */
static int help_read(std::string *out)
{
    const char *name = cfg_settings()->help_file;
    char full[4096];
    FILE *f = file_find(name, "rb", full, sizeof full, 0);
    if (!f) {
        error_box(0, "Unable to locate help file");
        return -1;
    }
    help_found = 1;
    char buf[8192];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && out->size() < (4u << 20))
        out->append(buf, n);
    fclose_tracked(f);
    return 0;
}

/* Lines of a topic cut to the width, words kept whole where they fit. */
static void help_wrap(const help_topic &t, int width, std::vector<std::string> *lines)
{
    lines->push_back(std::string(t.title, t.title_len));
    lines->push_back("");
    size_t pos = 0;
    while (pos < t.body_len) {
        const char *s = t.body + pos;
        const void *nl = std::memchr(s, '\n', t.body_len - pos);
        size_t n = nl ? (size_t)((const char *)nl - s) : t.body_len - pos;
        pos += n + (nl ? 1 : 0);
        std::string l(s, n);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        for (char &c : l)
            if ((unsigned char)c < 32)
                c = ' ';
        while ((int)l.size() > width) {
            size_t cut = l.rfind(' ', (size_t)width);
            if (cut == std::string::npos || cut == 0)
                cut = (size_t)width;
            lines->push_back(l.substr(0, cut));
            l.erase(0, cut);
            while (!l.empty() && l[0] == ' ')
                l.erase(0, 1);
        }
        lines->push_back(l);
    }
    while (lines->size() > 2 && lines->back().empty())
        lines->pop_back();
}

/* Pages of the topic in a text window over the graphics area; a key shows
** the next page, Esc or a click closes, so does a key on the last page. */
static void help_window(const help_topic &t)
{
    int r[4];
    view_get_rect(r);
    ipt a = {r[0], r[1]}, b = {r[2], r[3]};
    int c0, r0, c1, r1;
    dd_pixel_to_cell(&a, &c0, &r0);
    dd_pixel_to_cell(&b, &c1, &r1);
    c0 += 2;
    r0 += 1;
    c1 -= 2;
    r1 -= 1;
    if (c1 - c0 > 78)
        c1 = c0 + 78;
    if (c1 - c0 < 10 || r1 - r0 < 3)
        return;
    /* the cross-hair and a form's caret are drawn in exclusive-or and would
       cross the page: they stay off while it is shown */
    cur_marks_hide();
    twin *w = twin_open(c0, r0, c1, r1, TWIN_CUT);
    if (!w) {
        cur_marks_show();
        return;
    }
    hook_add(EVT_HELP_KEY, HOOK_EXCLUSIVE, hook_null);
    std::vector<std::string> lines;
    help_wrap(t, c1 - c0 + 1, &lines);
    size_t rows = (size_t)(r1 - r0 + 1), at = 0;
    for (;;) {
        twin_clear(w);
        for (size_t i = 0; i < rows && at + i < lines.size(); i++) {
            twin_goto(w, 0, (int)i);
            twin_put(w, lines[at + i].c_str());
        }
        at += rows;
        /* keys and clicks are help's alone while it is shown */
        int k = wait_key_or_click(3);
        if (k == 27 || k == 0 || at >= lines.size())
            break;
    }
    hook_remove(EVT_HELP_KEY, HOOK_EXCLUSIVE, hook_null);
    twin_close(w);
    cur_marks_show();
}

int help_show(int command, int data)
{
    if (command == HELP_QUIT)
        return 1;
    std::string text;
    if (help_read(&text) != 0)
        return -1;
    std::vector<help_topic> topics(4096);
    int n = help_parse(text.data(), text.size(), topics.data(), (int)topics.size(), nullptr);
    if (n > (int)topics.size())
        n = (int)topics.size();
    int32_t want = command == HELP_HELPONHELP ? HELP_TOPIC_HELP
                   : command == HELP_CONTEXT && data > 0 ? data : HELP_TOPIC_CONTENTS;
    const help_topic *hit = nullptr, *contents = nullptr;
    for (int i = 0; i < n; i++) {
        if (topics[i].key == want)
            hit = &topics[i];
        if (topics[i].key == HELP_TOPIC_CONTENTS)
            contents = &topics[i];
    }
    if (!hit)
        hit = contents;
    if (!hit) {
        error_box(0, "Error executing Windows Help function");
        return 0;
    }
    wnd_note_help_used();
    help_window(*hit);
    return 1;
}

void help_quit()
{
    if (help_found)
        help_show(HELP_QUIT, 0);
}
