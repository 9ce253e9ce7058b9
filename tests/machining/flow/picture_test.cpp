// A cylinder and a saddle drawn with the flowline's positions into PNG
// files for the developer to look at: the surface's iso-lines (grey), the
// scallop-spaced passes of ball centres (green, one line per pass), the
// positions on every pass (white) and their tool-axis whiskers (orange),
// one picture per tool-axis mode 1, 2, 4, 5 and 8 (the point of mode 8 in
// red). The files go to the tests' temporary directory
// (quirmex_flow_pictures/). Checked here: the passes cover the across range
// and end on its end, and the positions at sizes 1e-3 and 1e3 are those of
// size 1 scaled (but the saddle at 1e3, whose radii pass the straight cap).
#include "env.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "machining/ma_flow.h"
#include "toolpath/nc_axis.h"
#include "toolpath/tool_axis.h"
#include "toolpath/toolinfo.h"

namespace {

constexpr int W = 640, H = 480;

struct picture {
    std::vector<uint32_t> px = std::vector<uint32_t>((size_t)W * H, 0xFF1C1C1Cu);
    double cx = 0, cy = 0, cz = 0, scale = 1;
    void project(const vec3 &p, double *x, double *y) const
    {
        /* oblique: x right, z up, y receding up and to the right */
        *x = W / 2 + scale * ((p.x - cx) + 0.45 * (p.y - cy));
        *y = H / 2 - scale * ((p.z - cz) + 0.3 * (p.y - cy));
    }
    void dot(int x, int y, uint32_t c)
    {
        if (x >= 0 && x < W && y >= 0 && y < H)
            px[(size_t)y * W + x] = c;
    }
    void line(const vec3 &a, const vec3 &b, uint32_t c)
    {
        double x0, y0, x1, y1;
        project(a, &x0, &y0);
        project(b, &x1, &y1);
        int n = (int)std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int k = 0; k <= n; k++)
            dot((int)std::lround(x0 + (x1 - x0) * k / n), (int)std::lround(y0 + (y1 - y0) * k / n), c);
    }
    void mark(const vec3 &p, uint32_t c)
    {
        double x, y;
        project(p, &x, &y);
        for (int i = -1; i <= 1; i++)
            for (int j = -1; j <= 1; j++)
                dot((int)std::lround(x) + i, (int)std::lround(y) + j, c);
    }
    bool save(const std::string &path)
    {
        png_image im{};
        im.version = PNG_IMAGE_VERSION;
        im.width = W;
        im.height = H;
        im.format = PNG_FORMAT_RGBA;
        return png_image_write_to_file(&im, path.c_str(), 0, px.data(), 0, nullptr) != 0;
    }
};

constexpr uint32_t GREY = 0xFF707070u, GREEN = 0xFF40D040u, WHITE = 0xFFFFFFFFu, ORANGE = 0xFF2090FFu,
                   RED = 0xFF3030F0u;

struct walk {
    std::vector<std::vector<vec3>> passes;      /* ball centres along each pass */
    std::vector<vec3> at, axis;                 /* positions with whiskers */
    double last_across = 0;
    int rc = 0;
};

/* The cut's walk over the fixture: passes along v, across u, in scallop
** mode, the tool position and axis at every step of a pass. */
walk run(fixture &f, int mode, const vec3 &Q)
{
    const double s = f.size;
    ma_flow_job job;
    std::memset(&job, 0, sizeof job);
    job.flags = MA_FLOW_ON | MA_FLOW_ALONG_V | MA_FLOW_SCALLOP;
    job.along = &job.v;
    job.across = &job.u;
    job.along_sign = job.across_sign = 1;
    job.across_start = f.range[0];
    job.across_end = f.range[2];
    job.u = f.range[0];
    job.v = f.range[1];
    job.corner_radius = job.tool_radius = 0.25 * s;
    job.step_value = 0.01 * s;
    job.part_size = s;
    ma_flow_metric_reset(&job);
    tool_rec t{};
    t.corner_radius = t.radius = t.dim4 = 0.25 * s;
    nc_axis_mode_set(mode, 0);
    nc_tilt_set(20);
    ma_flow_orient_reset();
    walk w;
    double len = 0;
    for (int pass = 0; pass < 200; pass++) {
        std::vector<vec3> line;
        for (int k = 0; k <= 24; k++) {
            vec2 uv{job.u, f.range[1] + (f.range[3] - f.range[1]) * k / 24};
            job.v = uv.y;
            vec3 fr[6], pos[6];
            ma_flow_eval(&f.obj, &uv, fr);
            EXPECT_EQ(ma_flow_tool_pos(&f.obj, &t, &job, fr, pos, &Q), 0);
            ma_flow_metric_update(&job, fr);
            ma_flow_curv_update(&f.obj, &job, fr);
            line.push_back(pos[0]);
            if (k % 6 == 3 && pass % 2 == 0) {
                vec3 a, sd;
                tool_axis_get(&a, &sd);
                w.at.push_back(pos[0]);
                w.axis.push_back(a);
            }
        }
        w.passes.push_back(line);
        job.v = f.range[1];
        w.rc = ma_flow_step_across(&f.obj, &job, &len);
        if (w.rc != 0)
            break;
        w.last_across = job.u;
    }
    nc_axis_mode_set(0, 0);
    return w;
}

void draw(picture &pic, fixture &f, const walk &w, int mode, const vec3 &Q)
{
    const double s = f.size;
    for (int i = 0; i <= 16; i++)
        for (int k = 0; k < 40; k++) {
            vec3 a[6], b[6];
            double u = f.range[0] + (f.range[2] - f.range[0]) * i / 16;
            f.exact(u, f.range[1] + (f.range[3] - f.range[1]) * k / 40, a);
            f.exact(u, f.range[1] + (f.range[3] - f.range[1]) * (k + 1) / 40, b);
            pic.line(a[0], b[0], GREY);
            double v = f.range[1] + (f.range[3] - f.range[1]) * i / 16;
            f.exact(f.range[0] + (f.range[2] - f.range[0]) * k / 40, v, a);
            f.exact(f.range[0] + (f.range[2] - f.range[0]) * (k + 1) / 40, v, b);
            pic.line(a[0], b[0], GREY);
        }
    for (const auto &p : w.passes)
        for (size_t k = 1; k < p.size(); k++)
            pic.line(p[k - 1], p[k], GREEN);
    for (size_t k = 0; k < w.at.size(); k++) {
        pic.line(w.at[k], vadd(w.at[k], vmul(w.axis[k], 0.35 * s)), ORANGE);
        pic.mark(w.at[k], WHITE);
    }
    if (mode == 8)
        pic.mark(Q, RED);
}

}  // namespace

TEST_F(FlowDesign, PicturesOfPositionsAxesAndPasses)
{
    std::string dir = testing::TempDir() + "quirmex_flow_pictures/";
    mkdir(dir.c_str(), 0755);
    for (FIX_KIND k : {FIX_CYL_OUT, FIX_SADDLE})
        for (int mode : {1, 2, 4, 5, 8}) {
            std::vector<walk> at_size;
            for (double s : SIZES) {
                fix_ptr f = make_nurbs(k, s);
                SCOPED_TRACE(f->name + " mode " + std::to_string(mode) + " size " + std::to_string(s));
                const vec3 Q = {0.5 * s, -0.4 * s, 1.6 * s};
                walk w = run(*f, mode, Q);
                EXPECT_EQ(w.rc, MA_FLOW_STEP_END);
                EXPECT_EQ(w.last_across, f->range[2]);
                EXPECT_GE(w.passes.size(), 8u);
                for (const vec3 &a : w.axis)
                    EXPECT_NEAR(vlen(a), 1, 1e-12);
                if (s == 1.0) {
                    picture pic;
                    pic.cz = k == FIX_CYL_OUT ? s : 0;
                    pic.scale = 110 / s;
                    draw(pic, *f, w, mode, Q);
                    std::string name = std::string(k == FIX_CYL_OUT ? "cylinder" : "saddle") + "_mode" +
                                       std::to_string(mode) + ".png";
                    EXPECT_TRUE(pic.save(dir + name));
                    size_t orange = std::count(pic.px.begin(), pic.px.end(), ORANGE);
                    EXPECT_GT(orange, 100u);
                }
                at_size.push_back(std::move(w));
            }
            /* the same walk at every size, scaled */
            for (int i : {0, 2}) {
                SCOPED_TRACE(SIZES[i]);
                ASSERT_EQ(at_size[i].passes.size(), at_size[1].passes.size());
                double worst = 0;
                for (size_t p = 0; p < at_size[1].passes.size(); p++)
                    for (size_t q = 0; q < at_size[1].passes[p].size(); q++)
                        worst = std::max(worst, vdist(vmul(at_size[i].passes[p][q], 1 / SIZES[i]), at_size[1].passes[p][q]));
                EXPECT_LE(worst, 1e-9) << "kind " << k << " mode " << mode << " passes " << at_size[1].passes.size();
            }
        }
}
