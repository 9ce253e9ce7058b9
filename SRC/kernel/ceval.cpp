/*
** ceval.cpp -- the per-type evaluation callbacks and the collector.
*/
#include "kernel/ceval.h"

#include <cmath>
#include <cstring>

#include "construct/cons.h"
#include "database/ent.h"
#include "display/view.h"

// The slots keep the context's address, so it has to live as long as they are used, and each
// callback is to be given that same context.
void ceval_set_slots(ceval_slots *slots, ceval_ctx *ctx, ceval_fn point, ceval_fn deriv,
                     ceval_collect_fn collect)
{
    slots->point = point;
    slots->deriv = deriv;
    slots->collect = collect;
    slots->ctx = ctx;
}

// Returns 0 for another type of entity or an unreadable spline header, and the slots are then not
// set. A null view leaves results in world coordinates.
int ceval_setup(uint32_t offset, ceval_slots *slots, ceval_ctx *ctx, view_rec *view, uint32_t flags)
{
    uint32_t data = offset + ENT_HDR;
    switch (ent_type_at(offset)) {
    case ENT_LINE:
        spl_header_init(&ctx->hdr, 2, 2);
        // From 0 to 1 is the line itself; the rest is its extension on both sides.
        ctx->hdr.t0 = -100.0;
        ctx->hdr.t1 = 100.0;
        ctx->hdr.node = data;
        ceval_set_slots(slots, ctx, ceval_line_pt, ceval_line_dir, ceval_collect);
        break;
    case ENT_ARC:
        spl_header_init(&ctx->hdr, 5, 7);
        ctx->hdr.node = data;
        ceval_set_slots(slots, ctx, ceval_arc_pt, ceval_arc_dir, ceval_collect);
        break;
    case ENT_SPLINE:
        if (!spl_get_header(&ctx->hdr, offset))
            return 0;
        ctx->hdr.node = data + SPL_HEADER_SIZE;
        ceval_set_slots(slots, ctx, ceval_spl_pt, ceval_spl_dir, ceval_collect);
        break;
    default:
        return 0;
    }
    ctx->loc = spl_pos{0, 0, 0};
    ctx->flags = flags;
    ctx->view = view;
    return 1;
}

// Works in place, and only when the flag is set and a view was given.
static void to_view_pt(vec3 *p, const ceval_ctx *ctx)
{
    if ((ctx->flags & CEVAL_VIEW) && ctx->view)
        view_world_to_local(p, p, ctx->view);
}

static void to_view_dir(vec3 *d, const ceval_ctx *ctx)
{
    if ((ctx->flags & CEVAL_VIEW) && ctx->view)
        view_dir_world_to_local(d, d, ctx->view);
}

void ceval_line_pt(vec3 *out, ceval_ctx *ctx, double t)
{
    ctx->loc.t = t;
    double p[6];
    // The end points are read from the database on each call, so a line changed since the setup is
    // evaluated as it is now.
    ent_get(p, ctx->hdr.node, sizeof p);
    *out = vec3{p[0] + t * (p[3] - p[0]), p[1] + t * (p[4] - p[1]), p[2] + t * (p[5] - p[2])};
    to_view_pt(out, ctx);
}

void ceval_line_dir(vec3 *out, ceval_ctx *ctx, double t)
{
    ctx->loc.t = t;
    double p[6];
    ent_get(p, ctx->hdr.node, sizeof p);
    *out = vec3{p[3] - p[0], p[4] - p[1], p[5] - p[2]};
    to_view_dir(out, ctx);
}

void ceval_arc_pt(vec3 *out, ceval_ctx *ctx, double t)
{
    ctx->loc.t = t;
    // The whole range makes one turn: with t1 = 4, t = 1 gives a quarter turn.
    arc_point_at_angle_at(out, nullptr, ctx->hdr.node, 2 * M_PI * t / ctx->hdr.t1);
    to_view_pt(out, ctx);
}

void ceval_arc_dir(vec3 *out, ceval_ctx *ctx, double t)
{
    ctx->loc.t = t;
    arc_point_at_angle_at(nullptr, out, ctx->hdr.node, 2 * M_PI * t / ctx->hdr.t1);
    v3_scale(out, 1.0 / ctx->hdr.t1);
    to_view_dir(out, ctx);
}

void ceval_spl_pt(vec3 *out, ceval_ctx *ctx, double t)
{
    ctx->loc.t = t;
    // Finds the segment from the t just stored in loc, so the store must come first and the
    // evaluation after.
    spl_locate(&ctx->loc, &ctx->hdr);
    spl_seg_point(out, &ctx->hdr, &ctx->loc);
    to_view_pt(out, ctx);
}

void ceval_spl_dir(vec3 *out, ceval_ctx *ctx, double t)
{
    ctx->loc.t = t;
    spl_locate(&ctx->loc, &ctx->hdr);
    spl_seg_deriv1(out, &ctx->hdr, &ctx->loc);
    to_view_dir(out, ctx);
}

// Adds one record to the shared intersection list. When the list is missing or full the point is
// dropped without a message.
void ceval_collect(const vec3 *p, ceval_ctx *ctx, double ta, double tb)
{
    isect_list_rec *l = isect_list();
    if (!l || l->count >= l->capacity || !l->recs)
        return;
    isect_rec *r = &l->recs[l->count++];
    vec3 w = *p;
    if (ctx->view)
        view_local_to_world(&w, &w, ctx->view);
    r->p = w;
    // Lets a caller that evaluated the pair in exchanged order keep the records uniform: 0.2 and 3
    // are stored as 3 and 0.2.
    if (ctx->flags & CEVAL_SWAP) {
        r->ta = tb;
        r->tb = ta;
    } else {
        r->ta = ta;
        r->tb = tb;
    }
}
