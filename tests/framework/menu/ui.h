/*
** ui.h -- the fixture of the menu, form and dialog tests: a headless window
** with the screen modules, the menu panel, the form view and a menu file up
** as the start-up leaves them; menu files compiled from source text or
** written byte by byte; input by script lines or queued events.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/box.h"
#include "screen_read.h"

struct event;

constexpr int UI_W = 1024, UI_H = 768;

/* Brings the layer and the modules up with the menu file at path (null:
** the program's own beside the executable) on a screen of w x h; 0 or -1. */
int  ui_up(const char *mnu_path = nullptr, int w = UI_W, int h = UI_H);
void ui_down();

class Ui : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ui_up(), 0); }
    void TearDown() override { ui_down(); }
};

/* The same with a menu file compiled from the test's own source text. */
int ui_up_source(const char *src);
class UiMenus : public ::testing::Test {
protected:
    explicit UiMenus(const char *src) : src_(src) {}
    void SetUp() override { ASSERT_EQ(ui_up_source(src_), 0); }
    void TearDown() override { ui_down(); }
    const char *src_;
};

/* A file of the running test's own scratch directory. */
std::string ui_scratch(const std::string &name, const std::string &bytes);
/* Runs the resource compiler on source text: its exit code, the output
** path and what it said on standard error. */
int ui_rescomp(const std::string &src, std::string *out, std::string *err);
/* The menu file of a source text, compiled; empty on failure. */
std::string ui_menu_file(const std::string &src);

/* Little-endian bytes of a menu file written by hand. */
struct mnu_writer {
    std::vector<std::string> recs;          /* by number; empty: unused */
    static std::string text(const std::string &s);   /* length byte and text */
    static std::string menu(const std::string &title, const std::vector<std::string> &items);
    static std::string field(const char *prompt, int row, int col, const std::string &inch,
                             const std::string &metric, const std::string &picture);
    void set(int n, const std::string &rec);
    std::string bytes(uint16_t version = 102, uint16_t type = 2) const;
};

/* Input. Script lines are taken when the program waits; queued events are
** read first. */
void ui_script(const char *text);
void ui_queue(uint32_t type, uint32_t p0 = 0, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0);
void ui_queue_key(uint8_t ch, uint32_t vk = 0, uint32_t mods = 0);
void ui_send(uint32_t type, uint32_t p0 = 0, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0);

/* The framebuffer (see screen_read.h). */
uint32_t col_rgb(int logical);         /* the pixel of a logical colour */
int      ui_screenshot(const char *name);   /* beside the tests, for a look */

/* The centre pixel of text cell (column, row) of the graphics-area grid. */
void ui_cell_centre(int column, int row, int *x, int *y);
