/*
** chain_opt.cpp -- the chaining options with their default forms, and the
** reset of the chain table's state on a return to the main menu. Kept apart
** from the table so that start-up needs nothing of the entity store.
*/
#include <cmath>
#include <cstdlib>

#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/parr.h"
#include "kernel/chain.h"
#include "kernel/chain_int.h"
#include "kernel/ent_eval.h"

chain_module chain_m;

/* ---- options ---- */

static chain_params params_a = {0, 1, 0, 0, 0.0, nullptr};
static chain_params params_b = {0, 2, 0, 0, 0.0, nullptr};

/* The values of the default forms live for the whole run. */
static uint8_t opt_plane[2] = {255, 255};
static uint8_t opt_angle[2] = {255, 255};
static char opt_limit[2][10];

static form_item form_kind1[] = {
    {927, nullptr, nullptr, 0},
    {928, nullptr, &opt_plane[0], 1},
    {929, nullptr, &opt_angle[0], 1},
    {930, nullptr, opt_limit[0], 9},
    {0, nullptr, nullptr, 0},
};
static form_item form_kind2[] = {
    {927, nullptr, nullptr, 0},
    {931, nullptr, &opt_plane[1], 1},
    {932, nullptr, &opt_angle[1], 1},
    {933, nullptr, opt_limit[1], 9},
    {0, nullptr, nullptr, 0},
};

form_item *chain_default_form(uint32_t kind) { return kind == 1 ? form_kind1 : form_kind2; }

chain_params *chain_params_a() { return &params_a; }
chain_params *chain_params_b() { return &params_b; }

/* A choice byte of the form: the option index, stored as a digit or a number. */
static int32_t choice_value(uint8_t b)
{
    if (b == 255)               /* no default could be read: off */
        return 0;
    if (b >= '0' && b <= '9')
        return b - '0';
    return (int8_t)b;
}

static void params_from_form(chain_params *p)
{
    form_item *f = p->form ? p->form : p->kind == 1 ? form_kind1 : form_kind2;
    fld_defaults(f);
    for (form_item *d = f; d->record; d++) {
        if (!d->value)
            continue;
        if (d->size == 1 && d == f + 1)
            p->plane = choice_value(*(uint8_t *)d->value);
        else if (d->size == 1 && d == f + 2)
            p->angle = choice_value(*(uint8_t *)d->value);
        else if (d->size > 1)
            p->limit = atof((const char *)d->value);
    }
    if (p->flags & 1) {
        p->angle = 1;
        p->limit = 179.9;
    }
}

void chain_params_load()
{
    if (chain_m.params)
        params_from_form(chain_m.params);
}

int chain_opt_plane() { return chain_m.params ? chain_m.params->plane : 0; }
int chain_opt_angle() { return chain_m.params ? chain_m.params->angle : 0; }
void chain_opt_plane_set(int v)
{
    if (chain_m.params)
        chain_m.params->plane = v;
}
double chain_angle_limit() { return chain_m.params ? chain_m.params->limit * M_PI / 180.0 : 0.0; }
uint32_t chain_opt() { return chain_m.opt; }
void chain_opt_set(uint32_t opt) { chain_m.opt = opt; }

/* A return to the main menu frees the table's pool storage; only forget it
** here. The element array is freed now: this runs before the temporary
** arrays are released, which would otherwise find it already forgotten. */
static int chain_on_reset(event *)
{
    parr_free(&chain_m.elems);
    chain_m.open = 0;
    chain_m.tab = size_ary{};
    chain_m.cand = bset{};
    chain_m.elems = parr{};
    chain_m.filter = nullptr;
    return 0;
}

void chain_init()
{
    fld_defaults(form_kind1);
    fld_defaults(form_kind2);
    params_a = {0, 1, 0, 0, 0.0, nullptr};
    params_b = {0, 2, 0, 0, 0.0, nullptr};
    params_from_form(&params_a);
    params_from_form(&params_b);
    hook_remove(EVT_MAIN_MENU, 0, chain_on_reset);
    hook_remove(EVT_EXIT, 0, chain_on_reset);
    hook_remove(EVT_MAIN_MENU, 0, edp_on_reset);
    hook_add(EVT_MAIN_MENU, HOOK_FIRST, chain_on_reset);
    hook_add(EVT_EXIT, HOOK_FIRST, chain_on_reset);
    hook_add(EVT_MAIN_MENU, HOOK_FIRST, edp_on_reset);
}

