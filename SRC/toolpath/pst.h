/*
** pst.h -- post tasks: the task file's section for the current machine type
** compiled into a small program block, shown as a menu, and run: file
** operations and external programs with the motion file's name put in.
*/
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

constexpr int PST_CODE = 10000;
constexpr int PST_TASKS = 12;
constexpr int PST_TOKEN_MAX = 123;
constexpr uint32_t PST_NONE = 0xFFFFFFFFu;   /* offset of a task no menu line defined */

enum PST_TOKEN : int {
    PST_EOF = 0,
    PST_APPEND = 128, PST_BEGIN, PST_CD, PST_COMMAND, PST_COPY, PST_DEL, PST_END, PST_MENU,
    PST_REN, PST_SET, PST_STATUS, PST_TASK, PST_TEXT, PST_WAIT,
    PST_TOO_LONG = 199,       /* a token over the length limit */
    PST_WORD = 200, PST_STRING = 201, PST_NUMBER = 202,
};

#pragma pack(push, 1)
struct pst_program {
    uint32_t head;
    uint8_t  code[PST_CODE];
    uint32_t code_off[PST_TASKS];
    uint32_t status_off[PST_TASKS];
    uint32_t needs_file[PST_TASKS];
};
#pragma pack(pop)
static_assert(sizeof(pst_program) == 10148 && std::is_trivially_copyable_v<pst_program>);

int  pst_menu();
int  pst_compile(pst_program *p);
int  pst_run(pst_program *p, int task);
/* The next token; its text (at most PST_TOKEN_MAX characters) or, for a
** number, its decimal text in buf (size PST_TOKEN_MAX + 1). */
int  pst_token(FILE *f, char *buf);
int  pst_find_section(long *offset, FILE *f, const char *begin, const char *machine);
/* 1, 0 when the file question was cancelled, -1 when the result would not
** fit in size (reported). */
int  pst_expand(char *out, size_t size, const char *in, int *asked);
int  pst_copy_file(const char *src, const char *dst, int append);
int  pst_rename(const char *from, const char *to);
/* The line the tokenizer has reached (for tests and messages). */
int  pst_line();
