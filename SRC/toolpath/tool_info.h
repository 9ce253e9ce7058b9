/*
** tool_info.h -- the tool, code, feed and rotary-axis records every
** operation writes at the start of its motion file.
*/
#pragma once
#include <cstdint>

#include "kernel/vec.h"

struct tool_rec;
struct view_rec;

constexpr int TINFO_201 = 36;
constexpr int TINFO_4 = 40;
constexpr int TINFO_207 = 52;

/* 0, or -1 after a message when a value cannot be stored (nothing written). */
int  tool_info_write(const tool_rec *t);
int  tool_info_write_plane(const tool_rec *t, const view_rec *plane);
int  tool_info_build(const tool_rec *t);
/* The payloads alone: 0, or -1 when a value does not fit its word. */
int  tool_info_201(const tool_rec *t, uint8_t out[TINFO_201]);
void tool_info_4(uint8_t out[TINFO_4]);
int  tool_info_207(uint8_t out[TINFO_207]);     /* 1 when a record is due */
int  tool_from_motion_rec(const uint8_t *payload, int nbytes);
void clearance_raise(double d);
