/* Expression evaluator: what a numeric field accepts, and what it refuses. */
#include <cfenv>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "framework/expr.h"

TEST(Expr, AcceptedExpressions)
{
    struct {
        int n;
        const char *text;
        double want;
    } cases[] = {
        {1, "2+3*4", 14},
        {2, "(2+3)*4", 20},
        {3, "2^3", 8},
        {4, "-2^2", 4},              /* the sign binds to the factor */
        {5, "2^-1", 0.5},
        {6, "0x1F", 31},
        {7, "0XfF", 255},
        {8, ".5", 0.5},
        {9, "1.5e2", 150},
        {10, "1.5E-2", 0.015},
        {11, "1.e3", 1000},
        {12, " \t12 - 4 - 3\n", 5},  /* left to right; blanks, tabs, line feeds */
        {13, "100/4/5", 5},
        {14, "2--2", 4},             /* a binary minus, then a signed factor */
        {15, "+7", 7},
        {16, "((1))", 1},
        {17, "-(2+3)*2", -10},
        {18, "3.25", 3.25},
        {19, "0", 0},
        {20, "-0", 0},
        {21, "2*-3", -6},
        {22, "123456789", 123456789},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        expr_token r;
        ASSERT_EQ(expr_eval(c.text, &r), 0) << c.text;
        EXPECT_EQ(r.kind, EXPR_REAL);
        EXPECT_DOUBLE_EQ(r.value.r, c.want) << c.text;
        EXPECT_FALSE(std::signbit(r.value.r) && c.want == 0);
    }
}

TEST(Expr, RefusedExpressions)
{
    std::string long_name(100, 'a');
    std::string long_number = "1." + std::string(90, '5');
    struct {
        int n;
        const char *text;
    } cases[] = {
        {1, "7%2"},        /* remainder of reals */
        {2, "--2"},        /* two signs in a row */
        {3, "(2"},         /* unbalanced */
        {4, "2*"},         /* missing operand */
        {5, ""},
        {6, "   "},
        {7, long_name.c_str()},
        {8, "2+x"},
        {9, "2$"},
        /* Text left over after a complete sum is refused, not ignored. */
        {10, "2 3"},
        {11, "12e3"},      /* 12 followed by the name E3 */
        {12, "2^3^2"},
        {13, "2)"},
        {14, "1.5e"},      /* incomplete exponent */
        {15, "0x"},
        {16, "."},
        {17, "3 + 4 5"},
        {18, long_number.c_str()},
        {19, "()"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        expr_token r;
        EXPECT_EQ(expr_eval(c.text, &r), -1) << c.text;
    }
    expr_token r;
    EXPECT_EQ(expr_eval(nullptr, &r), -1);
}

/* The command loop unmasks the zero-divide and overflow traps; a value typed
** into a field must still come back as a field error, not as a signal. */
TEST(Expr, NonFiniteValuesAreFieldErrorsEvenWithTrapsUnmasked)
{
    const int traps = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;
    feclearexcept(FE_ALL_EXCEPT);
    int before = feenableexcept(traps);
    const char *cases[] = {
        "1/0", "0/0", "1/(2-2)", "0^-1", "(0-8)^0.5",
        "1.0e300*1.0e300", "1.0e308+1.0e308", "10^400", "1.0e999",
    };
    int results[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); i++) {
        expr_token r;
        results[i] = expr_eval(cases[i], &r);
    }
    int during = fegetexcept();
    fedisableexcept(traps);
    feenableexcept(before);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(results[i], -1) << cases[i];
    EXPECT_EQ(during, traps);   /* the caller's trap mask is put back */
    expr_token r;
    ASSERT_EQ(expr_eval("2^0.5", &r), 0);
    EXPECT_DOUBLE_EQ(r.value.r, std::sqrt(2.0));
}

/* Parentheses nest by recursion: a deep nest is a field error, never a stack
** overflow, and an operand inside a nest still counts (oracle: 1+depth). */
TEST(Expr, NestingDepthIsBounded)
{
    struct {
        int depth;
        int rc;
    } cases[] = {
        {1, 0}, {10, 0}, {64, 0}, {65, -1}, {1000, -1}, {10000, -1}, {200000, -1},
    };
    for (const auto &c : cases) {
        std::string t = std::string(static_cast<size_t>(c.depth), '(') + "1+" + std::to_string(c.depth) +
                        std::string(static_cast<size_t>(c.depth), ')');
        expr_token r;
        ASSERT_EQ(expr_eval(t.c_str(), &r), c.rc) << "depth " << c.depth;
        if (c.rc == 0) {
            EXPECT_EQ(r.value.r, 1.0 + c.depth) << "depth " << c.depth;
        }
    }
    /* a refused nest leaves no depth behind for the next text */
    expr_token r;
    std::string t = std::string(64, '(') + "2" + std::string(64, ')');
    ASSERT_EQ(expr_eval(t.c_str(), &r), 0);
    EXPECT_EQ(r.value.r, 2.0);
}
