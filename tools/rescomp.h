/*
** rescomp.h -- what the parts of the resource compiler share: the source
** lines, error reports that name the line, and little-endian output.
*/
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct src_line {
    int         no;      /* 1-based line number */
    std::string text;    /* without the line end */
};

extern const char *rc_src;      /* source name for messages */
extern int         rc_errors;

void rc_error(int line, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void put16(std::string *b, uint32_t v);
void put32(std::string *b, uint32_t v);
long rc_number(const char **p, long max);

/* The source's lines (comments and blank lines left out), from a text or a
** file (-1 when it cannot be read). */
void rc_split(const std::string &text, std::vector<src_line> *out);
int  rc_read(const char *name, std::vector<src_line> *out);

/* The compilers: 0 with the file's bytes in out, or -1 after reporting
** (rc_errors counts the reports). */
int msg_compile(const std::vector<src_line> &lines, std::string *out);
int col_compile(const std::vector<src_line> &lines, std::string *out);

/* The menu file: menus, field records and choice lists. */
int mnu_compile(const std::vector<src_line> &lines, std::string *out);

/* The help file (checked, shipped as it is) and the tool-bar pictures. */
int hlp_check(const std::string &text);
int bmp_compile(const std::string &text, std::string *out);
int rc_extra_main(const char *kind, const char *src, const char *dst);
