/*
** dxf_pline.cpp -- DXF polylines and meshes.
** A POLYLINE's flags choose one of four vertex readers: 2-D polylines with
** bulges become lines, arcs and point lists; 3-D polylines one point list;
** polygon meshes one point grid; polyface meshes one line per visible edge.
**
** 1. Runs and grids are gathered before they are stored, so a polyline cut
**    off by the end of the file stores what it finished and nothing half.
** 2. A mesh takes at most M x N vertices, and its size is checked against
**    the room in the entity store before any vertex is kept.
** 3. The polyface vertices of one mesh grow as needed (no fixed store).
** 4. A block matrix that mirrors turns bulge arcs the other way round.
*/
#include <cmath>
#include <cstring>
#include <vector>

#include "database/db_v.h"
#include "database/ent.h"
#include "exchange/dxf_int.h"
#include "framework/stat.h"

static std::vector<vec3> dxf_faces_pts;

void dxf_polyface_free()
{
    dxf_faces_pts.clear();
    dxf_faces_pts.shrink_to_fit();
}

struct dxf_vertex {
    vec3    p;
    double  bulge;
    int32_t flags;
    int32_t idx[4];
};

/* The next VERTEX of the sequence into v; 0 at SEQEND, at any other name
** (held for the scanner) and at the end of the file. */
static int dxf_next_vertex(dxf_vertex *v, const dxf_matrix *m)
{
    for (;;) {
        const char *name = dxf_name();
        if (dxf_at_end())
            return 0;
        if (std::strcmp(name, "VERTEX") != 0) {
            if (std::strcmp(name, "SEQEND") != 0) {
                dxf_hold_name(name);
                return 0;
            }
            /* the scanner goes on after the group 0 that ends SEQEND */
            int g;
            do {
                g = dxf_group();
                if (g != 0 && g != DXF_NOT_CODE)
                    dxf_skip();
            } while (g != 0 && !dxf_at_end());
            return 0;
        }
        *v = dxf_vertex{};
        dxf_bad = 0;
        for (;;) {
            int g = dxf_group();
            if (dxf_at_end()) {
                dxf_problem(DXF_MSG_CUT);
                return 0;
            }
            if (g == 0)
                break;
            switch (g) {
            case DXF_NOT_CODE: break;
            case 10: v->p.x = dxf_real(); break;
            case 20: v->p.y = dxf_real(); break;
            case 30: case 38: v->p.z = dxf_real(); break;
            case 42: v->bulge = dxf_real(); break;
            case 70: v->flags = dxf_int(); break;
            case 71: case 72: case 73: case 74: v->idx[g - 71] = dxf_int(); break;
            default: dxf_skip();
            }
        }
        if (dxf_bad) {
            dxf_problem(DXF_MSG_NOT_FINITE);
            continue;
        }
        dxf_mx_point(&v->p, m, &v->p);
        return 1;
    }
}

static void dxf_skip_vertices()
{
    dxf_vertex v;
    static const dxf_matrix *id = [] {
        static dxf_matrix a;
        dxf_mx_identity(&a);
        return &a;
    }();
    while (dxf_next_vertex(&v, id))
        ;
}

static void dxf_arc_segment(const vec3 *p0, const vec3 *p1, double b, const vec3 *n)
{
    arc_rec arc;
    if (int r = dxf_bulge_arc(&arc, p0, p1, b, n)) {
        dxf_problem(r == -2 ? DXF_MSG_RANGE : DXF_MSG_ZERO);
        return;
    }
    dxf_store_arc(&arc, nullptr);
}

static void dxf_pline_2d(const dxf_matrix *m, int32_t flags)
{
    /* the plane's normal is the turn of its axes' images: the map across the
       plane (an insert's z scale of 0) plays no part */
    vec3 ax = {m->m[0][0], m->m[1][0], m->m[2][0]}, ay = {m->m[0][1], m->m[1][1], m->m[2][1]}, n;
    v3_cross(&n, &ax, &ay);
    int state = 0;
    vec3 first{}, prev{};
    double prev_b = 0;
    std::vector<vec3> run;
    dxf_vertex v;
    while (dxf_next_vertex(&v, m)) {
        if (v.flags & (16 | 32 | 64 | 128))
            continue;
        const vec3 &p = v.p;
        if (std::fabs(v.bulge) <= 1e-8) {
            switch (state) {
            case 0: first = p; run.assign(1, p); state = 2; break;
            case 1: dxf_arc_segment(&prev, &p, prev_b, &n); run.assign(1, p); state = 2; break;
            default: run.push_back(p); state = state < 4 ? state + 1 : 4; break;
            }
        } else {
            switch (state) {
            case 0: first = p; break;
            case 1: dxf_arc_segment(&prev, &p, prev_b, &n); break;
            case 2: dxf_store_line(&prev, &p, 1); break;
            default: run.push_back(p); dxf_store_plist(run); break;
            }
            state = 1;
        }
        prev = p;
        prev_b = v.bulge;
        if (dxf_poll())
            return;
    }
    if (dxf_at_end())
        return;
    int closed = (flags & 1) && v3_dist(&first, &prev) > 0.001;
    switch (state) {
    case 1:
        if (closed)
            dxf_arc_segment(&prev, &first, prev_b, &n);
        break;
    case 2:
        if (closed)
            dxf_store_line(&prev, &first, 1);
        break;
    case 3:
        if (closed) {
            run.push_back(first);
            dxf_store_plist(run);
        } else {
            dxf_store_line(&run[0], &run[1], 1);
        }
        break;
    case 4:
        if (closed)
            run.push_back(first);
        dxf_store_plist(run);
        break;
    }
}

static void dxf_pline_3d(const dxf_matrix *m, int32_t flags)
{
    std::vector<vec3> pts;
    dxf_vertex v;
    while (dxf_next_vertex(&v, m))
        if (v.flags == 32 || v.flags == 40)
            pts.push_back(v.p);
    if (dxf_at_end() || pts.size() < 2)
        return;
    if ((flags & 1) && v3_dist(&pts.back(), &pts[0]) > 0.001)
        pts.push_back(pts[0]);
    dxf_store_plist(pts);
}

static void dxf_mesh(const dxf_matrix *m, int32_t flags, int32_t mm, int32_t nn)
{
    uint64_t m1 = (uint64_t)mm + ((flags & 1) ? 1 : 0);
    uint64_t n1 = (uint64_t)nn + ((flags & 32) ? 1 : 0);
    uint64_t bytes = sizeof(ent_pgrid_rec) + 24 * m1 * n1;
    if (m1 > 0xFFFF || n1 > 0xFFFF || (uint64_t)db_end() + bytes > db_capacity()) {
        dxf_problem(DXF_MSG_NO_ROOM);
        dxf_skip_vertices();
        return;
    }
    /* the vertices as they come (the file bounds them), the grid only when
       their count is right */
    std::vector<vec3> taken;
    uint64_t want = (uint64_t)mm * nn, more = 0;
    dxf_vertex v;
    while (dxf_next_vertex(&v, m)) {
        if (v.flags != 64 && v.flags != 72)
            continue;
        if (taken.size() < want)
            taken.push_back(v.p);
        else
            more++;
    }
    if (dxf_at_end())
        return;
    if (taken.size() != want || more) {
        dxf_problem(DXF_MSG_MESH_COUNT);
        return;
    }
    std::vector<vec3> grid(m1 * n1);
    for (uint64_t i = 0; i < want; i++)
        grid[(i % nn) * m1 + i / nn] = taken[i];
    if (flags & 1)
        for (uint64_t ni = 0; ni < (uint64_t)nn; ni++)
            grid[ni * m1 + m1 - 1] = grid[ni * m1];
    if (flags & 32)
        for (uint64_t mi = 0; mi < (uint64_t)mm; mi++)
            grid[(n1 - 1) * m1 + mi] = grid[mi];
    if ((flags & 1) && (flags & 32))
        grid[(n1 - 1) * m1 + m1 - 1] = grid[0];
    if ((uint64_t)db_end() + bytes > db_capacity()) {
        dxf_problem(DXF_MSG_NO_ROOM);
        return;
    }
    uint32_t off = ent_new(ENT_POINT_GRID, (uint8_t)stat_get_color(),
                           (uint8_t)stat_get_level(), 0, 0);
    uint16_t rc[2] = {(uint16_t)n1, (uint16_t)m1};
    ent_put(off + ENT_HDR, rc, 4);
    ent_put(off + sizeof(ent_pgrid_rec), grid.data(), (uint32_t)(24 * grid.size()));
    db_set_end(off + (uint32_t)bytes);
    dxf_show(off);
    dxf_made(DXF_M_PGRID);
}

static void dxf_face_edge(int32_t a, int32_t b)
{
    int64_t n = (int64_t)dxf_faces_pts.size();
    int64_t bb = b < 0 ? -(int64_t)b : b;
    if (a >= 1 && b != 0 && a <= n && bb <= n)
        dxf_store_line(&dxf_faces_pts[a - 1], &dxf_faces_pts[bb - 1], 0);
}

static void dxf_polyface(const dxf_matrix *m)
{
    dxf_faces_pts.clear();
    dxf_vertex v;
    while (dxf_next_vertex(&v, m)) {
        if (v.flags == 192) {
            dxf_faces_pts.push_back(v.p);
        } else if (v.flags == 128) {
            const int32_t *i = v.idx;
            /* an edge whose first index is negative is invisible */
            dxf_face_edge(i[0], i[1]);
            dxf_face_edge(i[1], i[2]);
            dxf_face_edge(i[2], i[3]);
            int32_t last = i[3] ? i[3] : i[2] ? i[2] : i[1];
            int64_t n = (int64_t)dxf_faces_pts.size();
            int64_t i0 = i[0] < 0 ? -(int64_t)i[0] : i[0];
            if (i[1] != 0 && last >= 1 && last <= n && i[0] != 0 && i0 <= n)
                dxf_store_line(&dxf_faces_pts[last - 1], &dxf_faces_pts[i0 - 1], 0);
            if (dxf_poll())
                return;
        }
    }
}

void dxf_read_polyline(const dxf_ctx *ctx)
{
    dxf_ent_attr at;
    dxf_attr_init(&at);
    int32_t flags = 0, c71 = 0, c72 = 0, c73 = 0, c74 = 0;
    vec3 ext = {0, 0, 0};
    dxf_bad = 0;
    for (;;) {
        int g = dxf_group();
        if (dxf_at_end()) {
            dxf_problem(DXF_MSG_CUT);
            return;
        }
        if (g == 0)
            break;
        if (g == DXF_NOT_CODE || dxf_attr_group(&at, g))
            continue;
        switch (g) {
        case 70: flags = dxf_int(); break;
        case 71: c71 = dxf_int(); break;
        case 72: c72 = dxf_int(); break;
        case 73: c73 = dxf_int(); break;
        case 74: c74 = dxf_int(); break;
        case 210: ext.x = dxf_real(); break;
        case 220: ext.y = dxf_real(); break;
        case 230: ext.z = dxf_real(); break;
        default: dxf_skip();
        }
    }
    if (dxf_bad) {
        dxf_problem(DXF_MSG_NOT_FINITE);
        dxf_skip_vertices();
        return;
    }
    if (dxf_paper_space(&at)) {
        dxf_skip_vertices();
        return;
    }
    int32_t mm = c71, nn = c72;
    if ((flags & 16) && c73 != 0 && c74 != 0) {
        mm = c73;
        nn = c74;
    }
    if ((flags & 16) && !(flags & 64) && (mm <= 0 || nn <= 0)) {
        dxf_problem(DXF_MSG_MESH_COUNT);
        dxf_skip_vertices();
        return;
    }
    dxf_place(ctx, &at, 0);
    dxf_matrix id, m;
    dxf_mx_identity(&id);
    const dxf_matrix *bm = ctx->m ? ctx->m : &id;
    if (flags & (64 | 16 | 8)) {
        m = *bm;
    } else {
        dxf_matrix ocs;
        dxf_ocs_matrix(&ocs, &ext);
        dxf_mx_mul(&m, bm, &ocs);
    }
    if (flags & 64)
        dxf_polyface(&m);
    else if (flags & 16)
        dxf_mesh(&m, flags, mm, nn);
    else if (flags & 8)
        dxf_pline_3d(&m, flags);
    else
        dxf_pline_2d(&m, flags);
}
