/*
** cstep.h -- stepping along a curve object.
** Span sampling walks a curve span by span with a fixed number of samples
** per span and reports where a span boundary is smooth and where it breaks;
** the display builders and the exports sample curves this way.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct curve_obj;

/* State of span sampling; the caller owns it. */
struct cstep_span {
    uint32_t state;
    uint32_t n;             /* span boundaries of the trimmed range */
    uint32_t i;             /* current boundary */
    uint32_t k;             /* samples per span */
    uint32_t m;             /* samples of the current span */
    uint32_t j;             /* current sample in the span */
    double   dt;
    double   t;
    uint32_t degree;
    double   tan_scale;
    double   step_len;
};

/* Sample kinds of cstep_span_next. */
enum CSTEP_KIND : int {
    CSTEP_NONE = 0,
    CSTEP_FIRST = 1,
    CSTEP_INNER = 2,
    CSTEP_SMOOTH = 3,
    CSTEP_AFTER_BREAK = 4,
    CSTEP_BREAK = 5,        /* flag 0x20 */
    CSTEP_END = 6,          /* flag 0x20 */
    CSTEP_DONE = 7,
};

constexpr uint32_t CSTEP_SPAN_END = 0x20;

int cstep_span_begin(cstep_span *st, curve_obj *curve, uint32_t k);
int cstep_span_next(cstep_span *st, curve_obj *curve, uint32_t *flags_out, double *t_out,
                    vec3 *point_out, vec3 *tangent_out, double *steplen_out);
int cstep_span_end(cstep_span *st);
