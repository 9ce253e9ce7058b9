/*
** autosave.cpp -- the store mirrored into an autosave file beside the
** configuration file, and the design restored from it after a crash.
**
** Invariants:
**  1. The autosave file always holds one whole image of the store: the pages
**     of an autosave go first to the journal beside it, which is synced
**     before any page is written in place, and emptied only after the file
**     is synced. A journal found whole at start-up is played into its file.
**  2. A file this process uses is locked; files locked by another running
**     instance are never restored, renamed or deleted.
**  3. A leftover that does not load is moved aside and reported, never
**     deleted.
**  4. After every open, new design and save the image follows the store,
**     modified or not, so a crash never restores an older design; other
**     changes (a merge among them) reach it at the next autosave.
**  5. Only an image that reads back whole and holds more than its design
**     file (the note beside it says so, or, without a note, it holds more
**     than the lists every design has) is restored; one that holds no more
**     is removed.
**  6. A save in progress is named in "dsnN.sav" (its target, absolute) from
**     before its temporary exists until it has ended. Every start removes
**     the temporaries that the saves named there, and those of the notes,
**     left by instances that have ended, before anything is restored.
*/
#include "database/dsn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "database/db_int.h"
#include "database/ent.h"
#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/msg.h"
#include "framework/timer.h"
#include "platform/plat.h"

static constexpr uint32_t AS_PAGE = 4096;
static constexpr uint32_t JNL_MAGIC = 0x314A5851;     /* "QXJ1" */
static constexpr uint32_t JNL_DONE = 0x454E4F44;      /* "DONE" */

static int         as_fd = -1;
static int         as_jfd = -1;
static std::string as_path, as_jpath, as_npath, as_spath;
static int         as_keep = 1;        /* delete the file at exit */
static uint32_t    as_last_ms;
static int         as_timer = -1;
static uint32_t    as_last_end;        /* the file's length after the last write */

static std::string as_dir()
{
    const char *cfg = cfg_file_name();
    const char *slash = cfg ? std::strrchr(cfg, '/') : nullptr;
    return slash ? std::string(cfg, (size_t)(slash - cfg) + 1) : std::string();
}

static std::string as_name(int n, const char *ext)
{
    return as_dir() + "dsn" + std::to_string(n) + ext;
}

const char *autosave_name() { return as_path.c_str(); }

static uint64_t fnv(uint64_t h, const void *p, size_t n)
{
    const uint8_t *b = (const uint8_t *)p;
    for (size_t i = 0; i < n; i++) {
        h ^= b[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

/* ---- the journal ---- */

/* Writes a whole journal of the given pages and syncs it: 0 or -1. */
static int jnl_write(const std::vector<uint32_t> &pages, uint32_t end)
{
    if (plat_ftruncate(as_jfd, 0) != 0)
        return -1;
    std::vector<uint8_t> buf;
    auto put32 = [&buf](uint32_t v) {
        for (int i = 0; i < 4; i++)
            buf.push_back((uint8_t)(v >> (8 * i)));
    };
    put32(JNL_MAGIC);
    put32(end);
    put32((uint32_t)pages.size());
    put32(0);
    for (uint32_t pg : pages) {
        uint32_t from = pg * AS_PAGE;
        uint32_t len = end - from < AS_PAGE ? end - from : AS_PAGE;
        put32(pg);
        put32(len);
        const uint8_t *p = db_base() + from;
        buf.insert(buf.end(), p, p + len);
    }
    uint64_t h = fnv(0xCBF29CE484222325ull, buf.data(), buf.size());
    put32((uint32_t)h);
    put32((uint32_t)(h >> 32));
    put32(JNL_DONE);
    if (plat_pwrite(as_jfd, buf.data(), buf.size(), 0) != 0 || plat_fsync(as_jfd) != 0)
        return -1;
    return 0;
}

/* Plays a whole journal into fd: 1 played, 0 none or not whole, -1 error. */
static int jnl_replay(int fd, const std::string &jpath)
{
    int jfd = plat_open(jpath.c_str(), O_RDONLY | O_NONBLOCK, 0);
    if (jfd < 0)
        return 0;
    struct stat st;
    std::vector<uint8_t> j;
    if (fstat(jfd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 28) {
        j.resize((size_t)st.st_size);
        size_t got = 0;
        while (got < j.size()) {
            int64_t r = plat_read(jfd, j.data() + got, j.size() - got);
            if (r <= 0)
                break;
            got += (size_t)r;
        }
        j.resize(got);
    }
    plat_close(jfd);
    auto get32 = [&j](size_t at) {
        return (uint32_t)j[at] | (uint32_t)j[at + 1] << 8 | (uint32_t)j[at + 2] << 16 |
               (uint32_t)j[at + 3] << 24;
    };
    if (j.size() < 28 || get32(0) != JNL_MAGIC || get32(j.size() - 4) != JNL_DONE)
        return 0;
    size_t body = j.size() - 12;
    uint64_t h = fnv(0xCBF29CE484222325ull, j.data(), body);
    if (get32(body) != (uint32_t)h || get32(body + 4) != (uint32_t)(h >> 32))
        return 0;
    uint32_t end = get32(4), count = get32(8);
    size_t at = 16;
    for (uint32_t i = 0; i < count; i++) {
        if (at + 8 > body)
            return 0;
        uint32_t pg = get32(at), len = get32(at + 4);
        at += 8;
        if (len > AS_PAGE || at + len > body)
            return 0;
        if (plat_pwrite(fd, j.data() + at, len, (uint64_t)pg * AS_PAGE) != 0)
            return -1;
        at += len;
    }
    if (plat_ftruncate(fd, end) != 0 || plat_fsync(fd) != 0)
        return -1;
    return 1;
}

/* ---- the note beside the image ----
** "dsnN.inf" tells whether the image is ahead of the design file it was
** read from or saved to, and that file's name: "QXA1 <0|1>\n<name>\n".
** It says 1 before the pages of a change are written and 0 only after an
** image that equals its file, so a crash between the two offers the image
** rather than losing it. */

static int         as_note_mod = -1;   /* what the note says, -1 unknown */
static std::string as_note_file;

static int as_note_write(int modified)
{
    path_slot *slot = path_slot_get(SLOT_DSN);
    std::string file = slot ? slot->path : "";
    if (modified == as_note_mod && file == as_note_file)
        return 0;
    std::string text = "QXA1 " + std::to_string(modified) + "\n" + file + "\n";
    plat_afile f;
    if (plat_afile_open(&f, as_npath.c_str()) != 0)
        return -1;
    if (plat_afile_write(&f, text.data(), text.size()) != 0 || plat_afile_commit(&f) != 0) {
        plat_afile_abort(&f);
        return -1;
    }
    as_note_mod = modified;
    as_note_file = file;
    return 0;
}

/* 1 with the note's flag and file name, 0 when there is no whole note. */
static int as_note_read(const std::string &npath, int *modified, std::string *file)
{
    FILE *f = std::fopen(npath.c_str(), "rb");
    if (!f)
        return 0;
    char buf[4200];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char *nl = n > 7 ? std::strchr(buf + 7, '\n') : nullptr;
    if (std::strncmp(buf, "QXA1 ", 5) != 0 || (buf[5] != '0' && buf[5] != '1') || buf[6] != '\n' ||
        !nl || nl[1] != 0)
        return 0;
    *modified = buf[5] - '0';
    file->assign(buf + 7, (size_t)(nl - (buf + 7)));
    return 1;
}

static void as_remove_set(const std::string &path, const std::string &jpath, const std::string &npath)
{
    plat_unlink(path.c_str());
    plat_unlink(jpath.c_str());
    plat_unlink(npath.c_str());
}

/* An image that reads back whole: the header's magic, every record's size
** landing on the file's end within the store's capacity (a record holding
** a value out of range is left out by the load, as from any design file).
** 1 whole, 0 not; live: it holds a live record; work: one other than the
** level names, views and styles every design has. */
static int as_image_whole(int fd, int *live, int *work)
{
    struct stat st;
    *live = *work = 0;
    if (fstat(fd, &st) != 0 || st.st_size < (off_t)DSN_HEADER_SIZE || (uint64_t)st.st_size > db_capacity())
        return 0;
    std::vector<uint8_t> b((size_t)st.st_size);
    size_t got = 0;
    while (got < b.size()) {
        ssize_t r = pread(fd, b.data() + got, b.size() - got, (off_t)got);
        if (r <= 0)
            return 0;
        got += (size_t)r;
    }
    if ((b[0] | b[1] << 8) != DSN_MAGIC)
        return 0;
    uint32_t end = (uint32_t)b.size(), off = DSN_HEADER_SIZE;
    while (off < end) {
        uint32_t size = ent_size_in(b.data(), off, end);
        if (size == 0)
            return 0;
        uint8_t t = b[off];
        if (!(b[off + 1] & ENT_DELETED)) {
            *live = 1;
            if (t != ENT_LEVEL_NAME && t != ENT_VIEW && t != ENT_DIM_STYLE)
                *work = 1;
        }
        off += size;
    }
    return 1;
}

/* ---- writing ---- */

static int as_disk_error(const char *what)
{
    int e = errno;
    msg_error_text(1, what, "Autosave: Disk error, ", e);
    return -1;
}

int autosave_flush_pages()
{
    uint32_t end = db_end();
    uint32_t last = (end - 1) / AS_PAGE;
    std::vector<uint32_t> pages;
    for (uint32_t pg = 0; pg <= last; pg++)
        if (db_page_touched(pg))
            pages.push_back(pg);
    if (pages.empty() && end == as_last_end)
        return 0;
    if (jnl_write(pages, end) != 0)
        return as_disk_error("%sjournal %d");
    for (uint32_t pg : pages) {
        uint32_t from = pg * AS_PAGE;
        uint32_t len = end - from < AS_PAGE ? end - from : AS_PAGE;
        if (plat_pwrite(as_fd, db_base() + from, len, from) != 0)
            return as_disk_error("%swrite %d");
    }
    if (plat_ftruncate(as_fd, end) != 0)
        return as_disk_error("%schsize %d");
    if (plat_fsync(as_fd) != 0)
        return as_disk_error("%scommit %d");
    /* the file is whole again: the journal is not needed */
    plat_ftruncate(as_jfd, 0);
    for (uint32_t pg : pages)
        db_page_clear(pg);
    as_last_end = end;
    return (int)pages.size();
}

static int as_write(int force)
{
    /* AUTOSAVE 0: nothing is ever written */
    if (as_fd < 0 || cfg_settings()->autosave_min == 0)
        return 0;
    int modified = db_is_modified();
    if (!force && !modified)
        return 0;
    if (modified && as_note_write(1) != 0)
        return as_disk_error("%snote %d");
    /* the image restores in the units and view of the session */
    dsn_header_session_put();
    if (autosave_flush_pages() < 0)
        return -1;
    if (!modified && as_note_write(0) != 0)
        return as_disk_error("%snote %d");
    return 0;
}

int autosave_write(int keep)
{
    if (!keep)
        as_keep = 0;
    return as_write(0);
}

int autosave_follow()
{
    return as_write(1);
}

static void as_crash_flush()
{
    autosave_write(0);
}

int autosave_tick(event *)
{
    int32_t min = cfg_settings()->autosave_min;
    if (min <= 0 || as_fd < 0)
        return 0;
    uint32_t now = plat_tick_ms();
    if (now - as_last_ms < (uint32_t)min * 60000u)
        return 0;
    as_last_ms = now;
    msg_prompt_push();
    msg_prompt(592);
    autosave_write(1);
    msg_prompt_pop();
    return 0;
}

/* ---- saves in progress (invariant 6) ---- */

static constexpr char SAVE_MAGIC[] = "QXS1\n";

void autosave_save_begin(const char *target)
{
    char abs[4200];
    if (as_spath.empty() || plat_afile_target(target, abs, sizeof abs) != 0)
        return;
    std::string text = std::string(SAVE_MAGIC) + abs + "\n";
    int fd = plat_open(as_spath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    /* on disk before the temporary: a kill right after must find it */
    if (plat_write(fd, text.data(), text.size()) != 0 || plat_fsync(fd) != 0) {
        plat_close(fd);
        plat_unlink(as_spath.c_str());
        return;
    }
    plat_close(fd);
}

void autosave_save_end()
{
    if (!as_spath.empty())
        unlink(as_spath.c_str());   /* past the fault hook: an ending must not fail */
}

/* The temporaries that the ended instance of slot n left: those of the save
** it named and of its note. The slot is locked by the caller or has no
** autosave file (its instance is gone). */
static void as_sweep_slot(int n)
{
    std::string spath = as_name(n, ".sav");
    plat_afile_sweep(as_name(n, ".inf").c_str());
    FILE *f = std::fopen(spath.c_str(), "rb");
    if (!f)
        return;
    char buf[4300];
    size_t len = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[len] = 0;
    size_t m = sizeof SAVE_MAGIC - 1;
    char *nl = len > m ? std::strchr(buf + m, '\n') : nullptr;
    if (std::strncmp(buf, SAVE_MAGIC, m) == 0 && nl) {
        *nl = 0;
        plat_afile_sweep(buf + m);
    }
    plat_unlink(spath.c_str());
}

/* Every slot that no running instance holds. */
static void as_sweep_all()
{
    for (int n = 0; n < 10; n++) {
        struct stat st;
        if (stat(as_name(n, ".sav").c_str(), &st) != 0 && stat(as_name(n, ".inf").c_str(), &st) != 0)
            continue;
        int fd = plat_open(as_name(n, ".tmp").c_str(), O_RDWR | O_NONBLOCK, 0);
        if (fd >= 0 && plat_lock(fd) != 0) {
            plat_close(fd);
            continue;       /* a running instance's */
        }
        as_sweep_slot(n);
        if (fd >= 0)
            plat_close(fd);
    }
}

/* ---- opening and closing ---- */

/* Locks fd, open on path: 0 when the lock is ours and path still names the
** file. Opening and locking are two steps: between them another instance
** may remove the file (at its exit, or as an empty leftover while its
** creator has not locked it yet), and a lock on a file with no name, or
** with a new file under its name, holds nothing. */
static int as_lock_named(int fd, const std::string &path)
{
    if (plat_lock(fd) != 0)
        return -1;
    struct stat held, named;
    if (fstat(fd, &held) != 0 || held.st_nlink == 0 || stat(path.c_str(), &named) != 0 ||
        named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return -1;
    return 0;
}

/* Opens and locks an existing autosave file: the descriptor, -1 when there
** is none, -2 when it is held by another instance or is no regular file. */
static int as_open_existing(const std::string &path)
{
    int fd = plat_open(path.c_str(), O_RDWR | O_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        plat_close(fd);
        msg_is_device(path.c_str());
        return -2;
    }
    if (as_lock_named(fd, path) != 0) {
        plat_close(fd);
        return -2;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

static int as_jnl_open()
{
    as_jfd = plat_open(as_jpath.c_str(), O_RDWR | O_CREAT, 0600);
    if (as_jfd < 0)
        return -1;
    if (plat_ftruncate(as_jfd, 0) != 0)
        return -1;
    /* the journal's name must survive a crash before its first use */
    int dfd = open(as_dir().empty() ? "." : as_dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)plat_fsync(dfd);
        close(dfd);
    }
    return 0;
}

/* A process that ends by exit() without passing the exit hooks did not
** crash: its file goes as at a normal exit, unless a fatal error asked to
** keep it. */
static void as_at_exit()
{
    if (as_fd >= 0 && as_keep) {
        unlink(as_path.c_str());
        unlink(as_jpath.c_str());
        unlink(as_npath.c_str());
    }
}

int autosave_open()
{
    static int at_exit_set;
    if (!at_exit_set && std::atexit(as_at_exit) == 0)
        at_exit_set = 1;
    int restored = 0;
    std::string restored_file;
    as_note_mod = -1;
    as_sweep_all();
    for (int n = 0; n < 10 && !restored; n++) {
        std::string path = as_name(n, ".tmp"), jpath = as_name(n, ".jnl"), npath = as_name(n, ".inf");
        int fd = as_open_existing(path);
        if (fd < 0)
            continue;
        int noted_mod = 0, live = 0, work = 0;
        std::string file;
        int noted = as_note_read(npath, &noted_mod, &file);
        /* the crashed run's saves may have left their temporaries */
        if (noted && !file.empty())
            plat_afile_sweep(file.c_str());
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size == 0) {
            /* never written (autosave was off, or no design yet) */
            as_remove_set(path, jpath, npath);
            plat_close(fd);
            continue;
        }
        if (jnl_replay(fd, jpath) < 0) {
            plat_close(fd);
            continue;
        }
        int whole = as_image_whole(fd, &live, &work);
        if (whole && (!live || !(noted ? noted_mod : work))) {
            /* no more than its design file, or a design with nothing in it */
            as_remove_set(path, jpath, npath);
            plat_close(fd);
            continue;
        }
        /* as before opening a file named on the command line: the events
           already waiting (the window's first size among them, which sets
           up a new design's standard views) are handled before the restored
           design replaces the new one, so they cannot add records to it */
        evt_drain();
        if (whole && dsn_open_named(path.c_str(), 1, 0, 0) == 0) {
            as_fd = fd;
            as_path = path;
            as_jpath = jpath;
            as_npath = npath;
            as_spath = as_name(n, ".sav");
            restored = 1;
            if (noted)
                restored_file = file;
            break;
        }
        /* kept aside for the user: this run may only lack the room for it */
        std::string aside = as_name(n, ".bad");
        plat_rename(path.c_str(), aside.c_str());
        plat_unlink(jpath.c_str());
        plat_unlink(npath.c_str());
        plat_close(fd);
        msg_error(0, 1273, path.c_str(), aside.c_str());
    }
    if (!restored) {
        for (int n = 0; n < 10 && as_fd < 0; n++) {
            std::string path = as_name(n, ".tmp");
            int fd = plat_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (fd < 0)
                continue;
            if (as_lock_named(fd, path) != 0) {
                plat_close(fd);
                continue;
            }
            as_fd = fd;
            as_path = path;
            as_jpath = as_name(n, ".jnl");
            as_npath = as_name(n, ".inf");
            as_spath = as_name(n, ".sav");
            plat_unlink(as_npath.c_str());
        }
        if (as_fd < 0)
            return -1;
    }
    if (as_jnl_open() != 0) {
        plat_close(as_fd);
        as_fd = -1;
        if (!restored)
            plat_unlink(as_path.c_str());
        as_path.clear();
        as_npath.clear();
        as_spath.clear();
        return -1;
    }
    as_keep = 1;
    as_last_end = restored ? db_end() : 0;
    as_last_ms = plat_tick_ms();
    as_timer = timer_new(60000);
    if (as_timer >= 0)
        hook_add((uint32_t)as_timer, 0, autosave_tick);
    hook_add_mask(4, autosave_close);
    app_set_crash_flush(as_crash_flush);
    if (restored) {
        /* the recovered work is unsaved: the close box must ask; it keeps
           the name of the file it came from */
        path_slot *slot = path_slot_get(SLOT_DSN);
        size_t len = restored_file.size();
        if (slot && len && len < sizeof slot->path && restored_file[len - 1] != '/') {
            std::snprintf(slot->path, sizeof slot->path, "%s", restored_file.c_str());
            dsn_title(slot->path);
        }
        db_set_modified();
        as_note_write(1);
        msg_flash_text(12, 20, msg_get(1272), 3000);
    } else if (db_end() > DSN_HEADER_SIZE) {
        autosave_follow();
    } else if (cfg_settings()->autosave_min != 0) {
        /* the store holds no design yet (a new one gets its standard views
           at the window's first size): the file stays empty, which a start
           after a crash removes, until the first open, save or autosave;
           the note names the file saves will go to */
        as_note_write(0);
    }
    return restored;
}

int autosave_close(event *)
{
    hook_remove_mask(4, autosave_close);
    if (as_timer >= 0) {
        hook_remove((uint32_t)as_timer, 0, autosave_tick);
        timer_free((uint32_t)as_timer);
        as_timer = -1;
    }
    app_set_crash_flush(nullptr);
    if (as_jfd >= 0) {
        plat_close(as_jfd);
        as_jfd = -1;
    }
    if (as_fd >= 0) {
        plat_close(as_fd);
        as_fd = -1;
        if (as_keep)
            as_remove_set(as_path, as_jpath, as_npath);
    }
    as_path.clear();
    as_npath.clear();
    as_spath.clear();
    as_note_mod = -1;
    return 0;
}
