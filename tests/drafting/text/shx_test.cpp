// Shape fonts: a test font compiled here from a small shape source, the
// byte examples of the format, and malformed files refused cleanly or read
// to a glyph that ends, never past a definition.
#include "env.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "drafting/vio_shx.h"
#include "framework/cfg.h"
#include "framework/file.h"
#include "framework/msg.h"
#include "framework/wnd.h"

/* The errors shown, recorded by number and first text argument on their
** way to the screen. */
static std::vector<std::pair<int, std::string>> shx_errors;
extern "C" int __real__Z14msg_error_argsiiPK7msg_argi(int kind, int n, const msg_arg *a, int count);
extern "C" int __wrap__Z14msg_error_argsiiPK7msg_argi(int kind, int n, const msg_arg *a, int count)
{
    shx_errors.push_back({n, count > 0 && a[0].kind == 's' ? a[0].s : ""});
    return __real__Z14msg_error_argsiiPK7msg_argi(kind, n, a, count);
}

namespace {

struct shape {
    uint16_t number;
    std::string name;
    std::vector<uint8_t> code;
};

/* The compiled file: header text, mark, first (skipped), last, count, index,
** definitions (name, 0, code bytes). */
std::string shx_compile(const std::vector<shape> &shapes, uint8_t above = 1)
{
    std::string head = "test shapes 1.0\r\n\x1a";
    auto u16 = [](std::string &s, int v) {
        s.push_back((char)(v & 255));
        s.push_back((char)((v >> 8) & 255));
    };
    std::string body, index;
    std::vector<shape> all = shapes;
    all.insert(all.begin(), shape{0, "TESTFONT", {above, 0, 0, 0, 0}});
    for (const shape &s : all) {
        std::string def = s.name + std::string(1, '\0') + std::string(s.code.begin(), s.code.end());
        u16(index, s.number);
        u16(index, (int)def.size());
        body += def;
    }
    std::string out = head;
    u16(out, 0);
    u16(out, 255);
    u16(out, (int)all.size());
    return out + index + body;
}

std::string font_dir()
{
    static std::string d = "/tmp/qx_shx_test_" + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    return d;
}

/* Writes the bytes as name in the font directory and loads the font with the
** glyphs of every byte; the font index, or -1 when it was refused. */
int shx_load(const std::string &bytes, const char *name = "t.shx")
{
    std::string d = font_dir();
    FILE *f = fopen((d + "/" + name).c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    snprintf(path_slot_get(SLOT_FONT)->path, sizeof path_slot_get(SLOT_FONT)->path, "%s", d.c_str());
    text_fonts_reset();
    font_spec s{};
    snprintf(s.name, sizeof s.name, "%s", name);
    s.kind = FONT_SHAPE;
    std::string text;
    for (int c = 1; c < 256; c++)
        text += (char)c;
    if (text_to_geometry(&s, text.c_str(), s.name) != 0)
        return -1;
    return font_find(s.name, 0, 0);
}

struct elem {
    uint32_t kind;
    double x, y;
};

std::vector<elem> glyph_elems(int font, uint32_t code)
{
    std::vector<elem> out;
    uint32_t ref = glyph_ref(font_at(font), code);
    if (!ref)
        return out;
    const text_rec *c = text_rec_at(ref - 1 + 2);
    for (uint32_t i = 0; i < c->n; i++) {
        const text_rec *r = text_rec_at(ref - 1 + 3 + i);
        out.push_back({r->kind, r->v[0], r->v[1]});
    }
    return out;
}

arc_rec glyph_arc(int font, uint32_t code, size_t i)
{
    uint32_t ref = glyph_ref(font_at(font), code);
    arc_rec a;
    std::memcpy(&a, text_rec_at(ref - 1 + 3 + (uint32_t)i)->v, sizeof a);
    return a;
}

}  // namespace

TEST(ShapeFont, VectorBytesAndPen)
{
    int f = shx_load(shx_compile({
        {'A', "UP", {0x14, 0}},
        {'B', "DIAG", {0x12, 0}},
        {'C', "ODD", {0x11, 0}},
        {'D', "MOVE", {2, 0x14, 1, 0x10, 0}},
        {'E', "ODD2", {0x2F, 0}},
    }));
    ASSERT_GE(f, 0);
    EXPECT_EQ(font_kind(f), FONT_SHAPE);
    EXPECT_DOUBLE_EQ(font_line_spacing(f), 1.65);     /* no line-feed shape */
    struct { uint32_t code; std::vector<elem> want; } cases[] = {
        {'A', {{GE_MOVE, 0, 0}, {GE_LINE, 0, 1}}},
        {'B', {{GE_MOVE, 0, 0}, {GE_LINE, 1, 1}}},
        {'C', {{GE_MOVE, 0, 0}, {GE_LINE, 1, 0.41421356237309503}}},
        {'D', {{GE_MOVE, 0, 1}, {GE_LINE, 1, 1}}},
        {'E', {{GE_MOVE, 0, 0}, {GE_LINE, 2, -0.82842712474619006}}},
    };
    for (const auto &c : cases) {
        std::vector<elem> got = glyph_elems(f, c.code);
        ASSERT_EQ(got.size(), c.want.size()) << (char)c.code;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].kind, c.want[i].kind) << (char)c.code << i;
            EXPECT_NEAR(got[i].x, c.want[i].x, 1e-12) << (char)c.code << i;
            EXPECT_NEAR(got[i].y, c.want[i].y, 1e-12) << (char)c.code << i;
        }
    }
    /* odd directions: tan 22.5 degrees, not the half unit */
    double minor = glyph_elems(f, 'C')[1].y;
    EXPECT_NEAR(minor, 0.414, 5e-4);
    EXPECT_GT(std::abs(minor - 0.5), 0.08);
    /* the pen ends where the shape ends: the layout moves on to there */
    double pen[2] = {0, 0};
    box3 b = box_empty();
    lay_text(nullptr, vec3{0, 0, 0}, f, "B", 1.0, 0, 0, pen, &b);
    EXPECT_DOUBLE_EQ(pen[0], 1.0);
    text_fonts_reset();
}

TEST(ShapeFont, ArcsAndScales)
{
    int f = shx_load(shx_compile({
        {'a', "OCT", {2, 0x10, 1, 10, 1, 0x02, 0}},
        {'b', "BULGE", {12, 2, 0, 127, 0}},
        {'c', "HALF", {3, 2, 0x10, 4, 2, 0x10, 0}},
        {'d', "SHRINK", {3, 2, 0}},
        {'e', "AFTER", {0x10, 0}},
        {'f', "SUPPRESS", {14, 8, 5, 5, 0x10, 0}},
        {'g', "ZEROSCALE", {3, 0, 0x10, 6, 0x10, 0}},
    }));
    ASSERT_GE(f, 0);
    for (double size : {1e-3, 1.0, 1e3}) {
        /* octant arc: counter-clockwise quarter about the origin from (1, 0) */
        std::vector<elem> a = glyph_elems(f, 'a');
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[1].kind, GE_ARC);
        arc_rec arc = glyph_arc(f, 'a', 1);
        EXPECT_NEAR(arc.c.x, 0, 1e-12);
        EXPECT_NEAR(arc.c.y, 0, 1e-12);
        EXPECT_NEAR(arc.sweep, M_PI / 2, 1e-12);
        EXPECT_EQ(arc.n.z, 1.0);
        double pen[2] = {0, 0};
        box3 b = box_empty();
        lay_text(nullptr, vec3{0, 0, 0}, f, "a", size, 0, 0, pen, &b);
        EXPECT_NEAR(pen[0], 0, 1e-12);      /* x where the arc ends, y back on the base line */
        EXPECT_EQ(pen[1], 0);
        EXPECT_NEAR(b.xmax, size, 1e-12 * size);
        EXPECT_NEAR(b.ymax, size, 1e-12 * size);
    }
    arc_rec bulge = glyph_arc(f, 'b', 1);
    EXPECT_NEAR(bulge.r, 1, 1e-12);
    EXPECT_NEAR(bulge.sweep, M_PI, 1e-12);
    EXPECT_NEAR(bulge.c.x, 1, 1e-12);
    EXPECT_NEAR(bulge.c.y, 0, 1e-12);
    /* 3,2 then 4,2 restores; a glyph that only divides spoils no other */
    EXPECT_NEAR(glyph_elems(f, 'c').back().x, 1.5, 1e-12);
    EXPECT_NEAR(glyph_elems(f, 'e').back().x, 1.0, 1e-12);
    /* 14 8: the displacement's bytes read, nothing moved */
    std::vector<elem> s = glyph_elems(f, 'f');
    ASSERT_EQ(s.size(), 2u);
    EXPECT_NEAR(s[1].x, 1, 1e-12);
    EXPECT_NEAR(s[1].y, 0, 1e-12);
    /* a division by 0 and a pop of an empty stack are ignored */
    EXPECT_NEAR(glyph_elems(f, 'g').back().x, 2, 1e-12);
    text_fonts_reset();
}

TEST(ShapeFont, SubshapesStackAndHeight)
{
    int f = shx_load(shx_compile({
        {'0', "ZERO", {0x24, 0}},                 /* 2 high */
        {'s', "SUB", {0x10, 7, 'A', 0x10, 0}},
        {'A', "PART", {0x14, 0}},
        {'x', "SELF", {0x10, 7, 'x', 0x10, 0}},
        {'y', "TOZERO", {0x10, 7, 0, 0x10, 0}},
        {'p', "PUSH5", {5, 5, 5, 5, 5, 0x10, 0}},
        {'q', "PUSHPOP", {5, 0x10, 6, 0x14, 0}},
    }, 10));
    ASSERT_GE(f, 0);
    /* the digit 0 gives the height; glyphs are normalised by it */
    EXPECT_NEAR(font_at(f)->height, 2, 1e-12);
    EXPECT_NEAR(glyph_height('0', f), 1, 1e-12);
    std::vector<elem> s = glyph_elems(f, 's');
    ASSERT_EQ(s.size(), 4u);
    EXPECT_NEAR(s[3].x, 1.0, 1e-12);      /* (0.5, 0) then (0.5, 0.5), (1, 0.5) */
    EXPECT_NEAR(s[3].y, 0.5, 1e-12);
    /* itself, shape 0 and a fifth push end the definition there */
    EXPECT_EQ(glyph_elems(f, 'x').size(), 2u);
    EXPECT_EQ(glyph_elems(f, 'y').size(), 2u);
    EXPECT_EQ(glyph_elems(f, 'p').size(), 0u);
    std::vector<elem> q = glyph_elems(f, 'q');
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[2].kind, GE_MOVE);
    EXPECT_NEAR(q[2].x, 0, 1e-12);
    text_fonts_reset();
}

TEST(ShapeFont, MalformedFilesRefusedOrEnded)
{
    std::string good = shx_compile({{'A', "A", {0x14, 0}}});
    auto with_u16 = [](std::string s, size_t at, int v) {
        s[at] = (char)(v & 255);
        s[at + 1] = (char)((v >> 8) & 255);
        return s;
    };
    size_t mark = good.find("\r\n\x1a") + 3;
    std::string deep;
    {
        /* a chain of 12 subshapes: stopped at the depth limit */
        std::vector<shape> chain;
        for (int i = 0; i < 12; i++)
            chain.push_back({(uint16_t)('a' + i), "C", {0x10, 7, (uint8_t)('a' + i + 1), 0}});
        deep = shx_compile(chain);
    }
    struct { const char *what; std::string bytes; int loads; } cases[] = {
        {"no mark", std::string(9000, 'x') + "\r\n\x1a" + good.substr(mark), 0},
        {"mark past 8192", std::string(8190, 'x') + "\r\n\x1a" + good.substr(mark), 0},
        {"n = -1", with_u16(good, mark + 4, 0xFFFF), 0},
        {"n = 0", with_u16(good, mark + 4, 0), 0},
        {"n = 40000", with_u16(good, mark + 4, 40000), 0},
        {"count past the end", with_u16(good, mark + 6 + 4 + 2, 60000), 0},
        {"truncated", good.substr(0, good.size() - 3), 0},
        {"empty", std::string(), 0},
        {"shape 0 without terminator", shx_compile({}, 1).substr(0, mark + 6 + 4) + std::string(6, 'N'), 0},
        {"code 9 without (0,0)", shx_compile({{'A', "A", {9, 1, 1, 2, 2}}}), 1},
        {"code 13 without (0,0)", shx_compile({{'A', "A", {13, 1, 1, 0}}}), 1},
        {"code 11 cut short", shx_compile({{'A', "A", {11, 1, 2}}}), 1},
        {"name without terminator", shx_compile({{'A', "AAAA", {}}}).substr(0, good.size()), 0},
        {"subshape chain", deep, 1},
        {"wide-character layout", std::string("wide shapes 1.0\r\n\x1a") + std::string("\xff\xff\x00\x00", 4), 0},
    };
    for (const auto &c : cases) {
        int f = shx_load(c.bytes);
        if (c.loads) {
            ASSERT_GE(f, 0) << c.what;
            box3 b;
            EXPECT_EQ(glyph_extent(&b, 'A', f) == 2, false) << c.what;
            EXPECT_EQ(glyph_extent(&b, 'a', f) == 2, false) << c.what;
        } else {
            EXPECT_EQ(f, -1) << c.what;
        }
    }
    /* a missing shape file is not loaded either */
    font_spec s{};
    snprintf(s.name, sizeof s.name, "missing.shx");
    s.kind = FONT_SHAPE;
    EXPECT_EQ(text_to_geometry(&s, "A", s.name), -1);
    EXPECT_EQ(shx_file_exists(&s), 0);
    text_fonts_reset();
}

/* Work that grows past the input: subshapes that fan out within the depth
** limit, and a long run of code 14s. Each glyph is bounded; a fan-out font
** is refused naming its file (by its commands, or first by the strokes its
** leaves draw), and the run of 14s reads without recursing. */
TEST(ShapeFont, GlyphWorkIsBounded)
{
    std::vector<shape> fan;
    for (int level = 0; level < 8; level++) {
        std::vector<uint8_t> code;
        for (int k = 0; k < 20; k++) {
            if (level < 7) {
                code.push_back(7);
                code.push_back((uint8_t)('b' + level));
            } else {
                code.push_back(0x10);
            }
        }
        code.push_back(0);
        fan.push_back({(uint16_t)(level == 0 ? 'A' : 'a' + level), "F", code});
    }
    std::vector<uint8_t> fourteens(65000, 14);
    fourteens.push_back(0x10);
    fourteens.push_back(0x14);
    struct { const char *what, *name; std::string bytes; int refused; size_t elems; } cases[] = {
        {"fan-out 20^7", "fan.shx", shx_compile(fan), 1, 0},
        {"65000 code 14s", "deep14.shx", shx_compile({{'A', "D", fourteens}}), 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        shx_errors.clear();
        int f = shx_load(c.bytes, c.name);
        ASSERT_GE(f, 0);
        EXPECT_EQ(glyph_elems(f, 'A').size(), c.elems);
        int said = 0;
        for (const auto &e : shx_errors)
            said += (e.first == 3960 || e.first == 4663) && e.second == c.name;
        EXPECT_EQ(said, c.refused);
        EXPECT_EQ(font_has_char(font_at(f), 'A'), !c.refused);
    }
    /* the repro files themselves */
    for (const char *name : {"fanout.shx", "deep14.shx"}) {
        const char *src = std::getenv("QX_SOURCE_DIR");
        std::string path = std::string(src ? src : ".") + "/tests/fuzz/corpus/shx_file/" + name;
        FILE *in = fopen(path.c_str(), "rb");
        ASSERT_TRUE(in) << path;
        std::string bytes;
        char buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, in)) > 0)
            bytes.append(buf, got);
        fclose(in);
        shx_errors.clear();
        EXPECT_GE(shx_load(bytes, name), 0) << name;
    }
    text_fonts_reset();
}

TEST(ShapeFont, MeasuredWidthIsTheDrawnAdvance)
{
    int f = shx_load(shx_compile({
        {'A', "A", {0x14, 0x20, 0x1C, 0}},
        {'B', "B", {10, 1, 0x02, 2, 0x10, 0}},
        {'C', "C", {12, 3, 0, 60, 0}},
        {' ', "SP", {2, 0x30, 0}},
    }));
    ASSERT_GE(f, 0);
    font_spec s{};
    std::snprintf(s.name, sizeof s.name, "t.shx");
    s.kind = FONT_SHAPE;
    const char *texts[] = {"A", "ABC", "C B A", "AAB\nC", "B\nABBA\nC"};
    for (const char *t : texts)
        for (double size : {1e-3, 1.0, 1e3})
            for (uint16_t spacing : {0, 1}) {
                double gap = spacing ? 0.3 * size : 0;
                double widest = 0, pen[2] = {0, 0};
                int result = 0;
                vec3 o = {0, 0, 0};
                text_dbcs_reset();
                for (const char *p = t; *p; p++) {
                    if (*p == '\n') {
                        widest = std::max(widest, pen[0]);
                        pen[0] = pen[1] = 0;
                        continue;
                    }
                    text_layout(nullptr, nullptr, 0, &result, nullptr, nullptr, spacing, &o, f, (uint8_t)*p, size, gap,
                                nullptr, nullptr, nullptr, pen, nullptr, +[](int, const void *, view_rec *, draw_seg *, int *, draw_cb, disp_rec *, void *, void *, void *,
                                  void *) {});
                }
                widest = std::max(widest, pen[0]) * size;
                EXPECT_NEAR(text_width(t, size, &s, spacing, gap), widest, 1e-12 * size) << t;
            }
    text_fonts_reset();
}

TEST(FontSpec, DefaultAfterAMissingShapeFile)
{
    std::snprintf(path_slot_get(SLOT_FONT)->path, sizeof path_slot_get(SLOT_FONT)->path, "%s", font_dir().c_str());
    shx_load(shx_compile({{'A', "A", {0x14, 0}}}), "here.shx");
    font_spec s;
    ASSERT_EQ(font_spec_default_text(&s, "here.shx"), 0);
    EXPECT_EQ(s.kind, (uint32_t)FONT_SHAPE);
    EXPECT_STREQ(s.name, "here.shx");
    if (!ttf_face_exists("DejaVu Sans Mono") || !ttf_face_exists("DejaVu Serif"))
        GTEST_SKIP() << "the DejaVu faces are not installed";
    /* a missing shape file: the screen font's face when it is TrueType */
    screen_font keep = cfg_settings()->font;
    std::snprintf(cfg_settings()->font.face, sizeof cfg_settings()->font.face, "DejaVu Sans Mono");
    ASSERT_EQ(font_spec_default_text(&s, "missing.shx"), 0);
    EXPECT_EQ(s.kind, (uint32_t)FONT_TRUETYPE);
    EXPECT_STREQ(s.name, "DejaVu Sans Mono");
    EXPECT_EQ(s.width, 0);
    /* else the first TrueType family of all */
    std::snprintf(cfg_settings()->font.face, sizeof cfg_settings()->font.face, "No Such Face");
    ASSERT_EQ(font_spec_default_text(&s, "missing.shx"), 0);
    EXPECT_EQ(s.kind, (uint32_t)FONT_TRUETYPE);
    EXPECT_TRUE(ttf_face_exists(s.name)) << s.name;
    /* a face name without a point names the face itself */
    ASSERT_EQ(font_spec_default_text(&s, "DejaVu Serif"), 0);
    EXPECT_STREQ(s.name, "DejaVu Serif");
    cfg_settings()->font = keep;
}

/* What a glyph draws is bounded beside its commands: within the command
** budget, scale factors grew a fuzzed font's arcs to millions of its height
** (a one-letter note took seconds at every redraw), and long vector lists
** draw thousands of strokes. Such a font is refused naming its file; the
** work counted while its glyph was built stays within the budgets, and a
** glyph under them is kept with every stroke counted. */
TEST(ShapeFont, GlyphStrokesAreBounded)
{
    auto file = [](const char *name) {
        const char *src = std::getenv("QX_SOURCE_DIR");
        std::string path = std::string(src ? src : ".") + "/tests/fuzz/corpus/shx_file/" + name;
        std::string bytes;
        FILE *in = fopen(path.c_str(), "rb");
        EXPECT_TRUE(in) << path;
        if (!in)
            return bytes;
        char buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, in)) > 0)
            bytes.append(buf, got);
        fclose(in);
        return bytes;
    };
    /* n unit vectors (code 9 pairs) and an octant arc of radius rad */
    auto vectors = [](int n, uint8_t rad) {
        std::vector<uint8_t> c{9};
        for (int i = 0; i < n; i++) {
            c.push_back(1);
            c.push_back(i % 2 ? 1 : 0xff);
        }
        c.push_back(0);
        c.push_back(0);
        c.push_back(10);
        c.push_back(rad);
        c.push_back(0x00);        /* a full circle */
        c.push_back(0);
        return c;
    };
    struct {
        const char *what, *name;
        std::string bytes;
        int refused;
        uint32_t strokes;       /* counted, where the glyph is kept */
        size_t elems;
    } cases[] = {
        /* a scale grown twelve times by 7, then forty unit circles */
        {"arcs grown to 7^12 font heights", "grown_arcs.shx", file("grown_arcs.shx"), 1, 0, 0},
        {"5000 vectors", "many.shx", shx_compile({{'1', "M", vectors(5000, 1)}}), 1, 0, 0},
        /* the first move, 1000 vectors and a circle of the font's height
        ** (8 strokes) */
        {"1000 vectors", "fine.shx", shx_compile({{'1', "F", vectors(1000, 1)}}), 0, 1 + 1000 + 8,
         1 + 1000 + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        shx_errors.clear();
        shx_cost_reset();
        int f = shx_load(c.bytes, c.name);
        ASSERT_GE(f, 0);
        int said = 0;
        for (const auto &e : shx_errors)
            said += e.first == 4663 && e.second == c.name;
        EXPECT_EQ(said, c.refused);
        EXPECT_EQ(font_has_char(font_at(f), '1'), !c.refused);
        shx_glyph_cost peak = shx_peak_cost();
        EXPECT_LE(peak.commands, SHX_GLYPH_WORK);
        EXPECT_LE(peak.strokes, SHX_GLYPH_STROKES + 1);
        if (c.refused) {
            EXPECT_TRUE(glyph_elems(f, '1').empty());
        } else {
            EXPECT_EQ(shx_last_cost().strokes, c.strokes);
            EXPECT_EQ(glyph_elems(f, '1').size(), c.elems);
        }
    }
    text_fonts_reset();
}
