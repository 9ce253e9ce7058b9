/*
** wnd.h -- the main window's procedure and the message pumps.
** The window procedure runs no program logic: each window message becomes an
** event that it queues (or, for repaint, resize and font changes after
** start-up, dispatches at once). Beside it: the pumps the event layer calls
** while it waits, key translation, double-byte input, the mouse tracker, the
** screen-font choice and the runner of external programs.
*/
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct event;
struct plat_msg;

/* Event 48's record: thirteen numbers in the order of a logical-font
   description (height, width, escapement, orientation, weight, italic,
   underline, strike-out, character set, output, clip, quality, pitch and
   family), then the face name. */
struct screen_font {
    uint32_t v[13];
    char     face[32];
};

/* Modifier word bits. */
enum KEY_MOD : uint32_t { KEY_MOD_SHIFT = 1, KEY_MOD_ALT = 2, KEY_MOD_CTRL = 4 };

/* Ids of the window's own timers (the timer slots use 4 to 9). */
enum WND_TIMER : uint32_t { WND_TIMER_MOUSE = 1 };

int  wnd_proc(const plat_msg *m);
void wnd_timer_proc();
void evt_set_immediate(int flag);
int  evt_immediate();

uint32_t wnd_wait_message();
void     wnd_pump_one();
void     wnd_pump_msgs();
void     wnd_pump_for(uint32_t ms, void (*callback)());
void     wnd_yield();
void     delay_ms(uint32_t ms);
int      wnd_timer_start(uint32_t id, uint32_t ms);
int      wnd_timer_stop(uint32_t id);

int  wnd_register_class();
int  wnd_create_main();
void wnd_clamp_rect(int32_t rect[4]);
void wnd_graphics_rect(int rect[4]);
int  wnd_animating();

int  key_mod_down(uint32_t vk);
int  key_mod_up(uint32_t vk);
uint32_t key_mods();
int  key_translate(uint32_t vk, event *rec);

void dbcs_init();
void dbcs_set_lead_bytes(const uint8_t *lead);   /* 256 flags, null: none */
int  dbcs_is_lead(uint8_t byte);
uint32_t dbcs_make_char(uint8_t lead, uint8_t trail);

int  mouse_init();
int  mouse_exit(event *e);
int  mouse_on_move(event *e);
void mouse_last_pos(int32_t point[2]);

int  font_init();
int  font_on_choice(event *e);
int  font_offer_save(event *e);
int  font_exit(event *e);
int  screen_font_choose(screen_font *rec);    /* the font chooser: 1 chosen, 0 cancelled */

void wnd_note_help_used();
/* Starts a program without a shell (the words of the line, single quotes
** grouping). -1 when it could not be started (reported), else 0 when not
** waited for, or the status it ended with (PLAT_RUN_SIGNAL + n: signal n). */
int  run_external(int no_wait, const char *cmdline);
int  run_external_argv(int no_wait, const std::vector<std::string> &argv);
int  inviso_create();
void inviso_destroy();
int  inviso_active();
