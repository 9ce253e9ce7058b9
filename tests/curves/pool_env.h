/*
** pool_env.h -- the per-command pool for the NURBS tests: created once for
** the program, and a count of its blocks in use to show what an operation
** leaves behind.
*/
#pragma once

long pool_live_blocks();
