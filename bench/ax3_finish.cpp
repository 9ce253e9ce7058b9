/*
** ax3_finish.cpp -- the 3-axis finishing of a mould of 10, 50 and 200
** bicubic surfaces (tiling a 6 x 4 inch wavy field), a ball of 0.125:
** the time to mesh the selection (facets counted), the time to the
** finished motion file (moves counted) plain, with 5 check surfaces and
** trim choice 1, and inside a boundary; and per cut line against the
** baseline in the same run: a brute-force drop-cutter of the same tool
** over every facet of the same mesh along the same line at tol spacing,
** the two checked to agree within tol on the first line timed. The
** program refuses the 200 surfaces at 1e-4 (their mesh outgrows its store),
** and that row checks it says so.
** Goal: per cut line at least 50 times faster than the baseline at 200
** surfaces.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_ratio.h"
#include "bench_tmp.h"
#include "../tests/framework/periphery/app_jump_hook.h"
#include "../tests/toolpath/core/mread.h"
#include "curves/n_util.h"
#include "database/dl.h"
#include "database/ent.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "framework/parr.h"
#include "kernel/ctree.h"
#include "machining/2dz.h"
#include "machining/ax3_job.h"
#include "machining/tess_query.h"
#include "platform/plat.h"
#include "surfaces/nurbs_ent.h"
#include "surfaces/tess_mesh.h"
#include "surfcut_env.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

namespace {

double field(double x, double y) { return 0.4 * std::sin(1.3 * x) * std::cos(1.7 * y) + 0.08 * std::sin(3 * x + 2 * y); }

/* One bicubic Bezier patch over [x0, x1] x [y0, y1] through the field's
** values at its third points (near enough for a benchmark's mould). */
uint32_t patch(double x0, double x1, double y0, double y1, double lift)
{
    nurbs_surf s;
    nurbs_surf_init(&s);
    nurbs_surf_alloc(&s, 4, 4, 4, 4);
    s.order_u = s.order_v = 4;
    s.n_u = s.n_v = 4;
    const double K[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    std::memcpy(s.knots_u, K, sizeof K);
    std::memcpy(s.knots_v, K, sizeof K);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            double x = x0 + (x1 - x0) * i / 3, y = y0 + (y1 - y0) * j / 3;
            s.net[j * 4 + i] = {x, y, field(x, y) + lift, 1};
        }
    s.u_range[0] = s.v_range[0] = 0;
    s.u_range[1] = s.v_range[1] = 1;
    s.flags = 0;
    s.u_lines = s.v_lines = 3;
    uint32_t off = 0;
    int32_t h = -1;
    if (nurbs_surf_store(&s, 1, &off, &h) != 0)
        std::abort();
    return off;
}

struct mould {
    std::vector<uint32_t> drive, check;
};

/* n patches (10, 50, 200) tiling [0, 6] x [0, 4]; five check patches a
** little above the field along its top edge. */
mould &mould_of(int n)
{
    static std::map<int, mould> made;
    surfcut_design_up();
    mould &m = made[n];
    if (m.drive.empty()) {
        const int nx = n == 10 ? 5 : n == 50 ? 10 : 20, ny = n / nx;
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++)
                m.drive.push_back(patch(6.0 * i / nx, 6.0 * (i + 1) / nx, 4.0 * j / ny, 4.0 * (j + 1) / ny, 0));
        for (int i = 0; i < 5; i++)
            m.check.push_back(patch(1.2 * i, 1.2 * (i + 1), 3.7, 4.0, 0.05));
    }
    return m;
}

uint32_t *list_of(const std::vector<uint32_t> &v)
{
    uint32_t *l = static_cast<uint32_t *>(emalloc((uint32_t)(v.size() * 4 + 4)));
    std::copy(v.begin(), v.end(), l);
    return l;
}

void tool_set(double tol)
{
    vec3 z{0, 0, 1};
    tool_axis_set(&z, nullptr);
    tool_cur = tool_rec{};
    tool_cur.kind = TLIB_MILL;
    tool_cur.number = 1;
    tool_cur.corner_radius = tool_cur.radius = 0.125;
    tool_cur.dim4 = 0.125;
    tool_cur.prog_point = 1;
    std::snprintf(cut_params.tolerance, sizeof cut_params.tolerance, "%.4f", tol);
    std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "2");
    cut_params.link_dist[0] = cut_params.ref_height[0] = cut_params.feed_dist[0] = '\0';
    std::snprintf(ax3_form_values.slope, sizeof ax3_form_values.slope, "60");
}

tess_mesh *mesh_of(const mould &m, double tol, bool checks)
{
    view_rec plane = *mfile_tool_plane();
    uint32_t *d = list_of(m.drive), *c = list_of(m.check);
    box3 box;
    ax3_selection_box(&plane, &tool_cur, &box, d, (uint32_t)m.drive.size());
    tess_mesh *mesh = nullptr;
    if (tess_mesh_new_indexed(&box, &mesh) != 0)
        std::abort();
    uint32_t total = (uint32_t)(m.drive.size() + (checks ? m.check.size() : 0));
    tess_selected_surfaces(&tool_cur, &plane, 0.8 * tol, 0, d, (uint32_t)m.drive.size(), 0, total, mesh);
    if (checks)
        tess_selected_surfaces(&tool_cur, &plane, 0.8 * tol, 2, c, (uint32_t)m.check.size(),
                               (uint32_t)m.drive.size(), total, mesh);
    efree(d);
    efree(c);
    return mesh;
}

const double TOLS[3] = {1e-3, 5e-4, 1e-4};

void BM_Mesh(benchmark::State &st)
{
    mould &m = mould_of((int)st.range(0));
    const double tol = TOLS[st.range(1)];
    tool_set(tol);
    uint32_t facets = 0;
    for (auto _ : st) {
        tess_mesh *mesh = mesh_of(m, tol, false);
        facets = mesh->nfacets;
        tess_mesh_free(mesh);
    }
    st.counters["facets"] = facets;
    /* by patches (10, 50, 200) and tolerance */
    static const std::map<std::pair<int64_t, int64_t>, double> recorded = {
        {{10, 0}, 88391},    {{50, 0}, 340093},   {{200, 0}, 1149479}, {{10, 1}, 133292},  {{50, 1}, 492202},
        {{200, 1}, 1609216}, {{10, 2}, 650577},   {{50, 2}, 2406127},  {{200, 2}, 7853098}};
    bench_ratio_recorded(st, "mesh", "the facets", facets, recorded.at({st.range(0), st.range(1)}));
}

/* A refusal's box is an error that returns to the main menu, where the
** program's command loop unwinds the command; a row unwinds the same way
** (the loop's own jump), noting the store's error before the reset's own
** work sets another. */
uint32_t refusal = PARR_OK;
int note_refusal(event *)
{
    refusal = parr_last_error;
    return 0;
}

/* The whole run to the finished file: 0 plain, 1 with the check patches
** and trim choice 1, 2 inside a boundary round the middle of the mould.
** The program refuses the 200 patches at a tolerance of 1e-4: tessellated
** at half the tolerance, their mesh needs more than the 10,000,000 facets
** its store holds. It says so (message 405, "The table is full: its
** reserved size is used up.") and returns to the main menu, writing no
** file; the row answers the box and checks that it was refused so. */
void BM_Finish(benchmark::State &st)
{
    mould &m = mould_of((int)st.range(0));
    const double tol = TOLS[st.range(1)], step = st.range(2) / 1000.0;
    const int variant = (int)st.range(3);
    const bool refused = st.range(0) == 200 && st.range(1) == 2;
    tool_set(tol);
    std::string out = bench_tmp_file("finish.nc");
    int moves = 0, rc = 0;
    nurbs_curve keep{};
    for (auto _ : st) {
        ax3_job job{};
        job.tool_plane = *mfile_tool_plane();
        job.drive_list = list_of(m.drive);
        job.drive_count = (uint32_t)m.drive.size();
        if (variant == 1) {
            job.check_list = list_of(m.check);
            job.check_count = (uint32_t)m.check.size();
            job.trim_flags = 1;
        }
        job.step_over = step;
        job.tolerance = tol;
        job.zigzag = 1;
        box3 b;
        ax3_selection_box(&job.tool_plane, &tool_cur, &b, job.drive_list, job.drive_count);
        job.box_min = {b.xmin, b.ymin, b.zmin};
        job.box_max = {b.xmax, b.ymax, b.zmax};
        if (variant == 2) {
            /* a closed square of lines as one curve: the box becomes its box */
            nurbs_curve_init(&keep);
            nurbs_curve_alloc(&keep, 5, 2);
            keep.order = 2;
            keep.n = 5;
            const double K[7] = {0, 0, 1, 2, 3, 4, 4};
            std::memcpy(keep.knots, K, sizeof K);
            const double P[5][2] = {{1, 1}, {5, 1}, {5, 3}, {1, 3}, {1, 1}};
            for (int i = 0; i < 5; i++)
                keep.cps[i] = {P[i][0], P[i][1], 0, 1};
            keep.t0 = 0;
            keep.t1 = 4;
            nurbs_curve *mem = &keep;
            curve_init_from_data(&job.boundary.curve, CURVE_MEM_NURBS, &mem);
            curve_open(&job.boundary.curve);
            vec3 in{3, 2, 0};
            job.boundary_sense = (uint32_t)ctree_pt_side(&job.boundary, &in, &job.tool_plane);
            job.boundary_state = 1;
            job.box_min = {1, 1, b.zmin};
            job.box_max = {5, 3, b.zmax};
        }
        job.cut_dir = {1, 0, 0};
        job.step_dir = {0, 1, 0};
        job.line_point = job.box_min;
        ax3_parallel_first_line(&job);
        job.extent = {job.box_max.x - job.box_min.x, job.box_max.y - job.box_min.y, 1};
        std::snprintf(path_slot_get(SLOT_INC)->path, 260, "%s", out.c_str());
        /* the path drawn as it is made goes again with the run: the
        ** display store would otherwise fill over the runs */
        const uint32_t shown = dl_count();
        std::remove(out.c_str());
        refusal = PARR_OK;
        if (refused && (plat_script_text("key enter") != 0 || hook_add(EVT_MAIN_MENU, HOOK_FIRST, note_refusal) != 0 ||
                        hook_add(EVT_MAIN_MENU, HOOK_LAST, test_jump_main_menu) != 0))
            std::abort();
        try {
            rc = ax3_run_job(&job);
            ax3_job_free(&job);
        } catch (const app_jump &) {
            /* the job's blocks went with the command's pool */
            rc = -3;
        }
        if (refused) {
            hook_remove(EVT_MAIN_MENU, 0, note_refusal);
            hook_remove(EVT_MAIN_MENU, 0, test_jump_main_menu);
        }
        dl_set_count(shown);
    }
    /* the moves of the file the run left, read after the clock */
    const bool written = std::filesystem::exists(out);
    for (const mr_rec &r : mr_read(out).recs)
        moves += r.code <= 3 || r.code == 11;
    std::remove(out.c_str());
    st.counters["moves"] = moves;
    st.counters["lines"] = 4.0 / step;
    if (refused) {
        st.SetLabel("refused: the mesh needs more than the 10,000,000 facets its store holds (message 405)");
        bench_ratio_checked(st, "finish 200 at 1e-4", rc == -3 && refusal == PARR_ERR_PAGE_INDEX && !written,
                            "the 200 patches at 1e-4 were not refused for their mesh's size");
    } else {
        bench_ratio_checked(st, "finish", rc == 0 && moves > 0, "no finished file");
    }
}

/* The baseline's height at (x, y): the highest facet over it, -DBL_MAX
** where there is none. */
double brute_drop(tess_mesh *mesh, double x, double y)
{
    vec3 p{x, y, 0};
    double best = -DBL_MAX;
    for (uint32_t f = 0; f < mesh->nfacets; f++) {
        const tess_facet *fc = tess_mesh_facet(mesh, f);
        vec3 q;
        if (tess_facet_contains_xy(&p, fc) && tess_facet_point_below(&p, fc, &q) == 0 && q.z > best)
            best = q.z;
    }
    return best;
}

/* The height of the passes built at x: the highest of those over it. */
double pass_height(pass2d_ctx *b, double x)
{
    double best = -DBL_MAX;
    for (bucket_loop *L = pass2d_next(b, nullptr); L; L = pass2d_next(b, L))
        for (const bucket_node *n = L->first; n && n->next; n = n->next) {
            const vec3 &p = n->p, &q = n->next->p;
            const double lo = std::min(p.x, q.x), hi = std::max(p.x, q.x);
            if (x < lo || x > hi)
                continue;
            const double z = hi > lo ? p.z + (q.z - p.z) * (x - p.x) / (q.x - p.x) : std::max(p.z, q.z);
            best = std::max(best, z);
        }
    return best;
}

/* The operation's passes along y from x 0 to len against the baseline's
** drops at points tol apart: the largest difference, or DBL_MAX where one
** finds the mesh and the other does not. */
double line_apart(tess_mesh *mesh, ax3_job *job, pass2d_ctx *b, double y, double len, double tol)
{
    view_rec plane = *mfile_tool_plane(), combined;
    vec3 a{0, y, 0}, c{len, y, 0};
    ax3_section_frame(&a, &c, &plane, &job->section_frame, &combined);
    bucket_reset(job->segments);
    tess_mesh_section(mesh, &a, &c, [](uint32_t d, const vec3 *p, const vec3 *q, void *j) {
        ax3_section_piece(d, p, q, static_cast<ax3_job *>(j));
    }, job);
    pass2d_build(b, &combined, 0);
    double worst = 0;
    for (double x = 0; x <= len; x += tol) {
        const double ours = pass_height(b, x), base = brute_drop(mesh, x, y);
        if ((ours == -DBL_MAX) != (base == -DBL_MAX))
            worst = DBL_MAX;
        else if (base != -DBL_MAX)
            worst = std::max(worst, std::fabs(ours - base));
    }
    pass2d_reset(b);
    return worst;
}

/* One cut line, the operation's way (section, envelope) against the
** baseline's (every facet tested at points tol apart), per inch of line.
** Before the clock starts both are made along the first line timed, over
** the piece the baseline walks, and must agree within the tolerance. */
void BM_CutLine(benchmark::State &st)
{
    mould &m = mould_of((int)st.range(0));
    const double tol = TOLS[st.range(1)];
    tool_set(tol);
    static std::map<std::pair<int64_t, int64_t>, tess_mesh *> meshes;
    tess_mesh *&mesh = meshes[{st.range(0), st.range(1)}];
    if (!mesh)
        mesh = mesh_of(m, tol, false);
    view_rec plane = *mfile_tool_plane();
    ax3_job job{};
    job.tool_plane = plane;
    job.segments = bucket_create(1e-8);
    bucket_set_cell(job.segments, 0.001 * 7.2, FLT_MAX);
    pass2d_ctx *b = pass2d_open(job.segments, &job.tool_plane, tol / 2, tol, 2e-5, 0.01, 0, 60);
    const bool brute = st.range(2) != 0;
    bench_ratio_clock clock;
    const double len = brute ? 0.05 : 6.0;   /* the baseline walks a piece of the line */
    double y = 1.9;
    const double apart = line_apart(mesh, &job, b, y, 0.05, tol);
    if (!(apart <= tol)) {
        std::fprintf(stderr, "ax3_finish: the passes and the brute-force drops differ by %g along y %g\n", apart, y);
        st.SkipWithError("the passes and the brute-force drops differ");
        pass2d_close(b);
        bucket_free(job.segments);
        return;
    }
    char label[96];
    std::snprintf(label, sizeof label, "passes = brute drops within %.3g (tol %g)", apart, tol);
    st.SetLabel(label);
    for (auto _ : st) {
        vec3 a{0, y, 0}, c{len, y, 0};
        if (brute) {
            double sum = 0;
            for (double x = 0; x <= len; x += tol)
                sum += brute_drop(mesh, x, y);
            benchmark::DoNotOptimize(sum);
        } else {
            view_rec combined;
            ax3_section_frame(&a, &c, &plane, &job.section_frame, &combined);
            bucket_reset(job.segments);
            tess_mesh_section(mesh, &a, &c, [](uint32_t d, const vec3 *p, const vec3 *q, void *j) {
                ax3_section_piece(d, p, q, static_cast<ax3_job *>(j));
            }, &job);
            pass2d_build(b, &combined, 0);
            pass2d_reset(b);
        }
        y += 0.0001;
    }
    pass2d_close(b);
    bucket_free(job.segments);
    /* items: thousandths of an inch of cut line */
    st.SetItemsProcessed((int64_t)((double)st.iterations() * len * 1000));
    clock.note(st, (brute ? "line brute " : "line section ") + std::to_string(st.range(0)),
               (double)st.iterations() * len * 1000);
}

}  // namespace

BENCHMARK(BM_Mesh)->ArgsProduct({{10, 50, 200}, {0, 1, 2}})->Unit(benchmark::kMillisecond)
    ->Iterations(bench_iterations(1));
BENCHMARK(BM_Finish)
    ->ArgsProduct({{10, 50, 200}, {0, 1, 2}, {10}, {0}})
    ->Args({50, 0, 20, 0})
    ->Args({50, 0, 40, 0})
    ->Args({50, 0, 10, 1})
    ->Args({50, 0, 10, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_iterations(1));
BENCHMARK(BM_CutLine)->ArgsProduct({{10, 50, 200}, {0}, {0, 1}})->Unit(benchmark::kMillisecond);

static const int ax3_pairs = [] {
    for (int n : {10, 50, 200})
        bench_ratio_pair(("line section " + std::to_string(n)).c_str(), ("line brute " + std::to_string(n)).c_str());
    return 0;
}();
