// Fuzz target: the arithmetic typed into numeric fields.
#include <cstdint>
#include <string>

#include "framework/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    expr_token r;
    if (expr_eval(text.c_str(), &r) == 0 && r.kind != EXPR_REAL)
        __builtin_trap();
    return 0;
}
