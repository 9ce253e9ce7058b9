/*
** run_test.cpp -- the program itself, headless, as a new user drives it: a
** design named on the command line (a stepped shaft with two grooves and a
** corner arc, its stock, points and circles with lines standing on them),
** the NC menu, the lathe menu's roughing, thread and lathe drilling and the
** 2-axis drilling by a window. Each run must end cleanly (the sanitised
** build fails the exit on a leak) and every motion file must pass this
** file's reader; the turning moves are measured against the shaft's own
** lines and arcs. Screenshots are left in turnrun/ to be looked at. Points
** are clicked where the program's own view puts their world coordinates.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "database/dsn.h"
#include "png_shot.h"
#include "program_view.h"
#include "toolpath/core/mread.h"
#include "toolpath/rs274_run.h"
#include "toolpath/turning/turn_geom.h"

namespace {

constexpr double PI = 3.14159265358979323846;

/* The shaft over the part as a lathe has it: its face at X 0, the part
** toward -X and the chuck, where the library's turning insert cuts and the
** lathe drill goes in: a face, a chamfer, a groove, a corner arc, a deeper
** groove, shoulders. The screen shows the design at 1024 x 768 as it opens
** with the fit. */
std::vector<tfx::seg> shaft()
{
    using tfx::L;
    std::vector<tfx::seg> v = {L(0, 0, 0, 9),    L(0, 9, 1, 10),    L(1, 10, 10, 10), L(10, 10, 10, 8),
                               L(10, 8, 13, 8),  L(13, 8, 13, 10),  L(13, 10, 20, 10), tfx::A(20, 12, 2, -90, 90),
                               L(22, 12, 22, 14), L(22, 14, 30, 14), L(30, 14, 30, 9), L(30, 9, 31.5, 9),
                               L(31.5, 9, 31.5, 14), L(31.5, 14, 40, 14)};
    return tfx::mirrored_x(v, 0);
}
/* The design file of the running test: every test writes the same one. */
std::string g_dsn;

/* Where the program puts a world point once it has opened and fitted the
** design at 1024 x 768 as the runs below do, asked of the program's own
** view: brought up headless in a child process (a start-up is made once per
** process), it opens the design and maps the origin and the two unit points
** of the top view. The tests then pick by world coordinates whatever scale
** and offsets the fit and the screen give. */
struct screen_map {
    double x0 = NAN, kx = NAN, y0 = NAN, ky = NAN;
};
screen_map map_from_program(const std::string &dsn)
{
    screen_map m;
    int fd[2];
    if (pipe(fd) != 0)
        return m;
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        double out[4] = {NAN, NAN, NAN, NAN};
        if (program_up(1024, 768) == 0 && dsn_open_named(dsn.c_str(), 1, 1, 0) == 0) {
            double o[2], ux[2], uy[2];
            view_oracle({0, 0, 0}, o);
            view_oracle({1, 0, 0}, ux);
            view_oracle({0, 1, 0}, uy);
            out[0] = o[0];
            out[1] = ux[0] - o[0];
            out[2] = o[1];
            out[3] = uy[1] - o[1];
        }
        (void)!write(fd[1], out, sizeof out);
        _exit(0);
    }
    close(fd[1]);
    double got[4];
    if (pid > 0 && read(fd[0], got, sizeof got) == (ssize_t)sizeof got)
        m = {got[0], got[1], got[2], got[3]};
    close(fd[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return m;
}
const screen_map &the_map()
{
    static screen_map m = map_from_program(g_dsn);
    return m;
}
/* The pixel a point falls in, as the drawing's integer positions take it. */
int sx(double x) { return (int)std::floor(the_map().x0 + the_map().kx * x); }
int sy(double y) { return (int)std::floor(the_map().y0 + the_map().ky * y); }
/* A click on the world point (x, y) where the map puts it. */
std::string click_at(const screen_map &m, double x, double y)
{
    return "click " + std::to_string((int)std::floor(m.x0 + m.kx * x)) + " " +
           std::to_string((int)std::floor(m.y0 + m.ky * y)) + "\n";
}

void put(std::vector<uint8_t> *b, const void *p, size_t n)
{
    const uint8_t *c = static_cast<const uint8_t *>(p);
    b->insert(b->end(), c, c + n);
}
void head(std::vector<uint8_t> *b, uint8_t type, uint8_t colour)
{
    uint8_t h[8] = {type, 0, 1, colour, 0, 0, 0, 0};
    put(b, h, 8);
}
void line(std::vector<uint8_t> *b, double x0, double y0, double z0, double x1, double y1, double z1, uint8_t col = 12)
{
    head(b, 2, col);
    double v[6] = {x0, y0, z0, x1, y1, z1};
    put(b, v, sizeof v);
}
void arc(std::vector<uint8_t> *b, double cx, double cy, double r, double a0, double sw)
{
    head(b, 7, 12);
    double v[11] = {cx, cy, 0, 0, 0, 1, std::cos(a0), std::sin(a0), 0, sw, r};
    put(b, v, sizeof v);
}

/* The circles to be drilled: centre X and Y, Z the depth of the line
** standing at the centre. The top one keeps the design's extent, and so
** the screen's fit, as it was. */
std::vector<vec3> circles() { return {{-8, 35, 4}, {-20, 35, 4}, {-32, 40, 4}}; }

/* The design: the shaft, the stock around it, five points each standing on
** a line 6 deep, three circles of diameter 5 each with its line at the
** centre. */
std::vector<uint8_t> design()
{
    std::vector<uint8_t> b(94, 0);
    b[0] = b[1] = 0xE5;
    b[2] = 600 & 255;
    b[3] = 600 >> 8;
    for (const tfx::seg &s : shaft()) {
        if (s.arc)     /* counter-clockwise from where a clockwise arc ends */
            arc(&b, s.c.x, s.c.y, s.r, s.sw < 0 ? s.a0 + s.sw : s.a0, std::fabs(s.sw));
        else
            line(&b, s.p.x, s.p.y, 0, s.q.x, s.q.y, 0);
    }
    line(&b, 2, 0, 0, 2, 16, 0, 10);
    line(&b, 2, 16, 0, -42, 16, 0, 10);
    line(&b, -42, 16, 0, -42, 0, 0, 10);
    for (double x : {-35, -28, -21, -14, -7}) {
        head(&b, 1, 14);
        double p[3] = {x, 30, 0};
        put(&b, p, sizeof p);
        line(&b, x, 30, 0, x, 30, -6, 9);
    }
    for (const vec3 &c : circles()) {
        arc(&b, c.x, c.y, 2.5, 0, 2 * PI);
        line(&b, c.x, c.y, 0, c.x, c.y, -c.z, 9);
    }
    return b;
}

/* The program in bin run headless at 1024 x 768 on the script, written to
** dir/name.txt, its words kept in dir/name.err; the configuration read from
** cfg when one is named. Its exit status; the sanitisers' words in its
** output fail the test. */
int program_run(const std::string &dir, const std::string &name, const std::string &script, const std::string &bin,
                const std::string &cfg, const std::string &args)
{
    std::string sp = dir + "/" + name + ".txt";
    std::ofstream(sp) << script;
    int st = interp::shell_status((cfg.empty() ? "" : "quirmex='" + cfg + "' ") + bin + "/quirmex --headless --script=" +
                                  sp + " --size=1024x768 " + args + " > " + dir + "/" + name + ".err 2>&1");
    std::string err = interp::slurp_file(dir + "/" + name + ".err");
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err.substr(0, 4000);
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err.substr(0, 4000);
    return st;
}

class Run : public ::testing::Test {
protected:
    std::string dir, dsn;
    void SetUp() override
    {
        ASSERT_NE(getenv("QX_BIN_DIR"), nullptr);
        mkdir("turnrun", 0755);
        char t[] = "/tmp/qx_turnrun_XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        dsn = dir + "/shaft.dsn";
        std::vector<uint8_t> b = design();
        std::ofstream(dsn, std::ios::binary).write((const char *)b.data(), (std::streamsize)b.size());
        g_dsn = dsn;
        ASSERT_TRUE(std::isfinite(the_map().kx) && std::isfinite(the_map().ky)) << "the program could not map the design";
    }
    void TearDown() override
    {
        if (getenv("QX_KEEP_RUN"))      /* the files kept to be looked at */
            return;
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }
    /* Runs the program on the design with the script; its exit status. */
    int run(const std::string &name, const std::string &script)
    {
        return program_run(dir, name, script, getenv("QX_BIN_DIR"), "", dsn);
    }
    std::string shot(const std::string &n) { return "screenshot turnrun/" + n + ".png\n"; }
};

/* The main menu to the lathe menu: NC, the machine list, Lathe. */
const char to_lathe[] = "wait 300\nkey n\nwait 100\nkey m\nwait 100\nclick 40 87\nwait 200\n";
const char to_2axis[] = "wait 300\nkey n\nwait 100\nkey m\nwait 100\nclick 40 109\nwait 200\n";
/* The tool bar's "draw the view again". */
const char redraw[] = "click 171 13\nwait 300\n";

/* A click on the world point (x, y). */
std::string click_at(double x, double y) { return click_at(the_map(), x, y); }

TEST_F(Run, RoughAndFinishTheChainedShaft)
{
    std::string out = dir + "/rough.nc";
    char s[2048];
    std::snprintf(s, sizeof s,
                  "%s"
                  "key t\nwait 100\n"
                  "click %d %d\nwait 300\n"     /* the face near its start: the profile starts */
                  "click %d %d\nwait 300\n"     /* the last shoulder: it stops */
                  "click %d %d\nwait 300\n"     /* the stock from its right side, nearer its start */
                  "click %d %d\nwait 300\n"     /* to its left side */
                  "file %s\nwait 300\n"
                  "key enter\nwait 100\n"       /* tool 1 of the library */
                  "key tab x2\nkey b\n"         /* cut: both */
                  "key tab x13\ntext 0\n"       /* no lead-in */
                  "wait 100\n%s"
                  "key enter\nwait 100\n%s"     /* the feeds page */
                  "key enter\nwait 100\n"
                  "key k\nwait 100\ntext 6\\t22\\t0\\n\n"   /* the home point */
                  "wait 500\n%s"
                  "key escape\nwait 100\nkey q\n",
                  to_lathe, sx(0), sy(2), sx(-35), sy(14), sx(2), sy(6), sx(-42), sy(6), out.c_str(),
                  shot("rough_form").c_str(), shot("rough_feeds").c_str(), shot("rough_done").c_str());
    EXPECT_EQ(run("rough", s), 0);
    mr_file m = mr_read(out);
    ASSERT_TRUE(m.ok) << mr_bytes(out).size();
    std::vector<tfx::seg> prof = shaft();
    std::vector<vec3> pl = tfx::polyline(prof, 0.01);
    /* The library's tool 1: an 80-degree insert, edges at 5 and 85 degrees,
    ** nose .031. The records hold its programmed point, the tip, R below and
    ** R toward -X of the nose centre; the home point typed as 6, 22 is
    ** written the same way. */
    const double R = 0.031, tol = 1e-3;
    tool_rec t{};
    t.dim3 = 85;
    t.dim4 = 5;
    t.corner_radius = R;
    tfx::insert_model ins = tfx::real_insert(t, 200);
    std::vector<tfx::move> mv = tfx::moves_of(m);
    ASSERT_FALSE(mv.empty());
    for (tfx::move &v : mv)
        v = tfx::shifted(v, R, R);
    EXPECT_NEAR(mv.front().p.x, 6, 1e-4);
    EXPECT_NEAR(mv.front().p.y, 22, 1e-4);
    int feeds = 0, inside = 0;
    double lo = 1e300;
    std::vector<tfx::move> cuts;
    std::copy_if(mv.begin(), mv.end(), std::back_inserter(cuts), tfx::cutting);
    std::string at;
    const double worst = tfx::swept_least(ins, cuts, pl, &at);
    for (const tfx::move &v : cuts) {
        feeds++;
        std::vector<vec3> dense = tfx::along(v, 0.05);
        for (size_t k = 0; k < dense.size(); k++) {
            lo = std::min(lo, tfx::dist_to(prof, dense[k]));
            if (k % 5 == 0)
                inside += tfx::in_part(pl, dense[k]);
        }
    }
    EXPECT_GT(feeds, 100);
    EXPECT_EQ(inside, 0);
    EXPECT_GE(lo, R - tol);
    EXPECT_GE(worst, -tol) << "the insert cuts in at " << at;
    /* and the roughing takes the stock off down to the profile: over the
    ** shoulders the lowest pass comes within a rough step or two of the
    ** profile's keep-off, not just near the face */
    for (double x : {-38.0, -26.0, -14.0, -6.0}) {
        SCOPED_TRACE(x);
        double top = -1e300, low = 1e300;
        for (const tfx::seg &g : prof)
            if (!g.arc && std::min(g.p.x, g.q.x) <= x && std::max(g.p.x, g.q.x) >= x && g.p.x != g.q.x)
                top = std::max(top, g.p.y + (g.q.y - g.p.y) * (x - g.p.x) / (g.q.x - g.p.x));
        for (const tfx::move &v : mv)
            if (v.code == 1 && std::fabs(v.p.y - v.q.y) < 1e-6 && std::min(v.p.x, v.q.x) <= x &&
                std::max(v.p.x, v.q.x) >= x)
                low = std::min(low, v.p.y);
        ASSERT_GT(top, 0);
        EXPECT_LT(low - top, 0.25);
    }
}

/* A thread on the shaft's cylinder between the corner arc and the deep
** groove: the line picked as a single entity, the library's threading tool
** and a material, the pitch typed as a length and shown as threads per
** inch, the lead-in typed as a length and shown in pitches. The motion file
** holds the thread record as typed, then the thread at depth 0 (the tip on
** the line) from a rapid in from a point clear of it to one straight out,
** lead-in and lead-out included, then the end of the cycle. */
TEST_F(Run, ThreadOnTheShaft)
{
    std::string out = dir + "/thread.nc";
    std::string s = std::string(to_lathe) + "key h\nwait 100\n" +
                    "click 40 65\nwait 100\n" +                       /* single entities */
                    click_at(-24, 14) + "wait 300\n" +                 /* the line, near its right end */
                    "file " + out + "\nwait 300\n" + shot("thread_tools") +
                    "click 590 217\nwait 200\n" +                     /* 5 Threading 60 */
                    "key tab x3\ntext .05\nkey tab\nkey t\n"         /* pitch .05: 20 per inch */
                    "key tab\ntext .0307\nkey tab\ntext .008\nkey tab\ntext .001\nkey tab\ntext 29\n"
                    "key tab\ntext 2\nkey tab\ntext 3\n"              /* spring passes, starts */
                    "key tab\ntext .1\nkey tab\nkey p\n"              /* lead-in .1: 2 pitches */
                    "key tab\ntext .3\nwait 100\n" +                   /* lead-out */
                    shot("thread_form") + "key enter\nwait 200\n" +   /* the feeds page */
                    "click 243 87\nwait 200\nclick 600 179\nwait 200\n" +   /* 3 Mild steel 1018 */
                    shot("thread_feeds") + "key enter\nwait 200\n" +
                    "key k\nwait 100\ntext 2\\t20\\t0\\n\nwait 500\n" +   /* the home point */
                    shot("thread_done") + redraw + shot("thread_redrawn") + "key escape\nwait 100\nkey q\n";
    EXPECT_EQ(run("thread", s), 0);
    mr_file m = mr_read(out);
    ASSERT_TRUE(m.ok) << mr_bytes(out).size();

    /* The tool and its feeds: tool 5 of the lathe section, its lathe code
    ** 5, material 3 and the spindle speed its surface speed (100 feet a
    ** minute) gives at the thread's diameter, 28. */
    const double R = 0.004;     /* the threading tool's nose; the records hold its tip */
    int tools = 0;
    for (const mr_rec &r : m.recs) {
        if (r.code == 9) {
            ASSERT_EQ(r.data.size(), 34u);
            EXPECT_EQ(mr_u16(r.data, 16) >> 8, 5);
            EXPECT_EQ(mr_f32(r.data, 0), (float)R);
            tools++;
        } else if (r.code == 201) {
            ASSERT_EQ(r.data.size(), 36u);
            EXPECT_EQ(mr_u16(r.data, 12), 5);
            EXPECT_EQ(mr_u16(r.data, 14), (int)std::trunc(100 * 12 / (PI * 28)));
            EXPECT_EQ(mr_u16(r.data, 32) >> 6, 3);
        }
    }
    EXPECT_EQ(tools, 1);

    /* The thread record as typed: outside, the tool working above the line
    ** as the roughing's does (side 1); depth, first and last cut, the pitch
    ** as a length, the infeed angle; starts at 22, spring passes at 24. */
    uint8_t want[42] = {};
    auto f32 = [&want](size_t at, double v) {
        float f = (float)v;
        std::memcpy(want + at, &f, 4);
    };
    auto i16 = [&want](size_t at, int v) {
        int16_t k = (int16_t)v;
        std::memcpy(want + at, &k, 2);
    };
    i16(0, 1);
    f32(2, .0307);
    f32(6, .008);
    f32(10, .001);
    f32(14, 1.0 / 20);
    f32(18, 29);
    i16(22, 3);
    i16(24, 2);
    size_t t = 0;
    while (t < m.recs.size() && m.recs[t].code != 84)
        t++;
    ASSERT_LT(t, m.recs.size());
    EXPECT_EQ(mr_count(m, 84), 1);
    EXPECT_EQ(m.recs[t].words, 21);
    EXPECT_EQ(m.recs[t].data, std::vector<uint8_t>(want, want + 42));

    /* Before it the rapid to the home point typed as 2, 20. */
    ASSERT_GT(t, 0u);
    EXPECT_EQ(m.recs[t - 1].code, 0);
    EXPECT_NEAR(mr_f32(m.recs[t - 1].data, 0), 2, 1e-5);
    EXPECT_NEAR(mr_f32(m.recs[t - 1].data, 4), 20 - R, 1e-5);

    /* After it a rapid to the approach distance (.05) over the start, the
    ** lead-in's 2 pitches before its end at -22, and one in to the line at
    ** Y 14; feeds along it to the lead-out's .3 beyond -30, toward the
    ** chuck without a step back; a rapid straight out; then the end of the
    ** cycle, and the rapid home. */
    std::vector<float> xs;
    std::vector<int> codes;
    size_t k = t + 1;
    for (; k < m.recs.size() && m.recs[k].code != 80; k++) {
        const mr_rec &r = m.recs[k];
        if (r.code == 220)
            continue;
        SCOPED_TRACE(k);
        ASSERT_TRUE(r.code == 0 || r.code == 1);
        bool clear = codes.empty() || (r.code == 0 && codes.back() == 1);
        EXPECT_NEAR(mr_f32(r.data, 4), clear ? 14.05 : 14, 1e-5);
        EXPECT_EQ(mr_f32(r.data, 8), 0.0f);
        xs.push_back(mr_f32(r.data, 0));
        codes.push_back(r.code);
    }
    ASSERT_LT(k, m.recs.size());
    ASSERT_GE(xs.size(), 5u);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(codes.back(), 0);
    for (size_t i = 2; i + 1 < codes.size(); i++)
        EXPECT_EQ(codes[i], 1);
    EXPECT_NEAR(xs[0], -21.9, 1e-5);
    EXPECT_NEAR(xs[1], -21.9, 1e-5);
    EXPECT_NEAR(xs[xs.size() - 2], -30.3, 1e-5);
    EXPECT_NEAR(xs.back(), -30.3, 1e-5);
    EXPECT_TRUE(std::is_sorted(xs.rbegin(), xs.rend()));
    EXPECT_EQ(mr_count(m, 80), 1);
    ASSERT_EQ(k + 2, m.recs.size());
    EXPECT_EQ(m.recs[k + 1].code, 0);
    EXPECT_EQ(m.recs[k + 1].data, m.recs[t - 1].data);

    /* The pass lies on the picked line: once the command is over the trace
    ** shows there as a redraw of the view shows it, not the line drawn back
    ** over it when its highlight went. */
    ::shot done, again;
    ASSERT_TRUE(png_load("turnrun/thread_done.png", &done));
    ASSERT_TRUE(png_load("turnrun/thread_redrawn.png", &again));
    ASSERT_EQ(done.w, again.w);
    int y = sy(14), differ = 0;
    for (int x = sx(-29.5); x <= sx(-22.5); x++)
        differ += done.px[(size_t)y * done.w + x] != again.px[(size_t)y * again.w + x];
    EXPECT_EQ(differ, 0) << "along the pass, see turnrun/thread_done.png";
}

/* A hole on the axis at the face, drilled toward the chuck. */
TEST_F(Run, LatheDrillingOnTheAxis)
{
    std::string out = dir + "/ldrill.nc";
    std::string s = std::string(to_lathe) + "key d\nwait 100\nkey k\nwait 100\ntext 0\\t0\\t0\\n\nwait 50\nfile " +
                    out + "\nwait 100\nkey enter\nwait 100\n" + shot("ldrill_form") +
                    "key enter\nwait 100\nkey enter\nwait 300\n" +
                    "key k\nwait 100\ntext 10\\t5\\t0\\n\nwait 300\n" +   /* the home point */
                    shot("ldrill_done") + "key f\nwait 100\nkey escape\nwait 100\nkey q\n";
    EXPECT_EQ(run("ldrill", s), 0);
    mr_file m = mr_read(out);
    ASSERT_TRUE(m.ok);
    /* one cycle; the rapid before it: X at the clearance */
    for (size_t i = 1; i < m.recs.size(); i++) {
        if (m.recs[i].code != 81)
            continue;
        ASSERT_EQ(m.recs[i].data.size(), 34u);
        EXPECT_EQ(m.recs[i - 1].code, 0);
        EXPECT_EQ(mr_f32(m.recs[i - 1].data, 0), mr_f32(m.recs[i].data, 26));
    }
    int cycles = mr_count(m, 81), holes = mr_count(m, 82), ends = mr_count(m, 80);
    EXPECT_EQ(cycles, 1);
    EXPECT_EQ(holes, 1);
    EXPECT_EQ(ends, 1);
}


/* 2-axis drilling of the points and circles, each with its line standing
** at the point or the centre: all circles and points taken, a window with
** accumulation around all of them, Done, the start point, Done. */
TEST_F(Run, DrillingPointsAndCirclesByAWindow)
{
    std::string out = dir + "/drill.nc";
    std::string s = std::string(to_2axis) + "key d\nfile " + out + "\nwait 300\n" +
                    "key enter\nwait 200\n" +                       /* tool 1 of the library */
                    "click 300 160\nwait 100\nkey a\nwait 100\n" +   /* all full circles and points */
                    shot("drill_form") + "key enter\nwait 200\nkey enter\nwait 300\n" +
                    "click 40 175\nwait 200\n" +                    /* accumulate */
                    "key w\nwait 300\n" + click_at(-37, 27) + "wait 300\n" + click_at(-5, 43) + "wait 300\n" +
                    shot("drill_picked") + "click 40 285\nwait 300\n" +   /* done */
                    "key k\nwait 100\ntext 0\\t30\\t0\\n\nwait 300\n" +   /* the start point */
                    "click 40 285\nwait 300\n" + shot("drill_menu") +   /* done: nothing more */
                    "key f\nwait 300\n" + shot("drill_done") + redraw + shot("drill_redrawn") +
                    "key escape\nwait 100\nkey q\n";
    EXPECT_EQ(run("drill", s), 0);
    mr_file m = mr_read(out);
    ASSERT_TRUE(m.ok);

    /* Every hole, nearest first from the start point (0, 30), which
    ** alternates between the row of points and the circles; each as deep as
    ** its line plus the drill's point (diameter .25, 118 degrees). */
    std::vector<vec3> left;      /* x, y and the line's depth */
    for (double x : {-35, -28, -21, -14, -7})
        left.push_back({x, 30, 6});
    for (const vec3 &c : circles())
        left.push_back(c);
    std::vector<vec3> want;
    vec3 at{0, 30, 0};
    while (!left.empty()) {
        auto d = [&at](const vec3 &h) { return std::hypot(h.x - at.x, h.y - at.y); };
        std::sort(left.begin(), left.end(), [&d](const vec3 &a, const vec3 &b) { return d(a) < d(b); });
        ASSERT_TRUE(left.size() == 1 || d(left[1]) - d(left[0]) > 0.1);   /* no near tie */
        at = left.front();
        want.push_back(at);
        left.erase(left.begin());
    }
    ASSERT_EQ(want[1].y, 35);   /* a circle second: the order is not the rows' */
    const double tip = 0.125 / std::tan(59 * PI / 180);
    std::vector<const mr_rec *> holes;
    for (const mr_rec &r : m.recs)
        if (r.code == 82)
            holes.push_back(&r);
    ASSERT_EQ(holes.size(), want.size());
    for (size_t i = 0; i < holes.size(); i++) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> &d = holes[i]->data;
        ASSERT_EQ(d.size(), 16u);
        EXPECT_EQ(mr_f32(d, 0), (float)want[i].x);
        EXPECT_EQ(mr_f32(d, 4), (float)want[i].y);
        EXPECT_EQ(mr_f32(d, 8), 0.0f);
        EXPECT_NEAR(mr_f32(d, 12), want[i].z + tip, 1e-5);
    }
    EXPECT_EQ(mr_count(m, 81), 1);
    EXPECT_EQ(mr_count(m, 80), 1);
}

/* Drilling with accumulation off, as it starts: each click drills its
** circle at once; Done, or Back once holes are written, leads to the
** drilling menu, whose Finish keeps a whole file with every hole picked. */
TEST_F(Run, DrillingHoleByHoleWithoutAccumulation)
{
    struct {
        const char *name;
        int clicked;        /* circles clicked, in the order of circles() */
        const char *leave;  /* the selection's Done or Back */
    } cases[] = {
        {"drill_done", 3, "click 40 285\n"},
        {"drill_back", 2, "click 40 329\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir + "/" + c.name + ".nc";
        std::string s = std::string(to_2axis) + "key d\nfile " + out + "\nwait 300\n" +
                        "key enter\nwait 200\n" +                       /* tool 1 of the library */
                        "click 300 160\nwait 100\nkey a\nwait 100\n" +   /* all full circles and points */
                        "key enter\nwait 200\nkey enter\nwait 300\n";
        for (int i = 0; i < c.clicked; i++) {
            const vec3 h = circles()[(size_t)i];
            s += click_at(h.x + 2.5, h.y) + "wait 300\n";      /* on the circle */
        }
        /* F1 tells how the hole picking ends; Esc closes the help */
        s += "key f1\nwait 300\n" + shot(std::string(c.name) + "_help") + "key escape\nwait 200\n";
        s += shot(std::string(c.name) + "_picked") + c.leave + "wait 300\n" + shot(std::string(c.name) + "_menu") +
             "key f\nwait 300\nkey escape\nwait 100\nkey q\n";
        EXPECT_EQ(run(c.name, s), 0);
        mr_file m = mr_read(out);
        ASSERT_TRUE(m.ok);
        std::vector<const mr_rec *> holes;
        for (const mr_rec &r : m.recs)
            if (r.code == 82)
                holes.push_back(&r);
        ASSERT_EQ(holes.size(), (size_t)c.clicked);
        for (int i = 0; i < c.clicked; i++) {
            EXPECT_EQ(mr_f32(holes[(size_t)i]->data, 0), (float)circles()[(size_t)i].x);
            EXPECT_EQ(mr_f32(holes[(size_t)i]->data, 4), (float)circles()[(size_t)i].y);
        }
        EXPECT_EQ(mr_count(m, 81), 1);
        EXPECT_EQ(mr_count(m, 80), 1);
        EXPECT_EQ(mr_count(m, 210), 0) << "no incomplete mark";
    }
}

/* The program ended while the roughing waits in its chaining: nothing it
** took for the chaining may be left (the sanitiser reports it at the exit). */
TEST_F(Run, EndedInTheMiddleOfTheChaining)
{
    char s[512];
    std::snprintf(s, sizeof s, "%skey t\nwait 100\nclick %d %d\nwait 300\n", to_lathe, sx(0), sy(4.5));
    EXPECT_EQ(run("cut_short", s), 0);
}

/* ---- a millimetre session, as a new user meets it ------------------------ */

/* A millimetre session of its own: a scratch folder holding the shipped
** configuration, which the program reads there (a script switches it to
** millimetres), and the program run on a script in it; the folder goes at
** the end unless QX_KEEP_RUN asks to keep it. */
struct mm_session {
    std::string bin, dir, cfg;
    bool        ok = false;
    mm_session()
    {
        const char *b = getenv("QX_BIN_DIR");
        mkdir("turnrun", 0755);
        char t[] = "/tmp/qx_turnmm_XXXXXX";
        if (!b || !mkdtemp(t))
            return;
        bin = b, dir = t, cfg = dir + "/cfg/";
        mkdir(cfg.c_str(), 0755);
        ok = system(("cp '" + bin + "/quirmex.cfg' '" + cfg + "'").c_str()) == 0;
    }
    ~mm_session()
    {
        if (!dir.empty() && !getenv("QX_KEEP_RUN"))
            (void)!system(("rm -rf '" + dir + "'").c_str());
    }
    /* Its exit status; the sanitisers' words in its output fail the test. */
    int run(const std::string &name, const std::string &script, const std::string &args)
    {
        return program_run(dir, name, script, bin, cfg, args);
    }
};

/* System, Units: millimetres; then Create, Lines, Connected (lines), the
** points keyed in. */
std::string mm_lines(std::initializer_list<const char *> points)
{
    std::string s = "wait 300\nkey s\nwait 100\nkey u\nwait 100\nkey escape\nwait 100\n"
                    "key c\nwait 100\nkey l\nwait 100\nkey c\nwait 100\nkey enter\nwait 100\n";
    for (const char *p : points)
        s += std::string("key k\nwait 100\ntext ") + p + "\\n\nwait 100\n";
    return s;
}

/* The home point keyed in, the screen shot once the paths are drawn, Esc as
** many times as given and the program quit. */
std::string home_and_quit(const char *home, int ms, const char *shot, int escapes)
{
    std::string s = std::string("key k\nwait 100\ntext ") + home + "\\n\nwait " + std::to_string(ms) +
                    "\nscreenshot turnrun/" + shot + ".png\n";
    for (int i = 0; i < escapes; i++)
        s += "key escape\nwait 100\n";
    return s + "key q\n";
}

/* A new user switches the shipped configuration to millimetres, draws a
** stepped shaft (diameter 20 toward the chuck, 40 toward the free end, the
** lathe's Z along X) and its bar as a rectangle from the axis, saves it, and
** turns it. */
class RunMm : public ::testing::Test {
protected:
    mm_session         session;
    const std::string &bin = session.bin, &dir = session.dir, &cfg = session.cfg;
    const std::string  dsn = dir + "/shaft.dsn", nc = dir + "/shaft.nc";
    screen_map         sm;
    void SetUp() override
    {
        ASSERT_TRUE(session.ok);
        /* Millimetres, the four points of the lines; Back; Rectangle by two
        ** corners; the view fitted; File, Save as. */
        std::string make = mm_lines({"-100\\t10\\t0", "-70\\t10\\t0", "-70\\t20\\t0", "-40\\t20\\t0"});
        make += "key back\nwait 100\nkey r\nwait 100\nkey k\nwait 100\ntext -105\\t0\\t0\\n\nwait 100\n"
                "key k\nwait 100\ntext -35\\t25\\t0\\n\nwait 100\nkey escape\nwait 100\nkey escape\nwait 100\n"
                "click 17 13\nwait 300\nscreenshot turnrun/mm_made.png\nkey f\nwait 100\nkey s\nfile " + dsn +
                "\nwait 300\nkey escape\nwait 100\nkey q\n";
        EXPECT_EQ(run("make", make, ""), 0);
        ASSERT_FALSE(interp::slurp_file(dsn).empty()) << "the design was not saved";
        EXPECT_NE(interp::slurp_file(cfg + "quirmex.cfg").find("\nUNITS         M"), std::string::npos);
        sm = map_from_program(dsn);
        ASSERT_TRUE(std::isfinite(sm.kx) && std::isfinite(sm.ky));
    }
    int run(const std::string &name, const std::string &script, const std::string &args)
    {
        return session.run(name, script, args);
    }
    /* NC, the lathe, Turn: the profile from its smaller diameter to the
    ** last line; the bar from its right side, near the axis, to its left
    ** side; the motion file. */
    std::string turn_picked() const
    {
        return std::string(to_lathe) + "key t\nwait 100\n" + click_at(sm, -95, 10) + "wait 300\n" +
               click_at(sm, -45, 20) + "wait 300\n" + click_at(sm, -35, 5) + "wait 300\n" + click_at(sm, -105, 5) +
               "wait 300\nfile " + nc + "\nwait 300\n";
    }
    /* The Turn form's script run on the design; the motion file it wrote. */
    mr_file turned(const std::string &name, const std::string &script)
    {
        EXPECT_EQ(run(name, script, dsn), 0);
        return mr_read(nc);
    }
    /* The insert records: each the tool given, its second edge as given. */
    static int inserts_of(const mr_file &m, int tool, float edge)
    {
        int n = 0;
        for (const mr_rec &r : m.recs)
            if (r.code == 9) {
                EXPECT_GE(r.data.size(), 18u);
                EXPECT_EQ(mr_u16(r.data, 16) >> 8, tool);
                EXPECT_EQ(mr_f32(r.data, 12), edge);
                n++;
            }
        return n;
    }
    /* The lathe post's program (diameters) run by the interpreter as a
    ** lathe moves as the motion file does, at the speed given. */
    void posted_as_the_file(const std::vector<tfx::move> &mv, long rpm)
    {
        interp::lathe_program p = interp::post_lathe(bin + "/qxpost", nc, dir, "-d", true, interp::lathe_inserts(0.8));
        ASSERT_EQ(p.post_status, 0) << p.post_said;
        EXPECT_NE(p.text.find("G21"), std::string::npos);
        EXPECT_NE(p.text.find("S" + std::to_string(rpm) + " M3"), std::string::npos) << p.text.substr(0, 400);
        if (interp::rs274_at().empty())
            return;
        ASSERT_TRUE(p.interpreted) << p.interp_said;
        EXPECT_EQ(interp::complaints(p.interp_said), "");
        ASSERT_EQ(p.unread, 0);
        EXPECT_EQ(p.speed, (double)rpm);
        interp::expect_lathe_path(interp::lathe_points(p.moves), tfx::ends_of(mv), 2e-4, 2e-4,
                                  interp::lathe_kinds(p.moves), tfx::kinds_of(mv));
    }
};

/* The spindle speed of the Default material's third class (91.44 m/min)
** at the bar's diameter, 50. */
const long mm_rpm = (long)std::trunc(91.44 * 1000 / (PI * 50));

/* The shaft's own lines. */
const std::vector<tfx::seg> mm_prof = {tfx::L(-100, 10, -70, 10), tfx::L(-70, 10, -70, 20), tfx::L(-70, 20, -40, 20)};

/* Every move as nose centres (the records hold the tip, R below the centre
** and R from it toward the cut), against the shaft and the axis: no point
** inside the part or below the axis, the nose's least margin within tol of
** none, and the insert (its nose and the edges leaving it at edge1 and
** edge2) swept along the move never deeper into the shaft than tol; the
** margin and the feeds for the test to judge. */
struct nose_check {
    int feeds = 0, inside = 0, below = 0;
    double worst = 1e300, flank = 1e300;
    std::string where, flank_where;
};
nose_check check_nose(std::vector<tfx::move> mv, double tip_dx, double R, double tol, double edge1, double edge2)
{
    nose_check k;
    std::vector<vec3> pl = tfx::polyline(mm_prof, 0.1);
    tool_rec t{};
    t.dim3 = edge1, t.dim4 = edge2, t.corner_radius = R;
    const tfx::insert_model ins = tfx::real_insert(t, 300);
    for (tfx::move &v : mv)
        v = tfx::shifted(v, tip_dx, R);
    k.flank = tfx::swept_least(ins, mv, pl, &k.flank_where);
    for (const tfx::move &v : mv) {
        k.feeds += tfx::cutting(v);
        for (const vec3 &p : tfx::along(v, 0.05)) {
            double d = tfx::dist_to(mm_prof, p) - R;
            if (d < k.worst) {
                k.worst = d;
                k.where = std::to_string(p.x) + " " + std::to_string(p.y);
            }
            k.inside += tfx::in_part(pl, p);
            k.below += p.y < R - tol;
        }
    }
    EXPECT_EQ(k.inside, 0);
    EXPECT_EQ(k.below, 0);
    EXPECT_GE(k.worst, -tol) << "the nose cuts in at " << k.where;
    EXPECT_GE(k.flank, -tol) << "the insert cuts in on " << k.flank_where;
    return k;
}

/* Turn with tool 1, the form's defaults (Down, from right; pass angle 180;
** nose 0.8; rough step 1), the feeds; the home point. The bar comes off
** down to the larger diameter without the nose touching the shaft; the
** spindle speed is the first material's surface speed at the bar's
** diameter; the post's program moves as the motion file does. */
TEST_F(RunMm, StepShaftTurnedPostedAndInterpreted)
{
    std::string turn = turn_picked() + "key enter\nwait 100\nscreenshot turnrun/mm_form.png\nkey enter\nwait 100\n"
                       /* Esc on the feeds page: the first page again, its tool
                       ** prompt offering the tool taken, which Enter takes */
                       "key escape\nwait 300\nscreenshot turnrun/mm_again.png\nkey enter\nwait 300\n"
                       "key enter\nwait 100\nscreenshot turnrun/mm_feeds.png\nkey enter\nwait 100\n"
                       + home_and_quit("-20\\t40\\t0", 500, "mm_done", 1);
    mr_file m = turned("turn", turn);
    ASSERT_TRUE(m.ok) << mr_bytes(nc).size();

    /* The tool record: millimetres, and the speed of the Default material's
    ** third class at the bar's diameter. */
    int tools = 0;
    for (const mr_rec &r : m.recs)
        if (r.code == 201) {
            ASSERT_EQ(r.data.size(), 36u);
            EXPECT_EQ((int16_t)mr_u16(r.data, 14), mm_rpm);
            EXPECT_TRUE(mr_u16(r.data, 32) & 4) << "millimetres";
            tools++;
        }
    EXPECT_EQ(tools, 1);
    /* the insert as the library gives it: tool 1, edges at 85 and 5 degrees
    ** (the form's allowance is no edge of it) */
    EXPECT_EQ(inserts_of(m, 1, 5.0f), 1);

    /* The passes, from the nose centre: the records hold the tip, R below
    ** and toward -X of it. */
    const double R = 0.8, step = 1, tol = 0.02;
    std::vector<tfx::move> mv = tfx::moves_of(m);
    ASSERT_FALSE(mv.empty());
    nose_check k = check_nose(mv, R, R, tol, 85, 5);
    EXPECT_GT(k.feeds, 5);
    for (double x : {-68.0, -55.0, -42.0}) {
        SCOPED_TRACE(x);
        std::vector<double> h;
        for (const tfx::move &v : mv)
            if (v.code == 1 && std::fabs(v.p.y - v.q.y) < 1e-4 && std::min(v.p.x, v.q.x) + R <= x &&
                std::max(v.p.x, v.q.x) + R >= x)
                h.push_back(v.p.y + R);
        std::sort(h.begin(), h.end());
        ASSERT_FALSE(h.empty());
        EXPECT_LE(h.front() - (20 + R), step + 1e-4);
        EXPECT_GE(h.back(), 25 - step);
    }
    posted_as_the_file(mv, mm_rpm);
}

/* The same shaft turned from the left, the way its shoulder faces: Down,
** from left, pass angle 0, the back-turning insert (tool 6), rough and
** finish. The bar comes off over the whole shaft, the finishing pass runs at
** the nose radius from the smaller diameter up the shoulder and along the
** larger one, nothing enters the shaft or crosses the axis, and the post's
** program moves as the motion file does. */
TEST_F(RunMm, StepShaftFromTheLeftFinishedPostedAndInterpreted)
{
    std::string turn = turn_picked() + "text 6\\n\nwait 300\n"
                       "click 320 103\nwait 100\nkey space\nwait 100\n"          /* Down, from left */
                       "click 280 122\nwait 100\nkey space\nwait 100\nkey space\nwait 100\n"   /* Both */
                       "click 580 84\nwait 100\nkey end\nkey backspace x14\ntext 0\nkey tab\nwait 100\n"
                       "screenshot turnrun/mm_left_form.png\nkey enter\nwait 200\n"
                       "screenshot turnrun/mm_left_feeds.png\nkey enter\nwait 200\n"
                       + home_and_quit("-120\\t40\\t0", 1000, "mm_left_done", 2);
    mr_file m = turned("left", turn);
    ASSERT_TRUE(m.ok) << mr_bytes(nc).size();
    EXPECT_EQ(inserts_of(m, 6, 175.0f), 1);
    /* tool 6 holds its nose centre R up and R toward -X of the tip */
    const double R = 0.8, tol = 0.02;
    std::vector<tfx::move> mv = tfx::moves_of(m);
    ASSERT_FALSE(mv.empty());
    nose_check k = check_nose(mv, -R, R, tol, 95, 175);
    EXPECT_GT(k.feeds, 20);
    /* the finish comes down to the nose radius over both diameters and the
    ** shoulder: the nose reaches every point of the shaft */
    EXPECT_LE(k.worst, tol);
    std::vector<vec3> pl = tfx::polyline(mm_prof, 0.5);
    for (const vec3 &q : pl) {
        /* the ends go on into the bar; the nose rounds the inside corner */
        if (q.x < -99 || q.x > -41 || std::hypot(q.x + 70, q.y - 10) < R + tol)
            continue;
        double best = 1e300;
        for (const tfx::move &v : mv) {
            if (!tfx::cutting(v))
                continue;
            for (const vec3 &p : tfx::along(tfx::shifted(v, -R, R), 0.1))
                best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
        }
        EXPECT_LE(best, R + 2 * tol) << "not finished at " << q.x << " " << q.y;
    }
    posted_as_the_file(mv, mm_rpm);
}

/* A new user in millimetres draws a turned shaft with a groove (diameter
** 20 toward the chuck with a groove 3 wide and 2 deep at Z -85, 40 toward
** the free end), cuts an M40 x 1.5 thread on the larger diameter with the
** library's threading tool and the thread form's defaults, and the groove
** with the library's 3 mm grooving insert, Left from top, pass angle 270;
** both posted for a lathe in diameter mode and run by the interpreter. The
** thread is cut in passes: the first 0.25 deep, the deepest at the thread's
** depth 0.92 (diameter 38.16), the last cut 0.05 and one spring pass there,
** each synchronised pass along the thread from before its start at Z -40 to
** Z -70; the groove in one plunge of the insert's width to its bottom. */
TEST(RunMmThread, ThreadAndGrooveCutPostedAndInterpreted)
{
    if (interp::rs274_at().empty())
        GTEST_SKIP() << interp::NOT_INSTALLED;
    mm_session session;
    ASSERT_TRUE(session.ok);
    const std::string &dir = session.dir, dsn = dir + "/shaft.dsn";
    std::string make = mm_lines({"-100\\t10\\t0", "-86.5\\t10\\t0", "-86.5\\t8\\t0", "-83.5\\t8\\t0",
                                 "-83.5\\t10\\t0", "-70\\t10\\t0", "-70\\t20\\t0", "-40\\t20\\t0"});
    make += "key escape\nwait 100\nkey escape\nwait 100\nkey escape\nwait 100\nclick 17 13\nwait 300\n"
            "key f\nwait 100\nkey s\nfile " + dsn + "\nwait 300\nkey escape\nwait 100\nkey q\n";
    EXPECT_EQ(session.run("make", make, ""), 0);
    ASSERT_FALSE(interp::slurp_file(dsn).empty()) << "the design was not saved";
    const screen_map sm = map_from_program(dsn);
    ASSERT_TRUE(std::isfinite(sm.kx) && std::isfinite(sm.ky));
    /* Thread: single entities, the line at diameter 40; tool 5; the form's
    ** defaults; the feeds; the home point */
    const std::string thread_nc = dir + "/thread.nc";
    std::string th = std::string(to_lathe) + "key h\nwait 100\nclick 40 65\nwait 100\n" + click_at(sm, -55, 20) +
                     "wait 300\nfile " + thread_nc + "\nwait 300\nscreenshot turnrun/mm_thread_tools.png\n" +
                     "click 590 217\nwait 200\nscreenshot turnrun/mm_thread_form.png\nkey enter\nwait 200\n"
                     "key enter\nwait 200\n" + home_and_quit("-20\\t40\\t0", 1000, "mm_thread_done", 2);
    EXPECT_EQ(session.run("thread", th, dsn), 0);
    /* Groove: the chain from the diameter 20 left of the groove to the one
    ** right of it, no stock; tool 4; pass angle 270 */
    const std::string groove_nc = dir + "/groove.nc";
    std::string gr = std::string(to_lathe) + "key g\nwait 100\n" + click_at(sm, -95, 10) + "wait 300\n" +
                     click_at(sm, -75, 10) +
                     "wait 300\nclick 40 285\nfile " + groove_nc + "\nwait 300\ntext 4\\n\nwait 100\n"
                     "click 280 312\nwait 100\nkey end\nkey backspace x14\ntext 270\nkey tab\nwait 100\n"
                     "screenshot turnrun/mm_groove_form.png\nkey enter\nwait 200\nkey enter\nwait 200\n" +
                     home_and_quit("-20\\t40\\t0", 1000, "mm_groove_done", 2);
    EXPECT_EQ(session.run("groove", gr, dsn), 0);

    /* posted in diameter mode and interpreted */
    const std::string qxpost = session.bin + "/qxpost";
    std::vector<interp::canon_move> th_moves, gr_moves;
    for (auto [nc, tool, moves] : {std::tuple{&thread_nc, 5, &th_moves}, std::tuple{&groove_nc, 4, &gr_moves}}) {
        interp::lathe_program p = interp::post_lathe(qxpost, *nc, dir, "-d", true, {{tool, 0.2}});
        ASSERT_TRUE(interp::ran(p));
        *moves = p.moves;
    }
    std::vector<double> depths;
    for (size_t i = 1; i < th_moves.size(); i++) {
        const interp::canon_move &q = th_moves[i];
        if (!q.sync)
            continue;
        EXPECT_NEAR(q.z, -70, 1e-4);
        EXPECT_GE(th_moves[i - 1].z, -40 - 1e-4) << "from before the thread's start";
        EXPECT_LT(th_moves[i - 1].z, -40 + 1.5);
        depths.push_back(20 - q.x);
    }
    ASSERT_GE(depths.size(), 4u);
    EXPECT_NEAR(depths.front(), 0.25, 1e-4);
    EXPECT_NEAR(depths.back(), 0.92, 1e-4) << "diameter 38.16";
    EXPECT_NEAR(depths[depths.size() - 2], 0.92, 1e-4) << "the spring pass";
    EXPECT_NEAR(depths[depths.size() - 2] - depths[depths.size() - 3], 0.05, 2e-4) << "the last cut";
    /* the groove's program moves as its motion file does */
    const mr_file gm = mr_read(groove_nc);
    ASSERT_TRUE(gm.ok) << mr_bytes(groove_nc).size();
    const std::vector<tfx::move> gmv = tfx::moves_of(gm);
    ASSERT_FALSE(gmv.empty());
    interp::expect_lathe_path(interp::lathe_points(gr_moves), tfx::ends_of(gmv), 2e-4, 2e-4,
                              interp::lathe_kinds(gr_moves), tfx::kinds_of(gmv));
    /* every move of it with the insert swept along: its two corners over
    ** the left one's tip, as its record gives them, flanks straight up;
    ** never into the shaft by more than the program's rounding */
    double cr = 0, width = 0;
    for (const mr_rec &r : gm.recs)
        if (r.code == 9) {
            cr = mr_f32(r.data, 0), width = mr_f32(r.data, 4);
            EXPECT_EQ(mr_f32(r.data, 8), 90.0f);
            EXPECT_EQ(mr_f32(r.data, 12), 90.0f);
        }
    ASSERT_GT(cr, 0);
    ASSERT_NEAR(width, 3, 1e-6);
    const std::vector<tfx::seg> shaft = {tfx::L(-100, 10, -86.5, 10),   tfx::L(-86.5, 10, -86.5, 8),
                                         tfx::L(-86.5, 8, -83.5, 8),    tfx::L(-83.5, 8, -83.5, 10),
                                         tfx::L(-83.5, 10, -70, 10),    tfx::L(-70, 10, -70, 20),
                                         tfx::L(-70, 20, -40, 20)};
    const double c2 = width - 2 * cr;
    const tfx::insert_model ins{tfx::hull_of({{0, 0, 0}, {c2, 0, 0}, {0, 100, 0}, {c2, 100, 0}}), cr};
    std::vector<tfx::move> centred;
    for (const tfx::move &v : gmv)
        centred.push_back(tfx::shifted(v, cr, cr));
    std::string where;
    EXPECT_GE(tfx::swept_least(ins, centred, tfx::polyline(shaft), &where), -1e-4) << "the insert cuts in on " << where;
    /* the groove: feeds only straight down at the left wall to its bottom,
    ** the insert's tip at its left corner */
    int plunges = 0;
    for (size_t i = 1; i < gr_moves.size(); i++) {
        const interp::canon_move &q = gr_moves[i], &p = gr_moves[i - 1];
        EXPECT_FALSE(q.sync);
        if (q.x < p.x - 1e-4 && std::fabs(q.z - p.z) < 1e-4 && q.x < 10 - 1e-4) {
            EXPECT_NEAR(q.z, -86.5, 1e-4);
            EXPECT_NEAR(q.x, 8, 1e-4);
            plunges++;
        }
        EXPECT_GE(q.x, 8 - 1e-4) << "never below the groove's bottom";
    }
    EXPECT_EQ(plunges, 1);
}

} // namespace
