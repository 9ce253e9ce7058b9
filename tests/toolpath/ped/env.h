// The path editor tests' doubles (env.cpp).
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "kernel/vec.h"

// Test doubles for the editor's input and output: a test fills the answer queues before calling
// the editor, then checks the log, the marks and the last prompt.
extern std::vector<std::string> call_log;
extern std::deque<int> menu_answers;
extern std::deque<std::string> dlg_answers;
extern std::deque<vec3> points;
extern std::deque<std::string> form_answers;
extern std::deque<int> yes_no_answers;
extern int viewcoords, machine_choice;
extern std::vector<vec3> marks;
extern long draws;
constexpr double PT_ESC = 1e30, PT_BACK_Z = 2e30;
void log_reset();
int log_count(const std::string &prefix);
std::string last_prompt();
