/*
** prompt.cpp -- the prompt line. It takes its row from the top of the
** client area on every layout event and draws whatever event 29 carries,
** redrawing only when the text changed.
*/
#include "framework/prompt.h"

#include <cstdio>
#include <cstring>

#include "framework/bevel.h"
#include "framework/col.h"
#include "framework/dd.h"
#include "framework/evt.h"

constexpr size_t PROMPT_MAX = 254;

static irect prompt_rect;             /* empty until the first layout */
static char  prompt_text[PROMPT_MAX + 1];
static char  prompt_shown[PROMPT_MAX + 1];

static int prompt_on_layout_repaint(event *e);
static int prompt_on_text(event *e);

int prompt_panel_init()
{
    prompt_rect = {0, 0, -1, -1};
    prompt_text[0] = prompt_shown[0] = '\0';
    hook_add(EVT_REPAINT, 0, prompt_on_layout_repaint);
    hook_add(EVT_RESIZE, 0, prompt_on_layout_repaint);
    hook_add(EVT_PROMPT_TEXT, 0, prompt_on_text);
    hook_add_mask(4, prompt_panel_exit);
    return 0;
}

int prompt_panel_exit(event *)
{
    hook_remove(EVT_REPAINT, 0, prompt_on_layout_repaint);
    hook_remove(EVT_RESIZE, 0, prompt_on_layout_repaint);
    hook_remove(EVT_PROMPT_TEXT, 0, prompt_on_text);
    hook_remove_mask(4, prompt_panel_exit);
    return 0;
}

void prompt_panel_rect(irect *out) { *out = prompt_rect; }

const char *prompt_panel_text() { return prompt_shown; }

/* Draws the current text from (left + 4, top + 4), clipped to the inside. */
static void prompt_draw_text(const irect *in)
{
    ipt at = {prompt_rect.x0 + 4, prompt_rect.y0 + 4};
    dd_clip_set(in);
    bevel_text(&at, prompt_text, col_get(COL_PANEL_TEXT), col_get(COL_PANEL_FACE));
    dd_clip_reset();
}

static void prompt_fill(const irect *r)
{
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_color(col_get(COL_PANEL_FACE));
    dd_fill_rect(r);
    dd_attrs_restore(&keep);
}

static irect prompt_inside()
{
    return {prompt_rect.x0 + 3, prompt_rect.y0 + 3, prompt_rect.x1 - 4, prompt_rect.y1 - 4};
}

static void prompt_repaint()
{
    const irect &r = prompt_rect;
    prompt_fill(&r);
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_linestyle(0);
    irect edge = {r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2};
    bevel_edge(&edge, col_get(COL_PANEL_DARK), col_get(COL_PANEL_LIGHT));   /* sunken */
    dd_attrs_restore(&keep);
    dd_flush();
    irect in = prompt_inside();
    prompt_draw_text(&in);
    snprintf(prompt_shown, sizeof prompt_shown, "%s", prompt_text);
}

static int prompt_on_layout_repaint(event *e)
{
    if (e->type == EVT_RESIZE) {
        /* the menu panel has taken its column; the line takes the top row of
           what is left and hands the rest on */
        prompt_rect = {static_cast<int32_t>(e->p[0]), static_cast<int32_t>(e->p[1]), static_cast<int32_t>(e->p[2]),
                       static_cast<int32_t>(e->p[1]) + dd_char_height() + 8};
        e->p[1] = static_cast<uint32_t>(prompt_rect.y1 + 1);
        return 0;
    }
    irect area = {static_cast<int32_t>(e->p[0]), static_cast<int32_t>(e->p[1]), static_cast<int32_t>(e->p[2]),
                  static_cast<int32_t>(e->p[3])};
    if (prompt_rect.x1 >= prompt_rect.x0 && irect_overlap(&area, &prompt_rect))
        prompt_repaint();
    return 0;
}

static int prompt_on_text(event *e)
{
    const char *text = static_cast<const char *>(evt_ptr_get(e, 0));
    snprintf(prompt_text, sizeof prompt_text, "%s", text ? text : "");
    if (strcmp(prompt_text, prompt_shown) == 0 || prompt_rect.x1 < prompt_rect.x0)
        return 0;
    irect in = prompt_inside();
    prompt_fill(&in);
    prompt_draw_text(&in);
    snprintf(prompt_shown, sizeof prompt_shown, "%s", prompt_text);
    return 0;
}
