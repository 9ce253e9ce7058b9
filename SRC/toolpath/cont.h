/*
** cont.h -- 2-axis pocket, contour and chain cut: the settings table and
** the side and depth pass plan, the lead and approach geometry of a pass,
** and the chain cut that follows one chain with the tool on it or beside it.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernel/arcline.h"
#include "kernel/bucket.h"
#include "kernel/vec.h"
#include "toolpath/toolinfo.h"

struct tp_stream;
struct view_rec;

/* The settings form's buffers as one block, saved before the form runs and
** put back when it is cancelled. Text 8 is field 16, text 9 field 25; kind
** 9 is the switch of field 24; choices are fields 18 to 23 and 26. */
#pragma pack(push, 1)
struct cont_settings_blk {
    char    text[10][6];
    uint8_t kind[10];
    uint8_t choice[7];
};
struct cont_wire_settings_blk {
    char    text[4][6];
    uint8_t kind[4];
    uint8_t fold;           /* 355 */
};
#pragma pack(pop)
static_assert(sizeof(cont_settings_blk) == 77 && offsetof(cont_settings_blk, kind) == 60 &&
              offsetof(cont_settings_blk, choice) == 70);
static_assert(sizeof(cont_wire_settings_blk) == 29);

enum CONT_CHOICE : int {
    CONT_C_ZMODE = 0, CONT_C_FOLD = 1, CONT_C_COMP = 2, CONT_C_LINK_FEED = 3,
    CONT_C_REGION_BY_REGION = 4, CONT_C_FINISH_AT_BOTTOM = 5, CONT_C_NEAREST_REGION = 6,
};

extern cont_settings_blk      cont_settings;
extern cont_wire_settings_blk cont_wire_settings;

/* The pass parameters of the contour and pocket dialog that are not shared
** cut parameters (texts one byte longer than their width). */
struct cont_dialog {
    int8_t side;                  /* 62 (982 in the pocket dialog) */
    int8_t depth_ref;             /* 293 */
    int8_t approach_mode;         /* 321 (915) */
    char   feed_height[8];        /* 323, also 515 of the settings */
    char   ref_typed[10];         /* 65 */
    char   taper[8];              /* 352 */
    char   approach_dist[6];      /* 322 (916) */
    char   total_width[8];        /* 242 */
    char   side_rough[8];         /* 243 */
    char   side_nfinish[8];       /* 244 (917) */
    char   side_finish[8];        /* 245 (918) */
    char   total_depth[8];        /* 247 */
    char   depth_rough[8];        /* 248 */
    char   depth_nfinish[8];      /* 249 */
    char   depth_finish[8];       /* 250 */
    char   depth_stock[8];        /* 251 */
};
extern cont_dialog cont_dlg;

struct cont_step_block {
    int    n_finish;
    int    n_rough;
    double stock;                 /* the first offset */
    double total;
    double finish_step;
    double rough_step;
    double first_override;        /* DBL_MAX: none */
};

struct cont_ctx {
    double    first_depth;
    double    prev_level;
    double    top;
    double    bottom;
    double    ref_height;
    double    cur_depth;
    view_rec *plane;
    tool_rec  tool;
    int       pocket;
    int       taper;
    double    taper_angle;        /* radians */
    int       n_samples;
    double    sample_len;
};

enum CONT_PASS_KIND : int { CONT_PASS_NONE = 0, CONT_PASS_FINAL = 1, CONT_PASS_FINISH = 2,
                            CONT_PASS_LAST_FINISH = 3, CONT_PASS_ROUGH = 4 };

/* Module state. */
void   cont_op_mode_set(int op);        /* 0 contour, 1 pocket, 2 chain cut */
int    cont_op_mode();
int    cont_side();                     /* 0 on the chain, 1 right, 2 left */
void   cont_side_set(int side);
int    cont_z_mode();
int    cont_choice(int which);          /* CONT_CHOICE; 255 reads as 0 */

/* Settings values. */
double cont_value_scaled(const char *text, uint8_t kind, double a, double b, int k);
double cont_setting(int k, double a, double b);
void   cont_settings_reset();
int    cont_decimals(double v);
/* The dialog's machining tolerance (0.001 when it holds none): the lengths
** the plan and the levels treat as nothing are fractions of it. */
double cont_tolerance();

/* The table of the stream tolerances the side passes used. */
void   cont_tol_reset();
int    cont_tol_put(int k, double tol);
double cont_tol_get(int k);
double cont_tol_sum(int i, int j);

/* The pass plan. */
void   cont_depth_params(cont_ctx *ctx, cont_step_block *side, cont_step_block *depth, double zlo,
                         double zhi);
int    cont_pass_offset(double *out, int k, const cont_step_block *b);
double cont_taper_offset(int ignored, double dz, const cont_ctx *ctx, double side_stock);
/* The rough passes that take the offset at least `reach` beyond the first:
** a bound for a pocket's endless side block (the passes stop when no loop
** is left, which a boundary that never closes would not give). */
int    cont_rough_bound(double reach, const cont_step_block *b);
/* The dialog's side rough step for a tool of this radius: 0 when it may be
** used, else the message that refuses it, with its values in v1 and v2 (a
** pocket's step read as none; a step wider than the tool where it is
** stepped by). */
constexpr int CONT_MSG_STEP_NONE = 2022, CONT_MSG_STEP_WIDE = 2023, CONT_MSG_FINISH_WIDE = 2026;
int    cont_step_check(int pocket, double radius, double *v1, double *v2);

/* Lead and approach geometry (in the tool plane, about its Z axis). */
struct cont_lead_rec {
    char    len[6];
    uint8_t len_kind;
    char    angle[6];
    uint8_t angle_kind;
    char    radius[6];
    uint8_t radius_kind;
};
static_assert(sizeof(cont_lead_rec) == 21);

struct cont_ramp_rec {
    char    v1[6];
    uint8_t v1_kind;
    char    v2[6];
    uint8_t v2_kind;
    char    angle[6];
    uint8_t sub_kind;
    char    v3[6];
    uint8_t v3_kind;
    uint8_t type;
    uint8_t flag;
    uint8_t feed;
};
static_assert(sizeof(cont_ramp_rec) == 31);

void   cont_rotate_z(vec3 *out, const vec3 *v, double angle);
int    cont_side_normal(vec3 *n, const vec3 *dir);
int    cont_corner_turns_out(const vec3 *in, const vec3 *out);
double cont_lead_value(const char *text, uint8_t kind, const bucket_loop *loop,
                       const tool_rec *tool, const cont_step_block *side);
int    cont_lead_type(int type, const bucket_loop *loop);
int    cont_lead_move_code(int which);
int    cont_loop_end_dir(const bucket_loop *loop, const bucket_node *node, vec3 *out, int end);
int    cont_lead_tangent(const bucket_loop *loop, const bucket_node *node, vec3 *out, int exit);
int    cont_lead_line(const cont_lead_rec *rec, vec3 *pt, vec3 *dir, const bucket_loop *loop,
                      const bucket_node *node, const tool_rec *tool, const cont_step_block *side,
                      int exit);
int    cont_lead_arc(const cont_lead_rec *rec, vec3 *pt, vec3 *dir, arc_rec *arc,
                     const bucket_loop *loop, const bucket_node *node, const tool_rec *tool,
                     const cont_step_block *side, int exit);
int    cont_approach_move(vec3 *pt, uint32_t *kind, const vec3 *p, const vec3 *dir,
                          const bucket_loop *loop, const cont_step_block *side, uint32_t flags);
double cont_ramp_angle_adjust(int type, double a, int g, int side_code);

/* The lead-in and lead-out of the contour and their feed choices. */
extern cont_lead_rec cont_entry, cont_exit;
extern int8_t cont_entry_type, cont_exit_type;     /* 668, 672 */
int  cont_entry_feed();
int  cont_exit_feed();
void cont_entry_feed_set(int v);
void cont_exit_feed_set(int v);

/* Chain cut. */
extern int8_t cont_toolpos;                        /* 267 */
extern int8_t cont_walk_side;                      /* 720 */
/* 0; CONT_STOPPED on Esc, CONT_EMPTY when no move was written (no tool
** position anywhere along the chain), -1 when the walk or the stream failed. */
int  cont_chain_cut(const tool_rec *tool, int chain, double offset);
int  cont_tool_normal_pos(vec3 *out, const vec3 *p, const vec3 *t);
int  cont_tool_right_pos(vec3 *out, const vec3 *p, const vec3 *t);
int  cont_tool_left_pos(vec3 *out, const vec3 *p, const vec3 *t);
int  cont_tool_side_pos(vec3 *out, const vec3 *p, const vec3 *t, double sign);
/* The chain cut's ramp entry: type 0 none. */
extern cont_ramp_rec cont_chain_ramp_rec;
double cont_ramp_value_a(const cont_ramp_rec *r);
double cont_ramp_value_b(const cont_ramp_rec *r);
void   cont_chain_ramp(tp_stream *s, const vec3 *start_tan);

/* Offset loops of the pocket and contour. A wall and every cleaned offset
** loop is a run of lines and arcs in the tool plane (z 0). */
#include <vector>
struct cont_elem {
    vec3    p, q;                 /* start, end */
    int     arc;
    arc_rec a;                    /* arcs: counter-clockwise about a.n from a.s */
};
/* Feeds along one loop's elements at depth z. */
void cont_put_elems(tp_stream *s, const std::vector<cont_elem> &elems, double z);
struct cont_pass_loop {
    int    pass;                  /* the side pass that made it; walls -1 */
    int    island;                /* a wall of an island, or made from one */
    int    closed;
    double offset;                /* the summed offset from the walls */
    int    owner;                 /* the chain of the wall it was made from */
    std::vector<cont_elem> e;
};

/* The loop as a polygon, arcs in chords of at most 1/32 turn, and whether
** a polygon holds a point. */
std::vector<vec3> cont_loop_polygon(const cont_pass_loop &L);
bool   cont_polygon_holds(const std::vector<vec3> &p, double x, double y);
struct bucket_ctx;
void   cont_grid_set_target(bucket_ctx *g);
void   cont_grid_point_writer(int what, const vec3 *p, uint32_t kind);
void   cont_grid_arc_writer(const arc_rec *arc, const vec3 *start, const vec3 *end, uint32_t extra);
int    cont_loop_elems(const bucket_loop *L, cont_pass_loop *out);
double cont_loop_area(const cont_pass_loop *L);
void   cont_loop_reverse(cont_pass_loop *L);
/* Loads a chain's loop in the tool plane; -1 when it gives no geometry. */
int    cont_load_chain(uint32_t chain, const view_rec *plane, cont_pass_loop *out);
/* The cell size of the offset grids of a pass at summed offset D over walls
** of total length len, n elements and n_closed closed loops. */
double cont_grid_cell(double len, size_t n, size_t n_closed, double D);
/* The search for pieces the clean-up missed, from each point of the raw
** offsets that no piece holds: 0 walks again only the offset of the wall
** turned to start there; 1 walks every wall's offset each time, the
** reference the first is held to. */
void   cont_offset_search_set(int thorough);
/* the box about the loops' end points and arcs; false for none */
bool   cont_walls_box(const std::vector<cont_pass_loop> &v, double lo[2], double hi[2]);
/* The side passes of one level; CONT_STOPPED on Esc. A generation that
** wrote no move at all is CONT_EMPTY. */
constexpr int CONT_STOPPED = -2;
constexpr int CONT_EMPTY = -3;
constexpr int CONT_LOST = -4;      /* written, but a pass could not be made whole */
int    cont_offset_level(std::vector<cont_pass_loop> *walls, const cont_step_block *side, int pocket,
                         std::vector<cont_pass_loop> *out);
/* set by cont_offset_level when a pass of closed walls could not be made
** whole: part of its region has no piece and is left uncut */
extern int cont_pass_lost;
/* The regions of a level's passes: the loops of the first pass that one
** area of the pocket holds (the outer one first, then the islands' loops
** inside it), or one loop of a contour; owner and point order them. */
struct cont_region {
    int    owner;
    int    island;                /* a pocket's island loop that no outer loop holds */
    vec3   pt;                    /* the outer loop's last point */
    std::vector<int> roots;
};
std::vector<cont_region> cont_pass_regions(const std::vector<cont_pass_loop> &loops,
                                           const std::vector<int> &roots, int pocket);
/* By chain, or nearest first from the region farthest out (settings field
** 26); a pocket's lone island loops follow in their order. */
void   cont_order_regions(std::vector<cont_region> *regions, int pocket);
/* Writes the passes of one level (per_level 1) or of every depth level,
** each region's tree from its innermost loop out, level by level or region
** by region (field 22), the first pass at the last level only (field 23). */
int    cont_output_passes(tp_stream *s, const std::vector<cont_pass_loop> &loops, const cont_ctx *ctx,
                          const cont_step_block *side, const cont_step_block *depth, int per_level, int pocket);
/* Loads the stream's ramp entry for a loop that starts along dir. */
void   cont_ramp_setup(tp_stream *s, const bucket_loop *loop, const vec3 *dir, const tool_rec *tool,
                       const cont_step_block *side);

/* The lead and ramp option forms of pocket and contour and their summaries
** (the dialog's records 319, 320, 669). */
extern char cont_entry_summary[16], cont_exit_summary[16], cont_ramp_summary[16];
void   cont_opt_defaults();
void   cont_opt_from_texts();
void   cont_ramp_bind();
int    cont_entry_form();
int    cont_exit_form();
int    cont_ramp_form();
int    cont_ramp_type();
double cont_ramp_angle();
int    cont_ramp_flag();
int    cont_ramp_feed();
int    cont_ramp_kind();
const cont_ramp_rec *cont_ramp_bound();
void   cont_chain_form_refresh();

/* The boundaries (0) and the islands (1) a generation machines, each loop
** with its key: its chain's start height in the tool plane plus the tool's
** corner radius. In height mode 2 a loop is machined at its own level
** only: `done` marks the loops that have had it. */
struct cont_bounds {
    std::vector<cont_pass_loop> loop[2];
    std::vector<double>         key[2];
    std::vector<char>           done[2];
};
/* How a loop of this key stands to the level ctx->cur_depth: 0 below it,
** 1 an island at it (cut round only below), 2 at it, 3 above it (every
** loop in height mode 0). 2 and 3 take part in the level. */
int    cont_loop_level_state(double key, int island, const cont_ctx *ctx);
/* The loops of the level not yet done, boundaries first, into out, and
** their indices in b->loop[k] into which[k]; the number selected. */
int    cont_select_level_loops(const cont_bounds *b, const cont_ctx *ctx, std::vector<cont_pass_loop> *out,
                               std::vector<size_t> which[2]);

/* The commands. */
struct lst;
struct form_item;
struct ipt;
int  cont_select_chains(int prompt, uint32_t chain_flags, lst *points, int mode);
int  cont_params_form(form_item *tools, form_item *ops, uint32_t mode_word);
void cont_params_on_tool();
int  cont_generate(int pocket);
/* What follows the accepted dialog: the chains' loops and nesting, the
** region pick, the passes of every level and the motion file; takes the
** chaining's point list (may be null). 0, or -1. */
int  cont_generate_run(int pocket, view_rec *plane, lst *pts);
void cont_dialog_defaults();
int  cont_pocket_cmd();
int  cont_contour_cmd();
int  cont_cmd();
int  cont_side_prompt(int title, ipt *pos);
/* Crossings of a chain made from a point with the tool's profile curve: odd
** makes the chain a pocket's island. */
int  cont_profile_crossings(uint32_t chain);
