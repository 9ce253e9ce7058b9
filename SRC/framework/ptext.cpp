/*
** ptext.cpp -- labels with hot-key marks and texts cut to their cells.
*/
#include "framework/ptext.h"

#include <string>

#include "framework/dd.h"
#include "kernel/box.h"

// Draws text at the current text position from a std::string copy: ptext_draw_n stops at n bytes
// or at the terminator, whichever comes first, while ptext_label strips the hot-key marks and
// underlines one character.
void ptext_draw_n(const char *s, int n)
{
    std::string t;
    for (int i = 0; i < n && s[i]; i++)
        t.push_back(s[i]);
    dd_draw_text(t.c_str());
}

void ptext_label(const char *s)
{
    std::string t;
    int mark = -1;                 /* cell of the underlined character */
    for (const char *p = s; *p; p++) {
        if (*p == '&') {
            if (p[1] == '&') {
                t.push_back('&');
                p++;
            } else if (p[1] && mark < 0) {
                // Taken from t, not from s, since marks occupy no cell: "A&&B&C" gives 3.
                mark = static_cast<int>(t.size());
            }
            continue;
        }
        t.push_back(*p);
    }
    ipt at;
    dd_get_text_pos(&at);
    dd_draw_text(t.c_str());
    if (mark >= 0) {
        int x = at.x + mark * dd_cell_width();
        int y = at.y + dd_char_height() - 1;
        dd_line(x, y, x + dd_cell_width() - 1, y);
        dd_flush();
    }
}
