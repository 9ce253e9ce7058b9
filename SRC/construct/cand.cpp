/*
** cand.cpp -- the construction state every creation command shares and the
** candidate ring over it: entities appended since the count was last set
** to 0, how many of the newest are shown as removable candidates, how many
** solutions the last construction had and which one is shown.
*/
#include <algorithm>
#include <cstring>
#include <iterator>

#include "construct/cons.h"
#include "construct/corner.h"
#include "construct/trim.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/draw.h"
#include "framework/col.h"
#include "kernel/arcline.h"
#include "database/dsn.h"
#include "database/pick.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "surfaces/cand.h"

uint32_t created_count;
uint32_t cand_shown;
int32_t  cand_count;
int32_t  cand_index;
int32_t  cand_tail_count;
int32_t  cand_delete_flag;

/* A change record's shown handle once its entity is gone: display handles
** are given out again, so the record must not name a later entity. */
static constexpr uint32_t CAND_NO_HANDLE = 0xFFFFFFFFu;

int cand_none()
{
    return 0;
}

/* The elements a corner step changed get their saved geometry back, the
** last changed first; redrawn only when the candidates are forgotten. */
static void cand_restore_trims(int forget)
{
    uint32_t n = trim_count > 2 ? 2 : trim_count;
    for (uint32_t k = n; k-- > 0;) {
        trim_rec *t = &trim_tab[k];
        if (keep_pieces && t->piece != 0xFFFFFFFFu)
            ent_remove((int32_t)t->piece, 0);
        if (trim_restore_param(t, forget))
            continue;
        int32_t h = (int32_t)t->handle;
        uint8_t type = 0;
        uint32_t off = ent_offset(h, 0, &type);
        if (!off)
            continue;
        if (forget)
            draw_entity_colour(h, col_get(COL_BG));
        if (type == ENT_LINE) {
            ent_put(off + ENT_HDR, t->old, 48);
            if (forget)
                dl_build_line(off, 1, (uint32_t)h);
        } else if (type == ENT_ARC) {
            arc_rec a;
            ent_get(&a, off + ENT_HDR, sizeof a);
            vec3 end;
            std::memcpy(&a.s, t->old, sizeof a.s);
            std::memcpy(&end, t->old + 24, sizeof end);
            arc_set_end(&a, &end, 1e-8);
            ent_put(off + ENT_HDR, &a, sizeof a);
            if (forget)
                dl_build_arc(off, 1, (uint32_t)h);
        } else {
            continue;
        }
        if (forget)
            draw_entity(h);
    }
    trim_count = 0;
}

/* The preview entities by the handles of the first change records; only
** as many as the table holds can be named. */
static void cand_delete_shown()
{
    uint32_t n = std::min<uint32_t>(cand_shown, (uint32_t)std::size(trim_tab));
    for (uint32_t i = 0; i < n; i++) {
        uint32_t h = trim_tab[i].made;
        if (h == CAND_NO_HANDLE)
            continue;
        ent_delete_grouped((int32_t)h);
        trim_tab[i].made = CAND_NO_HANDLE;
    }
}

int cand_clear(int forget)
{
    for (int32_t i = 0; i < cand_tail_count; i++)
        ent_undo_last();
    if (cand_delete_flag)
        cand_delete_shown();
    else
        for (uint32_t i = 0; i < cand_shown; i++)
            ent_undo_last();
    if (forget)
        cand_count = 0;
    cand_shown = 0;
    cand_delete_flag = 0;
    cand_tail_count = 0;
    created_count = 0;
    if (const pick_buf *b = pick_buf_top())
        const_cast<pick_buf *>(b)->count = 0;
    cand_restore_trims(forget);
    return 0;
}

int cand_next(int (*build)())
{
    cand_clear(0);
    int32_t n = cand_count;
    if (n <= 0) {
        msg_error(0, 207);
        pt_in_valid = 1;
        return 0;
    }
    int32_t start = cand_index;
    /* a lone candidate is offered once; otherwise every other one */
    int32_t tries = n == 1 ? 1 : n - 1;
    for (int32_t k = 0; k < tries; k++) {
        cand_index = (start + 1 + k) % n;
        created_count = 0;
        if (build()) {
            cand_shown = created_count;
            pt_in_valid = 1;
            return 0;
        }
        n = cand_count > 0 ? cand_count : n;
    }
    cand_index = start;
    msg_error(0, 207);
    pt_in_valid = 1;
    return 0;
}

