// Fuzz target: the headless input script: read into the layer's queue and
// played against the main window until it is used up.
#include <cctype>
#include <cstdint>
#include <string>

#include "platform/plat.h"
#include "plat_headless.h"

static int fuzz_handler(const plat_msg *) { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (plat_headless_open(320, 240) != 0)
        return 0;
    plat_set_handler(fuzz_handler);
    std::string text(reinterpret_cast<const char *>(data), size);
    /* a screenshot line would write wherever the input says */
    std::string low = text;
    for (char &c : low)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (low.find("screenshot") != std::string::npos)
        return 0;
    if (plat_script_text(text.c_str()) == 0) {
        /* play it: the close request at its end is where it stops */
        for (int i = 0; i < 10000 && plat_poll_message(); i++) {
        }
    }
    plat_shutdown();
    return 0;
}
