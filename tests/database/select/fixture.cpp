/*
** fixture.cpp -- the view fixture of the drawing tests, shared here.
*/
#include "display/views/views.cpp"
