/*
** bench_main.cpp -- the main of every benchmark program: the library's,
** with the check mode of bench_check.h (--check runs the program again
** with QX_BENCH_CHECK=1, since the cases are registered before main reads
** its arguments), and an exit status of 1 when a case ended in an error,
** as a failed check ends its row.
*/
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_check.h"

namespace {

/* The reporter the flags ask for, counting the runs that ended in an error. */
class counting_reporter : public benchmark::BenchmarkReporter {
  public:
    counting_reporter() : inner_(benchmark::CreateDefaultDisplayReporter()) {}
    bool ReportContext(const Context &c) override { return inner_->ReportContext(c); }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            errors += r.error_occurred;
        inner_->ReportRuns(runs);
    }
    void Finalize() override { inner_->Finalize(); }
    int errors = 0;

  private:
    std::unique_ptr<benchmark::BenchmarkReporter> inner_;
};

}  // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args(argv, argv + argc);
    auto check = std::find_if(args.begin(), args.end(), [](const char *a) { return std::strcmp(a, "--check") == 0; });
    if (check != args.end()) {
        args.erase(check);
        if (!bench_check_mode()) {
            setenv("QX_BENCH_CHECK", "1", 1);
            args.push_back(nullptr);
            execv("/proc/self/exe", args.data());
            std::perror("--check");
            return 1;
        }
    }
    /* before the caller's own flags, which may still ask otherwise */
    static char once[] = "--benchmark_min_time=0", single[] = "--benchmark_repetitions=1";
    if (bench_check_mode())
        args.insert(args.begin() + 1, {once, single});
    int n = (int)args.size();
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    counting_reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    if (rep.errors)
        std::fprintf(stderr, "%s: %d case%s ended in an error\n", argv[0], rep.errors, rep.errors == 1 ? "" : "s");
    return rep.errors ? 1 : 0;
}
