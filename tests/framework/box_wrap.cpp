/* The failure box's text: a long word (a number quoted from a command or a
** field) is broken into lines the screen holds; text with blanks is left
** for the box to lay out. */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "framework/app.h"
#include "framework/form.h"

TEST(BoxWrap, ALongWordIsBrokenIntoLinesTheScreenHolds)
{
    const std::string digits(400, '7');
    const std::string plain = "Unknown DDE command: a text with blanks in it, of any length at all, as it stands";
    struct {
        std::string text;
        bool        same;
    } cases[] = {
        {"point(" + digits + " 0 0)", false},
        {"Not a number: \"" + digits + "\"", false},
        {plain, true},
        {std::string(64, '9'), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        char buf[1024];
        std::snprintf(buf, 512, "%s", c.text.c_str());
        box_wrap(buf, sizeof buf);
        std::string out = buf, joined, line;
        std::istringstream in(out);
        while (std::getline(in, line)) {
            std::istringstream words(line);
            for (std::string w; words >> w;)
                EXPECT_LE(w.size(), 64u);
            joined += line;
        }
        std::string want = c.text;
        EXPECT_EQ(joined, want.substr(0, 511));
        EXPECT_EQ(out == want, c.same);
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
