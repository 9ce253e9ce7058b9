/*
** dde_place.cpp -- where the command server's socket lives. The server and
** the shipped client both build this file, so that they agree on the place.
*/
#include "exchange/dde_place.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Chooses a directory that only the effective user can enter and appends the socket's name to it.
constexpr char DDE_SOCK_NAME[] = "QUIRMEX.sock";
}

int dde_sock_place(char *path, size_t size, char *why, size_t why_size)
{
    uid_t uid = geteuid();
    struct stat st;
    char dir[4096];
    const char *x = getenv("XDG_RUNTIME_DIR");
    // lstat does not follow links, so a link here fails the directory test and the temporary
    // directory is used instead.
    if (x && x[0] == '/' && lstat(x, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
        (st.st_mode & 0777) == 0700) {
        snprintf(dir, sizeof dir, "%s", x);
    } else {
        const char *t = getenv("TMPDIR");
        if (!t || t[0] != '/')
            t = "/tmp";
        snprintf(dir, sizeof dir, "%s/quirmex-%u", t, static_cast<unsigned>(uid));
        // An existing directory is no error, as an earlier run may have made it; the check below
        // decides whether it is acceptable.
        if (mkdir(dir, 0700) != 0 && errno != EEXIST) {
            snprintf(why, why_size, "cannot make %s: %s", dir, strerror(errno));
            return -1;
        }
        if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
            snprintf(why, why_size, "%s is a link, another user's or open to others", dir);
            return -1;
        }
    }
    int n = snprintf(path, size, "%s/%s", dir, DDE_SOCK_NAME);
    // snprintf returns the length without the NUL, hence ">=". The sun_path limit holds even when
    // the caller's buffer is larger.
    if (n < 0 || static_cast<size_t>(n) >= size || static_cast<size_t>(n) >= sizeof(sockaddr_un::sun_path)) {
        snprintf(why, why_size, "the socket's place %s is too long", dir);
        return -1;
    }
    return 0;
}

