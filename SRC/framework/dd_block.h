/*
** dd_block.h -- the block the system shares with the display-driver library,
** its opcodes and the library's entry points. The block is a wire format
** (little-endian, packed) and must stay byte for byte as laid out here; the
** driver library includes this header and nothing else of the system.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

enum DD_OP : uint16_t {
    DD_OP_END        = 0,    /* end of the command list */
    DD_OP_CONT       = 1,    /* continuation of the command before */
    DD_OP_MOVE       = 2,    /* x, y */
    DD_OP_LINE       = 3,    /* x, y: line from the pen, end pixel included */
    DD_OP_POLY_BEGIN = 4,
    DD_OP_POLY_END   = 5,    /* fill the polygon in the foreground */
    DD_OP_POLY_VERTEX = 6,   /* x, y */
    DD_OP_PALETTE    = 7,    /* slot, kind; then {1, a, b} {1, c, 0} */
    DD_OP_COLOR      = 8,    /* foreground colour index */
    DD_OP_BKCOLOR    = 9,    /* background colour index */
    DD_OP_LINESTYLE  = 10,   /* 0 solid, 1 dash, 2 dot, 3 XOR, 4 solid, 5 dash-dot */
    DD_OP_INIT       = 11,
    DD_OP_CLOSE      = 12,
    DD_OP_RECT       = 14,   /* x0, y0; then {1, x1, y1}: filled, corners included */
    DD_OP_TEXTCOLOR  = 15,   /* colour index, 0 */
    DD_OP_DRAWMODE   = 16,   /* 1 normal, 2 wide lines */
    DD_OP_SHADE      = 17,   /* ramp position 0..255, fraction 0..65535 */
    DD_OP_QUERY      = 18,   /* the library answers its version and fills the colour table */
};

constexpr uint16_t DD_PAL_RGB   = 2;   /* palette command kind: red, green, blue */
constexpr uint16_t DD_PAL_INDEX = 8;   /* palette command kind: slot mapped to a palette index */
constexpr uint16_t DD_VERSION_MIN = 101;
constexpr int      DD_CMD_MAX = 256;   /* commands in the buffer, the terminating 0 included */

#pragma pack(push, 1)
struct dd_cmd {
    uint16_t op, a, b;
};

struct dd_block {
    uint16_t version;          /*    0: written by the library in answer to DD_OP_QUERY */
    uint8_t  unused0[16];      /*    2 */
    uint32_t colors[256];      /*   18: bytes red, green, blue, 0 */
    uint8_t  unused1[10];      /* 1042 */
    uint32_t dc;               /* 1052: device context word; 0 here */
    uint8_t  unused2[8];       /* 1056 */
    uint32_t cmd_addr;         /* 1064: offset of the buffer (a 64-bit address does not fit) */
    dd_cmd   cmds[DD_CMD_MAX]; /* 1068 */
    uint32_t count;            /* 2604: queued commands */
};
#pragma pack(pop)

static_assert(sizeof(dd_cmd) == 6 && std::is_trivially_copyable_v<dd_cmd>);
static_assert(sizeof(dd_block) == 2608 && std::is_trivially_copyable_v<dd_block>);
static_assert(offsetof(dd_block, colors) == 18 && offsetof(dd_block, dc) == 1052);
static_assert(offsetof(dd_block, cmd_addr) == 1064 && offsetof(dd_block, cmds) == 1068);
static_assert(offsetof(dd_block, count) == 2604);

/* Where the library draws: 32-bit pixels 0x00RRGGBB. The block has no room
** for a 64-bit pointer, so the system hands the surface over by a second
** entry point whenever the framebuffer changes. */
struct dd_surface {
    uint32_t *pixels;
    int32_t   width, height, stride;
};

/* The library's entry points, found by name: the command entry stands for
** the library's ordinal 1 and is called with (block, 0). */
typedef void (*dd_entry_fn)(dd_block *block, uint32_t arg);
typedef void (*dd_attach_fn)(const dd_surface *surface);
constexpr const char DD_ENTRY_NAME[]  = "quirnt_entry";
constexpr const char DD_ATTACH_NAME[] = "quirnt_attach";
