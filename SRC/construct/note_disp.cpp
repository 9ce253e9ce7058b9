/*
** note_disp.cpp -- the display record of a note.
*/
#include <cstring>
#include <string>

#include "construct/cons.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "drafting/vio_text.h"
#include "framework/rstore.h"

namespace {
// Reads a note entity from the database store and turns it into a display record. The fixed part
// is copied out and gives the offset of the following entity, which is returned whether or not
// anything is built. When building, the text becomes geometry in the note's font or a default one,
// and a head record takes the text's axes.
constexpr uint32_t NOTE_HEAD = 260, NOTE_NORMAL = 24, NOTE_DIR = 48;

// The three doubles are copied bytewise because their place in the byte buffer need not be aligned
// for a double.
vec3 note_vec(const uint8_t *note, uint32_t at)
{
    double d[3];
    std::memcpy(d, note + at, sizeof d);
    return {d[0], d[1], d[2]};
}
}  // namespace

uint32_t dl_build_note(uint32_t offset, int build, uint32_t first)
{
    rstore *rs = db_store_rs();
    const void *head = rstore_get_bytes(rs, offset, ENT_HDR + NOTE_HEAD);
    if (!head)
        return db_end();
    uint8_t rec[ENT_HDR + NOTE_HEAD];
    std::memcpy(rec, head, sizeof rec);
    const uint8_t *note = rec + ENT_HDR;
    uint16_t len;
    std::memcpy(&len, note + NOTE_TEXT_LEN, sizeof len);
    /* an odd text length is followed by a pad byte */
    uint32_t next = offset + ENT_HDR + NOTE_HEAD + len + (len & 1u);
    // With build 0 the call only measures the entity and leaves the display list alone.
    if (!build)
        return next;
    const char *t = len ? static_cast<const char *>(rstore_get_bytes(rs, offset + ENT_HDR + NOTE_HEAD, len)) : "";
    if (!t)
        return next;
    /* the text ends where its area does, whatever bytes it holds */
    std::string text(t, strnlen(t, len));

    font_spec font;
    font_spec_get_note(note, &font);
    if (shx_file_exists(&font)) {
        text_to_geometry_note(note, text.c_str(), font.name);
    } else {
        font_spec_default(&font, 1119);
        text_to_geometry(&font, text.c_str(), font.name);
    }

    // The vertical text axis is not read from the note but made as normal cross direction: normal
    // (0,0,1) and direction (1,0,0) give (0,1,0).
    vec3 x = note_vec(note, NOTE_DIR), n = note_vec(note, NOTE_NORMAL), y;
    v3_cross(&y, &n, &x);
    disp_rec *r = dl_rec_put(first);
    if (!r)
        return next;
    ent_header h;
    std::memcpy(&h, rec, sizeof h);
    *r = disp_rec{ENT_NOTE, DL_HEAD, h.level, h.colour, offset,
                  {(float)x.x, (float)x.y, (float)x.z}, {(float)y.x, (float)y.y, (float)y.z}};
    return next;
}
