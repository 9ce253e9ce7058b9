/*
** safe.cpp -- guarded math and bounded strings.
** safe_sprintf formats with a bound: a text longer than its buffer or than
** the 512-character work area is cut and reported, never written past.
*/
#include "framework/safe.h"

#include <cfenv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/cmd.h"

double safe_sqrt(double x)
{
    if (x >= 0.0)
        return std::sqrt(x);
    if (x <= -1e-4)
        assert_fail(nullptr, __FILE__, __LINE__);
    return 0.0;
}

double safe_acos(double x)
{
    /* The margin is held in single precision. */
    const double margin = (double)1e-4f;
    if (x > 1.0 + margin || x < -1.0 - margin)
        assert_fail(nullptr, __FILE__, __LINE__);
    if (x > 1.0)
        x = 1.0;
    else if (x < -1.0)
        x = -1.0;
    return std::acos(x);
}

int safe_sprintf(int n, char *buffer, const char *format, ...)
{
    if (n < 0 || n > 512)
        return -1;
    char work[513];
    va_list ap;
    va_start(ap, format);
    int len = vsnprintf(work, sizeof work, format, ap);
    va_end(ap);
    if (len < 0) {
        buffer[0] = 0;
        return -1;
    }
    int copy = len < n ? len : n;
    if (copy > 512)
        copy = 512;
    memcpy(buffer, work, copy);
    buffer[copy] = 0;
    if (copy < n)
        buffer[n] = 0;
    return (len > n || len > 512) ? -1 : 0;
}

char *safe_strncpy(int n, char *dst, const char *src)
{
    if (!dst)
        return nullptr;
    if (!src || n < 0) {
        dst[0] = 0;
        return nullptr;
    }
    int i = 0;
    for (; i < n && src[i]; i++)
        dst[i] = src[i];
    dst[i] = 0;
    dst[n] = 0;
    return dst;
}

char *safe_strncat(int n, char *dst, const char *src)
{
    if (!dst || !src || n < 0)
        return nullptr;
    int len = (int)strnlen(dst, (size_t)n + 1);
    if (len >= n)
        return nullptr;
    int i = 0;
    for (; len + i < n && src[i]; i++)
        dst[len + i] = src[i];
    dst[len + i] = 0;
    return dst;
}

double safe_strtod(const char *text, char **end)
{
    /* the command loop traps overflow, which strtod raises for 1e309 */
    fenv_t env;
    feholdexcept(&env);
    double v = std::strtod(text, end);
    feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&env);
    return v;
}

double safe_atof(const char *text)
{
    return text ? safe_strtod(text, nullptr) : 0.0;
}

int safe_atoi(const char *text)
{
    return text ? atoi(text) : 0;
}
