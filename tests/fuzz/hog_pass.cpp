/*
** hog_pass.cpp -- fuzz harness of the roughing's pass-file reader: any
** bytes as the temporary pass file; a file taken is whole pass records,
** each point finite with z 0, and as many points as the reader counted.
*/
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "machining/hog.h"

struct seen {
    long points;
};

static void take(const vec3 *p, void *ctx)
{
    if (!std::isfinite(p->x) || !std::isfinite(p->y) || p->z != 0.0)
        __builtin_trap();
    static_cast<seen *>(ctx)->points++;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char name[64];
    if (!name[0])
        std::snprintf(name, sizeof name, "/tmp/qx_fuzz_hog_pass_%d.tmp", (int)getpid());
    FILE *f = std::fopen(name, "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    seen s = {0};
    int n = hog_pass_read(name, take, &s);
    if (n >= 0 && (n != s.points || (n & 1) || size != (size_t)HOG_PASS_FIRST + 14u * (size_t)n))
        __builtin_trap();
    unlink(name);
    return 0;
}
