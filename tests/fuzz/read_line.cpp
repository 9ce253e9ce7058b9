// Fuzz target: text lines of any line-end convention, read into small and
// large buffers; every line fits its buffer and the lines give back the
// text with each line end made one line feed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/rline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int n = 1 + data[0] % 40;
    FILE *f = fmemopen(const_cast<uint8_t *>(data + 1), size - 1, "rb");
    if (!f)
        return 0;
    char buf[41];
    std::string got;
    size_t guard = 0;
    while (read_line(buf, n, f)) {
        size_t len = std::strlen(buf);
        if (len > static_cast<size_t>(n - 1))
            __builtin_trap();
        got += std::string(buf, len);
        if (++guard > size + 2 && n > 1)
            __builtin_trap();   /* a read that takes nothing */
        if (n == 1)
            break;
    }
    std::fclose(f);
    std::string want;
    for (size_t i = 1; i < size; i++) {
        char c = static_cast<char>(data[i]);
        if (c == '\r' || c == '\n') {
            want += '\n';
            if (i + 1 < size && (data[i + 1] == '\r' || data[i + 1] == '\n') && data[i + 1] != data[i])
                i++;
        } else {
            want += c;
        }
    }
    /* a NUL ends what strlen sees of a line: compare only text without one */
    if (n > 1 && want.find('\0') == std::string::npos && got != want)
        __builtin_trap();
    return 0;
}
