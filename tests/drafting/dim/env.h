// Shared fixtures of the dimension tests: a headless run with an open
// design store, fresh for every test, and records built by hand.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
