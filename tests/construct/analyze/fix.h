// Scripts standing in for the user (forms, Esc), the reports caught with
// their arguments, and the curves and surfaces the tests store, all scaled
// by the size S.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "curves/n_util.h"
#include "database/pick.h"
#include "kernel/vec.h"

namespace fx {
// One form run: the choice bytes and the texts of its fields, in order.
struct form_ans {
    std::vector<int>         choices;
    std::vector<std::string> texts;
};
struct report {
    int                      n;
    std::vector<double>      nums;
    std::vector<std::string> texts;
};
extern std::deque<form_ans> forms;
extern std::vector<report>  reports;
extern long                 abort_at;   // check_abort answers Esc from this call on (-1 never)
// A surface taken as trimmed (0 none) to the disc of radius trim_r about
// (0.5, 0.5) of its parameters, standing in for its group and boundary.
extern uint32_t             trim_off;
extern double               trim_r;

constexpr double SIZES[3] = {1e-3, 1, 1e3};

// An empty design, the scripts emptied and the tolerances set for size S.
void reset(double S);

// Stored entities: their handles.
int32_t line(const vec3 &a, const vec3 &b);
int32_t curve(const nurbs_curve *c);
int32_t surf(const nurbs_surf *s);
// A full circle of radius r about c in the plane z = c.z (rational quadratic).
void circle(nurbs_curve *c, const vec3 &ctr, double r);
// A bilinear patch through four corners (u from p00 to p10, v from p00 to p01).
void plane(nurbs_surf *s, const vec3 &p00, const vec3 &p10, const vec3 &p01, const vec3 &p11);
// A surface of revolution about z of a profile in the xz plane (order 2 or 3,
// weights given) turned through a quarter turn from the x axis toward y.
void revolve(nurbs_surf *s, const std::vector<nurbs_cp> &profile, int order,
             const std::vector<double> &knots);
// A quarter cylinder of radius r about the y axis, from the top (0, y, r)
// to the side (r, y, 0), y from 0 to len.
void quarter_cylinder(nurbs_surf *s, double r, double len);

// Entity offsets of a type from an offset on, and the point entities' places.
std::vector<uint32_t> records_from(uint32_t from, uint8_t type);
vec3                  point_of(uint32_t off);
void                  line_of(uint32_t off, vec3 *a, vec3 *b);
int                   colour_of(uint32_t off);

// A pick buffer of two picks at world points on two handles.
pick_buf picks(int32_t h0, const vec3 &w0, int32_t h1, const vec3 &w1);
double   dist(const vec3 &a, const vec3 &b);
}  // namespace fx
