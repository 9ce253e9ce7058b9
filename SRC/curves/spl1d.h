/*
** spl1d.h -- slopes of a C2 cubic spline through values at parameters, one
** coordinate at a time, with a code per node that ends or breaks the
** spline there. One work set, module state: a client allocates it, fills
** it, solves and frees it before another client may use the engine.
*/
#pragma once
#include <cstdint>

enum SPL1D_CODE : uint8_t {
    SPL1D_INNER = 0,        /* not a section end */
    SPL1D_SLOPE = 1,        /* slope D given */
    SPL1D_FREE = 2,         /* zero second derivative */
    SPL1D_CHORD_AFTER = 3,  /* slope of the chord after the node */
    SPL1D_CHORD_BEFORE = 4, /* slope of the chord before the node */
};

/* The work set, nodes 0..n: value, slope, step to the next node, code and
** the elimination's right-hand sides, reduced super-diagonal and reduced
** right-hand sides. */
struct spl1d_work {
    double  *Y, *D, *H;
    uint8_t *K;
    double  *R, *G, *Q;
};
extern spl1d_work spl1d;

void spl1d_alloc(int n);
void spl1d_free();
void spl1d_solve(int last);
void spl1d_solve_section(int a, int b, int code_a, int code_b);

/* The parameter interface: open, natural ends, parameters in increasing
** order, values and slopes, run, read, close. 0 or -1. */
int spl1d_open(int n);
int spl1d_close();
int spl1d_natural_ends(int n);
int spl1d_set_param(int i, double s);
int spl1d_set(int i, int kind, double v);
int spl1d_run(int n);
int spl1d_get_step(int i, double *out);
int spl1d_get(int i, int kind, double *out);
