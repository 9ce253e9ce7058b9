/*
** views.cpp -- the fixture of the view and drawing tests.
*/
#include "views.h"

#include <cstring>

#include "database/db_v.h"
#include "database/dl.h"
#include "display/draw.h"
#include "display/view_cmd.h"
#include "framework/cfg.h"
#include "framework/dd_int.h"
#include "framework/svc.h"

// Brings up the screen, database and graphics area for the tests, computes reference projections
// and captures driver commands. Start-up stops at the first failing step with -1 and undoes
// nothing. Captured commands gather in one static list, so only one recording can run at a time.
int views_up(const char *script)
{
    cfg_defaults();
    if (screen_layer_up(VW_W, VW_H, script) != 0 || screen_modules_up() != 0)
        return -1;
    if (db_open() != 0 || ent_hooks_init() != 0 || view_init_graphics() != 0 || draw_attr_keep() != 0)
        return -1;
    view_set_aspect(dd_aspect_x());
    if (plat_window_show_maximized() != 0)
        return -1;
    evt_drain();
    return 0;
}

void views_down()
{
    screen_layer_down();
}

void oracle_project(const view_rec *v, double fx, double fy, const vec3 *p, double out[3])
{
    double r[9];
    float c[3];
    std::memcpy(r, v->rot, sizeof r);
    std::memcpy(c, v->centre, sizeof c);
    double d[3] = {p->x - c[0], p->y - c[1], p->z - c[2]};
    double q[3];
    for (int j = 0; j < 3; j++)
        q[j] = d[0] * r[j] + d[1] * r[3 + j] + d[2] * r[6 + j];
    double s = v->zoom;
    out[0] = s * fx * (q[0] + c[0]) + v->off_x;
    // Screen y grows downward, hence the minus: zoom 1, fy 30, centre 0, q[1] = 2 and off_y 500
    // give 440.
    out[1] = -s * fy * (q[1] + c[1]) + v->off_y;
    out[2] = q[2] + c[2];
}

static std::vector<drv_cmd> rec_cmds;

static void rec_driver(dd_block *b, uint32_t)
{
    for (int i = 0; i < DD_CMD_MAX; i++) {
        if (b->cmds[i].op == DD_OP_END)
            break;
        rec_cmds.push_back({b->cmds[i].op, b->cmds[i].a, b->cmds[i].b});
    }
}

void record_start()
{
    // Sends commands queued earlier to the previous driver, keeping them out of the recording.
    dd_flush();
    rec_cmds.clear();
    dd_set_driver(rec_driver, nullptr);
}

std::vector<drv_cmd> record_stop()
{
    // Must come before the driver is switched back, or the last queued commands would miss the
    // list.
    dd_flush();
    dd_set_driver(nullptr, nullptr);
    return rec_cmds;
}

view_rec make_view(int n, double zoom, double ox, double oy, double fx, double fy)
{
    view_rec v;
    // Leaves the centre at the origin.
    std::memset(&v, 0, sizeof v);
    double r[9];
    view_standard_rot(n, r);
    std::memcpy(v.rot, r, sizeof r);
    v.zoom = (float)zoom;
    v.off_x = (float)ox;
    v.off_y = (float)oy;
    view_build_projection(&v, fx, fy);
    return v;
}
