/*
** plat.h -- the platform layer: the one main window and its messages, timers
** and the clock, the framebuffer with text, saved rectangles and screenshots,
** message boxes and the file-dialog hook, dynamic libraries, processes,
** virtual memory and fault signals.
** Two backends sit behind one table of slots: a real window and a headless one
** (in-memory framebuffer, input from a script, a virtual clock). The rest of
** the program calls only these wrappers.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* A rectangle of pixels, both corners inclusive. */
struct plat_rect { int32_t x0, y0, x1, y1; };

enum PLAT_BACKEND : int32_t {
    PLAT_AUTO     = 0,   /* the window when a display is there, else headless */
    PLAT_WINDOW   = 1,
    PLAT_HEADLESS = 2,
};

struct plat_options {
    PLAT_BACKEND backend;
    const char  *script;       /* headless: input script file, or null */
    const char  *screenshot;   /* PNG written at the first idle wait, which then closes */
    int32_t      width;        /* screen size in pixels; 0 = the backend's default */
    int32_t      height;
    int32_t      clients_limit_s;  /* real seconds a "clients" line may wait; 0 none */
};

/* ---- Start and end ------------------------------------------------------ */

/* Takes one command-line word: 1 when it was a switch of the layer
** (--headless, --window, --script=FILE, --screenshot=FILE, --size=WxH,
** --clients-limit=SECONDS) and
** was stored in opt, 0 when it is a word of the program, -1 for a malformed
** switch. The strings stored point into arg. */
int plat_option(const char *arg, plat_options *opt);

/* Chooses and starts the backend; PLAT_AUTO and PLAT_WINDOW fall back to
** headless (with a note on standard error) when no display can be opened. */
[[nodiscard]] int plat_init(const plat_options *opt);
void              plat_shutdown();
PLAT_BACKEND      plat_backend();        /* the backend running; PLAT_AUTO before init */

/* ---- Window messages ---------------------------------------------------- */

enum PLAT_MSG : uint32_t {
    PLAT_MSG_NONE = 0,
    PLAT_MSG_CREATE,        /* sent inside plat_window_create */
    PLAT_MSG_DESTROY,       /* sent inside plat_window_destroy */
    PLAT_MSG_MOVE,          /* x, y: new client origin on the screen */
    PLAT_MSG_SIZE,          /* code: PLAT_SIZE_*; w, h: client size */
    PLAT_MSG_PAINT,         /* rect: the area to paint again */
    PLAT_MSG_CLOSE,         /* the user asks to close the window */
    PLAT_MSG_END_SESSION,   /* the session ends; a handler result 0 refuses */
    PLAT_MSG_KEY_DOWN,      /* code: virtual key; mods */
    PLAT_MSG_KEY_UP,        /* code: virtual key; mods */
    PLAT_MSG_CHAR,          /* code: character byte (Latin-1); mods */
    PLAT_MSG_MOUSE_MOVE,    /* x, y: client pixels; mods */
    PLAT_MSG_BUTTON_DOWN,   /* code: PLAT_BTN_*; x, y; mods */
    PLAT_MSG_BUTTON_UP,     /* code: PLAT_BTN_*; x, y; mods */
    PLAT_MSG_POINTER_LEFT,  /* the pointer left the client area */
    PLAT_MSG_TIMER,         /* code: the timer id */
    PLAT_MSG_COMMAND,       /* code: window-menu command 100 to 110 */
};

enum PLAT_SIZE : uint32_t { PLAT_SIZE_RESTORED = 0, PLAT_SIZE_MINIMIZED = 1, PLAT_SIZE_MAXIMIZED = 2 };
enum PLAT_BTN  : uint32_t { PLAT_BTN_LEFT = 0, PLAT_BTN_RIGHT = 1, PLAT_BTN_MIDDLE = 2 };

/* Modifier bits of plat_msg.mods (the bits the key events of the program use). */
enum PLAT_MOD : uint32_t { PLAT_MOD_SHIFT = 1, PLAT_MOD_ALT = 2, PLAT_MOD_CTRL = 4 };

/* Virtual keys: the numbering of the system's key events. Letters are 'A'..'Z'
** and digits '0'..'9'; F1..F16 are PLAT_VK_F1 + 0..15. */
enum PLAT_VK : uint32_t {
    PLAT_VK_BACK = 8, PLAT_VK_TAB = 9, PLAT_VK_RETURN = 13,
    PLAT_VK_SHIFT = 16, PLAT_VK_CONTROL = 17, PLAT_VK_MENU = 18,
    PLAT_VK_PAUSE = 19, PLAT_VK_CAPITAL = 20, PLAT_VK_ESCAPE = 27, PLAT_VK_SPACE = 32,
    PLAT_VK_PRIOR = 33, PLAT_VK_NEXT = 34, PLAT_VK_END = 35, PLAT_VK_HOME = 36,
    PLAT_VK_LEFT = 37, PLAT_VK_UP = 38, PLAT_VK_RIGHT = 39, PLAT_VK_DOWN = 40,
    PLAT_VK_INSERT = 45, PLAT_VK_DELETE = 46,
    PLAT_VK_F1 = 112, PLAT_VK_F16 = 127,
};

struct plat_msg {
    PLAT_MSG  type;
    uint32_t  code;     /* key, character, button, timer id, command id, size kind */
    int32_t   x, y;     /* pointer position (client pixels) or window origin */
    int32_t   w, h;     /* client size of PLAT_MSG_SIZE */
    uint32_t  mods;     /* PLAT_MOD_* held when the message was made */
    plat_rect rect;     /* area of PLAT_MSG_PAINT */
};

/* The window procedure: every message of the window is handed to it. Its
** result matters only for PLAT_MSG_END_SESSION (0 refuses the end). */
typedef int (*plat_handler)(const plat_msg *m);
void plat_set_handler(plat_handler fn);

/* Pumps. plat_wait_message blocks until at least one message was dispatched
** (0), or returns -1 when there is no window. plat_poll_message dispatches at
** most one message that is ready now (1) or none (0). plat_pump_all dispatches
** every ready message and returns how many. */
int plat_wait_message();
int plat_poll_message();
int plat_pump_all();

/* Queues a message for the window (dispatched by a later pump): 0 or -1. */
int plat_post(const plat_msg *m);

/* Window timers: every ms milliseconds a PLAT_MSG_TIMER with the id is due; at
** most one tick per id waits at a time. Starting a running id restarts it. */
[[nodiscard]] int plat_timer_start(uint32_t id, uint32_t ms);
int               plat_timer_stop(uint32_t id);     /* -1 when the id does not run */

/* ---- Clock -------------------------------------------------------------- */

/* Milliseconds, wrapping at 2^32. Headless this is a virtual clock: it starts
** at 0 and moves by the script's wait lines, by a blocking wait that must
** reach a timer, and by 1 ms at every read and every plat_yield, so that busy
** waits and polling loops make progress and everything stays deterministic.
** With no layer up the clock is virtual the same way. */
uint32_t plat_tick_ms();
void     plat_yield();

/* ---- The window --------------------------------------------------------- */

constexpr int32_t PLAT_DEFAULT_POS = INT32_MIN;   /* let the layer choose */

/* Creates the one main window (hidden) and sends PLAT_MSG_CREATE before it
** returns. Any of x, y, w, h may be PLAT_DEFAULT_POS. */
[[nodiscard]] int plat_window_create(const char *title, int32_t x, int32_t y, int32_t w, int32_t h);
/* Shows the window maximised: sends PLAT_MSG_SIZE and queues a paint of all. */
int  plat_window_show_maximized();
/* Sends PLAT_MSG_DESTROY and closes the window. */
void plat_window_destroy();
int  plat_window_exists();
int  plat_window_title_set(const char *title);
int  plat_window_title_get(char *buf, size_t size);
/* Outer rectangle of the window on the screen and its state (PLAT_SIZE_*). */
int  plat_window_rect(plat_rect *out);
int  plat_window_state();
/* Screen position of the client area's top-left pixel. */
int  plat_client_origin(int32_t *x, int32_t *y);
void plat_screen_size(int32_t *w, int32_t *h);
/* Marks an area (null: all) to be painted: one PLAT_MSG_PAINT with the union
** follows when no other message waits. */
void plat_invalidate(const plat_rect *r);
/* Pointer position in client pixels; 1 when it lies inside the client area. */
int  plat_pointer_pos(int32_t *x, int32_t *y);

enum PLAT_CURSOR : int32_t { PLAT_CURSOR_NONE = -1, PLAT_CURSOR_ARROW = 0, PLAT_CURSOR_WAIT = 2, PLAT_CURSOR_OWN = 3 };
void plat_cursor(int32_t shape);

/* ---- Framebuffer -------------------------------------------------------- */

/* The client area as 32-bit pixels 0x00RRGGBB, row after row. The pointer
** changes when the window is resized: fetch it again before drawing. */
struct plat_surface { uint32_t *pixels; int32_t width, height, stride; };
int  plat_framebuffer(plat_surface *out);
/* Shows the framebuffer (null: all) on the screen now. The pumps also show it
** before they block. */
void plat_present(const plat_rect *r);

/* Clip rectangle for text, restored rectangles and bitmaps (null: none). */
void plat_clip_set(const plat_rect *r);
void plat_fill_rect(const plat_rect *r, uint32_t rgb);

/* 24-bit bitmap, rows bottom-up, bytes blue, green, red, each row padded to 4
** bytes; top-left corner at x, y. */
int  plat_blit_bgr24(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t *rows);
/* Raster operations for transparent pictures: a w x h bitmap of 0x00RRGGBB
** pixels, row after row from the top, combined with the framebuffer at x, y
** by exclusive-or or AND; and an 8 x 8 pattern (bit x of byte y, aligned to
** the framebuffer's origin) ANDed over a rectangle: a set bit ANDs with on,
** a clear one with off. All are cut by the clip rectangle. */
int  plat_bitmap_xor(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t *px);
int  plat_bitmap_and(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t *px);
void plat_pattern_and(const plat_rect *r, const uint8_t pattern[8], uint32_t on, uint32_t off);

/* Saved rectangles: copies of the framebuffer. Handles are positive. */
[[nodiscard]] int plat_save_rect(const plat_rect *r);
int               plat_restore_rect(int handle, int32_t x, int32_t y);
void              plat_free_rect(int handle);

/* PNG of the whole framebuffer: 0 or -1. */
[[nodiscard]] int plat_screenshot(const char *path);
/* How many screenshots asked for by the options or the script could not be
** written: the process then ends with a failure status. */
int plat_shot_failures();

/* ---- Text --------------------------------------------------------------- */

/* A font request: height in pixels (negative: character height, positive:
** cell height, 0: default), average width (0: from the height), weight 100..900
** (0: normal), italic flag, face name. Every face is drawn fixed-pitch. */
struct plat_font_req { int32_t height, width, weight, italic; char face[32]; };
struct plat_metrics {
    int32_t avg_width;     /* cell width of the fixed-pitch face */
    int32_t height;        /* ascent + descent */
    int32_t ascent, descent;
    int32_t ext_leading;
};

/* The program's FreeType instance (FT_Library), started on first use. */
struct FT_LibraryRec_;
FT_LibraryRec_ *plat_ft_library();
int  plat_font_default();                          /* selects the fixed system font */
const char *plat_system_face();                    /* the fixed system font's face name */
[[nodiscard]] int plat_font_create(const plat_font_req *req);   /* handle >= 1, or -1 */
int  plat_font_select(int font);                   /* 0 = the fixed system font */
int  plat_font_current();
void plat_font_free(int font);                     /* the system font is selected back when it was current */
void plat_text_metrics(plat_metrics *out);
int  plat_text_width(const char *s, size_t n);
/* Draws n bytes (Latin-1) with the top of the cell at y. bk is the cell
** background, or PLAT_TRANSPARENT to draw the glyphs only. */
constexpr uint32_t PLAT_TRANSPARENT = 0xFFFFFFFFu;
void plat_text_draw(int32_t x, int32_t y, const char *s, size_t n, uint32_t rgb, uint32_t bk);

/* ---- Boxes and dialogs -------------------------------------------------- */

enum PLAT_MB : int32_t {
    PLAT_MB_OK = 0, PLAT_MB_OKCANCEL = 1, PLAT_MB_ABORTRETRYIGNORE = 2,
    PLAT_MB_YESNOCANCEL = 3, PLAT_MB_YESNO = 4, PLAT_MB_RETRYCANCEL = 5,
};
enum PLAT_ID : int32_t {
    PLAT_ID_OK = 1, PLAT_ID_CANCEL = 2, PLAT_ID_ABORT = 3, PLAT_ID_RETRY = 4,
    PLAT_ID_IGNORE = 5, PLAT_ID_YES = 6, PLAT_ID_NO = 7,
};

/* A modal box drawn in the window (headless: written to standard error and
** answered by the script's next "answer" line, else by the default button).
** def is the 0-based index of the default button. Returns PLAT_ID_*. */
int  plat_message_box(const char *title, const char *text, int32_t buttons, int32_t def);
void plat_beep();

/* File dialogs are the program's own; the layer only routes the request. */
struct plat_file_req {
    int32_t     save;        /* 0 open, 1 save */
    const char *title;
    const char *filter;      /* as the caller keeps it; passed through */
    const char *initial;     /* initial name or null */
    char       *out;         /* the chosen name */
    size_t      size;
};
typedef int (*plat_file_hook)(plat_file_req *req);
void plat_set_file_dialog(plat_file_hook hook);
/* 1 chosen (out filled), 0 cancelled, -1 failure. Headless: answered by the
** script's next "file" or "file-cancel" line, else cancelled. */
int  plat_file_dialog(plat_file_req *req);

/* ---- Headless input ----------------------------------------------------- */

/* Appends script lines (text of one or more lines) or a script file to the
** headless input: 0, or -1 on a bad line (reported on standard error) or when
** the backend is not headless. Script lines:
**   key NAME[+NAME..] [xN]   press and release, e.g. "key F1", "key ctrl+c", "key 27"
**   keydown NAME / keyup NAME
**   text TEXT                characters only (escapes \n \t \e \\ \xHH)
**   move X Y / leave         pointer moves / leaves the window
**   click X Y [left|right|middle] / down X Y [btn] / up X Y [btn]
**   wait MS                  the virtual clock moves on MS (timers tick)
**   close / endsession / command ID / size W H / minimize / restore
**   answer ok|cancel|abort|retry|ignore|yes|no      the next message box
**   file PATH / file-cancel  the next file dialog
**   screenshot FILE
**   hold                     when all before it is handled, the program stops
**                            where it is (clock and all) until SIGUSR1 lets
**                            it go on or another signal ends it
** When the script has ended and the program waits, the window is asked to
** close (after the --screenshot file was written); a program still waiting a
** virtual minute later is stopped with exit code 3, and a "clients" line that
** outlasts --clients-limit with exit code 5 (after a message): the function
** set by plat_set_script_end runs first (once), given the code, so the
** program can end its run the way it always does; when it returns, the
** process exits at once with that code. */
constexpr int PLAT_EXIT_SCRIPT_WAIT = 3, PLAT_EXIT_CLIENTS_WAIT = 5;
[[nodiscard]] int plat_script_text(const char *text);
[[nodiscard]] int plat_script_file(const char *path);
typedef void (*plat_script_end_fn)(int status);
void plat_set_script_end(plat_script_end_fn fn);

/* ---- System ------------------------------------------------------------- */

int         plat_program_path(char *buf, size_t size);         /* full path of the executable */
const char *plat_getenv(const char *name);
int         plat_full_path(const char *in, char *out, size_t size);   /* absolute, "." and ".." folded */
int         plat_local_time_text(char *buf, size_t size);     /* "Wed Jan  2 03:04:05 1991\n" */
/* The local time broken down; while a time is fixed (a test, a scripted
** run) that time. Fixing null lets the clock run again. */
int         plat_local_tm(struct tm *out);
void        plat_fix_local_tm(const struct tm *fixed);
/* Seconds to add to local time to get UTC: now (daylight saving included)
** and the standard offset. */
void        plat_tz_bias(int32_t *now_s, int32_t *std_s);
int         plat_error_text(int code, char *buf, size_t size);    /* 0, or -1 when truncated */

/* Directories for the file dialogs: the kind of a path (0 none, 1 file,
** 2 directory) and the entries of a directory ("." and ".." left out), each
** handed to fn with its kind and size. 0, or -1 with *err (an errno). */
typedef void (*plat_dir_fn)(const char *name, int kind, uint64_t size, void *arg);
int         plat_path_kind(const char *path);
int         plat_dir_list(const char *dir, plat_dir_fn fn, void *arg, int *err);

/* Dynamic libraries: handles are opaque; null on failure (plat_lib_error). */
void       *plat_lib_open(const char *path);
void       *plat_lib_symbol(void *lib, const char *name);
void        plat_lib_close(void *lib);
const char *plat_lib_error();

/* Starting programs, never through a shell. A command line is split into
** words at blanks and tabs; single quotes group a word (the quotes are
** dropped; two quotes in a row give an empty word). A bare program name is
** looked up beside the running program, then on PATH.
** plat_run_argv: with wait, returns when the program ended, calling pump
** every 100 ms meanwhile, and gives its status (the exit code, or
** PLAT_RUN_SIGNAL plus the signal number); without wait the child is reaped
** later by the message pumps. -1 with *err (an errno) when it could not be
** started. plat_run splits its line and runs that. */
constexpr int PLAT_RUN_SIGNAL = 256;
int plat_split_words(const char *line, std::vector<std::string> *out);   /* 0, -1 open quote */
int plat_run_argv(const std::vector<std::string> &argv, int wait, void (*pump)(), int *err,
                  int *status);
int plat_run(const char *cmdline, int wait, void (*pump)(), int *err);
/* Reaps the children started without waiting that have ended: how many. */
int plat_reap();

/* Virtual memory: reserve address space (no access), commit pages (read and
** write; zero on first touch), decommit (contents dropped), release. */
size_t plat_vm_page_size();
void  *plat_vm_reserve(size_t size);
int    plat_vm_commit(void *addr, size_t size);
int    plat_vm_decommit(void *addr, size_t size);
int    plat_vm_release(void *addr, size_t size);

/* Floating-point traps on division by zero and overflow (1 on, 0 off). */
int plat_fp_traps(int on);
/* Handlers of floating-point and protection faults; they receive the signal
** and its code and may leave by siglongjmp. Null restores the default. */
typedef void (*plat_fault_fn)(int sig, int code);
int plat_fault_handlers(plat_fault_fn fpe, plat_fault_fn segv);

/* ---- Files ---------------------------------------------------------------
** Every file call of the design and motion files goes through these, so a
** test can fail the n-th call (disk full, I/O error) or end the process there.
** Results: 0 or a count, -1 with errno set. plat_write writes all n bytes or
** fails. */
int     plat_open(const char *path, int flags, int mode);
int64_t plat_read(int fd, void *buf, size_t n);
int     plat_write(int fd, const void *buf, size_t n);
int     plat_fsync(int fd);
int     plat_close(int fd);
int     plat_rename(const char *from, const char *to);
int     plat_unlink(const char *path);
int     plat_pwrite(int fd, const void *buf, size_t n, uint64_t offset);   /* all n bytes or -1 */
int     plat_ftruncate(int fd, uint64_t length);
/* An advisory lock on an open file that other processes' locks respect:
** 0 taken, -1 (errno EWOULDBLOCK) when another process holds it. */
int     plat_lock(int fd);

/* The test hook sees each call in order (1, 2, ...) with its name ("open",
** "write", "fsync", "close", "rename", "unlink", "read", "pwrite",
** "ftruncate") and answers 0 to let
** it run or an errno to fail it. Null removes the hook. */
typedef int (*plat_io_fault_fn)(int call, const char *what);
void plat_io_fault_set(plat_io_fault_fn fn);

/* Whole-or-nothing output: the bytes go to a temporary file beside the
** target, which plat_afile_commit syncs and renames over it; the old file
** stays whole until then. A symbolic link stays a link (its target is
** replaced); a replaced file keeps its mode, a new one gets 0600. */
struct plat_afile {
    int  fd;                /* -1 when not open */
    int  failed;            /* a write failed: commit refuses */
    int  mode;
    char target[4096];      /* the file finally replaced */
    char tmp[4128];         /* target + ".pid-serial~" */
};
/* 0; -1 with errno; -2 when the target exists and is not a regular file
** (a device, FIFO or directory), checked without opening it; -3 (errno
** EACCES) when it is read-only. Stale temporaries of the target go first. */
[[nodiscard]] int plat_afile_open(plat_afile *f, const char *path);
/* Removes the temporaries of path that processes which have ended left
** behind (a kill before the rename); the count removed. */
int plat_afile_sweep(const char *path);
/* The file an output to path replaces (a link followed), as an absolute
** name, for a record that must still find its temporaries from another
** working directory: 0, or -1 with errno. */
int plat_afile_target(const char *path, char *out, size_t size);
[[nodiscard]] int plat_afile_write(plat_afile *f, const void *buf, size_t n);
/* Syncs, closes and renames; on any failure the temporary is removed and the
** old file kept. */
[[nodiscard]] int plat_afile_commit(plat_afile *f);
/* Drops the output: closes and removes the temporary. Safe when not open. */
void plat_afile_abort(plat_afile *f);
