// temporary: replaced by the real dispatch once the entity converters land
#include "curves/n_map.h"
int nurbs_curve_from_entity(nurbs_curve *, uint32_t *, int32_t, uint32_t) { return -1; }
int nurbs_surf_from_entity(nurbs_surf *, uint32_t *, uint32_t *, int32_t) { return -1; }
