/*
** views.h -- the fixture of the view and drawing tests: a headless window
** with the screen modules, the design database and the graphics area up as
** the start-up leaves them (standard views stored on the first resize);
** an independent double-precision projection; the driver's command stream.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "display/view.h"
#include "kernel/vec.h"
#include "screen_read.h"

constexpr int VW_W = 800, VW_H = 600;

int  views_up(const char *script = nullptr);
void views_down();

class Views : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(views_up(), 0); }
    void TearDown() override { views_down(); }
};

/* Screen point of a world point straight from the view's fields:
** s fx (((p - c) R)_x + c_x) + ox, -s fy (((p - c) R)_y + c_y) + oy,
** ((p - c) R)_z + c_z, in double precision, no matrix. */
void oracle_project(const view_rec *v, double fx, double fy, const vec3 *p, double out[3]);

/* Driver commands {op, a, b} queued from now on, in place of the driver. */
struct drv_cmd { uint16_t op, a, b; };
inline bool operator==(const drv_cmd &x, const drv_cmd &y) { return x.op == y.op && x.a == y.a && x.b == y.b; }
inline void PrintTo(const drv_cmd &c, std::ostream *os) { *os << "{" << c.op << "," << c.a << "," << c.b << "}"; }
void record_start();
std::vector<drv_cmd> record_stop();      /* what was sent, then the driver back */

/* A view record set up by hand: rotation of standard view n, zoom,
** centre and offsets; projection built with aspect values fx, fy. */
view_rec make_view(int n, double zoom, double ox, double oy, double fx = 1.0, double fy = 1.0);
