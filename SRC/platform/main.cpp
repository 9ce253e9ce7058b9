/*
** main.cpp -- the process entry. It plays the operating system's entry
** routine: takes the switches of the platform layer off the command line,
** starts the layer and hands the program routine its two arguments.
** Exit statuses: 0 a normal end, 1 a start that failed, 2 a command line
** refused, 3 a headless script that ended while the program still waited,
** 4 a requested screenshot that could not be written, 5 a headless script's
** "clients" line that outlasted --clients-limit.
*/
#include "framework/app.h"
#include "platform/plat.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

constexpr int MAIN_EXIT_USAGE = 2, MAIN_EXIT_SHOT = 4;

const char main_usage[] =
    "usage: quirmex [--headless | --window] [--script=FILE] [--screenshot=FILE] [--size=WxH] "
    "[--clients-limit=SECONDS] [DESIGN]\n";

const char main_help[] =
    "\n"
    "  --headless         run without a display; input comes from the script\n"
    "  --window           a window even where the choice would be headless\n"
    "  --script=FILE      headless input, one action a line ('#' starts a comment):\n"
    "                       wait MS                the virtual clock moves on\n"
    "                       key NAME[+NAME] [xN]   a key (F1, esc, enter, ctrl+c, a, 27)\n"
    "                       keydown NAME / keyup NAME\n"
    "                       text TEXT              characters (\\n \\t \\e \\\\ \\xHH)\n"
    "                       click X Y [left|right|middle] / down X Y / up X Y\n"
    "                       move X Y / leave\n"
    "                       answer ok|cancel|abort|retry|ignore|yes|no\n"
    "                       file PATH / file-cancel\n"
    "                       screenshot FILE\n"
    "                       clients N|gone         serve the command socket until N executes\n"
    "                                              have run, or until a client came and every\n"
    "                                              client has gone (however long that takes)\n"
    "                       close / endsession / command ID / size W H / minimize / restore\n"
    "  --screenshot=FILE  a PNG of the screen when the program first waits with the script ended\n"
    "  --size=WxH         screen size in pixels (64 to 16384)\n"
    "  --clients-limit=SECONDS  a script's clients line may wait at most this long\n"
    "                     (1 to 86400); then the run ends with status 5\n"
    "  --trace-events     write the events the command socket queues to standard error\n"
    "  --help             this text\n"
    "  DESIGN             a design to open after start-up\n"
    "\n"
    "Files: quirmex.cfg is looked for in the current directory, then in the directory\n"
    "named by the environment variable quirmex, then beside the program; the message,\n"
    "menu and colour files (quirmex.msg, quirmex.mnu, quirmex.col by default) and the\n"
    "display driver quirnt.so the same way. quirmex.log is written beside quirmex.cfg.\n"
    "\n"
    "Exit status: 0 normal end, 1 start-up failed, 2 bad command line, 3 the script\n"
    "ended while the program still waited, 4 a screenshot could not be written, 5 a\n"
    "clients line outlasted --clients-limit.\n";

/* One line that names the fault, then the usage: status 2. */
int main_refuse(const char *what, const char *arg)
{
    fprintf(stderr, "quirmex: %s: %s\n%s", what, arg, main_usage);
    return MAIN_EXIT_USAGE;
}

}  // namespace

int main(int argc, char **argv)
{
    plat_options opt = {};
    std::string words;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(main_usage, stdout);
            fputs(main_help, stdout);
            return 0;
        }
        int r = plat_option(argv[i], &opt);
        if (r < 0)
            return main_refuse("bad switch", argv[i]);
        if (r == 1)
            continue;
        if (strncmp(argv[i], "--", 2) == 0)
            return main_refuse("unknown switch", argv[i]);
        /* the remaining words are joined by single blanks and never split again */
        if (!words.empty())
            words += ' ';
        words += argv[i];
    }
    if (opt.script && (plat_path_kind(opt.script) != 1 || access(opt.script, R_OK) != 0))
        return main_refuse("the script is not a readable file", opt.script);
    if (plat_init(&opt) != 0)
        return APP_EXIT_START_FAILED;
    char path[4096];
    if (plat_program_path(path, sizeof path) != 0)
        snprintf(path, sizeof path, "%s", argv[0]);
    char *args[3] = {path, words.empty() ? nullptr : words.data(), nullptr};
    int status = app_main(words.empty() ? 1 : 2, args);
    plat_shutdown();
    if (status == APP_EXIT_OK && plat_shot_failures() > 0)
        status = MAIN_EXIT_SHOT;
    return status;
}
