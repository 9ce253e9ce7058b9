/* An independent oracle for circles through or tangent to three elements in
** the plane: every sense of every tangency (side of each line, outside or
** inside of each circle) is a system of one quadratic and two linear
** equations in (x, y, r), or of three linear ones, solved exactly. */
#pragma once
#include <vector>

struct oc_elem {
    int    kind;        /* 1 point, 2 line, 7 circle */
    double x, y;        /* point, circle centre, a point of the line */
    double dx, dy;      /* unit direction of a line */
    double r;           /* circle radius */
};
struct oc_circle {
    double x, y, r;
};

/* Circles closer than tol (relative to max(1, r)) count as one; a circle
** centred on a given circle's centre (only the circle itself can touch it
** there) is left out. */
std::vector<oc_circle> oc_all_circles(const oc_elem e[3], double tol = 1e-7);
/* How far a circle is from meeting element e as it should: 0 when it passes
** through the point, touches the line or the circle. */
double oc_residual(const oc_elem *e, const oc_circle *c);
