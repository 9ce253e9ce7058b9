/*
** isect_curve.h -- the intersection store's point list as a curve: its
** steps, its direction and its picture.
*/
#pragma once

int  curve_isect_mark_steps(unsigned start);   /* steps longer than SURFINTTOL */
void curve_isect_reverse(unsigned n);
void curve_isect_draw();
