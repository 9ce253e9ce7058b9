/*
** shipped_library.h -- the form tests read the tool library shipped beside
** the program.
*/
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "toolpath/toolinfo.h"

inline void use_shipped_library()
{
    const char *bin = std::getenv("QX_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    tlib_file_set((std::string(bin) + "/quirmex.tol").c_str());
    tlib_forget();
}
