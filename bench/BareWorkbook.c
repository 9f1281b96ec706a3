/* The visit workbook written with libxlsxwriter alone: what `bare_workbook` and `report_bench` set
 * the report writer against. */

#include "BareWorkbook.h"

#include <string.h>
#include <xlsxwriter.h>

/* Builds a first sheet holding the visits as a table, adds two empty sheets after it, and lets
   workbook_close write the file and free the workbook. Cells are pulled through the callback once
   each in strictly rising order, r * 10 + c, which is what lets a caller walk a buffer forward and
   ignore the index. */
int WriteBareWorkbook(const char* path, size_t rows, BareCellAt cell, void* context)
{
    static const char* headers[] = {"visitor\r\ncompany", "visitor\r\nname", "description", " from_date", " from_time",
                                    " to_date",           " to_time",        "visit_to",    "card_id",    "card_name"};
    /* The table definition spells the header's carriage return and line feed as _x000D_ and
       _x000A_, while the sheet cell holds the real characters; apart from that, both lists must
       agree column by column. */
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
    lxw_workbook* wb = workbook_new(path);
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
    /* One pointer more than the columns: the zeroed last entry ends the list for the library. */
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
    /* Row 0 is the header, so 3 visits span rows 0 to 3. A table needs at least one data row,
       hence 1 when there are no visits. */
    worksheet_add_table(ws, 0, 0, (lxw_row_t)(rows ? rows : 1), 9, &table);
    for (int c = 0; c < 10; ++c) {
        worksheet_set_column(ws, (lxw_col_t)c, (lxw_col_t)c, widths[c], formats[c]);
        worksheet_write_string(ws, 0, (lxw_col_t)c, headers[c], plain);
    }
    for (size_t r = 0; r < rows; ++r)
        for (int c = 0; c < 10; ++c)
            worksheet_write_string(ws, (lxw_row_t)(r + 1), (lxw_col_t)c, cell(context, r * 10 + (size_t)c), formats[c]);
    return workbook_close(wb) != LXW_NO_ERROR;
}
