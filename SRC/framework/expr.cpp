/*
** expr.cpp -- evaluator for the arithmetic typed into numeric fields.
**
** Grammar, lowest precedence first; each level starts on the current token
** and leaves the first token it does not use as the current one:
**   sum     = product { (+|-) product }
**   product = power { (*|/|%) power }        % of reals is an error
**   power   = signed [ ^ signed ]            a second ^ is left over
**   signed  = [+|-] primary                  two signs in a row: error
**   primary = number | ( sum )
**
** Invariants:
**  1. The whole text must be read: a token left over after the sum
**     ("2 3", "12e3", "2^3^2", "2)") makes the text an error.
**  2. No value may leave as infinity or NaN. Floating-point traps are held
**     off while evaluating (the command loop may have unmasked them), and
**     every number and every intermediate result is checked, so "1/0" is a
**     field error instead of a signal that abandons the command.
*/
#include "framework/expr.h"

#include <cctype>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>

/* The text being evaluated and the read position: one evaluation at a time. */
static const char *expr_text;
static size_t expr_pos;
static int expr_depth;              /* open parentheses, bounded: the parser recurses */
constexpr int EXPR_DEPTH_MAX = 64;

static int expr_parse_sum(expr_token *tok, double *out);

/* Hex digit value, or -1. */
static int expr_hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static int expr_is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static void expr_set_real(expr_token *tok, double v)
{
    tok->kind = std::isfinite(v) ? EXPR_REAL : EXPR_INVALID;
    tok->value.r = v;
}

/* A decimal number with a point: digits, point, fraction, and an exponent
** only when it is complete (e, optional sign, at least one digit). */
static void expr_scan_fraction(expr_token *tok, size_t start)
{
    const char *s = expr_text;
    size_t p = start;
    while (expr_is_digit(s[p]))
        p++;
    if (s[p] == '.')
        p++;
    while (expr_is_digit(s[p]))
        p++;
    if (s[p] == 'e' || s[p] == 'E') {
        size_t q = p + 1;
        if (s[q] == '+' || s[q] == '-')
            q++;
        if (expr_is_digit(s[q])) {
            while (expr_is_digit(s[q]))
                q++;
            p = q;
        }
    }
    expr_pos = p;
    size_t n = p - start;
    if (n >= sizeof tok->text || (n == 1 && s[start] == '.')) {
        tok->kind = EXPR_INVALID;   /* too long to hold, or a lone point */
        return;
    }
    std::memcpy(tok->text, s + start, n);
    tok->text[n] = '\0';
    expr_set_real(tok, std::strtod(tok->text, nullptr));
}

/* Reads the next token into tok: 0, or -1 at the end of the text (tok->kind
** becomes EXPR_END). */
static int expr_next_token(expr_token *tok)
{
    const char *s = expr_text;
    while (s[expr_pos] == ' ' || s[expr_pos] == '\t' || s[expr_pos] == '\n')
        expr_pos++;
    char c = s[expr_pos];
    if (c == '\0') {
        tok->kind = EXPR_END;
        return -1;
    }

    if (c == '0' && (s[expr_pos + 1] == 'x' || s[expr_pos + 1] == 'X')) {
        size_t p = expr_pos + 2;
        double v = 0.0;
        for (int d; (d = expr_hex_digit(s[p])) >= 0; p++)
            v = v * 16.0 + d;
        expr_set_real(tok, v);
        if (p == expr_pos + 2)
            tok->kind = EXPR_INVALID;   /* "0x" without digits */
        expr_pos = p;
        return 0;
    }

    if (expr_is_digit(c) || c == '.') {
        size_t start = expr_pos, p = expr_pos;
        double v = 0.0;
        while (expr_is_digit(s[p]))
            v = v * 10.0 + (s[p++] - '0');
        if (s[p] == '.') {
            expr_scan_fraction(tok, start);
            return 0;
        }
        expr_pos = p;
        expr_set_real(tok, v);
        return 0;
    }

    if (std::isalpha((unsigned char)c)) {
        size_t n = 0;
        while (std::isalnum((unsigned char)s[expr_pos]) || s[expr_pos] == '_') {
            if (n < sizeof tok->text - 1)
                tok->text[n++] = (char)std::toupper((unsigned char)s[expr_pos]);
            expr_pos++;
        }
        tok->text[n] = '\0';
        tok->kind = EXPR_NAME;
        return 0;
    }

    static const char ops[] = "+-*/%^()";
    const char *op = std::strchr(ops, c);
    tok->kind = op ? (EXPR_TOK)(EXPR_PLUS + (op - ops)) : EXPR_INVALID;
    expr_pos++;
    return 0;
}

static int expr_checked(double v, double *out)
{
    if (!std::isfinite(v))
        return -1;
    *out = v;
    return 0;
}

static int expr_parse_primary(expr_token *tok, double *out)
{
    if (tok->kind == EXPR_REAL) {
        *out = tok->value.r;
        expr_next_token(tok);
        return 0;
    }
    if (tok->kind != EXPR_LPAREN)
        return -1;   /* a name, an operator, an invalid character or the end */
    if (expr_depth >= EXPR_DEPTH_MAX)
        return -1;
    expr_next_token(tok);
    expr_depth++;
    int r = expr_parse_sum(tok, out);
    expr_depth--;
    if (r != 0)
        return -1;
    if (tok->kind != EXPR_RPAREN)
        return -1;
    expr_next_token(tok);
    return 0;
}

static int expr_parse_signed(expr_token *tok, double *out)
{
    int neg = 0;
    if (tok->kind == EXPR_PLUS || tok->kind == EXPR_MINUS) {
        neg = tok->kind == EXPR_MINUS;
        expr_next_token(tok);
    }
    if (expr_parse_primary(tok, out) != 0)
        return -1;
    if (neg)
        *out = -*out;
    return 0;
}

static int expr_parse_power(expr_token *tok, double *out)
{
    double base, ex;
    if (expr_parse_signed(tok, &base) != 0)
        return -1;
    if (tok->kind != EXPR_POWER) {
        *out = base;
        return 0;
    }
    expr_next_token(tok);
    if (expr_parse_signed(tok, &ex) != 0)
        return -1;
    return expr_checked(std::pow(base, ex), out);   /* 0^-1 and (-8)^0.5 refused */
}

static int expr_parse_product(expr_token *tok, double *out)
{
    double v, w;
    if (expr_parse_power(tok, &v) != 0)
        return -1;
    while (tok->kind == EXPR_TIMES || tok->kind == EXPR_DIVIDE || tok->kind == EXPR_REMAINDER) {
        EXPR_TOK op = tok->kind;
        expr_next_token(tok);
        if (expr_parse_power(tok, &w) != 0)
            return -1;
        if (op == EXPR_REMAINDER)
            return -1;   /* every value is real */
        if (op == EXPR_DIVIDE && w == 0.0)
            return -1;
        if (expr_checked(op == EXPR_TIMES ? v * w : v / w, &v) != 0)
            return -1;
    }
    *out = v;
    return 0;
}

static int expr_parse_sum(expr_token *tok, double *out)
{
    double v, w;
    if (expr_parse_product(tok, &v) != 0)
        return -1;
    while (tok->kind == EXPR_PLUS || tok->kind == EXPR_MINUS) {
        EXPR_TOK op = tok->kind;
        expr_next_token(tok);
        if (expr_parse_product(tok, &w) != 0)
            return -1;
        if (expr_checked(op == EXPR_PLUS ? v + w : v - w, &v) != 0)
            return -1;
    }
    *out = v;
    return 0;
}

int expr_eval(const char *text, expr_token *result)
{
    if (!text)
        return -1;
    expr_text = text;
    expr_pos = 0;
    expr_depth = 0;
    expr_token tok;
    std::memset(&tok, 0, sizeof tok);

    /* No trap while reading numbers or evaluating (invariant 2). */
    fenv_t env;
    feholdexcept(&env);
    double v = 0.0;
    int rc = expr_next_token(&tok) == 0 ? expr_parse_sum(&tok, &v) : -1;   /* blank: -1 */
    feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&env);

    if (rc != 0 || tok.kind != EXPR_END)
        return -1;   /* invariant 1 */
    result->kind = EXPR_REAL;
    result->value.r = v + 0.0;   /* "-0" is shown as 0 */
    result->text[0] = '\0';
    return 0;
}
