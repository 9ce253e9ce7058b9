/*
** conic.h -- circular, elliptic and conic arcs as rational quadratic NURBS.
** Imported ellipses and conics and the circular direction of surfaces of
** revolution are built here, so that every quadratic arc of the system has
** the same piece count, knots and weights. Control points carry their
** weight apart (x, y, z, w), never multiplied in.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernel/vec.h"

struct ent_header;

struct conic_pt {
    double x, y, z, w;
};
static_assert(sizeof(conic_pt) == 32);

/* The 36-byte head of a stored type-12 curve. */
#pragma pack(push, 1)
struct nurbs_curve_head {
    uint16_t order;
    uint16_t count;
    double   t0, t1;
    uint16_t flags;         /* NURBS_RATIONAL */
    uint8_t  zero[14];
};
#pragma pack(pop)
static_assert(sizeof(nurbs_curve_head) == 36 && offsetof(nurbs_curve_head, flags) == 20 &&
              std::is_trivially_copyable_v<nurbs_curve_head>);

constexpr uint16_t CONIC_RATIONAL = 4;
/* Most quadratic pieces an arc takes: a full turn is four. */
constexpr uint32_t CONIC_MAX_PIECES = 4;
constexpr uint32_t CONIC_MAX_POINTS = 2 * CONIC_MAX_PIECES + 1;
constexpr uint32_t CONIC_MAX_KNOTS = 2 * CONIC_MAX_PIECES + 4;

uint32_t arc_piece_count(double angle);
void     knots_clamped(double *knots, double t0, double t1, uint32_t k, uint32_t n);
/* 2n + 1 points into out, n = arc_piece_count(theta1 - theta0): the caller
** gives that room (CONIC_MAX_POINTS up to a full turn); 0. */
int      arc_revolve_points(const vec3 *p, double w, const vec3 *c, const vec3 *a,
                            double theta0, double theta1, conic_pt *out);
[[nodiscard]] int ellipse_nurbs(const vec3 *centre, double a, double b, double t0, double t1,
                                double phi, uint32_t *count_out, conic_pt *points_out,
                                uint32_t *knot_count_out, double *knots_out,
                                uint32_t *order_out);
[[nodiscard]] int conic_segment(const vec3 *p0, const vec3 *p2, const vec3 *t0,
                                const vec3 *t2, const vec3 *s, int parabola, conic_pt out[3]);
void     conic_header(nurbs_curve_head *header, uint32_t order, uint32_t count, double t0,
                      double t1);
/* A type-12 record with the colour, level and flags of fields (link 0):
** header, knots, points and weights; its offset into entity_out. -1 when
** the store has no room. Display is the caller's. */
[[nodiscard]] int nurbs_entity_write(uint32_t *entity_out, const ent_header *fields,
                                     const nurbs_curve_head *header, const double *knots,
                                     const conic_pt *points);
