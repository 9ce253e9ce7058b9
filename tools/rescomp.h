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

/* The menu file: menus, field records and choice lists. */
int mnu_compile(const std::vector<src_line> &lines, std::string *out);

/* The help file (checked, shipped as it is) and the tool-bar pictures. */
int hlp_check(const std::string &text);
int bmp_compile(const std::string &text, std::string *out);
int rc_extra_main(const char *kind, const char *src, const char *dst);
