/*
** box.cpp -- integer screen points and rectangles, boxes of doubles.
** Every test is inclusive: rectangles and ranges that only touch overlap,
** except box2_intersect, which asks for an area.
*/
#include "kernel/box.h"

#include <algorithm>
#include <cfloat>

// Answers containment, overlap and intersection one axis at a time, from comparisons of edges. The
// 3-D overlap needs the closed-range test to hold on x, y and z. A 3-D box can be gathered by
// starting empty and merging others in, since the empty limits give way to ordinary ones.
void ipt_add(const ipt *a, const ipt *b, ipt *r)
{
    *r = ipt{a->x + b->x, a->y + b->y};
}

void ipt_sub(const ipt *a, const ipt *b, ipt *r)
{
    *r = ipt{a->x - b->x, a->y - b->y};
}

int irect_contains(const ipt *p, const irect *rect)
{
    return p->x >= rect->x0 && p->x <= rect->x1 && p->y >= rect->y0 && p->y <= rect->y1;
}

int irect_overlap(const irect *a, const irect *b)
{
    /* Each side is tested against both edges of a, so a rectangle given with
    ** its corners swapped still gives the answer its area would. */
    if (b->x0 > a->x0 && b->x0 > a->x1)
        return 0;
    if (b->x1 < a->x0 && b->x1 < a->x1)
        return 0;
    if (b->y0 > a->y0 && b->y0 > a->y1)
        return 0;
    if (b->y1 < a->y0 && b->y1 < a->y1)
        return 0;
    return 1;
}

int irect_equal(const irect *a, const irect *b)
{
    return a->x0 == b->x0 && a->y0 == b->y0 && a->x1 == b->x1 && a->y1 == b->y1;
}

void irect_intersect(const irect *a, const irect *b, irect *out)
{
    irect r = {std::max(a->x0, b->x0), std::max(a->y0, b->y0),
               std::min(a->x1, b->x1), std::min(a->y1, b->y1)};
    // Disjoint spans cross over: 0..10 and 20..30 give x0 = 20 and x1 = 10, so x0 drops to 10 and
    // the width is zero, as it also is for spans that touch.
    if (r.x1 < r.x0)
        r.x0 = r.x1;
    if (r.y1 < r.y0)
        r.y0 = r.y1;
    *out = r;
}

int irect_is_zero(const irect *rect)
{
    return rect->x0 == 0 && rect->y0 == 0 && rect->x1 == 0 && rect->y1 == 0;
}

int box2_intersect(const box2 *a, const box2 *b, box2 *out)
{
    box2 r = {std::max(a->xmin, b->xmin), std::max(a->ymin, b->ymin),
              std::min(a->xmax, b->xmax), std::min(a->ymax, b->ymax)};
    *out = r;
    // Boxes that share just an edge, such as x 0..1 and 1..2, give -1; out is written even then
    // and may hold a minimum above its maximum.
    return r.xmax > r.xmin && r.ymax > r.ymin ? 0 : -1;
}

int range_overlap(double a0, double a1, double b0, double b1)
{
    // The last two tests catch a lying inside b: with a 2..3 and b 0..10 neither end of b is in a,
    // but 2 is in b.
    return (b0 >= a0 && b0 <= a1) || (b1 >= a0 && b1 <= a1) ||
           (a0 >= b0 && a0 <= b1) || (a1 >= b0 && a1 <= b1);
}

int box3_overlap(const box3 *a, const box3 *b)
{
    return range_overlap(a->xmin, a->xmax, b->xmin, b->xmax) &&
           range_overlap(a->ymin, a->ymax, b->ymin, b->ymax) &&
           range_overlap(a->zmin, a->zmax, b->zmin, b->zmax);
}

void box3_empty(box3 *b)
{
    b->xmin = b->ymin = b->zmin = DBL_MAX;
    b->xmax = b->ymax = b->zmax = -DBL_MAX;
}

void box3_union(const box3 *a, const box3 *b, box3 *out)
{
    // Built in a local so that out may be a or b.
    box3 r;
    r.xmin = a->xmin < b->xmin ? a->xmin : b->xmin;
    r.ymin = a->ymin < b->ymin ? a->ymin : b->ymin;
    r.zmin = a->zmin < b->zmin ? a->zmin : b->zmin;
    r.xmax = a->xmax > b->xmax ? a->xmax : b->xmax;
    r.ymax = a->ymax > b->ymax ? a->ymax : b->ymax;
    r.zmax = a->zmax > b->zmax ? a->zmax : b->zmax;
    *out = r;
}

void box3_grow_xy(box3 *b, double d)
{
    b->xmin -= d;
    b->ymin -= d;
    b->xmax += d;
    b->ymax += d;
}
