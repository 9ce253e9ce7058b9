/*
** dde_srv.cpp -- the command server: a Unix-domain socket of the user's own,
** served from the message pumps on the one thread. Peers speak LF-ended
** lines: CONNECT, ADVSTART and EXEC; the server pushes ADVISE lines to the
** peers of the digitizer topic that asked for them.
*/
#include "exchange/dde.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

#include "framework/file.h"
#include "platform/plat.h"
#include "platform/plat_watch.h"

namespace {

constexpr char DDE_SERVICE[] = "QUIRMEX";

struct dde_server {
    int         listen_fd = -1;
    char        path[sizeof(sockaddr_un::sun_path)] = {};
    dev_t       dev = 0;
    ino_t       ino = 0;
    dde_hook_fn hook = nullptr;
    int         enabled = 0;
    int         busy = 0;         /* an execute runs: nothing else is taken */
    int         peers = 0;
    uint32_t    executes = 0;
};

/* A peer accepted while all places are taken: not read until let in. */
struct dde_wait {
    int     fd;
    int64_t since;
    int     spoke;     /* bytes of a request wait in its socket */
};

dde_server               srv;
dde_conv                *conv_head;
std::vector<dde_wait *>  waiting;     /* in the order they came */

void dde_note(const char *why)
{
    log_printf("command server: %s\n", why);
    fprintf(stderr, "quirmex: command server: %s\n", why);
}

void dde_counts() { plat_clients_note(srv.executes, srv.peers + static_cast<int32_t>(waiting.size())); }

void dde_wait_drop(size_t i)
{
    dde_wait *w = waiting[i];
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
    plat_watch_remove(w->fd);
    close(w->fd);
    delete w;
    dde_counts();
}

void dde_tend();

void dde_watch_peer(dde_conv *c)
{
    plat_watch_events(c->fd, srv.busy ? 0 : POLLIN | (c->out.empty() ? 0 : POLLOUT));
}

/* A silent newcomer is given this long to write its first request before a
   full queue lets it go for another newcomer. */
constexpr int64_t DDE_WRITE_GRACE_MS = DDE_HELLO_MS / 20;

/* The queue's oldest peer that has not spoken, or waiting.size(). */
size_t dde_oldest_silent()
{
    size_t i = 0;
    while (i < waiting.size() && waiting[i]->spoke)
        i++;
    return i;
}

/* Newcomers are accepted while the queue has room, or may have once its
   oldest silent peer has had its grace; else they wait in the socket's own
   queue, unaccepted (never turned away). */
void dde_watch_listen(int64_t now)
{
    if (srv.listen_fd < 0)
        return;
    bool room = waiting.size() < static_cast<size_t>(DDE_WAIT_MAX);
    size_t i = dde_oldest_silent();
    if (!room && i < waiting.size() && now - waiting[i]->since >= DDE_WRITE_GRACE_MS)
        room = true;
    plat_watch_events(srv.listen_fd, srv.busy || !room ? 0 : POLLIN);
}

void dde_pause(int on)
{
    srv.busy = on;
    dde_watch_listen(plat_watch_now());
    for (dde_conv *c = conv_head; c; c = c->next)
        dde_watch_peer(c);
}

void dde_drop(dde_conv *c)
{
    dde_conv_remove(c);
    plat_watch_remove(c->fd);
    close(c->fd);
    delete c;
    srv.peers--;
    dde_counts();
}

/* Sends what waits; -1 when the peer is gone or has left too much unread. */
int dde_flush(dde_conv *c)
{
    while (!c->out.empty()) {
        ssize_t n = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == EINTR)
                continue;
            return -1;
        }
        c->out.erase(0, static_cast<size_t>(n));
    }
    if (c->out.size() > DDE_OUT_MAX)
        return -1;
    dde_watch_peer(c);
    return 0;
}

void dde_serve_peer(int fd, int revents, void *arg)
{
    dde_conv *c = static_cast<dde_conv *>(arg);
    if ((revents & POLLOUT) && dde_flush(c) != 0) {
        dde_drop(c);
        return;
    }
    if (!(revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    /* a few requests per turn: the bytes of later ones stay in the socket,
       so the window's input and the other peers get their turn */
    for (int k = 0; k < DDE_TURN_MAX; k++) {
        char buf[2 * (DDE_LINE_MAX + 1)];
        ssize_t n = recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {                       /* hang-up (a half line is dropped) or failure */
            dde_drop(c);
            return;
        }
        const char *lf = static_cast<const char *>(memchr(buf, '\n', static_cast<size_t>(n)));
        size_t take = lf ? static_cast<size_t>(lf - buf) + 1 : static_cast<size_t>(n);
        if (recv(fd, buf, take, MSG_DONTWAIT) != static_cast<ssize_t>(take)) {
            dde_drop(c);
            return;
        }
        size_t body = lf ? take - 1 : take;
        if (c->in.size() + body > static_cast<size_t>(DDE_LINE_MAX)) {
            dde_drop(c);                    /* a line longer than the protocol allows */
            return;
        }
        c->in.append(buf, body);
        if (!lf)
            return;
        std::string line;
        line.swap(c->in);
        uint32_t refused = c->refused;
        if (dde_request(c, line.data(), line.size(), srv.hook) != 0 || dde_flush(c) != 0) {
            dde_drop(c);
            return;
        }
        /* a refused line is no exchange: it keeps no place */
        if (c->refused == refused)
            c->heard = plat_watch_now();
        /* one execute per turn: what it queued is taken before the next runs,
           as when every execute was a message of its own */
        if (line.compare(0, 5, "EXEC ") == 0)
            return;
    }
}

void dde_on_peer(int fd, int revents, void *arg)
{
    dde_serve_peer(fd, revents, arg);
    dde_tend();
}

/* The place a waiting peer that has spoken may take: that of the peer
   silent longest among those in no exchange, i.e. with no request answered
   for DDE_IDLE_MS, or refused before opening a conversation. A peer
   exchanging requests keeps its place however long newcomers wait. */
dde_conv *dde_victim(int64_t now)
{
    dde_conv *v = nullptr;
    for (dde_conv *c = conv_head; c; c = c->next) {
        bool idle = now - c->heard >= DDE_IDLE_MS;
        bool stranger = c->topic == DDE_TOPIC_NONE && c->refused > 0;
        if ((idle || stranger) && (!v || c->heard < v->heard))
            v = c;
    }
    return v;
}

int dde_let_in(int fd, int64_t now)
{
    dde_conv *c = new dde_conv{fd, DDE_TOPIC_NONE, 0, {}, {}, nullptr, now, now};
    if (plat_watch_add(fd, POLLIN, dde_on_peer, c) != 0) {
        close(fd);
        delete c;
        return -1;
    }
    dde_conv_add(c);
    srv.peers++;
    dde_watch_peer(c);
    dde_counts();
    return 0;
}

/* Lets waiting peers in as places allow, drops those that never speak, and
   sets the wake for the next moment any of that can change. */
void dde_tend()
{
    if (srv.busy || srv.listen_fd < 0)
        return;
    int64_t now = plat_watch_now();
    for (dde_conv *c = conv_head, *next; c; c = next) {
        next = c->next;
        if (c->topic == DDE_TOPIC_NONE && now - c->since >= DDE_HELLO_MS)
            dde_drop(c);
    }
    for (size_t i = 0; i < waiting.size();)
        if (!waiting[i]->spoke && now - waiting[i]->since >= DDE_HELLO_MS)
            dde_wait_drop(i);
        else
            i++;
    for (;;) {
        /* the first that has spoken, else the first */
        size_t at = 0;
        while (at < waiting.size() && !waiting[at]->spoke)
            at++;
        bool spoken = at < waiting.size();
        if (!spoken)
            at = 0;
        if (at >= waiting.size())
            break;
        if (srv.peers >= DDE_CONV_MAX) {
            dde_conv *v = spoken ? dde_victim(now) : nullptr;
            if (!v)
                break;
            dde_drop(v);
        }
        dde_wait *w = waiting[at];
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(at));
        plat_watch_remove(w->fd);
        dde_let_in(w->fd, now);
        delete w;
    }
    int64_t due = -1;
    auto upto = [&due](int64_t t) {
        if (due < 0 || t < due)
            due = t;
    };
    bool spoken = false;
    for (const dde_wait *w : waiting) {
        spoken = spoken || w->spoke;
        if (!w->spoke)
            upto(w->since + DDE_HELLO_MS);
    }
    for (const dde_conv *c = conv_head; c; c = c->next) {
        if (c->topic == DDE_TOPIC_NONE)
            upto(c->since + DDE_HELLO_MS);
        if (spoken)
            upto(c->heard + DDE_IDLE_MS);
    }
    /* a full queue takes newcomers again once its oldest silent peer's grace is over */
    size_t oldest = dde_oldest_silent();
    if (waiting.size() >= static_cast<size_t>(DDE_WAIT_MAX) && oldest < waiting.size())
        upto(waiting[oldest]->since + DDE_WRITE_GRACE_MS);
    dde_watch_listen(now);
    plat_watch_wake(srv.listen_fd, due < 0 ? PLAT_WATCH_NEVER : static_cast<uint32_t>(due > now ? due - now : 0));
    dde_counts();
}

/* A waiting peer is only looked at: has it spoken, or gone? */
/* Whether a waiting peer's request has begun to arrive, looked at without
** reading it: 1 it has (marked as having spoken, watched from then on for
** its hang-up alone: nothing more is learnt until it is let in), 0 nothing
** yet, -1 the stream ended or failed. */
static int dde_wait_heard(dde_wait *w)
{
    char b;
    ssize_t n = recv(w->fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        w->spoke = 1;
        plat_watch_events(w->fd, POLLHUP);
        return 1;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

void dde_on_waiting(int, int revents, void *arg)
{
    size_t i = 0;
    while (i < waiting.size() && waiting[i] != arg)
        i++;
    if (i == waiting.size() || !(revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    if (waiting[i]->spoke) {
        dde_wait_drop(i);                   /* hung up: no reply could reach it */
    } else {
        /* (a peer that only stopped sending still waits for replies) */
        int heard = dde_wait_heard(waiting[i]);
        if (heard == 0)
            return;
        if (heard < 0)
            dde_wait_drop(i);
    }
    dde_tend();
}

/* Room in the queue for one more newcomer: 1, or 0 when nobody can go (it
   then stays in the socket's queue, unaccepted, and waits). */
int dde_wait_room()
{
    if (waiting.size() < static_cast<size_t>(DDE_WAIT_MAX))
        return 1;
    /* a busy loop may not have looked at the waiting peers yet: those that
       hung up go first, and one accepted a moment ago that has already
       spoken must not be taken for silent and dropped in favour of later
       newcomers */
    for (size_t i = waiting.size(); i-- > 0;) {
        pollfd q = {waiting[i]->fd, POLLIN, 0};
        if (poll(&q, 1, 0) != 1)
            continue;
        if (q.revents & (POLLHUP | POLLERR | POLLNVAL))
            dde_wait_drop(i);
        else if (!waiting[i]->spoke && (q.revents & POLLIN))
            dde_wait_heard(waiting[i]);
    }
    if (waiting.size() < static_cast<size_t>(DDE_WAIT_MAX))
        return 1;
    /* the oldest silent one goes once it has had its grace (a client between
       its connect and its first write) */
    size_t i = dde_oldest_silent();
    if (i == waiting.size() || plat_watch_now() - waiting[i]->since < DDE_WRITE_GRACE_MS)
        return 0;
    dde_wait_drop(i);
    return 1;
}

void dde_on_listen(int fd, int revents, void *)
{
    for (int k = 0; (revents & POLLIN) && k < DDE_CONV_MAX && dde_wait_room(); k++) {
        int p = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (p < 0)
            break;
        ucred cr = {};
        socklen_t len = sizeof cr;
        if (getsockopt(p, SOL_SOCKET, SO_PEERCRED, &cr, &len) != 0 || cr.uid != geteuid()) {
            close(p);                       /* another user's */
            continue;
        }
        dde_wait *w = new dde_wait{p, plat_watch_now(), 0};
        if (plat_watch_add(p, POLLIN, dde_on_waiting, w) != 0) {
            close(p);
            delete w;
            continue;
        }
        waiting.push_back(w);
    }
    dde_tend();
}

/* The words of a request after its verb: exactly n, split at single blanks. */
int dde_words(const std::string &rest, std::string *w, int n)
{
    size_t at = 0;
    for (int i = 0; i < n; i++) {
        size_t b = rest.find(' ', at);
        if (i == n - 1) {
            if (b != std::string::npos)
                return -1;
            w[i] = rest.substr(at);
        } else {
            if (b == std::string::npos)
                return -1;
            w[i] = rest.substr(at, b - at);
            at = b + 1;
        }
        if (w[i].empty() || w[i].find('\0') != std::string::npos)
            return -1;
    }
    return 0;
}

void dde_post(int item)
{
    for (dde_conv *c = conv_head, *next; c; c = next) {
        next = c->next;
        if (c->topic == DDE_TOPIC_KELTRAX && (c->advise & item)) {
            c->out += item == 1 ? "ADVISE ON\n" : "ADVISE OFF\n";
            /* inside an execute the peer may be the one being served: it is
               dropped after, when its reply is flushed */
            if (dde_flush(c) != 0 && !srv.busy)
                dde_drop(c);
        }
    }
}

}  // namespace

/* ---- Conversation list --------------------------------------------------- */

void dde_conv_add(dde_conv *c)
{
    c->next = conv_head;
    conv_head = c;
}

void dde_conv_remove(dde_conv *c)
{
    for (dde_conv **p = &conv_head; *p; p = &(*p)->next)
        if (*p == c) {
            *p = c->next;
            c->next = nullptr;
            return;
        }
}

int dde_conv_find(const dde_conv *c)
{
    for (const dde_conv *p = conv_head; p; p = p->next)
        if (p == c)
            return 1;
    return 0;
}

dde_conv *dde_conv_any() { return conv_head; }

void dde_conv_disconnect_all()
{
    while (conv_head)
        dde_drop(conv_head);
}

/* ---- Requests ------------------------------------------------------------ */

int dde_request(dde_conv *c, const char *line, size_t n, dde_hook_fn hook)
{
    if (n > static_cast<size_t>(DDE_LINE_MAX))
        return -1;
    std::string l(line, n), w[2];
    if (l.compare(0, 8, "CONNECT ") == 0) {
        bool ok = c->topic == DDE_TOPIC_NONE && dde_words(l.substr(8), w, 2) == 0 &&
                  strcasecmp(w[0].c_str(), DDE_SERVICE) == 0;
        int topic = !ok ? 0 : strcasecmp(w[1].c_str(), "SYSTEM") == 0 ? DDE_TOPIC_SYSTEM
                          : strcasecmp(w[1].c_str(), "KELTRAX") == 0 ? DDE_TOPIC_KELTRAX : 0;
        c->topic = topic ? topic : c->topic;
        c->out += topic ? "OK\n" : "NO\n";
        c->refused += !topic;
    } else if (l.compare(0, 9, "ADVSTART ") == 0) {
        int item = 0;
        if (c->topic == DDE_TOPIC_KELTRAX && dde_words(l.substr(9), w, 1) == 0)
            item = strcasecmp(w[0].c_str(), "ON") == 0 ? 1 : strcasecmp(w[0].c_str(), "OFF") == 0 ? 2 : 0;
        c->advise |= item;
        c->out += item ? "OK\n" : "NO\n";
        c->refused += !item;
    } else if (l.compare(0, 5, "EXEC ") == 0) {
        if (c->topic == DDE_TOPIC_NONE) {
            c->out += "NACK\n";
            c->refused++;
            return 0;
        }
        std::string text(l.c_str() + 5);     /* the text ends at its first NUL */
        dde_tally t = {0, 0};
        if (hook) {
            /* the commands may open boxes that pump: no other request starts meanwhile */
            int was = srv.busy;
            dde_pause(1);
            t = hook(text.c_str());
            dde_pause(was);
        }
        srv.executes++;
        dde_counts();
        char reply[40];
        snprintf(reply, sizeof reply, "ACK %d %d\n", t.ran, t.failed);
        c->out += reply;
    } else {
        c->out += "ERR\n";
        c->refused++;
    }
    return 0;
}

/* ---- The socket ---------------------------------------------------------- */

int dde_start(dde_hook_fn hook)
{
    if (srv.listen_fd >= 0)
        return 1;
    char why[600];
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    if (dde_sock_place(a.sun_path, sizeof a.sun_path, why, sizeof why) != 0) {
        dde_note(why);
        return 0;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        dde_note(strerror(errno));
        return 0;
    }
    /* The socket listens under a private name first and is then linked into
       its place, so a client that finds the name can always connect: bound
       there directly it would refuse connections until listen(). */
    sockaddr_un t = a;
    int n = snprintf(t.sun_path, sizeof t.sun_path, "%s.%ld", a.sun_path, static_cast<long>(getpid()));
    int private_name = n > 0 && static_cast<size_t>(n) < sizeof t.sun_path;
    if (!private_name)
        t = a;
    else
        unlink(t.sun_path);
    mode_t old = umask(077);
    int r = bind(fd, reinterpret_cast<sockaddr *>(&t), sizeof t);
    umask(old);
    if (r == 0 && (chmod(t.sun_path, 0600) != 0 || listen(fd, DDE_WAIT_MAX) != 0))
        r = -2;
    int e = errno;
    if (r == 0 && private_name) {
        r = link(t.sun_path, a.sun_path);
        e = errno;
        if (r != 0 && e == EEXIST) {
            /* a live socket is another instance's; a dead one of ours is
               replaced. The probe never waits: an instance busy with long
               work accepts nothing, and once its queue is full a waiting
               connect would hang this start-up for as long. */
            struct stat st;
            int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            int live = probe >= 0 && (connect(probe, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ||
                                      errno == EAGAIN || errno == EINPROGRESS);
            int refused = !live && errno == ECONNREFUSED;
            if (probe >= 0)
                close(probe);
            if (refused && lstat(a.sun_path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid() &&
                unlink(a.sun_path) == 0) {
                r = link(t.sun_path, a.sun_path);
                e = errno;
            } else {
                e = live ? EADDRINUSE : EEXIST;
            }
        }
        unlink(t.sun_path);
    } else if (r != 0 && e == EADDRINUSE) {
        e = EEXIST;
    }
    struct stat st;
    if (r == 0 && lstat(a.sun_path, &st) != 0) {
        e = errno;
        r = -1;
    }
    if (r != 0) {
        snprintf(why, sizeof why, "%s: %s; running without it", a.sun_path,
                 e == EADDRINUSE ? "another instance serves it" : strerror(e));
        if (r == -2 || (r != 0 && private_name))
            unlink(t.sun_path);
        close(fd);
        dde_note(why);
        return 0;
    }
    if (plat_watch_add(fd, POLLIN, dde_on_listen, nullptr) != 0) {
        unlink(a.sun_path);
        close(fd);
        return 0;
    }
    srv.listen_fd = fd;
    srv.dev = st.st_dev;
    srv.ino = st.st_ino;
    memcpy(srv.path, a.sun_path, sizeof srv.path);
    srv.hook = hook;
    return 1;
}

void dde_stop()
{
    if (srv.listen_fd < 0)
        return;
    dde_conv_disconnect_all();
    while (!waiting.empty())
        dde_wait_drop(waiting.size() - 1);
    plat_watch_remove(srv.listen_fd);
    close(srv.listen_fd);
    srv.listen_fd = -1;
    /* only our own socket: another instance may have replaced it */
    struct stat st;
    if (lstat(srv.path, &st) == 0 && st.st_dev == srv.dev && st.st_ino == srv.ino)
        unlink(srv.path);
    srv.hook = nullptr;
    srv.busy = 0;
}

int dde_enabled() { return srv.enabled; }

int dde_init()
{
    if (dde_start(dde_exec_hook))
        srv.enabled = 1;
    return 0;
}

void dde_exit()
{
    if (!srv.enabled)
        return;
    dde_stop();
    srv.enabled = 0;
}

int dde_advise_on()
{
    if (!srv.enabled)
        return -1;
    dde_post(1);
    return 0;
}

int dde_advise_off()
{
    if (!srv.enabled)
        return -1;
    dde_post(2);
    return 0;
}
