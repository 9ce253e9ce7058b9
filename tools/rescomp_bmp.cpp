/*
** rescomp_bmp.cpp -- the tool-bar picture library "quirmex.bmp".
**
** Source (quirmex.bmp.txt), '#' lines are comments:
**     colour C RRGGBB          character C paints this colour
**     colour C transparent     character C leaves the screen as it is
**     template W H             bitmap 1: its width is the left margin of the
**                              first button, its height the margin above and
**                              below the buttons
**     button K "Tip text"      button K (0, 1, 2 ... in order), then its
**         ROW                  picture: indented rows of colour characters,
**         ROW ...              all of one length
** A ragged row, an unknown character, a button out of order or without
** rows stops the build with the line named.
**
** Output, little-endian, no padding:
**     offset  size
**     0       4    "QXBM"
**     4       2    version 1
**     6       2    B, bitmaps
**     8       2    S, strings
**     10      2    0
**     12      4    length of the whole file
**     16      12 B bitmap entries: u16 id, u16 width, u16 height, u16 0,
**                  u32 offset of the pixels
**     16+12B  8 S  string entries: u16 id, u16 length, u32 offset
**     then the pixels (width x height u32 0x00RRGGBB, rows from the top)
**     and the string bytes (no terminator), in directory order.
** Bitmap 1 is the template; button K has bitmap 2K+2, its mask (white
** where transparent, black elsewhere), and 2K+3, its image (black where
** transparent); string K+1 is its tip. Widths and heights are 1 to 256,
** tips at most 255 bytes.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rescomp.h"

namespace {

struct bm_pic {
    uint32_t id, w, h;
    std::vector<uint32_t> px;
};

constexpr uint32_t BM_TRANSPARENT = 0xFF000000u;

std::string bm_trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

}  // namespace

int bmp_compile(const std::string &text, std::string *out)
{
    std::map<char, uint32_t> colours;
    std::vector<bm_pic> pics;
    std::vector<std::string> tips;
    int tw = -1, th = -1;
    int button = -1;                 /* the button whose rows follow */
    std::vector<std::string> rows;
    int rows_line = 0;
    auto finish = [&]() {
        if (button < 0)
            return;
        if (rows.empty()) {
            rc_error(rows_line, "button %d has no picture", button);
            return;
        }
        bm_pic mask{(uint32_t)(2 * button + 2), (uint32_t)rows[0].size(), (uint32_t)rows.size(), {}};
        bm_pic img{(uint32_t)(2 * button + 3), mask.w, mask.h, {}};
        for (const std::string &r : rows)
            for (char c : r) {
                uint32_t v = colours.count(c) ? colours[c] : 0;
                mask.px.push_back(v == BM_TRANSPARENT ? 0xFFFFFFu : 0u);
                img.px.push_back(v == BM_TRANSPARENT ? 0u : v);
            }
        pics.push_back(mask);
        pics.push_back(img);
        rows.clear();
        button = -1;
    };
    size_t pos = 0;
    int no = 0;
    while (pos < text.size()) {
        no++;
        size_t nl = text.find('\n', pos);
        std::string l = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        std::string t = bm_trim(l);
        if (t.empty() || t[0] == '#')
            continue;
        if (l[0] == ' ' || l[0] == '\t') {          /* a picture row */
            if (button < 0) {
                rc_error(no, "a picture row outside a button");
                continue;
            }
            if (!rows.empty() && t.size() != rows[0].size()) {
                rc_error(no, "ragged row: %zu characters, the first row has %zu", t.size(), rows[0].size());
                continue;
            }
            bool ok = true;
            for (char c : t)
                if (!colours.count(c)) {
                    rc_error(no, "unknown colour character '%c'", c);
                    ok = false;
                    break;
                }
            if (!ok)
                continue;
            if (rows.size() >= 256 || t.size() > 256) {
                rc_error(no, "a picture holds at most 256 x 256 pixels");
                continue;
            }
            rows.push_back(t);
            continue;
        }
        finish();
        char word[16] = "";
        sscanf(t.c_str(), "%15s", word);
        if (strcmp(word, "colour") == 0) {
            char c;
            char val[16];
            if (sscanf(t.c_str(), "colour %c %15s", &c, val) != 2 || c == '#') {
                rc_error(no, "colour C RRGGBB or colour C transparent");
                continue;
            }
            if (colours.count(c))
                rc_error(no, "colour '%c' given twice", c);
            if (strcmp(val, "transparent") == 0) {
                colours[c] = BM_TRANSPARENT;
            } else {
                char *end;
                unsigned long v = strtoul(val, &end, 16);
                if (strlen(val) != 6 || *end)
                    rc_error(no, "colour '%c': six hexadecimal digits", c);
                colours[c] = (uint32_t)v & 0xFFFFFF;
            }
        } else if (strcmp(word, "template") == 0) {
            if (sscanf(t.c_str(), "template %d %d", &tw, &th) != 2 || tw < 1 || th < 1 || tw > 256 || th > 256 || !pics.empty()) {
                rc_error(no, "template W H (1 to 256), before the buttons");
                tw = th = -1;
                continue;
            }
            pics.push_back({1, (uint32_t)tw, (uint32_t)th, std::vector<uint32_t>((size_t)tw * th, 0xC0C0C0u)});
        } else if (strcmp(word, "button") == 0) {
            int k;
            int at = 0;
            if (sscanf(t.c_str(), "button %d %n", &k, &at) != 1 || at == 0) {
                rc_error(no, "button K \"tip\"");
                continue;
            }
            if (tw < 0) {
                rc_error(no, "the template comes before the buttons");
                continue;
            }
            if (k != (int)tips.size() || k > 39) {
                rc_error(no, "button %d out of order (expected %zu, at most 39)", k, tips.size());
                continue;
            }
            std::string tip = t.substr((size_t)at);
            if (tip.size() < 2 || tip.front() != '"' || tip.back() != '"' || tip.size() - 2 > 255) {
                rc_error(no, "the tip is a quoted text of at most 255 characters");
                continue;
            }
            tips.push_back(tip.substr(1, tip.size() - 2));
            button = k;
            rows_line = no;
        } else {
            rc_error(no, "unknown word '%s'", word);
        }
    }
    finish();
    if (tw < 0)
        rc_error(no, "no template");
    if (rc_errors)
        return -1;
    uint32_t B = (uint32_t)pics.size(), S = (uint32_t)tips.size();
    uint32_t off = 16 + 12 * B + 8 * S;
    std::string dir, data;
    for (const bm_pic &p : pics) {
        put16(&dir, p.id);
        put16(&dir, p.w);
        put16(&dir, p.h);
        put16(&dir, 0);
        put32(&dir, off + (uint32_t)data.size());
        for (uint32_t v : p.px)
            put32(&data, v);
    }
    for (uint32_t i = 0; i < S; i++) {
        put16(&dir, i + 1);
        put16(&dir, (uint32_t)tips[i].size());
        put32(&dir, off + (uint32_t)data.size());
        data += tips[i];
    }
    out->assign("QXBM", 4);
    put16(out, 1);
    put16(out, B);
    put16(out, S);
    put16(out, 0);
    put32(out, off + (uint32_t)data.size());
    *out += dir;
    *out += data;
    return 0;
}
