/*
** hog.h -- surface roughing by Z levels. A reference path lying on the
** finished surface (a motion file replayed, or zig-zag passes over a picked
** rectangle laid onto the surface) is sliced at levels from the top down:
** on each level the tool follows the path at the level's height wherever
** the path lies at or below it.
*/
#pragma once
#include <cstdint>
#include <type_traits>

#include "kernel/vec.h"
#include "toolpath/mfile.h"

struct tp_stream;

/* The temporary pass file: a motion file of move records only, two per
** pass, z 0. */
#pragma pack(push, 1)
struct hog_pass_rec {
    uint8_t code;       /* MREC_FEED */
    uint8_t words;      /* 6 */
    float   x, y, z;
};
#pragma pack(pop)
static_assert(sizeof(hog_pass_rec) == 14 && std::is_trivially_copyable_v<hog_pass_rec>);
constexpr int HOG_PASS_FIRST = MFILE_HEADER + MFILE_BLOCK;      /* 286 */
static_assert(HOG_PASS_FIRST == 286);

/* Texts of the roughing forms. */
enum HOG_NUM : int {
    HOG_SOURCE = 130, HOG_STEP_OVER = 131, HOG_PROJ_TOL = 133, HOG_LEVEL_TITLE = 134,
    HOG_STEP_DOWN = 135, HOG_CLEAR = 137, HOG_UPPER = 138, HOG_TOP = 139, HOG_BOTTOM = 140,
    HOG_HEIGHT = 627,
    HOG_MSG_CORNER = 213, HOG_MSG_OPPOSITE = 214, HOG_MSG_PROJECTING = 215, HOG_MSG_DONE = 217,
    HOG_MSG_DIRECTION = 398, HOG_MSG_MULTI = 743,
    HOG_MSG_STEP_DOWN = 3280,       /* step-down not above 0 */
    HOG_MSG_STEP_OVER = 3281,       /* zig-zag step-over not above 0 */
    HOG_MSG_NO_LEVEL = 3282,        /* bottom at or above the top */
    HOG_MSG_FLAT_RECT = 3283,       /* the third point on the first side's line */
    HOG_MSG_STATE = 3284,           /* the level walk lost its way */
    HOG_MSG_LEVEL = 3285,           /* progress: level n of m */
    HOG_MSG_TMP = 3286,             /* the pass file could not be made or read back */
    HOG_MSG_OUTPUT = 3297,          /* the output's name: it holds the levels */
};

/* The values of the forms, as their texts hold them. */
struct hog_texts {
    int8_t source;          /* 130: 1 a motion file, else a rectangle */
    char   step_over[10];   /* 131 */
    char   proj_tol[10];    /* 133 */
    char   step_down[10];   /* 135 */
    char   height[10];      /* 627 */
    char   upper[12];       /* 138 */
    char   top[14];         /* 139 */
    char   bottom[14];      /* 140 */
};
extern hog_texts hog_set;

int  hog_cmd();
int  hog_steps();
int  hog_batch(struct surf_obj *surface);
int  hog_generate();
void hog_form_defaults();

/* The trace of the reference path: display records from index on. */
void hog_trace_begin(uint32_t index);
int  hog_trace_next(vec3 *out);

/* A source of reference points, walked once per level. */
struct hog_src {
    void (*begin)(void *ctx);
    int  (*next)(void *ctx, vec3 *out);     /* 0 with a point, -1 at the end */
    void *ctx;
};
/* Slices the reference path at z = top - k step while above bottom: 0 all
** levels, 1 stopped by Esc, -1 the walk lost its state (reported). The
** path and the levels are the tool tip's; the moves go to the stream lift
** higher (its reference point, the corner's centre). */
int  hog_levels(tp_stream *s, const hog_src *src, double top, double bottom, double step, double lift = 0);
/* Lays the pass file onto the surface for the tool into the open output
** (or the trace when it only draws): the path of the corner's centre,
** resting on the surface from above. */
void hog_project(struct surf_obj *surface, struct tool_rec *tool, const char *passes);
/* The number of levels hog_levels cuts. */
int  hog_level_count(double top, double bottom, double step);

/* Zig-zag passes over the rectangle of three points (z taken as 0) into
** the open motion output: the passes written, or -1 for a rectangle
** without width (nothing written). */
int  hog_rect_write(const vec3 pts[3], double step);
/* Reads a pass file whole: the move records, each to fn when given, or -1
** when it is not one (a header, block or record out of its layout). */
int  hog_pass_read(const char *path, void (*fn)(const vec3 *p, void *ctx), void *ctx);
/* The temporary pass file: a fresh name in the temporary directory, kept
** until hog_tmp_remove (also run at the return to the main menu). */
const char *hog_tmp_make();
void hog_tmp_remove();
const char *hog_tmp_name();
