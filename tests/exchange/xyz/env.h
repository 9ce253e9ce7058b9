/*
** env.h -- the point-import tests: a fresh design for each test, point
** files imported from bytes, the errors shown and the forms answered, and
** the stored entities read back.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "curves/n_util.h"
#include "exchange/xyz_import.h"
#include "kernel/vec.h"

/* An error shown: its number and its text as the user reads it. */
struct shown {
    int         n;
    std::string text;
};
extern std::vector<shown> errors;
std::vector<int> error_numbers();

/* The next answer to an options form: the result and values by field. */
struct form_answer {
    int                             result;     /* FORM_ACCEPTED or FORM_CANCELLED */
    std::map<uint32_t, std::string> values;     /* choices as their index digits */
};
extern std::deque<form_answer> answers;
extern std::vector<uint32_t> forms_seen;        /* first field record of each form run */

class Xyz : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;
};

/* The bytes as a file in the scratch directory: its name. */
std::string scratch(const std::string &name, const std::string &bytes);
/* The bytes imported with the builder kind; the reader's result. */
int import_bytes(const std::string &bytes, int kind);

/* One stored entity read back. */
struct srec {
    uint8_t           type;
    std::vector<vec3> pts;          /* point, line ends, list, grid, spline nodes */
    uint16_t          rows = 0, cols = 0;
};
std::vector<srec> stored();
std::vector<srec> stored_of(uint8_t type);
/* The NURBS curves and surfaces stored, in order (free them with the
** library's calls: the test's fixture does). */
std::vector<nurbs_curve> &stored_curves();
std::vector<nurbs_surf> &stored_surfs();

/* Binary grid bytes: the header words given by index (others 0), then the
** record words. */
std::string grid_file(const std::map<int, float> &header, const std::vector<float> &words);
std::string grid_file_bits(const std::map<int, uint32_t> &header, const std::vector<float> &words);

constexpr double SIZES[] = {1e-3, 1.0, 1e3};
