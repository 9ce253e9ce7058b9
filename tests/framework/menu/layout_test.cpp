/*
** layout_test.cpp -- every form of the shipped menu file laid out on small,
** middle and large screens, with the shipped box captions and with long
** ones: each prompt, field and box lies inside the frame, the frame on the
** screen, nothing overlaps, and a blank follows the longest option of a
** choice. The forms are read from the menu source's sections, apart from
** the compiled file the dialogs read.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/bevel.h"
#include "framework/cfg.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/file_dlg.h"
#include "framework/form.h"
#include "framework/gp.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pick.h"
#include "framework/svc.h"
#include "platform/plat.h"
#include "ui.h"

namespace {

struct shipped_form {
    std::string          name;
    std::vector<int>     fields;
};

/* "# ---- Name ----" opens a section; each "field N" line belongs to it,
** and its "at ROW COLUMN" line places it. The fields of one form hold rows
** of their own, so a field on a row taken already starts the next form of
** the section. */
std::vector<shipped_form> shipped_forms()
{
    struct rec { int n, row, column; };
    std::vector<std::pair<std::string, std::vector<rec>>> sections;
    std::ifstream in(std::string(getenv("QX_SOURCE_DIR")) + "/resources/quirmex.mnu.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# ----", 0) == 0) {
            std::string name = line.substr(7);
            sections.push_back({name.substr(0, name.find(" --")), {}});
        } else if (line.rfind("field ", 0) == 0 && !sections.empty()) {
            sections.back().second.push_back({atoi(line.c_str() + 6), -1, -1});
        } else if (line.rfind("    at ", 0) == 0 && !sections.empty() && !sections.back().second.empty()) {
            int row = -1, column = -1;
            sscanf(line.c_str() + 7, "%d %d", &row, &column);
            sections.back().second.back().row = row;
            sections.back().second.back().column = column;
        }
    }
    std::vector<shipped_form> forms;
    for (const auto &[name, recs] : sections) {
        /* a section holds several forms: the next one starts where a place
           (row and column) comes again; a form of two columns repeats rows */
        std::vector<std::pair<int, int>> places;
        for (const rec &r : recs) {
            std::pair<int, int> at = {r.row, r.column};
            if (places.empty() || std::find(places.begin(), places.end(), at) != places.end()) {
                forms.push_back({name + " #" + std::to_string(forms.size()), {}});
                places.clear();
            }
            forms.back().fields.push_back(r.n);
            places.push_back(at);
        }
    }
    return forms;
}

/* The message file with the box captions (773, 774) replaced. */
std::string captions_file(const std::string &accept, const std::string &cancel)
{
    std::ifstream in(std::string(getenv("QX_SOURCE_DIR")) + "/resources/quirmex.msg.txt");
    std::ostringstream src;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("773\t", 0) == 0)
            line = "773\t" + accept;
        else if (line.rfind("774\t", 0) == 0)
            line = "774\t" + cancel;
        src << line << '\n';
    }
    std::string txt = ui_scratch("captions.msg.txt", src.str());
    std::string out = txt.substr(0, txt.size() - 4);
    std::string cmd = std::string(getenv("QX_BIN_DIR")) + "/../tools/rescomp msg " + txt + " " + out;
    return system(cmd.c_str()) == 0 ? out : "";
}

bool inside(const irect &a, const irect &b)
{
    return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
}

bool overlap(const irect &a, const irect &b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

std::string show(const irect &r)
{
    char t[64];
    snprintf(t, sizeof t, "(%d,%d)-(%d,%d)", r.x0, r.y0, r.x1, r.y1);
    return t;
}

/* A value buffer of the field's kind: the picture's template length for a
** number, one byte for a choice, the default text for a button. */
struct value_buf {
    char     bytes[300] = {};
    uint32_t size = 0;
};

void value_for(int n, value_buf *v)
{
    fld_rec r;
    if (fld_read(n, &r) != 0 || !r.picture[0])
        return;
    uint32_t flags = fld_picture_flags(r.picture);
    if (flags & FLD_CHOICE) {
        v->size = 1;
    } else if (flags & FLD_BUTTON) {
        fld_default_text(n, v->bytes, sizeof v->bytes);
        if (!v->bytes[0])
            snprintf(v->bytes, sizeof v->bytes, "&Apply");
        v->size = static_cast<uint32_t>(strlen(v->bytes));
    } else {
        const char *t = strchr(r.picture, '\'');
        v->size = t ? static_cast<uint32_t>(strlen(t + 1) - (strchr(t + 1, '\'') ? 1 : 0)) : 12;
        snprintf(v->bytes, sizeof v->bytes, "%s", "1");
    }
}

}  // namespace

TEST(DialogLayout, EveryShippedFormFitsItsFrameAndTheScreen)
{
    std::vector<shipped_form> forms = shipped_forms();
    ASSERT_GE(forms.size(), 8u);
    struct { int w, h; } sizes[] = {{640, 480}, {1024, 768}, {1920, 1080}};
    struct { const char *accept, *cancel; } captions[] = {
        {nullptr, nullptr},
        {"&Accept the values shown", "&Cancel without a change"},
    };
    std::string long_captions;
    for (const auto &s : sizes) {
        for (const auto &c : captions) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + (c.accept ? " long captions" : ""));
            ASSERT_EQ(ui_up(nullptr, s.w, s.h), 0);
            if (c.accept) {
                if (long_captions.empty())
                    long_captions = captions_file(c.accept, c.cancel);
                ASSERT_FALSE(long_captions.empty());
                msg_close(nullptr);
                snprintf(cfg_settings()->message_file, sizeof cfg_settings()->message_file, "%s",
                         long_captions.c_str());
                ASSERT_EQ(msg_init(), 0);
            }
            irect screen = {0, 0, s.w - 1, s.h - 1};
            for (const shipped_form &sf : forms) {
                SCOPED_TRACE(sf.name);
                std::vector<value_buf> values(sf.fields.size());
                std::vector<form_field> fields(sf.fields.size() + 1);
                for (size_t i = 0; i < sf.fields.size(); i++) {
                    value_for(sf.fields[i], &values[i]);
                    /* the question of the yes/no form is the Quit question */
                    const char *label = sf.fields[i] == 58 ? msg_get(279) : nullptr;
                    form_item item = {static_cast<uint32_t>(sf.fields[i]), label,
                                      values[i].size ? values[i].bytes : nullptr, values[i].size};
                    ASSERT_EQ(fld_load(&item, &fields[i]), 0) << "field " << sf.fields[i];
                }
                dialog d = {};
                ASSERT_EQ(dlg_init(&d, fields.data(), 0), 0);
                std::vector<std::pair<std::string, irect>> parts = {{"accept", d.accept}, {"cancel", d.cancel}};
                std::vector<std::pair<size_t, irect>> gaps;   /* a part with the blank that must follow it */
                for (const form_field &f : fields) {
                    if (f.record == 0)
                        break;
                    std::string n = "field " + std::to_string(f.record);
                    const char *label = f.label;
                    if (label && label[0] && static_cast<unsigned char>(label[0]) < 16)
                        label++;
                    /* the prompt as drawn: its trailing blanks are the gap */
                    std::string shown = label ? label : "";
                    shown.erase(shown.find_last_not_of(' ') + 1);
                    int cells = dd_label_len(shown.c_str());
                    irect p = {0, 0, -1, -1};
                    if (cells > 0 && !(f.label && static_cast<unsigned char>(f.label[0]) < 16 && !f.value)) {
                        dlg_cell_rect(f.column, f.row, cells, &p);
                        parts.push_back({n + " prompt", p});
                    }
                    if (!f.value)
                        continue;
                    if (cells > 0) {
                        /* a cell between a prompt and its field (or its marker) */
                        irect first;
                        dlg_cell_rect(f.column + static_cast<int>(f.label_width), f.row, 1, &first);
                        EXPECT_GE(first.x0 - p.x1 - 1, dd_cell_width()) << n;
                    }
                    irect v;
                    if (f.flags & FLD_BUTTON) {
                        dlg_button_rect(&d, &f, &v);
                        /* the caption's margins and the underline, also pressed */
                        int text = dd_label_len(static_cast<const char *>(f.value)) * dd_cell_width();
                        EXPECT_GE(v.x1 - v.x0 + 1 - text, 2 * (bevel_width() + bevel_margin()) + dd_cell_width())
                            << n;
                        int under = v.y0 + bevel_margin() + 2 * bevel_width() + dd_char_height() - 1;
                        EXPECT_LT(under, v.y1 - bevel_width()) << n;
                    } else {
                        dlg_value_rect(&d, &f, &v);
                        if (!(f.flags & FLD_CHOICE)) {
                            /* a text or number field's sunken frame */
                            v = {v.x0 - 1, v.y0 - 1, v.x1 + 1, v.y1 + 1};
                        }
                    }
                    if (f.flags & FLD_CHOICE) {
                        /* the longest option as drawn from the value's start */
                        int widest = 0;
                        for (int k = 0; k < dlg_option_count(&f); k++) {
                            char t[FLD_REC_TEXT];
                            dlg_option_text(&f, k, t, sizeof t);
                            widest = std::max(widest, dd_label_len(t));
                        }
                        v.x1 = std::max(v.x1, v.x0 + widest * dd_cell_width() - 1);
                        /* and a blank cell after it, so that it never runs
                        ** into a prompt of the next column */
                        parts.push_back({n + " value", v});
                        gaps.push_back({parts.size() - 1, {v.x0, v.y0, v.x1 + dd_cell_width(), v.y1}});
                    } else {
                        parts.push_back({n + " value", v});
                    }
                    if (f.flags & FLD_CHOICE) {
                        irect m;
                        dlg_cell_rect(f.column + static_cast<int>(f.label_width), f.row, 2, &m);
                        parts.push_back({n + " marker", m});
                    }
                }
                /* the boxes: caption margins and the underline, also pressed */
                for (int b = 0; b < 2; b++) {
                    const irect &r = b ? d.cancel : d.accept;
                    int text = dd_label_len(msg_get(b ? 774 : 773)) * dd_cell_width();
                    EXPECT_GE(r.x1 - r.x0 + 1 - text, 2 * (bevel_width() + bevel_margin()) + dd_cell_width() / 2);
                    int under = r.y0 + bevel_margin() + 2 * bevel_width() + dd_char_height() - 1;
                    EXPECT_LT(under, r.y1 - bevel_width());
                }
                EXPECT_TRUE(inside(d.frame, screen)) << "frame " << show(d.frame);
                for (size_t i = 0; i < parts.size(); i++) {
                    EXPECT_TRUE(inside(parts[i].second, d.frame))
                        << parts[i].first << " " << show(parts[i].second) << " frame " << show(d.frame);
                    for (size_t j = i + 1; j < parts.size(); j++)
                        EXPECT_FALSE(overlap(parts[i].second, parts[j].second))
                            << parts[i].first << " " << show(parts[i].second) << " and " << parts[j].first << " "
                            << show(parts[j].second);
                }
                for (const auto &[i, g] : gaps)
                    for (size_t j = 0; j < parts.size(); j++)
                        EXPECT_TRUE(j == i || !overlap(g, parts[j].second))
                            << parts[i].first << " " << show(parts[i].second) << " runs into " << parts[j].first
                            << " " << show(parts[j].second) << " without a blank between";
                for (form_field &f : fields)
                    if (f.record)
                        fld_free(&f, FORM_ACCEPTED);
            }
            ui_down();
        }
    }
}

/* The Quit question and the file dialog as the user sees them, for a look. */
TEST_F(Ui, QuitQuestionAndFileDialogScreenshots)
{
    ui_script("wait 50\nscreenshot layout_quit_question.png\nkey escape\n");
    EXPECT_EQ(msg_yes_no(279, 1), 27);
    char out[260] = "";
    plat_file_req req = {};
    req.title = "";
    req.filter = "Design files (*.dsn)|*.dsn|All files (*)|*|";
    req.initial = "";
    req.out = out;
    req.size = sizeof out;
    ui_script("wait 50\nscreenshot layout_file_dialog.png\nkey escape\n");
    EXPECT_EQ(file_dlg_panel(&req), 0);
    FILE *a = fopen("layout_quit_question.png", "rb"), *b = fopen("layout_file_dialog.png", "rb");
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    if (a)
        fclose(a);
    if (b)
        fclose(b);
}

namespace {

/* What the file dialog shows while it waits for its first key. */
struct file_dlg_shot {
    bool  seen = false;
    irect frame, accept, cancel, list;
    int   rows = 0, count = 0;
};
file_dlg_shot fd_shot;

int fd_capture(event *)
{
    dialog *d = form_view_at(form_view_count());
    pick_list *l = pick_list_top();
    if (fd_shot.seen || !d || !l)
        return 0;
    fd_shot = {true, d->frame, d->accept, d->cancel, l->frame, l->bottom - l->top, l->count};
    return 0;
}

/* The open dialog on dir with the script; the name chosen, "" cancelled. */
std::string run_file_dlg(const std::string &dir, const std::string &script)
{
    char out[260] = "";
    plat_file_req req = {};
    req.title = "";
    req.filter = "Design files (*.dsn)|*.dsn|All files (*)|*|";
    std::string initial = dir + "/";
    req.initial = initial.c_str();
    req.out = out;
    req.size = sizeof out;
    ui_script(script.c_str());
    return file_dlg_panel(&req) == 1 ? std::string(out) : std::string();
}

}  // namespace

/* The file dialog on small, middle and large screens: its frame and the
** listing below it on the screen, apart; every row of the listing takes a
** click, and from the name field the keys reach every entry: the arrows
** and page keys move the highlight, Enter opens or chooses the entry
** highlighted unless a name was typed since. */
TEST(DialogLayout, FileDialogListingByMouseAndKeys)
{
    struct { int w, h; } sizes[] = {{640, 480}, {1024, 768}, {1920, 1080}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        ASSERT_EQ(ui_up(nullptr, s.w, s.h), 0);
        std::string f = ui_scratch("a.dsn", "x");
        std::string dir = f.substr(0, f.find_last_of('/'));
        ui_scratch("b.dsn", "y");
        ui_scratch("notes.txt", "z");
        mkdir((dir + "/sub").c_str(), 0755);
        ui_scratch("sub/c.dsn", "w");

        fd_shot = {};
        hook_add(EVT_KEY, HOOK_ALWAYS, fd_capture);
        /* a screenshot with the highlight shown, for a look */
        std::string shot = "layout_file_dialog_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".png";
        EXPECT_EQ(run_file_dlg(dir, "key down\nkey down\nscreenshot " + shot + "\nkey escape\n"), "");
        hook_remove(EVT_KEY, HOOK_ALWAYS, fd_capture);
        ASSERT_TRUE(fd_shot.seen);
        irect screen = {0, 0, s.w - 1, s.h - 1};
        EXPECT_TRUE(inside(fd_shot.frame, screen)) << "frame " << show(fd_shot.frame);
        EXPECT_TRUE(inside(fd_shot.list, screen)) << "listing " << show(fd_shot.list);
        for (const irect &r : {fd_shot.frame, fd_shot.accept, fd_shot.cancel})
            EXPECT_FALSE(overlap(r, fd_shot.list)) << show(r) << " and the listing " << show(fd_shot.list);
        /* "..", "sub/", a.dsn, b.dsn: all in sight */
        EXPECT_EQ(fd_shot.count, 4);
        EXPECT_GE(fd_shot.rows, 4);

        int top = -1;
        {
            ipt p = {fd_shot.list.x0 + dd_cell_width(), fd_shot.list.y0 + dd_cell_height()}, c;
            panel_pixel_to_cell(&p, &c);
            top = c.y;
        }
        auto row = [&](int r) {
            int x, y;
            ui_cell_centre(4, top + r, &x, &y);
            return "click " + std::to_string(x) + " " + std::to_string(y) + "\n";
        };
        const std::string down = "key down\n";
        struct {
            const char *what;
            std::string script, want;
        } cases[] = {
            {"a click on the last row", row(3), dir + "/b.dsn"},
            {"a click on a directory, then on its file", row(1) + "wait 1\n" + row(1), dir + "/sub/c.dsn"},
            /* the first arrow shows the highlight on "..", the next move it */
            {"Down to the last entry, Enter", down + down + down + down + "key return\n", dir + "/b.dsn"},
            {"the arrows stop at both ends", "key up\nkey up\n" + down + down + down + down + down + down +
                                                 "key up\nkey return\n", dir + "/a.dsn"},
            {"PageDown to the last entry in sight", "key next\nkey next\nkey return\n", dir + "/b.dsn"},
            {"a directory by the keys, then its file", down + down + "key return\nwait 1\n" + down + down +
                                                           "key return\n", dir + "/sub/c.dsn"},
            {"a name typed after the arrows wins", down + down + "text a.dsn\nkey return\n", dir + "/a.dsn"},
            {"Esc", down + "key escape\n", ""},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(run_file_dlg(dir, c.script), c.want);
            EXPECT_EQ(pick_list_count(), 0);
            EXPECT_EQ(form_view_count(), 0);
        }
        ui_down();
    }
}
