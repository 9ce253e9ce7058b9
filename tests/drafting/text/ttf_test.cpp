// TrueType outlines against a second reader: the glyf contours of four
// faces read with fontTools (ttf_oracle.py) give the records the store must
// hold, point for point, times the loading scale.
#include "env.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One glyph as the script reports it: points in font units, in the order the store must hold them.
// A missing glyph has no recs, but so does a blank one, so only the flag tells them apart.
struct oracle_glyph {
    int code;
    std::vector<text_rec> recs;
    bool missing;
};

// QX_SOURCE_DIR wins when set; otherwise the script is looked for beside this source, by the path
// the compiler was given.
std::string oracle_script()
{
    const char *src = std::getenv("QX_SOURCE_DIR");
    if (src)
        return std::string(src) + "/tests/drafting/text/ttf_oracle.py";
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/ttf_oracle.py";
}

/* The oracle's output, or empty when it cannot run (no python3 with
** fontTools): the distribution's python first, then the one on the path. */
std::string oracle_run(const char *file, const std::vector<int> &codes)
{
    const char *env = std::getenv("QX_PYTHON");
    // QX_PYTHON, when set, is tried ahead of both; unset, it becomes an empty string and is
    // skipped.
    for (std::string py : {std::string(env ? env : ""), std::string("/usr/bin/python3"), std::string("python3")}) {
        if (py.empty())
            continue;
        std::string cmd = py + " '" + oracle_script() + "' '" + file + "'";
        for (int c : codes)
            cmd.append(" ").append(std::to_string(c));
        cmd += " 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        if (!p)
            continue;
        std::string all;
        char buf[4096];
        size_t n;
        // The pipe is read to its end before pclose, which waits for the child and gives its exit
        // status.
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            all.append(buf, n);
        // Output counts only with a zero exit status. What a failing interpreter printed is
        // dropped, and the next one starts with an empty string.
        if (pclose(p) == 0)
            return all;
    }
    return std::string();
}

/* -1 when the oracle cannot run. */
int oracle_read(const char *file, const std::vector<int> &codes, int *upem, double *zero_h,
                std::vector<oracle_glyph> *out)
{
    std::string all = oracle_run(file, codes);
    if (all.empty())
        return -1;
    std::istringstream in(all);
    std::string tag;
    // The output opens with the tag U, the units per em and the height of the digit 0 in font
    // units.
    if (!(in >> tag >> *upem >> *zero_h) || tag != "U")
        return -1;
    // Each glyph is a tag, its code and a count, then that many triples of kind, x and y. A
    // negative count marks a missing glyph and reads no triples.
    while (in >> tag) {
        oracle_glyph g{};
        int count;
        in >> g.code >> count;
        g.missing = count < 0;
        for (int i = 0; i < count; i++) {
            text_rec r{};
            uint32_t kind;
            double x, y;
            in >> kind >> x >> y;
            r.kind = kind;
            r.v[0] = x;
            r.v[1] = y;
            g.recs.push_back(r);
        }
        out->push_back(g);
    }
    return 0;
}

}  // namespace

TEST(TrueType, OutlinesEqualASecondReader)
{
    const char *faces[] = {"DejaVu Sans", "DejaVu Serif", "Liberation Sans", "Liberation Serif"};
    std::vector<int> codes;
    for (int c = 32; c < 127; c++)
        codes.push_back(c);
    // Every third code from 160 to 253, which adds 32 to the 95 printable ASCII codes.
    for (int c = 160; c < 256; c += 3)
        codes.push_back(c);
    std::string text;
    // One byte a code, not UTF-8: code 160 is the single byte 0xA0.
    for (int c : codes)
        text += (char)c;
    int checked_faces = 0;
    for (const char *face : faces) {
        text_fonts_reset();
        int f = tt_font(tt_spec(face), text.c_str());
        if (f < 0) {
            std::printf("[ note ] %s is not installed; not compared\n", face);
            continue;
        }
        const font_rec *rec = font_at(f);
        int upem;
        double zh;
        std::vector<oracle_glyph> want;
        // Unlike a face that is not installed, a missing oracle ends the whole test.
        if (oracle_read(rec->file, codes, &upem, &zh, &want) != 0)
            GTEST_SKIP() << "python3 with fontTools is not available";
        checked_faces++;
        /* the face is loaded at trunc(2540 upem / height of 0) units an em */
        double units = std::trunc(2540.0 * upem / zh);
        EXPECT_EQ(units, 2540.0 * rec->height) << face;
        // With 2048 units an em and a 0 of 1493, 2540 * 2048 / 1493 = 3484.2 gives 3484 units, and
        // the 0 comes out 0.99994 high: truncation leaves it just under 1.
        double scale = units / upem / 2540.0;
        for (const oracle_glyph &g : want) {
            uint32_t ref = glyph_ref(rec, (uint32_t)g.code);
            if (g.missing) {
                EXPECT_EQ(ref, 0u) << face << " " << g.code;
                continue;
            }
            ASSERT_NE(ref, 0u) << face << " " << g.code;
            // A reference is the glyph's first record index plus one, so that 0 can mean not
            // loaded. Reference 1 has its metrics in record 0, ABC in 1, count in 2 and elements
            // from 3.
            const text_rec *cnt = text_rec_at(ref - 1 + 2);
            ASSERT_EQ(cnt->kind, GE_COUNT);
            // Fatal on a mismatch, so the loop below cannot run past this glyph's records.
            ASSERT_EQ(cnt->n, g.recs.size()) << face << " code " << g.code;
            for (size_t i = 0; i < g.recs.size(); i++) {
                const text_rec *r = text_rec_at(ref - 1 + 3 + (uint32_t)i);
                ASSERT_EQ(r->kind, g.recs[i].kind) << face << " code " << g.code << " record " << i;
                EXPECT_NEAR((double)r->v[0], (double)g.recs[i].v[0] * scale, 1e-9) << face << " code " << g.code << " record " << i;
                EXPECT_NEAR((double)r->v[1], (double)g.recs[i].v[1] * scale, 1e-9) << face << " code " << g.code << " record " << i;
            }
        }
        /* a blank glyph has its metrics and no elements; a line feed none */
        uint32_t sp = glyph_ref(rec, ' ');
        ASSERT_NE(sp, 0u);
        EXPECT_EQ(text_rec_at(sp - 1)->kind, GE_METRICS);
        EXPECT_EQ(text_rec_at(sp)->kind, GE_ABC);
        EXPECT_EQ(text_rec_at(sp + 1)->n, 0u);
        EXPECT_GT((double)text_rec_at(sp - 1)->v[4], 0);
        font_spec spec = tt_spec(face);
        text_to_geometry(&spec, "\n", face);
        EXPECT_FALSE(glyph_loaded(rec, '\n'));
    }
    // One compared face is enough to pass; with none, the test reports a skip rather than an empty
    // success.
    if (!checked_faces)
        GTEST_SKIP() << "none of the test faces is installed";
    text_fonts_reset();
}
