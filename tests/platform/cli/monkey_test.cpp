/*
** monkey_test.cpp -- the program under random use: seeded sessions of keys,
** clicks, typed numbers (huge ones among them), Esc and Enter over every
** menu, form and dialog the clicks and keys reach, run headless as a
** process. A session must end as a session ends (status 0, or 3 when the
** script ran out while a box still waited) with nothing from the sanitizers
** and no fault. The seeds are fixed: a failure is repeated by its seed.
*/
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

/* The script of one session: n actions from the seed. */
std::string mk_session(uint32_t seed, int n)
{
    static const char *keys[] = {"esc", "esc", "enter", "enter", "tab", "back", "up", "down", "left",
                                 "right", "home", "end", "delete", "space", "pgup", "pgdn", "F1", "F2"};
    static const char *texts[] = {"12.5\\t", "-3\\n", "1e309\\t", "-1e309\\n", "0x1F\\n", "2*(3+4)\\n",
                                  "1e308*10\\n", "abc\\n", "9e99999\\t", "0\\n", "1/0\\n", "7\\t8\\t9\\n"};
    std::mt19937 rng(seed);
    auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<uint32_t>(k)); };
    std::ostringstream s;
    s << "wait 300\n";
    for (int i = 0; i < n; i++) {
        int r = pick(100);
        if (r < 30) {
            /* not q: the main menu's Quit ends an unchanged session at once */
            char k = static_cast<char>('a' + pick(25));
            s << "key " << static_cast<char>(k >= 'q' ? k + 1 : k) << "\n";
        } else if (r < 45) {
            s << "key " << keys[pick(static_cast<int>(std::size(keys)))] << "\n";
        } else if (r < 50) {
            s << "text " << pick(10) << "\n";
        } else if (r < 65) {
            /* the menu panel on the left is where most clicks matter */
            int x = pick(4) ? pick(200) : pick(1024), y = pick(768);
            if (x < 90 && y >= 294 && y <= 320)
                y += 30;        /* the menu panel's twelfth row: Quit in the main menu */
            s << "click " << x << " " << y << (pick(8) ? "" : " right") << "\n";
        } else if (r < 78) {
            s << "text " << texts[pick(static_cast<int>(std::size(texts)))] << "\n";
        } else if (r < 93) {
            s << "wait " << 10 + pick(90) << "\n";
        } else if (r < 97) {
            s << (pick(2) ? "answer no\n" : "answer cancel\n");
        } else {
            s << "file-cancel\n";
        }
    }
    s << "wait 500\nkey esc x6\nwait 100\nclose\nwait 100\nanswer no\n";
    return s.str();
}

/* The script of one session that walks the menus: Esc to the main menu,
** a command's letters, points keyed in (huge ones among them), values typed
** into forms, drags and clicks over the drawing and the menu panel, boxes and
** dialogs answered or cancelled. n actions from the seed. */
std::string mk_menu_session(uint32_t seed, int n)
{
    static const char *mains = "cevtdflnas";
    static const char *letters = "ckenlfdpavtimersohywu";
    static const char *keys[] = {"enter", "enter", "space", "tab", "shift+tab", "back", "up", "down",
                                 "home", "end", "pgdn", "F1", "F3", "F7", "F8", "F11", "ins"};
    static const char *values[] = {"-1", "90", "-0", "abc", "99999999999999999999", "360", "0.001",
                                   "inf", "1", ".", "1e30", "-1e30", "nan", "0", "-", "2*pi", "1/0",
                                   "3*(2+", "1e-9", "18", "2.5", "1e7", "-3.3e7"};
    std::mt19937 rng(seed);
    auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<uint32_t>(k)); };
    auto value = [&]() { return std::string(values[pick(static_cast<int>(std::size(values)))]); };
    std::ostringstream s;
    s << "wait 300\n";
    for (int i = 0; i < n; i++) {
        int r = pick(100);
        if (r < 10) {
            s << "key esc x" << 1 + pick(6) << "\nkey " << mains[pick(10)] << "\nwait " << 10 + pick(50) << "\n";
        } else if (r < 35) {
            s << "key " << letters[pick(21)] << "\n";
        } else if (r < 42) {
            s << "key " << keys[pick(static_cast<int>(std::size(keys)))] << "\n";
        } else if (r < 50) {
            /* a point keyed in */
            s << "key k\nwait 20\ntext " << value() << "\\t" << value() << "\\t" << value() << "\\n\nwait 20\n";
        } else if (r < 58) {
            s << "text " << value() << (pick(3) ? "\\t" : "\\n") << "\n";
        } else if (r < 75) {
            int x = pick(3) ? pick(90) : 90 + pick(934), y = 55 + pick(700);
            if (x < 90 && y >= 294 && y <= 320)
                y += 30;        /* not Quit */
            s << "click " << x << " " << y << (pick(10) ? "" : " right") << "\n";
        } else if (r < 80) {
            int x = 90 + pick(934), y = 55 + pick(700), x2 = 90 + pick(934), y2 = 55 + pick(700);
            s << "down " << x << " " << y << "\nmove " << (x + x2) / 2 << " " << (y + y2) / 2 << "\nmove "
              << x2 << " " << y2 << "\nup " << x2 << " " << y2 << "\n";
        } else if (r < 94) {
            s << "wait " << 10 + pick(60) << "\n";
        } else if (r < 98) {
            s << (pick(2) ? "answer no\n" : "answer cancel\n");
        } else {
            s << "file-cancel\n";
        }
    }
    s << "wait 500\nkey esc x6\nwait 100\nclose\nwait 100\nanswer no\n";
    return s.str();
}

/* One session of script in its own directory, ended within limit seconds:
** it must end as a session ends, with nothing from the sanitizers. */
void run_session(const std::string &cfg, const std::string &name, const std::string &script, int limit)
{
    const char *bin = getenv("QX_BIN_DIR");
    std::string dir = testing::TempDir() + "qx_monkey_" + name;
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/run' && chmod 700 '" + dir + "/run'").c_str()), 0);
    std::ofstream(dir + "/quirmex.cfg", std::ios::binary) << cfg;
    std::ofstream(dir + "/script.txt") << script;
    std::string cmd = "cd '" + dir + "' && XDG_RUNTIME_DIR='" + dir + "/run' timeout -s KILL " +
                      std::to_string(limit) + " '" + std::string(bin) +
                      "/quirmex' --headless --size=1024x768 --script=script.txt > out.txt 2>&1";
    int st = system(cmd.c_str());
    int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream in(dir + "/out.txt");
    std::ostringstream o;
    o << in.rdbuf();
    std::string out = o.str();
    EXPECT_TRUE(code == 0 || code == 3) << "status " << code << "\n" << out.substr(0, 4000);
    for (const char *bad : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "GP Fault",
                            "outside the command loop"})
        EXPECT_EQ(out.find(bad), std::string::npos) << bad << "\n" << out.substr(0, 4000);
}

std::string bin_cfg()
{
    const char *bin = getenv("QX_BIN_DIR");
    if (!bin)
        return "";
    std::ifstream in(std::string(bin) + "/quirmex.cfg", std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

}  // namespace

TEST(RandomSessions, EndWithoutAFaultOrASanitizerReport)
{
    ASSERT_NE(getenv("QX_BIN_DIR"), nullptr);
    std::string cfg = bin_cfg();
    ASSERT_FALSE(cfg.empty());
    /* a longer run by hand: QX_MONKEY_SESSIONS=20 QX_MONKEY_ACTIONS=20000,
    ** QX_MONKEY_FIRST the first seed, QX_MONKEY_GEN keys or menus for one
    ** generator alone */
    const char *ns = getenv("QX_MONKEY_SESSIONS"), *na = getenv("QX_MONKEY_ACTIONS");
    const char *nf = getenv("QX_MONKEY_FIRST"), *ng = getenv("QX_MONKEY_GEN");
    const uint32_t sessions = ns ? (uint32_t)std::max(1, atoi(ns)) : 3;
    const uint32_t first = nf ? (uint32_t)std::max(0, atoi(nf)) : 11;
    const int actions = na ? std::max(1, atoi(na)) : 1000;
    /* a session that hangs is a failure too: it is stopped after 5 minutes
       a thousand actions */
    const int limit = 300 * std::max(1, actions / 1000);
    for (uint32_t seed = first; seed < first + sessions; seed++) {
        SCOPED_TRACE(seed);
        if (!ng || std::string(ng) == "keys")
            run_session(cfg, "k" + std::to_string(seed), mk_session(seed, actions), limit);
        if (!ng || std::string(ng) == "menus")
            run_session(cfg, "m" + std::to_string(seed), mk_menu_session(seed, actions), limit);
    }
}

/* The states two commands once spun in for minutes, made by keying them in:
** a line of 18 million units whose walk passed its end without moving,
** picked in Edit, Extend; a circle of radius 17.5 million picked in
** Create, Surfaces, Flat (the view's scale shows 0.0000 after View, Fit).
** Then random use of the menus over them. */
TEST(RandomSessions, LongCurvesPickedByExtendAndFlat)
{
    ASSERT_NE(getenv("QX_BIN_DIR"), nullptr);
    std::string cfg = bin_cfg();
    ASSERT_FALSE(cfg.empty());
    /* (a screenshot is taken once everything before it is handled: the
    ** picks below meet the fitted view) */
    const std::string fit = "key esc x6\nwait 50\nkey v\nwait 50\nkey f\nwait 100\nkey esc x6\nwait 50\n"
                            "screenshot fit.png\n";
    const std::string extend = "wait 300\nkey c\nwait 50\nkey l\nwait 50\nkey w\nwait 50\n"
                               "key k\nwait 50\ntext 0\\t9000000.5\\t0\\n\nwait 50\n"
                               "key k\nwait 50\ntext 0\\t-9000000\\t0\\n\nwait 50\n" + fit +
                               "key e\nwait 50\nkey x\nwait 50\nclick 556 300\nwait 100\n"
                               "screenshot extend.png\nkey enter\nwait 100\n";
    const std::string flat = "wait 300\nkey c\nwait 50\nkey i\nwait 50\nkey c\nwait 50\n"
                             "key k\nwait 50\ntext 0\\t0\\t0\\n\nwait 50\n"
                             "key k\nwait 50\ntext 17500000.3\\t0\\t0\\n\nwait 100\n" + fit +
                             "key c\nwait 50\nkey s\nwait 50\nkey l\nwait 50\nkey p\nwait 50\n"
                             "click 871 410\nwait 100\nscreenshot flat.png\n";
    for (uint32_t seed : {5u, 6u}) {
        SCOPED_TRACE(seed);
        std::string tail = mk_menu_session(seed, 300).substr(9);     /* less its first wait */
        run_session(cfg, "extend" + std::to_string(seed), extend + tail, 240);
        run_session(cfg, "flat" + std::to_string(seed), flat + tail, 240);
    }
}
