/*
** n_blend_curve.cpp -- the cubic between two points along given directions.
*/
#include <algorithm>

#include "curves/n_blend.h"
#include "kernel/vec.h"

// Builds a single cubic Bezier segment on 0..1 whose inner points lie along the given end
// directions, at distances proportional to the chord, so the handles grow with the gap.
static constexpr double BLEND_CURVE_MIN_CHORD = 1e-8;

void nurbs_blend_curve(const vec3 *a, const vec3 *b, const vec3 *da, const vec3 *db,
                       nurbs_curve *out, double fa, double fb)
{
    nurbs_curve_init(out);
    nurbs_curve_alloc(out, 4, 4);
    out->order = 4;
    out->n     = 4;
    out->t0    = 0.0;
    out->t1    = 1.0;
    for (int k = 0; k < 8; k++)
        out->knots[k] = k < 4 ? 0.0 : 1.0;
    double chord = v3_dist(a, b);
    fa           = std::clamp(fa, -3.0, 3.0);
    fb           = std::clamp(fb, -3.0, 3.0);
    if (chord < BLEND_CURVE_MIN_CHORD) {
        for (int k = 0; k < 4; k++)
            out->cps[k] = nurbs_cp{a->x, a->y, a->z, 1.0};
        return;
    }
    // The directions count at the length given, since they are not normalised here. With chord 6
    // and fa 5, held to 3, ha is 6 * 3 / 3 = 6 and cps[1] is a + 6 da.
    double ha = chord * fa / 3.0, hb = chord * fb / 3.0;
    out->cps[0] = nurbs_cp{a->x, a->y, a->z, 1.0};
    out->cps[1] = nurbs_cp{a->x + da->x * ha, a->y + da->y * ha, a->z + da->z * ha, 1.0};
    out->cps[2] = nurbs_cp{b->x + db->x * hb, b->y + db->y * hb, b->z + db->z * hb, 1.0};
    out->cps[3] = nurbs_cp{b->x, b->y, b->z, 1.0};
}
