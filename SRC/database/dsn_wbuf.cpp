/*
** dsn_wbuf.cpp -- the 32 KB buffered writer of design and motion files.
**
** Invariants:
**  1. At most one buffer is open; its output is a whole-or-nothing file or
**     a C stream, fixed at opening.
**  2. A failed write marks the output failed and shows 591 once; nothing
**     written afterwards reaches the file.
*/
#include "database/dsn.h"

#include <cerrno>
#include <cstring>

#include "framework/msg.h"
#include "platform/plat.h"

static constexpr size_t WBUF_SIZE = 32768;

// One buffer serves writing and copying: dsn_write fills it from memory, the dsn_rbuf functions
// read file bytes in behind whatever is already waiting. The two can therefore alternate without a
// flush and the output keeps its order.
static uint8_t     wbuf[WBUF_SIZE];
static size_t      wbuf_fill;
static int         wbuf_open;
static plat_afile *wbuf_af;
static FILE       *wbuf_fp;

static int wbuf_fail()
{
    // dsn_write_fd tests this flag before each write, which is how one failure stops the later
    // ones.
    if (wbuf_af)
        wbuf_af->failed = 1;
    msg_error(1, 591);
    return -1;
}

int dsn_write_fd(plat_afile *out, const void *buf, size_t n)
{
    if (!out || out->failed)
        return -1;
    if (plat_afile_write(out, buf, n) != 0)
        return wbuf_fail();
    return 0;
}

int dsn_write_fp(FILE *out, const void *buf, size_t n)
{
    if (!out)
        return -1;
    if (n && std::fwrite(buf, 1, n, out) != n)
        return wbuf_fail();
    return 0;
}

static int wbuf_emit(const void *buf, size_t n)
{
    return wbuf_af ? dsn_write_fd(wbuf_af, buf, n) : dsn_write_fp(wbuf_fp, buf, n);
}

int dsn_wbuf_open(plat_afile *out)
{
    wbuf_af = out;
    wbuf_fp = nullptr;
    wbuf_fill = 0;
    wbuf_open = 1;
    return 0;
}

int dsn_wbuf_open_fp(FILE *out)
{
    wbuf_af = nullptr;
    wbuf_fp = out;
    wbuf_fill = 0;
    wbuf_open = 1;
    return 0;
}

int dsn_write(const void *buf, size_t n)
{
    if (!wbuf_open)
        return -1;
    const uint8_t *p = (const uint8_t *)buf;
    while (n > 0) {
        size_t room = WBUF_SIZE - wbuf_fill;
        // Only an empty buffer may be bypassed, otherwise the large block would overtake bytes
        // still waiting. With n = 70000, whole is 65536 and the remaining 4464 bytes are buffered
        // on the next turn.
        if (wbuf_fill == 0 && n >= WBUF_SIZE) {
            /* whole blocks go straight through */
            size_t whole = n - n % WBUF_SIZE;
            if (wbuf_emit(p, whole) != 0)
                return -1;
            p += whole;
            n -= whole;
            continue;
        }
        size_t k = n < room ? n : room;
        std::memcpy(wbuf + wbuf_fill, p, k);
        wbuf_fill += k;
        p += k;
        n -= k;
        if (wbuf_fill == WBUF_SIZE) {
            // Emptied before the write, so that a block that failed is not sent again by the
            // flush.
            wbuf_fill = 0;
            if (wbuf_emit(wbuf, WBUF_SIZE) != 0)
                return -1;
        }
    }
    return 0;
}

static int wbuf_rest()
{
    size_t n = wbuf_fill;
    wbuf_fill = 0;
    wbuf_open = 0;
    return n ? wbuf_emit(wbuf, n) : 0;
}

int dsn_wbuf_flush(plat_afile *out)
{
    // A null argument keeps the output fixed at opening.
    if (out)
        wbuf_af = out;
    int r = wbuf_rest();
    wbuf_af = nullptr;
    return r;
}

int dsn_wbuf_flush_fp(FILE *out)
{
    if (out)
        wbuf_fp = out;
    int r = wbuf_rest();
    // fwrite may have got no further than the C library's own buffer; fflush brings out an error
    // that shows only when the bytes leave it.
    if (r == 0 && wbuf_fp && std::fflush(wbuf_fp) != 0)
        r = wbuf_fail();
    wbuf_fp = nullptr;
    return r;
}

// Full blocks go to out directly, so out must be the output the buffer was opened with. A tail
// shorter than a block stays buffered until the flush.
int dsn_rbuf_read(int in, plat_afile *out, uint64_t n)
{
    if (!wbuf_open)
        dsn_wbuf_open(out);
    while (n > 0) {
        size_t k = WBUF_SIZE - wbuf_fill;
        if (k > n)
            k = (size_t)n;
        int64_t got = plat_read(in, wbuf + wbuf_fill, k);
        // A short read just takes another turn, but the input ending before n bytes is a failure:
        // the waiting bytes are dropped and the buffer closes, so a following dsn_write returns
        // -1.
        if (got <= 0) {
            wbuf_fill = 0;
            wbuf_open = 0;
            msg_error(1, 193);
            return -1;
        }
        wbuf_fill += (size_t)got;
        n -= (uint64_t)got;
        if (wbuf_fill == WBUF_SIZE) {
            wbuf_fill = 0;
            if (dsn_write_fd(out, wbuf, WBUF_SIZE) != 0)
                return -1;
        }
    }
    return 0;
}

int dsn_rbuf_read_fp(FILE *in, FILE *out, uint64_t n)
{
    if (!wbuf_open)
        dsn_wbuf_open_fp(out);
    while (n > 0) {
        size_t k = WBUF_SIZE - wbuf_fill;
        if (k > n)
            k = (size_t)n;
        size_t got = std::fread(wbuf + wbuf_fill, 1, k, in);
        if (got == 0) {
            wbuf_fill = 0;
            wbuf_open = 0;
            msg_error(1, 193);
            return -1;
        }
        wbuf_fill += got;
        n -= got;
        if (wbuf_fill == WBUF_SIZE) {
            wbuf_fill = 0;
            if (dsn_write_fp(out, wbuf, WBUF_SIZE) != 0)
                return -1;
        }
    }
    return 0;
}
