# The layer rule, run as a test:
#   cmake -DKR_ROOT=<repository> -DKR_LAYERS=<a,b,...> [-DKR_SUBLAYERS=<f:x,y|g:z,...>] -P check_layers.cmake
# KR_LAYERS are the engine's top folders, lowest layer first. A source of one of them may include
# headers of its own folder and of folders below it only; platform/gui is part of platform. Every
# upward #include "folder/..." is reported with its file, line and both folders.
# KR_SUBLAYERS orders the sub-folders of a folder, lowest first: a header in one of them includes
# headers of its own sub-folder or of lower ones only, and none of the folder's top files (its
# module record, its start), which stand above all its sub-folders. The sources (.cpp) of one
# library may call upward inside it; its headers may not. Every sub-folder of such a folder is
# listed, so that a new one takes its place in the order.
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

# kr_fault(file include what): adds "file:line: include: what" to the faults.
macro(kr_fault file include what)
  file(RELATIVE_PATH fault_name ${KR_ROOT} ${file})
  string(STRIP "${include}" fault_include)
  kr_line_of(fault_number ${file} "${fault_include}")
  list(APPEND faults "${fault_name}:${fault_number}: ${fault_include}: ${what}")
endmacro()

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
        kr_fault(${source} "${include}" "${folder}/ includes ${included}/, a layer above it")
      endif()
    endforeach()
  endforeach()
endforeach()

# The order of sub-folders inside a folder, by its headers.
string(REPLACE "|" ";" sublayer_specs "${KR_SUBLAYERS}")
foreach(spec IN LISTS sublayer_specs)
  string(REGEX MATCH "^([A-Za-z0-9_]+):(.*)$" ignored "${spec}")
  set(folder ${CMAKE_MATCH_1})
  string(REPLACE "," ";" subs "${CMAKE_MATCH_2}")
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${KR_ROOT}/${folder} ${KR_ROOT}/${folder}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${KR_ROOT}/${folder}/${child} AND NOT child IN_LIST subs)
      list(APPEND faults "${folder}/${child}/: a sub-folder missing from the order of ${folder}/")
    endif()
  endforeach()
  foreach(sub ${subs})
    list(FIND subs ${sub} rank)
    file(GLOB headers ${KR_ROOT}/${folder}/${sub}/*.h)
    foreach(header ${headers})
      file(STRINGS ${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"${folder}/")
      foreach(include IN LISTS includes)
        string(REGEX MATCH "\"${folder}/([^\"]+)\"" ignored "${include}")
        set(target ${CMAKE_MATCH_1})
        set(included_rank 999)
        if(target MATCHES "^([A-Za-z0-9_]+)/")
          list(FIND subs ${CMAKE_MATCH_1} included_rank)
        endif()
        if(included_rank GREATER rank)
          kr_fault(${header} "${include}" "${folder}/${sub}/ includes a higher part of ${folder}/")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n" text "${faults}")
  message(FATAL_ERROR "${count} include(s) against the layer order (${KR_LAYERS}):\n${text}")
endif()
message(STATUS "layer order kept by ${checked} sources")
