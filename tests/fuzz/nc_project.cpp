/*
** nc_project.cpp -- fuzz harness of the projection of motion files onto a
** surface: any bytes as the input file, laid onto a tilted plane as the
** roughing lays its passes (no questions), the output thrown away. The
** settings are large, so that no record asks for millions of steps.
*/
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "curves/n_util.h"
#include "framework/evt.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "surfaces/surf.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mfile.h"
#include "toolpath/nc_project.h"
#include "toolpath/toolinfo.h"

/* Error reports wait for a key in the product: here they are counted and
** the run goes on. */
static long reports;
int msg_error_args(int, int, const msg_arg *, int)
{
    reports++;
    return 1;
}
void msg_open_failed(const char *) { reports++; }
void msg_is_device(const char *) { reports++; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char in[64], out[64];
    static double knots[4] = {0, 0, 1, 1};
    static nurbs_cp net[4] = {{0, 0, 0, 1}, {10, 0, 1, 1}, {0, 10, 2, 1}, {10, 10, 3, 1}};
    static nurbs_surf ns;
    if (!in[0]) {
        mem_init();
        hook_init();
        std::snprintf(in, sizeof in, "/tmp/qx_fuzz_proj_%d.inc", (int)getpid());
        std::snprintf(out, sizeof out, "/tmp/qx_fuzz_proj_out_%d.inc", (int)getpid());
        nurbs_surf_init(&ns);
        ns.order_u = ns.order_v = 2;
        ns.n_u = ns.n_v = 2;
        ns.knots_u = ns.knots_v = knots;
        ns.net = net;
        ns.u_range[1] = ns.v_range[1] = 1;
        ns.u_lines = ns.v_lines = 2;
        std::snprintf(nc_proj_set.step, sizeof nc_proj_set.step, "1e11");
        std::snprintf(nc_proj_set.arc_tol, sizeof nc_proj_set.arc_tol, "1e11");
        std::snprintf(cut_params.clearance, sizeof cut_params.clearance, "5");
    }
    FILE *f = std::fopen(in, "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    surf_obj o;
    std::memset(&o, 0, sizeof o);
    if (surf_init_from_record(&o, SURF_MEM, &ns) != 0 || surf_open(&o) != 0)
        return 0;
    tool_rec t{};
    t.kind = TLIB_MILL;
    t.radius = t.corner_radius = t.dim4 = 0.5;
    mfile_tool_guard = 1;
    if (mfile_open_out(out, 1) == 1) {
        nc_surface_offset_for_tool(&o, &t);
        nc_project_files_loop(in, &o, &t);
    }
    mfile_tool_guard = 0;
    surf_close(&o);
    unlink(out);
    return 0;
}
