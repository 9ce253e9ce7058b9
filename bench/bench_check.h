/*
** bench_check.h -- the check mode of the benchmark programs (--check, or
** QX_BENCH_CHECK=1 in the environment): every case runs once, without its
** timing loop or repetitions, so that the checks each program makes of
** its work run in a few minutes. The registrations read the mode through
** these, in place of their own iteration counts, repetitions and least
** times.
*/
#pragma once
#include <cstdint>
#include <cstdlib>

inline bool bench_check_mode()
{
    static const bool on = [] {
        const char *v = std::getenv("QX_BENCH_CHECK");
        return v && *v && *v != '0';
    }();
    return on;
}

inline int64_t bench_iterations(int64_t n) { return bench_check_mode() ? 1 : n; }
inline int bench_repetitions(int n) { return bench_check_mode() ? 1 : n; }
/* (the library asks for a positive least time; one iteration outlasts this) */
inline double bench_min_time(double seconds) { return bench_check_mode() ? 1e-9 : seconds; }
