/*
** doubles.h -- test doubles of the modules the shell calls that are not
** built yet, and the record they leave for the tests to read.
*/
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int MENU_WAIT = 999;

struct shell_record {
    std::vector<std::string> log;          /* what the doubles saw, in order */
    std::vector<int>         menu_script;  /* results menu(45) gives, then 11 (Quit);
                                              MENU_WAIT waits for events until Esc */
    std::vector<std::string> errors;       /* msg_error_text texts */
    int  modified = 0;                     /* dsn_modified_note result */
    std::vector<int>         answers;      /* msg_yes_no answers; empty: the default */
    int  fail_prn = 0;                     /* prn_init fails */
    void (*command)() = nullptr;           /* run as main-menu item 0 */
    std::vector<int>         main_blocks;  /* live per-command blocks at each menu */
};
extern shell_record rec;

void rec_reset();
int  rec_count(const std::string &s);
int  rec_index(const std::string &s);      /* first position, -1 when absent */

/* A headless layer with the main window, the hooks, timers and pools up, as
   the program routine leaves them before its run routine. */
void shell_layer_up(const char *script = nullptr);
