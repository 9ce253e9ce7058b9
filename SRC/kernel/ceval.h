/*
** ceval.h -- point and derivative callbacks over a line, arc or spline
** entity, set up once per entity, so that construction code can evaluate
** any of them through one pair of slots. A line runs from -100 to 100 in
** units of its own length, an arc from 0 to 4 over its whole circle, a
** spline over its own range.
*/
#pragma once
#include <cstddef>
#include <cstdint>

#include "curves/spl.h"
#include "kernel/vec.h"

struct view_rec;
struct ceval_ctx;

typedef void (*ceval_fn)(vec3 *out, ceval_ctx *ctx, double t);
typedef void (*ceval_collect_fn)(const vec3 *p, ceval_ctx *ctx, double ta, double tb);

struct ceval_slots {
    ceval_fn         point;
    ceval_fn         deriv;
    ceval_collect_fn collect;
    ceval_ctx       *ctx;
};

enum CEVAL_FLAG : uint32_t {
    CEVAL_SWAP = 1,         /* collected parameters exchanged */
    CEVAL_VIEW = 2,         /* results in the view's coordinates */
};

struct ceval_ctx {
    spl_pos     loc;        /* every callback stores its t here first */
    spl_header  hdr;        /* range of the evaluation; node: data offset */
    uint32_t    flags;
    view_rec   *view;
};

static_assert(sizeof(ceval_slots) == 4 * sizeof(void *) && offsetof(ceval_slots, ctx) == 3 * sizeof(void *));
static_assert(offsetof(ceval_ctx, loc) == 0 && offsetof(ceval_ctx, hdr) == 24 &&
              offsetof(ceval_ctx, flags) == 80 && offsetof(ceval_ctx, view) == 88 &&
              sizeof(ceval_ctx) == 96);

int  ceval_setup(uint32_t offset, ceval_slots *slots, ceval_ctx *ctx, view_rec *view, uint32_t flags);
void ceval_set_slots(ceval_slots *slots, ceval_ctx *ctx, ceval_fn point, ceval_fn deriv,
                     ceval_collect_fn collect);
void ceval_line_pt(vec3 *out, ceval_ctx *ctx, double t);
void ceval_line_dir(vec3 *out, ceval_ctx *ctx, double t);
void ceval_arc_pt(vec3 *out, ceval_ctx *ctx, double t);
void ceval_arc_dir(vec3 *out, ceval_ctx *ctx, double t);
void ceval_spl_pt(vec3 *out, ceval_ctx *ctx, double t);
void ceval_spl_dir(vec3 *out, ceval_ctx *ctx, double t);
void ceval_collect(const vec3 *p, ceval_ctx *ctx, double ta, double tb);
