/*
** dimbuild.cpp -- a dimension's drawn geometry built again from what the
** user gave: the construction hub, its frame and the linear builder.
*/
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "display/math_consts.h"
#include "display/view.h"
#include "drafting/dim_int.h"
#include "drafting/dimangle.h"
#include "drafting/dimtext.h"
#include "kernel/grid.h"

/* A style to draw with when the design has none left: unit text, plain lines. */
static void dim_style_builtin(uint8_t style[DIM_STYLE_SIZE])
{
    // Fields not set below stay zero, so the text sits at position 0 with no offset. The scale
    // must be set to 1, because dim_style_effective hands it to dim_style_scale afterwards.
    std::memset(style, 0, DIM_STYLE_SIZE);
    dim_wr(style, DS_SCALE, 1.0);
    dim_wr(style, DS_HEIGHT, 1.0);
    dim_wr(style, DS_TOL_SIZE, 1.0);
    dim_wr(style, DS_ARROW_LEN, 0.2);
    dim_wr(style, DS_ARROW_W, 0.1);
    dim_wr(style, DS_OUT_LEN, 0.2);
    dim_wr(style, DS_TEXT_GAP, 0.1);
    dim_wr<uint32_t>(style, DS_FLAGS, DSF_ARROWS);
    dim_wr<uint16_t>(style, DS_PREC, 2);
}

// Falls back in steps: the dimension's own style, then the first style in the design, then the
// built-in one. The return value is the result of the first lookup, so nonzero still tells the
// caller that the own style was not found even though style has been filled.
int dim_style_effective(const uint8_t *body, const uint8_t *tags, uint8_t style[DIM_STYLE_SIZE])
{
    int found = dim_style_lookup(dim_rd<uint16_t>(body, DIM_STYLE_NO), style);
    if (found != 0) {
        int first = dim_style_first_number();
        if (first)
            dim_style_lookup(first, style);
        else
            dim_style_builtin(style);
    }
    // The tag range is given as offsets from body, so tags must point into the same record as
    // body; a pointer into a copy would give a meaningless start.
    if (tags) {
        uint32_t start = (uint32_t)(tags - body), end = dim_rd<uint16_t>(body, DIM_LENGTH);
        dim_tags_apply(tags, start, end, style);
    }
    // The scale is read after the tags are applied, so an overridden scale counts, and overridden
    // sizes are scaled along with the rest.
    double scale = dim_rd<double>(style, DS_SCALE);
    dim_style_scale(style, scale);
    return found;
}

void dim_body_to_local(uint8_t body[DIM_BODY], const view_rec *frame)
{
    for (uint32_t at : {DIM_DIR, DIM_NORMAL}) {
        vec3 d = dim_rd<vec3>(body, at), o;
        view_dir_world_to_local(&d, &o, frame);
        dim_wr(body, at, o);
    }
    for (int i = 0; i < 7; i++) {
        vec3 p = dim_pt(body, i), o;
        view_world_to_local(&p, &o, frame);
        dim_pt_set(body, i, o);
    }
}

void dim_body_to_world(uint8_t body[DIM_BODY], const view_rec *frame)
{
    for (uint32_t at : {DIM_DIR, DIM_NORMAL}) {
        vec3 d = dim_rd<vec3>(body, at), o;
        view_dir_local_to_world(&d, &o, frame);
        dim_wr(body, at, o);
    }
    for (int i = 0; i < 7; i++) {
        vec3 p = dim_pt(body, i), o;
        view_local_to_world(&p, &o, frame);
        dim_pt_set(body, i, o);
    }
}

// Prepares a working copy in frame coordinates. The seven points are flattened to the depth of
// point z_from, so the builders can work in x and y alone.
void dim_work_begin(dim_work *k, const uint8_t *tags, const view_rec *frame, const uint8_t *stored, int z_from)
{
    std::memcpy(k->body, stored, DIM_BODY);
    // The style comes from stored and not from the copy in k->body, because the tag offsets are
    // measured from the stored record.
    dim_style_effective(stored, tags, k->style);
    dim_body_to_local(k->body, frame);
    double z = dim_pt(k->body, z_from).z;
    for (int i = 0; i < 7; i++) {
        vec3 p = dim_pt(k->body, i);
        p.z = z;
        dim_pt_set(k->body, i, p);
    }
    k->w = k->h = 0;
}

// Holds the style and extents of the last measured dimension. The next construction overwrites it,
// so a caller of dim_construct_measured must check valid and use the data before constructing
// again.
static dim_measured dim_last;

const dim_measured *dim_construct_measured() { return &dim_last; }

/* Text extents by all that decides them: the kind, the value, the effective
** style and the text, kept under two independent 64-bit sums of those
** bytes. Every redraw constructs every dimension again, and laying its
** text out to measure it would cost more than all its line work; most have
** not changed since they were last measured. */
struct dim_extent {
    uint64_t key, check;        /* key 0: an empty slot */
    double   w, h;
};
// Must stay a power of two, since slots are picked by masking with the size less one. Half full
// means 16384 entries.
constexpr size_t DIM_EXTENT_SLOTS = 1 << 15;      /* open addressing, kept at most half full */
static std::vector<dim_extent> dim_extents;
static size_t dim_extents_used;

// Mixes the data eight bytes at a time into both running sums, padding a short tail with zeros.
// The shifts fold high bits down into the low ones, which pick the slot.
static void dim_sum(uint64_t sum[2], const void *data, size_t n)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; i += 8) {
        uint64_t w = 0;
        if (n - i >= 8)
            std::memcpy(&w, p + i, 8);
        else
            std::memcpy(&w, p + i, n - i);
        sum[0] = (sum[0] ^ w) * 0x100000001B3ull;
        sum[0] ^= sum[0] >> 29;
        sum[1] = (sum[1] + w) * 0x9E3779B97F4A7C15ull;
        sum[1] ^= sum[1] >> 32;
    }
}

void dim_work_measure(dim_work *k, const char *text, double value)
{
    int kind = dim_rd<uint16_t>(k->body, DIM_KIND_AT);
    uint64_t sum[2] = {0xCBF29CE484222325ull, 0x2545F4914F6CDD1Dull};
    dim_sum(sum, k->style, DIM_STYLE_SIZE);
    dim_sum(sum, &value, sizeof value);
    dim_sum(sum, &kind, sizeof kind);
    // The terminator is summed too, so an empty text still adds a block.
    dim_sum(sum, text, std::strlen(text) + 1);
    if (dim_extents.empty())
        dim_extents.assign(DIM_EXTENT_SLOTS, dim_extent{});
    // Forcing the lowest bit on keeps a key from being 0, the mark of an empty slot.
    uint64_t key = sum[0] | 1;
    size_t at = key & (DIM_EXTENT_SLOTS - 1);
    // Steps to the next slot, wrapping at the end, until it meets the same pair of sums or an
    // empty slot. The search ends because the table is kept at most half full.
    while (dim_extents[at].key && !(dim_extents[at].key == key && dim_extents[at].check == sum[1]))
        at = (at + 1) & (DIM_EXTENT_SLOTS - 1);
    if (dim_extents[at].key) {
        k->w = dim_extents[at].w;
        k->h = dim_extents[at].h;
    } else {
        k->w = dim_text_width(value, kind, k->style, text, DIM_TEXT_BUF, 1);
        k->h = dim_text_extent(value, kind, k->style, text, DIM_TEXT_BUF, 1);
        // A full table is emptied whole instead of dropping single entries, which would break the
        // probe chains. The slot found earlier is then stale, so the entry goes to its home slot.
        if (dim_extents_used >= DIM_EXTENT_SLOTS / 2) {
            std::fill(dim_extents.begin(), dim_extents.end(), dim_extent{});
            dim_extents_used = 0;
            at = key & (DIM_EXTENT_SLOTS - 1);
        }
        dim_extents[at] = {key, sum[1], k->w, k->h};
        dim_extents_used++;
    }
    // Recorded on a cache hit as well, so dim_construct_measured describes this dimension whether
    // or not its text was laid out.
    std::memcpy(dim_last.style, k->style, DIM_STYLE_SIZE);
    dim_last.w = k->w;
    dim_last.h = k->h;
    dim_last.valid = true;
}

// dir is given in frame coordinates and must be stored before the conversion, which turns it to
// world along with the normal and the points. After this call k->body is no longer in the frame.
void dim_work_end(dim_work *k, const view_rec *frame, const vec3 &dir, uint8_t constructed[DIM_BODY])
{
    dim_wr(k->body, DIM_DIR, dir);
    dim_body_to_world(k->body, frame);
    std::memcpy(constructed, k->body, DIM_BODY);
}

// Gives the text's centre along the line from the user's coordinate q, the middle m and half the
// text's length. The text's outer edge follows q but stays within lo and hi. With m 50, half 5, lo
// 10 and hi 90, q 52 snaps to 50, q 70 gives 65, and q 95 gives 85; the first and last set
// DIM_TEXT_LIMITED.
double dim_place_between(uint8_t *body, double q, double m, double half, double lo, double hi)
{
    if (std::fabs(q - m) <= half) {
        dim_flags_or(body, DIM_TEXT_LIMITED);
        return m;
    }
    if (q > m + half) {
        if (hi < q)
            dim_flags_or(body, DIM_TEXT_LIMITED);
        return std::fmin(q, hi) - half;
    }
    if (lo > q)
        dim_flags_or(body, DIM_TEXT_LIMITED);
    return std::fmax(q, lo) + half;
}

// The larger root of x*x - 2*b*x + c = 0. With b 5 and c 9 it is 5 + 4 = 9. A negative
// discriminant counts as zero and gives b.
double dim_root_far(double b, double c)
{
    return b + std::sqrt(std::fmax(b * b - c, 0.0));
}

// Measures between points 5 and 6 along one frame axis, with point 1 as the user's text position.
// It writes the line's end on B's extension line to point 0, the text centre to point 1 and a
// point at the line's middle to point 3.
void dim_build_linear(const uint8_t *tags, const char *text, const view_rec *frame, const uint8_t *stored,
                      uint8_t constructed[DIM_BODY])
{
    dim_work k;
    dim_work_begin(&k, tags, frame, stored, 5);
    uint8_t *b = k.body;
    const uint8_t *s = k.style;
    int kind = dim_rd<uint16_t>(b, DIM_KIND_AT);
    bool vert = kind == DIM_VERTICAL;
    uint32_t sflags = dim_rd<uint32_t>(s, DS_FLAGS);
    bool horiz = sflags & DSF_TEXT_HORIZ;
    double a = dim_rd<double>(s, DS_ARROW_LEN), g = dim_rd<double>(s, DS_TEXT_GAP), o = dim_rd<double>(s, DS_TEXT_OFF),
           e = dim_rd<double>(s, DS_OUT_LEN);
    int t = dim_rd<uint16_t>(s, DS_TEXT_POS);
    // Only the flags that this builder decides are cleared; the others, DIM_AUTO_TEXT among them,
    // are still needed below.
    dim_wr(b, DIM_FLAGS, dim_rd<uint32_t>(b, DIM_FLAGS) & ~(uint32_t)(DIM_TEXT_OUT | DIM_ARROWS_OUT | DIM_TEXT_LIMITED));

    vec3 A = dim_pt(b, 5), B = dim_pt(b, 6), Q = dim_pt(b, 1);
    // M is the middle of the dimension line at the text's level, and P0 its end at B. For a
    // horizontal dimension with A (0,0), B (10,0) and Q (4,3), M is (5,3), P0 is (10,3) and the
    // value is 10.
    vec3 M = vert ? vec3{Q.x, (A.y + B.y) / 2, Q.z} : vec3{(A.x + B.x) / 2, Q.y, Q.z};
    vec3 P0 = vert ? vec3{Q.x, B.y, A.z} : vec3{B.x, Q.y, A.z};
    double v = vert ? std::fabs(A.y - B.y) : std::fabs(A.x - B.x);
    dim_wr(b, DIM_VALUE, v);
    dim_work_measure(&k, text, v);
    double w = k.w, h = k.h;
    // The text's length along the line: its height when upright text sits on a vertical line,
    // otherwise its width.
    double L = vert && horiz ? h : w;
    // Inside placement needs room for two arrows, two gaps and the text. With arrows of 0.2, a gap
    // of 0.1 and text 1 wide that is 1.6, so a value of 1.5 goes outside.
    if ((sflags & DSF_OUTSIDE) || v < 2 * (a + g) + L)
        dim_flags_or(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
    vec3 P1 = M, P3 = M;
    // Reads the flag at each call, because the branches below may still set it.
    auto out = [&] { return (dim_rd<uint32_t>(b, DIM_FLAGS) & DIM_TEXT_OUT) != 0; };

    if (dim_rd<uint32_t>(b, DIM_FLAGS) & DIM_AUTO_TEXT) {
        if (out()) {
            // Automatic text that does not fit goes beyond the extension line on the side of the
            // middle where the user's point lies, and to the upper or right side on a tie.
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
            // P0 was taken from B before this swap, so it stays on the extension line of the
            // original point 6 while A becomes the left point.
            if (A.x > B.x)
                std::swap(A, B);
            int side = c & (CLIP_LEFT | CLIP_RIGHT);
            if (!side && !out()) {
                P1.x = dim_place_between(b, Q.x, M.x, w / 2, A.x + a + kk, B.x - a - kk);
            } else if (!side) {
                // The point is between the extension lines but the text does not fit there, so it
                // moves beyond the nearer one and counts as limited.
                P1.x = Q.x >= M.x ? B.x + e + kk + w / 2 : A.x - e - kk - w / 2;
                dim_flags_or(b, DIM_TEXT_LIMITED);
            } else if (side == CLIP_LEFT) {
                // Closer than the outside line plus the gap, the text is held at its nearest
                // place; further out, its near edge follows the point. With A.x 0, e 0.2, kk 0.1
                // and w 1, a point at -0.2 gives centre -0.8 and one at -0.5 gives -1.0.
                if (A.x - e - kk <= Q.x) {
                    P1.x = A.x - e - kk - w / 2;
                    dim_flags_or(b, DIM_TEXT_OUT | DIM_ARROWS_OUT | DIM_TEXT_LIMITED);
                } else {
                    P1.x = Q.x - w / 2;
                    dim_flags_or(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
                }
            } else {
                if (Q.x <= B.x + e + kk) {
                    P1.x = B.x + e + kk + w / 2;
                    dim_flags_or(b, DIM_TEXT_OUT | DIM_ARROWS_OUT | DIM_TEXT_LIMITED);
                } else {
                    P1.x = Q.x + w / 2;
                    dim_flags_or(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
                }
            }
            // The text keeps its level and the line moves off it. Position 1 puts the line below
            // the text; position 2 puts it on the side of the measured points, so the text lies
            // outward.
            double sgn = t == 0 ? 0 : t == 1 ? -1 : (t == 2 && A.y < Q.y) ? -1 : 1;
            P0.y += sgn * (h / 2 + o);
            P3.y += sgn * (h / 2 + o);
        } else {
            // f is the text's extent along the vertical line and n its extent across it.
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
                dim_flags_or(b, DIM_TEXT_LIMITED);
            } else if (side == CLIP_BELOW) {
                // lim is the text centre nearest to the extension line. For upright text it
                // depends on whether the text sits level with the end of the outside line (0),
                // above it (1) or below it (2).
                double lim = !horiz ? A.y - e - g - f / 2
                             : t == 0 ? A.y - e
                             : t == 1 ? A.y - e + o + f / 2
                                      : A.y - e - o - f / 2;
                // The user's point is compared with test, and lim is used until the point has
                // passed it. After that the text's near edge follows the point.
                double test = !horiz ? A.y - e - g : t == 0 ? A.y - e + f / 2 : lim;
                if (Q.y >= test) {
                    P1.y = lim;
                    dim_flags_or(b, all);
                } else {
                    P1.y = Q.y - f / 2;
                    dim_flags_or(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
                }
            } else {
                double lim = !horiz ? B.y + e + g + f / 2 : t == 0 ? B.y + e : B.y + e + o + f / 2;
                double test = !horiz ? B.y + e + g : t == 0 ? B.y + e - f / 2 : B.y + e + o;
                if (Q.y <= test) {
                    P1.y = lim;
                    dim_flags_or(b, all);
                } else {
                    P1.y = Q.y + f / 2;
                    dim_flags_or(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
                }
            }
            // Inside, or with text along the line, the line shifts sideways off the text. Upright
            // text outside instead has the line's end on its left, with extra room for the outside
            // line and the gap at position 0.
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
    dim_pt_set(b, 0, P0);
    dim_pt_set(b, 1, P1);
    dim_pt_set(b, 3, P3);
    dim_work_end(&k, frame, vert && !horiz ? vec3{0, 1, 0} : vec3{1, 0, 0}, constructed);
}

/* Horizontal text of an aligned dimension, fitted against its slanted
** extension lines (frame coordinates): the text position P1 and the end P0
** of the dimension line on B's extension line. */
static void dim_aligned_horizontal(dim_work *k, const vec3 &A, const vec3 &B, const vec3 &d, double v, bool left,
                                   double sg, bool autoplace, vec3 *P0io, vec3 *P1io)
{
    uint8_t *b = k->body;
    const uint8_t *s = k->style;
    double a = dim_rd<double>(s, DS_ARROW_LEN), g = dim_rd<double>(s, DS_TEXT_GAP), o = dim_rd<double>(s, DS_TEXT_OFF),
           e = dim_rd<double>(s, DS_OUT_LEN), w = k->w, h = k->h;
    int t = dim_rd<uint16_t>(s, DS_TEXT_POS);
    const vec3 X{1, 0, 0}, Y{0, 1, 0};
    // Pa is the line's end on A's extension line, found by going back the full value from P0.
    vec3 P0 = *P0io, P1 = *P1io, Pa = vsub(P0, vmul(d, v)), mid = vadd(Pa, vmul(d, v / 2));
    bool out = v < 2 * a + dim_box_extent(d, h + 2 * g, w + 2 * g) || (dim_rd<uint32_t>(s, DS_FLAGS) & DSF_OUTSIDE);
    if (out)
        dim_flags_or(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
    // Makes one set of formulas serve both sides: 1 when the text is beyond A, -1 when it is
    // beyond B.
    double sd = left ? 1 : -1;
    /* the shoulder from the line's end to the text beyond an extension line */
    auto shoulder = [&](double y_part, vec3 *f) {
        *f = t == 0 ? vmul(X, (w / 2 - a + e + g) * sd) : vadd(vmul(X, w * sd / 2), vmul(Y, y_part));
        // Runs from the text centre back to the line's end: first the part f beside or under the
        // text, then e along the slanted line.
        vec3 sh = vadd(*f, vmul(d, e * sd));
        return sh;
    };
    // Sets the text centre so far out that the shoulder's length along d just reaches the
    // extension line.
    auto beyond_at = [&](const vec3 &sh) { return vsub(mid, vmul(d, sd * (v / 2 + std::fabs(v3_dot(&sh, &d))))); };
    auto limited = [&] { dim_flags_or(b, DIM_TEXT_LIMITED); };
    if (autoplace) {
        if (!out) {
            P1 = mid;
        } else {
            vec3 f, sh = shoulder(-(h / 2 + o), &f);
            P1 = beyond_at(sh);
            P0 = vadd(P1, sh);
            // The shoulder ends at A's side here, but P0 must be the end at B, so the full value
            // is added. The same step closes the user-placed case below.
            if (left)
                P0 = vadd(P0, vmul(d, v));
        }
        *P0io = P0;
        *P1io = P1;
        return;
    }
    /* the user's point against the extension lines through A and B */
    auto dist_to = [&](const vec3 &p, const vec3 &on) {
        // The extension lines run at right angles to d, so the distance to one is the component
        // along d.
        vec3 r = vsub(p, on);
        return std::fabs(v3_dot(&r, &d));
    };
    auto foot_on = [&](const vec3 &p, const vec3 &on) {
        vec3 r = vsub(p, on);
        return vsub(p, vmul(d, v3_dot(&r, &d)));
    };
    bool near_b = dist_to(P1, B) <= dist_to(P1, A);
    vec3 N = near_b ? P0 : Pa, u = near_b ? vmul(d, -1) : d;
    vec3 va = vsub(P1, P0), vb = vsub(P1, Pa);
    // P0, P1 and Pa lie on one line, so the product is negative when the text is between the ends.
    // With a value of 10, a point at 4 gives -24 and one at 12 gives 24.
    double dot = v3_dot(&va, &vb);
    if (dot < 0 && out)
        limited();
    double b0 = dim_box_extent(u, h, w);
    if (out || dot > 0) {
        vec3 f, sh = shoulder(t == 2 ? sg * (h / 2 + o) : -(h / 2 + o), &f);
        vec3 T = beyond_at(sh);
        const vec3 &on = left ? A : B;
        // The distance from the extension line to the near edge of the text in its closest place
        // T. A user's point nearer than this is replaced by T.
        double lim = dist_to(T, on) - b0 / 2;
        if (dist_to(P1, on) - lim < 1e-9 * v || (dim_rd<uint32_t>(b, DIM_FLAGS) & DIM_TEXT_LIMITED)) {
            P1 = T;
            P0 = vadd(P1, sh);
            limited();
        } else {
            // The near edge stays at the user's point, so the centre moves outward by half the
            // box's extent along d.
            P1 = vsub(P1, vmul(d, sd * b0 / 2));
            P0 = t == 0 ? vadd(P1, vmul(X, (w / 2 - a + e + g) * sd))
                        : vadd(vadd(P1, vmul(Y, f.y)), vmul(X, w * sd / 2));
            P0 = foot_on(P0, on);
        }
        if (left)
            P0 = vadd(P0, vmul(d, v));
    } else {
        /* between the extension lines: kept off the near one by the arrow */
        vec3 nq = vsub(N, P1);
        double Ln = v3_len(&nq), gap = g;
        // The gap is measured square to the box side that the slanted line leaves through, so
        // along the line it is longer. For a box 2 by 1 the corner is at about 26.6 degrees; a
        // line at 30 degrees leaves through the top and needs g / sin(30) = 2g. Lines along an
        // axis keep g, which avoids dividing by zero.
        if (std::fabs(u.x) >= 1e-8 && std::fabs(u.y) >= 1e-8) {
            double phi = std::fabs(std::atan(u.y / u.x));
            gap = phi < std::atan2(h, w) ? g / std::cos(phi) : g / std::sin(phi);
        }
        if (Ln < a + gap) {
            P1 = vadd(N, vmul(u, b0 / 2 + a + gap));
            // Text whose centre would reach or pass the middle snaps to it. With a value of 10 and
            // an extent of 2, a point 3 from the extension line gives centre 4, while one at 4.5
            // gives 5.
            limited();
        } else if (Ln >= (v - b0) / 2) {
            P1 = vadd(N, vmul(u, v / 2));
            limited();
        } else {
            P1 = vadd(P1, vmul(u, b0 / 2));
        }
        if (t != 0) {
            /* the line moved off the text along B's extension line */
            double side = t == 1 ? -1 : sg;
            P0 = foot_on(vadd(P1, vmul(Y, side * h / 2)), B);
            // Half the width times the sine of the slope is how far the box's corner reaches
            // across the line. The clamp keeps rounding in d.x from taking acos out of its range.
            double q = w / 2 * std::sin(std::acos(std::fmax(-1.0, std::fmin(1.0, d.x)))) + o;
            vec3 r = vsub(B, P0);
            if (v3_unit(&r)) {
                // Turns the direction along the extension line so the shift goes down for position
                // 1 and to the side given by sg for position 2.
                if (t == 1 ? r.y > 1e-8 : sg * r.y < 1e-8)
                    r = vmul(r, -1);
                P0 = vadd(P0, vmul(r, q));
            }
        }
    }
    *P0io = P0;
    *P1io = P1;
}

void dim_build_aligned(const uint8_t *tags, const char *text, const view_rec *frame, const uint8_t *stored,
                       uint8_t constructed[DIM_BODY])
{
    dim_work k;
    dim_work_begin(&k, tags, frame, stored, 5);
    uint8_t *b = k.body;
    const uint8_t *s = k.style;
    uint32_t sflags = dim_rd<uint32_t>(s, DS_FLAGS);
    bool horiz = sflags & DSF_TEXT_HORIZ;
    double a = dim_rd<double>(s, DS_ARROW_LEN), g = dim_rd<double>(s, DS_TEXT_GAP), o = dim_rd<double>(s, DS_TEXT_OFF),
           e = dim_rd<double>(s, DS_OUT_LEN);
    int t = dim_rd<uint16_t>(s, DS_TEXT_POS);
    bool autoplace = dim_rd<uint32_t>(b, DIM_FLAGS) & DIM_AUTO_TEXT;
    dim_wr(b, DIM_FLAGS, dim_rd<uint32_t>(b, DIM_FLAGS) & ~(uint32_t)(DIM_TEXT_OUT | DIM_ARROWS_OUT | DIM_TEXT_LIMITED |
                                                              DIM_PTS_SWAPPED | DIM_SIDE_POS));
    vec3 A = dim_pt(b, 5), B = dim_pt(b, 6), Q = dim_pt(b, 1);
    // Ordering the points left to right gives d an x that is not negative, so text along the line
    // does not run backwards. The flag records the swap, since points 5 and 6 are written back in
    // the new order.
    if (B.x < A.x) {
        std::swap(A, B);
        dim_flags_or(b, DIM_PTS_SWAPPED);
    }
    vec3 d = vsub(B, A);
    double v = v3_len(&d);
    dim_wr(b, DIM_VALUE, v);
    // Left unscaled when the points coincide, so the length test below can tell that case from a
    // unit vector.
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
            // The leader stops a gap short of the text centred on Q: with L 5, g 0.1 and w 2 it is
            // 3.9 long.
            if (t == 0) {
                if (L > 0)
                    r = vmul(r, (L - (g + w / 2)) / L);
            } else {
                double kk = h / 2 + o;
                // The leader is turned so that it passes kk below Q, then runs on under half the
                // text. With L 5 and kk 3 the foot is 4 from A. When kk is not less than L the
                // angle is a quarter turn, which also avoids dividing by a zero L.
                double alpha = kk < L ? std::asin(kk / L) : std::numbers::pi / 2;
                double theta = std::atan2(r.y, r.x);
                // The turn changes sign with the side Q is on, so the leader passes under the text
                // on either side.
                theta += r.x < 0 ? alpha : -alpha;
                double len = std::sqrt(std::fmax(L * L - kk * kk, 0.0)) + w / 2;
                r = {len * std::cos(theta), len * std::sin(theta), 0};
            }
            dim_pt_set(b, 3, vadd(A, r));
            dir = r;
            if (!v3_unit(&dir))
                dir = X;
            if (Q.x < A.x)
                dir = vmul(dir, -1);
        } else {
            // The shoulder is on the side of the text facing A. At position 0 it is e - a long and
            // starts a gap from the text; at the other positions it spans the whole text width, w.
            double sx = A.x < Q.x ? -1 : 1, sy, m, len;
            if (t == 0)
                sy = 0, m = e - a, len = e - a + g + w / 2;
            else
                sy = t == 1 ? -1 : Q.y < A.y ? 1 : -1, m = w, len = w / 2;
            vec3 P3 = vadd(vadd(Q, vmul(X, sx * len)), vmul(Y, sy * (h / 2 + o)));
            dim_pt_set(b, 3, P3);
            dim_pt_set(b, 0, vsub(P3, vmul(X, sx * m)));
        }
        dim_pt_set(b, 5, A);
        dim_pt_set(b, 6, B);
        dim_work_end(&k, frame, dir, constructed);
        return;
    }

    /* the aligned frame: X along d, origin A */
    vec3 across{-d.y, d.x, 0};
    // Expresses a point as distance along d from A and distance across it, so the extension lines
    // lie at x = 0 and x = v. from_al undoes this.
    auto to_al = [&](const vec3 &p) {
        vec3 r = vsub(p, A);
        return vec3{v3_dot(&r, &d), v3_dot(&r, &across), p.z};
    };
    auto from_al = [&](const vec3 &p) { return vec3{A.x + p.x * d.x + p.y * across.x, A.y + p.x * d.y + p.y * across.y, p.z}; };
    vec3 q = to_al(Q);
    double M = v / 2;
    vec3 P0{v, q.y, Q.z}, P1 = q;
    // Upright text is left out of the room test here, since its extent along a slanted line is
    // worked out in dim_aligned_horizontal.
    if ((!horiz && v < 2 * (a + g) + w) || (!autoplace && (q.x < 0 || q.x > v)) || (sflags & DSF_OUTSIDE))
        dim_flags_or(b, DIM_TEXT_OUT | DIM_ARROWS_OUT);
    bool out = dim_rd<uint32_t>(b, DIM_FLAGS) & DIM_TEXT_OUT;
    bool left = q.x < M;
    if (q.y <= 0)
        dim_flags_or(b, DIM_SIDE_POS);
    // Points from the text's side toward the measured points, so position 2 moves the line toward
    // them and leaves the text outside.
    double sg = q.y <= 0 ? 1 : -1;
    if (autoplace)
        P1.x = M;
    if (!horiz) {
        double kk = t == 0 ? g : 0;
        if (!out && !autoplace) {
            P1.x = dim_place_between(b, q.x, M, w / 2, a + kk, v - kk - a);
        } else if (out && !autoplace) {
            double D = e + g;
            // Up to D beyond an extension line the text is held at its nearest outside place and
            // marked limited; past that its near edge follows the user's point.
            if (q.x >= M && q.x <= v + D) {
                P1.x = v + e + w / 2 + (t == 0 ? g : 0);
                dim_flags_or(b, DIM_TEXT_LIMITED);
            } else if (q.x > v + D) {
                P1.x = q.x + w / 2;
            } else if (q.x < M && q.x >= -D) {
                P1.x = -(e + w / 2) - (t == 0 ? g : 0);
                dim_flags_or(b, DIM_TEXT_LIMITED);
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
    vec3 P0l = from_al(P0), P1l = from_al(P1);
    if (horiz)
        dim_aligned_horizontal(&k, A, B, d, v, left, sg, autoplace, &P0l, &P1l);
    dim_pt_set(b, 0, P0l);
    dim_pt_set(b, 1, P1l);
    // P0 is the line's end at B, so going back half the value gives its middle.
    dim_pt_set(b, 3, vsub(P0l, vmul(d, v / 2)));
    dim_pt_set(b, 5, A);
    dim_pt_set(b, 6, B);
    dim_work_end(&k, frame, horiz ? X : d, constructed);
}

/* The dimension frame about the world origin as view_from_x_normal builds
** it, without the screen set-up of a view that is shown (only its rotation
** is read, and it is built for every dimension drawn); the identity when
** the direction lies within 0.1 degree of the normal. */
static void dim_frame(vec3 x, const vec3 &n, view_rec *frame)
{
    vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Only the part of x square to the normal is used. If x lies along the normal almost nothing
    // is left, the tests below fail and the identity axes stay.
    v3_reject(&x, &n);
    vec3 y = vcross(n, x);
    if (v3_unit(&x) && v3_unit(&y) && v3_line_angle(&x, &y) >= tol_angle) {
        vec3 z = vcross(x, y);
        if (v3_unit(&z)) {
            axes[0] = x;
            axes[2] = z;
            // y is taken again from z and x, so the three axes are square to each other.
            axes[1] = vcross(z, x);
        }
    }
    view_set_axes(frame, axes);
}

void dim_construct(const uint8_t *tags, const char *text, const uint8_t *stored, uint8_t constructed[DIM_BODY])
{
    view_rec frame{};
    dim_frame(dim_rd<vec3>(stored, DIM_DIR), dim_rd<vec3>(stored, DIM_NORMAL), &frame);
    char t[DIM_TEXT_BUF];
    // A null text becomes empty and a long one is cut to fit. The copy has the size DIM_TEXT_BUF
    // that dim_work_measure passes on to the text routines.
    std::snprintf(t, sizeof t, "%s", text ? text : "");
    // Cleared first, so a kind that builds nothing does not leave the previous dimension's
    // measurements looking current.
    dim_last.valid = false;
    switch (dim_rd<uint16_t>(stored, DIM_KIND_AT)) {
    case DIM_VERTICAL:
    case DIM_HORIZONTAL: dim_build_linear(tags, t, &frame, stored, constructed); break;
    case DIM_ALIGNED: dim_build_aligned(tags, t, &frame, stored, constructed); break;
    case DIM_RADIUS:
    case DIM_DIAMETER: dim_build_radial(tags, t, &frame, stored, constructed); break;
    case DIM_ANGLE_LINES:
    case DIM_ANGLE_ARC: dim_build_angular(tags, t, &frame, stored, constructed); break;
    case DIM_LEADER: dim_build_leader(tags, t, &frame, stored, constructed); break;
    // constructed is not written here, so the caller must have filled it beforehand.
    default: break;     /* the other families build nothing yet: the body stays as given */
    }
}
