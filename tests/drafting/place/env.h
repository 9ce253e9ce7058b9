// Shared fixtures of the text placement tests: a headless run with an open
// design store, fresh for every test; styles without a loadable font, so
// that a text of n characters is n heights wide and its lines one height
// apart.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drafting/dimtext.h"

class Place : public ::testing::Test {
protected:
    void SetUp() override;
};

template <class T> void put(std::vector<uint8_t> &b, uint32_t at, T v) { std::memcpy(&b[at], &v, sizeof v); }
template <class T> T get(const uint8_t *p, uint32_t at = 0)
{
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

/* Style 1 of text height t: arrows t/2, text gap t/4, outside line 2t,
** tolerances +0.1 / -0.05 at size 1 (modes and placements left 0). */
std::vector<uint8_t> plain_style(double t);
/* A body of kind reading along X in the XY plane, text centred on p1. */
std::vector<uint8_t> body_at(uint16_t kind, vec3 p1, double value);
bool near(const vec3 &a, const vec3 &b, double tol);
