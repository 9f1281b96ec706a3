#pragma once
/* The unavoidable work of the visit workbook: the same sheets, formats, table and cells written
 * with libxlsxwriter alone. The benchmarks set the report writer against it. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cell `i` in row order (ten a visit); `context` is the caller's. */
typedef const char* (*BareCellAt)(void* context, size_t i);

/* Writes `rows` visits of ten cells to `path`; 0 when done, non-zero when the workbook cannot be
 * closed. */
int WriteBareWorkbook(const char* path, size_t rows, BareCellAt cell, void* context);

#ifdef __cplusplus
}
#endif
