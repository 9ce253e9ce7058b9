// The post-task tests' doubles: messages, menus, the file question and the
// machine type are scripted or logged; files and programs are real.
#pragma once
#include <deque>
#include <string>
#include <vector>

extern std::vector<std::string> call_log;
extern std::vector<std::string> error_args;  // each error's arguments, '|' between them
extern std::deque<std::string> dlg_answers;   // names the file question gives; "" cancels
extern int dlg_asks;
extern int machine_type;
extern std::deque<int> menu_answers;
extern std::vector<std::string> menu_texts;     // by item, as the compile set them
void log_reset();                              // call_log and error_args too
int log_count(const std::string &prefix);
std::string scratch();                         // a fresh folder of this program
std::string slurp(const std::string &path);
void spit(const std::string &path, const std::string &text);
