/*
** surf_disp.cpp -- global display-line settings for new surfaces.
** The marks pair with the directions as the stored records have it: the v
** mark (v count below 2) is NURBS_V_SPAN_LINES, the u mark
** NURBS_U_SPAN_LINES; they follow the counts. The counts persist from
** command to command.
*/
#include "surfaces/surf_disp.h"

#include "curves/n_util.h"

static int surf_lines_u = 5;
static int surf_lines_v = 5;

void surf_disp_lines_set(int u, int v)
{
    surf_lines_u = u;
    surf_lines_v = v;
}

int surf_disp_lines_u()
{
    return surf_lines_u;
}

int surf_disp_lines_v()
{
    return surf_lines_v;
}

int surf_span_line_bits(int u, int v)
{
    return (v < 2 ? NURBS_V_SPAN_LINES : 0) | (u < 2 ? NURBS_U_SPAN_LINES : 0);
}

int surf_disp_lines_flags()
{
    return surf_span_line_bits(surf_lines_u, surf_lines_v);
}
