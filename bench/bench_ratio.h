/*
** bench_ratio.h -- the ratio of the system's rate to its peer's, printed
** when a benchmark program ends. Each run notes its items per CPU second
** under a name (the final runs only: those of the most iterations);
** each pair declared gives the ratio of the best rates and of the medians
** over the repetitions, above 1 where the system is faster. A pair may
** say what work both sides did; its runs then note whether their results
** passed the pair's check, and the ratio line says so, or says loudly
** which side failed (a side that failed gives no ratio).
*/
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    struct pair {
        std::string ours, peer, same_work;
    };
    std::map<std::string, runs> by_name;
    std::map<std::string, int>  checked;      /* 1 every check passed, 0 one failed */
    std::vector<pair>           pairs;

    static double best(const runs &r) { return *std::max_element(r.rates.begin(), r.rates.end()); }
    static double median(runs r)
    {
        std::sort(r.rates.begin(), r.rates.end());
        size_t n = r.rates.size();
        return n % 2 ? r.rates[n / 2] : 0.5 * (r.rates[n / 2 - 1] + r.rates[n / 2]);
    }
    ~bench_ratio_book()
    {
        for (const pair &p : pairs) {
            if (!p.same_work.empty()) {
                auto ca = checked.find(p.ours), cb = checked.find(p.peer);
                const bool a_ok = ca != checked.end() && ca->second, b_ok = cb != checked.end() && cb->second;
                if (ca == checked.end() && cb == checked.end())
                    continue;
                if (!a_ok || !b_ok) {
                    std::printf("ratio %-30s / %-34s NONE: %s %s its check\n", p.ours.c_str(), p.peer.c_str(),
                                !a_ok ? p.ours.c_str() : p.peer.c_str(),
                                (!a_ok ? ca : cb) == checked.end() ? "did not run" : "FAILED");
                    continue;
                }
            }
            auto a = by_name.find(p.ours), b = by_name.find(p.peer);
            if (a == by_name.end() || b == by_name.end())
                continue;
            std::printf("ratio %-30s / %-34s best %6.2f  median %6.2f  (%zu runs)", p.ours.c_str(),
                        p.peer.c_str(), best(a->second) / best(b->second),
                        median(a->second) / median(b->second), a->second.rates.size());
            if (!p.same_work.empty())
                std::printf("  same work, both checked: %s", p.same_work.c_str());
            std::printf("\n");
        }
    }
};

inline bench_ratio_book &bench_ratios()
{
    static bench_ratio_book book;
    return book;
}

/* Declares a pair of runs by the names they note under; same_work, when
** given, says what both sides did and how their results were checked. */
inline int bench_ratio_pair(const char *ours, const char *peer, const char *same_work = "")
{
    bench_ratios().pairs.push_back({ours, peer, same_work});
    return 0;
}

/* Notes the check of a run's results: a run that fails once stays failed,
** and its row ends with the error. */
inline void bench_ratio_checked(benchmark::State &st, const std::string &name, bool ok, const char *why = "")
{
    auto it = bench_ratios().checked.find(name);
    bench_ratios().checked[name] = ok && (it == bench_ratios().checked.end() || it->second);
    if (!ok) {
        std::fprintf(stderr, "CHECK FAILED: %s: %s\n", name.c_str(), why);
        st.SkipWithError(("check failed: " + std::string(why)).c_str());
    }
}

/* Notes a check of a run's result against the one recorded for it (a
** count, or a figure the work gives, within rel of it): a change made for
** speed must leave it as it was, and a run that moves it fails, saying
** both. */
inline void bench_ratio_recorded(benchmark::State &st, const std::string &name, const char *what, double got,
                                 double recorded, double rel = 0)
{
    char why[200];
    std::snprintf(why, sizeof why, "%s is %.17g, recorded %.17g", what, got, recorded);
    bench_ratio_checked(st, name, std::fabs(got - recorded) <= rel * std::fabs(recorded), why);
}

/* FNV-1a over bytes, continuing from h: a pin of what a run made. */
inline uint64_t bench_hash(const void *p, size_t n, uint64_t h = 1469598103934665603ull)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++)
        h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

/* The hash of a file's bytes from skip on (past a header that dates it). */
inline uint64_t bench_file_hash(const std::string &path, long skip = 0)
{
    uint64_t h = bench_hash(nullptr, 0);
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f || std::fseek(f, skip, SEEK_SET) != 0) {
        if (f)
            std::fclose(f);
        return 0;
    }
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        h = bench_hash(buf, n, h);
    std::fclose(f);
    return h;
}

/* The same against a recorded hash of what the run made, bit for bit. */
inline void bench_ratio_recorded_hash(benchmark::State &st, const std::string &name, const char *what, uint64_t got,
                                      uint64_t recorded)
{
    char why[200];
    std::snprintf(why, sizeof why, "%s hash to %016llx, recorded %016llx", what, (unsigned long long)got,
                  (unsigned long long)recorded);
    bench_ratio_checked(st, name, got == recorded, why);
}

/* Notes a check on a measured deviation: dev < 0 when there is no result
** (none says how that came about), else it must keep within bound. */
inline void bench_ratio_within(benchmark::State &st, const std::string &name, double dev, double bound,
                               const char *none, const char *what)
{
    char why[160];
    std::snprintf(why, sizeof why, "%s, or %s %.3g over %.3g", none, what, dev, bound);
    bench_ratio_checked(st, name, dev >= 0 && dev <= bound, why);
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
