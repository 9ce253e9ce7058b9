/*
** file.h -- file plumbing: the start-up file search, path slots, file-name
** functions, file dialogs over the slots, the log file, the window title and
** the remembered window placement.
** Gathered here so that every module finds support files, names user files
** and remembers directories the same way.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct event;

/* Well-known files of the start-up search. */
enum FILE_KNOWN : int {
    FILE_CFG = 1,       /* "quirmex.cfg" */
    FILE_TOOLBAR = 2,   /* "quirmex.bmp" */
    FILE_DRIVER = 3,    /* "quirnt.so" */
};

/* One per file type: the last file or directory used, the default
** extension and the dialog's filter index. */
struct path_slot {
    char     path[260];
    char     ext[4];
    uint32_t filter;    /* 1-based */
};

enum PATH_SLOT : int {
    SLOT_DIR = 0, SLOT_DSN = 1, SLOT_CDL = 2, SLOT_IGS = 3, SLOT_DXF = 4,
    SLOT_INC = 5, SLOT_INC2 = 6, SLOT_PLT = 7, SLOT_TOOL = 8, SLOT_STL = 9,
    SLOT_FONT = 10,
    SLOT_COUNT = 11,
};

/* Start-up file search: current directory, the "quirmex" variable's
** directory, the program's directory. */
void        file_set_exe_dir(const char *dir);
const char *file_known_name(int n);
FILE       *file_find(const char *name, const char *mode, char *full, size_t size, int warn);
FILE       *file_open_known(int n, const char *mode, int warn);
int         file_known_path(int n, char *buf, size_t size, int warn);
int         file_find_path(const char *name, char *buf, size_t size, int warn);
/* 1 when writing name would replace a file the program reads (its
** configuration, messages, menus, plotter description, colours, help, tool
** and material libraries, post tasks, toolbar, driver, fonts) or put one of
** their names where the start-up search would find it; else 0. */
int         file_is_support(const char *name);

FILE *fopen_tracked(const char *name, const char *mode);
int   fclose_tracked(FILE *f);

/* Path slots and names. */
path_slot  *path_slot_get(int slot);     /* null for an unknown slot */
void        path_slot_dir_only(int slot);
void        file_type_name(char *buf, size_t size, const char *base, int slot);
void        path_set_ext(char *dst, size_t size, const char *src, const char *ext, int force);
const char *path_split(const char *path, const char *ext, char *dir, char *name);

/* Dialogs: 0 chosen, 1 cancelled, 2 name too long (ask: -1 cancelled). */
int file_dlg_save(int slot, char *name, size_t size);
int file_dlg_open(int slot, char *name, size_t size);
int file_dlg_ask(int slot, int save);

/* Window title and placement. */
int title_get(char *buf, size_t size);
int title_set(const char *text);
int wnd_get_rect(int32_t rect[4]);
int winpos_remember(event *e);
int winpos_save();

/* Log file beside the configuration file. */
const char *log_path();
FILE       *log_open(const char *mode);
void        log_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
