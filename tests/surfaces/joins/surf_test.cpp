/*
** Surfaces joined along an edge of each and continued beyond an edge.
** A surface cut in two and joined again, whichever way round its halves
** come, is the surface it was; a kinked joint keeps its knots. A patch's
** extension is its own polynomial carried on (continuity 3) or that
** polynomial's Taylor terms across the edge up to the continuity kept.
*/
#include <gtest/gtest.h>

#include "curves/n_edge.h"
#include "curves/n_surfdir.h"
#include "surfaces/joins/fix.h"
#include "surfaces/surf_join.h"

/* Largest distance of b from a over a grid of a's range, b read at the
** parameters mapped linearly onto its own range. */
static double surf_dev(const nurbs_surf *a, const nurbs_surf *b)
{
    double dev = 0;
    for (int i = 0; i <= 24; i++)
        for (int j = 0; j <= 24; j++) {
            // Both ends of each range are read. If a runs over 0..1 and b over 0..0.75, fu = 0.5
            // compares a at 0.5 with b at 0.375.
            double fu = i / 24.0, fv = j / 24.0;
            double u  = a->u_range[0] + fu * (a->u_range[1] - a->u_range[0]);
            double v  = a->v_range[0] + fv * (a->v_range[1] - a->v_range[0]);
            double bu = b->u_range[0] + fu * (b->u_range[1] - b->u_range[0]);
            double bv = b->v_range[0] + fv * (b->v_range[1] - b->v_range[0]);
            // Points are compared at matching parameters, not by closest distance, so the same
            // shape run through at another pace counts as a deviation too.
            dev       = std::max(dev, vdist(surf_pt(a, u, v), surf_pt(b, bu, bv)));
        }
    return dev;
}

/* A random surface of the orders on [0, 1]^2, its net of the size. */
static nurbs_surf scaled_surf(std::mt19937 &rng, gen_opts a, gen_opts b, int rational,
                              double size)
{
    nurbs_surf s;
    gen_surf(rng, a, b, rational, &s);
    // Scaling x, y and z alike and leaving w alone scales the whole surface, rational or not.
    for (uint32_t i = 0; i < s.n_u * s.n_v; i++) {
        s.net[i].x *= size / 10;
        s.net[i].y *= size / 10;
        s.net[i].z *= size / 10;
    }
    return s;
}

// The orders and counts differ between the directions (4 and 7 in u, 3 and 5 in v), so a mix-up of
// u and v after a transpose cannot pass unnoticed.
static nurbs_surf sized_surf(std::mt19937 &rng, int rational, double size)
{
    return scaled_surf(rng, gen_opts{4, 7, 0, 1, 0.0, 1.0}, gen_opts{3, 5, 0, 1, 0.0, 1.0},
                       rational, size);
}

// The comparison is exact, so a knot that is off by rounding is not counted; 0.5, the value asked
// for here, has an exact double.
static int mult_u(const nurbs_surf *s, double v)
{
    int m = 0;
    for (uint32_t i = 0; i < s->n_u + s->order_u; i++)
        m += s->knots_u[i] == v;
    return m;
}

static void free_join(nurbs_surf *S, nurbs_surf *pair, nurbs_surf *out)
{
    nurbs_surf_free(out);
    nurbs_surf_free(&pair[0]);
    nurbs_surf_free(&pair[1]);
    nurbs_surf_free(S);
}

// Ways to turn or reweight a half after the cut. The shape stays the same, but the joint may land
// on another edge, and the row's mask has to name that edge.
enum half_op { KEEP, REV_U, REV_V, TRANSPOSE, TRANSPOSE_REV_V, WEIGHTS_2 };

static void apply(nurbs_surf *s, half_op op)
{
    switch (op) {
    case REV_U: (void)nurbs_surf_reverse_dir(s, 1); break;
    case REV_V: (void)nurbs_surf_reverse_dir(s, 2); break;
    case TRANSPOSE: (void)nurbs_surf_transpose(s); break;
    case TRANSPOSE_REV_V:
        (void)nurbs_surf_transpose(s);
        (void)nurbs_surf_reverse_dir(s, 2);
        break;
    // A factor common to all weights cancels in a rational surface, so the half keeps its shape
    // while its weights along the joint no longer equal the other half's.
    case WEIGHTS_2:
        for (uint32_t i = 0; i < s->n_u * s->n_v; i++)
            s->net[i].w *= 2;
        break;
    case KEEP: break;
    }
}

TEST(SurfJoin, HalvesJoinedBackAnyWayRound)
{
    // The masks name the edge at the joint after the turn: 1 is u min, 2 u max, 4 v min, 8 v max.
    // The first half's joint starts at u max: REV_U takes it to 1, TRANSPOSE to 8, and the
    // reversal of v after that to 4.
    struct row {
        half_op  first, second;
        uint32_t m1, m2;
        // The value follows the first half's turn alone: 6 when it is kept, 3 after REV_U, 9 after
        // TRANSPOSE, 12 after TRANSPOSE_REV_V. Turning the second leaves it at 6.
        uint16_t orient;   /* the first's word 6 as the result reads it */
    } rows[] = {
        {KEEP, KEEP, 2, 1, 6},       {REV_U, KEEP, 1, 1, 3},         {KEEP, REV_U, 2, 2, 6},
        {TRANSPOSE, TRANSPOSE, 8, 4, 9}, {TRANSPOSE_REV_V, TRANSPOSE, 4, 4, 12},
        {KEEP, REV_V, 2, 1, 6},      {KEEP, WEIGHTS_2, 2, 1, 6},
    };
    std::mt19937 rng(8);
    for (double size : SIZES)
        for (int rational : {0, 1})
            for (const row &r : rows) {
                if (!rational && (r.first == WEIGHTS_2 || r.second == WEIGHTS_2))
                    continue;   /* a polynomial net's weights are 1 */
                SCOPED_TRACE(testing::Message() << "size " << size << " rational " << rational
                                                << " masks " << r.m1 << " " << r.m2);
                nurbs_surf S = sized_surf(rng, rational, size), pair[2], out;
                ASSERT_EQ(nurbs_surf_split(0.5, 0, &S, &pair[0], &pair[1], 0.0), 0);
                // Set after the cut and before the turn, so that it belongs to the half as it lay
                // in S.
                pair[0].attr_w[2] = 6;
                apply(&pair[0], r.first);
                apply(&pair[1], r.second);
                uint32_t masks[2] = {r.m1, r.m2};
                ASSERT_EQ(nurbs_surf_join(pair, masks, &out, 0), 0);
                EXPECT_EQ(out.u_range[0], 0.0);
                EXPECT_NEAR(out.u_range[1], 1.0, 1e-15);
                EXPECT_LE(surf_dev(&S, &out), 1e-11 * size);
                /* a smooth joint loses every copy of its knot */
                EXPECT_EQ(out.n_u, S.n_u);
                // S has 7 columns and order 4 in u. A joint at full multiplicity puts 3 copies of
                // 0.5 into the knots and makes 10 columns; taking all 3 out again gives back the
                // 7.
                EXPECT_EQ(mult_u(&out, 0.5), 0);
                EXPECT_EQ(!!(out.flags & NURBS_RATIONAL), !!rational);
                EXPECT_EQ(out.attr_w[2], r.orient);
                free_join(&S, pair, &out);
            }
}

// The bend moves the column next to the joint, index 1 of each row as u runs fastest in the net.
// Column 0 stays, so the halves still share their edge but no longer cross it smoothly.
TEST(SurfJoin, KinkedJointKeepsItsKnotsAndBothHalves)
{
    std::mt19937 rng(10);
    for (double size : SIZES) {
        nurbs_surf S = sized_surf(rng, 0, size), pair[2], copy[2], out;
        ASSERT_EQ(nurbs_surf_split(0.5, 0, &S, &pair[0], &pair[1], 0.0), 0);
        /* the second half bent away just beyond its joint column */
        for (uint32_t j = 0; j < pair[1].n_v; j++)
            pair[1].net[(size_t)j * pair[1].n_u + 1].z += 0.3 * size;
        // The comparison below needs the halves as they went in, so it reads copies and does not
        // depend on what the join leaves in pair.
        nurbs_surf_copy(&copy[0], &pair[0]);
        nurbs_surf_copy(&copy[1], &pair[1]);
        uint32_t masks[2] = {2, 1};
        ASSERT_EQ(nurbs_surf_join(pair, masks, &out, 0), 0);
        // The joint column is common to both halves and is stored once, hence the - 1.
        EXPECT_EQ(out.n_u, copy[0].n_u + copy[1].n_u - 1);
        // Order 4 gives 3 copies, the multiplicity at which the surface is continuous but free to
        // kink; removing even one would bend the halves.
        EXPECT_EQ(mult_u(&out, 0.5), (int)out.order_u - 1);
        double dev = 0;
        for (int i = 0; i <= 20; i++)
            for (int j = 0; j <= 20; j++) {
                double f = i / 20.0, v = j / 20.0;
                // Each half keeps its own parameters: f = 0.5 reads the first at 0.25 and the
                // second at 0.75. The joint itself is checked from both sides, by f = 1 here and f
                // = 0 below.
                dev = std::max(dev,
                               vdist(surf_pt(&out, 0.5 * f, v), surf_pt(&copy[0], 0.5 * f, v)));
                dev = std::max(dev, vdist(surf_pt(&out, 0.5 + 0.5 * f, v),
                                          surf_pt(&copy[1], 0.5 + 0.5 * f, v)));
            }
        EXPECT_LE(dev, 1e-11 * size) << size;
        nurbs_surf_free(&out);
        for (int h = 0; h < 2; h++) {
            nurbs_surf_free(&pair[h]);
            nurbs_surf_free(&copy[h]);
        }
        nurbs_surf_free(&S);
    }
}

TEST(SurfJoin, ScalingMatchesTheSpeedsAcrossTheJoint)
{
    std::mt19937 rng(4);
    for (double size : SIZES)
        for (int mode : {0, SURF_JOIN_SCALE}) {
            nurbs_surf S = sized_surf(rng, 1, size), pair[2], out;
            ASSERT_EQ(nurbs_surf_split(0.5, 0, &S, &pair[0], &pair[1], 0.0), 0);
            /* the second half crossed twice as fast */
            ASSERT_EQ(nurbs_surf_reparam(&pair[1], 0, 0.5, 0.75), 0);
            uint32_t masks[2] = {2, 1};
            ASSERT_EQ(nurbs_surf_join(pair, masks, &out, mode), 0);
            // The second half takes 0.25 of u instead of 0.5, so its u derivatives are doubled.
            // Scaling stretches it by 2 to match the first, ending at 0.5 + 0.5 = 1; without
            // scaling the end stays at 0.75.
            EXPECT_NEAR(out.u_range[1], mode ? 1.0 : 0.75, 1e-12) << size;
            if (mode) {
                EXPECT_LE(surf_dev(&S, &out), 1e-11 * size) << size;
            } else {
                // Unscaled, the second half has its old shape at twice the pace: i = 10 compares
                // the result at 0.625 with S at 0.75.
                double dev = 0;
                for (int i = 0; i <= 20; i++)
                    for (int j = 0; j <= 20; j++)
                        dev = std::max(dev, vdist(surf_pt(&out, 0.5 + 0.25 * i / 20, j / 20.0),
                                                  surf_pt(&S, 0.5 + 0.5 * i / 20, j / 20.0)));
                EXPECT_LE(dev, 1e-11 * size);
            }
            free_join(&S, pair, &out);
        }
}

TEST(SurfJoin, RefusesAMaskThatIsNoEdge)
{
    std::mt19937 rng(1);
    nurbs_surf   S = sized_surf(rng, 0, 1.0), pair[2], out;
    ASSERT_EQ(nurbs_surf_split(0.5, 0, &S, &pair[0], &pair[1], 0.0), 0);
    // 0 names no edge, 3 names two at once and 16 lies beyond the four edge bits. Each is tried
    // for the first surface and then for the second.
    for (uint32_t bad : {0u, 3u, 16u}) {
        uint32_t masks[2] = {bad, 1};
        EXPECT_EQ(nurbs_surf_join(pair, masks, &out, 0), -1);
        // The test never sets up out, so the null net has to come from the failing join itself.
        EXPECT_EQ(out.net, nullptr);
        uint32_t back[2] = {2, bad};
        EXPECT_EQ(nurbs_surf_join(pair, back, &out, 0), -1);
    }
    for (nurbs_surf &s : pair)
        nurbs_surf_free(&s);
    nurbs_surf_free(&S);
}

/* A Bezier patch of orders 4 x 3 on [0, 1]^2. */
static nurbs_surf bez_patch(std::mt19937 &rng, int rational, double size)
{
    // As many points as the order means no inner knots: the patch is one polynomial piece per
    // direction, which is what gives it a meaning outside 0..1. The rational weights set below lie
    // within 0.85..1.15.
    nurbs_surf s = scaled_surf(rng, gen_opts{4, 4, 0, 1, 0.0, 1.0}, gen_opts{3, 3, 0, 1, 0.0, 1.0},
                               rational, size);
    /* weights that stay positive where the patch is carried on */
    for (uint32_t i = 0; rational && i < s.n_u * s.n_v; i++)
        s.net[i].w = 1.0 + 0.15 * std::sin(1.7 * i + 0.4);
    return s;
}

/* Where the patch is read for extension point (a along, t outward). */
static void ext_uv(uint32_t edge, double a, double t, double *u, double *v)
{
    *u = edge == 1 ? -t : edge == 2 ? 1 + t : a;
    *v = edge == 4 ? -t : edge == 8 ? 1 + t : a;
}

/* The polynomial patch's Taylor terms across the edge up to order m, at
** along parameter a and distance t outward. */
static vec3 across_taylor(const nurbs_surf *B, uint32_t edge, double a, double t, int m)
{
    // With a single span the degree is the point count less one. Edges 1 and 2 are crossed in u, 4
    // and 8 in v.
    int               in_u = edge <= 2, p = (int)B->n_u - 1, q = (int)B->n_v - 1;
    std::vector<vec3> Q;
    for (int k = 0; k <= (in_u ? p : q); k++) {
        vec3 s = {0, 0, 0};
        // Summing along the edge at a leaves the control points of the curve that crosses the edge
        // there: for edge 2, four points from three rows. Weights are not used, so this holds for
        // polynomial patches only.
        for (int l = 0; l <= (in_u ? q : p); l++) {
            const nurbs_cp &P =
                in_u ? B->net[(size_t)l * B->n_u + k] : B->net[(size_t)k * B->n_u + l];
            double          b = bern(in_u ? q : p, l, a);
            s = vec3{s.x + b * P.x, s.y + b * P.y, s.z + b * P.z};
        }
        Q.push_back(s);
    }
    int               at_min = edge == 1 || edge == 4;
    // m can exceed the degree: continuity 2 across v asks for a third derivative of a quadratic,
    // which has to come back as zero.
    std::vector<vec3> D = bez_end_derivs(Q, at_min ? 0.0 : 1.0, m);
    vec3              r = {0, 0, 0};
    double            f = 1.0;
    for (int j = 0; j <= m; j++) {
        // Outward from a min edge the parameter falls, so the odd powers of the step are negative.
        double g = (at_min && (j & 1)) ? -f : f;
        r = vec3{r.x + D[j].x * g, r.y + D[j].y * g, r.z + D[j].z * g};
        // f holds t^j / j!: for t = 0.2 it runs 1, 0.2, 0.02.
        f *= t / (j + 1);
    }
    return r;
}

TEST(SurfExtend, CarriesThePatchOnToTheContinuityKept)
{
    std::mt19937 rng(19);
    for (double size : SIZES)
        for (int rational : {0, 1})
            for (uint32_t edge : {1u, 2u, 4u, 8u})
                for (uint32_t cont = 0; cont <= 3; cont++) {
                    SCOPED_TRACE(testing::Message() << "size " << size << " rational "
                                                    << rational << " edge " << edge
                                                    << " continuity " << cont);
                    nurbs_surf B = bez_patch(rng, rational, size), src, ext;
                    // B stays unrefined as the reference for the Bernstein formulas, while the
                    // extension is made from src, which has the same shape but inner knots.
                    nurbs_surf_copy(&src, &B);
                    src.state = 0;
                    /* two spans each way, the shape the same */
                    double ku = 0.37, kv = 0.61;
                    ASSERT_EQ(nurbs_surf_refine_dir(&ku, 1, &src, 0), 0);
                    ASSERT_EQ(nurbs_surf_refine_dir(&kv, 1, &src, 1), 0);
                    surf_extend_opts opts = {0, cont, 0.35};
                    double           d    = 0.35;
                    ASSERT_EQ(nurbs_surf_extend_edge(&src, &ext, &opts, edge, d), 0);
                    // The extension's u runs along the edge and its v outward, whichever edge it
                    // is, so for edges 1 and 2 the patch's orders 4 and 3 change places.
                    int along_order = edge <= 2 ? 3 : 4, across_order = edge <= 2 ? 4 : 3;
                    EXPECT_EQ(ext.order_u, (uint32_t)along_order);
                    EXPECT_EQ(ext.order_v, (uint32_t)across_order);
                    // The knot put into src leaves two spans along the edge, which share a column:
                    // 2 * 2 + 1 = 5 for order 3 and 7 for order 4. Across there is a single span.
                    EXPECT_EQ(ext.n_u, (uint32_t)(2 * (along_order - 1) + 1));
                    EXPECT_EQ(ext.n_v, (uint32_t)across_order);
                    EXPECT_EQ(ext.v_range[0], 0.0);
                    EXPECT_EQ(ext.v_range[1], d);
                    EXPECT_EQ(!!(ext.flags & NURBS_RATIONAL), !!rational);
                    double dev = 0;
                    for (int i = 0; i <= 16; i++)
                        for (int j = 0; j <= 8; j++) {
                            double a = i / 16.0, t = d * j / 8, u, v;
                            vec3   got = surf_pt(&ext, a, t), want;
                            ext_uv(edge, a, t, &u, &v);
                            if (j == 0)   /* the joint is the edge itself */
                                dev = std::max(dev, vdist(got, surf_pt(&src, u, v)));
                            // across_taylor knows no weights, so these cases are held only by the
                            // edge itself and by the derivatives checked below.
                            if (rational && cont < 3)
                                continue;
                            // Continuity 3 reads B itself outside its range, as far as 1.35 or
                            // -0.35. Below that the terms go one order past the number: continuity
                            // 0 keeps the first derivative, 1 the second.
                            want = cont == 3 ? bez_surf_point(&B, u, v)
                                             : across_taylor(&B, edge, a, t, (int)cont + 1);
                            dev = std::max(dev, vdist(got, want));
                        }
                    EXPECT_LE(dev, 1e-10 * size);
                    /* across the joint the derivatives kept are the surface's,
                    ** rational or not */
                    int    m    = std::min((int)cont + 1, across_order - 1);
                    double ddev = 0;
                    for (int i = 0; i <= 8; i++) {
                        double a = i / 8.0, u, v;
                        ext_uv(edge, a, 0.0, &u, &v);
                        // Derivatives lie in rows of m + 1, the u order choosing the row and the v
                        // order the place in it. Hence outward is E[k] on the extension, and F[k *
                        // (m + 1)] or F[k] on the source.
                        std::vector<vec3> E((size_t)(m + 1) * (m + 1)), F(E.size());
                        nurbs_surf_eval_derivs(&ext, a, 0.0, m, E.data());
                        nurbs_surf_eval_derivs(&src, u, v, m, F.data());
                        for (int k = 1; k <= m; k++) {
                            vec3   e = E[(size_t)k];
                            vec3   f = edge <= 2 ? F[(size_t)k * (m + 1)] : F[(size_t)k];
                            double g = ((edge == 1 || edge == 4) && (k & 1)) ? -1.0 : 1.0;
                            double fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
                            // Dividing by size + fl makes the error relative for large derivatives
                            // and keeps it bounded where a derivative is near zero.
                            ddev = std::max(ddev, vdist(e, vec3{g * f.x, g * f.y, g * f.z}) /
                                                      (size + fl));
                        }
                    }
                    EXPECT_LE(ddev, 1e-9);
                    nurbs_surf_free(&ext);
                    nurbs_surf_free(&src);
                    nurbs_surf_free(&B);
                }
}

TEST(SurfExtend, RefusesNoEdgeOrNoLength)
{
    std::mt19937     rng(6);
    nurbs_surf       B = bez_patch(rng, 0, 1.0), ext;
    surf_extend_opts opts = {0, 1, 1.0};
    // Edge 0 names nothing, 3 and 12 name two edges each; the last two rows have a proper edge but
    // a length that is zero or negative.
    struct row {
        uint32_t edge;
        double   d;
    } rows[] = {{0, 1.0}, {3, 1.0}, {12, 1.0}, {2, 0.0}, {4, -0.5}};
    for (const row &r : rows) {
        // Unlike the failed join, which clears its output's net, a refused extension must leave
        // ext as it was; the mark 77 shows any write to the count.
        nurbs_surf_init(&ext);
        ext.n_u = 77;
        EXPECT_EQ(nurbs_surf_extend_edge(&B, &ext, &opts, r.edge, r.d), -1) << r.edge << " " << r.d;
        EXPECT_EQ(ext.n_u, 77u);
    }
    nurbs_surf_free(&B);
}
