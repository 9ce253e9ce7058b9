/*
** entry.h -- the program as its start-up leaves it, headless, on a small
** design in the top view: lines (0,0,0)-(10,0,0), (5,5,0)-(5,9,0) and
** (0,2,0)-(10,2,0), a full circle of radius 2 about (15,5,0), a point at
** (2,7,0) and a 2 x 3 point grid at (20..22, 0..1, 0). The user's choices
** and clicks are queued as the events they make; the coordinate, axis and
** angle forms are scripted; error messages and prompts are logged.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/vec.h"

struct form_item;

/* One scripted form: the form it answers, its result and its texts (or
** the axis choice). */
struct form_step {
    const form_item *form;
    int              result;
    const char      *a, *b, *c;
    int              choice;
};
extern std::vector<form_step> form_script;
extern std::vector<int>       errors_shown;
extern std::vector<int>       prompts_shown;
extern int advised_on, advised_off;

constexpr int BACK = 12, ESCAPE = 13;   /* the back and escape slots of menus 30, 31 and 748 */

void choose(int item);
void click_at(int x, int y);
void click(const vec3 &p, int dx = 0, int dy = 0);   /* a few pixels off the screen point of p */
void send_point(const vec3 &p);
void keyed(double x, double y, double z);           /* menu 30's key-in item and the typed point */
bool input_used();                                   /* every queued choice and click was taken */
bool near3(const vec3 &a, const vec3 &b, double tol = 1e-6);

class Program : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
};
