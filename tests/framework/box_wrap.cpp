/* A box's lines: a long word (a number quoted from a command or a field)
** is broken where the line is full, text with blanks at its blanks, and the
** text's own line ends kept; nothing is lost but the blanks broken at. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/form.h"
#include "platform/plat_int.h"

TEST(BoxLines, NoLineIsWiderThanTheBox)
{
    const std::string digits(400, '7');
    const std::string plain = "Unknown DDE command: a text with blanks in it, of any length at all, as it stands";
    struct {
        std::string text;
        size_t      cols, lines;
    } cases[] = {
        {"point(" + digits + " 0 0)", 64, 7},
        {"Not a number: \"" + digits + "\"", 64, 8},
        {plain, 64, 2},
        {plain, 200, 1},
        {std::string(64, '9'), 64, 1},
        {"first\n" + std::string(65, '9'), 64, 3},
        {"", 64, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        std::vector<std::string> lines = plat_box_lines(c.text.c_str(), c.cols);
        EXPECT_EQ(lines.size(), c.lines);
        std::string joined;
        for (const std::string &l : lines) {
            EXPECT_LE(l.size(), c.cols) << l;
            joined += l;
        }
        std::string want;
        for (char ch : c.text)
            if (ch != '\n')
                want += ch;
        /* only the blanks broken at are gone */
        std::string a, b;
        for (char ch : joined)
            if (ch != ' ')
                a += ch;
        for (char ch : want)
            if (ch != ' ')
                b += ch;
        EXPECT_EQ(a, b);
    }
}

/* What a number field's text gives wherever a command reads one (the
** circle's radius as well as the form's own fields): the exponent form is a
** number, a blank is none, and too large or no number says which. */
TEST(FieldNumber, TheExponentFormIsANumberEverywhere)
{
    struct {
        const char *text;
        int         result;
        double      value;
    } cases[] = {
        {"1e12", 0, 1e12},
        {"4.9e-324", 0, 4.9e-324},
        {"2*(3+4)", 0, 14},
        {"-2.5E3", 0, -2500},
        {"  ", 1, 0},
        {"1e13", -2, 0},
        {"2147483648*1000", -2, 0},
        {"1e", -1, 0},
        {"nan", -1, 0},
        {"12abc", -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double v = -7;
        EXPECT_EQ(fld_number_value(c.text, &v), c.result);
        EXPECT_EQ(v, c.result == 0 ? c.value : -7);
    }
}
