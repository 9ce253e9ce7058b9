/*
** dimradial.cpp -- radius and diameter dimensions: their construction
** (where the line meets the curve, whether the text fits inside, where it
** stands) and their line work: extension arcs, the radial line, its arrows
** and the centre marks.
*/
#include <cmath>
#include <numbers>

#include "database/dl.h"
#include "display/draw.h"
#include "display/view.h"
#include "drafting/dim_int.h"

// Builds radius and diameter dimensions and then emits their geometry from the result. The build
// function measures the value, decides whether the text goes inside or outside the curve, places
// it, and stores the points and flags in the body. The drawing functions read those slots back:
// the centre in 6, the curve point in 5, the text centre in 1, the arc ends in 3 and 4. They
// therefore need a constructed body, and they repeat some of the build's layout sums, which have
// to stay equal. Each ORs together the results of its emit calls.
constexpr double PI = std::numbers::pi;

// Compares directions from the centre, so the distance of p does not matter. Start and end
// directions that coincide mean a full circle, which contains every point.
int dim_in_arc(const vec3 &p, const vec3 &c, const vec3 &s, const vec3 &e, const vec3 &n)
{
    vec3 vs = vunit(vsub(s, c)), ve = vunit(vsub(e, c)), vp = vunit(vsub(p, c)), d = vsub(vs, ve);
    if (v3_len(&d) <= 1e-9)
        return 1;   /* a closed arc */
    return v3_in_sector(&vp, &vs, &ve, &n);
}

// Tests the text at its default place: halfway along the radius, or on the centre for a diameter.
// outside is set to 1 but never cleared, so the caller starts it at 0. u must come in as a unit
// vector and, past the early returns, leaves scaled to length r. ends is filled on that same path
// and stays untouched after an early return.
void dim_radial_fits(const uint8_t *style, vec3 *u, const vec3 &C, const vec3 &N, double r, int kind, double w,
                     double h, vec3 ends[4], int *outside)
{
    if (dim_rd<uint32_t>(style, DS_FLAGS) & DSF_OUTSIDE) {
        *outside = 1;
        return;
    }
    double g = dim_rd<double>(style, DS_TEXT_GAP), a = dim_rd<double>(style, DS_ARROW_LEN);
    vec3 B0 = kind == DIM_RADIUS ? vadd(C, vmul(*u, r / 2)) : C;
    vec3 box[4];
    dim_text_box(w, h, g, *u, N, B0, box);
    for (const vec3 &k : box) {
        vec3 d = vsub(k, C);
        // One corner beyond the circle is enough to send the text outside. The relative margin
        // keeps a corner lying on the curve from failing through rounding.
        if (v3_len(&d) > r * (1 + 1e-9)) {
            *outside = 1;
            return;
        }
    }
    *u = vmul(*u, r);
    ends[0] = vadd(C, *u);
    ends[2] = kind == DIM_RADIUS ? C : vsub(C, *u);
    vec3 pieces[4] = {ends[0], B0, ends[2], B0};
    dim_seg_outside_box(box, pieces, 0);
    ends[1] = pieces[1];
    ends[3] = pieces[3];
    vec3 d0 = vsub(ends[1], ends[0]), d2 = vsub(ends[3], ends[2]);
    // Each piece of line left beside the text has to hold an arrow. With a = 4, pieces of 5 and 3
    // send the text outside.
    double room = a - 1e-9 * r;
    if (v3_len(&d0) < room || v3_len(&d2) < room)
        *outside = 1;
}

/* The line from the centre turned off the text's corner nearest to it, for
** horizontal text beside the line inside the curve. */
static vec3 dim_radial_turn(const dim_work &k, const vec3 &C, const vec3 &Q, const vec3 &P1, const vec3 &u, double r)
{
    int kind = dim_rd<uint16_t>(k.body, DIM_KIND_AT);
    double o = dim_rd<double>(k.style, DS_TEXT_OFF), w = k.w, h = k.h;
    vec3 cq = vsub(Q, C), c1 = vsub(P1, C);
    double LQ = v3_len(&cq), L1 = v3_len(&c1);
    // Threshold for the height of Q above the centre, used when the line points upward. It decides
    // which lower corner of the text the line must clear.
    double kk = (kind == DIM_DIAMETER ? Q.y > C.y : LQ > r / 2) ? h / 2 + o : o;
    double sx, sy = -1;
    bool long_way = false;
    if (u.y > 0) {
        sx = u.x <= 0 ? (cq.y < kk ? 1 : -1) : (cq.y < kk ? -1 : 1);
    } else {
        sx = u.x <= 0 ? 1 : -1;
        // Half the text width scaled from the distance of P1 down to that of Q. With the text
        // centred on C the ratio would divide by zero, so the plain half width is used.
        double lp = L1 <= 1e-9 * r ? w / 2 : w / 2 * LQ / L1;
        if ((u.x <= 0 ? std::fabs(cq.x) : cq.x) < lp) {
            sx = sy = 1;
            long_way = true;
        }
    }
    vec3 d = vsub(vec3{P1.x + sx * w / 2, P1.y + sy * h / 2, P1.z}, C);
    double dl = v3_len(&d);
    // Angle at C between the corner and a line passing it at distance o. With o = 3 and dl = 6 it
    // is 30 degrees. A corner nearer than o has no such line, so a right angle is taken.
    double beta = o >= dl ? PI / 2 : std::asin(o / dl);
    /* angles on the corner's side: measured from sx X, mirrored with it */
    double gamma = std::atan2(d.y, sx * d.x);
    double ang = std::fabs(gamma) > PI / 2 || long_way ? gamma + beta : gamma - beta;
    return vadd(C, vec3{r * sx * std::cos(ang), r * std::sin(ang), 0});
}

// Works in frame coordinates on a scratch body, and dim_work_end produces the constructed one. Q
// is the stored text position; with automatic placement it gives just the direction of the line,
// otherwise the text is kept near it. DIM_TEXT_LIMITED records that the text could not go where Q
// asked.
void dim_build_radial(const uint8_t *tags, const char *text, const view_rec *frame, const uint8_t *stored,
                      uint8_t constructed[DIM_BODY])
{
    dim_work k;
    dim_work_begin(&k, tags, frame, stored, 6);
    uint8_t *b = k.body;
    const uint8_t *s = k.style;
    // Slots 0 and 2 hold directions, so they are taken from the stored body and converted as
    // directions, not as positions.
    for (int i : {0, 2}) {
        vec3 d = dim_pt(stored, i), o;
        view_dir_world_to_local(&d, &o, frame);
        dim_pt_set(b, i, o);
    }
    int kind = dim_rd<uint16_t>(b, DIM_KIND_AT);
    bool radius = kind == DIM_RADIUS;
    uint32_t sflags = dim_rd<uint32_t>(s, DS_FLAGS), rflags = dim_rd<uint32_t>(b, DIM_FLAGS);
    bool horiz = sflags & DSF_TEXT_HORIZ, autoplace = rflags & DIM_AUTO_TEXT;
    double a = dim_rd<double>(s, DS_ARROW_LEN), c = dim_rd<double>(s, DS_EXT_GAP), m = dim_rd<double>(s, DS_CENTRE),
           g = dim_rd<double>(s, DS_TEXT_GAP), o = dim_rd<double>(s, DS_TEXT_OFF), e = dim_rd<double>(s, DS_OUT_LEN);
    int t = dim_rd<uint16_t>(s, DS_TEXT_POS);
    // Old placement results are dropped before new ones are ORed in. rflags keeps the earlier
    // value for the tests further down.
    dim_wr(b, DIM_FLAGS, rflags & ~(uint32_t)(DIM_TEXT_OUT | DIM_ARROWS_OUT | DIM_TEXT_LIMITED));

    const vec3 X{1, 0, 0}, Z{0, 0, 1};
    vec3 C = dim_pt(b, 6), S = dim_pt(b, 3), E = dim_pt(b, 4), Q = dim_pt(b, 1), An = dim_pt(b, 0);
    vec3 cs = vsub(S, C);
    double r = v3_len(&cs), v = radius ? r : 2 * r;
    dim_wr(b, DIM_VALUE, v);
    dim_work_measure(&k, text, v);
    double w = k.w, h = k.h;

    vec3 u = vsub(Q, C);
    double LQ = v3_len(&u);
    // A text position on the centre gives no direction, so the line falls back to the X axis.
    if (!v3_unit(&u))
        u = X;
    vec3 P5 = vadd(C, vmul(u, r)), P1 = Q, dir = X;
    int out = 0;
    // The fit test scales the vector it receives, so it gets the copy uf and u stays a unit
    // vector.
    vec3 ends[4], uf = u;
    dim_radial_fits(s, &uf, C, Z, r, kind, w, h, ends, &out);
    if (!autoplace && LQ > r * (1 + 1e-12))
        out = 1;
    auto limited = [&] { dim_flags_or(b, DIM_TEXT_LIMITED); };

    if (!horiz) {
        if (t != 0) {
            /* the line turned so that it clears the text beside it */
            double kk = h / 2 + o;
            // With h = 4, o = 1 and LQ = 6, kk is 3 and the line turns by 30 degrees. Moving the
            // text sideways by the same kk at the end brings it back towards Q. A position closer
            // than kk is given a quarter turn.
            double alpha = kk < LQ ? std::asin(kk / LQ) : PI / 2;
            double theta = std::atan2(u.y, u.x);
            double ang = std::fabs(theta) <= PI / 2 ? theta - alpha : theta + alpha;
            u = {std::cos(ang), std::sin(ang), 0};
            P5 = vadd(C, vmul(u, r));
        }
        dir = u;
        vec3 n = An;
        if (!v3_unit(&n))
            n = Z;
        if (rflags & DIM_NORMAL_REV)
            n = vmul(n, -1);
        vec3 p = vcross(n, u);
        // The sideways vector flips together with the reading direction, so the text stays on the
        // same side as it is read.
        if (u.x < -1e-8) {      /* never read right to left */
            dir = vmul(dir, -1);
            p = vmul(p, -1);
        }
        // Default text centre. Outside, with r = 50, e = 10, g = 2 and w = 20, it lies 72 from C,
        // which puts the near end of the text at 62.
        vec3 T = out ? vadd(C, vmul(u, e + g + r + w / 2)) : radius ? vadd(C, vmul(u, r / 2)) : C;
        if (autoplace) {
            P1 = T;
        } else {
            vec3 tc = vsub(T, C);
            double D = v3_len(&tc), L = LQ, x = 0;
            bool at_T = false;
            if (!out && radius) {
                // Q within half a text width of the middle snaps the text to the middle. With r =
                // 50 and w = 20 that covers distances 15 to 35.
                if (D - w / 2 <= L && L <= D + w / 2) {
                    x = r / 2;
                    limited();
                } else if (L > D + w / 2) {
                    // The outer end of the text goes to Q, but leaves room for gap and arrow. With
                    // r = 50, g = 2, a = 4 and w = 20, L = 48 is cut to 44, so the centre lands at
                    // 34.
                    x = std::fmin(L, r - g - a) - w / 2;
                    if (r - g - a < L)
                        limited();
                } else {
                    x = std::fmax(L, c) + w / 2;
                    if (c > L)
                        limited();
                }
            } else if (!out) {
                if (L > w / 2) {
                    x = std::fmin(L, r - g - a) - w / 2;
                    if (r - g - a < L)
                        limited();
                } else {
                    limited();
                }
            } else if (L < D - w / 2) {
                at_T = true;
                limited();
            } else {
                x = L + w / 2;
            }
            P1 = at_T ? T : vadd(C, vmul(u, x));
        }
        if (t != 0 && v3_unit(&p))
            P1 = vadd(P1, vmul(p, h / 2 + o));
    } else if (!out) {
        // b0 is the text's extent along the line, b1 the same with the gap added all round, and q
        // the gap's share at one end. Horizontal text needs this because its extent changes with
        // the slope of the line.
        double b1 = dim_box_extent(u, h + 2 * g, w + 2 * g), b0 = dim_box_extent(u, h, w), q = (b1 - b0) / 2;
        vec3 T = radius ? vadd(C, vmul(u, r / 2)) : C;
        if (autoplace) {
            P1 = T;
        } else {
            vec3 K = vadd(C, vmul(u, r)), up = vmul(u, -1), kq = vsub(K, Q);
            // l is the stretch at the centre kept free for the centre mark or the extension gap,
            // whichever is larger.
            double L = v3_len(&kq), l = std::fmax(std::fabs(m), c);
            // L runs from the curve inward. For a radius with v = 50, a = 4, q = 2, b0 = 20 and l
            // = 3, L below 6 puts the text centre 16 from the curve. L = 10 puts it at 20, L from
            // 15 up to 35 at 25, and L = 40 at 30. From 45 on the text stops 15 from C.
            if (L < a + q) {
                P1 = vadd(K, vmul(up, a + q + b0 / 2));
                limited();
            } else if (L < (v - b0) / 2) {
                P1 = vadd(Q, vmul(up, b0 / 2));
            } else if (!radius || L < (v + b0) / 2) {
                P1 = vadd(K, vmul(up, v / 2));
                limited();
            } else if (L < v - l - q) {
                P1 = vsub(Q, vmul(up, b0 / 2));
            } else {
                P1 = vadd(C, vmul(u, b1 / 2 + l));
                limited();
            }
            if (t != 0)
                P5 = dim_radial_turn(k, C, Q, P1, u, r);
        }
    } else {
        /* horizontal text beyond the curve, its near end at R0 from the centre */
        double b0 = dim_box_extent(u, h, w);
        // Slope folded into -90 to 90 degrees; left and right are told apart later by the sign of
        // u.x. The near-vertical case avoids dividing by zero.
        double phi = std::fabs(u.x) <= 1e-8 ? (u.y < 1e-8 ? -PI / 2 : PI / 2) : std::atan(u.y / u.x);
        double R0 = autoplace ? e + r : std::fmax(e + r, h / 2 + std::fabs(std::sin(phi)) * LQ);
        // Horizontal distance from the text centre back to the knee where the leader ends. For
        // text in line with the shoulder, e = 10, a = 4, g = 2 and w = 20 give 18.
        double n = t == 0 ? e - a + g + w / 2 : w / 2;
        // At the slope beta the knee stands straight above or below C. A steeper line would carry
        // it over to the other side, so the direction is held at beta instead.
        double beta = std::atan2(R0, n);
        if (std::fabs(phi) <= beta) {
            // Finds the distance along u at which the knee, n nearer horizontally, lies R0 from C.
            // The two roots add up to 2 n cos(phi), which yields the second from the first. For
            // phi = 0, n = 18 and R0 = 60 they are 78 and -42, and 78 is used.
            double s0 = dim_root_far(n * std::cos(phi), n * n - R0 * R0);
            double s1 = 2 * n * std::cos(phi) - s0;
            double sd = s0 >= 0 ? s0 : s1;
            if (!autoplace) {
                if (LQ + b0 / 2 > sd)
                    sd = LQ + b0 / 2;
                else
                    limited();
            }
            P1 = vadd(C, vmul(u, sd));
        } else {
            u = {u.x < -1e-8 ? -std::cos(beta) : std::cos(beta), u.y < -1e-8 ? -std::sin(beta) : std::sin(beta), 0};
            R0 = std::fmax(e + r, h / 2 + std::fabs(std::sin(beta)) * LQ);
            P1 = vadd(C, vmul(u, std::sqrt(n * n + R0 * R0)));
            limited();
        }
        double up = u.y >= -1e-8 ? 1 : -1;
        if (autoplace && t != 0)
            P1.y += (t == 1 ? 1 : up) * (h / 2 + o);
        double nn = u.x >= -1e-8 ? n : -n;
        // Steps back from the text centre to the level of the shoulder. The curve point is then
        // set towards that knee, so the leader runs radially.
        double yy = t == 0 ? 0 : t == 1 || up > 0 ? -(h / 2 + o) : h / 2 + o;
        vec3 K = vsub(vec3{P1.x - nn, P1.y + yy, P1.z}, C);
        if (v3_unit(&K))
            P5 = vadd(C, vmul(K, r));
    }

    if (out) {
        dim_flags_or(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
        vec3 n = An;
        if (!v3_unit(&n))
            n = Z;
        vec3 opp = vsub(C, vsub(P5, C));
        /* a radius shown where the arc does not run goes to its opposite side */
        if (radius && !dim_in_arc(P5, C, S, E, n) && dim_in_arc(opp, C, S, E, n)) {
            // The point moves across the centre while the text stays. The cleared flag tells the
            // line and arrow code to run from there back towards the text.
            P5 = opp;
            dim_wr(b, DIM_FLAGS, dim_rd<uint32_t>(b, DIM_FLAGS) & ~(uint32_t)DIM_ARROWS_OUT);
        }
    }
    if (!v3_unit(&dir))
        dir = X;
    dim_pt_set(b, 5, P5);
    dim_pt_set(b, 1, P1);
    dim_pt_set(b, 2, X);
    dim_wr(b, DIM_NORMAL, Z);
    dim_work_end(&k, frame, dir, constructed);
}

/* ---- line work ---- */

/* p turned by angle about the axis n through c. */
static vec3 dim_turn(const vec3 &c, const vec3 &p, const vec3 &n, double angle)
{
    // Rotation without the term along the axis, so n must be a unit vector and p must lie in the
    // plane through c perpendicular to it.
    vec3 d = vsub(p, c);
    return vadd(c, vadd(vmul(d, std::cos(angle)), vmul(vcross(n, d), std::sin(angle))));
}

/* The angle about n from a to b, 0 to 2 pi. */
static double dim_angle_2pi(const vec3 &c, const vec3 &a, const vec3 &b, const vec3 &n)
{
    vec3 da = vsub(a, c), db = vsub(b, c);
    return v3_angle_axis_2pi(&da, &db, &n);
}

// Prefers the arc's own normal in slot 0 and falls back to the dimension's normal when that is
// zero.
static vec3 dim_arc_normal(const uint8_t *body)
{
    vec3 n = dim_pt(body, 0);
    if (!v3_unit(&n))
        n = vunit(dim_rd<vec3>(body, DIM_NORMAL));
    return n;
}

int dim_ext_arcs(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                 const uint8_t *style, int colour)
{
    uint32_t F = dim_rd<uint32_t>(style, DS_FLAGS);
    if (F & DSF_NO_EXT1)
        return 0;
    int kind = dim_rd<uint16_t>(body, DIM_KIND_AT);
    double v = dim_rd<double>(body, DIM_VALUE), r = kind == DIM_DIAMETER ? v / 2 : v;
    // Also rejects a value that is not a number. The radius divides the gap and overshoot below.
    if (!(r > 0))
        return 0;
    double c = dim_rd<double>(style, DS_EXT_GAP), x = dim_rd<double>(style, DS_OVERSHOOT);
    vec3 C = dim_pt(body, 6), S = dim_pt(body, 3), E = dim_pt(body, 4), n = dim_arc_normal(body);
    vec3 P5 = dim_pt(body, 5);
    int res = 0;
    auto extend = [&](const vec3 &p) {
        if (dim_in_arc(p, C, S, E, n))
            return;
        /* from the nearer end of the arc on round to the point, past it */
        double past_end = dim_angle_2pi(C, E, p, n), before_start = dim_angle_2pi(C, p, S, n);
        // With r = 50, c = 2, x = 5 and the point 0.5 rad past the end, the arc starts 0.04 rad
        // after E and sweeps 0.56, ending 0.1 beyond the point. If the gap uses up the whole way,
        // nothing is drawn.
        double sweep = std::fmin(past_end, before_start) + (x - c) / r;
        if (sweep <= 0)
            return;
        vec3 from = past_end <= before_start ? dim_turn(C, E, n, c / r) : dim_turn(C, p, n, -x / r);
        res |= dim_emit_arc(view, rec, index, cb, C, from, dim_turn(C, from, n, sweep), n, colour);
    };
    extend(P5);
    if (kind == DIM_DIAMETER && (F & DSF_DIM_INSIDE))
        extend(vsub(C, vsub(P5, C)));
    return res;
}

int dim_dim_lines_radial(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                         const uint8_t *style, double w, double h, int colour)
{
    uint32_t F = dim_rd<uint32_t>(style, DS_FLAGS), rf = dim_rd<uint32_t>(body, DIM_FLAGS);
    int kind = dim_rd<uint16_t>(body, DIM_KIND_AT), t = dim_rd<uint16_t>(style, DS_TEXT_POS);
    bool radius = kind == DIM_RADIUS;
    double g = dim_rd<double>(style, DS_TEXT_GAP), c = dim_rd<double>(style, DS_EXT_GAP),
           e = dim_rd<double>(style, DS_OUT_LEN), a = dim_rd<double>(style, DS_ARROW_LEN),
           o = dim_rd<double>(style, DS_TEXT_OFF);
    vec3 C = dim_pt(body, 6), P5 = dim_pt(body, 5), P1 = dim_pt(body, 1);
    vec3 D = dim_rd<vec3>(body, DIM_DIR), N = dim_rd<vec3>(body, DIM_NORMAL);
    vec3 far = radius ? C : vsub(C, vsub(P5, C));
    int res = 0;
    auto line = [&](const vec3 &p, const vec3 &q) { res |= dim_emit_line(view, rec, index, cb, p, q, colour); };
    auto inner = [&](int whole) {
        // The inner ends, pieces 1 and 3, start empty, so a cutting call has to fill them before
        // the lines are emitted. Text beside the line skips the first cut.
        vec3 box[4], pieces[4] = {P5, {}, far, {}};
        dim_text_box(w, h, g, D, N, P1, box);
        if (whole || dim_seg_outside_box(box, pieces, 0) != 2)
            dim_seg_outside_box(box, pieces, 1);
        if (!(F & DSF_NO_DIM1))
            line(pieces[0], pieces[1]);
        if (F & DSF_NO_DIM2)
            return;
        vec3 end = pieces[2];
        if (radius) {
            /* short of the centre by the extension gap */
            vec3 back = vsub(pieces[3], C);
            if (v3_len(&back) <= c)
                return;
            end = dim_point_toward(C, pieces[3], c);
        }
        line(pieces[3], end);
    };
    if (!dim_outside(body, style)) {
        inner(t != 0);
        return res;
    }
    vec3 ua = vsub(P5, C);
    if (!v3_unit(&ua))
        return res;
    if (!(F & DSF_NO_DIM1)) {
        if (!(F & DSF_TEXT_HORIZ)) {
            vec3 d5 = vsub(P5, P1);
            // In-line text stops the line one gap before its near end: with the text centre 22
            // away, w = 20 and g = 2, the length is 10. Text beside the line has it run on to the
            // far end. After the move to the opposite side the length is negative, so the line
            // goes back through the centre.
            double len = v3_len(&d5) + (t == 0 ? -(w / 2 + g) : w / 2);
            if (!(rf & DIM_ARROWS_OUT))
                len = -len;
            line(P5, vadd(P5, vmul(ua, len)));
        } else {
            /* a leader to the text's near end, then a shoulder along the text */
            vec3 X = vunit(D), Y = vunit(vcross(N, D)), pc = vsub(P1, C);
            double sx = v3_dot(&pc, &X) >= 0 ? 1 : -1, up = v3_dot(&pc, &Y) >= 0 ? 1 : -1;
            // Same n and yy as in the build, so K falls on the knee found there. Changing one
            // place alone would bend the leader off the radial direction. With e = 10, a = 4 and g
            // = 2 the shoulder is 6 long and ends 2 before the text.
            double n = t == 0 ? e - a + g + w / 2 : w / 2;
            double yy = t == 0 ? 0 : t == 1 || up > 0 ? -(h / 2 + o) : h / 2 + o;
            vec3 K = vadd(vsub(P1, vmul(X, sx * n)), vmul(Y, yy));
            line(P5, K);
            line(K, vadd(K, vmul(X, sx * (t == 0 ? e - a : w))));
        }
    }
    if ((F & DSF_DIM_INSIDE) && (rf & DIM_ARROWS_OUT))
        line(P5, far);
    return res;
}

int dim_arrows_radial(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                      const uint8_t *style, int colour)
{
    uint32_t F = dim_rd<uint32_t>(style, DS_FLAGS), rf = dim_rd<uint32_t>(body, DIM_FLAGS);
    double a = dim_rd<double>(style, DS_ARROW_LEN), bw = dim_rd<double>(style, DS_ARROW_W);
    vec3 C = dim_pt(body, 6), P5 = dim_pt(body, 5), N = dim_rd<vec3>(body, DIM_NORMAL);
    vec3 in = vsub(C, P5);
    if (v3_len(&in) <= 0)
        return 0;
    // Drawing the line inside also turns the arrows inward, even when the construction put them
    // outside.
    bool arrows_out = (rf & DIM_ARROWS_OUT) && !(F & DSF_DIM_INSIDE);
    int res = 0;
    if (!(F & DSF_NO_DIM1))
        res |= dim_arrow(view, rec, index, cb, arrows_out ? vmul(in, -1) : in, P5, N, a, bw, colour);
    // The second arrow sits opposite P5 and needs a line across the inside to belong to, hence the
    // test for inside text or DSF_DIM_INSIDE.
    if (dim_rd<uint16_t>(body, DIM_KIND_AT) == DIM_DIAMETER && !(F & DSF_NO_DIM2) &&
        (!dim_outside(body, style) || (F & DSF_DIM_INSIDE)))
        res |= dim_arrow(view, rec, index, cb, vmul(in, -1), vadd(C, in), N, a, bw, colour);
    return res;
}

// A diameter gets marks just when its text is outside, since otherwise its line already crosses
// the centre. The sign of the size selects the style and its absolute value the length.
int dim_centre_marks(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                     const uint8_t *style, int colour)
{
    int kind = dim_rd<uint16_t>(body, DIM_KIND_AT);
    uint32_t F = dim_rd<uint32_t>(style, DS_FLAGS);
    if ((kind != DIM_RADIUS && kind != DIM_DIAMETER) || !(F & DSF_CENTRE) ||
        (kind == DIM_DIAMETER && !dim_outside(body, style)))
        return 0;
    double m = dim_rd<double>(style, DS_CENTRE), am = std::fabs(m);
    vec3 C = dim_pt(body, 6), P5 = dim_pt(body, 5), X = dim_pt(body, 2), N = dim_rd<vec3>(body, DIM_NORMAL);
    if (!v3_unit(&X) || !(am > 0))
        return 0;
    vec3 Y = vunit(vcross(N, X)), cr = vsub(P5, C);
    double r = v3_len(&cr);
    int res = 0;
    auto line = [&](const vec3 &d, double from, double to) {
        res |= dim_emit_line(view, rec, index, cb, vadd(C, vmul(d, from)), vadd(C, vmul(d, to)), colour);
    };
    line(X, -am, am);
    line(Y, -am, am);
    /* a negative size: centre lines reaching past the curve as well */
    if (m < 0 && r > am)
        for (const vec3 &d : {X, vmul(X, -1), Y, vmul(Y, -1)})
            line(d, 2 * am, am + r);
    return res;
}
