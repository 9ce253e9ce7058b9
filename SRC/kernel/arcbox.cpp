/*
** arcbox.cpp -- the 3-D bounding box of an arc.
*/
#include "kernel/arcbox.h"

#include <algorithm>
#include <cmath>

#include "kernel/arcline.h"
#include "kernel/vec.h"

// Starts the box from the caller's end points, then widens it on each axis by the circle's two
// extreme points, half a turn apart, where those fall within the sweep.
void arc_box3(const arc_rec *arc, const vec3 *s, const vec3 *e, vec3 *lo, vec3 *hi)
{
    double p[2][3] = {{s->x, s->y, s->z}, {e->x, e->y, e->z}};
    double l[3], h[3];
    for (int i = 0; i < 3; i++) {
        l[i] = std::min(p[0][i], p[1][i]);
        h[i] = std::max(p[0][i], p[1][i]);
    }
    vec3 v;
    v3_cross(&v, &arc->n, &arc->s);
    const double c[3] = {arc->c.x, arc->c.y, arc->c.z};
    const double u[3] = {arc->s.x, arc->s.y, arc->s.z};
    const double w[3] = {v.x, v.y, v.z};
    const double two_pi = 2.0 * M_PI;
    for (int i = 0; i < 3; i++) {
        double amp = std::hypot(u[i], w[i]);
        if (amp == 0.0)
            continue;
        /* coordinate i along the circle is c + r amp cos(t - t0) */
        double t0 = std::atan2(w[i], u[i]);
        for (int k = 0; k < 2; k++) {
            // atan2 gives -pi to pi, so a full turn is added before fmod to compare with sweep: t0
            // = -pi/2 yields 3pi/2 for k = 0 and pi/2 for k = 1.
            double t = std::fmod(t0 + k * M_PI + two_pi, two_pi);
            if (t > arc->sweep)
                continue;
            double x = c[i] + arc->r * (u[i] * std::cos(t) + w[i] * std::sin(t));
            l[i] = std::min(l[i], x);
            h[i] = std::max(h[i], x);
        }
    }
    *lo = vec3{l[0], l[1], l[2]};
    *hi = vec3{h[0], h[1], h[2]};
}
