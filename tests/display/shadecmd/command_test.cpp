/*
** command_test.cpp -- the shading command with its menu and options form
** answered from queues, the selection of every displayed surface and the
** surface calls doubled: each "surface" tessellates into one triangle of
** its own and logs the call. Lines stand in for the surfaces the doubles
** load.
*/
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "database/dl.h"
#include "database/ent.h"
#include "database/pick.h"
#include "display/shade.h"
#include "display/shade_int.h"
#include "framework/bset.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/menu.h"
#include "surfaces/surf.h"

int shade_colours_get(int out[16]);

namespace {
std::deque<int>         menu_answers;
std::deque<std::string> option_edits;     /* "field=value" applied to the options */
std::vector<uint32_t>   triangulated;     /* offsets, in call order */
std::vector<int32_t>    select_all_heads;
uint32_t                loaded;
uint32_t                transforms_in_tessellation;
int caps_mode = 0, caps_count = 1 << 24;
}

int menu(int n, int, int, ...)
{
    if (n != 547 || menu_answers.empty())
        return 32;
    int r = menu_answers.front();
    menu_answers.pop_front();
    return r;
}

void dd_color_caps(int *mode, int *count)
{
    if (mode)
        *mode = caps_mode;
    if (count)
        *count = caps_count;
}

int form_run(form_item *list, int)
{
    if (option_edits.empty())
        return FORM_CANCELLED;
    std::string e = option_edits.front();
    option_edits.pop_front();
    if (e == "cancel")
        return FORM_CANCELLED;
    uint32_t rec = (uint32_t)std::stoul(e.substr(0, e.find('=')));
    std::string v = e.substr(e.find('=') + 1);
    for (form_item *f = list; f->record; f++)
        if (f->record == rec && f->value) {
            if (f->size == 1)
                *static_cast<int8_t *>(f->value) = (int8_t)std::stoi(v);
            else
                std::snprintf(static_cast<char *>(f->value), f->size + 1, "%s", v.c_str());
        }
    return FORM_ACCEPTED;
}

void sel_select_all_filtered(int)
{
    bset_clear(&sel_set);
    for (int32_t h : select_all_heads)
        sel_set.bits[(uint32_t)h >> 5] |= 1u << ((uint32_t)h & 31);
}

int surf_load_at(surf_obj *, uint32_t offset)
{
    loaded = offset;
    return 0;
}
int surf_open(surf_obj *) { return 0; }
int surf_close(surf_obj *) { return 0; }

/* One triangle per surface, placed by the entity's offset; a repaint in the
** middle must not draw the partial mesh. */
int surf_triangulate(surf_obj *, int, double, int (*progress)(int))
{
    triangulated.push_back(loaded);
    double x = (double)(triangulated.size() * 3);
    vec3 n = {0, 0, 1}, a = {x, 0, 0}, b = {x + 2, 0, 0}, c = {x, 2, 0};
    uint32_t i = shade_vert_add(&a, &n), j = shade_vert_add(&b, &n), k = shade_vert_add(&c, &n);
    shade_tri_add(1, 0, i, j, k);
    uint32_t before = shade_transform_count();
    event e = {EVT_REPAINT, {0, 0, 100, 100, 0, 0}};
    evt_dispatch(&e);
    transforms_in_tessellation += shade_transform_count() - before;
    if (progress)
        progress(0);
    return 0;
}

namespace {

/* Lines in colours 1, 9 and 3 stand for three displayed surfaces. */
void surfaces()
{
    static bool made;
    if (made)
        return;
    int colours[] = {1, 9, 3};
    for (int c : colours) {
        vec3 a = {0, (double)c, 0}, b = {5, (double)c, 0};
        int32_t h = ent_new_line(&a, &b);
        ASSERT_GE(h, 0);
        dl_rec((uint32_t)h)->colour = (uint8_t)c;
        select_all_heads.push_back(h);
    }
    made = true;
}

}  // namespace

TEST(ShadeCommand, ShadingWithoutASelectionTakesEverySurface)
{
    surfaces();
    triangulated.clear();
    transforms_in_tessellation = 0;
    menu_answers = {1, 31};
    EXPECT_EQ(shade_cmd(), 0);
    EXPECT_EQ(triangulated.size(), 3u);
    EXPECT_EQ(transforms_in_tessellation, 0u);
    /* colours 1 and 9 share a hue: two ramps for three surfaces */
    menu_answers = {1, 32};
    int list[16];
    triangulated.clear();
    shade_cmd();
    EXPECT_EQ(shade_colours_get(list), 2);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 3);
}

/* A change of the light alone shades again without tessellating; a change
** of the tolerance tessellates again. */
TEST(ShadeCommand, OnlyAToleranceChangeTessellatesAgain)
{
    surfaces();
    struct { int n; std::deque<std::string> edits; size_t more; } cases[] = {
        {1, {"554=0.2"}, 0},
        {2, {"553=0.9"}, 0},
        {3, {"cancel"}, 0},
        {4, {"557=0.002"}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        triangulated.clear();
        option_edits = c.edits;
        menu_answers = {1, 10, 1, 31};
        shade_cmd();
        EXPECT_EQ(triangulated.size(), 3u + c.more);
    }
}

/* On a display of fewer than 256 colours a bitmap target becomes the
** driver. */
TEST(ShadeCommand, FewColoursForceTheDriver)
{
    struct { int n; int mode, count; int want; } cases[] = {
        {1, 0, 1 << 24, 1},
        {2, 1, 256, 1},
        {3, 1, 16, 0},
        {4, 2, 16, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        caps_mode = c.mode;
        caps_count = c.count;
        option_edits = {"584=1"};
        EXPECT_EQ(shade_options(), 0);
        EXPECT_EQ(shade_mode_get(), c.want);
    }
    caps_mode = 0;
    caps_count = 1 << 24;
}
