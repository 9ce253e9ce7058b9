/* Span tables, ranges, clamping and clipping of parameters; loaders,
** accessors and closed flags; clamping of records and stored surfaces read
** back whole. */
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "curves/n_clamp.h"
#include "curves/nurbs_gen.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "framework/mem.h"
#include "surfaces/nurbs_ent.h"
#include "env.h"

namespace {

/* A cubic in u over the knots given, linear in v over [0, 1]. */
nurbs_surf cubic_u(const std::vector<double> &U, double sc)
{
    std::vector<nurbs_cp> net;
    size_t nu = U.size() - 4;
    for (int j = 0; j < 2; j++)
        for (size_t i = 0; i < nu; i++)
            net.push_back({sc * (double)i, sc * j, sc * std::sin((double)i), 1});
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, (uint32_t)nu, 2, 4, 2);
    s.order_u = 4;
    s.order_v = 2;
    s.n_u = (uint32_t)nu;
    s.n_v = 2;
    std::memcpy(s.knots_u, U.data(), U.size() * sizeof(double));
    const double V[4] = {0, 0, 1, 1};
    std::memcpy(s.knots_v, V, sizeof V);
    std::memcpy(s.net, net.data(), net.size() * sizeof(nurbs_cp));
    s.u_range[0] = U[3];
    s.u_range[1] = U[nu];
    s.v_range[0] = 0;
    s.v_range[1] = 1;
    s.u_lines = s.v_lines = 5;
    return s;
}

}  // namespace

TEST_F(Design, SpanTablesOfAKnotVector)
{
    nurbs_surf s = cubic_u({0, 0, 0, 0, 1, 2, 2, 2, 2}, 1);
    surf_obj objs[2];
    open_mem(&objs[0], &s);
    open_at(&objs[1], store_surf(&s));
    for (surf_obj &o : objs) {
        SCOPED_TRACE(o.kind);
        ASSERT_EQ(o.span[0].n, 3u);
        const surf_span_entry want[3] = {{0, 4}, {1, 5}, {2, 9}};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(o.span[0].e[i].param, want[i].param);
            EXPECT_EQ(o.span[0].e[i].index, want[i].index);
        }
        struct {
            int n;
            double t;
            int flags;
            uint32_t k;
            int rc;
        } cases[] = {
            {1, 0.5, 1, 0, 0},      /* knot span index 3 */
            {2, 1.5, 1, 1, -1},     /* beyond the first entry of the last span */
            {3, 2.0, 1, 1, -1},
            {4, -0.5, 1, 0, -1},
            {5, 1.0, 1, 1, 0},      /* a boundary: the span on the right */
            {6, 1.0, 0x21, 0, 0},   /* with the left-hand flag: on the left */
            {7, 0.0, 0x21, 0, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n);
            uint32_t k = 99;
            EXPECT_EQ(surf_span_find(&o, c.t, c.flags, 1, &k), c.rc);
            EXPECT_EQ(k, c.k);
        }
        int m = 0;
        EXPECT_EQ(surf_span_mult(&o, 1, 1, 1, &m), 0);
        EXPECT_EQ(m, 1);
        EXPECT_EQ(surf_span_mult(&o, 2, 1, 1, &m), 0);
        EXPECT_EQ(m, 4);
        EXPECT_EQ(surf_span_mult(&o, 7, 1, 1, &m), -1);   /* limited to the last entry */
        double c4[4];
        surf_corner_params(&o, c4);
        EXPECT_EQ(c4[0], 0);
        EXPECT_EQ(c4[1], 0);
        EXPECT_EQ(c4[2], 2);
        EXPECT_EQ(c4[3], 1);
        surf_close(&o);
    }
    nurbs_surf_free(&s);
}

/* The span of a parameter is the last breakpoint at or below it (the one
** before, at a breakpoint, with the left-hand flag): found so on evenly
** spaced breakpoints (from where the parameter lies between the ends), on
** uneven ones and with repeated knots, at every breakpoint, between them,
** a rounding step off them and at random, at sizes 1e-3, 1 and 1e3. */
TEST_F(Design, SpanIsTheLastBreakpointAtOrBelow)
{
    const std::vector<std::vector<double>> knots = {
        {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9},
        {0, 0, 0, 0, 0.1, 0.15, 1.5, 2, 7, 8.5, 9, 9, 9, 9},
        {0, 0, 0, 0, 1, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 6},
        {3, 3, 3, 3, 4, 5, 6, 7, 7, 7, 7},
    };
    std::mt19937 rng(5);
    for (double sc : {1e-3, 1.0, 1e3})
        for (size_t kv = 0; kv < knots.size(); kv++) {
            SCOPED_TRACE(testing::Message() << "size " << sc << " knots " << kv);
            std::vector<double> U = knots[kv];
            for (double &u : U)
                u *= sc;
            nurbs_surf s = cubic_u(U, 1);
            surf_obj o;
            open_mem(&o, &s);
            const surf_span_table &tab = o.span[0];
            ASSERT_GE(tab.n, 3u);
            const int last = (int)tab.n - 2;
            std::vector<double> ts;
            for (uint32_t i = 0; i < tab.n; i++) {
                const double b = tab.e[i].param;
                ts.insert(ts.end(), {b, std::nextafter(b, -1e30), std::nextafter(b, 1e30)});
                if (i + 1 < tab.n)
                    ts.push_back(0.5 * (b + tab.e[i + 1].param));
            }
            std::uniform_real_distribution<double> any(tab.e[0].param, tab.e[tab.n - 1].param);
            for (int i = 0; i < 200; i++)
                ts.push_back(any(rng));
            for (double t : ts)
                for (int flags : {1, 1 | SURF_Q_LEFT}) {
                    int want = 0, rc = 0;
                    if (t < tab.e[0].param || t > tab.e[last].param) {
                        want = t < tab.e[0].param ? 0 : last;
                        rc = -1;
                    } else {
                        while (want < last && tab.e[want + 1].param <= t)
                            want++;
                        if ((flags & SURF_Q_LEFT) && want >= 1 && tab.e[want].param == t)
                            want--;
                    }
                    uint32_t k = 99;
                    EXPECT_EQ(surf_span_find(&o, t, flags, 1, &k), rc) << t;
                    EXPECT_EQ(k, (uint32_t)want) << t << " flags " << flags;
                }
            surf_close(&o);
            nurbs_surf_free(&s);
        }
}

/* A grid direction of five nodes trimmed to [0.5, 2.5]: the first entry
** inside is 0 and four are inside, their parameters clamped to the range;
** the table is built from the header alone. */
TEST_F(Design, GridSpansFromTheHeader)
{
    grid_hdr h{};
    h.rows = 3;
    h.cols = 5;
    h.u_min = 0.5;
    h.u_max = 2.5;
    h.v_min = 0;
    h.v_max = 2;
    surf_obj o;
    ASSERT_EQ(surf_init_from_record(&o, SURF_GRID, &h), 0);
    EXPECT_EQ(surf_open(&o), -1);    /* a header without its record: refused, closed */
    EXPECT_EQ(o.flags & SURF_OPEN, 0u);
    ASSERT_EQ(surf_spans_build(&o), 0);
    EXPECT_EQ(o.span[0].n, 5u);
    EXPECT_EQ(o.span[0].first, 0u);
    EXPECT_EQ(o.span[0].count, 4u);
    const double want[4] = {0.5, 1, 2, 2.5};
    for (uint32_t k = 0; k < 4; k++) {
        double t = 0;
        EXPECT_EQ(surf_span_param(&o, k, 0, 1, &t), 0);
        EXPECT_EQ(t, want[k]);
    }
    double t = 0;
    EXPECT_EQ(surf_span_param(&o, 9, 0, 1, &t), -1);
    EXPECT_EQ(t, 2.5);
    int m = 0;
    surf_span_mult(&o, 1, 0, 1, &m);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(o.span[1].e[2].index, 3u);
    surf_desc d;
    ASSERT_EQ(surf_describe(&o, &d), 0);
    EXPECT_EQ(d.kind, 5u);
    EXPECT_EQ(d.degree_u, 3u);
    EXPECT_EQ(d.count_u, 5u);
    EXPECT_EQ(d.count_v, 3u);
    for (surf_span_table &tab : o.span)
        efree(tab.e);
}

/* Ranges ending within 1e-8 of a boundary leave no sliver span; clamping
** snaps a parameter within 1e-8 of an end onto it and reports the edge. */
TEST_F(Design, RangesClampingAndClipping)
{
    for (double sc : SCALES) {
        SCOPED_TRACE(sc);
        nurbs_surf s = cubic_u({0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, sc);
        struct {
            int n;
            double lo, hi;
            uint32_t first, count;
        } trims[] = {
            {1, 0, 3, 0, 4},
            {2, 1 - 5e-9, 3, 1, 3},        /* a range start just before a boundary */
            {3, 0, 1 + 5e-9, 0, 2},        /* a range end just after one */
            {4, 0.5, 2.5, 0, 4},
            {5, 1.2, 1.7, 1, 2},
        };
        for (const auto &c : trims) {
            SCOPED_TRACE(c.n);
            s.u_range[0] = c.lo;
            s.u_range[1] = c.hi;
            surf_obj o;
            open_mem(&o, &s);
            EXPECT_EQ(o.span[0].first, c.first);
            EXPECT_EQ(o.span[0].count, c.count);
            surf_close(&o);
        }
        s.u_range[0] = 0;
        s.u_range[1] = 3;
        surf_obj o;
        open_mem(&o, &s);
        struct {
            int n;
            vec2 in, out;
            int bits;
        } clamps[] = {
            {1, {3 - 1e-9, 0.5}, {3, 0.5}, SURF_U_MAX},
            {2, {1e-9, 1 + 1e-9}, {0, 1}, SURF_U_MIN | SURF_V_MAX},
            {3, {1.5, 0.5}, {1.5, 0.5}, 0},
            {4, {-7, -1}, {0, 0}, SURF_U_MIN | SURF_V_MIN},
        };
        for (const auto &c : clamps) {
            SCOPED_TRACE(c.n);
            vec2 uv = c.in;
            EXPECT_EQ(surf_uv_at_edge(&o, &uv), c.bits);
            EXPECT_EQ(uv.x, c.in.x);
            EXPECT_EQ(surf_clamp_uv(&o, &uv), c.bits);
            EXPECT_EQ(uv.x, c.out.x);
            EXPECT_EQ(uv.y, c.out.y);
        }
        /* steps clipped to the span cell of their start, widened by 1e-8 */
        struct {
            int n;
            vec2 a, b, want;
            int rc;
        } clips[] = {
            {1, {1.2, 0.5}, {1.8, 0.6}, {1.8, 0.6}, 0},
            {2, {1.2, 0.5}, {2.2, 0.5}, {2 + 1e-8, 0.5}, SURF_U_MAX},
            {3, {1.2, 0.5}, {0.2, 0.5}, {1 - 1e-8, 0.5}, SURF_U_MIN},
            {4, {1.5, 0.5}, {1.5, 1.5}, {1.5, 1 + 1e-8}, SURF_V_MAX},
            {5, {1.0, 0.5}, {1.5, 0.5}, {1.5, 0.5}, 0},   /* a boundary start: the cell on its right */
        };
        for (const auto &c : clips) {
            SCOPED_TRACE(c.n);
            vec2 a = c.a, b = c.b;
            EXPECT_EQ(surf_clip_uv_seg(&o, &a, &b), c.rc);
            EXPECT_NEAR(b.x, c.want.x, 1e-15);
            EXPECT_NEAR(b.y, c.want.y, 1e-15);
        }
        double lo, hi;
        vec2 uv{2.5, 0.5};
        surf_span_range_at(&o, &uv, 0, 1, &lo, &hi);
        EXPECT_EQ(lo, 2);
        EXPECT_EQ(hi, 3);
        /* the tangent-plane step of a displacement */
        vec3 su{2 * sc, 0, 0}, sv{0, 3 * sc, 0}, n = vcross(su, sv), d{sc, sc, 5 * sc};
        vec2 duv;
        EXPECT_EQ(surf_uv_step(&su, &sv, &n, &d, &duv), 0);
        EXPECT_NEAR(duv.x, 0.5, 1e-12);
        EXPECT_NEAR(duv.y, 1.0 / 3, 1e-12);
        surf_close(&o);
        nurbs_surf_free(&s);
    }
    vec3 z{0, 0, 0}, d{1, 0, 0};
    vec2 duv{5, 5};
    EXPECT_EQ(surf_uv_step(&z, &z, &z, &d, &duv), -1);
    EXPECT_EQ(duv.x, 0);
}

/* Loaders refuse what is not a surface and leave the object as it was;
** the accessors read the words of each kind. */
TEST_F(Design, LoadersAndAccessors)
{
    nurbs_surf s = make_torus(3, 1);
    s.attr_w[2] = 1;
    s.attr_d[1] = 0;
    s.u_lines = 7;
    s.v_lines = 1;
    uint32_t off = store_surf(&s);
    surf_obj o;
    open_at(&o, off);
    vec3 a{0, 0, 0}, b{1, 0, 0};
    int32_t line = ent_new_line(&a, &b);
    uint32_t line_off = ent_offset(line, 0, nullptr);
    surf_obj keep = o;
    EXPECT_EQ(surf_load_at(&o, line_off), -1);
    EXPECT_EQ(surf_load_at(&o, 999999), -1);
    EXPECT_EQ(surf_load_by_index(&o, line), -1);
    EXPECT_EQ(surf_load_by_index(&o, -1), -1);
    EXPECT_EQ(surf_load_by_index(&o, 1 << 20), -1);
    EXPECT_EQ(std::memcmp(&o, &keep, sizeof o), 0);
    /* display records drawn for the surface by hand: a continuation record's
    ** handle loads the entity of its head record */
    uint32_t head = dl_count();
    dl_begin(ENT_NURBS_SURF, 0, 3, 7, off, head);
    for (int i = 0; i < 5; i++) {
        vec3 p{(double)i, (double)(i % 2), 0};
        dl_add_point(&p, 0);
    }
    dl_end();
    ASSERT_GT(dl_count(), head + 1);
    surf_obj byh;
    surf_clear(&byh);
    EXPECT_EQ(surf_load_by_index(&byh, (int32_t)head + 1), 0);
    EXPECT_EQ(byh.entity, off);
    EXPECT_EQ(byh.kind, 13u);
    EXPECT_EQ(std::memcmp(&byh.k.nrec, &o.k.nrec, sizeof o.k.nrec), 0);
    EXPECT_EQ(surf_is_type(5) + surf_is_type(13) + surf_is_type(32700), 3);
    EXPECT_EQ(surf_is_type(12) + surf_is_type(32701), 0);
    EXPECT_EQ(surf_pick_mask(), 0x2020u);
    EXPECT_EQ(surf_kind(&o), 13u);
    EXPECT_EQ(surf_entity(&o), off);
    uint32_t w = 0;
    EXPECT_EQ(surf_flags(&o, &w), 0);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(surf_rec_flags(&o, &w), 0);
    EXPECT_EQ(w, (uint32_t)(NURBS_RATIONAL | NURBS_V_SPAN_LINES));   /* v count below 2 */
    EXPECT_EQ(surf_has_attr(&o), 0);
    surf_desc d;
    ASSERT_EQ(surf_describe(&o, &d), 0);
    const uint32_t want[14] = {13, 1, 1, 1, 1, 2, 2, 3, 3, 9, 9, 7, 1, NURBS_RATIONAL | NURBS_V_SPAN_LINES};
    EXPECT_EQ(std::memcmp(&d, want, sizeof want), 0);
    EXPECT_EQ(d.attr, 1);
    /* the highest control point, first of equals */
    vec3 top{0, 0, 0};
    EXPECT_EQ(surf_top_point(&o, &top, nullptr), 0);
    EXPECT_EQ(top.z, 1.0);
    EXPECT_EQ(top.x, 4.0);
    double len = 0;
    vec2 uv{0.5, 0.5};
    EXPECT_EQ(surf_iso_tangent_scale(&o, 1, &uv, 0, 0, &len, 2.5), 0);
    EXPECT_EQ(len, 2.5);
    surf_close(&o);
    /* in memory: the record's own words */
    surf_obj m;
    open_mem(&m, &s);
    EXPECT_EQ(surf_kind(&m), 32700u);
    EXPECT_EQ(surf_entity(&m), 0u);
    ASSERT_EQ(surf_describe(&m, &d), 0);
    EXPECT_EQ(d.kind, 32700u);
    EXPECT_EQ(d.v_lines, 1u);
    EXPECT_EQ(surf_set_flags(&m, 0), 0);
    EXPECT_EQ(s.attr_w[2], 0);
    surf_close(&m);
    surf_obj none;
    surf_clear(&none);
    none.kind = 12;
    EXPECT_EQ(surf_flags(&none, &w), -1);
    EXPECT_EQ(surf_attr(&none), 0u);
    EXPECT_EQ(surf_open(&none), -1);
    /* a stored kind's header without its record in the store */
    surf_obj loose;
    ASSERT_EQ(surf_init_from_record(&loose, SURF_NURBS, &o.k.nrec), 0);
    EXPECT_EQ(surf_open(&loose), -1);
    EXPECT_EQ(loose.cache, nullptr);
    nurbs_surf_free(&s);
}

/* Closed flags: a cylinder closes in u, a torus in both, a plane in none;
** computed once per tolerance. */
TEST_F(Design, ClosedFlags)
{
    for (double sc : SCALES) {
        SCOPED_TRACE(sc);
        struct {
            int n;
            nurbs_surf s;
            int want;
        } cases[] = {
            {1, make_cylinder(sc, 2 * sc), 1},
            {2, make_torus(3 * sc, sc), 3},
            {3, make_sphere(sc, {0, 0, 0}), 1},
            {4, make_plane({0, 0, 0}, {sc, 0, 0}, {0, sc, 0}), 0},
        };
        for (auto &c : cases) {
            SCOPED_TRACE(c.n);
            surf_obj objs[2];
            open_mem(&objs[0], &c.s);
            open_at(&objs[1], store_surf(&c.s));
            for (surf_obj &o : objs) {
                EXPECT_EQ(o.closed, -1);
                EXPECT_EQ(surf_closed_flags(&o), c.want);
                EXPECT_EQ(o.closed, c.want);
                surf_close(&o);
            }
            nurbs_surf_free(&c.s);
        }
        /* a seam open by more than the tolerance */
        nurbs_surf cyl = make_cylinder(sc, 2 * sc);
        cyl.net[8].x += 1e-3 * sc;
        surf_obj o;
        open_mem(&o, &cyl);
        surf_set_closed_tol(&o, 1e-4 * sc);
        EXPECT_EQ(surf_closed_flags(&o), 0);
        surf_set_closed_tol(&o, 1e-2 * sc);
        EXPECT_EQ(surf_closed_flags(&o), 1);
        surf_close(&o);
        nurbs_surf_free(&cyl);
    }
}

/* Knot order: 0 0 0 0 2 1 3 3 3 3 (k = 4) shows message 1149 once and is
** sorted; a decrease inside the first k - 1 knots is not looked at. */
TEST_F(Design, KnotOrderCheck)
{
    double k1[10] = {0, 0, 0, 0, 2, 1, 3, 3, 3, 3};
    call_log.clear();
    EXPECT_EQ(knot_check_sort(k1, 4, 10, 0, nullptr), 1);
    const double want[10] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    EXPECT_EQ(std::memcmp(k1, want, sizeof want), 0);
    EXPECT_EQ(call_log, std::vector<std::string>{"error-text #1149"});
    double k2[10] = {0, 0, 0, 0, 2, 1, 3, 3, 3, 3};
    call_log.clear();
    EXPECT_EQ(knot_check_sort(k2, 4, 10, 1, nullptr), 1);
    EXPECT_EQ(call_log, std::vector<std::string>{"error-text #1150"});
    double k3[8] = {0, 1, 0.5, 2, 3, 4, 4, 4};   /* within the first k - 1 */
    call_log.clear();
    EXPECT_EQ(knot_check_sort(k3, 4, 8, 0, nullptr), 0);
    EXPECT_TRUE(call_log.empty());
}

/* Curve clamping keeps the shape: surplus copies of an end knot lose their
** points; an unclamped end is clamped by insertion. */
TEST_F(Design, CurveClamp)
{
    std::mt19937 rng(9);
    for (double sc : SCALES) {
        SCOPED_TRACE(sc);
        struct {
            int n;
            std::vector<double> knots;
            int changed;
            uint32_t n_after;
        } cases[] = {
            {1, {0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, 1, 6},        /* t0 k + 2 times: two dropped */
            {2, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, 0, 6},
            {3, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3}, 1, 6},           /* t1 k + 1 times */
            {4, {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6}, 0, 6},           /* unclamped: left alone */
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.n);
            int n = (int)c.knots.size() - 4;
            std::uniform_real_distribution<double> pos(-sc, sc);
            std::vector<nurbs_cp> cps;
            for (int i = 0; i < n; i++)
                cps.push_back({pos(rng), pos(rng), pos(rng), 0.5 + (i % 3) * 0.5});
            nurbs_curve crv = make_curve(4, c.knots, cps, 1);
            crv.t0 = c.knots[3];
            crv.t1 = c.knots[(size_t)n];
            nurbs_curve orig;
            nurbs_curve_copy(&orig, &crv);
            EXPECT_EQ(nurbs_curve_clamp(&crv), c.changed);
            EXPECT_EQ(crv.n, c.n_after);
            for (int i = 0; i < 4 && c.n != 4; i++) {
                EXPECT_EQ(crv.knots[i], crv.t0);
                EXPECT_EQ(crv.knots[crv.n + (uint32_t)i], crv.t1);
            }
            for (uint32_t i = 0; i < crv.n + 4 && c.n == 4; i++)
                EXPECT_EQ(crv.knots[i], c.knots[i]);
            for (int i = 0; i <= 30; i++) {
                double t = crv.t0 + (crv.t1 - crv.t0) * i / 30;
                EXPECT_LT(pt_dist(curve_pt(&crv, t), curve_pt(&orig, t)), 1e-12 * sc);
            }
            nurbs_curve_free(&crv);
            nurbs_curve_free(&orig);
        }
    }
}

/* A stored surface read back through an object: every header field kept,
** both directions clamped, the shape unchanged; through a handle-less
** offset and through a bad one. */
TEST_F(Design, StoredSurfaceReadBackWholeAndClamped)
{
    for (double sc : SCALES) {
        SCOPED_TRACE(sc);
        std::mt19937 rng(4);
        nurbs_surf s;
        gen_surf(rng, {4, 7, 1, 2, 0.0, 3.0}, {3, 6, 1, 1, 0.0, 2.0}, 1, &s);
        for (uint32_t i = 0; i < s.n_u * s.n_v; i++)
            s.net[i] = {s.net[i].x * sc, s.net[i].y * sc, s.net[i].z * sc, s.net[i].w};
        /* the u start held k + 1 times (one surplus column), the v ends
        ** unclamped (uniform knots, domain 0 .. 4) */
        nurbs_surf t;
        nurbs_surf_init(&t);
        nurbs_surf_alloc(&t, s.n_u + 1, s.n_v, 4, 3);
        t.order_u = 4;
        t.order_v = 3;
        t.n_u = s.n_u + 1;
        t.n_v = s.n_v;
        t.knots_u[0] = 0;
        std::memcpy(t.knots_u + 1, s.knots_u, sizeof(double) * (s.n_u + 4));
        for (uint32_t i = 0; i < s.n_v + 3; i++)
            t.knots_v[i] = (double)i - 2;   /* uniform: 0 .. 2 as its domain */
        for (uint32_t j = 0; j < t.n_v; j++) {
            t.net[j * t.n_u] = s.net[j * s.n_u];
            for (uint32_t i = 0; i < s.n_u; i++)
                t.net[j * t.n_u + i + 1] = s.net[j * s.n_u + i];
        }
        t.u_range[0] = 0.5;
        t.u_range[1] = 2.5;
        t.v_range[0] = 0;
        t.v_range[1] = 2;
        t.flags = NURBS_RATIONAL | NURBS_SHOW_NET;
        t.attr_w[2] = 1;
        t.u_lines = 6;
        t.v_lines = 4;
        uint32_t off = store_surf(&t);
        uint32_t owner = 77;
        ent_put(off + ENT_HDR + 56, &owner, 4);
        nurbs_surf r;
        ASSERT_EQ(nurbs_surf_from_nurbs_at(off, &r), 0);
        EXPECT_EQ(r.n_u, s.n_u);
        EXPECT_EQ(r.n_v, s.n_v);
        EXPECT_EQ(r.u_range[0], 0.5);
        EXPECT_EQ(r.u_range[1], 2.5);
        EXPECT_EQ(r.v_range[1], 2.0);
        EXPECT_EQ(r.flags, t.flags);
        EXPECT_EQ(r.attr_w[2], 1);
        EXPECT_EQ(r.u_lines, 6);
        EXPECT_EQ(r.v_lines, 4);
        EXPECT_EQ(r.attr_d[1], 77u);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(r.knots_u[i], r.knots_u[3]);
        for (uint32_t i = 0; i < r.n_v + 3; i++)
            EXPECT_EQ(r.knots_v[i], t.knots_v[i]);   /* unclamped v: as stored */
        for (double u : {0.0, 0.7, 1.9, 3.0})
            for (double v : {0.0, 0.3, 1.5, 2.0})
                EXPECT_LT(pt_dist(surf_pt(&r, u, v), surf_pt(&t, u, v)), 1e-12 * sc);
        nurbs_surf_free(&r);
        EXPECT_EQ(nurbs_surf_from_nurbs_at(off + 2, &r), -1);
        EXPECT_EQ(nurbs_surf_from_nurbs_index(-1, nullptr, &r), -1);
        int code = 0;
        EXPECT_EQ(surf_edge_at_point(-1, nullptr, &code), -1);
        nurbs_surf_free(&s);
        nurbs_surf_free(&t);
    }
}

/* A stored grid surface: loaded with its node reference pointing at the
** nodes in the store; what reads only the header and the nodes' words. */
TEST_F(Design, GridHeaderReaders)
{
    const uint16_t rows = 3, cols = 4;
    grid_hdr h{};
    h.rows = rows;
    h.cols = cols;
    h.surf_flags = 1;
    h.u_max = cols - 1;
    h.v_max = rows - 1;
    h.iso_u = 4;
    h.iso_v = 1;
    h.disp_flags = NURBS_V_SPAN_LINES;
    h.attr = 4242;
    std::vector<double> nodes;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            const double n[14] = {(double)c, (double)r, (double)(r * c) * 0.5, 1, 0, 0, 0, 1, 0,
                                  0, 0, 0, 1.0 + c + 10 * r, -(2.0 + c + 10 * r)};
            nodes.insert(nodes.end(), n, n + 14);
        }
    uint32_t off = ent_new(ENT_GRID_SURF, 7, 3, 0, 0);
    ent_put(off + ENT_HDR, &h, sizeof h);
    ent_put(off + ENT_HDR + sizeof h, nodes.data(), (uint32_t)(nodes.size() * 8));
    db_set_end(off + ENT_HDR + sizeof h + (uint32_t)nodes.size() * 8);
    surf_obj o;
    surf_clear(&o);
    ASSERT_EQ(surf_load_at(&o, off), 0);
    EXPECT_EQ(o.kind, 5u);
    EXPECT_EQ(o.k.grid.node_offset, off + 88);
    EXPECT_EQ(surf_attr(&o), 4242u);
    uint32_t w = 0;
    surf_flags(&o, &w);
    EXPECT_EQ(w, 1u);
    surf_rec_flags(&o, &w);
    EXPECT_EQ(w, (uint32_t)NURBS_V_SPAN_LINES);
    double r[4];
    ASSERT_EQ(surf_param_range(&o, r), 0);
    EXPECT_EQ(r[2], 3.0);
    EXPECT_EQ(r[3], 2.0);
    vec3 top{5, 6, 0};
    surf_top_point(&o, &top, nullptr);
    EXPECT_EQ(top.z, 3.0);    /* node (2, 3) */
    EXPECT_EQ(top.x, 3.0);
    /* tangent lengths of iso lines: |Lu| blended across the rows by h1 of the
    ** local v, |Lv| along the row by h1 of the local u */
    struct {
        int n, dir;
        vec2 uv;
        uint32_t index;
        double want;
    } cases[] = {
        {1, 1, {0.5, 0.0}, 2, 3.0},                 /* on row 0: node (0, 2) */
        {2, 1, {0.5, 1.0}, 2, 13.0},                /* on row 1 */
        {3, 1, {0.5, 0.5}, 1, 0.5 * (2.0 + 12.0)},  /* h1(0.5) = 0.5 */
        {4, 1, {0.5, 2.0}, 0, 21.0},                /* the last row: local v 1 of the last patch */
        {5, 2, {1.25, 0.3}, 1, 13.0 * (1 - 0.15625) + 14.0 * 0.15625},
        {6, 1, {0.5, -0.5}, 0, 1.0},                /* before the first row: held at its end */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        double len = -1;
        EXPECT_EQ(surf_iso_tangent_scale(&o, c.dir, &c.uv, c.index, 0, &len, 9), 0);
        EXPECT_NEAR(len, c.want, 1e-12);
    }
    double len = -1;
    vec2 uv{0, 0};
    EXPECT_EQ(surf_iso_tangent_scale(&o, 1, &uv, cols, 0, &len, 9), -1);   /* no such column */
    EXPECT_EQ(surf_closed_flags(&o), 0);
}
