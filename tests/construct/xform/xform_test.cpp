// Transforms of every entity type checked against the test's own affine
// maps: each stored point, direction and normal compared with A p + t,
// every other byte of the record unchanged; arcs sampled along their sweep;
// copies that leave the originals' bytes as they were. Every fixture at
// sizes 1e-3, 1 and 1e3 with tolerances scaled alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "construct/xform.h"
#include "curves/n_util.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "framework/bset.h"
#include "framework/msg.h"
#include "framework/stat.h"
#include "kernel/arcline.h"
#include "kernel/vec.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/surf_attr.h"

namespace {

const double SIZES[] = {1e-3, 1, 1e3};

/* An affine map x -> A x + t with the flags and scale the command gives it. */
struct affine {
    const char *name;
    double      A[3][3];
    vec3        t;
    double      scale;
    uint16_t    flags;
};

vec3 apply_a(const affine &f, const vec3 &v, int point)
{
    vec3 r{f.A[0][0] * v.x + f.A[0][1] * v.y + f.A[0][2] * v.z,
           f.A[1][0] * v.x + f.A[1][1] * v.y + f.A[1][2] * v.z,
           f.A[2][0] * v.x + f.A[2][1] * v.y + f.A[2][2] * v.z};
    if (point)
        r = vec3{r.x + f.t.x, r.y + f.t.y, r.z + f.t.z};
    return r;
}

/* Row-vector form: m[r][c] = A[c][r]. */
xform_mat to_mat(const affine &f)
{
    xform_mat x;
    xmat_identity(&x);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            x.m[r][c] = f.A[c][r];
    x.m[3][0] = f.t.x;
    x.m[3][1] = f.t.y;
    x.m[3][2] = f.t.z;
    x.scale = f.scale;
    x.flags = f.flags;
    return x;
}

/* The maps of the Transform group at size s: translation, a rotation about
** a skew axis through c, uniform scales 2 and -1 about c, a mirror in a
** skew plane through c, and a scale (2, 1, 1) along a skew frame. */
std::vector<affine> maps(double s)
{
    vec3 c{0.3 * s, -0.2 * s, 0.5 * s};
    std::vector<affine> out;
    auto about = [&](affine f) {
        vec3 ac = apply_a(f, c, 0);
        f.t = vec3{c.x - ac.x, c.y - ac.y, c.z - ac.z};
        out.push_back(f);
    };
    out.push_back({"translate", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1.5 * s, -2 * s, 0.25 * s}, 1, 0});
    {
        double a = 0.7, k[3] = {1 / 3.0, 2 / 3.0, 2 / 3.0}, co = std::cos(a), si = std::sin(a);
        affine f{"rotate", {}, {}, 1, 0};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                double cross = 0;
                if (i != j) {
                    int m = 3 - i - j;
                    double sign = ((i + 1) % 3 == j) ? -1 : 1;
                    cross = sign * k[m];
                }
                f.A[i][j] = (i == j ? co : 0) + (1 - co) * k[i] * k[j] + si * cross;
            }
        about(f);
    }
    about({"scale 2", {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {}, 2, XF_UNIFORM});
    about({"scale -1", {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {}, 1, XF_UNIFORM | XF_REVERSED});
    {
        double n[3] = {0.6, 0, 0.8};
        affine f{"mirror", {}, {}, 1, XF_REVERSED};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                f.A[i][j] = (i == j ? 1 : 0) - 2 * n[i] * n[j];
        about(f);
    }
    {
        /* Q diag(2, 1, 1) Q' with Q a rotation about z by 0.4 */
        double co = std::cos(0.4), si = std::sin(0.4), Q[3][3] = {{co, -si, 0}, {si, co, 0}, {0, 0, 1}};
        double D[3] = {2, 1, 1};
        affine f{"scale 2,1,1", {}, {}, 1, XF_UNIFORM | XF_NOT_SIMILAR};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                double v = 0;
                for (int k = 0; k < 3; k++)
                    v += Q[i][k] * D[k] * Q[j][k];
                f.A[i][j] = v;
            }
        about(f);
    }
    return out;
}

/* Record building at the store's end. */
struct rec_builder {
    std::vector<uint8_t> b;
    explicit rec_builder(uint8_t type)
    {
        ent_header h{type, 0, (uint8_t)stat_get_level(), 5, 0};
        put(&h, sizeof h);
    }
    void put(const void *p, size_t n)
    {
        auto *c = static_cast<const uint8_t *>(p);
        b.insert(b.end(), c, c + n);
    }
    void u16(uint16_t v) { put(&v, 2); }
    void f64(double v) { put(&v, 8); }
    void v3(const vec3 &v) { f64(v.x), f64(v.y), f64(v.z); }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
    uint32_t at() const { return (uint32_t)b.size(); }
    void set_u16(uint32_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
    void set_v3(uint32_t at, const vec3 &v)
    {
        double d[3] = {v.x, v.y, v.z};
        std::memcpy(&b[at], d, sizeof d);
    }
    uint32_t store() const
    {
        uint32_t off = db_end();
        EXPECT_EQ(ent_room(b.size()), 0);
        ent_put(off, b.data(), (uint32_t)b.size());
        db_set_end_raw(off + (uint32_t)b.size());     /* bytes by hand, as they stand */
        EXPECT_EQ(ent_size_at(off, db_end()), b.size());
        return off;
    }
};

enum SLOT { P, D, U, N };
struct slot {
    uint32_t at;    /* record offset */
    SLOT     kind;
};

/* A fixture: the record and where its vectors lie. */
struct fixture {
    const char        *name;
    rec_builder        r;
    std::vector<slot>  slots;
    uint32_t           rev_at = 0;     /* the reversed-normal word, 0 none */
    uint32_t           fit_at = 0;     /* the grid surface's fit flags */
};

/* Deterministic values of size s. */
vec3 val(int i, double s)
{
    return vec3{s * std::sin(1.3 * i + 0.2), s * std::cos(0.7 * i + 1.1), s * std::sin(0.9 * i + 2.3)};
}

vec3 unit(vec3 v)
{
    double l = v3_len(&v);
    return vec3{v.x / l, v.y / l, v.z / l};
}

std::vector<fixture> fixtures(double s)
{
    std::vector<fixture> out;
    int k = 0;
    auto vec = [&](fixture &f, SLOT kind, double size) {
        f.slots.push_back({f.r.at(), kind});
        vec3 v = val(k++, size);
        f.r.v3(kind == U || kind == N ? unit(v) : v);
    };
    {
        fixture f{"point", rec_builder(ENT_POINT), {}};
        vec(f, P, s);
        out.push_back(std::move(f));
    }
    {
        fixture f{"line", rec_builder(ENT_LINE), {}};
        vec(f, P, s), vec(f, P, s);
        out.push_back(std::move(f));
    }
    {
        fixture f{"point list", rec_builder(ENT_POINT_LIST), {}};
        f.r.u16(3);
        for (int i = 0; i < 3; i++)
            vec(f, P, s);
        out.push_back(std::move(f));
    }
    {
        fixture f{"point grid", rec_builder(ENT_POINT_GRID), {}};
        f.r.u16(2), f.r.u16(3);
        for (int i = 0; i < 6; i++)
            vec(f, P, s);
        out.push_back(std::move(f));
    }
    {
        fixture f{"grid surface", rec_builder(ENT_GRID_SURF), {}};
        grid_hdr h{};
        h.rows = 2, h.cols = 2, h.surf_flags = 8;
        h.u_max = 1, h.v_max = 1;
        f.r.put(&h, sizeof h);
        f.fit_at = 12, f.rev_at = 14;
        for (int i = 0; i < 4; i++) {
            vec(f, P, s);
            vec(f, D, s), vec(f, D, s), vec(f, D, s);
            f.r.f64(1.5), f.r.f64(-0.5);
        }
        out.push_back(std::move(f));
    }
    {
        fixture f{"spline", rec_builder(ENT_SPLINE), {}};
        f.r.u16(3);
        f.r.zeros(42);
        for (int i = 0; i < 3; i++) {
            vec(f, P, s), vec(f, D, s);
            f.r.f64(0.8 * s);
        }
        out.push_back(std::move(f));
    }
    {
        fixture f{"rational NURBS curve", rec_builder(ENT_NURBS_CURVE), {}};
        f.r.u16(3), f.r.u16(4);
        f.r.zeros(32);
        for (double t : {0., 0., 0., 0.5, 1., 1., 1.})
            f.r.f64(t);
        for (int i = 0; i < 4; i++)
            vec(f, P, s);
        for (double w : {1., 0.7, 1.3, 1.})
            f.r.f64(w);
        out.push_back(std::move(f));
    }
    {
        fixture f{"rational NURBS surface", rec_builder(ENT_NURBS_SURF), {}};
        f.r.u16(2), f.r.u16(2), f.r.u16(2), f.r.u16(3);
        f.r.zeros(52);
        f.rev_at = ENT_HDR + 46;
        for (double t : {0., 0., 1., 1.})
            f.r.f64(t);
        for (double t : {0., 0., 0.5, 1., 1.})
            f.r.f64(t);
        for (int i = 0; i < 6; i++)
            vec(f, P, s);
        for (int i = 0; i < 6; i++)
            f.r.f64(1 + 0.1 * i);
        out.push_back(std::move(f));
    }
    {
        fixture f{"note", rec_builder(ENT_NOTE), {}};
        uint32_t d = f.r.at();
        f.r.zeros(260 + 4);
        f.r.set_u16(d + NOTE_TEXT_LEN, 3);
        std::memcpy(&f.r.b[d + 260], "abc", 4);
        f.r.b.resize(d + 260 + 4);
        uint32_t at[3] = {d, d + 24, d + 48};
        SLOT kinds[3] = {P, N, U};
        for (int i = 0; i < 3; i++) {
            f.slots.push_back({at[i], kinds[i]});
            vec3 v = val(k++, s);
            f.r.set_v3(at[i], kinds[i] == P ? v : unit(v));
        }
        double height = 0.2 * s;
        std::memcpy(&f.r.b[d + 128], &height, 8);
        out.push_back(std::move(f));
    }
    {
        fixture f{"point with direction", rec_builder(ENT_POINT_VECTOR), {}};
        vec(f, P, s), vec(f, U, s);
        out.push_back(std::move(f));
    }
    /* Drafting kinds: the points each moves (kind 7's point 1 follows the
    ** leader layout, not checked here). */
    struct dk {
        uint16_t kind;
        SLOT     pts[7];     /* D: untouched */
    } kinds[] = {
        {0, {P, P, P, P, P, P, P}},
        {3, {N, P, D, P, P, P, P}},
        {6, {P, P, P, P, P, P, P}},
        {7, {D, D, D, P, P, P, P}},
    };
    for (const dk &c : kinds) {
        fixture f{"drafting", rec_builder(ENT_DRAFTING), {}};
        uint32_t d = f.r.at();
        uint16_t n = c.kind == 7 ? 3 : 0;
        uint16_t len = (uint16_t)(280 + 4 + (n ? 4 + 24 * n : 0));
        f.r.zeros(280 + 4);
        f.r.set_u16(d + 82, c.kind);
        f.r.set_u16(d + 88, len);
        f.r.set_u16(d + 90, 4);
        std::memcpy(&f.r.b[d + 280], "<>", 3);
        f.slots.push_back({d, U});
        f.r.set_v3(d, unit(val(k++, 1)));
        f.slots.push_back({d + 24, U});
        f.r.set_v3(d + 24, unit(val(k++, 1)));
        for (int i = 0; i < 7; i++) {
            uint32_t at = d + 92 + 24 * (uint32_t)i;
            vec3 v = val(k++, s);
            if (c.pts[i] == N)
                v = unit(v);
            f.r.set_v3(at, v);
            if (c.pts[i] != D)
                f.slots.push_back({at, c.pts[i]});
            else if (c.kind == 7 && i == 1)
                f.slots.push_back({at, D});     /* placeholder: not compared */
        }
        if (n) {
            f.r.u16(0), f.r.u16(n);
            for (int i = 0; i < n; i++)
                vec(f, P, s);
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<uint8_t> bytes_at(uint32_t off)
{
    std::vector<uint8_t> b(ent_size_at(off, db_end()));
    ent_get(b.data(), off, (uint32_t)b.size());
    return b;
}

vec3 v3_at(const std::vector<uint8_t> &b, uint32_t at)
{
    double d[3];
    std::memcpy(d, &b[at], sizeof d);
    return vec3{d[0], d[1], d[2]};
}

double gap(const vec3 &a, const vec3 &b) { return v3_dist(&a, &b); }

} // namespace

/* Every type but the arc: each vector where the map puts it (directions
** without the translation, unit vectors made unit again, normals turned
** over by a map that reverses orientation), every other byte as it was,
** the surfaces' reversed-normal bit toggled exactly by such maps and the
** grid surface's fit flags given bit 1. */
TEST(Xform, EveryTypeMapsItsVectorsAndKeepsTheRest)
{
    for (double s : SIZES)
        for (const affine &f : maps(s)) {
            xform_mat x = to_mat(f);
            for (fixture &fx : fixtures(s)) {
                SCOPED_TRACE(std::string(fx.name) + " under " + f.name + " at size " + std::to_string(s));
                uint32_t off = fx.r.store(), at = off;
                ASSERT_EQ(xform_entity(&at, &x), 0);
                EXPECT_EQ(at, off);
                std::vector<uint8_t> got = bytes_at(off), want = fx.r.b;
                ASSERT_EQ(got.size(), want.size());
                for (const slot &sl : fx.slots) {
                    vec3 v = v3_at(want, sl.at), e;
                    if (sl.kind == P)
                        e = apply_a(f, v, 1);
                    else {
                        e = apply_a(f, v, 0);
                        if (sl.kind != D)
                            e = unit(e);
                        if (sl.kind == N && (f.flags & XF_REVERSED))
                            e = vec3{-e.x, -e.y, -e.z};
                    }
                    double tol = 1e-12 * (sl.kind == P || sl.kind == D ? 10 * s : 1);
                    bool leader_pt1 = fx.r.b[0] == ENT_DRAFTING && sl.kind == D;
                    if (!leader_pt1) {
                        EXPECT_LT(gap(v3_at(got, sl.at), e), tol) << "slot at " << sl.at;
                    }
                    std::memcpy(&want[sl.at], &got[sl.at], 24);
                }
                if (fx.r.b[0] == ENT_NOTE && (f.flags & XF_UNIFORM)) {
                    double h0, h1;
                    std::memcpy(&h0, &want[8 + 128], 8);
                    std::memcpy(&h1, &got[8 + 128], 8);
                    EXPECT_NEAR(h1, h0 * f.scale, 1e-12 * s);
                    std::memcpy(&want[8 + 128], &got[8 + 128], 8);
                }
                if (fx.rev_at && (f.flags & XF_REVERSED))
                    want[fx.rev_at] ^= 1;
                if (fx.fit_at)
                    want[fx.fit_at] |= 2;
                EXPECT_EQ(got, want);
            }
        }
}

/* Arcs under similarities stay arcs: each sample of the original, mapped,
** is the result's sample at the same angle (counter-clockwise about the
** stored normal, sweep kept), radius times the scale. A scale (2, 1, 1)
** turns the arc into a spline whose nodes, mapped back, lie on the arc;
** the arc is deleted. */
TEST(Xform, ArcsStayArcsUnderSimilaritiesElseBecomeSplines)
{
    auto arc_pt = [](const arc_rec &a, double t) {
        vec3 v;
        v3_cross(&v, &a.n, &a.s);
        return vec3{a.c.x + a.r * (std::cos(t) * a.s.x + std::sin(t) * v.x),
                    a.c.y + a.r * (std::cos(t) * a.s.y + std::sin(t) * v.y),
                    a.c.z + a.r * (std::cos(t) * a.s.z + std::sin(t) * v.z)};
    };
    for (double s : SIZES)
        for (const affine &f : maps(s))
            for (double sweep : {1.2, 4.5, 2 * std::numbers::pi}) {
                SCOPED_TRACE(std::string(f.name) + " sweep " + std::to_string(sweep) + " size " +
                             std::to_string(s));
                arc_rec a{};
                a.c = vec3{0.1 * s, 0.4 * s, -0.3 * s};
                a.n = unit(vec3{0.2, -0.3, 0.9});
                vec3 any{1, 0, 0}, sv;
                v3_cross(&sv, &a.n, &any);
                a.s = unit(sv);
                a.sweep = sweep;
                a.r = 0.7 * s;
                rec_builder rb(ENT_ARC);
                rb.v3(a.c), rb.v3(a.n), rb.v3(a.s), rb.f64(a.sweep), rb.f64(a.r);
                uint32_t off = rb.store(), at = off;
                xform_mat x = to_mat(f);
                uint32_t deleted = db_deleted_count();
                ASSERT_EQ(xform_entity(&at, &x), 0);
                ent_header h;
                ent_header_get(&h, at);
                if (!(f.flags & XF_NOT_SIMILAR)) {
                    ASSERT_EQ(at, off);
                    std::vector<uint8_t> b = bytes_at(at);
                    arc_rec r{};
                    r.c = v3_at(b, 8), r.n = v3_at(b, 32), r.s = v3_at(b, 56);
                    std::memcpy(&r.sweep, &b[80], 8);
                    std::memcpy(&r.r, &b[88], 8);
                    EXPECT_EQ(r.sweep, a.sweep);
                    EXPECT_NEAR(r.r, a.r * f.scale, 1e-12 * s);
                    for (int i = 0; i <= 16; i++) {
                        double t = sweep * i / 16;
                        EXPECT_LT(gap(arc_pt(r, t), apply_a(f, arc_pt(a, t), 1)), 1e-9 * s) << "t " << t;
                    }
                    continue;
                }
                ASSERT_NE(at, off);
                EXPECT_EQ(h.type, ENT_SPLINE);
                EXPECT_EQ(h.colour, 5);
                EXPECT_EQ(h.level, stat_get_level());
                ent_header_get(&h, off);
                EXPECT_TRUE(h.flags & ENT_DELETED);
                EXPECT_EQ(db_deleted_count(), deleted + 1);
                /* nodes mapped back by the inverse of Q diag(2,1,1) Q' lie on the arc */
                std::vector<uint8_t> b = bytes_at(at);
                uint16_t n;
                std::memcpy(&n, &b[8], 2);
                ASSERT_GE(n, 2);
                double co = std::cos(0.4), si = std::sin(0.4);
                vec3 ca = apply_a(f, a.c, 1);
                for (uint16_t i = 0; i < n; i++) {
                    vec3 p = v3_at(b, 52 + 56u * i), d{p.x - ca.x, p.y - ca.y, p.z - ca.z};
                    /* into Q's frame, halve the first axis, back */
                    double u = co * d.x + si * d.y, w = -si * d.x + co * d.y;
                    u /= 2;
                    vec3 q{co * u - si * w, si * u + co * w, d.z};
                    EXPECT_NEAR(v3_len(&q), a.r, 1e-9 * s) << "node " << i;
                    EXPECT_NEAR(v3_dot(&q, &a.n), 0, 1e-9 * s) << "node " << i;
                }
            }
}

/* A copy is the record's bytes at the store's end; transforming the copy
** leaves the original's bytes as they were. */
TEST(Xform, CopiesLeaveTheOriginalsByteIdentical)
{
    for (double s : SIZES) {
        xform_mat x = to_mat(maps(s)[4]);
        for (fixture &fx : fixtures(s)) {
            SCOPED_TRACE(std::string(fx.name) + " size " + std::to_string(s));
            uint32_t off = fx.r.store();
            uint32_t c = xform_copy_record(off);
            ASSERT_EQ(c, off + fx.r.b.size());
            EXPECT_EQ(db_end(), c + fx.r.b.size());
            EXPECT_EQ(bytes_at(c), fx.r.b);
            ASSERT_EQ(xform_entity(&c, &x), 0);
            EXPECT_EQ(bytes_at(off), fx.r.b);
            EXPECT_NE(bytes_at(c), fx.r.b);
        }
    }
}

/* Types without geometry keep every byte, the modified flag is set. */
TEST(Xform, TypesWithoutGeometryKeepTheirBytes)
{
    xform_mat x = to_mat(maps(1)[4]);
    struct tc {
        uint8_t  type;
        uint32_t size;
    } cases[] = {{ENT_LEVEL_NAME, 42}, {ENT_VIEW, 240}, {ENT_GROUP, 16}, {ENT_DIM_STYLE, 332}, {ENT_BLOB, 12}};
    for (const tc &c : cases) {
        SCOPED_TRACE(int(c.type));
        rec_builder rb(c.type);
        for (uint32_t i = 8; i < c.size; i++)
            rb.b.push_back((uint8_t)(i * 7));
        if (c.type == ENT_GROUP) {
            rb.set_u16(8, 0);
            rb.set_u16(10, 0);
        }
        if (c.type == ENT_BLOB) {
            uint32_t len = 12;
            std::memcpy(&rb.b[8], &len, 4);
        }
        if (c.type == ENT_DIM_STYLE)
            rb.set_u16(8 + STYLE_NUMBER, 77);
        uint32_t off = rb.store(), at = off;
        db_clear_modified();
        ASSERT_EQ(xform_entity(&at, &x), 0);
        EXPECT_EQ(bytes_at(off), rb.b);
        EXPECT_TRUE(db_is_modified());
    }
}

/* Copy mode over the selection: three applications of a quarter turn give
** copies at 90, 180 and 270 degrees, the original unchanged; a copy that
** turns its arc into a spline leaves no deleted arc for Undelete. Move mode
** changes the entity itself at its handle. */
TEST(Xform, SelectionCopiesAndMoves)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        vec3 p0{s, 0, 0}, p1{2 * s, 0, 0};
        int32_t h = ent_new_line(&p0, &p1);
        ASSERT_GE(h, 0);
        uint32_t off = dl_rec((uint32_t)h)->off;
        std::vector<uint8_t> orig = bytes_at(off);
        bset_clear(&sel_set);
        sel_set.bits[(uint32_t)h >> 5] |= 1u << ((uint32_t)h & 31);
        affine q{"quarter", {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {}, 1, 0};
        xform_mat x = to_mat(q);
        xform_mode = 0;
        uint32_t end0 = db_end();
        for (int i = 0; i < 3; i++)
            xform_apply_selection(&x);
        EXPECT_EQ(bytes_at(off), orig);
        vec3 want[3][2] = {{{0, s, 0}, {0, 2 * s, 0}}, {{-s, 0, 0}, {-2 * s, 0, 0}}, {{0, -s, 0}, {0, -2 * s, 0}}};
        for (int i = 0; i < 3; i++) {
            std::vector<uint8_t> b = bytes_at(end0 + 56u * (uint32_t)i);
            ASSERT_EQ(b[0], ENT_LINE);
            EXPECT_LT(gap(v3_at(b, 8), want[i][0]), 1e-12 * s);
            EXPECT_LT(gap(v3_at(b, 32), want[i][1]), 1e-12 * s);
        }

        /* an arc copied under a scale (2, 1, 1) */
        arc_rec a{};
        a.c = vec3{0, 0, 0}, a.n = vec3{0, 0, 1}, a.s = vec3{1, 0, 0}, a.sweep = 1, a.r = s;
        int32_t ha = ent_new_arc(&a);
        ASSERT_GE(ha, 0);
        bset_clear(&sel_set);
        sel_set.bits[(uint32_t)ha >> 5] |= 1u << ((uint32_t)ha & 31);
        uint32_t deleted = db_deleted_count();
        xform_mat st = to_mat(maps(s)[5]);
        xform_apply_selection(&st);
        EXPECT_EQ(db_deleted_count(), deleted);

        /* the same in move mode: the arc gives way to a spline with display
        ** records of its own; the arc can be brought back */
        uint32_t arc_off = dl_rec((uint32_t)ha)->off, end_arc = db_end();
        bset_clear(&sel_set);
        sel_set.bits[(uint32_t)ha >> 5] |= 1u << ((uint32_t)ha & 31);
        xform_mode = 1;
        xform_apply_selection(&st);
        xform_mode = 0;
        EXPECT_EQ(db_deleted_count(), deleted + 1);
        ent_header ah;
        ent_header_get(&ah, arc_off);
        EXPECT_TRUE(ah.flags & ENT_DELETED);
        EXPECT_EQ(dl_rec((uint32_t)ha)->type, DL_FREED);
        ent_header_get(&ah, end_arc);
        EXPECT_EQ(ah.type, ENT_SPLINE);
        int found = 0;
        for (uint32_t i = 0; i < dl_count(); i++)
            if (dl_rec(i)->type == ENT_SPLINE && (dl_rec(i)->flags & DL_HEAD) && dl_rec(i)->off == end_arc)
                found = (sel_set.bits[i >> 5] >> (i & 31)) & 1;
        EXPECT_EQ(found, 1);

        /* move mode: the line itself, at its handle */
        bset_clear(&sel_set);
        sel_set.bits[(uint32_t)h >> 5] |= 1u << ((uint32_t)h & 31);
        xform_mode = 1;
        uint32_t end1 = db_end();
        xform_apply_selection(&x);
        xform_mode = 0;
        EXPECT_EQ(db_end(), end1);
        EXPECT_EQ(dl_rec((uint32_t)h)->off, off);
        std::vector<uint8_t> b = bytes_at(off);
        EXPECT_LT(gap(v3_at(b, 8), want[0][0]), 1e-12 * s);
        EXPECT_LT(gap(v3_at(b, 32), want[0][1]), 1e-12 * s);
        bset_clear(&sel_set);
    }
}

namespace {

/* A NURBS surface as the program stores it, its iso-lines shown: the
** record's bytes, its first control point the slot followed. */
fixture shown_surface(double s)
{
    static double ku[6] = {0, 0, 0, 1, 1, 1}, kv[6] = {0, 0, 0, 1, 1, 1};
    nurbs_cp net[9];
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            net[j * 3 + i] = {s * i, s * j, s * 0.3 * ((i + j) % 2), 1.0};
    nurbs_surf sf;
    nurbs_surf_init(&sf);
    sf.order_u = sf.order_v = 3;
    sf.n_u = sf.n_v = 3;
    sf.u_range[1] = sf.v_range[1] = 1;
    sf.knots_u = ku;
    sf.knots_v = kv;
    sf.net = net;
    sf.u_lines = sf.v_lines = 4;
    uint32_t off = 0;
    int32_t h = -1;
    EXPECT_EQ(nurbs_surf_store(&sf, 0, &off, &h), 0);
    fixture f{"NURBS surface with its iso-lines", rec_builder(ENT_NURBS_SURF), {}};
    f.r.b = bytes_at(off);
    f.slots.push_back({(uint32_t)sizeof(ent_nsurf_rec) + 8u * (6 + 6), P});
    return f;
}

} // namespace

/* Copy mode, as the commands apply it: n applications make exactly n
** copies, the k-th at the map applied k times, of every kind, whatever
** display records (heads) the entity shows through; the original keeps its
** bytes. */
TEST(Xform, EachCopyCommandMakesExactlyTheCopiesAsked)
{
    for (double s : SIZES) {
        std::vector<affine> fs = maps(s);
        for (size_t m : {size_t(0), size_t(1), size_t(3), size_t(5)})
            for (int n : {1, 2, 3}) {
                std::vector<fixture> fx = fixtures(s);
                {
                    fixture a{"arc", rec_builder(ENT_ARC), {}};
                    a.slots.push_back({a.r.at(), P});
                    a.r.v3(vec3{0.1 * s, 0.4 * s, -0.3 * s});
                    a.r.v3(vec3{0, 0, 1}), a.r.v3(vec3{1, 0, 0}), a.r.f64(1.5), a.r.f64(0.7 * s);
                    fx.push_back(std::move(a));
                }
                fx.push_back(shown_surface(s));
                for (fixture &f : fx) {
                    SCOPED_TRACE(std::string(f.name) + " under " + fs[m].name + " x" + std::to_string(n) +
                                 " at size " + std::to_string(s));
                    uint32_t off = f.r.store();
                    uint32_t first = (uint32_t)dl_count();
                    ASSERT_GE(dl_build(off, DL_ONE, 0), 0);
                    bset_clear(&sel_set);
                    int heads = 0;
                    for (uint32_t i = first; i < dl_count(); i++)
                        if ((dl_rec(i)->flags & DL_HEAD) && dl_rec(i)->off == off) {
                            sel_set.bits[i >> 5] |= 1u << (i & 31);
                            heads++;
                        }
                    if (f.name == std::string("NURBS surface with its iso-lines")) {
                        EXPECT_GE(heads, 2);      /* the case the copies multiplied */
                    }
                    xform_mat x = to_mat(fs[m]);
                    xform_mode = 0;
                    uint32_t end0 = db_end();
                    for (int k = 0; k < n; k++)
                        xform_apply_selection(&x);
                    EXPECT_EQ(bytes_at(off), f.r.b);
                    const slot *p = nullptr;
                    for (const slot &sl : f.slots)
                        if (sl.kind == P && !p)
                            p = &sl;
                    ASSERT_NE(p, nullptr);
                    vec3 want = v3_at(f.r.b, p->at);
                    int copies = 0;
                    for (uint32_t at = end0; at < db_end();) {
                        uint32_t size = ent_size_at(at, db_end());
                        ASSERT_GT(size, 0u);
                        std::vector<uint8_t> b = bytes_at(at);
                        at += size;
                        if (b[1] & ENT_DELETED)
                            continue;     /* an arc given way to its spline */
                        copies++;
                        want = apply_a(fs[m], want, 1);
                        if (b[0] != f.r.b[0])
                            continue;     /* the spline of an arc: its nodes are checked above */
                        EXPECT_LT(gap(v3_at(b, p->at), want), 1e-9 * s) << "copy " << copies;
                    }
                    EXPECT_EQ(copies, n);
                    bset_clear(&sel_set);
                }
            }
    }
}

namespace {

/* A group of one NURBS surface bounded by one NURBS curve whose trailer
** names the surface and the group; offsets of group, surface, curve. */
struct group_fix {
    uint32_t g, surf, curve;
};

group_fix store_group(double s)
{
    std::vector<fixture> fx = fixtures(s);
    group_fix r{};
    r.surf = fx[7].r.store();
    rec_builder c = fx[6].r;
    c.b[1] |= ENT_HAS_LINK;
    curve_link_head h{};
    h.owner[0] = r.surf;
    c.put(&h, sizeof h);
    r.curve = c.store();
    EXPECT_EQ(surf_attr_set(r.surf, r.curve), 0);
    ent_group_rec g{};
    g.h = ent_header{ENT_GROUP, 0, (uint8_t)stat_get_level(), 5, 0};
    g.count = g.capacity = 1;
    uint32_t slot[2] = {r.surf, r.curve};
    rec_builder gb(ENT_GROUP);
    gb.b.clear();
    gb.put(&g, sizeof g);
    gb.put(slot, sizeof slot);
    r.g = gb.store();
    uint32_t t = ent_curve_link(r.curve);
    EXPECT_NE(t, 0u);
    ent_put(t + 28, &r.g, 4);
    return r;
}

uint32_t u32_at(uint32_t at)
{
    uint32_t v;
    ent_get(&v, at, 4);
    return v;
}

void select_only(std::initializer_list<int32_t> hs)
{
    bset_clear(&sel_set);
    for (int32_t h : hs)
        sel_set.bits[(uint32_t)h >> 5] |= 1u << ((uint32_t)h & 31);
}

} // namespace

/* Groups go whole: picked by its curve alone, copied twice, each copy's
** group slots, surface attribute word and curve trailer (owner, group)
** point inside that copy, the copies moved by one and two steps and the
** originals' bytes unchanged; moved with both members selected, the
** surface moves once. */
TEST(Xform, GroupsAreCopiedAndMovedWhole)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        group_fix gf = store_group(s);
        int32_t hs = dl_build(gf.surf, DL_ONE, 0), hc = dl_build(gf.curve, DL_ONE, 0);
        ASSERT_GE(hs, 0);
        ASSERT_GE(hc, 0);
        uint32_t end = db_end();
        std::vector<uint8_t> og = bytes_at(gf.g), os = bytes_at(gf.surf), oc = bytes_at(gf.curve);
        vec3 v{0.5 * s, -s, 2 * s};
        affine t{"translate", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, v, 1, 0};
        xform_mat x = to_mat(t);
        xform_mode = 0;
        select_only({hc});
        xform_apply_selection(&x);
        xform_apply_selection(&x);
        EXPECT_EQ(bytes_at(gf.g), og);
        EXPECT_EQ(bytes_at(gf.surf), os);
        EXPECT_EQ(bytes_at(gf.curve), oc);
        /* the copies, in the order the group lists them: group, surface, curve */
        uint32_t at = end;
        for (int k = 1; k <= 2; k++) {
            uint32_t g = at, sf = g + (uint32_t)og.size(), cv = sf + (uint32_t)os.size();
            at = cv + (uint32_t)oc.size();
            ASSERT_EQ(bytes_at(g)[0], ENT_GROUP);
            ASSERT_EQ(bytes_at(sf)[0], ENT_NURBS_SURF);
            ASSERT_EQ(bytes_at(cv)[0], ENT_NURBS_CURVE);
            EXPECT_EQ(u32_at(g + 16), sf);
            EXPECT_EQ(u32_at(g + 20), cv);
            EXPECT_EQ(surf_attr_of_entity(sf), cv);
            uint32_t tr = ent_curve_link(cv);
            ASSERT_NE(tr, 0u);
            EXPECT_EQ(u32_at(tr + 2), sf);
            EXPECT_EQ(u32_at(tr + 28), g);
            std::vector<uint8_t> b = bytes_at(sf);
            uint32_t first = 8 + 60 + 8 * 9;    /* the first control point */
            vec3 p0 = v3_at(os, first), p1 = v3_at(b, first);
            EXPECT_LT(gap(p1, vec3{p0.x + k * v.x, p0.y + k * v.y, p0.z + k * v.z}), 1e-12 * s) << k;
        }

        /* move with both members selected: once */
        xform_mode = 1;
        select_only({hs, hc});
        uint32_t end2 = db_end();
        xform_apply_selection(&x);
        xform_mode = 0;
        EXPECT_EQ(db_end(), end2);
        uint32_t first = 8 + 60 + 8 * 9;
        EXPECT_LT(gap(v3_at(bytes_at(gf.surf), first), vec3{v3_at(os, first).x + v.x, v3_at(os, first).y + v.y,
                                                              v3_at(os, first).z + v.z}),
                  1e-12 * s);
        EXPECT_EQ(u32_at(gf.g + 16), gf.surf);
        bset_clear(&sel_set);
    }
}

/* The errors shown, recorded instead of waiting for the user. */
static std::vector<int> errors_shown;
int msg_error_args(int, int n, const msg_arg *, int)
{
    errors_shown.push_back(n);
    return 0;
}

/* A record that does not read as one (a point list counting more points
** than the store holds) is reported and not copied: the store's end stays. */
TEST(Xform, ABrokenRecordIsNotCopied)
{
    rec_builder rb(ENT_POINT_LIST);
    rb.u16(1);
    rb.v3(vec3{1, 2, 3});
    uint32_t off = rb.store();
    uint16_t many = 60000;
    ent_put(off + 8, &many, 2);
    uint32_t end = db_end();
    errors_shown.clear();
    EXPECT_EQ(xform_copy_record(off), 0u);
    EXPECT_EQ(db_end(), end);
    EXPECT_EQ(errors_shown, std::vector<int>{179});
    many = 1;
    ent_put(off + 8, &many, 2);
}
