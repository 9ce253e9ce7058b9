/*
** env.cpp -- the per-command pool of the NURBS tests, shared with the
** curve tests of the folder above.
*/
#include "../pool_env.cpp"
