/*
** bucket_draw.cpp -- a hash loop drawn on the screen: each element once, as
** a line or an arc, its points taken from a shifted tool plane into world
** coordinates, and the view marked for a clearing redraw.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/view.h"
#include "display/view_cmd.h"
#include "kernel/arcline.h"
#include "kernel/bucket.h"

view_rec *mfile_tool_plane();

namespace {
struct stroke {
    int  arc;
    vec3 a, b;              /* line ends; arc centre, start direction */
    double sweep;
};
std::vector<stroke> strokes;
uint32_t state_bits;
int flushed;
}  // namespace

int draw_line_3d(const vec3 *p0, const vec3 *p1, int colour)
{
    EXPECT_EQ(colour, 4);
    strokes.push_back({0, *p0, *p1, 0});
    return 1;
}
int draw_arc_temp(const arc_rec *arc, int colour)
{
    EXPECT_EQ(colour, 4);
    strokes.push_back({1, arc->c, arc->s, arc->sweep});
    return 1;
}
void view_draw_state_set(uint32_t bits) { state_bits |= bits; }
void dd_flush() { flushed++; }

TEST(BucketDraw, ElementsInWorldCoordinates)
{
    /* the tool plane (the top view here) shifted by (1, 2, 0.5) in its own
    ** axes: points move with it, directions do not */
    view_rec *plane = mfile_tool_plane();
    view_rec keep = *plane;
    plane->trans[0] = 1;
    plane->trans[1] = 2;
    plane->trans[2] = 0.5;
    auto world = [](vec3 v) { return vec3{v.x + 1, v.y + 2, v.z + 0.5}; };

    bucket_ctx *ctx = bucket_create(1e-6);
    bucket_new_loop(ctx, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    vec3 p[3] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}};
    bucket_add_point(ctx, &p[0], 0);
    bucket_add_point(ctx, &p[1], 0);
    bucket_add_point(ctx, &p[2], 0);
    arc_rec arc = {{2, 3, 0}, {0, 0, 1}, {1, 0, 0}, M_PI, 2};
    vec3 back{0, 3, 0};
    bucket_add_arc(ctx, &arc, &p[2], &back, 0);
    bucket_add_point(ctx, &p[0], 0);
    strokes.clear();
    state_bits = 0;
    flushed = 0;
    bucket_loop_draw(ctx->first ? ctx->first : ctx->open_cur);
    ASSERT_EQ(strokes.size(), 4u);
    struct Want {
        int  arc;
        vec3 a, b;
    } want[4] = {{0, world(p[0]), world(p[1])},
                 {0, world(p[1]), world(p[2])},
                 {1, world(arc.c), {1, 0, 0}},
                 {0, world(back), world(p[0])}};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(strokes[k].arc, want[k].arc);
        EXPECT_NEAR(v3_dist(&strokes[k].a, &want[k].a), 0.0, 1e-12);
        EXPECT_NEAR(v3_dist(&strokes[k].b, &want[k].b), 0.0, 1e-12);
    }
    EXPECT_NEAR(strokes[2].sweep, M_PI, 1e-15);
    EXPECT_TRUE(state_bits & VIEW_TOOL_DRAWN);
    EXPECT_EQ(flushed, 1);
    bucket_free(ctx);
    *plane = keep;
}
