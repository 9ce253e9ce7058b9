/*
** dim_construct.cpp -- fuzz harness of the construction and line work of a
** drafting record as a design file may hold it: any kind, points, flags,
** text and tags, drawn with one style of the store (its fields taken from
** the input's tail when there is one). Nothing may be read outside the
** record, and no operation may be undefined, whatever the numbers.
*/
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "database/dl.h"
#include "display/draw.h"
#include "display/view.h"
#include "drafting/dimutil.h"
#include "fuzz_store.h"

static int drop(draw_seg *) { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_store() != 0 || size < DIM_BODY || size > 0xFFFF)
        return 0;
    uint16_t length;
    std::memcpy(&length, data + DIM_LENGTH, 2);
    if (length < DIM_BODY || length > size)
        return 0;
    /* the style: the input's bytes after the record, scale and number set */
    if (dim_style_first() == 0) {
        uint8_t s[DIM_STYLE_SIZE] = {};
        double one = 1.0;
        std::memcpy(s + DS_SCALE, &one, 8);
        std::memcpy(s + DS_HEIGHT, &one, 8);
        int16_t n = 1;
        std::memcpy(s + DS_NUMBER, &n, 2);
        dim_style_append(s);
    }
    uint32_t at = dim_style_find(1);
    if (at && size >= length + 244u) {
        /* every field up to the style flags, the number kept */
        ent_put(at + 40, data + length, 204);
        uint32_t flags;
        std::memcpy(&flags, data + length + 204, 4);
        ent_put(at + DS_FLAGS, &flags, 4);
    }
    std::vector<uint8_t> rec(data, data + length);
    uint16_t one = 1;
    std::memcpy(rec.data() + DIM_STYLE_NO, &one, 2);
    /* the text as a reader takes it: within the record, cut to the buffer */
    uint16_t tl;
    std::memcpy(&tl, rec.data() + DIM_TEXT_LENGTH, 2);
    size_t n = std::min<size_t>({tl, length - DIM_BODY, DIM_TEXT_BUF - 1});
    char text[DIM_TEXT_BUF] = {};
    std::memcpy(text, rec.data() + DIM_BODY, n);
    uint8_t built[DIM_BODY];
    std::memcpy(built, rec.data(), DIM_BODY);
    const uint8_t *tags = dim_rec_tags(rec.data());
    dim_construct(tags, text, rec.data(), built);
    uint8_t style[DIM_STYLE_SIZE];
    dim_style_effective(rec.data(), tags, style);
    view_rec v{};
    vec3 z{0, 0, 1};
    view_from_normal(&v, &z);
    disp_rec r{};
    r.type = ENT_DRAFTING;
    dim_ext_lines(&v, &r, 0, drop, built, style, 1);
    dim_dim_lines(&v, &r, 0, drop, built, style, 1.0, 1.0, 1);
    dim_arrows(&v, &r, 0, drop, built, style, 1);
    dim_centre_marks(&v, &r, 0, drop, built, style, 1);
    return 0;
}
