/*
** mat_read.cpp -- fuzz harness of the material-library reader: version
** line, index, slot reads, entry parsing for every tool class, look-up by
** number and the feed calculation of the entry found.
*/
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"

#include "toolpath/mat.h"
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
        std::snprintf(name, sizeof name, "/tmp/qx_fuzz_mat_%d.mat", (int)getpid());
    }
    FILE *f = std::fopen(name, "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    mat_file_set(name);
    tool_cur = {};
    tool_cur.radius = 0.25;
    tool_cur.teeth = 2;
    tool_cur.chip_factor = 1.0;
    int count = 0;
    if (mat_load(&count) == 0) {
        char line[MAT_LINE], mname[16];
        for (int s = 0; s <= count; s++) {
            if (mat_read_line(line, sizeof line, s) != 0)
                continue;
            for (int col = 0; col <= 11; col++) {
                tool_cur.mat_column = col;
                int number;
                double v, fe;
                mat_parse(line, &number, mname, &v, &fe);
            }
        }
        int n = -1, slot;
        mat_slot_number(0, &n);
        mat_find_number(n, &slot);
        mat_close();
        tool_cur.mat_column = 1;
        mat_select(n);
    }
    mem_renew_main_pool();
    return 0;
}
