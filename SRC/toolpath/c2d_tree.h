/*
** c2d_tree.h -- a tree of boxes over numbered items, for the question which
** items come nearer to a point than a reach. A uniform grid answers that
** cell by cell, so a reach of many cells (an offset's width over elements
** a fraction of it long) walks a whole disc of mostly empty cells; the tree
** reads only the branches whose boxes come that near, however wide.
*/
#pragma once
#include <algorithm>
#include <vector>

struct c2d_box_tree {
    struct node {
        double b[4];            /* xmin, xmax, ymin, ymax */
        int    lo, hi;          /* the leaf's items in `item` */
        int    kid;             /* the first of two children side by side; -1 a leaf */
    };
    std::vector<int>    item;   /* item numbers, leaf by leaf */
    std::vector<double> ib;     /* the boxes by item number, four each */
    std::vector<node>   box;

    /* Made over boxes given four numbers an item, as above. */
    void build(std::vector<double> boxes)
    {
        ib = std::move(boxes);
        int n = (int)(ib.size() / 4);
        item.resize((size_t)n);
        for (int i = 0; i < n; i++)
            item[(size_t)i] = i;
        box.clear();
        if (n == 0)
            return;
        box.reserve((size_t)n);
        box.resize(1);
        make(0, 0, n);
    }

    /* Squared distance from (x, y) to a box. */
    static double d2(const double *b, double x, double y)
    {
        double dx = x < b[0] ? b[0] - x : x > b[1] ? x - b[1] : 0;
        double dy = y < b[2] ? b[2] - y : y > b[3] ? y - b[3] : 0;
        return dx * dx + dy * dy;
    }

    /* f(item) for every item whose box lies nearer than the root of r2 to
    ** (x, y), the nearer branch first; an answer true from f ends the walk
    ** and is returned. */
    template <class F> bool near(double x, double y, double r2, F &&f) const
    {
        return near_by(x, y, [r2] { return r2; }, f);
    }

    /* As near, with a reach that f may narrow as it goes: reach2() is read
    ** before every branch and item. */
    template <class R, class F> bool near_by(double x, double y, R &&reach2, F &&f) const
    {
        if (box.empty())
            return false;
        int stack[128], sp = 0;
        stack[sp++] = 0;
        while (sp > 0) {
            const node &b = box[(size_t)stack[--sp]];
            if (!(d2(b.b, x, y) < reach2()))
                continue;
            if (b.kid >= 0) {
                double d0 = d2(box[(size_t)b.kid].b, x, y), d1 = d2(box[(size_t)b.kid + 1].b, x, y);
                stack[sp++] = d0 <= d1 ? b.kid + 1 : b.kid;
                stack[sp++] = d0 <= d1 ? b.kid : b.kid + 1;
                continue;
            }
            for (int i = b.lo; i < b.hi; i++) {
                int k = item[(size_t)i];
                if (d2(&ib[4 * (size_t)k], x, y) < reach2() && f(k))
                    return true;
            }
        }
        return false;
    }

private:
    /* Median splits across the longer side: a balanced tree, whose depth
    ** (about log2 of the items) the walk's stack holds many times over. */
    void make(size_t at, int lo, int hi)
    {
        node nd;
        nd.b[0] = nd.b[2] = 1e300;
        nd.b[1] = nd.b[3] = -1e300;
        for (int i = lo; i < hi; i++) {
            const double *b = &ib[4 * (size_t)item[(size_t)i]];
            nd.b[0] = std::min(nd.b[0], b[0]), nd.b[1] = std::max(nd.b[1], b[1]);
            nd.b[2] = std::min(nd.b[2], b[2]), nd.b[3] = std::max(nd.b[3], b[3]);
        }
        nd.lo = lo, nd.hi = hi, nd.kid = -1;
        int mid = (lo + hi) / 2;
        if (hi - lo > 4) {
            int ax = nd.b[1] - nd.b[0] >= nd.b[3] - nd.b[2] ? 0 : 2;
            const std::vector<double> &B = ib;
            std::nth_element(item.begin() + lo, item.begin() + mid, item.begin() + hi, [&B, ax](int u, int v) {
                return B[4 * (size_t)u + (size_t)ax] + B[4 * (size_t)u + (size_t)ax + 1] <
                       B[4 * (size_t)v + (size_t)ax] + B[4 * (size_t)v + (size_t)ax + 1];
            });
            nd.kid = (int)box.size();
            box.resize(box.size() + 2);
        }
        box[at] = nd;
        if (nd.kid >= 0) {
            make((size_t)nd.kid, lo, mid);
            make((size_t)nd.kid + 1, mid, hi);
        }
    }
};
