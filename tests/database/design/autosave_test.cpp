// Autosave: the restore order over leftover files, files moved aside, the
// lock between instances, the journal, the tick on the virtual clock, and a
// configuration directory longer than any fixed buffer.
#include "design_env.h"
#include "reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../ents/fixture.h"
#include "database/dsn.h"
#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "platform/plat.h"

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

bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

uint32_t add_point(double x)
{
    auto b = raw_header(1, 0, 0, 3, 0);
    raw_f64(b, x), raw_f64(b, 0), raw_f64(b, 0);
    return put_raw(b);
}

/* A directory whose name is longer than any fixed name buffer of the
** configuration, holding a configuration file with AUTOSAVE 1. */
class Autosave : public ::testing::Test {
protected:
    std::string dir, home;
    void SetUp() override
    {
        design_reset();
        char cwd[PATH_MAX];
        home = getcwd(cwd, sizeof cwd);
        char t[] = "/tmp/qx_as_XXXXXX";
        dir = mkdtemp(t);
        dir += "/" + std::string(120, 'd');
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        FILE *f = fopen((dir + "/quirmex.cfg").c_str(), "w");
        fputs("AUTOSAVE      1\n", f);
        fclose(f);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_EQ(cfg_read(), 0);
        ASSERT_EQ(cfg_settings()->autosave_min, 1);
        cfg_settings()->data_kb = 4096;
    }
    void TearDown() override
    {
        autosave_close(nullptr);
        plat_io_fault_set(nullptr);
        (void)!chdir(home.c_str());
        std::string cmd = "rm -rf " + dir.substr(0, dir.rfind('/'));
        (void)!system(cmd.c_str());
    }
    std::string at(const char *name) { return dir + "/" + name; }

    /* A valid design file of n points. */
    std::vector<uint8_t> design_of(int n)
    {
        design_reset();
        for (int i = 0; i < n; i++)
            add_point(i);
        snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", at("tmpdesign").c_str());
        EXPECT_EQ(dsn_save(), 0);
        auto b = slurp(at("tmpdesign"));
        unlink(at("tmpdesign").c_str());
        design_reset();
        return b;
    }
};

TEST_F(Autosave, LeftoversRestoreInOrderAndDamagedOnesAreKeptAside)
{
    struct {
        int id;
        std::vector<std::string> damaged, valid;
        int restored;
        std::string live;           /* the autosave file in use */
        uint32_t points;
    } cases[] = {
        {1, {}, {}, 0, "dsn0.tmp", 0},
        {2, {"dsn0.tmp"}, {"dsn1.tmp"}, 1, "dsn1.tmp", 3},
        {3, {"dsn9.tmp"}, {}, 0, "dsn0.tmp", 0},
        {4, {}, {"dsn4.tmp"}, 1, "dsn4.tmp", 3},
        {5, {}, {}, 0, "dsn0.tmp", 0},      /* an empty leftover: removed, no report */
    };
    for (const auto &c : cases) {
        auto good = design_of(3);
        for (const std::string &d : c.damaged)
            spit(at(d.c_str()), {1, 2, 3});
        for (const std::string &v : c.valid)
            spit(at(v.c_str()), good);
        if (c.id == 5)
            spit(at("dsn3.tmp"), {});
        dbl_msgs.clear();
        ASSERT_EQ(autosave_open(), c.restored) << c.id;
        EXPECT_EQ(std::string(autosave_name()), at(c.live.c_str())) << c.id;
        EXPECT_EQ(db_end(), 94u + 32u * c.points) << c.id;
        /* a restored design counts as unsaved work */
        EXPECT_EQ(db_is_modified(), c.restored) << c.id;
        for (const std::string &d : c.damaged) {
            std::string bad = d.substr(0, d.size() - 4) + ".bad";
            EXPECT_FALSE(exists(at(d.c_str()))) << c.id;
            EXPECT_EQ(slurp(at(bad.c_str())), std::vector<uint8_t>({1, 2, 3})) << c.id;
            EXPECT_EQ(dbl_count('e', 1273), 1) << c.id;
            unlink(at(bad.c_str()).c_str());
        }
        /* a restored image is the store; a new file holds nothing while the
           store holds no design */
        if (!c.restored) {
            EXPECT_TRUE(slurp(autosave_name()).empty()) << c.id;
        }
        EXPECT_FALSE(exists(at("dsn3.tmp"))) << c.id;
        EXPECT_EQ(dbl_count('e', 1273), (int)c.damaged.size()) << c.id;
        autosave_close(nullptr);
        EXPECT_FALSE(exists(at(c.live.c_str()))) << c.id;
        EXPECT_FALSE(exists(at((c.live.substr(0, 4) + ".jnl").c_str()))) << c.id;
    }
}

/* A file held by another running instance is neither restored nor
** removed; this instance takes the next free name. */
TEST_F(Autosave, AnotherInstancesFileIsLeftAlone)
{
    auto good = design_of(2);
    spit(at("dsn0.tmp"), good);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open("dsn0.tmp", O_RDWR);
        flock(fd, LOCK_EX);
        (void)!write(pipefd[1], "x", 1);
        for (;;)
            pause();
    }
    char x;
    ASSERT_EQ(read(pipefd[0], &x, 1), 1);
    EXPECT_EQ(autosave_open(), 0);
    EXPECT_EQ(db_end(), 94u);
    EXPECT_EQ(std::string(autosave_name()), at("dsn1.tmp"));
    EXPECT_EQ(slurp(at("dsn0.tmp")), good);
    autosave_close(nullptr);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    /* once it is gone, the next start restores its design */
    EXPECT_EQ(autosave_open(), 1);
    EXPECT_EQ(db_end(), 94u + 64u);
    close(pipefd[0]);
    close(pipefd[1]);
}

/* Between opening a name and locking it another instance may remove the
** file: the one that ended, taking its autosave with it, or one that found
** this instance's new file still empty and unlocked and took the name for
** its own. A lock on such a file holds nothing: it is neither restored nor
** used, and the other instance's new file is left alone. */
TEST_F(Autosave, AFileRemovedBeforeItsLockIsNotTaken)
{
    static std::string target;
    static int retake;
    struct {
        const char *what;
        int leftover, retake;
        const char *live;
    } cases[] = {
        {"a leftover whose instance ended", 1, 0, "dsn0.tmp"},
        {"a new file whose name was taken", 0, 1, "dsn1.tmp"},
    };
    auto good = design_of(2);
    for (const auto &c : cases) {
        target = at("dsn0.tmp");
        retake = c.retake;
        if (c.leftover)
            spit(target, good);
        plat_io_fault_set([](int, const char *what) {
            if (std::string(what) == "lock" && !target.empty()) {
                unlink(target.c_str());
                if (retake)
                    spit(target, {});
                target.clear();
            }
            return 0;
        });
        EXPECT_EQ(autosave_open(), 0) << c.what;
        plat_io_fault_set(nullptr);
        EXPECT_EQ(db_end(), 94u) << c.what;
        EXPECT_EQ(std::string(autosave_name()), at(c.live)) << c.what;
        /* the name in use is this instance's locked file */
        int fd = open(autosave_name(), O_RDWR);
        EXPECT_GE(fd, 0) << c.what;
        EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << c.what;
        close(fd);
        EXPECT_TRUE(slurp(autosave_name()).empty()) << c.what;
        autosave_close(nullptr);
        if (c.retake) {
            EXPECT_TRUE(exists(at("dsn0.tmp"))) << c.what;
        }
        unlink(at("dsn0.tmp").c_str());
    }
}

/* A crash at every step of an autosave leaves the old image or the new
** one: the journal is played at the next start when it is whole. Each
** start and crash runs in a child process of its own. */
void change_design()
{
    double v = 42;
    ent_put(94 + 8, &v, 8);
    for (int i = 0; i < 200; i++)
        add_point(1000 + i);
}

TEST_F(Autosave, ACrashAtEveryStepRestoresTheOldOrTheNewImage)
{
    for (int i = 0; i < 300; i++)
        add_point(i);
    auto old_image = store_bytes(0, db_end());
    change_design();
    auto new_image = store_bytes(0, db_end());
    static int end_at;
    int crashed = 0;
    for (int k = 1; k < 100; k++) {
        end_at = k;
        spit(at("dsn0.tmp"), old_image);
        unlink(at("dsn0.jnl").c_str());
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            design_reset();
            if (autosave_open() != 1)
                _exit(5);
            change_design();
            plat_io_fault_set([](int call, const char *) -> int {
                if (call == end_at)
                    _exit(9);
                return 0;
            });
            autosave_write(1);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << k;
        ASSERT_NE(WEXITSTATUS(status), 5) << k;
        bool finished = WEXITSTATUS(status) == 0;
        pid_t p2 = fork();
        if (p2 == 0) {
            design_reset();
            int r = autosave_open();
            auto img = store_bytes(0, db_end());
            _exit(r == 1 && img == new_image ? 1 : r == 1 && img == old_image ? 2 : 3);
        }
        int st = 0;
        waitpid(p2, &st, 0);
        int verdict = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        EXPECT_TRUE(verdict == 1 || verdict == 2) << "step " << k << " verdict " << verdict;
        if (finished) {
            EXPECT_EQ(verdict, 1);
            break;
        }
        crashed++;
    }
    EXPECT_GT(crashed, 4);
}

/* AUTOSAVE minutes on the virtual clock: nothing before they passed,
** nothing for a design that is not modified, the image after. */
TEST_F(Autosave, TicksOnTheVirtualClock)
{
    ASSERT_EQ(autosave_open(), 0);
    /* no image of a store that holds no design */
    ASSERT_TRUE(slurp(autosave_name()).empty());
    struct {
        int id;
        uint32_t advance_ms;
        int change;
        size_t size_after;
    } steps[] = {
        {1, 30000, 1, 0},           /* half a minute: not yet */
        {2, 31000, 0, 94 + 32},     /* a minute since the start: written */
        {3, 61000, 0, 94 + 32},     /* not modified since: same image */
        {4, 61000, 1, 94 + 64},
    };
    for (const auto &s : steps) {
        if (s.change)
            add_point(s.id);
        else if (s.id == 3)
            db_clear_modified();
        /* the headless clock moves on a millisecond at each reading; the
           timer's handler runs once the time has passed (the program's own
           timer is run by the recovery test) */
        uint32_t t0 = plat_tick_ms();
        while (plat_tick_ms() - t0 < s.advance_ms)
            ;
        autosave_tick(nullptr);
        EXPECT_EQ(slurp(autosave_name()).size(), s.size_after) << s.id;
    }
    /* AUTOSAVE 0: nothing is written, the empty file goes at exit */
    cfg_settings()->autosave_min = 0;
    add_point(9);
    autosave_tick(nullptr);
    EXPECT_EQ(slurp(autosave_name()).size(), 94u + 64u);
    std::string name = autosave_name();
    autosave_close(nullptr);
    EXPECT_FALSE(exists(name));
}

/* A fatal error's flush writes the image and keeps the file for the next
** start, which restores it. */
TEST_F(Autosave, TheCrashFlushKeepsTheImage)
{
    ASSERT_EQ(autosave_open(), 0);
    std::string name = autosave_name();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        add_point(7);
        add_point(8);
        app_crash_flush();
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(slurp(name).size(), 94u + 64u);
    autosave_close(nullptr);
    EXPECT_FALSE(exists(name));
    /* the same in a child that leaves through exit(): a flushed file stays */
    pid = fork();
    if (pid == 0) {
        design_reset();
        if (autosave_open() != 0)
            _exit(5);
        add_point(1);
        app_crash_flush();
        exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(autosave_open(), 1);
    EXPECT_EQ(db_end(), 94u + 32u);
}

/* The store end shrinks: the file is cut to it. A failed write keeps the
** pages marked, and the next autosave writes them. */
TEST_F(Autosave, ShrinkAndDiskErrors)
{
    ASSERT_EQ(autosave_open(), 0);
    add_point(1);
    add_point(2);
    ASSERT_EQ(autosave_write(1), 0);
    EXPECT_EQ(slurp(autosave_name()).size(), 94u + 64u);
    db_reset_end(94 + 32);
    db_set_modified();
    ASSERT_EQ(autosave_write(1), 0);
    EXPECT_EQ(slurp(autosave_name()), store_bytes(0, 94 + 32));
    add_point(3);
    static int n;
    n = 0;
    plat_io_fault_set([](int, const char *what) { return std::string(what) == "pwrite" && n++ == 1 ? ENOSPC : 0; });
    dbl_msgs.clear();
    EXPECT_EQ(autosave_write(1), -1);
    plat_io_fault_set(nullptr);
    EXPECT_EQ(dbl_msgs.size(), 1u);
    EXPECT_EQ(autosave_write(1), 0);
    EXPECT_EQ(slurp(autosave_name()), store_bytes(0, db_end()));
}

}  // namespace

namespace {

std::vector<uint8_t> note(int modified, const std::string &file)
{
    std::string s = "QXA1 " + std::to_string(modified) + "\n" + file + "\n";
    return std::vector<uint8_t>(s.begin(), s.end());
}

/* Live points in the store. */
int live_points()
{
    int n = 0;
    for (uint32_t off = 94; off < db_end();) {
        uint32_t size = ent_size_at(off, db_end());
        if (!size)
            return -1;
        ent_header h;
        ent_header_get(&h, off);
        n += h.type == ENT_POINT && !(h.flags & ENT_DELETED);
        off += size;
    }
    return n;
}

}  // namespace

/* A leftover is restored only when it reads back whole and holds more than
** its design file: the note beside it says so, or, without a note, it holds
** more than a bare design. One that holds no more goes quietly; one that
** does not read back whole is kept aside. A restored design keeps the name
** of its file. */
TEST_F(Autosave, OnlyWholeImagesAheadOfTheirFileAreRestored)
{
    std::string file = at("part.dsn");
    auto three = design_of(3);
    std::vector<uint8_t> bare(three.begin(), three.begin() + 94);
    auto nan_point = three;
    double nan = std::nan("");
    memcpy(&nan_point[94 + 32 + 8], &nan, 8);
    auto cut = three;
    cut.resize(cut.size() - 5);
    struct {
        const char *what;
        std::vector<uint8_t> image, note;
        int restored, aside, points;
    } cases[] = {
        {"a bare header, no note", bare, {}, 0, 0, 0},
        {"a bare header noted modified", bare, note(1, file), 0, 0, 0},
        {"three points, noted as saved", three, note(0, file), 0, 0, 0},
        {"three points, noted modified", three, note(1, file), 1, 0, 3},
        {"three points, no note", three, {}, 1, 0, 3},
        {"three points, a damaged note", three, {'Q', 'X', '\n'}, 1, 0, 3},
        {"the last point cut short, noted modified", cut, note(1, file), 0, 1, 0},
        /* restored without the point, as any design file is read */
        {"a NaN point, noted modified", nan_point, note(1, file), 1, 0, 2},
    };
    for (const auto &c : cases) {
        design_reset();
        snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s/", dir.c_str());
        spit(at("dsn0.tmp"), c.image);
        if (!c.note.empty())
            spit(at("dsn0.inf"), c.note);
        dbl_msgs.clear();
        int r = autosave_open();
        EXPECT_EQ(r, c.restored) << c.what;
        EXPECT_EQ(dbl_count('e', 1273), c.aside) << c.what;
        EXPECT_EQ(exists(at("dsn0.bad")), c.aside == 1) << c.what;
        if (r == 1) {
            EXPECT_EQ(live_points(), c.points) << c.what;
            EXPECT_EQ(dbl_count('e', 2101), c.points == 2 ? 1 : 0) << c.what;
            EXPECT_TRUE(db_is_modified()) << c.what;
            if (!c.note.empty() && c.note.size() > 3) {
                EXPECT_EQ(std::string(path_slot_get(SLOT_DSN)->path), file) << c.what;
            }
        } else {
            EXPECT_EQ(db_end(), 94u) << c.what;
            /* the new file is this run's: the leftover is gone */
            EXPECT_EQ(std::string(autosave_name()), at("dsn0.tmp")) << c.what;
            EXPECT_TRUE(slurp(at("dsn0.tmp")).empty()) << c.what;
        }
        autosave_close(nullptr);
        EXPECT_FALSE(exists(at("dsn0.tmp"))) << c.what;
        EXPECT_FALSE(exists(at("dsn0.inf"))) << c.what;
        unlink(at("dsn0.bad").c_str());
    }
}

/* A kill, or a failure (disk full) followed by a crash, at every file call
** of a session (start, first image, save, change, autosave, save again):
** the next start never offers an image behind the design file or one with
** nothing in it, loses nothing that an autosave or a save reported done,
** and leaves no temporary of a dead save. */
TEST_F(Autosave, AKillOrFailureAtEveryStepOfSavingNeitherLosesNorOffersStaleWork)
{
    static int kill_at, failing;
    static std::string target;
    target = at("part.dsn");
    auto marked = [&](const char *m) { return exists(at(m)); };
    for (failing = 0; failing < 2; failing++) {
        int kills = 0;
        for (kill_at = 1; kill_at < 400; kill_at++) {
            for (const char *m : {"m_saved1", "m_autosaved2"})
                unlink(at(m).c_str());
            fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                design_reset();
                snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", target.c_str());
                static int fired;
                plat_io_fault_set([](int call, const char *) -> int {
                    if (call != kill_at)
                        return 0;
                    if (!failing)
                        _exit(9);
                    fired = 1;
                    return ENOSPC;
                });
                /* failing: every step goes on after a failed call, and the run
                   ends as a crash does, without its exit handlers */
                int r = autosave_open();
                if (r != 0 && !failing)
                    _exit(5);
                add_point(1);
                if (dsn_save() == 0)
                    spit("m_saved1", {});
                else if (!failing)
                    _exit(6);
                add_point(2);
                if (autosave_write(1) == 0 && r == 0)
                    spit("m_autosaved2", {});
                else if (!failing)
                    _exit(7);
                if (dsn_save() != 0 && !failing)
                    _exit(8);
                _exit(failing && fired ? 9 : 0);
            }
            int st = 0;
            waitpid(pid, &st, 0);
            ASSERT_TRUE(WIFEXITED(st)) << kill_at;
            int code = WEXITSTATUS(st);
            ASSERT_TRUE(code == 0 || code == 9) << "step " << kill_at << " exit " << code << " failing " << failing;
            /* the next start, in a child: restored (1/0), its points, the
               temporaries left */
            pid_t p2 = fork();
            if (p2 == 0) {
                design_reset();
                snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s/", dir.c_str());
                int r = autosave_open();
                int temps = 0;
                DIR *d = opendir(".");
                while (dirent *e = readdir(d))
                    temps += e->d_name[strlen(e->d_name) - 1] == '~';
                closedir(d);
                int pts = live_points();
                _exit(temps ? 99 : r == 1 ? 10 + pts : pts < 0 ? 98 : 0);
            }
            int s2 = 0;
            waitpid(p2, &s2, 0);
            ASSERT_TRUE(WIFEXITED(s2));
            int v = WEXITSTATUS(s2);
            ASSERT_NE(v, 99) << "a temporary stayed after step " << kill_at;
            rd_file f = rd_parse(slurp(target));
            int file_pts = 0;
            for (const rd_rec &r : f.recs)
                file_pts += r.type == 1;
            bool restored = v >= 10;
            int img_pts = restored ? v - 10 : 0;
            SCOPED_TRACE(testing::Message() << "step " << kill_at << " failing " << failing);
            EXPECT_FALSE(restored && img_pts == 0) << "an empty image offered";
            EXPECT_FALSE(restored && img_pts < file_pts) << "an older image offered";
            int kept = std::max(file_pts, img_pts);
            if (marked("m_autosaved2")) {
                EXPECT_EQ(kept, 2);
            } else if (marked("m_saved1")) {
                EXPECT_GE(kept, 1);
            }
            /* a design file named by nothing else is never restored when whole */
            unlink(target.c_str());
            for (const char *n : {"dsn0.tmp", "dsn0.jnl", "dsn0.inf", "dsn0.bad"})
                unlink(at(n).c_str());
            if (code == 0)
                break;
            kills++;
        }
        EXPECT_GT(kills, 20) << "failing " << failing;
    }
}

/* A save killed between writing its temporary and renaming it, whatever the
** way into it: the next start leaves no temporary beside the design, nor
** beside the autosave files. */
TEST_F(Autosave, NoTemporaryOfAKilledSaveOutlivesTheNextStart)
{
    static std::string designs;
    designs = dir + "/designs";
    ASSERT_EQ(mkdir(designs.c_str(), 0700), 0);
    enum WAY { NAMED_FIRST, NAMED_AFTER_START, AUTOSAVE_OFF, SAVE_AS_NEW_NAME, UNTITLED, THROUGH_A_LINK };
    struct {
        const char *what;
        WAY         way;
    } cases[] = {
        {"named before the start", NAMED_FIRST},
        {"named on the command line (after the autosave file opened)", NAMED_AFTER_START},
        {"with AUTOSAVE 0", AUTOSAVE_OFF},
        {"saved, then saved as a new name", SAVE_AS_NEW_NAME},
        {"untitled, named at the save", UNTITLED},
        {"saved through a link elsewhere", THROUGH_A_LINK},
    };
    auto temps = [](const std::string &d) {
        int n = 0;
        DIR *dp = opendir(d.c_str());
        while (dirent *e = dp ? readdir(dp) : nullptr)
            n += e->d_name[strlen(e->d_name) - 1] == '~';
        if (dp)
            closedir(dp);
        return n;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        static int saving;
        saving = 0;
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            design_reset();
            std::string part = designs + "/part.dsn";
            if (c.way == AUTOSAVE_OFF)
                cfg_settings()->autosave_min = 0;
            if (c.way == NAMED_FIRST)
                snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", part.c_str());
            else
                path_slot_get(SLOT_DSN)->path[0] = 0;
            if (c.way == THROUGH_A_LINK) {
                mkdir((designs + "/real").c_str(), 0700);
                (void)!symlink((designs + "/real/part.dsn").c_str(), part.c_str());
            }
            plat_io_fault_set([](int, const char *what) -> int {
                if (saving && strcmp(what, "rename") == 0)
                    _exit(9);     /* killed with the temporary written */
                return 0;
            });
            autosave_open();
            add_point(1);
            if (c.way == SAVE_AS_NEW_NAME) {
                snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", part.c_str());
                if (dsn_save() != 0)
                    _exit(5);
                part = designs + "/other.dsn";
                add_point(2);
            }
            snprintf(path_slot_get(SLOT_DSN)->path, 260, "%s", part.c_str());
            saving = 1;
            dsn_save();
            _exit(6);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st));
        ASSERT_EQ(WEXITSTATUS(st), 9);
        int left = temps(designs) + temps(designs + "/real");
        ASSERT_EQ(left, 1) << "the kill left the save's temporary";
        /* the next start */
        pid_t p2 = fork();
        if (p2 == 0) {
            design_reset();
            autosave_open();
            _exit(temps(designs) + temps(designs + "/real") + temps(dir) == 0 ? 0 : 8);
        }
        waitpid(p2, &st, 0);
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 0) << "a temporary stayed after the next start";
        std::string rm = "rm -rf '" + designs + "'/* '" + designs + "'/.??* " + dir + "/dsn*";
        (void)!system(rm.c_str());
    }
}
