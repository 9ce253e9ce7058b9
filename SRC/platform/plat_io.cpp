/*
** plat_io.cpp -- file calls behind one fault hook, and whole-or-nothing
** output through a temporary beside the target.
**
** Invariants:
**   1. Until plat_afile_commit's rename succeeds the target is untouched.
**   2. Every failure path removes the temporary; none is left behind.
**   3. The rename is followed by a sync of the directory, so a crash after
**      commit returned keeps the new file.
**   4. A temporary left by a process that ended is removed at the next
**      save of its target; a live process's never.
*/
#include "platform/plat.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static plat_io_fault_fn io_fault;
static int              io_calls;

void plat_io_fault_set(plat_io_fault_fn fn)
{
    io_fault = fn;
    io_calls = 0;
}

/* 0 to go on; -1 with errno when the hook fails this call. */
static int io_check(const char *what)
{
    if (!io_fault)
        return 0;
    int e = io_fault(++io_calls, what);
    if (e == 0)
        return 0;
    errno = e;
    return -1;
}

int plat_open(const char *path, int flags, int mode)
{
    if (io_check("open") != 0)
        return -1;
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int64_t plat_read(int fd, void *buf, size_t n)
{
    if (io_check("read") != 0)
        return -1;
    ssize_t r;
    do
        r = read(fd, buf, n);
    while (r < 0 && errno == EINTR);
    return r;
}

int plat_write(int fd, const void *buf, size_t n)
{
    if (io_check("write") != 0)
        return -1;
    const char *p = (const char *)buf;
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (w == 0) {
            errno = ENOSPC;
            return -1;
        }
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

int plat_fsync(int fd)
{
    if (io_check("fsync") != 0)
        return -1;
    /* A directory or pipe that cannot be synced is not an error here. */
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return -1;
    return 0;
}

int plat_close(int fd)
{
    int failed = io_check("close");
    /* The descriptor is released even when the hook fails the call. */
    int r = close(fd);
    if (failed != 0)
        return -1;
    return r == 0 || errno == EINTR ? 0 : -1;
}

int plat_rename(const char *from, const char *to)
{
    if (io_check("rename") != 0)
        return -1;
    return rename(from, to);
}

int plat_unlink(const char *path)
{
    if (io_check("unlink") != 0)
        return -1;
    return unlink(path);
}

int plat_pwrite(int fd, const void *buf, size_t n, uint64_t offset)
{
    if (io_check("pwrite") != 0)
        return -1;
    const char *p = (const char *)buf;
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, (off_t)offset);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (w == 0) {
            errno = ENOSPC;
            return -1;
        }
        p += w;
        n -= (size_t)w;
        offset += (uint64_t)w;
    }
    return 0;
}

int plat_ftruncate(int fd, uint64_t length)
{
    if (io_check("ftruncate") != 0)
        return -1;
    int r;
    do
        r = ftruncate(fd, (off_t)length);
    while (r != 0 && errno == EINTR);
    return r;
}

int plat_lock(int fd)
{
    if (io_check("lock") != 0)
        return -1;
    int r;
    do
        r = flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r;
}

/* The directory part of path, "." when it has none. */
static void afile_dir(const char *path, char *out, size_t size)
{
    const char *slash = strrchr(path, '/');
    if (!slash) {
        snprintf(out, size, ".");
        return;
    }
    size_t n = (size_t)(slash - path);
    if (n == 0)
        n = 1;   /* "/name" lives in "/" */
    if (n >= size)
        n = size - 1;
    memcpy(out, path, n);
    out[n] = 0;
}

/* The process id of a temporary of target (base "target.<pid>-<n>~" in
** the same directory), 0 when name is none. */
static long afile_tmp_pid(const char *name, const char *base)
{
    size_t n = strlen(base);
    if (strncmp(name, base, n) != 0 || name[n] != '.')
        return 0;
    const char *p = name + n + 1;
    char *e;
    long pid = strtol(p, &e, 10);
    if (e == p || pid <= 0 || *e != '-')
        return 0;
    p = e + 1;
    (void)strtoul(p, &e, 10);
    if (e == p || e[0] != '~' || e[1] != 0)
        return 0;
    return pid;
}

int plat_afile_sweep(const char *path)
{
    if (!path || !*path)
        return 0;
    char dir[PATH_MAX];
    afile_dir(path, dir, sizeof dir);
    const char *slash = strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    if (!*base)
        return 0;
    DIR *d = opendir(dir);
    if (!d)
        return 0;
    int removed = 0;
    while (dirent *e = readdir(d)) {
        long pid = afile_tmp_pid(e->d_name, base);
        /* only a temporary whose process has ended; a live process of that
           id, ours or another's, keeps it */
        if (pid == 0 || pid == (long)getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;
        char full[PATH_MAX + 256];
        if ((size_t)snprintf(full, sizeof full, "%s/%s", dir, e->d_name) >= sizeof full)
            continue;
        struct stat st;
        if (lstat(full, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
            unlink(full) == 0)
            removed++;
    }
    closedir(d);
    return removed;
}

/* A link is followed so that the link itself survives the rename: 1 with
** its target in resolved, 0 when path is no link, -1 with errno. */
static int afile_follow(const char *path, char resolved[PATH_MAX])
{
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))
        return 0;
    if (realpath(path, resolved))
        return 1;
    /* A dangling link: write where it points. */
    ssize_t n = readlink(path, resolved, PATH_MAX - 1);
    if (n <= 0)
        return -1;
    resolved[n] = 0;
    if (resolved[0] != '/') {
        char dir[PATH_MAX], joined[PATH_MAX];
        afile_dir(path, dir, sizeof dir);
        if ((size_t)snprintf(joined, sizeof joined, "%s/%s", dir, resolved) >= sizeof joined) {
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(resolved, joined, PATH_MAX);
    }
    return 1;
}

int plat_afile_target(const char *path, char *out, size_t size)
{
    char resolved[PATH_MAX], cwd[PATH_MAX];
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    int r = afile_follow(path, resolved);
    if (r < 0)
        return -1;
    if (r == 1)
        path = resolved;
    int n = path[0] == '/' ? snprintf(out, size, "%s", path)
            : getcwd(cwd, sizeof cwd) ? snprintf(out, size, "%s/%s", cwd, path) : -1;
    if (n < 0 || (size_t)n >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

int plat_afile_open(plat_afile *f, const char *path)
{
    f->fd = -1;
    f->failed = 0;
    f->tmp[0] = 0;
    f->mode = 0600;
    if (!path || !*path || strlen(path) >= sizeof f->target - 16) {
        errno = ENAMETOOLONG;
        return -1;
    }
    char resolved[PATH_MAX];
    struct stat st;
    int linked = afile_follow(path, resolved);
    if (linked < 0)
        return -1;
    if (linked) {
        path = resolved;
        if (strlen(path) >= sizeof f->target - 16) {
            errno = ENAMETOOLONG;
            return -1;
        }
    }
    if (stat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return -2;
        /* a file its owner made read-only is not replaced behind its back
           (the rename would go over it; root would pass the access test) */
        if ((st.st_mode & 0222) == 0 || access(path, W_OK) != 0) {
            errno = EACCES;
            return -3;
        }
        f->mode = (int)(st.st_mode & 07777);
    }
    plat_afile_sweep(path);
    snprintf(f->target, sizeof f->target, "%s", path);
    /* The name is unique per process and attempt; O_EXCL refuses a clash. */
    static unsigned serial;
    for (int attempt = 0; attempt < 100; attempt++) {
        snprintf(f->tmp, sizeof f->tmp, "%s.%d-%u~", f->target, (int)getpid(), ++serial);
        f->fd = plat_open(f->tmp, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (f->fd >= 0)
            break;
        if (errno != EEXIST) {
            f->tmp[0] = 0;
            return -1;
        }
    }
    if (f->fd < 0) {
        f->tmp[0] = 0;
        return -1;
    }
    return 0;
}

int plat_afile_write(plat_afile *f, const void *buf, size_t n)
{
    if (f->fd < 0 || f->failed) {
        errno = EBADF;
        return -1;
    }
    if (n == 0)
        return 0;
    if (plat_write(f->fd, buf, n) != 0) {
        f->failed = 1;
        return -1;
    }
    return 0;
}

void plat_afile_abort(plat_afile *f)
{
    int saved = errno;
    if (f->fd >= 0) {
        close(f->fd);   /* past the hook: an abort must not fail */
        f->fd = -1;
    }
    if (f->tmp[0]) {
        unlink(f->tmp);
        f->tmp[0] = 0;
    }
    errno = saved;
}

int plat_afile_commit(plat_afile *f)
{
    if (f->fd < 0 || f->failed) {
        plat_afile_abort(f);
        errno = EIO;
        return -1;
    }
    if (fchmod(f->fd, (mode_t)f->mode) != 0 || plat_fsync(f->fd) != 0) {
        plat_afile_abort(f);
        return -1;
    }
    int fd = f->fd;
    f->fd = -1;
    if (plat_close(fd) != 0 || plat_rename(f->tmp, f->target) != 0) {
        plat_afile_abort(f);
        return -1;
    }
    f->tmp[0] = 0;
    char dir[PATH_MAX];
    afile_dir(f->target, dir, sizeof dir);
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        /* The new file is in place; a failed directory sync only weakens
           durability after a power loss, so it is not reported. */
        (void)fsync(dfd);
        close(dfd);
    }
    return 0;
}
