/*
** env.cpp -- the design and pool of the conversion tests, shared.
*/
#include "../convert/env.cpp"
