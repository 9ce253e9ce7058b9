/*
** rescomp.cpp -- compiles the editable support files of resources/ into the
** binary files the program reads beside its executable:
**   rescomp msg SOURCE OUTPUT   message texts  -> quirmex.msg
**   rescomp col SOURCE OUTPUT   colour file    -> quirmex.col
**   rescomp mnu SOURCE OUTPUT   menu file      -> quirmex.mnu
** A source error names its line and leaves no output behind; the output is
** written to a temporary name and renamed, so it is whole or absent.
*/
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rescomp.h"

// The command word picks a compiler, the source is read into numbered lines, the compiler builds
// the whole output in a string, and main writes that string only when the compiler returns 0. The
// two compilers defined here, for messages and colours, share the number reader, the byte writers
// and the error reporter. A source error does not stop the pass: it is printed and counted in
// rc_errors, the line is skipped, and the count is tested before output bytes are built, so one
// run can report several mistakes. main sets rc_src before reading because error reports print it.
const char *rc_src;
int         rc_errors;

namespace {

constexpr uint16_t MSG_VERSION = 101, MSG_FORMAT = 1;
constexpr int      MSG_TEXT_MAX = 511;      /* a record holds 512 bytes with its terminator */
// The table also has an entry for number 0, so the highest number 32766 gives a count of 32767,
// the largest signed 16-bit value.
constexpr int      MSG_NUMBER_MAX = 32766;  /* the count is a signed 16-bit word */
constexpr uint16_t COL_VERSION = 100, COL_TYPE = 3;
constexpr int      COL_PAL_KIND_RGB = 2;
constexpr int      COL_SLOTS = 20;          /* the loader passes on slots below 20 only */
constexpr int      COL_LOGICAL = 255;

}  // namespace

void rc_error(int line, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "%s:%d: ", rc_src, line);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    // The compilers test this count after their last line, so a report is enough to fail the run
    // even though parsing goes on.
    rc_errors++;
}

namespace {

/* Every line but comments ('#' first) and blank lines. */
int rc_read(const char *name, std::vector<src_line> *out)
{
    FILE *f = fopen(name, "rb");
    if (!f) {
        fprintf(stderr, "%s: %s\n", name, strerror(errno));
        return -1;
    }
    std::string line;
    int no = 0, c;
    auto flush = [&]() {
        // Counted before the filters below, so skipped comments and blank lines still advance the
        // number and errors name the real source line.
        no++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only a '#' in the first column makes a comment here; one further along stays in the
        // line, so message texts may contain it.
        if (!line.empty() && line[0] != '#' && line.find_first_not_of(" \t") != std::string::npos)
            out->push_back({no, line});
        line.clear();
    };
    while ((c = fgetc(f)) != EOF) {
        if (c == '\n')
            flush();
        else
            line.push_back(static_cast<char>(c));
    }
    // A last line without a newline is still pending here; after a final newline the buffer is
    // empty and no extra line is counted.
    if (!line.empty())
        flush();
    // fgetc returns EOF for a read error as well as for the end, so ferror has to tell a cut-off
    // source from a complete one.
    int bad = ferror(f);
    fclose(f);
    if (bad) {
        fprintf(stderr, "%s: read error\n", name);
        return -1;
    }
    return 0;
}

}  // namespace

void put16(std::string *b, uint32_t v)
{
    // Low byte first: 0x1234 is stored as 34 12. Bits above the low 16 are dropped, so callers
    // must keep values in range.
    b->push_back(static_cast<char>(v & 0xFF));
    b->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string *b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

namespace {

int rc_write(const char *name, const std::string &bytes)
{
    std::string tmp = std::string(name) + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "%s: %s\n", tmp.c_str(), strerror(errno));
        return -1;
    }
    size_t n = fwrite(bytes.data(), 1, bytes.size(), f);
    // A short write or a failed flush, such as on a full disk, marks the file bad before it can
    // take the final name.
    int bad = n != bytes.size() || fflush(f) != 0;
    // The |= evaluates fclose even after an earlier failure, so the handle is released, and an
    // error that shows up only on closing still counts.
    bad |= fclose(f) != 0;
    if (bad || rename(tmp.c_str(), name) != 0) {
        fprintf(stderr, "%s: cannot write\n", name);
        remove(tmp.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

/* A decimal number from *p; -1 when there is none or it exceeds max. */
long rc_number(const char **p, long max)
{
    // Works on a copy, so *p moves past the digits only on success and stays put when -1 is
    // returned.
    const char *s = *p;
    long v = 0;
    if (*s < '0' || *s > '9')
        return -1;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s - '0');
        // Testing after each digit stops the loop before a long run of digits can overflow v.
        if (v > max)
            return -1;
        s++;
    }
    *p = s;
    return v;
}

namespace {

/* ---- Messages ----------------------------------------------------------- */

/* "<number><TAB><text>" with the escapes \n \t \\. */
int msg_parse(const src_line &l, long *number, std::string *text)
{
    const char *p = l.text.c_str();
    *number = rc_number(&p, MSG_NUMBER_MAX);
    if (*number < 0) {
        rc_error(l.no, "expected a message number from 1 to %d at the start of the line", MSG_NUMBER_MAX);
        return -1;
    }
    if (*number == 0) {
        rc_error(l.no, "message 0 stands for no message and cannot be given a text");
        return -1;
    }
    if (*p != '\t') {
        rc_error(l.no, "expected a tab after message number %ld", *number);
        return -1;
    }
    // Starts just past the tab. A number followed by a tab and nothing else is accepted and gives
    // an empty text.
    for (p++; *p; p++) {
        if (*p != '\\') {
            text->push_back(*p);
            continue;
        }
        // A backslash at the end of the line brings the terminator here, which falls to the
        // default case and returns before the loop could step beyond it.
        switch (*++p) {
        case 'n':  text->push_back('\n'); break;
        case 't':  text->push_back('\t'); break;
        case '\\': text->push_back('\\'); break;
        default:
            rc_error(l.no, "message %ld: unknown escape \\%c (use \\n, \\t or \\\\)", *number, *p ? *p : ' ');
            return -1;
        }
    }
    // Measured after escapes are decoded, so \n counts as one byte.
    if (static_cast<int>(text->size()) > MSG_TEXT_MAX) {
        rc_error(l.no, "message %ld: text of %zu bytes is longer than %d", *number, text->size(), MSG_TEXT_MAX);
        return -1;
    }
    return 0;
}

/* Header, one offset per number from 0 to the highest, then the records;
** numbers without a text share one empty record. */
int msg_compile(const std::vector<src_line> &lines, std::string *out)
{
    std::map<long, std::pair<int, std::string>> msgs;
    for (const src_line &l : lines) {
        long n;
        std::string text;
        if (msg_parse(l, &n, &text) != 0)
            continue;
        auto it = msgs.find(n);
        if (it != msgs.end()) {
            rc_error(l.no, "message %ld is already given at line %d", n, it->second.first);
            continue;
        }
        msgs[n] = {l.no, text};
    }
    if (rc_errors)
        return -1;
    // Messages 1 and 3 give a count of 4, for entries 0 to 3. With no messages the table still
    // holds entry 0.
    uint32_t count = msgs.empty() ? 1 : static_cast<uint32_t>(msgs.rbegin()->first + 1);
    put16(out, MSG_VERSION);
    put16(out, MSG_FORMAT);
    put16(out, count);
    // Offsets count from the start of the file, so out must be empty on entry. Six header bytes
    // and four per entry put the records at 22 when count is 4.
    uint32_t empty_at = 6 + 4 * count;
    std::string recs;
    put16(&recs, 1);
    recs.push_back('\0');
    // All entries start at the shared empty record, and the loop below redirects those that have a
    // text. With "Hi" as message 1 and another text as message 3, the offsets become 22, 25, 22
    // and 30: the empty record takes 3 bytes, "Hi" takes 5.
    std::vector<uint32_t> offs(count, empty_at);
    for (const auto &[n, v] : msgs) {
        offs[n] = empty_at + static_cast<uint32_t>(recs.size());
        // The length word includes the terminator but not itself.
        put16(&recs, static_cast<uint32_t>(v.second.size() + 1));
        recs += v.second;
        recs.push_back('\0');
    }
    for (uint32_t o : offs)
        put32(out, o);
    *out += recs;
    return 0;
}

/* ---- Colours ------------------------------------------------------------ */

/* "palette SLOT RED GREEN BLUE" and "colour LOGICAL PALETTE-INDEX"; a '#'
** starts a comment to the end of the line. */
int col_compile(const std::vector<src_line> &lines, std::string *out)
{
    struct pal { int line, slot, r, g, b; };
    std::vector<pal> pals;
    std::map<int, std::pair<int, int>> maps;       /* logical -> line, index */
    std::map<int, int> pal_line;                    /* slot -> line */
    for (const src_line &l : lines) {
        std::string body = l.text.substr(0, l.text.find('#'));
        char word[16];
        int used = 0;
        // %n does not add to the result and counts leading blanks too, so used points just after
        // the word.
        if (sscanf(body.c_str(), "%15s%n", word, &used) != 1)
            continue;
        const char *p = body.c_str() + used;
        std::vector<long> v;
        for (;;) {
            while (*p == ' ' || *p == '\t')
                p++;
            if (!*p)
                break;
            long n = rc_number(&p, 65535);
            // A number must end at a blank or the end of the line, so "12x" is refused.
            if (n < 0 || (*p && *p != ' ' && *p != '\t')) {
                rc_error(l.no, "expected numbers after '%s'", word);
                v.clear();
                // A continue here would only restart the inner loop, so -1 marks the line as
                // already reported for the test below; rc_number's accepted values are never
                // negative.
                v.push_back(-1);
                break;
            }
            v.push_back(n);
        }
        if (!v.empty() && v[0] < 0)
            continue;
        if (strcmp(word, "palette") == 0) {
            if (v.size() != 4) {
                rc_error(l.no, "palette takes a slot and red, green and blue");
                continue;
            }
            if (v[0] >= COL_SLOTS) {
                rc_error(l.no, "palette slot %ld: only slots 0 to %d can be set", v[0], COL_SLOTS - 1);
                continue;
            }
            if (v[1] > 255 || v[2] > 255 || v[3] > 255) {
                rc_error(l.no, "palette slot %ld: red, green and blue run from 0 to 255", v[0]);
                continue;
            }
            if (pal_line.count(static_cast<int>(v[0]))) {
                rc_error(l.no, "palette slot %ld is already set at line %d", v[0], pal_line[static_cast<int>(v[0])]);
                continue;
            }
            pal_line[static_cast<int>(v[0])] = l.no;
            // Palette entries keep source order, while the map writes colours sorted by logical
            // number.
            pals.push_back({l.no, static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                            static_cast<int>(v[3])});
        } else if (strcmp(word, "colour") == 0) {
            if (v.size() != 2) {
                rc_error(l.no, "colour takes a logical colour and a palette index");
                continue;
            }
            if (v[0] >= COL_LOGICAL || v[1] > 255) {
                rc_error(l.no, "colour %ld: logical colours run from 0 to %d, palette indexes from 0 to 255", v[0],
                         COL_LOGICAL - 1);
                continue;
            }
            auto it = maps.find(static_cast<int>(v[0]));
            if (it != maps.end()) {
                rc_error(l.no, "colour %ld is already mapped at line %d", v[0], it->second.first);
                continue;
            }
            maps[static_cast<int>(v[0])] = {l.no, static_cast<int>(v[1])};
        } else {
            rc_error(l.no, "unknown word '%s' (palette or colour)", word);
        }
    }
    if (rc_errors)
        return -1;
    put16(out, COL_VERSION);
    put16(out, COL_TYPE);
    put16(out, static_cast<uint32_t>(pals.size()));
    put16(out, static_cast<uint32_t>(maps.size()));
    // Five words per entry: "palette 3 255 128 0" becomes 3, 2, 255, 128, 0.
    for (const pal &p : pals) {
        put16(out, static_cast<uint32_t>(p.slot));
        put16(out, COL_PAL_KIND_RGB);
        put16(out, static_cast<uint32_t>(p.r));
        put16(out, static_cast<uint32_t>(p.g));
        put16(out, static_cast<uint32_t>(p.b));
    }
    for (const auto &[logical, v] : maps) {
        put16(out, static_cast<uint32_t>(logical));
        put16(out, static_cast<uint32_t>(v.second));
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // These two kinds are handed over whole, before rc_src is set or any lines are read here.
    if (argc == 4 && (strcmp(argv[1], "hlp") == 0 || strcmp(argv[1], "bmp") == 0))
        return rc_extra_main(argv[1], argv[2], argv[3]);
    if (argc != 4 || (strcmp(argv[1], "msg") != 0 && strcmp(argv[1], "col") != 0 && strcmp(argv[1], "mnu") != 0)) {
        fprintf(stderr, "usage: rescomp msg|col|mnu SOURCE OUTPUT\n");
        return 2;
    }
    rc_src = argv[2];
    std::vector<src_line> lines;
    if (rc_read(argv[2], &lines) != 0)
        return 1;
    std::string bytes;
    int r = strcmp(argv[1], "msg") == 0   ? msg_compile(lines, &bytes)
            : strcmp(argv[1], "col") == 0 ? col_compile(lines, &bytes)
                                          : mnu_compile(lines, &bytes);
    // Nothing has been opened for writing yet, so an existing output stays as it was. Exit status
    // 1 means a failed compile, read or write; 2 means wrong usage.
    if (r != 0) {
        fprintf(stderr, "%s: %d error%s, %s not written\n", argv[2], rc_errors, rc_errors == 1 ? "" : "s", argv[3]);
        return 1;
    }
    return rc_write(argv[3], bytes) == 0 ? 0 : 1;
}
