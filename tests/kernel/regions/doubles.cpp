/* Test doubles; see doubles.h. */
#include "doubles.h"

#include <cstring>

#include <gtest/gtest.h>

#include "framework/mem.h"
#include "framework/msg.h"
#include "kernel/region.h"
#include "plat_headless.h"
#include "surfaces/surf.h"
#include "toolpath/gen_bnd.h"

std::vector<fake_chain> list_chains;
std::vector<fake_chain> trim_chains;
int list_allocated;
double surf_box[4] = {0, 0, 1, 1};
double surf_scale_u = 1;
int walker_fail_at;
std::vector<int> errors_shown;
static int walker_inits;

namespace {
class region_env : public ::testing::Environment {
public:
    void SetUp() override
    {
        mem_init();
        ASSERT_EQ(plat_headless_open(640, 480), 0);
    }
};
const ::testing::Environment *const region_env_reg =
    ::testing::AddGlobalTestEnvironment(new region_env);
}  // namespace

int msg_error_args(int, int n, const msg_arg *, int)
{
    errors_shown.push_back(n);
    return 1;
}

/* ---- a flat surface: (u, v) -> (u, v, 0) ---- */

struct surf_obj {
    int open;
};

surf_obj *surf_obj_new() { return new surf_obj{0}; }
void surf_obj_free(surf_obj *obj) { delete obj; }
int surf_load_at(surf_obj *, uint32_t offset) { return offset == 999 ? -1 : 0; }
int surf_open(surf_obj *obj)
{
    obj->open = 1;
    return 0;
}
int surf_close(surf_obj *obj)
{
    obj->open = 0;
    return 0;
}
void surf_param_range(surf_obj *, double box[4]) { std::memcpy(box, surf_box, sizeof surf_box); }
int surf_eval(surf_obj *, int, const vec2 *uv, vec3 *out)
{
    *out = {surf_scale_u * uv->x, uv->y, 0};
    return 0;
}

/* ---- the boundary list ---- */

static scan_hit scan_area[BND_SCAN_HITS];
uint8_t bnd_scan_desc;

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
    list_chains = trim_chains;
    list_allocated = 1;
    return 0;
}
uint32_t bnd_chain_count() { return static_cast<uint32_t>(list_chains.size()); }
int bnd_walker_init(bnd_walker *w, uint32_t chain)
{
    if (++walker_inits == walker_fail_at || chain >= list_chains.size())
        return -1;
    std::memset(w, 0, sizeof *w);
    w->first_entry = chain;
    w->total = static_cast<uint32_t>(list_chains[chain].pts.size());
    w->reversed = static_cast<uint32_t>(list_chains[chain].reversed);
    w->chain_flags = static_cast<uint8_t>(list_chains[chain].closed ? 16 : 0);   /* BND_CLOSED */
    return 0;
}
uint32_t bnd_walker_total(const bnd_walker *w) { return w->total; }
int bnd_point(vec2 *out, bnd_walker *w, uint32_t i)
{
    if (i >= w->total)
        return -1;
    *out = list_chains[w->first_entry].pts[i];
    return 0;
}
scan_hit *bnd_scan_table() { return list_allocated ? scan_area : nullptr; }
int bnd_classify(double c, double x)
{
    if (x < c - 1e-8)
        return 1;
    if (x > c + 1e-8)
        return 2;
    return 3;
}
int bnd_scan_cmp(const void *h1, const void *h2)
{
    double a = static_cast<const scan_hit *>(h1)->coord, b = static_cast<const scan_hit *>(h2)->coord;
    int r = a > b ? 1 : a < b ? -1 : 0;
    return bnd_scan_desc ? -r : r;
}

void reset_walker_count() { walker_inits = 0; }
