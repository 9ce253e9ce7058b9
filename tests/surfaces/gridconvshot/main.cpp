/*
** main.cpp -- the grid conversion session runs the real program in-process
** and shuts it down at its end, so it is a program of its own.
*/
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
