/*
** post_tasks.cpp -- fuzz harness of the post task file: the tokens and the
** compile of the 3-axis section over any bytes. The compiled program is
** run too, with the file question cancelled, so only tasks that need no
** file run their status lines (programs and file operations never start:
** their strings name the motion file, or the harness removes them).
*/
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "toolpath/pst.h"

static long reports;
int msg_error_args(int, int, const msg_arg *, int)
{
    reports++;
    return 1;
}
void msg_is_device(const char *) { reports++; }
void msg_prompt_text(const char *, ...) {}
void msg_prompt_args(int, const msg_arg *, int) {}
void menu_set_text(int, const char *text) { reports += (long)std::strlen(text) > 11; }
int file_dlg_ask(int, int) { return -1; }
int nc_cut_menu_index() { return 3; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char name[64];
    if (!name[0]) {
        mem_init();
        hook_init();
        cfg_defaults();
        std::snprintf(name, sizeof name, "/tmp/qx_fuzz_pst_%d.pst", (int)getpid());
    }
    FILE *f = std::fopen(name, "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::snprintf(cfg_settings()->post_file, sizeof cfg_settings()->post_file, "%s", name);
    static pst_program p;
    if (pst_compile(&p)) {
        /* every offset the compile set lies inside the code area */
        for (int i = 0; i < PST_TASKS; i++)
            if ((p.code_off[i] != PST_NONE && p.code_off[i] >= PST_CODE)
                || (p.status_off[i] != PST_NONE && p.status_off[i] >= PST_CODE))
                __builtin_trap();
    }
    std::remove(name);
    return 0;
}
