/*
** nurbs_rec.cpp -- fuzz harness of the readers and in-place evaluators of
** stored splines, NURBS curves and NURBS surfaces. The first input byte
** picks the type (8, 12, 13), the second is the header's flag byte, the
** rest is the record data; whatever a design file can hold must read,
** evaluate and take knots without a fault.
*/
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "curves/n_util.h"
#include "curves/nurbs_rec.h"
#include "curves/spl.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"

static bool fuzz_nurbs_setup()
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

static uint16_t fuzz_u16(uint32_t at)
{
    uint16_t v;
    ent_get(&v, at, 2);
    return v;
}

static void fuzz_curve(uint32_t off)
{
    nurbs_curve c;
    if (nurbs_curve_from_rec(off, &c) == 0)
        nurbs_curve_free(&c);
    /* rational evaluations that cannot be finished report by a message box;
    ** the harness evaluates the record as polynomial */
    uint16_t flags = fuzz_u16(off + 8 + 20) & (uint16_t)~NURBS_RATIONAL;
    ent_put(off + 8 + 20, &flags, 2);
    int k = fuzz_u16(off + 8), n = fuzz_u16(off + 10);
    uint32_t knots = off + 8 + NREC_CURVE_HDR;
    if (k < 1 || k > NURBS_MAX_ORDER || n < k)
        return;
    double a = nurbs_rec_get_knot(db_store(), knots, (uint32_t)(k - 1));
    double b = nurbs_rec_get_knot(db_store(), knots, (uint32_t)n);
    double ts[7];
    int spans[7];
    for (int i = -1; i <= 5; i++) {
        double t = ts[i + 1] = a + (b - a) * i / 4.0;
        int span;
        nurbs_rec_find_span(db_store(), knots, k + n, k, t, &span);
        spans[i + 1] = span;
        nurbs_cp out[NURBS_MAX_ORDER];
        nurbs_rec_curve_eval(db_store(), off, t, span, 3, out);
    }
    /* the points alone, as a walk's samples ask for them */
    vec3 pts[7];
    nurbs_rec_curve_points(db_store(), off, 7, ts, spans, pts);
    int rational;
    double ratio;
    nurbs_rec_curve_degree(db_store(), off, &rational);
    nurbs_rec_span_weighed(db_store(), off, spans[3], &ratio);
    double mid[2] = {a + (b - a) / 3, a + 2 * (b - a) / 3};
    if (n < 60000)
        nurbs_rec_insert_knots(off, 2, mid);
}

static void fuzz_surf(uint32_t off)
{
    nurbs_surf s;
    if (nurbs_surf_from_rec(off, &s) == 0)
        nurbs_surf_free(&s);
    uint16_t flags = fuzz_u16(off + 8 + 40) & (uint16_t)~NURBS_RATIONAL;
    ent_put(off + 8 + 40, &flags, 2);
    int ku = fuzz_u16(off + 8), kv = fuzz_u16(off + 10);
    int nu = fuzz_u16(off + 12), nv = fuzz_u16(off + 14);
    uint32_t kuo = off + 8 + NREC_SURF_HDR, kvo = kuo + 8 * (uint32_t)(ku + nu);
    nurbs_cp scratch[NURBS_MAX_ORDER], out[NURBS_MAX_ORDER];
    for (int i = 0; i < 4; i++) {
        int su = 0, sv = 0;
        double u = 0.3 * i, v = 0.7 * i - 0.5;
        if (ku >= 1 && ku <= NURBS_MAX_ORDER && nu >= ku)
            nurbs_rec_find_span(db_store(), kuo, ku + nu, ku, u, &su);
        if (kv >= 1 && kv <= NURBS_MAX_ORDER && nv >= kv)
            nurbs_rec_find_span(db_store(), kvo, kv + nv, kv, v, &sv);
        nurbs_rec_surf_eval_dv(db_store(), off, u, su, v, sv, 2, scratch, out);
        nurbs_rec_surf_eval_du(db_store(), off, u, su, v, sv, 2, scratch, out);
    }
}

static void fuzz_spline(uint32_t off)
{
    spl_header h;
    if (!spl_get_header(&h, off))
        return;
    double t0 = h.t0, t1 = h.t1;
    for (int i = -1; i <= 5; i++) {
        spl_pos p{t0 + (t1 - t0) * i / 4.0, 0, 0};
        spl_locate(&p, &h);
        vec3 r;
        spl_seg_point(&r, &h, &p);
        spl_seg_deriv2(&r, &h, &p);
    }
    spl_length_between(t0, t1, &h);
    double t;
    spl_param_at_length_first(&h, 1.0, &t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = fuzz_nurbs_setup();
    if (!ready || size < 2 || size > 200000)
        return 0;
    static const uint8_t types[3] = {ENT_SPLINE, ENT_NURBS_CURVE, ENT_NURBS_SURF};
    db_reset_end(DSN_HEADER_SIZE);
    uint32_t off = DSN_HEADER_SIZE;
    std::vector<uint8_t> rec(8 + ((size - 2 + 1) & ~(size_t)1), 0);
    rec[0] = types[data[0] % 3];
    rec[1] = data[1] & (uint8_t)~ENT_DELETED;
    std::memcpy(rec.data() + 8, data + 2, size - 2);
    ent_put(off, rec.data(), (uint32_t)rec.size());
    db_set_end_raw(off + (uint32_t)rec.size());
    /* records reach the store through readers that refuse what this does */
    if (ent_size_at(off, db_end()) == 0 || !ent_values_ok(rec.data()))
        return 0;
    switch (rec[0]) {
    case ENT_SPLINE: fuzz_spline(off); break;
    case ENT_NURBS_CURVE: fuzz_curve(off); break;
    default: fuzz_surf(off); break;
    }
    return 0;
}
