/*
** dde_exec.cpp -- round trips of an execute through the command server of
** the running headless program, and beside them the same round trip over a
** plain echo on the same kind of socket: what the server's own work costs.
** Both ends are pinned to one core. Goal: at least 20,000 executes a second.
*/
#include <benchmark/benchmark.h>

#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_check.h"
#include "ddecl.h"

namespace {

void pin_core0()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    sched_setaffinity(0, sizeof set, &set);
}

std::string scratch()
{
    char tmpl[] = "/tmp/qxbench_dde_XXXXXX";
    return mkdtemp(tmpl) ? std::string(tmpl) : std::string();
}

/* A server process of the benchmark's and the client's connection to it;
   the server ends when the client goes. */
struct served_end {
    std::string dir;
    pid_t       pid = -1;
    ddecl       c;

    ~served_end()
    {
        ddecl_close(&c);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        if (!dir.empty() && system(("rm -rf '" + dir + "'").c_str()) != 0)
            fprintf(stderr, "cannot remove %s\n", dir.c_str());
    }
};

/* The headless program serving its socket until the client goes. */
struct program_end : served_end {
    bool up()
    {
        if (pid > 0)
            return c.fd >= 0;
        dir = scratch();
        std::string script = dir + "/script.txt";
        FILE *f = fopen(script.c_str(), "w");
        if (!f)
            return false;
        fputs("clients gone\n", f);
        fclose(f);
        pid = fork();
        if (pid == 0) {
            pin_core0();
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
            chmod(dir.c_str(), 0700);
            if (!freopen("/dev/null", "w", stderr) || chdir(dir.c_str()) != 0)
                _exit(120);
            std::string exe = std::string(QX_BIN_DIR) + "/quirmex", sc = "--script=" + script;
            execl(exe.c_str(), exe.c_str(), "--headless", sc.c_str(), static_cast<char *>(nullptr));
            _exit(121);
        }
        std::string sock = dir + "/QUIRMEX.sock";
        for (int i = 0; i < 3000; i++) {
            if (ddecl_open(&c, sock.c_str(), "SYSTEM") == 0)
                return true;
            usleep(10000);
        }
        return false;
    }
};

/* A plain echo over a Unix-domain socket: each line answered at once. */
struct echo_end : served_end {
    bool up()
    {
        if (pid > 0)
            return c.fd >= 0;
        dir = scratch();
        std::string sock = dir + "/echo.sock";
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
        int l = socket(AF_UNIX, SOCK_STREAM, 0);
        if (l < 0 || bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(l, 1) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            pin_core0();
            int p = accept(l, nullptr, nullptr);
            char buf[4096];
            std::string in;
            for (;;) {
                ssize_t n = recv(p, buf, sizeof buf, 0);
                if (n <= 0)
                    _exit(0);
                in.append(buf, static_cast<size_t>(n));
                size_t lf;
                while ((lf = in.find('\n')) != std::string::npos) {
                    in.erase(0, lf + 1);
                    if (send(p, "ACK 1 0\n", 8, MSG_NOSIGNAL) != 8)
                        _exit(0);
                }
            }
        }
        close(l);
        c.fd = socket(AF_UNIX, SOCK_STREAM, 0);
        return connect(c.fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
};

program_end prog;
echo_end    echo;

void round_trips(benchmark::State &state, ddecl *c)
{
    pin_core0();
    std::string reply;
    int n = 0;
    for (auto _ : state) {
        if (ddecl_ask(c, "EXEC [gmenucolor(" + std::to_string(n++ & 7) + ")]", &reply) != 0 || reply != "ACK 1 0") {
            state.SkipWithError("no reply");
            return;
        }
    }
    state.counters["executes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}

void BM_ExecThroughTheProgram(benchmark::State &state)
{
    if (!prog.up()) {
        state.SkipWithError("the program did not start");
        return;
    }
    round_trips(state, &prog.c);
}
BENCHMARK(BM_ExecThroughTheProgram)->UseRealTime()->MinTime(bench_min_time(2.0));

void BM_PlainEchoSameSocket(benchmark::State &state)
{
    if (!echo.up()) {
        state.SkipWithError("the echo did not start");
        return;
    }
    round_trips(state, &echo.c);
}
BENCHMARK(BM_PlainEchoSameSocket)->UseRealTime()->MinTime(bench_min_time(2.0));

}  // namespace
