/*
** program_test.cpp -- the program itself, headless, driven through the
** shipped client's library while its script waits for the clients: execute
** texts with their replies, traced events and boxes; the digitizer told when
** points are wanted; a back-plot streamed, drawn, stopped and its motion file
** read back; and a crowd of bad clients that must not keep the good one or
** the scripted user from their turn.
*/
#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ddecl.h"
#include "exchange/motion_read.h"
#include "png_shot.h"

namespace {

// A file that can't be opened reads as an empty string, so a caller meets a missing file as a
// failed comparison and not as an error here.
std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Monotonic time, so the deadlines built on it don't move when the system clock is set.
double now_s()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

/* The program started headless in a directory of its own (its runtime
   directory, its motion files and its configuration with INCPATH there). */
struct running {
    // dir stays empty until the directory has really been made, and the destructor removes
    // something only when it is set.
    std::string dir, out, sock;
    // -1 means there is no child to wait for. Whoever reaps the child must put -1 back, or a later
    // finish() would wait for, and perhaps kill, a process id that is no longer ours.
    pid_t       pid = -1;

    // Returns 0 once the socket exists; -1 when QX_BIN_DIR is not set, the directory can't be
    // made, the program ends early or 60 s pass. After a timeout pid is still set, so the
    // destructor's finish() deals with the child.
    int start(const std::string &script, const char *extra = nullptr)
    {
        const char *bin = getenv("QX_BIN_DIR");
        if (!bin)
            return -1;
        std::string base = testing::TempDir() + "qxprog_XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable buffer with its own ending
        // zero.
        std::vector<char> b(base.begin(), base.end());
        b.push_back('\0');
        if (!mkdtemp(b.data()))
            return -1;
        dir = b.data();
        out = dir + "/out.txt";
        sock = dir + "/run/QUIRMEX.sock";
        mkdir((dir + "/run").c_str(), 0700);
        mkdir((dir + "/inc").c_str(), 0700);
        /* the shipped configuration with the motion files here */
        std::istringstream cfg(slurp(std::string(bin) + "/quirmex.cfg"));
        std::ofstream own(dir + "/quirmex.cfg");
        // A line with INCPATH anywhere in it is replaced whole; the others are copied as they are.
        for (std::string line; std::getline(cfg, line);)
            own << (line.find("INCPATH") != std::string::npos ? "INCPATH " + dir + "/inc/" : line) << "\n";
        // Closed by hand because own would otherwise live until start() returns, and the child
        // could read a configuration still partly in the buffer. The script's stream below is a
        // temporary and is flushed at the end of its statement.
        own.close();
        std::ofstream(dir + "/script.txt") << script;
        pid = fork();
        // The child leaves through execl or _exit alone. A plain exit would run the test process's
        // exit handlers and write out its copied stdio buffers a second time.
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(120);
            // Set after the fork, so the test's own environment keeps its value. It must name the
            // same run directory that sock was built from.
            setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // One descriptor serves both standard output and standard error, so they share a file
            // offset and their text lands in the order it was written. The tests cut this file by
            // size and depend on that.
            dup2(fd, 1);
            dup2(fd, 2);
            std::string exe = std::string(bin) + "/quirmex";
            std::string sc = "--script=" + dir + "/script.txt";
            // A null extra ends the argument list by itself and the null after it is then not
            // looked at; so extra has to stay the last real argument.
            execl(exe.c_str(), exe.c_str(), "--headless", "--size=1024x768", "--trace-events", sc.c_str(),
                  extra, static_cast<char *>(nullptr));
            _exit(121);
        }
        /* the socket appears once start-up has reached the server */
        for (double t0 = now_s(); now_s() - t0 < 60;) {
            struct stat st;
            if (lstat(sock.c_str(), &st) == 0)
                return 0;
            int status;
            // Looking for an early exit as well as for the socket makes a program that fails at
            // start-up end the wait at once instead of after 60 s.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return -1;
            }
            usleep(10000);
        }
        return -1;
    }

    /* The exit status once it has ended (-1 when it had to be killed). */
    int finish()
    {
        if (pid < 0)
            return -1;
        // Polls for up to 120 s, since the script may still have steps to run after the last
        // client has closed.
        for (double t0 = now_s(); now_s() - t0 < 120;) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // A child ended by a signal gives -1 too, so a crash can't pass for an exit
                // status.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        kill(pid, SIGKILL);
        // The blocking wait after SIGKILL collects the child, which would otherwise remain as a
        // zombie.
        waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
    }

    ~running()
    {
        // The program has to be gone before its directory is removed, or it could still write
        // there. After a test's own finish() this returns at once, as pid is -1.
        finish();
        if (!dir.empty() && system(("rm -rf '" + dir + "'").c_str()) != 0)
            fprintf(stderr, "cannot remove %s\n", dir.c_str());
    }
};

// Returns false when the file is still missing or empty at the limit, in seconds. The tests use it
// to learn that the script has passed a screenshot line.
bool wait_file(const std::string &path, double limit = 60)
{
    for (double t0 = now_s(); now_s() - t0 < limit;) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
            usleep(50000);         /* written whole */
            return true;
        }
        usleep(10000);
    }
    return false;
}

/* The trace line of an event with three f64 or two i32 payload words. */
std::string ev_f3(int type, double x, double y, double z)
{
    double d[3] = {x, y, z};
    uint32_t w[6];
    // Each double becomes two 32-bit words in memory order, the low one first on a little-endian
    // machine: 1.0 prints as 00000000 3ff00000 and 2.0 as 00000000 40000000.
    std::memcpy(w, d, sizeof w);
    char buf[120];
    snprintf(buf, sizeof buf, "quirmex: event %d: %08x %08x %08x %08x %08x %08x\n", type, w[0], w[1], w[2], w[3],
             w[4], w[5]);
    return buf;
}

// Fills the four unused words with zeros. The casts print a negative value as its two's
// complement, and ev_i(56, 32) gives 00000020 as its first word.
std::string ev_i(int type, int32_t a, int32_t b = 0)
{
    char buf[120];
    snprintf(buf, sizeof buf, "quirmex: event %d: %08x %08x 00000000 00000000 00000000 00000000\n", type,
             static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    return buf;
}

std::string box(const char *text) { return std::string("ERROR: ") + text + "\n[OK]\n"; }

/* Pixels that differ in the columns x0.. of both pictures. */
int differ(const shot &a, const shot &b, int x0)
{
    // -1 can't be mistaken for a count of pixels.
    if (a.w != b.w || a.h != b.h)
        return -1;
    int n = 0;
    for (int y = 0; y < a.h; y++)
        for (int x = x0; x < a.w; x++)
            n += a.px[static_cast<size_t>(y) * a.w + x] != b.px[static_cast<size_t>(y) * a.w + x];
    return n;
}

// The copy goes under the test's working directory, because the program's own directory is deleted
// with its running object. A directory left by an earlier test is simply used again.
void keep_shot(const std::string &from, const std::string &name)
{
    mkdir("exchange_program", 0755);
    std::ofstream("exchange_program/" + name, std::ios::binary) << slurp(from);
}

}  // namespace

TEST(CommandServerProgram, ExecutesGiveTheirRepliesEventsAndBoxes)
{
    running p;
    ASSERT_EQ(p.start("wait 100\nclients gone\n"), 0);
    ddecl c;
    ASSERT_EQ(ddecl_open(&c, p.sock.c_str(), "SYSTEM"), 0);
    const char *unable = "Unable to convert DDE parameters";
    // text goes out after "EXEC "; trace is the exact output the program must add for it, so one
    // line too many fails as surely as one missing.
    struct row {
        std::string text, reply, trace;
    };
    // The two numbers of a reply are the commands carried out and those refused. The padded rows
    // mark a length limit: "[menumain()]" has 12 characters, so 124 in all are accepted and 125
    // refused. Vector commands trace the direction before the point, 61 before 60 and 64 before
    // 63.
    const row rows[] = {
        {"[menumain()][point(1 2 3)]", "ACK 2 0", ev_i(56, 32) + ev_f3(60, 1, 2, 3)},
        {"[menumain]", "ACK 0 1", ""},
        {"[POINT(1 2 3)]", "ACK 1 0", ev_f3(60, 1, 2, 3)},
        {"[point(1,2,3)]", "ACK 0 1", box(unable)},
        {"[point(1 2 3)][][menumain()]", "ACK 1 0", ev_f3(60, 1, 2, 3)},
        {"[menumain()]" + std::string(112, ' '), "ACK 1 0", ev_i(56, 32)},
        {"[menumain()]" + std::string(113, ' '), "ACK 0 1", ""},
        {"xyz[menumain()]abc", "ACK 1 0", ev_i(56, 32)},
        {"[pointvector(1 2 3 0 0 1)]", "ACK 1 0", ev_f3(61, 0, 0, 1) + ev_f3(60, 1, 2, 3)},
        {"[gmenuscale(0)]", "ACK 1 0", ""},
        {"[point(4 5 6", "ACK 1 0", ev_f3(60, 4, 5, 6)},
        {"[[point(1 2 3)]", "ACK 1 0", ev_f3(60, 1, 2, 3)},
        {"[ point(1 2 3)]", "ACK 0 1", box("Unknown DDE command") + box(" point(1 2 3)")},
        {"[point(1 2 3 4 5 6 7 8 9 10)]", "ACK 1 0", ev_f3(60, 1, 2, 3)},
        {"[point(1e999 2 3)][point(nan 1 1)]", "ACK 0 2", box(unable) + box(unable)},
        {"[gmenulayer(256)][gmenucolor(-1)]", "ACK 0 2", box(unable) + box(unable)},
        {"[IncFilename(\"a-b.inc\")][IncFilename(\"\")]", "ACK 0 2", box(unable)},
        {"[toolref(1 2)][toolpointvector(1 2 3 0 1 0)]", "ACK 2 0",
         ev_i(62, 1, 2) + ev_f3(64, 0, 1, 0) + ev_f3(63, 1, 2, 3)},
        {"[menubackup()]", "ACK 1 0", ev_i(56, 31)},
        {"[PushBlip(1 2 3)][PopBlip()][PopallBlip()]", "ACK 3 0", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        // Taken before the request, so that substr(before) below holds this row's output alone.
        // The file is read right after the reply, which means the trace has to be written by the
        // time the reply arrives.
        size_t before = slurp(p.out).size();
        std::string reply;
        ASSERT_EQ(ddecl_ask(&c, "EXEC " + r.text, &reply), 0);
        EXPECT_EQ(reply, r.reply);
        EXPECT_EQ(slurp(p.out).substr(before), r.trace);
    }
    /* a conversation never confirmed: nothing runs */
    ddecl raw;
    // A plain socket put into the client's struct lets ddecl_ask talk without the opening that
    // ddecl_open would have done.
    raw.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", p.sock.c_str());
    ASSERT_EQ(connect(raw.fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    size_t before = slurp(p.out).size();
    std::string reply;
    ASSERT_EQ(ddecl_ask(&raw, "EXEC [menumain()]", &reply), 0);
    // The request as a whole is turned down, in contrast to the "ACK 0 1" of a single refused
    // command.
    EXPECT_EQ(reply, "NACK");
    EXPECT_EQ(slurp(p.out).substr(before), "");
    // Both conversations are closed before finish(), because the script's last line waits for the
    // clients to go.
    ddecl_close(&raw);
    ddecl_close(&c);
    EXPECT_EQ(p.finish(), 0) << slurp(p.out);
}

TEST(CommandServerProgram, TheDigitizerIsAdvisedWhilePointsAreWanted)
{
    running p;
    /* Create, Views, Three points: point entry; its Digitizer item; the
       client's points; then Esc out of point entry */
    ASSERT_EQ(p.start("wait 100\nclients 1\nkey c\nwait 100\nkey v\nwait 100\nkey t\nwait 100\nkey d\n"
                      "wait 100\nclients 3\nwait 100\nscreenshot adv.png\nkey esc\nwait 100\nkey esc\nwait 100\n"
                      "key esc\nwait 100\nclients gone\n"),
              0);
    ddecl k, s;
    ASSERT_EQ(ddecl_open(&k, p.sock.c_str(), "KELTRAX"), 0);
    std::string line;
    // The requests for notices come before the execute that lets the script go on; otherwise the
    // user could choose the digitizer first and the notice would be missed.
    ASSERT_EQ(ddecl_ask(&k, "ADVSTART ON", &line), 0);
    EXPECT_EQ(line, "OK");
    ASSERT_EQ(ddecl_ask(&k, "ADVSTART OFF", &line), 0);
    EXPECT_EQ(line, "OK");
    ASSERT_EQ(ddecl_ask(&k, "EXEC [PopallBlip()]", &line), 0);   /* the script goes on */
    EXPECT_EQ(line, "ACK 1 0");
    /* the user chooses the digitizer: it is told to send */
    std::vector<std::string> notes;
    // Gathers whatever notices come, up to the first ADVISE ON, waiting at most 60 s for each
    // line. Notices before it are allowed, but the check below admits no other text.
    while (ddecl_read(&k, &line, 60000) == 1) {
        notes.push_back(line);
        if (line == "ADVISE ON")
            break;
    }
    // Must be an ASSERT: back() on an empty vector is undefined.
    ASSERT_FALSE(notes.empty());
    ASSERT_EQ(notes.back(), "ADVISE ON");
    for (const std::string &n : notes)
        EXPECT_TRUE(n == "ADVISE ON" || n == "ADVISE OFF") << n;
    // The points go through a second conversation, so notices arriving on k can't get mixed up
    // with the replies read here.
    ASSERT_EQ(ddecl_open(&s, p.sock.c_str(), "SYSTEM"), 0);
    size_t before = slurp(p.out).size();
    ASSERT_EQ(ddecl_ask(&s, "EXEC [point(0 1 0)]", &line), 0);
    EXPECT_EQ(line, "ACK 1 0");
    ASSERT_EQ(ddecl_ask(&s, "EXEC [point(1 0 0)]", &line), 0);
    EXPECT_EQ(line, "ACK 1 0");
    // The picture is taken after "clients 3", that is after the PopallBlip and the two points, so
    // both points have reached the program by now.
    ASSERT_TRUE(wait_file(p.dir + "/adv.png"));
    keep_shot(p.dir + "/adv.png", "digitizer_points.png");
    // Only the first two lines are compared, since the keys that follow may add output of their
    // own. Twice the size of one line is enough because the words have a fixed width.
    EXPECT_EQ(slurp(p.out).substr(before).substr(0, 2 * ev_f3(60, 0, 1, 0).size()),
              ev_f3(60, 0, 1, 0) + ev_f3(60, 1, 0, 0));
    /* the user leaves point entry: the last notice stops the digitizer */
    std::vector<std::string> rest;
    // Reads until 3 s pass without a line. Leaving point entry may bring several notices, and only
    // the last one decides.
    while (ddecl_read(&k, &line, 3000) == 1)
        rest.push_back(line);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), "ADVISE OFF");
    ddecl_close(&s);
    ddecl_close(&k);
    EXPECT_EQ(p.finish(), 0) << slurp(p.out);
}

TEST(CommandServerProgram, ABackPlotIsStreamedDrawnAndClosed)
{
    running p;
    // The script and the client take turns: "clients 12" is reached with the twelve requests in
    // steps and "clients 13" with the stop, so each picture shows a known state.
    ASSERT_EQ(p.start("wait 100\nclients 1\nwait 100\nscreenshot pre.png\nclients 12\nwait 100\nscreenshot bp.png\n"
                      "clients 13\nwait 100\nscreenshot after.png\nclients gone\n"),
              0);
    ddecl c;
    ASSERT_EQ(ddecl_open(&c, p.sock.c_str(), "SYSTEM"), 0);
    // The order of the steps matters. IncLine is refused before a file has been named, and a
    // second file name is refused while the first is open.
    struct step {
        const char *text, *reply;
    } steps[] = {
        {"[gmenucolor(2)]", "ACK 1 0"},
        {"[IncBackplot(1)]", "ACK 1 0"},
        {"[IncLine(1 1 0)]", "ACK 0 1"},
        {"[IncFilename(\"BPRUN\")]", "ACK 1 0"},
        {"[IncFilename(\"second\")]", "ACK 0 1"},
        {"[IncArcCCW(0 0.5 0 0 0 1 0 1 0 0.5)]", "ACK 1 0"},
        {"[IncRapid(0 1 0.5)]", "ACK 1 0"},
        {"[IncToolRef(0 1)]", "ACK 1 0"},
        {"[IncBackplot(1)]", "ACK 1 0"},      /* the mode's menu again, the file open still */
        {"[IncPlunge(0 1 0)]", "ACK 1 0"},
        {"[IncLine(1.5 1 0)][IncLine(1.5 2.5 0)]", "ACK 2 0"},
        {"[IncArcCW(1.5 3 0 0 0 1 2 3 0 0.5)][IncArcCCW(2 3.5 0 0 0 1 2 4 0 0.5)]", "ACK 2 0"},
    };
    std::string reply;
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(steps[i].text);
        ASSERT_EQ(ddecl_ask(&c, std::string("EXEC ") + steps[i].text, &reply), 0);
        EXPECT_EQ(reply, steps[i].reply);
        if (i == 0) {
            // The first step lets the script take its picture. Going on before the file exists
            // could put part of the path into pre.png and spoil the comparison.
            ASSERT_TRUE(wait_file(p.dir + "/pre.png"));
        }
    }
    // The stop may be sent only after this picture exists, or it could show the plot already
    // ended.
    ASSERT_TRUE(wait_file(p.dir + "/bp.png"));
    ASSERT_EQ(ddecl_ask(&c, "EXEC [IncBackplot(0)]", &reply), 0);
    EXPECT_EQ(reply, "ACK 1 0");
    ASSERT_TRUE(wait_file(p.dir + "/after.png"));
    ddecl_close(&c);
    // The program has ended before the motion file is read, while p still holds the directory with
    // the pictures and that file.
    EXPECT_EQ(p.finish(), 0) << slurp(p.out);
    keep_shot(p.dir + "/bp.png", "backplot_streamed.png");
    keep_shot(p.dir + "/after.png", "backplot_stopped.png");

    shot pre, bp, after;
    ASSERT_TRUE(png_load(p.dir + "/pre.png", &pre));
    ASSERT_TRUE(png_load(p.dir + "/bp.png", &bp));
    ASSERT_TRUE(png_load(p.dir + "/after.png", &after));
    /* right of the menu panel: the path is drawn as it streams; after the
       stop the traced path stays, as every operation's does, and the main
       menu is back in the panel */
    int drawn = differ(pre, bp, 90);
    EXPECT_GT(drawn, 500);
    // Allows a quarter of the drawn pixels to change: with 2000 drawn, fewer than 500 may differ
    // after the stop.
    EXPECT_LT(differ(bp, after, 90), drawn / 4);
    // The count from column 0 less the count from column 90 leaves just columns 0 to 89, the menu
    // panel.
    EXPECT_GT(differ(bp, after, 0) - differ(bp, after, 90), 500) << "the menu panel changed";
    EXPECT_LT(differ(pre, after, 0) - differ(pre, after, 90), 50) << "the main menu as before";

    std::vector<motion_rec> recs;
    std::string why;
    // The file was named BPRUN by the client, and is looked for in lower case with .inc added.
    ASSERT_TRUE(read_motion(p.dir + "/inc/bprun.inc", &recs, &why)) << why;
    std::vector<uint8_t> codes;
    for (const motion_rec &r : recs)
        if (r.code <= 3 || r.code == 7 || r.code == 11)
            codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<uint8_t>{3, 0, 7, 11, 1, 1, 2, 3}));
    struct stat st;
    // The refused second name must not have created a file.
    EXPECT_NE(stat((p.dir + "/inc/second.inc").c_str(), &st), 0);
}

TEST(CommandServerProgram, ACrowdOfBadClientsLeavesTheUserAndTheGoodClientTheirTurn)
{
    running p;
    ASSERT_EQ(p.start("wait 100\nclients 1\nkey c\nwait 100\nscreenshot crowd.png\nkey esc\nwait 100\n"
                      "clients 21\nclients gone\n"),
              0);
    std::vector<int> bad;
    // Non-blocking, so a full queue at the server can't hold up the test itself. EAGAIN and
    // EINPROGRESS still hand back the descriptor, which the caller must close; -1 means it is
    // closed already.
    auto dial = [&]() {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", p.sock.c_str());
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS &&
            errno != EAGAIN) {
            close(fd);
            return -1;
        }
        return fd;
    };
    // The first text needs its length given, because a string made from the bare literal would
    // stop at the leading zero byte. The 15 are the 14 characters written and the literal's own
    // ending zero.
    const std::string flood[] = {
        std::string("\x00\x01\xff\xfe binary \x00\n", 15), std::string(10240, 'x'), "HELLO\nWHO\n",
        "CONNECT QUIRMEX SYSTEM\nEXEC [point(1 2", "CONNECT QUIRMEX SYSTEM\n" + std::string(3000, '\n'),
    };
    // Five texts over 50 rounds send each text up to ten times. Those with index 3 hang up, so at
    // most 40 connections stay open.
    for (int i = 0; i < 50; i++) {
        int fd = dial();
        if (fd < 0)
            continue;
        const std::string &b = flood[i % std::size(flood)];
        // MSG_NOSIGNAL turns a connection the server has already dropped into an error return;
        // SIGPIPE would end the whole test. How much was sent doesn't matter.
        ssize_t n = send(fd, b.data(), b.size(), MSG_NOSIGNAL);
        (void)n;
        if (i % std::size(flood) == 3) {
            close(fd);                  /* half a line, then hang up */
            continue;
        }
        bad.push_back(fd);              /* never read */
    }
    /* reconnects in a loop */
    for (int i = 0; i < 100; i++) {
        int fd = dial();
        if (fd >= 0)
            close(fd);
    }
    ddecl c;
    int opened = -1;
    // An open may fail while the crowd is being dealt with, so the good client tries again every
    // 20 ms for up to 60 s.
    for (double t0 = now_s(); opened != 0 && now_s() - t0 < 60;) {
        opened = ddecl_open(&c, p.sock.c_str(), "SYSTEM");
        if (opened != 0)
            usleep(20000);
    }
    ASSERT_EQ(opened, 0);
    std::string reply;
    // The 21 executes answer the script's "clients 21", and i % 8 keeps the colour within 0 to 7.
    for (int i = 0; i < 21; i++) {
        std::string line = std::string("EXEC [gmenucolor(").append(std::to_string(i % 8)).append(")]");
        ASSERT_EQ(ddecl_ask(&c, line, &reply), 0) << i;
        EXPECT_EQ(reply, "ACK 1 0") << i;
    }
    // The bad connections are still held here, so the picture shows that the scripted key was
    // handled in spite of them.
    ASSERT_TRUE(wait_file(p.dir + "/crowd.png"));
    keep_shot(p.dir + "/crowd.png", "crowd_create_menu.png");
    for (int fd : bad)
        close(fd);
    ddecl_close(&c);
    EXPECT_EQ(p.finish(), 0) << slurp(p.out);
    // Read after the program has ended, so a report written during its exit is included.
    std::string out = slurp(p.out);
    EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos);
}

TEST(CommandServerProgram, EscapeAndBackFromTheBackPlotMenuCloseTheFile)
{
    struct {
        const char *key, *name;
    } ways[] = {{"esc", "byesc"}, {"back", "byback"}};
    // Each key gets a program and a directory of its own, so one way out can't leave state for the
    // other.
    for (const auto &w : ways) {
        SCOPED_TRACE(w.key);
        running p;
        ASSERT_EQ(p.start(std::string("wait 100\nclients 3\nwait 100\nkey ") + w.key +
                          "\nwait 100\nscreenshot end.png\nclients gone\n"),
                  0);
        ddecl c;
        ASSERT_EQ(ddecl_open(&c, p.sock.c_str(), "SYSTEM"), 0);
        std::string reply;
        ASSERT_EQ(ddecl_ask(&c, "EXEC [IncBackplot(1)]", &reply), 0);
        ASSERT_EQ(ddecl_ask(&c, std::string("EXEC [IncFilename(\"") + w.name + "\")]", &reply), 0);
        EXPECT_EQ(reply, "ACK 1 0");
        ASSERT_EQ(ddecl_ask(&c, "EXEC [IncLine(1 1 0)]", &reply), 0);
        EXPECT_EQ(reply, "ACK 1 0");
        // The script takes this picture after the key, so once it exists the key has been handled
        // and the next move is sent after the mode has ended.
        ASSERT_TRUE(wait_file(p.dir + "/end.png"));
        /* the mode has ended: moves are ignored again */
        ASSERT_EQ(ddecl_ask(&c, "EXEC [IncLine(2 2 0)]", &reply), 0);
        EXPECT_EQ(reply, "ACK 0 1");
        ddecl_close(&c);
        EXPECT_EQ(p.finish(), 0) << slurp(p.out);
        std::vector<motion_rec> recs;
        std::string why;
        ASSERT_TRUE(read_motion(p.dir + "/inc/" + w.name + ".inc", &recs, &why)) << why;
        int feeds = 0;
        for (const motion_rec &r : recs)
            feeds += r.code == 1;
        // One feed record: the move made while the file was open is there, and the one refused
        // after the key is not.
        EXPECT_EQ(feeds, 1);
    }
}

/* "clients gone" waits while a client keeps its conversation, however long
** (here past the 2 s of a silent newcomer and many executes), and ends once
** it has gone; a limit is the switch's, and its end is a failure with a
** message, the client cut off. */
TEST(CommandServerProgram, ClientsGoneWaitsForEveryClientAndALimitEndsInFailure)
{
    struct {
        const char *what;
        const char *extra;
        double      stay_s;      /* the client's executes, one every 0.2 s */
        // The exit status expected from the program; 0 also selects the checks for a client that
        // is served throughout.
        int         status;
        const char *says;
    } cases[] = {
        {"no limit", nullptr, 4.0, 0, ""},
        {"a limit of 1 s", "--clients-limit=1", 4.0, 5, "the clients did not finish within 1 s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        running p;
        ASSERT_EQ(p.start("wait 100\nclients gone\n", c.extra), 0);
        ddecl cl;
        ASSERT_EQ(ddecl_open(&cl, p.sock.c_str(), "SYSTEM"), 0);
        // cut stays -1 unless an execute fails. It then holds the seconds from the start of the
        // executes to the lost connection.
        double t0 = now_s(), cut = -1;
        int acks = 0;
        while (now_s() - t0 < c.stay_s) {
            std::string reply;
            if (ddecl_ask(&cl, "EXEC [gmenuscale(0)]", &reply) != 0) {
                cut = now_s() - t0;
                break;
            }
            EXPECT_EQ(reply, "ACK 1 0");
            acks++;
            int status;
            if (c.status == 0) {
                // 0 means the child is still running. This is asked only in the case without a
                // limit: with one, the child may end at any moment, and reaping it here would take
                // its status away from finish().
                ASSERT_EQ(waitpid(p.pid, &status, WNOHANG), 0) << "ended while its client was served";
            }
            usleep(200000);
        }
        ddecl_close(&cl);
        if (c.status == 0) {
            EXPECT_LT(cut, 0) << "the client was cut off";
            // Four seconds at one execute every 0.2 s make about 20; asking for 15 leaves room for
            // a slow machine.
            EXPECT_GE(acks, 15);
        } else {
            // A window around the 1 s limit, with a little room below because t0 is taken after
            // the connection was opened. A client never cut off fails here with -1.
            EXPECT_GE(cut, 0.9);
            EXPECT_LT(cut, 3.0);
        }
        EXPECT_EQ(p.finish(), c.status) << slurp(p.out);
        EXPECT_NE(slurp(p.out).find(c.says), std::string::npos) << slurp(p.out);
    }
}
