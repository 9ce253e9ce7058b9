/*
** plat_watch.cpp -- descriptors the pumps watch beside the window input (the
** command server's sockets). Everything runs on the one thread: a ready
** descriptor's function is called from inside a pump, never from elsewhere.
*/
#include "platform/plat_int.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <vector>

namespace {

struct watch {
    int           fd;
    int           events;
    plat_watch_fn fn;
    void         *arg;
    int           revents;
    int64_t       due;        /* plat_watch_now() of the wake, -1 none */
    uint32_t      serial;     /* this registration's, told apart from a later one of the number */
    uint32_t      polled;     /* the last poll that looked at it */
};

std::vector<watch> watches;
uint32_t           serials;
uint32_t           polls;
uint32_t           cl_executes;
int32_t            cl_peers;
int                cl_seen;

}  // namespace

int plat_watch_add(int fd, int events, plat_watch_fn fn, void *arg)
{
    if (fd < 0 || !fn)
        return -1;
    for (const watch &w : watches)
        if (w.fd == fd)
            return -1;
    watches.push_back({fd, events, fn, arg, 0, -1, ++serials, 0});
    return 0;
}

void plat_watch_remove(int fd)
{
    for (size_t i = 0; i < watches.size(); i++)
        if (watches[i].fd == fd) {
            watches.erase(watches.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void plat_watch_events(int fd, int events)
{
    for (watch &w : watches)
        if (w.fd == fd)
            w.events = events;
}

void plat_watch_wake(int fd, uint32_t ms)
{
    for (watch &w : watches)
        if (w.fd == fd)
            w.due = ms == PLAT_WATCH_NEVER ? -1 : plat_watch_now() + ms;
}

int64_t plat_watch_now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int plat_watch_count() { return static_cast<int>(watches.size()); }

/* poll over the watched descriptors (and extra): the number ready, revents kept. */
static int plat_watch_poll(int extra, int timeout_ms)
{
    /* a wake due sooner shortens the wait */
    int64_t now = plat_watch_now();
    for (const watch &w : watches)
        if (w.due >= 0) {
            int64_t left = w.due > now ? w.due - now : 0;
            if (timeout_ms < 0 || left < timeout_ms)
                timeout_ms = static_cast<int>(left);
        }
    std::vector<pollfd> p;
    p.reserve(watches.size() + 1);
    /* a paused descriptor would still report a hang-up and make the wait
       spin: it is left out until it is watched again */
    for (const watch &w : watches)
        p.push_back({w.events ? w.fd : -1, static_cast<short>(w.events), 0});
    if (extra >= 0)
        p.push_back({extra, POLLIN, 0});
    if (p.empty()) {
        if (timeout_ms > 0) {
            timespec ts = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
            nanosleep(&ts, nullptr);
        }
        return 0;
    }
    int n;
    do
        n = poll(p.data(), p.size(), timeout_ms);
    while (n < 0 && errno == EINTR && timeout_ms == 0);
    now = plat_watch_now();
    polls++;
    int ready = 0;
    for (size_t i = 0; i < watches.size(); i++) {
        watches[i].revents = n > 0 ? p[i].revents : 0;
        if (n >= 0 && watches[i].events)
            watches[i].polled = polls;
        if (watches[i].due >= 0 && watches[i].due <= now)
            watches[i].revents |= PLAT_WATCH_TIME;     /* cleared when delivered */
        ready += watches[i].revents != 0;
    }
    if (n <= 0)
        return ready;
    if (extra >= 0 && p.back().revents)
        ready++;
    return ready;
}

int plat_watch_ready()
{
    if (watches.empty())
        return 0;
    return plat_watch_poll(-1, 0);
}

void plat_watch_run()
{
    /* the functions may add or remove watches, change what they watch for,
       or serve from inside (a box that pumps): take the ready ones first,
       then deliver each only to the registration it was polled for, only
       what it still watches for, and only while no later poll has looked at
       it (that poll's answer is the current one; what is still ready is
       reported again, poll being level-triggered) */
    struct ready {
        int      fd;
        int      revents;
        uint32_t serial;
        uint32_t polled;
    };
    std::vector<ready> due;
    for (watch &w : watches)
        if (w.revents) {
            due.push_back({w.fd, w.revents, w.serial, w.polled});
            w.revents = 0;
        }
    for (const ready &d : due)
        for (watch &w : watches)
            if (w.fd == d.fd) {
                if (w.serial != d.serial)
                    break;                  /* the number came back for another peer */
                int revents = d.revents;
                if (w.polled != d.polled)
                    revents &= PLAT_WATCH_TIME;
                revents &= (w.events ? w.events | POLLHUP | POLLERR | POLLNVAL : 0) | PLAT_WATCH_TIME;
                if ((revents & PLAT_WATCH_TIME) && (w.due < 0 || w.due > plat_watch_now()))
                    revents &= ~PLAT_WATCH_TIME;    /* delivered from inside, or set anew */
                if (!revents)
                    break;
                if (revents & PLAT_WATCH_TIME)
                    w.due = -1;
                plat_watch_fn fn = w.fn;
                void *arg = w.arg;
                fn(d.fd, revents, arg);
                break;
            }
}

int plat_watch_serve()
{
    int n = plat_watch_ready();
    if (n > 0)
        plat_watch_run();
    return n;
}

int plat_watch_block(int extra, uint32_t ms)
{
    int t = ms == PLAT_WATCH_FOREVER ? -1 : ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
    return plat_watch_poll(extra, t) > 0 ? 1 : 0;
}

void plat_clients_note(uint32_t executes, int32_t peers)
{
    cl_executes = executes;
    cl_peers = peers;
    if (peers > 0)
        cl_seen = 1;
}

void plat_clients_get(uint32_t *executes, int32_t *peers, int *seen)
{
    *executes = cl_executes;
    *peers = cl_peers;
    *seen = cl_seen;
}
