/*
** surf_disp.h -- the global display-line counts that every new surface
** takes. The settings form and the configuration key SURFACEDISPLAY set
** them; the surface writers and the control-net builders read them. A count below 2 means "a line at every
** span boundary" and shows as the span-line mark of its direction.
*/
#pragma once

void surf_disp_lines_set(int u, int v);
int  surf_disp_lines_u();
int  surf_disp_lines_v();
int  surf_disp_lines_flags();   /* NURBS_V_SPAN_LINES | NURBS_U_SPAN_LINES as marked */
/* The span-line marks of counts u and v: NURBS_V_SPAN_LINES for v below 2,
** NURBS_U_SPAN_LINES for u below 2. */
int  surf_span_line_bits(int u, int v);
