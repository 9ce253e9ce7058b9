// Shared fixtures of the dimension tests: a headless run with an open
// design store, fresh for every test, and records built by hand.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "drafting/dimutil.h"

void fresh_design();

class Dim : public ::testing::Test {
protected:
    void SetUp() override { fresh_design(); }
};

/* A 324-byte style with every field set to something of its own. */
std::vector<uint8_t> style_block(int number, const char *name = "ISO");
/* A 280-byte body of kind with the length fields of text "<>". */
std::vector<uint8_t> dim_body(uint16_t kind);

template <class T> void put(std::vector<uint8_t> &b, uint32_t at, T v) { std::memcpy(&b[at], &v, sizeof v); }
template <class T> T get(const uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
/* Bytes of the store. */
std::vector<uint8_t> store_bytes(uint32_t offset, uint32_t length);

/* The style of the construction rows, at size S: with no font loaded the
** text "XX" is 2 S wide and S high; arrows 0.5 S, text gap 0.25 S, outside
** line S, text offset 0.5 S. */
std::vector<uint8_t> row_style(double S, uint32_t flags, uint16_t t);
/* A random rotation as three orthonormal columns, and a point of its frame. */
void random_frame(std::mt19937 &rng, vec3 ax[3]);
vec3 map(const vec3 ax[3], const vec3 &t, double x, double y, double z);
