/*
** expr.h -- evaluator for the arithmetic typed into numeric fields.
** A field takes "2*(3+4)" as well as "14": sums, products, one power,
** signs, parentheses, decimal and 0x hexadecimal numbers. Anything the
** evaluator cannot read to its end is refused, so a field never takes a
** value the user did not write.
*/
#pragma once
#include <cstdint>

enum EXPR_TOK : uint32_t {
    EXPR_END = 0,        /* no token: the end of the text */
    EXPR_INVALID = 1,
    EXPR_INT = 2,
    EXPR_REAL = 3,
    EXPR_PLUS = 4,
    EXPR_MINUS = 5,
    EXPR_TIMES = 6,
    EXPR_DIVIDE = 7,
    EXPR_REMAINDER = 8,
    EXPR_POWER = 9,
    EXPR_LPAREN = 10,
    EXPR_RPAREN = 11,
    EXPR_NAME = 12,
};

/* The current token while parsing, and the result of an evaluation. */
struct expr_token {
    EXPR_TOK kind;
    union {
        int32_t i;       /* EXPR_INT */
        double  r;       /* EXPR_REAL */
    } value;
    char text[80];       /* a number with a fraction, or a name */
};

/* The largest size a numeric field or a library value takes: squares and
** products of such values stay inside single precision, which the motion
** records and the display lists store. */
constexpr double EXPR_SIZE_MAX = 1e12;

/* 0 with result filled (EXPR_REAL), or -1: no token, not an expression,
** text left over, or a value that is not a finite number (1/0). */
[[nodiscard]] int expr_eval(const char *text, expr_token *result);
