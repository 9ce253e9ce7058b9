/*
** main.cpp -- the sweep session brings the real program up in-process,
** so it runs as a program of its own.
*/
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
