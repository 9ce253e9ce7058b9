/* Test doubles; see doubles.h. */
#include "doubles.h"
#include "plat_headless.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

#include "framework/cmd.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "toolpath/c2d.h"
#include "toolpath/gen_bnd.h"
#include "display/view.h"
#include "toolpath/mfile.h"

// Brings up memory and a headless platform before the tests run, and answers the calls for the
// scan area and tool plane with fixed values. This flag switches the scan area: at 0 the table and
// grow calls give null and the capacity is 0. All tests share it, so one that clears it must set
// it back.
int dbl_bnd_live = 1;

double dbl_rng::uni(double lo, double hi)
{
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits over 2^53 give a fraction below 1, exact in a double.
    return lo + (hi - lo) * (double)(s >> 11) / 9007199254740992.0;
}

// n must be above 0; the remainder keeps a product rounded up to n in range.
int dbl_rng::below(int n) { return (int)uni(0, n) % n; }

namespace {
class pool_env : public ::testing::Environment {
public:
    void SetUp() override
    {
        mem_init();
        ASSERT_EQ(plat_headless_open(640, 480), 0);
    }
};
// The framework takes ownership of the environment and deletes it.
const ::testing::Environment *const pool_env_reg =
    ::testing::AddGlobalTestEnvironment(new pool_env);
}  // namespace

/* ---- boundary list: the scan area ---- */

static scan_hit dbl_area[BND_SCAN_HITS];

int bnd_is_allocated() { return dbl_bnd_live; }
scan_hit *bnd_scan_table() { return dbl_bnd_live ? dbl_area : nullptr; }
int bnd_scan_capacity() { return dbl_bnd_live ? BND_SCAN_HITS : 0; }
/* a fixed area: scans beyond it are cut */
scan_hit *bnd_scan_grow(int count) { return count <= BND_SCAN_HITS ? bnd_scan_table() : nullptr; }

/* ---- tool plane: the top view, no transformation ---- */

view_rec *mfile_tool_plane()
{
    static view_rec v;
    static const double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(v.rot, rot, sizeof rot);
    return &v;
}

xform *mfile_tool_xform() { return nullptr; }

void mfile_tool_axis(vec3 *out) { *out = {0, 0, 1}; }
