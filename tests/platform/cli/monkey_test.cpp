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

}  // namespace

TEST(RandomSessions, EndWithoutAFaultOrASanitizerReport)
{
    const char *bin = getenv("QX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    std::string cfg;
    {
        std::ifstream in(std::string(bin) + "/quirmex.cfg", std::ios::binary);
        std::ostringstream o;
        o << in.rdbuf();
        cfg = o.str();
    }
    ASSERT_FALSE(cfg.empty());
    /* a longer run by hand: QX_MONKEY_SESSIONS=20 QX_MONKEY_ACTIONS=20000 */
    const char *ns = getenv("QX_MONKEY_SESSIONS"), *na = getenv("QX_MONKEY_ACTIONS");
    const uint32_t sessions = ns ? (uint32_t)std::max(1, atoi(ns)) : 3;
    const int actions = na ? std::max(1, atoi(na)) : 1000;
    const int limit = 300 * std::max(1, actions / 1000);
    for (uint32_t seed = 11; seed < 11 + sessions; seed++) {
        SCOPED_TRACE(seed);
        std::string dir = testing::TempDir() + "qx_monkey_" + std::to_string(seed);
        ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/run' && chmod 700 '" + dir + "/run'").c_str()), 0);
        std::ofstream(dir + "/quirmex.cfg", std::ios::binary) << cfg;
        std::ofstream(dir + "/script.txt") << mk_session(seed, actions);
        /* a session that hangs is a failure too: it is stopped after 5 minutes
           a thousand actions */
        std::string cmd = "cd '" + dir + "' && XDG_RUNTIME_DIR='" + dir + "/run' timeout -s KILL " +
                          std::to_string(limit) + " '" +
                          std::string(bin) + "/quirmex' --headless --size=1024x768 --script=script.txt " +
                          "> out.txt 2>&1";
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
}
