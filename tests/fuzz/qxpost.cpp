/*
** qxpost.cpp -- fuzz harness of the sample post: any bytes as a motion
** file, posted with the wear register, for compensation by the control, for
** the lathe in both modes and for machines with rotary axes, and listed; any
** bytes as a layout of rotary axes. A program it writes has no value that is not a number and no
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
    /* the layouts of rotary axes, as the post task file gives them */
    kin ac, hh, a4, any;
    (void)kin_parse("ac:1,-2,3", &ac);
    (void)kin_parse("hh:50", &hh);
    (void)kin_parse("a:0,-5", &a4);
    std::string layout(reinterpret_cast<const char *>(data), std::min<size_t>(size, 40));
    (void)kin_parse(layout.c_str(), &any);
    struct {
        bool control;
        int  lathe;
        kin  k;
    } modes[] = {{false, 0, {}}, {true, 0, {}}, {false, 7, {}}, {false, 8, {}}, {false, 0, ac}, {false, 0, hh},
                 {false, 0, a4}};
    for (const auto &md : modes) {
        motion_file m;
        if (load(m, name.c_str()) != 0)
            return 0;
        std::string text;
        if (gcode(m, text, md.control, md.lathe, md.k) == 0)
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
