/*
** dimbuild.cpp -- a dimension's drawn geometry built again from what the
** user gave: the construction hub, its frame and the linear builder.
*/
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <numbers>

#include "display/view.h"
#include "drafting/dimutil.h"
#include "kernel/grid.h"

template <class T> static T rd(const uint8_t *p, uint32_t at)
{
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}
template <class T> static void wr(uint8_t *p, uint32_t at, T v) { std::memcpy(p + at, &v, sizeof v); }

static vec3 pt(const uint8_t *body, int i) { return rd<vec3>(body, DIM_POINTS + 24 * i); }
static void pt_set(uint8_t *body, int i, const vec3 &p) { wr(body, DIM_POINTS + 24 * i, p); }

/* A style to draw with when the design has none left: unit text, plain lines. */
static void dim_style_builtin(uint8_t style[DIM_STYLE_SIZE])
{
    std::memset(style, 0, DIM_STYLE_SIZE);
    wr(style, DS_SCALE, 1.0);
    wr(style, DS_HEIGHT, 1.0);
    wr(style, DS_TOL_SIZE, 1.0);
    wr(style, DS_ARROW_LEN, 0.2);
    wr(style, DS_ARROW_W, 0.1);
    wr(style, DS_OUT_LEN, 0.2);
    wr(style, DS_TEXT_GAP, 0.1);
    wr<uint32_t>(style, DS_FLAGS, DSF_ARROWS);
    wr<uint16_t>(style, DS_PREC, 2);
}

int dim_style_effective(const uint8_t *body, const uint8_t *tags, uint8_t style[DIM_STYLE_SIZE])
{
    int found = 0;
    dim_style_get(rd<uint16_t>(body, DIM_STYLE_NO), style);
    if (rd<int16_t>(style, DS_NUMBER) == -1) {
        found = -1;
        int first = dim_style_first_number();
        if (first)
            dim_style_get(first, style);
        else
            dim_style_builtin(style);
    }
    if (tags) {
        uint32_t start = (uint32_t)(tags - body), end = rd<uint16_t>(body, DIM_LENGTH);
        dim_tags_apply(tags, start, end, style);
    }
    double scale = rd<double>(style, DS_SCALE);
    dim_style_scale(style, scale);
    return found;
}

void dim_body_to_local(uint8_t body[DIM_BODY], const view_rec *frame)
{
    for (uint32_t at : {DIM_DIR, DIM_NORMAL}) {
        vec3 d = rd<vec3>(body, at), o;
        view_dir_world_to_local(&d, &o, frame);
        wr(body, at, o);
    }
    for (int i = 0; i < 7; i++) {
        vec3 p = pt(body, i), o;
        view_world_to_local(&p, &o, frame);
        pt_set(body, i, o);
    }
}

void dim_body_to_world(uint8_t body[DIM_BODY], const view_rec *frame)
{
    for (uint32_t at : {DIM_DIR, DIM_NORMAL}) {
        vec3 d = rd<vec3>(body, at), o;
        view_dir_local_to_world(&d, &o, frame);
        wr(body, at, o);
    }
    for (int i = 0; i < 7; i++) {
        vec3 p = pt(body, i), o;
        view_local_to_world(&p, &o, frame);
        pt_set(body, i, o);
    }
}

/* Steps shared by the builders: the working body in frame coordinates, all
** points in the plane of point z_from, the effective style and the text's
** extent, measured once the family knows its value. */
struct dim_work {
    uint8_t body[DIM_BODY];
    uint8_t style[DIM_STYLE_SIZE];
    double  w, h;
};

static void dim_work_begin(dim_work *k, const uint8_t *tags, const view_rec *frame, const uint8_t *stored,
                           int z_from)
{
    std::memcpy(k->body, stored, DIM_BODY);
    dim_style_effective(stored, tags, k->style);
    dim_body_to_local(k->body, frame);
    double z = pt(k->body, z_from).z;
    for (int i = 0; i < 7; i++) {
        vec3 p = pt(k->body, i);
        p.z = z;
        pt_set(k->body, i, p);
    }
    k->w = k->h = 0;
}

static void dim_work_measure(dim_work *k, const char *text, double value)
{
    int kind = rd<uint16_t>(k->body, DIM_KIND_AT);
    k->w = dim_text_width(value, kind, k->style, text, DIM_TEXT_BUF, 1);
    k->h = dim_text_extent(value, kind, k->style, text, DIM_TEXT_BUF, 1);
}

static void dim_work_end(dim_work *k, const view_rec *frame, const vec3 &dir, uint8_t constructed[DIM_BODY])
{
    wr(k->body, DIM_DIR, dir);
    dim_body_to_world(k->body, frame);
    std::memcpy(constructed, k->body, DIM_BODY);
}

static void flag_set(uint8_t *body, uint32_t bits) { wr(body, DIM_FLAGS, rd<uint32_t>(body, DIM_FLAGS) | bits); }

/* The text between the extension lines, placed by the user's point q along
** the line: centred on m when it covers m, else following q but kept within
** lo and hi (flag 16 when a limit or the centre won). */
static double dim_place_between(uint8_t *body, double q, double m, double half, double lo, double hi)
{
    if (std::fabs(q - m) <= half) {
        flag_set(body, DIM_TEXT_LIMITED);
        return m;
    }
    if (q > m + half) {
        if (hi < q)
            flag_set(body, DIM_TEXT_LIMITED);
        return std::fmin(q, hi) - half;
    }
    if (lo > q)
        flag_set(body, DIM_TEXT_LIMITED);
    return std::fmax(q, lo) + half;
}

void dim_build_linear(const uint8_t *tags, const char *text, const view_rec *frame, const uint8_t *stored,
                      uint8_t constructed[DIM_BODY])
{
    dim_work k;
    dim_work_begin(&k, tags, frame, stored, 5);
    uint8_t *b = k.body;
    const uint8_t *s = k.style;
    int kind = rd<uint16_t>(b, DIM_KIND_AT);
    bool vert = kind == DIM_VERTICAL;
    uint32_t sflags = rd<uint32_t>(s, DS_FLAGS);
    bool horiz = sflags & DSF_TEXT_HORIZ;
    double a = rd<double>(s, DS_ARROW_LEN), g = rd<double>(s, DS_TEXT_GAP), o = rd<double>(s, DS_TEXT_OFF),
           e = rd<double>(s, DS_OUT_LEN);
    int t = rd<uint16_t>(s, DS_TEXT_POS);
    wr(b, DIM_FLAGS, rd<uint32_t>(b, DIM_FLAGS) & ~(uint32_t)(DIM_TEXT_OUT | DIM_ARROWS_OUT | DIM_TEXT_LIMITED));

    vec3 A = pt(b, 5), B = pt(b, 6), Q = pt(b, 1);
    vec3 M = vert ? vec3{Q.x, (A.y + B.y) / 2, Q.z} : vec3{(A.x + B.x) / 2, Q.y, Q.z};
    vec3 P0 = vert ? vec3{Q.x, B.y, A.z} : vec3{B.x, Q.y, A.z};
    double v = vert ? std::fabs(A.y - B.y) : std::fabs(A.x - B.x);
    wr(b, DIM_VALUE, v);
    dim_work_measure(&k, text, v);
    double w = k.w, h = k.h;
    double L = vert && horiz ? h : w;
    if ((sflags & DSF_OUTSIDE) || v < 2 * (a + g) + L)
        flag_set(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
    vec3 P1 = M, P3 = M;
    auto out = [&] { return (rd<uint32_t>(b, DIM_FLAGS) & DIM_TEXT_OUT) != 0; };

    if (rd<uint32_t>(b, DIM_FLAGS) & DIM_AUTO_TEXT) {
        if (out()) {
            double sgn = (vert ? Q.y < M.y : Q.x < M.x) ? -1 : 1;
            double &m = vert ? P1.y : P1.x;
            if (vert && !horiz) {
                m += sgn * (v / 2 + w / 2 + e + g);
            } else if (vert) {
                m += sgn * (v / 2 + e);
                if (t == 1)
                    m += h / 2 + o;
                else if (t == 2)
                    m += sgn * (h / 2 + o);
            } else {
                m += sgn * (v / 2 + w / 2 + e);
                if (t == 0)
                    m += sgn * g;
            }
        }
    } else {
        clip_win box{std::fmin(A.x, B.x), std::fmax(A.x, B.x), std::fmin(A.y, B.y), std::fmax(A.y, B.y)};
        int c = clip_outcode(Q.x, Q.y, &box);
        if (!vert) {
            double kk = t == 0 ? g : 0;
            if (A.x > B.x)
                std::swap(A, B);
            int side = c & (CLIP_LEFT | CLIP_RIGHT);
            if (!side && !out()) {
                P1.x = dim_place_between(b, Q.x, M.x, w / 2, A.x + a + kk, B.x - a - kk);
            } else if (!side) {
                P1.x = Q.x >= M.x ? B.x + e + kk + w / 2 : A.x - e - kk - w / 2;
                flag_set(b, DIM_TEXT_LIMITED);
            } else if (side == CLIP_LEFT) {
                if (A.x - e - kk <= Q.x) {
                    P1.x = A.x - e - kk - w / 2;
                    flag_set(b, DIM_TEXT_OUT | DIM_ARROWS_OUT | DIM_TEXT_LIMITED);
                } else {
                    P1.x = Q.x - w / 2;
                    flag_set(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
                }
            } else {
                if (Q.x <= B.x + e + kk) {
                    P1.x = B.x + e + kk + w / 2;
                    flag_set(b, DIM_TEXT_OUT | DIM_ARROWS_OUT | DIM_TEXT_LIMITED);
                } else {
                    P1.x = Q.x + w / 2;
                    flag_set(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
                }
            }
            double sgn = t == 0 ? 0 : t == 1 ? -1 : (t == 2 && A.y < Q.y) ? -1 : 1;
            P0.y += sgn * (h / 2 + o);
            P3.y += sgn * (h / 2 + o);
        } else {
            double f = horiz ? h : w, n = horiz ? w : h;
            if (A.y > B.y)
                std::swap(A, B);
            int side = c & (CLIP_BELOW | CLIP_ABOVE);
            const uint32_t all = DIM_TEXT_OUT | DIM_ARROWS_OUT | DIM_TEXT_LIMITED;
            if (!side && !out()) {
                P1.y = dim_place_between(b, Q.y, M.y, f / 2, A.y + a + g, B.y - g - a);
            } else if (!side) {
                if (Q.y >= M.y)
                    P1.y = B.y + e + (horiz ? 0 : f / 2 + g);
                else
                    P1.y = A.y - e - (horiz ? 0 : f / 2 + g);
                flag_set(b, DIM_TEXT_LIMITED);
            } else if (side == CLIP_BELOW) {
                double lim = !horiz ? A.y - e - g - f / 2
                             : t == 0 ? A.y - e
                             : t == 1 ? A.y - e + o + f / 2
                                      : A.y - e - o - f / 2;
                double test = !horiz ? A.y - e - g : t == 0 ? A.y - e + f / 2 : lim;
                if (Q.y >= test) {
                    P1.y = lim;
                    flag_set(b, all);
                } else {
                    P1.y = Q.y - f / 2;
                    flag_set(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
                }
            } else {
                double lim = !horiz ? B.y + e + g + f / 2 : t == 0 ? B.y + e : B.y + e + o + f / 2;
                double test = !horiz ? B.y + e + g : t == 0 ? B.y + e - f / 2 : B.y + e + o;
                if (Q.y <= test) {
                    P1.y = lim;
                    flag_set(b, all);
                } else {
                    P1.y = Q.y + f / 2;
                    flag_set(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
                }
            }
            if (!out() || !horiz) {
                double sgn = t == 0 ? 0 : t == 1 ? 1 : A.x < Q.x ? -1 : 1;
                P0.x += sgn * (n / 2 + o);
                P3.x += sgn * (n / 2 + o);
            } else {
                double d = n / 2 + (t == 0 ? e - a + g : 0);
                P0.x -= d;
                P3.x -= d;
            }
        }
    }
    pt_set(b, 0, P0);
    pt_set(b, 1, P1);
    pt_set(b, 3, P3);
    dim_work_end(&k, frame, vert && !horiz ? vec3{0, 1, 0} : vec3{1, 0, 0}, constructed);
}

static vec3 vadd(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static vec3 vsub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static vec3 vmul(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }

void dim_build_aligned(const uint8_t *tags, const char *text, const view_rec *frame, const uint8_t *stored,
                       uint8_t constructed[DIM_BODY])
{
    dim_work k;
    dim_work_begin(&k, tags, frame, stored, 5);
    uint8_t *b = k.body;
    const uint8_t *s = k.style;
    uint32_t sflags = rd<uint32_t>(s, DS_FLAGS);
    bool horiz = sflags & DSF_TEXT_HORIZ;
    double a = rd<double>(s, DS_ARROW_LEN), g = rd<double>(s, DS_TEXT_GAP), o = rd<double>(s, DS_TEXT_OFF),
           e = rd<double>(s, DS_OUT_LEN);
    int t = rd<uint16_t>(s, DS_TEXT_POS);
    bool autoplace = rd<uint32_t>(b, DIM_FLAGS) & DIM_AUTO_TEXT;
    wr(b, DIM_FLAGS, rd<uint32_t>(b, DIM_FLAGS) & ~(uint32_t)(DIM_TEXT_OUT | DIM_ARROWS_OUT | DIM_TEXT_LIMITED |
                                                              DIM_PTS_SWAPPED | DIM_SIDE_POS));
    vec3 A = pt(b, 5), B = pt(b, 6), Q = pt(b, 1);
    if (B.x < A.x) {
        std::swap(A, B);
        flag_set(b, DIM_PTS_SWAPPED);
    }
    vec3 d = vsub(B, A);
    double v = v3_len(&d);
    wr(b, DIM_VALUE, v);
    if (v >= 1e-8)
        d = vmul(d, 1 / v);
    dim_work_measure(&k, text, v);
    double w = k.w, h = k.h;
    const vec3 X{1, 0, 0}, Y{0, 1, 0};

    if (v3_len2(&d) < 1e-8) {
        /* coincident points: a leader from the point to the text */
        vec3 dir = X;
        if (!horiz) {
            vec3 r = vsub(Q, A);
            r.z = 0;
            double L = v3_len(&r);
            if (t == 0) {
                if (L > 0)
                    r = vmul(r, (L - (g + w / 2)) / L);
            } else {
                double kk = h / 2 + o;
                double alpha = kk < L ? std::asin(kk / L) : std::numbers::pi / 2;
                double theta = std::atan2(r.y, r.x);
                theta += r.x < 0 ? alpha : -alpha;
                double len = std::sqrt(std::fmax(L * L - kk * kk, 0.0)) + w / 2;
                r = {len * std::cos(theta), len * std::sin(theta), 0};
            }
            pt_set(b, 3, vadd(A, r));
            dir = r;
            if (!v3_unit(&dir))
                dir = X;
            if (Q.x < A.x)
                dir = vmul(dir, -1);
        } else {
            double sx = A.x < Q.x ? -1 : 1, sy, m, len;
            if (t == 0)
                sy = 0, m = e - a, len = e - a + g + w / 2;
            else
                sy = t == 1 ? -1 : Q.y < A.y ? 1 : -1, m = w, len = w / 2;
            vec3 P3 = vadd(vadd(Q, vmul(X, sx * len)), vmul(Y, sy * (h / 2 + o)));
            pt_set(b, 3, P3);
            pt_set(b, 0, vsub(P3, vmul(X, sx * m)));
        }
        pt_set(b, 5, A);
        pt_set(b, 6, B);
        dim_work_end(&k, frame, dir, constructed);
        return;
    }

    /* the aligned frame: X along d, origin A */
    vec3 across{-d.y, d.x, 0};
    auto to_al = [&](const vec3 &p) {
        vec3 r = vsub(p, A);
        return vec3{v3_dot(&r, &d), v3_dot(&r, &across), p.z};
    };
    auto from_al = [&](const vec3 &p) { return vec3{A.x + p.x * d.x + p.y * across.x, A.y + p.x * d.y + p.y * across.y, p.z}; };
    vec3 q = to_al(Q);
    double M = v / 2;
    vec3 P0{v, q.y, Q.z}, P1 = q;
    if ((!horiz && v < 2 * (a + g) + w) || (!autoplace && (q.x < 0 || q.x > v)) || (sflags & DSF_OUTSIDE))
        flag_set(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
    bool out = rd<uint32_t>(b, DIM_FLAGS) & DIM_TEXT_OUT;
    bool left = q.x < M;
    if (q.y <= 0)
        flag_set(b, DIM_SIDE_POS);
    double sg = q.y <= 0 ? 1 : -1;
    if (autoplace)
        P1.x = M;
    if (!horiz) {
        double kk = t == 0 ? g : 0;
        if (!out && !autoplace) {
            P1.x = dim_place_between(b, q.x, M, w / 2, a + kk, v - kk - a);
        } else if (out && !autoplace) {
            double D = e + g;
            if (q.x >= M && q.x <= v + D) {
                P1.x = v + e + w / 2 + (t == 0 ? g : 0);
                flag_set(b, DIM_TEXT_LIMITED);
            } else if (q.x > v + D) {
                P1.x = q.x + w / 2;
            } else if (q.x < M && q.x >= -D) {
                P1.x = -(e + w / 2) - (t == 0 ? g : 0);
                flag_set(b, DIM_TEXT_LIMITED);
            } else {
                P1.x = q.x - w / 2;
            }
        } else if (out) {
            double sgn = left ? -1 : 1;
            P1.x = M + sgn * (v / 2 + w / 2 + e) + (t == 0 ? sgn * g : 0);
        }
        if (t == 1)
            P0.y -= h / 2 + o;
        else if (t == 2)
            P0.y += sg * (h / 2 + o);
    }
    /* horizontal text on a slanted line is placed on the line's middle for now */
    vec3 P0l = from_al(P0), P1l = from_al(P1);
    if (horiz)
        P1l = vsub(P0l, vmul(d, v / 2));
    pt_set(b, 0, P0l);
    pt_set(b, 1, P1l);
    pt_set(b, 3, vsub(P0l, vmul(d, v / 2)));
    pt_set(b, 5, A);
    pt_set(b, 6, B);
    dim_work_end(&k, frame, horiz ? X : d, constructed);
}

void dim_construct(const uint8_t *tags, const char *text, const uint8_t *stored, uint8_t constructed[DIM_BODY])
{
    view_rec frame{};
    vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    view_set_axes(&frame, axes);
    view_reset(&frame);
    vec3 x = rd<vec3>(stored, DIM_DIR), n = rd<vec3>(stored, DIM_NORMAL), origin{0, 0, 0};
    view_from_x_normal(&x, &n, &origin, &frame);
    char t[DIM_TEXT_BUF];
    std::snprintf(t, sizeof t, "%s", text ? text : "");
    switch (rd<uint16_t>(stored, DIM_KIND_AT)) {
    case DIM_VERTICAL:
    case DIM_HORIZONTAL: dim_build_linear(tags, t, &frame, stored, constructed); break;
    case DIM_ALIGNED: dim_build_aligned(tags, t, &frame, stored, constructed); break;
    default: break;     /* the other families build nothing yet: the body stays as given */
    }
}
