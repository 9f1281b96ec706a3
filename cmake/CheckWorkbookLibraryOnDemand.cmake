# duroraz-admin and duroraz-desk open the workbook library only when they write a workbook
# (src/report/WorkbookLibrary.cpp): fails when the program needs it at start, naming the library
# functions it links straight to.
# Run with -DPROGRAM=<program> -DLIBRARY=<libxlsxwriter.so> -DOBJDUMP=<objdump> -DNM=<nm>.
cmake_minimum_required(VERSION 3.21)

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the headers of ${PROGRAM}")
endif()
string(REGEX MATCHALL "NEEDED +[^ \n]+" needed "${headers}")
if(NOT needed)
  message(FATAL_ERROR "${PROGRAM} names no library it needs: not the program expected")
endif()
if(NOT needed MATCHES "libxlsxwriter")
  return()
endif()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE defined)
execute_process(COMMAND ${NM} -D --undefined-only ${PROGRAM} OUTPUT_VARIABLE undefined)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\n" undefined "${undefined}")
set(direct)
foreach(symbol IN LISTS undefined)
  string(STRIP "${symbol}" symbol)
  if(defined MATCHES " ${symbol}\n")
    list(APPEND direct ${symbol})
  endif()
endforeach()
list(JOIN direct ", " direct)
get_filename_component(name ${PROGRAM} NAME)
message(FATAL_ERROR "${name} loads the workbook library at start: it calls ${direct} straight from the "
                    "library; add them to src/report/WorkbookLibrary.cpp")
