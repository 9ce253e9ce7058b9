// Fuzz target: a message text from the file filled in over its caller's
// arguments; the first byte chooses how many of them the caller passed.
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const msg_arg args[] = {msg_arg_of("text"), msg_arg_of(-7), msg_arg_of(2.5), msg_arg_of(static_cast<const char *>(nullptr)),
                            msg_arg_of(1e300), msg_arg_of(static_cast<unsigned long long>(~0ull))};
    int count = data[0] % 7;
    for (size_t room : {size_t(1), size_t(16), size_t(256)}) {
        char buf[256];
        int n = msg_format(buf, room, text.c_str(), args, count);
        if (n < 0 || static_cast<size_t>(n) >= room || strlen(buf) != static_cast<size_t>(n))
            __builtin_trap();
    }
    return 0;
}
