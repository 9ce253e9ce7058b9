/*
** env.cpp -- the design store opened once, and the fixtures.
*/
#include "env.h"

#include "../../../bench/bench_env.h"

#include <algorithm>
#include <cmath>

#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/bset.h"

/* The headless program with its graphics area, so that stored splines are
** drawn as the program draws them. */
class DesignEnv : public ::testing::Environment {
public:
    void SetUp() override { view = bench_design_up(800, 600, 16384, 16384, nullptr, area); }
    void TearDown() override
    {
        // The exit event goes through the dispatcher first, while the platform is still up; only
        // then is the platform shut down.
        event e{};
        e.type = EVT_EXIT;
        evt_dispatch(&e);
        plat_shutdown();
    }
};
// Registered during static initialisation, so SetUp runs before the first test. GoogleTest owns
// the object and deletes it.
static ::testing::Environment *const design_env = ::testing::AddGlobalTestEnvironment(new DesignEnv);
view_rec *view;
int       area[4];

void fresh_design()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    dl_end();
}

std::vector<vec3> random_row(std::mt19937 &rng, int n, double size)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0), e(-4.0, 0.0);
    std::vector<vec3>                      p((size_t)n);
    vec3                                   at{0, 0, 0}, dir{1, 0, 0};
    for (int i = 0; i < n; i++) {
        // The point is stored before the step is taken, so a row starts at the origin.
        p[i] = at;
        /* a gently turning direction and steps of 1e-4 .. 1 */
        dir = {dir.x + 0.5 * u(rng), dir.y + 0.5 * u(rng), dir.z + 0.5 * u(rng)};
        double l = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        // Dividing by l cancels the length of dir, so the step is 1e-4 to 1 times size whatever
        // dir has grown to.
        double s = std::pow(10.0, e(rng)) * size / l;
        at = {at.x + s * dir.x, at.y + s * dir.y, at.z + s * dir.z};
    }
    return p;
}

double extent(const std::vector<vec3> &p)
{
    // The first point replaces both start values; an empty row would leave them in the result.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const vec3 &q : p) {
        double c[3] = {q.x, q.y, q.z};
        for (int k = 0; k < 3; k++)
            lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
    return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}

std::vector<double> centripetal(const std::vector<vec3> &p)
{
    std::vector<double> t(p.size(), 0.0);
    // t starts at 0 and grows by the square root of each chord: chords 1 and 4 give 0, 1 and 3.
    for (size_t k = 1; k < p.size(); k++)
        t[k] = t[k - 1] + std::sqrt(dist(p[k - 1], p[k]));
    return t;
}
