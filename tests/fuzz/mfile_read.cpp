/*
** mfile_read.cpp -- fuzz harness of the motion-file reader: the header
** checks of mfile_open and the shared record walk over any bytes, records
** with values out of range left out.
*/
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"

#include "toolpath/mfile.h"

/* Error reports wait for a key in the product: here they are counted and
** the run goes on. */
static long reports;
int msg_error_args(int, int, const msg_arg *, int)
{
    reports++;
    return 1;
}
void msg_open_failed(const char *) { reports++; }
void msg_is_device(const char *) { reports++; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char name[64];
    if (!name[0]) {
        mem_init();
        hook_init();
    }
    if (!name[0])
        std::snprintf(name, sizeof name, "/tmp/qx_fuzz_mfile_%d.inc", (int)getpid());
    FILE *f = std::fopen(name, "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (mfile_open(name) == 0) {
        mrec_in r;
        int64_t at = 94;
        long told = reports;
        while (mfile_read_rec(&r) == 1) {
            /* records follow each other; a gap is a record left out for its
               values, and the file's first such is reported */
            if (r.offset < at || (r.offset > at && reports == told))
                __builtin_trap();
            at = r.offset + 2 + 2 * r.words;
        }
        mfile_close_in();
    }
    return 0;
}
