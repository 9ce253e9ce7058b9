/*
** qxdde.cpp -- the command server's client for shells and scripts:
**   qxdde [-t TOPIC] [-s SOCKET] [-a ITEM]... [TEXT]...
** connects to TOPIC (SYSTEM unless told), asks for the advise items, sends
** each TEXT as an execute (none given and no items asked: one execute per
** line of standard input) and prints each reply; with advise items it then
** prints the advise lines until the server goes.
** Exit status: 0 done, 1 no server, 2 refused, 3 bad usage.
*/
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "ddecl.h"

static int usage()
{
    fprintf(stderr, "usage: qxdde [-t TOPIC] [-s SOCKET] [-a ITEM]... [TEXT]...\n");
    return 3;
}

static int exec_one(ddecl *c, const std::string &text)
{
    std::string reply;
    if (ddecl_ask(c, "EXEC " + text, &reply) != 0) {
        fprintf(stderr, "qxdde: the server has gone\n");
        return 1;
    }
    printf("%s\n", reply.c_str());
    fflush(stdout);
    return reply.compare(0, 4, "ACK ") == 0 ? 0 : 2;
}

int main(int argc, char **argv)
{
    const char *topic = "SYSTEM", *path = nullptr;
    std::vector<std::string> items;
    int opt;
    while ((opt = getopt(argc, argv, "t:s:a:")) != -1) {
        if (opt == 't')
            topic = optarg;
        else if (opt == 's')
            path = optarg;
        else if (opt == 'a')
            items.push_back(optarg);
        else
            return usage();
    }
    ddecl c;
    int r = ddecl_open(&c, path, topic);
    if (r == -1) {
        fprintf(stderr, "qxdde: no server answers\n");
        return 1;
    }
    if (r == -2) {
        fprintf(stderr, "qxdde: the server refuses the topic %s\n", topic);
        return 2;
    }
    int status = 0;
    for (const std::string &item : items) {
        std::string reply;
        if (ddecl_ask(&c, "ADVSTART " + item, &reply) != 0)
            return 1;
        printf("%s\n", reply.c_str());
        fflush(stdout);
        if (reply != "OK")
            status = 2;
    }
    if (optind < argc) {
        for (int i = optind; i < argc && status != 1; i++)
            status = std::max(status, exec_one(&c, argv[i]));
    } else if (items.empty()) {
        char line[1024];
        while (fgets(line, sizeof line, stdin) && status != 1) {
            size_t n = strcspn(line, "\n");
            line[n] = '\0';
            status = std::max(status, exec_one(&c, line));
        }
    }
    if (!items.empty() && status != 1) {
        std::string line;
        while (ddecl_read(&c, &line, -1) == 1) {
            printf("%s\n", line.c_str());
            fflush(stdout);
        }
    }
    ddecl_close(&c);
    return status;
}
