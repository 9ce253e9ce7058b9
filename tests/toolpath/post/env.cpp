#include "env.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "../../curves/msg_log.h"
#include "framework/cfg.h"
#include "framework/evt.h"
#include "framework/file.h"
#include "framework/mem.h"
#include "platform/plat.h"

std::vector<std::string> call_log;
std::deque<std::string> dlg_answers;
int dlg_asks;
int machine_type = 3;
std::deque<int> menu_answers;
std::vector<std::string> menu_texts(12);

void log_reset()
{
    call_log.clear();
    error_args.clear();
    dlg_answers.clear();
    dlg_asks = 0;
    menu_answers.clear();
    menu_texts.assign(12, "");
}

int log_count(const std::string &prefix)
{
    int n = 0;
    for (const std::string &s : call_log)
        n += s.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::string scratch()
{
    char t[] = "/tmp/qx_post_XXXXXX";
    return mkdtemp(t);
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

const char *msg_get(int n)
{
    static char text[5][32];
    static int slot;
    slot = (slot + 1) % 5;
    std::snprintf(text[slot], sizeof text[slot], "#%d", n);
    return text[slot];
}
void msg_prompt_text(const char *format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    call_log.push_back(std::string("status ") + buf);
}
void msg_prompt2_args(int, const msg_arg *, int) {}
void msg_is_device(const char *) { call_log.push_back("error 628"); }

int nc_cut_menu_index() { return machine_type; }
void menu_set_text(int i, const char *text)
{
    if (i >= 0 && i < 12)
        menu_texts[(size_t)i] = text;
}
void menu_override_save() {}
void menu_override_restore() {}
int menu(int n, int, int, ...)
{
    call_log.push_back("menu " + std::to_string(n));
    if (menu_answers.empty())
        return 32;
    int r = menu_answers.front();
    menu_answers.pop_front();
    return r;
}
void menu_back() { call_log.push_back("back"); }
void menu_escape() { call_log.push_back("escape"); }
int wait_key_or_click(uint32_t) { call_log.push_back("wait"); return 0; }
int sys_error_box(int, const char *, int, int) { call_log.push_back("start failed"); return 0; }

int file_dlg_ask(int slot, int save)
{
    dlg_asks++;
    call_log.push_back("ask " + std::to_string(slot) + (save ? " save" : ""));
    if (dlg_answers.empty() || dlg_answers.front().empty()) {
        if (!dlg_answers.empty())
            dlg_answers.pop_front();
        return -1;
    }
    std::snprintf(path_slot_get(slot)->path, sizeof path_slot_get(slot)->path, "%s",
                  dlg_answers.front().c_str());
    dlg_answers.pop_front();
    return 0;
}

namespace {
class post_env : public ::testing::Environment {
public:
    void SetUp() override
    {
        plat_options opt = {};
        opt.backend = PLAT_HEADLESS;
        ASSERT_EQ(plat_init(&opt), 0);
        ASSERT_EQ(plat_window_create("QUIRMEX", 0, 0, 640, 480), 0);
        mem_init();
        hook_init();
        cfg_defaults();
    }
    void TearDown() override { plat_shutdown(); }
};
const ::testing::Environment *const env_reg = ::testing::AddGlobalTestEnvironment(new post_env);
}  // namespace
