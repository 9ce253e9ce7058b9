/*
** create_line.cpp -- the commands of the line menu: lines through entered
** points and point lists, lines across the graphics window, lines by angle
** and length, tangent lines to points and arcs, lines along the common
** normal of two lines, rectangles.
**
** Flat geometry is built in the construction view: points go into its
** coordinates, are combined there and come back to the world.
*/
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "construct/cons.h"
#include "construct/create.h"
#include "construct/create_geo.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/mark.h"
#include "display/view.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/pt_in.h"
#include "framework/svc.h"
#include "kernel/arcline.h"
#include "kernel/box.h"
#include "kernel/plane.h"
#include "kernel/tan2.h"
#include "surfaces/cand.h"

static constexpr double CL_TOL = 5e-5;

static void cl_prompt_clear()
{
    msg_prompt_text("%s", "");
}

/* ---- lines through points (items 1 and 2) ------------------------------- */

static int8_t    cl_plist_choice = -1;
static form_item cl_plist_form[] = {{905, nullptr, &cl_plist_choice, 1}, {0, nullptr, nullptr, 0}};

// Unconnected, it makes one line and returns 1, so the line menu runs it again for the next pair.
// Connected, it chains lines until point entry is left and returns 0, which brings the menu back.
int line_pts_cmd(int connected)
{
    if (connected) {
        fld_defaults(cl_plist_form);
        if (form_run(cl_plist_form, 0) != 10)
            return 0;
        if (cl_plist_choice == 1) {
            plist_create_cmd();
            return 0;
        }
    }
    msg_prompt(66);
    vec3 *p = pt_in_get(0);
    if (!p) {
        cl_prompt_clear();
        return 0;
    }
    vec3 prev = *p;
    int  first = 1;
    for (;;) {
        msg_prompt(67);
        vec3 *q = pt_in_get(0);
        if (!q)
            break;
        // The counts are reset once, at the first finished line. A chain through four points
        // therefore ends with created_count 3, and item 11 of the menu can take back all three
        // lines together. Leaving before the second point changes neither count.
        if (first) {
            cand_count = 0;
            created_count = 0;
            first = 0;
        }
        vec3 next = *q;
        ent_new_line(&prev, &next);
        mark_clear();
        prev = next;
        if (!connected)
            return 1;
    }
    mark_clear();
    cl_prompt_clear();
    return 0;
}

static int cl_plist_add(uint32_t *, vec3 *p)
{
    mark_clear();
    ent_plist_add(p);
    mark_add(p);
    return 0;
}

int plist_create_cmd()
{
    msg_prompt(458);
    // Remembered so that the store can be cut back to this size if the list is accepted but
    // ent_plist_end reports that none stayed.
    uint32_t n = dl_count();
    ent_plist_cancel();
    int r = pt_in_get_ex(75, PT_ITEM10, nullptr, cl_plist_add, nullptr, nullptr, nullptr, nullptr);
    int stayed = ent_plist_end();
    if (r == PT_ITEM10_CHOSEN) {
        if (!stayed)
            dl_set_count(n);
    } else {
        // Any exit other than item 10 discards the list, so an entity that ent_plist_end left in
        // the store is undone again.
        if (stayed)
            ent_undo_last();
        if (r == PT_ESCAPE)
            menu_escape();
        else if (r == PT_BACK)
            menu_back();
    }
    mark_clear();
    return 0;
}

/* ---- lines across the window (items 3, 4, 5) --------------------------- */

int line_across_window(const vec3 *p, int axis)
{
    /* the window is taken in the plane through p */
    view_rec at = *view_active();
    vec3     loc;
    view_world_to_local(p, &loc, &at);
    // Moving the depth of this private copy puts the plane through p; the active view itself keeps
    // its depth.
    at.depth = loc.z;
    const frect *g = frect_main();
    int          l = g->ileft, t = g->itop, r = g->iright, b = g->ibottom;
    // The corners lie one pixel outside the window, so the line reaches past its edges. They run
    // round the rectangle, which lets corner i and corner (i + 1) % 4 form an edge below.
    ipt          scr[4] = {{l - 1, t - 1}, {r + 1, t - 1}, {r + 1, b + 1}, {l - 1, b + 1}};
    vec3 corner[4];
    for (int i = 0; i < 4; i++)
        cplane_screen_pt(&corner[i], &scr[i], &at);
    double rot[9];
    std::memcpy(rot, at.rot, sizeof rot);
    vec3 dir;
    view_get_axis(&dir, rot, axis);
    ray line;
    line_make(&line, p, &dir);
    vec3 hit[2];
    int  n = 0;
    for (int i = 0; i < 4 && n < 2; i++) {
        vec3 edge[2] = {corner[i], corner[(i + 1) % 4]};
        ray  e;
        if (!line_from_seg(&e, edge))
            continue;
        vec3 x;
        if (cplane_line_x_line(&x, &at, &line, &e, 0) == 0 || line_pt_between(&x, edge) == 0)
            continue;
        /* a corner meets two edges: count it once */
        if (n == 1 && v3_dist(&x, &hit[0]) < 2e-8)
            continue;
        hit[n++] = x;
    }
    // Without two crossings, for instance when p lies above the window and the line is horizontal,
    // the line is centred on p with the window's width or height. A width of 10 gives ends 5 to
    // either side of p.
    if (n < 2) {
        double len = axis == 0 ? v3_dist(&corner[0], &corner[1]) : v3_dist(&corner[1], &corner[2]);
        v3_add_scaled(&hit[0], p, &dir, -0.5 * len);
        v3_add_scaled(&hit[1], p, &dir, 0.5 * len);
    }
    return ent_new_line(&hit[0], &hit[1]) >= 0 ? 1 : 0;
}

int line_hv_cmd(int item)
{
    msg_prompt(62);
    vec3 *q = pt_in_get(0);
    if (!q) {
        cl_prompt_clear();
        return 0;
    }
    vec3 p = *q;
    // Reset before either line is made, so the two lines of item 5 count as one candidate and are
    // removed together.
    created_count = 0;
    mark_clear();
    if (item == 3 || item == 5)
        line_across_window(&p, 0);
    if (item == 4 || item == 5)
        line_across_window(&p, 1);
    return 1;
}

/* ---- lines by angle and length (item 6, menu 9) ------------------------ */

static double    cl_angle;          /* radians */
static double    cl_length = 1.0;
static char      cl_angle_text[14] = "0";
static char      cl_length_text[14] = "1";
static form_item cl_polar_form[] = {{70, nullptr, cl_angle_text, 13},
                                    {71, nullptr, cl_length_text, 13},
                                    {72, nullptr, nullptr, 0},
                                    {0, nullptr, nullptr, 0}};

// The end is computed in view coordinates and keeps the start's depth, so the line is parallel to
// the view plane. From local (1, 1) with length 2 and angle 90 degrees (in radians here) the end
// is (1, 3).
int line_polar_build(const vec3 *start, const view_rec *view, double length, double angle)
{
    vec3 a, b;
    view_world_to_local(start, &a, view);
    b = {a.x + length * std::cos(angle), a.y + length * std::sin(angle), a.z};
    vec3 w;
    view_local_to_world(&b, &w, view);
    return ent_new_line(start, &w) >= 0 ? 1 : 0;
}

int line_polar_pick()
{
    int32_t        h = pick_head_index();
    uint8_t        type = 0;
    uint32_t       off = ent_offset(h, 0, &type);
    const view_rec *view = view_active();
    if (off && type == 1) {
        vec3 p;
        cg_ent_point(off, &p);
        line_polar_build(&p, view, cl_length, cl_angle);
        return 1;
    }
    if (off && type == 2) {
        vec3 seg[2];
        cg_ent_line(off, seg);
        msg_prompt(51);
        vec3 *q = pt_in_get(0);
        if (!q)
            return 0;
        vec3 p = *q, a, b;
        view_world_to_local(&seg[0], &a, view);
        view_world_to_local(&seg[1], &b, view);
        // The angle below uses only the line's x and y, so both of its ends must lie at the
        // construction depth; a line leaving that plane is refused with message 470.
        if (std::fabs(a.z - view->depth) > CL_TOL || std::fabs(b.z - view->depth) > CL_TOL) {
            msg_error(0, 470);
            return 0;
        }
        mark_clear();
        // The set angle counts from the picked line's direction, start to end: 30 degrees on a
        // line running at 45 gives 75.
        line_polar_build(&p, view, cl_length, cl_angle + std::atan2(b.y - a.y, b.x - a.x));
        return 1;
    }
    if (off && type == 7) {
        arc_rec arc;
        cg_ent_arc(off, &arc);
        vec3 c;
        view_world_to_local(&arc.c, &c, view);
        vec2 q;
        float cur[2];
        pick_cursor(cur);
        ipt scr = {(int32_t)std::lround(cur[0]), (int32_t)std::lround(cur[1])};
        cg_screen_xy(&q, &scr, view);
        /* the side of the line through the centre on which the pick lies */
        double ux = std::cos(cl_angle), uy = std::sin(cl_angle);
        // The sign of the cross product picks one of the two tangent points. With angle 0, centre
        // (0, 0), radius 2 and a pick at (0, 1), s is 1 and the line starts at (0, 2); a pick
        // below the centre starts it at (0, -2).
        double s = ux * (q.y - c.y) - uy * (q.x - c.x) >= 0.0 ? 1.0 : -1.0;
        vec3   t = {c.x - s * arc.r * uy, c.y + s * arc.r * ux, c.z}, w;
        view_local_to_world(&t, &w, view);
        line_polar_build(&w, view, cl_length, cl_angle);
        return 1;
    }
    msg_error(1, 52);
    return 0;
}

static void cl_polar_form_run()
{
    msg_prompt(56);
    for (;;) {
        if (form_run(cl_polar_form, 0) != 10)
            return;
        cl_angle = std::atof(cl_angle_text) * (M_PI / 180.0);
        cl_length = std::atof(cl_length_text);
        // Shorter lengths bring the form up again. That includes negative entries and text without
        // a number, which atof reads as 0.
        if (cl_length >= CL_TOL)
            return;
    }
}

int line_polar_menu()
{
    pick_ctx ctx;
    pick_ctx_push(&ctx, 0, line_polar_pick);
    for (;;) {
        if (created_count) {
            mark_clear();
            cand_shown = created_count;
        }
        // 134 is 2 + 4 + 128: points, lines and arcs, the three types line_polar_pick handles.
        sel_set_type_mask(134);
        msg_prompt(53, cl_angle * (180.0 / M_PI), cl_length);
        create_cand_texts();
        // Cleared only after the count has gone into cand_shown, so the next turn sees just what
        // this turn's click or item adds.
        created_count = 0;
        int r = menu(9, MENU_CLICK_FN, 0, pick_entity_cb);
        if (r == 31 || r == 32 || r < -1) {
            pick_ctx_pop();
            cl_prompt_clear();
            if (r == 31)
                menu_back();
            else
                menu_escape();
            return 0;
        }
        if (r == 0) {
            cl_polar_form_run();
        } else if (r == 1) {
            vec3 *q = pt_in_get(0);
            if (q) {
                vec3 p = *q;
                mark_clear();
                line_polar_build(&p, view_active(), cl_length, cl_angle);
                // A line by angle and length has one solution, so item 10 is not offered for it.
                cand_count = 0;
            }
        } else if (r == 11) {
            cand_clear(1);
        }
    }
}

/* ---- tangent lines (pick mode 0) --------------------------------------- */

/* The line between two points of the plane of view, at depth z. */
static int cl_line_in(const view_rec *view, double ax, double ay, double bx, double by, double z)
{
    vec3 a = {ax, ay, z}, b = {bx, by, z}, wa, wb;
    view_local_to_world(&a, &wa, view);
    view_local_to_world(&b, &wb, view);
    return ent_new_line(&wa, &wb) >= 0 ? 1 : 0;
}

// Positive when v points to the left of u, negative to the right. The tangent builder compares
// these signs to match tangent points with the clicked sides.
static double cl_cross(double ux, double uy, double vx, double vy)
{
    return ux * vy - uy * vx;
}

int line_tangent_build()
{
    uint32_t k0, k1, d0, d1;
    // The branches below test a point before an arc and have none for the reverse, so they depend
    // on this call to deliver a mixed pair in that order.
    pick_buf_order(&k0, &k1, &d0, &d1);
    const pick_buf *b = pick_buf_top();
    if (!b)
        return 0;
    if (k0 == 1 && k1 == 1) {
        vec3 p0, p1;
        cg_pick_point(0, &p0);
        cg_pick_point(1, &p1);
        cand_count = 0;
        return ent_new_line(&p0, &p1) >= 0 ? 1 : 0;
    }
    if (k0 == 1 && k1 == 7) {
        arc_rec arc;
        cg_ent_arc(d1, &arc);
        view_rec av;
        arc_plane_view(&av, &arc);
        vec3 p, c, pl;
        cg_pick_point(0, &p);
        view_world_to_local(&p, &pl, &av);
        view_world_to_local(&arc.c, &c, &av);
        circ2 circ = {c.x, c.y, arc.r};
        vec2  pp = {pl.x, pl.y};
        // At the centre there is no tangent, and the direction from point to centre that the side
        // test needs would have no length.
        if (std::hypot(c.x - pl.x, c.y - pl.y) < 1e-8)
            return cplane_err_msg(-7), 0;
        line2 both[2];
        int   n = line2_tan_circ_pt(both, &circ, &pp);
        if (n < 0)
            return cplane_err_msg(n), 0;
        vec2 q;
        ipt  scr = {b->screen[1][0], b->screen[1][1]};
        cg_screen_xy(&q, &scr, &av);
        double ux = c.x - pl.x, uy = c.y - pl.y;
        // The click chooses the side of the line from point to centre, and an odd cand_index flips
        // it. For point (0, 0), centre (5, 0), radius 3 and a click at (5, 3), index 0 ends at
        // (3.2, 2.4) and index 1 at (3.2, -2.4).
        int    want = (cl_cross(ux, uy, q.x - pl.x, q.y - pl.y) >= 0.0) ^ (cand_index & 1);
        cand_count = 2;
        for (int i = 0; i < n; i++) {
            vec2 t;
            cg_line2_foot(&t, &both[i], c.x, c.y);
            // The last tangent is taken whatever its side, so rounding in the comparison cannot
            // leave a solvable case without a line.
            if ((cl_cross(ux, uy, t.x - pl.x, t.y - pl.y) >= 0.0) == want || i == n - 1)
                return cl_line_in(&av, pl.x, pl.y, t.x, t.y, c.z);
        }
        return 0;
    }
    if (k0 == 7 && k1 == 7) {
        view_rec av;
        circ2    k1c, k2c;
        double   z;
        if (cg_two_circles(d0, d1, CL_TOL, &av, &k1c, &k2c, &z) != 0)
            return cplane_err_msg(-5), 0;
        if (std::hypot(k2c.x - k1c.x, k2c.y - k1c.y) < 1e-8)
            return cplane_err_msg(-7), 0;
        vec2 c1 = {k1c.x, k1c.y}, c2 = {k2c.x, k2c.y};
        vec2 q0, q1;
        ipt  s0 = {b->screen[0][0], b->screen[0][1]}, s1 = {b->screen[1][0], b->screen[1][1]};
        cg_screen_xy(&q0, &s0, &av);
        cg_screen_xy(&q1, &s1, &av);
        double ux = c2.x - c1.x, uy = c2.y - c1.y;
        // Bit 1 of cand_index flips the side on the first circle and bit 0 that on the second, so
        // index 0 follows both clicks and 1 to 3 step through the other combinations. Equal sides
        // give an outer tangent, different sides one that crosses between the circles.
        int    w1 = (cl_cross(ux, uy, q0.x - c1.x, q0.y - c1.y) >= 0.0) ^ ((cand_index >> 1) & 1);
        int    w2 = (cl_cross(ux, uy, q1.x - c1.x, q1.y - c1.y) >= 0.0) ^ (cand_index & 1);
        cand_count = 4;
        int code = -7;
        for (int f = 0; f < 4; f++) {
            line2 l;
            int   rc = line2_tan_2circ(&l, f >> 1, &k1c, f & 1, &k2c);
            if (rc < 0) {
                // A combination without a solution does not end the search, as overlapping circles
                // still have their outer tangents. The code is kept for the message if nothing
                // matches.
                code = rc;
                continue;
            }
            vec2 t1, t2;
            cg_line2_foot(&t1, &l, c1.x, c1.y);
            cg_line2_foot(&t2, &l, c2.x, c2.y);
            int s1 = cl_cross(ux, uy, t1.x - c1.x, t1.y - c1.y) >= 0.0;
            int s2 = cl_cross(ux, uy, t2.x - c1.x, t2.y - c1.y) >= 0.0;
            if (s1 == w1 && s2 == w2)
                return cl_line_in(&av, t1.x, t1.y, t2.x, t2.y, z);
        }
        return cplane_err_msg(code), 0;
    }
    msg_error(0, 57);
    return 0;
}

/* ---- normal lines (pick mode 7) ---------------------------------------- */

int line_normal_build()
{
    uint32_t k0, k1, d0, d1;
    pick_buf_kind(0, &k0, &d0);
    pick_buf_kind(1, &k1, &d1);
    if (k0 != 2 || k1 != 2) {
        msg_error(0, 57);
        return 0;
    }
    vec3 s0[2], s1[2], u, v, n;
    cg_ent_line(d0, s0);
    cg_ent_line(d1, s1);
    v3_sub(&u, &s0[0], &s0[1]);
    v3_sub(&v, &s1[0], &s1[1]);
    v3_cross(&n, &u, &v);
    // The two solutions are the same normal in opposite directions; any index other than 0 takes
    // the reversed one.
    if (cand_index != 0)
        v3_scale(&n, -1.0);
    // The cross product vanishes for parallel lines, and for a line without length, so there is no
    // common normal to scale to unit length.
    if (v3_len(&n) < 1e-8) {
        msg_error(0, 73);
        return 0;
    }
    v3_unit(&n);
    double len = 1.0;
    fld_default_value(755, &len);
    v3_scale(&n, len);
    // Only a fresh pair asks for the start point. A step to the other solution skips this and
    // starts from pt_in_last, so both candidates leave from the same point.
    if (cl_second_pick) {
        msg_prompt(74);
        if (!pt_in_get(0))
            return 0;
        cand_count = 2;
    }
    vec3 p = pt_in_last, e;
    v3_add(&e, &p, &n);
    return ent_new_line(&p, &e) >= 0 ? 1 : 0;
}

/* ---- rectangles (item 9) ----------------------------------------------- */

int line_rect_cmd()
{
    msg_prompt(1151);
    vec3 *q = pt_in_get(0);
    vec3  w1 = q ? *q : vec3{};
    if (q) {
        msg_prompt(1152);
        q = pt_in_get(0);
    }
    if (!q) {
        cl_prompt_clear();
        mark_clear();
        return 0;
    }
    const view_rec *view = view_active();
    vec3            a, b, w2 = *q;
    view_world_to_local(&w1, &a, view);
    view_world_to_local(&w2, &b, view);
    // A rectangle with no width or height in the view would collapse to a line. Returning 0 also
    // ends the menu's repetition of this command.
    if (std::fabs(a.x - b.x) < CL_TOL || std::fabs(a.y - b.y) < CL_TOL) {
        msg_error(0, 1153);
        return 0;
    }
    // All corners take the depth of the first point; that of the second is ignored. With a = (0,
    // 0, 5) and b = (4, 3, 9) they are (4, 0, 5), (4, 3, 5) and (0, 3, 5).
    vec3 loc[3] = {{b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z}};
    vec3 c[4] = {w1};
    for (int i = 0; i < 3; i++)
        view_local_to_world(&loc[i], &c[i + 1], view);
    // The modulo closes the outline: the fourth line runs from corner 3 back to corner 0, the
    // first point exactly as entered.
    for (int i = 0; i < 4; i++)
        ent_new_line(&c[i], &c[(i + 1) % 4]);
    mark_clear();
    return 1;
}
