/*
** tp_ramp.cpp -- plunge and ramped entry: the tool goes down into the start
** of a cut by one feed move, or in zig-zag legs or helical turns none deeper
** than the ramp step, then feeds onto the start point.
*/
#include <cmath>

#include "toolpath/mfile.h"
#include "toolpath/tp.h"

// Nothing is checked or written here: the values wait in the stream until tp_plunge_to reads them.
// Mode 1 gives zig-zag legs, 2 helical turns, 0 no ramp.
void tp_ramp_set(uint8_t mode, uint8_t target, double len, double step, double spare, uint8_t centred,
                 tp_stream *s)
{
    s->ramp.mode = mode;
    s->ramp.target = target;
    s->ramp.len = len;
    s->ramp.step = step;
    s->ramp.spare = spare;
    s->ramp.centred = centred;
}

// dir is stored as given and later multiplied by the ramp length, so it must be a unit vector for
// that length to hold. pt counts only with target 2, cw only for helical turns.
void tp_ramp_set_geom(const vec3 *dir, const vec3 *pt, uint32_t cw, tp_stream *s)
{
    s->ramp.dir = *dir;
    s->ramp.pt = *pt;
    s->ramp.cw = cw;
}

void tp_ramp_off(tp_stream *s) { s->ramp.mode = 0; }

// Only differences of two heights are used, so the origin of the dot product cancels out.
static double tp_ramp_height(tp_stream *s, const vec3 *p, const vec3 *a)
{
    if (s->flags & TP_ROTARY)
        return tp_height(s, p, a);
    return v3_dot(p, a);
}

// Goes straight to the writer, past the run: a point still held there would come out after this
// move, so the run must be flushed first.
static void tp_ramp_move(tp_stream *s, const vec3 *p, const vec3 *a) { tp_write_move(s, s->kind_plunge, p, a, 1); }

static void tp_ramp_zigzag(tp_stream *s, vec3 T, const vec3 *a, double depth, int n, const vec3 *D)
{
    const tp_ramp &r = s->ramp;
    if (r.target == 2) {
        T.x = r.pt.x;
        T.y = r.pt.y;
    }
    vec3 A = T, B = T;
    if (r.centred == 1) {
        v3_add_scaled(&A, &T, &r.dir, -r.len / 2.0);
        v3_add_scaled(&B, &T, &r.dir, r.len / 2.0);
        vec3 cur;
        mfile_last_get(&cur);
        if (v3_dist(&cur, &A) > tp_len(s, 1e-4))
            tp_ramp_move(s, &A, a);
    } else {
        v3_add_scaled(&B, &T, &r.dir, r.len);
    }
    // Legs from A to B descend, legs back are level. With depth 6 and n = 3: B at 2, A at 2, B at
    // 4, A at 4, then B at 6.
    double step = depth / n;
    for (int i = 1; i < n; i++) {
        vec3 b, c;
        v3_add_scaled(&b, &B, D, i * step);
        tp_ramp_move(s, &b, a);
        v3_add_scaled(&c, &A, D, i * step);
        tp_ramp_move(s, &c, a);
    }
    vec3 e;
    v3_add_scaled(&e, &B, D, depth);
    tp_ramp_move(s, &e, a);
}

static void tp_ramp_helix(tp_stream *s, const vec3 &T, const vec3 *a, double depth, int n)
{
    tp_ramp &r = s->ramp;
    vec3 S, K;
    if (r.target == 2) {
        // r is a reference, so this changes the pt kept in the stream; each plunge sets its z
        // anew.
        r.pt.z = T.z;
        K = r.pt;
        vec3 d;
        v3_sub(&d, &T, &K);
        v3_unit(&d);
        v3_add_scaled(&S, &K, &d, r.len);
    } else if (r.centred == 0) {
        S = T;
        v3_add_scaled(&K, &T, &r.dir, r.len);
    } else {
        v3_add_scaled(&S, &T, &r.dir, r.len);
        K = T;
    }
    if (r.target == 2 || r.centred == 1) {
        vec3 cur;
        mfile_last_get(&cur);
        if (v3_dist(&cur, &S) > tp_len(s, 1e-4))
            tp_ramp_move(s, &S, a);
    }
    arc_rec turn;
    turn.c = K;
    turn.n = *a;
    v3_unit(&turn.n);
    v3_sub(&turn.s, &K, &S);
    turn.r = v3_len(&turn.s);
    v3_unit(&turn.s);
    turn.sweep = 2.0 * M_PI;
    double step = -depth / n;
    for (int i = 0; i < n; i++) {
        // The first turn keeps the centre at the top. Depth 6 in 3 turns puts the centres 0, 2 and
        // 4 down.
        if (i > 0)
            v3_add_scaled(&turn.c, &turn.c, &turn.n, step);
        mfile_put_arc_ex(&turn, step, r.cw, s->kind_plunge == 11);
    }
}

void tp_plunge_to(tp_stream *s, const vec3 *p, const vec3 *a)
{
    vec3 cur;
    mfile_last_get(&cur);
    double depth = tp_ramp_height(s, &cur, a) - tp_ramp_height(s, p, a);
    vec3 T = {p->x, p->y, cur.z};
    if (depth >= tp_len(s, 1e-4) && s->ramp.mode != 0) {
        vec3 D = *a;
        v3_unit(&D);
        v3_scale(&D, -1.0);
        // This also keeps a zero step out of the division below.
        if (s->ramp.step < tp_len(s, 1e-4)) {
            vec3 e;
            v3_add_scaled(&e, &T, &D, depth);
            tp_ramp_move(s, &e, a);
        } else {
            // Depth 5 at step 2 gives 3 passes of 1.67. The 1e-9 stops rounding in an exact ratio
            // from adding a pass.
            int n = static_cast<int>(std::ceil(std::fabs(depth) / s->ramp.step - 1e-9));
            if (n < 1)
                n = 1;
            if (s->ramp.mode == 1)
                tp_ramp_zigzag(s, T, a, depth, n, &D);
            else if (s->ramp.mode == 2)
                tp_ramp_helix(s, T, a, depth, n);
        }
        // A ramp may end beside p, so the closing move is judged from where it left the tool.
        mfile_last_get(&cur);
    }
    if (v3_dist(&cur, p) > tp_len(s, 1e-4))
        tp_ramp_move(s, p, a);
}
