/*
** circ3.h -- circles through or tangent to three elements.
** The three-element command of the Create group fills the constraint table,
** checks and projects the elements and calls one case solver per
** combination code (points + 10 lines + 100 arcs). The solvers offer every
** candidate to circ3_solve, which scores it against the pick positions and
** keeps one ordered list, nearest to the picks first. This header is what
** the command and the solvers share.
*/
#pragma once
#include <cstdint>

#include "display/view.h"
#include "framework/stack.h"
#include "kernel/arcline.h"
#include "kernel/vec.h"

/* One constraint: kind is the picked element's ENT_TYPE (1 point, 2 line,
** 7 arc); of an arc only the centre, the normal and the radius are used. */
struct circ3_arg {
    uint32_t kind;
    union {
        vec3    pt;
        vec3    ln[2];   /* start, end */
        arc_rec arc;
    };
};
/* One candidate: its pick distance, then the arc in world coordinates. */
struct circ3_sol {
    double  key;
    arc_rec arc;
};
static_assert(sizeof(circ3_sol) == 96);

/* The state of one run of the three-element command. */
extern circ3_arg  circ3_args[3];       /* the constraint table, in pick order */
extern circ3_arg  circ3_arg_copy[3];   /* the table as projected by the command */
extern vec3       circ3_normal;        /* unit normal of the elements' plane */
extern view_rec   circ3_frame;         /* plane frame set by each solver */
extern lst       *circ3_cands;         /* circ3_sol payloads, ascending key */
extern circ3_sol *circ3_cursor;        /* the candidate inserted last */
extern uint32_t   circ3_err_shown;     /* a solver showed its own failure */
extern uint32_t   circ3_count;
extern int32_t    circ3_iter;          /* family loop counter */
/* Whether candidates are full circles or arcs is the Create menu's
** circle_mode (construct/cons.h). */

/* Starts a run: the iteration counter, the error flag, the count and the
** cursor are cleared, so that no run depends on what the last one left. */
void circ3_reset();

/* Candidates. */
void       circ3_solve(double x, double y, double r0, const vec3 *axis, double d, int k);
double     circ3_score(const vec3 *c, vec3 *axis, vec3 *start_out, double *key_out,
                       double r);
double     circ3_sweep_thru(vec3 v[3], vec3 *axis);
circ3_sol *circ3_add_solution(const vec3 *c, double r, const vec3 *start,
                              const vec3 *axis, double sweep, double key);
int        circ3_known(const arc_rec *arc);
int        circ3_same(const arc_rec *a, const arc_rec *b);
circ3_sol *circ3_list_insert(double key);

/* Numbers and lines of the family. */
[[nodiscard]] int solve_quadratic(double a, double b, double c, double roots[2]);
[[nodiscard]] int circ3_sqrt_tol(double x, double *out);
double circ3_pick_ref(int *index_out, vec3 *point_out);
void   circ3_offset_line(vec3 line[2], const vec3 *p, double d);
int    circ3_lines_parallel(const vec3 a[2], const vec3 b[2]);
int    circ3_odd_one(const vec3 lines[3][2]);
int    circ3_line_to_plane(vec3 out[2], const vec3 line[2], const view_rec *frame);

/* Case solvers by combination code. */
int circ3_3pts();                  /* 3 */
int circ3_2pt_line();              /* 12 */
int circ3_cmd_21(int k, double d); /* 21, with the radius offset k d */
int circ3_3lines();                /* 30 */
int circ3_pt_line_arc();           /* 111 */
int circ3_cmd_120();               /* 120 */
int circ3_line_2arcs();            /* 210 */
int circ3_2pt_arc();               /* 102 */
int circ3_pt_2arcs();              /* 201 */
int circ3_3arcs();                 /* 300 */
