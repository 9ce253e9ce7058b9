/*
** session_keys.h -- what the keyed sessions of the construction commands
** share: points typed in the coordinate form of the point menu, and the
** pixels of the graphics area (the picture without menus and prompts).
*/
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "program_view.h"

inline std::string typed(double x, double y, double z = 0)
{
    char b[160];
    std::snprintf(b, sizeof b, "key k\nwait 20\ntext %g\nkey tab\ntext %g\nkey tab\ntext %g\nkey return\nwait 20\n", x, y,
                  z);
    return b;
}

/* Each point of a list typed in turn. */
inline std::string typed_all(const std::vector<vec3> &g)
{
    std::string s;
    for (const vec3 &p : g)
        s += typed(p.x, p.y, p.z);
    return s;
}

inline std::vector<uint32_t> graphics_pixels()
{
    const frect *g = frect_main();
    std::vector<uint32_t> out;
    for (int y = g->itop; y <= g->ibottom; y++)
        for (int x = g->ileft; x <= g->iright; x++)
            out.push_back(fb_pixel(x, y));
    return out;
}
