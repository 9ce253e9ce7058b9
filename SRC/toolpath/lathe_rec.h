/*
** lathe_rec.h -- reading and writing the vectors of the packed lathe_op
** record: they are copied bytewise, never bound to references.
*/
#pragma once
#include <cstring>

#include "kernel/vec.h"

#define OPV(f) lathe_ld3(reinterpret_cast<const char *>(op) + offsetof(lathe_op, f))
#define OPS(f, v) lathe_st3(reinterpret_cast<char *>(op) + offsetof(lathe_op, f), v)

inline vec3 lathe_ld3(const char *p)
{
    vec3 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void lathe_st3(char *p, vec3 v) { std::memcpy(p, &v, sizeof v); }

/* An aligned copy of a packed vector, valid for the next seven calls. */
inline const vec3 *lv3(const vec3 &v)
{
    static thread_local vec3 ring[8];
    static thread_local int at;
    at = (at + 1) & 7;
    std::memcpy(&ring[at], &v, sizeof v);
    return &ring[at];
}
