/*
** grid_fit_test.cpp -- fitted grid surfaces: tangents against the test's
** own spline solve, twists by kind, a bicubic patch's tangents and a
** bilinear patch's twist reproduced, the header, the options form with its
** messages (and pictures of it), and coincident nodes leaving the grid as
** it was.
*/
#include "env.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "curves/grid_fit.h"
#include "curves/spl1d.h"
#include "database/db_v.h"
#include "database/ent.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/prompt.h"
#include "platform/plat.h"
#include "surfaces/grid_surf.h"
#include "surfaces/surf_disp.h"

namespace {

std::vector<std::string> popups;
int popup_spy(event *e)
{
    const popup_req *r = static_cast<const popup_req *>(evt_ptr_get(e, 0));
    popups.push_back(r && r->text ? r->text : "");
    return 0;
}

/* Forms, popups and texts on top of the design environment, once. */
void ui_modules_up()
{
    static bool up = false;
    if (up)
        return;
    ASSERT_EQ(cur_init(), 0);
    ASSERT_EQ(prompt_panel_init(), 0);
    ASSERT_EQ(form_view_init(), 0);
    ASSERT_EQ(popup_init(), 0);
    ASSERT_EQ(mnu_open(), 0);
    ASSERT_EQ(msg_init(), 0);
    ASSERT_EQ(msg_prompt_init(), 0);
    hook_add(EVT_POPUP_OPEN, HOOK_ALWAYS, popup_spy);
    evt_drain();
    up = true;
}

/* Nodes row after row, node (r, c) at r cols + c. */
struct grid_data {
    int                    rows, cols;
    std::vector<grid_node> n;
    grid_node &at(int r, int c) { return n[(size_t)r * cols + c]; }
};

/* A grid record whose header words a set-up must rewrite hold junk (laid
** out by hand: the store would refuse the junk it stands for). */
uint32_t store_grid(const grid_data &g, uint16_t fit_flags)
{
    uint32_t off = ent_new(ENT_GRID_SURF, 3, 0, 0, 0);
    grid_hdr h;
    std::memset(&h, 0x5A, sizeof h);
    h.rows = (uint16_t)g.rows;
    h.cols = (uint16_t)g.cols;
    h.fit_flags = fit_flags;
    h.surf_flags = 1;
    h.attr = 77;
    ent_put(off + ENT_HDR, &h, sizeof h);
    ent_put(off + sizeof(grid_surf_rec), g.n.data(), (uint32_t)(g.n.size() * sizeof(grid_node)));
    db_set_end_raw(off + sizeof(grid_surf_rec) + (uint32_t)(g.n.size() * sizeof(grid_node)));
    return off;
}

grid_data load_grid(uint32_t off)
{
    grid_hdr h{};
    ent_get(&h, off + ENT_HDR, sizeof h);
    grid_data g{h.rows, h.cols, std::vector<grid_node>((size_t)h.rows * h.cols)};
    ent_get(g.n.data(), off + sizeof(grid_surf_rec), (uint32_t)(g.n.size() * sizeof(grid_node)));
    return g;
}

grid_hdr header_of(uint32_t off)
{
    grid_hdr h{};
    ent_get(&h, off + ENT_HDR, sizeof h);
    return h;
}

double c3(const vec3 &p, int k) { return k == 0 ? p.x : k == 1 ? p.y : p.z; }
double vdist(const vec3 &a, const vec3 &b) { return dist(a, b); }

/* Slopes of the spline through y over steps h by the Thomas algorithm on
** the slope equations: given slope where fixed, zero second derivative at
** free ends, continuous second derivative inside. */
std::vector<double> thomas_slopes(const std::vector<double> &h, const std::vector<double> &y,
                                  const std::vector<bool> &fixed, const std::vector<double> &given)
{
    size_t n = y.size();
    std::vector<double> a(n, 0), b(n, 0), c(n, 0), d(n, 0);
    for (size_t i = 0; i < n; i++) {
        if (fixed[i]) {
            b[i] = 1, d[i] = given[i];
            continue;
        }
        if (i > 0) {
            double s = (y[i] - y[i - 1]) / h[i - 1];
            a[i] = 1 / h[i - 1], b[i] += 2 / h[i - 1], d[i] += 3 * s / h[i - 1];
        }
        if (i + 1 < n) {
            double s = (y[i + 1] - y[i]) / h[i];
            c[i] = 1 / h[i], b[i] += 2 / h[i], d[i] += 3 * s / h[i];
        }
    }
    for (size_t i = 1; i < n; i++) {
        double m = a[i] / b[i - 1];
        b[i] -= m * c[i - 1], d[i] -= m * d[i - 1];
    }
    std::vector<double> x(n);
    x[n - 1] = d[n - 1] / b[n - 1];
    for (size_t i = n - 1; i-- > 0;)
        x[i] = (d[i] - c[i] * x[i + 1]) / b[i];
    return x;
}

/* The test's fit of one line of nodes: lengths as the grid keeps them
** (given, 1 or chords) and the tangents. */
void oracle_line(std::vector<grid_node *> line, bool along_v, bool unit)
{
    size_t n = line.size();
    auto len = [&](size_t i) -> double { return along_v ? line[i]->sv : line[i]->su; };
    auto set_len = [&](size_t i, double l) { (along_v ? line[i]->sv : line[i]->su) = l; };
    std::vector<bool> fixed(n, false);
    std::vector<double> h(n - 1);
    for (size_t i = 0; i + 1 < n; i++) {
        fixed[i] = len(i) < 0;
        if (!fixed[i])
            set_len(i, unit ? 1.0 : vdist(line[i]->P, line[i + 1]->P));
        h[i] = std::fabs(len(i));
    }
    if (len(n - 1) > 0)
        set_len(n - 1, len(n - 2));
    fixed[n - 1] = len(n - 1) < 0;
    double t[3][64];
    for (int k = 0; k < 3; k++) {
        std::vector<double> y(n), g(n);
        for (size_t i = 0; i < n; i++)
            y[i] = c3(line[i]->P, k), g[i] = c3(along_v ? line[i]->Pv : line[i]->Pu, k);
        std::vector<double> s = thomas_slopes(h, y, fixed, g);
        for (size_t i = 0; i < n; i++)
            t[k][i] = s[i];
    }
    for (size_t i = 0; i < n; i++)
        (along_v ? line[i]->Pv : line[i]->Pu) = vec3{t[0][i], t[1][i], t[2][i]};
}

/* The whole fit as the test understands it. */
void oracle_fit(grid_data *g, int kind, bool unit)
{
    for (int c = 0; c < g->cols; c++) {
        std::vector<grid_node *> l;
        for (int r = 0; r < g->rows; r++)
            l.push_back(&g->at(r, c));
        oracle_line(l, true, unit);
    }
    for (int r = 0; r < g->rows; r++) {
        std::vector<grid_node *> l;
        for (int c = 0; c < g->cols; c++)
            l.push_back(&g->at(r, c));
        oracle_line(l, false, unit);
    }
    for (int r = 0; r < g->rows; r++) {
        std::vector<bool> fixed((size_t)g->cols, false);
        /* twists per unit of the u lengths, as the patch scales them */
        std::vector<double> h((size_t)g->cols - 1), none((size_t)g->cols, 0.0);
        for (int c = 0; c + 1 < g->cols; c++)
            h[c] = std::fabs(g->at(r, c).su);
        double w[3][64];
        for (int k = 0; k < 3; k++) {
            std::vector<double> y((size_t)g->cols);
            for (int c = 0; c < g->cols; c++)
                y[c] = c3(g->at(r, c).Pv, k);
            std::vector<double> s = thomas_slopes(h, y, fixed, none);
            for (int c = 0; c < g->cols; c++)
                w[k][c] = kind == 0 ? s[c] : 0.0;
        }
        for (int c = 0; c < g->cols; c++)
            g->at(r, c).Puv = vec3{w[0][c], w[1][c], w[2][c]};
    }
}

/* Adini's estimate written out for node (r, c) of a fitted grid. */
vec3 oracle_adini(grid_data &g, int r, int c)
{
    auto N = [&](int i, int j) -> grid_node & {
        return g.at(std::clamp(i, 0, g.rows - 1), std::clamp(j, 0, g.cols - 1));
    };
    double a = c > 0 ? std::fabs(N(r, c - 1).su) : 0, b = c < g.cols - 1 ? std::fabs(N(r, c).su) : 0;
    double cv = r > 0 ? std::fabs(N(r - 1, c).sv) : 0, d = r < g.rows - 1 ? std::fabs(N(r, c).sv) : 0;
    double hu = 1 / (a + b), hv = g.rows > 1 ? 1 / (cv + d) : 0, huv = hu * hv;
    double w[3];
    for (int k = 0; k < 3; k++)
        w[k] = (c3(N(r + 1, c).Pu, k) - c3(N(r - 1, c).Pu, k)) * hv +
               (c3(N(r, c + 1).Pv, k) - c3(N(r, c - 1).Pv, k)) * hu -
               (c3(N(r + 1, c + 1).P, k) - c3(N(r + 1, c - 1).P, k) - c3(N(r - 1, c + 1).P, k) +
                c3(N(r - 1, c - 1).P, k)) * huv;
    return {w[0], w[1], w[2]};
}

/* A wavy grid at the size, spacing varying by 1e2 along both directions. */
grid_data wavy_grid(std::mt19937 &rng, int rows, int cols, double size)
{
    std::uniform_real_distribution<double> e(-2.0, 0.0), u(-1.0, 1.0);
    std::vector<double> x((size_t)cols, 0.0), y((size_t)rows, 0.0);
    for (int c = 1; c < cols; c++)
        x[c] = x[c - 1] + std::pow(10.0, e(rng));
    for (int r = 1; r < rows; r++)
        y[r] = y[r - 1] + std::pow(10.0, e(rng));
    grid_data g{rows, cols, std::vector<grid_node>((size_t)rows * cols)};
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            grid_node &n = g.at(r, c);
            std::memset(&n, 0, sizeof n);
            n.P = vec3{size * (x[c] + 0.1 * u(rng) * (x.back() / cols)), size * (y[r] + 0.05 * std::sin(3 * x[c])),
                       size * (0.3 * std::sin(2 * x[c]) * std::cos(3 * y[r]) + 0.01 * u(rng))};
        }
    return g;
}

/* Form keys: kind and span choices moved on from their first options. */
std::string form_keys(int kind_presses, int span_presses)
{
    std::string s = "wait 10\n";
    for (int i = 0; i < kind_presses; i++)
        s += "key space\n";
    s += "key tab\n";
    for (int i = 0; i < span_presses; i++)
        s += "key space\n";
    return s + "key return\n";
}

std::string shot_path(const char *name)
{
    const char *dir = std::getenv("QX_SHOT_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

void expect_near_vec(const vec3 &got, const vec3 &want, double tol, const char *what)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

class GridFit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui_modules_up();
        fresh_design();
        popups.clear();
        surf_disp_lines_set(7, 1);
    }
};

}  // namespace

/* The largest length of a node field over a grid. */
double largest(const grid_data &g, vec3 grid_node::*f)
{
    double m = 0;
    for (const grid_node &n : g.n) {
        vec3 v = n.*f;
        m = std::max(m, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    }
    return m;
}

/* Every kind, chord lengths and unit spans, fixed slopes at an end and
** inside a column: lengths and tangents are the test's own solve, twists
** as the kind says, and the header as set up. Kind 1 on six rows is
** refused (message 449) and the form, shown again, is taken as it stands:
** kind 0, the spans as chosen. */
TEST_F(GridFit, TangentsTwistsAndHeaderByKind)
{
    std::mt19937 rng(4501);
    for (double size : SIZES)
        for (int kind = 0; kind < 4; kind++)
            for (int unit = 0; unit < 2; unit++) {
                SCOPED_TRACE(testing::Message() << "size " << size << " kind " << kind << " unit " << unit);
                grid_data g = wavy_grid(rng, 6, 5, size);
                /* given slopes: the start of column 1, row 3 of column 2 (a
                   split), the end of row 4 */
                double ts = unit ? size : 1.0;
                g.at(0, 1).sv = -0.7 * size, g.at(0, 1).Pv = vec3{0.1 * ts, 1.0 * ts, -0.2 * ts};
                g.at(3, 2).sv = -2.0 * size, g.at(3, 2).Pv = vec3{0.0, 0.8 * ts, 0.3 * ts};
                g.at(4, 4).su = -1.0 * size, g.at(4, 4).Pu = vec3{1.0 * ts, 0.0, 0.4 * ts};
                uint32_t off = store_grid(g, 0);
                std::string keys = form_keys(kind, unit);
                if (kind == 1)
                    keys += "wait 10\nkey return\nwait 10\nkey return\n";
                ASSERT_EQ(plat_script_text(keys.c_str()), 0);
                ASSERT_EQ(grid_surf_fit(off, 0), 0);
                int want_kind = kind == 1 ? 0 : kind;
                if (kind == 1) {
                    ASSERT_EQ(popups.size(), 1u);
                    EXPECT_EQ(popups[0], std::string(msg_get(449)) + msg_get(138));
                } else {
                    EXPECT_TRUE(popups.empty());
                }
                popups.clear();
                grid_hdr h = header_of(off);
                EXPECT_EQ(h.fit_flags, (uint16_t)(want_kind << 2 | (unit ? GRID_UNIFORM : 0)));
                EXPECT_EQ(h.u_min, 0.0);
                EXPECT_EQ(h.v_min, 0.0);
                EXPECT_EQ(h.reserved0[0], 0.0);
                EXPECT_EQ(h.reserved0[1], 0.0);
                EXPECT_EQ(h.u_max, 4.0);
                EXPECT_EQ(h.v_max, 5.0);
                EXPECT_EQ(h.iso_u, 7);
                EXPECT_EQ(h.iso_v, 1);
                EXPECT_EQ(h.disp_flags, surf_span_line_bits(7, 1));
                EXPECT_EQ(h.reserved1, 0);
                EXPECT_EQ(h.reserved2[0], 0u);
                EXPECT_EQ(h.reserved2[1], 0u);
                EXPECT_EQ(h.surf_flags, 1);
                EXPECT_EQ(h.attr, 77u);

                grid_data want = g;
                oracle_fit(&want, want_kind, unit);
                if (want_kind == 3) {
                    grid_data fitted = want;
                    for (int r = 0; r < g.rows; r++)
                        for (int c = 0; c < g.cols; c++)
                            want.at(r, c).Puv = oracle_adini(fitted, r, c);
                }
                grid_data got = load_grid(off);
                double tu = 1e-10 * largest(want, &grid_node::Pu), tv = 1e-10 * largest(want, &grid_node::Pv);
                double tw = 1e-9 * largest(want, &grid_node::Puv);
                for (int r = 0; r < g.rows; r++)
                    for (int c = 0; c < g.cols; c++) {
                        SCOPED_TRACE(testing::Message() << "node " << r << " " << c);
                        const grid_node &a = got.at(r, c), &b = want.at(r, c);
                        /* Adini's pass leaves every length positive */
                        double su = want_kind == 3 ? std::fabs(b.su) : b.su;
                        double sv = want_kind == 3 ? std::fabs(b.sv) : b.sv;
                        EXPECT_NEAR(a.su, su, 1e-12 * std::fabs(su));
                        EXPECT_NEAR(a.sv, sv, 1e-12 * std::fabs(sv));
                        EXPECT_TRUE(a.P.x == b.P.x && a.P.y == b.P.y && a.P.z == b.P.z);
                        expect_near_vec(a.Pu, b.Pu, tu, "Tu");
                        expect_near_vec(a.Pv, b.Pv, tv, "Tv");
                        expect_near_vec(a.Puv, b.Puv, tw, "W");
                        if (want_kind == 1 || want_kind == 2) {
                            EXPECT_TRUE(a.Puv.x == 0 && a.Puv.y == 0 && a.Puv.z == 0);
                        }
                    }
                /* the given slopes stayed */
                EXPECT_NEAR(got.at(3, 2).Pv.y, 0.8 * ts, 1e-12 * ts);
                EXPECT_NEAR(got.at(4, 4).Pu.z, 0.4 * ts, 1e-12 * ts);
                EXPECT_NEAR(got.at(0, 1).Pv.x, 0.1 * ts, 1e-12 * ts);
            }
}

/* P(u, v) = A + B u + C v + E u v at the node indices, unit spans, Adini:
** the tangents are the partials and every twist is E, borders included.
** A bicubic with its end slopes given: every tangent is its partial. */
TEST_F(GridFit, BilinearTwistAndBicubicTangentsReproduced)
{
    std::mt19937 rng(4502);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        auto rv = [&] { return vec3{size * u(rng), size * u(rng), size * u(rng)}; };
        vec3 A = rv(), B = rv(), C = rv(), E = rv();
        grid_data g{5, 7, std::vector<grid_node>(35)};
        for (int r = 0; r < g.rows; r++)
            for (int c = 0; c < g.cols; c++) {
                grid_node &n = g.at(r, c);
                std::memset(&n, 0, sizeof n);
                n.P = vec3{A.x + B.x * c + C.x * r + E.x * c * r, A.y + B.y * c + C.y * r + E.y * c * r,
                           A.z + B.z * c + C.z * r + E.z * c * r};
            }
        uint32_t off = store_grid(g, 0);
        ASSERT_EQ(plat_script_text(form_keys(3, 1).c_str()), 0);
        ASSERT_EQ(grid_surf_fit(off, 0), 0);
        grid_data got = load_grid(off);
        double tol = 1e-12 * size * 8;
        for (int r = 0; r < g.rows; r++)
            for (int c = 0; c < g.cols; c++) {
                SCOPED_TRACE(testing::Message() << r << " " << c);
                const grid_node &n = got.at(r, c);
                expect_near_vec(n.Pu, vec3{B.x + E.x * r, B.y + E.y * r, B.z + E.z * r}, tol, "Pu");
                expect_near_vec(n.Pv, vec3{C.x + E.x * c, C.y + E.y * c, C.z + E.z * c}, tol, "Pv");
                expect_near_vec(n.Puv, E, tol, "twist");
            }

        /* bicubic: coefficient vectors a[k][l] of u^k v^l */
        vec3 a[4][4];
        for (auto &row : a)
            for (vec3 &v : row)
                v = rv();
        auto eval = [&](double uu, double vv, int du, int dv) {
            vec3 s{0, 0, 0};
            for (int k = du; k < 4; k++)
                for (int l = dv; l < 4; l++) {
                    double f = std::pow(uu, k - du) * std::pow(vv, l - dv);
                    f *= (du ? k : 1) * (dv ? l : 1);
                    s = vec3{s.x + f * a[k][l].x, s.y + f * a[k][l].y, s.z + f * a[k][l].z};
                }
            return s;
        };
        for (int r = 0; r < g.rows; r++)
            for (int c = 0; c < g.cols; c++) {
                grid_node &n = g.at(r, c);
                n.P = eval(c * 0.25, r * 0.25, 0, 0);
                /* slopes per unit span: a node step is a quarter */
                vec3 pu = eval(c * 0.25, r * 0.25, 1, 0), pv = eval(c * 0.25, r * 0.25, 0, 1);
                n.Pu = n.Pv = n.Puv = vec3{0, 0, 0};
                n.su = n.sv = 0;
                if (c == 0 || c == g.cols - 1)
                    n.su = -1, n.Pu = vec3{pu.x / 4, pu.y / 4, pu.z / 4};
                if (r == 0 || r == g.rows - 1)
                    n.sv = -1, n.Pv = vec3{pv.x / 4, pv.y / 4, pv.z / 4};
            }
        off = store_grid(g, 0);
        ASSERT_EQ(plat_script_text(form_keys(2, 1).c_str()), 0);
        ASSERT_EQ(grid_surf_fit(off, 0), 0);
        got = load_grid(off);
        tol = 1e-12 * size * 64;
        for (int r = 0; r < g.rows; r++)
            for (int c = 0; c < g.cols; c++) {
                SCOPED_TRACE(testing::Message() << "bicubic " << r << " " << c);
                vec3 pu = eval(c * 0.25, r * 0.25, 1, 0), pv = eval(c * 0.25, r * 0.25, 0, 1);
                expect_near_vec(got.at(r, c).Pu, vec3{pu.x / 4, pu.y / 4, pu.z / 4}, tol, "Pu");
                expect_near_vec(got.at(r, c).Pv, vec3{pv.x / 4, pv.y / 4, pv.z / 4}, tol, "Pv");
                EXPECT_EQ(got.at(r, c).su, (c == 0 || c == g.cols - 1) ? -1.0 : 1.0);
                EXPECT_EQ(got.at(r, c).sv, (r == 0 || r == g.rows - 1) ? -1.0 : 1.0);
            }
    }
}

/* Coincident neighbours in the last row or in a column: message 274 with
** "U" or "V", and every node byte as it was, although the columns before
** the failing row were already solved. */
TEST_F(GridFit, CoincidentNodesLeaveTheGridAsItWas)
{
    std::mt19937 rng(4503);
    struct { int n; int r0, c0, r1, c1; int rc; const char *dir; } cases[] = {
        {1, 4, 2, 4, 3, 1, "U"},
        {2, 2, 3, 3, 3, 2, "V"},
    };
    for (double size : SIZES)
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << "case " << k.n << " size " << size);
            grid_data g = wavy_grid(rng, 5, 5, size);
            g.at(k.r1, k.c1).P = g.at(k.r0, k.c0).P;
            for (grid_node &n : g.n)
                n.Pu = vec3{1, 2, 3}, n.Puv = vec3{4, 5, 6}, n.su = 9;
            uint32_t off = store_grid(g, 0);
            ASSERT_EQ(plat_script_text((form_keys(0, 0) + "wait 10\nkey return\n").c_str()), 0);
            EXPECT_EQ(grid_surf_fit(off, 0), k.rc);
            ASSERT_EQ(popups.size(), 1u);
            char want[256];
            std::snprintf(want, sizeof want, msg_get(274), k.dir);
            EXPECT_EQ(popups[0], std::string(want) + msg_get(138));
            popups.clear();
            grid_data got = load_grid(off);
            EXPECT_EQ(std::memcmp(got.n.data(), g.n.data(), g.n.size() * sizeof(grid_node)), 0);
        }
}

/* The options form: two rows take kind 1 as they stand (rows joined, twists
** zero); kind 1 for three rows shows message 449 and the form again with
** the first field reset; Esc gives 3 and leaves the nodes. Pictures of the
** form for both grids are written to be looked at. */
TEST_F(GridFit, OptionsFormAndItsPictures)
{
    std::mt19937 rng(4504);
    grid_data two = wavy_grid(rng, 2, 4, 1.0);
    for (grid_node &n : two.n)
        n.Puv = vec3{1, 1, 1};
    uint32_t off = store_grid(two, GRID_UNIFORM);
    std::string s2 = shot_path("grid_options_two_rows.png");
    ASSERT_EQ(plat_script_text(("wait 10\nscreenshot " + s2 + "\nkey return\n").c_str()), 0);
    ASSERT_EQ(grid_surf_fit(off, 0), 0);
    grid_hdr h = header_of(off);
    EXPECT_EQ(h.fit_flags, GRID_RULED_V | 1 << 2);
    for (const grid_node &n : load_grid(off).n)
        EXPECT_TRUE(n.Puv.x == 0 && n.Puv.y == 0 && n.Puv.z == 0);
    EXPECT_TRUE(popups.empty());

    grid_data three = wavy_grid(rng, 3, 4, 1.0);
    off = store_grid(three, 0);
    std::string a = shot_path("grid_options_three_rows.png"), b = shot_path("grid_options_449.png"),
                c = shot_path("grid_options_three_rows_again.png");
    ASSERT_EQ(plat_script_text(("wait 10\nscreenshot " + a + "\nkey space\nkey return\nwait 10\nscreenshot " + b +
                                "\nkey return\nwait 10\nscreenshot " + c + "\nkey return\n")
                                   .c_str()),
              0);
    ASSERT_EQ(grid_surf_fit(off, 0), 0);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0], std::string(msg_get(449)) + msg_get(138));
    EXPECT_EQ(header_of(off).fit_flags, 0);
    popups.clear();

    /* Esc: 3, the header range written, the nodes untouched */
    grid_data before = load_grid(off);
    ASSERT_EQ(plat_script_text("wait 10\nkey escape\n"), 0);
    EXPECT_EQ(grid_surf_fit(off, 0), 3);
    EXPECT_EQ(std::memcmp(load_grid(off).n.data(), before.n.data(), before.n.size() * sizeof(grid_node)), 0);
    EXPECT_EQ(header_of(off).v_max, 2.0);
    EXPECT_EQ(grid_surf_fit(ent_new(ENT_POINT, 1, 0, 0, 0), 1), 3);    /* no grid surface */
}

/* twist_only: kind 2 only zeroes the twists, kind 3 only runs Adini's pass,
** kind 1 leaves the nodes; and Adini's pass on a single row uses Hv = 0. */
TEST_F(GridFit, TwistOnlyAndAdiniOnOneRow)
{
    std::mt19937 rng(4505);
    for (double size : SIZES) {
        SCOPED_TRACE(size);
        grid_data g = wavy_grid(rng, 4, 5, size);
        for (grid_node &n : g.n)
            n.Pu = vec3{1, 0, 0}, n.Pv = vec3{0, 1, 0}, n.Puv = vec3{size, size, size}, n.su = n.sv = -0.5 * size;
        for (int kind : {1, 2, 3}) {
            SCOPED_TRACE(kind);
            uint32_t off = store_grid(g, (uint16_t)(kind << 2));
            ASSERT_EQ(grid_surf_fit(off, 1), 0);
            grid_data got = load_grid(off), want = g;
            if (kind == 2)
                for (grid_node &n : want.n)
                    n.Puv = vec3{0, 0, 0};
            if (kind == 3) {
                grid_data fixed = g;
                for (int r = 0; r < g.rows; r++)
                    for (int c = 0; c < g.cols; c++) {
                        grid_node &n = want.at(r, c);
                        n.su = std::fabs(n.su), n.sv = std::fabs(n.sv);
                        n.Puv = oracle_adini(fixed, r, c);
                    }
            }
            EXPECT_EQ(std::memcmp(got.n.data(), want.n.data(), want.n.size() * sizeof(grid_node)), 0);
            EXPECT_EQ(header_of(off).fit_flags & GRID_RULED_V, kind == 1 ? GRID_RULED_V : 0);
        }
        /* one row of the grid: W = (Tv(c + 1) - Tv(c - 1)) / (a + b) */
        for (int c = 0; c < g.cols; c++)
            g.at(0, c).Pv = vec3{0, 1.0 + c * c, 0}, g.at(0, c).su = (1.0 + c) * size;
        uint32_t off = store_grid(g, 3 << 2);
        grid_hdr h = header_of(off);
        h.rows = 1;
        h.node_offset = off + sizeof(grid_surf_rec);
        EXPECT_EQ(grid_surf_twist_adini(&h), 0);
        grid_data got = load_grid(off);
        for (int c = 0; c < g.cols; c++) {
            int cl = std::max(c - 1, 0), cr = std::min(c + 1, g.cols - 1);
            double a = c > 0 ? (double)c * size : 0, b = c < g.cols - 1 ? (1.0 + c) * size : 0;
            double want = (g.at(0, cr).Pv.y - g.at(0, cl).Pv.y) / (a + b);
            EXPECT_NEAR(got.at(0, c).Puv.y, want, 1e-14 * std::fabs(want) + 1e-300);
            EXPECT_EQ(got.at(0, c).Puv.x, 0.0);
        }
        /* the second row was not touched */
        EXPECT_EQ(std::memcmp(&got.at(1, 0), &g.at(1, 0), sizeof(grid_node)), 0);
    }
}
