// temporary: replaced by the real modules before the branch is finished
#include "curves/n_map.h"
#include "curves/n_range.h"
#include "curves/n_surf_rem.h"
int nurbs_curve_fit_range(curve_obj *, nurbs_curve *, int) { return -1; }
int surf_range_differs(const double *, const double *) { return -1; }
int nurbs_surf_trim_to_range(surf_obj *, const double *, const double *, nurbs_surf *) { return -1; }
int nurbs_surf_extend_to_range(uint32_t, nurbs_surf *) { return -1; }
void nurbs_surf_range_from_knots(nurbs_surf *) {}
int nurbs_surf_remove_knots(nurbs_surf *) { return -1; }
int nurbs_surf_remove_knots_dir(nurbs_surf *, int) { return -1; }
int nurbs_surf_remove_knot_list(nurbs_surf *, int, const knot_list *, nurbs_progress_fn, void *) { return -1; }
int nurbs_surf_remove_knot(nurbs_surf *, double, int, int, uint32_t *) { return -1; }
int nurbs_surf_knot_removable(nurbs_surf *, double, int, uint32_t, int, int, nurbs_cp *) { return -1; }
int nurbs_surf_remove_knot_rows(nurbs_surf *, int, double, int, uint32_t, int, int) { return -1; }
void nurbs_surf_net_compact(nurbs_surf *, uint32_t) {}
int nurbs_curve_from_entity(nurbs_curve *, uint32_t *, int32_t, uint32_t) { return -1; }
int nurbs_surf_from_entity(nurbs_surf *, uint32_t *, uint32_t *, int32_t) { return -1; }
int nurbs_curve_to_bezier(nurbs_curve *) { return -1; }
int nurbs_bezier_to_spline(const nurbs_curve *, spl_header **, spl_node_rec **) { return -1; }
int nurbs_curve_map_param(curve_obj *, nurbs_curve *, double, double *) { return -1; }
int nurbs_surf_map_param(surf_obj *, nurbs_surf *, double, int, double *) { return -1; }
