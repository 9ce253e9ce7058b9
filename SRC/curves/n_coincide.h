/*
** n_coincide.h -- whether two NURBS curves are one curve twice.
*/
#pragma once

struct nurbs_curve;

/* 1 when a and b have the same order and count, their control points pair
** within tol (a homogeneous point taken back to the plain one first) and,
** when both are rational, their weights are equal; knots are not compared. */
int nurbs_curves_coincide(const nurbs_curve *a, const nurbs_curve *b, double tol);
