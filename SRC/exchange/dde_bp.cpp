/*
** dde_bp.cpp -- the incremental back-plot: another program streams tool
** motion over the command server; each move is written to a motion file and
** drawn by the same writer as the system's own operations.
*/
#include "exchange/dde.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/file.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "kernel/arcline.h"
#include "kernel/vec.h"
#include "platform/plat.h"
#include "toolpath/mfile.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/tool_info.h"
#include "toolpath/toolinfo.h"

namespace {

int  bp_state;
vec3 bp_last;

/* The directory of the motion-file slot: the slot's directory, the directory
   of its file, or the current one. */
void bp_dir(char *out, size_t size)
{
    const path_slot *s = path_slot_get(SLOT_INC);
    const char *p = s ? s->path : "";
    if (!p[0]) {
        std::snprintf(out, size, ".");
        return;
    }
    if (plat_path_kind(p) == 2) {
        std::snprintf(out, size, "%s", p);
        return;
    }
    const char *slash = std::strrchr(p, '/');
    if (!slash)
        std::snprintf(out, size, ".");
    else if (slash == p)
        std::snprintf(out, size, "/");
    else
        std::snprintf(out, size, "%.*s", static_cast<int>(slash - p), p);
}

/* A plain name: no path parts, no parent. */
bool bp_name_plain(const char *name)
{
    if (!name[0] || std::strcmp(name, ".") == 0 || std::strstr(name, ".."))
        return false;
    for (const char *c = name; *c; c++)
        if (*c == '/' || *c == '\\' || *c == ':')
            return false;
    return true;
}

/* An existing file may be replaced only when it is a regular motion file. */
bool bp_replaceable(const char *full)
{
    struct stat st;
    if (lstat(full, &st) != 0)
        return true;                         /* a new file */
    if (!S_ISREG(st.st_mode))
        return false;
    int fd = open(full, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t m[2] = {};
    ssize_t n = read(fd, m, 2);
    close(fd);
    return n == 2 && (m[0] | m[1] << 8) == MFILE_MAGIC;
}

}  // namespace

int arc_from_mrec(arc_rec *arc, const float v[10], const vec3 *start, int cw)
{
    vec3 c = {v[0], v[1], v[2]}, n = {v[3], v[4], v[5]}, e = {v[6], v[7], v[8]};
    double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 1e-12))
        return -1;
    n.x /= len;
    n.y /= len;
    n.z /= len;
    vec3 d = {start->x - c.x, start->y - c.y, start->z - c.z};
    double h = d.x * n.x + d.y * n.y + d.z * n.z;
    d.x -= h * n.x;
    d.y -= h * n.y;
    d.z -= h * n.z;
    double r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    /* a start on the centre has no direction: the arc is refused */
    if (!(r > 1e-8))
        return -1;
    arc->c = c;
    arc->r = r;
    arc->s = {d.x / r, d.y / r, d.z / r};
    arc->n = cw ? vec3{-n.x, -n.y, -n.z} : n;
    arc_set_end(arc, &e, 1e-4);
    return 0;
}

int bp_state_get() { return bp_state; }
void bp_state_set(int state) { bp_state = state; }

void bp_end()
{
    if (bp_state >= 2) {
        mfile_close();
        tool_dsp_reset();
    }
    bp_state = 0;
}

int bp_open_file(const backplot_req *req)
{
    char name[DDE_TEXT_MAX + 1];
    std::memcpy(name, req->name, sizeof name);
    name[DDE_TEXT_MAX] = '\0';
    if (!bp_name_plain(name)) {
        msg_error(0, 1950, name);
        return -1;
    }
    char dir[4096], full[8192];
    bp_dir(dir, sizeof dir);
    if (std::strchr(name, '.'))
        std::snprintf(full, sizeof full, "%s/%s", dir, name);
    else
        std::snprintf(full, sizeof full, "%s/%s.inc", dir, name);
    if (!bp_replaceable(full)) {
        msg_error(0, 1951, full);
        return -1;
    }
    if (mfile_create(full, "wb") != 1 || !mfile_is_open())
        return -1;
    bp_state = 2;
    return 0;
}

/* The motion file holds f32: a value beyond it would overflow there. */
static bool bp_fits_file(const backplot_req *req)
{
    const double *v[3] = {req->point, req->axis, req->end};
    for (const double *t : v)
        for (int i = 0; i < 3; i++)
            if (!(std::fabs(t[i]) <= FLT_MAX))
                return false;
    return std::fabs(req->radius) <= FLT_MAX;
}

int bp_move(const backplot_req *req)
{
    if (!bp_fits_file(req))
        return -1;
    vec3 p = {req->point[0], req->point[1], req->point[2]};
    switch (req->move) {
    case 1:
        if (tlib_select(req->section, req->number) != 0)
            return -1;
        tool_info_write(&tool_cur);
        if (bp_state == 2) {
            tool_dsp_begin(&tool_cur);
            bp_state = 3;
        } else {
            tool_dsp_tool(&tool_cur);
        }
        return 0;
    case 2:
        mfile_move_to(MREC_FEED, &p);
        break;
    case 3:
        mfile_move_to(MREC_RAPID, &p);
        break;
    case 4:
        mfile_move_to(MREC_PLUNGE, &p);
        break;
    case 5:
    case 6: {
        float v[10];
        for (int i = 0; i < 3; i++) {
            v[i] = static_cast<float>(req->point[i]);
            v[3 + i] = static_cast<float>(req->axis[i]);
            v[6 + i] = static_cast<float>(req->end[i]);
        }
        v[9] = static_cast<float>(req->radius);
        arc_rec arc;
        if (arc_from_mrec(&arc, v, &bp_last, req->move == 5) != 0)
            return -1;
        if (req->move == 5) {
            /* the writer takes a clockwise move as the counter-clockwise arc
               about the sent axis from the end back to the start, reversed:
               it is then written as a clockwise record with that axis */
            arc_rec back = arc;
            vec3 t;
            v3_cross(&t, &arc.n, &arc.s);
            double c = std::cos(arc.sweep), sn = std::sin(arc.sweep);
            back.s = {c * arc.s.x + sn * t.x, c * arc.s.y + sn * t.y, c * arc.s.z + sn * t.z};
            back.n = {-arc.n.x, -arc.n.y, -arc.n.z};
            mfile_put_arc_tp(&back, 1);
        } else {
            mfile_put_arc_tp(&arc, 0);
        }
        p = {req->end[0], req->end[1], req->end[2]};
        break;
    }
    default:
        return -1;
    }
    bp_last = p;
    return 0;
}

int dde_inc_backplot(const backplot_req *req)
{
    if (bp_state == 0 || req->kind < 0 || req->kind > 2)
        return -1;
    if (req->kind == 2) {
        bp_end();
        return 0;
    }
    if (req->kind == 0)
        return bp_state == 1 ? bp_open_file(req) : -1;
    return bp_state >= 2 ? bp_move(req) : -1;
}

void dde_backplot_session()
{
    bp_last = {0, 0, 0};
    bp_state = 1;
    for (;;) {
        int r = menu(736, 0, 0);
        if (r == 32) {
            bp_end();
            menu_escape();
            return;
        }
        if (r == 31) {
            menu_back();
            bp_end();
            return;
        }
        if (r == -2) {           /* the menu cannot be read: nothing would end the mode */
            bp_end();
            return;
        }
    }
}
