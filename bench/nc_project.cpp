/*
** nc_project.cpp -- moves per second of laying a flat motion file onto a
** surface: a raster of 250 rows of 1000 short feed moves (a quarter of a
** million) over a wavy bicubic of 20 x 20 spans, each move one step, run
** as the roughing runs it (no questions, no tool display, the output in a
** memory-backed directory), with the zero-offset tool and with a ball,
** timed in thread CPU seconds; a whole run takes a few minutes. When
** OpenCASCADE is installed the same points are dropped along the tool
** axis onto the same surface by its curve/surface intersection (a line
** through each point) in the same run: the work of the zero-offset run
** without the file. At about 10 ms a point for the peer, the pair runs on
** the first 5 rows (5000 moves, a file of their own for ours). Before its
** clock each side's points are checked, failing its row otherwise: as many
** points as moves, each on the vertical through its move (the peer's at
** its parameters by our evaluation), and the two sides' heights within the
** system tolerance of each other. The peer has no tool offset: the ball
** run has no peer and says so.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_check.h"
#include "bench_env.h"
#include "bench_ratio.h"
#include "bench_tmp.h"
#include "../tests/toolpath/core/mread.h"
#include "curves/n_util.h"
#include "display/math_consts.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "platform/plat.h"
#include "surfaces/surf.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_project.h"
#include "toolpath/toolinfo.h"

#ifdef QX_HAVE_OCCT
#include <GeomAPI_IntCS.hxx>
#include <Geom_Line.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#endif

namespace {

const int ROWS = 250, PER_ROW = 1000, NMOVES = ROWS * PER_ROW;
/* the peer's intersection costs about 10 ms a point: the pair runs on the
** first 5 rows of the raster, a file of their own for ours */
const int PAIR_ROWS = 5, PAIR_MOVES = PAIR_ROWS * PER_ROW;
const char *const same_work = "the same 5000 points dropped along Z onto the same surface; every point on its "
                              "vertical, the heights within the system tolerance of each other";

struct setup {
    std::vector<double>   ku;
    std::vector<nurbs_cp> net;
    nurbs_surf            ns;
    std::vector<vec3>     pts;      /* the moves' end points */
    std::string           in, in_pair, out;

    setup()
    {
        bench_headless_up();
        for (int k = 0; k < 27; k++)
            ku.push_back(std::fmin(std::fmax(k - 3, 0), 20) / 20.0);
        for (int j = 0; j < 23; j++)
            for (int i = 0; i < 23; i++) {
                double x = i / 22.0, y = j / 22.0;
                net.push_back({x, y, 0.08 * std::sin(6 * M_PI * x) * std::cos(5 * M_PI * y) + 0.05 * x * y, 1});
            }
        nurbs_surf_init(&ns);
        ns.order_u = ns.order_v = 4;
        ns.n_u = ns.n_v = 23;
        ns.knots_u = ku.data();
        ns.knots_v = ku.data();
        ns.net = net.data();
        ns.u_range[0] = ns.v_range[0] = 0.0;
        ns.u_range[1] = ns.v_range[1] = 1.0;
        ns.u_lines = ns.v_lines = 10;
        /* the raster: rows back and forth, each move a step of 0.0009 */
        in = bench_tmp_file("proj_in.inc");
        in_pair = bench_tmp_file("proj_pair.inc");
        out = bench_tmp_file("proj_out.inc");
        write_raster(in, ROWS);
        write_raster(in_pair, PAIR_ROWS);
        std::snprintf(nc_proj_set.step, sizeof nc_proj_set.step, "0.05");
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "1.0");
    }

    /* The first rows of the raster as a motion file; the moves' points
    ** noted the first time. */
    void write_raster(const std::string &name, int rows)
    {
        std::vector<uint8_t> b(94, 0);
        b[0] = 59111 & 255;
        b[1] = 59111 >> 8;
        b[2] = 302 & 255;
        b[3] = 302 >> 8;
        auto rec = [&](int code, std::initializer_list<double> f, int extra = 0) {
            b.push_back((uint8_t)code);
            b.push_back((uint8_t)(2 * f.size() + (size_t)extra));
            for (double x : f) {
                float v = (float)x;
                uint8_t q[4];
                std::memcpy(q, &v, 4);
                b.insert(b.end(), q, q + 4);
            }
            b.insert(b.end(), 2 * (size_t)extra, 0);
        };
        const double z = 0.2;
        rec(0, {0.05, 0.05, 1.5});
        rec(11, {0.05, 0.05, z});
        bool note = pts.empty();
        for (int r = 0; r < rows; r++) {
            double y = 0.05 + 0.9 * r / (ROWS - 1);
            for (int c = 0; c < PER_ROW; c++) {
                double t = 0.9 * (c + 1) / PER_ROW, x = r % 2 ? 0.95 - t : 0.05 + t;
                if (c == PER_ROW - 1 && r + 1 < ROWS)
                    y = 0.05 + 0.9 * (r + 1) / (ROWS - 1);
                rec(1, {x, y, z});
                if (note)
                    pts.push_back({(float)x, (float)y, (float)z});
            }
        }
        rec(0, {0.5, 0.5, 1.5});
        FILE *f = std::fopen(name.c_str(), "wb");
        if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size())
            std::abort();
        std::fclose(f);
    }
    ~setup()
    {
        unlink(in.c_str());
        unlink(in_pair.c_str());
        unlink(out.c_str());
    }
};

setup &su()
{
    static setup s;
    return s;
}

/* The feed points of a motion file, in order. */
std::vector<vec3> feed_points(const std::string &name)
{
    std::vector<vec3> p;
    for (const mr_rec &r : mr_read(name).recs)
        if (r.code == MREC_FEED && r.words >= 6)
            p.push_back({mr_f32(r.data, 0), mr_f32(r.data, 4), mr_f32(r.data, 8)});
    return p;
}

/* Each side's heights, for the other side's check: [0] ours, [1] the peer's. */
std::vector<double> heights[2];

/* "" or what is wrong with a side's points (x, y as given; z as found). */
std::string check_points(int side, const std::vector<vec3> &got)
{
    const std::vector<vec3> want(su().pts.begin(), su().pts.begin() + PAIR_MOVES);
    char why[160] = "";
    if (got.size() != want.size())
        std::snprintf(why, sizeof why, "%zu points for %zu moves", got.size(), want.size());
    for (size_t i = 0; i < got.size() && !why[0]; i++) {
        double off = std::hypot(got[i].x - want[i].x, got[i].y - want[i].y);
        if (!(off <= tol_world))
            std::snprintf(why, sizeof why, "point %zu %.3g off its vertical", i, off);
    }
    heights[side].clear();
    for (const vec3 &q : got)
        heights[side].push_back(q.z);
    const std::vector<double> &other = heights[1 - side];
    for (size_t i = 0; i < other.size() && i < got.size() && !why[0]; i++)
        if (!(std::fabs(got[i].z - other[i]) <= tol_world))
            std::snprintf(why, sizeof why, "point %zu at height %.9g, the other side's %.9g", i, got[i].z, other[i]);
    return why;
}

/* The points of the output at the miss height; -1 without the file. */
long misses(const std::string &name)
{
    FILE *f = std::fopen(name.c_str(), "rb");
    if (!f)
        return -1;
    std::fclose(f);
    const float m = (float)cut_text_value(nc_proj_set.miss);
    long        miss = 0;
    for (const vec3 &q : feed_points(name))
        miss += (float)q.z == m;
    return miss;
}

void ours_run(benchmark::State &st, const char *name, double R, bool pair)
{
    const int moves = pair ? PAIR_MOVES : NMOVES;
    setup &s = su();
    surf_obj o;
    std::memset(&o, 0, sizeof o);
    if (surf_init_from_record(&o, SURF_MEM, &s.ns) != 0 || surf_open(&o) != 0)
        std::abort();
    tool_rec t{};
    t.kind = TLIB_MILL;
    t.radius = t.corner_radius = t.dim4 = R;
    auto run = [&] {
        mfile_tool_guard = 1;
        if (mfile_open_out(s.out.c_str(), 1) != 1)
            std::abort();
        nc_surface_offset_for_tool(&o, &t);
        nc_project_files_loop((pair ? s.in_pair : s.in).c_str(), &o, &t);
    };
    if (pair) {
        run();
        /* the plunge to the start comes out as a feed: the moves follow it */
        std::vector<vec3> got = feed_points(s.out);
        if (got.size() == (size_t)PAIR_MOVES + 1)
            got.erase(got.begin());
        std::string why = check_points(0, got);
        bench_ratio_checked(st, name, why.empty(), why.c_str());
    }
    bench_ratio_clock clock;
    for (auto _ : st)
        run();
    clock.note(st, name, (double)st.iterations() * moves);
    surf_close(&o);
    st.counters["at miss height"] = (double)misses(s.out);
    st.SetItemsProcessed(st.iterations() * moves);
}

void BM_project_zero(benchmark::State &st) { ours_run(st, "project zero-offset", 0.0, false); }
void BM_project_ball(benchmark::State &st) { ours_run(st, "project ball 0.02", 0.02, false); }
void BM_project_zero_5000(benchmark::State &st) { ours_run(st, "project zero-offset 5000", 0.0, true); }
BENCHMARK(BM_project_zero)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_project_ball)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_project_zero_5000)->Unit(benchmark::kMillisecond);

#ifdef QX_HAVE_OCCT

void BM_peer_drop(benchmark::State &st)
{
    setup &s = su();
    TColgp_Array2OfPnt poles(1, 23, 1, 23);
    for (int j = 0; j < 23; j++)
        for (int i = 0; i < 23; i++) {
            const nurbs_cp &c = s.net[(size_t)j * 23 + i];
            poles(i + 1, j + 1) = gp_Pnt(c.x, c.y, c.z);
        }
    TColStd_Array1OfReal    K(1, 21);
    TColStd_Array1OfInteger M(1, 21);
    for (int i = 0; i <= 20; i++) {
        K(i + 1) = i / 20.0;
        M(i + 1) = i == 0 || i == 20 ? 4 : 1;
    }
    Handle(Geom_BSplineSurface) surf = new Geom_BSplineSurface(poles, K, K, M, M, 3, 3);
    /* the highest point where the vertical through q meets the surface,
    ** with its parameters evaluated by ours for the check */
    std::vector<vec3> got;
    surf_obj          o;
    std::memset(&o, 0, sizeof o);
    if (surf_init_from_record(&o, SURF_MEM, &s.ns) != 0 || surf_open(&o) != 0)
        std::abort();
    long none = 0;
    auto run  = [&](bool keep) {
        none = 0;
        double sum = 0;
        for (int i = 0; i < PAIR_MOVES; i++) {
            const vec3   &q = s.pts[(size_t)i];
            GeomAPI_IntCS x(new Geom_Line(gp_Pnt(q.x, q.y, 0), gp_Dir(0, 0, 1)), surf);
            int           top = 0;
            for (int i = 1; x.IsDone() && i <= x.NbPoints(); i++)
                if (!top || x.Point(i).Z() > x.Point(top).Z())
                    top = i;
            if (!top) {
                none++;
                continue;
            }
            sum += x.Point(top).Z();
            if (keep) {
                double u, v, w;
                x.Parameters(top, u, v, w);
                vec2 uv{u, v};
                vec3 e;
                surf_eval(&o, SURF_Q_POINT, &uv, &e);
                got.push_back(e);
            }
        }
        benchmark::DoNotOptimize(sum);
    };
    run(true);
    surf_close(&o);
    {
        std::string why = check_points(1, got);
        bench_ratio_checked(st, "peer drop along Z", why.empty(), why.c_str());
    }
    bench_ratio_clock clock;
    for (auto _ : st)
        run(false);
    clock.note(st, "peer drop along Z", (double)st.iterations() * PAIR_MOVES);
    st.counters["no answer"] = (double)none;
    st.SetItemsProcessed(st.iterations() * PAIR_MOVES);
}
BENCHMARK(BM_peer_drop)->Unit(benchmark::kMillisecond)->Iterations(bench_iterations(1));
const int ratio_pairs = (bench_ratio_pair("project zero-offset 5000", "peer drop along Z", same_work),
                         std::printf("nc_project: the ball run has no peer (the peer has no tool offset)\n"), 0);

#endif

}   // namespace
