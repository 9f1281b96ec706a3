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
#include <xlsxwriter.h>

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    static const char* headers[] = {"visitor\r\ncompany", "visitor\r\nname", "description", " from_date", " from_time",
                                    " to_date",           " to_time",        "visit_to",    "card_id",    "card_name"};
    static const char* names[] = {"visitor_x000D__x000A_company",
                                  "visitor_x000D__x000A_name",
                                  "description",
                                  " from_date",
                                  " from_time",
                                  " to_date",
                                  " to_time",
                                  "visit_to",
                                  "card_id",
                                  "card_name"};
    static const double widths[] = {22.714, 22.714, 22.714, 11.857, 11.857, 11.857, 11.857, 22.714, 14.857, 22.714};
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
    lxw_workbook* wb = workbook_new(argv[2]);
    lxw_worksheet* ws = workbook_add_worksheet(wb, NULL);
    workbook_add_worksheet(wb, NULL);
    workbook_add_worksheet(wb, NULL);
    lxw_format* plain = workbook_add_format(wb);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy\\-mm\\-dd;@");
    lxw_format* hour = workbook_add_format(wb);
    format_set_num_format(hour, "[$-F400]h:mm:ss\\ AM/PM");
    lxw_format* formats[] = {NULL, NULL, NULL, date, hour, date, hour, NULL, NULL, NULL};

    lxw_table_column columns[10];
    lxw_table_column* columnPtrs[11];
    memset(columns, 0, sizeof columns);
    memset(columnPtrs, 0, sizeof columnPtrs);
    for (int c = 0; c < 10; ++c) {
        columns[c].header = (char*)names[c];
        columnPtrs[c] = &columns[c];
    }
    char tableName[] = "table_visitors";
    lxw_table_options table;
    memset(&table, 0, sizeof table);
    table.name = tableName;
    table.style_type = LXW_TABLE_STYLE_TYPE_LIGHT;
    table.style_type_number = 4;
    table.columns = columnPtrs;
    worksheet_add_table(ws, 0, 0, (lxw_row_t)(rows ? rows : 1), 9, &table);
    for (int c = 0; c < 10; ++c) {
        worksheet_set_column(ws, (lxw_col_t)c, (lxw_col_t)c, widths[c], formats[c]);
        worksheet_write_string(ws, 0, (lxw_col_t)c, headers[c], plain);
    }
    const char* cell = cells;
    for (size_t r = 0; r < rows; ++r)
        for (int c = 0; c < 10; ++c) {
            worksheet_write_string(ws, (lxw_row_t)(r + 1), (lxw_col_t)c, cell, formats[c]);
            cell += strlen(cell) + 1;
        }
    if (workbook_close(wb) != LXW_NO_ERROR)
        return 1;
    printf("%.6f\n", Now() - t0);
    free(cells);
    return 0;
}
