/*
** main.cpp -- the sweep tests stand in for the Esc poll and the error
** display, so they run as a program of their own.
*/
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
