/*
** n_joint.h -- joint smoothing of piecewise Bezier surfaces: at a joint of
** a row the two control points beside the joint point are put on one line
** through it (G1), optionally with lengths in the ratio of the neighbouring
** intervals (C1), keeping a straight neighbouring leg straight on request.
** Sweeps call it on the rows of one direction.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "curves/n_util.h"

enum JOINT_MODE : int {
    JOINT_C1 = 1,           /* handle lengths in the ratio of the intervals */
    JOINT_KEEP_STRAIGHT = 4,
};

#pragma pack(push, 1)
struct joint_rec {
    uint32_t index;         /* position among the distinct knots */
    double   t, t_prev, t_next;
};
#pragma pack(pop)
static_assert(sizeof(joint_rec) == 28 && offsetof(joint_rec, t_next) == 20 &&
              std::is_trivially_copyable_v<joint_rec>);

struct joint_list {
    joint_rec *recs;
    uint32_t   count;
};

/* Rows of order below 4 and joints without two control points on each
** side in the row are left as they are. */
[[nodiscard]] int nurbs_surf_smooth_joints(nurbs_surf *surf, int dir, const joint_list *list,
                                           int mode);
int  row_smooth_all_joints(nurbs_curve *row, const double *distinct, int count, int mode);
int  row_smooth_listed_joints(nurbs_curve *row, const joint_list *list, int mode);
void joint_smooth(const nurbs_cp *Pm2, nurbs_cp *Pm1, const nurbs_cp *P, nurbs_cp *Pp1,
                  const nurbs_cp *Pp2, double h0, double h1, int mode, double angle_tol);
/* The joints of the interior distinct knots of multiplicity at most
** max_mult; the list's array comes from the per-command pool. */
int  joint_list_build(const double *knots, int total, int order, int max_mult, joint_list *list,
                      double tol);
void joint_list_fill(const double *knots, int total, const double *distinct, int count,
                     int max_mult, joint_list *list);
