/*
** rescomp_mnu.cpp -- the menu file: menus, field records and choice lists
** from their editable source, compiled into the binary menu file.
**
** Source (a '#' outside quotes starts a comment; texts are in double quotes
** with the escapes \n \t \\ \" \b (8, a back item) \e (27, an escape item)
** and \xHH):
**
**   menu 45 "Main menu"          a menu: its number and title, then one
**       "&Create"                indented line per item, in order ("" is
**       ""                       an empty item)
**
**   field 58                     a field record, then indented attributes:
**       prompt  "Quit?"          label (absent: the field has no label)
**       at      4 20             text row and column of the label
**       inch    "0.5"            default in inch units
**       metric  "12.7"           default in metric units
**       default "1"              the same default in both units
**       choice  1                a choice field's default option index
**       picture "dm'No|Yes'"     the picture letters and options
**
**   list 900 "'Off|On'"          a choice-list record
**
** Every mistake is reported with its line; nothing is written then.
*/
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rescomp.h"

namespace {

constexpr uint16_t MNU_VERSION = 102, MNU_TYPE = 2;
constexpr int MNU_RECORD_MAX = 32766;   /* the count is a signed 16-bit word */
constexpr int MNU_MENU_TEXT = 29;       /* a title or item slot holds 29 characters */
constexpr int MNU_MENU_ITEMS = 30;      /* the reader takes 30 items */
constexpr int MNU_TEXT = 254;           /* a length byte counts the terminator */

/* Kinds written into the index entries' first word (the reader ignores it). */
enum MNU_KIND : uint16_t { MK_NONE = 0, MK_MENU = 1, MK_FIELD = 2, MK_LIST = 3 };

struct mnu_text {
    bool        set = false;
    std::string s;
};

struct mnu_rec {
    MNU_KIND                 kind = MK_NONE;
    int                      line = 0;     /* where it starts */
    std::string              title;        /* menu */
    std::vector<std::string> items;
    std::vector<int>         item_lines;
    mnu_text                 prompt;       /* field and list */
    int                      row = 0, col = 0, at_line = 0;
    mnu_text                 inch, metric, picture;
    int                      choice = -1, choice_line = 0;
};

/* Skips blanks; true at the end of the line or at a comment. */
bool mc_at_end(const char **p)
{
    while (**p == ' ' || **p == '\t')
        (*p)++;
    return **p == '\0' || **p == '#';
}

int mc_hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

/* A quoted text at *p into out: 0, or -1 after reporting. */
int mc_quoted(int line, const char **p, std::string *out)
{
    mc_at_end(p);
    if (**p != '"') {
        rc_error(line, "expected a text in double quotes");
        return -1;
    }
    const char *s = *p + 1;
    out->clear();
    for (;; s++) {
        if (*s == '\0') {
            rc_error(line, "the text has no closing quote");
            return -1;
        }
        if (*s == '"')
            break;
        if (*s != '\\') {
            out->push_back(*s);
            continue;
        }
        int h1, h2;
        switch (*++s) {
        case 'n':  out->push_back('\n'); break;
        case 't':  out->push_back('\t'); break;
        case 'b':  out->push_back('\b'); break;
        case 'e':  out->push_back('\x1b'); break;
        case '\\': out->push_back('\\'); break;
        case '"':  out->push_back('"'); break;
        case 'x':
            h1 = mc_hex(s[1]);
            h2 = h1 < 0 ? -1 : mc_hex(s[2]);
            if (h2 < 0 || (h1 == 0 && h2 == 0)) {
                rc_error(line, "\\x needs two hexadecimal digits, not 00");
                return -1;
            }
            out->push_back(static_cast<char>(h1 * 16 + h2));
            s += 2;
            break;
        default:
            rc_error(line, "unknown escape \\%c (use \\n \\t \\b \\e \\\\ \\\" or \\xHH)", *s ? *s : ' ');
            return -1;
        }
    }
    *p = s + 1;
    if (!mc_at_end(p)) {
        rc_error(line, "unexpected '%s' after the text", *p);
        return -1;
    }
    return 0;
}

/* A signed number at *p within [lo, hi]: 0, or -1 (not reported). */
int mc_signed(const char **p, long lo, long hi, long *out)
{
    mc_at_end(p);
    bool neg = **p == '-';
    if (neg)
        (*p)++;
    long v = rc_number(p, 1000000);
    if (v < 0)
        return -1;
    v = neg ? -v : v;
    if (v < lo || v > hi || (**p && **p != ' ' && **p != '\t' && **p != '#'))
        return -1;
    *out = v;
    return 0;
}

/* The options of a choice list: everything after the first apostrophe,
** separated by '|', up to the closing apostrophe or the end. */
int mc_options(const std::string &text, std::vector<std::string> *out)
{
    size_t q = text.find('\'');
    if (q == std::string::npos)
        return -1;
    std::string opt;
    for (size_t i = q + 1; i < text.size() && text[i] != '\''; i++) {
        if (text[i] == '|') {
            out->push_back(opt);
            opt.clear();
        } else {
            opt.push_back(text[i]);
        }
    }
    out->push_back(opt);
    return 0;
}

/* True when the picture's letters (up to a '+' or the options' apostrophe)
** make a choice field. */
bool mc_picture_is_choice(const std::string &pic)
{
    for (char c : pic) {
        if (c == '+' || c == '\'')
            break;
        if (c == 'm')
            return true;
    }
    return false;
}

/* The hot key of a menu item, as the menu panel takes it. */
int mc_hot_key(const std::string &item)
{
    size_t a = item.find('&');
    unsigned char c = a == std::string::npos ? item[0] : (a + 1 < item.size() ? item[a + 1] : 0);
    return toupper(c);
}

/* A key is looked up in the option texts, so a control character there
** would take the key of Esc, Enter or Tab. */
int mc_check_options(int line, const char *what, int n, const std::vector<std::string> &opts)
{
    for (size_t i = 0; i < opts.size(); i++)
        for (unsigned char c : opts[i])
            if (c < 32 || c == 127) {
                rc_error(line, "%s %d: option %zu holds the control character %d", what, n, i + 1, c);
                return -1;
            }
    return 0;
}

int mc_check_len(int line, const char *what, const std::string &s, size_t max)
{
    if (s.size() <= max)
        return 0;
    rc_error(line, "%s of %zu characters is longer than %zu", what, s.size(), max);
    return -1;
}

/* Checks a finished record; 0 or -1 after reporting. */
int mc_check(int n, const mnu_rec &r)
{
    if (r.kind == MK_MENU) {
        if (r.items.empty()) {
            rc_error(r.line, "menu %d has no items", n);
            return -1;
        }
        std::map<int, int> keys;    /* hot key -> item */
        int bad = 0;
        for (size_t i = 0; i < r.items.size(); i++) {
            if (r.items[i].empty())
                continue;
            int k = mc_hot_key(r.items[i]);
            auto it = keys.find(k);
            if (it != keys.end()) {
                rc_error(r.item_lines[i], "menu %d: item %zu has the hot key of item %d", n, i, it->second);
                bad = -1;
            }
            keys[k] = static_cast<int>(i);
        }
        return bad;
    }
    if (r.kind == MK_LIST) {
        std::vector<std::string> opts;
        if (mc_options(r.inch.s, &opts) != 0) {
            rc_error(r.line, "list %d: the options must follow an apostrophe, as in \"'Off|On'\"", n);
            return -1;
        }
        return mc_check_options(r.line, "list", n, opts);
    }
    if (!r.at_line) {
        rc_error(r.line, "field %d has no position (at ROW COLUMN)", n);
        return -1;
    }
    if (mc_picture_is_choice(r.picture.s)) {
        std::vector<std::string> opts;
        if (mc_options(r.picture.s, &opts) != 0) {
            rc_error(r.line, "field %d: a choice picture ('m') needs its options, as in \"m'Off|On'\"", n);
            return -1;
        }
        if (mc_check_options(r.line, "field", n, opts) != 0)
            return -1;
        if (r.choice >= static_cast<int>(opts.size())) {
            rc_error(r.choice_line, "field %d: choice %d, but there are %zu options", n, r.choice, opts.size());
            return -1;
        }
    } else if (r.choice >= 0) {
        rc_error(r.choice_line, "field %d: 'choice' is for choice fields (picture letter m)", n);
        return -1;
    }
    return 0;
}

/* An indented line of a field record. */
void mc_field_attr(const src_line &l, const char *p, int n, mnu_rec *r)
{
    char word[16];
    int used = 0;
    if (sscanf(p, "%15s%n", word, &used) != 1)
        return;
    p += used;
    mnu_text *t = nullptr;
    if (strcmp(word, "prompt") == 0) {
        t = &r->prompt;
    } else if (strcmp(word, "inch") == 0) {
        t = &r->inch;
    } else if (strcmp(word, "metric") == 0) {
        t = &r->metric;
    } else if (strcmp(word, "picture") == 0) {
        t = &r->picture;
    } else if (strcmp(word, "default") == 0) {
        std::string s;
        if (mc_quoted(l.no, &p, &s) != 0 || mc_check_len(l.no, "the default", s, MNU_TEXT) != 0)
            return;
        if (r->inch.set || r->metric.set) {
            rc_error(l.no, "field %d: its default is already given", n);
            return;
        }
        r->inch = {true, s};
        r->metric = {true, s};
        return;
    } else if (strcmp(word, "at") == 0) {
        long row, col;
        if (mc_signed(&p, -128, 127, &row) != 0 || mc_signed(&p, -128, 127, &col) != 0 || !mc_at_end(&p)) {
            rc_error(l.no, "field %d: 'at' takes a row and a column from -128 to 127", n);
            return;
        }
        r->row = static_cast<int>(row);
        r->col = static_cast<int>(col);
        r->at_line = l.no;
        return;
    } else if (strcmp(word, "choice") == 0) {
        long v;
        if (mc_signed(&p, 0, 127, &v) != 0 || !mc_at_end(&p)) {
            rc_error(l.no, "field %d: 'choice' takes an option index from 0 to 127", n);
            return;
        }
        if (r->inch.set || r->metric.set) {
            rc_error(l.no, "field %d: its default is already given", n);
            return;
        }
        /* The option index is the default text's first byte; 0 is the
           empty text. */
        std::string s;
        if (v > 0)
            s.push_back(static_cast<char>(v));
        r->inch = {true, s};
        r->metric = {true, s};
        r->choice = static_cast<int>(v);
        r->choice_line = l.no;
        return;
    } else {
        rc_error(l.no, "unknown field attribute '%s' (prompt at inch metric default choice picture)", word);
        return;
    }
    if (t->set) {
        rc_error(l.no, "field %d: '%s' is already given", n, word);
        return;
    }
    std::string s;
    if (mc_quoted(l.no, &p, &s) != 0)
        return;
    std::string what = std::string("the ") + word;
    if (mc_check_len(l.no, what.c_str(), s, MNU_TEXT) != 0)
        return;
    *t = {true, s};
}

void put_text(std::string *b, const mnu_text &t)
{
    if (!t.set) {
        b->push_back('\0');
        return;
    }
    b->push_back(static_cast<char>(t.s.size() + 1));
    *b += t.s;
    b->push_back('\0');
}

void mc_emit(const mnu_rec &r, std::string *b)
{
    if (r.kind == MK_MENU) {
        put_text(b, {true, r.title});
        b->push_back(static_cast<char>(r.items.size()));
        for (const std::string &it : r.items) {
            put_text(b, {true, it});
            b->push_back('\0');
        }
        return;
    }
    put_text(b, r.prompt);
    b->push_back(static_cast<char>(static_cast<int8_t>(r.row)));
    b->push_back(static_cast<char>(static_cast<int8_t>(r.col)));
    put_text(b, r.inch);
    put_text(b, r.metric);
    /* An empty picture is written as the empty text. */
    put_text(b, {true, r.picture.s});
}

}  // namespace

int mnu_compile(const std::vector<src_line> &lines, std::string *out)
{
    std::map<int, mnu_rec> recs;
    mnu_rec *cur = nullptr;
    int cur_n = 0;
    for (const src_line &l : lines) {
        const char *p = l.text.c_str();
        bool indented = *p == ' ' || *p == '\t';
        if (mc_at_end(&p))
            continue;
        if (indented) {
            if (!cur) {
                rc_error(l.no, "an indented line belongs to a menu or a field; none is open");
            } else if (cur->kind == MK_MENU) {
                std::string item;
                if (mc_quoted(l.no, &p, &item) != 0 ||
                    mc_check_len(l.no, "the item", item, MNU_MENU_TEXT) != 0)
                    continue;
                if (static_cast<int>(cur->items.size()) == MNU_MENU_ITEMS) {
                    rc_error(l.no, "menu %d: more than %d items", cur_n, MNU_MENU_ITEMS);
                    continue;
                }
                cur->items.push_back(item);
                cur->item_lines.push_back(l.no);
            } else if (cur->kind == MK_FIELD) {
                mc_field_attr(l, p, cur_n, cur);
            } else {
                rc_error(l.no, "a list is one line");
            }
            continue;
        }
        if (cur && mc_check(cur_n, *cur) != 0)
            recs.erase(cur_n);
        cur = nullptr;
        char word[16];
        int used = 0;
        sscanf(p, "%15s%n", word, &used);
        p += used;
        MNU_KIND kind = strcmp(word, "menu") == 0    ? MK_MENU
                        : strcmp(word, "field") == 0 ? MK_FIELD
                        : strcmp(word, "list") == 0  ? MK_LIST
                                                     : MK_NONE;
        if (kind == MK_NONE) {
            rc_error(l.no, "unknown word '%s' (menu, field or list)", word);
            continue;
        }
        long n;
        if (mc_signed(&p, 1, MNU_RECORD_MAX, &n) != 0) {
            rc_error(l.no, "%s: expected a record number from 1 to %d", word, MNU_RECORD_MAX);
            continue;
        }
        auto it = recs.find(static_cast<int>(n));
        if (it != recs.end()) {
            rc_error(l.no, "record %ld is already given at line %d", n, it->second.line);
            continue;
        }
        mnu_rec r;
        r.kind = kind;
        r.line = l.no;
        if (kind == MK_MENU) {
            if (mc_quoted(l.no, &p, &r.title) != 0 || mc_check_len(l.no, "the title", r.title, MNU_MENU_TEXT) != 0)
                continue;
        } else if (kind == MK_LIST) {
            std::string s;
            if (mc_quoted(l.no, &p, &s) != 0 || mc_check_len(l.no, "the list", s, MNU_TEXT) != 0)
                continue;
            r.inch = {true, s};
            r.metric = {true, s};
        } else if (!mc_at_end(&p)) {
            rc_error(l.no, "field %ld: its attributes go on the indented lines below", n);
            continue;
        }
        cur_n = static_cast<int>(n);
        cur = &(recs[cur_n] = r);
    }
    if (cur && mc_check(cur_n, *cur) != 0)
        recs.erase(cur_n);
    if (rc_errors)
        return -1;
    uint32_t count = recs.empty() ? 1 : static_cast<uint32_t>(recs.rbegin()->first + 1);
    put16(out, MNU_VERSION);
    put16(out, MNU_TYPE);
    put16(out, count);
    std::string body;
    std::vector<std::pair<uint16_t, uint32_t>> index(count, {MK_NONE, 0});
    uint32_t base = 6 + 6 * count;
    for (const auto &[n, r] : recs) {
        index[n] = {static_cast<uint16_t>(r.kind), base + static_cast<uint32_t>(body.size())};
        mc_emit(r, &body);
    }
    for (const auto &[kind, off] : index) {
        put16(out, kind);
        put32(out, off);
    }
    *out += body;
    return 0;
}
