/*
** The help-file and picture-library harnesses run over their seed corpus
** and over byte-wise mutations of it, under the sanitizers of the suite.
*/
#include <dirent.h>

#include <random>
#include <string>
#include <vector>

#include "env.h"

// Each harness is included as source with its entry point renamed, so both can live in one program
// without two functions of the same name; replay() then feeds one of them every seed of its corpus
// unchanged, each followed by 400 mutated copies.
#define LLVMFuzzerTestOneInput fuzz_help_file
#include "../../fuzz/help_file.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_bmp_lib
#include "../../fuzz/bmp_lib.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

std::vector<std::string> corpus(const char *name)
{
    std::vector<std::string> out;
    std::string dir = std::string(getenv("QX_SOURCE_DIR")) + "/tests/fuzz/corpus/" + name;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            out.push_back(read_file(dir + "/" + e->d_name));
    closedir(d);
    return out;
}

void replay(const char *name, int (*fn)(const uint8_t *, size_t))
{
    std::vector<std::string> seeds = corpus(name);
    // corpus() returns an empty list for a directory it cannot open, so without this stop the test
    // would pass having run nothing.
    ASSERT_FALSE(seeds.empty()) << name;
    std::mt19937 rng(11);
    for (const std::string &s : seeds) {
        fn((const uint8_t *)s.data(), s.size());
        for (int k = 0; k < 400; k++) {
            std::string m = s;
            int edits = 1 + (int)(rng() % 4);
            // An erase or a cut at position 0 can empty the string, and the modulo by its size
            // would then divide by zero.
            for (int e = 0; e < edits && !m.empty(); e++) {
                size_t at = rng() % m.size();
                switch (rng() % 3) {
                case 0: m[at] = (char)rng(); break;
                case 1: m.erase(at, 1 + rng() % 16); break;
                default: m.resize(at); break;
                }
            }
            fn((const uint8_t *)m.data(), m.size());
        }
    }
}

TEST(FuzzReplay, HelpFile) { replay("help_file", fuzz_help_file); }
TEST(FuzzReplay, PictureLibrary) { replay("bmp_lib", fuzz_bmp_lib); }

}  // namespace
