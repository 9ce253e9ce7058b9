/*
** env.h -- the arc, circle and corner commands run in the real program
** brought up headless, with scripted menus, forms and point entry, a
** settable construction view and a log of what the user was shown.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/arcline.h"
#include "kernel/vec.h"

/* One menu call as the command made it. */
struct menu_call {
    int         n, flags, active;
    std::string title, items[12];   /* the overrides set for this call */
};
/* A scripted menu result; a click (-1) first runs the pick action on top
** with pick_hit as the picked entity. */
struct menu_step {
    int     result;
    int32_t pick_hit = -1;
};
extern std::vector<menu_step> menu_script;      /* then escape (32) */
extern std::vector<menu_call> menu_calls;

/* Form runs: the texts typed into the fields (by record, in field order;
** absent: left as shown) and the result. */
struct form_step {
    int                                        result;   /* 10 accepted, 27 cancelled */
    std::vector<std::pair<uint32_t, std::string>> texts;
    int                                        choice = -1;   /* one-byte field, -1 untouched */
};
extern std::vector<form_step> form_script;           /* then cancelled */
extern std::vector<std::vector<std::string>> forms_shown;   /* texts as each form opened */

extern std::vector<std::optional<vec3>> point_script;   /* nullopt: back; then back */
extern std::vector<int> point_prompts;

extern std::vector<int> errors_shown;    /* message numbers of errors, in order */
extern std::vector<int> texts_shown;     /* error texts (msg_error_text) count */
extern std::vector<int> flashes;
extern std::vector<int> prompts;
extern int backs, escapes;

/* Calls into the constructions built elsewhere, counted. */
extern int fillet_builds, fillet_first_builds, chamfer_builds, chamfer_first_builds, circ3_runs, circ3_nexts;
extern int offsets, cand_clears;
extern uint32_t circ3_handles[3];
/* A first build succeeds with 4 solutions; a rebuild returns fillet_result
** and leaves fillet_cands solutions. */
extern int fillet_result;
extern int32_t fillet_cands;
extern int circ3_result;
/* The radius and distances after start-up, then the configuration's. */
extern double settings_at_start[6];

/* The construction view: top, or tilted about a skew axis. */
void use_top_view();
void use_tilted_view();

/* Every arc stored and not deleted, oldest first. */
std::vector<arc_rec> stored_arcs();
uint32_t stored_count();
vec3 view_x();
vec3 view_y();
vec3 view_z();
/* A point given in construction-view coordinates, in world. */
vec3 in_view(double x, double y, double z = 0);

class Arcs : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
};

bool near3(const vec3 &a, const vec3 &b, double tol = 1e-9);
