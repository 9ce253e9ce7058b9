/*
** read_test.cpp -- the point-file layouts: recognition, the rows each
** reader gives (as point lists, one per row), error lines named by their
** number, and damaged binary grids ending with a message and keeping the
** rows before the damage.
*/
#include "env.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "database/ent.h"

namespace {

using rows_t = std::vector<std::vector<vec3>>;

// An import with PTS_LIST stores one point list per row, so the lists in store order are the rows
// in file order.
rows_t rows_of_lists()
{
    rows_t out;
    for (const srec &r : stored_of(ENT_POINT_LIST))
        out.push_back(r.pts);
    return out;
}

// A tolerance of 0 asks for equal values. The size checks come before the indexing and leave only
// this function when they fail, so the calling test goes on.
void expect_rows(const rows_t &got, const rows_t &want, double tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        ASSERT_EQ(got[i].size(), want[i].size()) << "row " << i;
        for (size_t j = 0; j < want[i].size(); j++) {
            EXPECT_NEAR(got[i][j].x, want[i][j].x, tol) << "row " << i << " point " << j;
            EXPECT_NEAR(got[i][j].y, want[i][j].y, tol) << "row " << i << " point " << j;
            EXPECT_NEAR(got[i][j].z, want[i][j].z, tol) << "row " << i << " point " << j;
        }
    }
}

/* A text file's rows, and the first error line named by message 26 with
** the layout's name (0: no error). */
struct text_case {
    const char *name;
    std::string text;
    rows_t      rows;
    // Counted from 1, with blank lines included.
    long        bad_line;       /* named by message 26, 0 none */
};

// A bad line makes the import return -1, yet the rows on both sides of it are still stored and
// compared. The fixture is passed in because this is a free function that has to reset the store
// itself.
void run_text_cases(const std::vector<text_case> &cases, const char *layout_name, Xyz *t)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh store the lists and errors of the case before would be counted again.
        t->SetUp();
        EXPECT_EQ(import_bytes(c.text, PTS_LIST), c.bad_line ? -1 : 0);
        expect_rows(rows_of_lists(), c.rows, 0);
        if (c.bad_line) {
            // Leaves the function when the numbers differ, so errors[0] below exists.
            ASSERT_EQ(error_numbers(), std::vector<int>{26});
            EXPECT_NE(errors[0].text.find(layout_name), std::string::npos) << errors[0].text;
            EXPECT_NE(errors[0].text.find("line " + std::to_string(c.bad_line) + " "), std::string::npos)
                << errors[0].text;
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

// The stream is rewound so that reading starts at the first byte; the caller closes it.
FILE *file_of(const std::string &bytes)
{
    FILE *f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

}  // namespace

TEST_F(Xyz, LayoutRecognition)
{
    // Both the mark and its place matter: an A line or a G word counts only if the first line is
    // not numbers, and 20.0 written as text is not the binary mark. In the window case the "%" and
    // 9000 blanks put G0 at offset 9001, past the 8192 bytes searched, so the layout falls back to
    // XYZ_ASCII.
    const struct {
        const char *name;
        std::string bytes;
        int         layout;
    } cases[] = {
        {"binary mark", grid_file({{1, 1}}, {3, 0, 0, 1}), XYZ_GRID},
        {"empty file", "", XYZ_ASCII},
        {"numbers", "1 2 3\n4 5 6\n", XYZ_ASCII},
        {"A-records", "header\nA 1 2 3\nd\n", XYZ_AREC},
        {"A-record on the first line only", "A 1 2 3\n", XYZ_AREC},
        {"first line of numbers, a later line starting with A", "1 2 3\nA 4 5 6\n", XYZ_ASCII},
        {"NC by G1", "%\nO100\nN10 G1 X1\n", XYZ_NC},
        {"NC by G3 only", "(x)\nG3 X1 Y1\n", XYZ_NC},
        {"NC words but first line of numbers", "1 2\nG1 X1\n", XYZ_ASCII},
        {"text without any mark", "hello\nworld\n", XYZ_ASCII},
        /* the search gives up after 8192 bytes */
        {"G0 past the window", std::string("%").append(9000, ' ').append("G0 X1\n"), XYZ_ASCII},
        {"20.0 as text", "20.0 1 2\n", XYZ_ASCII},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FILE *f = file_of(c.bytes);
        EXPECT_EQ(xyz_sniff_format(f), c.layout);
        // The readers start from the current position, so recognition must not use up any bytes.
        EXPECT_EQ(std::ftell(f), 0) << "rewound after recognition";
        std::fclose(f);
    }
}

TEST_F(Xyz, AsciiRowsAndErrorLines)
{
    const std::vector<text_case> cases = {
        {"comma pairs give z 0", "1,2\n3,4\n", {{{1, 2, 0}, {3, 4, 0}}}, 0},
        {"letters, commas, blanks and CR LF", "x1 y2 z3\r\nX4,Y5,Z6\r\n\t 7 8 9\r\n", {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, 0},
        {"blank lines skipped", "1 1 1\n  \t\n\n2 2 2\n", {{{1, 1, 1}, {2, 2, 2}}}, 0},
        {"NEWROW in any case ends a row", "1 1 1\nnewRow\n2 2 2\n", {{{1, 1, 1}}, {{2, 2, 2}}}, 0},
        {"letters line in the middle", "1 1 1\n2 2 2\nabc\n3 3 3\n", {{{1, 1, 1}, {2, 2, 2}}, {{3, 3, 3}}}, 3},
        {"one number is an error line", "1 1 1\n5\n2 2 2\n", {{{1, 1, 1}}, {{2, 2, 2}}}, 2},
        {"first error line kept", "1 1 1\nq\n2 2 2\nr\n", {{{1, 1, 1}}, {{2, 2, 2}}}, 2},
        {"non-finite numbers refuse their point", "1 1 1\n1e999 2 3\nnan 1 1\n2 2 2\n", {{{1, 1, 1}}, {{2, 2, 2}}}, 2},
        {"a number past the stored range", "1 1 1\n0 1e13 0\n2 2 2\n", {{{1, 1, 1}}, {{2, 2, 2}}}, 2},
        /* an over-long line is one error line, not two */
        {"line of 300 characters", "1 1 1\n" + std::string(150, '1') + " " + std::string(149, '2') + "\n2 2 2\n",
         {{{1, 1, 1}}, {{2, 2, 2}}}, 2},
        {"line of exactly 254 characters", std::string(250, ' ') + "1 2\n", {{{1, 2, 0}}}, 0},
        {"only NEWROW", "NEWROW\n", {}, 0},
    };
    run_text_cases(cases, "X Y Z", this);
}

TEST_F(Xyz, ARecordRows)
{
    // A missing third number gives z 0, as in "A 4 5". A line with a lower-case d ends the row and
    // loses its own point, so "A 2 2 2 d" stores nothing. In the last two cases the blank first
    // line counts, which makes the bad line number 3.
    const std::vector<text_case> cases = {
        {"rows split by d lines, others skipped",
         "A 1 2 3\nA 4 5\nremark\nd end of row\nA 7 8 9\n B 1 1 1\n", {{{1, 2, 3}, {4, 5, 0}}, {{7, 8, 9}}}, 0},
        {"an A line holding a lower-case d ends the row", "A 1 1 1\nA 2 2 2 d\nA 3 3 3\n", {{{1, 1, 1}}, {{3, 3, 3}}}, 0},
        {"an A line without numbers", "\nA 1 1 1\nA x\nA 2 2 2\n", {{{1, 1, 1}}, {{2, 2, 2}}}, 3},
        {"a long A line", "\nA 1 1 1\nA " + std::string(300, '5') + "\nA 2 2 2\n", {{{1, 1, 1}}, {{2, 2, 2}}}, 3},
    };
    run_text_cases(cases, "A-records", this);
}

TEST_F(Xyz, NcRowsEndAtRapidMoves)
{
    for (double s : SIZES) {
        SCOPED_TRACE(s);
        SetUp();
        char text[512];
        // With s = 1, G1 X1 gives (1, 0, 0), and the bare Y1 stays in G1 and keeps X, giving (1,
        // 1, 0). G0 X5 ends the row without a point but moves the position, so G1 Y2 gives (5, 2,
        // 0). The arc adds only its end, (3, 2, -1).
        std::snprintf(text, sizeof text, "%%\nG0 X0 Y0\nG1 X%g\nY%g\nG0 X%g\nG1 Y%g\nG2 X%g Z%g I1 J1\n", s, s, 5 * s,
                      2 * s, 3 * s, -s);
        EXPECT_EQ(import_bytes(text, PTS_LIST), 0);
        // The numbers pass through decimal text, so 3 * s and the parsed value may differ in the
        // last bits.
        expect_rows(rows_of_lists(), {{{s, 0, 0}, {s, s, 0}}, {{5 * s, 2 * s, 0}, {3 * s, 2 * s, -s}}}, 1e-12 * s);
    }
}

/* Every import starts in rapid: a file that begins with moves before any G
** word reads alike whatever the file before it left the state in. */
TEST_F(Xyz, NcStartsRapidAtEachImport)
{
    // Leaves G1 in force at its end. Were that state carried over, X7 and X8 of the second file
    // would become points too, and three would be stored in place of one.
    const std::string ends_in_feed = "%\nG1 X1\nX2\n";
    const std::string starts_bare = "%\nX7\nX8\nG1 X9\n";
    EXPECT_EQ(import_bytes(ends_in_feed, PTS_POINTS), 0);
    SetUp();
    EXPECT_EQ(import_bytes(starts_bare, PTS_POINTS), 0);
    std::vector<srec> pts = stored_of(ENT_POINT);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].pts[0].x, 9);
}

TEST_F(Xyz, BinaryGridRows)
{
    for (double s : SIZES) {
        for (int dir : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "size " << s << " direction " << dir);
            SetUp();
            // The expected values go through the same rounding to float as the words in the file,
            // which allows the exact comparison below.
            float a0 = (float)(1 * s), b = (float)(2 * s), step = (float)(0.5 * s);
            /* N = 5: three heights; N = 2 and N = 1 still read one */
            std::vector<float> words = {5, a0, b, (float)(0.1 * s), (float)(0.2 * s), (float)(0.3 * s),
                                        2, (float)(2 * s), b, (float)(0.4 * s),
                                        1, (float)(3 * s), b, (float)(0.5 * s)};
            EXPECT_EQ(import_bytes(grid_file({{1, 3}, {5, step}, {11, (float)dir}}, words), PTS_LIST), 0);
            EXPECT_TRUE(errors.empty());
            // Direction 0 holds X fixed and steps along Y; direction 1 swaps the two.
            auto pt = [&](float a, int k, float z) {
                double along = (double)b + k * (double)step;
                return dir == 0 ? vec3{a, along, z} : vec3{along, a, z};
            };
            expect_rows(rows_of_lists(),
                        {{pt(a0, 0, (float)(0.1 * s)), pt(a0, 1, (float)(0.2 * s)), pt(a0, 2, (float)(0.3 * s))},
                         {pt((float)(2 * s), 0, (float)(0.4 * s))},
                         {pt((float)(3 * s), 0, (float)(0.5 * s))}},
                        0);
        }
    }
}

/* Damage ends the rows with one message and keeps the rows before it;
** nothing runs away on a huge or non-finite count. */
TEST_F(Xyz, DamagedBinaryGrids)
{
    const float nan = std::nanf(""), inf = INFINITY;
    const std::vector<float> row = {4, 1, 0, 7, 8};
    // Two rows of N = 4, so two heights and five words each: 84 header bytes and 40 of rows.
    // Cutting the last 4 bytes takes the second height of row two, and only row one is kept.
    const std::string good = grid_file({{1, 2}, {5, 1}}, {4, 1, 0, 7, 8, 4, 2, 0, 7, 8});
    const struct {
        const char *name;
        std::string bytes;
        size_t      rows_kept;
        int         message;        /* 2700 or none */
    } cases[] = {
        {"whole", good, 2, 0},
        {"cut in the header", good.substr(0, 40), 0, 2700},
        {"cut in the second row", good.substr(0, good.size() - 4), 1, 2700},
        {"rows NaN", grid_file({{1, nan}, {5, 1}}, row), 0, 2700},
        {"rows infinite", grid_file({{1, inf}, {5, 1}}, row), 0, 2700},
        {"rows 1e9", grid_file({{1, 1e9f}, {5, 1}}, row), 1, 2700},
        {"rows -5", grid_file({{1, -5}, {5, 1}}, row), 0, 2700},
        {"rows 0", grid_file({{1, 0}, {5, 1}}, row), 0, 2700},
        {"more rows than the file holds", grid_file({{1, 3}, {5, 1}}, {4, 1, 0, 7, 8, 4, 2, 0, 7, 8}), 2, 2700},
        {"row N NaN", grid_file({{1, 2}, {5, 1}}, {4, 1, 0, 7, 8, nan, 2, 0, 7, 8}), 1, 2700},
        {"row N huge", grid_file({{1, 2}, {5, 1}}, {4, 1, 0, 7, 8, 3e9f, 2, 0, 7, 8}), 1, 2700},
        {"row N 0 reads one height", grid_file({{1, 2}, {5, 1}}, {0, 1, 0, 7, 0, 2, 0, 7}), 2, 0},
        {"step NaN", grid_file({{1, 1}, {5, nan}}, row), 0, 2700},
        {"direction NaN runs along X", grid_file({{1, 1}, {5, 1}, {11, nan}}, row), 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        int r = import_bytes(c.bytes, PTS_LIST);
        EXPECT_EQ(r, c.message ? -1 : 0);
        EXPECT_EQ(rows_of_lists().size(), c.rows_kept);
        // Comparing the whole list also proves that damage is reported once, not once for every
        // row still expected.
        if (c.message)
            EXPECT_EQ(error_numbers(), std::vector<int>{c.message});
        else
            EXPECT_TRUE(errors.empty());
    }
}

/* A height that is not finite or past the stored range refuses its point only. */
TEST_F(Xyz, HeightNotFiniteOrPastTheRangeRefusesItsPoint)
{
    // N = 6 gives four heights at Y 0, 1, 2 and 3. The second and fourth are refused, and the
    // third keeps Y 2, so a refused height still uses up its step. The row is not split and the
    // import returns 0.
    EXPECT_EQ(import_bytes(grid_file({{1, 1}, {5, 1}}, {6, 0, 0, 1, NAN, 3, 1e30f}), PTS_LIST), 0);
    expect_rows(rows_of_lists(), {{{0, 0, 1}, {0, 2, 3}}}, 0);
}

/* An NC position past the range of stored values gives no point and the
** row goes on (such a point would overflow the display's arithmetic). */
TEST_F(Xyz, NcPositionPastTheRangeGivesNoPoint)
{
    // X2 is an absolute position and replaces the refused X, so the next point is in range again.
    // Unlike a bad line in an X Y Z file, this neither splits the row nor makes the import fail.
    EXPECT_EQ(import_bytes("%\nG1 X1\nX1e81\nX2\n", PTS_LIST), 0);
    expect_rows(rows_of_lists(), {{{1, 0, 0}, {2, 0, 0}}}, 0);
}
