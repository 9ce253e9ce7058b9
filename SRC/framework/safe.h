/*
** safe.h -- guarded math and bounded strings.
** Arguments that rounding pushes just outside a function's domain are
** clamped here instead of producing NaN deep inside geometry code.
*/
#pragma once

double safe_sqrt(double x);   /* 0 for x < 0 */
double safe_acos(double x);   /* x clamped to [-1, 1] */
