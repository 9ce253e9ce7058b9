// For the tests that rough or project over a stored surface: the surface
// stored and opened as the commands find it, the three tool shapes swept
// over it, numbers written into the settings' text fields, and a list of
// points served as the source of traces.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "display/math_consts.h"
#include "kernel/vec.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "toolpath/cut_menu.h"
#include "toolpath/nc_project.h"

struct sweep_tool {
    const char *name;
    double      R, cr;      /* times the part's size */
};
inline const sweep_tool SWEEP_TOOLS[] = {{"ball", 0.25, 0.25}, {"bull", 0.25, 0.1}, {"flat", 0.25, 0.0}};

/* A number into a settings text field, cut to the field's size. */
inline void sweep_put(char *text, size_t size, double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.9g", v);
    std::snprintf(text, size, "%.*s", (int)size - 1, b);
}

/* The projection's and the cut's settings for a part of size s: step
** 0.002 s, arc tolerance 0.0002 s, miss 2 s, no added height, the
** clearance given, tolerance 0.001 s, and the world's tolerance 1e-5 s.
** The world's tolerance it replaced. */
inline double sweep_settings(double s, double clearance)
{
    const double keep_tol = tol_world;
    tol_world = 1e-5 * s;
    sweep_put(nc_proj_set.step, sizeof nc_proj_set.step, 0.002 * s);
    sweep_put(nc_proj_set.arc_tol, sizeof nc_proj_set.arc_tol, 0.0002 * s);
    sweep_put(nc_proj_set.miss, sizeof nc_proj_set.miss, 2.0 * s);
    nc_proj_set.add_height = 0;
    sweep_put(cut_params.clearance, sizeof cut_params.clearance, clearance);
    sweep_put(cut_params.tolerance, sizeof cut_params.tolerance, 0.001 * s);
    return keep_tol;
}

/* The surface stored with the record's own precision (freed here) and
** opened into obj: its offset. */
inline uint32_t sweep_store_open(nurbs_surf *ns, surf_obj *obj)
{
    ns->u_lines = ns->v_lines = 5;
    uint32_t off = 0;
    EXPECT_EQ(nurbs_surf_store(ns, 1, &off, nullptr), 0);
    nurbs_surf_free(ns);
    surf_clear(obj);
    EXPECT_EQ(surf_load_at(obj, off), 0);
    EXPECT_EQ(surf_open(obj), 0);
    return off;
}

/* The points of sweep_trace_pts, one by one, as a source of traces. */
inline const std::vector<vec3> *sweep_trace_pts;
inline size_t                   sweep_trace_at;
inline void                     sweep_trace_begin(void *) { sweep_trace_at = 0; }
inline int                      sweep_trace_next(void *, vec3 *out)
{
    if (sweep_trace_at >= sweep_trace_pts->size())
        return -1;
    *out = (*sweep_trace_pts)[sweep_trace_at++];
    return 0;
}
