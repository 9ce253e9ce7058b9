/*
** isort.h -- quick sort of items the caller addresses only by index.
** The caller's compare and swap callbacks do all the touching, so parallel
** arrays and records of any layout sort alike.
*/
#pragma once
#include <cstdint>

typedef void (*isort_swap_fn)(int32_t i, int32_t j);
typedef int  (*isort_cmp_fn)(int32_t i, int32_t j);   /* <0, 0, >0 like strcmp */

void isort(int32_t n, int32_t first, isort_swap_fn swap, isort_cmp_fn compare);
