// The seed replay: the fuzz target's entry run once over every file named
// on the command line, or in a directory named there. Built by the ordinary
// test build (with its sanitizers), so every input that once crashed a
// reader is read again by every test run.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" [[gnu::weak]] int LLVMFuzzerInitialize(int *argc, char ***argv);

static int replay_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stdout, "cannot read %s\n", path.c_str());
        return -1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    /* a copy of exactly the input's size, so a read past it is caught */
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    fprintf(stdout, "%s (%zu bytes)\n", path.c_str(), data.size());
    fflush(stdout);
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    return 0;
}

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int files = 0, bad = 0;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            fprintf(stdout, "no such seed %s\n", argv[i]);
            bad++;
            continue;
        }
        std::vector<std::string> names;
        if (S_ISDIR(st.st_mode)) {
            if (DIR *d = opendir(argv[i])) {
                while (dirent *e = readdir(d))
                    if (e->d_name[0] != '.')
                        names.push_back(std::string(argv[i]) + "/" + e->d_name);
                closedir(d);
            }
        } else {
            names.push_back(argv[i]);
        }
        for (const std::string &n : names) {
            bad += replay_file(n) != 0;
            files++;
        }
    }
    fprintf(stdout, "%d seeds replayed\n", files);
    return bad || files == 0 ? 1 : 0;
}
