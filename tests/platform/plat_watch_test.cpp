// The watched descriptors' events reach only the registration they were
// polled for, and only while still current: a function may serve from
// inside, close a descriptor whose number comes back for another, or change
// what another watches for, before that other's turn in the same round.
#include "platform/plat_watch.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Checks that plat_watch_serve drops an event or a timed wake that went out of date earlier in the
// same round. Each case watches one end of two socket pairs and makes both due before serving. The
// function served first then changes the registration of the second, and the counters show whether
// the second was still called. The order of registration matters, as the descriptor added first is
// expected to be served first.
struct calls {
    int n = 0;
    int stale = 0;      /* called with nothing to read and no hang-up */
};

/* Reads the one byte its peer wrote. */
void take_byte(int fd, int revents, void *arg)
{
    calls *c = static_cast<calls *>(arg);
    c->n++;
    char ch;
    // The read must not block: a wrongly delivered event finds no byte, and it should be counted
    // here instead of hanging the test.
    if (recv(fd, &ch, 1, MSG_DONTWAIT) != 1 && !(revents & (POLLHUP | POLLERR)))
        c->stale++;
}

// In each pair index 0 is the watched end and index 1 the peer that writes. The -1 marks a pair
// that was never opened, so the cleanup can skip it.
struct round_env {
    int    a[2] = {-1, -1}, b[2] = {-1, -1}, again[2] = {-1, -1};
    calls  first, second, reborn;
    void (*between)(round_env *) = nullptr;
};

/* The first watched descriptor's function: its byte, then what the case does. */
void first_fn(int fd, int revents, void *arg)
{
    round_env *e = static_cast<round_env *>(arg);
    // The byte is taken before the case runs. In the first case between serves again from inside,
    // and a byte still unread would call this function once more, without end.
    take_byte(fd, revents, &e->first);
    e->between(e);
}

}  // namespace

TEST(PlatWatch, AnEventStaleByItsTurnIsNotDelivered)
{
    // In the first row the inner round delivers b's byte, so the outer one must not call again: 1
    // call, not 2. In the second the new peer has written nothing, so neither counter moves. In
    // the third the byte is still there, but reading is no longer watched for.
    struct row {
        const char *what;
        void (*between)(round_env *);
        int second_calls, reborn_calls;
    };
    const row rows[] = {
        {"served from inside (a box that pumps)", [](round_env *) { plat_watch_serve(); }, 1, 0},
        {"the number came back for another peer",
         [](round_env *e) {
             plat_watch_remove(e->b[0]);
             ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, e->again), 0);
             // dup2 forces the reuse of the number: it closes the old socket and puts the new one
             // in its place. The spare descriptor is then closed, and again[0] becomes another
             // name for b[0].
             ASSERT_EQ(dup2(e->again[0], e->b[0]), e->b[0]);
             close(e->again[0]);
             e->again[0] = e->b[0];
             ASSERT_EQ(plat_watch_add(e->again[0], POLLIN, take_byte, &e->reborn), 0);
         },
         0, 0},
        {"watched for its hang-up alone",
         [](round_env *e) { plat_watch_events(e->b[0], POLLHUP); }, 0, 0},
    };
    for (const row &r : rows) {
        round_env e;
        e.between = r.between;
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, e.a), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, e.b), 0);
        ASSERT_EQ(plat_watch_add(e.a[0], POLLIN, first_fn, &e), 0);
        ASSERT_EQ(plat_watch_add(e.b[0], POLLIN, take_byte, &e.second), 0);
        ASSERT_EQ(write(e.a[1], "a", 1), 1);
        ASSERT_EQ(write(e.b[1], "b", 1), 1);
        // The result counts the descriptors found ready, not the functions called: it is 2 even in
        // the rows where the second function is never run.
        EXPECT_EQ(plat_watch_serve(), 2) << r.what;
        EXPECT_EQ(e.first.n, 1) << r.what;
        EXPECT_EQ(e.second.n, r.second_calls) << r.what;
        EXPECT_EQ(e.reborn.n, r.reborn_calls) << r.what;
        EXPECT_EQ(e.second.stale + e.reborn.stale, 0) << r.what;
        plat_watch_remove(e.a[0]);
        plat_watch_remove(e.b[0]);
        EXPECT_EQ(plat_watch_count(), 0) << r.what;
        // again[0] is left out because it is either unopened or the same number as b[0], which
        // would then be closed twice.
        for (int fd : {e.a[0], e.a[1], e.b[0], e.b[1], e.again[1]})
            if (fd >= 0)
                close(fd);
    }
}

namespace {

int      woken;
int      woken_fd = -1;
uint32_t wake_anew;

// Calls for other events add 0, so only wakes by time are counted.
void count_wake(int, int revents, void *) { woken += (revents & PLAT_WATCH_TIME) != 0; }

void set_wake(int fd, int, void *)
{
    char ch;
    (void)recv(fd, &ch, 1, MSG_DONTWAIT);
    // Runs while b's wake is already due in this round. A value of 0 leaves that wake as it
    // stands.
    if (wake_anew != 0)
        plat_watch_wake(woken_fd, wake_anew);
}

}  // namespace

TEST(PlatWatch, AWakeSetAnewBeforeItsTurnKeepsItsNewTime)
{
    const struct {
        const char *what;
        uint32_t    anew;       /* 0: left alone */
        int         calls;
    } rows[] = {
        {"left alone", 0, 1},
        {"set later", 60000, 0},
        {"cancelled", PLAT_WATCH_NEVER, 0},
    };
    for (const auto &r : rows) {
        int a[2], b[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, a), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, b), 0);
        woken = 0;
        woken_fd = b[0];
        wake_anew = r.anew;
        ASSERT_EQ(plat_watch_add(a[0], POLLIN, set_wake, nullptr), 0);
        ASSERT_EQ(plat_watch_add(b[0], POLLIN, count_wake, nullptr), 0);
        // A wake of 0 is due at once, so it falls in the same round as the byte written to the
        // first pair.
        plat_watch_wake(b[0], 0);
        ASSERT_EQ(write(a[1], "a", 1), 1);
        plat_watch_serve();
        EXPECT_EQ(woken, r.calls) << r.what;
        plat_watch_serve();
        EXPECT_EQ(woken, r.calls) << r.what << ": a wake comes once, at its time";
        plat_watch_remove(a[0]);
        plat_watch_remove(b[0]);
        for (int fd : {a[0], a[1], b[0], b[1]})
            close(fd);
    }
}
