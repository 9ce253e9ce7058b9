/*
** dxf.h -- reading DXF drawings into the design.
** One pass over an ASCII DXF stream turns every entity the system can hold
** into new entities on levels named after the DXF layers, block inserts
** expanded from the file; what could not be read is counted and reported
** once at the end.
*/
#pragma once
#include <cstdint>
#include <cstdio>

/* Entities made, by kind, in the report. */
enum DXF_MADE : uint32_t {
    DXF_M_POINT, DXF_M_LINE, DXF_M_ARC, DXF_M_PLIST, DXF_M_PGRID, DXF_M_SPLINE,
    DXF_M_NURBS, DXF_M_COUNT
};

constexpr uint32_t DXF_LEFT_KINDS = 12;     /* kinds left out named one by one */
constexpr uint32_t DXF_CELL_LIMIT = 65536;  /* insert cells per top-level insert, nesting included */

/* What one import did. Problems are message numbers; the first is kept
** with its line. */
struct dxf_report {
    uint32_t made[DXF_M_COUNT];
    char     left_name[DXF_LEFT_KINDS][24];
    uint32_t left_count[DXF_LEFT_KINDS];
    uint32_t left_kinds;                    /* distinct names in left_name */
    uint32_t left_more;                     /* entities of further kinds */
    int32_t  first_problem;                 /* message number, 0 when none */
    uint32_t first_line;
    uint32_t problems;
    int32_t  stopped;                       /* 1 when Esc ended the import */
    int32_t  refused;                       /* 1 when the file was not read at all */
    uint32_t paper;                         /* paper-space entities left out */
};

/* Reads the whole stream from its current position; closing it is the
** caller's. 0, also when the file was refused (the report says so). */
int dxf_read(FILE *stream);
/* The report of the last import. */
const dxf_report *dxf_last_report();
/* Program colour of a DXF colour number. */
int dxf_colour_in(int32_t c);
