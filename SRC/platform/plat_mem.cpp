/*
** plat_mem.cpp -- the headless backend: an in-memory framebuffer, input from
** a line-based script and a virtual clock, so that a run (or a test) sees the
** same messages at the same virtual times on every machine.
**
** Invariants:
**  1. Script lines are taken in order. Input lines become messages when the
**     program pumps (waiting or polling); a "wait" line holds everything after
**     it until the virtual clock reaches its end; "screenshot" lines are taken
**     only by a blocking wait, when everything before them has been handled.
**  2. The clock moves only forward: by wait lines, by a blocking wait bounded by
**     the next timer, and by 1 ms at each clock read and each yield.
**  3. Message boxes and file dialogs take their answer only from the line that
**     comes next; any other line leaves the box to its default.
*/
#include "platform/plat_int.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <unistd.h>

namespace {

// One kind for each form of script line. The kind decides who consumes the line: boxes and file
// dialogs look for MEM_ANSWER, MEM_FILE and MEM_FILE_CANCEL at the front of the queue, and
// plat_mem_next takes the rest.
enum MEM_ITEM : int32_t {
    MEM_KEY, MEM_KEYDOWN, MEM_KEYUP, MEM_TEXT, MEM_MOVE, MEM_LEAVE, MEM_CLICK,
    MEM_DOWN, MEM_UP, MEM_WAIT, MEM_CLOSE, MEM_ENDSESSION, MEM_COMMAND, MEM_SIZE,
    MEM_MINIMIZE, MEM_RESTORE, MEM_ANSWER, MEM_FILE, MEM_FILE_CANCEL, MEM_SHOT, MEM_HOLD, MEM_CLIENTS,
};

// One parsed script line. Which fields count depends on kind; a "clients" line keeps its number in
// n, or sets x to 1 for "clients gone".
struct mem_item {
    MEM_ITEM    kind;
    uint32_t    vk, mods, count;   /* keys */
    int32_t     x, y;              /* pointer, size */
    uint32_t    n;                 /* button, ms, command, answer id */
    std::string text;              /* characters, path */
    std::string where;             /* origin:line for reports */
};

// Everything one headless run knows. Lines wait in items until plat_mem_next turns them into
// messages in input, and input is emptied before the next line is looked at.
struct mem_state {
    int32_t                 screen_w = 1024, screen_h = 768;
    // The size while not minimized; minimizing leaves it alone so that a later "restore" line can
    // bring it back.
    int32_t                 win_w, win_h;
    int32_t                 state;
    // Virtual milliseconds, which wrap after about 49.7 days; ends and spans are therefore tested
    // by subtraction, not by comparing two times directly.
    uint32_t                clock;
    uint32_t                mods;            /* modifiers held by keydown lines */
    // The last pointer position, stamped on pushed messages. inside is 0 until the first pointer
    // line and again after "leave".
    int32_t                 px, py, inside;
    std::deque<mem_item>    items;
    std::deque<plat_msg>    input;
    int                     waiting;
    uint32_t                wait_end;
    // Set once the closing message after the last line has been given out; loading another script
    // clears it.
    int                     ended;
    uint32_t                idle_from;
    int32_t                 clients_limit_s;   /* 0: a "clients" line waits as long as it takes */
    int64_t                 clients_from = -1; /* real ms the front "clients" line began */
};

// Owned by plat_mem_init and plat_mem_shutdown and null outside them; the slot functions use it
// without a check, so init must come first.
mem_state *mem;
// Kept outside mem_state so that a new plat_mem_init does not lose the callback.
plat_script_end_fn mem_script_end;

constexpr uint32_t MEM_IDLE_LIMIT = 60000;   /* virtual ms a program may wait after the script */

}  // namespace

void plat_set_script_end(plat_script_end_fn fn) { mem_script_end = fn; }

/* ---- Script ------------------------------------------------------------- */

static int plat_mem_bad(const std::string &where, const char *why)
{
    // The result is fixed at -1 so that a parser can report and fail in one return statement.
    fprintf(stderr, "quirmex: %s: %s\n", where.c_str(), why);
    return -1;
}

static int plat_mem_int(const char *s, int32_t *out)
{
    char *e;
    long v = strtol(s, &e, 10);
    // The whole word must be a number: "12a" and an empty word fail. A value too big for long is
    // clamped by strtol and then fails the range test as well.
    if (e == s || *e || v < -1000000 || v > 1000000)
        return -1;
    *out = static_cast<int32_t>(v);
    return 0;
}

static int plat_mem_button(const std::string &w, uint32_t *out)
{
    // The button word is optional, so "click 10 20" means the left button.
    if (w.empty() || w == "left") *out = PLAT_BTN_LEFT;
    else if (w == "right")        *out = PLAT_BTN_RIGHT;
    else if (w == "middle")       *out = PLAT_BTN_MIDDLE;
    else return -1;
    return 0;
}

/* "ctrl+c" -> modifiers and the key; "x3" after it repeats. */
static int plat_mem_keys(const std::string &keys, mem_item *it)
{
    size_t i = 0;
    it->mods = 0;
    for (;;) {
        size_t j = keys.find('+', i);
        std::string name = keys.substr(i, j == std::string::npos ? std::string::npos : j - i);
        uint32_t vk;
        if (name.empty() && j != std::string::npos) {   /* "+" itself is not a key name */
            return -1;
        }
        if (plat_key_from_name(name.c_str(), &vk) != 0)
            return -1;
        // The last name is the key itself and may be a modifier: "shift" alone gives that key with
        // no modifiers. For "ctrl+c" the first pass ends at the "+" in position 4 and sets the
        // control bit, and the second starts at 5 and finds "c".
        if (j == std::string::npos) {
            it->vk = vk;
            return 0;
        }
        // Names before a "+" must be modifiers, so two ordinary keys joined by "+" are refused.
        if (vk == PLAT_VK_SHIFT) it->mods |= PLAT_MOD_SHIFT;
        else if (vk == PLAT_VK_CONTROL) it->mods |= PLAT_MOD_CTRL;
        else if (vk == PLAT_VK_MENU) it->mods |= PLAT_MOD_ALT;
        else return -1;
        i = j + 1;
    }
}

// Appends the decoded characters to out, so the caller passes an empty string. On failure out may
// already hold the part before the bad escape.
static int plat_mem_unescape(const std::string &in, std::string *out)
{
    for (size_t i = 0; i < in.size(); i++) {
        char c = in[i];
        if (c != '\\') {
            *out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape.
        if (++i >= in.size())
            return -1;
        switch (in[i]) {
        case 'n': *out += '\r'; break;      /* Enter gives a carriage return */
        case 't': *out += '\t'; break;
        case 'e': *out += '\x1b'; break;
        case 'b': *out += '\b'; break;
        case '\\': *out += '\\'; break;
        case 'x': {
            // Near the end of the text substr returns fewer than two characters, which the size
            // test below refuses.
            std::string h = in.substr(i + 1, 2);
            if (h.size() != 2 || !isxdigit(static_cast<unsigned char>(h[0])) || !isxdigit(static_cast<unsigned char>(h[1])))
                return -1;
            *out += static_cast<char>(strtol(h.c_str(), nullptr, 16));
            // Steps over the two digits; the loop's own increment then leaves the last one.
            // "\x41b" gives "A" and then "b".
            i += 2;
            break;
        }
        default:
            return -1;
        }
    }
    return 0;
}

// Fills it from one line and returns 0, or reports the reason and returns -1. The line must hold
// something other than blanks, since the command word is cut out at the first non-blank;
// plat_mem_script skips empty lines before calling.
static int plat_mem_parse(const std::string &line, const std::string &where, mem_item *it)
{
    std::string cmd, rest;
    size_t b = line.find_first_not_of(" \t");
    size_t e = line.find_first_of(" \t", b);
    cmd = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
    if (e != std::string::npos) {
        size_t r = line.find_first_not_of(" \t", e);
        if (r != std::string::npos)
            rest = line.substr(r);
    }
    // Trailing blanks are dropped, so a text that must end in a space has to write it as \x20.
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();
    /* the words of the rest */
    std::string w[4];
    int nw = 0;
    // Stops at four words, one more than the longest word-based command accepts, so surplus
    // operands still show up in nw and fail the count tests.
    for (size_t i = 0; i < rest.size() && nw < 4;) {
        size_t s = rest.find_first_not_of(" \t", i);
        if (s == std::string::npos)
            break;
        size_t t = rest.find_first_of(" \t", s);
        w[nw++] = rest.substr(s, t == std::string::npos ? std::string::npos : t - s);
        i = t == std::string::npos ? rest.size() : t;
    }
    *it = {};
    it->where = where;
    // Without an "xN" word a key is pressed once.
    it->count = 1;
    if (cmd == "key" || cmd == "keydown" || cmd == "keyup") {
        it->kind = cmd == "key" ? MEM_KEY : cmd == "keydown" ? MEM_KEYDOWN : MEM_KEYUP;
        if (nw < 1 || nw > 2 || plat_mem_keys(w[0], it) != 0)
            return plat_mem_bad(where, "unknown key");
        if (nw == 2) {
            int32_t n;
            // Only "key" can repeat; "x3" is read as a number from its second character, and the
            // count must lie between 1 and 10000.
            if (it->kind != MEM_KEY || w[1][0] != 'x' || plat_mem_int(w[1].c_str() + 1, &n) != 0 || n < 1 || n > 10000)
                return plat_mem_bad(where, "bad repeat count (xN)");
            it->count = static_cast<uint32_t>(n);
        }
        return 0;
    }
    if (cmd == "text") {
        it->kind = MEM_TEXT;
        // Works on rest rather than on the split words, so that blanks inside the text survive.
        if (plat_mem_unescape(rest, &it->text) != 0)
            return plat_mem_bad(where, "bad escape in text");
        return 0;
    }
    if (cmd == "move" || cmd == "click" || cmd == "down" || cmd == "up") {
        it->kind = cmd == "move" ? MEM_MOVE : cmd == "click" ? MEM_CLICK : cmd == "down" ? MEM_DOWN : MEM_UP;
        // A move takes just X and Y; the button lines accept a third word.
        int most = it->kind == MEM_MOVE ? 2 : 3;
        if (nw < 2 || nw > most || plat_mem_int(w[0].c_str(), &it->x) != 0 || plat_mem_int(w[1].c_str(), &it->y) != 0 ||
            (it->kind != MEM_MOVE && plat_mem_button(w[2], &it->n) != 0))
            return plat_mem_bad(where, "expected X Y [left|right|middle]");
        return 0;
    }
    if (cmd == "wait") {
        int32_t ms;
        it->kind = MEM_WAIT;
        // A wait of 0 is accepted; it ends as soon as plat_mem_next looks at it again.
        if (nw != 1 || plat_mem_int(w[0].c_str(), &ms) != 0 || ms < 0)
            return plat_mem_bad(where, "expected wait MS");
        it->n = static_cast<uint32_t>(ms);
        return 0;
    }
    if (cmd == "clients") {
        int32_t n = 0;
        it->kind = MEM_CLIENTS;
        // "gone" waits for the peers to leave instead of for a number of runs; x carries that
        // choice to plat_mem_next.
        if (nw == 1 && w[0] == "gone") {
            it->x = 1;
            return 0;
        }
        if (nw != 1 || plat_mem_int(w[0].c_str(), &n) != 0 || n < 1)
            return plat_mem_bad(where, "expected clients N or clients gone");
        it->n = static_cast<uint32_t>(n);
        return 0;
    }
    if (cmd == "command") {
        int32_t id;
        it->kind = MEM_COMMAND;
        if (nw != 1 || plat_mem_int(w[0].c_str(), &id) != 0 || id < 100 || id > 110)
            return plat_mem_bad(where, "expected command 100..110");
        it->n = static_cast<uint32_t>(id);
        return 0;
    }
    if (cmd == "size") {
        it->kind = MEM_SIZE;
        if (nw != 2 || plat_mem_int(w[0].c_str(), &it->x) != 0 || plat_mem_int(w[1].c_str(), &it->y) != 0 ||
            it->x < 64 || it->y < 64 || it->x > 16384 || it->y > 16384)
            return plat_mem_bad(where, "expected size W H");
        return 0;
    }
    if (cmd == "answer") {
        // The position in this table is the answer id that plat_mem_message_box compares with the
        // box's buttons, so the order matters. Position 0 is left empty so that n == 0 can mean
        // that no name matched.
        static const char *const names[] = {"", "ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
        it->kind = MEM_ANSWER;
        for (uint32_t i = 1; i < 8; i++)
            if (nw == 1 && w[0] == names[i])
                it->n = i;
        if (it->n == 0)
            return plat_mem_bad(where, "expected answer ok|cancel|abort|retry|ignore|yes|no");
        return 0;
    }
    if (cmd == "file" || cmd == "screenshot") {
        it->kind = cmd == "file" ? MEM_FILE : MEM_SHOT;
        // The whole rest of the line is the name, so it may contain spaces.
        it->text = rest;
        if (rest.empty())
            return plat_mem_bad(where, "expected a file name");
        return 0;
    }
    // Commands that stand alone; any operand after them is an error.
    struct { const char *name; MEM_ITEM kind; } bare[] = {
        {"close", MEM_CLOSE}, {"endsession", MEM_ENDSESSION}, {"leave", MEM_LEAVE},
        {"minimize", MEM_MINIMIZE}, {"restore", MEM_RESTORE}, {"file-cancel", MEM_FILE_CANCEL},
        {"hold", MEM_HOLD},
    };
    for (const auto &k : bare)
        if (cmd == k.name) {
            if (nw != 0)
                return plat_mem_bad(where, "no operands expected");
            it->kind = k.kind;
            return 0;
        }
    return plat_mem_bad(where, "unknown script line");
}

// Parses the whole text into a local queue and only then appends it behind the lines still
// waiting, so a failure leaves the running script as it was.
static int plat_mem_script(const char *text, const char *origin)
{
    std::deque<mem_item> got;
    int line = 0;
    const char *p = text;
    while (*p) {
        const char *e = strchr(p, '\n');
        std::string s = e ? std::string(p, static_cast<size_t>(e - p)) : std::string(p);
        p = e ? e + 1 : p + s.size();
        // Counted before blank and comment lines are skipped, so that reports name the real line
        // of the script.
        line++;
        // Accepts scripts with CR LF line ends.
        if (!s.empty() && s.back() == '\r')
            s.pop_back();
        size_t b = s.find_first_not_of(" \t");
        if (b == std::string::npos || s[b] == '#')
            continue;
        mem_item it;
        if (plat_mem_parse(s, std::string(origin) + ":" + std::to_string(line), &it) != 0)
            return -1;       /* nothing of a bad script is taken */
        got.push_back(std::move(it));
    }
    for (mem_item &it : got)
        mem->items.push_back(std::move(it));
    // With new lines queued, the end of the script has to be reached and announced again.
    mem->ended = 0;
    return 0;
}

/* ---- Input -------------------------------------------------------------- */

static void plat_mem_push(PLAT_MSG type, uint32_t code)
{
    // The position and modifiers are those at the moment the line is expanded, not when the
    // program collects the message.
    plat_msg m = {};
    m.type = type;
    m.code = code;
    m.x = mem->px;
    m.y = mem->py;
    m.mods = mem->mods;
    mem->input.push_back(m);
}

static void plat_mem_point(int32_t x, int32_t y)
{
    // A move to the place where the pointer already is sends nothing, but after a "leave" the same
    // point counts as entering again.
    if (mem->inside && x == mem->px && y == mem->py)
        return;
    mem->px = x;
    mem->py = y;
    mem->inside = 1;
    plat_mem_push(PLAT_MSG_MOUSE_MOVE, 0);
}

static uint32_t plat_mem_mod_bit(uint32_t vk)
{
    if (vk == PLAT_VK_SHIFT) return PLAT_MOD_SHIFT;
    if (vk == PLAT_VK_CONTROL) return PLAT_MOD_CTRL;
    return vk == PLAT_VK_MENU ? static_cast<uint32_t>(PLAT_MOD_ALT) : 0;
}

static void plat_mem_key_down(uint32_t vk)
{
    // Pushed before the modifier bit is set, so the message for pressing Control does not yet
    // carry Control; the character lookup below does see it.
    plat_mem_push(PLAT_MSG_KEY_DOWN, vk);
    mem->mods |= plat_mem_mod_bit(vk);
    // With Alt held no character follows the key.
    uint8_t c = (mem->mods & PLAT_MOD_ALT) ? 0 : plat_key_char(vk, mem->mods);
    if (c)
        plat_mem_push(PLAT_MSG_CHAR, c);
}

static void plat_mem_key_up(uint32_t vk)
{
    // Cleared before the push, so the release message of a modifier no longer shows it as held.
    mem->mods &= ~plat_mem_mod_bit(vk);
    plat_mem_push(PLAT_MSG_KEY_UP, vk);
}

static void plat_mem_resize(int32_t w, int32_t h, uint32_t kind)
{
    // Minimizing keeps the stored size and the framebuffer; just the message reports 0 by 0.
    if (kind != PLAT_SIZE_MINIMIZED) {
        mem->win_w = w;
        mem->win_h = h;
        plat_fb_resize(w, h);
    }
    mem->state = static_cast<int32_t>(kind);
    plat_msg m = {};
    m.type = PLAT_MSG_SIZE;
    m.code = kind;
    m.w = kind == PLAT_SIZE_MINIMIZED ? 0 : w;
    m.h = kind == PLAT_SIZE_MINIMIZED ? 0 : h;
    mem->input.push_back(m);
}

/* Turns one input line into its messages. */
static void plat_mem_expand(const mem_item &it)
{
    // Modifiers go down in this order and come up in reverse. "ctrl+c" gives Control down, C down,
    // a character if the key has one, C up, Control up, and "x3" repeats the whole sequence.
    static const uint32_t mod_keys[3][2] = {
        {PLAT_MOD_CTRL, PLAT_VK_CONTROL}, {PLAT_MOD_SHIFT, PLAT_VK_SHIFT}, {PLAT_MOD_ALT, PLAT_VK_MENU}};
    switch (it.kind) {
    case MEM_KEY:
        for (uint32_t n = 0; n < it.count; n++) {
            for (const auto &k : mod_keys)
                if (it.mods & k[0])
                    plat_mem_key_down(k[1]);
            plat_mem_key_down(it.vk);
            plat_mem_key_up(it.vk);
            for (int i = 2; i >= 0; i--)
                if (it.mods & mod_keys[i][0])
                    plat_mem_key_up(mod_keys[i][1]);
        }
        break;
    case MEM_KEYDOWN: plat_mem_key_down(it.vk); break;
    case MEM_KEYUP:   plat_mem_key_up(it.vk); break;
    case MEM_TEXT:
        // The cast keeps bytes above 127 from turning into huge codes through sign extension.
        for (char c : it.text)
            plat_mem_push(PLAT_MSG_CHAR, static_cast<uint8_t>(c));
        break;
    case MEM_MOVE:  plat_mem_point(it.x, it.y); break;
    case MEM_LEAVE:
        mem->inside = 0;
        plat_mem_push(PLAT_MSG_POINTER_LEFT, 0);
        break;
    case MEM_CLICK:
    case MEM_DOWN:
    case MEM_UP:
        // The pointer moves first, so the button message carries the new position. A click then
        // runs both tests below, "down" just the first and "up" just the second.
        plat_mem_point(it.x, it.y);
        if (it.kind != MEM_UP)
            plat_mem_push(PLAT_MSG_BUTTON_DOWN, it.n);
        if (it.kind != MEM_DOWN)
            plat_mem_push(PLAT_MSG_BUTTON_UP, it.n);
        break;
    case MEM_CLOSE:      plat_mem_push(PLAT_MSG_CLOSE, 0); break;
    case MEM_ENDSESSION: plat_mem_push(PLAT_MSG_END_SESSION, 0); break;
    case MEM_COMMAND:    plat_mem_push(PLAT_MSG_COMMAND, it.n); break;
    case MEM_SIZE:       plat_mem_resize(it.x, it.y, PLAT_SIZE_RESTORED); break;
    case MEM_MINIMIZE:   plat_mem_resize(mem->win_w, mem->win_h, PLAT_SIZE_MINIMIZED); break;
    case MEM_RESTORE:    plat_mem_resize(mem->win_w, mem->win_h, PLAT_SIZE_RESTORED); break;
    default:             break;
    }
}

// A failed screenshot is reported and noted through plat_shot_failed, and the script goes on.
static void plat_mem_shot(const char *path)
{
    if (plat_screenshot(path) != 0) {
        fprintf(stderr, "quirmex: cannot write the screenshot %s\n", path);
        plat_shot_failed();
    }
}

// Written by a signal handler and read by the loop in plat_mem_hold, hence volatile and
// sig_atomic_t.
static volatile sig_atomic_t mem_resumed;
static void plat_mem_on_resume(int) { mem_resumed = 1; }

static void plat_mem_hold()
{
    struct sigaction sa = {};
    sa.sa_handler = plat_mem_on_resume;
    sigaction(SIGUSR1, &sa, nullptr);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    // SIGUSR1 is blocked before the flag is tested. Otherwise a signal arriving between the test
    // and the sleep would be used up and the program would sleep on.
    sigprocmask(SIG_BLOCK, &block, &old);
    // The mask for sleeping opens SIGUSR1 even if the caller had it blocked; sigsuspend installs
    // it and sleeps in one step.
    sigset_t wait = old;
    sigdelset(&wait, SIGUSR1);
    while (!mem_resumed)
        sigsuspend(&wait);
    // Reset for the next "hold" line. The handler stays installed, so a signal that comes between
    // two holds lets the second one pass at once.
    mem_resumed = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

/* The run ends with status: the program's own end first, then the exit. */
[[noreturn]] static void plat_mem_end(int status)
{
    // The callback is cleared before it is called, so that an end reached again from inside it
    // goes straight to exit.
    if (plat_script_end_fn fn = mem_script_end) {
        mem_script_end = nullptr;
        fn(status);
    }
    exit(status);
}

// Returns 1 with a message in m, or 0 when the caller should look at its timers or other work.
// wait_ms 0 is a poll. The order is fixed: queued messages, a running wait, the next script line,
// then the end of the script.
static int plat_mem_next(plat_msg *m, uint32_t wait_ms)
{
    for (;;) {
        if (!mem->input.empty()) {
            *m = mem->input.front();
            mem->input.pop_front();
            return 1;
        }
        if (mem->waiting) {
            uint32_t left = mem->wait_end - mem->clock;
            // Read as signed, because clock reads and yields may carry the clock past the end:
            // wait_end 1005 with clock 1010 gives -5, which counts as over.
            if (static_cast<int32_t>(left) <= 0) {
                mem->waiting = 0;
                continue;
            }
            if (wait_ms == 0)
                return 0;
            // Moves by the smaller of the two spans: with 100 ms left and a timer due in 16, the
            // clock advances 16 and the remaining 84 wait for later calls.
            mem->clock += wait_ms < left ? wait_ms : left;
            return 0;                            /* the wrappers fire the timers now due */
        }
        if (!mem->items.empty()) {
            mem_item &it = mem->items.front();
            if ((it.kind == MEM_SHOT || it.kind == MEM_HOLD || it.kind == MEM_CLIENTS) && wait_ms == 0)
                return 0;                        /* invariant 1 */
            if (it.kind == MEM_CLIENTS) {
                /* real time passes here: the peers are other processes */
                uint32_t runs;
                int32_t peers;
                int seen;
                plat_clients_get(&runs, &peers, &seen);
                // "gone" needs seen as well as zero peers, so a count of zero alone does not
                // satisfy it.
                bool done = it.x ? (seen && peers == 0) : runs >= it.n;
                timespec now;
                clock_gettime(CLOCK_MONOTONIC, &now);
                int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
                // The start is noted on the first try and kept over the returns below, so the
                // limit covers the whole wait for this line; passing the line resets it to -1.
                if (mem->clients_from < 0)
                    mem->clients_from = ms;
                if (done) {
                    mem->clients_from = -1;
                    mem->items.pop_front();
                    continue;
                }
                /* no success by default: a limit is asked for, and its end is a failure */
                if (mem->clients_limit_s > 0 && ms - mem->clients_from >= mem->clients_limit_s * 1000LL) {
                    fprintf(stderr, "quirmex: %s: the clients did not finish within %d s\n", it.where.c_str(),
                            static_cast<int>(mem->clients_limit_s));
                    plat_mem_end(PLAT_EXIT_CLIENTS_WAIT);
                }
                // The virtual clock is left alone in this branch, and the line stays at the front
                // to be tested again on the next blocking call.
                plat_watch_block(-1, 200);
                return 0;                        /* the wrappers serve what is ready */
            }
            if (it.kind == MEM_HOLD) {
                /* the program stays as it is, its clock stopped, until
                   SIGUSR1 lets it go on or another signal ends it: a test's
                   way to act while the program is in a known state */
                mem->items.pop_front();
                plat_mem_hold();
                continue;
            }
            // Moved out because pop_front destroys the element that the reference names.
            mem_item now = std::move(it);
            mem->items.pop_front();
            if (now.kind == MEM_WAIT) {
                mem->waiting = 1;
                // "wait 250" read at clock 1000 sets the end to 1250; the next pass of the loop
                // begins the waiting.
                mem->wait_end = mem->clock + now.n;
            } else if (now.kind == MEM_SHOT) {
                plat_mem_shot(now.text.c_str());
            } else if (now.kind == MEM_ANSWER || now.kind == MEM_FILE || now.kind == MEM_FILE_CANCEL) {
                // A box or dialog takes its answer while it is open, so one that reaches this
                // point has nothing to answer. Dropping it keeps the lines behind it moving.
                fprintf(stderr, "quirmex: %s: no box or dialog is open; line skipped\n", now.where.c_str());
            } else {
                plat_mem_expand(now);
            }
            continue;
        }
        // Polling never ends the script; the closing message and the idle limit need a blocking
        // wait.
        if (wait_ms == 0)
            return 0;
        // The first blocking wait after the last line takes the final screenshot, if a path is
        // set, and sends one close message.
        if (!mem->ended) {
            /* the script is over: the user closes the window */
            mem->ended = 1;
            mem->idle_from = mem->clock;
            if (plat_screenshot_path())
                plat_mem_shot(plat_screenshot_path());
            *m = {};
            m->type = PLAT_MSG_CLOSE;
            return 1;
        }
        // After that close the program may still run timers for a while. With 59990 ms already
        // idle, a wait of 20 makes 60010, passes the limit and ends the run; an unbounded wait
        // ends it at once.
        if (wait_ms != PLAT_FOREVER && mem->clock - mem->idle_from + wait_ms <= MEM_IDLE_LIMIT) {
            mem->clock += wait_ms;
            return 0;
        }
        fprintf(stderr, "quirmex: the input script has ended and the program still waits for input\n");
        plat_mem_end(PLAT_EXIT_SCRIPT_WAIT);
    }
}

/* ---- Slots -------------------------------------------------------------- */

static int plat_mem_init(const plat_options *opt)
{
    // A repeated init starts from fresh state; deleting a null pointer does nothing.
    delete mem;
    mem = new mem_state();
    mem->clients_limit_s = opt->clients_limit_s;
    // Both sizes must be positive, or the default screen stays.
    if (opt->width > 0 && opt->height > 0) {
        mem->screen_w = opt->width;
        mem->screen_h = opt->height;
    }
    return 0;
}

static void plat_mem_shutdown()
{
    delete mem;
    mem = nullptr;
}

static int plat_mem_window_create(const char *title, int32_t, int32_t, int32_t w, int32_t h)
{
    // A size that is missing, not positive or larger than the screen becomes three quarters of the
    // screen: 768 by 576 on the default 1024 by 768.
    mem->win_w = (w > 0 && w != PLAT_DEFAULT_POS && w <= mem->screen_w) ? w : mem->screen_w * 3 / 4;
    mem->win_h = (h > 0 && h != PLAT_DEFAULT_POS && h <= mem->screen_h) ? h : mem->screen_h * 3 / 4;
    mem->state = PLAT_SIZE_RESTORED;
    plat_title_note(title);
    return plat_fb_resize(mem->win_w, mem->win_h);
}

// Changes size and state directly and queues no size message, unlike plat_mem_resize.
static int plat_mem_show_max()
{
    mem->win_w = mem->screen_w;
    mem->win_h = mem->screen_h;
    mem->state = PLAT_SIZE_MAXIMIZED;
    return plat_fb_resize(mem->win_w, mem->win_h);
}

static void plat_mem_window_destroy()
{
    // Messages not yet collected go with the window; script lines still waiting are kept.
    mem->input.clear();
}

static int plat_mem_title_set(const char *title)
{
    plat_title_note(title);
    return 0;
}

// The corners are inclusive: a 768 by 576 window gives 767 and 575.
static int plat_mem_window_rect(plat_rect *out)
{
    *out = {0, 0, mem->win_w - 1, mem->win_h - 1};
    return 0;
}

static int plat_mem_window_state() { return mem->state; }

static int plat_mem_client_origin(int32_t *x, int32_t *y)
{
    *x = *y = 0;
    return 0;
}

static void plat_mem_screen_size(int32_t *w, int32_t *h)
{
    *w = mem->screen_w;
    *h = mem->screen_h;
}

// Returns the time before the step: at 500 an advancing read gives 500 and leaves 501. A loop that
// spins until some time has passed therefore comes to an end.
static uint32_t plat_mem_clock(int advance)
{
    uint32_t t = mem->clock;
    mem->clock += advance ? 1 : 0;
    return t;
}

static void plat_mem_yield() { mem->clock++; }
static void plat_mem_present(const plat_rect *) {}
static void plat_mem_cursor(int32_t) {}

static int plat_mem_pointer_pos(int32_t *x, int32_t *y)
{
    *x = mem->px;
    *y = mem->py;
    // The position is filled in either way; the result tells whether the pointer is inside the
    // window.
    return mem->inside;
}

static int plat_mem_message_box(const char *title, const char *text, int32_t buttons, int32_t def)
{
    int32_t ids[3];
    int n = plat_mb_buttons(buttons, ids);
    // def is a position among the box's buttons, not an answer id; one out of range falls back to
    // the first button.
    int32_t answer = ids[def >= 0 && def < n ? def : 0];
    fprintf(stderr, "%s: %s\n", title, text);
    if (!mem->items.empty() && mem->items.front().kind == MEM_ANSWER) {
        mem_item it = std::move(mem->items.front());
        // The line is used up even when the box lacks that button, so it cannot answer a later box
        // by mistake.
        mem->items.pop_front();
        int ok = 0;
        for (int i = 0; i < n; i++)
            ok |= ids[i] == static_cast<int32_t>(it.n);
        if (ok)
            answer = static_cast<int32_t>(it.n);
        else
            fprintf(stderr, "quirmex: %s: the box has no such button; default taken\n", it.where.c_str());
    }
    fprintf(stderr, "[%s]\n", plat_mb_caption(answer));
    return answer;
}

// Returns 1 with the name copied to req->out, or 0 for cancelled, which is also the result when
// the next line is not a file line.
static int plat_mem_file_dialog(plat_file_req *req)
{
    if (!mem->items.empty() && (mem->items.front().kind == MEM_FILE || mem->items.front().kind == MEM_FILE_CANCEL)) {
        mem_item it = std::move(mem->items.front());
        mem->items.pop_front();
        if (it.kind == MEM_FILE_CANCEL)
            return 0;
        // The size includes the closing zero: a name of 10 characters needs room for 11. One that
        // does not fit cancels the dialog instead of being cut short.
        if (it.text.size() + 1 > req->size) {
            fprintf(stderr, "quirmex: %s: file name too long for the dialog\n", it.where.c_str());
            return 0;
        }
        memcpy(req->out, it.text.c_str(), it.text.size() + 1);
        return 1;
    }
    fprintf(stderr, "quirmex: file dialog \"%s\" has no scripted answer; cancelled\n", req->title ? req->title : "");
    return 0;
}

static void plat_mem_beep() {}

// Filled by position, so the entries must keep the order of plat_slots. Swapping two of the same
// signature, such as plat_mem_show_max and plat_mem_window_state, would still compile.
const plat_slots plat_mem_slots = {
    "headless",
    plat_mem_init,
    plat_mem_shutdown,
    plat_mem_window_create,
    plat_mem_show_max,
    plat_mem_window_destroy,
    plat_mem_title_set,
    plat_mem_window_rect,
    plat_mem_window_state,
    plat_mem_client_origin,
    plat_mem_screen_size,
    plat_mem_next,
    plat_mem_clock,
    plat_mem_yield,
    plat_mem_present,
    plat_mem_cursor,
    plat_mem_pointer_pos,
    plat_mem_message_box,
    plat_mem_file_dialog,
    plat_mem_beep,
    plat_mem_script,
};
