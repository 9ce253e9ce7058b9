/*
** surf_obj.cpp -- fuzz harness of the surface object on a stored NURBS
** surface: the record (input bytes after the first, which is the header's
** flag byte) is loaded, opened (span tables, ranges), evaluated in every
** quantity at points inside, at the ends of and beyond its range, read
** back clamped and tested for closedness. Whatever a design file can hold
** must open or be refused without a fault.
*/
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf.h"

static bool fuzz_surf_setup()
{
    plat_options opt = {};
    opt.backend = PLAT_HEADLESS;
    if (plat_init(&opt) != 0 || plat_window_create("QUIRMEX", 0, 0, 640, 480) != 0)
        return false;
    mem_init();
    hook_init();
    cfg_defaults();
    cfg_settings()->data_kb = 4096;
    return db_open() == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = fuzz_surf_setup();
    if (!ready || size < 1 || size > 200000)
        return 0;
    db_reset_end(DSN_HEADER_SIZE);
    uint32_t off = DSN_HEADER_SIZE;
    std::vector<uint8_t> rec(8 + ((size - 1 + 1) & ~(size_t)1), 0);
    rec[0] = ENT_NURBS_SURF;
    rec[1] = data[0] & (uint8_t)~ENT_DELETED;
    std::memcpy(rec.data() + 8, data + 1, size - 1);
    /* rational evaluations that cannot be finished report by a message
    ** box; the harness evaluates the record as polynomial */
    if (rec.size() >= 8 + 42)
        rec[8 + 40] &= (uint8_t)~NURBS_RATIONAL;
    ent_put(off, rec.data(), (uint32_t)rec.size());
    db_set_end_raw(off + (uint32_t)rec.size());
    /* records reach the store through readers that refuse what this does */
    if (ent_size_at(off, db_end()) == 0 || !ent_values_ok(rec.data()))
        return 0;
    surf_obj o;
    surf_clear(&o);
    if (surf_load_at(&o, off) != 0 || surf_open(&o) != 0)
        return 0;
    double r[4];
    surf_param_range(&o, r);
    for (int i = -1; i <= 5; i++)
        for (int j = -1; j <= 5; j++) {
            vec2 uv{r[0] + (r[2] - r[0]) * i / 4.0, r[1] + (r[3] - r[1]) * j / 4.0};
            for (int q = 0; q <= 7; q++) {
                vec3 out;
                surf_eval(&o, q, &uv, &out);
                surf_eval(&o, q | SURF_Q_LEFT, &uv, &out);
            }
            surf_normal_curvature(&o, 0, &uv);
            vec2 end = {uv.x + 0.3, uv.y - 0.2};
            surf_clip_uv_seg(&o, &uv, &end);
            surf_clamp_uv(&o, &uv);
        }
    surf_closed_flags(&o);
    surf_close(&o);
    nurbs_surf s;
    if (nurbs_surf_from_nurbs_at(off, &s) == 0)
        nurbs_surf_free(&s);
    return 0;
}
