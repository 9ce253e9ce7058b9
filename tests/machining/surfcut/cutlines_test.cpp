/*
** cutlines_test.cpp -- the cut lines against the test's geometry: parallel
** lines one step-over apart within the box, flow lines on a plane and a
** cylinder one step-over apart on the surface, and the pieces a closed
** boundary leaves against the test's point-in-polygon.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "../../surfaces/object/env.h"
#include "../../curves/nurbs_gen.h"
#include "fix.h"
#include "machining/ax3_job.h"

namespace {

struct cut_line {
    std::vector<std::pair<vec3, vec3>> segs;
};

/* Every line the job hands out, until 2 (a bound keeps a fault finite). */
std::vector<cut_line> all_lines(ax3_job *job)
{
    std::vector<cut_line> out(1);
    for (int guard = 0; guard < 100000; guard++) {
        vec3 a, b;
        int r = ax3_next_segment(job, &a, &b);
        if (r == 2)
            break;
        if (r == 1) {
            out.emplace_back();
            continue;
        }
        out.back().segs.push_back({a, b});
    }
    while (!out.empty() && out.back().segs.empty())
        out.pop_back();
    return out;
}

ax3_job parallel_job(double S, double step, uint32_t zigzag)
{
    ax3_job job{};
    job.tool_plane = top_view();
    job.zigzag = zigzag;
    job.step_over = step;
    job.tolerance = 1e-3 * S;
    job.box_min = {0, 0, 0};
    job.box_max = {S, 0.6 * S, 0.3 * S};
    double l = std::hypot(1.0, 0.3);
    job.cut_dir = {1 / l, 0.3 / l, 0};
    job.step_dir = {-0.3 / l, 1 / l, 0};
    job.line_point = job.box_min;
    return job;
}

double cross2(const vec3 &a, const vec3 &b) { return a.x * b.y - a.y * b.x; }

/* The test's own point-in-polygon (crossing parity). */
bool inside(const std::vector<vec3> &poly, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const vec3 &p = poly[i], &q = poly[j];
        if ((p.y > y) != (q.y > y) && x < (q.x - p.x) * (y - p.y) / (q.y - p.y) + p.x)
            in = !in;
    }
    return in;
}

/* A closed polygon as an order-2 curve in a chain record. */
void boundary_of(ax3_job *job, const std::vector<vec3> &poly, nurbs_curve *keep, const vec3 &in_pt)
{
    std::vector<nurbs_cp> cps;
    for (const vec3 &p : poly)
        cps.push_back({p.x, p.y, p.z, 1});
    cps.push_back(cps.front());
    std::vector<double> knots = {0};
    for (size_t i = 0; i < cps.size(); i++)
        knots.push_back((double)i);
    knots.push_back((double)cps.size() - 1);
    *keep = make_curve(2, knots, cps, 0);
    nurbs_curve *mem = keep;
    ASSERT_EQ(curve_init_from_data(&job->boundary.curve, CURVE_MEM_NURBS, &mem), 0);
    ASSERT_EQ(curve_open(&job->boundary.curve), 0);
    /* the side code of a point known inside (the orientation test of the
    ** set-up probes at an absolute distance, too far at small sizes) */
    int sense = ctree_pt_side(&job->boundary, &in_pt, &job->tool_plane);
    ASSERT_TRUE(sense == 2 || sense == 3);
    if (v3_dist(&poly[0], &poly[2]) > 0.1) {
        EXPECT_EQ(sense, ctree_rec_orient(&job->boundary, &job->tool_plane, 1e-9));
    }
    job->boundary_sense = (uint32_t)sense;
    job->boundary_state = 1;
}

}  // namespace

/* Parallel lines: one step-over apart, ends on the box, alternating with
** zigzag, ending with the first line that misses the box. */
TEST(CutLines, ParallelLines)
{
    for (double S : SCALES)
        for (uint32_t zz : {0u, 1u}) {
            SCOPED_TRACE(::testing::Message() << "size " << S << " zigzag " << zz);
            const double step = 0.07 * S;
            ax3_job job = parallel_job(S, step, zz);
            auto L = all_lines(&job);
            double reach = 0.6 * S * job.step_dir.y;   /* the far corner across */
            ASSERT_EQ(L.size(), (size_t)std::floor(reach / step) + 1);
            for (size_t k = 0; k < L.size(); k++) {
                ASSERT_EQ(L[k].segs.size(), 1u);
                const vec3 &a = L[k].segs[0].first, &b = L[k].segs[0].second;
                /* on line k: the offset across from the first line's point */
                for (const vec3 *p : {&a, &b}) {
                    double across = p->x * job.step_dir.x + p->y * job.step_dir.y;
                    EXPECT_NEAR(across, (double)k * step, 1e-12 * S);
                    EXPECT_GE(p->x, -1e-12 * S);
                    EXPECT_LE(p->x, S * (1 + 1e-12));
                    EXPECT_GE(p->y, -1e-12 * S);
                    EXPECT_LE(p->y, 0.6 * S * (1 + 1e-12));
                    bool on_edge = std::fabs(p->x) < 1e-9 * S || std::fabs(p->x - S) < 1e-9 * S ||
                                   std::fabs(p->y) < 1e-9 * S || std::fabs(p->y - 0.6 * S) < 1e-9 * S;
                    EXPECT_TRUE(on_edge);
                }
                const double l = std::hypot(1.0, 0.3);
                double along = ((b.x - a.x) * 1 + (b.y - a.y) * 0.3) / l;
                double want_sign = (zz && k % 2 == 1) ? -1 : 1;
                EXPECT_GT(along * want_sign, 0) << "line " << k;
            }
        }
}

namespace {

/* The flow job over a stored surface, its flags set on the loaded object. */
void flow_job(ax3_job *job, uint32_t entity, uint32_t flags, double step, uint32_t zigzag, double S)
{
    *job = ax3_job{};
    job->tool_plane = top_view();
    job->pattern = 1;
    job->zigzag = zigzag;
    job->step_over = step;
    job->tolerance = 1e-4 * S;
    surf_clear(&job->flow_surface);
    ASSERT_EQ(surf_load_at(&job->flow_surface, entity), 0);
    ASSERT_EQ(surf_set_flags(&job->flow_surface, flags), 0);
}

/* The points of a line in order: the first segment's start, then every end. */
std::vector<vec3> points_of(const cut_line &l)
{
    std::vector<vec3> p;
    for (auto &s : l.segs) {
        if (p.empty())
            p.push_back(s.first);
        else
            EXPECT_LE(v3_dist(&p.back(), &s.first), 1e-12 * (1 + v3_len(&s.first)));
        p.push_back(s.second);
    }
    return p;
}

}  // namespace

/* Flow lines on a plane: lines in u with flag bit 1, one step-over apart
** across, starting corner and directions by bits 2 and 3, zigzag turning
** every other line, the cut ending after the last whole line. */
TEST(CutLines, FlowLinesOnAPlane)
{
    for (double S : SCALES) {
        fresh_design();
        /* the remainders past the whole steps (0.08 and 0.06 of the size) stay
        ** above the system tolerance at every size, so the edge line is made */
        const double W = 0.5 * S, Lx = 0.9 * S, step = 0.14 * S;
        nurbs_surf pl = make_plane({0, 0, 0.1 * S}, {Lx, 0, 0}, {0, W, 0});
        uint32_t e = store_surf(&pl);
        struct row {
            uint32_t flags, zigzag;
        };
        for (const row &r : {row{2, 0}, row{2 | 4, 0}, row{2 | 8, 0}, row{2, 1}, row{0, 0}, row{8, 1}}) {
            SCOPED_TRACE(::testing::Message() << "size " << S << " flags " << r.flags << " zigzag " << r.zigzag);
            ax3_job job;
            flow_job(&job, e, r.flags, step, r.zigzag, S);
            auto L = all_lines(&job);
            const bool in_u = r.flags & 2;
            const double across_len = in_u ? W : Lx, along_len = in_u ? Lx : W;
            /* whole steps, then the line on the far edge */
            const size_t whole = (size_t)std::floor(across_len / step + 1e-9) + 1;
            ASSERT_EQ(L.size(), whole + 1);
            bool rev_across = in_u ? (r.flags & 8) : (r.flags & 4);
            bool rev_along = in_u ? (r.flags & 4) : (r.flags & 8);
            for (size_t k = 0; k < L.size(); k++) {
                auto p = points_of(L[k]);
                ASSERT_GE(p.size(), 2u);
                double off = k < whole ? (double)k * step : across_len;
                double want_across = rev_across ? across_len - off : off;
                bool back = rev_along != (r.zigzag && k % 2 == 1);
                for (const vec3 &q : p) {
                    EXPECT_NEAR(in_u ? q.y : q.x, want_across, 1e-9 * S);
                    EXPECT_NEAR(q.z, 0.1 * S, 1e-12 * S);
                }
                double a0 = in_u ? p.front().x : p.front().y, a1 = in_u ? p.back().x : p.back().y;
                EXPECT_NEAR(a0, back ? along_len : 0, 1e-9 * S) << "line " << k;
                EXPECT_NEAR(a1, back ? 0 : along_len, 1e-9 * S) << "line " << k;
            }
            ax3_job_free(&job);
        }
    }
}

/* Flow lines on a cylinder: circles in u one step-over apart up the
** axis; lines along v one step-over apart on the surface (the chord
** between neighbours). */
TEST(CutLines, FlowLinesOnACylinder)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        const double R = 0.4 * S, h = S, step = 0.15 * S;
        nurbs_surf cy = make_cylinder(R, h);
        uint32_t e = store_surf(&cy);
        ax3_job job;
        flow_job(&job, e, 2, step, 0, S);
        auto L = all_lines(&job);
        const size_t whole = (size_t)std::floor(h / step) + 1;
        ASSERT_EQ(L.size(), whole + 1);
        for (size_t k = 0; k < L.size(); k++)
            for (const vec3 &q : points_of(L[k])) {
                EXPECT_NEAR(q.z, k < whole ? (double)k * step : h, 1e-9 * S);
                EXPECT_NEAR(std::hypot(q.x, q.y), R, 1e-9 * S);
            }
        ax3_job_free(&job);
        flow_job(&job, e, 0, step, 0, S);
        L = all_lines(&job);
        for (size_t k = 0; k + 1 < L.size(); k++) {
            auto p = points_of(L[k]), q = points_of(L[k + 1]);
            EXPECT_NEAR(p.front().z, 0, 1e-9 * S);
            EXPECT_NEAR(p.back().z, h, 1e-9 * S);
            /* the surface's distance stepping is a linear estimate from the
            ** derivative where it starts (within 7 % on the rational circle) */
            if (k + 2 < L.size())
                EXPECT_NEAR(v3_dist(&p.front(), &q.front()), step, 0.1 * step) << "line " << k;
            else
                EXPECT_LE(v3_dist(&p.front(), &q.front()), 1.1 * step) << "the last, up to the seam";
        }
        ax3_job_free(&job);
    }
}

/* Parallel lines clipped by a concave boundary: every piece inside the
** test's polygon, and together all of each line that lies inside. */
TEST(CutLines, BoundaryPiecesAgainstThePolygon)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        ax3_job job = parallel_job(S, 0.031 * S, 1);
        /* an L with a notch */
        std::vector<vec3> poly = {{0.1 * S, 0.05 * S, 0}, {0.9 * S, 0.1 * S, 0}, {0.85 * S, 0.5 * S, 0},
                                  {0.6 * S, 0.55 * S, 0}, {0.55 * S, 0.25 * S, 0}, {0.4 * S, 0.3 * S, 0},
                                  {0.3 * S, 0.55 * S, 0}, {0.15 * S, 0.5 * S, 0}};
        nurbs_curve keep;
        boundary_of(&job, poly, &keep, {0.2 * S, 0.2 * S, 0});
        ax3_job raw = parallel_job(S, 0.031 * S, 1);
        auto L = all_lines(&job);
        auto R = all_lines(&raw);
        ASSERT_GT(R.size(), 10u);
        size_t li = 0;
        double tol = 1e-6 * S;
        for (size_t k = 0; k < R.size(); k++) {
            const vec3 &a = R[k].segs[0].first, &b = R[k].segs[0].second;
            double len = v3_dist(&a, &b);
            /* the inside length by dense sampling */
            const int N = 4000;
            int in = 0;
            for (int i = 0; i < N; i++) {
                double t = (i + 0.5) / N;
                in += inside(poly, a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
            }
            double want = len * in / N;
            double got = 0;
            /* the lines of the clipped job: the empty ones were dropped */
            if (want > 2 * len / N) {
                ASSERT_LT(li, L.size());
                for (auto &s : L[li].segs) {
                    got += v3_dist(&s.first, &s.second);
                    for (double t : {0.01, 0.5, 0.99}) {
                        double x = s.first.x + t * (s.second.x - s.first.x), y = s.first.y + t * (s.second.y - s.first.y);
                        EXPECT_TRUE(inside(poly, x, y)) << "line " << k << " at " << x / S << " " << y / S;
                    }
                    /* on the raw line */
                    EXPECT_LT(std::fabs(cross2({b.x - a.x, b.y - a.y, 0}, {s.first.x - a.x, s.first.y - a.y, 0})) / len, tol);
                }
                li++;
            }
            EXPECT_NEAR(got, want, 2 * len / N + tol) << "line " << k;
        }
        EXPECT_EQ(li, L.size());
        ax3_job_free(&job);
        nurbs_curve_free(&keep);
    }
}

/* A flow line that starts inside the boundary and leaves and re-enters
** it gives [start, c0] and [c1, end], never the piece between outside. */
TEST(CutLines, StartInsideCrossingTwice)
{
    for (double S : SCALES) {
        SCOPED_TRACE(::testing::Message() << "size " << S);
        fresh_design();
        nurbs_surf pl = make_plane({0.2 * S, 0.45 * S, 0}, {0.6 * S, 0, 0}, {0, 0.1 * S, 0});
        uint32_t e = store_surf(&pl);
        ax3_job job;
        flow_job(&job, e, 2, 0.04 * S, 0, S);
        std::vector<vec3> poly = {{0, 0, 0}, {S, 0, 0}, {S, S, 0}, {0.6 * S, S, 0}, {0.6 * S, 0.3 * S, 0},
                                  {0.4 * S, 0.3 * S, 0}, {0.4 * S, S, 0}, {0, S, 0}};
        nurbs_curve keep;
        boundary_of(&job, poly, &keep, {0.2 * S, 0.2 * S, 0});
        auto L = all_lines(&job);
        ASSERT_GE(L.size(), 3u);
        for (const cut_line &l : L) {
            ASSERT_EQ(l.segs.size(), 2u);
            double got = 0;
            for (auto &s : l.segs) {
                got += v3_dist(&s.first, &s.second);
                vec3 m{(s.first.x + s.second.x) / 2, (s.first.y + s.second.y) / 2, 0};
                EXPECT_TRUE(inside(poly, m.x, m.y)) << m.x / S << " " << m.y / S;
            }
            EXPECT_NEAR(got, 0.4 * S, 1e-6 * S);
        }
        ax3_job_free(&job);
        nurbs_curve_free(&keep);
    }
}

/* Runs of crossings: of two entries the later stays, of two exits the
** earlier. */
TEST(CutLines, CrossingRunsThinned)
{
    fresh_design();
    ax3_job job = parallel_job(1, 0.1, 0);
    std::vector<vec3> sq = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    nurbs_curve keep;
    boundary_of(&job, sq, &keep, {0.5, 0.5, 0});
    job.seg_dir = {1, 0, 0};
    /* the square's parameters: 0..1 bottom, 1..2 right, 2..3 top, 3..4 left */
    cci_rec list[4] = {{{0, 0.3, 0}, {0, 0.3, 0}, 0.1, 3.7}, {{0, 0.5, 0}, {0, 0.5, 0}, 0.2, 3.5},
                       {{1, 0.5, 0}, {1, 0.5, 0}, 0.8, 1.5}, {{1, 0.6, 0}, {1, 0.6, 0}, 0.9, 1.6}};
    std::vector<int> leaves;
    job.crossings = list;
    job.cross_count = 4;
    for (int k = 0; k < 4; k++)
        leaves.push_back(ax3_crossing_enters(&job, k));
    EXPECT_EQ(leaves, (std::vector<int>{0, 0, 1, 1})) << "entering at the left edge, leaving at the right";
    ax3_crossings_thin(&job);
    ASSERT_EQ(job.cross_count, 2);
    EXPECT_EQ(list[0].t1, 0.2);
    EXPECT_EQ(list[1].t1, 0.8);
    job.crossings = nullptr;
    job.cross_count = 0;
    ax3_job_free(&job);
    nurbs_curve_free(&keep);
}
