/*
** curve_chain.cpp -- one curve object for a whole chain of entities.
*/
#include "curves/curve.h"
#include "curves/n_chain.h"
#include "curves/n_gap.h"
#include "framework/mem.h"

// The chain's entities are gathered into one heap-allocated NURBS record, with its gap closed on
// request, before the object is opened on it.
int curve_open_chain(uint32_t chain, curve_obj *obj, int close)
{
    nurbs_curve *c = (nurbs_curve *)emalloc(sizeof(nurbs_curve));
    if (!c)
        return -1;
    *c = nurbs_curve{};
    if (nurbs_from_chain(chain, c, nullptr, nullptr, NURBS_CHAIN_REMOVE) != 0) {
        efree(c);
        return -1;
    }
    if (close && nurbs_curve_close_gap(c) != 0) {
        nurbs_curve_free(c);
        efree(c);
        return -1;
    }
    if (curve_init_from_data(obj, CURVE_MEM_NURBS, &c) != 0 || curve_open(obj) != 0) {
        nurbs_curve_free(c);
        efree(c);
        return -1;
    }
    // Ownership passes here: until this line each failure path frees c itself, afterwards the
    // close callback does.
    obj->close_cb[0] = curve_free_owned_nurbs;
    return 0;
}
