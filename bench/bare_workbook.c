/* The smallest program that writes the visit workbook with libxlsxwriter: the same sheets,
 * formats, table and cells as the report writer, from a file of ready-made cells (ten a visit,
 * each ended by a NUL), held once as read. It prints the seconds its own write took. The
 * performance table sets `duroraz-admin report --xlsx` against it, each in a process of its own.
 *
 * usage: bare_workbook CELLS OUT.xlsx */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "BareWorkbook.h"

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The cells are asked for in order: each follows the one before. */
struct Cursor {
    const char* next;
};

static const char* NextCell(void* context, size_t i)
{
    struct Cursor* cursor = context;
    const char* cell = cursor->next;
    (void)i;
    cursor->next += strlen(cell) + 1;
    return cell;
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    FILE* in = fopen(argv[1], "rb");
    if (!in || fseek(in, 0, SEEK_END) != 0)
        return 1;
    const long size = ftell(in);
    rewind(in);
    char* cells = malloc((size_t)size + 1);
    if (!cells || fread(cells, 1, (size_t)size, in) != (size_t)size)
        return 1;
    fclose(in);
    cells[size] = '\0';
    size_t count = 0;
    for (long i = 0; i < size; ++i)
        count += cells[i] == '\0';
    const size_t rows = count / 10;

    const double t0 = Now();
    struct Cursor cursor = {cells};
    if (WriteBareWorkbook(argv[2], rows, NextCell, &cursor) != 0)
        return 1;
    printf("%.6f\n", Now() - t0);
    free(cells);
    return 0;
}
