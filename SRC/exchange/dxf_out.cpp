/*
** dxf_out.cpp -- the DXF writer: an empty header, one line type, the
** layers, no blocks, then the entities the user selects.
**
** 1. Every layer an entity is written on has a LAYER entry: named levels
**    as "N_name", an unnamed level as its number (level 0 as "0"), so no
**    entity carries an empty layer name.
** 2. Arcs and circles lie in the object coordinate system of their normal;
**    point lists are 3-D polylines, and so are splines and NURBS curves,
**    through points on them whose chords stay within the form's tolerance;
**    point grids and surfaces sampled within that tolerance are polygon
**    meshes, column by column; triangulated surfaces polyface meshes.
**    Numbers are written in as few digits as read back the same double.
** 3. The file is whole or not at all: dxf_end checks the stream and its
**    close and tells the user; the exchange command keeps the old file.
*/
#include "exchange/dxf_out.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "database/dl.h"
#include "database/ent.h"
#include "database/lvl.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/shade.h"
#include "display/view.h"
#include "kernel/arcline.h"
#include "exchange/xchg.h"
#include "framework/bset.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "platform/plat.h"
#include "surfaces/surf.h"
#include "surfaces/surf_sample.h"
#include "curves/cstep.h"
#include "curves/curve.h"

namespace {
// State shared by the whole export, filled by dxf_begin and ended by dxf_end. The stream f matters
// most: dxf_vertex, dxf_face and dxf_seqend take no stream and write to dxo.f, so an entity writer
// puts its own FILE there first and restores the old one after.
struct dxf_out_state {
    FILE    *f;
    int      open;
    int      polyface;
    int      mesh;
    double   tol;
    long     faces, verts;
    uint32_t tick;
    // Indexed by level. dxf_begin fills it while it writes the LAYER table, so the name an entity
    // carries is exactly the one in its table entry.
    char     layers[256][DXF_LAYER_LEN];
};
}
static dxf_out_state dxo;

/* Lines and cells of a surface mesh in either direction, at most. */
constexpr uint32_t DXF_MESH_MAX = 257;

/* The form's tolerance; a value no step can use falls to a thousandth of
** a unit rather than stepping without end. */
static double dxf_tol() { return dxo.tol > 0 && std::isfinite(dxo.tol) ? dxo.tol : 1e-3; }
// Kept from one export to the next. The tolerance and mesh values are the form's text, parsed only
// in dxf_begin; a surf_mode other than 1 selects polygon meshes.
static dxf_out_opts  dxo_opts = {-1, {}, {}};

dxf_out_opts *dxf_out_opts_get() { return &dxo_opts; }
int dxf_is_open() { return dxo.open; }

// The shortest decimal form that reads back as the same double, with a point whatever the locale.
// The text lives in a ring of 16 slots, so a result holds until the sixteenth call after it; a
// single fprintf may therefore take at most 16 numbers. dxf_arc, the largest user, takes nine.
const char *dxf_num(double v)
{
    /* enough slots for every number of one fprintf */
    static char buf[16][32];
    static int slot;
    slot = (slot + 1) % 16;
    std::to_chars_result r = std::to_chars(buf[slot], buf[slot] + sizeof buf[slot] - 1, v);
    *r.ptr = 0;
    return buf[slot];
}

// Maps a program colour to a DXF colour by the low four bits of its magnitude: 3 and -3 both give
// t[3] = 4, and 17 wraps to t[1] = 5. The sign is dropped in unsigned arithmetic because negating
// the smallest int would overflow.
int dxf_colour_out(int colour)
{
    static const uint8_t t[16] = {8, 5, 3, 4, 1, 6, 2, 7, 8, 5, 3, 4, 1, 6, 2, 7};
    uint32_t a = colour < 0 ? 0u - (uint32_t)colour : (uint32_t)colour;
    return t[a & 15];
}

const char *dxf_layer_name(int level) { return dxo.layers[level & 255]; }

/* ---- the skeleton ---- */

static void dxf_layer_entry(FILE *f, int level, const char *name)
{
    // The level number in front keeps two levels with the same name apart. Level 12 called "front
    // view" becomes "12_front_view".
    char t[64];
    std::snprintf(t, sizeof t, "%d_%.40s", level, name);
    for (int i = 0; i < 40 && t[i]; i++) {
        char c = t[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '$'))
            t[i] = '_';
    }
    // Cuts the name to 31 characters, the limit of older DXF readers. The loop above has cleaned
    // the first 40, so no unchecked character survives the cut.
    t[31] = 0;
    // Copies a whole slot out of t, so DXF_LAYER_LEN must not exceed the 64 bytes of t, and must
    // be at least 32 for the terminating zero of a full-length name to come along.
    std::memcpy(dxo.layers[level], t, sizeof dxo.layers[level]);
    std::fprintf(f, "  0\nLAYER\n  2\n%s\n", t);
    std::fputs(" 70\n     0\n 62\n     7\n  6\nCONTINUOUS\n", f);
}

static void dxf_number_entry(FILE *f, int level)
{
    std::snprintf(dxo.layers[level], DXF_LAYER_LEN, "%d", level);
    std::fprintf(f, "  0\nLAYER\n  2\n%s\n", dxo.layers[level]);
    std::fputs(" 70\n     0\n 62\n     7\n  6\nCONTINUOUS\n", f);
}

/* The live level-name records in chain order. */
static std::vector<uint32_t> dxf_named_levels()
{
    std::vector<uint32_t> out;
    uint32_t off = lvl_chain_first(), last = lvl_chain_last();
    // The walk ends at a zero link or at the last record; the guard stops it after 4096 records
    // should the links form a ring. Deleted records are left out of the result, but their links
    // are still followed.
    for (uint32_t guard = 0; off && guard < 4096; guard++) {
        ent_header h;
        ent_header_get(&h, off);
        if (h.type == ENT_LEVEL_NAME && !(h.flags & ENT_DELETED))
            out.push_back(off);
        if (off == last)
            break;
        off = h.link;
    }
    return out;
}

/* Levels holding an entity the export can write. */
static void dxf_used_levels(uint8_t used[256])
{
    std::memset(used, 0, 256);
    uint32_t n = dl_count();
    for (uint32_t i = 0; i < n; i++) {
        const disp_rec *r = dl_rec(i);
        // Only head records of live entities count. DXF_OUT_TYPES holds one bit per entity type
        // and must cover the types dxf_entity writes: a level missed here gets no table entry, and
        // its entities would carry an empty layer name.
        if (r && (r->flags & DL_HEAD) && r->type != DL_FREED && ((DXF_OUT_TYPES >> (r->type & 31)) & 1))
            used[r->level] = 1;
    }
}

// Runs when the export is broken off from outside its own loop, so that the stream is still ended
// and closed. dxf_end removes this hook itself.
static int dxf_on_abandon(event *)
{
    dxf_end();
    return 0;
}

// Writes everything up to the start of the ENTITIES section and leaves the stream open for
// dxf_entity. From here on f belongs to dxf_end, which closes it. Returns -1 for a null stream,
// with nothing changed.
int dxf_begin(FILE *f)
{
    if (!f)
        return -1;
    xchg_file_begin();
    // Names from an earlier export must not carry over, as its levels may since have been renamed
    // or emptied.
    std::memset(dxo.layers, 0, sizeof dxo.layers);
    std::strcpy(dxo.layers[0], "0");
    dxo.f = f;
    std::fputs("  0\nSECTION\n  2\nHEADER\n  0\nENDSEC\n", f);
    std::fputs("  0\nSECTION\n  2\nTABLES\n", f);
    std::fputs("  0\nTABLE\n  2\nLTYPE\n 70\n      1\n  0\nLTYPE\n", f);
    std::fputs("  2\nCONTINUOUS\n 70\n    64\n  3\nSolid Line\n", f);
    std::fputs(" 72\n    65\n 73\n     0\n 40\n0.0\n  0\nENDTAB\n", f);

    std::vector<uint32_t> named = dxf_named_levels();
    uint8_t used[256], has_name[256] = {};
    dxf_used_levels(used);
    for (uint32_t off : named) {
        ent_header h;
        ent_header_get(&h, off);
        has_name[h.level] = 1;
    }
    int unnamed = 0;
    // Counts levels that are in use but have no name record. With names on levels 3 and 7 and
    // entities on 3 and 5, only level 5 counts, and the table gets three entries.
    for (int l = 0; l < 256; l++)
        unnamed += used[l] && !has_name[l];
    // With no names and nothing to write, level 0 is entered anyway, so the table is never empty.
    if (named.empty() && !unnamed) {
        used[0] = 1;
        unnamed = 1;
    }
    // The count must match what the next two loops write: one entry per name record, then one per
    // unnamed level in use. Two records naming the same level give two entries, and entities take
    // the later name.
    std::fprintf(f, "  0\nTABLE\n  2\nLAYER\n   70\n%6d\n", (int)named.size() + unnamed);
    for (uint32_t off : named) {
        ent_level_name_rec r;
        ent_get(&r, off, sizeof r);
        // Ends the name even if the stored field is filled to its last byte, since it is printed
        // as a string.
        r.name[sizeof r.name - 1] = 0;
        dxf_layer_entry(f, r.h.level, r.name);
    }
    for (int l = 0; l < 256; l++)
        if (used[l] && !has_name[l])
            dxf_number_entry(f, l);
    std::fputs("  0\nENDTAB\n", f);
    std::fputs("  0\nENDSEC\n  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n", f);
    std::fputs("  0\nSECTION\n  2\nENTITIES\n", f);

    dxo.polyface = dxo_opts.surf_mode == 1;
    // Text that is not a number gives 0, which dxf_tol replaces by its own default for curves and
    // meshes.
    dxo.tol = std::strtod(dxo_opts.tol, nullptr);
    dxo.mesh = std::atoi(dxo_opts.mesh);
    // Paired with shade_free in dxf_end under the same flag, so polyface must not change while the
    // file is open.
    if (dxo.polyface)
        shade_init(0);
    dxo.faces = dxo.verts = 0;
    xchg_facets_reset();
    dxo.tick = plat_tick_ms();
    dxo.open = 1;
    hook_add_mask(6, dxf_on_abandon);
    return 0;
}

// Ends the sections, closes the stream and reports the outcome. A call with no export open does
// nothing and returns 0, so the abandon hook and dxf_export can both reach it.
int dxf_end()
{
    if (!dxo.open)
        return 0;
    // Cleared before any other work, so a second call during the closing returns at once and the
    // stream is not closed twice.
    dxo.open = 0;
    hook_remove_mask(6, dxf_on_abandon);
    FILE *f = dxo.f;
    dxo.f = nullptr;
    std::fputs("  0\nENDSEC\n", f);
    std::fputs("  0\nEOF\n", f);
    int err = std::fflush(f) != 0 || std::ferror(f) ? errno : 0;
    // The close stands first in the condition so that it runs even after a failed flush. Its own
    // error counts only when none was found before, and EIO stands in if errno is 0.
    if (fclose_tracked(f) != 0 && !err)
        err = errno ? errno : EIO;
    if (dxo.polyface)
        shade_free(0);
    xchg_write_finished(!err && !xchg_facets_declined());
    if (err) {
        msg_error(0, DXF_MSG_WRITE_FAILED, std::strerror(err));
        return -1;
    }
    return 0;
}

/* ---- entities ---- */

static vec3 dxf_pt(uint32_t at)
{
    vec3 p;
    ent_get(&p, at, sizeof p);
    return p;
}

// The groups common to every entity: its kind, layer (8) and colour (62). The caller adds the
// geometry directly after.
static void dxf_head(FILE *f, const char *kind, const ent_header *h)
{
    std::fprintf(f, "  0\n%s\n  8\n%s\n 62\n%3d\n", kind, dxf_layer_name(h->level), dxf_colour_out(h->colour));
}

void dxf_point(FILE *f, uint32_t e)
{
    ent_header h;
    ent_header_get(&h, e);
    vec3 p = dxf_pt(e + ENT_HDR);
    dxf_head(f, "POINT", &h);
    std::fprintf(f, " 10\n%s\n 20\n%s\n 30\n%s\n", dxf_num(p.x), dxf_num(p.y), dxf_num(p.z));
}

void dxf_line(FILE *f, uint32_t e)
{
    ent_header h;
    ent_header_get(&h, e);
    vec3 a = dxf_pt(e + ENT_HDR), b = dxf_pt(e + ENT_HDR + 24);
    dxf_head(f, "LINE", &h);
    std::fprintf(f, " 10\n%s\n 20\n%s\n 30\n%s\n 11\n%s\n 21\n%s\n 31\n%s\n", dxf_num(a.x), dxf_num(a.y),
                 dxf_num(a.z), dxf_num(b.x), dxf_num(b.y), dxf_num(b.z));
}

// The DXF axes are rebuilt from the normal: ax by the arbitrary axis rule, ay = n x ax, and the
// centre is written as its components along ax, ay and n. For n = (0,0,-1) the rule gives ax =
// (-1,0,0) and ay = (0,1,0), so a centre at (5,2,3) is written as (-5,2,-3).
void dxf_arc(FILE *f, uint32_t e)
{
    ent_header h;
    ent_header_get(&h, e);
    arc_rec a;
    ent_get(&a, e + ENT_HDR, sizeof a);
    vec3 ax, ay;
    v3_arbitrary_axis(&ax, &a.n);
    v3_cross(&ay, &a.n, &ax);
    v3_unit(&ay);
    vec3 c = {v3_dot(&ax, &a.c), v3_dot(&ay, &a.c), v3_dot(&a.n, &a.c)};
    // A full turn goes out as a CIRCLE, because the start and end angles of an ARC would then
    // point the same way. The margin takes in sweeps that fall short of 2 pi by rounding.
    if (a.sweep > 2 * std::numbers::pi - 1e-8) {
        dxf_head(f, "CIRCLE", &h);
        std::fprintf(f, " 10\n%s\n 20\n%s\n 30\n%s\n 40\n%s\n210\n%s\n220\n%s\n230\n%s\n", dxf_num(c.x),
                     dxf_num(c.y), dxf_num(c.z), dxf_num(a.r), dxf_num(a.n.x), dxf_num(a.n.y), dxf_num(a.n.z));
        return;
    }
    // a.s is used as a direction from the centre. atan2 may give a negative angle, which is moved
    // up by a full turn. The end is not reduced: a start of -90 degrees becomes 270, and with a
    // sweep of 180 the end is 450, so it stays above the start.
    double start = std::atan2(v3_dot(&ay, &a.s), v3_dot(&ax, &a.s));
    if (start < 0)
        start += 2 * std::numbers::pi;
    double end = start + a.sweep;
    dxf_head(f, "ARC", &h);
    std::fprintf(f, " 10\n%s\n 20\n%s\n 30\n%s\n 40\n%s\n 50\n%s\n 51\n%s\n210\n%s\n220\n%s\n230\n%s\n",
                 dxf_num(c.x), dxf_num(c.y), dxf_num(c.z), dxf_num(a.r),
                 dxf_num(start * 180 / std::numbers::pi), dxf_num(end * 180 / std::numbers::pi), dxf_num(a.n.x),
                 dxf_num(a.n.y), dxf_num(a.n.z));
}

// Flags tell the reader what the vertex belongs to: 32 for a 3-D polyline, 64 for a polygon mesh,
// 192 for a polyface position.
void dxf_vertex(const vec3 *p, int flags)
{
    std::fprintf(dxo.f, "  0\nVERTEX\n  8\n0\n 10\n%s\n 20\n%s\n 30\n%s\n 70\n%d\n", dxf_num(p->x),
                 dxf_num(p->y), dxf_num(p->z), flags);
}

// A polyface face is written as a VERTEX whose position is a dummy zero; groups 71 to 73 hold the
// numbers of its corners, counted from 1.
void dxf_face(long i1, long i2, long i3, int colour, int flags)
{
    std::fprintf(dxo.f, "  0\nVERTEX\n  8\n0\n 62\n%3d\n 10\n0.0\n 20\n0.0\n 30\n0.0\n", colour);
    std::fprintf(dxo.f, " 70\n%d\n 71\n%ld\n 72\n%ld\n 73\n%ld\n", flags, i1, i2, i3);
}

// Must follow the last vertex of every POLYLINE, since group 66 in its head announces a vertex
// sequence that only SEQEND closes.
void dxf_seqend() { std::fputs("  0\nSEQEND\n  8\n0\n", dxo.f); }

static void dxf_poly_head(FILE *f, const ent_header *h, int flags)
{
    dxf_head(f, "POLYLINE", h);
    std::fprintf(f, " 66\n  1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n%d\n", flags);
}

// Group 71 is the outer count and 72 the inner one, so the vertices must follow with the second
// index running fastest.
static void dxf_mesh_head(FILE *f, const ent_header *h, int cols, int rows)
{
    dxf_head(f, "POLYLINE", h);
    std::fprintf(f, " 66\n  1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n%d\n 71\n%d\n 72\n%d\n", 16, cols, rows);
}

/* A 3-D polyline through n points spaced step bytes apart from at. */
static void dxf_points_polyline(FILE *f, uint32_t e, uint32_t at, uint32_t n, uint32_t step)
{
    ent_header h;
    ent_header_get(&h, e);
    FILE *keep = dxo.f;
    dxo.f = f;
    dxf_poly_head(f, &h, 8);
    for (uint32_t i = 0; i < n; i++) {
        vec3 p = dxf_pt(at + step * i);
        dxf_vertex(&p, 32);
    }
    dxf_seqend();
    dxo.f = keep;
}

void dxf_polyline(FILE *f, uint32_t e)
{
    uint16_t n;
    ent_get(&n, e + ENT_HDR, 2);
    dxf_points_polyline(f, e, e + sizeof(ent_plist_rec), n, 24);
}

/* A spline or NURBS curve as the 3-D polyline of points on it, stepped so
** no chord leaves the curve by more than the form's tolerance. -1 for a
** curve that cannot be loaded (nothing written). */
static int dxf_curve_polyline(FILE *f, uint32_t e)
{
    curve_obj c{};
    // curve_close runs on a failed load or open as well, which is why c starts zeroed.
    if (curve_load_at(&c, e) != 0 || curve_open(&c) != 0) {
        curve_close(&c);
        return -1;
    }
    std::vector<vec3> pts;
    cstep_walk w{};
    if (cstep_begin(&c, dxf_tol(), 0, 0, nullptr, &w) == 0) {
        vec3 p;
        double t;
        while (cstep_next(&c, &w, &p, &t) == 0)
            pts.push_back(p);
        cstep_end(&c, &w);
    }
    curve_close(&c);
    // The points are gathered before anything is written, so a curve that yields fewer than two
    // leaves no unfinished POLYLINE; -1 makes the caller list it as left out.
    if (pts.size() < 2)
        return -1;
    ent_header h;
    ent_header_get(&h, e);
    FILE *keep = dxo.f;
    dxo.f = f;
    dxf_poly_head(f, &h, 8);
    for (const vec3 &p : pts)
        dxf_vertex(&p, 32);
    dxf_seqend();
    dxo.f = keep;
    return 0;
}

int dxf_spline_polyline(FILE *f, uint32_t e) { return dxf_curve_polyline(f, e); }

int dxf_nurbs_polyline(FILE *f, uint32_t e) { return dxf_curve_polyline(f, e); }

void dxf_mesh(FILE *f, uint32_t e)
{
    ent_header h;
    ent_header_get(&h, e);
    uint16_t rc[2];
    ent_get(rc, e + ENT_HDR, 4);
    uint32_t rows = rc[0], cols = rc[1], at = e + sizeof(ent_pgrid_rec);
    FILE *keep = dxo.f;
    dxo.f = f;
    dxf_mesh_head(f, &h, (int)cols, (int)rows);
    // The grid is stored row by row but written column by column, to suit the counts in the head.
    // With 2 rows and 3 columns the stored points go out in the order 0, 3, 1, 4, 2, 5.
    for (uint32_t c = 0; c < cols; c++)
        for (uint32_t r = 0; r < rows; r++) {
            vec3 p = dxf_pt(at + 24 * (r * cols + c));
            dxf_vertex(&p, 64);
        }
    dxf_seqend();
    dxo.f = keep;
}

/* A surface that cannot be loaded is passed over. */
static int dxf_surf_open(surf_obj *s, ent_header *h, uint32_t e)
{
    // On success the caller must close the surface; on failure it is already closed here.
    ent_header_get(h, e);
    if (surf_load_at(s, e) == 0 && surf_open(s) == 0)
        return 0;
    surf_close(s);
    return -1;
}

/* The largest distance of the surface from the straight lines and flat
** cells of an nu x nv grid even in its parameters, at the lines' and the
** cells' middles: along u in du, along v in dv. pts receives the grid. */
static void dxf_grid_dev(surf_obj *s, const double box[4], uint32_t nu, uint32_t nv,
                         std::vector<vec3> *pts, double *du, double *dv)
{
    // Takes fractional grid positions, so i + 0.5 is the parameter midway between two lines. Both
    // counts must be at least 2, or the division by nu - 1 or nv - 1 fails.
    auto at = [&](double i, double j) {
        vec2 uv = {box[0] + (box[2] - box[0]) * i / (nu - 1), box[1] + (box[3] - box[1]) * j / (nv - 1)};
        vec3 p = {};
        surf_eval(s, SURF_Q_POINT, &uv, &p);
        return p;
    };
    pts->assign((size_t)nu * nv, vec3{});
    for (uint32_t i = 0; i < nu; i++)
        for (uint32_t j = 0; j < nv; j++)
            (*pts)[(size_t)i * nv + j] = at(i, j);
    auto dev = [](const vec3 &m, const vec3 &a, const vec3 &b) {
        vec3 c = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
        return v3_dist(&m, &c);
    };
    *du = *dv = 0;
    for (uint32_t i = 0; i < nu; i++)
        for (uint32_t j = 0; j < nv; j++) {
            const vec3 &p = (*pts)[(size_t)i * nv + j];
            if (i + 1 < nu)
                *du = std::max(*du, dev(at(i + 0.5, j), p, (*pts)[(size_t)(i + 1) * nv + j]));
            if (j + 1 < nv)
                *dv = std::max(*dv, dev(at(i, j + 0.5), p, (*pts)[(size_t)i * nv + j + 1]));
            if (i + 1 < nu && j + 1 < nv) {
                /* the cell's middle against the middle of its diagonals */
                const vec3 &q = (*pts)[(size_t)(i + 1) * nv + j + 1];
                // Catches twist that the edges do not show. For z = uv over a unit cell all four
                // edges are straight, yet the middle lies at 0.25 and the diagonal from p to q
                // passes at 0.5. The 0.25 between them counts in both directions, as either may
                // need more lines.
                double d = dev(at(i + 0.5, j + 0.5), p, q);
                *du = std::max(*du, d);
                *dv = std::max(*dv, d);
            }
        }
}

void dxf_surface_mesh(FILE *f, uint32_t e)
{
    ent_header h;
    surf_obj s{};
    if (dxf_surf_open(&s, &h, e) != 0)
        return;
    double box[4];
    uint32_t su = 0, sv = 0;
    if (surf_param_range(&s, box) == 0 && surf_sample_count_u(&s, 2, 0, 2, 1.0, &su) == 0 &&
        surf_sample_count_v(&s, 2, 0, 2, 1.0, &sv) == 0) {
        /* from the span lines on, each direction halved until its lines
           and cells lie within the tolerance */
        uint32_t nu = std::max(su, 2u), nv = std::max(sv, 2u);
        std::vector<vec3> pts;
        double tol = dxf_tol(), du = 0, dv = 0;
        for (;;) {
            dxf_grid_dev(&s, box, nu, nv, &pts, &du, &dv);
            // Going from n to 2n - 1 lines keeps the old ones and adds one between each pair: 2,
            // 3, 5, 9 and so on up to 257. From 4 the count stops at 193, since 385 would pass the
            // limit; the limit ends the refinement even if the deviation is still above tol.
            int more_u = du > tol && nu * 2 - 1 <= DXF_MESH_MAX;
            int more_v = dv > tol && nv * 2 - 1 <= DXF_MESH_MAX;
            // Leaving before the counts change keeps pts in step with nu and nv, which the head
            // below relies on.
            if (!more_u && !more_v)
                break;
            if (more_u)
                nu = nu * 2 - 1;
            if (more_v)
                nv = nv * 2 - 1;
        }
        // The cells are counted before the head is written, so a refusal adds nothing to the file.
        // A grid of 5 x 3 lines counts as 8 cells.
        if (xchg_facets_add((uint64_t)(nu - 1) * (nv - 1)) != 0) {
            surf_close(&s);
            return;
        }
        FILE *keep = dxo.f;
        dxo.f = f;
        dxf_mesh_head(f, &h, (int)nu, (int)nv);
        for (const vec3 &p : pts)
            dxf_vertex(&p, 64);
        dxf_seqend();
        dxo.f = keep;
    }
    surf_close(&s);
}

/* ---- polyface ---- */

static void dxf_progress_show(int force)
{
    uint32_t now = plat_tick_ms();
    // At most two updates a second unless forced. The unsigned difference stays right when the
    // millisecond counter wraps: from 0xFFFFFF00 to 0x100 is 512.
    if (!force && now - dxo.tick < 500)
        return;
    dxo.tick = now;
    msg_prompt(DXF_MSG_FACES, dxo.faces, dxo.verts);
}

static int dxf_tri_progress(int)
{
    dxf_progress_show(0);
    return 0;
}

static int dxf_pf_vertex(uint32_t, const mesh_vertex *v)
{
    vec3 p = {v->pt[0], v->pt[1], v->pt[2]};
    dxf_vertex(&p, 192);
    dxo.verts++;
    return 0;
}

// The colour of the surface being written, passed this way because the triangle callback has no
// argument for it. It must be set before shade_each_tri runs.
static int dxf_pf_colour;

static int dxf_pf_tri(uint32_t i0, uint32_t i1, uint32_t i2, const mesh_vertex *v0, const mesh_vertex *v1,
                      const mesh_vertex *v2, int)
{
    // The mesh numbers its vertices from 0 and DXF from 1. This holds only while dxf_pf_vertex
    // writes them in index order and before any face.
    dxf_face((long)i0 + 1, (long)i1 + 1, (long)i2 + 1, dxf_colour_out(dxf_pf_colour), 128);
    const mesh_vertex *v[3] = {v0, v1, v2};
    for (int k = 0; k < 3; k++) {
        vec3 a = {v[k]->pt[0], v[k]->pt[1], v[k]->pt[2]};
        vec3 b = {v[(k + 1) % 3]->pt[0], v[(k + 1) % 3]->pt[1], v[(k + 1) % 3]->pt[2]};
        draw_line_3d(&a, &b, dxf_pf_colour);
    }
    dxo.faces++;
    dxf_progress_show(0);
    return 0;
}

void dxf_surface_polyface(FILE *f, uint32_t e)
{
    ent_header h;
    surf_obj s{};
    if (dxf_surf_open(&s, &h, e) != 0)
        return;
    // The triangles collect in the shared shade store, where the counts and both passes below find
    // them. shade_reset must empty it before the next surface, or that one would write these
    // again.
    surf_triangulate(&s, dxo.mesh, dxo.tol, dxf_tri_progress);
    long nv = shade_vert_count(), nt = shade_tri_count();
    if (nv > 0 && xchg_facets_add((uint64_t)nt) == 0) {
        FILE *keep = dxo.f;
        dxo.f = f;
        dxf_head(f, "POLYLINE", &h);
        std::fprintf(f, " 66\n  1\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n%d\n 71\n%ld\n 72\n%ld\n", 64, nv, nt);
        shade_each_vert(dxf_pf_vertex);
        dxf_pf_colour = h.colour;
        shade_each_tri(dxf_pf_tri);
        dxf_seqend();
        dxo.f = keep;
    }
    shade_reset();
    surf_close(&s);
}

// Writes one entity by its type. A return of -1, for a type with no DXF form here or a curve that
// gives no points, puts it in the caller's list of entities left out.
int dxf_entity(FILE *f, uint32_t e)
{
    ent_header h;
    ent_header_get(&h, e);
    switch (h.type) {
    case ENT_POINT: dxf_point(f, e); break;
    case ENT_LINE: dxf_line(f, e); break;
    case ENT_ARC: dxf_arc(f, e); break;
    case ENT_POINT_LIST: dxf_polyline(f, e); break;
    case ENT_SPLINE: return dxf_spline_polyline(f, e);
    case ENT_NURBS_CURVE: return dxf_nurbs_polyline(f, e);
    case ENT_POINT_GRID: dxf_mesh(f, e); break;
    case ENT_GRID_SURF:
    case ENT_NURBS_SURF:
        if (dxo.polyface)
            dxf_surface_polyface(f, e);
        else
            dxf_surface_mesh(f, e);
        break;
    default: return -1;
    }
    return 0;
}

/* ---- the command ---- */

/* Every selected entity once, in handle order, each taken out of the selection. */
static int dxf_write_selected()
{
    msg_show_at(10, 20, DXF_MSG_WRITING);
    for (uint32_t h : xchg_take_selected()) {
        // Once the user declines the facet count, the remaining entities are dropped, and
        // dxf_export then treats the whole file as failed.
        if (xchg_facets_declined())
            break;
        if (dxf_entity(dxo.f, dl_rec(h)->off) != 0)
            xchg_left_add(dl_rec(h)->type);
    }
    popup_pop();
    // The timed updates may have passed over the last faces, so the final counts are shown
    // regardless of the time.
    if (dxo.polyface)
        dxf_progress_show(1);
    return 0;
}

static form_item dxf_form[] = {
    {732, nullptr, nullptr, 0},
    {733, nullptr, nullptr, 1},
    {734, nullptr, nullptr, 9},
    {735, nullptr, nullptr, 2},
    {0, nullptr, nullptr, 0},
};

static void dxf_form_refresh()
{
    // Lists of form fields to disable, ended by -1. Field 3, the mesh value, is used only by the
    // triangulation, so it is open only for polyface output.
    static const int off[] = {3, -1};      /* the tolerance places curves and meshes too */
    static const int none[] = {-1};
    form_disable_fields(dxo_opts.surf_mode == 1 ? none : off);
}

static int dxf_options()
{
    // The form edits dxo_opts in place through these pointers, so changes remain there for the
    // next export.
    dxf_form[1].value = &dxo_opts.surf_mode;
    dxf_form[2].value = dxo_opts.tol;
    dxf_form[3].value = dxo_opts.mesh;
    static char preset[sizeof dxo_opts.tol];
    xchg_tol_default(dxo_opts.tol, sizeof dxo_opts.tol, preset, XCHG_PICK_TYPES);
    fld_defaults(dxf_form);
    form_on_refresh_reset();
    form_on_refresh_set(1, dxf_form_refresh);
    int r = form_run(dxf_form, 0);
    form_on_refresh_reset();
    return r == FORM_ACCEPTED ? 0 : -1;
}

// Runs the whole command: options, skeleton, selection menu, closing. Returns 1 for a finished
// file, 0 for one that failed or was declined, and -1 when it did not start.
int dxf_export(FILE *f)
{
    if (dxf_options() != 0 || dxf_begin(f) != 0) {
        std::fclose(f);
        return -1;
    }
    // Saved because the loop narrows selection to the types the exchange can pick; it is restored
    // once the loop ends, whichever way it was left.
    uint32_t mask = sel_get_type_mask();
    int r;
    xchg_left_reset();
    for (;;) {
        sel_set_type_mask(XCHG_PICK_TYPES);
        r = menu(DXF_OUT_MENU, 0, 0);
        if (r == 0) {
            // An escape during picking is carried on as r = 32, so it ends the export and reaches
            // menu_escape below just like an escape from the menu itself.
            if (pick_select(dxf_write_selected) == 32) {
                r = 32;
                break;
            }
        } else if (r == 1) {
            sel_keep_filtered();
            dxf_write_selected();
        } else if (r == 2 || r == 31 || r == 32 || r < -1) {
            break;
        }
        if (xchg_facets_declined())
            break;
    }
    sel_set_type_mask(mask);
    // dxf_end is called first in the condition, so the stream is closed even when the facets were
    // declined.
    int ok = xchg_untouched_left(r, dxf_end() == 0 && !xchg_facets_declined());
    xchg_left_tell();
    if (dxo.polyface)
        view_redraw(view_current(), 0);     /* the triangles drawn while writing go */
    // The menu moves on only now, after the file is closed and the selection mask is back.
    if (r == 31)
        menu_back();
    else if (r == 32)
        menu_escape();
    return ok ? 1 : 0;
}
