/*
** help.h -- help and the system settings.
** Help shows a topic of the help file (text of our own: numbered topics, a
** contents and a help-on-help topic) in a text window over the graphics
** area; the topic follows the menu or field announced last. The settings
** group of the main menu edits the display settings, the tolerances, the
** units, the display axes and the surface tolerances through forms.
*/
#pragma once
#include <cstddef>
#include <cstdint>

struct event;

int  help_init();
int  help_exit(event *e);
int  help_set_context(event *e);
int  help_on_request(event *e);

/* Help viewer commands. */
enum HELP_CMD : int { HELP_CONTEXT = 1, HELP_QUIT = 2, HELP_CONTENTS = 3, HELP_HELPONHELP = 4 };
/* 1 shown, 0 the file holds no topic (reported), -1 no file (reported). */
int  help_show(int command, int data);
void help_quit();
uint32_t help_context();

/* The help file's topics as the viewer reads them. Topic keys: a record
** number, HELP_TOPIC_CONTENTS or HELP_TOPIC_HELP. */
constexpr int32_t HELP_TOPIC_CONTENTS = -1;
constexpr int32_t HELP_TOPIC_HELP = -2;
struct help_topic {
    int32_t     key;
    const char *title;      /* into the text given to help_parse */
    size_t      title_len;
    const char *body;       /* the lines after the topic line */
    size_t      body_len;
};
/* Parses a help text: topics found (at most max are stored), or -1 with
** the 1-based number of the first malformed or duplicate topic line. */
int help_parse(const char *text, size_t len, help_topic *out, int max, int *bad_line);

/* System settings. */
void settings_form_defaults();
int  settings_menu();
int  settings_display_form();
int  settings_tol_form();
int  settings_surf_tol_form();
void settings_units_set(int metric);    /* the session's units, 1 millimetres */
void settings_units_toggle();
void settings_axes_cycle();
int  surf_display_form();
void rational_mode_set(int value);
int  rational_mode_get();
int  settings_draw_choice();
int  settings_tool_colour();
/* The byte of surface-construction field 432, 433, 772 or 941 (255 until
** set); -1 for another field. */
int  settings_surf_choice(int field);
/* The byte itself, for a form that edits it (null for another field). */
int8_t *settings_surf_choice_byte(int field);

/* The tool-display bits of CUTDISPLAY as the display form's five choices
** (fields 183, 186, 185, 366, 367 in this order) and back. */
void    settings_cut_choices(int32_t bits, int8_t choice[5]);
int32_t settings_cut_bits(const int8_t choice[5]);
