/*
** col_pick.cpp -- the colour chooser: a modal window of swatches from which
** the user picks a drawing colour (palette index k for swatch k).
** The chooser is closed by its owner, or by the return to the main menu and
** at exit when its owner was abandoned; a back-one-level event leaves it to
** the owner.
*/
#include "framework/col.h"

#include <cstring>

#include "framework/bevel.h"
#include "framework/cur.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/msg.h"
#include "framework/popup.h"

// One chooser exists at a time. Drawing fills in grid and cancel, and col_chooser_hit and
// col_chooser_mark read them, so a draw must come first. The field chosen outlives a close and
// serves as the next run's fallback.
static struct {
    int     open;
    int     column, row, flags;
    scr_rec save;              /* taken the first time the chooser is drawn */
    int     saved;
    irect   grid;              /* swatches: [x0, x1) x [y0, y1) */
    irect   cancel;            /* cancel button (flag 1) */
    int     chosen;            /* the colour chosen last, -1 none yet */
} cp = {0, 0, 0, 0, {}, 0, {}, {}, -1};

static int col_chooser_on_repaint(event *e);
static int col_chooser_on_reset(event *e);

static int cp_swatch_w() { return 2 * dd_char_width() + 3; }
static int cp_swatch_h() { return dd_cell_height() + 3; }
static int cp_count()    { return col_get(COL_CHOOSER_N); }
// With flag 1 a count of 16 gives 8 per row; the count must be at least 2 there, as cp_layout
// divides by this result.
static int cp_per_row(int flags) { return flags & 1 ? cp_count() / 2 : 1; }

/* Frame, grid and cancel button of a chooser at text cell (column, row). */
static void cp_layout(int column, int row, int flags, irect *frame)
{
    int sw = cp_swatch_w(), sh = cp_swatch_h(), cw = dd_char_width(), rh = dd_cell_height();
    ipt at;
    dd_cell_to_pixel(column, row, &at);
    int n = cp_count(), per_row = cp_per_row(flags), rows = n / per_row;
    // The frame size is fixed for 16 swatches, 8 across or 16 down, and does not follow n.
    if (flags & 1)
        *frame = {at.x, at.y, at.x + 8 * sw + 2 * cw - 1, at.y + 9 * sh / 2 - 1};
    else
        *frame = {at.x, at.y, at.x + sw + 2 * cw - 1, at.y + 17 * sh - 1};
    int gx = at.x + (flags & 3 ? cw : 3 * cw / 2);
    int gy = at.y + rh / 2;
    cp.grid = {gx, gy, gx + per_row * sw, gy + rows * sh};
    if (flags & 1) {
        char text[32];
        msg_copy(1077, text, 20);
        int w = static_cast<int>(strlen(text)) * cw + 4, h = dd_char_height() + 4;
        int cx = (frame->x0 + frame->x1) / 2;
        // Centres the button between grid and frame bottom. With 16 colours, 8x16 characters and
        // 18-pixel rows, the grid ends at at.y + 51 and the frame at at.y + 93, so the 20-pixel
        // button starts at 51 + (93 - 51 - 20) / 2 = 62.
        int y0 = cp.grid.y1 + (frame->y1 - cp.grid.y1 - h) / 2;
        cp.cancel = {cx - w / 2, y0, cx - w / 2 + w - 1, y0 + h - 1};
    } else {
        cp.cancel = {0, 0, -1, -1};
    }
}

void col_chooser_draw(int column, int row, int flags)
{
    irect frame;
    cp_layout(column, row, flags, &frame);
    msg_prompt(272);
    cur_hide();
    // Must precede the first box, or the copy would hold the chooser itself. Later draws keep the
    // first copy for the same reason.
    if (!cp.saved) {
        cp.saved = scr_save(&cp.save, &frame) == 0;
    }
    bevel_box(&frame, col_get(COL_DLG_BG), col_get(COL_DLG_LIGHT), col_get(COL_DLG_DIM), col_get(COL_DLG_LINE));
    int sw = cp_swatch_w(), sh = cp_swatch_h(), per_row = cp_per_row(flags), n = cp_count();
    dd_attrs keep;
    dd_attrs_save(&keep);
    for (int k = 0; k < n; k++) {
        int x = cp.grid.x0 + (k % per_row) * sw, y = cp.grid.y0 + (k / per_row) * sh;
        irect s = {x, y, x + sw - 1, y + sh - 1};
        bevel_box(&s, col_get(COL_PANEL_FACE), col_get(COL_PANEL_LIGHT), col_get(COL_PANEL_DARK),
                  col_get(COL_PANEL_LINE));
        // The inset of 2 on each side keeps the fill off the swatch's bevel.
        irect in = {s.x0 + 2, s.y0 + 2, s.x1 - 2, s.y1 - 2};
        dd_set_color(k);
        dd_fill_rect(&in);
    }
    if (flags & 1) {
        bevel_box_ex(&cp.cancel, col_get(COL_PANEL_FACE), col_get(COL_PANEL_LIGHT), col_get(COL_PANEL_DARK),
                     col_get(COL_PANEL_LINE), 1);
        char text[32];
        // Same message and limit as in cp_layout, which sized the button from this text's length.
        msg_copy(1077, text, 20);
        ipt at = {cp.cancel.x0 + 2, cp.cancel.y0 + 2};
        bevel_text(&at, text, col_get(COL_PANEL_TEXT), col_get(COL_PANEL_FACE));
    }
    dd_attrs_restore(&keep);
    dd_flush();
    cur_show();
}

// Returns 0 for a swatch, 27 for the cancel button and -1 elsewhere; only a swatch changes
// cp.chosen. The flags must be those of the last draw.
int col_chooser_hit(int x, int y, int flags)
{
    if (x > cp.grid.x0 && x < cp.grid.x1 && y > cp.grid.y0 && y < cp.grid.y1) {
        // With 19x21 swatches, 8 per row, a point 50 right of and 25 below the grid's corner gives
        // 50 / 19 + (25 / 21) * 8 = 10.
        cp.chosen = (x - cp.grid.x0) / cp_swatch_w() + ((y - cp.grid.y0) / cp_swatch_h()) * cp_per_row(flags);
        return 0;
    }
    ipt p = {x, y};
    if ((flags & 1) && irect_contains(&p, &cp.cancel))
        return 27;
    return -1;
}

int col_chooser_chosen() { return cp.chosen; }

void col_chooser_mark(int c, int on)
{
    // The bar marks a whole row: with 8 per row, colours 8 to 15 share the second one.
    int sh = cp_swatch_h(), r = c / cp_per_row(cp.flags);
    irect bar = {cp.grid.x0 - 8, cp.grid.y0 + r * sh + 2, cp.grid.x0 - 4, cp.grid.y0 + (r + 1) * sh - 3};
    dd_attrs keep;
    dd_attrs_save(&keep);
    dd_set_color(col_get(on ? COL_ARROW : COL_BTN_FACE));
    dd_fill_rect(&bar);
    dd_attrs_restore(&keep);
}

int col_chooser_open(int column, int row, int flags)
{
    event e = {EVT_FORM_OPEN, {0, 0, 0, 0, 0, 0}};
    qenter(&e);
    evt_drain();
    cp.open = 1;
    cp.column = column;
    cp.row = row;
    cp.flags = flags;
    // Makes the draw below take a fresh copy. A chooser still open must be closed first, since its
    // copy is not freed here.
    cp.saved = 0;
    col_chooser_draw(column, row, flags);
    hook_add(EVT_REPAINT, 0, col_chooser_on_repaint);
    hook_add_mask(6, col_chooser_on_reset);
    return 0;
}

int col_chooser_open_std() { return col_chooser_open(20, 5, 0); }

void col_chooser_close()
{
    // Makes a second close, or one after a reset, do nothing.
    if (!cp.open)
        return;
    cur_hide();
    if (cp.saved) {
        scr_restore(&cp.save);
        scr_free(&cp.save);
        cp.saved = 0;
    }
    cur_show();
    cp.open = 0;
    hook_remove(EVT_REPAINT, 0, col_chooser_on_repaint);
    hook_remove_mask(6, col_chooser_on_reset);
    event e = {EVT_FORM_CLOSE, {0, 0, 0, 0, 0, 0}};
    qenter(&e);
    evt_drain();
}

static int col_chooser_on_repaint(event *e)
{
    // A repaint that misses the view leaves the old copy valid, and the redraw then keeps it.
    if (evt_repaint_hits_view(e) && cp.saved) {
        scr_free(&cp.save);     /* the screen under it is saved anew */
        cp.saved = 0;
    }
    col_chooser_draw(cp.column, cp.row, cp.flags);
    return 0;
}

/* The owner was abandoned: release without putting the screen back. */
static int col_chooser_on_reset(event *)
{
    if (cp.saved)
        scr_free(&cp.save);
    cp.saved = 0;
    // Turns a later col_chooser_close by the owner into a no-op, so it cannot restore the freed
    // copy.
    cp.open = 0;
    hook_remove(EVT_REPAINT, 0, col_chooser_on_repaint);
    hook_remove_mask(6, col_chooser_on_reset);
    return 0;
}

// Returns 0 with the colour in *out, or 0 with 27 there for the cancel button. Esc or a click
// elsewhere returns -1, yet *out still receives the last choice, so callers must test the result
// first.
int col_chooser_run(int *out, int column, int row, int flags)
{
    event e = {EVT_PALETTE_OPEN, {0, 0, 0, 0, 0, 0}};
    qenter(&e);
    col_chooser_open(column, row, flags);
    int mode;
    cur_get_mode(&mode);
    cur_set_mode(CUR_ARROW);
    int r = -1;
    for (;;) {
        uint32_t t = evt_wait(&e);
        if (t == EVT_LBUTTON_DOWN) {
            r = col_chooser_hit(static_cast<int32_t>(e.p[0]), static_cast<int32_t>(e.p[1]), flags);
            // Any left click ends the loop, even one that hits nothing; other events except Esc
            // are ignored.
            break;
        }
        if (t == EVT_KEY && evt_is_esc(&e))
            break;
    }
    col_chooser_close();
    cur_set_mode(mode);
    if ((flags & 1) && r == 27) {
        *out = 27;
        r = 0;
    } else {
        if (cp.chosen < 0)
            cp.chosen = col_get(COL_FG);
        *out = cp.chosen;
        r = r == 0 ? 0 : -1;
    }
    e = {EVT_PALETTE_CLOSE, {0, 0, 0, 0, 0, 0}};
    qenter(&e);
    return r;
}
