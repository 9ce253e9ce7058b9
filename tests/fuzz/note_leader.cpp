/*
** note_leader.cpp -- fuzz harness of what reads notes and leaders as a
** design file brings them: the first input byte chooses, the rest is a
** record's bytes after its 8-byte header. A note (type 14) is stepped over,
** given its display record and drawn through a sink that keeps nothing; a
** leader body (kind 7) has its text attached and is constructed. Nothing
** may be read outside the record.
*/
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "construct/cons.h"
#include "database/dl.h"
#include "drafting/dimtext.h"
#include "drafting/vio_text.h"
#include "fuzz_store.h"

namespace {

void no_sink(int, const void *, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *, void *, void *)
{
}

void note(const uint8_t *data, size_t size)
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    uint8_t head[ENT_HDR] = {ENT_NOTE, 0, 0, 7, 0, 0, 0, 0};
    ent_put(DSN_HEADER_SIZE, head, ENT_HDR);
    ent_put(DSN_HEADER_SIZE + ENT_HDR, data, static_cast<uint32_t>(size));
    db_set_end_raw(DSN_HEADER_SIZE + ENT_HDR + static_cast<uint32_t>(size));
    if (size < 260)
        return;
    uint32_t next = dl_build_note(DSN_HEADER_SIZE, 0, 0);
    if (next > db_end())
        return;     /* a text length past the record: the store cuts the design there */
    dl_build_note(DSN_HEADER_SIZE, 1, 0);
    disp_rec *r = dl_rec_put(0);
    if (!r)
        return;
    int result = 0;
    note_draw(r, nullptr, 0, &result, nullptr, nullptr, no_sink);
}

void leader(const uint8_t *data, size_t size)
{
    if (size < DIM_BODY || size > 0xFFFF)
        return;
    uint16_t length;
    std::memcpy(&length, data + DIM_LENGTH, 2);
    if (length < DIM_BODY || length > size)
        return;
    std::vector<uint8_t> rec(data, data + length);
    uint16_t kind = DIM_LEADER;
    std::memcpy(rec.data() + DIM_KIND_AT, &kind, 2);
    vec3 out, ps[2];
    dim_leader_last_pair(rec.data(), ps);
    dim_leader_attach(rec.data(), 1, 0, 0, &out);
    dim_leader_attach(rec.data(), -1, 1, 1, &out);
    uint8_t built[DIM_BODY];
    char text[DIM_TEXT_BUF] = "AB";
    dim_build_leader(dim_rec_tags(rec.data()), text, nullptr, rec.data(), built);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_store() != 0 || size < 1 || size > 64 * 1024)
        return 0;
    /* the font library lets go of what it found at the end of the run */
    static const int released = std::atexit(ttf_release);
    (void)released;
    if (data[0] & 1)
        leader(data + 1, size - 1);
    else
        note(data + 1, size - 1);
    return 0;
}
