/* Transformations: mapping direction, composition order, inverses, axis rotations. */
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "display/view.h"
#include "kernel/mx.h"
#include "vec_near.h"

// Checks the transformation functions against points worked by hand, closed forms and random
// input. An xform holds the images of the three axes as rows x, y, z plus a translation t, and
// points are row vectors, so a product applies its left factor first. Random tests take their
// matrices from random_rigid or compare rotations with rodrigues, and the generators have fixed
// seeds so that a failing round can be repeated. Comparisons use tolerance 0 where the arithmetic
// is exact. Refusal cases fill the output beforehand and check that the failed call left it alone.
static constexpr double PI = std::numbers::pi;

static xform mx_ident()
{
    xform m;
    mx_identity(&m);
    return m;
}

/* Rodrigues' formula: an oracle for rotations independent of mx_axis_to_z. */
static vec3 rodrigues(vec3 p, vec3 o, vec3 k, double a)
{
    // The formula holds for a unit axis only; k is a copy, so callers may pass a direction of any
    // other length than zero.
    v3_unit(&k);
    vec3 v, kxv, r;
    // v has to run from o to p, because the rotated vector is added back to o at the end.
    v3_sub(&v, &o, &p);
    v3_cross(&kxv, &k, &v);
    double kv = v3_dot(&k, &v);
    r.x = v.x * std::cos(a) + kxv.x * std::sin(a) + k.x * kv * (1 - std::cos(a));
    r.y = v.y * std::cos(a) + kxv.y * std::sin(a) + k.y * kv * (1 - std::cos(a));
    r.z = v.z * std::cos(a) + kxv.z * std::sin(a) + k.z * kv * (1 - std::cos(a));
    return *v3_add(&r, &r, &o);
}

static xform random_rigid(std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(-1, 1);
    // The z component lies between 1 and 3, so the direction cannot vanish and the rotation is not
    // refused.
    vec3 dir = {u(rng), u(rng), u(rng) + 2}, at = {u(rng) * 50, u(rng) * 50, u(rng) * 50};
    xform m;
    EXPECT_EQ(mx_rotate_axis(&dir, &at, u(rng) * PI, &m), 0);
    // The extra shift along X makes the motion more than a turn about a fixed axis, yet it stays
    // rigid, which mx_invert needs.
    m.t.x += u(rng) * 100;
    return m;
}

TEST(Mx, ApplyMapsRowVectors)
{
    // Row vectors: (1, 2, 3) becomes 1 * (0, 1, 0) + 2 * (-1, 0, 0) + 3 * (0, 0, 1) = (-2, 1, 3),
    // and the translation makes it (8, 1, 3). With MX_DIR the translation is left out.
    xform m = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0}};
    struct {
        int n;
        int flags;
        vec3 want;
    } cases[] = {
        {1, 0, {8, 1, 3}},
        {2, MX_DIR, {-2, 1, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        vec3 p = {1, 2, 3}, q;
        mx_apply(&p, &q, &m, c.flags);
        expect_v3_near(q, c.want, 0);
        mx_apply(&p, &p, &m, c.flags);   /* in place */
        expect_v3_near(p, c.want, 0);
        vec3 back;
        // The way back subtracts t and takes the dot product with each axis: (8, 1, 3) - (10, 0,
        // 0) = (-2, 1, 3), which gives 1, 2 and 3 again. This holds because the axes are
        // orthonormal.
        mx_apply_inv(&q, &back, &m, c.flags);
        expect_v3_near(back, {1, 2, 3}, 1e-15);
    }
    vec3 p = {1, 2, 3}, q;
    // A null matrix stands for the identity in both directions.
    mx_apply(&p, &q, nullptr, 0);
    expect_v3_near(q, p, 0);
    mx_apply_inv(&p, &q, nullptr, 0);
    expect_v3_near(q, p, 0);

    vec2 s = {8, 1}, d;
    // The same inverse in the plane: (8, 1) less (10, 0) is (-2, 1), whose products with (0, 1)
    // and (-1, 0) are 1 and 2.
    mx_apply_inv_xy(&s, &d, &m, 0);
    EXPECT_NEAR(d.x, 1, 1e-15);
    EXPECT_NEAR(d.y, 2, 1e-15);
}

TEST(Mx, MulAppliesFirstArgumentFirst)
{
    xform shift = mx_ident(), quarter;
    shift.t = {1, 0, 0};
    vec3 z = {0, 0, 1}, origin = {0, 0, 0}, q;
    ASSERT_EQ(mx_rotate_axis(&z, nullptr, PI / 2, &quarter), 0);

    xform c;
    // Shift first, then turn: the origin goes to (1, 0, 0) and on to (0, 1, 0). With the factors
    // exchanged the turn leaves the origin in place and only the shift shows, so the two results
    // tell the order apart.
    EXPECT_EQ(mx_mul(&shift, &quarter, &c), 0);
    mx_apply(&origin, &q, &c, 0);
    expect_v3_near(q, {0, 1, 0}, 1e-15);
    mx_mul(&quarter, &shift, &c);
    mx_apply(&origin, &q, &c, 0);
    expect_v3_near(q, {1, 0, 0}, 1e-15);

    /* C may be A. */
    xform a = shift;
    // The result overwrites a factor that is still being read, so the product must not store a row
    // before it is done with it; tolerance 0 demands the very same numbers as with a separate
    // output.
    mx_mul(&a, &quarter, &a);
    mx_mul(&shift, &quarter, &c);
    expect_xform_near(a, c, 0);

    /* Rz between two transformations. */
    xform r;
    mx_rot_z_between(&shift, &shift, PI / 2, &r);
    vec3 p = {1, 0, 0};
    mx_apply(&p, &q, &r, 0);   /* (2,0,0) turned to (0,2,0), then shifted */
    expect_v3_near(q, {1, 2, 0}, 1e-15);
}

TEST(Mx, RigidInverseComposesToIdentity)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 50; n++) {
        SCOPED_TRACE(n);
        xform m = random_rigid(rng), inv, prod;
        mx_invert(&m, &inv);
        // Both orders are multiplied, since a wrong translation in the inverse could cancel in one
        // of them.
        mx_mul(&m, &inv, &prod);
        expect_xform_near(prod, mx_ident(), 1e-12);
        mx_mul(&inv, &m, &prod);
        expect_xform_near(prod, mx_ident(), 1e-12);
        /* apply_inv agrees with the inverse. */
        vec3 p = {3, -4, 5}, a, b;
        mx_apply_inv(&p, &a, &m, 0);
        mx_apply(&p, &b, &inv, 0);
        expect_v3_near(a, b, 1e-12);
        xform self = m;
        mx_invert(&self, &self);   /* dst may be src */
        expect_xform_near(self, inv, 0);
    }
}

TEST(Mx, GeneralInverseComposesToIdentity)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-3, 3);
    /* Round trips of points lose what applying the matrices loses: the
    ** tolerance follows the size of the numbers involved. */
    struct {
        int n;
        xform m;
        double tol;
    } cases[] = {
        {1, {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, 1e-15},           /* scale 2 along X */
        {2, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1e9, -3e8, 7e7}}, 1e-6},    /* translation pivots */
        {3, {{0, 0.5, 0}, {0, 0, 3}, {4, 0, 0}, {50, 60, 70}}, 1e-13},     /* needs row swaps */
        {4, {{1e-6, 0, 0}, {0, 1e-6, 0}, {0, 0, 1e-6}, {1, 2, 3}}, 1e-9},  /* small but regular */
        {5, {{1, 2, 3}, {0, 1, 4}, {5, 6, 0}, {-7, 8, -9}}, 1e-12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        xform inv, prod;
        // Fatal on failure, because the round trips below would otherwise read an unset inverse.
        ASSERT_EQ(mx_invert_general(&c.m, &inv), 0);
        // The origin tests the translation alone; the other points bring in the axes.
        for (vec3 p : {vec3{0, 0, 0}, vec3{1, 2, 3}, vec3{-5, 0.5, 9}}) {
            vec3 q, back;
            mx_apply(&p, &q, &c.m, 0);
            mx_apply(&q, &back, &inv, 0);
            expect_v3_near(back, p, c.tol);
        }
        // Only the axes are compared here. The translation is covered by the round trips with the
        // tolerance of the case: near 1e9 neighbouring doubles are about 1.2e-7 apart, so 1e-12
        // would be out of reach.
        mx_mul(&c.m, &inv, &prod);
        expect_v3_near(prod.x, {1, 0, 0}, 1e-12);
        expect_v3_near(prod.y, {0, 1, 0}, 1e-12);
        expect_v3_near(prod.z, {0, 0, 1}, 1e-12);
    }
    /* The exact inverses where they are known in closed form. */
    xform inv;
    ASSERT_EQ(mx_invert_general(&cases[1].m, &inv), 0);
    expect_xform_near(inv, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1e9, 3e8, -7e7}}, 1e-6);
    // The inverse translation is -t times the inverted axes: (1, 2, 3) * 1e6 with the sign turned.
    ASSERT_EQ(mx_invert_general(&cases[3].m, &inv), 0);
    expect_xform_near(inv, {{1e6, 0, 0}, {0, 1e6, 0}, {0, 0, 1e6}, {-1e6, -2e6, -3e6}}, 1e-6);
    ASSERT_EQ(mx_invert_general(&cases[0].m, &inv), 0);
    expect_xform_near(inv, {{0.5, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, 0);

    xform scaled = cases[0].m, rigid_inv, prod;
    // mx_invert transposes the axes instead of inverting them, so the scale of 2 is applied twice
    // and the product has 2 * 2 = 4 where 1 would stand.
    mx_invert(&scaled, &rigid_inv);   /* the rigid inverse is wrong here */
    mx_mul(&scaled, &rigid_inv, &prod);
    EXPECT_NEAR(prod.x.x, 4, 1e-15);

    for (int n = 0; n < 50; n++) {
        SCOPED_TRACE(n);
        xform m = {{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)},
                   {u(rng), u(rng), u(rng)}, {u(rng) * 100, u(rng) * 100, u(rng) * 100}};
        xform inv, prod;
        // A random matrix may come out singular and be refused; that is no failure here, so the
        // round is passed over.
        if (mx_invert_general(&m, &inv) != 0)
            continue;
        mx_mul(&inv, &m, &prod);
        expect_xform_near(prod, mx_ident(), 1e-8);
    }
}

TEST(Mx, GeneralInverseRefusesSingularInput)
{
    // The size of the determinant alone cannot decide: the nearly flat case 3 has 1e-12 and is
    // refused, while the uniform scale of 1e-6 in the test above has 1e-18 and must be inverted.
    // Case 4 checks that a large translation does not hide a missing axis.
    struct {
        int n;
        xform m;
    } cases[] = {
        {1, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}}},               /* zero axis */
        {2, {{1, 2, 3}, {1, 2, 3}, {0, 0, 1}, {0, 0, 0}}},               /* equal axes */
        {3, {{1, 0, 0}, {0, 1, 0}, {1, 1, 1e-12}, {5, 5, 5}}},           /* nearly flat */
        {4, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1e9, 0, 0}}},             /* flat, big shift */
        {5, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        xform dst;
        // A byte pattern no result would produce, so that even a partly written output shows in
        // the memcmp.
        std::memset(&dst, 0x5a, sizeof dst);
        xform before = dst;
        EXPECT_EQ(mx_invert_general(&c.m, &dst), -1);
        EXPECT_EQ(std::memcmp(&dst, &before, sizeof dst), 0);   /* untouched */
    }
}

TEST(Mx, WidenAndNarrow)
{
    xform m = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}, back;
    mx4 w;
    mx_to_mx4(&m, &w);
    // The translation goes into the last row and the added column is 0, 0, 0, 1, as row vectors
    // need.
    double want[4][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}};
    EXPECT_EQ(std::memcmp(w.m, want, sizeof want), 0);
    mx4_to_mx(&w, &back);
    expect_xform_near(back, m, 0);
    mx4 id;
    mx4_identity(&id);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(id.m[r][c], r == c ? 1.0 : 0.0);
    xform t;
    // Only the axes are transposed; the translation (10, 11, 12) is dropped and comes out as zero.
    mx_transpose(&m, &t);
    expect_xform_near(t, {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}, {0, 0, 0}}, 0);
}

TEST(Mx, RotationAboutAnAxis)
{
    // A positive angle turns counter-clockwise as seen from the tip of the axis. In case 1 the
    // point lies (1, 0, 0) from the axis through (1, 0, 0); a quarter turn makes that (0, 1, 0),
    // hence (1, 1, 0). Case 4 also shows that the direction need not have unit length.
    struct {
        int n;
        vec3 dir, at;
        double angle;
        vec3 p, want;
    } cases[] = {
        {1, {0, 0, 1}, {1, 0, 0}, PI / 2, {2, 0, 0}, {1, 1, 0}},
        {2, {1, 0, 0}, {0, 0, 0}, PI / 2, {0, 1, 0}, {0, 0, 1}},   /* along X: no turn about X */
        {3, {-1, 0, 0}, {0, 0, 0}, PI / 2, {0, 1, 0}, {0, 0, -1}},
        {4, {0, 0, -5}, {0, 0, 0}, PI / 2, {1, 0, 0}, {0, -1, 0}}, /* seen from the tip */
        {5, {1, 1, 1}, {0, 0, 0}, 2 * PI / 3, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        xform m;
        ASSERT_EQ(mx_rotate_axis(&c.dir, &c.at, c.angle, &m), 0);
        vec3 q;
        mx_apply(&c.p, &q, &m, 0);
        expect_v3_near(q, c.want, 1e-14);
    }

    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n = 0; n < 100; n++) {
        SCOPED_TRACE(n);
        vec3 dir = {u(rng), u(rng), u(rng)}, at = {u(rng) * 9, u(rng) * 9, u(rng) * 9};
        if (n % 10 == 0)
            dir = {u(rng), 0, 0};   /* exercise the along-X branch */
        double a = u(rng) * 4;
        xform m, to, from, prod;
        ASSERT_EQ(mx_rotate_axis(&dir, &at, a, &m), 0);
        vec3 p = {u(rng) * 5, u(rng) * 5, u(rng) * 5}, q;
        mx_apply(&p, &q, &m, 0);
        expect_v3_near(q, rodrigues(p, at, dir, a), 1e-12);

        ASSERT_EQ(mx_axis_to_z(&dir, &at, &to, &from), 0);
        vec3 d = dir, dz, oz;
        v3_unit(&d);
        // MX_DIR keeps the translation out, since d is a direction; the point at is mapped in full
        // and must land on the origin.
        mx_apply(&d, &dz, &to, MX_DIR);
        expect_v3_near(dz, {0, 0, 1}, 1e-14);
        mx_apply(&at, &oz, &to, 0);
        expect_v3_near(oz, {0, 0, 0}, 1e-13);
        mx_mul(&to, &from, &prod);
        expect_xform_near(prod, mx_ident(), 1e-14);
    }

    xform keep;
    std::memset(&keep, 0x33, sizeof keep);
    xform m = keep, to = keep, from = keep;
    vec3 zero = {0, 0, 0};
    // A zero direction defines no axis: both functions return -1 and leave their outputs as
    // filled.
    EXPECT_EQ(mx_rotate_axis(&zero, nullptr, 1, &m), -1);
    EXPECT_EQ(mx_axis_to_z(&zero, nullptr, &to, &from), -1);
    EXPECT_EQ(std::memcmp(&m, &keep, sizeof m), 0);
    EXPECT_EQ(std::memcmp(&to, &keep, sizeof m), 0);
    EXPECT_EQ(std::memcmp(&from, &keep, sizeof m), 0);
}

TEST(Mx, FrameFromThreePoints)
{
    vec3 px = {6, 5, 5}, o = {5, 5, 5}, py = {5, 9, 5};
    xform m;
    // The identity is wanted although o is (5, 5, 5): the points give the axes only, not the
    // translation.
    ASSERT_EQ(mx_frame_3pts(&m, &px, &o, &py), 0);
    expect_xform_near(m, mx_ident(), 1e-15);

    // X is (h, h, 0). Taking its part out of (-1, 2, 0) removes (0.5, 0.5, 0) and leaves (-1.5,
    // 1.5, 0), of unit length (-h, h, 0).
    vec3 a = {1, 1, 0}, b = {0, 0, 0}, c = {-1, 2, 0};   /* Y leans: made orthogonal */
    ASSERT_EQ(mx_frame_3pts(&m, &a, &b, &c), 0);
    double h = std::sqrt(0.5);
    expect_v3_near(m.x, {h, h, 0}, 1e-15);
    expect_v3_near(m.y, {-h, h, 0}, 1e-15);
    expect_v3_near(m.z, {0, 0, 1}, 1e-15);

    xform keep = mx_ident();
    keep.t = {7, 7, 7};
    m = keep;
    // Three points on one line fix no plane, so the call fails and m keeps its old contents.
    vec3 c1 = {0, 0, 0}, c2 = {1, 1, 1}, c3 = {3, 3, 3};
    EXPECT_EQ(mx_frame_3pts(&m, &c1, &c2, &c3), -1);
    expect_xform_near(m, keep, 0);
}

TEST(Mx, ViewRecordRoundTrip)
{
    std::mt19937 rng(9);
    xform m = random_rigid(rng);
    view_rec v{};
    mx_to_view(&m, &v);
    /* A world point p has view coordinates R^T p - t; mapping them back through
    ** mx_from_view must give p again. */
    xform back;
    mx_from_view(&v, &back);
    expect_xform_near(back, m, 1e-12);

    view_rec w{};
    mx_to_view(&back, &w);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(w.rot[i], v.rot[i], 1e-15);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(w.trans[i], v.trans[i], 1e-12);

    vec3 p = {4, -2, 7}, local, world;
    const double *r = nullptr;
    double rot[9];
    std::memcpy(rot, (const char *)&v + offsetof(view_rec, rot), sizeof rot);
    r = rot;
    /* R^T p - t computed directly from the record's fields. */
    local.x = r[0] * p.x + r[3] * p.y + r[6] * p.z - v.trans[0];
    local.y = r[1] * p.x + r[4] * p.y + r[7] * p.z - v.trans[1];
    local.z = r[2] * p.x + r[5] * p.y + r[8] * p.z - v.trans[2];
    mx_apply(&local, &world, &back, 0);
    expect_v3_near(world, p, 1e-12);
}
