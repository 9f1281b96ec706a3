# The folders of src/ depend one way: a file may include its own folder and the folders of the
# tiers below it, never one above nor a sibling in its own tier. Run with -DSRC=<src folder>.
cmake_minimum_required(VERSION 3.21)
# Includes that name no folder (same folder) and system headers are not checked.

# Lowest first; folders on one line (comma-separated) are siblings that must not include each other.
set(tiers
  "platform"
  "Generics,acs_api"
  "config"
  "report"
  "visits"
  "pickers"
  "app,admin"
)
# The one include allowed upward: the visit editor's desk unit opens the pickers, which sit above
# visits because they read the visit client's core units. The pickers must not include that unit.
set(up_exceptions "visits/apiVisitorDesk.cpp>pickers" "visits/apiVisitorDesk.h>pickers")

if(NOT SRC)
  message(FATAL_ERROR "CheckLayers: pass -DSRC=<src folder>")
endif()

get_filename_component(SRC "${SRC}" ABSOLUTE)
set(rank 0)
set(known "")
foreach(tier IN LISTS tiers)
  string(REPLACE "," ";" members "${tier}")
  foreach(folder IN LISTS members)
    set(rank_${folder} ${rank})
    list(APPEND known ${folder})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(faults "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(NOT DEFINED rank_${folder})
    list(APPEND faults "${file}: the folder ${folder} has no place in the tiers of CheckLayers.cmake")
    continue()
  endif()
  file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" target "${line}")
    string(REGEX MATCH "^[^/]+" to "${target}")
    if(to STREQUAL folder OR NOT DEFINED rank_${to})
      continue()
    endif()
    if(rank_${to} LESS rank_${folder})
      continue()
    endif()
    if("${file}>${to}" IN_LIST up_exceptions)
      continue()
    endif()
    list(APPEND faults "${file} includes ${target}: ${to} is not below ${folder}")
  endforeach()
endforeach()

# No cycle through the exceptions: the folder reached upward must not include the excepted unit.
foreach(exception IN LISTS up_exceptions)
  string(REGEX REPLACE ">.*$" "" unit "${exception}")
  string(REGEX REPLACE "^.*>" "" upper "${exception}")
  string(REGEX REPLACE "\\.(h|cpp)$" ".h" header "${unit}")
  foreach(file IN LISTS files)
    if(file MATCHES "^${upper}/")
      file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${header}\"")
      if(lines)
        list(APPEND faults "${file} includes ${header}, which itself includes ${upper}: a cycle")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(REMOVE_DUPLICATES faults)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "Includes that go against the folders' order:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "CheckLayers: ${count} files, every include goes down")
