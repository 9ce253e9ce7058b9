/*
** shipped_library.h -- the form tests read the tool and material libraries
** shipped beside the program, and drive the tool dialog over the same two
** pages.
*/
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/form.h"
#include "toolpath/cut_menu.h"
#include "toolpath/mat.h"
#include "toolpath/toolinfo.h"

inline std::string bin_file(const char *name) { return std::string(std::getenv("QX_BIN_DIR")) + "/" + name; }

inline void use_shipped_library()
{
    const char *bin = std::getenv("QX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    tlib_file_set((std::string(bin) + "/quirmex.tol").c_str());
    tlib_forget();
}

inline void use_shipped_libraries()
{
    use_shipped_library();
    mat_file_set(bin_file("quirmex.mat").c_str());
}

/* Each key waits for the dialog it is meant for: a key typed while one
** page closes and the next opens would be dropped with the closing one. */
inline std::string paced(const std::string &script)
{
    std::string r;
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find('\n', at);
        std::string line = script.substr(at, end - at);
        r += line + "\n";
        if (line.rfind("key ", 0) == 0)
            r += "wait 100\n";
        at = end + 1;
    }
    return r;
}

/* The operation's own page: the tool fields, then one setting. */
inline form_item first_page[] = {
    {59, nullptr, nullptr, 0},
    {344, nullptr, cut_params.tool_number, 6},
    {60, nullptr, cut_params.corner_radius, 9},
    {61, nullptr, cut_params.radius, 9},
    {117, nullptr, cut_params.dim4, 9},
    {0, nullptr, nullptr, 0},
};
inline form_item second_page[] = {
    {86, nullptr, cut_params.tolerance, 9},
    {0, nullptr, nullptr, 0},
};
