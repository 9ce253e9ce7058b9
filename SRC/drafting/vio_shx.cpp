/*
** vio_shx.cpp -- shape-font files.
** The file is read whole and checked once: the header mark within its first
** 8192 bytes, at least one shape, every definition inside the file. A
** definition is then run with reads bounded by its own byte count, subshapes
** at most SHX_MAX_DEPTH deep and never back into a shape being run. The
** work of one glyph is bounded by SHX_GLYPH_WORK commands: subshapes within
** the depth limit can still fan out to billions of calls, and such a font
** is refused once, with a message naming its file. What a glyph draws is
** bounded as well: within the commands' budget, scale factors can grow its
** arcs to millions of times the font's height, each drawn in as many
** pieces, and a one-letter note took seconds at every redraw.
*/
#include "drafting/vio_shx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/file.h"
#include "framework/mem.h"
#include "framework/msg.h"
#include "framework/rstore.h"

int glyph_enter(font_rec *rec, uint32_t code, uint32_t first);

namespace {

constexpr double SHX_SWEEP_MIN = 1e-8;      /* arcs of no sweep are not written */
constexpr uint32_t SHX_FILE_MAX = 16u << 20;
constexpr int SHX_MSG_WORK = 3960;          /* a shape font's glyph takes too long */
constexpr int SHX_MSG_STROKES = 4663;       /* a shape font's glyph draws too much */

shx_glyph_cost shx_cost_last{0, 0, 0}, shx_cost_peak{0, 0, 0};
int shx_spent_last = 0;

/* interpreter state of one glyph */
struct shx_run {
    const shx_file *f;
    double pos[2], prev[2];
    int pen;                /* 1 down */
    double scale;
    double stack[4][2];
    int sp;
    int depth;
    uint16_t active[SHX_MAX_DEPTH + 1];   /* shapes being run, outermost first */
    int moved;              /* the definition's first motion has been seen */
    uint32_t work;          /* commands run for this glyph, subshapes included */
    uint32_t strokes;       /* what it drew, as SHX_GLYPH_STROKES counts it */
    uint32_t subshapes;     /* subshapes run */
    double   unit;          /* the font's height, at least 1: an arc's size is
                            ** judged against it */
    int      spent;         /* 1 commands, 2 strokes over budget */
};

/* w more strokes of the glyph; -1 once over the budget. */
int shx_stroke(shx_run *r, double w)
{
    if (!(w <= SHX_GLYPH_STROKES) || r->strokes + (uint32_t)w > SHX_GLYPH_STROKES) {
        r->strokes = SHX_GLYPH_STROKES + 1;
        r->spent = 2;
        return -1;
    }
    r->strokes += (uint32_t)w;
    return 0;
}

/* An arc costs as many strokes as a display draws it in pieces: its sweep
** in eighths of a turn times the square root of its radius in font heights
** (a chord's sag within a share of the height), at least one. */
int shx_arc_stroke(shx_run *r, double sweep, double rad)
{
    double w = std::ceil(std::fabs(sweep) / (M_PI / 4) * std::sqrt(std::max(1.0, std::fabs(rad) / r->unit)));
    return shx_stroke(r, std::max(1.0, w));
}

/* a definition's bytes as a bounded cursor */
struct shx_cur {
    const uint8_t *p;
    uint32_t k, n;
    int get(uint8_t *b)
    {
        if (k >= n)
            return -1;
        *b = p[k++];
        return 0;
    }
};

int shx_emit(shx_run *r, double x, double y)
{
    if (shx_stroke(r, 1))
        return -1;
    return r->pen ? text_put_line(x, y) : text_put_move(x, y);
}

int shx_put_arc(shx_run *r, double a0, double sweep, double rad, int cw)
{
    double P[2] = {r->pos[0], r->pos[1]};
    double C[2] = {P[0] - rad * std::cos(a0), P[1] - rad * std::sin(a0)};
    double ss = cw ? -sweep : sweep;
    double E[2] = {C[0] + rad * std::cos(a0 + ss), C[1] + rad * std::sin(a0 + ss)};
    int rc = 0;
    if (shx_arc_stroke(r, r->pen ? sweep : 0.0, r->pen ? rad : 0.0))
        return -1;
    if (r->pen) {
        if (sweep > SHX_SWEEP_MIN && rad > 0) {
            arc_rec a{};
            a.c = vec3{C[0], C[1], 0};
            a.n = vec3{0, 0, cw ? -1.0 : 1.0};
            a.s = vec3{std::cos(a0), std::sin(a0), 0};
            a.sweep = sweep;
            a.r = rad;
            rc = text_put_arc(&a);
        }
    } else {
        rc = text_put_move(E[0], E[1]);
    }
    r->prev[0] = P[0], r->prev[1] = P[1];
    r->pos[0] = E[0], r->pos[1] = E[1];
    return rc;
}

int shx_bulge(shx_run *r, double dx, double dy, int b)
{
    double P[2] = {r->pos[0], r->pos[1]};
    double Q[2] = {P[0] + dx * r->scale, P[1] + dy * r->scale};
    int rc = 0;
    if (shx_stroke(r, 1))
        return -1;
    if (!r->pen) {
        rc = text_put_move(Q[0], Q[1]);
    } else if (b == 0) {
        rc = text_put_line(Q[0], Q[1]);
    } else {
        double vx = Q[0] - P[0], vy = Q[1] - P[1];
        double d = std::hypot(vx, vy), h = d / 2, s = std::abs(b) * h / 127.0;
        if (d > 0 && s > 0) {
            double theta = std::atan2(h, s);
            double R = (h * h + s * s) / (2 * s);
            double sweep = 4 * (M_PI / 2 - theta);
            double k = b > 0 ? 1.0 : -1.0;
            /* normal x chord, unit: (-k vy, k vx) / d */
            double ux = -k * vy / d, uy = k * vx / d;
            double C[2] = {(P[0] + Q[0]) / 2 + ux * (R - s), (P[1] + Q[1]) / 2 + uy * (R - s)};
            if (sweep > SHX_SWEEP_MIN) {
                if (shx_arc_stroke(r, sweep, R))
                    return -1;
                arc_rec a{};
                a.c = vec3{C[0], C[1], 0};
                a.n = vec3{0, 0, k};
                double sx = P[0] - C[0], sy = P[1] - C[1], sl = std::hypot(sx, sy);
                a.s = vec3{sx / sl, sy / sl, 0};
                a.sweep = sweep;
                a.r = R;
                rc = text_put_arc(&a);
            }
        }
    }
    r->prev[0] = P[0], r->prev[1] = P[1];
    r->pos[0] = Q[0], r->pos[1] = Q[1];
    return rc;
}

int shx_move_by(shx_run *r, double dx, double dy, int draw)
{
    if (!draw)
        return 0;
    double nx = r->pos[0] + dx * r->scale, ny = r->pos[1] + dy * r->scale;
    int rc = shx_emit(r, nx, ny);
    r->prev[0] = r->pos[0], r->prev[1] = r->pos[1];
    r->pos[0] = nx, r->pos[1] = ny;
    return rc;
}

int shx_is_motion_code(uint8_t b) { return b > 14 || (b >= 8 && b <= 13); }

int shx_run_def(shx_run *r, const shx_index_entry *e);

/* One more unit of a glyph's work; -1 once the budget is spent. */
int shx_work(shx_run *r)
{
    if (r->work >= SHX_GLYPH_WORK)
        return -1;
    r->work++;
    return 0;
}

int shx_exec(shx_run *r, shx_cur *c, uint8_t code, int draw)
{
    uint8_t a, b2, b3, b4, b5;
    if (shx_work(r))
        return -1;
    switch (code) {
    case 0:
        return 0;
    case 1:
        r->pen = 1;
        return 0;
    case 2:
        r->pen = 0;
        return 0;
    case 3:
        if (c->get(&a))
            return -1;
        if (a)              /* a division by 0 is ignored */
            r->scale /= a;
        return 0;
    case 4:
        if (c->get(&a))
            return -1;
        r->scale *= a;
        return 0;
    case 5:
        if (r->sp >= 4)
            return -1;
        if (draw) {
            r->stack[r->sp][0] = r->pos[0];
            r->stack[r->sp][1] = r->pos[1];
            r->sp++;
        }
        return 0;
    case 6:
        if (!draw || r->sp == 0)    /* a pop of an empty stack is ignored */
            return 0;
        r->sp--;
        r->pos[0] = r->stack[r->sp][0];
        r->pos[1] = r->stack[r->sp][1];
        if (shx_stroke(r, 1))
            return -1;
        return text_put_move(r->pos[0], r->pos[1]);
    case 7: {
        if (c->get(&a))
            return -1;
        const shx_index_entry *e = shx_index_find(r->f, a);
        if (!e || r->depth >= SHX_MAX_DEPTH)
            return -1;
        for (int i = 0; i <= r->depth; i++)
            if (r->active[i] == e->shape)
                return -1;      /* a shape inside itself */
        r->subshapes++;
        r->depth++;
        r->active[r->depth] = e->shape;
        int rc = shx_run_def(r, e);
        r->depth--;
        return rc;
    }
    case 8:
        if (c->get(&a) || c->get(&b2))
            return -1;
        return shx_move_by(r, (int8_t)a, (int8_t)b2, draw);
    case 9:
        for (;;) {
            if (c->get(&a) || c->get(&b2))
                return -1;
            if (a == 0 && b2 == 0)
                return 0;
            if (shx_work(r) || shx_move_by(r, (int8_t)a, (int8_t)b2, draw))
                return -1;
        }
    case 10: {
        if (c->get(&a) || c->get(&b2))
            return -1;
        if (!draw)
            return 0;
        int s = (b2 >> 4) & 7, n = b2 & 7;
        if (n == 0)
            n = 8;
        return shx_put_arc(r, s * M_PI / 4, n * M_PI / 4, a * r->scale, b2 >> 7);
    }
    case 11: {
        if (c->get(&a) || c->get(&b2) || c->get(&b3) || c->get(&b4) || c->get(&b5))
            return -1;
        if (!draw)
            return 0;
        double rad = (b3 * 256 + b4) * r->scale;
        int s = (b5 >> 4) & 7, n = b5 & 7, k = (b5 >> 7) ? -1 : 1;
        if (n == 0)
            n = 8;
        double a0 = s * 45.0 + k * a * 45.0 / 256.0;
        double a1 = b2 == 0 ? (s + k * n) * 45.0 : (s + k * (n - 1)) * 45.0 + k * b2 * 45.0 / 256.0;
        return shx_put_arc(r, a0 * M_PI / 180, std::abs(a0 - a1) * M_PI / 180, rad, k < 0);
    }
    case 12:
        if (c->get(&a) || c->get(&b2) || c->get(&b3))
            return -1;
        if (!draw || (a == 0 && b2 == 0))
            return 0;
        return shx_bulge(r, (int8_t)a, (int8_t)b2, (int8_t)b3);
    case 13:
        for (;;) {
            if (c->get(&a) || c->get(&b2))
                return -1;
            if (a == 0 && b2 == 0)
                return 0;
            if (c->get(&b3) || shx_work(r))
                return -1;
            if (draw && shx_bulge(r, (int8_t)a, (int8_t)b2, (int8_t)b3))
                return -1;
        }
    case 14:
        /* a run of 14s each carry the next: read through them here, so the
        ** depth of the call does not grow with the definition's length */
        do {
            if (c->get(&a))
                return -1;
        } while (a == 14);
        return shx_exec(r, c, a, 0);
    default: {
        if (!draw)
            return 0;
        int L = code >> 4, d = code & 15;
        double ang = d * M_PI / 8;
        double dx = std::cos(ang), dy = std::sin(ang);
        if (d % 4 == 0) {
            dx = std::round(dx), dy = std::round(dy);
        } else if (d % 2 == 0) {
            dx = dx > 0 ? 1 : -1, dy = dy > 0 ? 1 : -1;
        } else {
            /* the larger component is 1, the smaller one SHX_ODD_MINOR */
            double m = std::max(std::abs(dx), std::abs(dy));
            dx = std::abs(dx) == m ? (dx > 0 ? 1 : -1) : (dx > 0 ? SHX_ODD_MINOR : -SHX_ODD_MINOR);
            dy = std::abs(dy) == m ? (dy > 0 ? 1 : -1) : (dy > 0 ? SHX_ODD_MINOR : -SHX_ODD_MINOR);
        }
        return shx_move_by(r, dx * L, dy * L, 1);
    }
    }
}

/* One definition, its name passed over, its bytes read up to its count. */
int shx_run_def(shx_run *r, const shx_index_entry *e)
{
    shx_cur c{r->f->data + e->offset, 0, e->bytes};
    uint8_t b;
    /* the name passed over is work too: a subshape of a long name run
    ** thousands of times reads it each time */
    do {
        if (c.get(&b) || shx_work(r))
            return -1;
    } while (b != 0);
    int moved = 0;
    while (c.k < c.n) {
        c.get(&b);
        if (b == 0)
            continue;
        if (!moved && shx_is_motion_code(b)) {
            moved = 1;
            if (r->depth == 0 && r->pen && (shx_stroke(r, 1) || text_put_move(0, 0) != 0))
                return -1;
        }
        if (shx_exec(r, &c, b, 1) != 0)
            return -1;
    }
    return 0;
}

int shx_read_file(const char *name, shx_file *out)
{
    char full[320];
    if (shx_path(name, full, sizeof full) != 0)
        return -1;
    FILE *f = std::fopen(full, "rb");
    if (!f)
        return -1;
    std::vector<uint8_t> buf;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        buf.insert(buf.end(), chunk, chunk + got);
        if (buf.size() > SHX_FILE_MAX)
            break;
    }
    int err = std::ferror(f);
    std::fclose(f);
    if (err || buf.size() > SHX_FILE_MAX)
        return -1;
    return shx_parse(buf.data(), buf.size(), out);
}

}  // namespace

int shx_path(const char *name, char *out, size_t size)
{
    const path_slot *ps = path_slot_get(SLOT_FONT);
    const char *dir = ps ? ps->path : "";
    size_t n = std::strlen(dir);
    int sep = n > 0 && dir[n - 1] != '/';
    int k = std::snprintf(out, size, "%s%s%.32s", dir, sep ? "/" : "", name);
    return k < 0 || (size_t)k >= size ? -1 : 0;
}

int shx_parse(const uint8_t *data, size_t size, shx_file *out)
{
    out->bytes.assign(data, data + size);
    out->index.clear();
    out->data = out->bytes.data();
    size_t lim = size < SHX_HEADER_MAX ? size : SHX_HEADER_MAX;
    size_t at = 0;
    for (; at + 3 <= lim; at++)
        if (data[at] == 13 && data[at + 1] == 10 && data[at + 2] == 26)
            break;
    if (at + 3 > lim)
        return -1;
    size_t p = at + 3;
    if (p + 6 > size)
        return -1;
    uint16_t last;
    int16_t n;
    std::memcpy(&last, data + p + 2, 2);
    std::memcpy(&n, data + p + 4, 2);
    p += 6;
    if (n < 1 || p + 4u * (size_t)n > size)
        return -1;
    out->last_char = last;
    size_t off = p + 4u * (size_t)n;
    for (int i = 0; i < n; i++) {
        shx_index_entry e{};
        std::memcpy(&e.shape, data + p + 4 * i, 2);
        std::memcpy(&e.bytes, data + p + 4 * i + 2, 2);
        if (off + e.bytes > size)
            return -1;
        e.offset = (uint32_t)off;
        off += e.bytes;
        out->index.push_back(e);
    }
    /* shape 0: a name and the above value */
    const shx_index_entry &z = out->index[0];
    uint32_t k = 0;
    while (k < z.bytes && data[z.offset + k] != 0 && data[z.offset + k] != 255)
        k++;
    if (k + 1 >= z.bytes || data[z.offset + k] != 0 || data[z.offset + k + 1] == 255)
        return -1;
    out->above = data[z.offset + k + 1];
    return 0;
}

const shx_index_entry *shx_index_find(const shx_file *f, uint32_t number)
{
    for (size_t i = 1; i < f->index.size(); i++)
        if (f->index[i].shape == (uint16_t)number)
            return &f->index[i];
    return nullptr;
}

int shx_glyph_build(const shx_file *f, uint32_t code, font_rec *rec, const shx_index_entry *e)
{
    uint32_t first = text_store_count();
    text_rec z{};
    z.kind = GE_METRICS;
    int bad = text_put_raw(&z);
    z.kind = GE_ABC;
    bad |= text_put_raw(&z);
    text_rec cnt{};
    cnt.kind = GE_COUNT;
    bad |= text_put_raw(&cnt);
    if (bad || glyph_slot_prepare(code, rec) != 0 || glyph_enter(rec, code, first) != 0) {
        rstore_set_count(text_store(), first);
        return -1;
    }
    shx_run r{};
    r.f = f;
    r.pen = 1;
    r.scale = 1.0;          /* every glyph starts at full scale */
    r.active[0] = e->shape;
    r.unit = std::max(1.0, (double)f->above);
    shx_run_def(&r, e);     /* a broken definition keeps what it wrote */
    if (r.work >= SHX_GLYPH_WORK)
        r.spent = 1;
    shx_cost_last = shx_glyph_cost{r.work, r.strokes, r.subshapes};
    shx_cost_peak.commands = std::max(shx_cost_peak.commands, r.work);
    shx_cost_peak.strokes = std::max(shx_cost_peak.strokes, r.strokes);
    shx_cost_peak.subshapes = std::max(shx_cost_peak.subshapes, r.subshapes);
    shx_spent_last = r.spent;
    int spent = r.spent != 0;
    if (spent)
        rstore_set_count(text_store(), first + 3);      /* the glyph is left empty */
    text_rec *c = const_cast<text_rec *>(text_rec_at(first + 2));
    c->n = text_store_count() - first - 3;
    return spent ? 1 : 0;
}

int shx_font_info(const font_spec *spec, font_rec *rec)
{
    shx_file f;
    if (shx_read_file(spec->name, &f) != 0)
        return -1;
    rec->first_char = 0;
    rec->weight = 0;
    rec->italic = 0;
    rec->line_spacing = 0;
    rec->max_width = 0;
    rec->reserved = 0;
    rec->last_char = f.last_char;
    rec->count = (uint32_t)f.index.size();
    rec->height = rec->unit = f.above;
    uint32_t size = (uint32_t)(f.index.size() * sizeof(shx_index_entry));
    shx_index_entry *idx = static_cast<shx_index_entry *>(emalloc_keep(size));
    if (!idx)
        return -1;
    std::memcpy(idx, f.index.data(), size);
    rec->shape_index = idx;
    return 0;
}

int shx_has_shape(const font_rec *rec, uint32_t number)
{
    const shx_index_entry *idx = static_cast<const shx_index_entry *>(rec->shape_index);
    for (uint32_t i = 1; idx && i < rec->count; i++)
        if (idx[i].shape == (uint16_t)number)
            return 1;
    return 0;
}

int shx_load_glyphs(rstore *store, const char *text, font_rec *rec, const font_spec *fs, int normalise)
{
    shx_file f;
    int opened = 0, rc = -1;
    for (const char *p = text; *p;) {
        uint32_t code = text_next_char(&p);
        if (code == 0)
            break;
        rc = shx_has_shape(rec, code) ? 0 : -1;
        if (rc)
            continue;
        if (glyph_slot_prepare(code, rec) != 0 || glyph_loaded(rec, code))
            continue;
        if (!opened) {
            if (shx_read_file(fs->name, &f) != 0)
                return -1;
            opened = 1;
        }
        const shx_index_entry *e = shx_index_find(&f, code);
        if (!e)
            return -1;
        int built = shx_glyph_build(&f, code, rec, e);
        if (built < 0)
            return -1;
        if (built > 0) {
            /* refused: no further shape of it is looked up or run */
            rec->count = rec->count ? 1 : 0;
            char name[sizeof fs->name + 1] = {};
            std::memcpy(name, fs->name, sizeof fs->name);
            if (shx_spent_last == 2)
                msg_error(0, SHX_MSG_STROKES, name, (unsigned)code, (unsigned)SHX_GLYPH_STROKES);
            else
                msg_error(0, SHX_MSG_WORK, name, (unsigned)code, (unsigned)SHX_GLYPH_WORK);
            return -1;
        }
        if (normalise && rec->height > 0)
            glyph_scale(store, code, rec, 1.0 / rec->height);
    }
    return rc;
}

double shx_font_height(font_rec *rec, const font_spec *spec, int font)
{
    if (!shx_has_shape(rec, '0'))
        return rec->unit;
    shx_load_glyphs(text_store(), "0", rec, spec, 0);
    box3 b;
    glyph_extent(&b, '0', font);
    /* the box starts at the origin; a 0 that reaches no height above the
    ** base line gives no height, and the font keeps its above value */
    if (b.ymax <= 0)
        return rec->unit;
    glyph_scale(text_store(), '0', rec, 1.0 / b.ymax);
    return b.ymax;
}

shx_glyph_cost shx_last_cost() { return shx_cost_last; }
shx_glyph_cost shx_peak_cost() { return shx_cost_peak; }
void shx_cost_reset() { shx_cost_peak = shx_glyph_cost{0, 0, 0}; }
