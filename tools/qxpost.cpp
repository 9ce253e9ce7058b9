/*
** qxpost.cpp -- the sample post-processor: turns a motion file into a
** G-code program for a 3-axis mill, a lathe (-d, -r) or a mill with rotary
** axes (-k, below) (word-address format, metric or inch as
** the operation says), or lists every record.
**
**   qxpost INPUT OUTPUT      write the NC program (whole or not at all)
**   qxpost -l INPUT [OUTPUT] list every record (standard output without OUTPUT)
**   qxpost -d|-r INPUT OUTPUT  a lathe program, X the diameter or the radius
**   qxpost -k LAYOUT INPUT OUTPUT  a program for a mill with rotary axes
**                                  (a path's rotary axis, record 207, must
**                                  be a 4-axis mill's A axis)
**
** Exit status: 0 done; 1 usage or output error; 2 not a motion file or a
** damaged one (a value that is not a finite number included); 3 a record
** this machine cannot carry out; 4 the file marks a generation that was
** stopped before its end.
**
** Cutter compensation: the motion file holds the tool-centre path, offset
** already. By default its compensation records become G41/G42 with the
** tool's wear register, D of the tool number plus 100, which holds only the
** wear, never the diameter (the program says so in a comment): a control
** whose register of the tool's number holds the diameter would otherwise
** offset the path twice. Compensation starts on the first move with a
** length in the plane, the entry move a control needs, and ends on the
** record that says so.
**
**   qxpost -c INPUT OUTPUT   compensation by the control
**
** writes instead, between a compensation record and its end, the profile
** the tool-centre path was offset from (back by the tool's radius), with
** G41/G42 and D of the tool's number, the register that holds its diameter.
** The move to the compensation record's point is the lead-in: it must be
** longer than the radius, and no arc of the path may be tighter than the
** tool; what the control cannot follow so is refused (status 3).
** It reads the file by each record's word count and checks that count
** against the layout of its code, so no record is ever read half.
*/
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char INCOMPLETE[] = "INCOMPLETE";
const int  WEAR_REGISTER_BASE = 100;
/* The longest comment text on one line: a longer one is split at word
** boundaries into whole comments, never cut. */
const size_t COMMENT_TEXT_MAX = 64;

struct rec {
    int                  code, words;
    long                 offset;
    std::vector<uint8_t> d;
};

float f32(const rec &r, int off)
{
    float f;
    std::memcpy(&f, r.d.data() + off, 4);
    return f;
}
int u16(const rec &r, int off) { return r.d[(size_t)off] | r.d[(size_t)off + 1] << 8; }
/* Whether the f32 at from, from + 4, ... to are all finite numbers. */
bool finite_f32(const rec &r, int from, int to)
{
    for (int off = from; off <= to; off += 4)
        if (!std::isfinite(f32(r, off)))
            return false;
    return true;
}
int i16(const rec &r, int off) { return (int16_t)u16(r, off); }

/* The fewest words each code must carry; -1 any. */
int min_words(int code)
{
    switch (code) {
    case 0: case 1: case 11: case 14: case 40: case 41: case 42: case 212: return 6;
    case 100: case 101: case 111: case 114: case 140: case 141: case 142: case 15: case 16: return 12;
    case 115: case 116: return 18;
    case 2: case 3: case 12: case 13: case 4: return 20;
    case 5: case 204: case 205: return 2;
    case 7: return 9;
    case 9: case 81: return 17;
    case 82: return 8;
    case 182: return 14;
    case 84: return 21;
    case 201: return 18;
    case 206: return 48;
    case 207: return 26;
    case 210: case 211: return 1;
    case 221: return 95;
    default: return -1;
    }
}

struct motion_file {
    std::vector<uint8_t> b;
    std::string          name;
    size_t               at = 0;
};

int fail(int status, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int fail(int status, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::fprintf(stderr, "qxpost: ");
    std::vfprintf(stderr, fmt, ap);
    std::fprintf(stderr, "\n");
    va_end(ap);
    return status;
}

/* 1 a record, 0 the end (file end or code 255), -1 damaged. */
int next(motion_file &m, rec &r)
{
    if (m.at >= m.b.size() || m.b[m.at] == 255)
        return 0;
    r.offset = (long)m.at;
    r.code = m.b[m.at];
    if (m.at + 2 > m.b.size())
        return -1;
    r.words = m.b[m.at + 1];
    size_t n = 2u * (size_t)r.words;
    if (m.at + 2 + n > m.b.size() || r.words < min_words(r.code))
        return -1;
    r.d.assign(m.b.begin() + (long)m.at + 2, m.b.begin() + (long)(m.at + 2 + n));
    m.at += 2 + n;
    return 1;
}

int load(motion_file &m, const char *name)
{
    m.name = name;
    FILE *f = std::fopen(name, "rb");
    if (!f)
        return fail(2, "cannot open %s: %s", name, std::strerror(errno));
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        m.b.insert(m.b.end(), buf, buf + n);
    std::fclose(f);
    if (m.b.size() < 94 || (m.b[0] | m.b[1] << 8) != 59111)
        return fail(2, "%s is not a motion file", name);
    int version = m.b[2] | m.b[3] << 8;
    if (version != 302 && version != 301)
        return fail(2, "%s: unknown motion-file version %d", name, version);
    m.at = 94;
    if (m.b.size() > m.at && m.b[m.at] == 221) {
        if (m.b.size() < m.at + 192)
            return fail(2, "%s: damaged block record at offset %ld", name, (long)m.at);
        m.at += 192;
    }
    return 0;
}

std::string text_of(const rec &r)
{
    std::string s;
    for (uint8_t c : r.d) {
        if (!c)
            break;
        s += (char)c;
    }
    return s;
}

/* ---- listing ---- */

int list(motion_file &m, FILE *out)
{
    std::fprintf(out, "motion file %s, version %d\n", m.name.c_str(), m.b[2] | m.b[3] << 8);
    rec r;
    int got;
    while ((got = next(m, r)) == 1) {
        std::fprintf(out, "%8ld  %3d  %3d ", r.offset, r.code, r.words);
        if (r.code == 210 || r.code == 211) {
            std::fprintf(out, " \"%s\"", text_of(r).c_str());
        } else if (r.code == 206) {
            for (int i = 0; i < 12; i++) {
                double v;
                std::memcpy(&v, r.d.data() + 8 * i, 8);
                std::fprintf(out, " %.6g", v);
            }
        } else if (r.code == 5 || r.code == 7 || r.code == 9 || r.code == 81 || r.code == 84
                   || r.code == 201 || r.code == 207) {
            /* records of mixed layout: their 16-bit words */
            for (int i = 0; i + 2 <= (int)r.d.size(); i += 2)
                std::fprintf(out, " %04x", u16(r, i));
        } else {
            for (int i = 0; i + 4 <= (int)r.d.size() && i < 40; i += 4)
                std::fprintf(out, " %.6g", f32(r, i));
        }
        std::fprintf(out, "\n");
    }
    if (got < 0)
        return fail(2, "%s: damaged record at offset %ld", m.name.c_str(), (long)m.at);
    if (m.at < m.b.size())
        std::fprintf(out, "%8ld  255  end\n", (long)m.at);
    return 0;
}

/* ---- G-code ---- */

/* One move of a stretch the control compensates: the tool centre from the
** file, then the profile (p0, p1) the post writes. */
struct cmove {
    bool   arc = false;
    int    g = 1;                  /* 0 rapid, 1 feed; arcs 2 or 3 (XY plane) */
    double f = 0;                  /* its feed */
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, z1 = 0;
    double cx = 0, cy = 0, rho = 0;
    double px0 = 0, py0 = 0, px1 = 0, py1 = 0;
    bool   point = false;          /* no length in the plane */
    bool   gone = false;           /* an arc of the tool's radius: a corner of the profile */
};

/* The point where the carriers of a and b (line or circle of the profile)
** meet nearest to (mx, my); false when they do not. */
bool carriers_meet(const cmove &a, const cmove &b, double mx, double my, double *ix, double *iy)
{
    std::vector<std::pair<double, double>> pts;
    auto line_of = [](const cmove &m, double *px, double *py, double *dx, double *dy) {
        *px = m.px0, *py = m.py0, *dx = m.px1 - m.px0, *dy = m.py1 - m.py0;
    };
    auto line_circle = [&](const cmove &l, const cmove &c) {
        double px, py, dx, dy;
        line_of(l, &px, &py, &dx, &dy);
        double A = dx * dx + dy * dy, B = 2 * (dx * (px - c.cx) + dy * (py - c.cy));
        double C = (px - c.cx) * (px - c.cx) + (py - c.cy) * (py - c.cy) - c.rho * c.rho;
        double disc = B * B - 4 * A * C;
        if (A <= 0 || disc < 0)
            return;
        for (int sg = -1; sg <= 1; sg += 2) {
            double t = (-B + sg * std::sqrt(disc)) / (2 * A);
            pts.push_back({px + t * dx, py + t * dy});
        }
    };
    if (!a.arc && !b.arc) {
        double px, py, dx, dy, qx, qy, ex, ey;
        line_of(a, &px, &py, &dx, &dy);
        line_of(b, &qx, &qy, &ex, &ey);
        double den = dx * ey - dy * ex;
        if (std::fabs(den) <= 1e-12 * std::hypot(dx, dy) * std::hypot(ex, ey))
            return false;
        double t = ((qx - px) * ey - (qy - py) * ex) / den;
        pts.push_back({px + t * dx, py + t * dy});
    } else if (a.arc != b.arc) {
        line_circle(a.arc ? b : a, a.arc ? a : b);
    } else {
        double dx = b.cx - a.cx, dy = b.cy - a.cy, d = std::hypot(dx, dy);
        if (d <= 0)
            return false;
        double l = (a.rho * a.rho - b.rho * b.rho + d * d) / (2 * d), h2 = a.rho * a.rho - l * l;
        if (h2 < 0)
            return false;
        double h = std::sqrt(h2), bx = a.cx + l * dx / d, by = a.cy + l * dy / d;
        pts.push_back({bx - h * dy / d, by + h * dx / d});
        pts.push_back({bx + h * dy / d, by - h * dx / d});
    }
    if (pts.empty())
        return false;
    double best = 1e300;
    for (auto [x, y] : pts)
        if (std::hypot(x - mx, y - my) < best)
            best = std::hypot(x - mx, y - my), *ix = x, *iy = y;
    return true;
}

/* A thread as the file holds it: its record (84), then its line at depth 0
** (the insert's point along the infeed on the thread), approached by rapids
** from a point clear of it, until the end of the cycle (80). The post cuts
** it in passes from the record's values. */
struct thread_cut {
    bool   on = false;
    long   at = 0;                  /* the record's offset */
    double depth = 0, first = 0, last = 0, pitch = 0, angle = 0;
    int    starts = 1, spring = 0, side = 0;
    double x0 = 0, y0 = 0;          /* where the tool stood when the cycle began */
    std::vector<double> depths;     /* the passes' depths from the surface */
    struct pt {
        int    g;                   /* 0 rapid, 1 feed */
        double x, y;
    };
    std::vector<pt> moves;
};

struct post {
    std::string out;
    double      x = 0, y = 0, z = 0;
    double      feed = 0, plunge = 0, last_f = -1;
    int         units = 0;          /* 20 inch, 21 metric, 0 not said yet */
    int         per_rev = 0;        /* feeds per revolution (G95) */
    int         cycle = -1;         /* active cycle record's code */
    rec         cyc;
    int         tool = 0;
    int         spindle = 0;        /* 1 clockwise, -1 counter-clockwise, 0 stopped */
    int         line = 0;
    int         dec = 4;            /* decimals of coordinates */
    int         lathe = 0;          /* 7 a lathe in diameter mode, 8 in radius mode, 0 a mill */
    thread_cut  th;                 /* the thread being read, until its record 80 */

    int         comp = 0;           /* 41 or 42 waiting for its entry move */
    bool        comp_said = false;  /* the comment on the registers is in the program, for this tool */
    bool        control = false;    /* compensation by the control (-c) */
    double      radius = 0;         /* of the current tool */
    int         region = 0;         /* control: 41 or 42 while a stretch is held */
    double      ax = 0, ay = 0;     /* where the lead-in starts */
    double      qz = 0;             /* the height of the compensation record */
    double      qf = 0;             /* the feed of the lead-in */
    std::vector<cmove> held;

    /* One line, whatever its length. */
    void emit(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap, again;
        va_start(ap, fmt);
        va_copy(again, ap);
        int n = std::vsnprintf(nullptr, 0, fmt, ap);
        va_end(ap);
        if (n > 0) {
            size_t at = out.size();
            out.resize(at + (size_t)n + 1);
            std::vsnprintf(&out[at], (size_t)n + 1, fmt, again);
            out.resize(at + (size_t)n);
        }
        va_end(again);
        out += '\n';
    }
    void emit_comment(const std::string &text);
    /* A coordinate as the program prints it, and the value the control reads. */
    std::string n(double v) const
    {
        char b[48];
        std::snprintf(b, sizeof b, "%.*f", dec, v);
        return b;
    }
    double read(double v) const { return std::strtod(n(v).c_str(), nullptr); }
    /* an angle in degrees: a turn's rounding stays below the coordinates' at
    ** a thousand units from its axis */
    std::string an(double v) const
    {
        char b[48];
        std::snprintf(b, sizeof b, "%.*f", dec + 3, v);
        return b;
    }
    /* A lathe's spindle axis Z is the file's X, its X the file's Y (the
    ** radius, twice it in diameter mode). */
    double xk() const { return lathe == 7 ? 2 : 1; }
    std::string xyz(double x_, double y_, double z_) const
    {
        /* appended in turn: "X" + a temporary string draws a false overlap
           warning from the optimiser */
        std::string s = "X";
        if (lathe) {
            s += n(xk() * y_);
            s += " Z";
            s += n(x_);
            return s;
        }
        s += n(x_);
        s += " Y";
        s += n(y_);
        s += " Z";
        s += n(z_);
        return s;
    }
    /* the radius the control reads from a printed lathe X */
    double read_r(double y_) const { return read(xk() * y_) / xk(); }
    std::string fword(double f)
    {
        if (f == last_f || f <= 0)
            return "";
        last_f = f;
        return fnum(f);
    }
    /* per revolution a feed is a few thousandths; per minute in inches
    ** two decimals, in millimetres one */
    std::string fnum(double f) const
    {
        char b[32];
        std::snprintf(b, sizeof b, per_rev ? " F%.4f" : units == 20 ? " F%.2f" : " F%.1f", f);
        return b;
    }
};

std::string comment(const std::string &s)
{
    std::string c = "(";
    for (char ch : s)
        c += ch == '(' ? '[' : ch == ')' ? ']' : (ch == '\n' || ch == '\r') ? ' ' : ch;
    return c + ")";
}

/* A text as comment lines of at most COMMENT_TEXT_MAX characters each,
** split after a space where one is near, each line a whole comment. */
void post::emit_comment(const std::string &text)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t n = text.size() - at, skip = 0;
        if (n > COMMENT_TEXT_MAX) {
            n = COMMENT_TEXT_MAX;
            size_t sp = text.rfind(' ', at + COMMENT_TEXT_MAX);
            if (sp != std::string::npos && sp > at + COMMENT_TEXT_MAX / 2)
                n = sp - at, skip = 1;     /* the space between the lines */
        }
        emit("%s", comment(text.substr(at, n)).c_str());
        at += n + skip;
    }
}

/* The G-code cycle a drilling cycle code names (the form's Drill, Spot face,
** Peck, Tap, Bore, Bore with dwell, Chip break, Bore with spindle stop, Back
** bore, Ream); null for a code the form never writes. A tap follows the
** spindle: a left-hand tap turns counter-clockwise. */
const char *cycle_g(int code, int spindle)
{
    switch (code) {
    case 0: return "G81";
    case 1: return "G82";
    case 2: return "G83";
    case 3: return spindle < 0 ? "G74" : "G84";
    case 4: return "G85";
    case 5: return "G89";
    case 6: return "G73";
    case 10: return "G86";
    case 11: return "G87";
    case 12: return "G85";
    default: return nullptr;
    }
}

/* The smallest arc radius a control takes as an arc: smaller ones are
** chords. Unknown units count as millimetres, the larger. */
double min_arc(int units) { return units == 20 ? 0.001 : 0.01; }

/* The chords of an arc from s to e about c, turning about the principal axis
** `axis` (counter-clockwise seen from its positive side when ccw), each
** within a thousandth of the radius of the arc, the height along the axis
** shared out evenly; each chord's end goes to put, the last the arc's end.
** The count of chords, -1 when the ends are not on one circle. */
template <class F> int arc_chords(const double *c, int axis, bool ccw, const double *s, const double *e, F put)
{
    int u = (axis + 1) % 3, v = (axis + 2) % 3;
    double su = s[u] - c[u], sv = s[v] - c[v], eu = e[u] - c[u], ev = e[v] - c[v];
    double r = std::hypot(su, sv);
    if (!(r > 0) || std::fabs(std::hypot(eu, ev) - r) > 1e-3 * r)
        return -1;
    double sweep = std::atan2(su * ev - sv * eu, su * eu + sv * ev), sg = ccw ? 1 : -1;
    sweep *= sg;
    if (sweep <= 0)
        sweep += 2 * M_PI;     /* ends that meet: a whole turn */
    int count = std::max(1, (int)std::ceil(sweep / (2 * std::acos(1 - 1e-3))));
    for (int i = 1; i <= count; i++) {
        double t = (double)i / count, a = sg * sweep * t, q[3];
        q[u] = c[u] + su * std::cos(a) - sv * std::sin(a);
        q[v] = c[v] + su * std::sin(a) + sv * std::cos(a);
        q[axis] = s[axis] + (e[axis] - s[axis]) * t;
        put(i == count ? e : q);
    }
    return count;
}

bool finite_rec(const rec &r);

/* ---- rotary axes ---- */

/* A machine layout with rotary axes (-k SPEC):
**   a:PY,PZ        4 axes: a table turning about X (A), its axis through
**                  (0, PY, PZ); the tool axis must lie in the YZ plane
**   ac:PX,PY,PZ    a table tilting about X (A) carrying one turning about Z
**   bc:PX,PY,PZ    the same tilting about Y (B); the pivot P is where the
**                  two axes meet, in the part's frame at zero angles
**   hh:L           a head tilting about Y (B) carried by one turning about Z
**                  (C); the machine's X Y Z are the head's pivot, L from
**                  the programmed point along the tool axis
** A table turns the part so that the tool axis becomes the machine's +Z: a
** part point p is at R (p - P) + P, R = Rx(A) Rz(C) (or Ry(B) Rz(C)); the
** head points the tool along Rz(C) Ry(B) Z. The tilt is taken in [0, 180]
** degrees (the one solution branch); C turns by the least from its last
** value, and keeps it where the axis is the machine's Z (the singular
** position, where any C would do). A path made about a rotary axis says so
** in its multi-axis set-up (record 207): for a 4-axis mill that axis must
** be the machine's A axis; without -k such a path is refused. */
struct kin {
    char   kind = 0;        /* 'a', 'A' (ac), 'B' (bc), 'H' (hh); 0 none */
    std::string given;       /* as the command line gave it */
    double p[3] = {0, 0, 0};
    double len = 0;
    double c = 0, a = 0;    /* the last turn (C, or A of a 4-axis table), degrees */
};

int kin_parse(const char *given, kin *k)
{
    double v[3] = {0, 0, 0};
    char kind[4] = "";
    int n = std::sscanf(given, "%3[a-z]:%lf,%lf,%lf", kind, &v[0], &v[1], &v[2]);
    std::string w = kind;
    if (w == "a" && n == 3)
        k->kind = 'a', k->p[1] = v[0], k->p[2] = v[1];
    else if ((w == "ac" || w == "bc") && n == 4)
        k->kind = w == "ac" ? 'A' : 'B', k->p[0] = v[0], k->p[1] = v[1], k->p[2] = v[2];
    else if (w == "hh" && n == 2)
        k->kind = 'H', k->len = v[0];
    else
        return -1;
    for (double x : v)
        if (!std::isfinite(x))
            return -1;
    k->given = given;
    return 0;
}

/* The machine the program is for, as refusals name it. */
std::string machine_name(int lathe, const kin &k)
{
    switch (k.kind) {
    case 'a': return "the 4-axis mill " + k.given;
    case 'A': case 'B': return "the 5-axis table mill " + k.given;
    case 'H': return "the 5-axis head mill " + k.given;
    default: return lathe == 7 ? "a lathe (X the diameter)" : lathe == 8 ? "a lathe (X the radius)" : "a 3-axis mill";
    }
}

/* The angle nearest to last that is a whole number of turns from deg. */
double unwrap(double deg, double last)
{
    return deg + 360 * std::round((last - deg) / 360);
}

/* The machine's axes for the point q with the unit tool axis t: X Y Z and
** the two angles (the first the tilt, A or B; for 'a' only A). 0, or -1
** when the layout cannot point the tool so. */
int kin_solve(kin &k, const double *q, const double *t, double *xyz, double *tilt, double *turn)
{
    const double D = 180 / M_PI;
    double rho = std::hypot(t[0], t[1]);
    if (k.kind == 'a') {
        if (std::fabs(t[0]) > 1e-6)
            return -1;
        double a = k.a = unwrap(std::atan2(t[1], t[2]) * D, k.a);
        double ca = std::cos(a / D), sa = std::sin(a / D), y = q[1] - k.p[1], z = q[2] - k.p[2];
        xyz[0] = q[0], xyz[1] = ca * y - sa * z + k.p[1], xyz[2] = sa * y + ca * z + k.p[2];
        *tilt = a, *turn = 0;
        return 0;
    }
    double c = k.c;
    if (rho > 1e-9)
        c = k.kind == 'A' ? std::atan2(t[0], t[1]) * D : k.kind == 'B' ? std::atan2(t[1], -t[0]) * D
                                                                         : std::atan2(t[1], t[0]) * D;
    c = k.c = unwrap(c, k.c);
    double b = std::atan2(rho, t[2]) * D;
    *tilt = b, *turn = c;
    if (k.kind == 'H') {
        for (int i = 0; i < 3; i++)
            xyz[i] = q[i] + k.len * t[i];
        return 0;
    }
    double cc = std::cos(c / D), sc = std::sin(c / D), cb = std::cos(b / D), sb = std::sin(b / D);
    double d[3] = {q[0] - k.p[0], q[1] - k.p[1], q[2] - k.p[2]};
    double r[3] = {cc * d[0] - sc * d[1], sc * d[0] + cc * d[1], d[2]};    /* Rz(C) */
    if (k.kind == 'A')
        xyz[0] = r[0], xyz[1] = cb * r[1] - sb * r[2], xyz[2] = sb * r[1] + cb * r[2];
    else
        xyz[0] = cb * r[0] + sb * r[2], xyz[1] = r[1], xyz[2] = -sb * r[0] + cb * r[2];
    for (int i = 0; i < 3; i++)
        xyz[i] += k.p[i];
    return 0;
}

/* The most decimals a coordinate gets. */
const int DEC_MAX = 9;

/* The decimals the program needs: a thousandth of its shortest move and
** 1/2000 of its smallest arc's radius (the radius the control reads at the
** arc's two ends then differs by less than a thousandth), and never fewer
** than 4. A
** move within the single precision of the file's largest coordinate is the
** file's noise, not motion. 0, or status 3 naming the move that would need
** more than DEC_MAX. The largest coordinate of the moves goes to reach. */
int decimals_for(motion_file &m, int *dec, double *reach)
{
    struct need {
        double size, unit;     /* the move's length or radius, the print unit it needs */
        long   at;
        bool   arc;
    };
    std::vector<need> needs;
    size_t start = m.at;
    double big = 0, x = 0, y = 0, z = 0;
    bool known = false;
    rec r;
    while (next(m, r) == 1) {
        if (!finite_rec(r))
            break;     /* refused as damage by the program's own pass */
        if (r.code == 84) {
            /* a pass's depth is written to a hundredth of the thread's
            ** smallest cut */
            double cut = f32(r, 10) > 0 ? std::min(f32(r, 10), f32(r, 6)) : f32(r, 6);
            if (cut > 0)
                needs.push_back({cut, 1e-2 * cut, r.offset, false});
            continue;
        }
        int base = r.code == 100 || r.code == 101 || r.code == 111 || (r.code >= 140 && r.code <= 142)
                       ? r.code - 100 : r.code;
        bool line = base == 0 || base == 1 || base == 11 || (base >= 40 && base <= 42);
        bool arc = r.code == 2 || r.code == 3 || r.code == 12 || r.code == 13;
        if (!line && !arc)
            continue;
        double ex = f32(r, arc ? 24 : 0), ey = f32(r, arc ? 28 : 4), ez = f32(r, arc ? 32 : 8);
        big = std::max({big, std::fabs(ex), std::fabs(ey), std::fabs(ez)});
        if (arc) {
            double rho = std::hypot(std::hypot(ex - f32(r, 0), ey - f32(r, 4)), ez - f32(r, 8));
            needs.push_back({rho, 5e-4 * rho, r.offset, true});
        } else if (known) {
            double len = std::hypot(std::hypot(ex - x, ey - y), ez - z);
            needs.push_back({len, 1e-3 * len, r.offset, false});
        }
        x = ex, y = ey, z = ez, known = true;
    }
    m.at = start;
    *reach = big;
    double noise = 16 * FLT_EPSILON * big;
    const need *worst = nullptr;
    for (const need &q : needs)
        if (q.size > noise && (!worst || q.unit < worst->unit))
            worst = &q;
    *dec = 4;
    if (!worst)
        return 0;
    *dec = std::max(4, (int)std::ceil(-std::log10(worst->unit) - 1e-9));
    if (*dec > DEC_MAX)
        return fail(3, "%s: the %s %g at offset %ld is smaller than a program of %d decimals can write",
                    m.name.c_str(), worst->arc ? "arc of radius" : "move of length", worst->size, worst->at,
                    DEC_MAX);
    return 0;
}

/* Writes a held stretch as the profile the control compensates, from the
** lead-in to the move that ends compensation at (ex, ey, ez). */
int flush_control(post &p, const char *mf, double ex, double ey, double ez, long at)
{
    std::vector<cmove> &h = p.held;
    double sg = p.region == 42 ? 1 : -1, r = p.radius, size = r;
    for (const cmove &m : h)
        size = std::max({size, std::fabs(m.x1), std::fabs(m.y1), std::fabs(m.cx), std::fabs(m.cy)});
    double eps = 1e-6 * size;     /* far above the file's single precision */
    std::vector<size_t> solid;
    for (size_t i = 0; i < h.size(); i++) {
        cmove &m = h[i];
        if (!m.arc) {
            double dx = m.x1 - m.x0, dy = m.y1 - m.y0, len = std::hypot(dx, dy);
            if (len <= eps) {
                m.point = true;
                continue;
            }
            double nx = -dy / len * sg * r, ny = dx / len * sg * r;
            m.px0 = m.x0 + nx, m.py0 = m.y0 + ny, m.px1 = m.x1 + nx, m.py1 = m.y1 + ny;
        } else {
            double rho = std::hypot(m.x0 - m.cx, m.y0 - m.cy);
            double pr = m.g == 3 ? rho - sg * r : rho + sg * r;
            if (pr < -eps)
                return fail(3, "%s: an arc of radius %.4f before offset %ld is tighter than the tool (radius %.4f): "
                            "the control cannot follow it; post with wear compensation", mf, rho, at, r);
            if (pr <= eps) {
                m.gone = true;
                continue;
            }
            double k = pr / rho, rho1 = std::hypot(m.x1 - m.cx, m.y1 - m.cy);
            m.rho = pr;
            m.px0 = m.cx + (m.x0 - m.cx) * k, m.py0 = m.cy + (m.y0 - m.cy) * k;
            m.px1 = m.cx + (m.x1 - m.cx) * pr / rho1, m.py1 = m.cy + (m.y1 - m.cy) * pr / rho1;
        }
        solid.push_back(i);
    }
    if (solid.empty())
        return fail(3, "%s: nothing to compensate before offset %ld", mf, at);
    /* where the tool-centre path has a corner, the profile's elements meet
    ** where their carriers cross */
    for (size_t k = 0; k + 1 < solid.size(); k++) {
        cmove &a = h[solid[k]], &b = h[solid[k + 1]];
        if (std::hypot(a.px1 - b.px0, a.py1 - b.py0) > eps) {
            double ix = 0, iy = 0;
            if (!carriers_meet(a, b, (a.px1 + b.px0) / 2, (a.py1 + b.py0) / 2, &ix, &iy))
                return fail(3, "%s: the profile has no corner where the path turns before offset %ld; "
                            "post with wear compensation", mf, at);
            a.px1 = b.px0 = ix, a.py1 = b.py0 = iy;
        }
    }
    for (size_t i = 0, k = 0; i < h.size(); i++) {
        while (k < solid.size() && solid[k] < i)
            k++;
        cmove &m = h[i];
        if (!m.point && !m.gone)
            continue;
        const cmove &o = k < solid.size() ? h[solid[k]] : h[solid.back()];
        double x = k < solid.size() ? o.px0 : o.px1, y = k < solid.size() ? o.py0 : o.py1;
        m.px0 = m.px1 = x, m.py0 = m.py1 = y;
    }
    double lead = std::hypot(h[0].px0 - p.ax, h[0].py0 - p.ay);
    if (!(lead > r + eps))
        return fail(3, "%s: the lead-in to compensation before offset %ld is %.4f long, not longer than the "
                    "tool's radius %.4f: the control cannot enter; post with wear compensation or lengthen the "
                    "approach", mf, at, lead, r);
    /* A lead-in that turns onto an arc away from the tool's side: the tool
    ** beside the lead-in must reach the arc's tool-centre circle there. */
    const cmove &first = h[solid[0]];
    if (first.arc) {
        double ex0 = (h[0].px0 - p.ax) / lead, ey0 = (h[0].py0 - p.ay) / lead;
        double ux = first.x0 - first.cx, uy = first.y0 - first.cy, rho = std::hypot(ux, uy);
        double tx = first.g == 3 ? -uy : uy, ty = first.g == 3 ? ux : -ux;
        if (sg * (ex0 * ty - ey0 * tx) < 0) {
            double ox = p.ax + sg * r * ey0 - first.cx, oy = p.ay - sg * r * ex0 - first.cy;
            if (std::fabs(ox * ey0 - oy * ex0) > rho + eps)
                return fail(3, "%s: the lead-in before offset %ld runs onto an arc the tool cannot turn onto "
                            "under compensation; use a line lead-in or post with wear compensation", mf, at);
        }
    }
    /* a degenerate element (no length, no direction) gives the offset no
    ** point: the program would carry "nan" */
    for (const cmove &m : h)
        if (!std::isfinite(m.px0) || !std::isfinite(m.py0) || !std::isfinite(m.px1) || !std::isfinite(m.py1))
            return fail(3, "%s: the path before offset %ld has an element the control cannot offset by the "
                        "tool's radius; post with wear compensation", mf, at);
    p.emit("G%d D%d G1 %s%s", p.region, p.tool, p.xyz(h[0].px0, h[0].py0, p.qz).c_str(), p.fword(p.qf).c_str());
    double cx = h[0].px0, cy = h[0].py0, cz = p.qz;
    for (const cmove &m : h) {
        std::string a = p.xyz(m.px1, m.py1, m.z1);
        if (a == p.xyz(cx, cy, cz))
            continue;
        if (m.arc && !m.gone)
            p.emit("G17 G%d %s I%s J%s%s", m.g, a.c_str(), p.n(p.read(m.cx) - p.read(cx)).c_str(),
                   p.n(p.read(m.cy) - p.read(cy)).c_str(), p.fword(m.f).c_str());
        else if (m.g == 0)
            p.emit("G0 %s", a.c_str());
        else
            p.emit("G1 %s%s", a.c_str(), p.fword(m.f).c_str());
        cx = m.px1, cy = m.py1, cz = m.z1;
    }
    p.emit("G40 G1 %s%s", p.xyz(ex, ey, ez).c_str(), p.fword(p.feed).c_str());
    p.x = ex, p.y = ey, p.z = ez;
    h.clear();
    p.region = 0;
    return 0;
}

/* The last byte offset of the f32 values a record's G-code uses; -1 for
** records without them. */
int finite_last(int code)
{
    switch (code) {
    case 0: case 1: case 11: case 40: case 41: case 42: return 8;
    case 2: case 3: case 12: case 13: return 32;
    case 7: return 12;
    case 204: case 205: return 0;
    case 81: return 30;
    case 82: return 12;
    case 84: return 18;
    case 100: case 101: case 111: case 140: case 141: case 142: return 20;
    default: return -1;
    }
}

/* Whether the f32 values a record's G-code uses are all finite: from 0, or
** from 2 for the drilling cycle and the thread (a word comes first). */
bool finite_rec(const rec &r)
{
    int last = finite_last(r.code);
    return last < 0 || finite_f32(r, r.code == 81 || r.code == 84 ? 2 : 0, last);
}

double f64(const rec &r, int off)
{
    double v;
    std::memcpy(&v, r.d.data() + off, 8);
    return v;
}

/* The multi-axis set-up (record 207: u16 0, u16 the rotary axis's type, f64
** point[3], f64 direction[3]): the rotary axis the path was made about. A
** 4-axis path (types 3 and 4) turns about the machine's A axis only when
** its axis is that axis, within what the program can tell apart over the
** part's reach; a 5-axis one (type 5) is posted by its tool axes. */
int rotary_setup(const rec &r, const char *mf, int lathe, const kin &k, const post &p, double reach)
{
    int type = u16(r, 2);
    double q[3], d[3];
    for (int i = 0; i < 3; i++)
        q[i] = f64(r, 4 + 8 * i), d[i] = f64(r, 28 + 8 * i);
    double len = std::hypot(d[0], d[1], d[2]);
    if (!std::isfinite(q[0] + q[1] + q[2] + len) || !(len > 0))
        return fail(2, "%s: the rotary axis of record 207 at offset %ld is not a point and a direction", mf,
                    r.offset);
    if (type != 3 && type != 4 && type != 5)
        return fail(2, "%s: record 207 at offset %ld names rotary axis type %d, none there is", mf, r.offset, type);
    auto g = [](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.6g", v == 0 ? 0.0 : v);     /* no "-0" */
        return std::string(b);
    };
    std::string axis = "through X" + g(q[0]) + " Y" + g(q[1]) + " Z" + g(q[2]) + " along (" + g(d[0] / len) + ", " +
                       g(d[1] / len) + ", " + g(d[2] / len) + ")";
    if (!k.kind)
        return fail(3, "%s: %s cannot carry out record 207 at offset %ld: the path turns about a rotary axis %s", mf,
                    machine_name(lathe, k).c_str(), r.offset, axis.c_str());
    if (k.kind != 'a' || type == 5)
        return 0;
    /* the resolution of the program, and the most the axis may lean from X
    ** for the part's far end to stay within it */
    double res = std::pow(10.0, -p.dec), far = std::max({reach, std::fabs(q[0]), 1.0 * res});
    double lean = std::hypot(d[1], d[2]) / len, off = std::hypot(q[1] - k.p[1], q[2] - k.p[2]);
    if (lean * far > res || off > res)
        return fail(3, "%s: %s turns about X through Y%s Z%s, not about the path's rotary axis %s (record 207 at "
                    "offset %ld)", mf, machine_name(lathe, k).c_str(), g(k.p[1]).c_str(), g(k.p[2]).c_str(),
                    axis.c_str(), r.offset);
    return 0;
}

/* A lathe cuts on one side of its axis: a move that crosses it is a crash
** on the machine, whatever the file holds. */
int below_axis(const post &p, const char *mf, long at, double radius)
{
    return fail(3, "%s: the move at offset %ld goes below the lathe's axis (%s %s): no move of a lathe program "
                "crosses the axis", mf, at, p.lathe == 7 ? "diameter" : "radius", p.n(p.xk() * radius).c_str());
}

/* ---- threads ---- */

/* The most passes a thread is cut in: more says its cuts are too small for
** its depth. */
const int THREAD_PASSES_MAX = 2000;

/* The depths of a thread's passes from the surface. Down to the depth less
** the last cut: the first cut, then cuts that each take the first one's
** area (the depth grows as the root of the pass count) while they are
** deeper than the last cut, then equal cuts no shallower than the last cut
** that end there (a deeper cut of the falling ones joins them where they
** would be deeper than it); then the last cut to the depth and the spring
** passes there. Every cut is no deeper than the one before. A depth within
** the first cut (or the last) is one pass. Empty when it would take more
** than THREAD_PASSES_MAX. */
std::vector<double> thread_depths(const thread_cut &t)
{
    std::vector<double> d;
    const double D = t.depth, f = t.first, l = t.last, rough = D - l;
    if (rough > 0 && rough <= f) {
        d.push_back(rough);
    } else if (rough > 0) {
        std::vector<double> cut;
        double at = 0;
        for (int k = 1;; k++) {
            double e = f * (std::sqrt((double)k) - std::sqrt((double)k - 1));
            if (e <= l || at + e >= rough)
                break;
            cut.push_back(e);
            at += e;
            if ((int)cut.size() > THREAD_PASSES_MAX)
                return {};
        }
        if (l <= 0) {
            cut.push_back(rough - at);
        } else {
            for (;;) {
                double rest = rough - at;
                int m = (int)std::floor(rest / l + 1e-9);
                if (m > THREAD_PASSES_MAX)
                    return {};
                if (m >= 1 && (cut.empty() || rest / m <= cut.back() * (1 + 1e-12))) {
                    cut.insert(cut.end(), (size_t)m, rest / m);
                    break;
                }
                if (cut.empty()) {
                    cut.push_back(rest);
                    break;
                }
                at -= cut.back();
                cut.pop_back();
            }
        }
        at = 0;
        for (size_t i = 0; i < cut.size(); i++) {
            at = i + 1 == cut.size() ? rough : at + cut[i];
            d.push_back(at);
        }
    }
    if (l > 0 || d.empty())
        d.push_back(D);
    for (int i = 0; i < t.spring; i++)
        d.push_back(D);
    if ((int)d.size() > THREAD_PASSES_MAX)
        return {};
    return d;
}

/* The record 84 read: its values checked, the thread begun. */
int thread_begin(post &p, const rec &r, const char *mf)
{
    thread_cut &t = p.th;
    if (t.on)
        return fail(3, "%s: a thread at offset %ld begins inside the thread at offset %ld", mf, r.offset, t.at);
    t = thread_cut{};
    t.at = r.offset;
    t.side = i16(r, 0);
    t.depth = f32(r, 2);
    t.first = f32(r, 6);
    t.last = f32(r, 10);
    t.pitch = f32(r, 14);
    t.angle = f32(r, 18);
    t.starts = i16(r, 22);
    t.spring = i16(r, 24);
    if (!(t.pitch > 0))
        return fail(3, "%s: the thread at offset %ld has no pitch", mf, r.offset);
    if (!(t.depth > 0))
        return fail(3, "%s: the thread at offset %ld has the depth %g: a thread is cut to a depth above 0", mf,
                    r.offset, t.depth);
    if (!(t.first > 0) || t.last < 0)
        return fail(3, "%s: the thread at offset %ld has the first cut %g and the last cut %g: the first cut must "
                    "be above 0 and the last cut not below 0", mf, r.offset, t.first, t.last);
    if (!(std::fabs(t.angle) < 60))
        return fail(3, "%s: the thread at offset %ld has the infeed angle %g: it must lie within 60 degrees of "
                    "the straight infeed", mf, r.offset, t.angle);
    if (t.starts < 1 || t.spring < 0 || (t.side != 0 && t.side != 1))
        return fail(3, "%s: the thread at offset %ld has %d starts, %d spring passes and side %d: at least one "
                    "start, no fewer than 0 spring passes, side 0 or 1", mf, r.offset, t.starts, t.spring, t.side);
    t.depths = thread_depths(t);
    if (t.depths.empty())
        return fail(3, "%s: the thread at offset %ld would take more than %d passes: its first cut %g and last cut "
                    "%g are too small for its depth %g", mf, r.offset, THREAD_PASSES_MAX, t.first, t.last,
                    t.depth);
    t.on = true;
    t.x0 = p.x, t.y0 = p.y;
    return 0;
}

/* The thread cut in its passes at the end of its cycle. The file's line
** runs from where its first feed starts to where its last ends; the infeed
** n goes into the material, across the axis the line mostly follows: the
** radius, or along the spindle for a thread on a face. Each pass is
** approached at rapid to the clear point (as far out as the file's first
** rapid of the cycle stands), goes in at rapid to its depth, is cut along
** the line at that depth synchronised with the spindle, and retracts
** straight out to the clear point over the line's end. The infeed angle
** moves each pass's helix along the line by depth x tan(angle) (the leading
** flank cuts), each further start by a pitch; the pass starts where that
** helix passes at or before the line's start (a helix a lead along is the
** same helix), so that its infeed is always in the air before the thread. */
int thread_passes(post &p, const char *mf)
{
    thread_cut &t = p.th;
    t.on = false;
    const std::vector<thread_cut::pt> &m = t.moves;
    size_t f0 = 0;
    while (f0 < m.size() && m[f0].g == 0)
        f0++;
    if (f0 == m.size())
        return fail(3, "%s: the thread at offset %ld has no cut along it", mf, t.at);
    size_t f1 = f0;
    while (f1 + 1 < m.size() && m[f1 + 1].g != 0)
        f1++;
    for (size_t i = f1 + 1; i < m.size(); i++)
        if (m[i].g != 0)
            return fail(3, "%s: the thread at offset %ld is cut in more than one piece", mf, t.at);
    double size = std::max(std::fabs(t.x0), std::fabs(t.y0));
    for (const thread_cut::pt &q : m)
        size = std::max({size, std::fabs(q.x), std::fabs(q.y)});
    /* the line, from where its first feed starts (a feed that goes nowhere
    ** is none) */
    std::vector<thread_cut::pt> line;
    line.push_back(f0 == 0 ? thread_cut::pt{0, t.x0, t.y0} : m[f0 - 1]);
    for (size_t i = f0; i <= f1; i++) {
        if (!(std::hypot(m[i].x - line.back().x, m[i].y - line.back().y) > 1e-9 * size))
            continue;
        /* a control synchronises each G33 with the spindle anew: a straight
        ** stretch (the lead-in, the thread, the lead-out) is one move */
        if (line.size() >= 2) {
            const thread_cut::pt &a = line[line.size() - 2], &b = line.back();
            double ux = b.x - a.x, uy = b.y - a.y, vx = m[i].x - b.x, vy = m[i].y - b.y;
            if (ux * vx + uy * vy > 0 && std::fabs(ux * vy - uy * vx) <= 1e-9 * size * std::hypot(vx, vy))
                line.pop_back();
        }
        line.push_back(m[i]);
    }
    const thread_cut::pt &S = line.front(), &E = line.back(), &Q = f0 == 0 ? line.front() : m[0];
    double tx = E.x - S.x, ty = E.y - S.y;
    if (line.size() < 2)
        return fail(3, "%s: the thread at offset %ld has no length", mf, t.at);
    /* side 1: the tool works to the right of the line as it runs, the
    ** material on its left */
    bool along_x = std::fabs(tx) >= std::fabs(ty);
    double lx = t.side == 1 ? -ty : ty, ly = t.side == 1 ? tx : -tx;
    double nx = along_x ? 0 : (lx > 0 ? 1 : -1), ny = along_x ? (ly > 0 ? 1 : -1) : 0;
    double clear = (S.x - Q.x) * nx + (S.y - Q.y) * ny;
    if (!(clear > 1e-6 * size))
        return fail(3, "%s: the thread at offset %ld is not approached from a point clear of it: its first "
                    "rapid must stand off the line on the tool's side", mf, t.at);
    /* the first stretch's direction, scaled to move a unit along the
    ** thread's axis */
    double ux = line[1].x - S.x, uy = line[1].y - S.y, um = along_x ? std::fabs(ux) : std::fabs(uy);
    if (!(um > 1e-9 * size))
        return fail(3, "%s: the thread at offset %ld does not start along its axis", mf, t.at);
    ux /= um, uy /= um;
    const std::vector<double> &depths = t.depths;
    const double lead = t.pitch * t.starts, tn = std::tan(t.angle * M_PI / 180);
    int rough = 0;
    while (rough < (int)depths.size() && depths[(size_t)rough] < t.depth)
        rough++;
    p.emit_comment("Thread: " + std::to_string(rough + 1) + (rough ? " passes" : " pass") + " to the depth " +
                   p.n(t.depth) +
                   (t.spring ? " and " + std::to_string(t.spring) + (t.spring == 1 ? " spring pass" : " spring passes")
                             : std::string()) +
                   ", infeed " + p.n(t.angle) + " degrees, " + std::to_string(t.starts) +
                   (t.starts == 1 ? " start" : " starts") + ", lead " + p.n(lead));
    for (double d : depths)
        for (int j = 0; j < t.starts; j++) {
            double o = j * t.pitch + d * tn;
            o -= lead * std::ceil(o / lead - 1e-9);
            double ax = S.x + ux * o + nx * d, ay = S.y + uy * o + ny * d;
            std::vector<std::pair<double, double>> pts = {{ax - nx * (d + clear), ay - ny * (d + clear)}, {ax, ay}};
            for (size_t i = 1; i < line.size(); i++)
                pts.push_back({line[i].x + nx * d, line[i].y + ny * d});
            pts.push_back({E.x - nx * clear, E.y - ny * clear});
            for (const auto &q : pts)
                if (p.read_r(q.second) < 0)
                    return fail(3, "%s: the thread at offset %ld would be cut below the spindle's axis (radius "
                                "%g)", mf, t.at, q.second);
            for (size_t i = 0; i < pts.size(); i++) {
                bool sync = i >= 2 && i + 1 < pts.size();
                std::string at = p.xyz(pts[i].first, pts[i].second, 0);
                if (sync)
                    p.emit("G33 %s K%s", at.c_str(), p.n(lead).c_str());
                else
                    p.emit("G0 %s", at.c_str());
            }
            p.x = pts.back().first, p.y = pts.back().second, p.z = 0;
        }
    p.last_f = -1;
    t.moves.clear();
    return 0;
}

int gcode(motion_file &m, std::string &result, bool control, int lathe, kin k)
{
    post p;
    p.control = control;
    p.lathe = lathe;
    double axis[3] = {0, 0, 1};
    /* one move of a machine with rotary axes, to q with the tool along axis */
    auto kin_move = [&](int g, const double *q, double f, long at) {
        double xyz[3], tilt, turn;
        if (kin_solve(k, q, axis, xyz, &tilt, &turn) != 0)
            return fail(3, "%s: the tool axis (%g, %g, %g) at offset %ld is not one %s can point", m.name.c_str(),
                        axis[0], axis[1], axis[2], at, machine_name(lathe, k).c_str());
        std::string w = p.xyz(xyz[0], xyz[1], xyz[2]);
        w += k.kind == 'B' || k.kind == 'H' ? " B" : " A";
        w += p.an(tilt);
        if (k.kind != 'a')
            w += " C" + p.an(turn);
        if (g == 0)
            p.emit("G0 %s", w.c_str());
        else
            p.emit("G1 %s%s", w.c_str(), p.fword(f).c_str());
        p.x = q[0], p.y = q[1], p.z = q[2];
        return 0;
    };
    double reach = 0;
    int rc = decimals_for(m, &p.dec, &reach);
    if (rc != 0)
        return rc;
    std::string part;
    for (int i = 56; i < 92 && m.b[(size_t)i]; i++)
        part += (char)m.b[(size_t)i];
    p.emit("%%");
    p.emit("O0001 %s", comment(part.empty() ? "PART" : part).c_str());
    if (p.lathe)
        p.emit("G18 G90 G40 G80 G%d %s", p.lathe,
               comment(p.lathe == 7 ? "X is the diameter" : "X is the radius").c_str());
    else
        p.emit("G90 G17 G40 G49 G80");
    if (k.kind == 'a')
        p.emit_comment("4 axes: A turns the part about X through Y" + p.n(k.p[1]) + " Z" + p.n(k.p[2]) +
                       " until the tool axis is Z; of the angles a whole turn apart, A the nearest to the one "
                       "before");
    else if (k.kind == 'A' || k.kind == 'B')
        p.emit_comment(std::string("Table ") + (k.kind == 'A' ? "A about X" : "B about Y") +
                       " carrying C about Z, pivot X" + p.n(k.p[0]) + " Y" + p.n(k.p[1]) + " Z" + p.n(k.p[2]) +
                       "; tilt 0 to 180, C the least turn, kept where the tool axis is Z");
    else if (k.kind == 'H')
        p.emit_comment("Head B about Y on C about Z: X Y Z are the pivot, " + p.n(k.len) +
                       " from the programmed point along the tool axis; B 0 to 180, C the least turn, kept "
                       "where the tool axis is Z");
    rec r;
    int got;
    while ((got = next(m, r)) == 1) {
        const char *mf = m.name.c_str();
        if (!finite_rec(r))
            return fail(2, "%s: record %d at offset %ld holds a value that is not a finite number", mf, r.code,
                        r.offset);
        /* the wire's data and its moves: a path for a wire EDM machine */
        if (r.code == 4 || r.code == 14 || r.code == 15 || r.code == 16)
            return fail(3, "%s: record %d at offset %ld belongs to a wire EDM path: no post for wire EDM is shipped "
                        "(this post is for %s); qxpost -l lists the file", mf, r.code, r.offset,
                        machine_name(lathe, k).c_str());
        if (p.region) {
            /* what a held stretch may hold */
            switch (r.code) {
            case 0: case 1: case 11: case 2: case 3: case 12: case 13: case 40:
            case 204: case 205: case 210: case 211: case 6: case 200: case 202: case 203: case 212:
            case 220: case 222:
                break;
            default:
                return fail(3, "%s: record %d at offset %ld inside a stretch the control compensates", mf, r.code,
                            r.offset);
            }
        }
        if (p.th.on) {
            /* what a thread's cycle may hold */
            switch (r.code) {
            case 0: case 1: case 11: case 2: case 3: case 12: case 13: case 80: case 204: case 205: case 210:
            case 211: case 220: case 222: case 5: case 6: case 200: case 202: case 203: case 206: case 212:
                break;
            default:
                return fail(3, "%s: record %d at offset %ld inside the thread at offset %ld", mf, r.code, r.offset,
                            p.th.at);
            }
        }
        if (k.kind) {
            int base = r.code >= 100 && r.code <= 142 ? r.code - 100 : r.code;
            bool move = base == 0 || base == 1 || base == 11 || (base >= 40 && base <= 42);
            if (move) {
                double q[3] = {f32(r, 0), f32(r, 4), f32(r, 8)};
                if (r.code >= 100) {
                    double t[3] = {f32(r, 12), f32(r, 16), f32(r, 20)}, len = std::hypot(t[0], t[1], t[2]);
                    if (!(len > 0))
                        return fail(2, "%s: record %d at offset %ld has no tool axis", mf, r.code, r.offset);
                    for (int i = 0; i < 3; i++)
                        axis[i] = t[i] / len;
                }
                int rc = kin_move(base == 0 ? 0 : 1, q, base == 11 ? p.plunge : p.feed, r.offset);
                if (rc != 0)
                    return rc;
                continue;
            }
            if (r.code == 2 || r.code == 3 || r.code == 12 || r.code == 13) {
                /* chords: an arc of the part is no arc of the turned machine */
                double c[3] = {f32(r, 0), f32(r, 4), f32(r, 8)}, nv[3] = {f32(r, 12), f32(r, 16), f32(r, 20)};
                double e[3] = {f32(r, 24), f32(r, 28), f32(r, 32)}, s0[3] = {p.x, p.y, p.z};
                int ax = -1;
                double len = std::hypot(nv[0], nv[1], nv[2]);
                for (int i = 0; i < 3 && len > 0; i++)
                    if (std::fabs(std::fabs(nv[i] / len) - 1) < 1e-6)
                        ax = i;
                bool ccw = (r.code == 3 || r.code == 13) == (ax >= 0 && nv[ax] > 0);
                int rc = 0;
                if (ax < 0 || arc_chords(c, ax, ccw, s0, e, [&](const double *q) {
                        if (rc == 0)
                            rc = kin_move(1, q, r.code >= 12 ? p.plunge : p.feed, r.offset);
                    }) < 0)
                    return fail(3, "%s: arc off the XY, ZX and YZ planes at offset %ld", mf, r.offset);
                if (rc != 0)
                    return rc;
                continue;
            }
            if (r.code == 203) {
                axis[0] = axis[1] = 0, axis[2] = 1;
                continue;
            }
            if (r.code == 81 || r.code == 82 || r.code == 182 || r.code == 80)
                return fail(3, "%s: a drilling cycle at offset %ld cannot be carried out by %s: this post drills "
                            "with a 3-axis mill only", mf, r.offset, machine_name(lathe, k).c_str());
        }
        switch (r.code) {
        case 0: case 1: case 11: case 40: case 41: case 42: {
            double x = f32(r, 0), y = f32(r, 4), z = f32(r, 8);
            if (p.lathe && p.read(z) != 0)
                return fail(3, "%s: a move at offset %ld leaves the lathe's plane (Z %s)", mf, r.offset,
                            p.n(z).c_str());
            if (p.lathe && p.read(p.xk() * y) < 0)
                return below_axis(p, mf, r.offset, y);
            if (p.th.on) {
                /* the thread's line and its approach, cut at its end */
                p.th.moves.push_back({r.code == 0 ? 0 : 1, x, y});
                p.x = x, p.y = y, p.z = z;
                break;
            }
            if (p.control && (r.code == 41 || r.code == 42)) {
                if (p.region)
                    return fail(3, "%s: compensation starts again at offset %ld", mf, r.offset);
                if (!(p.radius > 0))
                    return fail(3, "%s: compensation at offset %ld without a tool radius", mf, r.offset);
                if (!p.comp_said)
                    p.emit_comment("Cutter compensation by the control: the program is the profile; D" +
                                   std::to_string(p.tool) + " holds the diameter of T" + std::to_string(p.tool));
                p.comp_said = true;
                p.region = r.code;
                p.ax = p.x, p.ay = p.y, p.qz = z, p.qf = p.feed;
                p.x = x, p.y = y, p.z = z;
                break;
            }
            if (p.region && r.code == 40) {
                int rc = flush_control(p, mf, x, y, z, r.offset);
                if (rc != 0)
                    return rc;
                break;
            }
            if (p.region) {
                cmove c;
                c.g = r.code == 0 ? 0 : 1;
                c.f = r.code == 11 ? p.plunge : p.feed;
                c.x0 = p.x, c.y0 = p.y, c.x1 = x, c.y1 = y, c.z1 = z;
                p.held.push_back(c);
                p.x = x, p.y = y, p.z = z;
                break;
            }
            /* printed as the control reads it: a move in the plane is one
            ** whose printed X or Y differs */
            bool planar = p.n(x) != p.n(p.x) || p.n(y) != p.n(p.y);
            if (r.code == 41 || r.code == 42) {
                p.comp = r.code;
                if (!p.comp_said)
                    p.emit_comment("Cutter compensation: the path is the tool centre; D" +
                                   std::to_string(p.tool + WEAR_REGISTER_BASE) + " holds the wear of T" +
                                   std::to_string(p.tool) + " only, not its diameter");
                p.comp_said = true;
            }
            char lead[32] = "";     /* "G4n Dnnn ": room to spare */
            if (r.code == 40) {
                std::snprintf(lead, sizeof lead, "G40 ");
                p.comp = 0;
            } else if (p.comp && planar) {
                std::snprintf(lead, sizeof lead, "G%d D%d ", p.comp, p.tool + WEAR_REGISTER_BASE);
                p.comp = 0;
            }
            p.x = x, p.y = y, p.z = z;
            if (r.code == 0) {
                p.emit("%sG0 %s", lead, p.xyz(p.x, p.y, p.z).c_str());
                break;
            }
            std::string f = p.fword(r.code == 11 ? p.plunge : p.feed);
            p.emit("%sG1 %s%s", lead, p.xyz(p.x, p.y, p.z).c_str(), f.c_str());
            break;
        }
        case 2: case 3: case 12: case 13: {
            double cx = f32(r, 0), cy = f32(r, 4), cz = f32(r, 8);
            double n[3] = {f32(r, 12), f32(r, 16), f32(r, 20)};
            double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            int axis = -1;
            for (int k = 0; k < 3 && len > 0; k++)
                if (std::fabs(std::fabs(n[k] / len) - 1) < 1e-6)
                    axis = k;
            if (axis < 0)
                return fail(3, "%s: arc off the XY, ZX and YZ planes at offset %ld", mf, r.offset);
            if (p.lathe && (axis != 2 || p.read(cz) != 0 || p.read(f32(r, 32)) != 0))
                return fail(3, "%s: an arc at offset %ld off the lathe's plane", mf, r.offset);
            if (p.th.on)
                return fail(3, "%s: an arc at offset %ld in a thread: a thread is cut in lines", mf, r.offset);
            bool ccw = r.code == 3 || r.code == 13;
            if (n[axis] < 0)
                ccw = !ccw;
            double ex = f32(r, 24), ey = f32(r, 28), ez = f32(r, 32);
            if (p.lathe) {
                /* its lowest radius: the end, or the circle's bottom where the arc passes it */
                double low = ey;
                double a0 = std::atan2(p.y - cy, p.x - cx), a1 = std::atan2(ey - cy, ex - cx), sw = a1 - a0;
                if (ccw && sw <= 0)
                    sw += 2 * M_PI;
                if (!ccw && sw >= 0)
                    sw -= 2 * M_PI;
                double to = std::remainder(-M_PI / 2 - a0, 2 * M_PI);
                if (ccw ? (to < 0 ? to + 2 * M_PI : to) < sw : (to > 0 ? to - 2 * M_PI : to) > sw)
                    low = cy - std::hypot(ex - cx, ey - cy);
                if (p.read(p.xk() * low) < 0)
                    return below_axis(p, mf, r.offset, low);
            }
            static const int plane[3] = {19, 18, 17};
            if ((p.comp || p.region) && axis != 2)
                return fail(3, "%s: compensation on an arc off the XY plane at offset %ld", mf, r.offset);
            if (p.region) {
                cmove c;
                c.arc = true;
                c.g = ccw ? 3 : 2;
                c.f = r.code >= 12 ? p.plunge : p.feed;
                c.x0 = p.x, c.y0 = p.y, c.x1 = ex, c.y1 = ey, c.z1 = ez, c.cx = cx, c.cy = cy;
                p.held.push_back(c);
                p.x = ex, p.y = ey, p.z = ez;
                break;
            }
            char lead[32] = "";     /* "G4n Dnnn ": room to spare */
            if (p.comp) {
                std::snprintf(lead, sizeof lead, "G%d D%d ", p.comp, p.tool + WEAR_REGISTER_BASE);
                p.comp = 0;
            }
            std::string f = p.fword(r.code >= 12 ? p.plunge : p.feed);
            if (std::hypot(std::hypot(ex - cx, ey - cy), ez - cz) < min_arc(p.units)) {
                /* smaller than the control's smallest arc: chords */
                double c[3] = {cx, cy, cz}, s0[3] = {p.x, p.y, p.z}, e[3] = {ex, ey, ez};
                int chords = arc_chords(c, axis, ccw, s0, e, [&](const double *q) {
                    p.emit("%sG1 %s%s", lead, p.xyz(q[0], q[1], q[2]).c_str(), f.c_str());
                    lead[0] = 0;
                    f.clear();
                });
                if (chords < 0)
                    return fail(3, "%s: arc at offset %ld whose ends are not on one circle", mf, r.offset);
                p.x = ex, p.y = ey, p.z = ez;
                break;
            }
            /* the centre the control finds is the printed centre */
            std::string i = p.n(p.read(cx) - p.read(p.x)), j = p.n(p.read(cy) - p.read(p.y)),
                        k = p.n(p.read(cz) - p.read(p.z));
            std::string ijk = axis == 2 ? "I" + i + " J" + j : axis == 1 ? "I" + i + " K" + k : "J" + j + " K" + k;
            if (p.lathe) {
                /* the file's XY is the lathe's ZX: turning about its Z is turning about the lathe's Y;
                ** I is a radius in either mode */
                ijk = "I" + p.n(cy - p.read_r(p.y)) + " K" + p.n(p.read(cx) - p.read(p.x));
                p.emit("%sG18 G%d %s %s%s", lead, ccw ? 3 : 2, p.xyz(ex, ey, ez).c_str(), ijk.c_str(), f.c_str());
                p.x = ex, p.y = ey, p.z = ez;
                break;
            }
            p.emit("%sG%d G%d %s %s%s", lead, plane[axis], ccw ? 3 : 2, p.xyz(ex, ey, ez).c_str(), ijk.c_str(),
                   f.c_str());
            if (axis != 2)
                p.emit("G17");
            p.x = ex, p.y = ey, p.z = ez;
            break;
        }
        case 9:
            if (!p.lathe)
                return fail(3, "%s: record %d at offset %ld cannot be carried out by %s", mf, r.code, r.offset,
                            machine_name(lathe, k).c_str());
            [[fallthrough]];
        case 7: {
            int word = u16(r, 16);
            p.tool = word >> 8;
            /* a lathe insert is compensated by its nose: a grooving
            ** insert's radius field holds its width */
            p.radius = f32(r, r.code == 9 ? 0 : 4);
            p.comp_said = false;     /* the comment names the new tool's register */
            p.emit("T%d M6 (D%s)", p.tool, p.n(2.0 * p.radius).c_str());
            double corner = f32(r, 0), flat = f32(r, 8);
            if (r.code == 7 && corner > 0 && std::fabs(flat) <= 1e-6 * corner)
                p.emit_comment(std::string("Ball end R") + p.n(corner) + ": the program is the " +
                               (word & 1 ? "tip of the tool" : "centre of its ball"));
            p.last_f = -1;
            break;
        }
        case 84:
            if (!p.lathe)
                return fail(3, "%s: record %d at offset %ld cannot be carried out by %s", mf, r.code, r.offset,
                            machine_name(lathe, k).c_str());
            {
                int rc = thread_begin(p, r, mf);
                if (rc != 0)
                    return rc;
            }
            break;
        case 201: {
            int speed = i16(r, 14), flags = u16(r, 32);
            int units = flags & 4 ? 21 : 20;
            if (units != p.units)
                p.emit("G%d", units);
            p.units = units;
            if ((flags & 1) != p.per_rev) {
                p.emit("G%d", flags & 1 ? 95 : 94);
                p.per_rev = flags & 1;
                p.last_f = -1;
            }
            p.spindle = speed > 0 ? 1 : speed < 0 ? -1 : 0;
            if (speed > 0)
                p.emit("S%d M3", speed);
            else if (speed < 0)
                p.emit("S%d M4", -speed);
            else
                p.emit("M5");
            break;
        }
        case 204: p.feed = f32(r, 0); break;
        case 205: p.plunge = f32(r, 0); break;
        case 81:
            if (!cycle_g(u16(r, 0), 1))
                return fail(3, "%s: drilling cycle %d at offset %ld is none this machine has", mf, u16(r, 0),
                            r.offset);
            p.cyc = r;
            p.cycle = u16(r, 0);
            break;
        case 82: {
            if (p.cycle < 0)
                return fail(3, "%s: hole without a drilling cycle at offset %ld", mf, r.offset);
            double hx = f32(r, 0), hy = f32(r, 4), hz = f32(r, 8), depth = f32(r, 12);
            double retract = f32(p.cyc, 30), dwell = f32(p.cyc, 2), peck = f32(p.cyc, 14), shift = f32(p.cyc, 18);
            double bottom = (p.lathe ? hx : hz) - depth;     /* a lathe drills along its axis */
            long at = p.cyc.offset;
            std::string extra;
            char b[96];
            switch (p.cycle) {
            case 2: case 6:
                if (!(peck > 0))
                    return fail(3, "%s: the peck cycle at offset %ld has no peck depth (%.4f): a drill fed to "
                                "full depth in one plunge breaks", mf, at, peck);
                extra = " Q" + p.n(peck);
                break;
            case 3:
                if (!p.spindle)
                    return fail(3, "%s: the tapping cycle at offset %ld runs with the spindle stopped", mf, at);
                break;
            case 11:
                /* the tool goes down through the hole shifted off its axis,
                ** then feeds back up by the peck depth */
                if (!(peck > 0) || peck > depth)
                    return fail(3, "%s: the back bore at offset %ld feeds up by the peck depth (%.4f), which must "
                                "lie within the hole's depth (%.4f)", mf, at, peck, depth);
                extra = " I" + p.n(shift) + " J" + p.n(0) + " K" + p.n(bottom + peck);
                break;
            }
            if (p.cycle == 1 || p.cycle == 5 || p.cycle == 10) {
                if (dwell < 0)
                    return fail(3, "%s: the drilling cycle at offset %ld dwells a negative time (%.4f)", mf, at,
                                dwell);
                std::snprintf(b, sizeof b, " P%.3f", dwell);     /* seconds */
                extra = b;
            }
            if (p.lathe) {
                /* on the spindle's axis, into the part toward -Z: a cycle of the XY plane */
                p.emit("G17 G98 %s X%s Y%s Z%s R%s%s%s", cycle_g(p.cycle, p.spindle), p.n(p.xk() * hy).c_str(),
                       p.n(0).c_str(), p.n(bottom).c_str(), p.n(hx + retract).c_str(), extra.c_str(),
                       p.fnum(f32(p.cyc, 6)).c_str());
            } else {
                p.emit("G98 %s %s R%s%s%s", cycle_g(p.cycle, p.spindle), p.xyz(hx, hy, bottom).c_str(),
                       p.n(hz + retract).c_str(), extra.c_str(), p.fnum(f32(p.cyc, 6)).c_str());
            }
            p.last_f = -1;
            p.x = hx, p.y = hy;
            break;
        }
        case 80:
            if (p.th.on) {
                int rc = thread_passes(p, mf);
                if (rc != 0)
                    return rc;
                break;
            }
            p.emit("G80");
            if (p.lathe)
                p.emit("G18");
            p.cycle = -1;
            break;
        case 210: case 211: {
            std::string t = text_of(r);
            if (t.compare(0, sizeof INCOMPLETE - 1, INCOMPLETE) == 0)
                return fail(4, "%s: the generation of this file was stopped before its end", mf);
            p.emit_comment(t);
            break;
        }
        case 207: {
            int rc = rotary_setup(r, mf, lathe, k, p, reach);
            if (rc != 0)
                return rc;
            break;
        }
        case 6: case 200: case 202: case 203: case 206: case 212: case 220: case 221: case 222:
        case 5:
            break;
        default:
            return fail(3, "%s: record %d at offset %ld cannot be carried out by %s", mf, r.code, r.offset,
                        machine_name(lathe, k).c_str());
        }
    }
    if (got < 0)
        return fail(2, "%s: damaged record at offset %ld", m.name.c_str(), (long)m.at);
    if (p.region)
        return fail(3, "%s: compensation is never ended", m.name.c_str());
    if (p.th.on)
        return fail(3, "%s: the thread at offset %ld is never ended", m.name.c_str(), p.th.at);
    p.emit("M5");
    p.emit("M30");
    p.emit("%%");
    result = p.out;
    return 0;
}

/* The program goes to a temporary file beside the target, renamed over it
** when whole. */
int write_whole(const char *name, const std::string &text)
{
    std::string tmp = std::string(name) + ".qxpost~";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return fail(1, "cannot create %s: %s", name, std::strerror(errno));
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), name) != 0) {
        std::remove(tmp.c_str());
        return fail(1, "cannot write %s", name);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    bool listing = argc > 1 && std::strcmp(argv[1], "-l") == 0;
    bool control = argc > 1 && std::strcmp(argv[1], "-c") == 0;
    int lathe = argc > 1 && std::strcmp(argv[1], "-d") == 0 ? 7 : argc > 1 && std::strcmp(argv[1], "-r") == 0 ? 8 : 0;
    kin k;
    bool rotary = argc > 2 && std::strcmp(argv[1], "-k") == 0;
    if (rotary && kin_parse(argv[2], &k) != 0)
        return fail(1, "%s: not a machine layout (a:PY,PZ, ac:PX,PY,PZ, bc:PX,PY,PZ or hh:L)", argv[2]);
    int first = rotary ? 3 : listing || control || lathe ? 2 : 1;
    int rest = argc - first;
    if (rest < 1 || rest > 2 || (!listing && rest != 2)) {
        std::fprintf(stderr, "usage: qxpost [-c|-d|-r|-k LAYOUT] INPUT OUTPUT\n       qxpost -l INPUT [OUTPUT]\n");
        return 1;
    }
    /* An output named like its input (a motion file called "part.nc"
    ** posted to "%N.nc") would replace the path with its program. */
    struct stat si, so;
    if (rest == 2 && stat(argv[first], &si) == 0 && stat(argv[first + 1], &so) == 0 && si.st_dev == so.st_dev &&
        si.st_ino == so.st_ino)
        return fail(1, "%s: the output would write over the motion file", argv[first + 1]);
    motion_file m;
    int r = load(m, argv[first]);
    if (r != 0)
        return r;
    if (listing) {
        if (rest == 1)
            return list(m, stdout);
        FILE *tmp = tmpfile();
        if (!tmp)
            return fail(1, "no temporary file");
        r = list(m, tmp);
        std::string text;
        std::rewind(tmp);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0)
            text.append(buf, n);
        std::fclose(tmp);
        return r != 0 ? r : write_whole(argv[first + 1], text);
    }
    std::string text;
    r = gcode(m, text, control, lathe, k);
    if (r != 0)
        return r;
    return write_whole(argv[first + 1], text);
}
