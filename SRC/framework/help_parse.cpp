/*
** help_parse.cpp -- the topics of a help text (the layout is described in
** help.cpp). Apart from the viewer so that the parser can be checked and
** fuzzed on its own.
*/
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "framework/help.h"

/* Topic line: '=' then a number or a word, one blank, a title of at least
** one character. */
static int help_topic_line(const char *s, size_t n, int32_t *key, size_t *title_at)
{
    size_t i = 1;
    if (n < 2 || s[0] != '=')
        return -1;
    if (n >= 9 && std::memcmp(s + 1, "contents", 8) == 0) {
        *key = HELP_TOPIC_CONTENTS;
        i = 9;
    } else if (n >= 5 && std::memcmp(s + 1, "help", 4) == 0) {
        *key = HELP_TOPIC_HELP;
        i = 5;
    } else {
        long v = 0;
        size_t d = 0;
        while (i < n && isdigit((unsigned char)s[i]) && d < 6) {
            v = v * 10 + (s[i] - '0');
            i++;
            d++;
        }
        if (d == 0 || v < 1 || v > 32767)
            return -1;
        *key = (int32_t)v;
    }
    if (i + 1 >= n || s[i] != ' ' || s[i + 1] == ' ')
        return -1;
    *title_at = i + 1;
    return 0;
}

int help_parse(const char *text, size_t len, help_topic *out, int max, int *bad_line)
{
    std::vector<int32_t> keys;
    int count = 0, line = 0;
    size_t pos = 0;
    help_topic *open = nullptr;
    help_topic scratch{};
    while (pos < len) {
        line++;
        const char *s = text + pos;
        const void *nl = std::memchr(s, '\n', len - pos);
        size_t n = nl ? (size_t)((const char *)nl - s) : len - pos;
        size_t next = pos + n + (nl ? 1 : 0);
        size_t shown = n && s[n - 1] == '\r' ? n - 1 : n;
        if (shown && s[0] == '=') {
            int32_t key;
            size_t at;
            if (help_topic_line(s, shown, &key, &at) != 0 ||
                std::find(keys.begin(), keys.end(), key) != keys.end()) {
                if (bad_line)
                    *bad_line = line;
                return -1;
            }
            keys.push_back(key);
            open = count < max && out ? &out[count] : &scratch;
            open->key = key;
            open->title = s + at;
            open->title_len = shown - at;
            open->body = text + next;
            open->body_len = 0;
            count++;
        } else if (open) {
            open->body_len = next - (size_t)(open->body - text);
        } else if (shown && s[0] != '#') {
            if (bad_line)
                *bad_line = line;
            return -1;
        }
        pos = next;
    }
    return count;
}

