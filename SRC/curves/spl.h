/*
** spl.h -- the Hermite spline (entity type 8): a piecewise cubic through n
** nodes, each a point, a tangent and the length of the segment it starts.
** Locates parameters, reads nodes from the entity store or from memory,
** evaluates segments with two derivatives and measures lengths along them.
** The 44-byte header is the stored format; an in-memory spline keeps its
** nodes' address in a word of its own behind those 44 bytes.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernel/vec.h"

#pragma pack(push, 1)
struct spl_node_rec {
    double p[3];            /* point */
    double t[3];            /* tangent */
    double h;               /* |h| is the length of the segment the node starts */
};

struct alignas(8) spl_header {
    uint16_t n;             /* nodes */
    uint16_t flags;         /* SPL_IN_MEMORY */
    double   t0;            /* range in use */
    double   res0;
    double   t1;
    double   res1;
    uint32_t node;          /* store offset of node 0; unused in memory */
    uint32_t res2;
    /* Not stored: where an in-memory spline's nodes lie. Copies of a header
    ** carry it along; store readers clear it. */
    uint32_t pad;
    spl_node_rec *mem;
};
#pragma pack(pop)

constexpr uint32_t SPL_HEADER_SIZE = 44;    /* stored bytes of a header */
constexpr uint32_t SPL_NODE_SIZE = 56;
constexpr uint16_t SPL_IN_MEMORY = 256;

static_assert(sizeof(spl_node_rec) == SPL_NODE_SIZE && offsetof(spl_node_rec, h) == 48);
static_assert(offsetof(spl_header, t0) == 4 && offsetof(spl_header, t1) == 20 &&
              offsetof(spl_header, node) == 36 && offsetof(spl_header, mem) == 48 &&
              alignof(spl_header) == 8);
static_assert(std::is_trivially_copyable_v<spl_header>);

/* A located parameter. */
struct spl_pos {
    double  t;
    double  s;              /* local parameter in the segment */
    int32_t seg;
};

struct nurbs_curve;

/* A NURBS curve as spline data: one node per distinct knot, the segments
** ending with the curve's points and one-sided derivatives there; header
** range 0 to m - 1. The node block is the caller's (emalloc). 0, or the
** knot reduction's failure (-1 also for fewer than 2 or more than 65535
** nodes) with nothing allocated. */
[[nodiscard]] int spl_from_nurbs(const nurbs_curve *curve, spl_header *header,
                                 spl_node_rec **nodes);

/* Headers and in-memory splines. */
void spl_header_init(spl_header *hdr, uint32_t n, uint16_t flags);
int  spl_header_init_at(uint32_t offset, uint32_t n, uint16_t flags);
[[nodiscard]] int spl_alloc(spl_header **out, uint32_t n);
void spl_free(spl_header *p);

/* Node i (clamped to n - 1), in memory or in the store; for a spline of no
** nodes a zero node to read and no node to write (null). */
const spl_node_rec *spl_node(int32_t i, const spl_header *hdr);
spl_node_rec       *spl_node_wr(int32_t i, const spl_header *hdr);

/* Location and segment evaluation with respect to t. */
int  spl_locate(spl_pos *pos, const spl_header *hdr);   /* 1: clamped to a widened end */
void spl_seg_point(vec3 *out, const spl_header *hdr, const spl_pos *pos);
void spl_seg_deriv1(vec3 *out, const spl_header *hdr, const spl_pos *pos);
void spl_seg_deriv2(vec3 *out, const spl_header *hdr, const spl_pos *pos);

/* Lengths. */
double spl_length_between(double a, double b, const spl_header *hdr);
double spl_chord_length_from(const spl_header *hdr, const spl_pos *pos, double dt);
void   spl_chord_length_between(const spl_header *hdr, double a, double b, double *out);
void   spl_length_cursor_reset();
int    spl_param_at_length_first(const spl_header *hdr, double L, double *out);
int    spl_param_at_length(const spl_header *hdr, double L, double *out);    /* -1: at the end */

/* Segments of a trimmed spline; a range is the node pair (i0, i1). */
void   spl_node_range_of(int32_t *i0, int32_t *i1, double t0, double t1, int32_t n);
void   spl_node_range(int32_t *i0, int32_t *i1, const spl_header *hdr);
double spl_seg_fraction(int32_t i, const int32_t range[2], const spl_header *hdr);
double spl_seg_length(int32_t i, const int32_t range[2], const spl_header *hdr);
double spl_seg_start_param(int32_t i, const int32_t range[2], const spl_header *hdr);
void   spl_param_map_range(const spl_header *hdr, int32_t i0, int32_t i1, double t, double *out);
double spl_chord(int32_t i, const spl_header *hdr);

/* Squared distance from P to the cubic coef (4 per coordinate, lowest
** first) after up to 5 Newton steps from *t, which is moved. */
double spl_cubic_nearest_dist2(const vec3 *P, const double coef[12], double *t);
