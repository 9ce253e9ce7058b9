/*
** knot_avg.h -- compatibility of curve sets by knot averaging: every curve
** on one range and one order, knots closer than a tolerance merged inside
** a curve and moved onto one value across curves, and each curve given the
** values it lacks. The pieces are shared by the surface and pair variants.
*/
#pragma once
#include <cstdint>

#include "curves/n_util.h"

struct size_ary;

/* One interior knot value of one curve of the set. */
struct knot_avg_rec {
    double       param;             /* the value as collected */
    nurbs_curve *curve;
    uint32_t     multiplicity;
    uint32_t     max_multiplicity;  /* largest in the knot's group */
    uint32_t     index;             /* span index: its last occurrence */
    double       aveparam;          /* the value the group moves to */
    uint32_t     curve_num;
};

void knot_avg_clean(nurbs_curve *curve, double tol);
[[nodiscard]] int knot_avg_raise_orders(nurbs_curve *curves, int n);
void knot_avg_orient(nurbs_curve *curves, int n);
int  nurbs_max_arclen(nurbs_curve *curves, int n, double *out);
[[nodiscard]] int knot_avg_collect(nurbs_curve *curve, uint32_t curve_num, size_ary *records,
                                   uint32_t *count);
/* Room for every interior knot of the curves at once: grown step by step,
** a large set would be copied over and over. */
[[nodiscard]] int knot_avg_reserve(size_ary *records, const nurbs_curve *curves, int n);
void knot_avg_sort(knot_avg_rec *records, uint32_t count);
[[nodiscard]] int knot_avg_group(knot_avg_rec *records, uint32_t count, double tol);
[[nodiscard]] int knot_avg_apply(knot_avg_rec *records, uint32_t count);
/* The most values one curve can lack: the sum of the groups' largest
** multiplicities (a group may need a knot of full multiplicity). */
uint32_t knot_avg_insert_room(const knot_avg_rec *records, uint32_t count);
/* out must hold knot_avg_insert_room(records, count) values. */
/* One record per group (the first of equal aveparams), in a new array the
** caller frees; the group count through heads. */
knot_avg_rec *knot_avg_group_heads(const knot_avg_rec *records, uint32_t count, uint32_t *heads);
[[nodiscard]] int knot_avg_curve_inserts(const nurbs_curve *curve, const knot_avg_rec *records,
                                         uint32_t count, double *out_values,
                                         uint32_t *out_count);
/* Every curve given each group's value at the group's largest
** multiplicity; -1 on Esc (polled per curve) or a refused insertion. */
[[nodiscard]] int knot_avg_insert(nurbs_curve *curves, int n, const knot_avg_rec *records,
                                  uint32_t count);

/* The set onto [0, L], one order and one knot vector; tol is taken at the
** range's size as nurbs_knot_tol takes it. flags bit 0: orientation pass.
** The work runs on copies: on any failure (-1, Esc, or the order raising's
** code) the caller's curves and arrays are as they were. */
[[nodiscard]] int knot_avg(nurbs_curve *curves, int n, double tol, int flags, double L);
[[nodiscard]] int knot_avg_compat(nurbs_curve *curves, int n, double tol, int flags);
/* flags: bit 2 set when a curve of the set is rational (never cleared). */
[[nodiscard]] int nurbs_make_compatible(nurbs_curve *curves, int n, uint8_t *flags);
[[nodiscard]] int nurbs_make_compatible2(nurbs_curve *a, nurbs_curve *b, int orient);
/* a and b on one order and one knot vector (orientation pass on); on a
** failure both records are as they were. */
[[nodiscard]] int nurbs_compat2_tol(nurbs_curve *a, nurbs_curve *b, double tol);
[[nodiscard]] int nurbs_compat2_default(nurbs_curve *a, nurbs_curve *b);   /* SURFPARAMTOL */
