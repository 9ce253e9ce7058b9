/*
** plot_desc.cpp -- fuzz harness of the plotter-description reader. The
** input's first line is the plotter's name, the rest the description file;
** every entry found is read whole, with its tc chain, escapes and checks.
*/
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "exchange/plot_desc.h"
#include "framework/msg.h"

/* Error reports wait for a key in the product: here they are counted and
** the run goes on. */
static long reports;
int msg_error_args(int, int, const msg_arg *, int)
{
    reports++;
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *p = reinterpret_cast<const char *>(data);
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', size));
    size_t name_len = nl ? (size_t)(nl - p) : size;
    std::string name(p, name_len < 64 ? name_len : 64);
    name = name.c_str();    /* up to a NUL, as a configuration token would be */
    std::string text = nl ? std::string(nl + 1, size - name_len - 1) : std::string();
    FILE *f = fmemopen(text.empty() ? nullptr : text.data(), text.size(), "r");
    if (!f)
        f = std::tmpfile();
    if (!f)
        return 0;
    plt_rec r;
    plot_settings_default(&r);
    if (plt_read(f, name.c_str(), &r) == 0) {
        /* every text slot ends inside itself */
        const char *slots[] = {r.mv, r.pd, r.pu, r.in, r.fl, r.pc, r.tm};
        const size_t sizes[] = {sizeof r.mv, sizeof r.pd, sizeof r.pu, sizeof r.in,
                                sizeof r.fl, sizeof r.pc, sizeof r.tm};
        for (size_t i = 0; i < 7; i++)
            if (!std::memchr(slots[i], 0, sizes[i]))
                __builtin_trap();
    }
    std::fclose(f);
    return 0;
}
