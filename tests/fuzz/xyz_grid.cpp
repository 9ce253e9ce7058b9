// Fuzz target: the point reader of the grid layout over any bytes, with the
// builder kind from the first byte. Seeds: tests/fuzz/corpus/xyz_grid/.
#include "xyz_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return xyz_fuzz_run(data, size, xyz_read_grid);
}
