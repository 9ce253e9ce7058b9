/*
** bench_tmp.h -- a directory of the benchmark's own for the files it
** writes, memory-backed where /dev/shm is, removed with all it holds when
** the program ends: a run leaves nothing behind.
*/
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline const std::string &bench_tmp_dir()
{
    static struct dir {
        std::string path;
        dir()
        {
            for (const char *base : {"/dev/shm", "/tmp"}) {
                std::string t = std::string(base) + "/qx_bench_XXXXXX";
                if (mkdtemp(t.data())) {
                    path = t;
                    return;
                }
            }
            std::fprintf(stderr, "no temporary directory\n");
            std::abort();
        }
        ~dir()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } d;
    return d.path;
}

/* A file of that name in the directory. */
inline std::string bench_tmp_file(const char *name) { return bench_tmp_dir() + "/" + name; }
