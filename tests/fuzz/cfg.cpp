// Fuzz target: the configuration file, as start-up reads it (bad lines are
// reported in boxes), with the window position read the same way.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "framework/cfg.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_screen() != 0)
        return 0;
    std::string path = fuzz_file("quirmex.cfg", data, size);
    /* the scratch directory is searched first: it is the current one */
    static bool moved = chdir(path.substr(0, path.rfind('/')).c_str()) == 0;
    if (!moved)
        return 0;
    if (cfg_read() != 0)
        return 0;
    int32_t r[4];
    cfg_read_winpos(r);
    return 0;
}
