/*
** xchg.h -- the File menu's exchange and hard-copy commands.
*/
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

int cadl_command();
int dxf_command();
int plot_cmd();
/* Menu 28's items: 1 when a file was written, 0 when cancelled or the
** setup failed. */
int plot_dxf_cmd();
int plot_file_cmd();
int mfile_merge_cmd();
int xyz_import_cmd();
int stl_export_cmd();

constexpr int XCHG_MENU_MODE = 7;        /* read or write, titled by the format */
constexpr int XCHG_MSG_READING = 46;

/* Read or write from menu 7 titled by the format: 0 or 1, -1 when left
** (back and escape items already passed on). */
int  xchg_choose_mode(const char *format);
/* A regular file opened for reading in binary; null with *not_file set for
** a device, FIFO or directory, else null with errno. Never waits. */
FILE *xchg_open(const char *name, int *not_file);

/* Readers get an open stream and leave closing it to the command; writers
** close it themselves and return 1 when they wrote the file. */
int cadl_read(FILE *f);
int cadl_export_menu(FILE *f);
int dxf_export(FILE *f);
/* A writer that finished its file says whether it was written whole: an
** escape that throws past the command keeps the file only then. */
void xchg_write_finished(int ok);
/* Runs the writer on a stream beside name; name is replaced only when the
** writer returns 1 having finished it whole. 0, or -1 when no file could be
** made (*not_file set for a device, FIFO or directory). */
int  xchg_write(const char *name, int (*write)(FILE *), int *not_file);
/* Entity types a writer's pick takes, so that what it cannot write is told
** rather than silently left unpicked: every kind drawn in the design. */
constexpr uint32_t XCHG_PICK_TYPES = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 7) |
                                     (1u << 8) | (1u << 12) | (1u << 13) | (1u << 14) | (1u << 15) |
                                     (1u << 17);
/* The picked entities a writer did not write, counted by type from the
** writer's start and told at its end: how many, of which kinds. */
void xchg_left_reset();
void xchg_left_add(uint8_t type);
uint32_t xchg_left_count(uint8_t type);
void xchg_left_tell();
/* The box of what a writer would write of the entities shown of the given
** types, from the store's doubles: 0, or -1 when there is nothing. */
int  xchg_extent(uint32_t type_mask, double lo[3], double hi[3]);
/* The default tolerance of a writer's form, relative to the size of what
** would be written of the given entity types (XCHG_TOL_PART of the diagonal
** of xchg_extent's box), the same at every run: tol is set so before the first default (preset empty) and while it
** still holds the last default given (preset); a value the user typed is
** kept. Nothing shown leaves tol as it is. */
constexpr double XCHG_TOL_PART = 2e-3;
void xchg_tol_default(char *tol, size_t size, char *preset, uint32_t type_mask);
/* Past this many facets in one file a writer asks before writing on. */
constexpr uint32_t XCHG_FACETS_ASK = 2000000;
/* A file's facets: reset when a writer opens its file; add before writing
** n more facets says 0 to write them, or -1 once the user declined a file
** that would pass XCHG_FACETS_ASK (asked once a file, the count in the
** question; the refusal told), after which the writer writes nothing more
** and keeps no file. */
void xchg_facets_reset();
int  xchg_facets_add(uint64_t n);
int  xchg_facets_declined();
/* A writer begins a file: nothing handed to it yet. */
void xchg_file_begin();
/* The first display head of each selected entity, once (a surface has a
** head for every line of it), in handle order, leaving out what this file
** was given already; the selection is emptied and the selection loop
** told how many entities the file holds. */
std::vector<uint32_t> xchg_take_selected();
int xchg_untouched_left(int menu_result, int ok);
