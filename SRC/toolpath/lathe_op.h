/*
** lathe_op.h -- the record of a running turning operation.
** One record holds everything a turning command decides and the offset and
** pass code read back: profile ends, stock box, allowances, directions,
** steps and thread values. It is copied whole, so it is byte-packed; the
** two streams are held by pointer, since a stream is opened by the stream
** module and must keep its own alignment.
*/
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/vec.h"

struct tp_stream;

enum LATHE_MODE : uint32_t { LATHE_ROUGH_A = 0, LATHE_ROUGH_B = 1, LATHE_ROUGH_C = 2, LATHE_THREAD = 4 };

enum LATHE_FLAG : uint32_t {
    LATHE_ALL_DIRS = 0x2,       /* the mode bit: six direction choices */
    LATHE_ROUGH = 0x10,
    LATHE_FINISH = 0x20,
    LATHE_ALLOWANCE2 = 0x40,    /* set while the second allowance is applied */
};

#pragma pack(push, 1)
struct lathe_op {
    vec3     start_pt, start_dir;
    vec3     sweep_start;
    vec3     end_pt, end_dir;
    vec3     sweep_end;
    vec3     box_min, box_max;
    vec3     home;
    uint32_t side;
    uint32_t comp_code;         /* 0, 41 or 42 */
    int32_t  passes_left;
    vec3     step;
    vec3     pass_dir;
    vec3     tool_dir;
    vec3     lead_in_dir, lead_out_dir;
    double   lead_in_len, lead_out_len;
    double   allow_min;
    double   allow1, allow2;
    double   extent;
    uint32_t mode;              /* LATHE_MODE */
    int32_t  dir_choice;
    uint32_t flags;             /* LATHE_FLAG, low bits the mode */
    double   rough_step;
    double   finish_step;
    int32_t  finish_passes, spring_passes;
    int32_t  thread_count;
    double   thread_v1, thread_pitch, thread_v4, thread_in_len, thread_out_len;
    uint8_t  thread_rec[42];
    double   corner_b;
    double   corner_a;
    void      *form;
    tp_stream *finish_stream, *rough_stream;
    double    *len_table;
};
#pragma pack(pop)
static_assert(offsetof(lathe_op, side) == 216 && offsetof(lathe_op, thread_rec) == 476 &&
              sizeof(lathe_op) == 566);

/* The operation running now; none outside a turning command. */
extern lathe_op *lathe_cur;
