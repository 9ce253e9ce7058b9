// Fuzz target: what a command-server peer sends. The bytes are split into
// lines as the server splits them and each goes through the request reader;
// an execute's text is scanned command by command (without running it).
#include <cstdint>
#include <cstring>
#include <string>

#include "exchange/dde.h"

static dde_tally scan_only(const char *text)
{
    dde_tally t = {0, 0};
    dde_work w;
    if (dde_copy_command(text, &w) != 0)
        return {0, 1};
    if (std::strlen(w.text) != static_cast<size_t>(w.length))
        __builtin_trap();
    while (dde_next_command(&w) == 0) {
        if (std::strlen(w.command) > DDE_TEXT_MAX || w.position > w.length)
            __builtin_trap();
        dde_cmd c;
        int r = dde_scan_command(&w, &c);
        if (r == 0 && (c.code < 2 || c.code > 28))
            __builtin_trap();
        if (r != 0 && c.code != 0)
            __builtin_trap();
        if (std::strlen(c.name) > DDE_TEXT_MAX)
            __builtin_trap();
        (r == 0 ? t.ran : t.failed)++;
    }
    return t;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const replies[] = {"OK\n", "NO\n", "NACK\n", "ERR\n"};
    dde_conv c = {-1, DDE_TOPIC_NONE, 0, {}, {}, nullptr};
    const char *p = reinterpret_cast<const char *>(data), *end = p + size;
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        size_t n = lf ? static_cast<size_t>(lf - p) : static_cast<size_t>(end - p);
        c.out.clear();
        int r = dde_request(&c, p, n, scan_only);
        if (n > static_cast<size_t>(DDE_LINE_MAX)) {
            if (r != -1)
                __builtin_trap();
            break;                     /* the peer is dropped */
        }
        bool known = c.out.compare(0, 4, "ACK ") == 0 && c.out.back() == '\n';
        for (const char *k : replies)
            known = known || c.out == k;
        if (r != 0 || !known || c.topic < DDE_TOPIC_NONE || c.topic > DDE_TOPIC_KELTRAX)
            __builtin_trap();
        p += n + (lf ? 1 : 0);
    }
    return 0;
}
