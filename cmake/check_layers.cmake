# The layer rule, run as a test:
#   cmake -DKR_ROOT=<repository> -DKR_LAYERS=<a,b,...> -P check_layers.cmake
# KR_LAYERS are the engine's top folders, lowest layer first. A source of one of them may include
# headers of its own folder and of folders below it only; platform/gui is part of platform. Every
# upward #include "folder/..." is reported with its file, line and both folders.
cmake_minimum_required(VERSION 3.25)
if(NOT KR_ROOT OR NOT KR_LAYERS)
  message(FATAL_ERROR "usage: cmake -DKR_ROOT=<repository> -DKR_LAYERS=<a,b,...> -P <this file>")
endif()
string(REPLACE "," ";" layers "${KR_LAYERS}")

# kr_line_of(out file text): the number of the first line of file that holds text.
function(kr_line_of out file text)
  file(READ ${file} content)
  string(FIND "${content}" "${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX REPLACE "[^\n]" "" newlines "${before}")
  string(LENGTH "${newlines}" count)
  math(EXPR count "${count} + 1")
  set(${out} ${count} PARENT_SCOPE)
endfunction()

set(faults "")
set(checked 0)
foreach(folder ${layers})
  list(FIND layers ${folder} rank)
  file(GLOB_RECURSE sources ${KR_ROOT}/${folder}/*.h ${KR_ROOT}/${folder}/*.cpp)
  foreach(source ${sources})
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][A-Za-z0-9_]+/")
    foreach(include IN LISTS includes)
      string(REGEX MATCH "[\"<]([A-Za-z0-9_]+)/" ignored "${include}")
      set(included ${CMAKE_MATCH_1})
      list(FIND layers ${included} included_rank)
      if(included_rank GREATER rank)
        file(RELATIVE_PATH name ${KR_ROOT} ${source})
        string(STRIP "${include}" include)
        kr_line_of(number ${source} "${include}")
        list(APPEND faults
             "${name}:${number}: ${include}: ${folder}/ includes ${included}/, a layer above it")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n" text "${faults}")
  message(FATAL_ERROR "${count} include(s) against the layer order (${KR_LAYERS}):\n${text}")
endif()
message(STATUS "layer order kept by ${checked} sources")
