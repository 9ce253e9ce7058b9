// Fuzz target: the point reader of the ascii layout over any bytes, with the
// builder kind from the first byte. Seeds: tests/fuzz/corpus/xyz_ascii/.
#include "xyz_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return xyz_fuzz_run(data, size, xyz_read_ascii);
}
