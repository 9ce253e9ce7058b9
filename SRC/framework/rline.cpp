/*
** rline.cpp -- the line reader every text file of the system goes through.
*/
#include "framework/rline.h"

char *read_line(char *buf, int n, FILE *stream)
{
    if (!buf || n < 1 || !stream)
        return nullptr;
    int c = std::fgetc(stream);
    if (c == EOF)
        return nullptr;
    int k = 0;
    for (;;) {
        if (k == n - 1) {
            std::ungetc(c, stream);   /* the buffer is full: the rest is the next read */
            break;
        }
        if (c == '\n' || c == '\r') {
            buf[k++] = '\n';
            int d = std::fgetc(stream);
            /* the other half of a CR LF or LF CR pair belongs to this line */
            if (d != EOF && !((c == '\r' && d == '\n') || (c == '\n' && d == '\r')))
                std::ungetc(d, stream);
            break;
        }
        buf[k++] = static_cast<char>(c);
        c = std::fgetc(stream);
        if (c == EOF)
            break;
    }
    buf[k] = '\0';
    return buf;
}
