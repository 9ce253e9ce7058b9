/*
** toolinfo.h -- the current tool of the tool library.
*/
#pragma once

/* The numeric text of the current tool's size (the larger of its two sizes),
** filled when a tool is chosen from the library. */
extern char tool_size_text[];
