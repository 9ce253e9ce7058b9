/*
** plat_int.h -- what the platform wrappers and the backends share: the table
** of backend slots, the framebuffer owner and the keyboard names.
** Only SRC/platform includes this.
*/
#pragma once
#include "platform/plat.h"
#include "platform/plat_watch.h"

#include <cfenv>
#include <string>
#include <vector>

/* One table per backend. Message delivery, timers and paint requests are kept
** by the wrappers (plat.cpp); a backend only produces input. */
struct plat_slots {
    const char *name;
    int  (*init)(const plat_options *opt);
    void (*shutdown)();
    int  (*window_create)(const char *title, int32_t x, int32_t y, int32_t w, int32_t h);
    /* Shows the window maximised and resizes the framebuffer to its client. */
    int  (*window_show_maximized)();
    void (*window_destroy)();
    int  (*title_set)(const char *title);
    int  (*window_rect)(plat_rect *out);
    int  (*window_state)();
    int  (*client_origin)(int32_t *x, int32_t *y);
    void (*screen_size)(int32_t *w, int32_t *h);
    /* One input message: 1, or 0 when none came within wait_ms (0: do not
    ** wait, UINT32_MAX: no limit), or -1 when input has ended. */
    int  (*next_input)(plat_msg *m, uint32_t wait_ms);
    /* The clock; advance 1 lets a virtual clock move on by a millisecond. */
    uint32_t (*clock)(int advance);
    void (*yield)();
    void (*present)(const plat_rect *r);
    void (*cursor)(int32_t shape);
    int  (*pointer_pos)(int32_t *x, int32_t *y);
    int  (*message_box)(const char *title, const char *text, int32_t buttons, int32_t def);
    int  (*file_dialog)(plat_file_req *req);
    void (*beep)();
    int  (*script)(const char *text, const char *origin);
};

/* The program may trap floating-point faults (plat_fp_traps); the libraries
** under the layer do not expect that. Every call into them runs inside this
** hold: traps masked, and the flags they raise forgotten on the way out. */
struct plat_fp_hold {
    fenv_t saved;
    plat_fp_hold() { feholdexcept(&saved); }
    ~plat_fp_hold() { fesetenv(&saved); }
    plat_fp_hold(const plat_fp_hold &) = delete;
    plat_fp_hold &operator=(const plat_fp_hold &) = delete;
};

extern const plat_slots plat_mem_slots;
#ifdef QX_HAVE_SDL2
extern const plat_slots plat_sdl_slots;
#endif

constexpr uint32_t PLAT_FOREVER = UINT32_MAX;

/* The counts of plat_clients_note: executes run, peers now, and whether a
** peer has connected at all. */
void plat_clients_get(uint32_t *executes, int32_t *peers, int *seen);

/* plat_watch_serve in two steps: find the ready descriptors (how many), then
** call their functions (outside any floating-point hold). */
int  plat_watch_ready();
void plat_watch_run();

/* Sends a message to the handler now (the window's synchronous messages). */
int plat_send(const plat_msg *m);
/* Backends report the window title here. */
void plat_title_note(const char *title);
/* The --screenshot file of the options, or null. */
const char *plat_screenshot_path();
/* A requested screenshot could not be written. */
void plat_shot_failed();

/* Framebuffer (plat_fb.cpp): one for either backend. */
int  plat_fb_resize(int32_t w, int32_t h);     /* keeps the overlapping pixels */
void plat_fb_release();
void plat_fb_frame(const plat_rect *r, uint32_t rgb);   /* one-pixel outline, unclipped by the clip rect */
void plat_fb_fill(const plat_rect *r, uint32_t rgb);    /* unclipped by the clip rect */
void plat_fb_text(int32_t x, int32_t y, const char *s, size_t n, uint32_t rgb, uint32_t bk);  /* system font, unclipped */
void plat_fb_font_release();

/* Message boxes (plat.cpp): the buttons of a PLAT_MB_* kind as PLAT_ID_*
** values (count returned) and a button's caption. */
int         plat_mb_buttons(int32_t kind, int32_t ids[3]);
const char *plat_mb_caption(int32_t id);
/* A box's text as the lines it is drawn in, none wider than cols: broken at
** its own line ends, then at the last blank that fits, and a word longer
** than a line (a long number quoted) where the line is full. */
std::vector<std::string> plat_box_lines(const char *text, size_t cols);

/* Keyboard (plat.cpp): a key name ("F1", "esc", "a", "27") to its virtual
** key, and the character a key gives with the modifiers held (0: none). */
int     plat_key_from_name(const char *name, uint32_t *vk);
uint8_t plat_key_char(uint32_t vk, uint32_t mods);
