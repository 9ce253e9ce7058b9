/*
** env.h -- a fresh design for every DXF test, the import of a text, and
** the entities the store holds afterwards read back record by record.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "database/ent.h"
#include "exchange/dxf.h"
#include "kernel/arcline.h"
#include "kernel/vec.h"

void fresh_design();

class Dxf : public ::testing::Test {
protected:
    void SetUp() override { fresh_design(); }
};

/* Group lines joined by LF (a final LF added). */
std::string dxf_text(std::initializer_list<const char *> lines);
/* Imports text through a temporary file; the report. */
const dxf_report *dxf_run(const std::string &text);
const dxf_report *dxf_run_file(const std::string &path);
std::string data_path(const char *name);
std::string read_file(const std::string &path);

/* One stored record. */
struct srec {
    uint32_t off;
    uint8_t  type, flags, level, colour;
    std::vector<vec3> pts;          /* point, line ends, list or grid points */
    uint16_t rows = 0, cols = 0;
    arc_rec  arc{};
    /* splines: nodes (point, tangent, scale) */
    std::vector<vec3> tan;
    std::vector<double> h;
    /* NURBS curves */
    uint16_t order = 0, flags12 = 0;
    double   t0 = 0, t1 = 0;
    std::vector<double> knots, w;
};
std::vector<srec> store_walk(int with_deleted = 0);
std::vector<srec> of_type(const std::vector<srec> &all, uint8_t type);

/* Doubles. */
extern std::vector<std::pair<int, std::string>> dbl_level_names;
extern int dbl_colour, dbl_level;
extern int dbl_draws;
extern int dbl_esc_after;               /* queue Esc after so many drawn entities; -1 never */
extern std::vector<int> dbl_prompts;    /* prompt message numbers */
extern std::vector<std::string> dbl_boxes;
extern std::vector<int> dbl_box_prompts;    /* the prompt line's last message as each box showed */
int dbl_prompt_count(int n);

/* Evaluation helpers for the oracles. */
vec3 nurbs_point(const srec &r, double t);
vec3 spline_point(const srec &r, double t);     /* t from 0 to n-1 */
