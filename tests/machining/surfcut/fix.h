/*
** fix.h -- small fixtures of the surface-cut tests: views, segment grids
** filled from plain segments, passes read back as point lists.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../curves/compat/compat_fix.h"
#include "display/view.h"
#include "framework/evt.h"
#include "kernel/bucket.h"
#include "machining/2dz.h"

inline view_rec top_view()
{
    view_rec v{};
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(v.rot, id, sizeof id);
    return v;
}

/* A view whose axis 2 is world y: the builder's "up" for sections drawn
** in x (along) and y (height). */
inline view_rec side_view()
{
    view_rec v{};
    const double r[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    std::memcpy(v.rot, r, sizeof r);
    return v;
}

struct seg2 {
    double x0, y0, x1, y1;
    bool   mark;
};

/* One two-point loop per segment, in strips of width w. */
inline bucket_ctx *fill_grid(bucket_ctx *g, const std::vector<seg2> &segs, double w)
{
    bucket_set_cell(g, w, BUCKET_ONE_CELL);
    for (const seg2 &s : segs) {
        bucket_begin_loop(g, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        vec3 p{s.x0, s.y0, 0}, q{s.x1, s.y1, 0};
        bucket_add_point(g, &p, 0);
        bucket_add_point(g, &q, s.mark ? PASS2D_MARK : 0);
    }
    return g;
}

struct pass_pt {
    vec3 p;
    bool mark;      /* the segment that starts here is marked */
};

inline std::vector<std::vector<pass_pt>> passes_of(pass2d_ctx *ctx)
{
    std::vector<std::vector<pass_pt>> out;
    for (bucket_loop *L = pass2d_next(ctx, nullptr); L; L = pass2d_next(ctx, L)) {
        std::vector<pass_pt> p;
        for (bucket_node *n = L->first; n; n = n->next)
            p.push_back({n->p, (n->flags & PASS2D_MARK) != 0 && n->next});
        out.push_back(p);
    }
    return out;
}
