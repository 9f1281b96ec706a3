# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix thread model, so that
# std::thread and std::mutex work). Libraries built for Windows are looked for only under the
# mingw sysroot and the folders in DURORAZ_WINDOWS_PREFIX (a list), never on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_duroraz_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_duroraz_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_duroraz_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_duroraz_triple}-windres)
set(CMAKE_AR ${_duroraz_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_duroraz_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# The prefix list travels into try_compile projects too.
if(NOT DEFINED DURORAZ_WINDOWS_PREFIX AND DEFINED ENV{DURORAZ_WINDOWS_PREFIX})
  set(DURORAZ_WINDOWS_PREFIX "$ENV{DURORAZ_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DURORAZ_WINDOWS_PREFIX)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_duroraz_triple} ${DURORAZ_WINDOWS_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${DURORAZ_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the Windows libraries' .pc files.
if(DURORAZ_WINDOWS_PREFIX)
  set(_duroraz_pc "")
  foreach(_p IN LISTS DURORAZ_WINDOWS_PREFIX)
    list(APPEND _duroraz_pc "${_p}/lib/pkgconfig")
  endforeach()
  string(REPLACE ";" ":" _duroraz_pc "${_duroraz_pc}")
  set(ENV{PKG_CONFIG_LIBDIR} "${_duroraz_pc}")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# Test programs run under Wine (the runner sets WINEPREFIX).
find_program(DURORAZ_WINE NAMES wine)
if(DURORAZ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DURORAZ_WINE})
endif()
