/*
** safe.h -- guarded math and bounded strings.
** Arguments that rounding pushes just outside a function's domain are
** clamped here instead of producing NaN deep inside geometry code; texts are
** always cut to their buffers and terminated.
*/
#pragma once

double safe_sqrt(double x);           /* 0 for x < 0; reports x <= -1e-4 */
double safe_acos(double x);           /* x clamped to [-1, 1] */
[[gnu::format(printf, 3, 4)]]
int    safe_sprintf(int n, char *buffer, const char *format, ...);
char  *safe_strncpy(int n, char *dst, const char *src);
char  *safe_strncat(int n, char *dst, const char *src);
/* strtod without a floating-point trap: a number too large for a double
** gives an infinity (the caller refuses it), never a signal. */
double safe_strtod(const char *text, char **end);
double safe_atof(const char *text);
int    safe_atoi(const char *text);
