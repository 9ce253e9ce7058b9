/*
** dimangle.cpp -- angular dimensions (between two lines, of an arc): the
** sector the placement point lies in, its angle, the radius of the
** dimension arc and where the text stands, inside the sector or beside it.
** All geometry in the dimension frame: the plane z = const, Z its normal.
*/
#include <cmath>
#include <cstring>
#include <numbers>

#include "display/view.h"
#include "drafting/dim_int.h"
#include "drafting/dimangle.h"
#include "kernel/mx.h"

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
    int pos = 0, neg = 0;
    for (int j = 0; j < 4; j++) {
        double c = cross_z(vsub(box[(j + 1) % 4], box[j]), vsub(p, box[j]));
        pos += c > 0;
        neg += c < 0;
    }
    return !(pos && neg);
}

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
            vec3 X = vadd(a, vmul(vsub(b, a), sa / (sa - sb)));
            vec3 xa = vsub(X, a), xb = vsub(X, b), xv = vsub(X, V), xe = vsub(X, E);
            if (v3_dot(&xa, &xb) < -tol && v3_dot(&xv, &xe) < -tol)
                return 1;
        }
    }
    return 0;
}

static int code_in(int code, int a, int b, int c, int d) { return code == a || code == b || code == c || code == d; }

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
    int n = 0;
    for (int j = 0; j < 4 && n < 2; j++) {
        vec3 a = box[j], d = vsub(box[(j + 1) % 4], a), f = vsub(a, V);
        double A = v3_dot(&d, &d), B = 2 * v3_dot(&f, &d), C = v3_dot(&f, &f) - r * r, disc = B * B - 4 * A * C;
        if (A <= 0 || disc < 0)
            continue;
        double sq = std::sqrt(disc);
        for (double s : {(-B - sq) / (2 * A), (-B + sq) / (2 * A)})
            if (s >= 0 && s <= 1 && n < 2)
                out[n++] = vadd(a, vmul(d, s));
    }
    return n;
}

/* Horizontal text placed by the user outside the bisector's window, fitted
** against the dimension arc of radius rr (quadrant rules): 0, or -1 when
** the text does not fit (no real offset). */
static int horizontal_beside(const vec3 &V, const vec3 &tdir, double rr, double w, double h, int code, vec3 *P1)
{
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
    double r0 = (-B - std::sqrt(disc)) / 2, r1 = (-B + std::sqrt(disc)) / 2;
    double t0 = std::fabs(r1) < std::fabs(r0) ? r1 : r0;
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
        if (v3_dot(&t1, &d1) < 0)
            std::swap(P3, P6);
        if (v3_dot(&t2, &d2) < 0)
            std::swap(P4, P2);
    } else {
        P3 = P4 = V;
    }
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
            double kp = std::sin(psi + theta) * std::sqrt(w * w + h * h) / 2;
            vec3 Mx = vadd(F, vmul(kk, kp + e)), G = foot(V, Mx, ds);
            double gl = dist(G, V);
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
        if (phi_q > half - beta && phi_q < half + beta) {
            P1 = vadd(V, vmul(bis, rr2));
            dim_flags_or(b, DIM_TEXT_LIMITED);
        } else {
            double delta = t == 0 ? asin_c((w / 2 + g) / r1) : beta;
            double gamma = ang2pi(d1, vunit(vsub(base[0], V)), n) + delta;
            P1 = vadd(V, rotated(vmul(tdir, rr2), n, phi_q > half ? -beta : beta));
            double phi2 = ang2pi(d1, vunit(vsub(P1, V)), n);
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
