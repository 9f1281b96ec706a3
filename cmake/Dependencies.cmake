find_package(Qt6 REQUIRED COMPONENTS Core)
if(DURORAZ_BUILD_DESK)
  find_package(Qt6 REQUIRED COMPONENTS Gui Widgets Network LinguistTools)
  # Printing through the system's printers where Qt has it; PDF files are written either way.
  find_package(Qt6 QUIET OPTIONAL_COMPONENTS PrintSupport)
endif()
find_package(nlohmann_json 3.10 REQUIRED)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
# The Windows build's tests use no test servers (see tests/windows).
if(DURORAZ_BUILD_SERVERS OR (DURORAZ_BUILD_TESTS AND NOT WIN32))
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(OpenSSL REQUIRED)
  find_package(Threads REQUIRED)
endif()
if(DURORAZ_BUILD_SERVERS)
  find_package(SQLite3 REQUIRED)
  # libpq: the visit service's PostgreSQL store
  find_package(PostgreSQL REQUIRED)
endif()
if(DURORAZ_BUILD_TESTS)
  find_package(GTest REQUIRED)
  if(DURORAZ_BUILD_DESK)
    find_package(Qt6 REQUIRED COMPONENTS Test)
  endif()
endif()
if(DURORAZ_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

# duroraz_desk_forms(NAME ...): adds NAME.cpp and its form NAME.ui to the desk library. The form
# is named as a dependency of its source: with Ninja, AUTOUIC's regenerated ui_NAME.h alone is
# noticed only by the next build, so a changed form would reach the program one build late.
function(duroraz_desk_forms)
  foreach(_form IN LISTS ARGN)
    target_sources(duroraz_desk_lib PRIVATE ${_form}.cpp ${_form}.ui)
    set_source_files_properties(${_form}.cpp TARGET_DIRECTORY duroraz_desk_lib
                                PROPERTIES OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_form}.ui)
  endforeach()
endfunction()
