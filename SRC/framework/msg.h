/*
** msg.h -- the message file and the message display.
** Every text the system shows is a numbered message; prompts, error popups
** and yes/no questions are shown from here.
*/
#pragma once

int         msg_init();
int         msg_prompt_init();
const char *msg_get(int n);                        /* may be overwritten by the next */
int         msg_copy(int n, char *buffer, int size);   /* length copied + 1 */
void        msg_prompt(int n, ...);
int         msg_error_text(int kind, const char *format, ...) __attribute__((format(printf, 2, 3)));
int         msg_error(int kind, int n, ...);   /* message n formatted, then msg_error_text */
void        msg_flash(int n);                  /* a brief popup */
int         msg_yes_no(int n, int def);      /* 0 no, 1 yes, 27 Esc */
