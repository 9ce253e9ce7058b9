/*
** app.h -- the application shell: the program routine that the process entry
** of the platform layer calls.
*/
#pragma once

/* argv[0] is the program's full path; argv[1], when argc is 2, the words of
** the command line joined by single blanks. */
int app_main(int argc, char **argv);
