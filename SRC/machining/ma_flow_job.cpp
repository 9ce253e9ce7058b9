/*
** ma_flow_job.cpp -- the flowline job's evaluation frame and its last tool
** position.
**
** Invariants:
** 1. A frame is always whole: every one of its six quantities is asked for
**    even after an earlier one failed, so no vector is left from the last
**    position; the failure is reported by the OR of the six results.
*/
#include "machining/ma_flow.h"
#include "surfaces/surf.h"

int ma_flow_eval(surf_obj *surface, const vec2 *uv, vec3 frame[6])
{
    int rc = surf_eval(surface, SURF_Q_POINT, uv, &frame[MA_FRAME_P]);
    rc |= surf_eval(surface, SURF_Q_DU, uv, &frame[MA_FRAME_SU]);
    rc |= surf_eval(surface, SURF_Q_DV, uv, &frame[MA_FRAME_SV]);
    rc |= surf_eval(surface, SURF_Q_NORMAL, uv, &frame[MA_FRAME_N]);
    rc |= surf_eval(surface, SURF_Q_DUU, uv, &frame[MA_FRAME_SUU]);
    rc |= surf_eval(surface, SURF_Q_DVV, uv, &frame[MA_FRAME_SVV]);
    return rc;
}

void ma_flow_keep_last(ma_flow_job *job, const vec3 *p)
{
    job->last_pos = *p;
    job->last_valid = 1;
}
