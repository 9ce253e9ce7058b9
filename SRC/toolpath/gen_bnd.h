/*
** gen_bnd.h -- the machining boundary list: what the kernel's polygon scans
** use of it. The list owns the scan area of 500 scan_hit records (the first
** reserved for a start put in front) and the comparator that sorts it.
*/
#pragma once
#include <cstdint>

#include "kernel/poly.h"

constexpr int BND_SCAN_HITS = 500;

int       bnd_is_allocated();                 /* 1 when the list's block is live */
scan_hit *bnd_scan_table();                   /* the scan area, or none when not allocated */
/* 1 when x < c - 1e-8, 2 when x > c + 1e-8, 3 otherwise. */
int       bnd_classify(double c, double x);
/* Sort comparator of two scan_hit records by coordinate; descending while
** bnd_scan_desc is non-zero. */
int       bnd_scan_cmp(const void *h1, const void *h2);
extern uint8_t bnd_scan_desc;
