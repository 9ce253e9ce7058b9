/*
** cand.cpp -- the construction state every creation command shares and the
** candidate ring over it: entities appended since the count was last set
** to 0, how many of the newest are shown as removable candidates, how many
** solutions the last construction had and which one is shown.
*/
#include "construct/cons.h"
#include "database/dsn.h"
#include "database/pick.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "surfaces/cand.h"

uint32_t created_count;
uint32_t cand_shown;
int32_t  cand_count;
int32_t  cand_index;

int cand_none()
{
    return 0;
}

int cand_clear(int forget)
{
    for (uint32_t i = 0; i < cand_shown; i++)
        ent_undo_last();
    if (forget)
        cand_count = 0;
    cand_shown = 0;
    created_count = 0;
    if (const pick_buf *b = pick_buf_top())
        const_cast<pick_buf *>(b)->count = 0;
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

