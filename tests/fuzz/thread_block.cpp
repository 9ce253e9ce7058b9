// Fuzz target: the thread block of a motion-file record read into the
// thread fields and written back.
#include <cstdint>
#include <cstring>

#include "toolpath/lathe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t block[LATHE_THREAD_BLOCK] = {};
    std::memcpy(block, data, size < sizeof block ? size : sizeof block);
    lathe_thread_block_in(block);
    uint8_t out[LATHE_THREAD_BLOCK];
    std::memcpy(out, block, 2);
    lathe_thread_block_out(out);
    if (std::memcmp(out, block, 2) != 0)
        __builtin_trap();
    return 0;
}
