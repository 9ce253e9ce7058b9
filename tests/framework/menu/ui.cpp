/*
** ui.cpp -- the fixture of the menu, form and dialog tests.
*/
#include "ui.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/view_cmd.h"
#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/dd_pal.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/mem.h"
#include "framework/menu.h"
#include "framework/menu_panel.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/prompt.h"
#include "framework/svc.h"
#include "framework/timer.h"
#include "framework/tbar.h"
#include "framework/units.h"
#include "framework/wnd.h"
#include "platform/plat.h"

// Starts the screen layer and the interface modules for a test, makes menu files for them and
// feeds in events. A source text goes through ui_menu_file and ui_rescomp to a path, which ui_up
// puts into the settings before mnu_open runs. For files written by hand, mnu_writer collects
// records by number and bytes() joins them behind an offset table. Events either wait in the queue
// through qenter or, with ui_send, are dispatched at once.
int ui_up(const char *mnu_path, int w, int h)
{
    snprintf(cfg_settings()->menu_file, sizeof cfg_settings()->menu_file, "%s",
             mnu_path ? mnu_path : "quirmex.mnu");
    units_set_inch(0);
    if (screen_layer_up(w, h, nullptr) != 0)
        return -1;
    /* the module initialisations in the order of the start-up */
    if (col_load() != 0 || cur_init() != 0 || tbar_init() != 0 || menu_panel_init() != 0 || prompt_panel_init() != 0 ||
        form_view_init() != 0 || popup_init() != 0 || mnu_open() != 0 || msg_init() != 0 ||
        msg_prompt_init() != 0 || view_init_graphics() != 0)
        return -1;
    plat_window_show_maximized();
    evt_drain();
    return 0;
}

void ui_down() { screen_layer_down(); }

std::string ui_scratch(const std::string &name, const std::string &bytes)
{
    /* a directory of the test's own: ctest runs the tests side by side */
    const testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    return scratch_write(std::string("menu_") + t->test_suite_name() + "_" + t->name(), name, bytes);
}

int ui_rescomp(const std::string &src, std::string *out, std::string *err)
{
    const char *bin = getenv("QX_BIN_DIR");
    if (!bin)
        return -1;
    // The name needs a three-letter extension, since the output path replaces its last four
    // characters: menu.txt becomes menu.mnu.
    std::string in = ui_scratch("menu.txt", src);
    *out = in.substr(0, in.size() - 4) + ".mnu";
    // A file left by an earlier run could otherwise pass for the output of a failed compile.
    remove(out->c_str());
    std::string cmd = std::string(bin) + "/../tools/rescomp mnu " + in + " " + *out + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    err->clear();
    // Reads to the end before pclose, so the tool cannot block on a full pipe.
    while (fgets(buf, sizeof buf, p))
        *err += buf;
    int status = pclose(p);
    // A tool ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ui_menu_file(const std::string &src)
{
    std::string out, err;
    if (ui_rescomp(src, &out, &err) != 0) {
        ADD_FAILURE() << err;
        return "";
    }
    return out;
}

int ui_up_source(const char *src)
{
    std::string path = ui_menu_file(src);
    return path.empty() ? -1 : ui_up(path.c_str());
}

/* ---- Menu files by hand ------------------------------------------------- */

std::string mnu_writer::text(const std::string &s)
{
    std::string b;
    // The length counts the closing zero byte: "Quit" is written as 5, four letters and 0. One
    // byte holds it, so a text may have at most 254 characters.
    b.push_back(static_cast<char>(s.size() + 1));
    b += s;
    b.push_back('\0');
    return b;
}

std::string mnu_writer::menu(const std::string &title, const std::vector<std::string> &items)
{
    std::string b = text(title);
    b.push_back(static_cast<char>(items.size()));
    for (const auto &i : items) {
        b += text(i);
        b.push_back('\x5A');           /* the byte after an item is not read */
    }
    return b;
}

std::string mnu_writer::field(const char *prompt, int row, int col, const std::string &inch,
                              const std::string &metric, const std::string &picture)
{
    // No prompt is a lone zero byte, unlike an empty prompt, which is length 1 and a zero.
    std::string b = prompt ? text(prompt) : std::string(1, '\0');
    b.push_back(static_cast<char>(row));
    b.push_back(static_cast<char>(col));
    return b + text(inch) + text(metric) + text(picture);
}

void mnu_writer::set(int n, const std::string &rec)
{
    // Numbers skipped on the way become empty records, which bytes() writes as unused.
    if (recs.size() <= static_cast<size_t>(n))
        recs.resize(static_cast<size_t>(n) + 1);
    recs[static_cast<size_t>(n)] = rec;
}

std::string mnu_writer::bytes(uint16_t version, uint16_t type) const
{
    std::string b;
    put16(&b, version);
    put16(&b, type);
    put16(&b, static_cast<uint32_t>(recs.size()));
    // Records start after the 6-byte header and 6 bytes of table for each record: with two
    // records, at 18.
    uint32_t at = 6 + 6 * static_cast<uint32_t>(recs.size());
    std::string body;
    for (const auto &r : recs) {
        put16(&b, 0);
        // Offsets count from the start of the file, and 0 marks an unused number. With two
        // records, the first 10 bytes long, the offsets are 18 and 28.
        uint32_t off = r.empty() ? 0 : at + static_cast<uint32_t>(body.size());
        put16(&b, off & 0xFFFF);
        put16(&b, off >> 16);
        body += r;
    }
    return b + body;
}

/* ---- Input --------------------------------------------------------------- */

void ui_script(const char *text)
{
    // A failed assertion leaves only this function; the calling test goes on.
    ASSERT_EQ(plat_script_text(text), 0) << text;
}

void ui_queue(uint32_t type, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    event e = {type, {p0, p1, p2, p3, 0, 0}};
    qenter(&e);
}

void ui_queue_key(uint8_t ch, uint32_t vk, uint32_t mods)
{
    event e = {EVT_KEY, {0, 0, 0, 0, 0, 0}};
    evt_key_set(&e, ch, 0, vk, mods);
    qenter(&e);
}

void ui_send(uint32_t type, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    event e = {type, {p0, p1, p2, p3, 0, 0}};
    evt_dispatch(&e);
}

/* ---- The framebuffer ------------------------------------------------------ */

uint32_t col_rgb(int logical) { return pal_rgb(col_get(logical)); }

int ui_screenshot(const char *name)
{
    dd_flush();
    return plat_screenshot(name);
}

void ui_cell_centre(int column, int row, int *x, int *y)
{
    // Refreshed first because cells count from the graphics area, which a test may have moved
    // since the last call.
    panel_origin_update();
    ipt c = {column, row}, p;
    panel_cell_to_pixel(&c, &p);
    *x = p.x + dd_cell_width() / 2;
    *y = p.y + dd_char_height() / 2;
}
