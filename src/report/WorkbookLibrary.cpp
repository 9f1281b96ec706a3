// libxlsxwriter for duroraz-admin and duroraz-desk, opened when the first workbook is written.
// Only "report --xlsx" and the desk's report dialog write one, and loading the library at every
// start, with its minizip and the OpenSSL libcrypto minizip needs, cost every other command about
// 2.5 ms and the desk's first paint 2 to 3 ms.
//
// The library functions the report writer calls are defined here under their own names, with
// the library's own declarations: each opens the library on its first call and forwards to its
// namesake there. They are hidden, so they serve the program's own calls only; this unit is
// linked into the two programs alone (the core's other users, the tests and benchmarks, link the
// library itself), and they link with --as-needed, so the library no longer loads at start. A
// library function the writer starts to call without a definition here links straight to the
// library again, which brings its load back at start; the tests Admin.WorkbookLibraryOnDemand and
// Desk.WorkbookLibraryOnDemand name it.

#include "platform/AppError.h"

#include <xlsxwriter.h>

#include <dlfcn.h>

// The library functions the report writer calls: return type, name, parameters, arguments.
#define DURORAZ_WORKBOOK_FUNCTIONS(F)                                                                                       \
    F(lxw_workbook*, workbook_new, (const char* filename), (filename))                                                      \
    F(lxw_worksheet*, workbook_add_worksheet, (lxw_workbook * workbook, const char* sheetname), (workbook, sheetname))      \
    F(lxw_format*, workbook_add_format, (lxw_workbook * workbook), (workbook))                                              \
    F(lxw_error, workbook_close, (lxw_workbook * workbook), (workbook))                                                     \
    F(void, lxw_workbook_free, (lxw_workbook * workbook), (workbook))                                                       \
    F(void, format_set_num_format, (lxw_format * format, const char* num_format), (format, num_format))                     \
    F(lxw_error, worksheet_add_table,                                                                                       \
      (lxw_worksheet * worksheet, lxw_row_t first_row, lxw_col_t first_col, lxw_row_t last_row, lxw_col_t last_col,         \
       lxw_table_options * options),                                                                                        \
      (worksheet, first_row, first_col, last_row, last_col, options))                                                       \
    F(lxw_error, worksheet_set_column,                                                                                      \
      (lxw_worksheet * worksheet, lxw_col_t first_col, lxw_col_t last_col, double width, lxw_format* format),               \
      (worksheet, first_col, last_col, width, format))                                                                      \
    F(lxw_error, worksheet_write_string,                                                                                    \
      (lxw_worksheet * worksheet, lxw_row_t row, lxw_col_t col, const char* string, lxw_format* format),                    \
      (worksheet, row, col, string, format))                                                                                \
    F(char*, lxw_strerror, (lxw_error error_num), (error_num))

namespace {

// The library, opened once with every function above found in it, so that no later call (a
// deleter's included) can fail to find its own.
void* Library()
{
    static void* const handle = [] {
        void* h = dlopen(DURORAZ_XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!h)
            RaiseError(QStringLiteral("The workbook library cannot be loaded: ") + QString::fromLocal8Bit(dlerror()));
#define DURORAZ_CHECK(type, name, params, args)                                                                             \
    if (!dlsym(h, #name)) {                                                                                                 \
        dlclose(h);                                                                                                         \
        RaiseError(QStringLiteral("The workbook library " DURORAZ_XLSXWRITER_SONAME " has no " #name));                     \
    }
        DURORAZ_WORKBOOK_FUNCTIONS(DURORAZ_CHECK)
#undef DURORAZ_CHECK
        return h;
    }();
    return handle;
}

template <class Function>
Function* Find(Function*, const char* name)
{
    return reinterpret_cast<Function*>(dlsym(Library(), name));
}

} // namespace

#define DURORAZ_FORWARD(type, name, params, args)                                                                           \
    __attribute__((visibility("hidden"))) type name params                                                                  \
    {                                                                                                                       \
        static const auto target = Find(&::name, #name);                                                                    \
        return target args;                                                                                                 \
    }

extern "C" {
DURORAZ_WORKBOOK_FUNCTIONS(DURORAZ_FORWARD)
}
#undef DURORAZ_FORWARD
