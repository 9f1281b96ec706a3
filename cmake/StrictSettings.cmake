# The build's strict settings.
#   duroraz_warnings: the warnings every target of this project is built with (tests, benchmarks and
#                     fuzz targets link it alone).
#   duroraz_strict:   the warnings plus Qt's safety defines, for the product targets (src/, servers/):
#                     no implicit conversions between QString and 8-bit text, strict iterators,
#                     no narrowing in connect().
# DURORAZ_WERROR turns the warnings into errors; the presets CI runs set it.
option(DURORAZ_WERROR "Treat compiler warnings as errors" OFF)

add_library(duroraz_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(duroraz_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wshadow -Wcast-qual -pedantic>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wshadow -Wcast-qual -pedantic>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports std::string copies as overlapping memcpy at -O2 and above (a known false positive).
    target_compile_options(duroraz_warnings INTERFACE -Wno-restrict)
  endif()
  if(DURORAZ_WERROR)
    target_compile_options(duroraz_warnings INTERFACE -Werror)
  endif()
endif()

add_library(duroraz_strict INTERFACE)
target_link_libraries(duroraz_strict INTERFACE duroraz_warnings)
target_compile_definitions(duroraz_strict INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_STRICT_ITERATORS
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
