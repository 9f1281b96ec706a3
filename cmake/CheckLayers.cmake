# The folders of src/ depend one way: a file may include its own folder and the folders of the
# tiers below it, never one above nor a sibling in its own tier. Run with -DSRC=<src folder>.
cmake_minimum_required(VERSION 3.21)
# An include is judged by the file it reaches: a quoted one first beside the including file (as the
# compiler looks), "../" steps resolved, then from src/; an angled one from src/. What reaches no
# folder of src/ (the same folder, system and library headers) is not checked. Every C and C++
# source and header is read, whatever its extension.

# Lowest first; folders on one line (comma-separated) are siblings that must not include each other.
set(tiers
  "platform"
  "generics,acs_api,services"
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

set(patterns "")
foreach(ext h hh hpp hxx h++ inl ipp tpp c cc cpp cxx c++)
  list(APPEND patterns ${SRC}/*.${ext})
endforeach()
file(GLOB_RECURSE files RELATIVE ${SRC} ${patterns})
set(faults "")
set(edges "") # file>reached, every include that reaches a folder of src/
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(NOT DEFINED rank_${folder})
    list(APPEND faults "${file}: the folder ${folder} has no place in the tiers of CheckLayers.cmake")
    continue()
  endif()
  get_filename_component(here "${file}" DIRECTORY)
  file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"].*$" "\\1;\\2" parsed "${line}")
    list(GET parsed 0 delimiter)
    list(GET parsed 1 target)
    # The file the include reaches, relative to src/.
    set(reached "${SRC}/${target}")
    if(delimiter STREQUAL "\"" AND (target MATCHES "^\\.\\.?/" OR EXISTS "${SRC}/${here}/${target}"))
      set(reached "${SRC}/${here}/${target}")
    endif()
    cmake_path(NORMAL_PATH reached)
    file(RELATIVE_PATH reached "${SRC}" "${reached}")
    if(reached MATCHES "^\\.\\./" OR NOT reached MATCHES "/")
      continue() # outside src/, or src/ itself
    endif()
    list(APPEND edges "${file}>${reached}")
    string(REGEX MATCH "^[^/]+" to "${reached}")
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

# A forward declaration hides an upward dependency from the includes: a file may declare a type
# ahead only when a folder it may include declares it (a header's "class Name {" or "struct Name :").
set(ident "[A-Za-z_][A-Za-z0-9_]*")
foreach(file IN LISTS files)
  if(NOT file MATCHES "\\.(h|hh|hpp|hxx|h\\+\\+|inl|ipp|tpp)$")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" folder "${file}")
  file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*(class|struct)[ \t]+${ident}([ \t]+final)?[ \t]*([:{].*)?$")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*(class|struct)[ \t]+(${ident}).*$" "\\2" name "${line}")
    list(APPEND declared_${name} ${folder})
  endforeach()
endforeach()
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(NOT DEFINED rank_${folder})
    continue()
  endif()
  file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*(class|struct)[ \t]+${ident}[ \t]*;")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*(class|struct)[ \t]+(${ident}).*$" "\\2" name "${line}")
    if(NOT DEFINED declared_${name})
      continue() # a library's type, or one declared nowhere yet
    endif()
    set(allowed FALSE)
    foreach(owner IN LISTS declared_${name})
      if(owner STREQUAL folder OR (DEFINED rank_${owner} AND rank_${owner} LESS rank_${folder})
         OR "${file}>${owner}" IN_LIST up_exceptions)
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      list(GET declared_${name} 0 owner)
      list(APPEND faults "${file} declares ${name} ahead, a type of ${owner}: ${owner} is not below ${folder}")
    endif()
  endforeach()
endforeach()

# No cycle through the exceptions: the folder reached upward must not include the excepted unit.
foreach(exception IN LISTS up_exceptions)
  string(REGEX REPLACE ">.*$" "" unit "${exception}")
  string(REGEX REPLACE "^.*>" "" upper "${exception}")
  string(REGEX REPLACE "\\.(h|cpp)$" ".h" header "${unit}")
  foreach(edge IN LISTS edges)
    string(REGEX REPLACE ">.*$" "" file "${edge}")
    string(REGEX REPLACE "^.*>" "" reached "${edge}")
    if(file MATCHES "^${upper}/" AND reached STREQUAL header)
      list(APPEND faults "${file} includes ${header}, which itself includes ${upper}: a cycle")
    endif()
  endforeach()
endforeach()

if(faults)
  list(REMOVE_DUPLICATES faults)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "Includes and declarations that go against the folders' order:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "CheckLayers: ${count} files, every include goes down")
