/*
** dde_place.h -- the command server's socket place: $XDG_RUNTIME_DIR when it
** is the user's own with mode 0700, else quirmex-<uid> under the temporary
** directory (made 0700; refused when a link, another user's or open to
** others). Needs nothing but the C library.
*/
#pragma once
#include <cstddef>

/* The full socket name in path. 0, or -1 with a reason in why. */
int dde_sock_place(char *path, size_t size, char *why, size_t why_size);
