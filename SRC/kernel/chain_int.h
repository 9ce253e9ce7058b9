/*
** chain_int.h -- state of the one open chain table, shared by the table
** and the following code.
*/
#pragma once
#include <cstdint>

#include "framework/bset.h"
#include "framework/parr.h"
#include "framework/size_ary.h"
#include "kernel/chain.h"

struct spl_header;

struct chain_module {
    int            open;
    size_ary       tab;         /* chain_tab_rec records */
    uint32_t       cur;
    uint32_t       nelem;
    int            mode;
    parr           elems;
    uint32_t       room;
    bset           cand;        /* display records that may still be chained */
    uint32_t       kind;
    chain_params  *params;
    int            plane_state; /* CHAIN_PLANE */
    vec3           plane_v;
    int            plane_check;
    chain_filter_fn filter;
    uint32_t       opt;
};
extern chain_module chain_m;

struct form_item;
form_item *chain_default_form(uint32_t kind);
void *chain_elem_addr(uint32_t index);
int   chain_room_for(uint32_t n);
/* Lengths up to this are none: a line or arc this short is no candidate,
** and a measure this small divides nothing. Relative to the chaining
** tolerance. */
double chain_degenerate_len();
/* Forgets the end-point hash of the candidates. */
void  chain_hash_free();

/* Chord-polygon length of a spline's current range. */
double spl_chord_len_range(const spl_header *h);
/* Arc length of a stored curve through its curve object, 0 when it will not load. */
double curve_len_of(uint32_t offset, int samples);

/* The owner value of the machining boundary being built; owned by the
** boundary lists of the tool-path code. */
uint32_t bnd_owner();

/* Point entry's end of a curve entity (the nearer one for the picked entity,
** else the start) and the unit derivative there; 0, or -1 for no curve. */
int vin_curve_end_dir(int32_t handle, int mark, vec3 *p_out, vec3 *d_out, int *end_out);
/* The side of the contour dialog: 0 on the chain, 1 right, 2 left. */
int cont_side();
