/*
** tlib_read.cpp -- fuzz harness of the tool-library reader: version line,
** section search, index, slot reads and entry parsing of every section.
*/
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"

#include "toolpath/toolinfo.h"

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
        std::snprintf(name, sizeof name, "/tmp/qx_fuzz_tlib_%d.tol", (int)getpid());
    FILE *f = std::fopen(name, "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    tlib_file_set(name);
    for (int k = 0; k < 6; k++) {
        int count = 0;
        if (tlib_load_section(&count, tlib_section_names[k]) != 0)
            continue;
        char line[TLIB_LINE];
        for (int s = 0; s < count; s++) {
            if (tlib_read_slot(line, sizeof line, s) != 0 || !line[0])
                continue;
            tool_rec t;
            if (k == TLIB_LATHE)
                tlib_parse_lathe_tool(line, &t, k, 0);
            else
                tlib_parse_tool(line, &t, k, 0);
        }
        int n = 0;
        tlib_slot_number(0, &n);
        tlib_find_tool(n, count, k);
        tlib_close();
    }
    mem_renew_main_pool();
    return 0;
}
