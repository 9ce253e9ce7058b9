/* Chains nested by containment, the point tests and the test line. */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "display/math_consts.h"
#include "display/view.h"
#include "doubles.h"
#include "framework/tnode.h"
#include "kernel/ctree.h"
#include "toolpath/mfile.h"

namespace {
view_rec top_view()
{
    view_rec v{};
    view_set_standard(&v, 1);
    return v;
}

/* Chain index -> parent chain index (-1 for a root) and depth. */
struct placed {
    int parent;
    uint32_t depth;
};

// Walks the siblings from first and descends into each one's children with that chain as the
// parent. Roots are passed -1 as parent and have depth 1.
void collect(void *first, int parent, std::map<int, placed> &out)
{
    for (void *d = first; d; d = tnode_next(d)) {
        int c = static_cast<chain_rec *>(d)->chain;
        out[c] = {parent, tnode_depth(d)};
        collect(tnode_first_child(d), c, out);
    }
}

struct built {
    std::map<int, placed> at;
    // How many chains were treated as open, as started from a point, and as taking part in the
    // nesting. In the cases below the three add up to the number of chains.
    uint32_t opened, pointed, nested;
    int rc;
};

built build(const std::vector<shape> &s, uint32_t flags, view_rec *view = nullptr)
{
    // The doubles read the global, so it must hold the shapes before ctree_build opens the first
    // chain.
    shapes = s;
    std::vector<uint32_t> idx(s.size());
    for (uint32_t i = 0; i < idx.size(); i++)
        idx[i] = i;
    view_rec v = top_view();
    tnode_forest *f = tnode_forest_new(0);
    built b{};
    b.rc = ctree_build(view ? view : &v, idx.data(), static_cast<uint32_t>(idx.size()), flags, f,
                       &b.opened, &b.pointed, &b.nested);
    // The map keeps plain numbers copied from the nodes, so it stays valid after the forest is
    // freed.
    collect(tnode_first_root(f), -1, b.at);
    ctree_free(f);
    return b;
}
}  // namespace

TEST(Ctree, NestingCases)
{
    // The same square in two special states: with its last side missing, and started from a point.
    // By default neither takes part in the nesting, so a square inside them stays a root.
    shape open_sq = square(0, 0, 10, 1);
    open_sq.closed = 0;
    shape pointed = square(0, 0, 10, 1);
    pointed.pointed = 1;
    // The wanted placements go by chain number, not by position in the tree. In case 2 the
    // smallest square comes first but ends up at depth 3, inside chain 2, which lies inside chain
    // 1: the order of input does not matter. Cases 6 and 7 differ only in CTREE_SAME_DEPTH, which
    // keeps a chain at z = 5 from nesting in one at z = 0. Case 9 repeats case 3 with
    // CTREE_NEST_OPEN, and the open square then holds the inner one.
    struct {
        int n;
        std::vector<shape> s;
        uint32_t flags;
        std::vector<placed> want;   /* per chain */
        uint32_t opened, pointed, nested;
    } cases[] = {
        {1, {circle(0, 0, 5, 1), circle(0, 0, 2, 1)}, 0, {{-1, 1}, {0, 2}}, 0, 0, 2},
        {2, {square(0, 0, 1, 1), square(0, 0, 9, 0), square(0, 0, 4, 1)}, 0,
         {{2, 3}, {-1, 1}, {1, 2}}, 0, 0, 3},
        {3, {open_sq, square(0, 0, 3, 1)}, 0, {{-1, 1}, {-1, 1}}, 1, 0, 1},
        {4, {square(0, 0, 1, 1), square(0, 0, 9, 0)}, CTREE_ALL_OPEN, {{-1, 1}, {-1, 1}}, 2, 0,
         0},
        {5, {square(0, 0, 2, 1), square(5, 0, 2, 1)}, 0, {{-1, 1}, {-1, 1}}, 0, 0, 2},
        {6, {square(0, 0, 9, 1), square(1, 0, 2, 1, 5.0)}, CTREE_SAME_DEPTH, {{-1, 1}, {-1, 1}},
         0, 0, 2},
        {7, {square(0, 0, 9, 1), square(1, 0, 2, 1, 5.0)}, 0, {{-1, 1}, {0, 2}}, 0, 0, 2},
        {8, {pointed, square(0, 0, 3, 1)}, 0, {{-1, 1}, {-1, 1}}, 0, 1, 1},
        {9, {open_sq, square(0, 0, 3, 1)}, CTREE_NEST_OPEN, {{-1, 1}, {0, 2}}, 0, 0, 2},
        {10, {circle(0, 0, 5, 0), square(0, 0, 3, 1), circle(0, 0, 1, 0)}, 0,
         {{-1, 1}, {0, 2}, {1, 3}}, 0, 0, 3},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        built b = build(c.s, c.flags);
        EXPECT_EQ(b.rc, 0);
        // Chains left out of the nesting must be in the forest too, as roots; the check also keeps
        // the map lookups below from adding missing entries unnoticed.
        ASSERT_EQ(b.at.size(), c.s.size());
        for (size_t i = 0; i < c.want.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(b.at[static_cast<int>(i)].parent, c.want[i].parent);
            EXPECT_EQ(b.at[static_cast<int>(i)].depth, c.want[i].depth);
        }
        EXPECT_EQ(b.opened, c.opened);
        EXPECT_EQ(b.pointed, c.pointed);
        EXPECT_EQ(b.nested, c.nested);
    }
}

TEST(Ctree, RecordsAndSideCodes)
{
    view_rec v = top_view();
    shapes = {square(0, 0, 2, 1), square(0, 0, 2, 0), circle(1, 1, 3, 1)};
    struct {
        int n;
        uint32_t chain;
        vec3 p;
        // A record's code is the side number of its interior, so a point is inside when
        // ctree_pt_side returns that code. Chains 0 and 1 are the same square drawn both ways and
        // need opposite answers for the same point.
        int side_is_code;   /* 1 inside, 0 outside, -1 on the chain */
    } cases[] = {
        {1, 0, {0.5, 0.3, 0}, 1},  {2, 0, {5, 0.3, 0}, 0},  {3, 0, {2, 0.5, 0}, -1},
        {4, 1, {0.5, 0.3, 0}, 1},  {5, 1, {-3, 1, 0}, 0},   {6, 0, {1.9, 1.9, 0}, 1},
        {7, 2, {1, 1.5, 0}, 1},    {8, 2, {4.5, 1, 0}, 0},  {9, 0, {3, 3, 0}, 0},
        {10, 1, {-2, -2, 0}, -1},  /* on a corner */
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        chain_rec r;
        ASSERT_EQ(ctree_rec_fill(c.chain, &v, 0, 0, &r), 0);
        int code = static_cast<int>(ctree_rec_code(&r));
        // Code 1 is what a plain line gets, so a closed chain must not have it.
        EXPECT_NE(code, 1);
        int side = ctree_pt_side(&r, &c.p, &v);
        if (c.side_is_code < 0) {
            EXPECT_EQ(side, CTREE_ON);
        } else {
            EXPECT_EQ(side == code, c.side_is_code == 1);
        }
        if (c.side_is_code >= 0) {
            // ctree_pt_inside returns 0 for a point inside. Points on the chain are left out, as
            // only ctree_pt_side reports them separately.
            EXPECT_EQ(ctree_pt_inside(&c.p, nullptr, &r) == 0, c.side_is_code == 1);
        }
        // Filling a record opens its curve, so each one is released and closed before the next
        // replaces it.
        curve_table_release(&r.curve);
        curve_close(&r.curve);
    }
    /* opposite turning senses give opposite codes; the box holds the corners */
    chain_rec a, b;
    ASSERT_EQ(ctree_rec_fill(0, &v, 0, 0, &a), 0);
    ASSERT_EQ(ctree_rec_fill(1, &v, 0, 0, &b), 0);
    // The two codes of a closed chain add up to 5; the tests on size below use 5 - code for the
    // opposite sense.
    EXPECT_EQ(ctree_rec_code(&a) + ctree_rec_code(&b), 5u);
    EXPECT_DOUBLE_EQ(a.xmin, -2);
    EXPECT_DOUBLE_EQ(a.ymax, 2);
    // The squares differ only in their turning sense, which the comparison must not take into
    // account.
    EXPECT_EQ(ctree_rec_cmp(&a, &b), 0);
    vec3 p, d;
    ASSERT_EQ(ctree_rec_start(&p, &d, &a), 0);
    // The curve starts at the first corner of the shape, the lower left one.
    EXPECT_NEAR(p.x, -2, 1e-12);
    EXPECT_NEAR(p.y, -2, 1e-12);
    for (chain_rec *r : {&a, &b}) {
        curve_table_release(&r->curve);
        curve_close(&r->curve);
    }
}

TEST(Ctree, TestLineEnds)
{
    view_rec *tool = mfile_tool_plane();
    shapes = {square(0, 0, 2, 1)};
    view_rec v = top_view();
    chain_rec c;
    ASSERT_EQ(ctree_rec_fill(0, &v, 0, 0, &c), 0);
    // end is the point before the tolerance is added. In case 4 the line from x = -5 stops at the
    // near edge x = -2 and not at the far one; in case 3 the box lies behind the start, so the
    // line takes the length of d itself and ends at 6.
    struct {
        int n;
        vec3 p, d;
        vec3 end;
    } cases[] = {
        {1, {0.5, 0.5, 0}, {1, 0, 0}, {2, 0.5, 0}},        /* to the edge x = xmax */
        {2, {0.5, 0.5, 0}, {0, 1, 0}, {0.5, 2, 0}},
        {3, {5, 0, 0}, {1, 0, 0}, {6, 0, 0}},              /* away from the box: p + d */
        {4, {-5, 0, 0}, {3, 0, 0}, {-2, 0, 0}},            /* from outside: the near edge */
        {5, {0, 0, 0}, {1, 1, 0}, {2, 2, 0}},              /* into a corner */
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.n);
        chain_rec line;
        // The record starts out zeroed, as the line record l further down does.
        std::memset(&line, 0, sizeof line);
        ASSERT_EQ(tplane_test_line(&line, &k.p, &k.d, &c, tool, 1), 0);
        vec3 a, e;
        ASSERT_EQ(ctree_rec_start(&a, nullptr, &line), 0);
        ASSERT_EQ(ctree_rec_end(&e, nullptr, &line), 0);
        vec3 u = k.d;
        // The overshoot is measured along the unit direction while d has any length: in case 5
        // each coordinate of the end is 2 plus tol_world / sqrt(2).
        v3_unit(&u);
        /* both ends reach TOLERANCE beyond p and the edge */
        EXPECT_NEAR(a.x, k.p.x - u.x * tol_world, 1e-9);
        EXPECT_NEAR(a.y, k.p.y - u.y * tol_world, 1e-9);
        EXPECT_NEAR(e.x, k.end.x + u.x * tol_world, 1e-9);
        EXPECT_NEAR(e.y, k.end.y + u.y * tol_world, 1e-9);
        curve_table_release(&line.curve);
        curve_close(&line.curve);
    }
    curve_table_release(&c.curve);
    curve_close(&c.curve);

    /* a curve with no control points to read: still a defined box, code 1 */
    chain_rec l;
    std::memset(&l, 0, sizeof l);
    vec3 a = {1, 2, 0}, b = {4, -3, 0};
    ASSERT_EQ(ctree_rec_line(&l, &a, &b), 0);
    ASSERT_EQ(curve_open(&l.curve), 0);
    // A value the call could not compute from this line, so that a write despite the failure would
    // show.
    double xmax = 7;
    EXPECT_EQ(ctree_rec_bounds2(&l, &xmax, nullptr, nullptr, nullptr, &v), -1);
    EXPECT_EQ(xmax, 7.0);   /* nothing written */
    box2 bx;
    ASSERT_EQ(ctree_rec_view_box(&l, &v, &bx), 0);
    // Inequalities, because the box only has to hold both end points and may be larger.
    EXPECT_LE(bx.xmin, 1.0);
    EXPECT_GE(bx.xmax, 4.0);
    EXPECT_LE(bx.ymin, -3.0);
    EXPECT_GE(bx.ymax, 2.0);
    EXPECT_EQ(ctree_rec_orient(&l, &v, chain_tol), 1);
    curve_close(&l.curve);
}

TEST(Ctree, ProgressEveryHalfSecond)
{
    // The cases build on each other and must stay in this order: ctree_progress remembers when it
    // last showed a message. After the one at 100000 the tick 100499 is too early and 100500 is
    // due; that message starts the next half second, so 101000 is due again. In case 8 the
    // unsigned difference 200 - 4294967000 wraps to 496, and 100 ms later 596 is enough.
    struct {
        int n;
        uint32_t tick;
        uint32_t done;
        int shown;
    } cases[] = {
        {1, 100000, 0, 1}, {2, 100200, 5, 0}, {3, 100499, 5, 0}, {4, 100500, 5, 1},
        {5, 100600, 10, 0}, {6, 101000, 10, 1}, {7, 4294967000u, 10, 1},
        {8, 200, 10, 0},   /* the clock wrapped: 496 ms passed */
        {9, 300, 10, 1},
    };
    fake_tick = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        prompts.clear();
        fake_tick = c.tick;
        ctree_progress(c.done, 20);
        ASSERT_EQ(prompts.size(), static_cast<size_t>(c.shown));
        if (c.shown) {
            EXPECT_EQ(prompts[0].n, 980);
            // The argument is the percentage done: 5 of 20 gives 25.
            EXPECT_DOUBLE_EQ(prompts[0].f, c.done * 5.0);
        }
    }
}

/* Random disjoint and nested circles and star polygons: each parent is the
** smallest shape holding the child, by brute-force containment. */
TEST(Ctree, RandomNestingAgainstBruteForce)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> uni(0, 1);
    int children = 0, deep = 0;
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE(round);
        // The circle around a shape. Positions are settled on these discs first, and each is then
        // turned into a circle or a polygon within it.
        struct disc {
            double x, y, r;
        };
        std::vector<disc> discs;
        int want = 6 + round % 7;
        // The limit on tries ends the search when no room is left; the round then runs with fewer
        // discs.
        for (int tries = 0; (int)discs.size() < want && tries < 5000; tries++) {
            disc d = {uni(rng) * 100, uni(rng) * 100, 2 + uni(rng) * 30};
            // Without this bias towards existing discs, deep nesting would be rare. The new radius
            // is 0.1 to 0.45 of the chosen one.
            if (!discs.empty() && uni(rng) < 0.6) {   /* inside one already made */
                const disc &e = discs[rng() % discs.size()];
                d.r = e.r * (0.1 + 0.35 * uni(rng));
                double a = uni(rng) * 6.28, off = uni(rng) * (0.6 * e.r - d.r - 0.5);
                d.x = e.x + off * std::cos(a);
                d.y = e.y + off * std::sin(a);
            }
            bool ok = true;
            // A disc is kept only if it is clearly apart from or clearly within each earlier one.
            // For radii 10 and 2, centres more than 12.5 apart count as separate and less than 3.5
            // apart as nested; anything between is thrown away, since the expected parent would be
            // doubtful.
            for (const disc &e : discs) {
                double dist = std::hypot(d.x - e.x, d.y - e.y);
                double big = std::max(d.r, e.r), small = std::min(d.r, e.r);
                bool apart = dist > d.r + e.r + 0.5;
                bool inside = dist + small < 0.6 * big - 0.5;
                if (!apart && !inside)
                    ok = false;
            }
            if (ok)
                discs.push_back(d);
        }
        std::vector<shape> s;
        for (const disc &d : discs) {
            int ccw = uni(rng) < 0.5;
            if (uni(rng) < 0.4) {
                s.push_back(circle(d.x, d.y, d.r, ccw));
                continue;
            }
            shape p{};
            p.kind = 0;
            p.closed = 1;
            p.ccw = ccw;
            // 3 to 11 corners at equal angles, each between 0.6 and 1 of the radius from the
            // centre.
            int n = 3 + static_cast<int>(uni(rng) * 9);
            double a0 = uni(rng) * 6.28;
            for (int i = 0; i < n; i++) {
                double a = a0 + 6.283185307179586 * i / n, rr = d.r * (0.6 + 0.4 * uni(rng));
                p.pts.push_back({d.x + rr * std::cos(a), d.y + rr * std::sin(a), 0});
            }
            // The first corner stays in place, so that pts[0] is the start point whichever way the
            // polygon turns.
            if (!ccw)
                std::reverse(p.pts.begin() + 1, p.pts.end());
            s.push_back(p);
        }
        built b = build(s, 0);
        ASSERT_EQ(b.at.size(), s.size());
        for (size_t i = 0; i < s.size(); i++) {
            // One point stands for the whole child, which is enough because the outlines do not
            // cross. For a circle it is the point where its curve begins.
            vec3 start = s[i].kind == 1 ? vec3{s[i].c.x + s[i].r, s[i].c.y, 0} : s[i].pts[0];
            int parent = -1;
            // Of all shapes holding the start point the one with the smallest area is the direct
            // parent; the others are its ancestors. The shape itself is skipped, since its start
            // lies on its own outline.
            for (size_t j = 0; j < s.size(); j++)
                if (j != i && shape_contains(s[j], start) &&
                    (parent < 0 || shape_area(s[j]) < shape_area(s[parent])))
                    parent = static_cast<int>(j);
            SCOPED_TRACE(i);
            EXPECT_EQ(b.at[static_cast<int>(i)].parent, parent);
            children += parent >= 0;
            deep += b.at[static_cast<int>(i)].depth >= 3;
        }
    }
    // Guards against a test that passes for want of nesting: if the random layouts held only
    // roots, the comparison above would prove little.
    EXPECT_GT(children, 10);   /* the fixtures do nest */
    EXPECT_GT(deep, 0);
}

/* A closed chain's turning sense is told alike at every size: concave
** and convex outlines drawn both ways at sizes 1e-3, 1 and 1e3, with the
** system tolerance as it stands. */
TEST(Ctree, TurningSenseAtEverySize)
{
    view_rec v = top_view();
    const std::vector<std::vector<vec3>> outlines = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {2, 0, 0}, {2, 0.3, 0}, {0.3, 0.3, 0}, {0.3, 2, 0}, {0, 2, 0}},            /* an L */
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.9, 0.2, 0}, {0.1, 0.2, 0}, {0, 1, 0}},            /* a U */
        {{0, 0, 0}, {3, 0, 0}, {3, 0.05, 0}, {2.95, 0.05, 0}, {2.95, 0.02, 0}, {0, 0.02, 0}},  /* a hook */
    };
    for (size_t k = 0; k < outlines.size(); k++) {
        // Filled in the order counter-clockwise, clockwise for each size: entries 0 and 1 belong
        // to 1e-3, 2 and 3 to 1, 4 and 5 to 1e3. Hence i % 2 picks the same sense at the smallest
        // size, and i / 2 is the size index.
        std::vector<int> codes;
        for (double size : {1e-3, 1.0, 1e3}) {
            shapes.clear();
            for (int ccw : {1, 0}) {
                shape s{};
                s.kind = 0;
                for (const vec3 &p : outlines[k])
                    s.pts.push_back(vec3{p.x * size, p.y * size, 0});
                if (!ccw)
                    std::reverse(s.pts.begin(), s.pts.end());
                s.ccw    = ccw;
                s.closed = 1;
                shapes.push_back(s);
            }
            for (uint32_t c = 0; c < 2; c++) {
                chain_rec r;
                ASSERT_EQ(ctree_rec_fill(c, &v, 0, 0, &r), 0);
                codes.push_back((int)ctree_rec_code(&r));
                curve_table_release(&r.curve);
                curve_close(&r.curve);
            }
        }
        for (size_t i = 2; i < codes.size(); i++)
            EXPECT_EQ(codes[i], codes[i % 2]) << "outline " << k << " size index " << i / 2;
        EXPECT_EQ(codes[0] + codes[1], 5) << "outline " << k;
    }
}

/* The turning sense of a closed chain at sizes 1e-3, 1 and 1e3: stars,
** slivers, and both slanted steeply out of the view plane (their outline in
** the view is thin), against the sense they were drawn with. The probe once
** stood a fixed distance off the box, far outside a small part. */
TEST(Ctree, OrientationAtEverySize)
{
    view_rec v = top_view();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    const double sizes[3] = {1e-3, 1.0, 1e3};
    int wrong[3] = {0, 0, 0};
    for (int k = 0; k < 200; k++) {
        int ccw = static_cast<int>(rng() % 2);
        std::vector<vec3> pts;
        if (k % 3 == 0) {
            /* a thin triangle at a random slant */
            double a = 2 * M_PI * U(rng), w = 0.005 + 0.02 * U(rng);
            double c = std::cos(a), sn = std::sin(a);
            pts = {{c, sn, 0}, {-c - w * sn, -sn + w * c, 0}, {-c + w * sn, -sn - w * c, 0}};
        } else {
            /* a star round the origin, spikes or radii 0.2..1 */
            int n = 5 + static_cast<int>(rng() % 20);
            for (int i = 0; i < n; i++) {
                // Odd k gives mild radii; even k gives corners either at 1 or close to the centre,
                // which makes deep, narrow notches.
                double r = k % 2 ? 0.2 + 0.8 * U(rng) : (rng() % 2 ? 1.0 : 0.02 + 0.05 * U(rng));
                double a = 2 * M_PI * i / n + (k % 7) * 0.3;
                pts.push_back({r * std::cos(a), r * std::sin(a), 0});
            }
        }
        // Twice the signed area, positive for a counter-clockwise outline. The sense is measured
        // and not assumed, and the points are reversed if it differs from the one drawn by lot.
        double turn = 0;
        for (size_t i = 0; i < pts.size(); i++) {
            const vec3 &a = pts[i], &b = pts[(i + 1) % pts.size()];
            turn += a.x * b.y - a.y * b.x;
        }
        if ((turn > 0) != (ccw == 1))
            std::reverse(pts.begin(), pts.end());
        if (k % 4 == 1) {
            // The outline is turned about X by 1.2 to 1.55 radians. At 1.55 the cosine is about
            // 0.02, so the view sees only a fiftieth of the height, but it stays positive and the
            // sense is kept.
            double tilt = 1.2 + 0.35 * (k % 5) / 4.0;   /* below a right angle: same sense */
            for (vec3 &e : pts)
                e = {e.x, e.y * std::cos(tilt), e.y * std::sin(tilt)};
        }
        for (int si = 0; si < 3; si++) {
            SCOPED_TRACE(testing::Message() << "case " << k << " size " << sizes[si]);
            shape s{};
            s.closed = 1;
            s.ccw = ccw;
            for (const vec3 &e : pts)
                s.pts.push_back({sizes[si] * e.x, sizes[si] * e.y, sizes[si] * e.z});
            // The counter-clockwise circle of the same size serves as the reference: its code is
            // the one wanted for a counter-clockwise outline, and 5 minus it for a clockwise one.
            // No code number has to be written into the test.
            shapes = {s, circle(0, 0, sizes[si], 1)};
            chain_rec a, c;
            ASSERT_EQ(ctree_rec_fill(0, &v, 0, 0, &a), 0);
            ASSERT_EQ(ctree_rec_fill(1, &v, 0, 0, &c), 0);
            uint32_t want = ccw ? ctree_rec_code(&c) : 5 - ctree_rec_code(&c);
            // Misses are counted per size and checked after the loop, so one run shows whether
            // failures gather at one size.
            wrong[si] += ctree_rec_code(&a) != want;
            for (chain_rec *q : {&a, &c}) {
                curve_table_release(&q->curve);
                curve_close(&q->curve);
            }
        }
    }
    for (int si = 0; si < 3; si++)
        EXPECT_EQ(wrong[si], 0) << "size " << sizes[si];
}
