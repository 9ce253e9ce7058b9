/*
** cadl_out.cpp -- the CADL writer: the entities the user selects, curves
** as ARRAY blocks of cubic spans, arcs and circles in the views their
** planes lie in, each view written once before its first arc.
**
** 1. Arcs are gathered until the selection is written, then grouped by
**    plane: the standard views first, then one new view per plane.
**    Views 7 and 8 are no rotations (their rows are not unit vectors), so
**    no arc is ever written in them.
** 2. The file is whole or not at all: the end checks the stream and its
**    close and tells the user; the exchange command keeps the old file.
*/
#include "exchange/cadl_out.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/cstep.h"
#include "curves/curve.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "exchange/cadl.h"
#include "exchange/xchg.h"
#include "framework/bset.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "kernel/arcline.h"
#include "surfaces/surf.h"
#include "surfaces/surf_sample.h"
#include "toolpath/bnd_query.h"
#include "toolpath/gen_bnd.h"

namespace {

constexpr int CADL_MSG_WRITING = 30;
constexpr int CADL_MSG_WRITE_FAILED = 2680;     /* the reason */
constexpr int CADL_OUT_MENU = 2;

// Lives from cadl_out_begin to cadl_out_end. A file may take several selections in between, so the
// view counter and the written flags must outlast one call of cadl_write_sel.
struct cadl_out_state {
    FILE    *f;
    int      open;
    uint32_t next_view;             /* the next view made from an arc's plane */
    // Indexed by the view number itself, 1 to 8; slot 0 is unused.
    uint8_t  view_written[9];       /* standard VIEW records already in the file */
};
cadl_out_state cdo;

/* Rows of the standard views as the file gives them. */
const double cadl_std_views[8][9] = {
    {1, 0, 0, 0, 1, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, -1, 0, 1, 0},
    {-1, 0, 0, 0, 0, 1, 0, 1, 0},
    {-1, 0, 0, 0, 1, 0, 0, 0, -1},
    {0, 0, 1, 1, 0, 0, 0, 1, 0},
    {0, 0, -1, -1, 0, 0, 0, 1, 0},
    {0, 0, 0.577383, 0.577383, 0, 0, 0, 0.577285, 0},
    {0, 0, 0.707107, 0.5, 0, 0, 0, 0.5, 0},
};
constexpr int CADL_ARC_VIEWS = 6;   /* the standard views arcs may go to */

int cadl_on_abandon(event *)
{
    cadl_out_end();
    return 0;
}

// The rotation is stored row by row, so column i is the view's axis i in model coordinates. For
// view 2, column 2 is r[2], r[5], r[8] = (0, -1, 0), the view's normal.
vec3 cadl_column(const double r[9], int i) { return {r[i], r[3 + i], r[6 + i]}; }

/* An arc with its header. */
struct cadl_arc_ent {
    arc_rec     arc;
    ent_header  h;
};

}  // namespace

// Numbers are 1-based as in the file, and anything outside 1 to 8 gives null. Views 7 and 8 can be
// looked up here although arcs are not put in them.
const double *cadl_standard_view(int n) { return n >= 1 && n <= 8 ? cadl_std_views[n - 1] : nullptr; }

// On success the stream belongs to this writer until cadl_out_end closes it. On a null stream the
// state stays untouched and -1 comes back.
int cadl_out_begin(FILE *f)
{
    if (!f)
        return -1;
    cdo = {};
    xchg_file_begin();
    cdo.f = f;
    // Numbers 1 to 8 are taken by the standard views.
    cdo.next_view = 9;
    cdo.open = 1;
    hook_add_mask(6, cadl_on_abandon);
    return 0;
}

int cadl_out_end()
{
    if (!cdo.open)
        return 0;
    // The flag is cleared before the stream is closed, so a further call returns at the check
    // above and cannot close it twice.
    cdo.open = 0;
    hook_remove_mask(6, cadl_on_abandon);
    FILE *f = cdo.f;
    cdo.f = nullptr;
    // The stream's error flag stays set once a write fails, so this one test covers all the
    // unchecked fprintf calls. The flush brings out errors of data still buffered, and EIO stands
    // in when errno holds no reason.
    int err = std::fflush(f) != 0 || std::ferror(f) ? (errno ? errno : EIO) : 0;
    // The close runs even after a failed flush; its own error counts only when there is no earlier
    // one to report.
    if (fclose_tracked(f) != 0 && !err)
        err = errno ? errno : EIO;
    xchg_write_finished(!err);
    if (err) {
        msg_error(0, CADL_MSG_WRITE_FAILED, std::strerror(err));
        return -1;
    }
    return 0;
}

void cadl_write_polyline(FILE *f, uint32_t e)
{
    ent_header h;
    ent_header_get(&h, e);
    uint16_t n;
    ent_get(&n, e + ENT_HDR, 2);
    // The array is sized in doubles, three a point: 4 points declare 12.
    std::fprintf(f, "ARRAY PLTMP [%u] = {\n", 3u * n);
    for (uint32_t i = 0; i < n; i++) {
        double p[3];
        ent_get(p, e + sizeof(ent_plist_rec) + 24 * i, sizeof p);
        std::fprintf(f, "%s%.16G,%.16G,%.16G", i ? ",\n" : "", p[0], p[1], p[2]);
    }
    std::fprintf(f, "\n}\nPOLYLINE %u, PLTMP, .01, 1, 1, 1, %d, %d, 0, 0, 0, 0, 0\n", (unsigned)n,
                 cadl_colour_out(h.colour), (int)h.level);
}

int cadl_write_spline(FILE *f, curve_obj *curve, const ent_header *h)
{
    // One stop of the walk along the curve: position, derivative, and the parameter length of the
    // span that starts here. A span between two stops therefore takes the length of the earlier
    // one.
    struct step {
        int    kind;
        vec3   p, d;
        double len;
    };
    std::vector<step> steps;
    cstep_span st;
    cstep_span_begin(&st, curve, 0);
    for (;;) {
        step s{};
        s.kind = cstep_span_next(&st, curve, nullptr, nullptr, &s.p, &s.d, &s.len);
        if (s.kind == CSTEP_NONE || s.kind == CSTEP_DONE)
            break;
        steps.push_back(s);
    }
    cstep_span_end(&st);
    uint32_t spans = 0;
    // The count has to be known before the array header is written. A stop after a break starts a
    // new piece and has no span back to its predecessor: 5 stops with a break at index 3 give 3
    // spans. This test must match the one in the writing loop.
    for (size_t i = 1; i < steps.size(); i++)
        spans += steps[i].kind != CSTEP_AFTER_BREAK;
    if (!spans)
        return 0;
    std::fprintf(f, "ARRAY SPLTMP [%u][12] = {\n", spans);
    int first = 1;
    for (size_t i = 1; i < steps.size(); i++) {
        if (steps[i].kind == CSTEP_AFTER_BREAK)
            continue;
        const step &s0 = steps[i - 1], &s1 = steps[i];
        double h0 = s0.len;
        const double p0[3] = {s0.p.x, s0.p.y, s0.p.z}, p1[3] = {s1.p.x, s1.p.y, s1.p.z};
        const double d0[3] = {s0.d.x, s0.d.y, s0.d.z}, d1[3] = {s1.d.x, s1.d.y, s1.d.z};
        for (int c = 0; c < 3; c++) {
            // Turns end points and end derivatives into a t^3 + b t^2 + c t + p0 with t from 0 to
            // 1; derivatives are scaled by the span length because t is. With p0 = 0, p1 = 1 and
            // both derivatives 0, a = -2 and b = 3, which gives 1 at t = 1.
            double a = 2 * (p0[c] - p1[c]) + (d0[c] + d1[c]) * h0;
            double b = 3 * (p1[c] - p0[c]) - (2 * d0[c] + d1[c]) * h0;
            std::fprintf(f, "%s%.16G,%.16G,%.16G,%.16G", first ? "" : ",\n", a, b, d0[c] * h0, p0[c]);
            first = 0;
        }
    }
    std::fprintf(f, "\n}\nSPLINE C3, SPLTMP, %u, %d, %d, 0, 0, 0, 0\n", spans, cadl_colour_out(h->colour),
                 (int)h->level);
    return 0;
}

void cadl_write_arc(FILE *f, uint32_t view, const double rot[9], const arc_rec *arc, const ent_header *h)
{
    vec3 x = cadl_column(rot, 0), y = cadl_column(rot, 1), z = cadl_column(rot, 2);
    // The centre is written in the view's own axes, so its third coordinate is the depth of the
    // arc's plane along the view normal.
    vec3 c = {v3_dot(&x, &arc->c), v3_dot(&y, &arc->c), v3_dot(&z, &arc->c)};
    int colour = cadl_colour_out(h->colour);
    // A sweep within 1e-8 of a full turn becomes a CIRCLE, since the start and end angles of an
    // ARC would coincide.
    if (arc->sweep > m_2pi - 1e-8) {
        std::fprintf(f, "CIRCLE %.16G,%.16G,%.16G,%.16G,%u,%d,%d,0,0,0,0,0\n", c.x, c.y, c.z, arc->r, view,
                     colour, (int)h->level);
        return;
    }
    // Angles are measured from the view's x axis towards its y axis and brought into 0 to 360
    // degrees. A start of -90 becomes 270; with a sweep of 180 the end is 450, written as 90. An
    // end smaller than the start thus means the arc passes through zero.
    double start = std::atan2(v3_dot(&y, &arc->s), v3_dot(&x, &arc->s));
    if (start < 0)
        start += m_2pi;
    double end = start + arc->sweep;
    if (end > m_2pi)
        end -= m_2pi;
    std::fprintf(f, "ARC %.16G,%.16G,%.16G,%.16G,%.16G,%.16G,%u,%d,%d,0,0,0,0,0\n", c.x, c.y, c.z, arc->r,
                 start * deg_per_rad, end * deg_per_rad, view, colour, (int)h->level);
}

/* The parameter lines of the surface's u samples, then in the next colour
** those of its v samples, each cut to the stretches inside its trimming
** boundary. The boundary list the user may have is kept aside meanwhile. */
void cadl_write_surface(FILE *f, uint32_t e, const ent_header *h0)
{
    surf_obj s{};
    if (surf_load_at(&s, e) != 0 || surf_open(&s) != 0) {
        surf_close(&s);
        return;
    }
    uint32_t nu = 0, nv = 0;
    if (surf_sample_u_set(&s, 0, 0, 2, 1.0, &nu) == 0 && surf_sample_v_set(&s, 0, 0, 2, 1.0, &nv) == 0) {
        int had = bnd_is_allocated();
        bnd_copy keep{};
        if (had)
            bnd_save(&keep);
        bnd_from_surface_obj(&s, e);
        // A copy, so that the colour change between the two directions does not reach the caller's
        // header.
        ent_header h = *h0;
        curve_obj iso{};
        curve_init_iso(&iso, &s);
        /* direction 2: u fixed, v varies; direction 1 the other way */
        for (uint32_t dir : {2u, 1u}) {
            uint32_t n = dir == 2 ? nu : nv;
            for (uint32_t i = 0; i < n; i++) {
                vec2 uv;
                surf_sample_at(&s, dir == 2 ? i : 0, dir == 2 ? 0 : i, &uv);
                double fixed = dir == 2 ? uv.x : uv.y;
                // The curve is opened on the first line only; later lines just move the fixed
                // parameter. A failure drops the remaining lines of this direction.
                if (curve_set_iso(&iso, &fixed, dir) != 0 ||
                    (!(iso.flags & CURVE_OPEN) && curve_open(&iso) != 0))
                    break;
                scan_hit *hits = nullptr;
                int k = bnd_scan_intervals(&hits, fixed, (int)dir, 0);
                std::vector<double> cut;
                // Crossings are taken in pairs, entering and leaving the boundary. An unpaired
                // last one is ignored, as are stretches of 1e-8 or shorter.
                for (int j = 0; j + 1 < k; j += 2)
                    if (hits[j + 1].coord - hits[j].coord > 1e-8) {
                        cut.push_back(hits[j].coord);
                        cut.push_back(hits[j + 1].coord);
                    }
                for (size_t j = 0; j < cut.size(); j += 2) {
                    double r[2] = {cut[j], cut[j + 1]};
                    // The same open curve is narrowed to each stretch in turn, so every stretch
                    // becomes a SPLINE of its own.
                    curve_set_param_range(&iso, r);
                    cadl_write_spline(f, &iso, &h);
                }
            }
            // Colours run on from 15 to 1, leaving out 0.
            h.colour = (uint8_t)(h.colour >= 15 ? 1 : h.colour + 1);
        }
        if (iso.flags & CURVE_OPEN)
            curve_close(&iso);
        bnd_free();
        if (had)
            bnd_restore(&keep, 1);
    }
    surf_close(&s);
}

static void cadl_view_record(FILE *f, uint32_t n, const double r[9])
{
    std::fprintf(f, "VIEW  %u,%.16G,%.16G,%.16G,%.16G,%.16G,%.16G,%.16G,%.16G,%.16G\n", n, r[0], r[1], r[2],
                 r[3], r[4], r[5], r[6], r[7], r[8]);
}

static int cadl_parallel(const vec3 *a, const vec3 *b) { return v3_angle(a, b) < tol_angle; }

/* The arcs, grouped by plane; every one is written. */
static void cadl_write_views(FILE *f, std::vector<cadl_arc_ent> &arcs)
{
    // An arc is marked once written, so it goes only into the first view that fits it.
    std::vector<uint8_t> done(arcs.size());
    for (int n = 1; n <= CADL_ARC_VIEWS; n++) {
        const double *r = cadl_std_views[n - 1];
        vec3 z = cadl_column(r, 2);
        for (size_t i = 0; i < arcs.size(); i++) {
            if (done[i] || !cadl_parallel(&arcs[i].arc.n, &z))
                continue;
            // The record is written when the first arc needs it, so unused standard views never
            // enter the file.
            if (!cdo.view_written[n]) {
                cadl_view_record(f, (uint32_t)n, r);
                cdo.view_written[n] = 1;
            }
            cadl_write_arc(f, (uint32_t)n, r, &arcs[i].arc, &arcs[i].h);
            done[i] = 1;
        }
    }
    for (size_t i = 0; i < arcs.size(); i++) {
        if (done[i])
            continue;
        const arc_rec &a = arcs[i].arc;
        vec3 y;
        v3_cross(&y, &a.n, &a.s);
        // The columns are the arc's start direction, the normal crossed with it, and the normal.
        // This arc then starts at angle 0, and others in the group are measured from its start. It
        // is a rotation only if s and n are perpendicular unit vectors.
        double r[9] = {a.s.x, y.x, a.n.x, a.s.y, y.y, a.n.y, a.s.z, y.z, a.n.z};
        uint32_t n = cdo.next_view++;
        cadl_view_record(f, n, r);
        // Starting at i includes the arc that defined the view; all earlier ones are already done.
        for (size_t k = i; k < arcs.size(); k++)
            if (!done[k] && cadl_parallel(&arcs[k].arc.n, &a.n)) {
                cadl_write_arc(f, n, r, &arcs[k].arc, &arcs[k].h);
                done[k] = 1;
            }
    }
}

// Serves both as the callback of pick_select and as a direct call. Arcs are gathered afresh each
// time, so a plane met again in a later selection gets another view number.
int cadl_write_sel()
{
    if (!cdo.open)
        return 0;
    FILE *f = cdo.f;
    msg_show_at(2, 20, CADL_MSG_WRITING);
    std::vector<cadl_arc_ent> arcs;
    for (uint32_t head : xchg_take_selected()) {
        uint32_t e = dl_rec(head)->off;
        ent_header h;
        ent_header_get(&h, e);
        double p[6];
        switch (h.type) {
        case ENT_POINT:
            ent_get(p, e + ENT_HDR, 24);
            std::fprintf(f, "POINT %.16G,%.16G,%.16G,%d,%d,0,0,0\n", p[0], p[1], p[2],
                         cadl_colour_out(h.colour), (int)h.level);
            break;
        case ENT_LINE:
            ent_get(p, e + ENT_HDR, 48);
            std::fprintf(f, "LINE %.16G,%.16G,%.16G,%.16G,%.16G,%.16G,%d,%d,0,0,0,0,0\n", p[0], p[1], p[2],
                         p[3], p[4], p[5], cadl_colour_out(h.colour), (int)h.level);
            break;
        case ENT_POINT_LIST: cadl_write_polyline(f, e); break;
        case ENT_SPLINE:
        case ENT_NURBS_CURVE: {
            curve_obj c{};
            if (curve_load_at(&c, e) == 0 && curve_open(&c) == 0)
                cadl_write_spline(f, &c, &h);
            else
                xchg_left_add(h.type);
            // Reached after a failed load or open as well, so the curve object is closed on both
            // paths.
            curve_close(&c);
            break;
        }
        case ENT_GRID_SURF:
        case ENT_NURBS_SURF: cadl_write_surface(f, e, &h); break;
        case ENT_ARC: {
            cadl_arc_ent a;
            a.h = h;
            ent_get(&a.arc, e + ENT_HDR, sizeof a.arc);
            arcs.push_back(a);
            break;
        }
        default: xchg_left_add(h.type); break;
        }
    }
    cadl_write_views(f, arcs);
    popup_pop();
    return 0;
}

// Takes over the stream in every case: if the writer cannot start, it is closed here. Returns 1
// when the export counts as good, otherwise 0.
int cadl_export_menu(FILE *f)
{
    if (cadl_out_begin(f) != 0) {
        if (f)
            std::fclose(f);
        return 0;
    }
    uint32_t mask = sel_get_type_mask();
    int r;
    xchg_left_reset();
    for (;;) {
        sel_set_type_mask(XCHG_PICK_TYPES);
        r = menu(CADL_OUT_MENU, 0, 0);
        if (r == 0) {
            // A 32 from picking is handled like the menu's own answer 32, so it ends the loop and
            // is passed on below.
            if (pick_select(cadl_write_sel) == 32) {
                r = 32;
                break;
            }
        } else if (r == 1) {
            sel_keep_filtered();
            cadl_write_sel();
        } else if (r == 2 || r == 31 || r == 32 || r < -1) {
            break;
        }
    }
    sel_set_type_mask(mask);
    // The file is closed here, before the left-out entities are told and before any menu is left.
    int ok = xchg_untouched_left(r, cadl_out_end() == 0);
    xchg_left_tell();
    if (r == 32)
        menu_escape();
    else if (r == 2 || r == 31)
        menu_back();
    return ok ? 1 : 0;
}
