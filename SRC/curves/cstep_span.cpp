/*
** cstep_span.cpp -- span sampling: a fixed number of samples per span of
** the trimmed range, a boundary reported once where the curve is smooth
** and twice (end of one span, start of the next) where it breaks.
*/
#include <cmath>
#include <cstring>

#include "curves/cstep.h"
#include "curves/curve.h"

int cstep_span_begin(cstep_span *st, curve_obj *curve, uint32_t k)
{
    curve_desc d{};
    curve_describe(curve, &d);
    std::memset(st, 0, sizeof *st);
    if (k == 0)
        k = (d.degree > 3 ? d.degree : 1) + (d.rational ? 2 : 0);
    st->k = k;
    st->state = 1;
    curve_span_count(curve, 0, &st->n);
    st->i = 0;
    st->degree = d.degree;
    return 0;
}

/* Starts span i at its first boundary. */
static void cstep_span_start(cstep_span *st, curve_obj *curve)
{
    double t, tn;
    curve_span_param(curve, st->i, 0, &t);
    curve_span_param(curve, st->i + 1, 0, &tn);
    /* the full width of the span: a trimmed span gets its share of the samples */
    double s, w;
    curve_span_length(curve, curve->span_f + st->i, 1, &s, &w);
    double f = w > 0.0 ? (tn - t) / w : 1.0;
    if (f > 1.0)
        f = 1.0;
    double m = std::floor(st->k * f + 0.5);
    st->m = m < 1.0 ? 1u : (uint32_t)m;
    st->j = 0;
    st->t = t;
    st->dt = w * f / st->m;
    st->step_len = f / st->m * s;
    st->tan_scale = s > 1e-8 ? w / s : 1.0;
}

int cstep_span_next(cstep_span *st, curve_obj *curve, uint32_t *flags_out, double *t_out,
                    vec3 *point_out, vec3 *tangent_out, double *steplen_out)
{
    int kind;
    uint32_t flags = 0;
    switch (st->state) {
    case 1:
    case 4:
        kind = (int)st->state;
        cstep_span_start(st, curve);
        st->state = st->m == 1 ? 3 : 2;
        break;
    case 2:
        st->t += st->dt;
        st->j++;
        if (st->j >= st->m - 1)
            st->state = 3;
        kind = CSTEP_INNER;
        break;
    case 3:
        st->i++;
        if (st->i + 2 <= st->n) {
            int mult = 0;
            curve_span_mult(curve, st->i, 0, &mult);
            if ((int)st->degree - mult >= 1) {
                cstep_span_start(st, curve);
                st->state = st->m == 1 ? 3 : 2;
                kind = CSTEP_SMOOTH;
            } else {
                curve_span_param(curve, st->i, 0, &st->t);
                st->state = 4;
                kind = CSTEP_BREAK;
                flags = CSTEP_SPAN_END;
            }
        } else {
            curve_span_param(curve, st->n ? st->n - 1 : 0, 0, &st->t);
            st->state = 7;
            kind = CSTEP_END;
            flags = CSTEP_SPAN_END;
        }
        break;
    case 7: return CSTEP_DONE;
    default: return CSTEP_NONE;
    }
    double t = st->t;
    if (flags_out)
        *flags_out = flags;
    if (t_out)
        *t_out = t;
    if (point_out)
        curve_eval(curve, CURVE_Q_POINT, &t, point_out);
    if (tangent_out) {
        curve_eval(curve, (flags & CSTEP_SPAN_END ? CURVE_Q_LEFT : 0) | CURVE_Q_D1, &t,
                   tangent_out);
        v3_scale(tangent_out, st->tan_scale);
    }
    if (steplen_out)
        *steplen_out = st->step_len;
    return kind;
}

int cstep_span_end(cstep_span *st)
{
    st->state = 0;
    return 0;
}
