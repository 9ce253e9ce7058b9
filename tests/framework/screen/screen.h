/*
** screen.h -- the screen tests' fixture: a headless window with the display
** driver, the colour file, cursors, prompt line, popups and the message
** file up as the start-up leaves them, and helpers over the framebuffer.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/box.h"
#include "screen_read.h"

struct event;

constexpr int SCR_W = 800, SCR_H = 600;

/* Brings the layer and the screen modules up; 0 or -1. */
int  screen_up(const char *script = nullptr);
/* Runs the exit event and takes everything down again. */
void screen_down();

class Screen : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(screen_up(), 0); }
    void TearDown() override { screen_down(); }
};

/* A scene of lines and filled rectangles in many colours over the screen. */
void     draw_scene();

/* Dispatches an event of the type with up to four parameters. */
void send_event(uint32_t type, uint32_t p0 = 0, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0);
/* Dispatches a tick of every running timer slot. */
void tick_timers();

/* A file in the test's own scratch directory, written with the bytes. */
std::string scratch_file(const std::string &name, const std::string &bytes);
/* Standard error of fn. */
std::string capture_stderr(void (*fn)());
