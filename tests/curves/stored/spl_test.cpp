/*
** Hermite splines: any cubic put into nodes comes back with its first two
** derivatives, in memory and from the store; location clamps, one node,
** lengths of trimmed splines, the length cursor, trimmed segment walks and
** the nearest point on a cubic against dense sampling.
*/
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "curves/spl.h"
#include "env.h"
#include "surfaces/nurbs_ent.h"

namespace {

/* Q(t) = a + b t + c t^2 + d t^3 per coordinate. */
struct cubic {
    double a[3], b[3], c[3], d[3];
    // k picks the order of derivative: 0 the point, 1 the first, any other value the second. The
    // tests loop k from 0 to 2 and compare entry k of the evaluated results with at(t, k).
    vec3 at(double t, int k) const
    {
        double r[3];
        for (int i = 0; i < 3; i++) {
            if (k == 0)
                r[i] = a[i] + t * (b[i] + t * (c[i] + t * d[i]));
            else if (k == 1)
                r[i] = b[i] + t * (2 * c[i] + 3 * t * d[i]);
            else
                r[i] = 2 * c[i] + 6 * t * d[i];
        }
        return vec3{r[0], r[1], r[2]};
    }
};

double vdist(const vec3 &a, const vec3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

double vmag(const vec3 &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

/* An in-memory spline with node i at (x_i, 0, 0), tangent (1, 0, 0) and
** segment scale h[i]. */
spl_header *line_spline(const std::vector<double> &x, const std::vector<double> &h)
{
    // The spline comes from spl_alloc and the caller releases it with spl_free. EXPECT is used
    // because ASSERT returns without a value, which does not compile in a function that returns a
    // pointer.
    spl_header *s;
    EXPECT_EQ(spl_alloc(&s, (uint32_t)x.size()), 0);
    for (size_t i = 0; i < x.size(); i++) {
        spl_node_rec *n = spl_node_wr((int32_t)i, s);
        // Only the x components are written; y and z of the point and the tangent stay as
        // spl_alloc left them.
        n->p[0] = x[i];
        n->t[0] = 1.0;
        n->h = h[i];
    }
    return s;
}

}  // namespace

TEST_F(Design, SplineReproducesCubics)
{
    // Two nodes carrying the exact points and first derivatives of a cubic determine that cubic,
    // so each segment must match q up to rounding. The scales cover negative, tiny and large h,
    // and the stored flag sends half the cases through a record instead of memory.
    struct {
        int n;
        uint32_t nodes;
        double h;
        int stored;
    } cases[] = {{1, 2, 1.0, 0}, {2, 5, 0.37, 0}, {3, 7, -2.5, 0}, {4, 4, 13.0, 1},
                 {5, 9, -0.01, 1}, {6, 3, 250.0, 1}};
    // The fixed seed repeats the same cubics and parameters on every run, so a failing case can be
    // reproduced.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> co(-5, 5), uni(0, 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        cubic q;
        for (int i = 0; i < 3; i++)
            q.a[i] = co(rng), q.b[i] = co(rng), q.c[i] = co(rng), q.d[i] = co(rng);
        spl_header *m;
        ASSERT_EQ(spl_alloc(&m, c.nodes), 0);
        for (uint32_t i = 0; i < c.nodes; i++) {
            spl_node_rec *n = spl_node_wr((int32_t)i, m);
            vec3 P = q.at(i, 0), D = q.at(i, 1);
            double P3[3] = {P.x, P.y, P.z}, D3[3] = {D.x, D.y, D.z};
            // Tangents are divided by the magnitude of h while h itself keeps its sign. With h =
            // -2.5 a derivative of 5 is stored as tangent 2, and the evaluators only return 5 if
            // they multiply by 2.5 and ignore the sign.
            for (int k = 0; k < 3; k++)
                n->p[k] = P3[k], n->t[k] = D3[k] / std::fabs(c.h);
            n->h = c.h;
        }
        spl_header st;
        const spl_header *s = m;
        if (c.stored) {
            uint32_t off = 0;
            ASSERT_EQ(spl_store(m, m->mem, 0, &off, nullptr), 0);
            // spl_get_header reports success with 1, where spl_alloc and spl_store return 0. From
            // here s points at the local header st, whose nodes lie in the store.
            ASSERT_EQ(spl_get_header(&st, off), 1);
            s = &st;
        }
        // Node i sits at t = i, so the range ends at the node count minus one.
        double t1 = c.nodes - 1.0;
        std::vector<spl_pos> at;
        for (int i = 0; i < 40; i++)
            at.push_back({t1 * uni(rng), 0, 0});
        for (uint32_t i = 0; i < c.nodes; i++)
            at.push_back({(double)i, 0, 0});
        // These two lie outside the range by half of the 1e-8 tolerance. spl_locate must return 0
        // for them and leave t alone, so the end segments are evaluated slightly past their nodes.
        at.push_back({t1 + 0.5e-8, 0, 0});
        at.push_back({-0.5e-8, 0, 0});
        // p is a copy because spl_locate fills in s and seg and may move t; the original t is kept
        // to show that it did not move.
        for (spl_pos p : at) {
            double t = p.t;
            EXPECT_EQ(spl_locate(&p, s), 0);
            EXPECT_EQ(p.t, t);
            vec3 r[3];
            spl_seg_point(&r[0], s, &p);
            spl_seg_deriv1(&r[1], s, &p);
            spl_seg_deriv2(&r[2], s, &p);
            for (int k = 0; k < 3; k++) {
                vec3 w = q.at(t, k);
                // The tolerance is relative to the expected vector with a floor of 1, so values
                // near zero are not held to a vanishing bound, and it widens with t, where the
                // cubic terms grow.
                EXPECT_LE(vdist(r[k], w), 1e-12 * std::max(1.0, vmag(w)) * (1 + std::fabs(t)))
                    << "t " << t << " k " << k;
            }
        }
        /* the left-hand limit at inner nodes: segment i - 1 at s = 1 */
        for (uint32_t i = 1; i + 1 < c.nodes; i++) {
            // The position is filled in by hand because spl_locate puts a whole t at the start of
            // the segment on its right: t = 2 gives segment 2 with s = 0. Here t = 2 becomes
            // segment 1 with s = 1, which checks that the second derivative also agrees from the
            // left.
            spl_pos p{(double)i, 1.0, (int32_t)i - 1};
            vec3 r[3];
            spl_seg_point(&r[0], s, &p);
            spl_seg_deriv1(&r[1], s, &p);
            spl_seg_deriv2(&r[2], s, &p);
            for (int k = 0; k < 3; k++) {
                vec3 w = q.at(i, k);
                EXPECT_LE(vdist(r[k], w), 1e-12 * std::max(1.0, vmag(w)) * (1 + i));
            }
        }
        // m owns the nodes in both variants; st is only a local header and needs no release.
        spl_free(m);
    }
}

TEST_F(Design, SplineLocate)
{
    spl_header *s = line_spline({0, 1, 2, 3, 4}, {1, 1, 1, 1, 1});
    // Each row gives the trimmed range and the input t, then the expected return value and the
    // resulting t, s and segment.
    struct {
        int n;
        double t0, t1, t;
        int clamped;
        double t_out, s_out;
        int seg;
    } cases[] = {
        {1, 0, 4, 4 + 0.5e-8, 0, 4 + 0.5e-8, 1 + 0.5e-8, 3},
        {2, 0, 4, 4 + 1e-7, 1, 4 + 1e-8, 1 + 1e-8, 3},
        {3, 0, 4, -1e-7, 1, -1e-8, -1e-8, 0},
        {4, 0, 4, -0.5e-8, 0, -0.5e-8, -0.5e-8, 0},
        {5, 0, 4, 2.0, 0, 2.0, 0.0, 2},
        {6, 0, 4, 4.0, 0, 4.0, 1.0, 3},
        {7, 0.5, 3.25, 0.2, 1, 0.5 - 1e-8, 0.5 - 1e-8, 0},
        {8, 0.5, 3.25, 3.5, 1, 3.25 + 1e-8, 0.25 + 1e-8, 3},
        {9, 0.5, 3.25, 1e300, 1, 3.25 + 1e-8, 0.25 + 1e-8, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // Only the range on the header changes between rows; the five nodes stay. Clamping lands
        // 1e-8 beyond the end, not on it: with t1 = 3.25, t = 3.5 becomes 3.25 + 1e-8, which is
        // segment 3 at s = 0.25 + 1e-8. The last node has no segment of its own, so t = 4 is
        // segment 3 at s = 1.
        s->t0 = c.t0, s->t1 = c.t1;
        spl_pos p{c.t, 0, 0};
        EXPECT_EQ(spl_locate(&p, s), c.clamped);
        EXPECT_DOUBLE_EQ(p.t, c.t_out);
        // s is t less the segment number, so the rounding of t shows up in it and an exact
        // comparison would be too strict.
        EXPECT_NEAR(p.s, c.s_out, 1e-15);
        EXPECT_EQ(p.seg, c.seg);
    }
    spl_free(s);
}

/* One node: both ends of its single segment are node 0 with its own h. */
TEST_F(Design, SplineOneNode)
{
    spl_header *s;
    ASSERT_EQ(spl_alloc(&s, 1), 0);
    double t1 = s->t1;
    EXPECT_EQ(t1, 0.0);
    spl_node_rec *n = spl_node_wr(0, s);
    n->p[0] = 1, n->p[1] = 2, n->p[2] = 3;
    n->t[0] = 1, n->t[1] = -1, n->t[2] = 0.5;
    n->h = -4;
    // An index past the last node gives the last node, which is how the single segment finds its
    // right end.
    EXPECT_EQ(spl_node(5, s), spl_node(0, s));
    struct {
        int n;
        double t;
        int clamped;
    } cases[] = {{1, 0.0, 0}, {2, 0.5e-8, 0}, {3, 0.3, 1}, {4, -0.3, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        spl_pos p{c.t, 0, 0};
        EXPECT_EQ(spl_locate(&p, s), c.clamped);
        EXPECT_EQ(p.seg, 0);
        // With the same node at both ends the two point weights add up to 1 and leave the node
        // itself. The tangent weights add up to (u^3 - 2u^2 + u) + (u^3 - u^2) = 2u^3 - 3u^2 + u,
        // scaled by |h| = 4. For u = 1e-8 that makes f about 4e-8, far above the tolerance of
        // 1e-15, so a wrong scale would show.
        double u = p.s, f = 4 * (2 * u * u * u - 3 * u * u + u);
        vec3 r;
        spl_seg_point(&r, s, &p);
        EXPECT_NEAR(r.x, 1 + f, 1e-15);
        EXPECT_NEAR(r.y, 2 - f, 1e-15);
        EXPECT_NEAR(r.z, 3 + 0.5 * f, 1e-15);
    }
    double t;
    // One node has no length to walk, so the request for length 1 is refused with -1.
    EXPECT_EQ(spl_param_at_length_first(s, 1.0, &t), -1);
    EXPECT_EQ(spl_chord(0, s), 0.0);
    spl_free(s);
}

/* Lengths from the scales and from the chords, trimmed or not, against the
** overlap of [a, b] with each segment. */
TEST_F(Design, SplineLengths)
{
    // Scales 2, 3, 5, 7 differ from chords 1, 2, 3, 4, so the two measures cannot be confused. The
    // last scale, 11, belongs to a node that starts no segment and must not enter any sum.
    const std::vector<double> x = {0, 1, 3, 6, 10}, h = {2, -3, 5, 7, 11};
    spl_header *s = line_spline(x, h);
    // Length of the part of [a, b] inside segment [i, i + 1], or 0 when they do not meet. For 0.5
    // to 3.5 the parts are 0.5, 1, 1 and 0.5, so the scales give 1 + 3 + 5 + 3.5 = 12.5 and the
    // chords 7.5.
    auto overlap = [](double a, double b, int i) {
        return std::max(0.0, std::min(b, i + 1.0) - std::max(a, (double)i));
    };
    struct {
        int n;
        double t0, t1, a, b;
    } cases[] = {
        {1, 0, 4, 0.5, 3.5}, {2, 0, 4, 3.5, 0.5}, {3, 0, 4, 0.25, 0.75}, {4, 1.5, 3.2, 0.5, 3.5},
        {5, 1.5, 3.2, 0, 4},  {6, 0, 4, 2, 2},     {7, 0.2, 2.9, 1.0, 2.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        s->t0 = c.t0, s->t1 = c.t1;
        double a = std::min(c.a, c.b), b = std::max(c.a, c.b), want = 0, chord = 0;
        for (int i = 0; i < 4; i++) {
            want += overlap(a, b, i) * std::fabs(h[(size_t)i]);
            chord += overlap(a, b, i) * (x[(size_t)i + 1] - x[(size_t)i]);
        }
        // Neither the order of the arguments nor the trimmed range matters here: the row trimmed
        // to 1.5..3.2 still expects the full 12.5 for 0.5 to 3.5.
        EXPECT_NEAR(spl_length_between(c.a, c.b, s), want, 1e-12);
        /* the chord walk measures on the header's own range */
        if (a >= c.t0 && b <= c.t1) {
            double got;
            spl_chord_length_between(s, c.a, c.b, &got);
            // Unlike spl_length_between, the chord length is signed: from 3.5 back to 0.5 it is
            // -7.5.
            EXPECT_NEAR(got, c.b >= c.a ? chord : -chord, 1e-12);
        }
    }
    /* the cursor walks forward over growing lengths */
    s->t0 = 0, s->t1 = 4;
    double total = 2 + 3 + 5 + 7, t;
    ASSERT_EQ(spl_param_at_length_first(s, 0.0, &t), 0);
    EXPECT_EQ(t, 0.0);
    // The lengths run past the total of 17, where the last segment is carried on at its own scale.
    // L = 19.25 leaves 9.25 after the first three segments and gives t = 3 + 9.25 / 7, beyond the
    // last node.
    for (double L = 0.5; L < total + 3; L += 0.75) {
        SCOPED_TRACE(L);
        ASSERT_EQ(spl_param_at_length(s, L, &t), 0);
        /* inverse of the length: the t whose length from 0 is L */
        double A = 0, want = 0;
        int i = 0;
        // A length that ends exactly on a node counts as the start of the next segment: L = 5 uses
        // up 2 and 3 and gives t = 2.
        while (i < 3 && A + std::fabs(h[(size_t)i]) <= L)
            A += std::fabs(h[(size_t)i++]);
        want = i + (L - A) / std::fabs(h[(size_t)i]);
        EXPECT_NEAR(t, want, 1e-12);
        if (L <= total) {
            EXPECT_NEAR(spl_length_between(0, t, s), L, 1e-12);
        }
    }
    spl_free(s);
}

/* Walking the segments of a trimmed spline. */
TEST_F(Design, SplineTrimmedSegments)
{
    spl_header *s = line_spline({0, 1, 3, 6, 10}, {1, 2, 3, 4, 5});
    s->t0 = 0.5, s->t1 = 3.25;
    int32_t r[2];
    spl_node_range(r, r + 1, s);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 4);
    struct {
        int n, i;
        double fraction, start, length;
    } cases[] = {{1, 0, 0.5, 0.5, 0.5}, {2, 1, 1.0, 1.0, 2.0}, {3, 2, 1.0, 2.0, 3.0},
                 {4, 3, 0.25, 3.0, 1.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        // Only the part of a segment inside 0.5..3.25 counts. Segment 3 is covered from 3 to 3.25,
        // a fraction of 0.25, and with scale 4 its length is 1.
        EXPECT_DOUBLE_EQ(spl_seg_fraction(c.i, r, s), c.fraction);
        EXPECT_DOUBLE_EQ(spl_seg_start_param(c.i, r, s), c.start);
        EXPECT_DOUBLE_EQ(spl_seg_length(c.i, r, s), c.length);
    }
    struct {
        int n;
        double t, want;
    } maps[] = {{1, 0.0, 0.5}, {2, 0.5, 0.75}, {3, 1.0, 1.0}, {4, 2.0, 2.0}, {5, 3.5, 3.125},
                {6, 4.0, 3.25}};
    for (const auto &m : maps) {
        SCOPED_TRACE(m.n);
        double out;
        // Whole values of the input number the segments, and the fraction runs evenly over the
        // covered part of its segment. 0.5 is halfway through 0.5..1 and gives 0.75; 3.5 is
        // halfway through 3..3.25 and gives 3.125.
        spl_param_map_range(s, r[0], r[1], m.t, &out);
        EXPECT_DOUBLE_EQ(out, m.want);
    }
    struct {
        int n;
        double t0, t1;
        int32_t n_nodes, i0, i1;
    } ranges[] = {{1, 0, 4, 5, 0, 4}, {2, 0.9995, 2.0005, 5, 1, 2}, {3, -3, 9, 5, -1, 5},
                  {4, 2.5, 2.7, 5, 2, 3}};
    for (const auto &g : ranges) {
        SCOPED_TRACE(g.n);
        int32_t i0, i1;
        // The range is widened to the enclosing nodes, but an end within a small tolerance of a
        // node snaps to it: 0.9995..2.0005 gives nodes 1 to 2. Far outside, the indices stop one
        // step beyond the ends, at -1 and 5 for five nodes.
        spl_node_range_of(&i0, &i1, g.t0, g.t1, g.n_nodes);
        EXPECT_EQ(i0, g.i0);
        EXPECT_EQ(i1, g.i1);
    }
    // A segment number past the end gives the last chord, 10 - 6 = 4.
    EXPECT_DOUBLE_EQ(spl_chord(7, s), 4.0);
    spl_free(s);
}

/* The nearest point on a cubic against dense sampling. */
TEST_F(Design, SplineCubicNearest)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> co(-2, 2), uni(0, 1);
    for (int n = 1; n <= 30; n++) {
        SCOPED_TRACE(n);
        // Four coefficients per coordinate, constant term first, x then y then z.
        double coef[12];
        for (double &v : coef)
            v = co(rng);
        auto C = [&](double t, int k) {
            double r[3];
            for (int i = 0; i < 3; i++) {
                const double *c = coef + 4 * i;
                r[i] = k == 0 ? ((c[3] * t + c[2]) * t + c[1]) * t + c[0]
                              : (3 * c[3] * t + 2 * c[2]) * t + c[1];
            }
            return vec3{r[0], r[1], r[2]};
        };
        double ts = uni(rng);
        vec3 Q = C(ts, 0), D = C(ts, 1);
        /* a small offset across the curve */
        vec3 a{D.y, -D.x, 0};
        if (vmag(a) < 1e-3)
            a = vec3{0, D.z, -D.y};
        // The offset is scaled to a distance of 0.02, and every fifth round puts P on the curve
        // itself.
        double off = n % 5 == 0 ? 0.0 : 0.02 / vmag(a);
        vec3 P{Q.x + off * a.x, Q.y + off * a.y, Q.z + off * a.z};
        // t goes in as the starting guess, 0.01 off the answer, and comes back as the parameter
        // found.
        double t = ts + 0.01;
        double d2 = spl_cubic_nearest_dist2(&P, coef, &t);
        double best = 1e300;
        for (int i = 0; i <= 200000; i++) {
            double u = ts - 0.1 + 0.2 * i / 200000.0;
            vec3 c = C(u, 0);
            best = std::min(best, (c.x - P.x) * (c.x - P.x) + (c.y - P.y) * (c.y - P.y) +
                                      (c.z - P.z) * (c.z - P.z));
        }
        if (off == 0.0) {
            // With P on the curve the best distance is about zero and a relative bound would mean
            // nothing, so an absolute one is used: 1.6e-7 squared distance is a distance of 4e-4.
            EXPECT_LT(d2, 1.6e-7);
        } else {
            /* Newton stops once its step is below 1e-6 */
            EXPECT_GE(d2, best * (1 - 1e-9));
            EXPECT_LE(d2, best * (1 + 1e-4));
            EXPECT_NEAR(t, ts, 1e-3);
        }
    }
}

/* A spline built node by node gets a whole header. */
TEST_F(Design, SplineHeaderInitAt)
{
    ASSERT_EQ(ent_ptlist_set_type(ENT_SPLINE), 0);
    ASSERT_EQ(ent_ptlist_begin(7, 3), 0);
    for (int i = 0; i < 4; i++) {
        // The points lie on y = x^2 with matching derivatives (1, 2x, 0), so the spline is that
        // parabola and must give y = 6.25 at t = 2.5.
        vec3 p{(double)i, (double)(i * i), 0}, d{1, 2.0 * i, 0};
        ASSERT_EQ(ent_ptlist_add(&p, &d, 1.0), 0);
    }
    uint32_t off = db_end();
    ent_ptlist_end();
    ASSERT_EQ(ent_ptlist_set_type(ENT_POINT_LIST), 0);
    ASSERT_GT(db_end(), off);
    // The record is found by counting back from the end of the store: 52 bytes of headers and 56
    // for each of the four nodes. This needs it to be the last record written.
    off = db_end() - (52 + 4 * 56);
    auto b = store_bytes(off + 8, 44);
    // Past the 8-byte entity head, the whole 44-byte spline header must be zero but for the node
    // count at byte 0 and t1 = 3 at byte 20.
    std::vector<uint8_t> want(44, 0);
    want[0] = 4;
    double t1 = 3.0;
    std::memcpy(want.data() + 20, &t1, 8);
    EXPECT_EQ(b, want);
    spl_header h;
    ASSERT_EQ(spl_get_header(&h, off), 1);
    spl_pos p{2.5, 0, 0};
    spl_locate(&p, &h);
    vec3 r;
    spl_seg_point(&r, &h, &p);
    EXPECT_NEAR(r.x, 2.5, 1e-12);
    EXPECT_NEAR(r.y, 6.25, 1e-12);
    /* a stored header has no flags and a header at any offset takes one */
    ASSERT_EQ(spl_header_init_at(off, 2, 0), 0);
    b = store_bytes(off + 8, 44);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[2] | b[3], 0);
    // The count goes back to 4 so that the header matches the four nodes behind it again.
    ASSERT_EQ(spl_header_init_at(off, 4, 0), 0);
}
