/*
** circ3_pick.h -- the pick recorder of the three-element command.
** The command pushes a record and installs circ3_pick_pos_store as its pick
** action; the kernel's candidate scoring reads the screen positions of the
** record on top.
*/
#pragma once
#include <cstdint>

struct circ3_pick_pos {
    int32_t         pos[3][2];   /* screen x, y in pick order */
    uint16_t        word[3];     /* a word of the pick engine per pick */
    uint32_t        count;       /* picks stored, 0 to 3 */
    circ3_pick_pos *prev;
};

void circ3_pick_pos_push(circ3_pick_pos *rec);
int  circ3_pick_pos_pop();        /* 0, -1 when none */
int  circ3_pick_pos_store();      /* 1 */
const circ3_pick_pos *circ3_pick_pos_top();   /* null when none */
