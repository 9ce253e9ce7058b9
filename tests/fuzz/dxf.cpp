/*
** dxf.cpp -- fuzzing the DXF import: any bytes, read into a fresh design
** held in small stores, with the command loop's return point around it
** (a full store ends the import there). Seeds: tests/fuzz/corpus/dxf/.
*/
#include <cstdint>
#include <cstdio>

#include "import_fuzz.h"

#include "exchange/dxf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return import_fuzz_read(data, size, [](FILE *f) { dxf_read(f); });
}
