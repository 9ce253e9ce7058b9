// Fuzz target: the compiled menu file: opened, every record read as a menu,
// a choice list and a field record, closed again.
#include <cstdint>
#include <cstdio>

#include "framework/cfg.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_screen() != 0)
        return 0;
    std::string path = fuzz_file("fuzz.mnu", data, size);
    snprintf(cfg_settings()->menu_file, sizeof cfg_settings()->menu_file, "%s", path.c_str());
    if (mnu_open() != 0)
        return 0;
    int n = mnu_record_count() < 2048 ? mnu_record_count() : 2048;
    static menu_buf m;
    static fld_rec f;
    char choices[512];
    for (int i = -1; i <= n; i++) {
        mnu_read_menu(i, &m);
        mnu_read_choices(i, choices, sizeof choices);
        if (fld_read(i, &f) == 0)
            fld_picture_flags(f.picture);
    }
    mnu_close(nullptr);
    return 0;
}
