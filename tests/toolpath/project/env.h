// The projection tests' doubles: file questions, the tool form and Esc are
// scripted, messages logged, the tool display silent; a triangle mesh of
// the test's own stands in for the surface machining's.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kernel/vec.h"

extern std::vector<std::string> call_log;
extern std::deque<std::string> dlg_answers;          /* "" cancels */
extern std::deque<std::function<bool()>> form_answers;   /* false cancels */
extern long abort_at, abort_calls;                   /* Esc at call abort_at (-1 never) */
void log_reset();
int  log_count(const std::string &entry);

/* The test mesh: triangles with a normal at each corner. */
struct tm_tri {
    vec3 p[3];
    vec3 n[3];
};
extern std::vector<tm_tri> test_mesh;
extern int mesh_builds;
/* The mesh's highest point at (x, y): 0, or -1 when no triangle lies there. */
int tm_height(double x, double y, double *z, vec3 *normal);
