/*
** env.h -- the program as its start-up leaves it, headless, with the
** support files built beside it; input by script lines; doubles of the
** commands the tool bar runs; the framebuffer and the prompt as seen.
*/
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr int PW = 1024, PH = 768;

/* 0 with the program up; cwd_files are written into a fresh current
** directory first (name, bytes), where the start-up search looks first. */
int  program_up(const std::vector<std::pair<std::string, std::string>> &cwd_files = {}, bool without_library = false);
void program_down();

class Program : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(program_up(), 0); }
    void TearDown() override { program_down(); }
};

void script(const std::string &lines);
void queue(uint32_t type, uint32_t p0 = 0, uint32_t p1 = 0);
/* Dispatches every queued event. */
void drain();
std::vector<uint32_t> fb_copy();
uint32_t fb_at(int x, int y);
std::string run_rescomp(const char *kind, const std::string &src, std::string *out_bytes, std::string *err);
std::string read_file(const std::string &path);

/* What the doubles saw. */
struct seen_rec {
    int      filter_calls = 0;
    int      window_calls = 0;
    uint32_t window_flags = 0;      /* of button 2 while its command ran */
    uint32_t window_pixel = 0;      /* a face pixel of button 2 then */
    std::vector<std::string> prompts;
};
seen_rec &seen();
