/*
** dimleader.cpp -- where a leader's text attaches to its leader.
*/
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "database/db_v.h"
#include "database/ent.h"
#include "drafting/dimtext.h"

// Works out where a leader's text meets its line, and places the text point and reading direction
// from the text's width. A leader record is a fixed body, the text, a four-byte head holding the
// point count, 24-byte points, then tags; leader_points checks that layout and list_point relies
// on the check. Point 0 is the start, point 1 the text end, and later points are taken as lying
// between them. dim_leader_rebuild assembles a temporary record around new text so that
// dim_leader_attach can measure it, while dim_build_leader works from the stored record.
template <class T> static T rd(const uint8_t *p, uint32_t at)
{
    T v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}
static vec3 add(const vec3 &a, const vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static vec3 sub(const vec3 &a, const vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static vec3 mul(const vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }

/* Coincident within the rounding of the coordinates themselves. */
static bool same_point(const vec3 &a, const vec3 &b)
{
    vec3 d = sub(a, b);
    // The tolerance is relative: at coordinates of size 1000, points up to 0.00001 apart count as
    // one.
    return v3_len(&d) <= 1e-8 * std::max({v3_len(&a), v3_len(&b), 1e-300});
}

/* The number of list points of a sound leader record, else 0. */
static int leader_points(const uint8_t *record)
{
    if (rd<uint16_t>(record, DIM_KIND_AT) != DIM_LEADER)
        return 0;
    uint32_t at = DIM_BODY + rd<uint16_t>(record, DIM_TEXT_LENGTH);
    if (rd<uint16_t>(record, DIM_LENGTH) < at + 4)
        return 0;
    int n = rd<int16_t>(record, at + 2);
    // The count comes from the record itself, so it is held against the record's length before
    // list_point uses it as a bound.
    if (n < 0 || at + 4 + 24 * (uint32_t)n > rd<uint16_t>(record, DIM_LENGTH))
        return 0;
    return n;
}

static vec3 list_point(const uint8_t *record, int i)
{
    return rd<vec3>(record, DIM_BODY + rd<uint16_t>(record, DIM_TEXT_LENGTH) + 4 + 24 * (uint32_t)i);
}

int dim_leader_last_pair(const uint8_t *record, vec3 out[2])
{
    int n = leader_points(record);
    if (n < 2)
        return -1;
    // The last segment ends at point 1 and starts at point n - 1, or at point 0 when there are
    // only two: of five points it is 4 to 1.
    vec3 s = list_point(record, 1), p = list_point(record, n == 2 ? 0 : n - 1);
    // A segment of no length has no direction, so the start moves one point back: to point 2 of
    // four, or point 0 of three.
    if (same_point(s, p) && n > 2)
        p = list_point(record, n >= 4 ? n - 2 : 0);
    out[0] = p;
    out[1] = s;
    return 0;
}

int dim_leader_last_dir(const uint8_t *record, vec3 *out)
{
    vec3 ps[2];
    if (dim_leader_last_pair(record, ps) != 0)
        return -1;
    *out = sub(ps[1], ps[0]);
    return 0;
}

// In mode 0 side chooses which way to step from the point. In mode 1 horizontal text heads for the
// stored text point, and other text follows the last segment. An index of -1 means the last list
// point; on failure out is untouched.
int dim_leader_attach(const uint8_t *record, int index, int mode, int side, vec3 *out)
{
    int n = leader_points(record);
    if (n < 2 || index < -1 || index >= n)
        return -1;
    uint8_t style[DIM_STYLE_SIZE];
    dim_style_effective(record, dim_rec_tags(record), style);
    const bool horiz = rd<uint32_t>(style, DS_FLAGS) & DSF_TEXT_HORIZ;

    /* the text ends inside its area whatever it holds */
    uint16_t tl = rd<uint16_t>(record, DIM_TEXT_LENGTH);
    std::vector<char> text(tl + 1u, 0);
    std::memcpy(text.data(), record + DIM_BODY, tl);
    // Empty text keeps this 0, so the answer is the point itself. Width 10 and gap 1 give 6;
    // horizontal text with an out length of 2 gives 8.
    double half = 0;
    if (text[0]) {
        double w = dim_text_width(0, DIM_LEADER, style, text.data(), text.size(), 0);
        half = w / 2 + rd<double>(style, DS_TEXT_GAP) + (horiz ? rd<double>(style, DS_OUT_LEN) : 0);
    }

    vec3 X = rd<vec3>(record, DIM_DIR);
    v3_unit(&X);
    vec3 F = list_point(record, 0), Q = list_point(record, index < 0 ? n - 1 : index);
    vec3 d = mode == 0 ? X : sub(rd<vec3>(record, DIM_POINTS + 24), Q);
    if (!horiz)
        dim_leader_last_dir(record, &d);
    if (v3_len(&d) > 0)
        v3_unit(&d);
    d = mul(d, half);
    if (horiz) {
        // With side 0 the step goes back toward the start: a point to the right of F along X moves
        // by -half, one to the left by +half.
        bool right = v3_dot(&Q, &X) > v3_dot(&F, &X);
        if (mode == 0 && right != (side != 0))
            d = mul(d, -1);
    } else {
        if (!side && !mode)
            d = mul(d, -1);
        // A step longer than the distance to the start would overshoot it: with half 6 and the
        // point 4 away, the answer is F.
        vec3 fq = sub(Q, F);
        if (v3_len(&fq) < half) {
            *out = F;
            return 0;
        }
    }
    *out = add(Q, d);
    return 0;
}

int dim_leader_attach_point(const uint8_t *record, int index, vec3 *out)
{
    return dim_leader_attach(record, index, 0, 0, out);
}

int dim_leader_attach_dir(const uint8_t *record, int index, int side, vec3 *out)
{
    return dim_leader_attach(record, index, 1, side, out);
}

int dim_leader_rebuild(uint32_t store_offset, uint32_t old_text_length, uint32_t tags_length, const char *text,
                       int side, const uint8_t *tags, const uint8_t *body, uint8_t out[DIM_BODY])
{
    /* the stored point list */
    uint32_t at = store_offset + ENT_HDR + DIM_BODY + old_text_length;
    if (at + 4 > db_end())
        return -1;
    uint8_t head[4];
    ent_get(head, at, 4);
    int16_t n = rd<int16_t>(head, 2);
    if (n < 0 || n > (int)DRAFT_POINTS_MAX || at + 4 + 24 * (uint32_t)n > db_end())
        return -1;
    size_t len = strnlen(text, DIM_TEXT_BUF - 1);
    // The stored text counts its terminator and is padded to an even length: 4 characters and 5
    // characters both take 6 bytes.
    uint32_t tl = (uint32_t)(len + 1 + ((len + 1) & 1));
    uint32_t length = DIM_BODY + tl + 4 + 24 * (uint32_t)n + tags_length;
    // DIM_LENGTH holds 16 bits, so a longer record is refused instead of having its length
    // wrapped.
    if (length > UINT16_MAX)
        return -1;
    std::vector<uint8_t> copy(length, 0);
    std::memcpy(copy.data(), body, DIM_BODY);
    uint16_t l16 = (uint16_t)length, t16 = (uint16_t)tl;
    std::memcpy(&copy[DIM_LENGTH], &l16, 2);
    std::memcpy(&copy[DIM_TEXT_LENGTH], &t16, 2);
    std::memcpy(&copy[DIM_BODY], text, len);
    ent_get(&copy[DIM_BODY + tl], at, 4 + 24 * (uint32_t)n);
    if (tags_length)
        std::memcpy(&copy[DIM_BODY + tl + 4 + 24 * (uint32_t)n], tags, tags_length);
    vec3 p1;
    if (dim_leader_attach_dir(copy.data(), 1, side, &p1) != 0)
        return -1;
    // Only the text point differs from body; the new lengths were set in copy alone, just for
    // measuring.
    std::memcpy(out, body, DIM_BODY);
    std::memcpy(out + DIM_POINTS + 24, &p1, sizeof p1);
    return 0;
}

void dim_build_leader(const uint8_t *tags, const char *text, const view_rec *, const uint8_t *stored,
                      uint8_t constructed[DIM_BODY])
{
    /* no sound point list: nothing to build, as for any kind not built */
    int n = leader_points(stored);
    if (n < 1)
        return;
    uint8_t style[DIM_STYLE_SIZE], body[DIM_BODY];
    dim_style_effective(stored, tags, style);
    std::memcpy(body, stored, DIM_BODY);
    vec3 X = rd<vec3>(stored, DIM_DIR), N = rd<vec3>(stored, DIM_NORMAL);
    v3_unit(&X);
    v3_unit(&N);
    vec3 P1 = rd<vec3>(stored, DIM_POINTS + 24);
    auto local_x = [&](const vec3 &p) { return v3_dot(&p, &X); };
    if (!text || !text[0]) {
        P1 = list_point(stored, n - 1);
    } else {
        double w = dim_text_width(0, DIM_LEADER, style, text, std::strlen(text) + 1, 0);
        double d = w / 2 + rd<double>(style, DS_TEXT_GAP);
        vec3 ps[2];
        if (!(rd<uint32_t>(style, DS_FLAGS) & DSF_TEXT_HORIZ)) {
            if (dim_leader_last_pair(stored, ps) == 0) {
                vec3 p = ps[0], s = ps[1], dir;
                if (!same_point(s, p)) {
                    dir = sub(s, p);
                    v3_unit(&dir);
                    /* along the leader as it lies in the dimension's plane */
                    vec3 in = sub(dir, mul(N, v3_dot(&dir, &N)));
                    v3_unit(&in);
                    // The text point is set before dir may be turned round below, so the text
                    // stays beyond the leader's end whichever way it reads.
                    P1 = add(list_point(stored, 1), mul(in, d));
                } else {
                    s = P1;
                    dir = sub(s, p);
                }
                if (v3_len(&dir) > 0) {
                    v3_unit(&dir);
                    /* the text reads toward increasing x, never upside down */
                    if (local_x(s) < local_x(p))
                        dir = mul(dir, -1);
                    std::memcpy(body + DIM_DIR, &dir, sizeof dir);
                }
            }
        } else {
            d += rd<double>(style, DS_OUT_LEN);
            vec3 F = list_point(stored, 0);
            if (!same_point(F, P1)) {
                // The side is judged from the stored text point, but the offset starts at point 1,
                // so repeated builds do not drift.
                vec3 u = local_x(P1) < local_x(F) ? mul(X, -1) : X;
                P1 = add(list_point(stored, n > 1 ? 1 : 0), mul(u, d));
            }
        }
    }
    std::memcpy(body + DIM_POINTS + 24, &P1, sizeof P1);
    std::memcpy(constructed, body, DIM_BODY);
}
