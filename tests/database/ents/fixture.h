/*
** fixture.h -- a fresh, empty design for every test.
** The database is opened once per program with small stores; each test
** starts from the new-design state (end 94, no display records, empty
** index) and clean doubles.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "construct/cons.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "database/lvl.h"
#include "kernel/arcline.h"
#include "doubles.h"

void fresh_design();

class Store : public ::testing::Test {
protected:
    void SetUp() override { fresh_design(); }
};

/* Raw bytes of the store. */
std::vector<uint8_t> store_bytes(uint32_t offset, uint32_t length);

/* Little-endian readers of raw bytes. */
uint16_t le16(const uint8_t *p);
uint32_t le32(const uint8_t *p);
double   le64f(const uint8_t *p);
float    le32f(const uint8_t *p);

/* A record written by hand at the store end, committed as it stands (the
** value rules not applied: the sizes of any bytes are tested); its offset. */
uint32_t put_raw(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> raw_header(uint8_t type, uint8_t flags, uint8_t level, uint8_t colour,
                                uint32_t link);
void raw_u16(std::vector<uint8_t> &b, uint16_t v);
void raw_u32(std::vector<uint8_t> &b, uint32_t v);
void raw_f64(std::vector<uint8_t> &b, double v);

/* A spline of n nodes on the line y = 0, node i at (i, 0, 0), tangent
** (1, i, 0); its handle (or -1). */
int32_t make_spline(uint32_t n, uint8_t level = 0);

/* Frees an entity's display records as erasing it does, index entry
** included. */
void free_entity(int32_t handle);

/* The drawn segments of an entity's records as point pairs, read back by
** the walker's rule: bit 0 A to B, bit 1 B to the next record's A. */
struct seg3f {
    float a[3], b[3];
};
std::vector<seg3f> entity_segments(int32_t handle);
