/*
** protocol_test.cpp -- the command server's requests and replies byte for
** byte, the socket's place and modes, stale and live sockets, and the peers
** it drops: overlong lines, peers silent while others wait, peers that never
** read, half lines, other users; a well-behaved client among hostile ones.
** The server runs in this process; the test serves its descriptors itself,
** as the program's pumps do.
*/
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "exchange/dde.h"
#include "platform/plat.h"
#include "platform/plat_watch.h"

namespace {

// The texts handed to the execute hook, oldest first. The server calls the hook from within
// plat_watch_serve on the test's own thread, so no lock guards this; SetUp clears it, and tests
// clear it again before a part they want to look at alone.
std::vector<std::string> hook_texts;
// How many calls of the hook are open now, and the most there ever were at once. An execute
// started while another still runs would take the maximum to 2.
int hook_depth, hook_depth_max;

// Stands in for the program's command interpreter in these tests. The fixed tally {7, 2} it
// returns is what the tests expect to see as "ACK 7 2" in the reply.
dde_tally record_hook(const char *text)
{
    // The text arrives as a C string, so it ends at the first NUL: a request holding
    // "[a()]\0[b()]" is recorded as "[a()]".
    hook_texts.push_back(text);
    hook_depth++;
    hook_depth_max = std::max(hook_depth_max, hook_depth);
    /* a box of the commands pumps: the server must take nothing meanwhile */
    for (int i = 0; i < 20; i++)
        plat_watch_serve();
    // Lowered only after the pumping above, so that a hook entered from inside it is counted as
    // nested.
    hook_depth--;
    return dde_tally{7, 2};
}

// Builds the shell command without running it; the callers pass it to system() and check for 0.
std::string rm_dir(const std::string &d) { return "rm -rf '" + d + "'"; }

/* A private runtime directory (0700) and temporary directory per test. */
struct server_env : testing::Test {
    // Both lie side by side in one fresh directory, run being that directory plus "/run"; TearDown
    // relies on this to find the top again.
    std::string run, tmp;
    void SetUp() override
    {
        std::string base = testing::TempDir() + "qxdde_XXXXXX";
        std::vector<char> b(base.begin(), base.end());
        // mkdtemp writes the generated name over the X's in place, so it needs a writable,
        // NUL-ended buffer rather than the string itself.
        b.push_back('\0');
        ASSERT_NE(mkdtemp(b.data()), nullptr);
        run = b.data();
        // tmp must be derived before "/run" is appended to run, or it would end up inside the
        // runtime directory.
        tmp = run + "/tmp";
        run += "/run";
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        // The server's place follows from these two variables, so they are set before a test calls
        // dde_start; a test wanting another place changes them or the directory's mode first.
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        hook_texts.clear();
        hook_depth = hook_depth_max = 0;
    }
    void TearDown() override
    {
        // Comes before the directory goes, while the socket's path still exists. Some tests have
        // stopped the server themselves or never got one running, so dde_stop has to bear being
        // called again.
        dde_stop();
        // Cuts the four characters of "/run" off again, which leaves the directory holding both
        // run and tmp.
        std::string top = run.substr(0, run.size() - 4);
        if (system(rm_dir(top).c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << top;
    }
    std::string sock() const { return run + "/QUIRMEX.sock"; }
};

// Returns a blocking descriptor, or -1. On a Unix socket connect succeeds as soon as the
// connection is queued, before the server accepts it; that is why a test can call this on the same
// thread that later serves the server.
int connect_to(const std::string &path)
{
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Repeats short writes until everything is out. A peer that was hung up on gives an error here
// instead of SIGPIPE, and the function returns quietly: the caller learns of it from the next
// read. The socket blocks, so when the server is served by the same thread, s must fit into the
// socket's buffer, as nothing would empty it meanwhile.
void send_all(int fd, const std::string &s)
{
    size_t at = 0;
    while (at < s.size()) {
        ssize_t n = send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        at += static_cast<size_t>(n);
    }
}

/* Serves the server while reading from fd: the bytes that came until a
   line ended (want_lf) or 1 s passed; *eof when the server hung up. */
std::string serve_read(int fd, bool *eof = nullptr, size_t lines = 1)
{
    // Everything received is returned, including bytes after the line that ended the wait. A
    // caller comparing the whole string therefore also notices a reply too many that came along
    // with it.
    std::string got;
    if (eof)
        *eof = false;
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (;;) {
        plat_watch_serve();
        pollfd p = {fd, POLLIN, 0};
        // The wait of up to 5 ms paces the loop, and the server gets its turn again even when this
        // peer has nothing to read.
        if (poll(&p, 1, 5) > 0) {
            char buf[512];
            ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            // An end of file and a reset both count as hung up; EAGAIN only means that nothing was
            // there after all. Bytes received before the hang-up are still returned.
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                if (eof)
                    *eof = true;
                return got;
            }
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
        }
        size_t lf = 0;
        for (char ch : got)
            lf += ch == '\n';
        if (lines && lf >= lines)
            return got;
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        // The nanosecond part may be negative and still comes out right: from 1.9 s to 3.0 s gives
        // 2 * 1000 - 900 = 1100 ms, which is past the limit.
        if ((t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000 > 1000)
            return got;
    }
}

// One request, one reply line. Only for requests answered with a line; one that gets the peer
// dropped returns what came before the hang-up.
std::string ask(int fd, const std::string &req)
{
    send_all(fd, req + "\n");
    return serve_read(fd);
}

}  // namespace

/* ---- Requests, byte for byte ------------------------------------------------ */

TEST(DdeRequest, EveryVerbAndRefusalHasItsReply)
{
    struct row {
        int32_t     topic;      /* before the request */
        std::string line;
        const char *reply;
        int32_t     topic_after;
        const char *text;       /* what the execute hook got, or null: not called */
    };
    // The rows pin down how the refusals differ: ERR for a verb not known, NO for a known one
    // refused, NACK for EXEC without a conversation. Verbs must match in case, while the names and
    // ON or OFF need not, and one space more is already refused. The rows with a NUL give their
    // length (23 and 16), since a plain literal would be cut at the NUL.
    const row rows[] = {
        {0, "CONNECT QUIRMEX SYSTEM", "OK\n", DDE_TOPIC_SYSTEM, nullptr},
        {0, "CONNECT quirmex Keltrax", "OK\n", DDE_TOPIC_KELTRAX, nullptr},
        {0, "CONNECT QUIRMEX OTHER", "NO\n", 0, nullptr},
        {0, "CONNECT ELSEWHERE SYSTEM", "NO\n", 0, nullptr},
        {0, "CONNECT QUIRMEX", "NO\n", 0, nullptr},
        {0, "CONNECT QUIRMEX SYSTEM X", "NO\n", 0, nullptr},
        {0, "CONNECT  QUIRMEX SYSTEM", "NO\n", 0, nullptr},
        {0, "CONNECT QUIRMEX SYSTEM ", "NO\n", 0, nullptr},
        {DDE_TOPIC_SYSTEM, "CONNECT QUIRMEX KELTRAX", "NO\n", DDE_TOPIC_SYSTEM, nullptr},
        {0, "connect QUIRMEX SYSTEM", "ERR\n", 0, nullptr},
        {0, std::string("CONNECT QUIRMEX SYS\0TEM", 23), "NO\n", 0, nullptr},
        {DDE_TOPIC_KELTRAX, "ADVSTART ON", "OK\n", DDE_TOPIC_KELTRAX, nullptr},
        {DDE_TOPIC_KELTRAX, "ADVSTART off", "OK\n", DDE_TOPIC_KELTRAX, nullptr},
        {DDE_TOPIC_KELTRAX, "ADVSTART MAYBE", "NO\n", DDE_TOPIC_KELTRAX, nullptr},
        {DDE_TOPIC_SYSTEM, "ADVSTART ON", "NO\n", DDE_TOPIC_SYSTEM, nullptr},
        {0, "ADVSTART ON", "NO\n", 0, nullptr},
        {0, "EXEC [menumain()]", "NACK\n", 0, nullptr},
        {DDE_TOPIC_SYSTEM, "EXEC [menumain()]", "ACK 7 2\n", DDE_TOPIC_SYSTEM, "[menumain()]"},
        {DDE_TOPIC_KELTRAX, "EXEC [point(1 2 3)]", "ACK 7 2\n", DDE_TOPIC_KELTRAX, "[point(1 2 3)]"},
        {DDE_TOPIC_SYSTEM, "EXEC ", "ACK 7 2\n", DDE_TOPIC_SYSTEM, ""},
        {DDE_TOPIC_SYSTEM, std::string("EXEC [a()]\0[b()]", 16), "ACK 7 2\n", DDE_TOPIC_SYSTEM, "[a()]"},
        {DDE_TOPIC_SYSTEM, "EXEC", "ERR\n", DDE_TOPIC_SYSTEM, nullptr},
        {DDE_TOPIC_SYSTEM, "exec [menumain()]", "ERR\n", DDE_TOPIC_SYSTEM, nullptr},
        {0, "", "ERR\n", 0, nullptr},
        {0, "\x01\xff binary", "ERR\n", 0, nullptr},
        {DDE_TOPIC_SYSTEM, "ADVISE ON", "ERR\n", DDE_TOPIC_SYSTEM, nullptr},
    };
    for (const row &r : rows) {
        hook_texts.clear();
        // The conversation is made by hand, without a socket, so the reply can be read straight
        // from c.out and each row starts in the topic it names.
        dde_conv c = {-1, r.topic, 0, {}, {}, nullptr};
        // A refused request still returns 0, because the conversation goes on; -1 is kept for a
        // peer to be dropped, as the next test shows.
        EXPECT_EQ(dde_request(&c, r.line.data(), r.line.size(), record_hook), 0) << r.line;
        EXPECT_EQ(c.out, r.reply) << r.line;
        EXPECT_EQ(c.topic, r.topic_after) << r.line;
        if (r.text) {
            ASSERT_EQ(hook_texts.size(), 1u) << r.line;
            EXPECT_EQ(hook_texts[0], r.text);
        } else {
            EXPECT_TRUE(hook_texts.empty()) << r.line;
        }
    }
}

TEST(DdeRequest, LinesUpTo255BytesAreTakenLongerOnesDropThePeer)
{
    dde_conv c = {-1, DDE_TOPIC_SYSTEM, 0, {}, {}, nullptr};
    // Five bytes of "EXEC " and 250 of text make exactly 255, the longest line taken; the one x
    // added below makes 256.
    std::string at = std::string("EXEC ").append(250, 'x');
    ASSERT_EQ(at.size(), 255u);
    EXPECT_EQ(dde_request(&c, at.data(), at.size(), record_hook), 0);
    EXPECT_EQ(c.out, "ACK 7 2\n");
    std::string over = at + "x";
    EXPECT_EQ(dde_request(&c, over.data(), over.size(), record_hook), -1);
}

TEST(DdeRequest, AdviseItemsAccumulate)
{
    dde_conv c = {-1, DDE_TOPIC_KELTRAX, 0, {}, {}, nullptr};
    dde_request(&c, "ADVSTART ON", 11, record_hook);
    EXPECT_EQ(c.advise, 1);
    dde_request(&c, "ADVSTART OFF", 12, record_hook);
    // ON sets bit 1 and OFF bit 2, so both together are 3; a second ADVSTART that replaced the
    // first would leave 2.
    EXPECT_EQ(c.advise, 3);
}

/* ---- The socket's place ----------------------------------------------------- */

TEST_F(server_env, TheSocketIsTheUsersOwnInTheRuntimeDirectory)
{
    // dde_start returns 1 when the server is running and 0 when the program goes on without one;
    // the tests below rely on both.
    ASSERT_EQ(dde_start(record_hook), 1);
    struct stat st;
    ASSERT_EQ(lstat(sock().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    dde_stop();
    EXPECT_NE(lstat(sock().c_str(), &st), 0) << "the server's own socket is removed";
}

TEST_F(server_env, ARuntimeDirectoryOpenToOthersGivesWayToTheTemporaryOne)
{
    // Group and others may now read and enter the directory, which is enough for the server to
    // pass it over for a directory of its own below TMPDIR.
    chmod(run.c_str(), 0755);
    ASSERT_EQ(dde_start(record_hook), 1);
    std::string own = tmp + "/quirmex-" + std::to_string(geteuid());
    struct stat st;
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat((own + "/QUIRMEX.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing may have been left behind in the directory that was passed over.
    EXPECT_NE(lstat(sock().c_str(), &st), 0);
}

TEST_F(server_env, AnUnsafeTemporaryPlaceRunsWithoutAServer)
{
    // Without the runtime directory the one below TMPDIR is the only place left, so spoiling that
    // one must end in no server at all.
    unsetenv("XDG_RUNTIME_DIR");
    std::string own = tmp + "/quirmex-" + std::to_string(geteuid());
    std::string elsewhere = tmp + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    // Each make puts something wrong in the place of the server's directory and returns 0 on
    // success, like the system calls it uses.
    struct {
        const char *what;
        int (*make)(const std::string &own, const std::string &elsewhere);
    } cases[] = {
        {"a link", [](const std::string &o, const std::string &e) { return symlink(e.c_str(), o.c_str()); }},
        {"open to others", [](const std::string &o, const std::string &) {
             // The mode is set by chmod because mkdir takes the umask off it: with a umask of 022
             // a mkdir with 0777 would give 0755.
             return mkdir(o.c_str(), 0700) == 0 ? chmod(o.c_str(), 0777) : -1; }},
        {"a file", [](const std::string &o, const std::string &) {
             int fd = open(o.c_str(), O_CREAT | O_WRONLY, 0600);
             return fd < 0 ? -1 : close(fd); }},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(c.make(own, elsewhere), 0) << c.what;
        EXPECT_EQ(dde_start(record_hook), 0) << c.what;
        struct stat st;
        // Matters for the link: a server that followed it would have put its socket in the
        // directory it points to.
        EXPECT_NE(lstat((elsewhere + "/QUIRMEX.sock").c_str(), &st), 0) << c.what;
        // Clears the place for the next case. For the link, rm takes away the link itself and
        // leaves the directory behind it.
        ASSERT_EQ(system(rm_dir(own).c_str()), 0);
    }
    // Giving a directory to another user takes root, so this case runs for root only.
    if (geteuid() == 0) {
        /* another user's directory */
        ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
        ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
        EXPECT_EQ(dde_start(record_hook), 0);
    }
}

TEST_F(server_env, AStaleSocketIsReplacedALiveOneIsLeftToItsOwner)
{
    /* stale: bound, then its owner went without removing it */
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", sock().c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Closing a bound Unix socket leaves its file in place, which is just what an instance that
    // crashed leaves behind.
    close(s);
    ASSERT_EQ(dde_start(record_hook), 1);
    int fd = connect_to(sock());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ask(fd, "CONNECT QUIRMEX SYSTEM"), "OK\n");
    close(fd);
    dde_stop();

    /* live: another instance listens there */
    s = socket(AF_UNIX, SOCK_STREAM, 0);
    // This bind works only because dde_stop has removed the server's socket; with the file still
    // there it would fail with EADDRINUSE.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 4), 0);
    struct stat before, after;
    ASSERT_EQ(lstat(sock().c_str(), &before), 0);
    EXPECT_EQ(dde_start(record_hook), 0);
    ASSERT_EQ(lstat(sock().c_str(), &after), 0);
    // The same inode shows that the other instance's socket was left alone, not removed and made
    // anew under the same name.
    EXPECT_EQ(before.st_ino, after.st_ino);
    close(s);
    // The socket's file has to go first, since open cannot open a socket, nor create a regular
    // file where one already stands.
    unlink(sock().c_str());

    /* a regular file in the socket's place is never removed */
    int f = open(sock().c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(f, 0);
    close(f);
    EXPECT_EQ(dde_start(record_hook), 0);
    EXPECT_EQ(lstat(sock().c_str(), &after), 0);
    EXPECT_TRUE(S_ISREG(after.st_mode));
}

TEST_F(server_env, ABusyInstanceWithAFullQueueIsLeftToItsOwnerAtOnce)
{
    /* an instance busy with long work accepts nothing: its queue fills with
       other start-ups' probes, and the next start-up must not wait on it */
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", sock().c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // The smallest backlog, so that a few connections fill the queue; nothing in this test accepts
    // them.
    ASSERT_EQ(listen(s, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; i++) {
        // Non-blocking, so that a full queue shows as EAGAIN; a blocking connect would hang here
        // for good.
        int c = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            EXPECT_EQ(errno, EAGAIN);
            close(c);
            break;
        }
        queued.push_back(c);
    }
    // Guards the test itself: had all 64 been queued, the start-up below would not meet a full
    // queue and would prove nothing.
    ASSERT_LT(queued.size(), 64u) << "the queue never filled";
    struct stat before, after;
    ASSERT_EQ(lstat(sock().c_str(), &before), 0);
    alarm(20);   /* a start-up that waits ends the test here */
    EXPECT_EQ(dde_start(record_hook), 0);
    alarm(0);
    ASSERT_EQ(lstat(sock().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    for (int c : queued)
        close(c);
    close(s);
    unlink(sock().c_str());
}

TEST_F(server_env, StoppingRemovesOnlyItsOwnSocket)
{
    ASSERT_EQ(dde_start(record_hook), 1);
    /* another instance took the place meanwhile */
    unlink(sock().c_str());
    // The new bind makes another file under the same path, so dde_stop has to tell by more than
    // the name whether the socket is its own.
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", sock().c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    dde_stop();
    struct stat st;
    EXPECT_EQ(lstat(sock().c_str(), &st), 0);
    close(s);
}

/* ---- Peers over the socket -------------------------------------------------- */

TEST_F(server_env, RepliesOverTheSocketComeByteForByte)
{
    ASSERT_EQ(dde_start(record_hook), 1);
    int fd = connect_to(sock());
    ASSERT_GE(fd, 0);
    // Before CONNECT a known verb is refused and an unknown one is an error, and neither costs the
    // peer its connection.
    EXPECT_EQ(ask(fd, "EXEC [menumain()]"), "NACK\n");
    EXPECT_EQ(ask(fd, "HELLO"), "ERR\n");
    EXPECT_EQ(ask(fd, "CONNECT QUIRMEX SYSTEM"), "OK\n");
    /* two requests in one write, the second split over two writes */
    send_all(fd, "EXEC [a()]\nEXEC [b");
    // Exactly one reply: the second request is still without its newline, so it may not run yet,
    // and its first half has to be kept until the rest comes.
    EXPECT_EQ(serve_read(fd), "ACK 7 2\n");
    send_all(fd, "()]\n");
    EXPECT_EQ(serve_read(fd), "ACK 7 2\n");
    EXPECT_EQ(hook_texts, (std::vector<std::string>{"[a()]", "[b()]"}));
    close(fd);
}

TEST_F(server_env, BadPeersAreDroppedAndTheOthersServed)
{
    ASSERT_EQ(dde_start(record_hook), 1);
    // The first case is the smallest that must fail: 256 bytes are past the longest line, so the
    // peer goes without waiting for a newline.
    struct {
        const char *what;
        std::string bytes;
    } bad[] = {
        {"256 bytes without a newline", std::string(256, 'x')},
        {"10 KB without a newline", std::string(10240, 'y')},
        {"an overlong request", "EXEC " + std::string(300, 'z') + "\n"},
    };
    int good = connect_to(sock());
    ASSERT_EQ(ask(good, "CONNECT QUIRMEX SYSTEM"), "OK\n");
    for (const auto &b : bad) {
        int fd = connect_to(sock());
        ASSERT_GE(fd, 0);
        send_all(fd, b.bytes);
        bool eof = false;
        // Waits for the hang-up rather than a line, so that got shows whether anything was sent
        // before it; a dropped peer gets no reply at all.
        std::string got = serve_read(fd, &eof, 0);
        EXPECT_TRUE(eof) << b.what;
        EXPECT_EQ(got, "") << b.what;
        close(fd);
        EXPECT_EQ(ask(good, "EXEC [still()]"), "ACK 7 2\n") << b.what;
    }
    /* half a line, then the peer hangs up: nothing runs */
    hook_texts.clear();
    int half = connect_to(sock());
    ask(half, "CONNECT QUIRMEX SYSTEM");
    send_all(half, "EXEC [half(");
    close(half);
    for (int i = 0; i < 20; i++)
        plat_watch_serve();
    EXPECT_TRUE(hook_texts.empty());
    close(good);
}

// Whole milliseconds since t0, on the monotonic clock, so that a change of the system's time
// cannot upset the limits tested.
int64_t ms_since(const timespec &t0)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000;
}

/* Serves for ms real milliseconds. */
void serve_for(int64_t ms)
{
    // The time is checked before each round, so 0 returns at once without serving.
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    while (ms_since(t0) < ms) {
        plat_watch_block(-1, 5);
        plat_watch_serve();
    }
}

// Counts the conversations that hold a place by walking the server's own list. That is possible
// because the server runs in this process, and is valid only between calls that serve it, as those
// may drop entries.
int peers_now()
{
    int n = 0;
    for (dde_conv *c = dde_conv_any(); c; c = c->next)
        n++;
    return n;
}

/* Peers in every place, each with a conversation open. */
bool take_every_place(const std::string &path, std::vector<int> *fds)
{
    // Each peer is answered before the next one connects, so fds ends up in the order they were
    // last heard, fds[0] silent the longest. On failure fds holds the descriptors opened so far.
    for (int i = 0; i < DDE_CONV_MAX; i++) {
        int fd = connect_to(path);
        if (fd < 0)
            return false;
        fds->push_back(fd);
        if (ask(fd, "CONNECT QUIRMEX SYSTEM") != "OK\n")
            return false;
    }
    return true;
}

/* A peer exchanging requests every 100 ms keeps its place while as many
** newcomers as there are places come and speak: the places of the silent
** ones go, the silent longest first, and the newcomers are served. */
TEST_F(server_env, AnExchangingPeerIsNeverDroppedForNewcomers)
{
    ASSERT_EQ(dde_start(record_hook), 1);
    std::vector<int> fds;
    ASSERT_TRUE(take_every_place(sock(), &fds));
    /* the silent ones were last heard in turn, fds[1] longest ago; fds[0]
       exchanges every 100 ms from now on, while the newcomers come */
    int acks = 0;
    timespec last;
    auto exchange = [&]() {
        EXPECT_EQ(ask(fds[0], "EXEC [busy()]"), "ACK 7 2\n") << "after " << acks << " executes";
        acks++;
        clock_gettime(CLOCK_MONOTONIC, &last);
    };
    // Moves fds[0] from the peer silent longest to the one heard last, which leaves fds[1] first
    // in line to be dropped.
    exchange();
    std::vector<int> news;
    for (int i = 0; i < DDE_CONV_MAX; i++) {
        int fd = connect_to(sock());
        ASSERT_GE(fd, 0);
        send_all(fd, "CONNECT QUIRMEX SYSTEM\n");
        news.push_back(fd);
        plat_watch_serve();
        if (ms_since(last) >= 100)
            exchange();
    }
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    while (ms_since(t0) < 1500) {
        // Serves for what is left of the 100 ms: if the last exchange was 30 ms ago, for 70 ms; if
        // it is overdue, not at all.
        serve_for(std::max<int64_t>(0, 100 - ms_since(last)));
        exchange();
    }
    // 1500 ms at one exchange every 100 ms would give about 15; 10 leaves room for a slow machine.
    EXPECT_GE(acks, 10);
    /* every newcomer was let in and answered, in the places of the silent
       ones (the last in that of the newcomer silent longest by then) */
    size_t served = 0;
    for (int fd : news) {
        pollfd q = {fd, POLLIN, 0};
        char buf[8];
        // Looks without waiting and without taking the bytes. A newcomer that was answered and has
        // since lost its place still counts, because its reply stays readable after the hang-up.
        served += poll(&q, 1, 0) == 1 && recv(fd, buf, 3, MSG_PEEK) == 3 && std::string(buf, 3) == "OK\n";
    }
    EXPECT_EQ(served, static_cast<size_t>(DDE_CONV_MAX));
    bool eof = false;
    EXPECT_EQ(serve_read(fds[1], &eof, 0), "");
    EXPECT_TRUE(eof) << "the peer silent longest went";
    for (int fd : fds)
        close(fd);
    for (int fd : news)
        close(fd);
}

TEST_F(server_env, ANewcomerThatSpeaksTakesThePlaceOfThePeerSilentLongest)
{
    ASSERT_EQ(dde_start(record_hook), 1);
    std::vector<int> fds;
    ASSERT_TRUE(take_every_place(sock(), &fds));
    /* all places taken by peers that stay silent: a newcomer that speaks is
       served within the second, in place of the one silent longest */
    EXPECT_EQ(ask(fds[0], "EXEC [early()]"), "ACK 7 2\n");
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    int extra = connect_to(sock());
    ASSERT_GE(extra, 0);
    EXPECT_EQ(ask(extra, "CONNECT QUIRMEX SYSTEM"), "OK\n");
    EXPECT_LT(ms_since(t0), 1000);
    bool eof = false;
    EXPECT_EQ(serve_read(fds[1], &eof, 0), "");
    EXPECT_TRUE(eof) << "the peer silent longest made room";
    close(fds[1]);
    // From here on fds lists only peers that still hold a place; extra has the one that was freed.
    fds.erase(fds.begin() + 1);
    EXPECT_EQ(ask(fds[0], "EXEC [still()]"), "ACK 7 2\n");
    /* a newcomer that never speaks takes nobody's place and is dropped in time */
    int mute = connect_to(sock());
    ASSERT_GE(mute, 0);
    // 300 ms more than the time allowed, so that the drop has surely been carried out when it is
    // checked.
    serve_for(DDE_HELLO_MS + 300);
    EXPECT_EQ(serve_read(mute, &eof, 0), "");
    EXPECT_TRUE(eof);
    close(mute);
    EXPECT_EQ(peers_now(), DDE_CONV_MAX);
    // All the old peers must still be answered, which shows that the mute one cost nobody a place.
    for (int fd : fds)
        EXPECT_EQ(ask(fd, "EXEC [x()]"), "ACK 7 2\n");
    EXPECT_EQ(ask(extra, "EXEC [x()]"), "ACK 7 2\n");
    /* a peer that opens no conversation is dropped after the same time */
    close(fds.back());
    fds.pop_back();
    int silent = connect_to(sock());
    // The closed peer's place went to the silent one, so the count is back at the maximum. Once
    // the time is over it must be one lower, with nobody waiting to take the place.
    serve_for(100);
    EXPECT_EQ(peers_now(), DDE_CONV_MAX);
    serve_for(DDE_HELLO_MS);
    EXPECT_EQ(peers_now(), DDE_CONV_MAX - 1);
    close(silent);
    close(extra);
    for (int fd : fds)
        close(fd);
}

TEST_F(server_env, PeersThatHungUpWhileWaitingMakeRoomForANewcomer)
{
    ASSERT_EQ(dde_start(record_hook), 1);
    std::vector<int> fds;
    ASSERT_TRUE(take_every_place(sock(), &fds));
    /* a full queue of peers that spoke, then hung up before the server
       looked at them again */
    std::vector<int> gone;
    // Served after each one, so that they are taken in to wait one by one and do not pile up in
    // the listening socket's queue.
    for (int i = 0; i < DDE_WAIT_MAX; i++) {
        int fd = connect_to(sock());
        ASSERT_GE(fd, 0);
        send_all(fd, "CONNECT QUIRMEX SYSTEM\n");
        gone.push_back(fd);
        plat_watch_serve();
    }
    serve_for(20);
    for (int fd : gone)
        close(fd);
    int good = connect_to(sock());
    ASSERT_GE(good, 0);
    send_all(good, "CONNECT QUIRMEX SYSTEM\n");
    /* the places' peers keep speaking, so the newcomer waits its turn */
    bool eof = false;
    std::string got;
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    while (got.empty() && !eof && ms_since(t0) < 1500) {
        // Each call runs a full second unless the newcomer is hung up on. Waiting without an
        // answer is allowed here; being turned away for the sake of peers already gone is not.
        got = serve_read(good, &eof, 0);
        for (int fd : fds)
            send_all(fd, "EXEC [x()]\n");
    }
    EXPECT_FALSE(eof) << "a live newcomer was turned away";
    close(good);
    for (int fd : fds)
        close(fd);
}

TEST_F(server_env, ANewcomerThatSpeaksWhileAnExecuteRunsWaitsItsTurn)
{
    ASSERT_EQ(dde_start(record_hook), 1);
    std::vector<int> fds;
    ASSERT_TRUE(take_every_place(sock(), &fds));
    int good = connect_to(sock());
    ASSERT_GE(good, 0);
    // Lets the newcomer be taken in to wait before it says anything, so that its first words
    // arrive while the execute runs.
    for (int i = 0; i < 5; i++)
        plat_watch_serve();
    /* in one round: an execute that pumps, and the newcomer's first words,
       which the pump inside the execute already sees */
    send_all(fds[0], "EXEC [x()]\n");
    send_all(good, "CONNECT QUIRMEX SYSTEM\n");
    bool eof = false;
    EXPECT_EQ(serve_read(good, &eof), "OK\n");
    EXPECT_FALSE(eof) << "a waiting newcomer was taken for gone";
    EXPECT_EQ(ask(good, "EXEC [good()]"), "ACK 7 2\n");
    // The hook serves 20 times within [x()], yet [good()] comes after it, once each: nothing was
    // lost or run twice.
    EXPECT_EQ(hook_texts, (std::vector<std::string>{"[x()]", "[good()]"}));
    close(good);
    for (int fd : fds)
        close(fd);
}

// The test below makes its crowd by casting i % 8 to this type, so the values must stay
// consecutive from 0 and that 8 must follow the number of kinds.
enum hostile_kind {
    SILENT_AFTER_CONNECT, NEVER_CONNECT, NEVER_READ, CHURN,
    GARBAGE,        /* lines that are no request, as fast as they are answered */
    HALF_LINE,      /* the start of a request, then silence */
    HUGE_LINE,      /* a megabyte without a newline */
    HANG_UP_MID,    /* a conversation opened, an execute begun, then gone */
};

/* In a child process: hostile peers of the given kinds for ms, each coming
   back as soon as it is dropped. */
[[noreturn]] void hostile_run(const std::string &path, const std::vector<hostile_kind> &kinds, int ms)
{
    /* the server's own descriptors, copied by the fork, would keep its peers open */
    for (int fd = 3; fd < 1024; fd++)
        close(fd);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    std::vector<int> fds(kinds.size(), -1);
    // How much of the long line each HUGE_LINE peer has sent so far; it starts from 0 again with
    // each new connection.
    std::vector<size_t> sent(kinds.size(), 0);
    static const std::string mega(1 << 20, 'x');
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    while (ms_since(t0) < ms) {
        for (size_t i = 0; i < kinds.size(); i++) {
            int &fd = fds[i];
            if (fd < 0) {
                // Non-blocking, because this one loop plays all the peers: one stuck on a full
                // queue would silence the others. A connect that fails is tried again in the next
                // round.
                fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                    close(fd);
                    fd = -1;
                    continue;
                }
                sent[i] = 0;
                if (kinds[i] == HALF_LINE)
                    send(fd, "CONNECT QUIRMEX SYS", 19, MSG_NOSIGNAL);
                else if (kinds[i] == HANG_UP_MID) {
                    // 23 bytes of CONNECT with its newline and 8 of the unfinished execute make
                    // the 31; the socket is closed at once, before any answer.
                    send(fd, "CONNECT QUIRMEX SYSTEM\nEXEC [x(", 31, MSG_NOSIGNAL);
                    close(fd);
                    fd = -1;
                } else if (kinds[i] != NEVER_CONNECT && kinds[i] != GARBAGE && kinds[i] != HUGE_LINE)
                    send(fd, "CONNECT QUIRMEX SYSTEM\n", 23, MSG_NOSIGNAL);
                continue;
            }
            bool gone = false;
            char buf[256];
            switch (kinds[i]) {
            case SILENT_AFTER_CONNECT:
            case NEVER_CONNECT: {
                ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                // Replies are read and thrown away; only an end of file or a real error says that
                // the server dropped this peer.
                gone = n == 0 || (n < 0 && errno != EAGAIN);
                break;
            }
            case NEVER_READ:
                // Sends without ever receiving, so the replies pile up on the server's side.
                // EAGAIN means that the way to the server is full, not that the peer is gone.
                gone = send(fd, "EXEC [x()]\n", 11, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN;
                break;
            case CHURN:
            case HANG_UP_MID:
                gone = true;
                break;
            case GARBAGE: {
                gone = send(fd, "\x01\xff what?\n", 10, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN;
                ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                gone = gone || n == 0 || (n < 0 && errno != EAGAIN);
                break;
            }
            case HALF_LINE: {
                ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                gone = n == 0 || (n < 0 && errno != EAGAIN);
                break;
            }
            case HUGE_LINE:
                if (sent[i] < mega.size()) {
                    ssize_t n = send(fd, mega.data() + sent[i], mega.size() - sent[i], MSG_NOSIGNAL | MSG_DONTWAIT);
                    gone = n < 0 && errno != EAGAIN;
                    // A send that would block returns -1 and must not move the position. Once the
                    // whole megabyte is out, the peer only waits to be hung up on.
                    sent[i] += n > 0 ? static_cast<size_t>(n) : 0;
                } else {
                    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                    gone = n == 0 || (n < 0 && errno != EAGAIN);
                }
                break;
            }
            if (gone) {
                close(fd);
                fd = -1;
            }
        }
        usleep(1000);
    }
    // Leaves without running the exit handlers or returning into the test, whose TearDown would
    // otherwise remove the parent's directories.
    _exit(0);
}

/* A well-behaved client, on its own thread: connects, opens a conversation
   and runs an execute, `times` times; the slowest in ms, or -1 on a failure. */
void good_client(const std::string &path, int times, int64_t *worst, std::string *why, std::atomic<bool> *done)
{
    *worst = 0;
    // Runs off the main thread, so it reports through worst and why, which the test reads only
    // after join; done is set last on every way out.
    for (int k = 0; k < times && *worst >= 0; k++) {
        timespec t0;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        int fd = connect_to(path);
        if (fd < 0) {
            *why = "connect: " + std::string(strerror(errno));
            *worst = -1;
            break;
        }
        // A reply that does not come ends the read after 3 s, so the thread finishes and can be
        // joined even when the server fails.
        timeval tv = {3, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string got;
        for (const char *req : {"CONNECT QUIRMEX SYSTEM\n", "EXEC [good()]\n"}) {
            send_all(fd, req);
            char ch;
            while (recv(fd, &ch, 1, 0) == 1 && ch != '\n')
                got += ch;
            // The bar takes the place of the newline, so a good run reads "OK|ACK 7 2|" and a
            // missing reply shows as an empty field.
            got += '|';
        }
        close(fd);
        if (got != "OK|ACK 7 2|") {
            *why = "replies " + got + " after " + std::to_string(ms_since(t0)) + " ms: " + strerror(errno);
            *worst = -1;
            break;
        }
        *worst = std::max(*worst, ms_since(t0));
        // The pause lies outside the measured time and gives the hostile peers a chance to take
        // the places back.
        usleep(50000);
    }
    *done = true;
}

TEST_F(server_env, AWellBehavedClientIsServedWithinASecondWhateverTheOthersDo)
{
    ASSERT_EQ(dde_start(record_hook), 1);
    auto many = [](hostile_kind k, int n) { return std::vector<hostile_kind>(static_cast<size_t>(n), k); };
    std::vector<hostile_kind> all, crowd;
    for (hostile_kind k : {SILENT_AFTER_CONNECT, NEVER_CONNECT, NEVER_READ, CHURN})
        for (int i = 0; i < 12; i++)
            all.push_back(k);
    /* 200, each kind about as often */
    for (int i = 0; i < 200; i++)
        crowd.push_back(static_cast<hostile_kind>(i % 8));
    struct {
        const char               *what;
        std::vector<hostile_kind> kinds;
    } mixes[] = {
        {"silent after CONNECT", many(SILENT_AFTER_CONNECT, 24)},
        {"never CONNECT", many(NEVER_CONNECT, 24)},
        {"never read", many(NEVER_READ, 24)},
        {"churn", many(CHURN, 24)},
        {"all four", all},
        {"100 silent, back as soon as dropped", many(NEVER_CONNECT, 100)},
        {"200 of every kind", crowd},
    };
    for (const auto &mix : mixes) {
        // Each earlier good client has been joined by now, so the fork copies a process without
        // that second thread.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            hostile_run(sock(), mix.kinds, 6000);
        serve_for(400);                      /* the hostile ones take every place first */
        int64_t worst = 0;
        std::string why;
        std::atomic<bool> done{false};
        std::thread good(good_client, sock(), 3, &worst, &why, &done);
        timespec t0;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        // The server needs this thread: the client's replies come only while this loop serves. The
        // time limit ends the loop if the client does not finish.
        while (!done && ms_since(t0) < 20000) {
            plat_watch_block(-1, 5);
            plat_watch_serve();
        }
        good.join();
        // Killing the child closes all its sockets at once, and waiting for it makes sure that
        // this has happened before the places are counted.
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        EXPECT_GE(worst, 0) << mix.what << ": " << why;
        EXPECT_LT(worst, 1000) << mix.what;
        /* the hostile ones' places come free again */
        serve_for(300);
        // Also keeps the mixes apart: the next one must not start with peers left over from this
        // one.
        EXPECT_EQ(peers_now(), 0) << mix.what;
        hook_texts.clear();
    }
}

TEST_F(server_env, APeerThatNeverReadsIsDroppedWithItsReplies)
{
    ASSERT_EQ(dde_start(record_hook), 1);
    int fd = connect_to(sock());
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ask(fd, "CONNECT QUIRMEX SYSTEM");
    /* requests go on, replies are never taken */
    std::string many;
    // 200 requests of 11 bytes, 2200 bytes a batch, ask for 200 replies of 8 bytes each.
    for (int i = 0; i < 200; i++)
        many += "EXEC [x()]\n";
    bool dropped = false;
    for (int round = 0; round < 400 && !dropped; round++) {
        // EPIPE tells that the server hung up. A full buffer gives EAGAIN instead, and the rounds
        // go on.
        if (send(fd, many.data(), many.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EPIPE)
            dropped = true;
        for (int i = 0; i < 50; i++)
            plat_watch_serve();
        // However many requests come in, the replies kept for one peer stay bounded; the 64 leaves
        // room for the reply that crosses the limit.
        for (dde_conv *c = dde_conv_any(); c; c = c->next)
            EXPECT_LE(c->out.size(), DDE_OUT_MAX + 64);
        // There is only this one peer, so an empty list means that it was dropped.
        dropped = dropped || dde_conv_any() == nullptr;
    }
    EXPECT_TRUE(dropped);
    close(fd);
}

TEST_F(server_env, NoExecuteStartsWhileAnotherRuns)
{
    ASSERT_EQ(dde_start(record_hook), 1);
    int a = connect_to(sock()), b = connect_to(sock());
    ask(a, "CONNECT QUIRMEX SYSTEM");
    ask(b, "CONNECT QUIRMEX SYSTEM");
    send_all(a, "EXEC [first()]\n");
    // Both requests are there before either is served, so the second is waiting while the hook for
    // the first pumps the server; that is the moment it must not be taken.
    send_all(b, "EXEC [second()]\n");
    EXPECT_EQ(serve_read(a), "ACK 7 2\n");
    EXPECT_EQ(serve_read(b), "ACK 7 2\n");
    EXPECT_EQ(hook_texts.size(), 2u);
    EXPECT_EQ(hook_depth_max, 1);
    close(a);
    close(b);
}

TEST_F(server_env, AdviseGoesToThePeersAdvisingThatItem)
{
    ASSERT_EQ(dde_init(), 0);
    int on = connect_to(sock()), off = connect_to(sock()), sys = connect_to(sock());
    EXPECT_EQ(ask(on, "CONNECT QUIRMEX KELTRAX"), "OK\n");
    EXPECT_EQ(ask(on, "ADVSTART ON"), "OK\n");
    EXPECT_EQ(ask(off, "CONNECT QUIRMEX KELTRAX"), "OK\n");
    EXPECT_EQ(ask(off, "ADVSTART OFF"), "OK\n");
    EXPECT_EQ(ask(sys, "CONNECT QUIRMEX SYSTEM"), "OK\n");
    // Sent once, with three peers connected: the one that asked for ON gets it, and the reads
    // further down show that nobody received what they had not asked for.
    EXPECT_EQ(dde_advise_on(), 0);
    EXPECT_EQ(serve_read(on), "ADVISE ON\n");
    EXPECT_EQ(dde_advise_off(), 0);
    EXPECT_EQ(serve_read(off), "ADVISE OFF\n");
    // These two reads last a full second each, since silence can only be shown by waiting.
    EXPECT_EQ(serve_read(sys, nullptr, 0), "");
    EXPECT_EQ(serve_read(on, nullptr, 0), "");
    dde_exit();
    // With the server gone the call has to report failure, not just send to nobody.
    EXPECT_EQ(dde_advise_on(), -1);
    close(on);
    close(off);
    close(sys);
}

TEST_F(server_env, APeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(dde_start(record_hook), 1);
    /* opened up so that the other user reaches the socket at all */
    chmod(testing::TempDir().c_str(), 0755);
    chmod(run.substr(0, run.size() - 4).c_str(), 0755);
    // Opened only after dde_start, which would have passed over a runtime directory open to others
    // and put the socket elsewhere.
    chmod(run.c_str(), 0755);
    // Connecting to a Unix socket takes write permission on its file. With the modes out of the
    // way, only the server's own check of the peer's user is left to refuse it.
    chmod(sock().c_str(), 0666);
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused. The exit
        // codes from 10 to 13 tell which step went wrong.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        int fd = connect_to(sock());
        if (fd < 0)
            _exit(11);
        send_all(fd, "CONNECT QUIRMEX SYSTEM\n");
        char buf[16];
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0)
            _exit(12);
        /* hung up: an end of file, or a reset when the request was unread */
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // Any byte received is a failure: the peer must not even be told NO.
        _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 13);
    }
    int status = 0;
    for (;;) {
        // The child waits up to 3 s for the server, which runs in this process, so the parent has
        // to keep serving and may only look for the child's end without blocking.
        plat_watch_serve();
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        usleep(1000);
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's peer is hung up on unanswered";
}
