/*
** cadl.h -- the CADL text format shared by its reader and writer: the
** colour tables and the value store's limit.
*/
#pragma once
#include <cstdint>

constexpr uint32_t CADL_STORE_MAX = 65536;     /* doubles of the ARRAY store */
constexpr uint32_t CADL_VIEW_LIMIT = 10000;    /* view numbers 0..9999 */

/* CADL colour k to program colour and back (each the other's inverse). */
inline int cadl_colour_in(uint32_t k)
{
    static const uint8_t t[16] = {0, 10, 12, 6, 14, 11, 13, 8, 9, 1, 2, 3, 4, 5, 7, 15};
    return t[k % 16];
}
inline int cadl_colour_out(uint32_t c)
{
    static const uint8_t t[16] = {0, 9, 10, 11, 12, 13, 3, 14, 7, 8, 1, 5, 2, 6, 4, 15};
    return t[c % 16];
}
