/*
** msg_fmt.cpp -- message texts filled in over their callers' arguments.
**
** Invariants:
**  1. An argument is read only when the caller passed it (index below count)
**     and its kind fits the conversion: a whole number for d i u x X o c, a
**     number of either kind for f F e E g G, a text for s. Anything else
**     leaves the conversion's own text in the output.
**  2. Only the flags, widths and precisions the system uses pass: flags
**     "-+ #0", a width and a precision of at most three digits, the length
**     letters h hh l ll z L. '*', '$', %n and unknown letters do not.
**  3. The output is cut to size and always terminated (size > 0).
*/
#include "framework/msg.h"

#include <cstdio>
#include <cstring>

namespace {

struct msg_out {
    char  *buf;
    size_t size, n;
};

void msg_put(msg_out *o, const char *s, size_t len)
{
    for (size_t k = 0; k < len && o->n + 1 < o->size; k++)
        o->buf[o->n++] = s[k];
    o->buf[o->n] = '\0';
}

bool msg_digits(const char **p, size_t max)
{
    size_t k = 0;
    while (**p >= '0' && **p <= '9') {
        if (++k > max)
            return false;
        (*p)++;
    }
    return true;
}

}  // namespace

int msg_format(char *buf, size_t size, const char *format, const msg_arg *args, int count)
{
    if (size == 0)
        return 0;
    msg_out o = {buf, size, 0};
    buf[0] = '\0';
    if (!format)
        return 0;
    int next = 0;
    const char *p = format;
    while (*p) {
        if (*p != '%') {
            const char *q = strchr(p, '%');
            size_t len = q ? static_cast<size_t>(q - p) : strlen(p);
            msg_put(&o, p, len);
            p += len;
            continue;
        }
        const char *start = p++;
        if (*p == '%') {
            msg_put(&o, "%", 1);
            p++;
            continue;
        }
        /* flags, width, precision (invariant 2) */
        const char *flags = p;
        while (*p && strchr("-+ #0", *p) && p - flags < 5)
            p++;
        bool ok = msg_digits(&p, 3);
        if (ok && *p == '.') {
            p++;
            ok = msg_digits(&p, 3);
        }
        const char *body_end = p;
        while (ok && (*p == 'h' || *p == 'l' || *p == 'z' || *p == 'L') && p - body_end < 2)
            p++;
        char conv = ok ? *p : '\0';
        bool whole = conv && strchr("diuxXoc", conv), real = conv && strchr("fFeEgG", conv), text = conv == 's';
        if (!whole && !real && !text) {
            /* shown as written: up to and with the letter that ended it */
            if (*p)
                p++;
            msg_put(&o, start, static_cast<size_t>(p - start));
            continue;
        }
        p++;
        const msg_arg *a = next < count ? &args[next] : nullptr;
        if (!a || (text && a->kind != 's') || (whole && a->kind != 'i') || (real && a->kind == 's')) {
            msg_put(&o, start, static_cast<size_t>(p - start));     /* invariant 1 */
            continue;
        }
        next++;
        /* the conversion again, with the length that fits the argument */
        char one_fmt[24];
        size_t body = static_cast<size_t>(body_end - (start + 1));
        one_fmt[0] = '%';
        memcpy(one_fmt + 1, start + 1, body);
        size_t k = 1 + body;
        char filled[1100];
        if (text) {
            one_fmt[k++] = 's';
            one_fmt[k] = '\0';
            snprintf(filled, sizeof filled, one_fmt, a->s ? a->s : "(null)");
        } else if (real) {
            one_fmt[k++] = conv;
            one_fmt[k] = '\0';
            snprintf(filled, sizeof filled, one_fmt, a->kind == 'f' ? a->f : static_cast<double>(a->i));
        } else if (conv == 'c') {
            one_fmt[k++] = 'c';
            one_fmt[k] = '\0';
            snprintf(filled, sizeof filled, one_fmt, static_cast<int>(a->i));
        } else {
            one_fmt[k++] = 'l';
            one_fmt[k++] = 'l';
            one_fmt[k++] = conv;
            one_fmt[k] = '\0';
            snprintf(filled, sizeof filled, one_fmt, a->i);
        }
        msg_put(&o, filled, strlen(filled));
    }
    return static_cast<int>(o.n);
}
