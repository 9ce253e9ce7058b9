/*
** env.cpp -- the periphery tests' program and doubles.
*/
#include "env.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "database/db_v.h"
#include "display/math_consts.h"
#include "framework/app.h"
#include "framework/cfg.h"
#include "framework/dd.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "framework/tbar.h"
#include "framework/timer.h"
#include "framework/wnd.h"
#include "platform/plat.h"

namespace {
// Starts the program headless in a fresh temporary directory and takes it down again, while
// doubles record what was called. program_up writes the test's files there, makes it the current
// directory and runs the start-up steps in order; program_down relies on old_cwd and scratch to
// undo this. The doubles and the prompt hook share the one record behind seen(), which program_up
// resets. Events put in by queue() wait until something reads them, such as drain().
std::string old_cwd, scratch;

// A null text is kept as an empty string, so each prompt event still adds one entry.
int prompt_spy(event *e)
{
    const char *t = static_cast<const char *>(evt_ptr_get(e, 0));
    seen().prompts.push_back(t ? t : "");
    return 0;
}
}  // namespace

// The record is built on the first call, and every caller gets the same one by reference.
seen_rec &seen()
{
    static seen_rec s;
    return s;
}

/* The entity filter dialog, built in parallel: a double that counts. */
int sel_filter_dialog()
{
    seen().filter_calls++;
    return 0;
}

/* The window zoom: a double that looks at its button while it runs. */
int zoom_window()
{
    seen().window_calls++;
    const tbar_button *b = tbar_button_at(2);
    seen().window_flags = b ? b->flags : 0;
    if (b)
        seen().window_pixel = fb_at(b->r.x0 + 3, b->r.y0 + 3);
    return 0;
}

int program_up(const std::vector<std::pair<std::string, std::string>> &cwd_files, bool without_library)
{
    const char *bin = getenv("QX_BIN_DIR");
    if (!bin)
        return -1;
    std::string from = bin;
    seen() = seen_rec{};
    old_cwd = std::filesystem::current_path();
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/qxperiph.XXXXXX";
    if (!mkdtemp(tmpl))
        return -1;
    scratch = tmpl;
    for (const auto &f : cwd_files) {
        FILE *o = fopen((scratch + "/" + f.first).c_str(), "wb");
        if (!o)
            return -1;
        fwrite(f.second.data(), 1, f.second.size(), o);
        fclose(o);
    }
    if (without_library) {
        /* every support file but the picture library, found only here;
           programs of other tests running beside this one add and rename
           files there (logs, temporaries): one gone by the time it is copied
           is none of ours */
        std::error_code ec;
        // copy_file does not overwrite by default, so a file of the same name from cwd_files stays
        // as the test wrote it. Errors go to ec instead of being thrown.
        for (const auto &e : std::filesystem::directory_iterator(bin, ec))
            if (e.is_regular_file(ec) && e.path().filename() != "quirmex.bmp")
                std::filesystem::copy_file(e.path(), scratch + "/" + e.path().filename().string(), ec);
        // Both the quirmex variable and the executable directory are set from this, so neither
        // leads back to the directory that holds the picture library.
        from = scratch;
    }
    std::filesystem::current_path(scratch);
    setenv("quirmex", from.c_str(), 1);
    plat_shutdown();
    plat_options o = {};
    o.backend = PLAT_HEADLESS;
    o.width = PW;
    o.height = PH;
    if (plat_init(&o) != 0 || !wnd_register_class())
        return -1;
    file_set_exe_dir((from + "/").c_str());
    cfg_defaults();
    math_consts_init();
    timer_init();
    hook_init();
    hook_flag_set(EVT_KEY);
    if (mem_init() != 0 || !wnd_create_main())
        return -1;
    if (app_startup("quirmex") != 0)
        return -1;
    evt_drain();
    // Added after the start-up and the drain, so prompts dispatched before this point are not in
    // seen().prompts.
    hook_add(EVT_PROMPT_TEXT, HOOK_ALWAYS, prompt_spy);
    return 0;
}

void program_down()
{
    hook_remove(EVT_PROMPT_TEXT, HOOK_ALWAYS, prompt_spy);
    db_close(nullptr);
    app_shutdown();
    plat_shutdown();
    // Leaves scratch before deleting it, or the process would stand in a directory that no longer
    // exists.
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(scratch);
    unsetenv("quirmex");
}

void script(const std::string &lines) { ASSERT_EQ(plat_script_text(lines.c_str()), 0); }

void queue(uint32_t type, uint32_t p0, uint32_t p1)
{
    event e = {type, {p0, p1, 0, 0, 0, 0}};
    qenter(&e);
}

void drain()
{
    event e;
    // Events that a handler queues meanwhile are dispatched too; the loop ends when the queue is
    // empty.
    while (qread(&e))
        evt_dispatch(&e);
}

std::vector<uint32_t> fb_copy()
{
    plat_surface s;
    plat_framebuffer(&s);
    std::vector<uint32_t> v;
    // Copies width pixels from each row and skips the rest of the stride, so pixel (x, y) ends up
    // at y * width + x.
    for (int y = 0; y < s.height; y++)
        v.insert(v.end(), s.pixels + (size_t)y * s.stride, s.pixels + (size_t)y * s.stride + s.width);
    return v;
}

uint32_t fb_at(int x, int y)
{
    plat_surface s;
    plat_framebuffer(&s);
    // The mask drops the top byte, leaving 24 bits of colour to compare. The point must lie within
    // the surface.
    return s.pixels[(size_t)y * s.stride + x] & 0xFFFFFF;
}

std::string read_file(const std::string &path)
{
    std::string r;
    FILE *f = fopen(path.c_str(), "rb");
    // A file that cannot be opened reads the same as an empty one.
    if (!f)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        r.append(buf, n);
    fclose(f);
    return r;
}

std::string run_rescomp(const char *kind, const std::string &src, std::string *out_bytes, std::string *err)
{
    const char *bin = getenv("QX_BIN_DIR");
    std::string dir = testing::TempDir();
    /* ctest runs tests as processes side by side: names of this process */
    std::string tag = std::to_string(getpid());
    std::string in = dir + "qx_periph_src_" + tag + ".txt", out = dir + "qx_periph_out_" + tag + ".bin";
    FILE *f = fopen(in.c_str(), "wb");
    fwrite(src.data(), 1, src.size(), f);
    fclose(f);
    // With the old output gone, a compile that writes nothing leaves out_bytes empty.
    remove(out.c_str());
    std::string cmd = std::string(bin) + "/../tools/rescomp " + kind + " " + in + " " + out + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    char buf[512];
    err->clear();
    while (p && fgets(buf, sizeof buf, p))
        *err += buf;
    // If the pipe did not open, -1 does not count as a normal exit, and the result is "failed".
    int status = p ? pclose(p) : -1;
    *out_bytes = read_file(out);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ok" : "failed";
}
