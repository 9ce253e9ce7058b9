/*
** nc_project.cpp -- moves per second of laying a flat motion file onto a
** surface: a raster of a million short feed moves over a wavy bicubic of
** 20 x 20 spans, each move one step, run as the roughing runs it (no
** questions, no tool display, the output in a memory-backed directory),
** with the zero-offset tool and with a ball. When OpenCASCADE is installed
** the same points are projected by its point-on-surface projection
** (initialised once for the surface) in the same run: a nearest-point
** answer, so the work per point is what is compared. Both sides report
** what they found: ours the points at the miss height, the peer the points
** it gave no answer for.
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_env.h"
#include "bench_ratio.h"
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
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#endif

namespace {

const int ROWS = 1000, PER_ROW = 1000, NMOVES = ROWS * PER_ROW;

struct setup {
    std::vector<double>   ku;
    std::vector<nurbs_cp> net;
    nurbs_surf            ns;
    std::vector<vec3>     pts;      /* the moves' end points */
    std::string           in, out;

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
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        in = std::string(dir) + "/qx_bench_proj_in_" + std::to_string(getpid()) + ".inc";
        out = std::string(dir) + "/qx_bench_proj_out_" + std::to_string(getpid()) + ".inc";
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
        pts.reserve(NMOVES);
        for (int r = 0; r < ROWS; r++) {
            double y = 0.05 + 0.9 * r / (ROWS - 1);
            for (int c = 0; c < PER_ROW; c++) {
                double t = 0.9 * (c + 1) / PER_ROW, x = r % 2 ? 0.95 - t : 0.05 + t;
                if (c == PER_ROW - 1 && r + 1 < ROWS)
                    y = 0.05 + 0.9 * (r + 1) / (ROWS - 1);
                rec(1, {x, y, z});
                pts.push_back({(float)x, (float)y, (float)z});
            }
        }
        rec(0, {0.5, 0.5, 1.5});
        FILE *f = std::fopen(in.c_str(), "wb");
        if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size())
            std::abort();
        std::fclose(f);
        std::snprintf(nc_proj_set.step, sizeof nc_proj_set.step, "0.05");
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "1.0");
    }
    ~setup()
    {
        unlink(in.c_str());
        unlink(out.c_str());
    }
};

setup &su()
{
    static setup s;
    return s;
}

/* The points of the output at the miss height. */
long misses(const std::string &name)
{
    FILE *f = std::fopen(name.c_str(), "rb");
    if (!f)
        return -1;
    std::vector<uint8_t> b;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    long miss = 0;
    float m = (float)cut_text_value(nc_proj_set.miss);
    for (size_t i = 94; i + 2 <= b.size();) {
        int code = b[i], words = b[i + 1];
        if (code == 1 && words >= 6) {
            float z;
            std::memcpy(&z, &b[i + 10], 4);
            miss += z == m;
        }
        i += 2 + 2 * (size_t)words;
    }
    return miss;
}

void ours_run(benchmark::State &st, const char *name, double R)
{
    setup &s = su();
    surf_obj o;
    std::memset(&o, 0, sizeof o);
    if (surf_init_from_record(&o, SURF_MEM, &s.ns) != 0 || surf_open(&o) != 0)
        std::abort();
    tool_rec t{};
    t.kind = TLIB_MILL;
    t.radius = t.corner_radius = t.dim4 = R;
    bench_ratio_clock clock;
    for (auto _ : st) {
        mfile_tool_guard = 1;
        if (mfile_open_out(s.out.c_str(), 1) != 1)
            std::abort();
        nc_surface_offset_for_tool(&o, &t);
        nc_project_files_loop(s.in.c_str(), &o, &t);
    }
    clock.note(st, name, (double)st.iterations() * NMOVES);
    surf_close(&o);
    st.counters["at miss height"] = (double)misses(s.out);
    st.SetItemsProcessed(st.iterations() * NMOVES);
}

void BM_project_zero(benchmark::State &st) { ours_run(st, "project zero-offset", 0.0); }
void BM_project_ball(benchmark::State &st) { ours_run(st, "project ball 0.02", 0.02); }
BENCHMARK(BM_project_zero)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_project_ball)->Unit(benchmark::kMillisecond);

#ifdef QX_HAVE_OCCT

void BM_peer_nearest(benchmark::State &st)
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
    GeomAPI_ProjectPointOnSurf  proj;
    proj.Init(surf, 0.0, 1.0, 0.0, 1.0, tol_world);
    bench_ratio_clock clock;
    long none = 0;
    for (auto _ : st) {
        none = 0;
        double sum = 0;
        for (const vec3 &q : s.pts) {
            proj.Perform(gp_Pnt(q.x, q.y, q.z));
            if (proj.NbPoints() > 0)
                sum += proj.NearestPoint().Z();
            else
                none++;
        }
        benchmark::DoNotOptimize(sum);
    }
    clock.note(st, "peer nearest point", (double)st.iterations() * NMOVES);
    st.counters["no answer"] = (double)none;
    st.SetItemsProcessed(st.iterations() * NMOVES);
}
BENCHMARK(BM_peer_nearest)->Unit(benchmark::kMillisecond);
const int ratio_pairs = (bench_ratio_pair("project zero-offset", "peer nearest point"),
                         bench_ratio_pair("project ball 0.02", "peer nearest point"));

#endif

}   // namespace
