/*
** mfile_merge.cpp -- the File menu's motion-file command: view stored
** motion files, and join them into one output file, one header and block
** record first, then each appended file's records in the order chosen. A
** viewed file is drawn at the tool display's pace; joined ones are drawn
** at once, one path after the other.
** The output is recognised by device and inode, so no spelling of its name
** (a link, "./") appends it to itself; an append that fails part way is cut
** back, so the output always holds whole files.
*/
#include "exchange/xchg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/file.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "platform/plat.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_dsp.h"

namespace {
constexpr int MM_MENU = 8;
constexpr int MM_MSG_NO_OUTPUT = 47, MM_MSG_OUTPUT = 48, MM_MSG_SELF = 49;
constexpr int MM_MSG_STOP_INSIDE = 1720;
}

static FILE *mm_out;           /* the output, null while none is open */
static char  mm_name[4096];
static int   mm_first = 1;     /* nothing appended to a new output yet */

static void mm_close()
{
    if (mm_out != nullptr)
        std::fclose(mm_out);
    mm_out = nullptr;
    mm_name[0] = '\0';
    mm_first = 1;
}

/* The name the dialog of the motion-file slot gave, with the motion files'
** extension when it has none; null when the dialog was cancelled. */
static const char *mm_ask(int save, char *buf, size_t size)
{
    if (file_dlg_ask(SLOT_INC, save) != 0)
        return nullptr;
    path_set_ext(buf, size, path_slot_get(SLOT_INC)->path, "inc", 0);
    return buf;
}

/* A regular file opened with flags, never waiting on a device or FIFO;
** -1 after message 628 or 45. */
static int mm_open(const char *name, int flags)
{
    struct stat st;
    if (stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
        msg_is_device(name);
        return -1;
    }
    int fd = plat_open(name, flags | O_NONBLOCK, 0600);
    if (fd < 0) {
        msg_open_failed(name);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        plat_close(fd);
        msg_is_device(name);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

static int mm_take(int fd, const char *name, int first)
{
    mm_out = fdopen(fd, "r+b");
    if (mm_out == nullptr) {
        plat_close(fd);
        msg_open_failed(name);
        return -1;
    }
    std::fseek(mm_out, 0, SEEK_END);
    std::snprintf(mm_name, sizeof mm_name, "%s", name);
    mm_first = first;
    return 0;
}

static void mm_new_output()
{
    mm_close();
    char buf[4096];
    const char *name = mm_ask(1, buf, sizeof buf);
    if (name == nullptr)
        return;
    int fd = mm_open(name, O_RDWR | O_CREAT | O_TRUNC);
    if (fd >= 0)
        mm_take(fd, name, 1);
}

static int mm_is_output(const char *name)
{
    struct stat a, b;
    return stat(name, &a) == 0 && fstat(fileno(mm_out), &b) == 0 && a.st_dev == b.st_dev
           && a.st_ino == b.st_ino;
}

namespace {
struct mm_nodelay {
    mm_nodelay() { tool_dsp_set_nodelay(1); }
    ~mm_nodelay() { tool_dsp_set_nodelay(0); }
};
}

/* The appended file drawn on after what the output already shows, all at
** once: its path is the check that it was joined, not a path to watch move
** by move, and the viewing pace would hold the join for every move of every
** file. Esc still stops the drawing; the records are already copied. */
static void mm_draw_joined(const char *name)
{
    mm_nodelay hold;
    mfile_replay(name, mm_first ? 0u : (uint32_t)MFILE_PLAY_CONTINUE);
}

static void mm_append()
{
    char buf[4096];
    const char *name = mm_ask(0, buf, sizeof buf);
    if (name == nullptr)
        return;
    if (mm_is_output(name)) {
        msg_error(0, MM_MSG_SELF, name);
        return;
    }
    int fd = mm_open(name, O_RDONLY);
    if (fd < 0)
        return;
    std::fflush(mm_out);
    off_t before = lseek(fileno(mm_out), 0, SEEK_END);
    std::fseek(mm_out, 0, SEEK_END);
    int r = mfile_copy_header(mm_first, fd, mm_out);
    if (r == 0)
        r = mfile_copy_rest(fd, mm_out);
    plat_close(fd);
    if (r != 0) {
        /* whole files only: what this append wrote goes again */
        std::fflush(mm_out);
        if (ftruncate(fileno(mm_out), before) != 0)
            msg_open_failed(mm_name);
        std::fseek(mm_out, 0, SEEK_END);
        return;
    }
    mm_draw_joined(name);
    mm_first = 0;
}

/* Where appended records go: the end, or a stop code that ends the file
** (records after a stop would never be read); -1 for a damaged file or
** one whose stop hides records after it. */
static off_t mm_records_end(const char *name, off_t size)
{
    mrec_in r;
    int k;
    while ((k = mfile_read_rec(&r)) == 1) {
    }
    if (k < 0)
        return -1;
    if (mfile_in_offset() > r.offset) {             /* stopped at code 255 */
        if (r.offset + 1 != size) {
            msg_error(0, MM_MSG_STOP_INSIDE, name);
            return -1;
        }
        return r.offset;
    }
    return size;
}

static void mm_reopen()
{
    char buf[4096];
    const char *name = mm_ask(0, buf, sizeof buf);
    if (name == nullptr || mfile_open(name) != 0)
        return;
    struct stat st;
    off_t end = stat(name, &st) == 0 ? mm_records_end(name, st.st_size) : -1;
    mfile_close_in();
    if (end < 0)
        return;
    int fd = mm_open(name, O_RDWR);
    if (fd < 0)
        return;
    if (mfile_hdr_upgrade(fd) != 0 || (end < st.st_size && ftruncate(fd, end) != 0)) {
        plat_close(fd);
        msg_open_failed(name);
        return;
    }
    mm_take(fd, name, 0);
}

int mfile_merge_cmd()
{
    for (;;) {
        if (mm_out == nullptr)
            msg_prompt(MM_MSG_NO_OUTPUT);
        else
            msg_prompt(MM_MSG_OUTPUT, mm_name);
        int item = menu(MM_MENU, 0, 0);
        switch (item) {
        case 0: {
            char buf[4096];
            if (const char *name = mm_ask(0, buf, sizeof buf))
                mfile_replay(name, 0);
            break;
        }
        case 1:
            mm_new_output();
            break;
        case 2:
            if (mm_out != nullptr)
                mm_append();
            else
                mm_reopen();
            break;
        case 3:
            mm_close();
            break;
        case 31:
        case 32:
            msg_prompt(0);
            mm_close();
            if (item == 31)
                menu_back();
            else
                menu_escape();
            return 1;
        default:
            if (item < 0) {
                msg_prompt(0);
                mm_close();
                return 1;
            }
            break;
        }
    }
}
