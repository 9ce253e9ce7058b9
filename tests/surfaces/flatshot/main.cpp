/*
** main.cpp -- the flat-surface and extrusion session runs the program in
** this process, so it is a program of its own.
*/
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
