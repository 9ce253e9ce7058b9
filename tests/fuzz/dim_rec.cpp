/*
** dim_rec.cpp -- fuzz harness of the readers of a drafting record's
** variable parts: the input is the record body as a design file holds it
** (at least 280 bytes; its length field cut to the input), its tags laid
** over a style. Nothing may be read outside the record.
*/
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drafting/dimutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < DIM_BODY || size > 0xFFFF)
        return 0;
    /* the store keeps exactly the stated length */
    uint16_t length;
    std::memcpy(&length, data + DIM_LENGTH, 2);
    if (length < DIM_BODY || length > size)
        return 0;
    std::vector<uint8_t> rec(data, data + length);
    const uint8_t *t = dim_rec_tags(rec.data());
    uint32_t n = dim_rec_tags_len(rec.data());
    if (t && (t < rec.data() + DIM_BODY || t + n > rec.data() + rec.size()))
        __builtin_trap();
    uint8_t style[DIM_STYLE_SIZE] = {};
    dim_tags_apply(t, length - n, length, style);
    return 0;
}
