/*
** ddecl.cpp -- the command server's client library.
*/
#include "ddecl.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "exchange/dde_place.h"

// Talks to the command server over a Unix stream socket in lines ended by LF. Opening connects and
// then runs the CONNECT exchange through the same ask path that later requests use: send one whole
// line, then read one line back. Reads go through the buffer in the ddecl, so bytes that arrive
// after one LF wait there for the next read.
int ddecl_open(ddecl *c, const char *path, const char *topic)
{
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    if (path) {
        // A path that exactly fills sun_path is refused too, since strcpy also writes the
        // terminating NUL.
        if (strlen(path) >= sizeof a.sun_path)
            return -1;
        strcpy(a.sun_path, path);
    } else {
        char why[600];
        if (dde_sock_place(a.sun_path, sizeof a.sun_path, why, sizeof why) != 0)
            return -1;
    }
    c->in.clear();
    c->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c->fd < 0)
        return -1;
    if (connect(c->fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ddecl_close(c);
        return -1;
    }
    std::string reply;
    if (ddecl_ask(c, std::string("CONNECT QUIRMEX ") + topic, &reply) != 0) {
        ddecl_close(c);
        return -1;
    }
    if (reply != "OK") {
        ddecl_close(c);
        return -2;
    }
    return 0;
}

void ddecl_close(ddecl *c)
{
    if (c->fd >= 0)
        close(c->fd);
    // With fd at -1, a second close does nothing.
    c->fd = -1;
}

int ddecl_send(ddecl *c, const std::string &line)
{
    std::string out = line;
    out += '\n';
    size_t at = 0;
    while (at < out.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE would by
        // default end the process.
        ssize_t n = send(c->fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        // send may take only part of the line, so the loop goes on from the first unsent byte.
        at += static_cast<size_t>(n);
    }
    return 0;
}

int ddecl_read(ddecl *c, std::string *line, int timeout_ms)
{
    for (;;) {
        size_t lf = c->in.find('\n');
        // Buffered lines are served before polling: if "OK\nAB" arrives, this call returns "OK"
        // and "AB" stays until its LF comes.
        if (lf != std::string::npos) {
            *line = c->in.substr(0, lf);
            c->in.erase(0, lf + 1);
            return 1;
        }
        pollfd p = {c->fd, POLLIN, 0};
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            return 0;
        char buf[4096];
        ssize_t n = r < 0 ? -1 : recv(c->fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        c->in.append(buf, static_cast<size_t>(n));
    }
}

int ddecl_ask(ddecl *c, const std::string &line, std::string *reply)
{
    if (ddecl_send(c, line) != 0)
        return -1;
    return ddecl_read(c, reply, -1) == 1 ? 0 : -1;
}
