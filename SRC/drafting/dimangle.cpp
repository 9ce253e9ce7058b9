/*
** dimangle.cpp -- angular dimensions (between two lines, of an arc): the
** sector the placement point lies in, its angle, the radius of the
** dimension arc and where the text stands, inside the sector or beside it.
** All geometry in the dimension frame: the plane z = const, Z its normal.
*/
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "display/view.h"
#include "drafting/dim_int.h"
#include "drafting/dimangle.h"
#include "kernel/mx.h"

// Builds the points of an angular dimension and draws its lines from them. dim_build_angular turns
// the sides towards the placement point, measures the text, tries whether it fits between them and
// writes the settled points and flags into the working body. The line work starts from a finished
// body: arc_geo derives the circle, its ends and the text box afresh on each call, so that
// extension lines, arc and arrows agree. Both halves rest on one order of points: 5 is the vertex,
// 1 the text, 3 to 6 the first side and 4 to 2 the second.
constexpr double PI = std::numbers::pi;

/* Arguments kept in the functions' domains: a text too big for its radius
** gives a limit position, never NaN. */
static double clamp1(double x) { return std::fmax(-1.0, std::fmin(1.0, x)); }
static double asin_c(double x) { return std::asin(clamp1(x)); }
static double acos_c(double x) { return std::acos(clamp1(x)); }
static double sqrt_c(double x) { return std::sqrt(std::fmax(x, 0.0)); }
static double ang2pi(const vec3 &a, const vec3 &b, const vec3 &n) { return v3_angle_axis_2pi(&a, &b, &n); }
static double ang(const vec3 &a, const vec3 &b) { return v3_angle(&a, &b); }
static double dist(const vec3 &a, const vec3 &b)
{
    vec3 d = vsub(a, b);
    return v3_len(&d);
}
static double cross_z(const vec3 &a, const vec3 &b) { return a.x * b.y - a.y * b.x; }

static vec3 foot(const vec3 &p, const vec3 &o, const vec3 &d)
{
    vec3 r;
    v3_foot_on_ray(&r, &p, &o, &d);
    return r;
}

/* v about the axis n through the origin, by angle */
static vec3 rotated(const vec3 &v, const vec3 &n, double angle)
{
    xform m;
    vec3 o{0, 0, 0}, r = v;
    if (mx_rotate_axis(&n, &o, angle, &m) == 0)
        mx_apply(&v, &r, &m, MX_DIR);
    return r;
}

/* p inside the convex quadrilateral (either winding), in the frame plane */
static int in_box(const vec3 &p, const vec3 box[4])
{
    // A point inside lies on the same side of all four edges. Zero products count for neither
    // side, so a point on an edge is inside.
    int pos = 0, neg = 0;
    for (int j = 0; j < 4; j++) {
        double c = cross_z(vsub(box[(j + 1) % 4], box[j]), vsub(p, box[j]));
        pos += c > 0;
        neg += c < 0;
    }
    return !(pos && neg);
}

// Tells whether a side of the angle runs through the text box. Between two lines a side counts as
// endless both ways, so opposite signs of the cross products at an edge's ends are enough. For an
// arc the crossing itself must lie strictly within the edge and between V and E.
int dim_arrows_hit_text(int kind, const vec3 &V, double len, const vec3 dirs[2], const vec3 box[4])
{
    double tol = 1e-8 * len * len;
    for (int i = 0; i < 2; i++) {
        vec3 E = vadd(V, vmul(dirs[i], len));
        for (int j = 0; j < 4; j++) {
            const vec3 &a = box[j], &b = box[(j + 1) % 4];
            double sa = cross_z(dirs[i], vsub(a, V)), sb = cross_z(dirs[i], vsub(b, V));
            if (kind != DIM_ANGLE_ARC) {
                if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0))
                    return 1;
                continue;
            }
            if (sa == sb)
                continue;
            // The cross products are proportional to the distances from the side: with sa 1 and sb
            // -3 the crossing lies a quarter of the way from a to b. Equal values, an edge
            // parallel to the side, would divide by zero and were skipped above.
            vec3 X = vadd(a, vmul(vsub(b, a), sa / (sa - sb)));
            vec3 xa = vsub(X, a), xb = vsub(X, b), xv = vsub(X, V), xe = vsub(X, E);
            if (v3_dot(&xa, &xb) < -tol && v3_dot(&xv, &xe) < -tol)
                return 1;
        }
    }
    return 0;
}

static int code_in(int code, int a, int b, int c, int d) { return code == a || code == b || code == c || code == d; }

// Chooses how horizontal text slides to meet the arc: 1 for up or down, 0 for sideways. Near
// vertical directions give 1, near horizontal ones 0, the rest go by the quadrant code. For a text
// of 40 by 10, no gap and rr 100, alpha is about 84.1 degrees and psi 14.0, so A1 is about 8.1 and
// A2 70.0: 85 degrees gives 1, 30 gives 0, and 75 is left to the code.
int dim_text_arrangement(double h, double w, double gap, double rr, const vec3 &dir, const vec3 &Z, int code)
{
    double W = w + 2 * gap, H = h + 2 * gap;
    double psi = std::atan2(H, W);
    double alpha = rr > 0 ? acos_c(std::sqrt(W * W + H * H) / (4 * rr)) : 0;
    double A1 = alpha - (PI / 2 - psi), A2 = alpha - psi;
    const vec3 X{1, 0, 0};
    double theta = ang2pi(X, dir, Z);
    if (std::fabs(theta - PI / 2) < A1 || std::fabs(theta - 3 * PI / 2) < A1)
        return 1;
    if (std::fabs(theta - PI) < A2 || theta < A2 || theta > 2 * PI - A2)
        return 0;
    return code_in(code, 1, 4, 18, 24);
}

// Gives the arc radius that goes with a text centred on c. Horizontal text off the line keeps its
// nearest side, or else its nearest corner, o away from the arc: a text 40 wide, straight to the
// right of the vertex at L 100 with o 5, gives 100 - (20 + 5) = 75.
double dim_arc_radius_for_text(const uint8_t *body, const uint8_t *style, const vec3 &n, const vec3 &right,
                               const vec3 &c, double w, double h)
{
    vec3 V = dim_pt(body, 5);
    double L = dist(c, V), o = dim_rd<double>(style, DS_TEXT_OFF);
    int t = dim_rd<uint16_t>(style, DS_TEXT_POS);
    if (!(dim_rd<uint32_t>(style, DS_FLAGS) & DSF_TEXT_HORIZ))
        return t == 0 ? L + h / 2 : L - o;
    if (t == 0 || L <= 1e-8 * (w + h))
        return L;
    double alpha = asin_c(o / L), theta = ang2pi(right, vsub(c, V), n);
    if (theta < alpha || theta > 2 * PI - alpha || std::fabs(theta - PI) <= alpha)
        return L - (w / 2 + o);
    if (std::fabs(theta - PI / 2) < alpha || std::fabs(theta - 3 * PI / 2) < alpha)
        return L - (h / 2 + o);
    vec3 box[4];
    dim_text_box(w, h, 0, right, n, c, box);
    int idx = theta <= PI / 2 ? 0 : theta <= PI ? 3 : theta <= 3 * PI / 2 ? 2 : 1;
    return dist(box[idx], V) - o;
}

/* The first two points where the circle about V of radius r meets the
** box's edges, in edge order: their count. */
static int circle_meets_box(const vec3 &V, double r, const vec3 box[4], vec3 out[2])
{
    vec3 all[8];
    int n = std::min(dim_circle_box_points(box, V, r, all), 2);
    std::copy(all, all + n, out);
    return n;
}

/* Horizontal text placed by the user outside the bisector's window, fitted
** against the dimension arc of radius rr (quadrant rules): 0, or -1 when
** the text does not fit (no real offset). */
static int horizontal_beside(const vec3 &V, const vec3 &tdir, double rr, double w, double h, int code, vec3 *P1)
{
    // The point P at radius rr towards the user's point stays on the line of a box edge, while the
    // text centre moves until it too is rr from the vertex. Half the text's height or width fixes
    // the step across, and the quadratic t * t + B * t + C = 0 gives the step along.
    const vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    int arr = dim_text_arrangement(h, w, 0, rr, tdir, Z, code);
    double phi = acos_c(std::fabs(tdir.x)), sphi = std::sin(phi), B, C;
    bool first = code_in(code, 1, 4, 18, 24);
    if (arr == 0 && first) {
        double L = sqrt_c((h / 2) * (h / 2) + rr * h * sphi + rr * rr);
        double psi = L > 0 ? asin_c(rr * std::fabs(tdir.x) / L) : 0;
        B = -2 * L * std::sin(psi), C = L * L - rr * rr;
    } else if (arr == 0) {
        B = 2 * rr * std::fabs(tdir.x), C = (h / 2) * (h / 2) - rr * h * sphi;
    } else if (first) {
        double L2 = (w / 2) * (w / 2) - rr * w * std::cos(phi) + rr * rr;
        B = 2 * rr * sphi, C = L2 - rr * rr;
    } else {
        B = -2 * rr * sphi, C = (w / 2) * (w / 2) + rr * w * std::cos(phi);
    }
    double disc = B * B - 4 * C;
    if (disc < 0)
        return -1;
    // With w 80, h 32, rr 100, tdir (0.6, 0.8) and code 1 the text slides sideways: B is -120, C
    // is 2816 and the roots are 32 and 88. The smaller step wins, and the centre goes from (60,
    // 80) to (60 - 32, 80 + 16) = (28, 96), again 100 from V.
    double r0 = (-B - std::sqrt(disc)) / 2, r1 = (-B + std::sqrt(disc)) / 2;
    double t0 = std::fabs(r1) < std::fabs(r0) ? r1 : r0;
    // B and C are worked out as if tdir lay in the first quadrant; sx and sy turn the steps to the
    // quadrant and the half that the code stands for.
    double sx = code == 1 || code == 2 || code == 20 || code == 24 ? -1 : 1;
    double sy = code == 2 || code == 4 || code == 17 || code == 24 ? -1 : 1;
    vec3 P = vadd(V, vmul(tdir, rr));
    if (arr == 0) {
        *P1 = vadd(vadd(P, vmul(X, sx * t0)), vmul(Y, sy * h / 2));
        return 0;
    }
    vec3 Pp = vadd(vadd(P, vmul(X, sx * w / 2)), vmul(Y, sy * t0));
    if ((P.x - V.x) * (Pp.x - V.x) < 0 && dist(V, Pp) - rr > 1e-8 * rr)
        Pp.y -= 2 * sy * t0;
    *P1 = Pp;
    return 0;
}

void dim_build_angular(const uint8_t *tags, const char *text, const view_rec *frame, const uint8_t *stored,
                       uint8_t constructed[DIM_BODY])
{
    dim_work k;
    dim_work_begin(&k, tags, frame, stored, 5);
    uint8_t *b = k.body;
    const uint8_t *s = k.style;
    int kind = dim_rd<uint16_t>(b, DIM_KIND_AT);
    uint32_t sflags = dim_rd<uint32_t>(s, DS_FLAGS), f0 = dim_rd<uint32_t>(b, DIM_FLAGS);
    bool horiz = sflags & DSF_TEXT_HORIZ, autoplace = f0 & DIM_AUTO_TEXT, arrows_rev = f0 & DIM_ARROWS_OUT;
    double a = dim_rd<double>(s, DS_ARROW_LEN), g = dim_rd<double>(s, DS_TEXT_GAP), o = dim_rd<double>(s, DS_TEXT_OFF),
           e = dim_rd<double>(s, DS_OUT_LEN);
    int t = dim_rd<uint16_t>(s, DS_TEXT_POS);
    // The result flags are cleared here and set anew below, so nothing from an earlier build
    // carries over. f0 keeps them as they came in, and arrows_rev was read from it.
    dim_wr(b, DIM_FLAGS, f0 & ~(uint32_t)(DIM_TEXT_OUT | DIM_ARROWS_OUT | DIM_TEXT_LIMITED | DIM_PTS_SWAPPED));
    const vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

    vec3 V = dim_pt(b, 5), Q = dim_pt(b, 1), P3 = dim_pt(b, 3), P4 = dim_pt(b, 4), P6 = dim_pt(b, 6),
         P2 = dim_pt(b, 2);
    double size = 0;
    for (const vec3 &p : {Q, P3, P4, P6, P2})
        size = std::fmax(size, dist(p, V));
    double R = dist(Q, V);
    /* the placement point on the vertex gives the text no direction */
    if (!(size > 0) || !(R > 1e-12 * size) || !std::isfinite(size)) {
        std::memcpy(constructed, stored, DIM_BODY);
        return;
    }
    double eps = 1e-8 * size;
    vec3 dq = vunit(vsub(Q, V)), d1, d2, n, bis;
    double value;
    if (kind == DIM_ANGLE_LINES) {
        vec3 l1 = vunit(vsub(P6, P3)), l2 = vunit(vsub(P2, P4));
        /* a picked end on the vertex: the side runs towards Q's foot */
        auto side = [&](const vec3 &p, const vec3 &l) {
            vec3 q = p;
            if (dist(p, V) < eps)
                q = foot(Q, p, l);
            vec3 d = vsub(q, V);
            return v3_unit(&d) ? d : l;
        };
        d1 = side(P3, l1), d2 = side(P4, l2);
        // Finds which of the four sectors cut by the lines holds Q, and turns the sides to bound
        // it. With d1 at 0, d2 at 60 and Q at 100 degrees, a1 is 100, a2 40 and a12 60: the first
        // test holds, d1 turns to 180, and the sector from 60 to 180 holds Q with a value of 120.
        // When the three add up to a full turn, Q lies opposite and both sides turn; with Q
        // already between them neither does.
        double a1 = ang(d1, dq), a2 = ang(d2, dq), a12 = ang(d1, d2);
        if (std::fabs(a1 - a2 - a12) < 1e-8) {
            d1 = vmul(d1, -1);
        } else if (std::fabs(a2 - a1 - a12) < 1e-8) {
            d2 = vmul(d2, -1);
        } else if (std::fabs(a2 - 2 * PI + a1 + a12) < 1e-8) {
            d1 = vmul(d1, -1);
            d2 = vmul(d2, -1);
        }
        n = vcross(d1, d2);
        bis = vunit(vadd(d1, d2));
        value = ang(d1, d2);
    } else {
        d1 = vunit(vsub(P6, V)), d2 = vunit(vsub(P2, V));
        n = vcross(d1, d2);
        if (v3_len(&n) < 1e-8)
            n = vcross(d1, dq);
        bis = vadd(d1, d2);
        if (v3_len(&bis) < 1e-8)
            bis = vcross(n, d1);
        bis = vunit(bis);
        value = ang(d1, d2);
        // Q outside the lesser sector means that the arc goes the long way round. Ends at 0 and 90
        // degrees with Q at 200 give 270 instead of 90, and the bisector turns from 45 to 225.
        if (!v3_in_sector(&dq, &d1, &d2, &n)) {
            value = 2 * PI - value;
            bis = vmul(bis, -1);
            n = vmul(n, -1);
        }
    }
    if (!v3_unit(&n))
        n = Z;  /* sides in one line: the frame's plane */
    dim_wr(b, DIM_VALUE, value);
    dim_work_measure(&k, text, value);
    double w = k.w, h = k.h;

    if (kind == DIM_ANGLE_LINES) {
        vec3 t1 = vsub(P6, P3), t2 = vsub(P2, P4);
        // Puts the ends so that 3 to 6 runs along d1 and 4 to 2 along d2; dim_arc_points reads the
        // sides back from just these pairs.
        if (v3_dot(&t1, &d1) < 0)
            std::swap(P3, P6);
        if (v3_dot(&t2, &d2) < 0)
            std::swap(P4, P2);
    } else {
        P3 = P4 = V;
    }
    // The normal is made to point along +Z, and the sides change places so that the sweep still
    // runs counterclockwise from d1 to d2. The flag lets arc_geo match the style's switches for
    // each side to the sides as they were before.
    if (n.z < 0) {
        n = vmul(n, -1);
        if (kind == DIM_ANGLE_LINES)
            std::swap(P3, P4);
        std::swap(P2, P6);
        std::swap(d1, d2);
        dim_flags_or(b, DIM_PTS_SWAPPED);
    }
    vec3 tdir = autoplace ? bis : dq;
    bool outside = sflags & DSF_OUTSIDE;
    vec3 right = vunit(vcross(horiz ? Y : bis, n));
    const vec3 dirs[2] = {d1, d2};

    /* first trial: do the sides cross the text, how big is the arc */
    double rr = R + (t != 0 ? dim_box_extent(bis, h, w) / 2 : 0);
    vec3 box1[4];
    dim_text_box(w, h, g, right, n, vadd(V, vmul(tdir, rr)), box1);
    if (!outside)
        outside = dim_arrows_hit_text(kind, V, 2 * g + R + w, dirs, box1);
    double Rp = outside ? (horiz ? R : R + h / 2) : dim_arc_radius_for_text(b, s, n, right, vadd(V, vmul(tdir, rr)), w, h);
    vec3 P0 = vadd(V, vmul(bis, Rp)), box2[4];
    dim_text_box(w, h, t == 0 ? g : o, right, n, P0, box2);

    vec3 base[2];
    for (int i = 0; i < 2; i++) {
        // p is the perpendicular that points into the sector, turned round for reversed arrows.
        // The base lies on the circle: Rp 50 and a 30 give beta a sine of 0.6, so 40 along the
        // side and 30 across. An arrow longer than the radius is cut to half the radius.
        vec3 p = vunit(vcross(n, dirs[i]));
        if (i == 1)
            p = vmul(p, -1);
        if (arrows_rev)
            p = vmul(p, -1);
        double alen = a - Rp > eps ? Rp / 2 : a, beta = Rp < eps ? 0 : asin_c(alen / Rp);
        base[i] = vadd(vadd(V, vmul(dirs[i], Rp * std::cos(beta))), vmul(p, alen));
    }
    if (!outside)
        outside = in_box(base[0], box2) || in_box(base[1], box2);

    vec3 P1 = V, dir = X;
    bool dir_done = false;
    /* the text beside the side nearer to Q */
    auto place_outside = [&] {
        vec3 F0 = foot(Q, V, d1), F1 = foot(Q, V, d2);
        int sd = dist(F0, Q) <= dist(F1, Q) ? 0 : 1;
        vec3 F = sd ? F1 : F0, ds = dirs[sd], kk = vunit(vsub(Q, F));
        if (!horiz) {
            double D = dist(V, P0);
            // Bp is on the circle through P0, e away from the side: D 50 and e 30 give 40 along
            // it. When the circle is too small for that, Bp goes out from V along kk.
            vec3 Bp = D - e <= eps ? vadd(V, vmul(kk, D)) : vadd(vadd(V, vmul(kk, e)), vmul(ds, sqrt_c(D * D - e * e)));
            vec3 u = vunit(vsub(Bp, V)), nn = vunit(vcross(d1, d2));
            if (v3_len2(&nn) == 0)
                nn = n;
            vec3 q = vcross(nn, u);
            if (sd == 0)
                q = vmul(q, -1);
            P1 = vadd(Bp, vmul(q, w / 2 + g));
            dir = vcross(n, u);
            if (u.y > 1e-8)
                dir = vmul(dir, -1);
            dir_done = true;
        } else {
            double theta = acos_c(std::fabs(ds.x)), psi = std::atan2(h, w);
            // kp is half the extent of the text across the side, (h * cos(theta) + w * sin(theta))
            // / 2: h / 2 beside a horizontal side, w / 2 beside a vertical one.
            double kp = std::sin(psi + theta) * std::sqrt(w * w + h * h) / 2;
            vec3 Mx = vadd(F, vmul(kk, kp + e)), G = foot(V, Mx, ds);
            double gl = dist(G, V);
            // The centre goes where a line parallel to the side, kp + e away, meets the circle of
            // radius Rp. If the line misses the circle, the text goes opposite the bisector.
            P1 = Rp - gl <= eps ? vsub(V, vmul(bis, Rp)) : vadd(G, vmul(ds, sqrt_c(Rp * Rp - gl * gl)));
        }
        if (!autoplace)
            dim_flags_or(b, DIM_TEXT_LIMITED);
    };

    if (outside) {
        place_outside();
    } else if (autoplace) {
        P1 = vadd(V, vmul(tdir, R + (horiz ? 0 : h / 2)));
    } else if (!horiz) {
        double r1 = R + (t != 0 ? h / 2 + o : 0), phi_q = ang2pi(d1, tdir, n), beta = asin_c(w / (2 * r1)),
               half = value / 2, rr2 = dist(V, P0) + (t != 0 ? h / 2 + o : 0);
        // Within half a text width of the bisector the text snaps onto it. For a value of 90
        // degrees, w 20 and r1 100, beta is about 5.7, so a point at 42 degrees gives a text at
        // 45.
        if (phi_q > half - beta && phi_q < half + beta) {
            P1 = vadd(V, vmul(bis, rr2));
            dim_flags_or(b, DIM_TEXT_LIMITED);
        } else {
            double delta = t == 0 ? asin_c((w / 2 + g) / r1) : beta;
            double gamma = ang2pi(d1, vunit(vsub(base[0], V)), n) + delta;
            P1 = vadd(V, rotated(vmul(tdir, rr2), n, phi_q > half ? -beta : beta));
            double phi2 = ang2pi(d1, vunit(vsub(P1, V)), n);
            // The centre has to keep gamma from each side, room for the arrowhead and half the
            // text. With gamma 15 and a value of 90 degrees, 15 to 75 is allowed, and a centre at
            // 80 goes back to 75, measured from d2.
            if (!(gamma <= phi2 && phi2 <= value - gamma)) {
                P1 = vadd(V, phi2 >= gamma ? rotated(vmul(d2, rr2), n, -gamma) : rotated(vmul(d1, rr2), n, gamma));
                dim_flags_or(b, DIM_TEXT_LIMITED);
            }
        }
    } else {
        P1 = vadd(V, vmul(bis, R));
        vec3 boxT[4], m[2];
        dim_text_box(w, h, 0, right, n, P1, boxT);
        bool window = false;
        // The arc's two crossings with a text centred on the bisector bound the window in which
        // the text stays there. They come in edge order, so they are sorted by angle from d1
        // first.
        if (circle_meets_box(V, R, boxT, m) == 2) {
            vec3 e0 = vunit(vsub(m[0], V)), e1 = vunit(vsub(m[1], V));
            if (ang2pi(d1, e1, n) < ang2pi(d1, e0, n))
                std::swap(e0, e1);
            window = v3_in_sector(&tdir, &e0, &e1, &n);
        }
        if (window) {
            dim_flags_or(b, DIM_TEXT_LIMITED);
        } else {
            bool past = value / 2 < ang2pi(d1, tdir, n);
            int c = tdir.x > 0 ? (tdir.y > 0 ? 1 : 4) : (tdir.y > 0 ? 2 : 3);
            // Quadrants 1 to 4 become 1, 2, 4 and 8, and 16 is added past the bisector: the second
            // quadrant past it gives 18.
            int code = (1 << (c - 1)) + 16 * past;
            if (horizontal_beside(V, tdir, R, w, h, code, &P1) < 0) {
                /* no real offset: the text does not fit inside */
                outside = true;
                place_outside();
            } else if (t == 0) {
                const vec3 &bp = base[past];
                vec3 boxG[4];
                dim_text_box(w, h, g, right, n, P1, boxG);
                if (in_box(bp, boxG)) {
                    dim_flags_or(b, DIM_TEXT_LIMITED);
                    int arr2 = dim_text_arrangement(h, w, g, R, vunit(vsub(bp, V)), Z, code);
                    vec3 Lp = bp, gd;
                    if (arr2 == 0) {
                        Lp.y += (h / 2 + g) * (code_in(code, 2, 4, 17, 24) ? -1 : 1);
                        gd = X;
                    } else {
                        Lp.x += (w / 2 + g) * (code_in(code, 1, 2, 20, 24) ? -1 : 1);
                        gd = Y;
                    }
                    vec3 F = foot(V, Lp, gd);
                    double fv = dist(V, F);
                    P1 = vadd(F, vmul(vunit(vsub(Lp, F)), sqrt_c(R * R - fv * fv)));
                }
            }
        }
    }
    if (!horiz && !dir_done) {
        vec3 u = vunit(vsub(P1, V));
        dir = vcross(n, u);
        if (u.y > 1e-8)
            dir = vmul(dir, -1);
    }
    if (horiz)
        dir = X;
    // The text may have moved since the trial, so the arc radius is worked out again from its
    // final place.
    if (!outside && (horiz || t == 0))
        P0 = vadd(V, vmul(bis, dim_arc_radius_for_text(b, s, n, right, P1, w, h)));
    if (outside)
        dim_flags_or(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
    dim_pt_set(b, 0, P0);
    dim_pt_set(b, 1, P1);
    dim_pt_set(b, 2, P2);
    dim_pt_set(b, 3, P3);
    dim_pt_set(b, 4, P4);
    dim_pt_set(b, 5, V);
    dim_pt_set(b, 6, P6);
    dim_wr(b, DIM_NORMAL, Z);
    if (!v3_unit(&dir))
        dir = X;
    dim_work_end(&k, frame, dir, constructed);
}

/* ---- line work ---- */

int dim_point_in_box(const vec3 &p, const vec3 box[4])
{
    vec3 n = vcross(vsub(box[1], box[0]), vsub(box[3], box[0]));
    if (!v3_unit(&n))
        return 0;
    int pos = 0, neg = 0;
    for (int j = 0; j < 4; j++) {
        vec3 c = vcross(vsub(box[(j + 1) % 4], box[j]), vsub(p, box[j]));
        double s = v3_dot(&c, &n);
        pos += s > 0;
        neg += s < 0;
    }
    return !(pos && neg);
}

int dim_circle_box_points(const vec3 box[4], const vec3 &centre, double r, vec3 out[8])
{
    int n = 0;
    for (int j = 0; j < 4; j++) {
        vec3 a = box[j], d = vsub(box[(j + 1) % 4], a), f = vsub(a, centre);
        // Solves |a + s * d - centre| = r for s, where 0 to 1 lies on the edge. The edge from
        // (-10, 3) to (10, 3) and radius 5 about the origin give s 0.3 and 0.7, the points at x -4
        // and 4. A crossing at a corner can be reported by both its edges, and a circle that just
        // touches gives its point twice.
        double A = v3_dot(&d, &d), B = 2 * v3_dot(&f, &d), C = v3_dot(&f, &f) - r * r, disc = B * B - 4 * A * C;
        if (A <= 0 || disc < 0)
            continue;
        double sq = std::sqrt(disc);
        for (double s : {(-B - sq) / (2 * A), (-B + sq) / (2 * A)})
            if (s >= 0 && s <= 1)
                out[n++] = vadd(a, vmul(d, s));
    }
    return n;
}

void dim_arc_points(const uint8_t *body, const uint8_t *style, vec3 out[3])
{
    vec3 P5 = dim_pt(body, 5);
    vec3 u1 = vunit(vsub(dim_pt(body, 6), dim_pt(body, 3))), u2 = vunit(vsub(dim_pt(body, 2), dim_pt(body, 4)));
    vec3 q = vsub(dim_pt(body, 1), P5), u = vunit(q);
    if (dim_rd<uint16_t>(body, DIM_KIND_AT) == DIM_ANGLE_LINES) {
        vec3 n = vcross(u1, u2);
        int inside = v3_unit(&n) && ang2pi(u1, u, n) <= ang2pi(u1, u2, n);
        // Text inside must have its direction between the sides and text outside must not; where
        // the two disagree the second side is turned round. Parallel sides count as not holding
        // the text.
        if (inside == (dim_outside(body, style) != 0))
            u2 = vmul(u2, -1);
    }
    double r = v3_len(&q);
    out[0] = vadd(P5, vmul(u1, r));
    out[1] = vadd(P5, vmul(u2, r));
    out[2] = vadd(P5, vmul(u, r));
}

vec3 dim_arc_arrow_base(double length, double r, const vec3 &radial, const vec3 &centre, const vec3 &tangent)
{
    if (length > r + 1e-8)
        length /= 2;
    double a = r < 1e-8 ? 0 : asin_c(length / r);
    return vadd(vadd(centre, vmul(vunit(radial), r * std::cos(a))), vmul(vunit(tangent), length));
}

/* The dimension arc of an angular body as drawn: its circle, ends and the
** text box around which it is cut. */
struct dim_arc_geo {
    vec3 V, X[2], Q, n, box[4];
    double r, a, b;
    uint32_t mask[2], ext[2];
    bool out, arrows_out, vertex_in_box;
};

static dim_arc_geo arc_geo(const uint8_t *body, const uint8_t *style, double w, double h)
{
    dim_arc_geo g;
    uint32_t rf = dim_rd<uint32_t>(body, DIM_FLAGS);
    vec3 pts[3];
    dim_arc_points(body, style, pts);
    g.V = dim_pt(body, 5);
    g.X[0] = pts[0], g.X[1] = pts[1], g.Q = pts[2];
    vec3 q = vsub(dim_pt(body, 1), g.V);
    g.r = v3_len(&q);
    /* the sector runs counterclockwise about the body's normal from the
    ** first side: text beside the sector must not turn the arc round */
    g.n = dim_rd<vec3>(body, DIM_NORMAL);
    // A body without a normal takes it from the first end and the text, and if these lie in one
    // line with the vertex, from axis 2 of the active view.
    if (!v3_unit(&g.n))
        g.n = vcross(vunit(vsub(g.X[0], g.V)), q);
    if (!v3_unit(&g.n)) {
        const view_rec *v = view_active();
        double rot[9];
        std::memcpy(rot, v->rot, sizeof rot);
        view_get_axis(&g.n, rot, 2);
    }
    bool swap = rf & DIM_PTS_SWAPPED;
    g.mask[0] = swap ? DSF_NO_DIM2 : DSF_NO_DIM1, g.mask[1] = swap ? DSF_NO_DIM1 : DSF_NO_DIM2;
    g.ext[0] = swap ? DSF_NO_EXT2 : DSF_NO_EXT1, g.ext[1] = swap ? DSF_NO_EXT1 : DSF_NO_EXT2;
    g.out = dim_outside(body, style);
    g.arrows_out = rf & DIM_ARROWS_OUT;
    g.a = dim_rd<double>(style, DS_ARROW_LEN), g.b = dim_rd<double>(style, DS_ARROW_W);
    if (g.a > g.r + 1e-8)
        g.a = g.r / 2, g.b = g.r / 4;
    int t = dim_rd<uint16_t>(style, DS_TEXT_POS);
    double gap = !g.out && t != 0 ? dim_rd<double>(style, DS_TEXT_OFF) : dim_rd<double>(style, DS_TEXT_GAP);
    dim_text_box(w, h, gap, dim_rd<vec3>(body, DIM_DIR), dim_rd<vec3>(body, DIM_NORMAL), dim_pt(body, 1), g.box);
    g.vertex_in_box = dim_point_in_box(g.V, g.box);
    return g;
}

/* The unit tangent of the circle at p, turning toward increasing angle. */
static vec3 arc_tangent(const dim_arc_geo &g, const vec3 &p) { return vunit(vcross(g.n, vsub(p, g.V))); }

/* The tangent at end i pointing into the arc X0-X2, or out of it. */
static vec3 end_tangent(const dim_arc_geo &g, int i, bool outward)
{
    vec3 t = arc_tangent(g, g.X[i]);
    return vmul(t, (i == 0) != outward ? 1 : -1);
}

static vec3 arrow_base(const dim_arc_geo &g, int i, bool outward)
{
    return dim_arc_arrow_base(g.a, g.r, vsub(g.X[i], g.V), g.V, end_tangent(g, i, outward));
}

/* The box crossing nearest in angle to p, of those given: its index, or -1. */
static int nearest_crossing(const dim_arc_geo &g, const vec3 &p, const vec3 *c, int n)
{
    int best = -1;
    double least = 0;
    for (int i = 0; i < n; i++) {
        double d = ang(vsub(p, g.V), vsub(c[i], g.V));
        if (best < 0 || d < least)
            best = i, least = d;
    }
    return best;
}

int dim_ext_lines_angular(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                          const uint8_t *style, int colour)
{
    uint32_t F = dim_rd<uint32_t>(style, DS_FLAGS);
    dim_arc_geo g = arc_geo(body, style, 0, 0);
    double c = dim_rd<double>(style, DS_EXT_GAP), x = dim_rd<double>(style, DS_OVERSHOOT);
    bool lines = dim_rd<uint16_t>(body, DIM_KIND_AT) == DIM_ANGLE_LINES;
    const vec3 ends[2][2] = {{dim_pt(body, 3), dim_pt(body, 6)}, {dim_pt(body, 4), dim_pt(body, 2)}};
    int r = 0;
    for (int i = 0; i < 2; i++) {
        if (F & g.ext[i])
            continue;
        vec3 X = g.X[i], from;
        if (lines) {
            /* only where the line stops short of the arc: from its end
            ** nearer the crossing on to the crossing */
            vec3 dl = vunit(vsub(X, g.V));
            vec3 e0 = vsub(ends[i][0], g.V), e1 = vsub(ends[i][1], g.V);
            double tx = g.r, t0 = v3_dot(&dl, &e0), t1 = v3_dot(&dl, &e1);
            // With r 50 and line ends at 10 and 30 along the side, the extension starts c beyond
            // the end at 30 and stops x beyond 50. Ends at 10 and 80 already cover the arc and
            // need nothing.
            if (tx >= std::fmin(t0, t1) && tx <= std::fmax(t0, t1))
                continue;
            from = std::fabs(t0 - tx) <= std::fabs(t1 - tx) ? ends[i][0] : ends[i][1];
        } else {
            from = ends[i][1];
        }
        vec3 d = vsub(X, from);
        double l = v3_len(&d);
        if (l < 1e-8 * std::fmax(g.r, 1e-300))
            continue;
        r |= dim_emit_line(view, rec, index, cb, dim_point_toward(from, X, c), dim_point_toward(from, X, l + x),
                           colour);
    }
    return r;
}

int dim_dim_lines_angular(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                          const uint8_t *style, double w, double h, int colour)
{
    dim_arc_geo g = arc_geo(body, style, w, h);
    // dim_arrows_angular makes the same test, so arc and arrows disappear together when the text
    // covers the vertex.
    if (g.vertex_in_box || !(g.r > 0))
        return 0;
    uint32_t F = dim_rd<uint32_t>(style, DS_FLAGS);
    int t = dim_rd<uint16_t>(style, DS_TEXT_POS);
    vec3 cross[8];
    int nc = dim_circle_box_points(g.box, g.V, g.r, cross);
    int r = 0;
    // Arcs run counterclockwise about g.n from p to q, so the order of the two arguments chooses
    // which part of the circle is drawn.
    auto arc = [&](const vec3 &p, const vec3 &q) { r |= dim_emit_arc(view, rec, index, cb, g.V, p, q, g.n, colour); };
    auto line = [&](const vec3 &p, const vec3 &q) { r |= dim_emit_line(view, rec, index, cb, p, q, colour); };
    if (!g.out) {
        if (t != 0) {
            /* a chord under each arrow, the arc on to the placement direction */
            for (int i = 0; i < 2; i++) {
                if (F & g.mask[i])
                    continue;
                vec3 base = arrow_base(g, i, false);
                line(g.X[i], base);
                i == 0 ? arc(base, g.Q) : arc(g.Q, base);
            }
            return r;
        }
        /* the arc broken at the text: the crossings within the sweep */
        double sweep = ang2pi(vsub(g.X[0], g.V), vsub(g.X[1], g.V), g.n);
        vec3 in[8];
        int n = 0;
        for (int i = 0; i < nc; i++)
            if (ang2pi(vsub(g.X[0], g.V), vsub(cross[i], g.V), g.n) <= sweep)
                in[n++] = cross[i];
        if (n < 2) {
            if (!(F & g.mask[0]))
                arc(g.X[0], g.X[1]);
            return r;
        }
        if (!(F & g.mask[0]))
            arc(g.X[0], in[nearest_crossing(g, g.X[0], in, n)]);
        if (!(F & g.mask[1]))
            arc(in[nearest_crossing(g, g.X[1], in, n)], g.X[1]);
        return r;
    }
    if (!(F & g.mask[0]) && ((F & DSF_DIM_INSIDE) || !g.arrows_out))
        arc(g.X[0], g.X[1]);
    if (nc == 0)
        return r;
    /* the end on the text's side reaches the text round the circle */
    int near = nearest_crossing(g, g.X[0], cross, nc), near1 = nearest_crossing(g, g.X[1], cross, nc);
    double d0 = ang(vsub(g.X[0], g.V), vsub(cross[near], g.V)), d1 = ang(vsub(g.X[1], g.V), vsub(cross[near1], g.V));
    int ts = d0 <= d1 ? 0 : 1, other = 1 - ts;
    vec3 from = g.X[ts];
    if (g.arrows_out) {
        from = arrow_base(g, ts, true);
        line(g.X[ts], from);
    }
    // With the end at 0 and the crossing at 330 degrees the angle is more than half a turn, so the
    // arc is drawn from the crossing to the end, 30 degrees long.
    const vec3 &to = cross[ts == 0 ? near : near1];
    /* round the short way from the end to the text */
    if (ang2pi(vsub(from, g.V), vsub(to, g.V), g.n) <= PI)
        arc(from, to);
    else
        arc(to, from);
    if (g.arrows_out && !(F & g.mask[other])) {
        vec3 base = arrow_base(g, other, true);
        line(g.X[other], base);
        // An arc length over the radius is an angle: DS_OUT_LEN 10 on radius 50 turns by 0.2
        // radians, backwards from the first end and forwards from the second.
        double turn = dim_rd<double>(style, DS_OUT_LEN) / g.r * (other == 0 ? -1 : 1);
        vec3 end = vadd(g.V, rotated(vsub(g.X[other], g.V), g.n, turn));
        if (dim_point_in_box(end, g.box))
            end = cross[nearest_crossing(g, end, cross, nc)];
        other == 0 ? arc(end, g.X[0]) : arc(g.X[1], end);
    }
    return r;
}

int dim_arrows_angular(view_rec *view, const disp_rec *rec, uint32_t index, draw_cb cb, const uint8_t *body,
                       const uint8_t *style, double w, double h, int colour)
{
    dim_arc_geo g = arc_geo(body, style, w, h);
    if (g.vertex_in_box || !(g.r > 0))
        return 0;
    uint32_t F = dim_rd<uint32_t>(style, DS_FLAGS);
    int r = 0;
    for (int i = 0; i < 2; i++) {
        if (F & g.mask[i])
            continue;
        // The vector passed on runs from the tip at X[i] to the base, so the head points at the
        // side from within the arc or, with arrows_out, from beyond it.
        vec3 base = arrow_base(g, i, g.arrows_out);
        r |= dim_arrow(view, rec, index, cb, vsub(base, g.X[i]), g.X[i], g.n, g.a, g.b, colour);
    }
    return r;
}
