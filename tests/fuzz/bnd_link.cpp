/*
** bnd_link.cpp -- fuzz harness of the boundary readers: the input is the
** curve_link trailer and table of a stored NURBS curve on a flat surface
** (the first byte picks the entry flags, bit 7 names the surface as the
** first owner); the surface's boundary is loaded along the stored next
** words, every chain walked point by point and scanned, every trailer
** copy read, and the trims brought up to the curve's shortened range, with
** nothing read outside the store and no trim written that its table does
** not hold.
*/
#include <cstdint>
#include <cstring>

#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "plat_headless.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"
#include "surfaces/surf_attr.h"
#include "toolpath/bnd_pick.h"
#include "toolpath/bnd_query.h"
#include "toolpath/gen_bnd.h"

#include "fuzz_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_store() != 0 || size < 1 || size > 256 * 1024)
        return 0;
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);

    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 2, 2, 2, 2);
    s.order_u = s.order_v = s.n_u = s.n_v = 2;
    const double k[4] = {0, 0, 1, 1};
    std::memcpy(s.knots_u, k, sizeof k);
    std::memcpy(s.knots_v, k, sizeof k);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++)
            s.net[j * 2 + i] = nurbs_cp{(double)i, (double)j, 0, 1};
    s.u_range[1] = s.v_range[1] = 1;
    uint32_t surf = 0;
    int rc = nurbs_surf_store(&s, 0, &surf, nullptr);
    nurbs_surf_free(&s);
    if (rc != 0)
        return 0;

    double knots[4] = {0, 0, 1, 1};
    nurbs_cp cps[2] = {{0, 0, 0, 1}, {1, 0, 0, 1}};
    nurbs_curve c{};
    c.order = c.n = 2;
    c.t0 = 0.2;   /* trimmed after the table was made */
    c.t1 = 0.8;
    c.knots = knots;
    c.cps = cps;
    ent_header attr{12, 1, 0, 1, 0};
    uint32_t curve = 0;
    if (nurbs_curve_store_attr(&c, &attr, 0, &curve, nullptr) != 0)
        return 0;
    uint32_t t = db_end();
    ent_put(t, data + 1, (uint32_t)(size - 1));
    db_set_end_raw(t + (uint32_t)(size - 1));
    if (size - 1 >= 6 && (data[0] & 0x80))
        ent_put(t + 2, &surf, 4);
    ent_header h;
    ent_header_get(&h, curve);
    h.flags |= ENT_HAS_LINK;
    ent_header_put(curve, &h);
    surf_attr_set(surf, curve);

    bnd_from_surface(surf);
    bnd_append(t, (uint32_t)data[0] & 0x7E);
    bnd_append(curve, BND_CHAIN_END | ((uint32_t)data[0] & 0x38));
    for (uint32_t ch = 0; ch < bnd_chain_count(); ch++) {
        bnd_walker w;
        if (bnd_walker_init(&w, ch) != 0)
            continue;
        for (uint32_t i = 0; i < bnd_walker_total(&w) && i < 4096; i++) {
            vec2 p;
            double par;
            bnd_point_param(&p, &par, &w, i);
        }
    }
    scan_hit *hits = nullptr;
    bnd_scan_intervals(&hits, 0.5, 1, 0);
    vec2 mid{0.5, 0.5};
    bnd_point_inside(&mid);

    surf_obj so{};
    if (surf_load_at(&so, surf) == 0 && surf_open(&so) == 0) {
        for (int side = 0; side < 2; side++) {
            bnd_curve_trim(curve, t, &so, side);
            curve_link_head l;
            uint32_t before = bnd_link_load(&l, t, 0);
            bnd_curve_trim(curve, t, &so, side);
            /* a trailer the loaders took before is taken after */
            if (before && !bnd_link_load(&l, t, 0))
                __builtin_trap();
        }
        surf_close(&so);
    }
    bnd_free();
    return 0;
}
