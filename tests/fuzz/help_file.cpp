/*
** help_file.cpp -- fuzz harness: any bytes as a help file, parsed into
** topics; every topic's title and text must lie inside the input.
*/
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "framework/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    help_topic t[64];
    const char *s = reinterpret_cast<const char *>(data);
    int n = help_parse(s, size, t, 64, nullptr);
    for (int i = 0; i < n && i < 64; i++) {
        if (t[i].title < s || t[i].title + t[i].title_len > s + size || t[i].body < s ||
            t[i].body + t[i].body_len > s + size)
            abort();
    }
    return 0;
}
