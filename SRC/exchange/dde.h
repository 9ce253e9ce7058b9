/*
** dde.h -- the command server (a local socket in place of the platform's
** conversation service), its execute commands, the digitizer advise, the
** incremental back-plot; printing and the clipboard.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange/dde_place.h"

int  dde_init();
void dde_exit();
void dde_backplot_session();
/* The digitizer topic: points arrive while it is advised "ON". 0, or -1
** when no server runs. */
int  dde_advise_on();
int  dde_advise_off();
int  prn_init(int flags);
void prn_settings_to_mm();      /* the two printer size settings, on a unit change */
void prn_settings_to_inch();

/* Window-menu commands of the clipboard and the printer. */
void clip_copy_ddb();
void clip_copy_dib();
void clip_metafile();
void prn_picture();
void prn_setup();

/* ---- Execute strings ----------------------------------------------------- */

constexpr int DDE_TEXT_MAX = 124;        /* longer texts are refused whole */

struct dde_work {
    int32_t position;
    int32_t length;
    char    text[DDE_TEXT_MAX + 1];      /* lower-cased copy */
    char    command[DDE_TEXT_MAX + 1];   /* between one "[" and the next "]" */
};

struct dde_cmd {
    int32_t code;                        /* 0 nothing parsed, else 2..28 */
    double  f[10];
    int32_t i[2];
    char    name[DDE_TEXT_MAX + 1];      /* file name */
};

/* How a text went: commands run, and commands that did nothing (unknown,
** not converted, refused, or not fitting the back-plot's state). */
struct dde_tally {
    int32_t ran;
    int32_t failed;
};

int  dde_copy_command(const char *text, dde_work *work);   /* 0 / -1 */
int  dde_next_command(dde_work *work);                     /* 0 a command, -1 none */
/* Scanning without the boxes: 0 converted (cmd->code set), 1 unknown name,
** 2 not converted or out of range, 3 no "(" (ignored silently). */
int  dde_scan_command(const dde_work *work, dde_cmd *cmd);
/* dde_scan_command with the boxes of a failure: 0 or -1. */
int  dde_parse_command(dde_work *work, dde_cmd *cmd);
int  dde_exec_command(const dde_cmd *cmd);                 /* 0 / -1 */
dde_tally dde_execute(const char *text);
dde_tally dde_exec_hook(const char *text);

/* ---- The server ---------------------------------------------------------- */

typedef dde_tally (*dde_hook_fn)(const char *text);

constexpr int    DDE_LINE_MAX = 255;      /* request bytes before the LF */
constexpr int    DDE_CONV_MAX = 128;      /* peers at once */
constexpr size_t DDE_OUT_MAX = 4096;      /* reply bytes a peer may leave unread */
constexpr int    DDE_TURN_MAX = 4;        /* requests of one peer per pump turn */
/* When all places are taken, newcomers wait unread (at most DDE_WAIT_MAX;
** beyond that they wait in the socket's queue, not accepted). One that has
** spoken is let in in place of the peer silent longest, once that one has
** had no request answered for DDE_IDLE_MS, or of one that has had a line
** refused before opening a conversation; a peer exchanging requests is never
** dropped for a newcomer. Peers that open no conversation within
** DDE_HELLO_MS, served or waiting, are dropped. */
constexpr int     DDE_WAIT_MAX = 128;
constexpr int64_t DDE_IDLE_MS = 250;
constexpr int64_t DDE_HELLO_MS = 2000;

enum DDE_TOPIC : int32_t { DDE_TOPIC_NONE = 0, DDE_TOPIC_SYSTEM = 1, DDE_TOPIC_KELTRAX = 2 };

/* One conversation: a connected peer. */
struct dde_conv {
    int         fd;
    int32_t     topic;         /* DDE_TOPIC_* once connected */
    int32_t     advise;        /* bit 0 item "ON", bit 1 item "OFF" */
    std::string in;            /* a request not yet ended by its LF */
    std::string out;           /* replies not yet taken */
    dde_conv   *next;
    int64_t     since = 0;     /* plat_watch_now() when it was let in */
    int64_t     heard = 0;     /* ... when its last request was answered */
    uint32_t    refused = 0;   /* lines answered ERR, NO or NACK */
};

int  dde_start(dde_hook_fn hook);      /* 1 running, 0 not */
void dde_stop();
int  dde_enabled();
/* One request line (without its LF) of a conversation: the reply appended
** to c->out. Returns 0, or -1 when the peer is to be dropped. */
int  dde_request(dde_conv *c, const char *line, size_t n, dde_hook_fn hook);

/* Conversation list, newest first. */
void      dde_conv_add(dde_conv *c);
void      dde_conv_remove(dde_conv *c);
int       dde_conv_find(const dde_conv *c);    /* 1 / 0 */
dde_conv *dde_conv_any();
void      dde_conv_disconnect_all();

/* ---- Back-plot ----------------------------------------------------------- */

struct backplot_req {
    int32_t kind;              /* 0 file name, 1 move, 2 stop */
    int32_t move;              /* 1 tool reference, 2 line, 3 rapid, 4 plunge, 5 arc cw, 6 arc ccw */
    char    name[DDE_TEXT_MAX + 1];
    int32_t section, number;
    double  point[3];          /* end point, or an arc's centre */
    double  axis[3];
    double  end[3];
    double  radius;            /* carried, not used */
};

struct arc_rec;
struct vec3;
/* The arc of an arc move: v holds centre, axis, end point and radius (unused);
** it starts at start projected onto the plane through the centre across the
** axis and turns counter-clockwise to the end point about the axis, or about
** the axis negated when cw. -1 when the start lies on the centre (1e-8) or
** the axis is zero. */
int  arc_from_mrec(arc_rec *arc, const float v[10], const vec3 *start, int cw);

int  dde_inc_backplot(const backplot_req *req);   /* 0 taken, -1 ignored */
int  bp_state_get();
void bp_state_set(int state);
void bp_end();
int  bp_open_file(const backplot_req *req);
int  bp_move(const backplot_req *req);
