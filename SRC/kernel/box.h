/*
** box.h -- integer screen points and rectangles, boxes of doubles.
** Overlap tests used in inner loops (screen clipping, spatial search);
** plain functions over caller-owned records.
*/
#pragma once
#include <cstdint>

struct ipt {
    int32_t x, y;
};
/* x0 <= x1 and y0 <= y1 for a proper rectangle. */
struct irect {
    int32_t x0, y0, x1, y1;
};
struct box2 {
    double xmin, ymin, xmax, ymax;
};
struct box3 {
    double xmin, ymin, zmin, xmax, ymax, zmax;
};
static_assert(sizeof(ipt) == 8 && sizeof(irect) == 16);
static_assert(sizeof(box2) == 32 && sizeof(box3) == 48);

void ipt_add(const ipt *a, const ipt *b, ipt *r);   /* r = a + b */
void ipt_sub(const ipt *a, const ipt *b, ipt *r);   /* r = a - b */
int  irect_contains(const ipt *p, const irect *rect);   /* edges included */
int  irect_overlap(const irect *a, const irect *b);     /* touching overlaps */
int  irect_equal(const irect *a, const irect *b);
void irect_intersect(const irect *a, const irect *b, irect *out);   /* empty collapses */
int  irect_is_zero(const irect *rect);

int box2_intersect(const box2 *a, const box2 *b, box2 *out);   /* 0, -1 empty */
int range_overlap(double a0, double a1, double b0, double b1);  /* closed intervals */
int box3_overlap(const box3 *a, const box3 *b);
/* Empty: min +DBL_MAX, max -DBL_MAX; any point added makes it proper. */
void box3_empty(box3 *b);
void box3_union(const box3 *a, const box3 *b, box3 *out);
void box3_grow_xy(box3 *b, double d);   /* both sides in x and y */
