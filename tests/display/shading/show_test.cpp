/*
** show_test.cpp -- meshes built by hand (a sphere pierced by a torus, three
** cyclic slabs) drawn through shade_show in every fill method, one colour
** and two-sided, and on displays that report a palette of 256 colours or
** fewer. Each picture is written as a screenshot to look at; the test checks
** where the sphere and the slabs land and what a view change redoes.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/shade.h"
#include "display/shade_int.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/svc.h"
#include "platform/plat.h"
#include "program_view.h"
#include "screen_read.h"

/* The display's colour capability as the test wants it reported. */
static int caps_mode = 0, caps_count = 1 << 24;
void dd_color_caps(int *mode, int *count)
{
    if (mode)
        *mode = caps_mode;
    if (count)
        *count = caps_count;
}

namespace {

const vec3 SPHERE_C = {0, 0, 0};

uint32_t add_vert(const vec3 &p, const vec3 &n)
{
    vec3 q = p, m = n;
    v3_unit(&m);
    return shade_vert_add(&q, &m);
}

/* A grid of (u, v) into a closed surface: point and normal by the callback. */
template <class F> void surface(int nu, int nv, int colour, F f)
{
    uint32_t base = shade_vert_count();
    for (int i = 0; i <= nu; i++)
        for (int j = 0; j <= nv; j++) {
            vec3 p, n;
            f((double)i / nu, (double)j / nv, &p, &n);
            add_vert(p, n);
        }
    for (int i = 0; i < nu; i++)
        for (int j = 0; j < nv; j++) {
            uint32_t a = base + (uint32_t)(i * (nv + 1) + j), b = a + (uint32_t)(nv + 1);
            shade_tri_add(colour, 0, a, b, b + 1);
            shade_tri_add(colour, 0, a, b + 1, a + 1);
        }
}

void sphere_and_torus()
{
    surface(24, 48, 4, [](double u, double v, vec3 *p, vec3 *n) {
        double th = M_PI * u, ph = 2 * M_PI * v;
        *n = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
        *p = {SPHERE_C.x + 3 * n->x, SPHERE_C.y + 3 * n->y, SPHERE_C.z + 3 * n->z};
    });
    /* the torus about the X axis, through the sphere */
    surface(48, 16, 2, [](double u, double v, vec3 *p, vec3 *n) {
        double a = 2 * M_PI * u, b = 2 * M_PI * v, R = 3.5, r = 0.9;
        vec3 c = {0, R * std::cos(a), R * std::sin(a)};
        *n = {std::sin(b), std::cos(b) * std::cos(a), std::cos(b) * std::sin(a)};
        *p = {c.x + r * n->x, c.y + r * n->y, c.z + r * n->z};
    });
}

void cyclic_slabs()
{
    for (int i = 0; i < 3; i++) {
        double a = 2 * M_PI * i / 3, ux = std::cos(a), uy = std::sin(a), vx = -uy, vy = ux;
        vec3 s0 = {-ux * 4 + vx * 1.2 - vx * 0.7 + 9, -uy * 4 + vy * 1.2 - vy * 0.7, 1};
        vec3 s1 = {-ux * 4 + vx * 1.2 + vx * 0.7 + 9, -uy * 4 + vy * 1.2 + vy * 0.7, 1};
        vec3 e0 = {ux * 4 + vx * 1.2 - vx * 0.7 + 9, uy * 4 + vy * 1.2 - vy * 0.7, -1};
        vec3 e1 = {ux * 4 + vx * 1.2 + vx * 0.7 + 9, uy * 4 + vy * 1.2 + vy * 0.7, -1};
        vec3 d = {e0.x - s0.x, e0.y - s0.y, e0.z - s0.z}, w = {s1.x - s0.x, s1.y - s0.y, 0}, n;
        v3_cross(&n, &d, &w);
        uint32_t v0 = add_vert(s0, n), v1 = add_vert(s1, n), v2 = add_vert(e0, n), v3 = add_vert(e1, n);
        shade_tri_add(9 + i, 0, v0, v1, v3);
        shade_tri_add(9 + i, 0, v0, v3, v2);
    }
}

void options(int depth, int target, int colouring, int one)
{
    shade_opts *o = shade_opts_get();
    o->depth = (int8_t)depth;
    o->target = (int8_t)target;
    o->colouring = (int8_t)colouring;
    o->one_colour = (int8_t)one;
    o->front_colour = 10;
    o->back_colour = 12;
    std::strcpy(o->ambient, "0.2");
    std::strcpy(o->shininess, "0.6");
    std::strcpy(o->light[0], "0.4");
    std::strcpy(o->light[1], "0.6");
    std::strcpy(o->light[2], "1");
    shade_setup();
}

void show_view()
{
    view_rec *v = view_current();
    view_set_standard(v, 7);
    v->zoom = 0.35f;
    const frect *fr = frect_main();
    v->off_x = fr->cx - 130;
    v->off_y = fr->cy;
    view_update(v);
    view_activate();
    dd_clear();
}

bool is_background(const vec3 &p)
{
    double s[2];
    view_oracle(p, s);
    for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++)
            if (fb_pixel((int)s[0] + dx, (int)s[1] + dy) != pal_rgb(col_get(2)))
                return false;
    return true;
}

void shoot(const char *name)
{
    mkdir("display_shading", 0755);
    ASSERT_EQ(plat_screenshot((std::string("display_shading/") + name).c_str()), 0);
}

}  // namespace

TEST(Show, FillMethodsOnHandBuiltMeshes)
{
    struct {
        int n;
        const char *file;
        int depth, target, colouring, one, two_sided, mode, count;
    } cases[] = {
        {1, "flat_driver.png", 0, 0, 1, 1, 0, 0, 1 << 24},
        {2, "flat_driver_ordered.png", 1, 0, 1, 1, 0, 0, 1 << 24},
        {3, "bitmap.png", 0, 1, 1, 1, 0, 0, 1 << 24},
        {4, "bitmap_depth.png", 1, 1, 1, 1, 0, 0, 1 << 24},
        {5, "outline.png", 1, 0, 2, 1, 0, 0, 1 << 24},
        {6, "one_colour.png", 1, 1, 0, 14, 0, 0, 1 << 24},
        {7, "two_sided.png", 1, 1, 1, 1, 1, 0, 1 << 24},
        {8, "palette_256.png", 1, 0, 1, 1, 0, 1, 256},
        {9, "palette_16.png", 1, 1, 1, 1, 0, 2, 16},     // the bitmap asked for: the driver is forced
    };
    int colours[] = {4, 2, 9, 10, 11};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        caps_mode = c.mode;
        caps_count = c.count;
        options(c.depth, c.target, c.colouring, c.one);
        ASSERT_EQ(shade_init(0), 0);
        sphere_and_torus();
        cyclic_slabs();
        show_view();
        EXPECT_EQ(shade_show(5, colours, c.two_sided), 0);
        shoot(c.file);
        EXPECT_FALSE(is_background(SPHERE_C));
        EXPECT_FALSE(is_background({9, 1.2, 0}));
        EXPECT_TRUE(is_background({0, 0, -6.5}));
        if (c.mode == 2) {
            EXPECT_EQ(shade_mode_get(), 0);
        }
        shade_free(0);
    }
    caps_mode = 0;
    caps_count = 1 << 24;
}

/* The transform is keyed by the view's rotation and origin only: zoom and
** offsets redraw the transformed mesh; a turn transforms it again. */
TEST(Show, ViewKeyDecidesTheTransform)
{
    options(1, 1, 1, 1);
    ASSERT_EQ(shade_init(0), 0);
    sphere_and_torus();
    show_view();
    int colours[] = {4, 2};
    ASSERT_EQ(shade_show(2, colours, 0), 0);
    uint32_t n = shade_transform_count();
    struct { int n; void (*change)(view_rec *); uint32_t more; } cases[] = {
        {1, [](view_rec *v) { v->zoom *= 1.5f; }, 0},
        {2, [](view_rec *v) { v->off_x += 40; }, 0},
        {3, [](view_rec *v) { float c[3] = {1, 2, 3}; std::memcpy(v->centre, c, sizeof c); }, 0},
        {4, [](view_rec *v) { double r[9]; std::memcpy(r, v->rot, sizeof r); view_rot_about_axis(r, 1, 0.3);
                              std::memcpy(v->rot, r, sizeof r); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        c.change(view_current());
        view_update(view_current());
        ASSERT_EQ(shade_show(2, colours, 0), 0);
        EXPECT_EQ(shade_transform_count(), n + c.more);
        n = shade_transform_count();
    }
    shade_free(0);
}

/* An event that stops the drawing stays at the head of the queue, whatever
** it is, so the command waiting for it still gets it. */
TEST(Show, AnInterruptingEventStaysQueued)
{
    options(0, 0, 1, 1);
    ASSERT_EQ(shade_init(0), 0);
    sphere_and_torus();
    show_view();
    int colours[] = {4, 2};
    struct { int n; uint32_t type; } cases[] = {{1, EVT_KEY}, {2, EVT_REPAINT}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        evt_drain();
        qreset();
        event e = {c.type, {0, 0, 1, 1, 0, 0}};
        if (c.type == EVT_KEY)
            evt_key_set(&e, 'a', 0, 'A', 0);
        qenter(&e);
        EXPECT_EQ(shade_show(2, colours, 0), 0);
        event head;
        ASSERT_NE(qpeek(&head), 0u);
        EXPECT_EQ(head.type, c.type);
        qreset();
    }
    shade_free(0);
}

namespace {

/* A wavy grid of cells about a pixel wide over the sphere's place, its
** triangles in turn of the colours given: the small triangles of a dense
** tessellation, the colour changing at every triangle. */
void dense_grid(int nx, int ny, const int *cols, int ncol)
{
    uint32_t base = shade_vert_count();
    for (int j = 0; j <= ny; j++)
        for (int i = 0; i <= nx; i++) {
            double x = -6 + 12.0 * i / nx, y = -4 + 8.0 * j / ny;
            vec3 p = {x, y, 0.8 * std::sin(1.3 * x) * std::cos(1.7 * y)};
            vec3 n = {-0.8 * 1.3 * std::cos(1.3 * x) * std::cos(1.7 * y), 0.8 * 1.7 * std::sin(1.3 * x) * std::sin(1.7 * y), 1};
            add_vert(p, n);
        }
    int k = 0;
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            uint32_t a = base + (uint32_t)(j * (nx + 1) + i), b = a + (uint32_t)(nx + 1);
            shade_tri_add(cols[k++ % ncol], 0, a, a + 1, b + 1);
            shade_tri_add(cols[k++ % ncol], 0, a, b + 1, b);
        }
}

/* FNV-1a over the graphics area as it is on the screen. */
uint64_t area_hash()
{
    const frect *fr = frect_main();
    uint64_t h = 1469598103934665603ull;
    std::vector<uint32_t> fb = fb_copy();
    plat_surface s;
    if (plat_framebuffer(&s) != 0)
        return 0;
    for (int y = fr->itop; y <= fr->ibottom; y++)
        for (int x = fr->ileft; x <= fr->iright; x++)
            h = (h ^ fb[(size_t)y * (size_t)s.width + (size_t)x]) * 1099511628211ull;
    return h;
}

}  // namespace

/* Every fill method on the hand-built meshes, on a dense grid of small
** triangles and on a grid of triangles of about a pixel (spans of one or two
** pixels, ties where edges meet), the screen pinned by a hash: a faster fill
** paints exactly the pixels it painted before. */
TEST(Show, PicturesArePinned)
{
    struct {
        int n;
        int depth, target, colouring, one, two_sided, mode, count, dense;
        uint64_t hash;
    } cases[] = {
        {1, 0, 0, 1, 1, 0, 0, 1 << 24, 0, 0x8aebe3e1c576eb1ull},
        {2, 1, 0, 1, 1, 0, 0, 1 << 24, 0, 0x4c63aa7da95543e0ull},
        {3, 0, 1, 1, 1, 0, 0, 1 << 24, 0, 0xcebf1024725180e3ull},
        {4, 1, 1, 1, 1, 0, 0, 1 << 24, 0, 0x3e34ed171a4d8d20ull},
        {5, 1, 0, 2, 1, 0, 0, 1 << 24, 0, 0x847daf75ff2a9657ull},
        {6, 1, 1, 0, 14, 0, 0, 1 << 24, 0, 0x113070fb1a381d9aull},
        {7, 1, 1, 1, 1, 1, 0, 1 << 24, 0, 0xae8383a98dac2e76ull},
        {8, 1, 0, 1, 1, 0, 1, 256, 0, 0x14f46fb8c07de0c6ull},
        {9, 1, 1, 1, 1, 0, 1, 256, 0, 0xc4df69872f31d3dbull},
        {10, 1, 1, 1, 1, 0, 2, 16, 0, 0x7462c78d199b0f97ull},
        {11, 1, 1, 1, 1, 0, 0, 1 << 24, 1, 0xc75da3e4f803c5b0ull},
        {12, 0, 1, 1, 1, 0, 0, 1 << 24, 1, 0x4c8392d310aebea0ull},
        {13, 1, 1, 0, 14, 0, 0, 1 << 24, 1, 0x2bbc85140c9b0126ull},
        {14, 1, 1, 1, 1, 1, 0, 1 << 24, 1, 0xe453260c27f84140ull},
        {15, 1, 1, 1, 1, 0, 1, 256, 1, 0x12c6544bcf2285f2ull},
        {16, 1, 0, 1, 1, 0, 0, 1 << 24, 1, 0x42dd0707d41aa2fbull},
        {17, 1, 1, 1, 1, 0, 0, 1 << 24, 2, 0x175b537a316bd164ull},
        {18, 1, 1, 0, 14, 0, 0, 1 << 24, 2, 0xcadca67bdc1b4003ull},
        {19, 1, 1, 1, 1, 0, 1, 256, 2, 0xa92c2805d788abf8ull},
    };
    int colours[] = {4, 2, 9, 10, 11};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        caps_mode = c.mode;
        caps_count = c.count;
        options(c.depth, c.target, c.colouring, c.one);
        ASSERT_EQ(shade_init(0), 0);
        if (c.dense == 2) {
            /* cells a pixel and a half wide on the screen */
            show_view();
            double s0[2], s1[2];
            view_oracle({-6, -4, 0}, s0);
            view_oracle({6, 4, 0}, s1);
            dense_grid((int)(std::fabs(s1[0] - s0[0]) / 1.5), (int)(std::fabs(s1[1] - s0[1]) / 1.5), colours, 5);
        } else if (c.dense) {
            dense_grid(240, 165, colours, 5);
            cyclic_slabs();
        } else {
            sphere_and_torus();
            cyclic_slabs();
        }
        show_view();
        EXPECT_EQ(shade_show(5, colours, c.two_sided), 0);
        EXPECT_EQ(area_hash(), c.hash) << std::hex << "0x" << area_hash() << "ull";
        shade_free(0);
    }
    caps_mode = 0;
    caps_count = 1 << 24;
}

/* Esc pressed while a large mesh is drawn stops the drawing soon after it
** comes: the bitmap is not shown, the Esc waits at the head of the queue for
** the command, and the drawing took a fraction of the clock a whole one
** takes. */
TEST(Show, EscStopsTheDrawing)
{
    options(1, 1, 1, 1);
    ASSERT_EQ(shade_init(0), 0);
    int colours[] = {4, 2, 9, 10, 11};
    dense_grid(240, 165, colours, 5);
    show_view();
    evt_drain();
    qreset();
    uint32_t t0 = plat_tick_ms();
    ASSERT_EQ(shade_show(5, colours, 0), 0);
    uint32_t whole = plat_tick_ms() - t0;
    ASSERT_GT(whole, 200u);
    ASSERT_FALSE(is_background(SPHERE_C));

    show_view();
    ASSERT_TRUE(is_background(SPHERE_C));
    std::string script = "wait " + std::to_string(whole / 4) + "\nkey escape\n";
    ASSERT_EQ(plat_script_text(script.c_str()), 0);
    shade_force_redo();
    t0 = plat_tick_ms();
    ASSERT_EQ(shade_show(5, colours, 0), 0);
    uint32_t stopped = plat_tick_ms() - t0;
    EXPECT_GE(stopped, whole / 4);
    EXPECT_LT(stopped, whole / 2) << stopped << " of " << whole;
    EXPECT_TRUE(is_background(SPHERE_C));
    event head;
    ASSERT_NE(qpeek(&head), 0u);
    EXPECT_TRUE(evt_is_esc(&head));
    qreset();
    shade_free(0);
}
