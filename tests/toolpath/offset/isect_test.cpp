/*
** isect_test.cpp -- the clean-up's crossing of two elements: the three
** classification tables row by row, one fixture of lines and arcs per kind
** of crossing with its point, parameters, flags and turn angle worked out by
** hand, the pairs that report two crossings (overlaps, two arcs, a full
** circle against itself), the ties of the crossing search, the turning
** table, and the end tolerance of the split.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "toolpath/c2d.h"
#include "toolpath/o2d.h"
#include "toolpath/ofs.h"

#include "offset_fix.h"

using namespace ofx;

namespace {

constexpr double PI = std::numbers::pi;
/* the turn of a line of slope 4 against the X axis */
const double TH4 = std::acos(1 / std::sqrt(17.0));

/* The offset side for one test, restored after it. */
struct side_guard {
    int old = o2d_side;
    explicit side_guard(int s) { o2d_side = s; }
    ~side_guard() { o2d_side = old; }
    side_guard(const side_guard &) = delete;
    side_guard &operator=(const side_guard &) = delete;
};

prof_elem ln(double x0, double y0, double x1, double y1) { return pe({x0, y0, 0}, {x1, y1, 0}); }

/* An arc of a circle from the angle a0, counter-clockwise (dir 1) or
** clockwise (dir -1). */
prof_elem arc(double cx, double cy, double r, double a0, double sweep, int dir)
{
    double a1 = a0 + dir * sweep;
    prof_elem e;
    e.p = {cx + r * std::cos(a0), cy + r * std::sin(a0), 0};
    e.q = {cx + r * std::cos(a1), cy + r * std::sin(a1), 0};
    e.arc = true;
    e.a = {{cx, cy, 0}, {0, 0, (double)dir}, {std::cos(a0), std::sin(a0), 0}, sweep, r};
    return e;
}

/* How b stands to a in the grid. */
enum LINK {
    SEP,     /* each alone in a loop of its own */
    NEXT,    /* one loop: a, then b */
    PREV,    /* one loop: b, then a */
    B_HEAD,  /* b alone, but followed by one more element of its loop */
    A_HEAD,  /* a followed by one more element running straight on; b alone */
    SELF,    /* b is a */
};

struct fix {
    bucket_ctx *g = nullptr;
    bucket_node *a = nullptr, *b = nullptr;
    bucket_cursor ca{}, cb{};
    ofs_isect x{};
};

/* k: the size of the fixture, to which the grid's cells and tolerance and
** the length of a head's next element are scaled. */
void pair_in_grid(fix *f, const prof_elem &A, const prof_elem &B, LINK link, uint32_t options, double k = 1)
{
    f->g = grid(k, 1e-8 * k);
    switch (link) {
    case SEP:
        f->a = make_prof_loop(f->g, {A}, 0)->first;
        f->b = make_prof_loop(f->g, {B}, 0)->first;
        break;
    case NEXT:
        f->a = make_prof_loop(f->g, {A, B}, 0)->first;
        f->b = f->a->next;
        break;
    case PREV:
        f->b = make_prof_loop(f->g, {B, A}, 0)->first;
        f->a = f->b->next;
        break;
    case B_HEAD:
        f->a = make_prof_loop(f->g, {A}, 0)->first;
        f->b = make_prof_loop(f->g, {B, ln(B.q.x, B.q.y, B.q.x + k, B.q.y)}, 0)->first;
        break;
    case A_HEAD:
        f->a = make_prof_loop(f->g, {A, ln(A.q.x, A.q.y, 2 * A.q.x - A.p.x, 2 * A.q.y - A.p.y)}, 0)->first;
        f->b = make_prof_loop(f->g, {B}, 0)->first;
        break;
    case SELF:
        f->a = f->b = make_prof_loop(f->g, {A}, 0)->first;
        break;
    }
    ASSERT_TRUE(bucket_elem_cursor(f->g, &f->ca, f->a));
    ASSERT_TRUE(bucket_elem_cursor(f->g, &f->cb, f->b));
    std::memset(&f->x, 0, sizeof f->x);
    f->x.options = options;
    f->x.curv_a = f->ca.curv;   /* the crossing search hands a's curvature in */
}

/* What one call of the crossing reports. */
struct want {
    uint32_t result, flags;
    double ta, tb;
    double pax, pay;   /* the crossing on a */
    double angle;
};

void expect_step(const fix &f, uint32_t got, const want &w, double pbx, double pby)
{
    EXPECT_EQ(got, w.result);
    EXPECT_EQ(f.x.flags, w.flags) << std::hex << "got 0x" << f.x.flags << " want 0x" << w.flags;
    if (w.flags == 0 && w.result == OFS_NONE)
        return;   /* nothing was met: nothing else is reported */
    EXPECT_NEAR(f.x.t_a, w.ta, 1e-9);
    EXPECT_NEAR(f.x.t_b, w.tb, 1e-9);
    EXPECT_NEAR(f.x.point_a.x, w.pax, 1e-9);
    EXPECT_NEAR(f.x.point_a.y, w.pay, 1e-9);
    EXPECT_NEAR(f.x.point_b.x, pbx, 1e-9);
    EXPECT_NEAR(f.x.point_b.y, pby, 1e-9);
    EXPECT_NEAR(f.x.from_a_start, w.ta * f.ca.len, 1e-9);
    EXPECT_NEAR(f.x.to_b_end, (1 - w.tb) * f.cb.len, 1e-9);
    EXPECT_NEAR(f.x.angle, w.angle, 1e-6);
    EXPECT_EQ(f.x.node_b, f.b);
    EXPECT_EQ(f.x.curv_b, f.cb.curv);
}

std::vector<unsigned> hex_row(const char *s)
{
    std::vector<unsigned> v;
    char *end;
    for (unsigned long x = std::strtoul(s, &end, 16); end != s; x = std::strtoul(s, &end, 16)) {
        v.push_back((unsigned)x);
        s = end;
    }
    return v;
}

}  // namespace

/* The milling and turning crossing tables and the tangency table, entry by
** entry against their rows as written down. */
TEST(OffsetClean, Tables)
{
    struct C {
        int n;
        const char *name;
        const uint8_t *tab;
        size_t size;
        std::vector<const char *> rows;   /* sixteen entries each */
    };
    const C cases[] = {
        {1, "milling crossing", ofs_tab_mill, std::size(ofs_tab_mill),
         {"26 08 26 00 26 08 22 00 30 12 38 10 30 10 30 10",
          "04 24 04 20 10 38 12 30 04 22 04 20 00 30 00 30"}},
        {2, "turning crossing", ofs_tab_turn, std::size(ofs_tab_turn),
         {"26 08 26 00 26 08 26 00 30 10 30 10 30 10 30 10",
          "04 24 04 20 10 30 10 30 04 24 04 20 00 30 00 30"}},
        {3, "tangency", ofs_tab_tangent, std::size(ofs_tab_tangent),
         {"08 08 04 26 26 38 22 26 04 22 04 00 00 00 00 00",
          "00 24 26 00 00 38 22 00 00 22 38 00 00 00 00 00",
          "06 04 06 00 06 28 02 00 24 02 28 00 00 00 00 00",
          "00 28 24 00 00 28 32 00 00 32 28 00 00 00 00 00"}},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.name);
        std::vector<unsigned> want;
        for (const char *r : c.rows) {
            std::vector<unsigned> row = hex_row(r);
            ASSERT_EQ(row.size(), 16u) << r;
            want.insert(want.end(), row.begin(), row.end());
        }
        ASSERT_EQ(c.size, want.size());
        for (size_t i = 0; i < c.size; i++)
            EXPECT_EQ(c.tab[i], want[i]) << "entry 0x" << std::hex << i;
    }
}

/* One call of the crossing for each kind of result: two elements in a
** grid, a cursor on each. Angles: a crossing at theta between the tangents
** turns by theta, theta + pi, pi - theta or 2 pi - theta by the table's
** entry; a tangency by 0, pi or 2 pi. */
TEST(OffsetClean, CrossingKinds)
{
    constexpr uint32_t W = 0x10000;   /* saved copies of the end bits */
    struct C {
        int n;
        const char *what;
        prof_elem A, B;
        LINK link;
        uint32_t options;
        int side;
        bool b_stopped;   /* b's node carries 0x40 */
        want w;
        double pbx, pby;  /* the crossing on b */
        bool b_walked;    /* b's node marked walked afterwards */
    };
    const C cases[] = {
        {1, "apart", ln(0, 0, 1, 0), ln(0, 2, 1, 2), SEP, 0, 0, false, {OFS_NONE, 0, 0, 0, 0, 0, 0}, 0, 0, false},
        {2, "boxes meet, the lines cross beyond a's end", ln(0, 0, 2, 0), ln(1, 1, 3, -0.001), SEP, 0, 0, false,
         {OFS_NONE, 0, 0, 0, 0, 0, 0}, 0, 0, false},
        {3, "collinear, 3e-5 apart", ln(0, 0, 1, 0), ln(1.00003, 0, 2, 0), SEP, 0, 0, false,
         {OFS_NONE, 0, 0, 0, 0, 0, 0}, 0, 0, false},
        {4, "b crosses to the left: branch", ln(0, 0, 2, 0), ln(0.5, -1, 1.5, 3), SEP, 0, 0, false,
         {OFS_BRANCH, 0, 0.375, 0.25, 0.75, 0, PI - TH4}, 0.75, 0, false},
        {5, "b crosses to the right: restart", ln(0, 0, 2, 0), ln(1.5, 3, 0.5, -1), SEP, 0, 0, false,
         {OFS_RESTART, 0, 0.375, 0.75, 0.75, 0, PI - TH4}, 0.75, 0, false},
        {6, "the same to the right with the side flag: branch", ln(0, 0, 2, 0), ln(1.5, 3, 0.5, -1), SEP, 0, 1,
         false, {OFS_BRANCH, 0, 0.375, 0.75, 0.75, 0, PI - (PI - TH4)}, 0.75, 0, false},
        {7, "corner onto the next element: pass", ln(0, 0, 2, 0), ln(2, 0, 3, 1), NEXT, 0, 0, false,
         {OFS_PASS, 0x6 | 0x6 * W | 0x200 | 0x400, 1, 0, 2, 0, 3 * PI / 4}, 2, 0, false},
        {8, "a's end on another loop's element: branch", ln(0, 0, 2, 0), ln(2, 0, 3, 1), SEP, 0, 0, false,
         {OFS_BRANCH, 0x6 | 0x6 * W | 0x200 | 0x400, 1, 0, 2, 0, 3 * PI / 4}, 2, 0, false},
        {9, "corner from the previous element: pass", ln(0, 0, 2, 0), ln(-1, -1, 0, 0), PREV, 0, 0, false,
         {OFS_PASS, 0x9 | 0x9 * W | 0x100 | 0x800, 0, 1, 0, 0, 5 * PI / 4}, 0, 0, false},
        {10, "a's start on another loop's element: restart", ln(0, 0, 2, 0), ln(-1, -1, 0, 0), SEP, 0, 0, false,
         {OFS_RESTART, 0x9 | 0x9 * W | 0x100 | 0x800, 0, 1, 0, 0, 5 * PI / 4}, 0, 0, false},
        {11, "a starts on b's middle, b running left: stop", ln(0, 0, 0, 2), ln(1, 0, -1, 0), SEP, 0, 0, false,
         {OFS_STOP, 0x1 | 0x1 * W | 0x100, 0, 0.5, 0, 0, PI / 2}, 0, 0, false},
        {12, "b passed while not cutting: stop, b's last element walked", ln(0, 0, 2, 0), ln(0.5, -1, 1.5, 3), SEP,
         0, 0, true, {OFS_STOP, 0, 0.375, 0.25, 0.75, 0, PI - TH4}, 0.75, 0, true},
        {13, "the same where b is not its loop's last element", ln(0, 0, 2, 0), ln(0.5, -1, 1.5, 3), B_HEAD, 0, 0,
         true, {OFS_STOP, 0, 0.375, 0.25, 0.75, 0, PI - TH4}, 0.75, 0, false},
        {14, "line across a half circle, once within its sweep", ln(-2, 0, 2, 0), arc(0, 0, 1, -PI / 2, PI, 1), SEP,
         0, 0, false, {OFS_BRANCH, 0, 0.75, 0.5, 1, 0, PI / 2}, 1, 0, false},
        {15, "touching a circle running the same way: stop", ln(1, 1, -1, 1), arc(0, 0, 1, 0, PI, 1), SEP, 0, 0,
         false, {OFS_STOP, 0x40, 0.5, 0.5, 0, 1, 0}, 0, 1, false},
        {16, "touching a clockwise circle running the other way: branch", ln(1, 1, -1, 1), arc(0, 0, 1, PI, PI, -1),
         SEP, 0, 0, false, {OFS_BRANCH, 0x40, 0.5, 0.5, 0, 1, 0}, 0, 1, false},
        {17, "touching a circle running the other way: nothing", ln(-1, 1, 1, 1), arc(0, 0, 1, 0, PI, 1), SEP, 0,
         0, false, {OFS_NONE, 0x40, 0.5, 0.5, 0, 1, 0}, 0, 1, false},
        {18, "the same with the side flag: branch", ln(-1, 1, 1, 1), arc(0, 0, 1, 0, PI, 1), SEP, 0, 1, false,
         {OFS_BRANCH, 0x40, 0.5, 0.5, 0, 1, 0}, 0, 1, false},
        {19, "a ends where it touches the circle: restart", ln(-1, 1, 0, 1), arc(0, 0, 1, 0, PI, 1), SEP, 0, 0,
         false, {OFS_RESTART, 0x2 | 0x2 * W | 0x40 | 0x200, 1, 0.5, 0, 1, PI}, 0, 1, false},
        {20, "collinear end to end, one loop: pass", ln(0, 0, 1, 0), ln(1, 0, 2, 0), NEXT, 0, 0, false,
         {OFS_PASS, 0x26 | 0x6 * W | 0x200 | 0x400, 1, 0, 1, 0, PI}, 1, 0, false},
        {21, "collinear end to end, two loops: branch", ln(0, 0, 1, 0), ln(1, 0, 2, 0), SEP, 0, 0, false,
         {OFS_BRANCH, 0x26 | 0x6 * W | 0x200 | 0x400, 1, 0, 1, 0, PI}, 1, 0, false},
        {22, "collinear, b 1e-5 past a's end: as touching", ln(0, 0, 1, 0), ln(1.00001, 0, 2, 0), SEP, 0, 0, false,
         {OFS_BRANCH, 0x26 | 0x6 * W | 0x200 | 0x400, 1, 0, 1, 0, PI}, 1.00001, 0, false},
        {23, "head to head along one line: stop", ln(0, 0, 1, 0), ln(2, 0, 1, 0), SEP, 0, 0, false,
         {OFS_STOP, 0x3A | 0xA * W | 0x200 | 0x800, 1, 1, 1, 0, PI}, 1, 0, false},
        {24, "head to head along one line, turning: nothing", ln(0, 0, 1, 0), ln(2, 0, 1, 0), SEP, OFS_TURNING, 0,
         false, {OFS_NONE, 0x3A | 0xA * W | 0x200 | 0x800, 1, 1, 1, 0, 0}, 1, 0, false},
        {25, "tail to tail along one line: stop", ln(1, 0, 2, 0), ln(1, 0, 0, 0), SEP, 0, 0, false,
         {OFS_STOP, 0x35 | 0x5 * W | 0x100 | 0x400, 0, 0, 1, 0, PI}, 1, 0, false},
        {26, "crossing 1e-5 before a's end: at the end", ln(0, 0, 1, 0), ln(0.99999, -1, 0.99999, 1), SEP, 0, 0,
         false, {OFS_BRANCH, 0x2 | 0x2 * W | 0x200, 0.99999, 0.5, 0.99999, 0, PI / 2}, 0.99999, 0, false},
    };
    /* An end within the tolerance of the other element only because the
    ** two, the element on from that end, or that end's element and the
    ** other's neighbour cross 1.6 tolerances on at 30 degrees: the end is
    ** no meeting, the crossing is (taken at b's start, the walk went on
    ** along b short of the crossing, met it again and stopped, dropping the
    ** piece it was cutting). At sizes k with the tolerance scaled alike. */
    auto near_ends = [](double k) {
        const double s = 1.6 * c2d_eps, c30 = std::sqrt(3.0) / 2;
        return std::vector<C>{
            {27, "b starts on a just short of crossing it: the crossing", ln(0, 0, 2 * k, 0),
             ln(k - s * c30, -s / 2, k + k * c30, k / 2), SEP, 0, 0, false,
             {OFS_BRANCH, 0, 0.5, s / (k + s), k, 0, 5 * PI / 6}, k, 0, false},
            {28, "a ends on b just short of the element on crossing it: nothing", ln(0, 0, k, 0),
             ln(k + s - k * c30, -k / 2, k + s + k * c30, k / 2), A_HEAD, 0, 0, false, {OFS_NONE, 0, 0, 0, 0, 0, 0},
             0, 0, false},
            /* the two branches' ends within the tolerance of each other, the
            ** crossing on the neighbour of one: taken as a meeting (a branch at
            ** b's start, a restart at a's), the walk left the loop short of the
            ** crossing, met it from the wrong side and dropped its piece */
            {29, "b starts by a's end just short of crossing the element on: nothing", ln(0, 0, k, 0),
             ln(k + s - s * c30, -s / 2, k + s + k * c30, k / 2), A_HEAD, 0, 0, false, {OFS_NONE, 0, 0, 0, 0, 0, 0},
             0, 0, false},
            {30, "a starts by b's end just short of crossing b's next: nothing",
             ln(s - s * c30, -s / 2, s + k * c30, k / 2), ln(-k, 0, 0, 0), B_HEAD, 0, 0, false,
             {OFS_NONE, 0, 0, 0, 0, 0, 0}, 0, 0, false},
        };
    };
    auto run = [](const C &c, double k) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.what + " at size " + std::to_string(k));
        side_guard sg(c.side);
        fix f;
        pair_in_grid(&f, c.A, c.B, c.link, c.options, k);
        if (c.b_stopped)
            f.b->flags |= BKN_MARK40;
        uint32_t got = ofs_intersect(&f.x, &f.ca, &f.cb);
        expect_step(f, got, c.w, c.pbx, c.pby);
        EXPECT_EQ(f.x.options, c.options);
        EXPECT_EQ((f.b->flags & BKN_MARKER) != 0, c.b_walked);
        bucket_free(f.g);
    };
    for (const C &c : cases)
        run(c, 1);
    const double eps_was = c2d_eps;
    for (double k : {1e-3, 1.0, 1e3}) {
        c2d_eps = eps_was * k;
        for (const C &c : near_ends(k))
            run(c, k);
    }
    c2d_eps = eps_was;
}

/* Pairs that meet twice: the first call reports the crossing nearer a's
** start and leaves 0x1000 set, the second reports the other and clears it.
** Overlaps of collinear segments report the two ends of the overlap; a full
** circle meets itself at its start and its end and nowhere else. */
TEST(OffsetClean, TwoCrossingsOnePerCall)
{
    constexpr uint32_t W = 0x10000;
    constexpr uint32_t PEND = OFX_PENDING, APART = OFX_APART;
    const double S3 = std::sqrt(3.0) / 2;
    struct C {
        int n;
        const char *what;
        prof_elem A, B;
        LINK link;
        uint32_t options;
        want w[2];
    };
    const C cases[] = {
        {1, "b overlaps a's end, same way", ln(0, 0, 2, 0), ln(1, 0, 3, 0), SEP, 0,
         {{OFS_IGNORE, 0x24 | 0x6 * W | 0x400 | PEND | APART, 0.5, 0, 1, 0, PI},
          {OFS_BRANCH, 0x22 | 0x6 * W | 0x200 | APART, 1, 0.5, 2, 0, PI}}},
        {2, "the same in turning: flats running one way are judged as in milling", ln(0, 0, 2, 0),
         ln(1, 0, 3, 0), SEP, OFS_TURNING,
         {{OFS_IGNORE, 0x24 | 0x6 * W | 0x400 | PEND | APART, 0.5, 0, 1, 0, PI},
          {OFS_BRANCH, 0x22 | 0x6 * W | 0x200 | APART, 1, 0.5, 2, 0, PI}}},
        {3, "b inside a, same way: changes nothing", ln(0, 0, 3, 0), ln(1, 0, 2, 0), SEP, 0,
         {{OFS_IGNORE, 0x24 | 0xC * W | 0x400 | PEND | APART, 1.0 / 3, 0, 1, 0, PI},
          {OFS_IGNORE, 0x28 | 0xC * W | 0x800 | APART, 2.0 / 3, 1, 2, 0, PI}}},
        {4, "b overlaps a's end, the other way", ln(0, 0, 2, 0), ln(3, 0, 1, 0), SEP, 0,
         {{OFS_IGNORE, 0x38 | 0xA * W | 0x800 | PEND | APART, 0.5, 1, 1, 0, PI},
          {OFS_STOP, 0x32 | 0xA * W | 0x200 | APART, 1, 0.5, 2, 0, PI}}},
        {5, "the same in turning: nothing", ln(0, 0, 2, 0), ln(3, 0, 1, 0), SEP, OFS_TURNING,
         {{OFS_NONE, 0x38 | 0xA * W | 0x800 | PEND | APART, 0.5, 1, 1, 0, 0},
          {OFS_NONE, 0x32 | 0xA * W | 0x200 | APART, 1, 0.5, 2, 0, 0}}},
        /* upper half of the unit circle against the lower half of the one
        ** about (0, 1): they cross at (+-sqrt(3)/2, 1/2), 60 degrees apart */
        {6, "two arcs crossing twice", arc(0, 0, 1, 0, PI, 1), arc(0, 1, 1, PI, PI, 1), SEP, 0,
         {{OFS_RESTART, PEND | APART, 1.0 / 6, 5.0 / 6, S3, 0.5, PI / 3},
          {OFS_BRANCH, APART, 5.0 / 6, 1.0 / 6, -S3, 0.5, 2 * PI / 3}}},
        {7, "a full circle against itself", arc(0, 0, 1, 0, 2 * PI, 1), {}, SELF, 0,
         {{OFS_RESTART, 0x9 | 0xF * W | 0x100 | 0x800 | PEND | APART, 0, 1, 1, 0, PI},
          {OFS_BRANCH, 0x6 | 0xF * W | 0x200 | 0x400 | APART, 1, 0, 1, 0, PI}}},
        /* the tangents at its ends 1e-5 apart: both turns are pi - 1e-5 */
        {8, "a circle whose end is 1e-5 short of its start", arc(0, 0, 1, 0, 2 * PI - 1e-5, 1), {}, SELF, 0,
         {{OFS_RESTART, 0x9 | 0xF * W | 0x100 | 0x800 | PEND | APART, 0, 1, 1, 0, PI - 1e-5},
          {OFS_BRANCH, 0x6 | 0xF * W | 0x200 | 0x400 | APART, 1, 0, 1, -1e-5, PI - 1e-5}}},
    };
    side_guard sg(0);
    for (const C &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.what);
        fix f;
        pair_in_grid(&f, c.A, c.link == SELF ? c.A : c.B, c.link, c.options);
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE("call " + std::to_string(k + 1));
            uint32_t got = ofs_intersect(&f.x, &f.ca, &f.cb);
            /* on b the crossing lies where it lies on a, but for a
            ** circle's ends: its end point is b's, its start point a's */
            double pbx = c.w[k].pax, pby = c.w[k].pay;
            if (c.link == SELF)
                pbx = (k == 0 ? f.b->next->p.x : f.b->p.x), pby = (k == 0 ? f.b->next->p.y : f.b->p.y);
            expect_step(f, got, c.w[k], pbx, pby);
        }
        bucket_free(f.g);
    }
}

/* Only an arc that closes on itself meets itself. */
TEST(OffsetClean, NoOtherElementMeetsItself)
{
    struct C {
        int n;
        const char *what;
        prof_elem A;
    };
    const C cases[] = {
        {1, "a line", ln(0, 0, 2, 1)},
        {2, "three quarters of a circle", arc(0, 0, 1, 0, 1.5 * PI, 1)},
        {3, "a circle 1e-4 short of closing", arc(0, 0, 1, 0, 2 * PI - 1e-4, 1)},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.what);
        fix f;
        pair_in_grid(&f, c.A, c.A, SELF, 0);
        EXPECT_EQ(ofs_intersect(&f.x, &f.ca, &f.cb), OFS_NONE);
        EXPECT_EQ(f.x.flags & OFX_PENDING, 0u);
        bucket_free(f.g);
    }
}

/* Candidates crossing a at one length: the search keeps the one nearer a's
** start (within 2e-5 counts as as near), then the smaller turn (within
** 2e-5 alike), then the larger curvature of b (the smaller with the side
** flag), then the larger result code; in whatever order the search
** meets them. */
TEST(OffsetClean, SearchTies)
{
    struct cand {
        prof_elem e;
        bool stopped;   /* passed while not cutting (0x40) */
    };
    const prof_elem A = ln(0, 0, 2, 0);
    /* about (1, 0): upward, so a crossing to the left, or downward */
    const cand up = {ln(1, -1, 1, 1), false}, down = {ln(1, 1, 1, -1), false};
    /* through (1, 0) running up, bent to the left (curvature 1) and right (-1) */
    const cand ccw = {arc(0, 0, 1, -PI / 4, PI / 2, 1), false}, cw = {arc(2, 0, 1, 5 * PI / 4, PI / 2, -1), false};
    struct C {
        int n;
        const char *what;
        int side;
        std::vector<cand> cands;
        size_t winner;
        uint32_t result;
        double angle;
    };
    const C cases[] = {
        {1, "nearer first; 1e-5 further is as near and turns less", 0,
         {{ln(2.5, -1, 0.5, 1), false}, {ln(0, -1, 2, 1), false}, {ln(1.00001, -1, 1.00001, 1), false}}, 2, OFS_BRANCH,
         PI / 2},
        {2, "the smaller turn", 0, {up, {ln(0, -1, 2, 1), false}, {ln(2, -1, 0, 1), false}}, 2, OFS_BRANCH, PI / 4},
        {3, "turns 1e-5 apart are alike: the larger curvature", 0, {{ln(1.00001, -1, 0.99999, 1), false}, ccw}, 1,
         OFS_BRANCH, PI / 2},
        {4, "the larger curvature", 0, {up, ccw, cw}, 1, OFS_BRANCH, PI / 2},
        {5, "with the side flag the smaller curvature", 1, {up, ccw, cw}, 2, OFS_RESTART, PI / 2},
        {6, "the larger result: stop over branch over restart", 0, {down, up, {ln(1, -2, 1, 0.5), true}}, 2,
         OFS_STOP, PI / 2},
        {7, "the larger result: branch over restart", 0, {down, up}, 1, OFS_BRANCH, PI / 2},
    };
    for (const C &c : cases) {
        side_guard sg(c.side);
        std::vector<size_t> order(c.cands.size());
        for (size_t i = 0; i < order.size(); i++)
            order[i] = i;
        do {
            std::string ord;
            for (size_t i : order)
                ord += std::to_string(i);
            SCOPED_TRACE(std::to_string(c.n) + " " + c.what + ", order " + ord);
            /* one cell: the search meets the candidates in the order given */
            bucket_ctx *g = grid(BUCKET_ONE_CELL);
            bucket_node *a = make_prof_loop(g, {A}, 0)->first;
            std::vector<bucket_node *> nodes(c.cands.size());
            for (size_t i : order) {
                nodes[i] = make_prof_loop(g, {c.cands[i].e}, 0)->first;
                if (c.cands[i].stopped)
                    nodes[i]->flags |= BKN_MARK40;
            }
            bucket_cursor ca, cb;
            std::memset(&cb, 0, sizeof cb);
            ASSERT_TRUE(bucket_elem_cursor(g, &ca, a));
            ofs_pair pr;
            std::memset(&pr, 0, sizeof pr);
            bucket_query_node(g, a);
            ofs_find_crossing(g, &pr, &ca, &cb, 0 /* cutting */);
            EXPECT_EQ(pr.chosen.result, c.result);
            EXPECT_EQ(pr.chosen.node_b, nodes[c.winner]);
            EXPECT_EQ(cb.node, nodes[c.winner]);
            EXPECT_NEAR(pr.chosen.angle, c.angle, 1e-4);
            EXPECT_NEAR(pr.chosen.point_a.y, 0, 1e-12);
            EXPECT_EQ(pr.at_start.result, OFS_NONE);
            bucket_free(g);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

/* In turning (option 0x1) a crossing takes its entry from the turning
** table: each index where the two tables differ, met by a fixture with
** and without the option, and an index where they agree; a tangency has
** one table for both. */
TEST(OffsetClean, TurningTable)
{
    struct C {
        int n;
        unsigned index;   /* end bits, and 0x10 for b turning to the right */
        prof_elem A, B;
        LINK link;
        uint32_t mill, turn;
        double angle;
    };
    const C cases[] = {
        {1, 0x06, ln(0, 0, 2, 0), ln(2, 0, 3, 1), NEXT, OFS_PASS, OFS_BRANCH, 3 * PI / 4},
        {2, 0x09, ln(0, 0, 2, 0), ln(-1, -1, 0, 0), PREV, OFS_PASS, OFS_NONE, 5 * PI / 4},
        {3, 0x0A, ln(0, 0, 2, 0), ln(3, -1, 2, 0), SEP, OFS_STOP, OFS_NONE, 5 * PI / 4},
        {4, 0x15, ln(0, 0, 2, 0), ln(0, 0, 1, -1), SEP, OFS_STOP, OFS_NONE, 7 * PI / 4},
        {5, 0x16, ln(0, 0, 2, 0), ln(2, 0, 3, -1), NEXT, OFS_PASS, OFS_NONE, 5 * PI / 4},
        {6, 0x19, ln(0, 0, 2, 0), ln(-1, 1, 0, 0), PREV, OFS_PASS, OFS_RESTART, 3 * PI / 4},
        {7, 0x00, ln(0, 0, 2, 0), ln(0.5, -1, 1.5, 3), SEP, OFS_BRANCH, OFS_BRANCH, PI - TH4},
        {8, 0x40, ln(1, 1, -1, 1), arc(0, 0, 1, 0, PI, 1), SEP, OFS_STOP, OFS_STOP, 0},
    };
    side_guard sg(0);
    for (const C &c : cases) {
        for (uint32_t opt : {0u, (uint32_t)OFS_TURNING}) {
            SCOPED_TRACE(std::to_string(c.n) + (opt ? " turning" : " milling"));
            fix f;
            pair_in_grid(&f, c.A, c.B, c.link, opt);
            uint32_t got = ofs_intersect(&f.x, &f.ca, &f.cb);
            if (c.index == 0x40)
                EXPECT_EQ(f.x.flags & 0xFF, 0x40u);
            else
                EXPECT_EQ((f.x.flags & 0xF) + (f.x.sin < 0 ? 0x10u : 0u), c.index);
            EXPECT_EQ(got, opt ? c.turn : c.mill);
            EXPECT_NEAR(f.x.angle, c.angle, 1e-9);
            bucket_free(f.g);
        }
    }
}

/* A crossing within 2e-5 of an element's end does not split it. The open
** loop (0,0) (4,0) (4,2) (1,2) (1,-e) crosses its first element at (1,0),
** e short of its last element's end: the first element is split there, the
** last only when e is above the tolerance, and no element shorter than the
** tolerance is left behind. The one piece runs from the crossing round to
** the last element's end or, split, to the crossing. */
TEST(OffsetClean, NoSplitWithinTheEndTolerance)
{
    struct C {
        int n;
        double e;
        bool last_split;
    };
    const C cases[] = {{1, 1e-5, false}, {2, 1.9e-5, false}, {3, 3e-5, true}, {4, 1e-3, true}};
    side_guard sg(0);
    for (const C &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " e " + std::to_string(c.e));
        bucket_ctx *g = grid();
        bucket_loop *L = make_loop(g, {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {1, 2, 0}, {1, -c.e, 0}}, 0);
        result r = clean_pieces(g, L, nullptr, 0);
        std::vector<vec3> want = {{0, 0, 0}, {1, 0, 0}, {4, 0, 0}, {4, 2, 0}, {1, 2, 0}};
        if (c.last_split)
            want.push_back({1, 0, 0});
        want.push_back({1, -c.e, 0});
        std::vector<vec3> got;
        for (bucket_node *n = L->first; n; n = n->next)
            got.push_back(n->p);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(got[i].x, want[i].x, 1e-12) << "node " << i;
            EXPECT_NEAR(got[i].y, want[i].y, 1e-12) << "node " << i;
        }
        for (size_t i = 0; i + 1 < got.size(); i++)
            EXPECT_GE(std::hypot(got[i + 1].x - got[i].x, got[i + 1].y - got[i].y), 2e-5) << "element " << i;
        ASSERT_EQ(r.pieces.size(), 1u);
        const std::vector<elem_view> &pc = r.pieces[0];
        ASSERT_EQ(pc.size(), 4u);
        EXPECT_NEAR(pc.front().p.x, 1, 1e-12);
        EXPECT_NEAR(pc.front().p.y, 0, 1e-12);
        EXPECT_NEAR(pc.back().q.y, c.last_split ? 0 : -c.e, 1e-12);
        bucket_free(g);
    }
}

/* Pairs that come near without their boxes telling them apart, turned and
** scaled: a crossing beyond an arc's chord, within its sagitta; two arcs
** whose chords lie apart and whose bulges cross; an end half the tolerance
** off the other element. Each is found by the pair's test and by the
** search; an end 40 tolerances off is not. */
TEST(OffsetClean, NearPairsAreMet)
{
    struct geom {
        bool arc;
        double x0, y0, x1, y1;   /* a line */
        double cx, cy, r, a0, sweep;
    };
    auto L = [](double x0, double y0, double x1, double y1) { return geom{false, x0, y0, x1, y1, 0, 0, 0, 0, 0}; };
    auto Ar = [](double cx, double cy, double r, double a0, double sweep) {
        return geom{true, 0, 0, 0, 0, cx, cy, r, a0, sweep};
    };
    const double e = 1e-5;   /* half the tolerance at size 1 */
    struct C {
        int n;
        const char *what;
        geom A, B;
        bool met;
        double px, py;   /* the crossing on a nearest its start, where met */
    };
    const double xc = 0.5 - std::sqrt(1 - 0.99 * 0.99), xa = (4 - 0.0404) / 4;
    const C cases[] = {
        {1, "lines crossing", L(0, 0, 1, 0), L(0.7, -0.3, 0.75, 0.4), true, 0.7 + 0.05 * 0.3 / 0.7, 0},
        {2, "a line across an arc's bulge beyond its chord", Ar(0, 0, 1, -0.3, 0.6),
         L(0.97, 0.01, 1.03, 0.01), true, std::sqrt(1 - 1e-4), 0.01},
        {3, "an arc's bulge across a line, its chord apart", L(0, 0, 1, 0),
         Ar(0.5, -0.99, 1, PI / 2 - 0.2, 0.4), true, xc, 0},
        {4, "two arcs whose chords lie apart", Ar(0, 0, 1, -0.3, 0.6),
         Ar(2, 0, 1.02, PI - 0.3, 0.6), true, xa, -std::sqrt(1 - xa * xa)},
        {5, "an end half the tolerance off a line", L(0, 0, 1, 0), L(0.5, -0.4, 0.5, -e), true, 0.5, 0},
        {6, "an end 40 tolerances off a line", L(0, 0, 1, 0), L(0.5, -0.4, 0.5, -80 * e), false, 0, 0},
    };
    /* the element turned by th about the origin and scaled by k */
    auto make = [](const geom &g, double k, double th) {
        double c = std::cos(th), s = std::sin(th);
        auto px = [&](double x, double y) { return k * (c * x - s * y); };
        auto py = [&](double x, double y) { return k * (s * x + c * y); };
        if (!g.arc)
            return ln(px(g.x0, g.y0), py(g.x0, g.y0), px(g.x1, g.y1), py(g.x1, g.y1));
        return arc(px(g.cx, g.cy), py(g.cx, g.cy), k * g.r, g.a0 + th, g.sweep, 1);
    };
    side_guard sg(0);
    const double eps_was = c2d_eps;
    for (double k : {1e-3, 1.0, 1e3}) {
        c2d_eps = eps_was * k;
        for (double th : {0.0, 0.5, 1.9, 3.6, 5.1}) {
            for (const C &c : cases) {
                SCOPED_TRACE(std::to_string(c.n) + " " + c.what + " k " + std::to_string(k) + " turn " +
                             std::to_string(th));
                const double wx = k * (std::cos(th) * c.px - std::sin(th) * c.py);
                const double wy = k * (std::sin(th) * c.px + std::cos(th) * c.py);
                fix f;
                pair_in_grid(&f, make(c.A, k, th), make(c.B, k, th), SEP, 0, k);
                f.x.first_a = 2, f.x.last_a = -2;   /* as left when nothing is met */
                ofs_intersect(&f.x, &f.ca, &f.cb);
                const bool met = (f.x.flags & 0xF) || (f.x.first_a <= 1 && f.x.last_a >= 0);
                EXPECT_EQ(met, c.met);
                if (c.met && met) {
                    EXPECT_NEAR(f.x.point_a.x, wx, 2 * c2d_eps);
                    EXPECT_NEAR(f.x.point_a.y, wy, 2 * c2d_eps);
                }
                /* the search meets a crossing in a's middle, whichever way it turns */
                if (c.met && c.n <= 4) {
                    ofs_pair pr;
                    std::memset(&pr, 0, sizeof pr);
                    bucket_cursor cb;
                    std::memset(&cb, 0, sizeof cb);
                    bucket_query_node(f.g, f.a);
                    ofs_find_crossing(f.g, &pr, &f.ca, &cb, 0);
                    EXPECT_NE(pr.chosen.result, OFS_NONE);
                    EXPECT_EQ(pr.chosen.node_b, f.b);
                    EXPECT_NEAR(pr.chosen.point_a.x, wx, 1e-9 * k);
                    EXPECT_NEAR(pr.chosen.point_a.y, wy, 1e-9 * k);
                }
                bucket_free(f.g);
            }
        }
    }
    c2d_eps = eps_was;
}
