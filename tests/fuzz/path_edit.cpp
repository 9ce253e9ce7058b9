/*
** path_edit.cpp -- fuzz harness of the motion-file readers that take any
** bytes by their word counts: the path editor's load (and a save of what it
** loaded, read back the same) and the replay with its height range.
*/
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "toolpath/mfile.h"
#include "toolpath/ped.h"

static long reports;
int msg_error_args(int, int, const msg_arg *, int)
{
    reports++;
    return 1;
}
void msg_is_device(const char *) { reports++; }
void msg_open_failed(const char *) { reports++; }
void msg_flash_text(int, int, const char *, unsigned) { reports++; }
void msg_prompt_args(int, const msg_arg *, int) {}
static std::string save_name;
int file_dlg_ask(int slot, int)
{
    std::snprintf(path_slot_get(slot)->path, sizeof path_slot_get(slot)->path, "%s", save_name.c_str());
    return 0;
}

static std::vector<uint8_t> bytes_of(const char *name)
{
    std::vector<uint8_t> b;
    FILE *f = std::fopen(name, "rb");
    if (!f)
        return b;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        b.push_back((uint8_t)c);
    std::fclose(f);
    return b;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char name[64], out[64];
    if (!name[0]) {
        mem_init();
        hook_init();
        cfg_defaults();
        cfg_settings()->path_edit_kb = 256;
        std::snprintf(name, sizeof name, "/tmp/qx_fuzz_ped_%d.inc", (int)getpid());
        std::snprintf(out, sizeof out, "/tmp/qx_fuzz_ped_%d_out.inc", (int)getpid());
        save_name = out;
    }
    FILE *f = std::fopen(name, "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    mfile_replay(name, 0);
    mfile_replay(name, MFILE_PLAY_STOP_MULTI | MFILE_PLAY_NO_PLANE);
    if (ped_load(name) == 0) {
        /* what was loaded saves back whole and loads again the same */
        ped_set_modified();
        if (ped_save() == 0) {
            std::vector<uint8_t> first = bytes_of(out);
            ped_cleanup();
            if (ped_load(out) != 0)
                __builtin_trap();
            ped_set_modified();
            if (ped_save() != 0 || bytes_of(out) != first)
                __builtin_trap();
        }
        ped_cleanup();
    }
    std::remove(name);
    std::remove(out);
    return 0;
}
