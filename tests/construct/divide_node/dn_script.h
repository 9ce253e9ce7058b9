/*
** dn_script.h -- what the division and node-editing tests share: the
** answers given to menus, forms and point requests, the messages and
** popups the commands showed, and the fixtures at a size.
*/
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "construct/curve_cmds/store_view.h"
#include "curves/curve.h"
#include "curves/spl.h"
#include "kernel/vec.h"

/* A menu answer: a result, or (-1) a click at a world point; check runs
** when the answer is given (what the command left so far). */
struct dn_step {
    int                   result;
    vec3                  at;
    std::function<void()> check;
};
extern std::deque<dn_step>              dn_menu;
extern std::deque<std::vector<std::string>> dn_forms;   /* {} cancels; values in item order */
extern std::deque<vec3>                 dn_points;      /* empty: back */
extern std::vector<int>                 dn_errors, dn_shown;
extern std::vector<double>              dn_shown_args;  /* the numbers of the last popup */
extern std::vector<uint32_t>            dn_form_records;

void dn_reset();
/* What the view shows at a world point picked as the current pick. */
void dn_pick(const vec3 &at);
int32_t dn_handle(uint32_t off);

inline const double dn_sizes[] = {1e-3, 1.0, 1e3};

/* A spline of m nodes at size s along a bent space curve, unit tangents,
** scales the chords; stored, drawn, the view fitted. */
uint32_t dn_spline(double s, int m, double x0 = 0, double t0 = -1, double t1 = -1);
std::vector<spl_node_rec> dn_nodes(uint32_t off);
/* A cubic NURBS curve of six points, knots 0,0,0,0,1,2,3,3,3,3, at s. */
uint32_t dn_nurbs(double s, double x0 = 0);
/* The point of a stored curve at a share of its shown range. */
vec3 dn_curve_at(uint32_t off, double f);
/* The point of a stored curve at its parameter t (a spline's node at a
** whole t). */
inline vec3 dn_curve_point(uint32_t off, double t)
{
    curve_obj obj{};
    EXPECT_EQ(curve_load_at(&obj, off), 0);
    EXPECT_EQ(curve_open(&obj), 0);
    vec3 p{};
    curve_eval(&obj, CURVE_Q_POINT, &t, &p);
    curve_close(&obj);
    return p;
}
