// Fuzz target: the resource compiler's mnu source, as rescomp mnu reads it.
#include <cstdint>
#include <string>
#include <vector>

#include "rescomp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<src_line> lines;
    rc_split(std::string(reinterpret_cast<const char *>(data), size), &lines);
    rc_src = "fuzz.mnu.txt";
    rc_errors = 0;
    std::string out;
    if (mnu_compile(lines, &out) == 0 && (rc_errors != 0 || out.empty()))
        __builtin_trap();     /* a compiled file is whole, and only without errors */
    return 0;
}
