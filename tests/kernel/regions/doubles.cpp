/* Test doubles; see doubles.h. */
#include "doubles.h"

#include <cstring>

#include <gtest/gtest.h>

#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/region.h"
#include "store_env.h"
#include "surfaces/nurbs_ent.h"
#include "toolpath/gen_bnd.h"

// Stands in for the boundary list, its walkers, the scan table and the error display, so that
// regions are built from chains a test assigns directly. A test fills list_chains, or fills
// trim_chains and leaves bnd_from_surface to copy them in; walkers then read points straight out
// of list_chains. All state is global and carries over between tests, so each build has to set it
// afresh.
std::vector<fake_chain> list_chains;
std::vector<fake_chain> trim_chains;
int list_allocated;
double surf_box[4] = {0, 0, 1, 1};
double surf_scale_u = 1;
int walker_fail_at;
std::vector<int> errors_shown;
static int walker_inits;

/* The design store the flat surfaces are written to. */
static ::testing::Environment *const region_env = ::testing::AddGlobalTestEnvironment(new StoreEnv(1024, 256));

int msg_error_args(int, int n, const msg_arg *, int)
{
    errors_shown.push_back(n);
    return 1;
}

/* ---- a flat surface: (u, v) -> (surf_scale_u u, v, 0) ---- */

uint32_t flat_surface()
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.order_u = s.order_v = s.n_u = s.n_v = 2;
    double u0 = surf_box[0], v0 = surf_box[1], u1 = surf_box[2], v1 = surf_box[3];
    const double ku[4] = {u0, u0, u1, u1}, kv[4] = {v0, v0, v1, v1};
    std::memcpy(s.knots_u, ku, sizeof ku);
    std::memcpy(s.knots_v, kv, sizeof kv);
    // The scale stretches only the control points, not the knots: with scale 4 over the unit box,
    // u = 0.5 maps to x = 2.
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
            s.net[j * 2 + i] = nurbs_cp{surf_scale_u * (i ? u1 : u0), j ? v1 : v0, 0, 1};
    s.u_range[0] = u0;
    s.u_range[1] = u1;
    s.v_range[0] = v0;
    s.v_range[1] = v1;
    uint32_t entity = 0;
    EXPECT_EQ(nurbs_surf_store(&s, 0, &entity, nullptr), 0);
    nurbs_surf_free(&s);
    return entity;
}

/* ---- the boundary list ---- */

static scan_hit scan_area[BND_SCAN_HITS];

int bnd_is_allocated() { return list_allocated; }
int bnd_is_nonempty() { return list_allocated && !list_chains.empty(); }
void bnd_reset() { list_chains.clear(); }
void bnd_free()
{
    list_chains.clear();
    list_allocated = 0;
}
int bnd_from_surface(uint32_t)
{
    // A copy, so bnd_reset and bnd_free leave trim_chains intact.
    list_chains = trim_chains;
    list_allocated = 1;
    return 0;
}
uint32_t bnd_chain_count() { return static_cast<uint32_t>(list_chains.size()); }
int bnd_walker_init(bnd_walker *w, uint32_t chain)
{
    // The count rises before either test, so rejected set-ups count too, and it is at least 1
    // here, which is why 0 never matches.
    if (++walker_inits == walker_fail_at || chain >= list_chains.size())
        return -1;
    std::memset(w, 0, sizeof *w);
    // Holds the chain's index for bnd_point, so list_chains must not change while a walker is in
    // use.
    w->first_entry = chain;
    w->total = static_cast<uint32_t>(list_chains[chain].pts.size());
    w->reversed = static_cast<uint32_t>(list_chains[chain].reversed);
    w->chain_flags = static_cast<uint8_t>(list_chains[chain].closed ? 16 : 0);   /* BND_CLOSED */
    return 0;
}
uint32_t bnd_walker_total(const bnd_walker *w) { return w->total; }
// Points come in stored order even when reversed is set.
int bnd_point(vec2 *out, bnd_walker *w, uint32_t i)
{
    if (i >= w->total)
        return -1;
    *out = list_chains[w->first_entry].pts[i];
    return 0;
}
scan_hit *bnd_scan_table() { return list_allocated ? scan_area : nullptr; }
int bnd_scan_capacity() { return list_allocated ? BND_SCAN_HITS : 0; }
// Nothing grows: a larger count gets null.
scan_hit *bnd_scan_grow(int count) { return count <= BND_SCAN_HITS ? bnd_scan_table() : nullptr; }
void reset_walker_count() { walker_inits = 0; }
