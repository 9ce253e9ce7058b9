/*
** mxn.h -- dense square and general matrices of doubles, row-major, for the
** Bezier conversions of extensions and fits: identity, transpose, product,
** inverse, and the Bernstein-to-power matrices with the factorials and
** binomials they are built from. Caller-owned arrays; nothing is kept.
*/
#pragma once

void   mx_identity_square(double *A, int n);
void   mx_transpose_square(double *out, const double *A, int n);   /* out may be A */
int    mx_mul_general(const double *A, const double *B, double *C, int n, int m, int k);
[[nodiscard]] int mx_invert_square(const double *A, double *out, int n);   /* out may be A */
double binomial(int n, int k);
double factorial(int n);
void   bernstein_power_matrix(double *M, int n);
[[nodiscard]] int bernstein_inverse_matrix(double **out, int n);
