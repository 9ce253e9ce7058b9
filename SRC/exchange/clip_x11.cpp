/*
** clip_x11.cpp -- the clipboard owner: a connection of our own to the X
** server of $DISPLAY with an unmapped window that owns CLIPBOARD. Requests
** are answered from the pumps, which watch the connection; payloads larger
** than one chunk go by the incremental transfer. Another owner taking the
** selection drops ours.
*/
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "exchange/clip.h"
#include "platform/plat.h"
#include "platform/plat_watch.h"

namespace {
/* One incremental transfer under way. */
struct clip_incr {
    // A deletion notice names a window and a property; this pair finds the transfer it belongs to.
    Window   requestor;
    Atom     property, type;
    // Index into cx.items and the bytes of that item already written. The index only holds for the
    // payload the transfer started on, so entries are dropped whenever the items are replaced or
    // cleared.
    size_t   item, sent;
    int      done;          /* the closing empty chunk is out */
};
struct clip_x11_state {
    Display               *dpy;
    Window                 win;
    Atom                   clipboard, targets, incr, timestamp, atom_pair, multiple;
    Time                   owned_at;
    std::vector<clip_item> items;
    // types[i] is the atom of items[i].type. The two lists are filled and cleared together,
    // because clip_x11_answer finds a payload by the index of its type.
    std::vector<Atom>      types;
    std::vector<clip_incr> incr_list;
};
}
static clip_x11_state cx;

static void clip_x11_serve(int, int, void *);

// Xlib's default handler ends the process on a protocol error, which a requestor window destroyed
// before its answer would raise.
static int clip_x11_ignore(Display *, XErrorEvent *) { return 0; }

// Connects on first use and returns at once after that. A null cx.dpy stands for closed, and both
// failure paths leave it null, so the next offer tries again.
static int clip_x11_open()
{
    if (cx.dpy)
        return 0;
    cx.dpy = XOpenDisplay(nullptr);
    if (!cx.dpy)
        return -1;
    XSetErrorHandler(clip_x11_ignore);
    cx.win = XCreateSimpleWindow(cx.dpy, DefaultRootWindow(cx.dpy), 0, 0, 1, 1, 0, 0, 0);
    // Without this mask clip_x11_now would wait forever for its property notice.
    XSelectInput(cx.dpy, cx.win, PropertyChangeMask);
    cx.clipboard = XInternAtom(cx.dpy, "CLIPBOARD", False);
    cx.targets = XInternAtom(cx.dpy, "TARGETS", False);
    cx.incr = XInternAtom(cx.dpy, "INCR", False);
    cx.timestamp = XInternAtom(cx.dpy, "TIMESTAMP", False);
    cx.atom_pair = XInternAtom(cx.dpy, "ATOM_PAIR", False);
    cx.multiple = XInternAtom(cx.dpy, "MULTIPLE", False);
    if (plat_watch_add(ConnectionNumber(cx.dpy), POLLIN, clip_x11_serve, nullptr) != 0) {
        XCloseDisplay(cx.dpy);
        cx.dpy = nullptr;
        return -1;
    }
    return 0;
}

void clip_x11_close()
{
    if (!cx.dpy)
        return;
    // The descriptor is read from the live display, so the watch has to go before the connection
    // closes.
    plat_watch_remove(ConnectionNumber(cx.dpy));
    XCloseDisplay(cx.dpy);
    cx = clip_x11_state{};
}

/* A server time for the ownership: a zero-length append to our own
** property, whose notice carries the time. */
static Time clip_x11_now()
{
    Atom a = XInternAtom(cx.dpy, "QUIRMEX_TIME", False);
    XChangeProperty(cx.dpy, cx.win, a, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    // Sends the buffered append and blocks until the notice comes; selection requests stay queued
    // for clip_x11_drain.
    XWindowEvent(cx.dpy, cx.win, PropertyChangeMask, &e);
    return e.xproperty.time;
}

/* One target into the requestor's property: 1 sent, 0 refused. */
static int clip_x11_answer(Window req, Atom target, Atom property)
{
    if (target == cx.targets) {
        std::vector<Atom> t = {cx.targets, cx.timestamp};
        t.insert(t.end(), cx.types.begin(), cx.types.end());
        // Xlib takes format 32 data as an array of C long, even where long has 64 bits. Atom is an
        // unsigned long, so the vector can be passed as it stands.
        XChangeProperty(cx.dpy, req, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(t.data()), (int)t.size());
        return 1;
    }
    if (target == cx.timestamp) {
        long t = (long)cx.owned_at;
        XChangeProperty(cx.dpy, req, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&t), 1);
        return 1;
    }
    for (size_t i = 0; i < cx.types.size(); i++) {
        if (cx.types[i] != target)
            continue;
        const std::vector<uint8_t> &d = cx.items[i].data;
        // The limit itself still goes whole: 262144 bytes are sent here, 262145 start an
        // incremental transfer.
        if (d.size() <= CLIP_X11_CHUNK) {
            XChangeProperty(cx.dpy, req, property, target, 8, PropModeReplace, d.data(), (int)d.size());
            return 1;
        }
        /* the size first; each chunk when the requestor has taken the last */
        long n = (long)d.size();
        // Selected before the INCR property is written, so that the requestor's deletion of it,
        // which asks for the first chunk, cannot be missed.
        XSelectInput(cx.dpy, req, PropertyChangeMask);
        XChangeProperty(cx.dpy, req, property, cx.incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&n), 1);
        cx.incr_list.push_back({req, property, target, i, 0, 0});
        return 1;
    }
    return 0;
}

static void clip_x11_request(const XSelectionRequestEvent &r)
{
    XSelectionEvent ev = {};
    ev.type = SelectionNotify;
    ev.display = r.display;
    ev.requestor = r.requestor;
    ev.selection = r.selection;
    ev.target = r.target;
    ev.time = r.time;
    // None tells the requestor it was refused. It is replaced only once the data, or the INCR
    // size, has been written.
    ev.property = None;
    Atom property = r.property != None ? r.property : r.target;     /* obsolete clients */
    // A request stamped before we took ownership was meant for an earlier owner and is refused;
    // CurrentTime carries no stamp to compare.
    if (r.selection == cx.clipboard && !cx.items.empty() &&
        (r.time == CurrentTime || r.time >= cx.owned_at)) {
        if (r.target == cx.multiple && r.property != None) {
            Atom type;
            int format;
            unsigned long n = 0, left;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(cx.dpy, r.requestor, r.property, 0, 1 << 16, False, cx.atom_pair, &type,
                                   &format, &n, &left, &data) == Success && data && format == 32) {
                Atom *pairs = reinterpret_cast<Atom *>(data);
                // The list holds target and property in turn, and an odd atom at the end is
                // skipped. A refused pair gets None as its property, and the list is written back
                // so that the requestor sees which ones failed.
                for (unsigned long i = 0; i + 1 < n; i += 2)
                    if (!clip_x11_answer(r.requestor, pairs[i], pairs[i + 1]))
                        pairs[i + 1] = None;
                XChangeProperty(cx.dpy, r.requestor, r.property, cx.atom_pair, 32, PropModeReplace, data, (int)n);
                ev.property = r.property;
            }
            if (data)
                XFree(data);
        } else if (clip_x11_answer(r.requestor, r.target, property)) {
            ev.property = property;
        }
    }
    XSendEvent(cx.dpy, r.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&ev));
}

/* The requestor deleted the property: the next chunk, or the empty end. */
static void clip_x11_incr_step(const XPropertyEvent &p)
{
    // Our own chunk writes raise notices too, with the state PropertyNewValue. Acting on those
    // would overwrite a chunk before it was read.
    if (p.state != PropertyDelete)
        return;
    for (size_t k = 0; k < cx.incr_list.size(); k++) {
        clip_incr &t = cx.incr_list[k];
        if (t.requestor != p.window || t.property != p.atom)
            continue;
        if (t.done || t.item >= cx.items.size()) {
            XSelectInput(cx.dpy, t.requestor, NoEventMask);
            cx.incr_list.erase(cx.incr_list.begin() + (long)k);
            return;
        }
        const std::vector<uint8_t> &d = cx.items[t.item].data;
        // For 600000 bytes the steps write 262144, 262144, 75712 and then 0 bytes. The empty write
        // sets done, and its deletion removes the entry.
        size_t n = std::min(CLIP_X11_CHUNK, d.size() - t.sent);
        XChangeProperty(cx.dpy, t.requestor, t.property, t.type, 8, PropModeReplace, d.data() + t.sent, (int)n);
        t.sent += n;
        t.done = n == 0;
        return;
    }
}

static void clip_x11_event(XEvent &e)
{
    if (e.type == SelectionRequest)
        clip_x11_request(e.xselectionrequest);
    else if (e.type == SelectionClear && e.xselectionclear.selection == cx.clipboard) {
        cx.items.clear();
        cx.types.clear();
        cx.incr_list.clear();
    } else if (e.type == PropertyNotify && e.xproperty.window != cx.win)
        clip_x11_incr_step(e.xproperty);
}

static void clip_x11_drain()
{
    while (cx.dpy && XPending(cx.dpy)) {
        XEvent e;
        XNextEvent(cx.dpy, &e);
        clip_x11_event(e);
    }
    if (cx.dpy)
        XFlush(cx.dpy);
}

static void clip_x11_serve(int, int, void *) { clip_x11_drain(); }

int clip_x11_offer(std::vector<clip_item> *items)
{
    if (clip_x11_open() != 0)
        return -1;
    // Requests already waiting are answered from the old payload before it is replaced.
    clip_x11_drain();
    Time now = clip_x11_now();
    XSetSelectionOwner(cx.dpy, cx.clipboard, cx.win, now);
    // XSetSelectionOwner reports no failure, so the owner is asked for. On a mismatch the caller's
    // items have not been moved from.
    if (XGetSelectionOwner(cx.dpy, cx.clipboard) != cx.win) {
        clip_x11_drain();
        return -1;
    }
    /* an earlier transfer of the replaced payload ends with it */
    for (clip_incr &t : cx.incr_list)
        XSelectInput(cx.dpy, t.requestor, NoEventMask);
    cx.incr_list.clear();
    cx.owned_at = now;
    cx.items = std::move(*items);
    cx.types.clear();
    for (const clip_item &it : cx.items)
        cx.types.push_back(XInternAtom(cx.dpy, it.type.c_str(), False));
    // The round trips above may have read events into Xlib's own queue, where a poll of the
    // descriptor no longer sees them.
    clip_x11_drain();
    return 0;
}
