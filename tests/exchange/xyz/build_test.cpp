/*
** build_test.cpp -- the builders of the point import: what each makes of
** the rows, their limits and failures by message number, interpolated
** curves and surfaces through every point, control polygons and nets equal
** to the file's rows, and the options forms.
*/
#include "env.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "database/db_v.h"
#include "database/ent.h"
#include "display/math_consts.h"
#include "framework/form.h"

namespace {

// Seventeen significant digits bring a double back from text exactly, which is why the tests can
// compare imported points with == or a distance of 0. NEWROW goes between rows and not after the
// last, so a caller who wants a trailing mark adds it by hand. An empty inner row comes out as two
// marks in a row.
std::string text_of(const std::vector<std::vector<vec3>> &rows)
{
    std::string s;
    // Three numbers of at most 24 characters with their separators need under 80 bytes, so
    // snprintf does not cut a line short.
    char line[128];
    for (size_t r = 0; r < rows.size(); r++) {
        if (r)
            s += "NEWROW\n";
        for (const vec3 &p : rows[r]) {
            std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", p.x, p.y, p.z);
            s += line;
        }
    }
    return s;
}

/* A wavy grid of rows x cols points spread over size. */
std::vector<std::vector<vec3>> wavy(int rows, int cols, double size, std::mt19937 &rng)
{
    // The row index goes into y and the column index into x. With a jitter of at most 0.2 either
    // way, neighbours in a row stay at least about 0.6 of size apart in x, so no two of them fall
    // together as one node.
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    std::vector<std::vector<vec3>> g(rows);
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            g[i].push_back({size * (j + jitter(rng)), size * (i + jitter(rng)),
                            size * std::sin(0.7 * i + 0.4 * j + jitter(rng))});
    return g;
}

// Gives the largest absolute coordinate, 0 for no points. The interpolation tests multiply it by
// 1e-9, so their tolerance grows and shrinks with the size under test.
double extent(const std::vector<std::vector<vec3>> &g)
{
    double e = 0;
    for (const auto &r : g)
        for (const vec3 &p : r)
            e = std::max({e, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    return e;
}

double dist(const vec3 &a, const vec3 &b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

// Drops the weight without dividing by it, so the result is the point only where w is 1; the tests
// that use it check w separately.
vec3 cp(const nurbs_cp &c) { return {c.x, c.y, c.z}; }

// The map goes from a form's field number to the text typed there. An empty map accepts the form
// with no field filled in by the test.
form_answer accept(std::map<uint32_t, std::string> v) { return {FORM_ACCEPTED, std::move(v)}; }

}  // namespace

TEST_F(Xyz, PointsAndLines)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        // Called again on each pass because the counts below are for one import alone: four
        // points, not four more for each size.
        SetUp();
        std::vector<std::vector<vec3>> rows = {{{0, 0, 0}, {s, 0, 0}, {s, s, 0}}, {{2 * s, 2 * s, s}}};
        EXPECT_EQ(import_bytes(text_of(rows), PTS_POINTS), 0);
        std::vector<srec> pts = stored_of(ENT_POINT);
        ASSERT_EQ(pts.size(), 4u);
        // The fourth point is the single one of the second row, so the points are stored in file
        // order across the row mark.
        EXPECT_EQ(pts[3].pts[0].z, s);
    }
    /* a pair closer than the tolerance gives no line; the next starts at the later point */
    double t = tol_world;
    // The first pair is 0.5 t apart and gives nothing. The next runs from 0.5 t to 10 t, the third
    // is 10 t long, and the second row has one point and so no pair, which leaves two lines.
    std::vector<std::vector<vec3>> rows = {{{0, 0, 0}, {0.5 * t, 0, 0}, {10 * t, 0, 0}, {10 * t, 10 * t, 0}},
                                           {{50 * t, 0, 0}}};
    EXPECT_EQ(import_bytes(text_of(rows), PTS_LINES), 0);
    std::vector<srec> lines = stored_of(ENT_LINE);
    ASSERT_EQ(lines.size(), 2u);
    // A builder that kept the earlier point as the start after skipping the short pair would give
    // 0 here.
    EXPECT_EQ(lines[0].pts[0].x, 0.5 * t);
    EXPECT_EQ(lines[0].pts[1].x, 10 * t);
    EXPECT_EQ(lines[1].pts[1].y, 10 * t);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Xyz, PointListsSplitAt32767)
{
    // A list holds at most 32767 points: 40000 splits into 32767 and 7233, and 32768 leaves a list
    // of a single point, which is still stored.
    const struct {
        int              points;
        std::vector<int> lists;
    } cases[] = {{40000, {32767, 7233}}, {32767, {32767}}, {32768, {32767, 1}}, {1, {1}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.points);
        SetUp();
        std::string text;
        // The x of each point is its index in the row, so the first x of a list tells how many
        // points came before it.
        for (int i = 0; i < c.points; i++)
            text += std::to_string(i) + " 1\n";
        // A short second row shows that a split row does not disturb the one after it; it accounts
        // for the + 1 in the count below.
        text += "NEWROW\n5 5\n";
        EXPECT_EQ(import_bytes(text, PTS_LIST), 0);
        std::vector<srec> lists = stored_of(ENT_POINT_LIST);
        ASSERT_EQ(lists.size(), c.lists.size() + 1);
        int first = 0;
        for (size_t i = 0; i < c.lists.size(); i++) {
            EXPECT_EQ((int)lists[i].pts.size(), c.lists[i]);
            // For 40000 points the second list must begin at x = 32767; a repeated or dropped
            // point at the split would shift it.
            EXPECT_EQ(lists[i].pts[0].x, first) << "the list goes on where the last one stopped";
            first += c.lists[i];
        }
        EXPECT_EQ(lists.back().pts.size(), 1u);
    }
}

TEST_F(Xyz, PointGridAndItsFailures)
{
    std::string three_by_four = "1 0\n2 0\n3 0\n4 0\nNEWROW\n1 1\n2 1\n3 1\n4 1\nNEWROW\n1 2\n2 2\n3 2\n4 2\n";
    EXPECT_EQ(import_bytes(three_by_four, PTS_GRID), 0);
    std::vector<srec> g = stored_of(ENT_POINT_GRID);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].rows, 3);
    EXPECT_EQ(g[0].cols, 4);
    // The points lie row by row with the column running fastest: index 5 is row 1, column 1, so x
    // is 5 % 4 + 1 = 2 and y is 5 / 4 = 1 in integer division.
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(g[0].pts[i].x, i % 4 + 1);
        EXPECT_EQ(g[0].pts[i].y, i / 4);
    }
    // One point more than the 32767 a grid side may have. The case below uses the row twice, so
    // that the grid has two equal rows and only the size is at fault.
    std::string long_row;
    for (int i = 0; i < 32768; i++)
        long_row += std::to_string(i) + " 0\n";
    // These rows hold one point each, which in a small file gives 807; the case expects 808 alone,
    // so the limit on the rows is reported ahead of the one-point rows.
    std::string many_rows;
    for (int i = 0; i < 32768; i++)
        many_rows += std::to_string(i) + " 0\nNEWROW\n";
    // 807 stands for fewer than two rows or two columns, 738 for rows of different length, 808 for
    // too many of either. An empty row between two others counts as a row of length 0 and so gives
    // 738.
    const struct {
        const char *name;
        std::string text;
        int         message;
    } cases[] = {
        {"one row", "1 0\n2 0\n", 807},
        {"no point", "", 807},
        {"NEWROW lines only", "NEWROW\nNEWROW\nNEWROW\n", 807},
        {"rows of one point", "1 0\nNEWROW\n1 1\nNEWROW\n1 2\n", 807},
        {"an empty row between rows", "1 0\n2 0\nNEWROW\nNEWROW\n1 1\n2 1\n", 738},
        {"an empty row between rows, one at the end", "1 0\n2 0\nNEWROW\nNEWROW\n1 1\n2 1\nNEWROW\n", 738},
        {"rows of unequal length", "1 0\n2 0\nNEWROW\n1 1\n", 738},
        {"a row of 32768 points", long_row + "NEWROW\n" + long_row, 808},
        {"32768 rows", many_rows, 808},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Read after SetUp and just before the import, so the comparison below covers this case's
        // import alone.
        uint32_t end = db_end();
        import_bytes(c.text, PTS_GRID);
        // Comparing the whole vector also fails when a second message follows the right one.
        EXPECT_EQ(error_numbers(), std::vector<int>{c.message});
        EXPECT_EQ(db_end(), end) << "a failed grid leaves nothing";
    }
}

/* A row mark at the start or the end of the file (or several there) makes
** no row: the grid and both surfaces are built of the rows between, as
** from the file without the marks (a last NEWROW was refused as rows not
** all of one length). */
TEST_F(Xyz, RowMarksAtTheEndsMakeNoRow)
{
    for (double s : SIZES) {
        // Builds row j of a 3 x 3 grid with heights alternating between 0 and s. std::to_string
        // writes six decimals, so a size has to be a multiple of 1e-6 to survive the text: 0.001
        // becomes 0.001000, while 1e-7 would become 0.
        auto row = [&](int j) {
            std::string t;
            for (int i = 0; i < 3; i++)
                t += std::to_string(i * s) + " " + std::to_string(j * s) + " " + std::to_string(((i + j) % 2) * s) +
                     "\n";
            return t;
        };
        const std::string body = row(0) + "NEWROW\n" + row(1) + "NEWROW\n" + row(2);
        // The last file also mixes in a lower-case mark and a blank line between two marks,
        // neither of which may produce a row.
        const struct {
            const char *name;
            std::string text;
        } files[] = {
            {"none", body},
            {"at the end", body + "NEWROW\n"},
            {"at the start", "NEWROW\n" + body},
            {"at both, twice", "NEWROW\nnewrow\n" + body + "NEWROW\n\nNEWROW\n"},
        };
        for (int kind : {PTS_GRID, PTS_SURF_INTERP, PTS_SURF_CTRL})
            for (const auto &f : files) {
                SCOPED_TRACE(testing::Message() << "size " << s << " kind " << kind << " marks " << f.name);
                SetUp();
                // Of the three kinds here only the control-point surface gets a form answer, and
                // it has to be queued before the import asks for it.
                if (kind == PTS_SURF_CTRL)
                    answers.push_back(accept({}));
                EXPECT_EQ(import_bytes(f.text, kind), 0);
                EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0].text);
                if (kind == PTS_GRID) {
                    std::vector<srec> g = stored_of(ENT_POINT_GRID);
                    ASSERT_EQ(g.size(), 1u);
                    EXPECT_EQ(g[0].rows, 3);
                    EXPECT_EQ(g[0].cols, 3);
                    // The size check in the loop condition matters because the row and column
                    // checks above do not stop the test, and a short grid would otherwise be read
                    // past its end.
                    for (int k = 0; k < 9 && k < (int)g[0].pts.size(); k++) {
                        EXPECT_NEAR(g[0].pts[k].x, (k % 3) * s, 1e-12 * s);
                        EXPECT_NEAR(g[0].pts[k].y, (k / 3) * s, 1e-12 * s);
                    }
                } else {
                    std::vector<nurbs_surf> &got = stored_surfs();
                    ASSERT_EQ(got.size(), 1u);
                    // The cubic through three rows has 3 + 2 = 5 control points along u, whereas a
                    // control net keeps the three rows as they are. A mark taken for a row would
                    // change either number.
                    EXPECT_EQ(got[0].n_u, kind == PTS_SURF_INTERP ? 5u : 3u) << "three rows along u";
                }
            }
    }
}

TEST_F(Xyz, SplinesThroughEachRow)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        SetUp();
        /* a repeat closer than 1e-8 is one node; a row of one point makes none */
        std::vector<std::vector<vec3>> rows = {{{0, 0, 0}, {s, 0, 0}, {s, 0, 0}, {2 * s, s, 0}}, {{s, s, s}},
                                               {{0, 0, s}, {0, s, s}}};
        EXPECT_EQ(import_bytes(text_of(rows), PTS_SPLINE), 0);
        std::vector<srec> spl = stored_of(ENT_SPLINE);
        ASSERT_EQ(spl.size(), 2u);
        // Row 0 has four points, the third equal to the second, so the nodes are points 0, 1 and
        // 3.
        std::vector<vec3> want = {rows[0][0], rows[0][1], rows[0][3]};
        ASSERT_EQ(spl[0].pts.size(), 3u);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(dist(spl[0].pts[i], want[i]), 0);
        EXPECT_EQ(spl[1].pts.size(), 2u);
    }
}

TEST_F(Xyz, InterpolatedCurvesPassThroughEveryPoint)
{
    // A fixed seed makes the generator repeat the same sequence on each run.
    std::mt19937 rng(104);
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        SetUp();
        std::vector<std::vector<vec3>> rows = wavy(3, 9, s, rng);
        rows[1].resize(2);      /* two points still make a curve */
        // The one-point row is put last so that curve r still belongs to rows[r] for the three
        // curves checked below.
        rows.push_back({{s, s, s}});
        EXPECT_EQ(import_bytes(text_of(rows), PTS_CURVE_INTERP), 0);
        std::vector<nurbs_curve> &c = stored_curves();
        ASSERT_EQ(c.size(), 3u);
        double tol = 1e-9 * extent(rows);
        for (size_t r = 0; r < 3; r++) {
            /* the data parameters are the interior knots of the cubic */
            ASSERT_EQ(c[r].order, 4u);
            // A row of m points gives m + 2 control points: 11 for nine points and 4 for two,
            // which is just enough for order 4.
            ASSERT_EQ(c[r].n, rows[r].size() + 2);
            for (size_t i = 0; i < rows[r].size(); i++) {
                vec3 p;
                // With order 4 the parameter range starts at knots[3] and ends at knots[n]. Point
                // i sits at knots[3 + i], so for nine points the index runs from 3 to 11, and n is
                // 11.
                ASSERT_EQ(nurbs_curve_eval(&c[r], c[r].knots[3 + i], 0, &p), 0);
                EXPECT_LT(dist(p, rows[r][i]), tol) << "row " << r << " point " << i;
            }
        }
    }
}

TEST_F(Xyz, ControlPointCurvesHoldTheRows)
{
    std::mt19937 rng(18);
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        SetUp();
        std::vector<std::vector<vec3>> rows = wavy(2, 7, s, rng);
        rows[1].resize(2);
        // Field 583 takes the degree, as the cases of CurveFormOrdersAndCancel show. One answer is
        // queued for two rows, and the same degree is applied to both.
        answers.push_back(accept({{997, "0"}, {583, "2"}, {582, "1"}}));
        EXPECT_EQ(import_bytes(text_of(rows), PTS_CURVE_CTRL), 0);
        EXPECT_EQ(forms_seen.size(), 1u) << "one form per import";
        std::vector<nurbs_curve> &c = stored_curves();
        ASSERT_EQ(c.size(), 2u);
        /* degree 2: order 3, lowered to 2 for a row of two points */
        EXPECT_EQ(c[0].order, 3u);
        EXPECT_EQ(c[1].order, 2u);
        for (size_t r = 0; r < 2; r++) {
            // Unlike interpolation, this adds no control points: the file's points are the polygon
            // itself, which allows the exact comparison below.
            ASSERT_EQ(c[r].n, rows[r].size());
            EXPECT_EQ(c[r].flags & 1, 1) << "the polygon flag";
            for (size_t i = 0; i < rows[r].size(); i++) {
                EXPECT_EQ(dist(cp(c[r].cps[i]), rows[r][i]), 0);
                EXPECT_EQ(c[r].cps[i].w, 1.0);
            }
        }
        /* uniform knots: equal interior steps */
        const nurbs_curve &k = c[0];
        // For the seven-point curve of order 3 the parameter range is knots[2] to knots[7], so the
        // loop compares five steps. The knots outside that range are left out of the comparison.
        double step = k.knots[3] - k.knots[2];
        for (uint32_t i = 3; i <= k.n; i++)
            EXPECT_NEAR(k.knots[i] - k.knots[i - 1], step, 1e-12 * step);
    }
}

TEST_F(Xyz, CurveFormOrdersAndCancel)
{
    const std::string row = "0 0\n1 1\n2 0\n3 1\n4 0\n";
    // The row has five points, so the order can be at most 5: degree 20 is accepted as input, but
    // its order 21 comes down to 5, while degree 3 gives order 4. A refused degree gives message
    // 364 and the form is asked again, which is why those cases queue two answers.
    const struct {
        const char             *name;
        std::vector<form_answer> forms;
        std::vector<int>        messages;
        int                     order;      /* 0: nothing built */
    } cases[] = {
        {"degree 20 is order 21", {accept({{583, "20"}})}, {}, 5},
        {"degree 21 refused, then 3", {accept({{583, "21"}}), accept({{583, "3"}})}, {364}, 4},
        {"degree not a number, then 0", {accept({{583, "x"}}), accept({{583, "0"}})}, {364}, 1},
        {"negative degree, then Esc", {accept({{583, "-1"}}), {FORM_CANCELLED, {}}}, {364}, 0},
        {"Esc", {{FORM_CANCELLED, {}}}, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const form_answer &a : c.forms)
            answers.push_back(a);
        // The result is not checked here, since the cases include cancelled forms; the messages
        // and the stored curves decide.
        import_bytes(row, PTS_CURVE_CTRL);
        EXPECT_EQ(error_numbers(), c.messages);
        std::vector<nurbs_curve> &got = stored_curves();
        if (c.order == 0) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].order, (uint32_t)c.order) << "lowered to the point count when larger";
            /* degree 0 too: knots a design keeps (they were 0 / 0) */
            for (uint32_t i = 0; i < got[0].order + got[0].n; i++) {
                ASSERT_TRUE(std::isfinite(got[0].knots[i])) << i;
                if (i) {
                    EXPECT_GE(got[0].knots[i], got[0].knots[i - 1]) << i;
                }
            }
        }
    }
}

TEST_F(Xyz, InterpolatedSurfacePassesThroughEveryPoint)
{
    std::mt19937 rng(13);
    // Two by two is the smallest surface; the other two shapes have unequal sides, one longer in
    // each direction, so swapped rows and columns show up in the counts.
    const int shapes[][2] = {{2, 2}, {3, 5}, {6, 4}};
    for (double s : SIZES)
        for (const auto &sh : shapes) {
            SCOPED_TRACE(testing::Message() << "size " << s << " rows " << sh[0] << " cols " << sh[1]);
            SetUp();
            std::vector<std::vector<vec3>> rows = wavy(sh[0], sh[1], s, rng);
            EXPECT_EQ(import_bytes(text_of(rows), PTS_SURF_INTERP), 0);
            EXPECT_TRUE(errors.empty());
            std::vector<nurbs_surf> &got = stored_surfs();
            ASSERT_EQ(got.size(), 1u);
            const nurbs_surf &f = got[0];
            EXPECT_EQ(f.order_u, 4u);
            EXPECT_EQ(f.order_v, 4u);
            // Even two rows give order 4, because 2 + 2 control points are just enough for a
            // cubic.
            ASSERT_EQ(f.n_u, (uint32_t)sh[0] + 2) << "rows along u";
            ASSERT_EQ(f.n_v, (uint32_t)sh[1] + 2);
            double tol = 1e-9 * extent(rows);
            for (int i = 0; i < sh[0]; i++)
                for (int j = 0; j < sh[1]; j++) {
                    vec3 p[4];
                    // As with the curves, row i sits at knots_u[3 + i] and column j at knots_v[3 +
                    // j]; p[0] is the point on the surface.
                    ASSERT_EQ(nurbs_surf_eval_derivs(&f, f.knots_u[3 + i], f.knots_v[3 + j], 0, p), 0);
                    EXPECT_LT(dist(p[0], rows[i][j]), tol) << "row " << i << " column " << j;
                }
        }
}

TEST_F(Xyz, ControlPointSurfaceNetIsTheRows)
{
    std::mt19937 rng(17);
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        SetUp();
        /* three rows with a u degree of 5 get order 3 in u */
        std::vector<std::vector<vec3>> rows = wavy(3, 6, s, rng);
        // Field 579 takes the u degree and 580 the v degree. The v degree of 2 fits six columns
        // and gives order 3 unchanged, while the u degree is limited by the three rows.
        answers.push_back(accept({{995, "1"}, {996, "0"}, {579, "5"}, {580, "2"}, {577, "0"}}));
        EXPECT_EQ(import_bytes(text_of(rows), PTS_SURF_CTRL), 0);
        std::vector<nurbs_surf> &got = stored_surfs();
        ASSERT_EQ(got.size(), 1u);
        const nurbs_surf &f = got[0];
        EXPECT_EQ(f.order_u, 3u);
        EXPECT_EQ(f.order_v, 3u);
        ASSERT_EQ(f.n_u, 3u);
        ASSERT_EQ(f.n_v, 6u);
        EXPECT_EQ(f.flags & 1, 0);
        for (uint32_t i = 0; i < 3; i++)
            for (uint32_t j = 0; j < 6; j++) {
                // The net runs fastest along u, that is over the rows: row 1, column 2 is at 2 * 3
                // + 1 = 7. Reading it the other way round would give the transposed net.
                const nurbs_cp &q = f.net[(size_t)j * f.n_u + i];
                EXPECT_EQ(dist(cp(q), rows[i][j]), 0) << "row " << i << " column " << j;
                EXPECT_EQ(q.w, 1.0);
            }
        /* v uniform: equal interior knot steps */
        double step = f.knots_v[3] - f.knots_v[2];
        // With order 3 and six columns the range is knots_v[2] to knots_v[6], so four steps are
        // compared.
        for (uint32_t k = 3; k <= f.n_v; k++)
            EXPECT_NEAR(f.knots_v[k] - f.knots_v[k - 1], step, 1e-12 * step);
    }
}

TEST_F(Xyz, SurfaceFailures)
{
    // Too few rows or points give 826 and unequal rows 738. The interpolation gives 2701 for rows
    // of one point, and also when the two rows coincide point for point.
    const struct {
        const char *name;
        int         kind;
        std::string text;
        int         message;
    } cases[] = {
        {"unequal rows", PTS_SURF_INTERP, "0 0\n1 0\nNEWROW\n0 1\n", 738},
        {"one row", PTS_SURF_INTERP, "0 0\n1 0\n2 0\n", 826},
        {"two points", PTS_SURF_CTRL, "0 0\nNEWROW\n0 1\n", 826},
        {"rows of one point", PTS_SURF_INTERP, "0 0\nNEWROW\n0 1\nNEWROW\n0 2\n", 2701},
        {"coincident neighbours", PTS_SURF_INTERP, "0 0\n1 0\nNEWROW\n0 0\n1 0\n", 2701},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.kind == PTS_SURF_CTRL)
            answers.push_back(accept({}));
        uint32_t end = db_end();
        import_bytes(c.text, c.kind);
        EXPECT_EQ(error_numbers(), std::vector<int>{c.message});
        // A refused surface must leave the end of the database where it was, so no partly written
        // entity stays behind.
        EXPECT_EQ(db_end(), end);
    }
}

/* A row past the limit of the NURBS curves is refused with the limit. */
TEST_F(Xyz, CurveRowLimit)
{
    std::string text;
    text.reserve(12u << 20);
    // The <= makes the row one point longer than the limit, the shortest row that must be refused.
    for (uint32_t i = 0; i <= PTS_CURVE_MAX; i++)
        text += std::to_string(i) + " 0\n";
    import_bytes(text, PTS_CURVE_INTERP);
    // This has to be an assertion, because errors[0] is read next and would not exist without a
    // message.
    ASSERT_EQ(error_numbers(), std::vector<int>{827});
    EXPECT_NE(errors[0].text.find("1048576"), std::string::npos) << errors[0].text;
    EXPECT_TRUE(stored_curves().empty());
}

TEST_F(Xyz, ImportByName)
{
    // Written once and used by several cases, so the file has to outlive the SetUp calls in the
    // loop below.
    std::string file = scratch("rows.xyz", "1 2 3\n4 5 6\nNEWROW\n7 8 9\n");
    // The result is 1 for an import, -1 for a cancelled form and 0 for a failure, which also gives
    // a message. A cancel gives none. The first file has two rows, hence two lists.
    const struct {
        const char *name;
        std::string path;
        form_answer form;
        int         result;
        std::vector<int> messages;
        size_t      lists;
    } cases[] = {
        {"point lists", file, accept({{613, "2"}}), 1, {}, 2},
        {"form cancelled", file, {FORM_CANCELLED, {}}, -1, {}, 0},
        {"missing file", file + ".missing", form_answer{}, 0, {45}, 0},
        {"a device", "/dev/null", form_answer{}, 0, {628}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The cases with result 0 fail before the form is asked, so they get no answer; one left
        // in the queue would not have been used.
        if (c.result != 0)
            answers.push_back(c.form);
        EXPECT_EQ(xyz_import(c.path.c_str()), c.result);
        EXPECT_EQ(error_numbers(), c.messages);
        EXPECT_EQ(stored_of(ENT_POINT_LIST).size(), c.lists);
    }
}

// Needs no fixture, as the mapping is a plain function of the option index. The kinds are not in
// sequence: option 4 gives 8 and option 7 gives 13. An index outside 0 to 8 falls back to kind 1,
// as option 0 does.
TEST(XyzKinds, OptionsMapToKinds)
{
    const int want[] = {1, 2, 3, 4, 8, 12, 18, 13, 17};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(xyz_kind_of_option(i), want[i]);
    EXPECT_EQ(xyz_kind_of_option(-1), 1);
    EXPECT_EQ(xyz_kind_of_option(9), 1);
}

/* A row whose interpolated curve overshoots what a design keeps is refused
** by the store; the rows after it still come in, and one message counts the
** refused rows and names the file's lines where their large values stand
** (it named the line a row begins on). */
TEST_F(Xyz, RowsPastARefusedCurveStillComeIn)
{
    const std::string text = "0 0 0\n1 0 0\n2 1 0\nNEWROW\n"            /* line 1: kept */
                             "0 0 0\n1 0 0\n2 9.9e11 0\n3 0 0\n4 0 0\n5 -9.9e11 0\n6 0 0\nNEWROW\n"
                             "0 1 0\n1 1 0\n2 1 0\n3 1 0\nNEWROW\n"      /* after the refused row */
                             "0 2 0\n1 2 9.9e11\n2 2 0\n3 2 -9.9e11\n4 2 0\n5 2 0\n6 2 0\nNEWROW\n"
                             "0 3 0\n1 3 1\n2 3 0\n";
    import_bytes(text, PTS_CURVE_INTERP);
    ASSERT_EQ(error_numbers(), std::vector<int>{XYZ_MSG_RANGE});
    EXPECT_NE(errors[0].text.find("2 row(s)"), std::string::npos) << errors[0].text;
    EXPECT_NE(errors[0].text.find("lines 7, 10, 19, 21."), std::string::npos) << errors[0].text;
    std::vector<nurbs_curve> &kept = stored_curves();
    ASSERT_EQ(kept.size(), 3u);
    // Rows 1, 3 and 5 remain, and the y of their first points tells which they are: the refused
    // fourth row would have shown up as 2.
    const double ys[3] = {0, 1, 3};
    for (size_t i = 0; i < kept.size(); i++) {
        EXPECT_EQ(kept[i].cps[0].y, ys[i]) << i;
        for (uint32_t k = 0; k < kept[i].n; k++)
            EXPECT_LT(std::fabs(kept[i].cps[k].x) + std::fabs(kept[i].cps[k].y) + std::fabs(kept[i].cps[k].z), 1e3);
    }
    /* the refused rows first in the file, and a file of such rows only */
    const struct {
        const char *what;
        std::string text;
        const char *lines;
    } more[] = {
        {"refused rows first",
         "0 0 0\n1 0 0\n2 9.9e11 0\n3 0 0\n4 0 0\n5 -9.9e11 0\n6 0 0\nNEWROW\n0 1 0\n1 1 0\n2 1 0\nNEWROW\n"
         "0 2 0\n1 2 9.9e11\n2 2 0\n3 2 -9.9e11\n4 2 0\n",
         "lines 3, 6, 14, 16."},
        {"one row, one value", "0 0 0\n1 0 0\n2 0 9.9e11\n3 0 0\n4 0 0\n", "lines 3."},
    };
    for (const auto &c : more) {
        SCOPED_TRACE(c.what);
        SetUp();
        import_bytes(c.text, PTS_CURVE_INTERP);
        ASSERT_EQ(error_numbers(), std::vector<int>{XYZ_MSG_RANGE});
        EXPECT_NE(errors[0].text.find(c.lines), std::string::npos) << errors[0].text;
    }
}
