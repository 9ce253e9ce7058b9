/*
** msg.cpp -- the message file and its cache.
**
** File layout (little-endian): u16 version 101, u16 format 1, i16 count N,
** N u32 offsets (message n at 6 + 4n); at each offset a u16 length L that
** counts the terminating zero, then the text.
**
** Invariants:
**  1. Every offset and length is checked against the file's size before it
**     is used; a record that does not fit reads as "Incorrect message file".
**  2. A cached text is always terminated within its 512-byte slot: a longer
**     record is cut to 511 characters.
**  3. Message 0 never reaches the cache: it means no message and is empty.
**  4. The slot under the cursor is the next to be replaced; a hit moves its
**     text there and advances the cursor, so a text just used is the last
**     to go.
*/
#include "framework/msg.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/supfile.h"

constexpr int MSG_SLOTS = 5;
constexpr int MSG_SLOT_TEXT = 512;
static const char MSG_BAD[] = "Incorrect message file";

struct msg_slot {
    uint32_t number;
    char     text[MSG_SLOT_TEXT];
};

static FILE    *msg_file;
static long     msg_size;           /* bytes of the open file */
static int      msg_n;              /* message count */
static msg_slot msg_cache[MSG_SLOTS];
static int      msg_cursor;

/* Reads at a position without moving a stream position or keeping a
** buffer of its own: the cache is the only copy. */
static int msg_read_at(long at, void *buf, size_t n)
{
    if (at < 0 || at + static_cast<long>(n) > msg_size)
        return -1;
    return pread(fileno(msg_file), buf, n, at) == static_cast<ssize_t>(n) ? 0 : -1;
}


static void msg_cache_clear()
{
    for (msg_slot &s : msg_cache) {
        s.number = 0;
        s.text[0] = '\0';
    }
    msg_cursor = 0;
}

/* 0, or -1 after the fatal box. */
static int msg_file_open()
{
    static const supfile_kind kind = {"FATAL: Can not open message file %s", nullptr,
                                      "FATAL: %s is not in the correct .MSG format", 101, 1, 4};
    long size;
    int n;
    FILE *f = supfile_open(cfg_settings()->message_file, &kind, &size, &n);
    if (!f)
        return -1;
    msg_file = f;
    msg_size = size;
    msg_n = n;
    return 0;
}

int msg_init()
{
    if (msg_file_open() != 0)
        return -1;
    msg_cache_clear();
    hook_add_mask(4, msg_close);
    return 0;
}

int msg_close(event *)
{
    if (msg_file)
        fclose_tracked(msg_file);
    msg_file = nullptr;
    msg_size = 0;
    msg_n = 0;
    msg_cache_clear();
    hook_remove_mask(4, msg_close);
    return 0;
}

int msg_count() { return msg_n; }

/* Reads message n into the slot: 0, or -1 when its record does not fit the
** file (the slot then holds the literal error text). */
static int msg_load(int n, msg_slot *s)
{
    unsigned char b[4];
    if (msg_read_at(6 + 4L * n, b, 4) == 0) {
        long at = static_cast<long>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
        if (msg_read_at(at, b, 2) == 0) {
            long len = supfile_u16(b);
            long take = len < MSG_SLOT_TEXT - 1 ? len : MSG_SLOT_TEXT - 1;
            if (len >= 1 && at + 2 + len <= msg_size && msg_read_at(at + 2, s->text, static_cast<size_t>(take)) == 0) {
                s->text[take] = '\0';
                return 0;
            }
        }
    }
    snprintf(s->text, sizeof s->text, "%s", MSG_BAD);
    return -1;
}

const char *msg_get(int n)
{
    static const char empty[] = "";
    if (n == 0)
        return empty;
    if (n < 0 || !msg_file)
        return MSG_BAD;
    for (msg_slot &s : msg_cache) {
        if (s.number != static_cast<uint32_t>(n))
            continue;
        msg_slot *at = &msg_cache[msg_cursor];
        if (&s != at) {
            msg_slot t = s;
            s = *at;
            *at = t;
        }
        msg_cursor = (msg_cursor + 1) % MSG_SLOTS;
        return at->text;
    }
    if (n >= msg_n)
        return MSG_BAD;
    msg_slot *at = &msg_cache[msg_cursor];
    msg_cursor = (msg_cursor + 1) % MSG_SLOTS;
    /* a damaged record is not kept, so it is read again next time */
    at->number = msg_load(n, at) == 0 ? static_cast<uint32_t>(n) : 0;
    return at->text;
}

int msg_copy(int n, char *buf, int size)
{
    if (size <= 0)
        return 0;
    snprintf(buf, static_cast<size_t>(size), "%s", msg_get(n));
    return static_cast<int>(strlen(buf)) + 1;
}
