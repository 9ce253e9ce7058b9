// The real program, headless, killed and started again: the design it was
// working on comes back from its autosave file as it was at the last
// autosave, a second running instance leaves the first one's file alone,
// and the restored design is one the close box asks about.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint8_t> slurp(const std::string &p)
{
    std::vector<uint8_t> b;
    FILE *f = fopen(p.c_str(), "rb");
    if (!f)
        return b;
    int c;
    while ((c = fgetc(f)) != EOF)
        b.push_back((uint8_t)c);
    fclose(f);
    return b;
}

void spit(const std::string &p, const std::vector<uint8_t> &b)
{
    FILE *f = fopen(p.c_str(), "wb");
    if (!b.empty())
        fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

void put_text(const std::string &p, const std::string &s)
{
    FILE *f = fopen(p.c_str(), "w");
    fputs(s.c_str(), f);
    fclose(f);
}

/* A design file of n lines, named. */
std::vector<uint8_t> design(const char *name, int n, double base)
{
    std::vector<uint8_t> b(94, 0);
    b[0] = 0xE5, b[1] = 0xE5, b[2] = 600 & 255, b[3] = 600 >> 8;
    b[44] = '6', b[45] = '.', b[46] = '1';
    for (int i = 0; name[i] && i < 37; i++)
        b[56 + i] = (uint8_t)name[i];
    for (int i = 0; i < n; i++) {
        uint8_t h[8] = {2, 0, 0, 3, 0, 0, 0, 0};
        b.insert(b.end(), h, h + 8);
        double p[6] = {base + i, 0, 0, base + i, 1, 0};
        const uint8_t *q = (const uint8_t *)p;
        b.insert(b.end(), q, q + 48);
    }
    return b;
}

/* The program in dir (its configuration and autosave files there),
** started with a script; its process id. */
pid_t start(const std::string &dir, const std::string &script, const std::string &tag,
            const std::string &arg = "")
{
    std::string sp = dir + "/" + tag + ".txt";
    put_text(sp, script);
    std::string exe = std::string(getenv("QX_BIN_DIR")) + "/quirmex";
    std::string log = dir + "/" + tag + ".log";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(120);
        if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr))
            _exit(121);
        std::string s = "--script=" + sp;
        if (arg.empty())
            execl(exe.c_str(), exe.c_str(), "--headless", "--size=1024x768", s.c_str(), (char *)nullptr);
        else
            execl(exe.c_str(), exe.c_str(), "--headless", "--size=1024x768", s.c_str(), arg.c_str(),
                  (char *)nullptr);
        _exit(122);
    }
    return pid;
}

int finish(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 1200; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

/* Waits until the file exists and stops growing. */
bool appeared(const std::string &p, pid_t pid)
{
    long last = -1;
    for (int i = 0; i < 1200; i++) {
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && st.st_size > 0) {
            if (st.st_size == last)
                return true;
            last = st.st_size;
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::vector<std::string> names(const std::string &dir, const std::string &prefix)
{
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        if (std::string(e->d_name).rfind(prefix, 0) == 0)
            out.push_back(e->d_name);
    closedir(d);
    return out;
}

std::string log_of(const std::string &dir, const std::string &tag)
{
    auto b = slurp(dir + "/" + tag + ".log");
    return std::string(b.begin(), b.end());
}

/* A fresh directory (the name from the template) whose configuration
** autosaves every so many minutes. */
std::string test_dir(const char *tmpl, int autosave_min)
{
    std::vector<char> t(tmpl, tmpl + strlen(tmpl) + 1);
    std::string dir = mkdtemp(t.data());
    put_text(dir + "/quirmex.cfg", "AUTOSAVE      " + std::to_string(autosave_min) + "\n");
    return dir;
}

/* After a test that passed: the files named (screenshots) are kept in the
** test's temporary directory and the rest goes. */
void tidy(const std::string &dir, const std::string &keep = "")
{
    if (testing::Test::HasFailure())
        return;
    std::string cmd = (keep.empty() ? "" : "cp " + keep + " " + testing::TempDir() + " 2>/dev/null; ") + "rm -rf " + dir;
    (void)!system(cmd.c_str());
}

TEST(Recovery, KilledProgramComesBackAsAtTheLastAutosave)
{
    ASSERT_NE(getenv("QX_BIN_DIR"), nullptr);
    std::string dir = test_dir("/tmp/qx_rec_XXXXXX", 1);
    spit(dir + "/a.dsn", design("part a", 3, 0));
    spit(dir + "/b.dsn", design("part b", 2, 100));
    spit(dir + "/c.dsn", design("part c", 4, 200));
    std::string shot = dir + "/held.png";
    /* File: open a, merge b; two minutes pass (the autosave ticks); merge
       c; hold */
    pid_t first = start(dir,
                        "wait 100\nkey f\nwait 100\nkey o\nfile " + dir + "/a.dsn\nwait 100\n"
                        "key m\nfile " + dir + "/b.dsn\nwait 100\n"
                        "wait 125000\n"
                        "key m\nfile " + dir + "/c.dsn\nwait 100\n"
                        "screenshot " + shot + "\nhold\n",
                        "first");
    ASSERT_TRUE(appeared(shot, first)) << log_of(dir, "first");
    ASSERT_EQ(names(dir, "dsn0.tmp").size(), 1u);

    /* a second instance meanwhile: it restores nothing and leaves the
       first one's file where it is; it saves a new design, then the same
       merge as the first one autosaved */
    pid_t second = start(dir,
                         "wait 100\nkey f\nwait 100\nkey s\nfile " + dir + "/second.dsn\nwait 100\n"
                         "key o\nfile " + dir + "/a.dsn\nwait 100\nkey m\nfile " + dir + "/b.dsn\nwait 100\n"
                         "key s\nfile " + dir + "/m.dsn\nwait 100\n"
                         "key escape\nwait 100\nclose\n",
                         "second");
    EXPECT_EQ(finish(second), 0) << log_of(dir, "second");
    /* a new design holds the eight standard views */
    EXPECT_EQ(slurp(dir + "/second.dsn").size(), 94u + 8u * 240u);
    auto merged = slurp(dir + "/m.dsn");
    EXPECT_EQ(merged.size(), 94u + 5u * 56u) << log_of(dir, "second");
    EXPECT_EQ(names(dir, "dsn0.tmp").size(), 1u);
    EXPECT_EQ(names(dir, "dsn1.tmp").size(), 0u);   /* its own file went at its exit */

    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    ASSERT_EQ(names(dir, "dsn0.tmp").size(), 1u);

    /* the next start restores the merge, not the last change; a save as of
       it equals the saved merge; the close box asks (a screenshot shows
       the question over the note 280) and yes ends the program */
    std::string asked = dir + "/asked.png";
    pid_t third = start(dir,
                        "wait 4000\nkey f\nwait 100\nkey s\nfile " + dir + "/r.dsn\nwait 100\n"
                        "key escape\nwait 100\nkey f\nwait 100\nkey m\nfile " + dir + "/c.dsn\nwait 100\n"
                        "key escape\nwait 100\nclose\nwait 100\nscreenshot " + asked + "\ntext y\nkey return\n",
                        "third");
    EXPECT_EQ(finish(third), 0) << log_of(dir, "third");
    EXPECT_EQ(slurp(dir + "/r.dsn"), merged) << slurp(dir + "/r.dsn").size() << " " << merged.size() << log_of(dir, "third");
    struct stat st;
    EXPECT_EQ(stat(asked.c_str(), &st), 0);
    EXPECT_TRUE(names(dir, "dsn").empty()) << log_of(dir, "third");
    tidy(dir, dir + "/held.png " + dir + "/asked.png");
}

/* Two instances on one design file: while the first holds, the second
** opens the file, merges into it and saves it over the file; the first's
** save as onto that file then asks (message 1271, default no), and no
** keeps the second's work. */
TEST(Recovery, SaveAsOntoAFileAnotherInstanceChangedAsksFirst)
{
    ASSERT_NE(getenv("QX_BIN_DIR"), nullptr);
    std::string dir = test_dir("/tmp/qx_two_XXXXXX", 5);
    std::string x = dir + "/x.dsn";
    spit(x, design("shared", 3, 0));
    spit(dir + "/b.dsn", design("part b", 2, 100));
    std::string ready = dir + "/ready.png", asked = dir + "/asked1271.png";
    pid_t first = start(dir,
                        "wait 100\nscreenshot " + ready + "\nhold\n"
                        "key f\nwait 100\nkey s\nfile " + x + "\nwait 100\nscreenshot " + asked +
                        "\nkey return\nwait 100\nkey escape\nwait 100\nclose\n",
                        "first", x);
    ASSERT_TRUE(appeared(ready, first)) << log_of(dir, "first");
    pid_t second = start(dir,
                         "wait 100\nkey f\nwait 100\nkey m\nfile " + dir + "/b.dsn\nwait 100\n"
                         "key s\nfile " + x + "\nwait 100\nkey escape\nwait 100\nclose\n",
                         "second", x);
    EXPECT_EQ(finish(second), 0) << log_of(dir, "second");
    auto theirs = slurp(x);
    ASSERT_EQ(theirs.size(), 94u + 5u * 56u);
    kill(first, SIGUSR1);
    EXPECT_EQ(finish(first), 0) << log_of(dir, "first");
    EXPECT_EQ(slurp(x), theirs);
    struct stat st;
    EXPECT_EQ(stat(asked.c_str(), &st), 0);
    tidy(dir, asked);
}

/* A session: a design named on the command line, File save as, new, open
** and merge, the Delete menu's pick (waiting for the selection engine) and
** undelete, and the close box over a merged design asking first. */
TEST(Recovery, FileAndDeleteSession)
{
    ASSERT_NE(getenv("QX_BIN_DIR"), nullptr);
    std::string dir = test_dir("/tmp/qx_ses_XXXXXX", 5);
    spit(dir + "/a.dsn", design("part a", 3, 0));
    spit(dir + "/b.dsn", design("part b", 2, 100));
    std::string s1 = dir + "/session_file.png", s2 = dir + "/session_delete.png",
                s3 = dir + "/session_close.png";
    pid_t p = start(dir,
                    "wait 100\nkey f\nwait 100\nscreenshot " + s1 + "\nkey s\nfile " + dir + "/s.dsn\nwait 100\n"
                    "key n\nwait 100\nkey s\nfile " + dir + "/new.dsn\nwait 100\n"
                    "key o\nfile " + dir + "/s.dsn\nwait 100\nkey m\nfile " + dir + "/b.dsn\nwait 100\n"
                    "key escape\nwait 100\nkey d\nwait 100\nkey n\nwait 3000\nkey u\nwait 100\n"
                    "screenshot " + s2 + "\nkey escape\nwait 100\n"
                    "close\nwait 100\nscreenshot " + s3 + "\ntext y\nkey return\n",
                    "session", dir + "/a.dsn");
    EXPECT_EQ(finish(p), 0) << log_of(dir, "session");
    /* the design named on the command line saved as s.dsn; a new design
       saved as the header alone */
    auto a = slurp(dir + "/a.dsn"), saved = slurp(dir + "/s.dsn"), fresh = slurp(dir + "/new.dsn");
    /* the same, but for the header's units (inches, the session's) and
       view words, which the hand-made a.dsn leaves 0 */
    ASSERT_GE(saved.size(), 94u);
    ASSERT_GE(a.size(), 94u);
    EXPECT_EQ(saved[52] | saved[53] << 8, 1);
    for (int i = 52; i < 56; i++)
        a[i] = saved[i];
    EXPECT_EQ(saved, a);
    /* a new design holds the eight standard views */
    ASSERT_EQ(fresh.size(), 94u + 8u * 240u);
    EXPECT_EQ(std::string((const char *)&fresh[56]), "untitled");
    struct stat st;
    for (const std::string &shot : {s1, s2, s3})
        EXPECT_EQ(stat(shot.c_str(), &st), 0) << shot;
    EXPECT_TRUE(names(dir, "dsn").empty());
    tidy(dir, s1 + " " + s2 + " " + s3);
}

/* A fresh start killed at once leaves no image of a bare header (an empty
** file, or the whole new design with its eight views), and the next start
** restores nothing: nothing was done. A start after a crash removes the temporaries the crashed run's
** saves left beside its design (their process gone), and only those, and
** restores the work, which saves as it was. */
TEST(Recovery, NothingDoneIsNotRestoredAndDeadSavesTemporariesGo)
{
    ASSERT_NE(getenv("QX_BIN_DIR"), nullptr);
    std::string dir = test_dir("/tmp/qx_fresh_XXXXXX", 1);
    std::string ready = dir + "/ready.png";
    pid_t p = start(dir, "wait 100\nscreenshot " + ready + "\nhold\n", "fresh");
    ASSERT_TRUE(appeared(ready, p)) << log_of(dir, "fresh");
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
    size_t first = slurp(dir + "/dsn0.tmp").size();
    EXPECT_TRUE(first == 0 || first == 94u + 8u * 240u) << first;
    /* nothing to restore: the close box does not ask and the run ends 0 */
    p = start(dir, "wait 3000\nkey escape\nwait 100\nclose\n", "next");
    EXPECT_EQ(finish(p), 0) << log_of(dir, "next");
    EXPECT_TRUE(names(dir, "dsn").empty());

    /* a design opened and merged into, autosaved, killed */
    spit(dir + "/a.dsn", design("part a", 3, 0));
    spit(dir + "/b.dsn", design("part b", 1, 100));
    std::string held = dir + "/held.png";
    p = start(dir,
              "wait 100\nkey f\nwait 100\nkey o\nfile " + dir + "/a.dsn\nwait 100\n"
              "key m\nfile " + dir + "/b.dsn\nwait 100\nkey escape\nwait 65000\n"
              "screenshot " + held + "\nhold\n",
              "work");
    ASSERT_TRUE(appeared(held, p)) << log_of(dir, "work");
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    std::string dead = "a.dsn." + std::to_string(gone) + "-1~", live = "a.dsn." + std::to_string(getpid()) + "-1~";
    spit(dir + "/" + dead, {1, 2});
    spit(dir + "/" + live, {3, 4});
    p = start(dir,
              "wait 3000\nkey f\nwait 100\nkey s\nfile " + dir + "/r.dsn\nwait 100\n"
              "key escape\nwait 100\nclose\n",
              "restore");
    EXPECT_EQ(finish(p), 0) << log_of(dir, "restore");
    EXPECT_EQ(slurp(dir + "/r.dsn").size(), 94u + 4u * 56u) << log_of(dir, "restore");
    EXPECT_TRUE(names(dir, dead).empty());
    EXPECT_EQ(names(dir, live).size(), 1u);
    EXPECT_TRUE(names(dir, "dsn").empty());
    tidy(dir);
}

/* A script that ends while the program waits (here on the close box's
** question over a merged design) ends the run with status 3 through the
** program's own exit: the exit handlers remove the autosave files and the
** teardown frees what start-up took, so the leak checker of a sanitized
** build has nothing to report. */
TEST(Recovery, AScriptEndingWhileTheProgramWaitsEndsThroughTheTeardown)
{
    ASSERT_NE(getenv("QX_BIN_DIR"), nullptr);
    std::string dir = test_dir("/tmp/qx_end_XXXXXX", 5);
    spit(dir + "/a.dsn", design("part a", 3, 0));
    pid_t p = start(dir, "wait 100\nkey f\nwait 100\nkey m\nfile " + dir + "/a.dsn\nwait 100\n", "end");
    EXPECT_EQ(finish(p), 3) << log_of(dir, "end");
    std::string log = log_of(dir, "end");
    EXPECT_NE(log.find("still waits"), std::string::npos) << log;
    EXPECT_EQ(log.find("LeakSanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos) << log;
    EXPECT_TRUE(names(dir, "dsn").empty());
    tidy(dir);
}

}  // namespace
