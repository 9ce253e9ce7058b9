/*
** cadl.cpp -- fuzzing the CADL import: any bytes, read into a fresh design
** held in small stores, with the command loop's return point around it
** (a full store ends the import there), set up as the point readers' are.
** Seeds: tests/fuzz/corpus/cadl/.
*/
#include <cstdint>
#include <cstdio>

#include "import_fuzz.h"

#include "display/view.h"
#include "exchange/xchg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return import_fuzz_read(data, size, [](FILE *f) {
        view_init_standard();
        cadl_read(f);
    });
}
