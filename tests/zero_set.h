// Components of the zero set of a function sampled on an (m + 1) x (m + 1)
// grid, row by row: the cells whose corners take both signs, joined when
// they touch (edges or corners). Branch counts of intersections are checked
// against it.
#pragma once
#include <algorithm>
#include <utility>
#include <vector>

// Each cell's component (-1: not crossed) in labels; the count returned.
inline int zero_set_labels(const std::vector<double> &g, int m, std::vector<int> *labels)
{
    auto at = [&](int i, int j) { return g[(size_t)j * (m + 1) + i]; };
    auto crossed = [&](int i, int j) {
        double a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
        return std::min({a, b, c, d}) < 0 && std::max({a, b, c, d}) > 0;
    };
    std::vector<int> &seen = *labels;
    seen.assign((size_t)m * m, -1);
    int comps = 0;
    for (int j0 = 0; j0 < m; j0++)
        for (int i0 = 0; i0 < m; i0++) {
            if (seen[(size_t)j0 * m + i0] >= 0 || !crossed(i0, j0))
                continue;
            std::vector<std::pair<int, int>> st{{i0, j0}};
            seen[(size_t)j0 * m + i0] = comps;
            while (!st.empty()) {
                auto [i, j] = st.back();
                st.pop_back();
                for (int dj = -1; dj <= 1; dj++)
                    for (int di = -1; di <= 1; di++) {
                        int a = i + di, b = j + dj;
                        if (a < 0 || b < 0 || a >= m || b >= m || seen[(size_t)b * m + a] >= 0 ||
                            !crossed(a, b))
                            continue;
                        seen[(size_t)b * m + a] = comps;
                        st.push_back({a, b});
                    }
            }
            comps++;
        }
    return comps;
}

inline int zero_set_components(const std::vector<double> &g, int m)
{
    std::vector<int> labels;
    return zero_set_labels(g, m, &labels);
}
