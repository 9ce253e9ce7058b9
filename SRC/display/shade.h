/*
** shade.h -- shaded display.
** One triangle mesh (vertices and triangles in paged stores) is filled by
** the tessellation, carried into the current view, ordered back to front and
** filled lit, through the display driver or into a bitmap. The shading
** command chooses the surfaces and the options.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernel/vec.h"

#pragma pack(push, 1)
struct mesh_vertex {
    double pt[3];        /* world when added, view coordinates after a transform */
    double normal[3];    /* unit */
};
struct mesh_tri {
    uint32_t vtx[3];
    int32_t  prev, next; /* drawing order, -1 none */
    uint16_t colour;
    uint16_t tflags;     /* MESH_TFLAG */
    int32_t  mark;       /* the triangle this one was last moved in front of */
    float    box[6];     /* min x, y, z, max x, y, z in view space */
    double   plane[4];   /* unit normal with z >= 0, and d: n.p + d = 0 */
};
#pragma pack(pop)
static_assert(sizeof(mesh_vertex) == 48 && std::is_trivially_copyable_v<mesh_vertex>);
static_assert(sizeof(mesh_tri) == 84 && offsetof(mesh_tri, colour) == 20 &&
              offsetof(mesh_tri, mark) == 24 && offsetof(mesh_tri, box) == 28 &&
              offsetof(mesh_tri, plane) == 52 && std::is_trivially_copyable_v<mesh_tri>);

enum MESH_TFLAG : uint16_t {
    MESH_SPLIT = 1,      /* replaced by pieces */
    MESH_PIECE = 2,      /* a piece of a split */
    MESH_MOVED = 4,      /* moved forward in the order */
    MESH_VISITED = 8,    /* taken as the reference once */
};

enum SHADE_FLAG : uint32_t {
    SHADE_ALWAYS = 1,
    SHADE_ONE_COLOUR = 2,
    SHADE_OUTLINE = 4,
    SHADE_DEPTH = 8,     /* depth buffer in bitmap mode, depth ordering in driver mode */
    SHADE_TWO_SIDED = 16,
};

constexpr uint32_t SHADE_MAX_RECS = 1000000;
constexpr uint32_t SHADE_NO_VERT = 2147483647;   /* a vertex that could not be stored */

/* The option texts and choices of the options form, as the form holds them. */
struct shade_opts {
    int8_t depth;          /* 1 on */
    int8_t target;         /* 0 driver, 1 bitmap */
    int8_t colouring;      /* 0 one colour, 1 entity colours, 2 outlines */
    int8_t one_colour;
    char   ambient[10];
    char   shininess[10];
    char   light[3][10];
    char   tolerance[10];
    char   mesh[5];
    int8_t back_colour;
    int8_t front_colour;
};
shade_opts *shade_opts_get();

/* The light as the set-up leaves it. */
struct shade_light {
    vec3   light_dir, half_dir;
    double ambient, k_diffuse, k_spec, spec_exp, ramp_top;
};
void shade_light_get(shade_light *out);

/* Mesh. */
int      shade_init(int lighting);
void     shade_free(int lighting);
void     shade_reset();
uint32_t shade_vert_add(const vec3 *p, const vec3 *n);   /* index, or SHADE_NO_VERT */
/* 0 added; -1 no area; -2 an index not below the vertex count, or no room. */
int      shade_tri_add(int colour, int flags, uint32_t i0, uint32_t i1, uint32_t i2);
uint32_t shade_vert_count();
uint32_t shade_tri_count();
typedef int (*shade_vert_fn)(uint32_t index, const mesh_vertex *v);
typedef int (*shade_tri_fn)(uint32_t i0, uint32_t i1, uint32_t i2, const mesh_vertex *v0,
                            const mesh_vertex *v1, const mesh_vertex *v2, int colour);
int      shade_each_vert(shade_vert_fn fn);
int      shade_each_tri(shade_tri_fn fn);

/* Drawing. */
int    shade_show(int n, const int *colours, int two_sided);   /* 0, or -1 already drawing */
int    shade_draw(int outline);                                /* 1 interrupted */
void   shade_setup();
void   shade_set_ramp(int colour);
double shade_intensity(const vec3 *n);
void   shade_force_redo();
uint32_t shade_flags_get();
int      shade_mode_get();
int      shade_tess_mesh();
double   shade_tess_tol();
int      shade_colour_caps();   /* 0 direct colour, 1 palette of 256 or more, 2 fewer */

/* The shading command. */
void shade_form_init();
/* The surfaces of the shaded picture still on the screen in the current
** view (null when none is); a redraw of the view takes the picture away. */
const int32_t *shade_drawn_surfaces(uint32_t *n);
int            shade_show_picture();   /* the surfaces tessellated so far, as shade_show */
int            shade_select_all();     /* every displayed surface into the mesh */
void           shade_drawn_forget();
int  shade_cmd();
int  shade_options();
