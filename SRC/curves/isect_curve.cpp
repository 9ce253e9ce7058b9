/*
** isect_curve.cpp -- the intersection store's point list as a curve.
*/
#include "curves/isect_curve.h"

#include <cmath>
#include <utility>

#include "display/draw.h"
#include "display/math_consts.h"
#include "framework/col.h"
#include "surfaces/ssi.h"

int curve_isect_mark_steps(unsigned start)
{
    uint32_t n = ssi_rec_count();
    int      longer = 0;
    for (uint32_t i = start; i < n; i++) {
        ssi_rec *r = ssi_rec_at(i);
        if (i == start) {
            r->step = -1.0f;
            continue;
        }
        ssi_rec *p = ssi_rec_at(i - 1);
        double   d = v3_dist(&r->point, &p->point);
        r->step = (float)d;
        if (d > ssi_tol)
            longer++;
    }
    return longer;
}

void curve_isect_reverse(unsigned n)
{
    for (unsigned i = 0; i < n / 2; i++)
        std::swap(*ssi_rec_at(i), *ssi_rec_at(n - 1 - i));
    for (unsigned i = 0; i < n; i++)
        for (float &t : ssi_rec_at(i)->tangent)
            t = -t;
}

void curve_isect_draw()
{
    uint32_t n = ssi_rec_count();
    for (uint32_t i = 1; i < n; i++)
        draw_line_3d(&ssi_rec_at(i - 1)->point, &ssi_rec_at(i)->point, col_get(2));
}
