/*
** qxpost.cpp -- fuzz harness of the sample post: any bytes as a motion
** file, posted with the wear register and for compensation by the control,
** and listed. A program it writes has no value that is not a number and no
** line cut short: every comment closed on its line.
*/
#define main qxpost_main
#include "../../tools/qxpost.cpp"
#undef main

#include "fuzz.h"

namespace {

/* Traps on a line with a lowercase letter outside its comment (a printed
** nan or inf) or a comment not closed on its line. */
void check_program(const std::string &text)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        size_t open = line.find('(');
        if (open != std::string::npos && (line.back() != ')' || line.find_first_of("()", open + 1) != line.size() - 1))
            __builtin_trap();
        for (size_t i = 0; i < std::min(open, line.size()); i++)
            if (line[i] >= 'a' && line[i] <= 'z')
                __builtin_trap();
        at = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string name = fuzz_file("post.inc", data, size);
    for (bool control : {false, true}) {
        motion_file m;
        if (load(m, name.c_str()) != 0)
            return 0;
        std::string text;
        if (gcode(m, text, control) == 0)
            check_program(text);
    }
    motion_file m;
    if (load(m, name.c_str()) == 0)
        if (FILE *out = std::fopen("/dev/null", "w")) {
            (void)list(m, out);
            std::fclose(out);
        }
    return 0;
}
