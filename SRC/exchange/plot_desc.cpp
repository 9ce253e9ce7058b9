/*
** plot_desc.cpp -- reading the plotter description file.
**
** 1. An entry begins at a line that starts in its first column and names
**    the plotter as a whole word; its capabilities are the ":"-separated
**    fields of the lines after it, up to the next comment line.
** 2. "tc" takes over another entry first, so the entry's own fields win;
**    chains are followed at most PLT_TC_DEPTH deep, which stops cycles.
** 3. Every text goes into its slot whole or is refused: a description
**    that does not fit is told, never cut or overrun.
*/
#include "exchange/plot_desc.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/cfg.h"
#include "framework/file.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "framework/msg.h"
#include "framework/units.h"

// Turns the configured plotter's name into a filled plt_rec, a paper row, a smoothness and sixteen
// pen numbers. plt_load drives it: it takes the name from the "Plotter" setting, has plt_read
// search the description file, then runs the page form and loads the pen set chosen there.
// plt_read goes through the tc chain twice, first for the kind alone and then for the fields,
// because the kind decides how fields are taken. The caller must put defaults into the record
// beforehand, as entries set only what they mention. No state is kept between calls.
constexpr int PLT_TC_DEPTH = 16;
// Longest line text kept, without its newline. The PLT_LINE + 1 buffers further down rely on it:
// no field can be longer than the line it came from.
constexpr size_t PLT_LINE = 159;
constexpr size_t PLT_NAME = 29;
constexpr int PLT_MSG_BAD_RES = 2867;

// Rows 0 to 4 are in inches and rows 5 to 11 in millimetres, running from A6 up to A0.
// plt_paper_mm and plt_paper_index both depend on this order.
static const double plt_paper[PLT_PAPER_ROWS][2] = {
    {8.5, 11}, {11, 17}, {17, 22}, {22, 34}, {34, 44}, {105, 148},
    {148, 210}, {210, 297}, {297, 420}, {420, 594}, {594, 841}, {841, 1189},
};

void plt_paper_mm(int index, double *w, double *h)
{
    if (index < 0 || index >= PLT_PAPER_ROWS)
        index = PLT_PAPER_A4;
    // Only the inch rows are converted: row 0 gives 8.5 * 25.4 = 215.9 mm, while row 7 stays 210.
    double f = index < 5 ? 25.4 : 1.0;
    *w = plt_paper[index][0] * f;
    *h = plt_paper[index][1] * f;
}

int plt_paper_index(const char *t)
{
    char c = (char)std::toupper((unsigned char)t[0]);
    if (c >= 'A' && c <= 'E' && t[1] == '\0')
        return c - 'A';
    // The A sizes are stored smallest first, so the digit counts back from the last row: "A4"
    // gives 11 - 4 = 7 and "A0" gives 11. A plain "A" was already taken above as row 0.
    if (c == 'A' && t[1] >= '0' && t[1] <= '6' && t[2] == '\0')
        return 11 - (t[1] - '0');
    // Anything else, an empty text included, falls back to A4 without a message.
    return PLT_PAPER_A4;
}

void plot_settings_default(plt_rec *r)
{
    // Zeroing leaves every text empty and every flag off. It also leaves rx at 0, so plt_read
    // refuses a kind 3 entry unless its chain sets rx.
    std::memset(r, 0, sizeof *r);
    r->pen = 1;
    r->line_limit = -2;
    r->sp = ',';
    r->s2 = ';';
    r->st = '\r';
    r->rs = 0.025f;
    r->lt = r->ll = r->lr = 15;
    r->lb = 39;
}

// Reads sixteen numbers after the key word. With fewer it returns -1, but the numbers already read
// stay in pens and the rest are 0; numbers after the sixteenth are ignored.
int plt_pens_parse(const char *line, int32_t pens[16])
{
    std::memset(pens, 0, 16 * sizeof pens[0]);
    const char *p = line;
    p += std::strcspn(p, " \t");                   /* the key */
    int n = 0;
    while (n < 16) {
        p += std::strspn(p, " \t\r\n");
        char *end;
        long v = std::strtol(p, &end, 10);
        // A number must end at a blank or at the end of the line, so "2x" stops the reading
        // instead of counting as 2.
        if (end == p || (*end && !std::strchr(" \t\r\n", *end)))
            break;
        pens[n++] = (int32_t)v;
        p = end;
    }
    return n == 16 ? 0 : -1;
}

/* One pass: each escape is replaced once, so "\\E" stays a backslash and
** an E. \E escape, \n, \r, \: a colon, \ with up to three octal digits
** that character; a backslash before anything else stands for that
** character, and a lone one at the end is dropped. */
void plt_unescape(char *s)
{
    // The text is rewritten in place. This works because an escape never yields more characters
    // than it takes, so w cannot overtake r.
    char *w = s;
    for (const char *r = s; *r;) {
        if (*r != '\\') {
            *w++ = *r++;
            continue;
        }
        r++;
        if (*r == '\0')
            break;
        if (*r >= '0' && *r <= '7') {
            // "\15A" gives 1 * 8 + 5 = 13, a carriage return, and then the A. Three digits can
            // exceed a byte, so the value is masked: "\777" is 511 and becomes 255.
            int v = 0;
            for (int k = 0; k < 3 && *r >= '0' && *r <= '7'; k++)
                v = v * 8 + (*r++ - '0');
            *w++ = (char)(v & 255);
            continue;
        }
        char c = *r++;
        *w++ = c == 'E' ? '\033' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    *w = '\0';
}

/* ---- the file ---- */

namespace {
struct plt_file {
    std::vector<std::string> lines;
};
}

// Splits the file into lines of at most PLT_LINE characters. A longer line arrives from fgets in
// several pieces; cut makes the later ones be read and thrown away until the newline, so they are
// not taken for lines of their own.
static void plt_lines_read(FILE *f, plt_file *pf)
{
    char buf[PLT_LINE + 2];
    std::string cur;
    int cut = 0;
    while (std::fgets(buf, sizeof buf, f)) {
        size_t n = std::strlen(buf);
        int end = n > 0 && buf[n - 1] == '\n';
        if (!cut)
            cur.append(buf, n);
        if (!end && !std::feof(f)) {
            /* longer than a line may be: the rest is not read */
            if (cur.size() >= PLT_LINE)
                cut = 1;
            continue;
        }
        while (!cur.empty() && (cur.back() == '\n' || cur.back() == '\r'))
            cur.pop_back();
        if (cur.size() > PLT_LINE)
            cur.resize(PLT_LINE);
        pf->lines.push_back(cur);
        cur.clear();
        cut = 0;
    }
    // A last line that fills the buffer exactly, with no newline, leaves the loop before it is
    // stored, so it is added here.
    if (!cur.empty())
        pf->lines.push_back(cur.substr(0, PLT_LINE));
}

static int plt_is_comment(const std::string &l) { return !l.empty() && l[0] == '#'; }
static int plt_name_char(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

/* Name lines start in the first column; capability lines are indented. */
static int plt_find_entry(const plt_file &pf, const char *name)
{
    size_t len = std::strlen(name);
    // find reports an empty text at every position, so an empty name could pick an unrelated line.
    if (len == 0)
        return -1;
    for (size_t i = 0; i < pf.lines.size(); i++) {
        const std::string &l = pf.lines[i];
        if (l.empty() || plt_is_comment(l) || l[0] == ' ' || l[0] == '\t' || l[0] == ':')
            continue;
        // Each occurrence in the line is tried, since an earlier one may lie inside a longer word:
        // "hp7" is passed over in "hp74|hp7" and found after the bar.
        for (size_t at = l.find(name); at != std::string::npos; at = l.find(name, at + 1)) {
            int before = at == 0 || !plt_name_char(l[at - 1]);
            int after = at + len >= l.size() || !plt_name_char(l[at + len]);
            if (before && after)
                return (int)i;
        }
    }
    return -1;
}

/* The ":"-separated fields of a line; "\:" does not separate. */
static std::vector<std::string> plt_fields(const std::string &l)
{
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < l.size(); i++) {
        // The backslash is kept with its character, because plt_unescape decodes the text later. A
        // backslash that ends the line has no partner and is added as an ordinary character.
        if (l[i] == '\\' && i + 1 < l.size()) {
            cur += l[i];
            cur += l[++i];
        } else if (l[i] == ':') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += l[i];
        }
    }
    out.push_back(cur);
    return out;
}

static int plt_is(const std::string &f, const char *name)
{
    return f.size() >= 2 && std::tolower((unsigned char)f[0]) == name[0] &&
           std::tolower((unsigned char)f[1]) == name[1];
}

/* The kind ("sy#k") or parent ("tc=name") a capability line gives. */
static int plt_line_kind(const std::string &l, int *kind, std::string *tc)
{
    // A kind ends the search at once, even when a tc stands before it on the line; with no kind,
    // the last tc of the line is the parent.
    int found = 0;
    for (const std::string &f : plt_fields(l)) {
        if (plt_is(f, "sy") && f.size() >= 4 && f[2] == '#' && std::isdigit((unsigned char)f[3])) {
            *kind = f[3] - '0';
            return 1;
        }
        if (plt_is(f, "tc") && f.size() > 3 && f[2] == '=') {
            *tc = f.substr(3);
            found = 2;
        }
    }
    return found;
}

/* The entry of name at a tc depth: its line, or -1 after telling a chain
** too deep (a cycle) or a missing entry. */
static int plt_entry_at(const plt_file &pf, const char *name, int depth)
{
    if (depth > PLT_TC_DEPTH) {
        msg_error(0, PLT_MSG_TC_LOOP, name);
        return -1;
    }
    int e = plt_find_entry(pf, name);
    if (e < 0)
        msg_error(0, PLT_MSG_NO_ENTRY, name);
    return e;
}

/* The dialect kind, following tc: 0 found, -1 not (told when an entry is
** missing or the chain loops). */
static int plt_find_kind(const plt_file &pf, const char *name, int *kind)
{
    std::string cur = name;
    for (int depth = 0;; depth++) {
        int e = plt_entry_at(pf, cur.c_str(), depth);
        if (e < 0)
            return -1;
        std::string next;
        for (size_t i = (size_t)e + 1;; i++) {
            // The entry ran out at a comment or the end of the file with no kind and no parent,
            // and this is not told to the user.
            if (i >= pf.lines.size() || plt_is_comment(pf.lines[i]))
                return -1;
            int r = plt_line_kind(pf.lines[i], kind, &next);
            if (r == 1)
                return 0;
            // A backslash anywhere in the line means that the entry goes on. The search moves on
            // to the parent at the first line that names one without giving a kind.
            if (r == 2 || pf.lines[i].find('\\') == std::string::npos)
                break;
        }
        if (next.empty())
            return -1;
        cur = next;
    }
}

static int plt_kind_check(int kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 3 || kind == 8; }

static int plt_text(char *slot, size_t size, const std::string &v, const char *cap, const char *entry)
{
    char tmp[PLT_LINE + 1];
    std::snprintf(tmp, sizeof tmp, "%s", v.c_str());
    plt_unescape(tmp);
    // The length is checked after decoding, as "\033" takes four characters in the file but one in
    // the slot. On a refusal the slot keeps its old text.
    if (std::strlen(tmp) >= size) {
        msg_error(0, PLT_MSG_TOO_LONG, cap, entry);
        return -1;
    }
    std::memcpy(slot, tmp, std::strlen(tmp) + 1);
    return 0;
}

/* One field into the record: 0, or -1 after telling a text that does not fit. */
static int plt_cap_set(plt_rec *r, const std::string &f, int kind, const char *entry)
{
    if (f.size() < 2)
        return 0;
    char name[3] = {(char)std::tolower((unsigned char)f[0]), (char)std::tolower((unsigned char)f[1]), 0};
    std::string rest = f.substr(2);
    char op = rest.empty() ? 0 : rest[0];
    std::string v = rest.empty() ? "" : rest.substr(1);
    // The tables are built on each call because they point into this record. A known name with the
    // wrong operator is ignored, as is an unknown name: "cb#5" sets cb to 5, "cb=5" changes
    // nothing.
    struct num { const char *n; int32_t *p; } nums[] = {{"cb", &r->cb}, {"rx", &r->rx}, {"sn", &r->pen}};
    for (const num &x : nums)
        if (!std::strcmp(name, x.n)) {
            if (op == '#')
                *x.p = (int32_t)std::atoi(v.c_str());
            return 0;
        }
    struct flag { const char *n; int32_t *p; } flags[] = {{"cn", &r->cn}, {"dl", &r->dl}};
    for (const flag &x : flags)
        if (!std::strcmp(name, x.n)) {
            // Only the bare name sets a flag, and no field clears one, so a flag set by a parent
            // entry stays set.
            if (rest.empty())
                *x.p = 1;
            return 0;
        }
    struct text { const char *n; char *p; size_t size; } texts[] = {
        {"mv", r->mv, sizeof r->mv}, {"pd", r->pd, sizeof r->pd}, {"pu", r->pu, sizeof r->pu},
        {"in", r->in, sizeof r->in}, {"fl", r->fl, sizeof r->fl}, {"pc", r->pc, sizeof r->pc},
        {"tm", r->tm, sizeof r->tm},
    };
    for (const text &x : texts)
        if (!std::strcmp(name, x.n)) {
            if (op != '=')
                return 0;
            if (plt_text(x.p, x.size, v, name, entry) != 0)
                return -1;
            // For kind 2, an R in the decoded "in" text switches dl on, even if the entry has no
            // dl field.
            if (kind == 2 && x.p == r->in && std::strchr(r->in, 'R'))
                r->dl = 1;
            return 0;
        }
    struct chr { const char *n; char *p; } chars[] = {{"sp", &r->sp}, {"s2", &r->s2}, {"st", &r->st}};
    for (const chr &x : chars)
        if (!std::strcmp(name, x.n)) {
            if (op == '=') {
                char tmp[PLT_LINE + 1];
                std::snprintf(tmp, sizeof tmp, "%s", v.c_str());
                plt_unescape(tmp);
                *x.p = tmp[0];
            }
            return 0;
        }
    struct real { const char *n; float *p; } reals[] = {
        {"rs", &r->rs}, {"lt", &r->lt}, {"ll", &r->ll}, {"lr", &r->lr}, {"lb", &r->lb}};
    for (const real &x : reals)
        if (!std::strcmp(name, x.n)) {
            if (op == '=' || op == '#')
                *x.p = (float)std::strtod(v.c_str(), nullptr);
            return 0;
        }
    return 0;
}

static int plt_load_entry(const plt_file &pf, const std::string &name, int kind, plt_rec *r, int depth)
{
    int e = plt_entry_at(pf, name.c_str(), depth);
    if (e < 0)
        return -1;
    std::string parent;
    for (size_t i = (size_t)e + 1; i < pf.lines.size() && !plt_is_comment(pf.lines[i]); i++) {
        for (const std::string &f : plt_fields(pf.lines[i]))
            if (plt_is(f, "tc") && f.size() > 3 && f[2] == '=')
                parent = f.substr(3);
        if (pf.lines[i].find('\\') == std::string::npos)
            break;
    }
    // The parent is loaded completely before any field of this entry, so that the entry's own
    // values overwrite the inherited ones. The depth grows with each step, which ends a cycle in
    // plt_entry_at.
    if (!parent.empty() && plt_load_entry(pf, parent, kind, r, depth + 1) != 0)
        return -1;
    // Kind 0 takes no fields and keeps the caller's defaults. The chain has still been followed,
    // so a missing parent is reported.
    if (kind == 0)
        return 0;
    // Fields are taken up to the next comment line, whether or not a line ends in a backslash, so
    // a comment has to separate an entry from the one after it.
    for (size_t i = (size_t)e + 1; i < pf.lines.size() && !plt_is_comment(pf.lines[i]); i++)
        for (const std::string &f : plt_fields(pf.lines[i]))
            if (plt_cap_set(r, f, kind, name.c_str()) != 0)
                return -1;
    return 0;
}

/* Exactly one integer or character conversion after the written part. */
static int plt_pc_ok(const char *pc)
{
    if (!pc[0])
        return 1;
    const char *p = std::strchr(pc, '%');
    if (!p)
        return 0;
    p++;
    p += std::strspn(p, "-+ #0");
    p += std::strspn(p, "0123456789");
    if (*p == '.') {
        p++;
        p += std::strspn(p, "0123456789");
    }
    // The end of the text is tested first because strchr would find the terminator too. "SP%d;"
    // passes; "%ld" and "%*d" do not, the star because printf would take a second argument for it.
    if (!*p || !std::strchr("diouxXc", *p))
        return 0;
    for (p++; *p; p++)
        if (*p == '%') {
            // After the conversion only "%%" may follow; a second conversion or a lone percent
            // sign at the end is refused.
            if (p[1] != '%')
                return 0;
            p++;
        }
    return 1;
}

int plt_read(FILE *f, const char *name, plt_rec *r)
{
    plt_file pf;
    plt_lines_read(f, &pf);
    int kind = -1;
    if (plt_find_kind(pf, name, &kind) != 0)
        return -1;
    if (!plt_kind_check(kind)) {
        msg_error(0, PLT_MSG_KIND, name);
        return -1;
    }
    r->kind = kind;
    if (plt_load_entry(pf, name, kind, r, 0) != 0)
        return -1;
    // Written as a negated comparison so that NaN is refused as well. The page form and the page
    // fit both divide by rs.
    if (!(r->rs > 0) || !std::isfinite(r->rs)) {
        msg_error(0, PLT_MSG_BAD_RS, name);
        return -1;
    }
    if (kind == 3 && r->rx < 2) {
        msg_error(0, PLT_MSG_BAD_RX, name);
        return -1;
    }
    if (!plt_pc_ok(r->pc)) {
        msg_error(0, PLT_MSG_BAD_PC, name);
        return -1;
    }
    return 0;
}

/* ---- the configuration, the page form and the pens ---- */

static int plt_cfg_token(const char *line, int n, char *buf, size_t size)
{
    return str_token_n(line, n, " \t\r\n", buf, size);
}

// Shows paper, pen set and resolution, starting from words 2 and 3 of the "Plotter" line, and asks
// again until the values are usable. Leaving the form any other way than by accepting it returns
// -1.
static int plt_page_form(const char *line, const plt_rec *r, int *penset, int *paper, double *smooth)
{
    char tok[32] = "", pens[3] = "", res[7];
    plt_cfg_token(line, 2, tok, sizeof tok);
    int8_t choice = (int8_t)plt_paper_index(tok);
    // Emptied so that nothing of the paper word is taken for a pen set when there is no third
    // word.
    tok[0] = '\0';
    plt_cfg_token(line, 3, tok, sizeof tok);
    std::memcpy(pens, tok, 2);      /* the field holds two characters */
    pens[2] = '\0';
    int metric = units_is_metric();
    double shown = metric ? r->rs : r->rs / UNITS_MM_PER_INCH;
    if (std::snprintf(res, sizeof res, "%.4f", shown) >= (int)sizeof res)
        res[sizeof res - 1] = '\0';
    form_item items[] = {
        {503, nullptr, pens, 2}, {504, nullptr, &choice, 1}, {505, nullptr, nullptr, 0},
        {506, nullptr, res, 6}, {0, nullptr, nullptr, 0},
    };
    for (;;) {
        if (form_run(items, 0) != FORM_ACCEPTED)
            return -1;
        double v = std::strtod(res, nullptr);
        // The typed resolution becomes a multiple of rs: with rs 0.025 in metric, 0.05 gives a
        // smoothness of 2. In inches, 0.001 gives 0.001 / 0.025 * 25.4 = 1.016.
        if (v > 0 && std::isfinite(v) && choice >= 0 && choice < PLT_PAPER_ROWS) {
            *paper = choice;
            *penset = std::atoi(pens);
            *smooth = v / r->rs * (metric ? 1.0 : UNITS_MM_PER_INCH);
            return 0;
        }
        msg_error(0, PLT_MSG_BAD_RES);
    }
}

static void plt_pens_load(int penset, int32_t pens[16])
{
    char key[16], line[260];
    std::snprintf(key, sizeof key, "pen%d", penset);
    size_t size = sizeof line;
    // A missing pen set is not fatal: the empty line parses to sixteen zeros, a message flashes
    // and the plot goes on.
    if (cfg_get_value(key, line, &size) != 0)
        line[0] = '\0';
    if (plt_pens_parse(line, pens) != 0)
        msg_flash_text(11, 35, msg_get(PLT_MSG_PENS), 1000);
}

int plt_load(plt_rec *r, int32_t pens[16], int *penset, int *paper, double *smooth)
{
    char line[260], name[64];
    size_t size = sizeof line;
    if (cfg_get_value("Plotter", line, &size) != 0 || plt_cfg_token(line, 1, name, sizeof name) != 0) {
        msg_error(0, PLT_MSG_NO_PLOTTER);
        return -1;
    }
    // The buffer is larger than the limit, so a name that is too long is noticed and refused.
    if (std::strlen(name) > PLT_NAME) {
        msg_error(0, PLT_MSG_NO_ENTRY, name);
        return -1;
    }
    char full[4096];
    FILE *f = file_find(cfg_settings()->plot_file, "r", full, sizeof full, 0);
    if (!f) {
        msg_error(0, PLT_MSG_NO_FILE, cfg_settings()->plot_file);
        return -1;
    }
    int rc = plt_read(f, name, r);
    // Closed here for success and failure alike, before the form starts waiting for the user.
    fclose_tracked(f);
    if (rc != 0 || plt_page_form(line, r, penset, paper, smooth) != 0)
        return -1;
    // The pens come last because the form may have changed the pen set.
    plt_pens_load(*penset, pens);
    return 0;
}
