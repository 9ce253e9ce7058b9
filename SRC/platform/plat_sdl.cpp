/*
** plat_sdl.cpp -- the window backend: a real window through SDL2. The
** framebuffer stays ours; the window only shows it. Message boxes and the
** window menu are drawn into the framebuffer as modal pop-ups.
*/
#ifdef QX_HAVE_SDL2
#include "platform/plat_int.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <SDL.h>

namespace {

// One instance holds the backend's whole state. SDL events are translated into input, and
// plat_sdl_next hands the messages out one at a time, since one event can give none, one or
// several. win is null before the window is created and again after it is destroyed.
struct sdl_state {
    SDL_Window             *win;
    // Only fixed_w is tested: above 0, both numbers replace the screen's own size; otherwise
    // neither is used.
    int32_t                 fixed_w, fixed_h;     /* --size: the maximised size */
    std::deque<plat_msg>    input;
    // Filled on first use by plat_sdl_cursor and freed in plat_sdl_shutdown.
    SDL_Cursor             *cursors[3];           /* arrow, wait, own */
    // SDL_GetTicks() of the last completed present; plat_sdl_next and plat_sdl_yield use it to
    // limit how often they redraw.
    uint32_t                last_present;
    int                     inside;
};

// Null until plat_sdl_init succeeds and again after shutdown. Present and yield test for that;
// functions such as plat_sdl_push use it directly, so init has to come first.
sdl_state *sdl;

/* The window-menu commands; 107 is the separator line and sends nothing. */
const struct { uint32_t id; const char *text; } sdl_menu[] = {
    {100, "About QUIRMEX"}, {101, "Font..."}, {102, "Help contents"}, {103, "Help on help"},
    {104, "Copy bitmap"}, {105, "Copy DIB"}, {106, "Copy metafile"}, {107, nullptr},
    {109, "Print"}, {110, "Printer set-up"},
};

// Colours are 0xRRGGBB, the layout plat_sdl_present names to SDL as RGB888.
constexpr uint32_t SDL_FACE = 0xC0C0C0, SDL_DARK = 0x808080, SDL_TITLE = 0x000080,
                   SDL_WHITE = 0xFFFFFF, SDL_BLACK = 0x000000;

}  // namespace

// Reads the modifiers as SDL holds them at the time of the call, not as stored in any one event.
static uint32_t plat_sdl_mods()
{
    SDL_Keymod k = SDL_GetModState();
    uint32_t m = 0;
    if (k & KMOD_SHIFT) m |= PLAT_MOD_SHIFT;
    if (k & KMOD_ALT)   m |= PLAT_MOD_ALT;
    if (k & KMOD_CTRL)  m |= PLAT_MOD_CTRL;
    return m;
}

// Letters become their upper-case ASCII code, whatever Shift does: SDLK_c gives 'C', 67. A key
// without a mapping gives 0, which the callers take as "send nothing".
static uint32_t plat_sdl_vk(SDL_Keycode k)
{
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<uint32_t>('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<uint32_t>('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return PLAT_VK_F1 + static_cast<uint32_t>(k - SDLK_F1);
    // SDL's codes for F13 and up do not follow on from F12, so they need a range of their own; F14
    // gives PLAT_VK_F1 + 13.
    if (k >= SDLK_F13 && k <= SDLK_F16) return PLAT_VK_F1 + 12 + static_cast<uint32_t>(k - SDLK_F13);
    // Keypad 5 gives 97 + 4 = 101. SDL puts keypad 0 after 9, while here it comes before 1, so it
    // is handled in the switch as 96.
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 97 + static_cast<uint32_t>(k - SDLK_KP_1);
    switch (k) {
    case SDLK_KP_0: return 96;
    case SDLK_BACKSPACE: return PLAT_VK_BACK;
    case SDLK_TAB: return PLAT_VK_TAB;
    case SDLK_RETURN: case SDLK_KP_ENTER: return PLAT_VK_RETURN;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return PLAT_VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return PLAT_VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return PLAT_VK_MENU;
    case SDLK_PAUSE: return PLAT_VK_PAUSE;
    case SDLK_CAPSLOCK: return PLAT_VK_CAPITAL;
    case SDLK_ESCAPE: return PLAT_VK_ESCAPE;
    case SDLK_SPACE: return PLAT_VK_SPACE;
    case SDLK_PAGEUP: return PLAT_VK_PRIOR;
    case SDLK_PAGEDOWN: return PLAT_VK_NEXT;
    case SDLK_END: return PLAT_VK_END;
    case SDLK_HOME: return PLAT_VK_HOME;
    case SDLK_LEFT: return PLAT_VK_LEFT;
    case SDLK_UP: return PLAT_VK_UP;
    case SDLK_RIGHT: return PLAT_VK_RIGHT;
    case SDLK_DOWN: return PLAT_VK_DOWN;
    case SDLK_INSERT: return PLAT_VK_INSERT;
    case SDLK_DELETE: return PLAT_VK_DELETE;
    default: return 0;
    }
}

// Queues at the back, so messages leave in the order they were pushed. The w and h fields stay 0;
// size messages are built by hand instead.
static void plat_sdl_push(PLAT_MSG type, uint32_t code, int32_t x, int32_t y)
{
    plat_msg m = {};
    m.type = type;
    m.code = code;
    m.x = x;
    m.y = y;
    m.mods = plat_sdl_mods();
    sdl->input.push_back(m);
}

/* ---- Showing the framebuffer -------------------------------------------- */

static void plat_sdl_present(const plat_rect *)
{
    plat_surface fb;
    // The rectangle argument is ignored and the whole framebuffer shown. Without a window or
    // framebuffer this does nothing, so it may be called at such times.
    if (!sdl || !sdl->win || plat_framebuffer(&fb) != 0)
        return;
    // Fetched anew each time, because SDL invalidates the window surface when the window changes
    // size.
    SDL_Surface *ws = SDL_GetWindowSurface(sdl->win);
    if (!ws)
        return;
    // Copies only the overlap, as window and framebuffer can differ in size for a while: 800x600
    // in a 1024x700 window copies 800x600.
    int w = fb.width < ws->w ? fb.width : ws->w, h = fb.height < ws->h ? fb.height : ws->h;
    if (SDL_MUSTLOCK(ws) && SDL_LockSurface(ws) != 0)
        return;
    // The stride counts pixels and SDL wants bytes, hence the 4; the surface's pitch is in bytes
    // already.
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, fb.pixels, fb.stride * 4,
                      ws->format->format, ws->pixels, ws->pitch);
    if (SDL_MUSTLOCK(ws))
        SDL_UnlockSurface(ws);
    SDL_UpdateWindowSurface(sdl->win);
    // Reached only after a full copy, so an early return above leaves the next redraw due.
    sdl->last_present = SDL_GetTicks();
}

/* ---- Modal pop-ups ------------------------------------------------------ */

/* Copies of the framebuffer under a pop-up, independent of the clip rectangle. */
static std::vector<uint32_t> plat_sdl_grab(const plat_rect &r)
{
    plat_surface fb;
    std::vector<uint32_t> v;
    // An empty vector tells plat_sdl_put that there is nothing to restore.
    if (plat_framebuffer(&fb) != 0)
        return v;
    // Both corners are inclusive. Positions off the framebuffer are stored as 0, so the vector has
    // one entry for each position: x 10..19 and y 5..7 give 30.
    for (int32_t y = r.y0; y <= r.y1; y++)
        for (int32_t x = r.x0; x <= r.x1; x++)
            v.push_back(x >= 0 && y >= 0 && x < fb.width && y < fb.height ? fb.pixels[y * fb.stride + x] : 0);
    return v;
}

// Must get the same rectangle that was grabbed, since the vector carries no size or position.
static void plat_sdl_put(const plat_rect &r, const std::vector<uint32_t> &v)
{
    plat_surface fb;
    if (plat_framebuffer(&fb) != 0 || v.empty())
        return;
    // Advances for off-screen positions too, which keeps it in step with the order plat_sdl_grab
    // stored them in.
    size_t i = 0;
    for (int32_t y = r.y0; y <= r.y1; y++)
        for (int32_t x = r.x0; x <= r.x1; x++, i++)
            if (x >= 0 && y >= 0 && x < fb.width && y < fb.height && i < v.size())
                fb.pixels[y * fb.stride + x] = v[i];
}

// Focus shows as a second frame one pixel inside the first. The caption is centred by cell count:
// 2 characters of 8 pixels on an 80 pixel button start 32 pixels in.
static void plat_sdl_button_face(const plat_rect &r, const char *caption, int focused, int32_t cw, int32_t ch)
{
    plat_fb_fill(&r, SDL_FACE);
    plat_fb_frame(&r, SDL_BLACK);
    if (focused) {
        plat_rect in = {r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1};
        plat_fb_frame(&in, SDL_BLACK);
    }
    int32_t n = static_cast<int32_t>(strlen(caption));
    plat_fb_text(r.x0 + (r.x1 - r.x0 + 1 - n * cw) / 2, r.y0 + (r.y1 - r.y0 + 1 - ch) / 2, caption,
                 static_cast<size_t>(n), SDL_BLACK, PLAT_TRANSPARENT);
}

// Runs its own event loop until a button is chosen and returns that button's id. Events it has no
// branch for are taken from SDL and dropped, not queued for later. def is an index into the
// buttons, not an id; out of range, it falls back to the first.
static int plat_sdl_message_box(const char *title, const char *text, int32_t buttons, int32_t def)
{
    int32_t ids[3];
    int n = plat_mb_buttons(buttons, ids);
    int focus = def >= 0 && def < n ? def : 0;
    plat_surface fb;
    // With nothing to draw on, the text goes to stderr and the default button counts as the
    // answer, so the caller never waits.
    if (!sdl->win || plat_framebuffer(&fb) != 0) {
        fprintf(stderr, "%s: %s\n", title, text);
        return ids[focus];
    }
    /* layout in cells of the system font */
    int keep = plat_font_current();
    // The default font is selected only to be measured; the caller's selection is back in place
    // before anything is drawn.
    plat_font_default();
    plat_metrics tm;
    plat_text_metrics(&tm);
    plat_font_select(keep);
    int32_t cw = tm.avg_width, ch = tm.height;
    /* lines no wider than the screen holds beside the box's margins */
    int32_t fit = cw > 0 ? fb.width / cw - 4 : 80;
    // A 640 pixel framebuffer with 8 pixel cells gives 640 / 8 - 4 = 76 columns; less than 20 is
    // raised to 20.
    std::vector<std::string> lines = plat_box_lines(text, static_cast<size_t>(fit > 20 ? fit : 20));
    size_t cols = strlen(title) + 2;
    for (const std::string &l : lines)
        cols = l.size() > cols ? l.size() : cols;
    int32_t bw = 10 * cw, bh = ch + 8, gap = 2 * cw;
    // The width of the button row. With 8 pixel cells, two buttons take 2 * 80 + 16 = 176, so the
    // box is at least 176 + 32 = 208 wide, unless the framebuffer is narrower.
    int32_t need = n * bw + (n - 1) * gap;
    int32_t w = static_cast<int32_t>(cols) * cw + 4 * cw;
    w = w < need + 4 * cw ? need + 4 * cw : w;
    if (w > fb.width) w = fb.width;
    // Title bar, text, spacing, buttons and bottom margin. With 16 pixel cells and two lines: 22 +
    // 32 + 32 + 24 + 16 = 126.
    int32_t h = ch + 6 + static_cast<int32_t>(lines.size()) * ch + 2 * ch + bh + ch;
    if (h > fb.height) h = fb.height;
    plat_rect box = {(fb.width - w) / 2, (fb.height - h) / 2, (fb.width - w) / 2 + w - 1, (fb.height - h) / 2 + h - 1};
    // Has to come before the first drawing, or the box itself would be saved and put back.
    std::vector<uint32_t> under = plat_sdl_grab(box);
    plat_rect btn[3];
    for (int i = 0; i < n; i++) {
        int32_t x = box.x0 + (w - need) / 2 + i * (bw + gap), y = box.y1 - ch / 2 - bh;
        btn[i] = {x, y, x + bw - 1, y + bh - 1};
    }
    // 0 stands for "no answer yet", so a button id must not be 0 or choosing it would not end the
    // loop.
    int result = 0;
    while (!result) {
        // The whole box is redrawn before each wait, which shows a moved focus and also repairs
        // the window after any other event.
        plat_fb_fill(&box, SDL_FACE);
        plat_fb_frame(&box, SDL_BLACK);
        plat_rect bar = {box.x0 + 1, box.y0 + 1, box.x1 - 1, box.y0 + ch + 5};
        plat_fb_fill(&bar, SDL_TITLE);
        plat_fb_text(box.x0 + cw, box.y0 + 3, title, strlen(title), SDL_WHITE, PLAT_TRANSPARENT);
        for (size_t i = 0; i < lines.size(); i++)
            plat_fb_text(box.x0 + 2 * cw, bar.y1 + ch + static_cast<int32_t>(i) * ch, lines[i].c_str(),
                         lines[i].size(), SDL_BLACK, PLAT_TRANSPARENT);
        for (int i = 0; i < n; i++)
            plat_sdl_button_face(btn[i], plat_mb_caption(ids[i]), i == focus, cw, ch);
        plat_sdl_present(nullptr);
        SDL_Event e;
        // If waiting fails, the loop ends without a result and the focused button is returned
        // below.
        if (!SDL_WaitEvent(&e))
            break;
        if (e.type == SDL_KEYDOWN) {
            SDL_Keycode k = e.key.keysym.sym;
            // Shift+Tab must be tested before plain Tab. Adding n - 1 steps back without going
            // negative: with 3 buttons, 0 becomes (0 + 2) % 3 = 2.
            if (k == SDLK_LEFT || (k == SDLK_TAB && (SDL_GetModState() & KMOD_SHIFT)))
                focus = (focus + n - 1) % n;
            else if (k == SDLK_RIGHT || k == SDLK_TAB)
                focus = (focus + 1) % n;
            else if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE)
                result = ids[focus];
            else if (k == SDLK_ESCAPE) {
                // Escape means Cancel where there is one, or OK when that is the only button. In
                // any other box it does nothing and the box stays open.
                for (int i = 0; i < n; i++)
                    if (ids[i] == PLAT_ID_CANCEL || (n == 1 && ids[i] == PLAT_ID_OK))
                        result = ids[i];
            } else if (k >= SDLK_a && k <= SDLK_z) {
                // A letter picks the button whose caption starts with it, in either case. The loop
                // runs on after a match, so of two captions with the same initial the later one
                // wins.
                for (int i = 0; i < n; i++)
                    if (SDL_tolower(plat_mb_caption(ids[i])[0]) == static_cast<int>(k))
                        result = ids[i];
            }
        } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
            // The release decides; where the button was pressed is not looked at.
            for (int i = 0; i < n; i++)
                if (e.button.x >= btn[i].x0 && e.button.x <= btn[i].x1 && e.button.y >= btn[i].y0 && e.button.y <= btn[i].y1)
                    result = ids[i];
        }
    }
    plat_sdl_put(box, under);
    plat_sdl_present(nullptr);
    return result ? result : ids[focus];
}

/* The window menu at (x, y); returns the command or 0. */
static uint32_t plat_sdl_window_menu(int32_t x, int32_t y)
{
    plat_surface fb;
    if (plat_framebuffer(&fb) != 0)
        return 0;
    int keep = plat_font_current();
    plat_font_default();
    plat_metrics tm;
    plat_text_metrics(&tm);
    plat_font_select(keep);
    // One row for each table entry, the separator included: 10 rows of 16 + 4 pixels make the menu
    // 204 high.
    int32_t cw = tm.avg_width, rh = tm.height + 4, n = static_cast<int32_t>(std::size(sdl_menu));
    int32_t w = 18 * cw, h = n * rh + 4;
    // Shifts the menu left and up until it fits, then stops at 0. In this order a menu larger than
    // the framebuffer still shows its top-left part.
    if (x + w > fb.width) x = fb.width - w;
    if (y + h > fb.height) y = fb.height - h;
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    plat_rect box = {x, y, x + w - 1, y + h - 1};
    // Taken after the position is final, so the same rectangle can be restored on the way out.
    std::vector<uint32_t> under = plat_sdl_grab(box);
    int32_t sel = 0;
    uint32_t chosen = 0;
    for (int done = 0; !done;) {
        plat_fb_fill(&box, SDL_FACE);
        plat_fb_frame(&box, SDL_BLACK);
        for (int32_t i = 0; i < n; i++) {
            // Inclusive rows that touch without overlapping: with y = 0 and 20 pixel rows, row 0
            // covers 2..21 and row 1 covers 22..41.
            plat_rect row = {x + 2, y + 2 + i * rh, x + w - 3, y + 1 + (i + 1) * rh};
            if (!sdl_menu[i].text) {
                plat_rect line = {row.x0 + cw, (row.y0 + row.y1) / 2, row.x1 - cw, (row.y0 + row.y1) / 2};
                plat_fb_fill(&line, SDL_DARK);
                continue;
            }
            plat_fb_fill(&row, i == sel ? SDL_TITLE : SDL_FACE);
            plat_fb_text(row.x0 + cw, row.y0 + 2, sdl_menu[i].text, strlen(sdl_menu[i].text),
                         i == sel ? SDL_WHITE : SDL_BLACK, PLAT_TRANSPARENT);
        }
        plat_sdl_present(nullptr);
        SDL_Event e;
        if (!SDL_WaitEvent(&e))
            break;
        if (e.type == SDL_KEYDOWN) {
            SDL_Keycode k = e.key.keysym.sym;
            if (k == SDLK_ESCAPE)
                done = 1;
            else if (k == SDLK_UP || k == SDLK_DOWN) {
                int32_t step = k == SDLK_UP ? n - 1 : 1;
                // Steps at least once and goes on past the separator: down from "Copy metafile"
                // lands on "Print", and up from the first row wraps to the last.
                do sel = (sel + step) % n; while (!sdl_menu[sel].text);
            } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
                // sel is always a row with text: it starts on one, and both the keys and the mouse
                // skip the separator.
                chosen = sdl_menu[sel].id;
                done = 1;
            }
        } else if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONUP) {
            int32_t mx = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
            int32_t my = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
            int32_t i = (my - y - 2) / rh;
            // The test on my is needed beside i >= 0, because division rounds towards zero: one
            // pixel above the first row, -1 / 20 is 0 and would pass for row 0.
            int in = mx >= box.x0 && mx <= box.x1 && my >= box.y0 + 2 && i >= 0 && i < n;
            if (in && sdl_menu[i].text)
                sel = i;
            // The release of any button closes the menu, so the Alt+right press that opened it can
            // be dragged to a row and let go there. Off the rows or on the separator the result is
            // 0.
            if (e.type == SDL_MOUSEBUTTONUP) {
                chosen = in && sdl_menu[i].text ? sdl_menu[i].id : 0;
                done = 1;
            }
        }
    }
    plat_sdl_put(box, under);
    plat_sdl_present(nullptr);
    return chosen;
}

/* ---- Input -------------------------------------------------------------- */

static void plat_sdl_resized()
{
    int w, h;
    SDL_GetWindowSize(sdl->win, &w, &h);
    // The framebuffer is resized before the message is queued, so whoever receives the message
    // finds the new size in place.
    plat_fb_resize(w, h);
    uint32_t f = SDL_GetWindowFlags(sdl->win);
    plat_msg m = {};
    m.type = PLAT_MSG_SIZE;
    m.code = (f & SDL_WINDOW_MAXIMIZED) ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED;
    m.w = w;
    m.h = h;
    sdl->input.push_back(m);
}

// Turns one SDL event into messages on the queue. Some events are dealt with on the spot and queue
// nothing: an expose redraws, and the window menu runs to its end in here.
static void plat_sdl_translate(const SDL_Event &e)
{
    switch (e.type) {
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            plat_sdl_push(PLAT_MSG_CLOSE, 0, 0, 0);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            plat_sdl_resized();
            break;
        // The framebuffer keeps its size while minimised, and the message carries a size of 0 by
        // 0.
        case SDL_WINDOWEVENT_MINIMIZED: {
            plat_msg m = {};
            m.type = PLAT_MSG_SIZE;
            m.code = PLAT_SIZE_MINIMIZED;
            sdl->input.push_back(m);
            break;
        }
        case SDL_WINDOWEVENT_MOVED:
            plat_sdl_push(PLAT_MSG_MOVE, 0, e.window.data1, e.window.data2);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            plat_sdl_present(nullptr);        /* the framebuffer is our backing store */
            break;
        case SDL_WINDOWEVENT_LEAVE:
            sdl->inside = 0;
            plat_sdl_push(PLAT_MSG_POINTER_LEFT, 0, 0, 0);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN: {
        uint32_t vk = plat_sdl_vk(e.key.keysym.sym);
        uint32_t mods = plat_sdl_mods();
        if (vk == PLAT_VK_SPACE && (mods & PLAT_MOD_ALT)) {    /* Alt+Space: the window menu */
            // The key itself is not reported; only the chosen command is, if there is one.
            uint32_t id = plat_sdl_window_menu(0, 0);
            if (id)
                plat_sdl_push(PLAT_MSG_COMMAND, id, 0, 0);
            break;
        }
        if (!vk)
            break;
        plat_sdl_push(PLAT_MSG_KEY_DOWN, vk, 0, 0);
        /* printable characters come as text; control characters from the key */
        int control = vk == PLAT_VK_BACK || vk == PLAT_VK_TAB || vk == PLAT_VK_RETURN || vk == PLAT_VK_ESCAPE ||
                      ((mods & PLAT_MOD_CTRL) && !(mods & PLAT_MOD_ALT) && vk >= 'A' && vk <= 'Z');
        // Queued after its KEY_DOWN, so the key arrives before its character. Ctrl+Alt is left out
        // because AltGr can show up as that pair, and its characters come as SDL_TEXTINPUT.
        if (control)
            plat_sdl_push(PLAT_MSG_CHAR, plat_key_char(vk, mods), 0, 0);
        break;
    }
    case SDL_KEYUP: {
        uint32_t vk = plat_sdl_vk(e.key.keysym.sym);
        if (vk)
            plat_sdl_push(PLAT_MSG_KEY_UP, vk, 0, 0);
        break;
    }
    case SDL_TEXTINPUT: {
        uint32_t mods = plat_sdl_mods();
        // Ctrl with a letter has already sent its character from the key-down case; letting text
        // through here could send it twice.
        if ((mods & PLAT_MOD_CTRL) && !(mods & PLAT_MOD_ALT))
            break;
        /* UTF-8 to Latin-1; characters beyond it are dropped */
        const unsigned char *s = reinterpret_cast<const unsigned char *>(e.text.text);
        while (*s) {
            uint32_t c = *s++;
            // Two-byte sequences are decoded: C3 A9 gives (3 << 6) | 0x29 = 0xE9. One such as C4
            // 80 gives 0x100 and is dropped by the range test below.
            if (c >= 0xC0 && c < 0xE0 && (*s & 0xC0) == 0x80)
                c = ((c & 0x1F) << 6) | (*s++ & 0x3F);
            else if (c >= 0x80) {
                // Skips the continuation bytes of a longer sequence, so that E2 82 AC vanishes
                // whole instead of leaving stray bytes to be looked at.
                while ((*s & 0xC0) == 0x80)
                    s++;
                continue;
            }
            // Control codes and 127 are kept out, as the key-down case is their source.
            if (c >= 32 && c < 256 && c != 127)
                plat_sdl_push(PLAT_MSG_CHAR, c, 0, 0);
        }
        break;
    }
    case SDL_MOUSEMOTION:
        sdl->inside = 1;
        plat_sdl_push(PLAT_MSG_MOUSE_MOVE, 0, e.motion.x, e.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        uint32_t b;
        if (e.button.button == SDL_BUTTON_LEFT) b = PLAT_BTN_LEFT;
        else if (e.button.button == SDL_BUTTON_RIGHT) b = PLAT_BTN_RIGHT;
        else if (e.button.button == SDL_BUTTON_MIDDLE) b = PLAT_BTN_MIDDLE;
        else break;
        // Both press and release are swallowed, so the program never sees half of a click; the
        // menu opens on the press.
        if (b == PLAT_BTN_RIGHT && (plat_sdl_mods() & PLAT_MOD_ALT)) {   /* Alt+right click: the window menu */
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                uint32_t id = plat_sdl_window_menu(e.button.x, e.button.y);
                if (id)
                    plat_sdl_push(PLAT_MSG_COMMAND, id, 0, 0);
            }
            break;
        }
        plat_sdl_push(e.type == SDL_MOUSEBUTTONDOWN ? PLAT_MSG_BUTTON_DOWN : PLAT_MSG_BUTTON_UP, b,
                      e.button.x, e.button.y);
        break;
    }
    default:
        break;
    }
}

// Returns 1 with a message in m, 0 when there is none for now, and -1 when there is no window. A 0
// can come before wait_ms is over, so callers must not take it for a full timeout.
static int plat_sdl_next(plat_msg *m, uint32_t wait_ms)
{
    for (;;) {
        // Looked at first, so messages already translated go out before SDL is asked for more.
        if (!sdl->input.empty()) {
            *m = sdl->input.front();
            sdl->input.pop_front();
            return 1;
        }
        if (!sdl->win)
            return -1;
        SDL_Event e;
        int got;
        if (wait_ms == 0) {
            /* long computations poll: keep the screen moving with them */
            if (SDL_GetTicks() - sdl->last_present > 40)
                plat_sdl_present(nullptr);
            got = SDL_PollEvent(&e);
        } else if (plat_watch_count() > 0) {
            /* the window's events and the watched descriptors: the event
               queue is looked at between short waits on the descriptors */
            uint32_t left = wait_ms;
            for (;;) {
                got = SDL_PollEvent(&e);
                if (got || left == 0)
                    break;
                // Slices of at most 10 ms bound how long a window event can go unnoticed. A wait
                // of 25 ms becomes 10, 10 and 5, with the event queue polled before each and once
                // at the end.
                uint32_t slice = left < 10 ? left : 10;
                // The -1 means no extra descriptor. This only learns that one is ready or a wake
                // is due; it does not call the watch functions.
                if (plat_watch_block(-1, slice))
                    return 0;        /* the wrappers serve the descriptors */
                // An endless wait is not counted down, or it would run out in the end.
                if (left != PLAT_FOREVER)
                    left -= slice;
            }
        } else if (wait_ms == PLAT_FOREVER) {
            got = SDL_WaitEvent(&e);
        } else {
            // SDL takes the timeout as a signed int, so larger values are cut to its maximum
            // rather than turning negative.
            got = SDL_WaitEventTimeout(&e, wait_ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(wait_ms));
        }
        if (!got)
            return 0;
        plat_sdl_translate(e);
        // With wait_ms 0 the loop goes on to the next event instead, so a poll returns 0 only when
        // SDL has no more events.
        if (sdl->input.empty() && wait_ms != 0)
            return 0;            /* let the wrappers look at the timers again */
    }
}

/* ---- Slots -------------------------------------------------------------- */

static int plat_sdl_init(const plat_options *opt)
{
    // Otherwise SDL would catch SIGINT and SIGTERM and turn them into SDL_QUIT, for which
    // plat_sdl_translate has no case.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    /* the window system's own framebuffer: no renderer that would create the
       window a second time for a graphics context */
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return -1;
    // Value-initialised, so the window, cursors and counters start at zero. When SDL_Init fails,
    // sdl stays null and shutdown has nothing to do.
    sdl = new sdl_state();
    sdl->fixed_w = opt->width;
    sdl->fixed_h = opt->height;
    return 0;
}

static void plat_sdl_shutdown()
{
    // Covers a failed init as well as a second call.
    if (!sdl)
        return;
    for (SDL_Cursor *c : sdl->cursors)
        if (c)
            SDL_FreeCursor(c);
    // Cursors and window belong to SDL and have to go before SDL_Quit.
    if (sdl->win)
        SDL_DestroyWindow(sdl->win);
    delete sdl;
    sdl = nullptr;
    SDL_Quit();
}

/* The usable screen, or the --size rectangle at its top-left. */
static SDL_Rect plat_sdl_usable()
{
    // These values remain as the fallback if SDL cannot report the bounds.
    SDL_Rect u = {0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &u);
    if (sdl->fixed_w > 0) {
        u.w = sdl->fixed_w;
        u.h = sdl->fixed_h;
    }
    return u;
}

static int plat_sdl_window_create(const char *title, int32_t x, int32_t y, int32_t w, int32_t h)
{
    /* the default place is the usable screen itself: the window fills it even
       where no window manager maximises it */
    SDL_Rect u = plat_sdl_usable();
    int px = x == PLAT_DEFAULT_POS ? u.x : x;
    int py = y == PLAT_DEFAULT_POS ? u.y : y;
    // A size of 0 or less counts as the default too.
    int pw = w == PLAT_DEFAULT_POS || w <= 0 ? u.w : w;
    int ph = h == PLAT_DEFAULT_POS || h <= 0 ? u.h : h;
    // Created hidden; plat_sdl_show_max brings it up.
    sdl->win = SDL_CreateWindow(title, px, py, pw, ph, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!sdl->win)
        return -1;
    plat_title_note(title);
    // SDL_TEXTINPUT events, the source of printable characters, come only while text input is on.
    SDL_StartTextInput();
    return plat_fb_resize(pw, ph);
}

static int plat_sdl_show_max()
{
    // A fixed size is set before the window shows, and such a window is never maximised here;
    // without one it is shown first and then maximised.
    if (sdl->fixed_w > 0)
        SDL_SetWindowSize(sdl->win, sdl->fixed_w, sdl->fixed_h);
    SDL_ShowWindow(sdl->win);
    if (sdl->fixed_w <= 0)
        SDL_MaximizeWindow(sdl->win);
    int w, h;
    // Read back because the window manager has the last word on size. A change that comes later
    // arrives as a window event and goes through plat_sdl_resized.
    SDL_GetWindowSize(sdl->win, &w, &h);
    return plat_fb_resize(w, h);
}

static void plat_sdl_window_destroy()
{
    if (sdl->win)
        SDL_DestroyWindow(sdl->win);
    sdl->win = nullptr;
    // Keeps messages of this window from reaching a later one; from here plat_sdl_next returns -1.
    sdl->input.clear();
}

static int plat_sdl_title_set(const char *title)
{
    SDL_SetWindowTitle(sdl->win, title);
    plat_title_note(title);
    return 0;
}

static int plat_sdl_window_rect(plat_rect *out)
{
    // The borders start at 0 in case SDL cannot tell them. SDL reports the client area, so they
    // are added around it: x 100, width 640 and borders of 4 give 96..743 inclusive.
    int x, y, w, h, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(sdl->win, &x, &y);
    SDL_GetWindowSize(sdl->win, &w, &h);
    SDL_GetWindowBordersSize(sdl->win, &top, &left, &bottom, &right);
    *out = {x - left, y - top, x + w + right - 1, y + h + bottom - 1};
    return 0;
}

static int plat_sdl_window_state()
{
    uint32_t f = SDL_GetWindowFlags(sdl->win);
    // Minimised is tested first, so it wins if both flags are set.
    return (f & SDL_WINDOW_MINIMIZED) ? PLAT_SIZE_MINIMIZED : (f & SDL_WINDOW_MAXIMIZED) ? PLAT_SIZE_MAXIMIZED
                                                                                         : PLAT_SIZE_RESTORED;
}

static int plat_sdl_client_origin(int32_t *x, int32_t *y)
{
    int px, py;
    SDL_GetWindowPosition(sdl->win, &px, &py);
    *x = px;
    *y = py;
    return 0;
}

static void plat_sdl_screen_size(int32_t *w, int32_t *h)
{
    SDL_DisplayMode dm;
    // The desktop's full size, not the usable part. If the query fails, the caller's values are
    // left as they were.
    if (sdl->fixed_w > 0) {
        *w = sdl->fixed_w;
        *h = sdl->fixed_h;
    } else if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
        *w = dm.w;
        *h = dm.h;
    }
}

static uint32_t plat_sdl_clock(int) { return SDL_GetTicks(); }
/* Delays and busy waits yield here while something they drew (a flashed
** message, a popup held for a while) must be seen: the window is brought up
** to date at most once a display frame. */
constexpr uint32_t PLAT_SDL_FRAME_MS = 16;
static void plat_sdl_yield()
{
    // Waiting loops can call this as often as they like: a present resets last_present, so the
    // next one is at least 16 ms away.
    if (sdl && sdl->win && SDL_GetTicks() - sdl->last_present >= PLAT_SDL_FRAME_MS)
        plat_sdl_present(nullptr);
    SDL_Delay(0);
}

static void plat_sdl_cursor(int32_t shape)
{
    // The order must match the index worked out below: arrow, wait, own.
    static const SDL_SystemCursor sys[3] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_WAIT, SDL_SYSTEM_CURSOR_CROSSHAIR};
    if (shape == PLAT_CURSOR_NONE) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    int i = shape == PLAT_CURSOR_WAIT ? 1 : shape == PLAT_CURSOR_OWN ? 2 : 0;
    // If creation fails the slot stays null: the shape is left as it was and the next call tries
    // again.
    if (!sdl->cursors[i])
        sdl->cursors[i] = SDL_CreateSystemCursor(sys[i]);
    if (sdl->cursors[i])
        SDL_SetCursor(sdl->cursors[i]);
    // Needed after PLAT_CURSOR_NONE, which hides the pointer until another shape is asked for.
    SDL_ShowCursor(SDL_ENABLE);
}

static int plat_sdl_pointer_pos(int32_t *x, int32_t *y)
{
    int px, py;
    SDL_GetMouseState(&px, &py);
    *x = px;
    *y = py;
    // The position is written in either case; the result says whether the pointer is over the
    // window. The null test matters because without focus and window the two nulls would compare
    // equal.
    return SDL_GetMouseFocus() == sdl->win && sdl->win != nullptr;
}

// There is no file dialog here: the request is left untouched and 0 returned.
static int plat_sdl_file_dialog(plat_file_req *) { return 0; }
static void plat_sdl_beep() {}
static int plat_sdl_script(const char *, const char *) { return -1; }

// Filled by position, so the order must follow plat_slots. Entries of the same signature, such as
// shutdown and yield, could be swapped without the compiler noticing.
const plat_slots plat_sdl_slots = {
    "window",
    plat_sdl_init,
    plat_sdl_shutdown,
    plat_sdl_window_create,
    plat_sdl_show_max,
    plat_sdl_window_destroy,
    plat_sdl_title_set,
    plat_sdl_window_rect,
    plat_sdl_window_state,
    plat_sdl_client_origin,
    plat_sdl_screen_size,
    plat_sdl_next,
    plat_sdl_clock,
    plat_sdl_yield,
    plat_sdl_present,
    plat_sdl_cursor,
    plat_sdl_pointer_pos,
    plat_sdl_message_box,
    plat_sdl_file_dialog,
    plat_sdl_beep,
    plat_sdl_script,
};
#endif
