/*
** env.h -- a fresh, empty design per test and recording stand-ins for the
** drawing and message modules the writers call: every call of interest
** lands in one ordered log, so tests can check what was called and when.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"

void fresh_design();

class Design : public ::testing::Test {
protected:
    void SetUp() override { fresh_design(); }
};

/* The ordered call log: "prompt 0", "build 12", "draw 5", "traverse 2 sel=0",
** "error 606", "error-text <text>". */
extern std::vector<std::string> call_log;
int log_count(const std::string &entry);

/* Bytes of the store. */
std::vector<uint8_t> store_bytes(uint32_t offset, uint32_t length);
