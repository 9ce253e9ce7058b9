/*
** dimdisp.cpp -- display records of drafting entities.
*/
#include <algorithm>
#include <cstring>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "drafting/dim_int.h"
#include "drafting/vio_text.h"

// Fetches a stored drafting record, rebuilds its geometry and style, and enters it in the display
// list. dim_rec_read sizes the record and checks it against the end of the database; dim_rec_build
// then runs the construction on a copy of the body, with the text dim_rec_text cuts out of the
// record. dim_disp_build calls the two in that order and returns the offset of the next record,
// also when this one cannot be read or gets no display slot.
int dim_rec_read(uint32_t offset, std::vector<uint8_t> *out)
{
    uint8_t body[DIM_BODY];
    if (offset + ENT_HDR + DIM_BODY > db_end())
        return -1;
    ent_get(body, offset + ENT_HDR, DIM_BODY);
    uint16_t length;
    std::memcpy(&length, body + DIM_LENGTH, 2);
    // A stored length below DIM_BODY still reads the whole fixed part, so every body field lies
    // inside the vector handed on.
    uint32_t n = length < DIM_BODY ? DIM_BODY : length;
    if (offset + ENT_HDR + n > db_end())
        return -1;
    out->assign(ENT_HDR + n + 1, 0);    /* a 0 after it ends any text */
    ent_get(out->data(), offset, ENT_HDR + n);
    return 0;
}

void dim_rec_text(const std::vector<uint8_t> &rec, char text[DIM_TEXT_BUF])
{
    const uint8_t *body = rec.data() + ENT_HDR;
    uint16_t tl;
    std::memcpy(&tl, body + DIM_TEXT_LENGTH, 2);
    /* the text ends inside the record whatever its length says, and a long
    ** one is cut to the working buffer */
    uint32_t room = (uint32_t)rec.size() - ENT_HDR - DIM_BODY;
    uint32_t n = std::min<uint32_t>({tl, room, DIM_TEXT_BUF - 1});
    std::memcpy(text, body + DIM_BODY, n);
    text[n] = 0;
}

// The construction writes into built while the stored body stays as it was. When it leaves no
// valid measures, the effective style is worked out from the body and its tags instead.
void dim_rec_build(const std::vector<uint8_t> &rec, char text[DIM_TEXT_BUF], uint8_t built[DIM_BODY],
                   uint8_t style[DIM_STYLE_SIZE])
{
    const uint8_t *body = rec.data() + ENT_HDR;
    dim_rec_text(rec, text);
    std::memcpy(built, body, DIM_BODY);
    const uint8_t *tags = dim_rec_tags(body);
    dim_construct(tags, text, body, built);
    const dim_measured *m = dim_construct_measured();
    if (m->valid)
        std::memcpy(style, m->style, DIM_STYLE_SIZE);
    else
        dim_style_effective(body, tags, style);
}

uint32_t dim_disp_build(uint32_t offset, int build, uint32_t index)
{
    uint16_t length = 0;
    ent_get(&length, offset + ENT_HDR + DIM_LENGTH, 2);
    // With the 8-byte header, a record at 1000 of length 301 ends at 1309, and the odd end is
    // raised to 1310.
    uint32_t next = offset + ENT_HDR + length;
    next += next & 1;
    if (!build)
        return next;
    std::vector<uint8_t> rec;
    if (dim_rec_read(offset, &rec) != 0)
        return next;
    ent_header h;
    std::memcpy(&h, rec.data(), sizeof h);
    const uint8_t *body = rec.data() + ENT_HDR;
    char text[DIM_TEXT_BUF + 19];
    uint8_t built[DIM_BODY], style[DIM_STYLE_SIZE];
    dim_rec_build(rec, text, built, style);
    uint16_t kind;
    std::memcpy(&kind, body + DIM_KIND_AT, 2);
    double value;
    std::memcpy(&value, built + DIM_VALUE, 8);
    if (kind <= DIM_ANGLE_ARC)
        dim_text_value(value, kind, style, text, sizeof text);
    char face[32];
    std::memcpy(face, style + DS_FONT + 24, sizeof face);
    face[sizeof face - 1] = 0;
    text_to_geometry_style(style, text, face);

    vec3 d, nrm, up;
    std::memcpy(&d, built + DIM_DIR, sizeof d);
    std::memcpy(&nrm, built + DIM_NORMAL, sizeof nrm);
    v3_cross(&up, &nrm, &d);
    v3_unit(&up);
    disp_rec *r = dl_rec_put(index);
    if (!r)
        return next;
    *r = disp_rec{ENT_DRAFTING, DL_HEAD, h.level, h.colour, offset,
                  {(float)d.x, (float)d.y, (float)d.z}, {(float)up.x, (float)up.y, (float)up.z}};
    return next;
}
