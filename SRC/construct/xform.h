/*
** xform.h -- the Transform group: moving, copying, rotating, scaling and
** mirroring selected entities, and the copy options other commands reuse.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct view_rec;

/* A 4x4 row-vector matrix: a point p maps to [p 1] m, so rows 0 to 2 are
** the images of the axes and row 3 the translation; a direction maps
** through rows 0 to 2 only. */
struct xform_mat {
    double   m[4][4];
    double   scale;     /* the uniform factor radii and note heights take */
    uint16_t flags;     /* XFORM_FLAG */
};

enum XFORM_FLAG : uint16_t {
    XF_UNIFORM = 1,     /* radii and heights are multiplied by scale */
    XF_NOT_SIMILAR = 2, /* arcs cannot stay arcs */
    XF_REVERSED = 4,    /* orientation reversed */
};

void xmat_identity(xform_mat *x);
void xmat_translate(xform_mat *x, const vec3 *v);           /* T(v) */
void xmat_scale(xform_mat *x, double f);                    /* f times about the origin */
void xmat_from_view(xform_mat *x, const view_rec *v);       /* world into the view's axes */
void xmat_from_view_t(xform_mat *x, const view_rec *v);     /* the view's axes back to world */
/* c = a then b; c may be a or b. */
void xmat_mul(const xform_mat *a, const xform_mat *b, xform_mat *c);
void xmat_point(const xform_mat *x, const vec3 *p, vec3 *out);
void xmat_dir(const xform_mat *x, const vec3 *d, vec3 *out);

/* 0 copy, 1 move; the saved mode while copying is forced. */
extern uint16_t xform_mode;
extern uint16_t xform_mode_saved;
extern uint32_t xform_item;

/* The Transform menu; 1. */
int xform_menu();
/* Times the transform is applied (copy form with or without count); 0 ends. */
int xform_count(int counted);
/* The copy form without count: 0 accepted, -1 Esc. */
int xform_copy_form();
/* The current level and colour where the copy choices ask for them; 0. */
int xform_copy_attrs(uint8_t *level, uint8_t *colour);

/* The seven transforms; 0. */
int xform_translate_cmd();
int xform_p2p_cmd();
int xform_rotate_cmd();
int xform_scale_cmd();
int xform_scale3_cmd();
int xform_mirror_cmd();
int xform_chain_cmd();

/* m once over the selection in the current mode; the final redraw's result. */
int xform_apply_selection(const xform_mat *x);
/* One entity's stored data in place; an arc a non-similar matrix turns into
** a spline leaves the spline's offset in *offset. 0, -1 when the record
** cannot be read or replaced. */
int xform_entity(uint32_t *offset, const xform_mat *x);
/* The record copied to the store's end with the copy choices applied; the
** copy's offset, 0 when the store has no room. */
uint32_t xform_copy_record(uint32_t offset);
