/*
** chain.h -- chains of entity references.
** A chain is an ordered run of curve entities meeting end to end, each
** taken forwards or reversed. One chain table is open at a time: its
** records say where each chain's elements lie in one element array; the
** tool-path code reads both directly. Following end-point connections
** between candidates builds the chains.
*/
#pragma once

struct pick_ctx;
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernel/vec.h"

struct form_item;
struct size_ary;
struct view_rec;

/* Element reference: store offset of the entity's record, bit 31 reversed. */
constexpr uint32_t CHAIN_REV = 0x80000000u;
constexpr uint32_t CHAIN_OFF_MASK = 0x7FFFFFFFu;
constexpr uint32_t CHAIN_MAX_ELEMS = 65535;

#pragma pack(push, 1)
/* Element of mode 0. */
struct chain_elem4 {
    uint32_t ref;
};
/* Element of mode 1: lengths and speed ratios for evaluation along a chain. */
struct chain_elem16 {
    uint32_t ref;
    float    cum_len;       /* this and all earlier elements */
    float    ratio;         /* speed ratio */
    uint32_t spare;         /* the caller's */
};
struct chain_tab_rec {
    uint16_t count;
    uint16_t first;         /* index of the first element in the element array */
    uint16_t flags;         /* CHAIN_FLAG */
    vec3     pt;            /* start point and direction with CHAIN_FROM_POINT */
    vec3     dir;
};
#pragma pack(pop)

static_assert(sizeof(chain_elem4) == 4 && sizeof(chain_elem16) == 16);
static_assert(offsetof(chain_elem16, cum_len) == 4 && offsetof(chain_elem16, ratio) == 8);
static_assert(sizeof(chain_tab_rec) == 54 && offsetof(chain_tab_rec, pt) == 6 &&
              offsetof(chain_tab_rec, dir) == 30);
static_assert(std::is_trivially_copyable_v<chain_tab_rec>);

enum CHAIN_FLAG : uint16_t {
    CHAIN_FROM_POINT = 1,   /* started from a point with a direction */
    CHAIN_BRANCHES = 2,     /* made by the branch method */
};

enum CHAIN_PLANE : int {
    CHAIN_PLANAR = 1,       /* vector: the plane normal */
    CHAIN_STRAIGHT = 2,     /* vector: the direction */
    CHAIN_UNKNOWN = 3,
};

enum CHAIN_OPT : uint32_t {
    CHAIN_OPT_SEVERAL = 1,  /* each chain finished and counted */
    CHAIN_OPT_CLOSED = 16,  /* closed chains only */
    CHAIN_OPT_VECTORS = 32, /* offer chains from points with direction */
    CHAIN_OPT_GROW = 64,    /* offer chains grown from picked entities */
    CHAIN_OPT_TYPED = 128,  /* offer typed points */
};

/* The caller's chaining options. */
struct chain_params {
    uint32_t   flags;       /* bit 0: angle option forced on at 179.9 degrees */
    uint32_t   kind;        /* 1: tool plane, 2: plane learnt from the entities */
    int32_t    plane;
    int32_t    angle;
    double     limit;       /* degrees */
    form_item *form;        /* null: the kind's default form */
};

/* Candidate at a point: display index and the end that touches (0 start). */
struct chain_cand {
    uint32_t index;
    uint32_t end;
};

struct chain_state {
    uint32_t elems, cur, count;
};

typedef int (*chain_filter_fn)(uint32_t index, int end);

/* ---- the table ---- */
int   chain_begin(uint32_t count_hint, int mode, uint32_t kind, chain_params *params);
void  chain_end();
int   chain_new_record(int append);
void  chain_set_data(uint16_t flags, const vec3 data[2]);
chain_tab_rec *chain_rec_at(uint32_t i);    /* null past the table */
uint32_t chain_count();                     /* finished chains (cur) */
uint32_t chain_elem_count();                /* next free element index */
uint32_t chain_elem_room();                 /* capacity of the element array */
int   chain_mode();
void  chain_set_elem_count(uint32_t n);
void  chain_elem_get(void *elem_out, int *reversed_out, uint32_t i, uint32_t k);
void  chain_elem_put(const void *elem, int reversed, uint32_t i, uint32_t k);
uint32_t chain_elem_ref(uint32_t i, uint32_t k);     /* with its reversed bit */
void  chain_end_pt_dir(vec3 *pt_out, vec3 *dir_out, uint32_t i, int which);
void  chain_end_pt(vec3 *pt_out, uint32_t i, int which);
int   chain_is_closed(uint32_t i);
void  chain_reverse(uint32_t i);
void  chain_join_open(uint32_t i);
int32_t chain_next_open(uint32_t i);
int   chain_copy_elems(uint32_t i, uint32_t k);
void  chain_remove(uint32_t i);
void  chain_drop(uint32_t i);
void  chain_state_save(chain_state *s);
void  chain_state_restore(const chain_state *s);
void  chain_measure(uint32_t i);
double chain_ent_length(uint32_t ref);
double chain_ent_param_length(uint32_t ref);
double chain_speed_ratio(uint32_t prev, uint32_t ref, double r);

chain_params *chain_params_a();
chain_params *chain_params_b();
void  chain_params_load();
int   chain_opt_plane();
int   chain_opt_angle();
void  chain_opt_plane_set(int v);
double chain_angle_limit();
uint32_t chain_opt();
void  chain_opt_set(uint32_t opt);
void  chain_init();

/* ---- the chaining command ---- */
struct lst;
struct size_ary;
int   chain_interactive(int title, chain_filter_fn filter, int menu_no, uint32_t options, int *count,
                        lst *points);
int   chain_run(int title, chain_filter_fn filter, int menu_no);
int   chain_run_ex(int title, chain_filter_fn filter, int menu_no, uint32_t options);
int   chain_follow_from_pick(uint32_t index, int end, int *count);
void  chain_interactive_finish(uint32_t type_mask, int flip);
void  chain_options();
int   chain_options_form();
void  chain_options_refresh();
int   chain_enter_points(lst *list);
int   chain_from_point_vectors(int *count);
int   chain_point_vector_cb();
void  chain_drop_parallel(size_ary *list, const vec3 *dir);
uint32_t chain_pick_by_angle(const size_ary *list, const vec3 *dir);
int   chain_pick_chains(int *count);
int   chain_pick_cb();
void  chain_cand_to_front(size_ary *list, uint32_t index, uint32_t end);
int   chain_branches_at_point(size_ary *list, const vec3f *p, int *abort_out);
/* The chaining mode kept between calls: 0 single entities, 1 follow. */
int   chain_cmd_mode();
void  chain_cmd_mode_set(int mode);

/* ---- following end-point connections ---- */
void  chain_mark_candidates(uint32_t type_mask);
void  chain_set_filter(chain_filter_fn fn, pick_ctx *ctx);
int   chain_is_marked(uint32_t index);
void  chain_unmark(uint32_t index);
int   chain_ent_in_owner(uint32_t index, int mode);
int   chain_find_next(const vec3f *p, size_ary *list, int poll, int *abort_out);
int   chain_add_entity(vec3f *pt_out, uint32_t index, int reversed);
int   chain_from_entity(uint32_t index, int reversed, const vec3f *stop, int poll,
                        int *abort_out);
/* 1 when the last chain_from_entity ended at its stop point. */
int   chain_stop_reached();
int   chain_filter_plane(size_ary *list, uint32_t index);
int   chain_filter_angle(size_ary *list, uint32_t index, int reversed);
int   chain_choose_branch(const vec3f *p, size_ary *list, uint32_t *index_out, int *abort_out);
void  chain_unchain_entity(uint32_t index);
void  chain_plane_reset();
void  chain_plane_refresh();
int   chain_plane_state(vec3 *v_out);
int   chain_plane_check();
