/*
** main.cpp -- the process entry. It plays the operating system's entry
** routine: takes the switches of the platform layer off the command line,
** starts the layer and hands the program routine its two arguments.
*/
#include "framework/app.h"
#include "platform/plat.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    plat_options opt = {};
    std::string words;
    for (int i = 1; i < argc; i++) {
        int r = plat_option(argv[i], &opt);
        if (r < 0) {
            fprintf(stderr, "quirmex: bad switch %s (--headless, --window, --script=FILE, "
                            "--screenshot=FILE, --size=WxH)\n", argv[i]);
            return 2;
        }
        if (r == 1)
            continue;
        /* the remaining words are joined by single blanks and never split again */
        if (!words.empty())
            words += ' ';
        words += argv[i];
    }
    if (plat_init(&opt) != 0)
        return 1;
    char path[4096];
    if (plat_program_path(path, sizeof path) != 0)
        snprintf(path, sizeof path, "%s", argv[0]);
    char *args[3] = {path, words.empty() ? nullptr : words.data(), nullptr};
    app_main(words.empty() ? 1 : 2, args);
    plat_shutdown();
    return 0;
}
