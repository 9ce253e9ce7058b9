/*
** env.h -- a fresh design per test, a curve object for stored lines, arcs
** and splines good enough to build display records and answer the chain
** filters, a scripted branch menu and a log of error messages.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernel/arcline.h"
#include "kernel/vec.h"

void fresh_design();

class Design : public ::testing::Test {
protected:
    void SetUp() override { fresh_design(); }
};

/* Scripted results of the branch menu (5); once used up, 0 (end the chain). */
extern std::vector<int> menu_script;
extern int menu_calls;
/* Answers every other menu when set. */
extern int (*menu_hook)(int n);
extern std::vector<int32_t> pick_script;   /* what each click picks; then nothing */
/* The record hit by a pick and whether on its second segment. */
extern int32_t rec_hit;
extern int second_seg;
/* The world point the user meant with the last click (the picked end's
** pick action reads it). */
extern vec3 meant_pt;
/* One answer of the chaining menu (3): an item, or a click on an entity
** meaning the given world point. */
struct step {
    int     item;               /* -1: a click */
    int32_t handle;
    vec3    meant;
};
extern std::vector<step> steps;
/* The prompt shown at each chaining menu by number (31, 32; 0 another),
** and how many there were. */
extern std::vector<int> prompts;
extern int chain_menus;
/* The menu hook that answers the chaining menu from steps; escape when
** they are used up. */
int chain_menu(int n);
/* Numbers of the error messages shown, in order. */
extern std::vector<int> errors_shown;

/* Curve entities by their defining points; their handles. */
int32_t add_line(vec3 a, vec3 b);
int32_t add_arc(const arc_rec &a);
/* A planar arc from a to b turning counter-clockwise about +z by sweep. */
arc_rec arc_between(vec3 a, vec3 b, double sweep);
int32_t add_spline(const std::vector<vec3> &p, const std::vector<vec3> &t);
int32_t add_plist(const std::vector<vec3> &p);
uint32_t offset_of(int32_t handle);

/* The profile generator: pieces between consecutive vertices of a star
** polygon, each a line, an arc or a two-node spline, stored in a shuffled
** order and each stored forwards or reversed. */
struct piece {
    int      kind;              /* 2 line, 7 arc, 8 spline */
    vec3     a, b;              /* in profile order */
    double   length;            /* the chain measure of the piece */
    int      stored_reversed;
    int32_t  handle;
};
std::vector<piece> make_profile(std::mt19937 &rng, int n, int closed, vec3 centre, double radius,
                                int kinds);
