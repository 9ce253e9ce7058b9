/*
** bench_ratio.h -- the ratio of the system's rate to its peer's, printed
** when a benchmark program ends. Each run notes its items per CPU second
** under a name (the final runs only: those of the most iterations);
** each pair declared gives the ratio of the best rates and of the medians
** over the repetitions, above 1 where the system is faster.
*/
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct bench_ratio_book {
    struct runs {
        int64_t iterations = 0;
        std::vector<double> rates;
    };
    std::map<std::string, runs> by_name;
    std::vector<std::pair<std::string, std::string>> pairs;     /* ours, the peer's */

    static double best(const runs &r) { return *std::max_element(r.rates.begin(), r.rates.end()); }
    static double median(runs r)
    {
        std::sort(r.rates.begin(), r.rates.end());
        size_t n = r.rates.size();
        return n % 2 ? r.rates[n / 2] : 0.5 * (r.rates[n / 2 - 1] + r.rates[n / 2]);
    }
    ~bench_ratio_book()
    {
        for (const auto &[ours, peer] : pairs) {
            auto a = by_name.find(ours), b = by_name.find(peer);
            if (a == by_name.end() || b == by_name.end())
                continue;
            std::printf("ratio %-30s / %-34s best %6.2f  median %6.2f  (%zu runs)\n", ours.c_str(),
                        peer.c_str(), best(a->second) / best(b->second),
                        median(a->second) / median(b->second), a->second.rates.size());
        }
    }
};

inline bench_ratio_book &bench_ratios()
{
    static bench_ratio_book book;
    return book;
}

/* Declares a pair of runs by the names they note under. */
inline int bench_ratio_pair(const char *ours, const char *peer)
{
    bench_ratios().pairs.emplace_back(ours, peer);
    return 0;
}

inline double bench_cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

/* Notes a run's items done in cpu_seconds under the run's name: for a peer
** working in another process, whose CPU time it reports itself. */
inline void bench_ratio_note(const benchmark::State &st, const std::string &name, double items, double cpu_seconds)
{
    if (cpu_seconds <= 0)
        return;
    bench_ratio_book::runs &r = bench_ratios().by_name[name];
    int64_t it = (int64_t)st.iterations();
    if (it > r.iterations) {
        r.iterations = it;
        r.rates.clear();
    }
    if (it == r.iterations)
        r.rates.push_back(items / cpu_seconds);
}

/* Taken at the start of a run; noted at its end under the run's name with
** the items it did. */
struct bench_ratio_clock {
    double t0 = bench_cpu_seconds();
    void note(const benchmark::State &st, const std::string &name, double items) const
    {
        bench_ratio_note(st, name, items, bench_cpu_seconds() - t0);
    }
};
