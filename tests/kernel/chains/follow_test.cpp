/*
** follow_test.cpp -- properties against random profiles of lines, arcs and
** splines stored shuffled and reversed: following rebuilds every profile,
** measuring sums the entity lengths, the spline walk continues as a fresh
** one would, and evaluation agrees with closed forms and differences.
*/
#include <cmath>
#include <set>

#include "env.h"

#include "curves/spl.h"
#include "database/dl.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "kernel/chain.h"
#include "kernel/ent_eval.h"

namespace {

double dist(const vec3 &a, const vec3 &b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

vec3 elem_end(uint32_t ref, int which)
{
    // The ends are taken in walking direction: for a reference with CHAIN_REV, which = 0 gives the
    // stored end point. That lets the test compare them with a and b of a piece, which are in
    // profile order.
    ent_eval_rec e{};
    ent_pt_dir_at(&e, ref, 1.0, which ? 1.0 : 0.0, 1.0);
    return e.pt;
}

struct Follow {
    int    closed;
    int    junction;        /* an extra line at vertex 3 */
    int    kinds;           /* 1 lines, 2 with arcs, 3 with splines */
};

} // namespace

TEST_F(Design, FollowingRebuildsRandomProfiles)
{
    const Follow cases[] = {
        /* 0 */ {1, 0, 1},
        /* 1 */ {1, 0, 2},
        /* 2 */ {1, 0, 3},
        /* 3 */ {0, 0, 3},
        /* 4 */ {1, 1, 3},
        /* 5 */ {0, 1, 2},
    };
    // One generator serves all cases in turn, so adding a case or an extra draw changes every
    // profile after it.
    std::mt19937 rng(2024);
    for (int ci = 0; ci < (int)(sizeof cases / sizeof cases[0]); ci++) {
        const Follow &c = cases[ci];
        for (int round = 0; round < 12; round++) {
            fresh_design();
            // Between 4 and 43 pieces; the junction needs ps[3] to exist.
            int n = 4 + (int)(rng() % 40);
            vec3 centre{(double)(rng() % 100), (double)(rng() % 100), (double)(rng() % 5)};
            std::vector<piece> ps = make_profile(rng, n, c.closed, centre, 20.0, c.kinds);
            int32_t spur = -1;
            if (c.junction) {
                // The spur runs radially outward and doubles the distance from the centre, so it
                // meets the profile only at vertex 3. With centre (10,10) and v = (25,10) it ends
                // at (40,10).
                vec3 v = ps[3].a, out{v.x + (v.x - centre.x), v.y + (v.y - centre.y), v.z};
                spur = add_line(v, out);
            }
            chain_params p{0, 2, 0, 0, 0.0, nullptr};
            ASSERT_EQ(chain_begin(1, 1, 2, &p), 0);
            chain_mark_candidates(0xFFFFFFFFu);
            menu_script.clear();
            menu_calls = 0;
            int ab = 0;
            // Passing the stored direction makes the chain run in profile order; the opposite
            // value would follow the profile backwards.
            ASSERT_EQ(chain_from_entity((uint32_t)ps[0].handle, ps[0].stored_reversed, nullptr, 0, &ab), 0);
            const chain_tab_rec *r = chain_rec_at(0);
            // Pieces 0, 1 and 2 lead to vertex 3, where the spur offers a second way on. The
            // branch menu then appears once, and the empty script answers 0, which ends the chain
            // with three elements.
            int want = c.junction ? 3 : n;
            SCOPED_TRACE("case " + std::to_string(ci) + " round " + std::to_string(round));
            ASSERT_EQ((int)r->count, want);
            EXPECT_EQ(menu_calls, c.junction ? 1 : 0);
            std::set<uint32_t> seen;
            double total = 0;
            for (int k = 0; k < want; k++) {
                uint32_t ref = chain_elem_ref(0, (uint32_t)k);
                EXPECT_EQ(ref & CHAIN_OFF_MASK, offset_of(ps[k].handle)) << k;
                EXPECT_EQ((ref & CHAIN_REV) != 0, ps[k].stored_reversed != 0) << k;
                seen.insert(ref & CHAIN_OFF_MASK);
                total += ps[k].length;
                if (k + 1 < want) {
                    EXPECT_LE(dist(elem_end(ref, 1), elem_end(chain_elem_ref(0, (uint32_t)k + 1), 0)), chain_tol);
                }
                EXPECT_LE(dist(elem_end(ref, 0), ps[k].a), 1e-9);
                EXPECT_LE(dist(elem_end(ref, 1), ps[k].b), 1e-9);
            }
            // As many distinct offsets as elements means that no entity was taken twice.
            EXPECT_EQ((int)seen.size(), want);
            EXPECT_EQ(chain_is_closed(0), c.closed && !c.junction ? 1 : 0);
            // The tolerance is relative: a profile of length 100 may be off by 2e-4.
            EXPECT_NEAR(chain_total_len(0), total, total * 2e-6);
            if (spur >= 0) {
                // The chain stopped at the branch, so the spur must still be a candidate.
                EXPECT_TRUE(chain_is_marked((uint32_t)spur));
            }
            /* a second chain from the middle of a closed loop takes every piece too */
            if (c.closed && !c.junction) {
                chain_new_record(1);
                // The first chain used up its candidates, so they are marked again before the same
                // loop can be followed into record 1.
                chain_mark_candidates(0xFFFFFFFFu);
                int m = n / 2;
                ASSERT_EQ(chain_from_entity((uint32_t)ps[m].handle, ps[m].stored_reversed, nullptr, 0, &ab), 0);
                EXPECT_EQ((int)chain_rec_at(1)->count, n);
                // Both records run the same way round, so with n = 10 the second chain starts at
                // element 5 of the first.
                EXPECT_EQ(chain_elem_ref(1, 0), chain_elem_ref(0, (uint32_t)m));
                EXPECT_EQ(chain_is_closed(1), 1);
            }
            chain_end();
        }
    }
}

/* A spline through random nodes; its handle. */
static int32_t random_spline(std::mt19937 &rng, int n)
{
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<vec3> p(n), t(n);
    vec3 at{0, 0, 0};
    for (int i = 0; i < n; i++) {
        p[i] = at;
        // x advances by 0 to 2 per node while y and z wander, so the spline never turns back in x
        // from node to node.
        at = vec3{at.x + 1 + u(rng), at.y + u(rng), at.z + 0.3 * u(rng)};
        // The x component is 1 before scaling, so the vector given to v3_unit is never zero.
        vec3 d{1, 0.5 * u(rng), 0.2 * u(rng)};
        v3_unit(&d);
        t[i] = d;
    }
    return add_spline(p, t);
}

/* The chord-polygon length before parameter t of a whole spline. */
static double chord_length_to(uint32_t off, double t)
{
    spl_header h;
    spl_get_header(&h, off);
    double L = 0;
    int k = 0;
    // Whole segments are added first, then the fraction of the one holding t. For t = 2.25 that is
    // chords 0 and 1 plus a quarter of chord 2. At the last node the loop has taken every chord,
    // and the check after it keeps from reading one beyond.
    for (; k + 1 < (int)h.n && k + 1 <= t; k++)
        L += spl_chord(k, &h);
    if (k + 1 < (int)h.n)
        L += (t - k) * spl_chord(k, &h);
    return L;
}

TEST_F(Design, SplineWalkContinuesAsAFreshWalk)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(0, 1);
    for (int round = 0; round < 20; round++) {
        fresh_design();
        uint32_t off = offset_of(random_spline(rng, 3 + (int)(rng() % 12)));
        double len = chain_ent_length(off);
        for (uint32_t ref : {off, off | CHAIN_REV}) {
            // Each direction starts without a position remembered from the other one.
            edp_reset();
            for (int step = 0; step < 60; step++) {
                double s = len * u(rng);
                double walked = 0, fresh = 0;
                // This call continues from where the previous step's walk stopped, which may lie
                // before or after s. The reset that follows makes the second call search from
                // scratch, and both must find the same parameter.
                edp(ref, s, len, &walked);
                edp_reset();
                edp(ref, s, len, &fresh);
                EXPECT_NEAR(walked, fresh, 1e-9) << "round " << round << " step " << step;
                // For a reversed reference s counts from the stored end, while the parameter found
                // still runs in stored direction. With len = 10 and s = 3, the chord length before
                // it must be 7.
                double along = ref & CHAIN_REV ? len - s : s;
                EXPECT_NEAR(chord_length_to(off, walked), along, 1e-9);
            }
        }
    }
}

TEST_F(Design, EvaluationAgreesWithClosedFormsAndDifferences)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const double h = 1e-6;
    for (int round = 0; round < 30; round++) {
        fresh_design();
        vec3 a{5 * u(rng), 5 * u(rng), 5 * u(rng)}, b{5 * u(rng), 5 * u(rng), 5 * u(rng)};
        uint32_t line = offset_of(add_line(a, b));
        // The end points are at least 2 apart in x, and the sweep stays between 0.2 and 2.7
        // radians, so arc_between has a proper chord and sine.
        arc_rec arc = arc_between(vec3{u(rng), u(rng), 2}, vec3{3 + u(rng), 1 + u(rng), 2}, 0.2 + 2.5 * (u(rng) + 1) / 2);
        uint32_t ao = offset_of(add_arc(arc));
        uint32_t so = offset_of(random_spline(rng, 5));
        double L = dist(a, b);
        struct Probe {
            uint32_t ref;
            // Distance from the start on a line or arc, but node parameter on the spline, where
            // 0.1 to 3.9 stays inside the range 0 to 4 of its five nodes.
            double   t;
        } probes[] = {{line, L * (u(rng) + 1) / 2}, {ao, arc.r * arc.sweep * (u(rng) + 1) / 2},
                      {so, 0.1 + 3.8 * (u(rng) + 1) / 2}};
        for (const Probe &p : probes) {
            // Near a node the two samples of the difference could fall in different segments,
            // whose chords and so whose speeds in t differ.
            if (p.ref == so && std::fabs(p.t - std::round(p.t)) < 1e-3)
                continue;
            ent_eval_rec e{}, lo{}, hi{};
            pepe(&e, p.ref, 1.0, p.t);
            pepe(&lo, p.ref, 1.0, p.t - h);
            pepe(&hi, p.ref, 1.0, p.t + h);
            vec3 cd{(hi.pt.x - lo.pt.x) / (2 * h), (hi.pt.y - lo.pt.y) / (2 * h), (hi.pt.z - lo.pt.z) / (2 * h)};
            vec3 want = e.pt;
            if (p.ref == line) {
                want = vec3{a.x + p.t * (b.x - a.x) / L, a.y + p.t * (b.y - a.y) / L, a.z + p.t * (b.z - a.z) / L};
            } else if (p.ref == ao) {
                // Arc length becomes an angle: 3 along an arc of radius 2 is 1.5 radians.
                double w = p.t / arc.r;
                vec3 ns;
                v3_cross(&ns, &arc.n, &arc.s);
                want = vec3{arc.c.x + arc.r * (std::cos(w) * arc.s.x + std::sin(w) * ns.x),
                            arc.c.y + arc.r * (std::cos(w) * arc.s.y + std::sin(w) * ns.y),
                            arc.c.z + arc.r * (std::cos(w) * arc.s.z + std::sin(w) * ns.z)};
            } else {
                /* the cubic Hermite segment from its two nodes */
                spl_header sh;
                spl_get_header(&sh, so);
                int k = (int)std::floor(p.t);
                double s = p.t - k;
                const spl_node_rec *n0 = spl_node(k, &sh), *n1 = spl_node(k + 1, &sh);
                double hh = std::fabs(n0->h);
                // Weights of the two points and the two tangents. At s = 0.5 they are 0.5, 0.5,
                // 0.125 and -0.125; at s = 0 only the first node's point counts.
                double w0 = 2 * s * s * s - 3 * s * s + 1, w1 = 3 * s * s - 2 * s * s * s,
                       w2 = s * s * s - 2 * s * s + s, w3 = s * s * s - s * s;
                want = vec3{w0 * n0->p[0] + w1 * n1->p[0] + hh * (w2 * n0->t[0] + w3 * n1->t[0]),
                            w0 * n0->p[1] + w1 * n1->p[1] + hh * (w2 * n0->t[1] + w3 * n1->t[1]),
                            w0 * n0->p[2] + w1 * n1->p[2] + hh * (w2 * n0->t[2] + w3 * n1->t[2])};
                // The difference was taken per unit of node parameter, while the tangent is per
                // unit of chord length, so it is divided by the segment's chord.
                v3_scale(&cd, 1.0 / hh);
            }
            // The point is held to rounding error, but the tangent only to 1e-6, as it is compared
            // with a finite difference.
            EXPECT_LE(dist(e.pt, want), 1e-12) << "round " << round;
            EXPECT_LE(dist(e.tan, cd), 1e-6) << "round " << round;
            /* reversed: the same point, the tangent turned; a speed ratio divides it */
            ent_eval_rec r{};
            pepe(&r, p.ref | CHAIN_REV, 2.0, p.t);
            // A bound of 0 demands exactly equal coordinates. Unlike the distance given to edp,
            // the parameter here is not mirrored by CHAIN_REV, so the same p.t names the same
            // point.
            EXPECT_LE(dist(r.pt, e.pt), 0.0);
            EXPECT_LE(dist(r.tan, vec3{-e.tan.x / 2, -e.tan.y / 2, -e.tan.z / 2}), 1e-15);
        }
    }
}
