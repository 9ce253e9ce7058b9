/*
** cfg.h -- the configuration file "quirmex.cfg".
** Read once at start-up, keyword by keyword; the file is written back only
** line by line (WinPos, CharFont).
*/
#pragma once
#include <cstddef>
#include <cstdint>

[[nodiscard]] int cfg_read();
int  cfg_read_winpos(int32_t rect[4]);
int  cfg_apply_ncdefmode();
int  cfg_put_line(const char *line, int keep_old, int report);

constexpr int CFG_NAME_LEN = 264;       /* file-name values */

struct cfg_rec {
    int32_t color;                          /* COLOR */
    char    message_file[CFG_NAME_LEN];     /* MESSAGE */
    char    color_file[CFG_NAME_LEN];       /* SYSCOLOR */
    int32_t wait_ms;                        /* WAIT: flashed messages */
    char    menu_file[CFG_NAME_LEN];        /* MENU */
    int32_t menu_width;                     /* MENUWIDTH */
};
cfg_rec *cfg_settings();
