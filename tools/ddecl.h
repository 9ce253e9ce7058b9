/*
** ddecl.h -- the client side of the command server: connect to a topic, send
** executes and advise requests, read reply and advise lines. Used by the
** shipped client, the tests and the benchmark.
*/
#pragma once
#include <string>

struct ddecl {
    int         fd = -1;
    std::string in;            /* bytes read past the last line taken */
};

/* Connects to the socket at path (null: the server's usual place) and opens
** a conversation on topic: 0, -1 when no server answers, -2 when the server
** refuses the topic. */
int  ddecl_open(ddecl *c, const char *path, const char *topic);
void ddecl_close(ddecl *c);
/* Sends one request line (the LF is added): 0 or -1. */
int  ddecl_send(ddecl *c, const std::string &line);
/* The next line from the server without its LF: 1, 0 when none came within
** timeout_ms (-1: no limit), -1 when the server has gone. */
int  ddecl_read(ddecl *c, std::string *line, int timeout_ms);
/* A request and its reply: 0 or -1. */
int  ddecl_ask(ddecl *c, const std::string &line, std::string *reply);
