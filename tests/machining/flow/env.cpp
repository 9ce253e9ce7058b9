// The flowline tests' design, surfaces and doubles.
#include "env.h"
#include "grid_record.h"
#include "store_env.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "database/db_v.h"
#include "database/dl.h"
#include "database/ent.h"
#include "database/ent_index.h"
#include "framework/bset.h"
#include "framework/msg.h"
#include "surfaces/grid_surf.h"
#include "toolpath/lead.h"

// Supplies the flowline tests with a clean design, recording doubles and surfaces whose exact
// geometry is known. SetUp empties the design and the logs; from then on the doubles for messages,
// lines and the lead form write to call_log and msg_values or answer from the lead_test values.
// make_nurbs builds a control net and hands it to set_net, which opens it from memory, while
// make_grid samples a closed form at its nodes, stores the record and loads it back. Both return a
// fixture holding the open surface beside an exact function for the six-vector frame, so a test
// can compare the two at one (u, v).
std::vector<std::string> call_log;
int    lead_test_options;
double lead_test_angle;

// Counts whole-string matches, so "error 3683" finds that message, but a drawn line is found only
// by its full text with all six coordinates.
int log_count(const std::string &entry)
{
    int n = 0;
    for (const std::string &s : call_log)
        n += s == entry;
    return n;
}

// Registration happens while statics are initialised, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so this pointer must not be freed.
static ::testing::Environment *const design_env = ::testing::AddGlobalTestEnvironment(new StoreEnv(4096, 256));

// The gouge tests call this again by hand for each row and size, so it has to reset all the
// recorded state itself: their counts of exactly one message would otherwise add up across rows.
void FlowDesign::SetUp()
{
    db_header_new();
    db_reset_end(DSN_HEADER_SIZE);
    db_clear();
    ent_index_reset();
    ent_index_resume();
    bset_clear(&dl_visible);
    bset_clear(&sel_set);
    call_log.clear();
    msg_values.clear();
    lead_test_options = 0;
    lead_test_angle = 0.0;
}

/* ---- doubles ---- */

std::map<int, std::vector<double>> msg_values;

// Logs the number alone; the arguments go to msg_values. The answer is 1 for kind 0 and 0 for the
// rest, whatever the message number.
int msg_error_args(int kind, int n, const msg_arg *args, int count)
{
    call_log.push_back("error " + std::to_string(n));
    std::vector<double> &v = msg_values[n];
    // A message said twice keeps only its latest numbers, although call_log holds both entries.
    v.clear();
    for (int i = 0; i < count; i++)
        v.push_back(args[i].kind == 'f' ? args[i].f : (double)args[i].i);
    return kind == 0 ? 1 : 0;
}

// Fields other than in_options are value-initialised. The angle does not travel in this struct:
// lead_angle_rad answers it separately.
void lead_form_get(lead_settings *out)
{
    *out = {};
    out->in_options = lead_test_options;
}

double lead_angle_rad() { return lead_test_angle; }

int draw_line_3d(const vec3 *p0, const vec3 *p1, int colour)
{
    // Each %.9g takes at most 16 characters, so the longest entry is 5 + 11 + 6 * 17 = 118 and
    // fits uncut.
    char b[160];
    std::snprintf(b, sizeof b, "line %d %.9g %.9g %.9g %.9g %.9g %.9g", colour, p0->x, p0->y, p0->z, p1->x, p1->y,
                  p1->z);
    call_log.push_back(b);
    return 0;
}

/* ---- surfaces ---- */

fixture::~fixture() { surf_close(&obj); }

// The first index runs along u, the second along v. x and y are evenly spaced, so x = 6u and y =
// 4v exactly, and only z bends.
const double BICUBIC_NET[4][4][3] = {
    {{0, 0, 0}, {0, 4.0 / 3, 0.3}, {0, 8.0 / 3, 0.5}, {0, 4, 0.2}},
    {{2, 0, 0.4}, {2, 4.0 / 3, 1.0}, {2, 8.0 / 3, 1.2}, {2, 4, 0.6}},
    {{4, 0, 0.3}, {4, 4.0 / 3, 1.1}, {4, 8.0 / 3, 0.9}, {4, 4, 0.5}},
    {{6, 0, 0}, {6, 4.0 / 3, 0.4}, {6, 8.0 / 3, 0.6}, {6, 4, 0.1}},
};

static void set_net(fixture *f, int ou, int ov, std::vector<double> ku, std::vector<double> kv,
                    std::vector<nurbs_cp> cps, bool rational)
{
    // The vectors must settle in the fixture before their data() is taken below, because net keeps
    // raw pointers into them. Resizing one later would leave those pointers dangling.
    f->ku = std::move(ku);
    f->kv = std::move(kv);
    f->cps = std::move(cps);
    nurbs_surf &s = f->net;
    nurbs_surf_init(&s);
    s.order_u = (uint32_t)ou;
    s.order_v = (uint32_t)ov;
    // Control points number knots less order: the circle's 12 knots at order 3 give 9, the length
    // of CIRCLE.
    s.n_u = (uint32_t)(f->ku.size() - (size_t)ou);
    s.n_v = (uint32_t)(f->kv.size() - (size_t)ov);
    s.knots_u = f->ku.data();
    s.knots_v = f->kv.data();
    s.net = f->cps.data();
    // The valid range runs from knot order - 1 to knot n. For the circle these are knots 2 and 9,
    // giving 0 to 4.
    s.u_range[0] = f->ku[(size_t)ou - 1];
    s.u_range[1] = f->ku[s.n_u];
    s.v_range[0] = f->kv[(size_t)ov - 1];
    s.v_range[1] = f->kv[s.n_v];
    s.flags = rational ? NURBS_RATIONAL : 0;
    s.u_lines = s.v_lines = 5;
    f->range[0] = s.u_range[0];
    f->range[1] = s.v_range[0];
    f->range[2] = s.u_range[1];
    f->range[3] = s.v_range[1];
    EXPECT_EQ(surf_init_from_record(&f->obj, SURF_MEM, &f->net), 0);
    EXPECT_EQ(surf_open(&f->obj), 0);
}

/* The angle of a rational quadratic quarter arc (weight cos 45) at t, and
** its first two derivatives: tan of half the angle from the arc's middle
** runs linearly in t. */
static void arc_angle(double t, double mid, double *a, double *a1, double *a2)
{
    const double k = std::tan(M_PI / 8);
    // q runs from -k to k, so t = 0, 0.5 and 1 give mid - 45, mid and mid + 45 degrees. The speed
    // a1 is not constant: about 1.657 in the middle and 1.414 at the ends, hence a nonzero a2.
    double q = k * (2 * t - 1), d = 1 + q * q;
    *a = mid + 2 * std::atan(q);
    *a1 = 4 * k / d;
    *a2 = -16 * k * k * q / (d * d);
}

static void quarter(double u, double base, double *a, double *a1, double *a2)
{
    // Each unit of u is one quarter arc: u = 1.5 gives k = 1, t = 0.5 and 135 degrees from base.
    // The clamp keeps u = 4 at the end of the last arc instead of starting a fifth.
    double k = std::floor(u);
    if (k > 3)
        k = 3;
    if (k < 0)
        k = 0;
    arc_angle(u - k, base + (k + 0.5) * M_PI / 2, a, a1, a2);
}

static const double W2 = 0.70710678118654752440;
// Entries are x, y, weight, with x and y not multiplied by the weight. The last point repeats the
// first to close the circle.
static const double CIRCLE[9][3] = {{1, 0, 1},    {1, 1, W2},  {0, 1, 1},  {-1, 1, W2}, {-1, 0, 1},
                                    {-1, -1, W2}, {0, -1, 1}, {1, -1, W2}, {1, 0, 1}};
static const std::vector<double> CIRCLE_KNOTS = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};

// Su and Sv must be filled in first. The side of the normal follows their order, so reversing one
// parameter's direction turns it round.
static void finish_normal(vec3 out[6]) { out[1] = vunit(vcross(out[2], out[3])); }

/* A surface (s a, s b, s z(a, b)) with a = c u - 1, b = c v - 1; z of the
** plane 0, of the saddle (a^2 - b^2) / 2. */
static frame_fn quad_frame(double s, double c, bool saddle)
{
    return [=](double u, double v, vec3 out[6]) {
        // a and b span -1 to 1 in both uses: c = 2 with u in 0..1 for the net, c = 1 with u in
        // 0..2 for the grid.
        double a = c * u - 1, b = c * v - 1, k = saddle ? 1.0 : 0.0;
        out[0] = {s * a, s * b, k * s * (a * a - b * b) / 2};
        out[2] = {s * c, 0, k * s * a * c};
        out[3] = {0, s * c, -k * s * b * c};
        out[4] = {0, 0, k * s * c * c};
        out[5] = {0, 0, -k * s * c * c};
        finish_normal(out);
    };
}

static double bern(int i, double t, int d)
{
    /* d-th derivative of the cubic Bernstein polynomial i */
    static const double C[4] = {1, 3, 3, 1};
    // Returning 0 for an index outside 0..n lets the derivative formulas below serve the end
    // polynomials too. At t = 0 they also rely on pow(0, 0) being 1: bern(0, 0, 1) = 3 * (0 - 1) =
    // -3.
    auto b = [&](int j, int n, double x) -> double {
        if (j < 0 || j > n)
            return 0;
        double c = n == 3 ? C[j] : n == 2 ? (j == 1 ? 2 : 1) : 1;
        return c * std::pow(x, j) * std::pow(1 - x, n - j);
    };
    if (d == 0)
        return b(i, 3, t);
    if (d == 1)
        return 3 * (b(i - 1, 2, t) - b(i, 2, t));
    return 6 * (b(i - 2, 1, t) - 2 * b(i - 1, 1, t) + b(i, 1, t));
}

static frame_fn bicubic_frame(double s)
{
    return [=](double u, double v, vec3 out[6]) {
        // Pass q takes du[q] derivatives in u and dv[q] in v and writes to slot[q]. Slot 1 is
        // skipped, as the normal comes last from the finished partials.
        const int du[5] = {0, 1, 0, 2, 0}, dv[5] = {0, 0, 1, 0, 2};
        const int slot[5] = {0, 2, 3, 4, 5};
        for (int q = 0; q < 5; q++) {
            vec3 r = {0, 0, 0};
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++) {
                    double w = bern(i, u, du[q]) * bern(j, v, dv[q]) * s;
                    r = vadd(r, vec3{BICUBIC_NET[i][j][0] * w, BICUBIC_NET[i][j][1] * w, BICUBIC_NET[i][j][2] * w});
                }
            out[slot[q]] = r;
        }
        finish_normal(out);
    };
}

fix_ptr make_nurbs(FIX_KIND kind, double s)
{
    fix_ptr f = std::make_unique<fixture>();
    f->size = s;
    std::vector<nurbs_cp> net;
    switch (kind) {
    case FIX_PLANE:
    case FIX_SADDLE: {
        bool sad = kind == FIX_SADDLE;
        f->name = sad ? "saddle" : "plane";
        // These are the Bernstein coefficients of (2u - 1)^2 at degree 2, so the middle one is -1
        // although the square is never negative. Half the difference of two of them gives the
        // saddle's height exactly.
        const double a[3] = {1, -1, 1};
        // The net is stored with u running fastest, so the v index is the outer loop here and in
        // the other nets.
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++)
                net.push_back({s * (i - 1), s * (j - 1), sad ? s * (a[i] - a[j]) / 2 : 0.0, 1});
        set_net(f.get(), 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, net, false);
        f->exact = quad_frame(s, 2, sad);
        f->rho_u = f->rho_v = sad ? 0 : 1000 * s;
        break;
    }
    case FIX_CYL_OUT:
    case FIX_CYL_IN: {
        bool in = kind == FIX_CYL_IN;
        f->name = in ? "cylinder inside" : "cylinder outside";
        const double h = 2 * s, rc = 0.8 * s;   /* below the straight cap at every size */
        // For the inside cylinder v runs from the top down. That flips Sv, and with it Su x Sv, so
        // the normal points at the axis; exact and the sign of rho_u follow suit.
        for (int j = 0; j < 2; j++)
            for (const auto &k : CIRCLE)
                net.push_back({rc * k[0], rc * k[1], in ? (1 - j) * h : j * h, k[2]});
        set_net(f.get(), 3, 2, CIRCLE_KNOTS, {0, 0, 1, 1}, net, true);
        f->exact = [=](double u, double v, vec3 out[6]) {
            double a, a1, a2;
            quarter(u, 0, &a, &a1, &a2);
            double c = std::cos(a), sn = std::sin(a);
            out[0] = {rc * c, rc * sn, in ? (1 - v) * h : v * h};
            out[2] = {-rc * sn * a1, rc * c * a1, 0};
            out[3] = {0, 0, in ? -h : h};
            out[4] = {-rc * (sn * a2 + c * a1 * a1), rc * (c * a2 - sn * a1 * a1), 0};
            out[5] = {0, 0, 0};
            finish_normal(out);
        };
        f->rho_u = in ? -rc : rc;
        f->rho_v = 1000 * s;
        break;
    }
    case FIX_SPHERE: {
        f->name = "sphere";
        // Half a meridian as distance from the axis, height and weight, from the south pole to the
        // north. Each of its 5 points sweeps the 9 circle points with the weights multiplied; the
        // pole rows collapse to a single point, where Su vanishes.
        const double mer[5][3] = {{0, -1, 1}, {1, -1, W2}, {1, 0, 1}, {1, 1, W2}, {0, 1, 1}};
        for (const auto &m : mer)
            for (const auto &k : CIRCLE)
                net.push_back({s * m[0] * k[0], s * m[0] * k[1], s * m[1], m[2] * k[2]});
        set_net(f.get(), 3, 3, CIRCLE_KNOTS, {0, 0, 0, 1, 1, 2, 2, 2}, net, true);
        f->exact = [=](double u, double v, vec3 out[6]) {
            double a, a1, a2, p, p1, p2;
            quarter(u, 0, &a, &a1, &a2);
            // v = 0, 1 and 2 are latitudes -90, 0 and 90 degrees.
            quarter(v, -M_PI / 2, &p, &p1, &p2);
            double ca = std::cos(a), sa = std::sin(a), cp = std::cos(p), sp = std::sin(p);
            out[0] = {s * cp * ca, s * cp * sa, s * sp};
            out[2] = {-s * cp * sa * a1, s * cp * ca * a1, 0};
            out[3] = {-s * sp * ca * p1, -s * sp * sa * p1, s * cp * p1};
            out[4] = {-s * cp * (sa * a2 + ca * a1 * a1), s * cp * (ca * a2 - sa * a1 * a1), 0};
            out[5] = {-s * ca * (sp * p2 + cp * p1 * p1), -s * sa * (sp * p2 + cp * p1 * p1),
                      s * (cp * p2 - sp * p1 * p1)};
            finish_normal(out);
        };
        f->rho_u = f->rho_v = s;
        break;
    }
    case FIX_BICUBIC:
        f->name = "bicubic";
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++)
                net.push_back({s * BICUBIC_NET[i][j][0], s * BICUBIC_NET[i][j][1], s * BICUBIC_NET[i][j][2], 1});
        set_net(f.get(), 4, 4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, net, false);
        f->exact = bicubic_frame(s);
        break;
    }
    return f;
}

static uint32_t store_grid(int rows, int cols, const grid_node_fn &node)
{
    return grid_record_store(grid_record_hdr(rows, cols, 5), node);
}

/* The twist of the bicubic at a corner (u, v in {0, 1}), and none for the
** plane and saddle, whose twist is 0. */
static vec3 bicubic_twist(double s, int u, int v)
{
    vec3 tw = {0, 0, 0};
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++) {
            // Only the four net points next to the corner count. At u = v = 0 the sum is 9 * (P00
            // - P10 - P01 + P11), whose z at size 1 is 9 * (0 - 0.4 - 0.3 + 1.0) = 2.7.
            double w = bern(a, u, 1) * bern(b, v, 1) * s;
            tw = vadd(tw, vec3{BICUBIC_NET[a][b][0] * w, BICUBIC_NET[a][b][1] * w, BICUBIC_NET[a][b][2] * w});
        }
    return tw;
}

fix_ptr make_grid(FIX_KIND kind, double s)
{
    fix_ptr f = std::make_unique<fixture>();
    f->size = s;
    // A kind that is neither bicubic nor saddle is built as the plane.
    const bool bic = kind == FIX_BICUBIC, sad = kind == FIX_SADDLE;
    f->name = bic ? "bicubic grid" : sad ? "saddle grid" : "plane grid";
    f->exact = bic ? bicubic_frame(s) : quad_frame(s, 1, sad);
    if (!bic)
        f->rho_u = f->rho_v = sad ? 0 : 1000 * s;
    /* the bicubic as one patch with the corner tangents and twists of its
    ** net; plane and saddle on 3 x 3 nodes over a, b in [-1, 1], u = a + 1 */
    const int n = bic ? 2 : 3;
    // Nodes sit at whole parameter values, so the upper limit is n - 1: 1 for the bicubic's single
    // patch, 2 for the others.
    f->range[2] = f->range[3] = n - 1;
    uint32_t off = store_grid(n, n, [&](int i, int j) {
        vec3 q[6];
        // Row i is v and column j is u, hence the swapped order. exact must already be set, since
        // the nodes are sampled from it.
        f->exact(j, i, q);
        grid_node g{};
        g.P = q[0];
        g.Pu = q[2];
        g.Pv = q[3];
        g.Puv = bic ? bicubic_twist(s, j, i) : vec3{0, 0, 0};
        g.su = g.sv = 1;
        return g;
    });
    surf_clear(&f->obj);
    EXPECT_EQ(surf_load_at(&f->obj, off), 0);
    EXPECT_EQ(surf_open(&f->obj), 0);
    return f;
}
