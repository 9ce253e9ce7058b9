/*
** CADL export: every record string exact, arcs grouped into their views,
** a failed write told and reported, and the writer's file read back by the
** reader reproducing every entity.
*/
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cadl_env.h"
#include "curves/curve.h"
#include "curves/n_util.h"
#include "surfaces/nurbs_ent.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/pick.h"
#include "display/math_consts.h"
#include "display/view.h"
#include "exchange/cadl_out.h"
#include "exchange/xchg.h"
#include "framework/bset.h"

namespace {

// Gives each test an empty design, the standard views and a selection bitmap to fill. A test then
// creates entities, marks their handles with select, and has the writer turn the selection into
// text. Tests that loop over sizes repeat the reset themselves, bset_clear included, because SetUp
// runs once per test and not once per pass.
class CadlOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_design();
        view_init_standard();
        // sel_set is global and outlives the fixture object, so it is allocated only while it has
        // no bits; later tests in the same process reuse the same array.
        if (!sel_set.bits) {
            ASSERT_EQ(bset_alloc(&sel_set, 1u << 16, 0), 0);
        }
    }
};

// Marks one display handle in the bitmap of 32-bit words: the upper bits pick the word, the low
// five the bit. Handle 37 sets bit 5 of word 1.
void select(int32_t handle)
{
    // A negative handle would index in front of the array. ASSERT leaves only this helper, so the
    // test goes on, marked as failed, without that entity.
    ASSERT_GE(handle, 0);
    sel_set.bits[handle >> 5] |= 1u << (handle & 31);
}

std::string path_of(const char *name) { return ::testing::TempDir() + name; }

/* The selection written to a file of its own; its text. */
std::string write_selected()
{
    // Each call reuses the one name and "w" truncates it, so the text returned is from this call
    // alone.
    std::string path = path_of("cadl_out.cdl");
    FILE *f = std::fopen(path.c_str(), "w");
    EXPECT_EQ(cadl_out_begin(f), 0);
    cadl_write_sel();
    // The end call must come before read_file: the file is read by its path, and stdio may hold
    // the text in its buffer until the stream is flushed or closed.
    EXPECT_EQ(cadl_out_end(), 0);
    return read_file(path);
}

// Bounds the straight distance between the points, not each axis by itself.
void expect_end(const vec3 &a, const vec3 &b, double tol)
{
    EXPECT_NEAR(v3_dist(&a, &b), 0, tol);
}

// Takes the sweep in degrees and stores radians. Callers pass n and s as unit vectors at right
// angles to each other; the result goes straight into select, which refuses a negative handle.
int32_t new_arc(vec3 c, vec3 n, vec3 s, double r, double sweep_deg)
{
    arc_rec a{};
    a.c = c;
    a.n = n;
    a.s = s;
    a.r = r;
    a.sweep = sweep_deg * m_pi / 180;
    return ent_new_arc(&a);
}

TEST_F(CadlOut, RecordStrings)
{
    dbl_colour = 6;         // written as 3
    dbl_level = 2;
    // The values have short decimal forms, so the text can be compared exactly: 1e-3 must appear
    // as 0.001 and 1e3 as 1000, without an exponent or trailing digits.
    vec3 p = {1, -2.5, 1e-3}, q = {1e3, 0, 0.125};
    select(ent_new_point(&p));
    select(ent_new_line(&p, &q));
    std::vector<vec3> pts = {p, q};
    // The polyline gets its colour as an argument and only its level from dbl_level, hence 15, 2
    // in its record where the point and the line have 3,2. Its array size of 6 is two points of
    // three coordinates.
    select(ent_new_polyline(pts, 15));
    EXPECT_EQ(write_selected(), "POINT 1,-2.5,0.001,3,2,0,0,0\n"
                                "LINE 1,-2.5,0.001,1000,0,0.125,3,2,0,0,0,0,0\n"
                                "ARRAY PLTMP [6] = {\n"
                                "1,-2.5,0.001,\n"
                                "1000,0,0.125\n"
                                "}\n"
                                "POLYLINE 2, PLTMP, .01, 1, 1, 1, 15, 2, 0, 0, 0, 0, 0\n");
    /* written entities leave the selection */
    for (uint32_t w = 0; w < 4; w++)
        EXPECT_EQ(sel_set.bits[w], 0u);
}

// The arcs are selected with their views mixed, and the file must list the views in rising order,
// each VIEW once and ahead of its arcs. Within a view the arcs keep the order in which they were
// made.
TEST_F(CadlOut, ArcsInTheirViews)
{
    dbl_colour = 1;         // written as 9
    dbl_level = 0;
    double c = std::cos(350 * m_pi / 180), s = std::sin(350 * m_pi / 180);
    select(new_arc({1, 2, 3}, {0, 0, 1}, {1, 0, 0}, 4, 360));          // circle, view 1
    select(new_arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 90));           // view 5
    // View 5 has world Y as its X, world Z as its Y and world X as its Z. The centre (5,0,0)
    // therefore becomes 0,0,5, and the start along world Z lies at 90 degrees, giving 90 to 180.
    select(new_arc({5, 0, 0}, {1, 0, 0}, {0, 0, 1}, 3, 90));           // view 5 again
    // View 4 looks from the other side, its X being world -X, so a start along world X is at 180
    // degrees and the 45 degree sweep ends at 225.
    select(new_arc({0, 0, 0}, {0, 0, -1}, {1, 0, 0}, 1, 45));          // view 4
    select(new_arc({0, 0, 0}, {0, 0, 1}, {c, s, 0}, 5, 20));           // 350 to 10
    std::string out = write_selected();
    /* 350 + 20 degrees: start 350, end 10, as far as cos and sin of 350
       degrees hold them */
    size_t at = out.find("ARC 0,0,0,5,");
    ASSERT_NE(at, std::string::npos);
    double a0 = 0, a1 = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "ARC 0,0,0,5,%lf,%lf", &a0, &a1), 2);
    EXPECT_NEAR(a0, 350, 1e-12);
    EXPECT_NEAR(a1, 10, 1e-12);
    // The prefix "ARC 0,0,0,5," is 12 characters long, so at + 12 is the first digit of the start
    // angle; the two nested finds reach the comma after the end angle. Both numbers, already
    // checked with a tolerance, become %s so that the rest can be compared exactly.
    size_t comma = out.find(',', out.find(',', at + 12) + 1);
    out.replace(at + 12, comma - (at + 12), "%s,%s");
    EXPECT_EQ(out, "VIEW  1,1,0,0,0,1,0,0,0,1\n"
                   "CIRCLE 1,2,3,4,1,9,0,0,0,0,0,0\n"
                   "ARC 0,0,0,5,%s,%s,1,9,0,0,0,0,0,0\n"
                   "VIEW  4,-1,0,0,0,1,0,0,0,-1\n"
                   "ARC 0,0,0,1,180,225,4,9,0,0,0,0,0,0\n"
                   "VIEW  5,0,0,1,1,0,0,0,1,0\n"
                   "ARC 0,0,0,2,0,90,5,9,0,0,0,0,0,0\n"
                   "ARC 0,0,5,3,90,180,5,9,0,0,0,0,0,0\n");
}

/* Arcs in no standard plane: one view each plane, numbered from 9, its rows
** the arc's start direction, normal x start and normal. */
TEST_F(CadlOut, ArcsInNewViews)
{
    // With k the square root of one half, (0,k,k) and (k,0,k) are unit normals tilted by 45
    // degrees, which match none of the standard views.
    double k = std::sqrt(0.5);
    select(new_arc({0, 0, 0}, {0, k, k}, {1, 0, 0}, 1, 90));
    select(new_arc({0, 0, 0}, {k, 0, k}, {0, 1, 0}, 1, 90));
    // Neither the shifted centre nor the opposite start direction may open another view: the
    // normal is the same, so the arc belongs under view 9.
    select(new_arc({0, 1, 1}, {0, k, k}, {-1, 0, 0}, 2, 90));      // the first one's plane
    std::string out = write_selected();
    std::vector<std::string> lines;
    for (size_t a = 0, b; (b = out.find('\n', a)) != std::string::npos; a = b + 1)
        lines.push_back(out.substr(a, b - a));
    // Two VIEW lines and three arcs. A third view for the last arc would make six.
    ASSERT_EQ(lines.size(), 5u);
    // rfind with position 0 can match only at the start of the line, so a result of 0 means
    // "begins with". Only the leading fields are compared, because the later rows hold rounded
    // digits of k.
    EXPECT_EQ(lines[0].rfind("VIEW  9,1,0,0,0,", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("ARC 0,0,0,1,0,90,9,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("ARC ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(",9,"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].rfind("VIEW  10,0,", 0), 0u) << lines[3];
}

TEST_F(CadlOut, WriteErrorTold)
{
    vec3 p = {1, 2, 3};
    select(ent_new_point(&p));
    // /dev/full opens normally but fails every write as if the disk were full. A short record can
    // sit in the stdio buffer, so the error may first appear when the stream is flushed; that is
    // why the result of cadl_out_end is the one checked.
    FILE *f = std::fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(cadl_out_begin(f), 0);
    cadl_write_sel();
    EXPECT_EQ(cadl_out_end(), -1);
    ASSERT_FALSE(dbl_boxes.empty());
    EXPECT_EQ(dbl_boxes.back(), "#2680");
    EXPECT_EQ(cadl_out_end(), 0);       // nothing open any more
}

/* A bilinear patch over the square [0, sz]^2 at height z = x: its u lines
** (x fixed) in the surface's colour 15, its v lines (y fixed) in program
** colour 1, written as 9; read back, every line lies on the patch. */
TEST_F(CadlOut, SurfaceParameterLines)
{
    for (double sz : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(sz);
        fresh_design();
        view_init_standard();
        bset_clear(&sel_set);
        dbl_colour = 15;
        dbl_level = 3;
        // Order 2 on knots 0,0,1,1 is a single linear span, so the surface point at (u, v) is (u
        // sz, v sz, u sz). In the net, i runs along u and is the faster index.
        double knots[4] = {0, 0, 1, 1};
        nurbs_cp net[4];
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++)
                net[j * 2 + i] = {i * sz, j * sz, i * sz, 1};
        nurbs_surf ns;
        nurbs_surf_init(&ns);
        ns.order_u = ns.order_v = 2;
        ns.n_u = ns.n_v = 2;
        ns.u_range[0] = ns.v_range[0] = 0;
        ns.u_range[1] = ns.v_range[1] = 1;
        // The structure only points at the local arrays, and both directions share one knot
        // vector, so the arrays have to stay alive through nurbs_surf_store.
        ns.knots_u = ns.knots_v = knots;
        ns.net = net;
        ns.u_lines = ns.v_lines = 4;
        uint32_t ent = 0;
        int32_t handle = -1;
        ASSERT_EQ(nurbs_surf_store(&ns, 0, &ent, &handle), 0);
        ent_header h;
        ent_header_get(&h, ent);
        std::string path = path_of("cadl_surf.cdl");
        FILE *w = std::fopen(path.c_str(), "w");
        ASSERT_EQ(cadl_out_begin(w), 0);
        // The surface is handed over directly by its store offset and header, without going
        // through the selection.
        cadl_write_surface(w, ent, &h);
        ASSERT_EQ(cadl_out_end(), 0);
        std::string out = read_file(path);
        size_t u_lines = 0, v_lines = 0;
        // The at++ moves off the match just handled; otherwise find would return the same record
        // for ever.
        for (size_t at = 0; (at = out.find("SPLINE C3, SPLTMP, ", at)) != std::string::npos; at++) {
            unsigned n = 0;
            int colour = -1, level = -1;
            ASSERT_EQ(std::sscanf(out.c_str() + at, "SPLINE C3, SPLTMP, %u, %d, %d", &n, &colour, &level), 3);
            EXPECT_EQ(level, 3);
            EXPECT_TRUE(colour == 15 || colour == 9) << colour;
            EXPECT_FALSE(colour == 15 && v_lines) << "u lines come first";
            (colour == 15 ? u_lines : v_lines)++;
        }
        EXPECT_GE(u_lines, 2u);
        EXPECT_GE(v_lines, 2u);
        // The design is emptied before reading back, so the splines counted below can come only
        // from the text.
        fresh_design();
        view_init_standard();
        FILE *f = std::tmpfile();
        std::fputs(out.c_str(), f);
        std::rewind(f);
        ASSERT_EQ(cadl_read(f), 0);
        std::fclose(f);
        auto back = of_type(made_entities(), ENT_SPLINE);
        ASSERT_EQ(back.size(), u_lines + v_lines);
        const double tol = 1e-9 * sz;
        for (const srec &r : back) {
            EXPECT_EQ(r.colour, r.colour == 15 ? 15 : 1);
            bool u_line = r.colour == 15;
            for (int k = 0; k <= 8; k++) {
                // The spline parameter grows by one per span, from 0 to the number of points less
                // one. Nine samples over that range include both ends and also test the curve
                // between its nodes.
                vec3 p = spline_point(r, (r.pts.size() - 1) * k / 8.0);
                EXPECT_NEAR(p.z, p.x, tol);
                // A u line must keep the x of its first node and a v line the y, along its whole
                // length.
                EXPECT_NEAR(u_line ? p.x : p.y, u_line ? r.pts[0].x : r.pts[0].y, tol);
                EXPECT_GE(std::min(p.x, p.y), -tol);
                EXPECT_LE(std::max(p.x, p.y), sz + tol);
            }
            vec3 a = r.pts.front(), b = r.pts.back();
            EXPECT_NEAR(u_line ? std::fabs(b.y - a.y) : std::fabs(b.x - a.x), sz, tol);
        }
    }
}

/* Everything written read back into a new design: the same entities. */
TEST_F(CadlOut, RoundTrip)
{
    for (double sz : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(sz);
        fresh_design();
        view_init_standard();
        bset_clear(&sel_set);
        dbl_colour = 13;
        dbl_level = 7;
        vec3 p = {sz, 2 * sz, 3 * sz}, q = {-sz, 0.5 * sz, 0};
        select(ent_new_point(&p));
        select(ent_new_line(&p, &q));
        std::vector<vec3> pts = {p, q, {0, 0, sz}};
        select(ent_new_polyline(pts, 4));
        double k = std::sqrt(0.5);
        select(new_arc(p, {0, 0, 1}, {1, 0, 0}, sz, 360));
        select(new_arc(q, {0, k, k}, {1, 0, 0}, 2 * sz, 120));
        /* a spline through three points, made by the reader, and a conic */
        FILE *src = std::tmpfile();
        // Each row holds cubic coefficients, highest power first, for x, y and z. Row i gives x =
        // sz u + i sz, y = sz u^2 + i sz and z = sz, so the nodes are (0,0,sz), (sz,sz,sz) and
        // (2sz,2sz,sz).
        std::string text = "ARRAY S [2][12] = {\n";
        for (int i = 0; i < 2; i++) {
            double d = i * sz;
            text += "0,0," + std::to_string(sz) + "," + std::to_string(d) + ",";
            text += "0," + std::to_string(sz) + ",0," + std::to_string(d * d / sz) + ",";
            text += "0,0,0," + std::to_string(sz) + (i ? "\n" : ",\n");
        }
        text += "}\nSPLINE C3, S, 2, 5, 7\n";
        // to_string keeps six decimals. At sz = 1e-3 the constant term is -0.000004, which still
        // fits; a size much smaller would be written as zero and change the curve.
        text += "CONIC 1,0,4,0,0," + std::to_string(-4 * sz * sz) + "," + std::to_string(2 * sz) + ",0,0," +
                std::to_string(sz) + ",0,1,5,7\n";
        std::fputs(text.c_str(), src);
        std::rewind(src);
        // The reader returns no handles, so the display list's length before the import marks
        // where its entities begin. Of the records added, only heads that are not freed are
        // selected.
        uint32_t before = dl_count();
        ASSERT_EQ(cadl_read(src), 0);
        std::fclose(src);
        for (uint32_t h = before; h < dl_count(); h++) {
            const disp_rec *r = dl_rec(h);
            if (r && (r->flags & DL_HEAD) && r->type != DL_FREED)
                select((int32_t)h);
        }
        // The originals must be copied out now, as fresh_design below empties the store they come
        // from.
        auto orig = made_entities();
        std::string out = write_selected();
        fresh_design();
        view_init_standard();
        FILE *f = std::tmpfile();
        std::fputs(out.c_str(), f);
        std::rewind(f);
        ASSERT_EQ(cadl_read(f), 0);
        std::fclose(f);
        auto back = made_entities();
        const double tol = 1e-9 * sz;
        /* by kind in the file's order: points, lines, lists, curves, then arcs */
        auto kind = [](const std::vector<srec> &v, uint8_t t) { return of_type(v, t); };
        // Entities are paired by index within a kind, which relies on the writer keeping their
        // order. For the arcs this holds because the circle in view 1 was made before the tilted
        // arc, whose new view has a higher number.
        for (uint8_t t : {ENT_POINT, ENT_LINE, ENT_POINT_LIST, ENT_ARC}) {
            auto a = kind(orig, t), b = kind(back, t);
            ASSERT_EQ(a.size(), b.size()) << (int)t;
            for (size_t i = 0; i < a.size(); i++) {
                EXPECT_EQ(a[i].colour, b[i].colour);
                EXPECT_EQ(a[i].level, b[i].level);
                ASSERT_EQ(a[i].pts.size(), b[i].pts.size());
                for (size_t j = 0; j < a[i].pts.size(); j++)
                    EXPECT_NEAR(v3_dist(&a[i].pts[j], &b[i].pts[j]), 0, tol);
                if (t == ENT_ARC) {
                    EXPECT_NEAR(v3_dist(&a[i].arc.c, &b[i].arc.c), 0, tol);
                    // The normal and start are unit directions, so their tolerance does not grow
                    // with sz. A CIRCLE record has no start angle; the full circle's start can
                    // match because it was made along its view's X axis.
                    EXPECT_NEAR(v3_dist(&a[i].arc.n, &b[i].arc.n), 0, 1e-12);
                    EXPECT_NEAR(v3_dist(&a[i].arc.s, &b[i].arc.s), 0, 1e-12);
                    EXPECT_NEAR(a[i].arc.r, b[i].arc.r, tol);
                    EXPECT_NEAR(a[i].arc.sweep, b[i].arc.sweep, 1e-12);
                }
            }
        }
        /* the curves come back as splines on the same points */
        auto sa = kind(orig, ENT_SPLINE), na = kind(orig, ENT_NURBS_CURVE), sb = kind(back, ENT_SPLINE);
        ASSERT_EQ(sa.size(), 1u);
        ASSERT_EQ(na.size(), 1u);
        // One from the original spline and one from the conic, which was a NURBS curve before it
        // was written.
        ASSERT_EQ(sb.size(), 2u);
        EXPECT_EQ(sb[0].colour, sa[0].colour);
        for (int i = 0; i <= 16; i++) {
            double t = i / 8.0;
            // t runs from 0 to 2 over the two original spans and is scaled to however many spans
            // came back: with five nodes, t = 2 would map to 4, again the end.
            vec3 a = spline_point(sa[0], t), b = spline_point(sb[0], t * (sb[0].pts.size() - 1) / 2);
            EXPECT_NEAR(v3_dist(&a, &b), 0, tol) << t;
        }
        /* the ellipse x^2 + 4y^2 = 4 sz^2 from (2 sz, 0) to (0, sz): nodes on
           it, the cubic spans between them close to it */
        for (const vec3 &b : sb[1].pts)
            EXPECT_NEAR((b.x * b.x + 4 * b.y * b.y) / (4 * sz * sz), 1, 1e-12);
        expect_end(sb[1].pts.front(), {2 * sz, 0, 0}, tol);
        expect_end(sb[1].pts.back(), {0, sz, 0}, tol);
        for (int i = 0; i <= 32; i++) {
            // Dividing by 4 sz^2 makes the check independent of size. Between nodes the cubic only
            // approximates the ellipse, hence 3e-3 here against 1e-12 at the nodes.
            vec3 b = spline_point(sb[1], (sb[1].pts.size() - 1) * i / 32.0);
            EXPECT_NEAR((b.x * b.x + 4 * b.y * b.y) / (4 * sz * sz), 1, 3e-3) << i;
        }
    }
}

}  // namespace

namespace {

/* What the writer leaves out is told by kind: a point grid and a point
** vector picked beside a point are counted, the point is written. */
TEST_F(CadlOut, LeftOutKindsAreTold)
{
    vec3 p = {1, 2, 3};
    select(ent_new_point(&p));
    // The grid is built by hand: after the header come two 16-bit counts, 4 bytes, then four
    // points of three doubles, 24 bytes each.
    uint32_t off = ent_new(ENT_POINT_GRID, 7, 0, 0, 0);
    uint16_t rc[2] = {2, 2};
    ent_put(off + ENT_HDR, rc, 4);
    for (int i = 0; i < 4; i++) {
        double q[3] = {(double)(i % 2), (double)(i / 2), 0};
        ent_put(off + ENT_HDR + 4 + 24 * i, q, 24);
    }
    // The end is set behind the counts and the 96 bytes of points, and the record is complete
    // before ent_show makes a handle for it.
    db_set_end(off + ENT_HDR + 4 + 96);
    select(ent_show(off));
    vec3 pv[2] = {{0, 0, 0}, {1, 0, 0}};
    select(ent_new_point_vector(pv));
    // Counters and boxes are cleared after the entities are made, so that what is checked below
    // stems from this write alone.
    xchg_left_reset();
    dbl_boxes.clear();
    std::string text = write_selected();
    EXPECT_NE(text.find("POINT 1,2,3,"), std::string::npos);
    EXPECT_EQ(xchg_left_count(ENT_POINT_GRID), 1u);
    EXPECT_EQ(xchg_left_count(ENT_POINT_VECTOR), 1u);
    EXPECT_EQ(xchg_left_count(ENT_POINT), 0u);
    xchg_left_tell();
    // Comparing the whole list shows that both kinds share one box and that the write itself
    // raised none. Telling also sets the counts back to zero.
    EXPECT_EQ(dbl_boxes, std::vector<std::string>{"#3964"});
    EXPECT_EQ(xchg_left_count(ENT_POINT_GRID), 0u);
}

}  // namespace
