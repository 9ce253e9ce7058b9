/*
** msg_test.cpp -- the message file (the authored one, broken ones, bounds and
** the cache), the prompt line and its stack, and messages in popups.
*/
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/pool.h"
#include "framework/popup.h"
#include "framework/prompt.h"
#include "platform/plat.h"
#include "screen.h"

namespace {

/* A message file of count entries; texts by number, the rest empty. */
std::string msg_bytes(int count, const std::map<int, std::string> &texts, int version = 101, int format = 1)
{
    std::string b, recs;
    put16(&b, static_cast<uint32_t>(version));
    put16(&b, static_cast<uint32_t>(format));
    put16(&b, static_cast<uint32_t>(count));
    uint32_t base = 6 + 4 * static_cast<uint32_t>(count > 0 ? count : 0);
    for (int n = 0; n < count; n++) {
        put32(&b, base + static_cast<uint32_t>(recs.size()));
        std::string t = texts.count(n) ? texts.at(n) : "";
        put16(&recs, static_cast<uint32_t>(t.size() + 1));
        recs += t;
        recs.push_back('\0');
    }
    return b + recs;
}

std::string msg_path;
int init_result;
std::string init_err;

/* Opens the bytes as the message file in place of the authored one. */
void msg_use(const std::string &bytes, const char *name = "case.msg")
{
    msg_close(nullptr);
    msg_path = scratch_file(name, bytes);
    snprintf(cfg_settings()->message_file, sizeof cfg_settings()->message_file, "%s", msg_path.c_str());
    init_err = capture_stderr([] { init_result = msg_init(); });
}

void msg_use_authored()
{
    msg_close(nullptr);
    snprintf(cfg_settings()->message_file, sizeof cfg_settings()->message_file, "%s", "quirmex.msg");
    ASSERT_EQ(msg_init(), 0);
}

/* Changes the text bytes of a message in the open file, in place. */
void msg_patch(const std::string &bytes, int n, const std::string &text)
{
    uint32_t at = 0;
    memcpy(&at, bytes.data() + 6 + 4 * n, 4);
    FILE *f = fopen(msg_path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, at + 2, SEEK_SET);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

/* The texts of the popups opened while a test hook listens. */
std::vector<std::string> popups_seen;
int popup_spy(event *e)
{
    const popup_req *r = static_cast<const popup_req *>(evt_ptr_get(e, 0));
    popups_seen.push_back(r && r->text ? r->text : "");
    return 0;
}

/* Blocks in use in the per-command pool. */
int main_pool_blocks()
{
    pool_walk_entry w = {};
    int n = 0;
    while (pool_walk_next(mem_main_pool(), &w) == 1)
        n += w.in_use == 1;
    return n;
}

int main_menus;
int count_main_menu(event *)
{
    main_menus++;
    return 0;
}

}  // namespace

TEST_F(Screen, AuthoredMessagesReadBackAsWritten)
{
    /* decode the editable source independently and compare every message */
    const char *src = getenv("QX_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    std::ifstream in(std::string(src) + "/resources/quirmex.msg.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int n_read = 0, highest = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        int n = atoi(line.c_str());
        std::string want;
        for (size_t i = tab + 1; i < line.size(); i++) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                char c = line[++i];
                want += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            } else {
                want += line[i];
            }
        }
        EXPECT_EQ(std::string(msg_get(n)), want) << "message " << n;
        highest = std::max(highest, n);
        n_read++;
    }
    EXPECT_GT(n_read, 160);
    EXPECT_EQ(msg_count(), highest + 1);
    /* numbers the source leaves out read empty */
    EXPECT_STREQ(msg_get(28), "");
    /* the texts the system formats carry the conversions it passes */
    char buf[300];
    snprintf(buf, sizeof buf, msg_get(153), msg_get(409), msg_get(202));
    EXPECT_STREQ(buf, "Pick the first element for the intersection point");
    snprintf(buf, sizeof buf, msg_get(805), 120, 45);
    EXPECT_STREQ(buf, "Ordering 120 points: 45% done");
    /* a status field holds at most 10 characters */
    for (int f = 425; f <= 432; f++) {
        if (f == 429 || f == 430)
            snprintf(buf, sizeof buf, msg_get(f), f == 429 ? -9.75 : 1.0);
        else if (f == 431 || f == 432)
            snprintf(buf, sizeof buf, msg_get(f), msg_get(f == 431 ? 422 : 423));
        else
            snprintf(buf, sizeof buf, msg_get(f), 255);
        EXPECT_LE(strlen(buf), 10u) << f << ": " << buf;
    }
    EXPECT_LE(strlen(msg_get(1077)), 19u);
}

TEST_F(Screen, MessageBoundsAndEmptyMessageZero)
{
    msg_use(msg_bytes(4, {{1, "one"}, {2, "two"}, {3, "three, the last"}}));
    ASSERT_EQ(init_result, 0) << init_err;
    struct { int n; int number; const char *want; } cases[] = {
        {1, -1, "Incorrect message file"},
        {2, 4, "Incorrect message file"},
        {3, 1000, "Incorrect message file"},
        {4, 3, "three, the last"},
        {5, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_STREQ(msg_get(c.number), c.want);
    }
    /* message 0 stays empty after the cache has turned over */
    for (int i = 0; i < 12; i++)
        msg_get(1 + i % 3);
    EXPECT_STREQ(msg_get(0), "");
    char small[4];
    EXPECT_EQ(msg_copy(3, small, sizeof small), 4);
    EXPECT_STREQ(small, "thr");
    msg_use_authored();
}

TEST_F(Screen, MessageCacheTurnsOver)
{
    std::map<int, std::string> texts;
    for (int n = 1; n <= 9; n++)
        texts[n] = "message " + std::to_string(n) + " as first written";
    std::string bytes = msg_bytes(10, texts);
    msg_use(bytes);
    ASSERT_EQ(init_result, 0) << init_err;
    /* the file changes under the cache: a cached text shows the old words,
       a text read again from the file the new ones */
    auto renew = [&](int n) { msg_patch(bytes, n, "MESSAGE"); };
    for (int n = 1; n <= 5; n++)
        msg_get(n);
    renew(1);
    EXPECT_EQ(std::string(msg_get(1)).substr(0, 7), "message");   // five read: still cached
    msg_use(bytes);
    for (int n = 1; n <= 6; n++)
        msg_get(n);
    renew(1);
    EXPECT_EQ(std::string(msg_get(1)).substr(0, 7), "MESSAGE");   // six read: the first was gone

    /* A, B, A: A stays through four misses and goes with the fifth */
    msg_use(bytes);
    msg_get(1);
    msg_get(2);
    msg_get(1);
    for (int n = 3; n <= 6; n++)
        msg_get(n);
    renew(1);
    EXPECT_EQ(std::string(msg_get(1)).substr(0, 7), "message");
    msg_use(bytes);
    msg_get(1);
    msg_get(2);
    msg_get(1);
    for (int n = 3; n <= 7; n++)
        msg_get(n);
    renew(1);
    EXPECT_EQ(std::string(msg_get(1)).substr(0, 7), "MESSAGE");
    msg_use_authored();
}

TEST_F(Screen, DamagedRecordsReadAsIncorrect)
{
    std::string good = msg_bytes(4, {{1, "fine"}, {2, "also fine"}, {3, std::string(700, 'L')}});
    struct { int n; int entry; uint32_t offset; int length; const char *want; } cases[] = {
        {1, 1, 0xFFFFFF00u, -1, "Incorrect message file"},    // offset past the end
        {2, 1, 0, 0, "Incorrect message file"},               // a length of 0
        {3, 1, 0, 60000, "Incorrect message file"},           // a length past the end
        {4, 2, 0, -1, "also fine"},                           // the untouched one
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::string b = good;
        if (c.offset)
            memcpy(&b[6 + 4 * c.entry], &c.offset, 4);
        if (c.length >= 0) {
            uint32_t at;
            memcpy(&at, &b[6 + 4 * c.entry], 4);
            b[at] = static_cast<char>(c.length & 0xFF);
            b[at + 1] = static_cast<char>(c.length >> 8);
        }
        msg_use(b);
        ASSERT_EQ(init_result, 0) << init_err;
        EXPECT_STREQ(msg_get(c.entry), c.want);
    }
    /* a record longer than the slot is cut to 511 characters */
    msg_use(good);
    EXPECT_EQ(std::string(msg_get(3)), std::string(511, 'L'));
    msg_use_authored();
}

TEST_F(Screen, BrokenMessageFilesFailWithTheirText)
{
    struct { int n; std::string bytes; const char *text; } cases[] = {
        {1, msg_bytes(3, {{1, "x"}}, 100), "FATAL: Wrong version number in %s"},
        {2, msg_bytes(3, {{1, "x"}}, 101, 2), "FATAL: %s is not in the correct .MSG format"},
        {3, msg_bytes(0, {}), "FATAL: %s is not in the correct .MSG format"},
        {4, msg_bytes(3, {{1, "x"}}).substr(0, 3), "FATAL: %s is not in the correct .MSG format"},
        {5, [] { std::string b = msg_bytes(2, {{1, "x"}}); b[4] = static_cast<char>(0xE8); b[5] = 3; return b; }(),
            "FATAL: %s is not in the correct .MSG format"},      // 1000 entries promised
        {6, [] { std::string b = msg_bytes(2, {{1, "x"}}); b[5] = static_cast<char>(0x80); return b; }(),
            "FATAL: %s is not in the correct .MSG format"},      // a negative count
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        msg_use(c.bytes);
        EXPECT_EQ(init_result, -1);
        char want[600];
        snprintf(want, sizeof want, c.text, msg_path.c_str());
        EXPECT_NE(init_err.find(want), std::string::npos) << init_err;
        EXPECT_STREQ(msg_get(1), "Incorrect message file");
    }
    msg_close(nullptr);
    snprintf(cfg_settings()->message_file, sizeof cfg_settings()->message_file, "%s", "gone.msg");
    init_err = capture_stderr([] { init_result = msg_init(); });
    EXPECT_EQ(init_result, -1);
    EXPECT_NE(init_err.find("FATAL: Can not open message file gone.msg"), std::string::npos) << init_err;
    msg_use_authored();
}

TEST_F(Screen, ErrorPopupWaitsAndReturnsToTheMainMenu)
{
    hook_add(EVT_POPUP_OPEN, HOOK_ALWAYS, popup_spy);
    hook_add(EVT_MAIN_MENU, 0, count_main_menu);
    std::string tail = msg_get(138);
    struct { int n; int kind; int result; int main_menus; } cases[] = {{1, 0, 1, 0}, {2, 1, 0, 1}, {3, 2, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        popups_seen.clear();
        main_menus = 0;
        ASSERT_NE(emalloc(64), nullptr);
        ASSERT_GT(main_pool_blocks(), 0);
        std::vector<uint32_t> before = fb_copy();
        ASSERT_EQ(plat_script_text("wait 10\nclick 400 300\n"), 0);
        EXPECT_EQ(msg_error_text(c.kind, "Tool %d is not in the library", 7), c.result);
        ASSERT_EQ(popups_seen.size(), 1u);
        EXPECT_EQ(popups_seen[0], "Tool 7 is not in the library" + tail);
        EXPECT_EQ(popup_count(), 0);
        EXPECT_EQ(main_menus, c.main_menus);
        /* the return to the main menu renews the per-command memory */
        EXPECT_EQ(main_pool_blocks() == 0, c.main_menus == 1);
        EXPECT_EQ(fb_diff(fb_copy(), before), 0);
    }
    hook_remove(EVT_POPUP_OPEN, HOOK_ALWAYS, popup_spy);
    hook_remove(EVT_MAIN_MENU, 0, count_main_menu);
}

TEST_F(Screen, ErrorTextsAreBoundedAndShownAsFormatted)
{
    hook_add(EVT_POPUP_OPEN, HOOK_ALWAYS, popup_spy);
    std::string tail = msg_get(138);
    popups_seen.clear();
    /* a percent sign in a file name is shown as it is */
    ASSERT_EQ(plat_script_text("wait 10\nkey 27\nwait 10\nkey 27\nwait 10\nkey 27\nwait 10\nkey 27\n"), 0);
    msg_error(0, 45, "/parts/50%d_%s.dsn", "No such file or directory");
    ASSERT_EQ(popups_seen.size(), 1u);
    EXPECT_EQ(popups_seen[0], "Cannot open the file /parts/50%d_%s.dsn:\nNo such file or directory" + tail);
    errno = ENOENT;
    msg_open_failed("a%sb.cdl");
    EXPECT_EQ(popups_seen[1], std::string("Cannot open the file a%sb.cdl:\n") + strerror(ENOENT) + tail);
    msg_is_device("/dev/null");
    EXPECT_EQ(popups_seen[2], "/dev/null is a device name, not a file." + tail);
    /* far too long: cut so that the appended text still fits the bound */
    std::string big(2000, 'e');
    msg_error_text(0, "%s", big.c_str());
    ASSERT_EQ(popups_seen.size(), 4u);
    EXPECT_EQ(popups_seen[3].size(), 267u);
    EXPECT_EQ(popups_seen[3].substr(267 - tail.size()), tail);
    hook_remove(EVT_POPUP_OPEN, HOOK_ALWAYS, popup_spy);
}

/* The incomplete tool path's message keeps its advice whole within the
** bound with the file's path in it, however long the path is (a path of 60
** characters is shown whole too). */
TEST_F(Screen, TheIncompletePathMessageKeepsItsAdvice)
{
    hook_add(EVT_POPUP_OPEN, HOOK_ALWAYS, popup_spy);
    popups_seen.clear();
    const std::string shortp = "/home/machinist/jobs/plate-0042/pocket-roughing-first.nc";
    const std::string longp = "/home/machinist/" + std::string(300, 'd') + "/pocket.nc";
    ASSERT_EQ(plat_script_text("wait 10\nkey 27\nwait 10\nkey 27\n"), 0);
    msg_error(0, 2025, shortp.c_str());
    msg_error(0, 2025, longp.c_str());
    ASSERT_EQ(popups_seen.size(), 2u);
    for (const std::string &t : popups_seen) {
        EXPECT_NE(t.find("change the step or the tolerance and generate again"), std::string::npos) << t;
        EXPECT_NE(t.find("INCOMPLETE"), std::string::npos) << t;
    }
    EXPECT_NE(popups_seen[0].find(shortp), std::string::npos) << popups_seen[0];
    hook_remove(EVT_POPUP_OPEN, HOOK_ALWAYS, popup_spy);
}

TEST_F(Screen, PopupAtAPositionAndFlash)
{
    hook_add(EVT_POPUP_OPEN, HOOK_ALWAYS, popup_spy);
    popups_seen.clear();
    std::vector<uint32_t> before = fb_copy();
    EXPECT_EQ(msg_show_at(7, 12, 312, 42), 0);
    EXPECT_EQ(popup_count(), 1);
    EXPECT_EQ(popups_seen.back(), "View 42 does not exist.");
    popup_pop();
    uint32_t t0 = plat_tick_ms();
    msg_flash_text(12, 35, "flashed", 300);
    EXPECT_GE(plat_tick_ms() - t0, 300u);
    EXPECT_EQ(popups_seen.back(), "flashed");
    EXPECT_EQ(popup_count(), 0);
    msg_flash(204);
    EXPECT_EQ(popups_seen.back(), msg_get(204));
    EXPECT_EQ(fb_diff(fb_copy(), before), 0);
    hook_remove(EVT_POPUP_OPEN, HOOK_ALWAYS, popup_spy);
}

TEST_F(Screen, PromptLineAndItsStack)
{
    msg_prompt(312, 7);
    EXPECT_STREQ(prompt_panel_text(), "View 7 does not exist.");
    msg_prompt2_text(" <%s>", "tail");
    EXPECT_STREQ(prompt_panel_text(), "View 7 does not exist.");    // shown with the next line
    msg_prompt_show();
    EXPECT_STREQ(prompt_panel_text(), "View 7 does not exist. <tail>");
    /* the line and the tail shown together are cut to 255 characters */
    std::string big(300, 'p');
    msg_prompt_text("%s", big.c_str());
    EXPECT_EQ(strlen(prompt_panel_text()), 254u);      // the panel keeps 254
    EXPECT_EQ(strlen(msg_prompt_line()), 255u);
    msg_prompt(0);
    EXPECT_STREQ(prompt_panel_text(), "");

    struct { int n; void (*op)(); const char *shown; const char *line; const char *tail; int depth; } steps[] = {
        {1, [] { msg_prompt_text("outer"); msg_prompt2_text("[1]"); msg_prompt_show(); }, "outer[1]", "outer", "[1]", 0},
        {2, msg_prompt_push, "outer[1]", "outer", "[1]", 1},
        {3, [] { msg_prompt_text("inner"); }, "inner[1]", "inner", "[1]", 1},
        {4, msg_prompt_push_clear, "inner[1]", "inner", "", 2},
        {5, [] { msg_prompt_text("innermost"); }, "innermost", "innermost", "", 2},
        {6, msg_prompt_pop_quiet, "innermost", "inner", "[1]", 1},     // not shown yet
        {7, msg_prompt_show, "inner[1]", "inner", "[1]", 1},
        {8, msg_prompt_pop, "outer[1]", "outer", "[1]", 0},
        {9, msg_prompt_pop, "outer[1]", "outer", "[1]", 0},            // nothing saved: ignored
        {10, [] { msg_prompt_push(); msg_prompt_text("a"); msg_prompt_push(); msg_prompt_text("b");
                  send_event(EVT_PROMPT_RESET); }, "outer[1]", "outer", "[1]", 0},   // pop all
        {11, [] { msg_prompt_push(); msg_prompt_text("c"); send_event(EVT_MAIN_MENU); }, "", "", "", 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.n);
        s.op();
        EXPECT_STREQ(prompt_panel_text(), s.shown);
        EXPECT_STREQ(msg_prompt_line(), s.line);
        EXPECT_STREQ(msg_prompt_tail(), s.tail);
        EXPECT_EQ(msg_prompt_depth(), s.depth);
    }
}

/* The tails the system sets after a progress prompt read as a phrase of
** their own, never run into the prompt's last word. */
TEST_F(Screen, ProgressTailsStandApartFromTheirPrompt)
{
    struct {
        int prompt, a, b, tail, pct;
        const char *shown;
    } cases[] = {
        {1008, 1, 2, 1144, 25, "Tessellating surface 1 of 2 - 25% of the surface done"},
        {802, 120, 80, 1144, 50, "Tessellating: 120 triangles, 80 vertices (Esc stops) - 50% of the surface done"},
        {829, 0, 0, 828, 75, "Saving the design: 75% done"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prompt);
        if (c.prompt == 829)
            msg_prompt(c.prompt);
        else
            msg_prompt(c.prompt, c.a, c.b);
        msg_prompt2(c.tail, c.pct);
        msg_prompt_show();
        EXPECT_STREQ(prompt_panel_text(), c.shown);
    }
    msg_prompt2(0);
    msg_prompt(0);
}

/* A message file is the user's to edit: a text whose conversions do not
** match what its caller passes is shown without reading an argument that
** was not passed. Message 830 is the main menu's prompt, passed one text. */
TEST_F(Screen, HostileMessageTextsAreShownSafely)
{
    hook_add(EVT_POPUP_OPEN, HOOK_ALWAYS, popup_spy);
    std::string twelve;
    for (int i = 0; i < 12; i++)
        twelve += "%s";
    struct { int n; std::string text, shown; } cases[] = {
        {1, twelve, "Main" + twelve.substr(2)},
        {2, "%s%n", "Main%n"},
        {3, "%*d %s", "%*d Main"},
        {4, "%999999d", "%999999d"},
        {5, "%s end %", "Main end %"},
        {6, "%d %s", "%d Main"},               /* a text is no number */
        {7, "%2$s", "%2$s"},
        {8, "%.4f%% of %s", "%.4f% of Main"},
        {9, "%-6s|%.2s|", "Main  |%.2s|"},
        {10, "%s - choose a command", "Main - choose a command"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        msg_use(msg_bytes(900, {{830, c.text}}));
        ASSERT_EQ(init_result, 0) << init_err;
        /* the prompt line and its tail */
        msg_prompt(830, "Main");
        EXPECT_EQ(std::string(prompt_panel_text()), c.shown);
        msg_prompt(0);
        msg_prompt2(830, "Main");
        EXPECT_EQ(std::string(msg_prompt_tail()), c.shown);
        msg_prompt2(0);
        /* the error popup (a key closes it) and a popup at a position */
        popups_seen.clear();
        ASSERT_EQ(plat_script_text("wait 10\nkey 27\n"), 0);
        msg_error(0, 830, "Main");
        ASSERT_EQ(popups_seen.size(), 1u);
        EXPECT_EQ(popups_seen[0].substr(0, c.shown.size()), c.shown);
        EXPECT_EQ(msg_show_at(3, 3, 830, "Main"), 0);
        EXPECT_EQ(popups_seen.back(), c.shown);
        popup_pop();
        char buf[256];
        msg_format_n(buf, sizeof buf, 830, "Main");
        EXPECT_EQ(std::string(buf), c.shown);
        /* the flash shows the text as it is */
        msg_flash(830);
        EXPECT_EQ(popups_seen.back(), c.text);
    }
    /* no arguments at all, and arguments of every kind */
    msg_use(msg_bytes(900, {{830, "%s|%d|%c|%x|%5.1f|%g|%s"}}));
    char buf[256];
    msg_format_n(buf, sizeof buf, 830);
    EXPECT_STREQ(buf, "%s|%d|%c|%x|%5.1f|%g|%s");
    msg_format_n(buf, sizeof buf, 830, "a", -7, 'Z', 255u, 2.25, 3, static_cast<const char *>(nullptr));
    EXPECT_STREQ(buf, "a|-7|Z|ff|  2.2|3|(null)");
    /* cut to the buffer, terminated */
    msg_format_n(buf, 4, 830, "abcdef");
    EXPECT_STREQ(buf, "abc");
    msg_use_authored();
    hook_remove(EVT_POPUP_OPEN, HOOK_ALWAYS, popup_spy);
}
