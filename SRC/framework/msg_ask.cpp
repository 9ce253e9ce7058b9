/*
** msg_ask.cpp -- the yes/no question: a form of one choice field (field
** record 58) whose prompt is the question.
*/
#include "framework/msg.h"

#include "framework/form.h"

constexpr int MSG_TEXT = 256;             /* a question: 255 characters */
constexpr int MSG_YES_NO_FIELD = 58;

int msg_yes_no_text(const char *question, int def)
{
    char choice[2] = {static_cast<char>(def ? 1 : 0), 0};
    form_item items[] = {
        {MSG_YES_NO_FIELD, question, choice, 1},
        {0, nullptr, nullptr, 0},
    };
    if (form_run(items, 1) == 27)
        return 27;
    return choice[0] == 1 ? 1 : 0;
}

int msg_yes_no(int n, int def)
{
    char q[MSG_TEXT];
    msg_copy(n, q, sizeof q);
    return msg_yes_no_text(q, def);
}
