/*
** isort.cpp -- index quick sort.
** The partition stops both runs on items equal to the pivot and swaps them,
** so equal keys split the range in halves instead of peeling one item per
** pass (a run of equal keys would otherwise sort in quadratic time).
** Recursion goes to the smaller part only: the depth stays logarithmic.
*/
#include "framework/isort.h"

static isort_swap_fn isort_swap;
static isort_cmp_fn isort_cmp;

static void isort_range(int32_t lo, int32_t hi)
{
    while (hi > lo) {
        int32_t mid = lo + (hi - lo) / 2;
        if (mid != lo)
            isort_swap(mid, lo);
        int32_t i = lo + 1, j = hi;
        for (;;) {
            while (i <= hi && isort_cmp(i, lo) < 0)
                i++;
            while (j > lo && isort_cmp(j, lo) > 0)
                j--;
            if (i >= j)
                break;
            isort_swap(i, j);
            i++;
            j--;
        }
        if (j != lo)
            isort_swap(lo, j);   /* the pivot lands at j */
        if (j - lo < hi - j) {
            isort_range(lo, j - 1);
            lo = j + 1;
        } else {
            isort_range(j + 1, hi);
            hi = j - 1;
        }
    }
}

void isort(int32_t n, int32_t first, isort_swap_fn swap, isort_cmp_fn compare)
{
    if (n <= 1 || !swap || !compare)
        return;
    int32_t k = 0;
    while (k < n - 1 && compare(first + k, first + k + 1) <= 0)
        k++;
    if (k == n - 1)
        return;   /* already in order */
    isort_swap_fn old_swap = isort_swap;
    isort_cmp_fn old_cmp = isort_cmp;
    isort_swap = swap;
    isort_cmp = compare;
    isort_range(first, first + n - 1);
    isort_swap = old_swap;   /* a compare callback may sort something else */
    isort_cmp = old_cmp;
}
