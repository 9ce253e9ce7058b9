// A private X server for the window tests: Xvfb started on a free display
// (it reports the number itself), stopped when the test ends.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

struct xvfb {
    pid_t       pid = -1;
    std::string display;     // ":N"
    Display    *dpy = nullptr;

    // A test that stops on a failed assertion still takes its server down.
    xvfb() = default;
    xvfb(const xvfb &) = delete;
    xvfb &operator=(const xvfb &) = delete;
    ~xvfb();
};

// 0 with the server running and a connection open, -1 when Xvfb is missing.
inline int xvfb_start(xvfb *x, const char *geometry)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", geometry,
                                     "-nolisten", "tcp", "-noreset"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    // Neither output stays on the test's pipe, or ctest would wait for a
    // server left behind.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&x->pid, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        x->pid = -1;
        return -1;
    }
    std::string num;
    struct pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        num += c;
    close(fds[0]);
    if (num.empty())
        return -1;
    x->display = ":" + num;
    x->dpy = XOpenDisplay(x->display.c_str());
    return x->dpy ? 0 : -1;
}

inline void xvfb_stop(xvfb *x)
{
    if (x->dpy)
        XCloseDisplay(x->dpy);
    x->dpy = nullptr;
    if (x->pid > 0) {
        kill(x->pid, SIGTERM);
        waitpid(x->pid, nullptr, 0);
    }
    x->pid = -1;
}

inline xvfb::~xvfb()
{
    xvfb_stop(this);
}

// The program beside the tests started on the server's display (in dir when
// one is given, so that a configuration file there is found first): its pid,
// or -1 when it cannot be started.
// A scratch directory holding the shipped configuration (its autosave
// files go there, away from other running instances and their leftovers),
// with lines starting with a key replaced when one is given; "" on failure.
inline std::string xvfb_scratch_dir(const char *key = nullptr, const char *line = nullptr)
{
    char tmpl[] = "/tmp/qx_xvfb_XXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (!dir)
        return "";
    std::ifstream in(std::string(getenv("QX_BIN_DIR")) + "/quirmex.cfg");
    std::ostringstream out;
    std::string l;
    while (std::getline(in, l))
        out << (key && l.rfind(key, 0) == 0 ? std::string(line) : l) << '\n';
    std::ofstream(std::string(dir) + "/quirmex.cfg") << out.str();
    return dir;
}

inline void xvfb_remove_dir(const std::string &dir)
{
    std::string rm = "rm -rf '" + dir + "'";
    (void)!system(rm.c_str());
}

inline pid_t xvfb_spawn_program(const xvfb *x, const char *dir = nullptr)
{
    std::string exe = std::string(getenv("QX_BIN_DIR")) + "/quirmex";
    std::vector<std::string> env = {"DISPLAY=" + x->display, "ASAN_OPTIONS=detect_leaks=0",
                                    "PATH=/usr/bin:/bin", "HOME=/tmp"};
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char *argv[] = {exe.data(), nullptr};
    pid_t pid;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (dir)
        posix_spawn_file_actions_addchdir_np(&fa, dir);
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// A key pressed and released in the window, as the X server would send it.
inline void xvfb_send_key(Display *d, Window w, KeySym sym)
{
    XEvent e = {};
    e.xkey.type = KeyPress;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(d, sym);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSendEvent(d, w, True, KeyPressMask, &e);
    e.xkey.type = KeyRelease;
    XSendEvent(d, w, True, KeyReleaseMask, &e);
    XFlush(d);
}

// Waits up to tries * 50 ms for the program to end, calling nudge on the
// first try and every every-th after it (the user repeating a key or a
// click); a program still running then is killed. The pid when it ended by
// itself, else 0; its wait status in *status.
template <class F>
pid_t xvfb_await_exit(pid_t pid, int tries, int every, F nudge, int *status)
{
    *status = -1;
    pid_t done = 0;
    for (int i = 0; i < tries && done == 0; i++) {
        if (i % every == 0)
            nudge();
        usleep(50000);
        done = waitpid(pid, status, WNOHANG);
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, status, 0);
    }
    return done;
}

// The top-level window whose name is title, or 0.
inline Window xvfb_find(Display *d, Window w, const char *title)
{
    char *name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        int same = strcmp(name, title) == 0;
        XFree(name);
        if (same)
            return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; i++)
            found = xvfb_find(d, kids[i], title);
        if (kids)
            XFree(kids);
    }
    return found;
}

// The window manager's delete request (the close box) sent to the window.
inline void xvfb_send_close(Display *d, Window w)
{
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

// X errors (a window going away between two requests) must not end the test.
inline int xvfb_ignore_error(Display *, XErrorEvent *) { return 0; }

// Pixels of a window as they are on the screen, 0xRRGGBB row after row (the
// part inside the screen); empty when it is not shown.
inline std::vector<uint32_t> xvfb_grab(Display *d, Window w, int *width, int *height)
{
    std::vector<uint32_t> px;
    XWindowAttributes a;
    XSetErrorHandler(xvfb_ignore_error);
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return px;
    Window root = DefaultRootWindow(d), child;
    int x0, y0;
    XTranslateCoordinates(d, w, root, 0, 0, &x0, &y0, &child);
    int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    int x1 = std::min(x0 + a.width, sw), y1 = std::min(y0 + a.height, sh);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    if (x1 <= x0 || y1 <= y0)
        return px;
    XImage *img = XGetImage(d, root, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                            AllPlanes, ZPixmap);
    if (!img)
        return px;
    for (int y = 0; y < y1 - y0; y++)
        for (int x = 0; x < x1 - x0; x++)
            px.push_back(static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF);
    XDestroyImage(img);
    *width = x1 - x0;
    *height = y1 - y0;
    return px;
}
