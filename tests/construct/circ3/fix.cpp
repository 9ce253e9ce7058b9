/*
 * Replaces the program's two error displays with logs that tests read and clear, and works out
 * screen positions and message texts for them to compare with.
 */
#include "fix.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "database/db_int.h"
#include "database/db_v.h"
#include "framework/msg.h"
#include "program_view.h"

std::vector<int>         c3f_errors;
std::vector<std::string> c3f_texts;

/* Errors are recorded instead of waiting for a key. */
int msg_error_args(int, int n, const msg_arg *, int)
{
    c3f_errors.push_back(n);
    return 1;
}
// The linker's --wrap option sends calls of msg_error_text here; extern "C" keeps the already
// mangled name from being mangled again.
extern "C" int __wrap__Z14msg_error_textiPKcz(int, const char *format, ...)
{
    char buf[600];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    c3f_texts.push_back(buf);
    return 1;
}

void c3f_clear_log()
{
    c3f_errors.clear();
    c3f_texts.clear();
}

std::vector<uint8_t> c3f_store()
{
    return std::vector<uint8_t>(db_base(), db_base() + db_end());
}

void c3f_screen(int32_t out[2], const vec3 &p)
{
    double s[2];
    view_oracle(p, s);
    // Rounded, not truncated: 10.7 gives pixel 11.
    out[0] = (int32_t)std::lround(s[0]);
    out[1] = (int32_t)std::lround(s[1]);
}

std::string c3f_cons_text(int code)
{
    char frame[512], text[512], buf[600];
    std::snprintf(frame, sizeof frame, "%s", msg_get(205));
    // Code -1 reads message 80, -3 message 82.
    std::snprintf(text, sizeof text, "%s", msg_get(79 - code));
    // Message 205 is itself the format, with the failure's text as its only argument.
    std::snprintf(buf, sizeof buf, frame, text);
    return buf;
}
